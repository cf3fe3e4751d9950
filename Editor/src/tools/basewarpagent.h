#pragma once

#include "tools/itoolagent.h"

#include <QPoint>
#include <QPointF>

class Canvas;
class QPainter;
class QPen;
class ToolsController;
class WarpTool;

// What the warp tool's agents share: the lattice point under the mouse
// (hot), the press position, whether a hover found something to grab
// (armed) and whether a press grabbed it (dragging), with the hover, press
// and release that most of them start from.
//
// An agent's indices belong to the lattice they were taken on. Whenever the
// current slice or its number of points per side is not the one they were
// taken on (an undo, a quality change over OSC or by hand, another slice),
// the agent starts over before it uses them.
class BaseWarpAgent : public IToolAgent
{
public:
    BaseWarpAgent(WarpTool *tool, ToolsController *controller);
    ~BaseWarpAgent() override;

    // Nothing armed or grabbed; the gesture's state captured afresh.
    virtual void reset();
    // The slice is rebuilt and the canvas repainted.
    void refreshSlice();

    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    QPoint hot() const { return m_hot; }
    QPointF pressPosition() const { return m_press; }
    bool armed() const { return m_armed; }
    bool dragging() const { return m_dragging; }

protected:
    // Starts over when the lattice is not the one the indices belong to;
    // false without a current slice.
    bool resolve();
    // The indices belong to the current lattice (for painting, which must
    // not start anything over).
    bool fresh() const;
    bool sliceLocked() const;
    // The lattice point nearest to a canvas position; fallback when none is
    // within 1000 canvas units.
    QPoint nearestPoint(const QPointF &position, const QPoint &fallback) const;
    Canvas *canvas() const;
    void setPointingCursor();

    // The base release; then a drag's offsets, already in the level, are
    // written once more, which makes it the level that holds the warp. A
    // click that moved nothing leaves the warp as it was.
    void releaseEdit(QPointF position, Qt::MouseButtons buttons, bool *handled);

    // Saves the painter, resets its transform (the drawing below is in
    // widget pixels) and draws the lattice; the caller restores it.
    void beginPaint(QPainter *painter) const;
    // Drawing in widget pixels, the painter's transform reset.
    QPointF widgetPoint(const QPoint &index) const;
    static void drawDisc(QPainter *painter, const QPointF &widgetPosition, double size);
    static void drawSquare(QPainter *painter, const QPointF &widgetPosition);
    static QPen linePen();

    WarpTool *m_tool;
    ToolsController *m_controller;
    QPoint m_hot;
    QPointF m_press;
    bool m_armed = false;
    bool m_dragging = false;

private:
    void takeLattice();

    int m_sliceId = -1;
    int m_side = 0;
};
