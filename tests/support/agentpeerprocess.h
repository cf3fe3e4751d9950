#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace orbeltest {

// An agent key of the test's own: shared memory is machine-wide, so tests
// running at once (and other programs) never meet on one key.
QString ownAgentKey();

// The plug-in's side of the agent link in a process of its own (the tests'
// agentpeer program), driven line by line; each command waits for its answer.
class AgentPeerProcess
{
public:
    AgentPeerProcess() = default;
    ~AgentPeerProcess();

    bool start(const QString &agentKey);
    QByteArray ask(const QString &line);
    // A command whose answer is read later (reply()), so that two peers
    // can be set going at once.
    void tell(const QString &line);
    QByteArray reply() { return readLine(); }
    // Whether the answer to a command told is there, waiting up to ms.
    bool replyReady(int ms);
    // Ends the peer as a crash would (SIGKILL) and waits until it is gone.
    void kill();
    qint64 pid() const { return m_process.processId(); }

private:
    QByteArray readLine();

    QProcess m_process;
};

} // namespace orbeltest
