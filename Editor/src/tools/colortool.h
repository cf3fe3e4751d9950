#pragma once

#include "tools/basetool.h"

// The Color tool: the colour correction of the current slice in the
// tool-parameters view, ahead of the slice's own parameters. No agent: the
// canvas keeps its own handling.
class ColorTool : public BaseTool
{
    Q_OBJECT

public:
    ColorTool();

    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    QList<Parameter *> parameters() override;
};
