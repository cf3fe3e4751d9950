/*
 * Runs the texture sender program as a child process and talks to it one line at a time: each
 * request is written to its standard input and the answer is the next trimmed line of its standard
 * output. start passes the namespace, name and size as arguments and succeeds only when the first
 * line is "ready". The destructor asks a running sender to quit and kills it if it has not
 * finished in time. Every wait here is bounded by the same one-minute limit.
 */
#include "senderprocess.h"

#include "textureshare/textureshareregistry.h"

#include <QCoreApplication>
#include <QDebug>

namespace orbeltest {

namespace {

constexpr int WaitMs = 60000;

} // namespace

void useOwnSenderList()
{
    // The pid keeps test programs that run at once apart, and the counter gives each call in one
    // program a new namespace: pid 4242 gives "orbeltest-4242-1", then "orbeltest-4242-2".
    static int counter = 0;
    TextureShareRegistry::setNamespace(
        QStringLiteral("orbeltest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter));
}

SenderProcess::~SenderProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // If the sender has still not ended after the wait, kill forces it.
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(WaitMs))
        kill();
}

QString SenderProcess::program()
{
    return QStringLiteral(ORBEL_TEXTURE_SENDER);
}

bool SenderProcess::start(const QString &registryNamespace, const QString &name, QSize size)
{
    // The sender's error output goes to the test's own log, while standard output stays free for
    // the answers that readLine parses.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(), {registryNamespace, name, QString::number(size.width()),
                                QString::number(size.height())});
    if (!m_process.waitForStarted(WaitMs))
        return false;
    return readLine() == "ready";
}

bool SenderProcess::command(const QString &line)
{
    const QByteArray reply = ask(line);
    // A frame command counts as done on an answer starting with "sent " or exactly "ok"; any other
    // answer, including the empty one readLine gives on timeout, is false.
    return reply.startsWith("sent ") || reply == "ok";
}

QByteArray SenderProcess::ask(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    return readLine();
}

QByteArray SenderProcess::readLine()
{
    // Output may arrive in pieces, so this waits until a whole line is buffered; on a timeout it
    // warns and returns an empty answer.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(WaitMs)) {
            qWarning() << "The texture sender did not answer:" << m_process.errorString();
            return QByteArray();
        }
    }
    return m_process.readLine().trimmed();
}

void SenderProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(WaitMs);
}

} // namespace orbeltest
