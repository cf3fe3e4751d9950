/*
 * Reads the remote-restart switch and command from the application's settings, and starts that
 * command as a detached process, split into a program and its arguments without a shell.
 */
#include "systemrestart.h"

#include <QDebug>
#include <QProcess>
#include <QSettings>

namespace {

QVariant settingValue(const QString &key, const QVariant &defaultValue = QVariant())
{
    const QSettings settings(QStringLiteral("KORDALIN"), QStringLiteral("Orbel2Pro"));
    return settings.value(key, defaultValue);
}

} // namespace

bool remoteRestartEnabled()
{
    return settingValue(QStringLiteral("remoteRestart/enabled"), false).toBool();
}

bool runRestartCommand()
{
    const QString command = settingValue(QStringLiteral("remoteRestart/command")).toString();
    // splitCommand honours quotes, and an unset or empty command gives an empty list, which
    // returns false before anything is started.
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty()) {
        qDebug() << "No restart command is configured (remoteRestart/command); the computer is not restarted.";
        return false;
    }
    const QString program = arguments.takeFirst();
    const bool started = QProcess::startDetached(program, arguments);
    qDebug() << "Restart command" << program << arguments << (started ? "started." : "could not be started.");
    return started;
}
