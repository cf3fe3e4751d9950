#include "xinput.h"

#include <QDebug>
#include <QProcess>

namespace orbeltest {

bool xdotool(const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << "failed:" << tool.errorString();
        return false;
    }
    return true;
}

} // namespace orbeltest
