#pragma once

#include <QWindow>

class Canvas;

// The OpenGL window inside the canvas widget. It hands every event it gets
// to the canvas widget first, so mouse, wheel, key and drop events of the GL
// surface reach the canvas's own handlers.
class GLCanvas : public QWindow
{
    Q_OBJECT

public:
    explicit GLCanvas(Canvas *canvas);

protected:
    bool event(QEvent *event) override;

private:
    Canvas *m_canvas;
};
