/*
 * Runs the peer program as a child and talks to it over standard input and output, one text line
 * per command and one per answer. start succeeds only when the first line the peer prints is
 * "ready". ask writes and then blocks in readLine, while tell and reply split those two steps so
 * that two peers can work at once. Every wait shares one 90-second limit.
 */
#include "agentpeerprocess.h"

#include <QCoreApplication>
#include <QDebug>

namespace orbeltest {

namespace {

constexpr int WaitMs = 90000;

} // namespace

QString ownAgentKey()
{
    static int counter = 0;
    // Process id plus a count within the process, such as t4123_1 then t4123_2, so keys differ
    // between processes and between calls.
    return QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

AgentPeerProcess::~AgentPeerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(WaitMs))
        kill();
}

bool AgentPeerProcess::start(const QString &agentKey)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(ORBEL_AGENT_PEER), {agentKey});
    if (!m_process.waitForStarted(WaitMs))
        return false;
    return readLine() == "ready";
}

QByteArray AgentPeerProcess::ask(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    return readLine();
}

void AgentPeerProcess::tell(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
}

bool AgentPeerProcess::replyReady(int ms)
{
    return m_process.canReadLine() || (m_process.waitForReadyRead(ms) && m_process.canReadLine());
}

QByteArray AgentPeerProcess::readLine()
{
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(WaitMs)) {
            qWarning() << "The agent peer did not answer:" << m_process.errorString();
            return QByteArray();
        }
    }
    return m_process.readLine().trimmed();
}

void AgentPeerProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(WaitMs);
}

} // namespace orbeltest
