/*
 * Provides the Color tool, which applies only to slices and reports slice output in its flags. Its
 * parameter list puts the current slice's colour-correction parameters, opened under one group
 * caption, ahead of the base tool's parameters.
 */
#include "tools/colortool.h"

#include "primitives/area.h"
#include "processors/parameter.h"
#include "project.h"
#include "utils/resourceimages.h"

ColorTool::ColorTool()
    : BaseTool(tr("Color"), QStringLiteral("COLOR"), resourceImage(QStringLiteral(":/img/images/color_btn_icon.png")))
{
}

QString ColorTool::statusHint() const
{
    return tr("Color: the colour correction of the current slice is in the parameters; on the canvas the mouse selects "
              "and moves as with Select.");
}

int ColorTool::flags() const
{
    return OutputSlices;
}

bool ColorTool::isApplicable(MapPrimitive *primitive)
{
    return primitive && primitive->category == MapPrimitive::CategorySlice;
}

// The colour parameters carry their own change handling into the slice's
// render state, so they are not watched here.
QList<Parameter *> ColorTool::parameters()
{
    Project *project = this->project();
    // qobject_cast yields null for a current primitive that is no Area; then, as for a non-slice
    // or no project, only the base parameters are shown.
    auto *slice = project ? qobject_cast<Area *>(project->currentPrimitive) : nullptr;
    if (!slice || slice->category != MapPrimitive::CategorySlice)
        return BaseTool::parameters();
    // Marking the first parameter as a group start puts the whole list that follows under the one
    // caption.
    slice->opacity->groupStart = true;
    slice->opacity->groupCaption = tr("Color correction");
    QList<Parameter *> list = {slice->opacity,    slice->gamma,    slice->redGamma,   slice->greenGamma,
                               slice->blueGamma,  slice->saturation, slice->contrast, slice->bright,
                               slice->whiteLevel, slice->blackLevel};
    return list + BaseTool::parameters();
}
