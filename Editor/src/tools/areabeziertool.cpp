/*
 * Implements the slice Bezier tool. It shows a button on the output-slices page and applies to
 * slices other than the Kinect kind. It owns the agent that handles the canvas input, creating it
 * in setContext. Activation and every release of a drag straighten the handles of untouched
 * corners on all slices. The Reset button clears the touched flag of the selected corners and
 * records a history state when at least one corner changed.
 */
#include "tools/areabeziertool.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "canvasitem.h"
#include "history.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "tools/areabezieragent.h"
#include "utils/resourceimages.h"

namespace {

SplineEdgeFx *splineOf(MapPrimitive *primitive)
{
    return qobject_cast<SplineEdgeFx *>(primitive->chain.processorByName(SplineEdgeFx::TypeId));
}

} // namespace

AreaBezierTool::AreaBezierTool()
    : BaseTool(tr("Bezier"), QStringLiteral("AREABEZIER"), resourceImage(QStringLiteral(":/img/images/bezier_btn_icon.png")))
{
}

AreaBezierTool::~AreaBezierTool() = default;

void AreaBezierTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    // Each setContext replaces the agent, which destroys the previous one together with its handle
    // list.
    m_agent = std::make_unique<AreaBezierAgent>(controller, this);
}

IToolAgent *AreaBezierTool::currentAgent()
{
    return m_agent.get();
}

QString AreaBezierTool::statusHint() const
{
    return tr("Bezier: drag a dot beside a corner to bend that edge of the slice (Alt: the handles of a shared corner "
              "part); Reset straightens the selected corners.");
}

int AreaBezierTool::flags() const
{
    return OutputSlices;
}

bool AreaBezierTool::isApplicable(MapPrimitive *primitive)
{
    // Null primitives, non-slices and Kinect slices are refused.
    return primitive && primitive->category == MapPrimitive::CategorySlice
           && primitive->objectType != MapPrimitive::ObjectKinectSlice;
}

void AreaBezierTool::activate()
{
    // On activation, untouched handles are put back on their straight edges before any are shown.
    resetUntouchedHandles();
}

QList<QWidget *> AreaBezierTool::createWidgets()
{
    auto *reset = new ButtonWidget(tr("Reset"), nullptr, QImage(), QImage());
    reset->setFixedSize(46, 46);
    // The toggled state is ignored; each toggle runs one reset.
    connect(reset, &ButtonWidget::toggled, this, &AreaBezierTool::resetToggle);
    return {reset};
}

void AreaBezierTool::resetUntouchedHandles()
{
    Project *project = this->project();
    if (!project)
        return;
    for (MapPrimitive *slice : project->slices(false)) {
        if (SplineEdgeFx *spline = splineOf(slice))
            spline->resetUntouchedHandles();
    }
}

void AreaBezierTool::resetToggle(bool)
{
    Canvas *canvas = this->canvas();
    if (!canvas)
        return;
    bool changed = false;
    for (const SelectedPoint &point : canvas->selectedPoints()) {
        MapPrimitive *primitive = point.primitive;
        // Only corners have handles: a mask vertex or an index past the
        // corners names none.
        if (!primitive || point.kind != ControlPoint::OwnPoint || point.group >= 0 || point.index < 0
            || point.index >= primitive->cornerCount())
            continue;
        SplineEdgeFx *spline = splineOf(primitive);
        if (!spline)
            continue;
        // With the flag cleared, the resetUntouchedHandles call below moves this corner's handles
        // back onto its edges.
        spline->touched[point.index]->setValue(false);
        // A triangle's third corner is also its fourth.
        if (primitive->cornerCount() == 3 && point.index == 2)
            spline->touched[3]->setValue(false);
        // The slice is rebuilt before its untouched handles are reset and the canvas is repainted.
        primitive->invalidate();
        primitive->updateGeometry();
        spline->resetUntouchedHandles();
        changed = true;
    }
    // The canvas repaints even when nothing changed; a history state is recorded only after at
    // least one corner was reset.
    canvas->requestRepaint();
    if (changed)
        HistoryStack::demandState();
}
