/*
 * Keeps a frame around the selected points and turns drags on its handles into edits of the
 * primitives. rebuildFrame gathers each selected corner, mask vertex and control item as a
 * TransformPoint in widget pixels and takes their bounding box as the frame. mouseMove picks the
 * handle under the cursor, mousePress gathers again and stores the press state, and each mouseDrag
 * step maps the stored positions through one scale-and-turn about the pivot and writes them back
 * as corner parameters, path elements or control item moves. m_dirty and followSelection make the
 * next paint gather again when the points or the selection changed under the frame.
 */
#include "tools/transformagent.h"

#include "canvas.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/processor.h"
#include "project.h"
#include "theme.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QImage>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Side of a handle's square hit area, in widget pixels; handleRect centres it on the handle's
// reference point plus its offset.
constexpr double HandleSize = 24;
constexpr double HalfHandle = HandleSize / 2;
// A side closer to the pivot than this (widget pixels) gives no usable
// scale: the quotient is infinite on the side's line and wild a rounding
// error off it. That axis keeps its size then.
constexpr double SmallestScaleBase = 0.5;
// The frame of a single point.
constexpr double PointFrameSize = 1e-7;
// Widget-pixel reach of a mask outline under the cursor; hoversMaskOutline divides it by the zoom,
// so at a zoom of 2 it is 7 canvas units.
constexpr double MaskOutlinePixels = 14;

// Icons of handles 0 to 12.
const std::array<const char *, TransformAgent::HandleCount> HandleIcons = {
    ":/img/images/updown_arr_green.png",   ":/img/images/leftright_arr_green.png",
    ":/img/images/updown_arr_green.png",   ":/img/images/leftright_arr_green.png",
    ":/img/images/anchor_green.png",       ":/img/images/rotate_green.png",
    ":/img/images/rotate_green.png",       ":/img/images/rotate_green.png",
    ":/img/images/rotate_green.png",       ":/img/images/diag_arr_geen.png",
    ":/img/images/diag2_arr_geen.png",     ":/img/images/diag_arr_geen.png",
    ":/img/images/diag2_arr_geen.png",
};

// The handle must be 0 to HandleCount - 1; the callers pass the painting loop's index.
const QImage &handleIcon(int handle)
{
    // A function-local static initialised by the lambda, so the thirteen images are loaded once,
    // on the first paint.
    static const std::array<QImage, TransformAgent::HandleCount> icons = [] {
        std::array<QImage, TransformAgent::HandleCount> images;
        for (int i = 0; i < TransformAgent::HandleCount; ++i)
            images[i] = resourceImage(QLatin1String(HandleIcons[i]));
        return images;
    }();
    return icons[handle];
}

// applyTransform skips any point whose mapped position came out infinite or NaN instead of writing
// it into a primitive.
bool isFinite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// (|numerator| + change) / |base|, or 1 when base is too small to divide by.
double sideScale(double base, double change)
{
    // The pivot may lie on either side of the dragged side, so only the distance counts. Example:
    // pivot 100 px below the top side, top dragged up 20 px: change is 20 and the scale (100 + 20)
    // / 100 = 1.2.
    base = std::abs(base);
    if (base < SmallestScaleBase)
        return 1.0;
    const double scale = (base + change) / base;
    // A non-finite change still gives a non-finite quotient; that axis then keeps its size too.
    return std::isfinite(scale) ? scale : 1.0;
}

QPolygonF sideContour(const MapPrimitive *primitive, bool inputSide)
{
    return inputSide ? primitive->inputPolygon() : primitive->outputPolygon();
}

// Only slices (Area) carry vector masks; null sends callers to the corner branch, where indices
// are corners.
QList<VectorFigure> *figuresOf(MapPrimitive *primitive, bool inputSide)
{
    auto *slice = qobject_cast<Area *>(primitive);
    if (!slice)
        return nullptr;
    return inputSide ? &slice->inFigures : &slice->outFigures;
}

} // namespace

TransformAgent::TransformAgent(ToolsController *controller) : m_controller(controller) {}

TransformAgent::~TransformAgent() = default;

Canvas *TransformAgent::canvas() const
{
    // May be null; followSelection and rebuildFrame test for that before using it.
    return canvasOf(m_controller->workContext());
}

void TransformAgent::reset()
{
    // A zero offset puts the pivot back at the frame's centre, since pivot() is m_anchor plus this
    // offset.
    m_activeHandle = NoHandle;
    m_anchorOffset = QPointF();
}

bool TransformAgent::frameEmpty() const
{
    // Written with negated comparisons so a NaN width or height counts as empty; a default QRectF
    // is empty too.
    return !(m_frame.width() > 0) || !(m_frame.height() > 0);
}

QPointF TransformAgent::pivotInWidget() const
{
    return canvas()->toWidget(pivot());
}

// QTransform applies the last call first: a point is moved so the pivot is the origin, scaled
// along the widget axes, turned, and moved back. rotate turns the other way round from QLineF's
// angles, hence the minus, so a turn measured by angleTo shows the same way.
QTransform TransformAgent::dragTransform(double turn) const
{
    const QPointF a = pivotInWidget();
    return QTransform().translate(a.x(), a.y()).rotate(-turn).scale(m_scaleX, m_scaleY).translate(-a.x(), -a.y());
}

// --- gathering ---

void TransformAgent::followSelection()
{
    const Canvas *canvas = this->canvas();
    // A gesture under way keeps the points it started from.
    if (!canvas || (canvas->dragging && m_activeHandle != NoHandle))
        return;
    const CanvasSelection &selection = canvas->editSelection;
    // Either a different list of selected points or a different focused point means the gathered
    // points no longer match.
    if (selection.selected != m_gatheredSelection
        || !(PointRef{selection.focusedItem, selection.focusedPoint} == m_gatheredFocus))
        rebuildFrame();
}

void TransformAgent::rebuildFrame()
{
    Canvas *canvas = this->canvas();
    if (canvas) {
        // Recorded first, so even an empty selection counts as gathered and followSelection does
        // not gather it again on every paint.
        m_gatheredSelection = canvas->editSelection.selected;
        m_gatheredFocus = PointRef{canvas->editSelection.focusedItem, canvas->editSelection.focusedPoint};
    }
    const QList<SelectedPoint> selected = canvas ? canvas->selectedPoints() : QList<SelectedPoint>();
    // An empty frame makes every mouse handler and the paint return early; the tool then does
    // nothing until something is selected.
    if (selected.isEmpty()) {
        m_frame = QRectF();
        return;
    }
    m_points.clear();
    const QPointF oldAnchor = m_anchor;
    const QPointF oldOffset = m_anchorOffset;
    bool first = true;
    QRectF box;
    for (const SelectedPoint &point : selected) {
        // Points of locked primitives and entries without a point index are left out; if all are,
        // box stays a null rectangle and the frame is empty.
        if (point.index < 0 || !point.primitive || point.primitive->locked)
            continue;
        gatherPoint(point.primitive, point.group, point.index, &first, &box);
    }

    // Slice editing: the control items of whole primitives (warp grids) go
    // along, without widening the frame.
    if (canvas->project()->editMode == 0) {
        for (MapPrimitive *primitive : canvas->selectedPrimitives(false)) {
            if (primitive->locked)
                continue;
            for (const ControlItem &item : primitive->chain.controlItems(-1, -1)) {
                TransformPoint p;
                // A control item has no bezier handles; all three positions are the item's place.
                p.position = p.secondHandle = p.firstHandle = canvas->toWidget(QPointF(item.x, item.y));
                // These entries keep outlineIndex at -1 and take the item's own index.
                p.pointIndex = item.index;
                p.primitive = primitive;
                p.controlItem = true;
                p.item = item;
                m_points.append(p);
            }
        }
    }

    m_frame = box;
    // The anchor is the frame's centre in canvas units; the pivot is this plus m_anchorOffset.
    m_anchor = canvas->toCanvas(m_frame.center());
    // Scaling and rotating leave the pivot where it was; a move takes it
    // along with the frame.
    if (m_activeHandle != Pivot && m_activeHandle != Inside && m_activeHandle != NoHandle)
        m_anchorOffset = oldAnchor + oldOffset - m_anchor;
    // The gathered points already hold the edited positions, so the drag's factors and turn start
    // again from none.
    m_scaleX = m_scaleY = 1.0;
    m_angle = 0.0;
    m_dirty = false;
}

void TransformAgent::gatherPoint(MapPrimitive *primitive, int outline, int index, bool *first, QRectF *box)
{
    Canvas *canvas = this->canvas();
    // The edited side decides both the contour and which mask list of a slice is read.
    const bool inputSide = canvas->project()->inputMode;
    QList<VectorFigure> *figures = figuresOf(primitive, inputSide);
    TransformPoint p;
    p.pointIndex = index;
    p.outlineIndex = outline;
    p.primitive = primitive;
    if (outline < 0 || !figures) {
        // A three-corner primitive has no fourth corner; index 3 there names nothing to move.
        if (primitive->cornerCount() == 3 && index == 3)
            return;
        const QPolygonF contour = sideContour(primitive, inputSide);
        if (index >= contour.size())
            return;
        // A corner has no handles; the two handle fields repeat its position so applyTransform can
        // map all three alike.
        p.position = p.secondHandle = p.firstHandle = canvas->toWidget(contour.at(index));
    } else {
        if (outline >= figures->size() || index >= figures->at(outline).path.size())
            return;
        const PathPoint &element = figures->at(outline).path.at(index);
        const QPolygonF contour = sideContour(primitive, inputSide);
        // Mask vertices are stored in the primitive's area coordinates; they are placed through
        // the side's contour into canvas units, then into widget pixels.
        const auto toWidget = [&](const QPointF &uv) {
            return canvas->toWidget(primitive->fromAreaCoords(uv, contour));
        };
        p.position = toWidget(element.position());
        // Only non-linear vertices have handles of their own; a linear one repeats its position.
        const bool bezier = element.type != PathPoint::Linear;
        p.secondHandle = bezier ? toWidget(element.outgoing()) : p.position;
        p.firstHandle = bezier ? toWidget(element.incoming()) : p.position;
    }
    // The first point opens a tiny box rather than an empty one, so a single selected point still
    // gives a frame that frameEmpty accepts.
    if (*first) {
        *box = QRectF(p.position, QSizeF(PointFrameSize, PointFrameSize));
        *first = false;
    } else {
        // Later points widen the box to cover them; control items below are appended without
        // widening it.
        box->setCoords(std::min(box->left(), p.position.x()), std::min(box->top(), p.position.y()),
                       std::max(box->right(), p.position.x()), std::max(box->bottom(), p.position.y()));
    }
    m_points.append(p);

    // Items tied to this point move with it; they remember the point's index and mask so
    // touchedPrimitives finds their primitive.
    for (const ControlItem &item : primitive->chain.controlItems(index, outline)) {
        TransformPoint c;
        c.position = c.secondHandle = c.firstHandle = canvas->toWidget(QPointF(item.x, item.y));
        c.pointIndex = index;
        c.outlineIndex = outline;
        c.primitive = primitive;
        c.controlItem = true;
        c.item = item;
        m_points.append(c);
    }
}

QRectF TransformAgent::handleRect(const QRectF &frame, int handle, QPointF *reference, QPointF *offset) const
{
    // Reference points lie on the frame; offsets push each icon outward: 12 px for sides and scale
    // corners, 36 px on each axis for the rotate handles, none for the pivot.
    const double l = frame.left();
    const double t = frame.top();
    const double r = frame.left() + frame.width();
    const double b = frame.top() + frame.height();
    const QPointF c = frame.center();
    QPointF ref;
    QPointF off;
    switch (handle) {
    case TopSide:
        ref = QPointF(c.x(), t), off = QPointF(0, -12);
        break;
    case RightSide:
        ref = QPointF(r, c.y()), off = QPointF(12, 0);
        break;
    case BottomSide:
        ref = QPointF(c.x(), b), off = QPointF(0, 12);
        break;
    case LeftSide:
        ref = QPointF(l, c.y()), off = QPointF(-12, 0);
        break;
    case Pivot:
        ref = pivotInWidget();
        break;
    case RotateTopRight:
        ref = QPointF(r, t), off = QPointF(36, -36);
        break;
    case RotateTopLeft:
        ref = QPointF(l, t), off = QPointF(-36, -36);
        break;
    case RotateBottomLeft:
        ref = QPointF(l, b), off = QPointF(-36, 36);
        break;
    case RotateBottomRight:
        ref = QPointF(r, b), off = QPointF(36, 36);
        break;
    // Example: frame (0, 0, 100, 50): reference (100, 0), spot (112, -12), hit rectangle (100,
    // -24, 24, 24).
    case TopRight:
        ref = QPointF(r, t), off = QPointF(12, -12);
        break;
    case TopLeft:
        ref = QPointF(l, t), off = QPointF(-12, -12);
        break;
    case BottomLeft:
        ref = QPointF(l, b), off = QPointF(-12, 12);
        break;
    case BottomRight:
        ref = QPointF(r, b), off = QPointF(12, 12);
        break;
    default:
        // Numbers without a handle, such as NoHandle and Inside, return an empty rectangle and
        // leave both outputs untouched.
        return QRectF();
    }
    if (reference)
        *reference = ref;
    if (offset)
        *offset = off;
    const QPointF spot = ref + off;
    return QRectF(spot.x() - HalfHandle, spot.y() - HalfHandle, HandleSize, HandleSize);
}

// --- painting ---

void TransformAgent::paintTopLayer(QPainter *painter)
{
    // A drag set m_dirty, so the points moved and are gathered in full; otherwise only a changed
    // selection makes it gather.
    if (m_dirty)
        rebuildFrame();
    else
        followSelection();
    if (frameEmpty())
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    // A cosmetic pen of width 0 stays one pixel wide whatever scale the painter's transform adds.
    QPen pen(themeSelected, 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    painter->setPen(pen);
    // During a scale or rotate drag m_frame stays the frame gathered at the press, so the
    // transform shows the drag's current size and turn.
    const QTransform transform = dragTransform(m_angle);
    painter->setTransform(transform);
    painter->drawRect(m_frame);
    painter->resetTransform();
    // The icons stay upright and follow the scaled and turned frame.
    for (int handle = 0; handle < HandleCount; ++handle) {
        QPointF reference;
        QPointF offset;
        // Only the reference and offset are wanted; the returned hit rectangle is ignored.
        handleRect(m_frame, handle, &reference, &offset);
        // The offset is turned with the frame but not scaled, so each icon stays the same pixel
        // distance outside the transformed frame.
        QLineF turned(QPointF(), offset);
        turned.setAngle(turned.angle() + m_angle);
        const QPointF topLeft = transform.map(reference) + turned.p2() - QPointF(HalfHandle, HalfHandle);
        painter->drawImage(topLeft, handleIcon(handle));
    }
    painter->restore();
}

// --- mouse ---

void TransformAgent::mouseMove(QPointF position, Qt::MouseButtons, bool *handled)
{
    followSelection();
    if (frameEmpty())
        return;
    // Cleared on every move, so a press acts on whatever the last move found under the cursor.
    m_activeHandle = NoHandle;
    Canvas *canvas = this->canvas();
    const QPointF w = canvas->toWidget(position);
    // Handles are tested before the frame's inside, so a handle overlapping the frame wins; among
    // handles the lowest number wins.
    for (int handle = 0; handle < HandleCount; ++handle) {
        if (handleRect(m_frame, handle, nullptr, nullptr).contains(w)) {
            m_activeHandle = handle;
            canvas->setCursorType(Qt::PointingHandCursor);
            *handled = true;
            return;
        }
    }
    if (m_frame.contains(w)) {
        m_activeHandle = Inside;
        canvas->setCursorType(Qt::PointingHandCursor);
        *handled = true;
    }
    // A mask outline only changes the cursor and marks the event handled; it sets no handle, so a
    // press there starts no gesture.
    if (hoversMaskOutline(position)) {
        canvas->setCursorType(Qt::PointingHandCursor);
        *handled = true;
    }
}

bool TransformAgent::hoversMaskOutline(const QPointF &position) const
{
    Canvas *canvas = this->canvas();
    const Project *project = canvas->project();
    // scaleY is negative on a y-up canvas, so its negation is compared with scaleX; the larger
    // zoom gives the tighter tolerance.
    const double zoom = std::max(canvas->scaleX, -canvas->scaleY);
    const double tolerance = MaskOutlinePixels / zoom;
    for (MapPrimitive *primitive : project->slices(false)) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice)
            continue;
        for (const MeshData &outline : project->inputMode ? slice->inContours : slice->outContours) {
            // Only the outline's stored points are tested, not the segments between them.
            for (const QPointF &p : outline.points) {
                if (std::hypot(p.x() - position.x(), p.y() - position.y()) < tolerance)
                    return true;
            }
        }
    }
    return false;
}

void TransformAgent::mousePress(QPointF position, Qt::MouseButtons, bool *handled)
{
    // Only a press over a handle or the frame's inside, as found by the last mouseMove, starts a
    // gesture.
    if (frameEmpty() || m_activeHandle == NoHandle)
        return;
    *handled = true;
    // Gathering again right at the press makes the stored positions match the primitives, and
    // resets scale and angle so m_angleAtPress starts from them.
    rebuildFrame();
    m_frameAtPress = m_frame;
    m_pressPosition = canvas()->toWidget(position);
    m_angleAtPress = m_angle;
    m_anchorOffsetAtPress = m_anchorOffset;
}

void TransformAgent::mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled)
{
    if (frameEmpty())
        return;
    Canvas *canvas = this->canvas();
    switch (m_activeHandle) {
    case NoHandle:
        // The canvas drags or pans itself; the frame follows at the next paint.
        m_dirty = true;
        return;
    case Inside:
        *handled = true;
        // The canvas moves the selected points itself; the frame is only gathered again around
        // them.
        canvas->transformSelection(displacement, buttons & Qt::AltModifier);
        m_dirty = true;
        return;
    case Pivot:
        // displacement counts from the press, so the offset is rebuilt from its press value rather
        // than added to.
        m_anchorOffset = m_anchorOffsetAtPress + displacement;
        *handled = true;
        canvas->update();
        return;
    default:
        break;
    }
    // Scale and turn are worked out from the press, then every gathered point is rewritten from
    // its press position.
    scaleOrRotate(displacement);
    applyTransform();
    // areasChanging tells listeners during the drag; mouseRelease sends the final notice.
    emit canvas->areasChanging(touchedPrimitives());
    canvas->requestRepaint();
    *handled = true;
}

void TransformAgent::scaleOrRotate(const QPointF &displacement)
{
    Canvas *canvas = this->canvas();
    // The drag arrives in canvas units; multiplying by the canvas scales gives widget pixels, with
    // scaleY also flipping y.
    const QPointF d(displacement.x() * canvas->scaleX, displacement.y() * canvas->scaleY);
    const QPointF a = pivotInWidget();
    const double l0 = m_frameAtPress.left();
    const double t0 = m_frameAtPress.top();
    const double r0 = m_frameAtPress.left() + m_frameAtPress.width();
    const double b0 = m_frameAtPress.top() + m_frameAtPress.height();
    const int h = m_activeHandle;
    // Corner handles set both axes, side handles one; the other axis keeps its last value.
    if (h == TopSide || h == TopRight || h == TopLeft)
        m_scaleY = sideScale(a.y() - t0, -d.y());
    if (h == RightSide || h == TopRight || h == BottomRight)
        m_scaleX = sideScale(a.x() - r0, d.x());
    if (h == BottomSide || h == BottomLeft || h == BottomRight)
        m_scaleY = sideScale(b0 - a.y(), d.y());
    if (h == LeftSide || h == TopLeft || h == BottomLeft)
        m_scaleX = sideScale(l0 - a.x(), -d.x());
    if (h >= RotateTopRight && h <= RotateBottomRight) {
        // The turn is the angle between pivot-to-press and pivot-to-current cursor. Example: pivot
        // (0, 0), press (100, 0), a 100 px drag straight up: 45 degrees.
        const double turn = QLineF(a, m_pressPosition).angleTo(QLineF(a, m_pressPosition + d));
        // angleTo can give no finite value, for example when the press lies on the pivot; the turn
        // is then none.
        m_angle = std::isfinite(turn) ? turn : 0.0;
    }
}

// Every point from where it was at the press, through the drag's scale and
// turn, back into its primitive.
void TransformAgent::applyTransform()
{
    Canvas *canvas = this->canvas();
    const bool inputSide = canvas->project()->inputMode;
    // The turn since the press; the gathered positions are those from the press.
    const QTransform transform = dragTransform(m_angle - m_angleAtPress);
    const auto toCanvas = [&](const QPointF &w) { return canvas->toCanvas(transform.map(w)); };
    for (const TransformPoint &p : qAsConst(m_points)) {
        MapPrimitive *primitive = p.primitive;
        const QPointF position = toCanvas(p.position);
        if (!isFinite(position))
            continue;
        QList<VectorFigure> *figures = figuresOf(primitive, inputSide);
        if (p.controlItem) {
            // An item without an owner is left where it is.
            if (p.item.owner)
                p.item.owner->moveControlItem(p.item, position.x(), position.y());
        } else if (p.outlineIndex >= 0 && figures) {
            if (p.outlineIndex >= figures->size())
                continue;
            VectorFigure &figure = (*figures)[p.outlineIndex];
            if (p.pointIndex >= figure.path.size())
                continue;
            const QPolygonF contour = sideContour(primitive, inputSide);
            // The transformed vertex and its two handles go back into the slice's area coordinates
            // through the side's current contour.
            const QPointF uv = primitive->intoAreaCoords(position, contour);
            const QPointF out = primitive->intoAreaCoords(toCanvas(p.secondHandle), contour);
            const QPointF in = primitive->intoAreaCoords(toCanvas(p.firstHandle), contour);
            if (!isFinite(uv) || !isFinite(out) || !isFinite(in))
                continue;
            PathPoint &element = figure.path[p.pointIndex];
            element.x = uv.x();
            element.y = uv.y();
            element.outX = out.x();
            element.outY = out.y();
            element.inX = in.x();
            element.inY = in.y();
            // The figure also keeps a list of plain positions; it is updated when it is long
            // enough to hold this vertex.
            if (p.pointIndex < figure.size())
                figure[p.pointIndex] = uv;
            primitive->invalidate();
        } else {
            QPointF corner = position;
            // A corner of a primitive inside a group is stored in the group's area coordinates,
            // not canvas units.
            if (const MapPrimitive *group = primitive->parentGroup())
                corner = group->intoAreaCoords(position, sideContour(group, inputSide));
            const QList<Parameter *> &corners =
                inputSide ? primitive->inputCornerParameters() : primitive->outputCornerParameters();
            const int i = p.pointIndex;
            // Corner i owns parameters 2i and 2i + 1 (x, y); corner 2 writes parameters 4 and 5. A
            // list too short for that pair skips the corner.
            if (!isFinite(corner) || 2 * i + 1 >= corners.size())
                continue;
            corners.at(2 * i)->setNormalizedValue(corner.x());
            corners.at(2 * i + 1)->setNormalizedValue(corner.y());
            primitive->invalidate();
        }
    }
}

QVector<MapPrimitive *> TransformAgent::touchedPrimitives() const
{
    QVector<MapPrimitive *> primitives;
    for (const TransformPoint &p : m_points) {
        // Each primitive once, in the order its first point was gathered.
        if (p.primitive && !primitives.contains(p.primitive))
            primitives.append(p.primitive);
    }
    return primitives;
}

void TransformAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *handled)
{
    if (frameEmpty())
        return;
    // The canvas handled the gesture; the frame is gathered around whatever it left selected.
    if (m_activeHandle == NoHandle) {
        rebuildFrame();
        return;
    }
    *handled = true;
    Canvas *canvas = this->canvas();
    // A move changed selected items; a scale or rotate changed whole primitives.
    if (m_activeHandle == Inside)
        canvas->notifyItemsChanged(canvas->editSelection.selected);
    else
        canvas->notifyAreasChanged(touchedPrimitives());
    // The items are built again from the primitives; the selection stays.
    canvas->editSelection.clearItems();
    // Hover and focus are reset before rebuildFrame, so the gathered focus matches the canvas and
    // followSelection sees no change.
    canvas->editSelection.hovered.clear();
    canvas->editSelection.focusedItem = 0;
    canvas->editSelection.focusedPoint = 0;
    canvas->updateItems(canvas->project()->inputMode);
    rebuildFrame();
}

void TransformAgent::viewChanged()
{
    // The frame and the gathered points are widget pixels: they are taken
    // again for the new view. A gesture under way keeps the places it
    // started from; its release gathers them afresh.
    Canvas *canvas = this->canvas();
    if (canvas && canvas->dragging && m_activeHandle != NoHandle)
        return;
    rebuildFrame();
}
