#include "destinations/displaydestination.h"

#include "project.h"
#include "screenwindow.h"
#include "utils/loadreport.h"
#include "utils/workcontext.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>

namespace {

const QString BlockKey = QStringLiteral("DISP");

// A stored geometry that a window can take.
bool isUsable(const QRect &rect)
{
    return rect.right() >= rect.left() && rect.bottom() >= rect.top();
}

} // namespace

DisplayDestination::DisplayDestination(WorkContext *context)
    : AreaDestination(Display, context)
{
}

DisplayDestination::~DisplayDestination()
{
    if (m_running)
        stop();
}

ScreenWindow *DisplayDestination::window() const
{
    return screenWindowOf(workContext());
}

void DisplayDestination::start()
{
    ScreenWindow *screen = window();
    m_running = true;
    if (!screen) {
        m_startPending = true;
        return;
    }
    showWindow(screen);
}

void DisplayDestination::showWindow(ScreenWindow *screen)
{
    m_startPending = false;
    disconnect(screen, nullptr, this, nullptr);
    connect(screen, &ScreenWindow::justClosed, this, &DisplayDestination::screenClosed);
    screen->setFullScreen(m_savedFullScreen);
    screen->setScreenFlags();
    if (!m_savedGeometry.isNull())
        screen->setGeometry(m_savedGeometry);
    screen->setPlaced(false);
    screen->show();
    screen->raise();
}

void DisplayDestination::stop()
{
    m_running = false;
    m_startPending = false;
    ScreenWindow *screen = window();
    if (!screen)
        return;
    disconnect(screen, nullptr, this, nullptr);
    m_savedFullScreen = screen->isFullScreen();
    m_savedGeometry = screen->geometry();
    screen->hide();
}

void DisplayDestination::screenClosed()
{
    m_running = false;
}

void DisplayDestination::bringToFront()
{
    if (ScreenWindow *screen = window()) {
        screen->setPlaced(false);
        screen->raise();
    }
}

void DisplayDestination::initializeGL(QOpenGLContext *)
{
    ScreenWindow *screen = window();
    if (!screen || !m_running)
        return;
    if (m_startPending) {
        showWindow(screen);
        return;
    }
    screen->show();
    screen->raise();
}

QSize DisplayDestination::outputSize() const
{
    if (ScreenWindow *screen = window())
        return screen->size();
    return AreaDestination::outputSize();
}

QOpenGLFramebufferObject *DisplayDestination::outputFramebuffer() const
{
    ScreenWindow *screen = window();
    return screen ? screen->mainFramebuffer() : nullptr;
}

void DisplayDestination::sendToDestination(AreaDestination *)
{
    if (!m_running)
        return;
    if (ScreenWindow *screen = window())
        screen->update();
}

void DisplayDestination::saveSettings()
{
    ScreenWindow *screen = window();
    Project *project = workContext()->project;
    if (!screen || !project)
        return;
    QByteArray block;
    QDataStream stream(&block, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_3);
    stream << screen->geometry() << screen->isFullScreen();
    project->properties.insert(BlockKey, block);
}

void DisplayDestination::loadSettings()
{
    Project *project = workContext()->project;
    if (!project || !project->properties.contains(BlockKey))
        return;
    QDataStream stream(project->properties.value(BlockKey));
    stream.setVersion(QDataStream::Qt_5_3);
    QRect geometry;
    bool fullScreen = false;
    stream >> geometry >> fullScreen;
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "The display output's settings in the project are damaged and were not read";
        LoadReport::note(tr("The display output's settings are damaged and were not read."));
        return;
    }
    m_savedGeometry = geometry;
    m_savedFullScreen = fullScreen;
    applySavedState(window());
}

void DisplayDestination::applySavedState(ScreenWindow *screen)
{
    if (!screen)
        return;
    screen->setFullScreen(m_savedFullScreen);
    screen->setScreenFlags();
    if (isUsable(m_savedGeometry))
        screen->setGeometry(m_savedGeometry);
}
