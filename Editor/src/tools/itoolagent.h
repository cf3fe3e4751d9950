#pragma once

#include <QPointF>
#include <Qt>

class QKeyEvent;
class QPainter;

// What a tool puts on the canvas: it receives the canvas's paint hooks and,
// before the canvas handles them, its mouse, wheel and key events. An agent
// that takes an event sets *handled; the canvas then leaves that event
// alone. Every operation does nothing here, so an agent overrides only what
// it uses.
//
// Positions and drag displacements are canvas units (the target frame as
// the unit square, y up). A drag's displacement counts from the press, or
// from the mouse position of the canvas's last point drag step. The buttons
// carry the keyboard modifiers too (Qt::ShiftModifier, Qt::ControlModifier,
// Qt::AltModifier). The painter of the two layers draws in canvas units; an
// agent restores any painter state it changes.
class IToolAgent
{
public:
    virtual ~IToolAgent() = default;

    // Once per canvas frame, before anything is painted.
    virtual void prepare() {}
    virtual void paintDownLayer(QPainter *) {}
    virtual void paintTopLayer(QPainter *) {}
    virtual void keyPress(QKeyEvent *, bool *) {}
    virtual void keyRelease(QKeyEvent *, bool *) {}
    virtual void mousePress(QPointF, Qt::MouseButtons, bool *) {}
    virtual void mouseDblPress(QPointF, Qt::MouseButtons, bool *) {}
    virtual void mouseMove(QPointF, Qt::MouseButtons, bool *) {}
    virtual void mouseDrag(QPointF, Qt::MouseButtons, bool *) {}
    virtual void mouseRelease(QPointF, Qt::MouseButtons, bool *) {}
    virtual void mouseWheel(double, Qt::MouseButtons, bool *) {}
    // The canvas's view transform changed (zoom, pan, fit, resize): an
    // agent that keeps places in widget pixels takes them again.
    virtual void viewChanged() {}
};
