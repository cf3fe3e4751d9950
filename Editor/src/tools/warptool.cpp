/*
 * Runs the warp tool on the current slice, which is the project's current primitive when it is an
 * area. It finds the slice's warp processor, and creates one when a gesture needs it. It keeps the
 * state of a gesture: the current level's offsets as the base, a delta grid, and a copy of the
 * mesh as it was. Each step writes base plus delta back into the level. Elastic moves go through a
 * short-lived WarpDeformer built over that mesh copy, the lock rectangle and the delta, while
 * rigid moves write single offsets directly. startEdit (or prepareEdit) must run before any step,
 * and editMatches turns away a step whose grids no longer match the level.
 */
#include "tools/warptool.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/mapprimitive.h"
#include "processors/computer.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "project.h"
#include "theme.h"
#include "tools/linewarpagent.h"
#include "tools/lockrectagent.h"
#include "tools/pointwarpagent.h"
#include "tools/rectwarpagent.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QDebug>
#include <QLineF>
#include <QPainter>
#include <QVector>

#include <algorithm>

namespace {

constexpr int OptionButtonSize = 46;

} // namespace

// The slice's mesh copied when a gesture starts; the deformers read positions only from here, so a
// drag's own moves never change the positions it is computed from.
struct WarpTool::Snapshot
{
    GridPoints points;
};

// m_mesh is allocated here because snapshotPoint and the deform calls dereference it without a
// check, even before any gesture.
WarpTool::WarpTool()
    : BaseTool(tr("Warp"), QStringLiteral("WARP"), resourceImage(QStringLiteral(":/img/images/warp_btn_icon.png")))
    , m_mesh(std::make_unique<Snapshot>())
{
}

WarpTool::~WarpTool() = default;

// The agents need the controller, so they only exist after this call; until then agentOf hands
// back null pointers, while the tool keeps ownership of each agent.
void WarpTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    m_pointAgent = std::make_unique<PointWarpAgent>(this, controller);
    m_lineAgent = std::make_unique<LineWarpAgent>(this, controller);
    m_rectAgent = std::make_unique<RectWarpAgent>(this, controller);
    m_lockAgent = std::make_unique<LockRectAgent>(this, controller);
}

// Any mode not listed, PointMode among them, falls to the point agent.
BaseWarpAgent *WarpTool::agentOf(Mode mode) const
{
    switch (mode) {
    case LineMode:
        return m_lineAgent.get();
    case RectMode:
        return m_rectAgent.get();
    case LockRectMode:
        return m_lockAgent.get();
    default:
        return m_pointAgent.get();
    }
}

IToolAgent *WarpTool::currentAgent()
{
    return agent();
}

QString WarpTool::statusHint() const
{
    // The elastic suffix is only filled into the three move hints; the Elast Rect hint has no
    // place for it.
    const QString spread = m_elastic ? tr(" (Elast Mode: the move fades out over the Elast Rect)") : QString();
    switch (m_mode) {
    case LineMode:
        return tr("Warp line: click a lattice point, then a second one on its row or column; drag the line or an end "
                  "to bend the slice%1.").arg(spread);
    case RectMode:
        return tr("Warp rect: drag (or click twice) to span a rectangle of lattice points, then drag a corner or the "
                  "inside%1; a right click drops it.").arg(spread);
    case LockRectMode:
        return tr("Elast Rect: drag over the lattice cells to choose where elastic moves spread; a click takes one "
                  "cell.");
    default:
        return tr("Warp point: drag a lattice point to bend the slice%1.").arg(spread);
    }
}

int WarpTool::flags() const
{
    return OutputSlices;
}

bool WarpTool::isApplicable(MapPrimitive *primitive)
{
    return primitive && primitive->objectType == MapPrimitive::ObjectArea;
}

MapPrimitive *WarpTool::slice() const
{
    Project *project = this->project();
    MapPrimitive *current = project ? project->currentPrimitive : nullptr;
    return current && current->objectType == MapPrimitive::ObjectArea ? current : nullptr;
}

WarpProcessor *WarpTool::existingWarp() const
{
    const MapPrimitive *slice = this->slice();
    // qobject_cast gives null when the entry under the warp type id is some other processor, so
    // callers treat that slice as having no warp.
    return slice ? qobject_cast<WarpProcessor *>(slice->chain.processorByName(WarpProcessor::TypeId)) : nullptr;
}

WarpProcessor *WarpTool::warpProcessor()
{
    MapPrimitive *slice = this->slice();
    if (!slice)
        return nullptr;
    // A present entry of the wrong class is not replaced: the warning is logged and null is
    // returned.
    if (Processor *present = slice->chain.processorByName(WarpProcessor::TypeId)) {
        auto *warp = qobject_cast<WarpProcessor *>(present);
        if (!warp)
            qWarning() << "WarpTool: the chain of slice" << slice->name << "holds another kind of processor under"
                       << WarpProcessor::TypeId;
        return warp;
    }
    // A processor that fails the cast was never inserted into the chain, so it is deleted here.
    Processor *made = Computer::createProcessor(WarpProcessor::TypeId);
    auto *warp = qobject_cast<WarpProcessor *>(made);
    if (!warp) {
        qWarning() << "WarpTool: no warp processor is registered";
        delete made;
        return nullptr;
    }
    slice->chain.processors.insert(WarpProcessor::TypeId, warp);
    if (MapPrimitive *owner = slice->chain.primitive())
        warp->setPrimitive(owner);
    slice->chain.updateOrder();
    // The lock rectangle chosen before the slice had a warp.
    warp->selectedRect = m_lockRect;
    return warp;
}

int WarpTool::side() const
{
    const MapPrimitive *slice = this->slice();
    if (!slice)
        return 0;
    // Every bound applies at once. For example, a 17×17 mesh whose level still has side 5 during a
    // quality change gives 5, and the result is never below 0.
    int n = std::min({slice->gridColumns(), slice->gridRows(), MeshGridSize});
    // The level follows the mesh quality; while a quality change is on its
    // way the two may differ for a moment, and only both bound an index.
    if (const WarpProcessor *warp = existingWarp())
        n = std::min(n, int(warp->matrix->currentGrid().side));
    return std::max(n, 0);
}

bool WarpTool::contains(const QPoint &index) const
{
    const int n = side();
    return index.x() >= 0 && index.y() >= 0 && index.x() < n && index.y() < n;
}

QPointF WarpTool::meshPoint(const QPoint &index) const
{
    const MapPrimitive *slice = this->slice();
    if (!slice || !contains(index))
        return QPointF();
    // The grid is indexed [column][row]. Indices outside the lattice give the origin, not a
    // clamped point.
    return slice->grid[index.x()][index.y()];
}

QPointF WarpTool::snapshotPoint(const QPoint &index) const
{
    if (!contains(index))
        return QPointF();
    return m_mesh->points[index.x()][index.y()];
}

QPointF WarpTool::toWidget(const QPointF &p) const
{
    const Canvas *canvas = this->canvas();
    // Without a canvas the point comes back in canvas units unchanged.
    return canvas ? canvas->toWidget(p) : p;
}

// --- activation and the option buttons ---

void WarpTool::activate()
{
    // Does nothing without a slice or a canvas. UniqueConnection keeps repeated activations from
    // connecting twice, and all three signals lead to areasChanged.
    MapPrimitive *slice = this->slice();
    Canvas *canvas = this->canvas();
    if (!slice || !canvas)
        return;
    connect(project(), &Project::areasChanged, this, &WarpTool::areasChanged, Qt::UniqueConnection);
    connect(project(), &Project::currentPrimitiveChanged, this, &WarpTool::areasChanged, Qt::UniqueConnection);
    connect(canvas, &Canvas::areasChanging, this, &WarpTool::areasChanged, Qt::UniqueConnection);
    // With no delta grid, the deform calls and editMatches do nothing until a gesture captures its
    // state.
    m_delta.reset();
    slice->updateGeometry();
    refreshLockRect();
    // The canvas's own point handles stay off while the tool is active; deactivate turns them back
    // on.
    canvas->pointHandlesEnabled = false;
    // Placed lines and rectangles name points of the lattice they were
    // placed on, which may since have changed: every agent starts over.
    for (Mode mode : {PointMode, LineMode, RectMode, LockRectMode})
        agentOf(mode)->reset();
}

void WarpTool::deactivate()
{
    // Drops every connection from the project and the canvas to this tool, not only the three made
    // in activate.
    if (Project *project = this->project())
        disconnect(project, nullptr, this, nullptr);
    Canvas *canvas = this->canvas();
    if (canvas) {
        disconnect(canvas, nullptr, this, nullptr);
        canvas->pointHandlesEnabled = true;
    }
    m_delta.reset();
}

QList<QWidget *> WarpTool::createWidgets()
{
    const auto button = [](const QString &text, bool checkable) {
        auto *b = new ButtonWidget(text, nullptr, QImage(), QImage());
        b->setFixedSize(OptionButtonSize, OptionButtonSize);
        b->setCheckable(checkable);
        return b;
    };
    // The four mode buttons share one free group, so pushing one releases the others; the elastic
    // and reset buttons stay outside the group.
    const int group = ButtonWidget::freeGroup();
    const auto modeButton = [&](const QString &text, void (WarpTool::*slot)(bool)) {
        ButtonWidget *b = button(text, true);
        b->setGroup(group);
        connect(b, &ButtonWidget::toggled, this, slot);
        return b;
    };
    ButtonWidget *point = modeButton(tr("Point"), &WarpTool::pointToggle);
    // Pushed now: the tool always starts in Point mode.
    point->push();
    ButtonWidget *line = modeButton(tr("Line"), &WarpTool::lineToggle);
    ButtonWidget *rect = modeButton(tr("Rect"), &WarpTool::rectToggle);
    ButtonWidget *elastic = button(tr("Elast\nMode"), true);
    // Shows the flag as it is; connected afterwards so that this is no toggle.
    elastic->setPushed(m_elastic);
    connect(elastic, &ButtonWidget::toggled, this, &WarpTool::elasticModeToggle);
    ButtonWidget *lock = modeButton(tr("Elast\nRect"), &WarpTool::lockRectToggle);
    ButtonWidget *reset = button(tr("Reset"), false);
    connect(reset, &ButtonWidget::toggled, this, &WarpTool::resetToggle);
    return {point, line, rect, nullptr, elastic, lock, nullptr, reset};
}

void WarpTool::switchMode(Mode mode)
{
    // The old mode's agent is reset before m_mode changes, so the outgoing agent drops its state
    // and the new agent starts clean.
    agent()->reset();
    m_mode = mode;
    emit statusHintChanged();
    if (WorkContext *context = workContext())
        context->updateCanvas();
}

void WarpTool::pointToggle(bool on)
{
    // Only the button that turns on switches the mode; the grouped button that turns off reports
    // false and is ignored.
    if (on)
        switchMode(PointMode);
}

void WarpTool::lineToggle(bool on)
{
    if (on)
        switchMode(LineMode);
}

void WarpTool::rectToggle(bool on)
{
    if (on)
        switchMode(RectMode);
}

void WarpTool::lockRectToggle(bool on)
{
    if (on)
        switchMode(LockRectMode);
}

void WarpTool::elasticModeToggle(bool on)
{
    m_elastic = on;
    emit statusHintChanged();
    if (WorkContext *context = workContext())
        context->updateCanvas();
    // The agent starts over so a gesture under way does not continue under the other spread rule.
    agent()->reset();
}

// Takes the warp of the current slice away. Every level is cleared and
// none is in use, so the slice is as unwarped as one that never had a warp
// (the split tool, for one, accepts it again). It is an edit of the
// project like any other, so it takes an undo point.
void WarpTool::resetToggle(bool on)
{
    MapPrimitive *slice = this->slice();
    // A slice without a warp has nothing to reset.
    WarpProcessor *warp = on ? existingWarp() : nullptr;
    if (!warp)
        return;
    warp->matrix->clearLevels();
    warp->matrix->notifyValueChange();
    slice->invalidate();
    slice->updateGeometry();
    // Rebuilds the outline from the unwarped mesh that updateGeometry just produced.
    setLockRect(warp->selectedRect);
    // Captured after the clear, so that the next drag starts from zero.
    agent()->reset();
    if (WorkContext *context = workContext())
        context->updateCanvas();
    // Records an undo point for the reset.
    HistoryStack::demandState();
}

// The slice's points or its lattice may have moved or changed their number
// (an undo, a quality change, another slice): the lock rectangle is taken
// again and the agent starts over.
void WarpTool::areasChanged()
{
    MapPrimitive *slice = this->slice();
    if (!isActive() || !slice)
        return;
    slice->updateGeometry();
    refreshLockRect();
    agent()->reset();
}

// The lock outline is kept in canvas units: it follows corners moved by a
// command, once no drag depends on what it held.
void WarpTool::primitivesChangedOutside()
{
    const Canvas *canvas = this->canvas();
    // While the canvas is dragging, the outline and the agent keep their state; areasChanged runs
    // once the drag is over.
    if (canvas && canvas->dragging)
        return;
    areasChanged();
}

// --- the gesture's state ---

WarpGrid *WarpTool::currentLevel()
{
    // Goes through warpProcessor, so asking for the level can insert a processor into the slice's
    // chain.
    WarpProcessor *warp = warpProcessor();
    return warp ? &warp->matrix->currentGrid() : nullptr;
}

void WarpTool::notifyLevel()
{
    if (WarpProcessor *warp = existingWarp())
        warp->matrix->notifyValueChange();
}

bool WarpTool::editMatches(const WarpGrid &level) const
{
    // A gesture started at side 17 no longer matches once the level is at side 65, so a step is
    // refused rather than written with the wrong indexing.
    return m_delta && m_base.side == level.side && m_delta->side == level.side
        && m_base.offsets.size() == level.offsets.size() && m_delta->offsets.size() == level.offsets.size();
}

bool WarpTool::edited() const
{
    return m_delta && m_delta->inUse;
}

void WarpTool::prepareEdit()
{
    MapPrimitive *slice = this->slice();
    // A slice that already has a warp, or no slice at all, goes through startEdit unchanged.
    if (!slice || existingWarp()) {
        startEdit();
        return;
    }
    // The base is emptied and no delta is made, so the deform calls do nothing and no processor is
    // created until a gesture calls startEdit.
    m_base = WarpGrid();
    m_delta.reset();
    slice->updateGeometry();
    // Copies the whole MeshGridSize by MeshGridSize array, whatever the lattice's side.
    std::copy(&slice->grid[0][0], &slice->grid[0][0] + MeshGridSize * MeshGridSize, &m_mesh->points[0][0]);
    setLockRect(m_lockRect);
}

void WarpTool::startEdit()
{
    MapPrimitive *slice = this->slice();
    WarpProcessor *warp = warpProcessor();
    if (!slice || !warp)
        return;
    const WarpGrid &level = warp->matrix->currentGrid();
    m_base = WarpGrid();
    // A level with side below 1 leaves the base empty but marked in use, and the delta is
    // allocated at that same side.
    if (level.side >= 1) {
        m_base.offsets = level.offsets;
        m_base.count = level.count;
        m_base.side = level.side;
    }
    m_base.inUse = true;
    m_delta = std::make_unique<WarpGrid>();
    m_delta->allocate(m_base.side);
    slice->updateGeometry();
    std::copy(&slice->grid[0][0], &slice->grid[0][0] + MeshGridSize * MeshGridSize, &m_mesh->points[0][0]);
    setLockRect(warp->selectedRect);
}

void WarpTool::applyEdit()
{
    MapPrimitive *slice = this->slice();
    WarpProcessor *warp = warpProcessor();
    if (!slice || !warp)
        return;
    WarpGrid &level = warp->matrix->currentGrid();
    // After a level or slice change, this step's delta is dropped and a fresh state is captured in
    // its place.
    if (!editMatches(level)) {
        startEdit();
        return;
    }
    for (size_t i = 0; i < level.offsets.size(); ++i) {
        const WarpOffset &b = m_base.offsets[i];
        const WarpOffset &d = m_delta->offsets[i];
        // Example: a base of (2, −1) plus a delta of (0.5, 3) writes (2.5, 2).
        level.offsets[i] = WarpOffset{b.x + d.x, b.y + d.y};
    }
    // Marks the level edited, then notifies, invalidates and rebuilds geometry, so the lock
    // outline set next follows the moved mesh.
    warp->matrix->markCurrentLevelEdited();
    warp->matrix->notifyValueChange();
    slice->invalidate();
    slice->updateGeometry();
    setLockRect(warp->selectedRect);
}

void WarpTool::moveRigidly(const QPoint &index, const QPointF &d)
{
    WarpGrid *level = currentLevel();
    if (!level || !editMatches(*level) || !contains(index))
        return;
    // Offsets are stored row by row: with side 5, point (3, 2) is entry 2·5 + 3 = 13.
    const size_t i = size_t(index.y() * level->side + index.x());
    const WarpOffset move{float(d.x()), float(d.y())};
    // The delta is replaced, not added to, so d is the whole move since the gesture began.
    m_delta->offsets[i] = move;
    m_delta->inUse = true;
    const WarpOffset &base = m_base.offsets[i];
    // Unlike applyEdit, this writes only this one offset; rigidStepDone then sends a single
    // notification for the whole step.
    level->offsets[i] = WarpOffset{base.x + move.x, base.y + move.y};
    level->inUse = true;
}

void WarpTool::rigidStepDone()
{
    notifyLevel();
    if (MapPrimitive *slice = this->slice())
        slice->invalidate();
    if (Canvas *canvas = this->canvas())
        canvas->update();
}

// --- the lock rectangle ---

QRect WarpTool::lockRect()
{
    const WarpProcessor *warp = existingWarp();
    return warp ? warp->selectedRect : m_lockRect;
}

void WarpTool::refreshLockRect()
{
    // Another slice, or the same one restored: a slice without a warp
    // starts from the whole lattice.
    const WarpProcessor *warp = existingWarp();
    // An empty QRect fails the usable test in setLockRect, so a slice without a warp gets the
    // whole lattice.
    setLockRect(warp ? warp->selectedRect : QRect());
}

void WarpTool::setLockRect(const QRect &rect)
{
    WarpProcessor *warp = existingWarp();
    const MapPrimitive *slice = this->slice();
    // Without a slice, the stored rectangle and the outline keep their old values.
    if (!slice)
        return;
    const int n = side();
    QRect r = rect.normalized();
    const bool usable = r.left() <= r.right() && r.top() <= r.bottom() && r.left() >= 0 && r.top() >= 0
        && r.right() < n && r.bottom() < n;
    // A rectangle of another lattice or none at all: the whole lattice.
    if (!usable)
        r = QRect(QPoint(0, 0), QPoint(n - 1, n - 1));
    m_lockRect = r;
    if (warp)
        warp->selectedRect = r;

    m_lockOutline.clear();
    if (n < 1)
        return;
    // Walks the top edge, then the right edge, then the bottom edge, each without its last point,
    // then the left edge bottom to top including T, so the polygon ends on its start. For L=0,
    // T=0, R=2, B=1 it gives 7 points; a single-point rectangle gives one. Positions come from the
    // live mesh in canvas units.
    const int L = r.left(), T = r.top(), R = r.right(), B = r.bottom();
    const auto at = [slice](int x, int y) { return slice->grid[x][y]; };
    for (int x = L; x < R; ++x)
        m_lockOutline << at(x, T);
    for (int y = T; y < B; ++y)
        m_lockOutline << at(R, y);
    for (int x = R; x > L; --x)
        m_lockOutline << at(x, B);
    for (int y = B; y >= T; --y)
        m_lockOutline << at(L, y);
}

// --- drawing ---

void WarpTool::drawLockOutline(QPainter *painter, bool filled) const
{
    // The outline is drawn only in elastic mode.
    if (!m_elastic || m_lockOutline.isEmpty())
        return;
    QPolygonF outline;
    outline.reserve(m_lockOutline.size());
    for (const QPointF &p : m_lockOutline)
        outline << toWidget(p);
    painter->save();
    QColor colour = themeSelected;
    if (filled) {
        colour.setAlpha(128);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(outline, Qt::OddEvenFill);
    } else {
        painter->setPen(QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        // The outline repeats its first point, so the last segment closes the shape.
        for (int i = 0; i + 1 < outline.size(); ++i)
            painter->drawLine(outline.at(i), outline.at(i + 1));
    }
    painter->restore();
}

void WarpTool::drawGrid(QPainter *painter) const
{
    const int n = side();
    // A lattice of side below 2 has no cells to draw.
    if (n < 2)
        return;
    QVector<QLineF> lines;
    lines.reserve(2 * n * (n - 1));
    // For each a, the first line runs along row a and the second along column a. With n = 5 that
    // gives 2·5·4 = 40 lines, as reserved.
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b + 1 < n; ++b) {
            lines << QLineF(toWidget(meshPoint(QPoint(b, a))), toWidget(meshPoint(QPoint(b + 1, a))));
            lines << QLineF(toWidget(meshPoint(QPoint(a, b))), toWidget(meshPoint(QPoint(a, b + 1))));
        }
    }
    painter->save();
    // Opaque: the canvas's GL surface has no stencil, which translucent
    // strokes of the GL paint engine would need.
    painter->setPen(QPen(QBrush(themeActivePoint), 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(lines);
    painter->restore();
}

// --- deformations ---

void WarpTool::deformPoint(const QPoint &point, const QPointF &d)
{
    // The deformer is built for this single call. Its writes land in m_delta only after startEdit
    // has made one, and only for a point inside the lattice.
    if (m_delta && contains(point))
        WarpDeformer(m_mesh->points, lockRect(), *m_delta).deformPoint(point, d);
}

void WarpTool::deformLine(const QPoint &start, const QPointF &startOffset, const QPoint &end,
                          const QPointF &endOffset)
{
    if (m_delta && contains(start) && contains(end))
        WarpDeformer(m_mesh->points, lockRect(), *m_delta).deformLine(start, startOffset, end, endOffset);
}

void WarpTool::deformRect(const WarpDeformer::Corners &corners, const WarpDeformer::Vectors &vectors)
{
    if (!m_delta)
        return;
    // The move is made only when all four corners lie inside the lattice; otherwise nothing is
    // written.
    for (const QPoint &corner : corners) {
        if (!contains(corner))
            return;
    }
    WarpDeformer(m_mesh->points, lockRect(), *m_delta).deformRect(corners, vectors);
}
