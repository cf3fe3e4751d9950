#pragma once

#include "canvasitem.h"
#include "tools/itoolagent.h"
#include "tools/transformpoint.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <QVector>

class Canvas;
class MapPrimitive;
class ToolsController;

// The Transform tool's work on the canvas: a dotted frame around the
// selected points with thirteen handles (four sides and four corners that
// scale, four that rotate, and the pivot), and dragging inside the frame
// moves the points.
//
// The frame and the points are gathered in widget pixels; every drag step
// starts again from the positions gathered at the press, so rounding never
// adds up over a drag.
class TransformAgent : public IToolAgent
{
public:
    enum Handle {
        NoHandle = -1,
        TopSide = 0,
        RightSide = 1,
        BottomSide = 2,
        LeftSide = 3,
        Pivot = 4,
        RotateTopRight = 5,
        RotateTopLeft = 6,
        RotateBottomLeft = 7,
        RotateBottomRight = 8,
        TopRight = 9,
        TopLeft = 10,
        BottomLeft = 11,
        BottomRight = 12,
        HandleCount = 13,
        Inside = 15,
    };

    explicit TransformAgent(ToolsController *controller);
    ~TransformAgent() override;

    // A new start of the tool: no handle, the pivot at the frame's centre.
    void reset();
    // Gathers the selected points and their frame again.
    void rebuildFrame();
    // The 24 x 24 hit rectangle of a handle on a frame, with the handle's
    // reference point and icon offset; empty for numbers without a handle.
    QRectF handleRect(const QRectF &frame, int handle, QPointF *reference, QPointF *offset) const;

    void paintTopLayer(QPainter *painter) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void viewChanged() override;

    const QRectF &frame() const { return m_frame; }
    int activeHandle() const { return m_activeHandle; }
    // The pivot of scaling and rotation, canvas units.
    QPointF pivot() const { return m_anchor + m_anchorOffset; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    double angle() const { return m_angle; }
    const QVector<TransformPoint> &points() const { return m_points; }

private:
    Canvas *canvas() const;
    // The selection is no longer what the frame was gathered from (Select
    // All, Escape, a number key): the frame is gathered again, so that it
    // surrounds what a drag inside it moves.
    void followSelection();
    bool frameEmpty() const;
    QPointF pivotInWidget() const;
    // Scales by the drag's factors and turns by its angle about the pivot,
    // in widget pixels.
    QTransform dragTransform(double turn) const;
    void gatherPoint(MapPrimitive *primitive, int outline, int index, bool *first, QRectF *box);
    bool hoversMaskOutline(const QPointF &position) const;
    void scaleOrRotate(const QPointF &displacement);
    void applyTransform();
    QVector<MapPrimitive *> touchedPrimitives() const;

    ToolsController *m_controller;
    int m_activeHandle = NoHandle;
    QRectF m_frame;
    QRectF m_frameAtPress;
    QPointF m_anchor;
    QPointF m_anchorOffsetAtPress;
    QPointF m_anchorOffset;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    double m_angle = 0.0;
    double m_angleAtPress = 0.0;
    QPointF m_pressPosition;
    QVector<TransformPoint> m_points;
    // The canvas's selection and focus when the frame was last gathered.
    QVector<PointRef> m_gatheredSelection;
    PointRef m_gatheredFocus{-1, 0};
    bool m_dirty = true;
};
