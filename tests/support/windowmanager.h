#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace orbeltest {

// What xprop prints for the arguments on the test's X server; empty when it
// fails.
inline QString xprop(const QStringList &arguments, int timeoutMs = 30000)
{
    QProcess tool;
    tool.start(QStringLiteral("xprop"), arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// A window manager that follows the conventions (openbox) has taken the
// screen.
inline bool windowManagerRuns()
{
    return xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QLatin1String("window id"));
}

} // namespace orbeltest
