#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The test FFGL host (a program of its own, no Qt inside) run as a child
// process: one command a line, one answer a line.
class FFGLHostProcess
{
public:
    FFGLHostProcess();
    ~FFGLHostProcess();

    // Starts the host with env on top of this process's environment; false
    // when it does not come up with its GL context.
    bool start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The answer line to command ("ok ..." or "err ..."); empty when the
    // host does not answer in time.
    QString command(const QString &command, int timeoutMs = 60000);
    // The answer without its leading "ok " (an "err" answer as it stands).
    QString value(const QString &command);
    // The answer as numbers (after "ok").
    QList<int> numbers(const QString &command);
    QByteArray standardError() { return m_process.readAllStandardError(); }
    QProcess &process() { return m_process; }

    static QString program();
    // The plug-in as built, beside the editor program.
    static QString pluginPath();
    static QString editorPath();

private:
    QProcess m_process;
    QByteArray m_buffer;
};
