#include "glcanvas.h"

#include "canvas.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// The events the canvas handles as its own. Others stay with the window:
// a queued call or deferred deletion meant for the window must never run
// on the canvas widget.
bool isCanvasInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return true;
    default:
        return false;
    }
}

} // namespace

GLCanvas::GLCanvas(Canvas *canvas) : QWindow(static_cast<QScreen *>(nullptr)), m_canvas(canvas)
{
    setSurfaceType(QWindow::OpenGLSurface);
}

bool GLCanvas::event(QEvent *event)
{
    // The native window is shown, resized or uncovered after the widget's own
    // paint may have run (and skipped an unexposed surface): paint it again.
    if (m_canvas && event->type() == QEvent::Expose && isExposed())
        m_canvas->update();
    // sendEvent delivers it at once and not as a spontaneous event.
    if (m_canvas && isCanvasInput(event->type()))
        QCoreApplication::sendEvent(m_canvas, event);
    return QWindow::event(event);
}
