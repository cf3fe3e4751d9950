/*
 * Provides the blend tool's edge handles for the current slice, rebuilt on every paint and every
 * mouse move so they follow undo and view changes. buildHandles takes each edge's direction, then
 * looks for a neighbouring slice whose input contour passes close to that edge's midpoint, and
 * places the handle where BlendReach says the current fade ends. Painting hatches the blend zones
 * of slices on the same source in input mode, then draws each handle as a disc with an arrow,
 * doubled when the edge is linked. A hover stores the slice id, edge, neighbour and grab offset.
 * Drag and release turn the pointer into a width and write it to the slice's blend processor, and
 * also to the neighbour's matching edge when the handle is linked. The tool is then synced and the
 * context's blendMark is set.
 */
#include "tools/blendagent.h"

#include "canvas.h"
#include "primitives/area.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "project.h"
#include "theme.h"
#include "tools/blendreach.h"
#include "tools/blendtool.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QVector2D>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A handle is under the mouse within this Manhattan distance (pixels).
constexpr double ReachPixels = 12;
// Disc radius in widget pixels, the same as the reach.
constexpr double HandleRadius = 12;
// Edges within this many widget pixels of each other are linked.
constexpr double LinkPixels = 2;
constexpr int HandCursor = Qt::PointingHandCursor;

QPointF midpoint(const QPointF &a, const QPointF &b)
{
    return (a + b) / 2;
}

// Distance from p to the segment a-b, in single precision as the links
// were always found.
float distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QVector2D pa(p - a);
    const QVector2D ab(b - a);
    const float length = QVector2D::dotProduct(ab, ab);
    // t is clamped to [0, 1], so the distance is to the nearest point of the segment, not of the
    // infinite line. For p (1, 1) on a (0, 0)–(2, 0), t is 0.5 and the distance is 1. A
    // zero-length segment measures from a.
    const float t = length > 0 ? std::clamp(QVector2D::dotProduct(pa, ab) / length, 0.0f, 1.0f) : 0.0f;
    return (pa - t * ab).length();
}

// The number of the edge that runs from corner k of a contour of that many
// corners: a triangle's side from its third corner back to the first is
// its edge 3.
int edgeNumber(int k, int corners)
{
    // A triangle's k = 2 maps to 3; every other k is returned unchanged.
    return corners == 3 && k == 2 ? 3 : k;
}

QPainterPath arrowPath(bool linked)
{
    // The arrow points along +x with its tip at 10. An unlinked handle gets a long shaft from -10.
    // A linked handle gets a short stem from 0, and the arrow is later drawn again turned 180°,
    // making a double arrow.
    QPainterPath path;
    if (linked)
        path.addRect(QRectF(0, -2.5, 10.0 / 3.0, 5));
    else
        path.addRect(QRectF(-10, -2.5, 40.0 / 3.0, 5));
    path.addPolygon(QPolygonF({QPointF(10.0 / 3.0, -7.5), QPointF(10, 0), QPointF(10.0 / 3.0, 7.5)}));
    return path;
}

} // namespace

BlendAgent::BlendAgent(ToolsController *controller, BlendTool *tool) : m_controller(controller), m_tool(tool) {}

BlendAgent::~BlendAgent() = default;

Canvas *BlendAgent::canvas() const
{
    return canvasOf(m_controller->workContext());
}

Project *BlendAgent::project() const
{
    return m_controller->workContext()->project;
}

Area *BlendAgent::liveSlice(int id) const
{
    return qobject_cast<Area *>(project()->primitives.value(id));
}

// --- handles ---

void BlendAgent::buildHandles()
{
    m_handles.clear();
    Area *slice = m_tool->currentSlice();
    Canvas *canvas = this->canvas();
    if (!slice || !canvas)
        return;
    const bool triangle = slice->cornerCount() == 3;
    const bool inputMode = project()->inputMode;
    QVector<BlendHandle> found;
    const auto add = [&](int edge, const QPointF &from, const QPointF &to) {
        BlendHandle handle;
        handle.edge = edge;
        handle.lineStart = canvas->toWidget(from);
        handle.lineEnd = canvas->toWidget(to);
        handle.slice = slice;
        found.append(handle);
    };
    const int n = slice->gridColumns();
    // Edges are taken from the contour in input mode, before the grid is built, and when the grid
    // is smaller than 3 or not square.
    if (inputMode || !slice->gridReady || n < 3 || slice->gridRows() != n) {
        // Each edge whole, from the corners of the input side (the output
        // contour while the grid is not built).
        QPolygonF q = inputMode ? slice->inputPolygon() : slice->outputPolygon();
        if (q.size() < 3)
            return;
        // A triangle repeats its third corner, so edge 3 runs from that copy to the first corner
        // while edge 2 (third corner to itself) is skipped.
        if (triangle)
            q.append(q.at(2));
        q << q.at(0) << q.at(1);
        for (int edge = 0; edge < 4; ++edge) {
            if (!(triangle && edge == 2))
                add(edge, q.at(edge), q.at(edge + 1));
        }
    } else {
        // The direction of each side of the processed grid at its middle.
        const auto &g = slice->grid;
        // The two grid points on either side of each side's middle give its direction. For n = 5,
        // m = 2, so edge 0 uses columns 1 and 3 of the last row. Edges 1 and 2 list their points
        // in reverse, so all four run around the contour in one direction.
        const int m = n / 2;
        add(0, g[m - 1][n - 1], g[m + 1][n - 1]);
        add(1, g[n - 1][m + 1], g[n - 1][m - 1]);
        if (!triangle)
            add(2, g[m + 1][0], g[m - 1][0]);
        add(3, g[0][m - 1], g[0][m + 1]);
    }
    // LinkPixels converted to canvas units by the larger of the two scales; at a scale of 4, edges
    // must come within 0.5 units.
    const double tolerance = LinkPixels / std::max(canvas->scaleX, -canvas->scaleY);
    const BlendProcessor *blend = existingBlendProcessor(slice);
    for (BlendHandle &handle : found) {
        findNeighbour(handle, tolerance);
        // The handle stands where the fade really ends, on the side shown:
        // a width is measured along the input contour, and the output
        // shows that contour stretched onto the slice's mesh.
        const BlendProcessor::Side side = BlendProcessor::Side(handle.edge);
        const double width = blendWidthOf(slice, handle.edge);
        const bool overlap = blend && blend->autoOverlap(side)->toBool();
        // The width and overlap stored on this edge decide the point where the fade ends, on the
        // output side unless in input mode.
        handle.position = canvas->toWidget(BlendReach(slice, handle.edge, !inputMode).at(width, overlap));
        m_handles.append(handle);
    }
}

void BlendAgent::findNeighbour(BlendHandle &handle, double tolerance)
{
    handle.linked = false;
    handle.neighbour = nullptr;
    handle.neighbourEdge = -1;
    QPolygonF own = handle.slice->inputPolygon();
    if (own.size() < 3)
        return;
    // The contour is closed so that a four-corner slice's edge 3 can use points 3 and 4. A
    // triangle's edge 3 uses points 2 and 3, the closing copy of the first corner.
    own.append(own.at(0));
    int i = handle.edge;
    int j = handle.edge + 1;
    if (handle.slice->cornerCount() == 3 && handle.edge == 3) {
        i = 2;
        j = 3;
    }
    if (j >= own.size())
        return;
    const QPointF middle = midpoint(own.at(i), own.at(j));
    const Area *current = m_tool->currentSlice();
    for (MapPrimitive *primitive : project()->slices(false)) {
        auto *other = qobject_cast<Area *>(primitive);
        if (!other || other == handle.slice)
            continue;
        // In input mode only slices on the current slice's source can be neighbours.
        if (project()->inputMode && (!current || other->source() != current->source()))
            continue;
        const QPolygonF contour = other->inputPolygon();
        int nearest = -1;
        float best = std::numeric_limits<float>::max();
        for (int k = 0; k < contour.size(); ++k) {
            const float d = distanceToSegment(middle, contour.at(k), contour.at((k + 1) % contour.size()));
            // Within a slice the closest edge under the tolerance is chosen; the first slice in
            // project order that has such an edge wins.
            if (d < tolerance && d < best) {
                best = d;
                nearest = k;
            }
        }
        if (nearest >= 0) {
            handle.linked = true;
            handle.neighbour = other;
            handle.neighbourEdge = edgeNumber(nearest, contour.size());
            return;
        }
    }
}

// --- painting ---

void BlendAgent::paintTopLayer(QPainter *painter)
{
    // Rebuilt on every paint, since the handles are widget pixels that depend on the view and the
    // slice.
    buildHandles();
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(themeSelected, Qt::Dense6Pattern));
    painter->resetTransform();
    Area *current = m_tool->currentSlice();
    if (project()->inputMode && current)
        drawZones(painter, current);
    for (int i = 0; i < m_handles.size(); ++i)
        drawHandle(painter, i);
    painter->restore();
}

void BlendAgent::drawZones(QPainter *painter, Area *current)
{
    Canvas *canvas = this->canvas();
    for (MapPrimitive *primitive : project()->slices(false)) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice || slice->source() != current->source())
            continue;
        const bool flipped = slice->isSourceFlipped();
        for (const QPolygonF &zone : slice->blendZones) {
            if (zone.isEmpty())
                continue;
            QPolygonF shown;
            for (QPointF p : zone) {
                if (flipped)
                    p.setY(1 - p.y());
                shown << canvas->toWidget(p);
            }
            // Odd-even fill leaves holes where a zone's outline crosses itself or wraps an inner
            // loop.
            painter->drawPolygon(shown, Qt::OddEvenFill);
        }
    }
}

void BlendAgent::drawHandle(QPainter *painter, int index)
{
    const BlendHandle &handle = m_handles.at(index);
    painter->setBrush(index == m_hovered ? themeSelected : themeActivePoint);
    painter->setPen(QPen(themeActivePointTranslucent, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QPointF at(float(handle.position.x()), float(handle.position.y()));
    painter->drawEllipse(QRectF(at.x() - HandleRadius, at.y() - HandleRadius, 2 * HandleRadius, 2 * HandleRadius));

    const QLineF edge(handle.lineStart, handle.lineEnd);
    const QPainterPath arrow = arrowPath(handle.linked);
    painter->save();
    painter->translate(at);
    // QLineF::angle counts counter-clockwise while rotate turns clockwise, so the arrow ends up
    // perpendicular to the edge. An edge running right (angle 0) turns the arrow 90° to point down
    // the screen.
    painter->rotate(90 - edge.angle());
    painter->setPen(Qt::NoPen);
    painter->setBrush(themeText);
    painter->drawPath(arrow);
    if (handle.linked) {
        painter->rotate(180);
        painter->drawPath(arrow);
    }
    painter->restore();
}

// --- the mouse ---

void BlendAgent::mouseMove(QPointF position, Qt::MouseButtons, bool *handled)
{
    // Hover state is cleared on every move, so press, drag and release act only on a handle found
    // by the latest move.
    m_dragMode = NoHandle;
    m_hovered = -1;
    Canvas *canvas = this->canvas();
    if (!canvas)
        return;
    // Afresh: the slices may have been replaced (undo) since the last paint.
    buildHandles();
    const QPointF w = canvas->toWidget(position);
    for (int i = 0; i < m_handles.size(); ++i) {
        const BlendHandle &handle = m_handles.at(i);
        const QPointF d = handle.position - w;
        // Handles of locked slices cannot be grabbed. The first handle in list order within 12
        // Manhattan pixels wins.
        if (handle.slice->locked || std::abs(d.x()) + std::abs(d.y()) >= ReachPixels)
            continue;
        m_sliceId = handle.slice->id();
        m_edge = handle.edge;
        // This is the offset from the pointer to the handle's centre. Drag and release add it
        // back, so the handle keeps its place relative to the pointer instead of jumping to it.
        m_grabbed = canvas->toCanvas(handle.position) - position;
        m_hovered = i;
        m_dragMode = handle.linked ? Linked : Unlinked;
        // Only ids are kept, because the slices may be replaced before the drag writes; liveSlice
        // finds them again.
        m_neighbourId = handle.linked ? handle.neighbour->id() : -1;
        m_neighbourEdge = handle.neighbourEdge;
        break;
    }
    if (m_hovered != -1) {
        *handled = true;
        canvas->setCursorType(HandCursor);
    }
    // Repainted on every move so the hovered handle's highlight follows the mouse.
    canvas->update();
}

void BlendAgent::mousePress(QPointF position, Qt::MouseButtons, bool *handled)
{
    if (m_hovered == -1)
        return;
    m_pressPosition = position;
    *handled = true;
}

void BlendAgent::mouseDrag(QPointF displacement, Qt::MouseButtons, bool *handled)
{
    if (m_hovered == -1)
        return;
    setWidthTowards(m_pressPosition + m_grabbed + displacement);
    *handled = true;
}

void BlendAgent::mouseRelease(QPointF position, Qt::MouseButtons, bool *handled)
{
    if (m_hovered == -1)
        return;
    // The release writes the width once more, from the final pointer position.
    setWidthTowards(position + m_grabbed);
    *handled = true;
}

// The handle follows the pointer: the width is the one whose fade ends
// nearest to it, with the overlap the gesture gives the edge.
void BlendAgent::setWidthTowards(const QPointF &point)
{
    Area *slice = liveSlice(m_sliceId);
    if (!slice)
        return;
    // A linked drag is treated as unlinked if the neighbour no longer exists.
    const bool linked = m_dragMode == Linked && liveSlice(m_neighbourId);
    setWidth(BlendReach(slice, m_edge, !project()->inputMode).widthNearest(point, linked));
}

void BlendAgent::setWidth(double width)
{
    Area *slice = liveSlice(m_sliceId);
    BlendProcessor *blend = slice ? blendProcessorOf(slice) : nullptr;
    if (!blend)
        return;
    Area *neighbour = m_dragMode == Linked ? liveSlice(m_neighbourId) : nullptr;
    BlendProcessor *other = neighbour ? blendProcessorOf(neighbour) : nullptr;
    blend->width(BlendProcessor::Side(m_edge))->setValue(width);
    slice->invalidate();
    // Overlap is turned on only when a neighbour's processor is found; an unlinked drag turns it
    // off for this edge.
    blend->autoOverlap(BlendProcessor::Side(m_edge))->setValue(other != nullptr);
    if (other) {
        // The neighbour's facing edge gets the same width with overlap on, so the two fades meet.
        other->width(BlendProcessor::Side(m_neighbourEdge))->setValue(width);
        neighbour->invalidate();
        other->autoOverlap(BlendProcessor::Side(m_neighbourEdge))->setValue(true);
    }
    m_tool->syncFromSlice();
    // The work context's blendMark is set after every width change.
    m_controller->workContext()->blendMark = true;
    if (Canvas *canvas = this->canvas())
        canvas->update();
}
