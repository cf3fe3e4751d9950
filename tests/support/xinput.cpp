/*
 * Drives real X input for tests by running xdotool. Every helper builds an argument list and
 * passes it to xdotool(), which polls the child while this process's event loop runs, so this
 * process's own windows receive the events as they arrive. Widget points are mapped to global
 * screen coordinates first. focusWindow waits for the window to be exposed, focuses it, then waits
 * for Qt to activate it.
 */
#include "xinput.h"

#include <QDebug>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace orbeltest {

namespace {

// Far beyond what activation takes on a busy machine.
constexpr int ActivationTimeoutMs = 20000;

} // namespace

bool xdotool(const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    // xdotool's own error messages then appear in the test log next to these warnings.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(timeoutMs)) {
        qWarning() << "xdotool" << arguments << "did not start:" << tool.errorString();
        return false;
    }
    // Not waitForFinished: the events may be for this process, whose loop
    // must go on to take them.
    if (!QTest::qWaitFor([&tool] { return tool.state() == QProcess::NotRunning; }, timeoutMs)) {
        qWarning() << "xdotool" << arguments << "outlasted" << timeoutMs << "ms";
        // The killed child is reaped before the QProcess goes out of scope.
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    // A crash is reported as CrashExit with an exit code that means nothing, so both values are
    // checked.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << "failed with" << tool.exitCode();
        return false;
    }
    return true;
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
    // Clicks go to button 1, 80 ms apart. The pointer has already arrived thanks to --sync;
    // clicks=2 gives a double click.
    return pointerTo(widget, local)
           && xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                       QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

bool focusWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())}))
        return false;
    // --sync only waits for X focus. Qt's activation arrives later through the event loop.
    return QTest::qWaitFor([window] { return window->isActiveWindow(); }, ActivationTimeoutMs);
}

bool pressKeys(const QWidget *window, const QStringList &keys)
{
    // window() lets any child widget stand for its window. The keys follow "key", so {"ctrl+a",
    // "Return"} presses them in that order.
    return xdotool(QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                               QString::number(window->window()->winId()), QStringLiteral("key")}
                   + keys);
}

bool pressKey(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

bool typeText(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

} // namespace orbeltest
