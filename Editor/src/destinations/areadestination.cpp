/*
 * Stores an output's type code and work context, and frees an output's framebuffer only with the
 * canvas GL context current.
 */
#include "destinations/areadestination.h"

#include "utils/workcontext.h"

#include <QOpenGLFramebufferObject>

AreaDestination::AreaDestination(int type, WorkContext *context)
    : QObject(nullptr)
    , m_type(type)
    , m_context(context)
{
}

void AreaDestination::dropFramebuffer(std::unique_ptr<QOpenGLFramebufferObject> &framebuffer)
{
    if (!framebuffer)
        return;
    m_context->toCanvasGLContext();
    framebuffer.reset();
}
