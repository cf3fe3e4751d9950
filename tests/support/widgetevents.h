#pragma once

#include <QApplication>
#include <QList>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

// Mouse and wheel events sent straight to a widget, with the button state a
// drag needs (QTest's mouseMove carries no buttons for widgets).
namespace orbeltest {

inline void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget *widget, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
}

inline void dragTo(QWidget *widget, const QPoint &pos, Qt::MouseButtons buttons = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

inline void release(QWidget *widget, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

// A left-button gesture as a hand makes it: the mouse comes to rest on the
// first point, presses there, moves through the others and, unless asked
// not to, releases at the last one.
inline void gesture(QWidget *widget, const QList<QPoint> &points, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    bool releaseAtEnd = true)
{
    const QPoint first = points.value(0);
    sendMouse(widget, QEvent::MouseMove, first, Qt::NoButton, Qt::NoButton, modifiers);
    sendMouse(widget, QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton, modifiers);
    for (int i = 1; i < points.size(); ++i)
        sendMouse(widget, QEvent::MouseMove, points.at(i), Qt::NoButton, Qt::LeftButton, modifiers);
    if (releaseAtEnd)
        sendMouse(widget, QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton, modifiers);
}

// A left click where nothing moves: as a user picks a slider before turning
// the wheel on it.
inline void chooseForWheel(QWidget *widget)
{
    const QPoint centre(widget->width() / 2, widget->height() / 2);
    press(widget, centre);
    release(widget, centre);
}

inline void doubleClick(QWidget *widget, const QPoint &pos)
{
    sendMouse(widget, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
}

inline void wheel(QWidget *widget, int angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, angleDelta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

inline void enter(QWidget *widget)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

inline QColor pixelAt(QWidget *widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y);
}

} // namespace orbeltest
