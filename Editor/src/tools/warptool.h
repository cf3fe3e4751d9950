#pragma once

#include "primitives/meshgrid.h"
#include "processors/warpgrid.h"
#include "tools/basetool.h"
#include "tools/warpdeformer.h"

#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QRect>

#include <memory>

class BaseWarpAgent;
class LineWarpAgent;
class LockRectAgent;
class PointWarpAgent;
class QPainter;
class RectWarpAgent;
class WarpProcessor;

// The Warp tool: bends the current slice on the output side by moving the
// points of its warp lattice (one point per mesh point: 5, 17 or 65 a side
// for the Low, Middle and High mesh quality). A point, a line or a rectangle
// of points moves either rigidly or, in elastic mode, smoothly spread over a
// lock rectangle of cells. The gestures are its agents'; the tool keeps the
// state of the gesture under way and does the deformations.
//
// A gesture starts from a captured state (startEdit): the current level's
// offsets as the base, an all-zero delta grid and the slice's mesh as it
// was. Each step writes base + delta into the level (applyEdit), which makes
// that level the one that holds the warp, so that a quality change filters
// the other levels from it. Only the current level goes into the project.
class WarpTool : public BaseTool
{
    Q_OBJECT

public:
    enum Mode { PointMode, LineMode, RectMode, LockRectMode };

    WarpTool();
    ~WarpTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    void primitivesChangedOutside() override;
    QList<QWidget *> createWidgets() override;

    // The project's current primitive when it is a slice; null otherwise.
    MapPrimitive *slice() const;
    // The current slice's warp processor, put into its chain the first time
    // the tool works on the slice; null without a slice. Only for a gesture
    // or a command: the entry is a change of the document.
    WarpProcessor *warpProcessor();
    // The current slice's warp processor, or null while it has none.
    WarpProcessor *existingWarp() const;
    // Lattice points per side of the current slice: its mesh points per side,
    // which the current warp level matches; 0 without a slice.
    int side() const;
    bool contains(const QPoint &index) const;
    // Where a lattice point is now, and where it was when the gesture began.
    QPointF meshPoint(const QPoint &index) const;
    QPointF snapshotPoint(const QPoint &index) const;
    QPointF toWidget(const QPointF &canvasPoint) const;

    // Captures the state a gesture starts from.
    void startEdit();
    // The same, for the tool's start and a refresh (another slice, an undo):
    // a slice without a warp keeps none until a gesture warps it, so that
    // opening the tool or following an undo changes nothing.
    void prepareEdit();
    // Writes base + delta into the current level; when the lattice changed
    // under the gesture (another level, another slice) it captures the state
    // afresh instead.
    void applyEdit();
    // Stores the lock rectangle (the whole lattice for an empty one or one
    // that reaches outside the lattice) and rebuilds its outline.
    void setLockRect(const QRect &rect);
    // The stored lock rectangle; the whole lattice until one is chosen.
    QRect lockRect();
    void drawLockOutline(QPainter *painter, bool filled) const;
    // The lattice of the current slice as thin lines through its mesh.
    void drawGrid(QPainter *painter) const;

    void deformPoint(const QPoint &point, const QPointF &d);
    void deformLine(const QPoint &start, const QPointF &startOffset, const QPoint &end, const QPointF &endOffset);
    void deformRect(const WarpDeformer::Corners &corners, const WarpDeformer::Vectors &vectors);
    // A rigid move of one point: its delta becomes d and its offset in the
    // current level base + d. rigidStepDone ends a step of such moves.
    void moveRigidly(const QPoint &index, const QPointF &d);
    void rigidStepDone();
    // Whether the gesture under way has moved anything.
    bool edited() const;

    Mode mode() const { return m_mode; }
    bool elastic() const { return m_elastic; }
    const QPolygonF &lockOutline() const { return m_lockOutline; }
    const WarpGrid *deltaGrid() const { return m_delta.get(); }
    const WarpGrid &baseGrid() const { return m_base; }
    PointWarpAgent *pointAgent() const { return m_pointAgent.get(); }
    LineWarpAgent *lineAgent() const { return m_lineAgent.get(); }
    RectWarpAgent *rectAgent() const { return m_rectAgent.get(); }
    LockRectAgent *lockAgent() const { return m_lockAgent.get(); }

public slots:
    void pointToggle(bool on);
    void lineToggle(bool on);
    void rectToggle(bool on);
    void elasticModeToggle(bool on);
    void lockRectToggle(bool on);
    void resetToggle(bool on);
    void areasChanged();

private:
    BaseWarpAgent *agentOf(Mode mode) const;
    BaseWarpAgent *agent() const { return agentOf(m_mode); }
    void switchMode(Mode mode);
    void refreshLockRect();
    // The gesture's grids still match the current level.
    bool editMatches(const WarpGrid &level) const;
    WarpGrid *currentLevel();
    void notifyLevel();

    std::unique_ptr<PointWarpAgent> m_pointAgent;
    std::unique_ptr<LineWarpAgent> m_lineAgent;
    std::unique_ptr<RectWarpAgent> m_rectAgent;
    std::unique_ptr<LockRectAgent> m_lockAgent;
    Mode m_mode = PointMode;
    bool m_elastic = true;
    QPolygonF m_lockOutline;
    // The lock rectangle of a slice without a warp, given to the warp made.
    QRect m_lockRect;
    std::unique_ptr<WarpGrid> m_delta;
    WarpGrid m_base;
    struct Snapshot;
    std::unique_ptr<Snapshot> m_mesh;
};
