#pragma once

#include "baserender.h"

// The renderers' way to the mask objects of a primitive: the render base
// knows masks only through this interface (it is also built into the
// plug-in, which has no mask classes). The first mask made installs it.
class MaskPainter : public BaseRender::MaskObjectPainter
{
public:
    static void install();

    bool isInputSide(const MaskBase *mask) const override;
    void draw(MaskBase *mask, BaseRender *renderer, MapPrimitive *owner, MapPrimitive *slice) override;
};
