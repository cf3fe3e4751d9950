#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace orbeltest {

// The environment of an editor program started by a test or a benchmark:
// home, settings, data and runtime folders all inside root, so the run
// neither reads nor writes anything of the user's; real X windows on the
// inherited display, whatever platform the starting process uses.
inline QProcessEnvironment editorEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto folder = [&root](const char *name) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        return path;
    };
    env.insert(QStringLiteral("HOME"), folder("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder("data"));
    const QString runtime = folder("runtime");
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

} // namespace orbeltest
