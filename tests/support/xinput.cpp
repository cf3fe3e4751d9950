#include "xinput.h"

#include <QApplication>
#include <QDebug>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace orbeltest {

namespace {

// Far beyond what one xdotool call takes on a busy machine.
constexpr int ToolTimeoutMs = 30000;
constexpr int ActivationTimeoutMs = 20000;

} // namespace

bool xdotool(const QStringList &arguments, QString *output)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(ToolTimeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning().noquote() << "xdotool" << arguments.join(QLatin1Char(' ')) << "failed:" << tool.errorString()
                             << tool.readAllStandardError();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    return true;
}

bool focusWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())}))
        return false;
    return QTest::qWaitFor([window] { return window->isActiveWindow(); }, ActivationTimeoutMs);
}

bool typeText(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

bool pressKey(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

bool clickAt(QWidget *widget, const QPoint &pos)
{
    const QPoint global = widget->mapToGlobal(pos);
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace orbeltest
