/*
 * Drives this process's own windows with real X input by running xdotool to move the pointer,
 * click and press keys. Widget points are turned into screen coordinates first. Each run waits
 * while the Qt event loop keeps running, so the window can take the events that the server
 * produces.
 */
#include "realinput.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

namespace orbeltest {

bool xdotool(const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(timeoutMs))
        return false;
    // Not waitForFinished: the events are for this process, whose loop must
    // go on to take them.
    if (!QTest::qWaitFor([&tool] { return tool.state() == QProcess::NotRunning; }, timeoutMs)) {
        // On timeout the process is killed and reaped, so that no xdotool is left running.
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QStringList screenPoint(const QWidget *widget, const QPoint &local)
{
    const QPoint global = widget->mapToGlobal(local);
    return {QString::number(global.x()), QString::number(global.y())};
}

bool pointerTo(const QWidget *widget, const QPoint &local)
{
    return xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + screenPoint(widget, local));
}

bool clickAt(const QWidget *widget, const QPoint &local, int clicks)
{
    return pointerTo(widget, local)
           && xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                       QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

bool pressKeys(const QWidget *window, const QStringList &keys)
{
    // windowfocus --sync on the top-level window's id waits until focus is set before any key is
    // sent.
    return xdotool(QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                               QString::number(window->window()->winId()), QStringLiteral("key")}
                   + keys);
}

} // namespace orbeltest
