/*
 * Process-wide test set-up and small helpers. It sets the application identity and test-mode
 * paths, and builds an offscreen GL context that is made current on construction. It also finds a
 * free loopback UDP port, moves the pointer through the xdotool program and checks for loaded
 * image plug-ins. The helpers share no state; only the GL context holds resources from one call to
 * the next.
 */
#include "testsupport.h"

#include "processors/editorprocessors.h"

#include <QFile>
#include <QProcess>
#include <QSurfaceFormat>
#include <QUdpSocket>

namespace orbeltest {

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KORDALIN"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbel2Pro"));
    QStandardPaths::setTestModeEnabled(true);
    // As the editor's start does: a project a test loads keeps its
    // processors, and its load tells of no parts left out.
    registerEditorProcessors();
}

GLTestContext::GLTestContext()
{
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setRenderableType(QSurfaceFormat::OpenGL);

    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(format);
    m_surface->create();

    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(format);
    // The global share context exists when AA_ShareOpenGLContexts is set, as the test main sets
    // it. Sharing with it lets resources made here be used by the application's other contexts.
    if (QOpenGLContext *global = QOpenGLContext::globalShareContext())
        m_context->setShareContext(global);
    // The context is created only on a valid surface and made current only once created. Any
    // failure leaves m_valid false.
    m_valid = m_surface->isValid() && m_context->create() && makeCurrent();
}

GLTestContext::~GLTestContext()
{
    if (m_context && m_context->isValid())
        m_context->doneCurrent();
}

bool GLTestContext::makeCurrent()
{
    return m_context && m_context->makeCurrent(m_surface.get());
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    // Port 0 asks the system for any free port. A failed bind returns 0, which callers can tell
    // apart from a real port.
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.localPort();
}

bool movePointer(const QPoint &globalPos)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                            QString::number(globalPos.x()), QString::number(globalPos.y())});
    // Also false when xdotool cannot start. A run still going after 30 s is killed and reaped
    // before returning.
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool imageFormatPluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // Qt loads these plug-ins from an imageformats folder, and the Linux memory map lists the path
    // of every mapped file.
    return maps.readAll().contains("/imageformats/");
}

} // namespace orbeltest
