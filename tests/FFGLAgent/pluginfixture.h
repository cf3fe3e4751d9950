#pragma once

#include "ffglhostprocess.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A plug-in installed in a folder of its own ("app/ffgl/Orbel2.so"), with
// stand-in editors beside it where a test wants them, and a home and runtime
// folder of its own for the host and everything it starts. A stand-in editor
// (editorstandin.cpp) keeps its agent key with the editor's own lock and
// raise socket and logs what it does (see starts()): a headless load ends at
// once, a window-mode start holds the key until it is ended, a later one for
// a held key asks the holder to show itself and ends.
class PluginTree
{
public:
    PluginTree()
    {
        QDir().mkpath(appFolder() + QStringLiteral("/ffgl"));
        QDir().mkpath(m_temp.file(QStringLiteral("home")));
        // The editor's key locks live here: tests that run at once use the
        // same keys.
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::copy(FFGLHostProcess::pluginPath(), pluginPath());
    }

    QString appFolder() const { return m_temp.file(QStringLiteral("app")); }
    QString pluginPath() const { return appFolder() + QStringLiteral("/ffgl/Orbel2.so"); }
    QString logPath() const { return m_temp.file(QStringLiteral("editor.log")); }
    QString home() const { return m_temp.file(QStringLiteral("home")); }
    QString runtime() const { return m_temp.file(QStringLiteral("runtime")); }
    QString gate() const { return m_temp.file(QStringLiteral("gate")); }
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
        script.write("#!/bin/sh\nexec '" + QByteArray(ORBEL_EDITOR_STANDIN) + "' \"$0\" \"$@\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Holds the first window-mode editor start in its start-up, before it
    // tries the key, until releaseEditorStart().
    bool holdEditorStart()
    {
        m_gated = ::mkfifo(QFile::encodeName(gate()).constData(), 0600) == 0;
        return m_gated;
    }
    // The held stand-in has logged "starting", so it has the gate open.
    bool releaseEditorStart() const
    {
        const int fd = ::open(QFile::encodeName(gate()).constData(), O_WRONLY | O_NONBLOCK);
        const bool written = fd >= 0 && ::write(fd, "go\n", 3) == 3;
        if (fd >= 0)
            ::close(fd);
        return written;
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
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("ORBEL_STUB_LOG"), logPath());
        if (m_gated)
            env.insert(QStringLiteral("ORBEL_STUB_GATE"), gate());
        return env;
    }

    // The stand-ins' log lines ("<name> <what> <key> <pid> <working folder>",
    // see editorstandin.cpp), each split into its words.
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
    bool m_gated = false;
};
