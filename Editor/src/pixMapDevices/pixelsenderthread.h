#pragma once

#include <QHash>
#include <QMutex>
#include <QThread>

#include <atomic>

class PixelMapping;

// Hands every bound device element the colours last sampled for its sensor,
// over and over with a 2 ms pause: it never waits for a frame, and each
// controller decides through isReady whether a send is due. The table of
// records is fixed for the thread's life (the form rebuilds it only while
// no sender runs), so the thread keeps its own copy of it; the binding
// tables, which change while it runs, are copied under each record's mutex
// at every pass, and the controllers are called with no lock of the
// sender's or a record's held: a controller's own locks are the only ones
// taken under the pass mutex. It owns nothing.
//
// Stop: requestStop, then a bounded wait; a thread that has not ended is
// never deleted while it runs.
class PixelSenderThread : public QThread
{
    Q_OBJECT

public:
    explicit PixelSenderThread(const QHash<int, PixelMapping *> &records);
    ~PixelSenderThread() override;

    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }

    // One pass over every record's bindings.
    void sendOnce();

    // Held for the whole of every pass: whoever takes it knows that no pass
    // is under way until it lets go (a controller about to be deleted waits
    // for the pass that may still use it).
    QMutex &passMutex() { return m_passMutex; }

protected:
    void run() override;

private:
    const QHash<int, PixelMapping *> m_records;
    std::atomic<bool> m_stop{false};
    QMutex m_passMutex;
};
