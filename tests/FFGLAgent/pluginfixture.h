#pragma once

#include "ffglhostprocess.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>

// A plug-in installed in a folder of its own ("app/ffgl/Orbel2.so"), with
// stand-in editors beside it where a test wants them, and a home folder of
// its own for the host and everything it starts. A stand-in editor logs each
// start ("<name> <mode> <key> <pid> <working folder>") and behaves as the
// editor does: a headless load ends at once, a window-mode start runs until
// it is ended, and a second window-mode start for a running key only asks
// the first one to show itself ("raise") and ends.
class PluginTree
{
public:
    PluginTree()
    {
        QDir().mkpath(appFolder() + QStringLiteral("/ffgl"));
        QDir().mkpath(m_temp.file(QStringLiteral("home")));
        QFile::copy(FFGLHostProcess::pluginPath(), pluginPath());
    }

    QString appFolder() const { return m_temp.file(QStringLiteral("app")); }
    QString pluginPath() const { return appFolder() + QStringLiteral("/ffgl/Orbel2.so"); }
    QString logPath() const { return m_temp.file(QStringLiteral("editor.log")); }
    QString home() const { return m_temp.file(QStringLiteral("home")); }
    QString file(const QString &name) const { return m_temp.file(name); }

    // A stand-in editor named name in folder (the app folder when empty).
    QString addStandIn(const QString &name, const QString &folder = QString()) const
    {
        const QString dir = folder.isEmpty() ? appFolder() : folder;
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return QString();
        script.write("#!/bin/sh\n"
                     "log=\"$ORBEL_STUB_LOG\"\n"
                     "name=$(basename \"$0\")\n"
                     "if [ \"$1\" = \"--agent-load\" ]; then echo \"$name load $2 $$ $PWD\" >> \"$log\"; exit 0; fi\n"
                     "lock=\"$log.$2.pid\"\n"
                     "if [ -f \"$lock\" ] && kill -0 \"$(cat \"$lock\")\" 2>/dev/null; then\n"
                     "  echo \"$name raise $2 $$ $PWD\" >> \"$log\"; exit 0\n"
                     "fi\n"
                     "echo $$ > \"$lock\"\n"
                     "echo \"$name agent $2 $$ $PWD\" >> \"$log\"\n"
                     "exec sleep 3600\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // The editor settings ("editor") as the host's user has them.
    void setEditorSetting(const QString &application, const QString &value) const
    {
        QSettings settings(home() + QStringLiteral("/.config/KORDALIN/") + application + QStringLiteral(".conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("editor"), value);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("ORBEL_STUB_LOG"), logPath());
        return env;
    }

    // The stand-ins' log lines, each split into its words.
    QList<QStringList> starts() const
    {
        QList<QStringList> lines;
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.isEmpty())
                lines << QString::fromUtf8(line).split(QLatin1Char(' '));
        }
        return lines;
    }

private:
    orbeltest::TempFolder m_temp;
};
