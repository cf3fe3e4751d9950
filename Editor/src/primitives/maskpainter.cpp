/*
 * Connects the render base to mask objects: one static painter forwards each query and draw to the
 * mask, and treats a null mask as output-side with nothing to draw.
 */
#include "primitives/maskpainter.h"

#include "primitives/maskbase.h"

void MaskPainter::install()
{
    static MaskPainter painter;
    // A painter already installed is kept.
    if (!BaseRender::maskObjectPainter)
        BaseRender::maskObjectPainter = &painter;
}

bool MaskPainter::isInputSide(const MaskBase *mask) const
{
    return mask && mask->inputSide;
}

void MaskPainter::draw(MaskBase *mask, BaseRender *renderer, MapPrimitive *owner, MapPrimitive *slice)
{
    if (mask)
        mask->draw(renderer, owner, slice);
}
