#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QOpenGLFramebufferObject;
class QWindow;
class WorkContext;

namespace orbeltest {

// What the X server shows of the window, top row first; with rows, only
// that many from the top (a window that reaches below a screen shows
// nothing there).
QImage grabWindow(QWindow *window, int rows = -1);

// The project as the master render draws it with the flags (0: the output
// overlay included), at the target size, top row first; with the canvas
// context current and the work context's mutex held, as the output window
// renders.
QImage masterRenderPicture(WorkContext *context, int flags = 0);

// What a framebuffer of the canvas's share group holds, top row first; read
// as the outputs that borrow it read it (canvas context, mutex held).
QImage framebufferPicture(WorkContext *context, QOpenGLFramebufferObject *framebuffer);

// Whether the picture shows the reference stretched over its whole size:
// compared on a grid of points, each within the tolerance per channel. The
// first difference goes to why.
bool showsStretched(const QImage &picture, const QImage &reference, int tolerance, QString *why,
                    int skipTopRows = 0);

// A picture of four flat quadrants, distinct in every channel.
QImage quadrantsPicture(QSize size);

// The project's first slice over the whole frame, showing the quadrants
// picture saved at path, and the output caption off: a picture whose
// stretch over any window can be compared point by point.
bool showQuadrants(WorkContext *context, const QString &path);

} // namespace orbeltest
