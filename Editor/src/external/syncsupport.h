#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <cstddef>

class QObject;
class QSharedMemory;

// The turn-taking word and the two presence words of a data channel: 12
// bytes, little-endian. A presence word holds the id of the process whose
// side is open (0: closed); a word naming a process that is gone counts as
// closed, so a crashed peer never holds the other side in a wait.
struct SyncState
{
    qint32 toggle;        // 1: the writer may write, 0: a chunk waits for the reader
    qint32 writerPresent; // 4: side 1 (the editor)
    qint32 readerPresent; // 8: side 0 (the plug-in)
};
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "sync records are shared as little-endian bytes");
static_assert(sizeof(SyncState) == 12, "SyncState is a 12-byte record");
static_assert(offsetof(SyncState, writerPresent) == 4, "SyncState layout");
static_assert(offsetof(SyncState, readerPresent) == 8, "SyncState layout");

// The two synchronisation segments of a channel: "SWITCH_" + name (its lock
// serialises every change of the state) and "STATE_" + name (the SyncState).
// Lock order: SWITCH_, then STATE_, released in reverse.
class SyncSupport
{
public:
    enum Side { ReaderSide = 0, WriterSide = 1 };
    static constexpr int SwitchBytes = 4;
    static constexpr int StateBytes = int(sizeof(SyncState));

    SyncSupport(const QString &name, QObject *parent);
    ~SyncSupport();
    SyncSupport(const SyncSupport &) = delete;
    SyncSupport &operator=(const SyncSupport &) = delete;

    int side() const { return m_side; }
    void setSide(int side) { m_side = side; }
    bool isUsable() const;

    // Both locks in order; false with neither held when one fails.
    bool lockBoth();
    void unlockBoth();
    // The state lock alone, for a side that only looks.
    bool lockState();
    void unlockState();

    // The following need a lock held.
    int toggle() const;
    // Needs both locks.
    void setToggle(int toggle);
    // Needs both locks: marks the own side present (its process id) or gone.
    void setPresent(bool present);
    // Whether both sides are open by live processes. With both locks held,
    // `clearStale` also clears the word of a side whose process is gone.
    bool bothPresent(bool clearStale = false);

    // The raw state for tests and diagnostics (a lock must be held).
    SyncState state() const;

private:
    bool sideAlive(qint32 pid);

    int m_side = -1;
    QString m_name;
    QSharedMemory *m_switch = nullptr;
    QSharedMemory *m_state = nullptr;
    // Liveness of the peer is asked at most every few milliseconds.
    QMutex m_aliveMutex;
    qint32 m_checkedPid = 0;
    bool m_checkedAlive = false;
    QElapsedTimer m_checked;
};
