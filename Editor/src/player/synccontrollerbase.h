#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

class QThread;

namespace SyncCommand {
// Playback commands that a sync controller passes between machines.
enum Type { Open = 1, Start = 2, Pause = 3, Seek = 4, Next = 5, Prev = 6 };
} // namespace SyncCommand

Q_DECLARE_METATYPE(SyncCommand::Type)

// What a player accepts to keep its playback in step with other machines:
// a controller that lives on a thread of its own, sends playback commands
// when this machine leads, and turns received commands into signals when it
// follows. Texts travel as byte arrays, so that a command handed from one
// thread to another owns what it carries.
class SyncControllerBase : public QObject
{
    Q_OBJECT

public:
    // Moves the controller onto thread (which it then owns) and starts it.
    SyncControllerBase(QThread *thread, QObject *parent = nullptr);
    ~SyncControllerBase() override;

    // Asks the thread to end and waits for it, for a bounded time.
    void stop();
    QThread *thread() const { return m_thread; }

    // Written on the controller's thread and read by the players' threads.
    std::atomic<bool> master {true};
    // The time stamp that the leader broadcasts; a follower keeps the leader's.
    std::atomic<quint64> ts {0};
    // Extra delay of this machine, in the controller's unit.
    std::atomic<int> delay {0};

    // What the leader broadcasts as its time stamp: the source's reading
    // when one is set (called on the controller's thread), else ts.
    void setTimeStampSource(std::function<quint64()> source);
    quint64 currentTimeStamp();

    // How long stop waits for the thread.
    static constexpr int StopTimeoutMs = 10000;

public slots:
    virtual void startSync(bool master) = 0;
    virtual void sendSync() = 0;
    virtual void sendCommand(SyncCommand::Type type, quint64 time, const QByteArray &text) = 0;

signals:
    void open(const QByteArray &media);
    void start(int time);
    void pause();
    void seek(qulonglong time);
    void next();
    void prev();

private:
    QThread *m_thread;
    QMutex m_sourceMutex;
    std::function<quint64()> m_timeStampSource;
};
