// The canvas's view transform, its edit model, hit testing, selection and
// its reactions to the project.
#include "canvas.h"

#include "baserender.h"
#include "glcanvas.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "utils/imageconversion.h"

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Pick radius in widget pixels: nearCursor and the corner hit test use it directly, and
// pickMaskVertices divides it by pixelScale to get an outline tolerance in canvas units.
constexpr double NearPixels = 12;
// The mode animation lasts 300 ms and advances every 30 ms, so ten interpolated frames run before
// t reaches 1.
constexpr int AnimationMs = 300;
constexpr int AnimationStepMs = 30;

// Projects p onto the line through a and b, then clamps t to [0, 1] so points beyond an end
// measure to that end. For p = (1, 1), a = (0, 0), b = (2, 0): t = 0.5, the foot is (1, 0) and the
// distance is 1. A degenerate segment (a == b) has length2 0, so t stays 0 and the distance is to
// a.
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    double t = length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    return std::hypot(d.x(), d.y());
}

// Outlines of a slice's vector masks on one side; empty for other
// primitives.
const QList<MeshData> *maskOutlines(MapPrimitive *primitive, bool inputSide)
{
    // qobject_cast yields null for any primitive that is not an Area, so callers get null and skip
    // mask handling.
    auto *slice = qobject_cast<Area *>(primitive);
    if (!slice)
        return nullptr;
    return inputSide ? &slice->inContours : &slice->outContours;
}

} // namespace

// --- view ---

QPointF Canvas::toWidget(const QPointF &p) const
{
    // Affine map from canvas to widget coordinates; zoomAt keeps scaleY negative, so canvas y
    // grows upward on screen.
    return QPointF(p.x() * scaleX + offsetX, p.y() * scaleY + offsetY);
}

// Exact inverse of toWidget; zoomAt keeps both scales at least 1 in magnitude, so the divisions
// are defined.
QPointF Canvas::toCanvas(const QPointF &w) const
{
    return QPointF((w.x() - offsetX) / scaleX, (w.y() - offsetY) / scaleY);
}

// The widget position is snapped to the nearest whole pixel before conversion, so 10.5 becomes 11
// and -10.5 becomes -10.
QPointF Canvas::eventPosition(const QPointF &local) const
{
    // A half rounds toward positive infinity.
    return toCanvas(QPointF(std::floor(local.x() + 0.5), std::floor(local.y() + 0.5)));
}

// Widget pixels per canvas unit on the larger axis; scaleY is negative, so it is negated before
// the comparison.
double Canvas::pixelScale() const
{
    return std::max(scaleX, -scaleY);
}

// Marks the edit model as out of date (updateItems clears the flag) and schedules a repaint.
void Canvas::requestRepaint()
{
    dirty = true;
    update();
}

void Canvas::zoomAt(double steps, bool aroundMouse)
{
    // Each step multiplies the scale by 1.3: two steps give 1.69, and -1 divides by 1.3.
    const double f = std::pow(1.3, steps);
    const int w = width();
    const int h = height();
    const int cw = w / 2;
    const int ch = h / 2;
    // Taken before the scales change, so the canvas point at the widget centre can be put back
    // there when not zooming around the mouse.
    const QPointF centreAnchor = toCanvas(QPointF(cw, ch));
    const double oldX = scaleX;
    const double oldY = scaleY;
    // With a kept aspect, scaleX is clamped between a third of the width (integer division) and 64
    // times the width, and scaleY follows from the target's aspect. For w = 900 and a 1920x1080
    // target, scaleX stays at 300 or more and scaleY = -scaleX / 1.777…
    if (keepAspect) {
        const QSize target = m_project->targetSize;
        const double aspect = target.height() > 0 ? double(target.width()) / target.height() : 1.0;
        scaleX = std::clamp(scaleX * f, double(w / 3), double(w) * 64);
        // A tiny widget would allow no scale at all.
        scaleX = std::max(scaleX, 1.0);
        scaleY = -scaleX / aspect;
    } else {
        // In free zoom both scales move together. When scaleX drops below half the width, both
        // reset to half the widget size: an 800x600 widget floors at 400 and -300.
        scaleX *= f;
        scaleY *= f;
        if (scaleX < cw) {
            scaleX = cw;
            scaleY = -ch;
        }
        scaleX = std::max(scaleX, 1.0);
        scaleY = std::min(scaleY, -1.0);
    }
    // mousePos is in canvas units. Since widget = canvas * scale + offset, subtracting (new - old)
    // * mousePos from each offset leaves that point's widget position unchanged.
    if (aroundMouse) {
        // The canvas point under the mouse stays under it.
        offsetX -= (scaleX - oldX) * mousePos.x();
        offsetY -= (scaleY - oldY) * mousePos.y();
    } else {
        // Re-centres so the canvas point noted before the zoom lands on the widget centre again.
        offsetX = cw - centreAnchor.x() * scaleX;
        offsetY = ch - centreAnchor.y() * scaleY;
    }
    m_fitted = false;
    afterViewChange();
}

void Canvas::setCursorType(int type)
{
    // Type values 0, 2 and 9 select the three custom cursors in m_cursors; every other value is
    // passed through as a Qt::CursorShape.
    switch (type) {
    case 0:
        setCursor(m_cursors[0]);
        break;
    case 2:
        setCursor(m_cursors[1]);
        break;
    case 9:
        setCursor(m_cursors[2]);
        break;
    default:
        setCursor(QCursor(Qt::CursorShape(type)));
        break;
    }
}

void Canvas::setBackgroundImage(const QString &file)
{
    // The GL context is made current first because QOpenGLTexture needs it both to destroy the old
    // texture and to create the new one.
    makeCurrent();
    delete m_backgroundTexture;
    m_backgroundTexture = nullptr;
    // An empty or missing path leaves no background, since the old texture is already freed.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // Handed over in the format the texture takes, so Qt has nothing to convert.
    m_backgroundTexture =
        new QOpenGLTexture(ImageConversion::converted(QImage(file), QImage::Format_RGBA8888).mirrored());
    // mirrored() flips the rows vertically to match OpenGL's bottom-up texture origin. Mipmapped
    // minification keeps the image smooth when zoomed far out.
    m_backgroundTexture->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
    m_backgroundTexture->setMagnificationFilter(QOpenGLTexture::Linear);
}

// --- edit model ---

void Canvas::updateItems(bool inputSide)
{
    // Hover and selection indices survive clearItems. The loop builds one item per primitive in
    // the project's order, so indices stay meaningful when the order is unchanged.
    editSelection.clearItems();
    for (MapPrimitive *primitive : m_project->orderedPrimitives(false)) {
        // Geometry is refreshed before the polygons are read below.
        primitive->updateGeometry();
        CanvasItem item;
        item.primitive = primitive;
        item.editable = inputSide ? primitive->inputEditable : primitive->outputEditable;
        item.shownForCurrent = primitive->isShownForCurrent();
        item.shown = primitive->isShown();
        // ownCount starts at the primitive's corner count and is replaced by the contour size for
        // visible items. The reserve leaves room for mask vertices appended after the own points.
        item.ownCount = primitive->cornerCount();
        item.points.reserve(item.ownCount + 50);
        if (primitive->isVisible()) {
            item.visible = true;
            // Own points fill indices 0 to ownCount-1 and mask vertices follow. pickMaskVertices,
            // selectAll and selectedPrimitives rely on this split at ownCount.
            const QPolygonF contour = inputSide ? primitive->inputPolygon() : primitive->outputPolygon();
            item.ownCount = contour.size();
            for (int i = 0; i < contour.size(); ++i) {
                ControlPoint p;
                p.position = contour.at(i);
                p.index = i;
                item.points.append(p);
            }
            // The mask vertices of the side the project shows.
            if (const QList<MeshData> *outlines = maskOutlines(primitive, m_project->inputMode)) {
                for (int j = 0; j < outlines->size(); ++j) {
                    const MeshData &outline = outlines->at(j);
                    // Both lists bound the loop. Entries with a negative path index are skipped,
                    // so p.index holds the path index rather than the position k.
                    const int n = std::min(outline.points.size(), outline.pathIndices.size());
                    for (int k = 0; k < n; ++k) {
                        if (outline.pathIndices.at(k) < 0)
                            continue;
                        ControlPoint p;
                        p.kind = ControlPoint::MaskVertex;
                        p.position = outline.points.at(k);
                        p.index = outline.pathIndices.at(k);
                        // All vertices of one outline share its index j as group, which
                        // pickMaskVertices and selectFocusedGroup use to treat a figure as a unit.
                        p.group = j;
                        item.points.append(p);
                    }
                }
            }
            // Only visible items get handle geometry; hidden ones keep an empty point list.
            updateItemGeometry(item);
        }
        editSelection.items.append(item);
    }
    // Hover and selection refs may now name different or missing points, so their flags are
    // recomputed.
    editSelection.refreshHoverFlags();
    editSelection.refreshSelectionFlags();
    dirty = false;
}

void Canvas::updateItemGeometry(CanvasItem &item) const
{
    // Only own points that actually exist take part, since an invisible item has ownCount > 0 but
    // no points.
    const int n = std::min(item.ownCount, int(item.points.size()));
    QVector<QPointF> own(n);
    for (int i = 0; i < n; ++i)
        own[i] = item.points.at(i).canvasPosition();
    QPointF centre(0, 0);
    double shortest = 1e9;
    // The centre is the vertex average. shortest includes the closing edge from the last vertex
    // back to the first. With fewer than two points the centre stays at the origin.
    if (n >= 2) {
        for (int i = 0; i < n; ++i) {
            centre += own[i];
            const QPointF d = own[(i + 1) % n] - own[i];
            shortest = std::min(shortest, std::hypot(d.x(), d.y()));
        }
        centre /= n;
    }
    // k converts canvas distances to widget pixels for the radius.
    const double k = pixelScale();
    double radius;
    // A triangle's handle radius is a third of its shortest edge in pixels: an edge of 0.3 at k =
    // 400 gives 40.
    if (n == 3) {
        radius = shortest / 3 * k;
    } else {
        // Other shapes use half the distance from the centre to the nearest edge, but at least 10
        // px. With fewer than two points toOutline stays 1e13 and the radius ends up at the 80 px
        // cap.
        double toOutline = 1e13;
        for (int i = 0; i < n && n >= 2; ++i)
            toOutline = std::min(toOutline, distanceToSegment(centre, own[i], own[(i + 1) % n]));
        radius = std::max(toOutline / 2 * k, 10.0);
    }
    item.handleRadius = std::min(radius, 80.0);
    item.centre = toWidget(centre);

    // At most MaxCorners corners get handles. Neighbours wrap within that count, so when n exceeds
    // it the last kept corner links to corner 0.
    const int corners = n == 3 ? 3 : std::min(n, int(CanvasItem::MaxCorners));
    for (int i = 0; i < corners; ++i) {
        const QPointF a = toWidget(own[i]);
        const QPointF neighbours[2] = {toWidget(own[(i + corners - 1) % corners]), toWidget(own[(i + 1) % corners])};
        item.cornerPositions[i] = a;
        for (int s = 0; s < 2; ++s) {
            const QPointF b = neighbours[s];
            // One is added because qFuzzyCompare fails near zero. A neighbour at the same spot
            // gets a zero-length stub, since setLength cannot orient a null line.
            if (qFuzzyCompare(a.x() + 1, b.x() + 1) && qFuzzyCompare(a.y() + 1, b.y() + 1)) {
                item.edgeStubs[i][s] = QLineF(a, b);
            } else {
                QLineF stub(a, b);
                // Each stub is a 35 px segment from the corner toward its neighbour, whatever the
                // edge's real length.
                stub.setLength(35);
                item.edgeStubs[i][s] = stub;
            }
        }
    }
}

// Matches by primitive id, not pointer. Returns -1 when there is no current primitive or no item
// carries it.
int Canvas::currentItemIndex() const
{
    const MapPrimitive *current = m_project->currentPrimitive;
    if (!current)
        return -1;
    for (int i = 0; i < editSelection.items.size(); ++i) {
        const MapPrimitive *p = editSelection.items.at(i).primitive;
        if (p && p->id() == current->id())
            return i;
    }
    return -1;
}

// The pointer refers into items, so it is valid only until items is rebuilt or grows.
CanvasItem *Canvas::currentItem()
{
    const int k = currentItemIndex();
    return k < 0 ? nullptr : &editSelection.items[k];
}

// --- hit test ---

bool Canvas::nearCursor(const QPointF &canvasPoint) const
{
    // Compared in widget pixels, so the pick radius is the same at every zoom.
    const QPointF d = toWidget(canvasPoint) - toWidget(mousePos);
    return std::hypot(d.x(), d.y()) < NearPixels;
}

// Returns true only when the label circle is hit. A corner hit is added to hovered but still
// returns false, so pickPoint goes on to other items and may collect their corners too.
bool Canvas::pickOwnPoints(int index)
{
    const CanvasItem &item = editSelection.items.at(index);
    if (!item.editable || !item.visible || item.primitive->locked
        || (m_project->inputMode && !item.shownForCurrent) || !pointHandlesEnabled)
        return false;
    const QPointF mouse = toWidget(mousePos);
    const QPointF toCentre = mouse - item.centre;
    // Inside the label circle, every own point is hovered at once, so the whole shape is picked.
    if (m_project->showLabels && !m_project->largeProject
        && std::hypot(toCentre.x(), toCentre.y()) < item.handleRadius) {
        for (int i = 0; i < item.ownCount && i < item.points.size(); ++i)
            editSelection.hovered.append(PointRef{index, i});
        labelHovered = true;
        return true;
    }
    // The first corner within NearPixels wins; corners past MaxCorners have no stored widget
    // position.
    const int corners = std::min({item.ownCount, int(item.points.size()), int(CanvasItem::MaxCorners)});
    for (int i = 0; i < corners; ++i) {
        const QPointF d = item.cornerPositions[i] - mouse;
        if (std::hypot(d.x(), d.y()) < NearPixels) {
            editSelection.hovered.append(PointRef{index, i});
            break;
        }
    }
    return false;
}

// Works in two passes: vertices near the cursor first, then, only if none was hit, whole outlines
// near the cursor.
void Canvas::pickMaskVertices()
{
    const bool solo = m_project->soloEdit;
    const int current = currentItemIndex();
    auto &items = editSelection.items;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).primitive->locked || (solo && i != current))
            continue;
        // Vertices of one group are contiguous, so after a hit the rest of that group is skipped
        // and each figure adds at most one vertex per item. The -2 start differs from every group,
        // including the own points' -1.
        int lastGroup = -2;
        for (int k = items.at(i).ownCount; k < items.at(i).points.size(); ++k) {
            const ControlPoint &p = items.at(i).points.at(k);
            if (!nearCursor(p.canvasPosition()) || p.group == lastGroup)
                continue;
            lastGroup = p.group;
            editSelection.hovered.append(PointRef{i, k});
            editSelection.refreshHoverFlags();
            // In solo editing the first vertex hit ends the search.
            if (solo)
                return;
        }
    }
    if (!editSelection.hovered.isEmpty())
        return;
    // Converts the pixel radius to canvas units: at pixelScale 400 the tolerance is 0.03.
    const double tolerance = NearPixels / pixelScale();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).primitive->locked || (solo && i != current))
            continue;
        const QList<MeshData> *outlines = maskOutlines(items.at(i).primitive, m_project->inputMode);
        if (!outlines)
            continue;
        for (int j = 0; j < outlines->size(); ++j) {
            const QVector<QPointF> &pts = outlines->at(j).points;
            double nearest = 1e13;
            for (int s = 0; s < pts.size(); ++s)
                nearest = std::min(nearest, distanceToSegment(mousePos, pts.at(s), pts.at((s + 1) % pts.size())));
            if (nearest >= tolerance)
                continue;
            // Every vertex of the figure is hovered; own points, with group -1, never match j.
            for (int k = 0; k < items.at(i).points.size(); ++k) {
                if (items.at(i).points.at(k).group == j)
                    editSelection.hovered.append(PointRef{i, k});
            }
        }
    }
}

// Hover is cleared first, so with no current item nothing stays hovered.
void Canvas::pickPoint()
{
    labelHovered = false;
    editSelection.hovered.clear();
    editSelection.refreshHoverFlags();
    const int current = currentItemIndex();
    if (current < 0)
        return;
    if (m_project->editMode == 0) {
        // The current item is tried first. Other items are tried only when its label was not hit
        // and solo editing is off; the first label hit among them stops the search.
        if (!pickOwnPoints(current) && !m_project->soloEdit) {
            for (int i = 0; i < editSelection.items.size(); ++i) {
                if (i != current && pickOwnPoints(i))
                    break;
            }
        }
    } else {
        pickMaskVertices();
    }
    editSelection.refreshHoverFlags();
}

// --- selection ---

QVector<int> Canvas::selectableItems() const
{
    // Solo editing limits selection to the current item, or to nothing when there is none.
    if (m_project->soloEdit) {
        const int k = currentItemIndex();
        return k < 0 ? QVector<int>() : QVector<int>{k};
    }
    QVector<int> all(editSelection.items.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// Filters by pointKindMask and tests the canvas position. Appends without checking for duplicates,
// so repeated selections can hold the same ref twice.
void Canvas::appendPointsOfMode(int item, bool ownOnly, const std::function<bool(const QPointF &)> &inside)
{
    const CanvasItem &it = editSelection.items.at(item);
    const int end = ownOnly ? std::min(it.ownCount, int(it.points.size())) : it.points.size();
    for (int k = 0; k < end; ++k) {
        const ControlPoint &p = it.points.at(k);
        if ((p.kind & pointKindMask) && inside(p.position))
            editSelection.selected.append(PointRef{item, k});
    }
}

void Canvas::selectInRect(const QRectF &r)
{
    // A zero-width or zero-height rectangle selects nothing. normalized() lets a drag in any
    // direction work. Points are added to the existing selection.
    if (r.width() == 0 || r.height() == 0)
        return;
    const QRectF box = r.normalized();
    for (int i : selectableItems())
        appendPointsOfMode(i, false, [&](const QPointF &p) { return box.contains(p); });
    editSelection.refreshSelectionFlags();
}

void Canvas::selectInPolygon(const QPolygonF &polygon)
{
    // Polygons with fewer than four points add nothing, but the flags are refreshed either way.
    if (polygon.size() >= 4) {
        for (int i : selectableItems())
            appendPointsOfMode(i, false, [&](const QPointF &p) { return polygon.containsPoint(p, Qt::WindingFill); });
    }
    editSelection.refreshSelectionFlags();
}

void Canvas::selectAll()
{
    const auto any = [](const QPointF &) { return true; };
    // Shape editing selects own points of every selectable item. Mask editing selects only the
    // current item's mask vertices, whether or not solo editing is on.
    if (m_project->editMode == 0) {
        for (int i : selectableItems())
            appendPointsOfMode(i, true, any);
    } else if (const int k = currentItemIndex(); k >= 0) {
        const CanvasItem &it = editSelection.items.at(k);
        for (int p = it.ownCount; p < it.points.size(); ++p) {
            if (it.points.at(p).kind & pointKindMask)
                editSelection.selected.append(PointRef{k, p});
        }
    }
    editSelection.refreshSelectionFlags();
}

// Appends all own points of the listed primitives, ignoring pointKindMask and the selection lock.
void Canvas::selectAreas(const QList<MapPrimitive *> &primitives)
{
    for (int i = 0; i < editSelection.items.size(); ++i) {
        const CanvasItem &it = editSelection.items.at(i);
        if (!primitives.contains(it.primitive))
            continue;
        for (int k = 0; k < it.ownCount && k < it.points.size(); ++k)
            editSelection.selected.append(PointRef{i, k});
    }
    editSelection.refreshSelectionFlags();
}

// Replaces the selection. In mask editing, or with a null primitive, it ends up empty.
void Canvas::selectOnly(MapPrimitive *primitive)
{
    editSelection.selected.clear();
    if (m_project->editMode == 0 && primitive)
        selectAreas({primitive});
    editSelection.refreshSelectionFlags();
    update();
}

// Honours the selection lock, but the flags are refreshed in any case.
void Canvas::clearSelection()
{
    if (!selectionLocked)
        editSelection.selected.clear();
    editSelection.refreshSelectionFlags();
}

// Only in shape editing: replaces the selection with the current item's own points.
void Canvas::selectCurrentArea()
{
    if (!selectionLocked && m_project->editMode == 0) {
        editSelection.selected.clear();
        if (const int k = currentItemIndex(); k >= 0) {
            const CanvasItem &it = editSelection.items.at(k);
            for (int p = 0; p < it.ownCount && p < it.points.size(); ++p)
                editSelection.selected.append(PointRef{k, p});
        }
    }
    editSelection.refreshSelectionFlags();
}

void Canvas::selectFocusedGroup()
{
    // Only a mask vertex names a figure: the own points, whose group is -1
    // as well, would make the slice's corners the selection of mask editing.
    const PointRef focusRef{editSelection.focusedItem, editSelection.focusedPoint};
    const ControlPoint *focus = editSelection.point(focusRef);
    // The group is looked up in the current item, which need not be the focused item.
    if (!selectionLocked && m_project->editMode == 1 && focus && isPointOfMode(focusRef)) {
        editSelection.selected.clear();
        if (const int k = currentItemIndex(); k >= 0) {
            const CanvasItem &it = editSelection.items.at(k);
            for (int p = 0; p < it.points.size(); ++p) {
                if (it.points.at(p).group == focus->group)
                    editSelection.selected.append(PointRef{k, p});
            }
        }
    }
    editSelection.refreshSelectionFlags();
}

QList<SelectedPoint> Canvas::selectedPoints() const
{
    QList<SelectedPoint> result;
    // Refs to missing points are dropped. const_cast is needed because SelectedPoint holds a
    // mutable pointer while this method is const.
    const auto entry = [&](const PointRef &ref) {
        const ControlPoint *p = editSelection.point(ref);
        const MapPrimitive *primitive = p ? editSelection.items.at(ref.item).primitive : nullptr;
        if (primitive)
            result.append(SelectedPoint{const_cast<MapPrimitive *>(primitive), p->group, p->index, p->kind});
    };
    for (const PointRef &ref : editSelection.selected)
        entry(ref);
    // The focus stands for an empty selection only as a point of the mode:
    // a slice's corner is nothing mask editing works on.
    const PointRef focus{editSelection.focusedItem, editSelection.focusedPoint};
    if (result.isEmpty() && editSelection.focusedItem != -1 && isPointOfMode(focus))
        entry(focus);
    return result;
}

QSet<MapPrimitive *> Canvas::selectedPrimitives(bool anyPoint) const
{
    QSet<MapPrimitive *> result;
    // A point selected twice (a rectangle drawn over it again) counts once.
    QHash<int, QSet<int>> ownSelected;
    for (const PointRef &ref : editSelection.selected) {
        if (!editSelection.point(ref))
            continue;
        const CanvasItem &item = editSelection.items.at(ref.item);
        if (anyPoint)
            result.insert(item.primitive);
        else if (ref.point < item.ownCount)
            ownSelected[ref.item].insert(ref.point);
    }
    for (auto it = ownSelected.cbegin(); it != ownSelected.cend(); ++it) {
        const CanvasItem &item = editSelection.items.at(it.key());
        if (it.value().size() >= item.ownCount)
            result.insert(item.primitive);
    }
    // When nothing qualifies and the project has primitives, the current primitive stands in.
    if (result.isEmpty() && m_project->currentPrimitive && !m_project->primitives.isEmpty())
        result.insert(m_project->currentPrimitive);
    return result;
}

// --- focus and project reactions ---

void Canvas::setFocusPoint(int item, int point)
{
    editSelection.focusedItem = item;
    editSelection.focusedPoint = point;
}

// A bitmask compared with ControlPoint::kind: shape editing takes own points, mask editing takes
// mask vertices and the Reserved kind.
int Canvas::modePointKinds() const
{
    return m_project->editMode == 0 ? int(ControlPoint::OwnPoint)
                                    : int(ControlPoint::MaskVertex | ControlPoint::Reserved);
}

bool Canvas::isPointOfMode(const PointRef &ref) const
{
    // Out-of-range refs are never of the mode.
    const ControlPoint *point = editSelection.point(ref);
    return point && (point->kind & modePointKinds());
}

void Canvas::focusFirstPointOfMode()
{
    // focusedItem is set to 0 first, so the early return leaves item 0 with the previous
    // focusedPoint. Without a current primitive, the first item is used.
    editSelection.focusedItem = 0;
    const int k = m_project->currentPrimitive ? currentItemIndex() : 0;
    if (editSelection.items.isEmpty() || k < 0)
        return;
    const CanvasItem &item = editSelection.items.at(k);
    for (int p = 0; p < item.points.size(); ++p) {
        if (isPointOfMode(PointRef{k, p})) {
            setFocusPoint(k, p);
            return;
        }
    }
    // Shape editing with no own-kind point still focuses point 0.
    if (m_project->editMode == 0) {
        setFocusPoint(k, 0);
        return;
    }
    // Mask editing on a slice without masks: no point is focused, so that
    // nothing but a mask's points stands in for the selection (of an arrow
    // key, of the Transform frame).
    setFocusPoint(-1, 0);
}

void Canvas::focusCurrentPrimitive()
{
    // pointKindMask, which appendPointsOfMode filters by, must follow the mode before focus and
    // selection helpers run.
    pointKindMask = modePointKinds();
    focusFirstPointOfMode();
    emit focusChanged();
}

void Canvas::rebuildEditItems()
{
    // Clears hover and resets focus, but keeps the selection refs, which are re-flagged against
    // the new items.
    editSelection.clearItems();
    editSelection.hovered.clear();
    setFocusPoint(0, 0);
    updateItems(m_project->inputMode);
}

void Canvas::focusMaskPoint(MapPrimitive *primitive, int key, int group)
{
    // A negative group would match own points, whose group is -1.
    if (!primitive || group < 0)
        return;
    for (int i = 0; i < editSelection.items.size(); ++i) {
        const MapPrimitive *p = editSelection.items.at(i).primitive;
        if (!p || p->id() != primitive->id())
            continue;
        const QVector<ControlPoint> &points = editSelection.items.at(i).points;
        for (int k = 0; k < points.size(); ++k) {
            if (points.at(k).group == group && points.at(k).index == key) {
                setFocusPoint(i, k);
                return;
            }
        }
        // Only the first item with that primitive's id is searched, whether or not the vertex was
        // found there.
        return;
    }
}

void Canvas::attachProject()
{
    connect(m_project, &Project::areasChanged, this, &Canvas::areasCountChanged);
    connect(m_project, &Project::historyRestoring, this, &Canvas::historyRestoring);
    connect(m_project, &Project::historyRestored, this, &Canvas::historyRestored);
    connect(m_project, &Project::inputModeChanged, this, &Canvas::inputModeChanged);
    connect(m_project, &Project::currentPrimitiveChanged, this, &Canvas::currentAreaChanged);
    connect(m_project, &Project::editModeChanged, this, &Canvas::editModeChanged);
    connect(m_project, &Project::targetSizeChanged, this, &Canvas::targetSizeChanged);
    // The handlers run once by hand, so the canvas matches the project's current state without
    // waiting for a change signal.
    inputModeChanged(m_project->inputMode);
    editModeChanged(m_project->editMode != 0);
    currentAreaChanged();
}

void Canvas::historyRestoring()
{
    m_selectionToRestore.clear();
    // Refs are noted as primitive id plus point index because the restore rebuilds items, and item
    // indices may shift.
    for (const PointRef &ref : qAsConst(editSelection.selected)) {
        if (editSelection.point(ref))
            m_selectionToRestore.append({editSelection.items.at(ref.item).primitive->id(), ref.point});
    }
    const PointRef focus{editSelection.focusedItem, editSelection.focusedPoint};
    m_focusToRestore = editSelection.point(focus)
        ? qMakePair(editSelection.items.at(focus.item).primitive->id(), focus.point)
        : qMakePair(-1, 0);
    // Tells areasCountChanged to call reselectAfterRestore once the restored items exist.
    m_reselectPending = true;
}

void Canvas::reselectAfterRestore()
{
    m_reselectPending = false;
    // A tool's hold on the selection (the Transform tool's) keeps clicks
    // from changing it, not an undo from bringing back what it held: the
    // tool goes on framing the same points.
    editSelection.selected.clear();
    QHash<int, int> itemOfId;
    for (int i = 0; i < editSelection.items.size(); ++i)
        itemOfId.insert(editSelection.items.at(i).primitive->id(), i);
    // Only points of the mode come back: a slice's corners are nothing
    // mask editing works on, whatever a tool's hold had kept.
    for (const QPair<int, int> &noted : qAsConst(m_selectionToRestore)) {
        // An unknown id maps to item -1, which isPointOfMode rejects; duplicates are skipped.
        const PointRef ref{itemOfId.value(noted.first, -1), noted.second};
        if (isPointOfMode(ref) && !editSelection.selected.contains(ref))
            editSelection.selected.append(ref);
    }
    m_selectionToRestore.clear();
    const PointRef focus{itemOfId.value(m_focusToRestore.first, -1), m_focusToRestore.second};
    if (isPointOfMode(focus))
        setFocusPoint(focus.item, focus.point);
    // When nothing came back in shape editing, the current item's own points are selected.
    if (editSelection.selected.isEmpty() && m_project->editMode == 0) {
        if (const int k = currentItemIndex(); k >= 0) {
            const CanvasItem &it = editSelection.items.at(k);
            for (int p = 0; p < it.ownCount && p < it.points.size(); ++p)
                editSelection.selected.append(PointRef{k, p});
        }
    }
    editSelection.refreshSelectionFlags();
}

void Canvas::historyRestored()
{
    editSelection.clearItems();
    editSelection.hovered.clear();
    setFocusPoint(0, 0);
    // The selection is emptied here; the noted one returns through reselectAfterRestore while
    // m_reselectPending is set.
    editSelection.selected.clear();
    dirty = true;
    updateItems(m_project->inputMode);
}

void Canvas::areasCountChanged()
{
    dirty = true;
    if (!m_project->currentPrimitive) {
        // The primitives may be gone (a cleared or loaded document): no item
        // may keep pointing at them until the next paint.
        updateItems(m_project->inputMode);
        // No current primitive means no reselection, so the pending restore is dropped.
        m_reselectPending = false;
        return;
    }
    clearSelection();
    updateItems(m_project->inputMode);
    if (currentItemIndex() >= 0)
        focusFirstPointOfMode();
    // An undo or redo keeps what is selected: the canvas shows it and the
    // edits that follow act on it.
    if (m_reselectPending)
        reselectAfterRestore();
    update();
}

void Canvas::inputModeChanged(bool)
{
    // In mask editing, switching sides drops a tool's hold on the selection.
    if (m_project->editMode == 1)
        selectionLocked = false;
    clearSelection();
    // The animation needs items to interpolate from.
    if (!editSelection.items.isEmpty())
        startModeAnimation();
    focusCurrentPrimitive();
}

void Canvas::editModeChanged(bool)
{
    // A tool's hold keeps the selection, but only the points of the new
    // mode's kind: a slice's corners are no selection of mask editing.
    if (!selectionLocked)
        editSelection.selected.clear();
    else
        editSelection.selected.erase(std::remove_if(editSelection.selected.begin(), editSelection.selected.end(),
                                                    [this](const PointRef &ref) { return !isPointOfMode(ref); }),
                                     editSelection.selected.end());
    // Hovered points belong to the old mode's picking, so they are dropped.
    editSelection.hovered.clear();
    editSelection.refreshHoverFlags();
    editSelection.refreshSelectionFlags();
    focusCurrentPrimitive();
    dirty = true;
    update();
}

void Canvas::currentAreaChanged()
{
    dirty = true;
    updateItems(m_project->inputMode);
    focusCurrentPrimitive();
    update();
}

void Canvas::startModeAnimation()
{
    // Before the first paint there is nothing to animate from.
    if (firstPaintPending)
        return;
    busy = true;
    // animationFrom keeps the items of the side just left. updateItems builds the new side for
    // animationTo, then the old side is built again as the working items that the ticks move.
    animationFrom.assign(editSelection);
    updateItems(m_project->inputMode);
    animationTo.assign(editSelection);
    updateItems(!m_project->inputMode);
    animationElapsed = 0;
    animationTimer.start(AnimationStepMs);
}

void Canvas::animationTimerTick()
{
    // t runs 0, 0.1, … 0.9 over ten ticks. At t = 0.5 each own point sits halfway between its two
    // positions, while mask vertices keep their old-side positions.
    const double t = double(animationElapsed) / AnimationMs;
    if (t >= 1) {
        // At the end, the new side is built for real and focus is recomputed for it.
        animationTimer.stop();
        updateItems(m_project->inputMode);
        busy = false;
        focusCurrentPrimitive();
        update();
        return;
    }
    auto &items = editSelection.items;
    for (int i = 0; i < items.size() && i < animationTo.items.size() && i < animationFrom.items.size(); ++i) {
        const CanvasItem &to = animationTo.items.at(i);
        const CanvasItem &from = animationFrom.items.at(i);
        // Items and points are paired by index, and only indices present in all three lists move.
        for (int k = 0; k < to.ownCount && k < to.points.size() && k < from.points.size() && k < items[i].points.size(); ++k) {
            const QPointF a = from.points.at(k).position;
            items[i].points[k].position = a + (to.points.at(k).position - a) * t;
        }
        updateItemGeometry(items[i]);
    }
    animationElapsed += AnimationStepMs;
    update();
}
