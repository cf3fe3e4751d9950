/*
 * Builds and drives the on-canvas handles of the Bezier tool. prepare walks every slice and
 * stores, for each corner, one or two handles as widget-pixel points, along with the corner's
 * widget point, the slice pointer and its id. paintTopLayer draws those points. mouseMove marks up
 * to two handles within reach, mousePress records where the press began, and mouseDrag writes the
 * pointer's offset from the corner into the slice's spline processor. mouseRelease notifies the
 * canvas and asks the tool to straighten untouched handles. The slice is looked up again by id
 * before each write, because the stored pointers may be stale.
 */
#include "tools/areabezieragent.h"

#include "canvas.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "theme.h"
#include "tools/areabeziertool.h"
#include "tools/chainprocessor.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

namespace {

// A handle is under the mouse within this Manhattan distance (pixels).
constexpr double ReachPixels = 8;
// Diameter in widget pixels of a handle's dot.
constexpr double DotSize = 16;
// Diameter of a dot whose index is the first or second grabbed, so the user sees which handles a
// drag will move.
constexpr double GrabbedDotSize = 28;
// Lines start this far from their corner, clear of the corner's own mark.
constexpr double LineGap = 10;
constexpr int HandCursor = Qt::PointingHandCursor;

// The four corners as the grid places them (a triangle's third twice);
// the output contour while the slice has no grid yet.
QPointF cornerPosition(const MapPrimitive *slice, int corner)
{
    // The grid is indexed as grid[column][row]. Corner 0 is column 0 of the last row, corner 1 is
    // the last column of the last row, corner 2 is the last column of row 0, and corner 3 is
    // column 0 of row 0. A 1×1 grid gives grid[0][0] for all four corners.
    if (slice->gridReady && slice->gridColumns() >= 1 && slice->gridRows() >= 1) {
        const int right = slice->gridColumns() - 1;
        const int top = slice->gridRows() - 1;
        const QPointF corners[4] = {slice->grid[0][top], slice->grid[right][top], slice->grid[right][0],
                                    slice->grid[0][0]};
        return corners[corner];
    }
    const QPolygonF contour = slice->outputPolygon();
    // The index is clamped to the contour's last point, so a three-point contour answers corner 3
    // with its third point. An empty contour gives index -1, for which value() returns a default
    // QPointF.
    return contour.value(std::min(corner, int(contour.size()) - 1));
}

// A slice without a spline processor has straight edges: its handles lie
// where the processor would put untouched ones.
QPointF handleOffset(const MapPrimitive *slice, const SplineEdgeFx *spline, int code)
{
    // Each corner owns two handles with two parameters each: code = 4 * corner + 2 * which, with x
    // at code and y at code + 1. For example, code 6 is corner 1's second handle, read from
    // parameters 6 and 7. The values are offsets from the corner in canvas units.
    if (spline)
        return QPointF(spline->handles[code]->toDouble(), spline->handles[code + 1]->toDouble());
    QPointF offset;
    // This undoes the code packing: code 6 gives corner 6 / 4 = 1 and handle (6 % 4) / 2 = 1.
    SplineEdgeFx::untouchedHandle(slice, code / 4, (code % 4) / 2, &offset);
    return offset;
}

SplineEdgeFx *splineOf(MapPrimitive *slice)
{
    // Only looks the processor up in the chain; a slice without one gets null here and keeps
    // straight handles.
    return qobject_cast<SplineEdgeFx *>(slice->chain.processorByName(SplineEdgeFx::TypeId));
}

} // namespace

AreaBezierAgent::AreaBezierAgent(ToolsController *controller, AreaBezierTool *tool)
    : m_controller(controller), m_tool(tool)
{
}

AreaBezierAgent::~AreaBezierAgent() = default;

Canvas *AreaBezierAgent::canvas() const
{
    return canvasOf(m_controller->workContext());
}

Project *AreaBezierAgent::project() const
{
    return m_controller->workContext()->project;
}

const SliceBezierHandle *AreaBezierAgent::grabbed(int index) const
{
    // Any index outside the list, including the -1 that means nothing grabbed, gives null.
    return index >= 0 && index < m_handles.size() ? &m_handles.at(index) : nullptr;
}

MapPrimitive *AreaBezierAgent::liveSlice(const SliceBezierHandle &handle) const
{
    // An undo or a load since the list was collected replaced the slices.
    return project()->primitives.value(handle.sliceId);
}

// --- the handle list ---

void AreaBezierAgent::prepare()
{
    // The list is cleared before the canvas check, so without a canvas no handles from an earlier
    // view remain.
    m_handles.clear();
    if (!canvas())
        return;
    // A slice gets its processor from the first drag of a handle: showing
    // the handles changes no slice.
    for (MapPrimitive *slice : project()->slices(false))
        collectHandles(slice, splineOf(slice));
}

void AreaBezierAgent::collectHandles(MapPrimitive *slice, SplineEdgeFx *spline)
{
    Canvas *canvas = this->canvas();
    const bool triangle = slice->cornerCount() == 3;
    for (int corner = 0; corner < 4; ++corner) {
        const QPointF at = cornerPosition(slice, corner);
        // Without a processor every corner counts as untouched and is drawn in the darker colour.
        const bool touched = spline && spline->touched[corner]->toBool();
        const auto add = [&](int code) {
            // Both points are stored in widget pixels, so any change of view must rebuild the
            // list. The id is kept beside the pointer so that liveSlice can find the slice again
            // after it has been replaced.
            m_handles.append(SliceBezierHandle{code, slice, slice->id(),
                                               canvas->toWidget(at + handleOffset(slice, spline, code)),
                                               canvas->toWidget(at), touched});
        };
        // A triangle's third and fourth corners are one point: the edge
        // between them has no handles.
        if (!(triangle && corner == 2))
            add(4 * corner);
        // A triangle gets codes 0, 2, 4, 6, 10 and 12, six handles in all: corner 2 adds only its
        // second handle and corner 3 only its first. A four-corner slice gets all eight.
        if (triangle && corner == 3)
            break;
        add(4 * corner + 2);
    }
}

// --- painting ---

void AreaBezierAgent::paintTopLayer(QPainter *painter)
{
    // The pens are built once and kept; later changes to the theme colour do not reach them.
    if (!m_pensMade) {
        m_touchedPen = QPen(themeActivePoint, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        m_untouchedPen = QPen(themeActivePoint.darker(200), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        m_pensMade = true;
    }
    const Project *project = this->project();
    painter->save();
    // Handles are widget pixels, so the canvas transform is dropped for this paint and restored
    // afterwards.
    painter->resetTransform();
    for (int i = 0; i < m_handles.size(); ++i) {
        const SliceBezierHandle &handle = m_handles.at(i);
        // A large project shows the current slice's handles only.
        if (project->largeProject && handle.slice != project->currentPrimitive)
            continue;
        const QColor dot = handle.touched ? themeActivePoint : themeActivePoint.darker(200);
        painter->setBrush(dot);
        painter->setPen(handle.touched ? m_touchedPen : m_untouchedPen);
        QLineF line(handle.corner, handle.handle);
        if (!project->largeProject && !line.isNull())
            line.setP1(handle.corner + LineGap * (line.unitVector().p2() - line.p1()));
        painter->drawLine(line);
        painter->setPen(Qt::NoPen);
        // The dot is drawn after the line with no pen, so it covers the line's end.
        const double size = (i == m_firstGrabbed || i == m_secondGrabbed) ? GrabbedDotSize : DotSize;
        painter->drawEllipse(handle.handle, size / 2, size / 2);
    }
    painter->restore();
}

// --- the mouse ---

void AreaBezierAgent::mouseMove(QPointF position, Qt::MouseButtons, bool *handled)
{
    // Each move clears the grab, so press and drag act only on what the latest hover found.
    m_firstGrabbed = m_secondGrabbed = -1;
    Canvas *canvas = this->canvas();
    if (!canvas)
        return;
    const QPointF w = canvas->toWidget(position);
    for (int i = 0; i < m_handles.size(); ++i) {
        const QPointF d = m_handles.at(i).handle - w;
        // Reach uses the Manhattan distance: an offset of (5, 4) sums to 9, which is not below 8,
        // so that handle is skipped.
        if (std::abs(d.x()) + std::abs(d.y()) >= ReachPixels)
            continue;
        *handled = true;
        canvas->setCursorType(HandCursor);
        // The first two handles in list order win; after the second the search stops.
        if (m_firstGrabbed == -1) {
            m_firstGrabbed = i;
        } else {
            m_secondGrabbed = i;
            break;
        }
    }
}

void AreaBezierAgent::mousePress(QPointF position, Qt::MouseButtons, bool *handled)
{
    // A press is claimed only over a handle. Its canvas position is the base that drag
    // displacements are added to.
    if (m_firstGrabbed == -1)
        return;
    m_pressPosition = position;
    *handled = true;
}

bool AreaBezierAgent::moveHandle(int index, const QPointF &to)
{
    const SliceBezierHandle *handle = grabbed(index);
    MapPrimitive *slice = handle ? liveSlice(*handle) : nullptr;
    if (!slice || slice->locked)
        return false;
    Canvas *canvas = this->canvas();
    if (!canvas)
        return false;
    // A null processor means the move is refused.
    auto *spline = qobject_cast<SplineEdgeFx *>(chainProcessor(slice, SplineEdgeFx::TypeId));
    if (!spline)
        return false;
    // The stored corner is converted back to canvas units, so the offset is in the same units as
    // the processor's values. A corner at (10, 20) with the pointer at (13, 18) writes 3 and -2.
    const QPointF corner = canvas->toCanvas(handle->corner);
    // Marking the corner touched keeps the tool's resetUntouchedHandles from moving this handle
    // back onto the edge.
    spline->touched[handle->cornerIndex()]->setValue(true);
    spline->handles[handle->code]->setValue(to.x() - corner.x());
    spline->handles[handle->code + 1]->setValue(to.y() - corner.y());
    // The slice is rebuilt first, so that the repaint and the areasChanging listeners see the bent
    // edge.
    slice->invalidate();
    slice->updateGeometry();
    canvas->update();
    emit canvas->areasChanging({slice});
    return true;
}

void AreaBezierAgent::mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled)
{
    // The handle jumps to the mouse.
    const QPointF to = m_pressPosition + displacement;
    // A refused first handle (locked slice or no processor) also leaves the second where it is.
    if (m_firstGrabbed != -1) {
        if (!moveHandle(m_firstGrabbed, to))
            return;
        *handled = true;
    }
    // The second handle goes to the same point as the first, so two handles on a shared corner
    // stay together unless solo editing is on or the Alt test on buttons passes.
    if (m_secondGrabbed != -1 && !project()->soloEdit && !(buttons & Qt::AltModifier)) {
        if (moveHandle(m_secondGrabbed, to))
            *handled = true;
    }
}

void AreaBezierAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *)
{
    Canvas *canvas = this->canvas();
    if (!canvas)
        return;
    // Both grab slots are reported; a slot at -1 or a slice that no longer exists is passed over.
    for (int index : {m_firstGrabbed, m_secondGrabbed}) {
        const SliceBezierHandle *handle = grabbed(index);
        if (MapPrimitive *slice = handle ? liveSlice(*handle) : nullptr)
            canvas->notifyAreaChanged(slice);
    }
    // After each gesture, handles of corners that are still untouched are set back onto their
    // straight edges.
    m_tool->resetUntouchedHandles();
}
