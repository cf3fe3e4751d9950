/*
 * Creates a small GL window and a context in the window's requested format, sharing with the
 * global share context when one exists.
 */
#include "glwindowcontext.h"

#include <QSurfaceFormat>

namespace orbeltest {

GLWindowContext::GLWindowContext()
{
    window.setSurfaceType(QSurface::OpenGLSurface);
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setRenderableType(QSurfaceFormat::OpenGL);
    window.setFormat(format);
    window.resize(16, 16);
    // create makes the native surface without showing it.
    window.create();
    context.setFormat(window.requestedFormat());
    if (QOpenGLContext *global = QOpenGLContext::globalShareContext())
        context.setShareContext(global);
    context.create();
}

} // namespace orbeltest
