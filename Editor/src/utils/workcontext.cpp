/*
 * Builds and tears down the shared editing context. The constructor creates the four performance
 * counters and the recursive GL mutex, which the destructor deletes. The slots forward requests to
 * the canvas, the tools or a GL context, and do nothing while the pointer they need is unset.
 */
#include "utils/workcontext.h"

#include "project.h"
#include "utils/performancecounter.h"

#include <QMetaObject>
#include <QMutex>
#include <QOpenGLContext>
#include <QWindow>

WorkContext::WorkContext()
    : canvasRender(new PerformanceCounter(QStringLiteral("Canvas render"), true))
    , screenWaitVSync(new PerformanceCounter(QStringLiteral("Screen wait VSync"), false))
    , projectRender(new PerformanceCounter(QStringLiteral("Project render"), true))
    , qmlRender(new PerformanceCounter(QStringLiteral("QML render"), false))
    , glMutex(new QRecursiveMutex)
{
}

WorkContext::~WorkContext()
{
    delete glMutex;
    delete canvasRender;
    delete screenWaitVSync;
    delete projectRender;
    delete qmlRender;
}

int WorkContext::nextId()
{
    Q_ASSERT(project);
    return project->nextId();
}

void WorkContext::updateCanvas()
{
    // Invoking by name with AutoConnection calls the slot directly on the canvas's own thread and
    // queues it from any other thread.
    if (canvas)
        QMetaObject::invokeMethod(canvas, "update", Qt::AutoConnection);
}

void WorkContext::toolsFocusChanged()
{
    // QueuedConnection defers focusChanged to the tools' event loop even when the caller is on the
    // same thread.
    if (tools)
        QMetaObject::invokeMethod(tools, "focusChanged", Qt::QueuedConnection);
}

void WorkContext::updatePreview()
{
    emit refreshIcons();
}

void WorkContext::toScreenGLContext()
{
    if (outputContext && outputWindow)
        outputContext->makeCurrent(outputWindow);
}

void WorkContext::toCanvasGLContext()
{
    if (canvasContext && canvasWindow)
        canvasContext->makeCurrent(canvasWindow);
}
