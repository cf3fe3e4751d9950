/*
 * Runs the FFGL host program as a child and talks to it one line at a time. start waits for the
 * host's unprompted "ok ready" greeting. command writes one line and returns the next line of
 * standard output. value and numbers strip and split that answer. Output past a newline stays in
 * m_buffer for the next call, so answers are read in the order the commands were sent.
 */
#include "ffglhostprocess.h"

#include <QDeadlineTimer>

FFGLHostProcess::FFGLHostProcess()
{
    // Standard error is kept apart so it never mixes into the answer lines read from standard
    // output.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

FFGLHostProcess::~FFGLHostProcess()
{
    // The host is asked to quit and given up to 30 s before it is killed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
}

QString FFGLHostProcess::program()
{
    return QStringLiteral(ORBEL_FFGL_HOST);
}

QString FFGLHostProcess::pluginPath()
{
    return QStringLiteral(ORBEL_FFGL_PLUGIN);
}

QString FFGLHostProcess::editorPath()
{
    return QStringLiteral(ORBEL_EDITOR_PROGRAM_PATH);
}

bool FFGLHostProcess::start(const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program(), QStringList());
    if (!m_process.waitForStarted(30000))
        return false;
    // An empty command sends nothing and only reads, here the greeting.
    return command(QString()) == QLatin1String("ok ready");
}

QString FFGLHostProcess::command(const QString &command, int timeoutMs)
{
    if (!command.isEmpty())
        m_process.write(command.toUtf8() + '\n');
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_buffer.contains('\n')) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return QString();
        // The wait is at least 1 ms, so neither a nearly spent deadline nor a forever deadline
        // (remaining -1) becomes a 0 or -1 wait.
        if (m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            m_buffer += m_process.readAllStandardOutput();
    }
    const int end = m_buffer.indexOf('\n');
    const QString line = QString::fromUtf8(m_buffer.left(end));
    // Drops the line and its newline; anything after it stays for the next call.
    m_buffer.remove(0, end + 1);
    return line;
}

QString FFGLHostProcess::value(const QString &text)
{
    const QString line = command(text);
    return line.startsWith(QLatin1String("ok ")) ? line.mid(3) : line;
}

QList<int> FFGLHostProcess::numbers(const QString &text)
{
    QList<int> values;
    // "ok 640 480" gives 640 and 480. A word that is not a number becomes 0, so an "err" answer
    // gives zeros.
    for (const QString &part : value(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        values << part.toInt();
    return values;
}
