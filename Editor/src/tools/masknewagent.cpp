#include "tools/masknewagent.h"

#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "project.h"
#include "theme.h"
#include "tools/maskediting.h"
#include "tools/masknewtool.h"
#include "tools/toolscontroller.h"

#include <QKeyEvent>
#include <QMap>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <utility>

using namespace MaskEditing;

namespace {

// Widget pixels: the reach of an outline edge and of the points that end
// it (Manhattan), of a double click on a selected point, and the radius of
// the markers drawn.
constexpr double EdgePixels = 14;
constexpr double DoubleClickPixels = 9;
constexpr double MarkerRadius = 9;
constexpr double PlusArm = 3;
constexpr int MinimumFigurePoints = 3;
constexpr int PointingHand = Qt::PointingHandCursor;
// The bit every key code without a character carries.
constexpr int NonCharacterKey = 0x01000000;

bool hasShift(Qt::MouseButtons buttons)
{
    return int(buttons) & Qt::ShiftModifier;
}

PathPoint cornerAt(const QPointF &p)
{
    PathPoint point;
    point.x = p.x();
    point.y = p.y();
    return point;
}

QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return a + t * (b - a);
}

void setHandles(PathPoint &point, const QPointF &in, const QPointF &out)
{
    point.inX = in.x();
    point.inY = in.y();
    point.outX = out.x();
    point.outY = out.y();
}

// A copy of the figure without the points listed.
VectorFigure withoutPoints(const VectorFigure &figure, const QSet<int> &removed)
{
    VectorFigure kept(figure);
    kept.clear();
    kept.path.clear();
    for (int k = 0; k < figure.path.size(); ++k) {
        if (removed.contains(k))
            continue;
        kept.path.append(figure.path.at(k));
        kept.append(figure.path.at(k).position());
    }
    return kept;
}

} // namespace

MaskNewAgent::MaskNewAgent(ToolsController *, MaskNewTool *tool) : m_tool(tool)
{
}

Canvas *MaskNewAgent::canvas() const
{
    return m_tool->canvas();
}

Project *MaskNewAgent::project() const
{
    return m_tool->project();
}

Area *MaskNewAgent::targetSlice() const
{
    return sliceById(project(), m_targetSlice);
}

void MaskNewAgent::start()
{
    const Area *current = currentSlice(project());
    m_targetSlice = current ? current->id() : -1;
    m_addMode = false;
}

void MaskNewAgent::setAddMode(bool on)
{
    m_addMode = on;
    if (!on && m_creating)
        finishClickedFigure();
}

void MaskNewAgent::finishClickedFigure()
{
    // Stands in for the point that finishing leaves out, so that every
    // clicked point goes into the mask.
    m_points.append(QPointF(0, 0));
    finishFigure();
}

// Shift held over several clicks draws a mask that closes when Shift goes
// up. Shift pressed for one click alone adds that point, and the points wait
// for the next one until a double click closes the mask. Shift is read from
// the keys and from the mouse events, which carry the keyboard's modifiers
// whichever window has the keyboard: a release that went to another window
// ends the hold at the next mouse event.
bool MaskNewAgent::followShift(bool down)
{
    if (down == m_shiftDown)
        return false;
    m_shiftDown = down;
    const int clicked = std::exchange(m_shiftPoints, 0);
    if (down || !m_creating || clicked < 2)
        return false;
    finishClickedFigure();
    return true;
}

// --- hover ---

void MaskNewAgent::mouseMove(QPointF p, Qt::MouseButtons buttons, bool *handled)
{
    followShift(hasShift(buttons));
    // Between the clicks of a mask being drawn the pointer only leads the
    // lines to the next point: no outline offers an insertion.
    if (!m_points.isEmpty()) {
        m_cursorPos = p;
        canvas()->setCursorType(PointingHand);
        *handled = true;
        return;
    }
    if (findHoveredEdge(p)) {
        canvas()->setCursorType(PointingHand);
        *handled = true;
    }
}

bool MaskNewAgent::findHoveredEdge(const QPointF &p)
{
    m_figureIndex = -1;
    m_edgeIndex = -1;
    Project *project = this->project();
    const double radius = EdgePixels * unitsPerPixel(canvas());
    QList<MapPrimitive *> examined = project->slices(false);
    if (project->soloEdit) {
        Area *current = currentSlice(project);
        examined = current ? QList<MapPrimitive *>{current} : QList<MapPrimitive *>();
    }
    for (MapPrimitive *primitive : examined) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice)
            continue;
        const int count = outlines(slice, project->inputMode).size();
        for (int j = 0; j < count; ++j) {
            if (hoverOutline(slice, j, p, radius))
                return m_figureIndex >= 0;
        }
    }
    return false;
}

// True when the search ends at this outline: on one of its edges, or at one
// of its points (which the canvas then hovers itself).
bool MaskNewAgent::hoverOutline(Area *slice, int figure, const QPointF &p, double radius)
{
    const MeshData &outline = outlines(slice, project()->inputMode).at(figure);
    const QVector<QPointF> &v = outline.points;
    const int n = std::min(v.size(), outline.pathIndices.size());
    if (n < 2)
        return false;
    int best = -1;
    float bestDistance = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF &a = v.at(i);
        const QPointF &b = v.at((i + 1) % n);
        // Two samples on one place make no edge: nothing can be inserted
        // between them.
        if (a == b)
            continue;
        const float d = float(distanceToSegment(p, a, b));
        if (d < float(radius) && (best < 0 || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0)
        return false;
    const QPointF a = v.at(best);
    const QPointF b = v.at((best + 1) % n);
    const double t = QPointF::dotProduct(p - a, b - a) / QPointF::dotProduct(b - a, b - a);
    if (t < 0 || t > 1)
        return false;
    const QPointF q = lerp(a, b, t);

    int before = best;
    while (before > 0 && outline.pathIndices.at(before) < 0)
        --before;
    int after = best + 1;
    while (after < n && outline.pathIndices.at(after) < 0)
        ++after;
    if (after >= n)
        after = 0;
    if (manhattan(q, v.at(before)) < radius || manhattan(q, v.at(after)) < radius)
        return true;

    m_hoverPoint = q;
    m_targetSlice = slice->id();
    m_edgeIndex = best;
    m_figureIndex = figure;
    return true;
}

// --- presses ---

void MaskNewAgent::mousePress(QPointF p, Qt::MouseButtons buttons, bool *handled)
{
    m_pressDrew = false;
    if (followShift(hasShift(buttons)))
        return;
    Canvas *canvas = this->canvas();
    if (m_addMode && !canvas->editSelection.hovered.isEmpty()) {
        m_tool->setAddButton(false);
        m_addMode = false;
    }
    if (m_figureIndex >= 0) {
        insertPoint();
        return;
    }
    if (!hasShift(buttons) && !m_addMode)
        return;
    if (!canvas->editSelection.hovered.isEmpty())
        return;
    if (!m_creating && !startDrawing(p))
        return;
    m_points.append(p);
    ++m_shiftPoints;
    m_pressDrew = true;
    *handled = true;
}

// A click that set a point moves nothing when the hand moves a little before
// letting go: neither the view nor selected points.
void MaskNewAgent::mouseDrag(QPointF, Qt::MouseButtons, bool *handled)
{
    if (m_pressDrew)
        *handled = true;
}

bool MaskNewAgent::startDrawing(const QPointF &p)
{
    Project *project = this->project();
    const auto inside = [&](const Area *slice) {
        return slice->inputOutline(project->inputMode).containsPoint(p, Qt::WindingFill);
    };
    Area *target = nullptr;
    Area *current = currentSlice(project);
    if (current && (project->soloEdit || inside(current))) {
        target = current;
    } else if (!project->soloEdit) {
        // The topmost slice under the pointer: the last in draw order.
        for (MapPrimitive *primitive : project->slices(false)) {
            auto *slice = qobject_cast<Area *>(primitive);
            if (slice && inside(slice))
                target = slice;
        }
    }
    if (!target)
        return false;
    m_points.clear();
    m_shiftPoints = 0;
    m_targetSlice = target->id();
    m_creating = true;
    return true;
}

void MaskNewAgent::insertPoint()
{
    Area *slice = targetSlice();
    const bool inputSide = project()->inputMode;
    if (!slice)
        return;
    QList<VectorFigure> &list = figures(slice, inputSide);
    const QList<MeshData> &outlineList = outlines(slice, inputSide);
    if (m_figureIndex >= list.size() || m_figureIndex >= outlineList.size())
        return;
    VectorFigure &figure = list[m_figureIndex];
    const MeshData &outline = outlineList.at(m_figureIndex);
    const int m = figure.path.size();
    const int n = std::min(outline.points.size(), outline.pathIndices.size());
    if (m_edgeIndex < 0 || m_edgeIndex >= n || m == 0)
        return;
    const QPointF u = slice->intoAreaCoords(m_hoverPoint, contour(slice, inputSide));
    if (!isFinite(u))
        return;

    const int a = outline.pathIndices.at(m_edgeIndex);
    const int b = outline.pathIndices.at((m_edgeIndex + 1) % n);
    int focus = 0;
    if (a >= 0 && b >= 0 && a < m && b < m && figure.path.at(a).type == PathPoint::Linear
        && figure.path.at(b).type == PathPoint::Linear) {
        figure.path.insert(a + 1, cornerAt(u));
        figure.insert(a + 1, u);
        focus = a + 1;
    } else {
        // The edge lies on the curve from point k: split that curve at the
        // parameter of the edge's first sample.
        int k = m_edgeIndex;
        while (k > 0 && outline.pathIndices.at(k) < 0)
            --k;
        const int steps = m_edgeIndex - k;
        k = outline.pathIndices.at(k);
        if (k < 0 || k >= m)
            return;
        const double t = double(steps) / std::max(1, figure.path.at(k).samples);
        const int e = (k + 1) % m;
        const PathPoint &start = figure.path.at(k);
        const PathPoint &end = figure.path.at(e);
        const QPointF p0 = start.position();
        const QPointF p1 = start.type != PathPoint::Linear ? start.outgoing() : p0;
        const QPointF p3 = end.position();
        const QPointF p2 = end.type != PathPoint::Linear ? end.incoming() : p3;
        const QPointF p01 = lerp(p0, p1, t);
        const QPointF p12 = lerp(p1, p2, t);
        const QPointF p23 = lerp(p2, p3, t);
        const QPointF p012 = lerp(p01, p12, t);
        const QPointF p123 = lerp(p12, p23, t);

        setHandles(figure.path[k], figure.path.at(k).incoming(), p01);
        setHandles(figure.path[e], p23, figure.path.at(e).outgoing());
        PathPoint split = cornerAt(u);
        split.type = PathPoint::Smooth;
        setHandles(split, p012, p123);
        figure.path.insert(k + 1, split);
        figure.insert(k + 1, u);
        focus = k;
    }
    afterEdit(slice, m_figureIndex, focus);
    HistoryStack::demandState();
    // The canvas's own press goes on: it takes the new point, so a drag
    // from here moves it.
    canvas()->pickPoint();
}

// The slice's outlines and the canvas's items follow an edit of a mask.
void MaskNewAgent::afterEdit(Area *slice, int figure, int focus)
{
    slice->invalidate();
    slice->updateGeometry();
    Canvas *canvas = this->canvas();
    canvas->rebuildEditItems();
    canvas->focusMaskPoint(slice, focus, figure);
}

void MaskNewAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *)
{
    // A press that inserted a point: its drag ends here.
    if (m_figureIndex >= 0 && targetSlice()) {
        m_figureIndex = -1;
        HistoryStack::demandState();
    }
}

void MaskNewAgent::mouseDblPress(QPointF p, Qt::MouseButtons, bool *handled)
{
    if (m_creating || m_addMode) {
        // Only a point that the double click's own press set is left out.
        if (m_creating && !m_pressDrew)
            finishClickedFigure();
        else
            finishFigure();
        *handled = true;
        return;
    }
    Canvas *canvas = this->canvas();
    const double reach = DoubleClickPixels * unitsPerPixel(canvas);
    const bool inputSide = project()->inputMode;
    for (const SelectedPoint &entry : canvas->selectedPoints()) {
        auto *slice = qobject_cast<Area *>(entry.primitive);
        if (entry.group < 0 || !slice || entry.group >= outlines(slice, inputSide).size())
            continue;
        const MeshData &outline = outlines(slice, inputSide).at(entry.group);
        const int at = outline.pathIndices.indexOf(entry.index);
        if (at < 0 || at >= outline.points.size())
            continue;
        if (manhattan(p, outline.points.at(at)) < reach) {
            deleteSelectedPoints();
            *handled = true;
            return;
        }
    }
}

// --- finishing and deleting ---

void MaskNewAgent::finishFigure()
{
    if (!m_creating && !m_addMode)
        return;
    Area *slice = targetSlice();
    const bool inputSide = project()->inputMode;
    if (m_points.size() >= MinimumFigurePoints && slice) {
        const QPolygonF frame = contour(slice, inputSide);
        VectorFigure figure;
        // The last point is the one a double click's first press added, or
        // the stand-in of a released add button.
        for (int i = 0; i + 1 < m_points.size(); ++i) {
            const QPointF u = slice->intoAreaCoords(m_points.at(i), frame);
            if (!isFinite(u))
                continue;
            figure.path.append(cornerAt(u));
            figure.append(u);
        }
        figures(slice, inputSide).append(figure);
    }
    m_creating = false;
    HistoryStack::demandState();
    m_points.clear();
    if (!slice)
        return;
    const int last = figures(slice, inputSide).size() - 1;
    afterEdit(slice, last, 0);
    canvas()->pickPoint();
}

void MaskNewAgent::deleteSelectedPoints()
{
    Canvas *canvas = this->canvas();
    const bool inputSide = project()->inputMode;
    // Point numbers to remove, by figure, by slice.
    QMap<Area *, QMap<int, QSet<int>>> removals;
    for (const SelectedPoint &entry : canvas->selectedPoints()) {
        auto *slice = qobject_cast<Area *>(entry.primitive);
        if (entry.group >= 0 && slice)
            removals[slice][entry.group].insert(entry.index);
    }
    for (auto it = removals.cbegin(); it != removals.cend(); ++it) {
        Area *slice = it.key();
        QList<VectorFigure> &list = figures(slice, inputSide);
        QList<VectorFigure> kept;
        for (int j = 0; j < list.size(); ++j) {
            const VectorFigure figure = it.value().contains(j) ? withoutPoints(list.at(j), it.value().value(j)) : list.at(j);
            if (figure.path.size() >= MinimumFigurePoints)
                kept.append(figure);
        }
        list = kept;
        slice->invalidate();
        slice->updateGeometry();
    }
    HistoryStack::demandState();
    canvas->clearSelection();
    canvas->requestRepaint();
}

// --- keys ---

void MaskNewAgent::keyPress(QKeyEvent *event, bool *handled)
{
    // Any key that is not a character (Escape, the arrows, Delete, the other
    // modifiers ...) drops a mask being drawn; Shift goes on with it, as it
    // may be pressed for each point.
    if (event->key() & NonCharacterKey) {
        *handled = true;
        if (event->key() != Qt::Key_Shift) {
            m_creating = false;
            m_points.clear();
        }
        m_figureIndex = -1;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        followShift(true);
        canvas()->setCursorType(PointingHand);
        *handled = true;
        m_tool->setAddButton(true);
    }
}

void MaskNewAgent::keyRelease(QKeyEvent *event, bool *handled)
{
    if (event->key() != Qt::Key_Shift)
        return;
    *handled = true;
    // The button comes up without ending the drawing: that is Shift's own
    // rule.
    m_tool->showAddButton(false);
    m_addMode = false;
    followShift(false);
}

// --- drawing ---

void MaskNewAgent::paintTopLayer(QPainter *painter)
{
    if (!targetSlice())
        return;
    const Canvas *canvas = this->canvas();
    painter->save();
    painter->resetTransform();
    if ((m_creating || m_addMode) && !m_points.isEmpty()) {
        painter->setPen(QPen(QBrush(themeSelected), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        for (int i = 0; i < m_points.size(); ++i) {
            const QPointF at = canvas->toWidget(m_points.at(i));
            if (i > 0)
                painter->drawLine(canvas->toWidget(m_points.at(i - 1)), at);
            painter->drawEllipse(at, MarkerRadius, MarkerRadius);
        }
        if (m_points.size() >= MinimumFigurePoints) {
            const QPointF cursor = canvas->toWidget(m_cursorPos);
            painter->drawLine(canvas->toWidget(m_points.last()), cursor);
            painter->drawLine(canvas->toWidget(m_points.first()), cursor);
        }
    } else if (m_figureIndex >= 0) {
        const QPointF at = canvas->toWidget(m_hoverPoint);
        painter->setPen(Qt::NoPen);
        painter->setBrush(themeSelected);
        painter->drawEllipse(at, MarkerRadius, MarkerRadius);
        painter->setPen(QPen(QBrush(themeText), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawLine(at + QPointF(0, -PlusArm), at + QPointF(0, PlusArm));
        painter->drawLine(at + QPointF(-PlusArm, 0), at + QPointF(PlusArm, 0));
    }
    painter->restore();
}
