/*
 * Drives the work context's output window for the display output and keeps its geometry and
 * full-screen state between starts and in the project. start marks the output running and shows
 * the window, or leaves the start pending for initializeGL if the window does not exist yet. stop
 * stores the window's state before hiding it, and showWindow restores that state. It falls back to
 * a place on the output screen when the stored rectangle is off every screen.
 */
#include "destinations/displaydestination.h"

#include "project.h"
#include "screenwindow.h"
#include "utils/loadreport.h"
#include "utils/workcontext.h"

#include <QDataStream>
#include <QDebug>
#include <QGuiApplication>
#include <QIODevice>
#include <QScreen>

#include <algorithm>

namespace {

const QString BlockKey = QStringLiteral("DISP");

// A stored geometry that a window can take.
bool isUsable(const QRect &rect)
{
    // QRect's right is left + width - 1, so a width of 1 passes and a width of 0 or less fails;
    // heights behave the same way.
    return rect.right() >= rect.left() && rect.bottom() >= rect.top();
}

// A stored geometry that some screen of this desktop still shows (a
// projector may have gone since it was stored).
bool isOnScreen(const QRect &rect)
{
    if (!isUsable(rect))
        return false;
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&rect](const QScreen *screen) { return screen->geometry().intersects(rect); });
}

// Where the window goes without a stored place: over the whole output
// screen in full screen, else in the middle of it at the window's size.
QRect outputScreenPlace(const WorkContext *context, const ScreenWindow *window)
{
    QScreen *target = outputScreenOf(context);
    // Without an output screen the window keeps its current geometry.
    if (!target)
        return window->geometry();
    if (window->isFullScreen())
        return target->geometry();
    QRect place(QPoint(), window->windowedGeometry().size());
    place.moveCenter(target->availableGeometry().center());
    return place;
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
    // Drops an earlier justClosed connection, so repeated shows do not connect screenClosed twice.
    disconnect(screen, nullptr, this, nullptr);
    connect(screen, &ScreenWindow::justClosed, this, &DisplayDestination::screenClosed);
    screen->setFullScreen(m_savedFullScreen);
    screen->setScreenFlags();
    // A saved rectangle that no screen intersects falls back to outputScreenPlace.
    screen->setGeometry(isOnScreen(m_savedGeometry) ? m_savedGeometry : outputScreenPlace(workContext(), screen));
    screen->setPlaced(false);
    screen->show();
    screen->bringForward();
}

void DisplayDestination::stop()
{
    m_running = false;
    m_startPending = false;
    ScreenWindow *screen = window();
    if (!screen)
        return;
    disconnect(screen, nullptr, this, nullptr);
    // The state is stored before hiding, so the next start shows the window as it was left.
    m_savedFullScreen = screen->isFullScreen();
    m_savedGeometry = screen->geometry();
    screen->hide();
}

void DisplayDestination::screenClosed()
{
    // The window closed by itself: only the flag is cleared, and the stored state is not updated.
    m_running = false;
}

void DisplayDestination::bringToFront()
{
    if (ScreenWindow *screen = window()) {
        screen->setPlaced(false);
        screen->bringForward();
    }
}

void DisplayDestination::initializeGL(QOpenGLContext *)
{
    ScreenWindow *screen = window();
    if (!screen || !m_running)
        return;
    // A start made before the window existed completes here; otherwise a running output's window
    // is only shown and raised again.
    if (m_startPending) {
        showWindow(screen);
        return;
    }
    screen->show();
    screen->bringForward();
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
    // A stopped output asks for no repaint.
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
    // The stream version is fixed so loadSettings reads the block back in the same format.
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
    // A damaged block changes nothing: the previously saved state stays.
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "The display output's settings in the project are damaged and were not read";
        LoadReport::note(tr("The display output's settings are damaged and were not read."));
        return;
    }
    // A place that is none leaves the window where it is (and the next
    // save stores where that is).
    if (!isUsable(geometry))
        LoadReport::tell(tr("The display output's window place in the file, %1 x %2 at %3, %4, is no place; the "
                            "window keeps its own.")
                             .arg(geometry.width())
                             .arg(geometry.height())
                             .arg(geometry.x())
                             .arg(geometry.y()));
    // An unusable place is stored anyway: applySavedState then leaves the window's geometry as it
    // is, and showWindow picks a place on the output screen.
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
