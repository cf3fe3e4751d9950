#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>

namespace orbeltest {

// Gives the test a sender list of its own, so that tests running at once
// and senders of other programs stay apart.
void useOwnSenderList();

// A texture sender in a process of its own (the tests' texturesender
// program), driven line by line: each frame command waits for the sender's
// answer, so a test knows the frame is published before it looks for it.
// The same process also reads other senders' frames, as a receiving
// program would.
class SenderProcess
{
public:
    SenderProcess() = default;
    ~SenderProcess();

    // Starts the sender and waits until it is announced.
    bool start(const QString &registryNamespace, const QString &name, QSize size);
    // "fill RRGGBB", "split RRGGBB RRGGBB", "size W H": true when the sender
    // answered that it sent (or took) it.
    bool command(const QString &line);
    // "peek NAME": the process receives another sender's frame; its answer.
    QByteArray ask(const QString &line);
    // Ends the sender as a crash would (SIGKILL) and waits until it is gone.
    void kill();
    qint64 pid() const { return m_process.processId(); }

    static QString program();

private:
    QByteArray readLine();

    QProcess m_process;
};

} // namespace orbeltest
