#pragma once

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <functional>

class QTimer;

// One stored snapshot: in full, or as the byte-wise exclusive-or with the
// snapshot before it; compressed either way.
struct HistoryEntry
{
    bool delta = false;
    QByteArray data;
};

// The undo history of the open project: snapshots of the project body, the
// first one and every one whose length changed stored in full, the others as
// deltas. Bursts of edits are thinned to their first and last snapshot.
// GUI thread only.
class HistoryStack : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;

    explicit HistoryStack(QObject *parent = nullptr);
    ~HistoryStack() override;

    // The program's edits go to the history that takes them: of the live
    // histories, the one created last (a throw-away document has none). When
    // it goes away, the one created before it takes them again.

    // Asks the history that takes the edits for an undo point; nothing when
    // there is none.
    static void demandState();
    // The same for an edit that is one step of its own however soon it
    // follows the one before (a run of a held or repeated key): its
    // snapshot is entered at once instead of joining a burst.
    static void demandStep();
    // Tells the history that takes the edits that its document changed without an
    // undo point of its own (an editor of the parameters view); its project
    // takes one once the changes settle. Nothing when there is none.
    static void noteChange();
    // The history that takes the edits, or null; the sliders hold it while
    // dragged.
    static HistoryStack *instance();

    void addState(const QByteArray &state);
    // Enters the pending snapshot now, as the timer would once the edits
    // paused (nothing while held): an undo right after a quick edit then
    // steps back over that edit alone.
    void commitPending();
    // The snapshot to restore, empty when there is none in that direction.
    QByteArray undo();
    QByteArray redo();
    void clear();
    // The full snapshot of entry index.
    QByteArray restoreState(int index) const;
    void setHold(bool hold);
    int currentIndex() const { return m_current; }

    bool isHeld() const { return m_hold; }
    int count() const { return m_entries.size(); }
    const HistoryEntry &entry(int index) const { return m_entries.at(index); }
    bool hasPending() const { return m_hasPending; }
    // The full snapshot of the current entry (empty without entries).
    const QByteArray &currentState() const { return m_currentState; }

    // Milliseconds since the epoch; replaceable so that bursts can be timed
    // without waiting.
    void setClock(Clock clock);

signals:
    void addStateDemand();
    void changeNoted();
    // No step before this moment can be restored any more.
    void cleared();

public slots:
    void timerTick();

private:
    // Appends the state as the new current entry, unless it equals the
    // current one.
    void enterState(const QByteArray &state);
    void appendEntry(bool delta, const QByteArray &data);
    void dropPending();
    void dropRedoTail();
    // a xor b for arrays of one length; empty when they are equal.
    static QByteArray exclusiveOr(const QByteArray &a, const QByteArray &b);
    static void xorInto(QByteArray &target, const QByteArray &other);

    QVector<HistoryEntry> m_entries;
    int m_current = 0;
    qint64 m_totalSize = 0;
    bool m_hold = false;
    qint64 m_lastTime = 0;
    QTimer *m_timer = nullptr;
    QByteArray m_pending;
    bool m_hasPending = false;
    // The next offer ends a step of its own (demandStep).
    bool m_stepDemanded = false;
    Clock m_clock;

    // The full snapshot of the current entry, so that an edit or a step costs
    // the same however deep the history is.
    QByteArray m_currentState;
};
