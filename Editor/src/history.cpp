#include "history.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {

// The live histories that take the program's edits, the one that claimed
// them last at the end. A history that goes away leaves only its own place:
// the one before it takes the edits again, so that a short-lived document
// can never leave the program without a history for its edits.
QVector<HistoryStack *> &takingHistories()
{
    static QVector<HistoryStack *> list;
    return list;
}

HistoryStack *takingHistory()
{
    return takingHistories().isEmpty() ? nullptr : takingHistories().constLast();
}

constexpr int compressionLevel = 1;
// Offers this close to the previous one belong to the same burst.
constexpr quint64 burstGapMs = 409;
constexpr quint64 settleMs = 410;
constexpr int tickMs = 100;

} // namespace

HistoryStack::HistoryStack(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_clock(&QDateTime::currentMSecsSinceEpoch)
{
    takingHistories().append(this);
    connect(m_timer, &QTimer::timeout, this, &HistoryStack::timerTick);
    m_timer->start(tickMs);
}

HistoryStack::~HistoryStack()
{
    takingHistories().removeOne(this);
}

void HistoryStack::demandState()
{
    if (HistoryStack *history = takingHistory())
        emit history->addStateDemand();
}

void HistoryStack::demandStep()
{
    HistoryStack *history = takingHistory();
    if (!history)
        return;
    history->m_stepDemanded = true;
    emit history->addStateDemand();
}

void HistoryStack::noteChange()
{
    if (HistoryStack *history = takingHistory())
        emit history->changeNoted();
}

HistoryStack *HistoryStack::instance()
{
    return takingHistory();
}

void HistoryStack::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void HistoryStack::setHold(bool hold)
{
    m_hold = hold;
}

void HistoryStack::addState(const QByteArray &state)
{
    const bool step = m_stepDemanded;
    m_stepDemanded = false;
    if (m_hold)
        return;

    const qint64 now = m_clock();
    if (!step && quint64(now) - quint64(m_lastTime) <= burstGapMs) {
        m_pending = state;
        m_hasPending = true;
        m_lastTime = now;
        return;
    }

    dropRedoTail();
    m_lastTime = m_clock();

    // The last snapshot of the burst before, not yet entered by the timer,
    // goes first: entered after this one, it would put an older state on top.
    if (m_hasPending) {
        const QByteArray earlier = m_pending;
        dropPending();
        enterState(earlier);
    }
    enterState(state);
}

void HistoryStack::dropRedoTail()
{
    while (m_entries.size() - 1 > m_current) {
        m_totalSize -= m_entries.constLast().data.size();
        m_entries.removeLast();
    }
}

void HistoryStack::commitPending()
{
    if (!m_hasPending || m_hold)
        return;
    const QByteArray state = m_pending;
    dropPending();
    dropRedoTail();
    m_lastTime = m_clock();
    enterState(state);
}

void HistoryStack::enterState(const QByteArray &state)
{
    if (m_entries.isEmpty() || state.size() != m_currentState.size()) {
        appendEntry(false, qCompress(state, compressionLevel));
    } else {
        const QByteArray delta = exclusiveOr(state, m_currentState);
        if (delta.isEmpty())
            return;
        appendEntry(true, qCompress(delta, compressionLevel));
    }
    m_currentState = state;

    qDebug() << "History points: " << m_current << ", last state size = " << m_entries.constLast().data.size()
             << ", total size " << m_totalSize << "bytes";
}

void HistoryStack::appendEntry(bool delta, const QByteArray &data)
{
    m_entries.append(HistoryEntry{delta, data});
    m_current = m_entries.size() - 1;
    m_totalSize += data.size();
}

void HistoryStack::timerTick()
{
    if (!m_hasPending || quint64(m_clock()) - quint64(m_lastTime) <= settleMs)
        return;
    const QByteArray state = m_pending;
    dropPending();
    // A step demanded meanwhile belongs to the offer still on its way.
    const bool step = m_stepDemanded;
    m_stepDemanded = false;
    addState(state);
    m_stepDemanded = step;
}

QByteArray HistoryStack::undo()
{
    if (m_entries.isEmpty())
        return {};
    dropPending();
    if (m_current > 0) {
        const HistoryEntry &left = m_entries.at(m_current);
        // A delta leads back from the cached snapshot in one step; a full
        // entry says nothing of its predecessor, which is rebuilt instead.
        if (left.delta)
            xorInto(m_currentState, qUncompress(left.data));
        else
            m_currentState = restoreState(m_current - 1);
        --m_current;
    }
    return m_currentState;
}

QByteArray HistoryStack::redo()
{
    if (m_entries.isEmpty() || m_current >= m_entries.size() - 1)
        return {};
    dropPending();
    ++m_current;
    const HistoryEntry &next = m_entries.at(m_current);
    if (next.delta)
        xorInto(m_currentState, qUncompress(next.data));
    else
        m_currentState = qUncompress(next.data);
    return m_currentState;
}

void HistoryStack::clear()
{
    m_entries.clear();
    m_currentState.clear();
    dropPending();
    m_current = 0;
    m_totalSize = 0;
    emit cleared();
}

QByteArray HistoryStack::restoreState(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    if (index == m_current)
        return m_currentState;

    // Forward from the nearest full entry, without recursion.
    int first = index;
    while (m_entries.at(first).delta)
        --first;
    QByteArray state = qUncompress(m_entries.at(first).data);
    for (int i = first + 1; i <= index; ++i)
        xorInto(state, qUncompress(m_entries.at(i).data));
    return state;
}

void HistoryStack::dropPending()
{
    m_pending.clear();
    m_hasPending = false;
}

QByteArray HistoryStack::exclusiveOr(const QByteArray &a, const QByteArray &b)
{
    Q_ASSERT(a.size() == b.size());
    QByteArray result(a.size(), Qt::Uninitialized);
    const char *x = a.constData();
    const char *y = b.constData();
    char *out = result.data();
    char any = 0;
    for (int i = 0; i < a.size(); ++i) {
        out[i] = char(x[i] ^ y[i]);
        any |= out[i];
    }
    return any ? result : QByteArray();
}

void HistoryStack::xorInto(QByteArray &target, const QByteArray &other)
{
    const int n = qMin(target.size(), other.size());
    char *out = target.data();
    const char *in = other.constData();
    for (int i = 0; i < n; ++i)
        out[i] = char(out[i] ^ in[i]);
}
