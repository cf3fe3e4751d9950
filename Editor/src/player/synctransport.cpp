/*
 * Runs sync commands on the local player. Calls made here go out through the controller when this
 * machine leads, and are also scheduled locally; commands received from the controller are
 * scheduled only on a follower. schedule queues each command with a due time of now plus the
 * controller's delay, runDue carries out the due ones in order, and act hands them to the player
 * or to signals. openNow swaps the player under the mutex that playTime also takes, since the
 * controller's thread reads the play time. A drift timer compares a follower's time with the
 * leader's stamp and seeks once a steady offset exceeds the tolerance.
 */
#include "synctransport.h"

#include "player/syncplayer.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <limits>

SyncTransport::SyncTransport(SyncControllerBase *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    // schedule, runDue and checkDrift measure all times against this clock, so it must run before
    // any command arrives.
    m_clock.start();
    // runDue arms this timer again for each new head of the queue, so it only ever needs one shot.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SyncTransport::runDue);
    if (!controller)
        return;
    // The controller sends what playTime returns as the leader's time stamp; the destructor clears
    // this source before the player goes.
    controller->setTimeStampSource([this] { return playTime(); });
    m_driftTimer.setInterval(DriftCheckMs);
    connect(&m_driftTimer, &QTimer::timeout, this, &SyncTransport::checkDrift);
    m_driftTimer.start();
    // The controller emits on its own thread: its commands come queued.
    connect(controller, &SyncControllerBase::open, this, [this](const QByteArray &text) {
        QString reason;
        // Text that is empty, holds a zero byte, is not UTF-8 or names no existing file schedules
        // nothing.
        const QString path = acceptedPath(text, &reason);
        if (path.isEmpty()) {
            qWarning().noquote() << "LAN sync: open refused:" << reason;
            return;
        }
        follow(SyncCommand::Open, 0, path);
    });
    connect(controller, &SyncControllerBase::start, this, [this](int time) { follow(SyncCommand::Start, time, {}); });
    connect(controller, &SyncControllerBase::pause, this, [this] { follow(SyncCommand::Pause, 0, {}); });
    connect(controller, &SyncControllerBase::seek, this, [this](qulonglong time) {
        // A time beyond any media is no place to go.
        if (time > quint64(std::numeric_limits<qint64>::max())) {
            qWarning() << "LAN sync: seek to" << time << "refused";
            return;
        }
        follow(SyncCommand::Seek, qint64(time), {});
    });
    connect(controller, &SyncControllerBase::next, this, [this] { follow(SyncCommand::Next, 0, {}); });
    connect(controller, &SyncControllerBase::prev, this, [this] { follow(SyncCommand::Prev, 0, {}); });
}

SyncTransport::~SyncTransport()
{
    if (m_controller)
        m_controller->setTimeStampSource(nullptr);
    QMutexLocker lock(&m_playerMutex);
    if (m_player)
        m_player->unload();
    m_player.reset();
}

quint64 SyncTransport::playTime()
{
    QMutexLocker lock(&m_playerMutex);
    // A negative player time reports as 0, and so does a missing player.
    return m_player ? quint64(qMax<qint64>(0, m_player->time())) : 0;
}

bool SyncTransport::isLeading() const
{
    return m_controller && m_controller->master;
}

QString SyncTransport::acceptedPath(const QByteArray &text, QString *reason)
{
    if (text.isEmpty() || text.contains('\0')) {
        *reason = QStringLiteral("no media named");
        return QString();
    }
    const QString path = QString::fromUtf8(text);
    // fromUtf8 replaces invalid sequences, so bytes that are not valid UTF-8 no longer match once
    // they are encoded again.
    if (path.toUtf8() != text) {
        *reason = QStringLiteral("the media name is not UTF-8");
        return QString();
    }
    if (!QFileInfo(path).isFile()) {
        *reason = QStringLiteral("no file %1 on this machine").arg(path);
        return QString();
    }
    return path;
}

void SyncTransport::open(const QString &path)
{
    lead(SyncCommand::Open, 0, path);
}

void SyncTransport::start()
{
    lead(SyncCommand::Start, 0, {});
}

void SyncTransport::pause()
{
    lead(SyncCommand::Pause, 0, {});
}

void SyncTransport::seek(qint64 time)
{
    // Negative times clamp to 0 because the controller carries the time unsigned.
    lead(SyncCommand::Seek, qMax<qint64>(0, time), {});
}

void SyncTransport::next()
{
    lead(SyncCommand::Next, 0, {});
}

void SyncTransport::prev()
{
    lead(SyncCommand::Prev, 0, {});
}

void SyncTransport::lead(SyncCommand::Type type, qint64 time, const QString &path)
{
    // The leader also schedules locally, so its own player waits the same delay that the followers
    // wait.
    if (isLeading()) {
        // The controller lives on its own thread: the call is handed over.
        QMetaObject::invokeMethod(m_controller, "sendCommand", Q_ARG(SyncCommand::Type, type),
                                  Q_ARG(quint64, quint64(time)), Q_ARG(QByteArray, path.toUtf8()));
    }
    schedule(type, time, path);
}

void SyncTransport::follow(SyncCommand::Type type, qint64 time, const QString &path)
{
    // On the leading machine, commands from the controller are ignored; only lead schedules there.
    if (isLeading())
        return;
    schedule(type, time, path);
}

void SyncTransport::schedule(SyncCommand::Type type, qint64 time, const QString &path)
{
    // A negative delay counts as 0. For example, with a delay of 120 at elapsed 5000 the command
    // is due at 5120; if the last queued command is due at 5300, this one becomes due at 5300.
    const qint64 delayMs = m_controller ? qMax(0, m_controller->delay.load()) : 0;
    qint64 due = m_clock.elapsed() + delayMs;
    // A later command never overtakes an earlier one.
    if (!m_pending.isEmpty())
        due = qMax(due, m_pending.last().due);
    m_pending.enqueue({type, time, path, due});
    // An active timer already waits for a head that is due no later than this command, so runDue
    // will reach it.
    if (!m_timer.isActive())
        runDue();
}

void SyncTransport::runDue()
{
    while (!m_pending.isEmpty()) {
        const Pending &head = m_pending.head();
        // What follows an open waits until the media is read.
        if (m_loading && head.type != SyncCommand::Open)
            return;
        const qint64 wait = head.due - m_clock.elapsed();
        if (wait > 0) {
            m_timer.start(int(wait));
            return;
        }
        // The command leaves the queue before it acts, so a runDue re-entered from a signal
        // emitted in act cannot run it twice.
        act(m_pending.dequeue());
    }
}

void SyncTransport::act(const Pending &command)
{
    switch (command.type) {
    case SyncCommand::Open: openNow(command.path); return;
    case SyncCommand::Next: emit nextRequested(); return;
    case SyncCommand::Prev: emit prevRequested(); return;
    default: break;
    }
    // Start, pause and seek need a loaded player; without one they are dropped, not kept.
    if (!m_player || !m_player->isLoaded()) {
        qWarning() << "LAN sync: command" << int(command.type) << "dropped: no media is open";
        return;
    }
    switch (command.type) {
    case SyncCommand::Start:
        // Start and seek restart the drift window. Pause does not, because checkDrift skips a
        // player that is not playing.
        settle();
        m_player->unpause();
        emit started();
        break;
    case SyncCommand::Pause:
        m_player->pause();
        emit paused();
        break;
    case SyncCommand::Seek:
        settle();
        m_player->seek(command.time);
        emit sought(command.time);
        break;
    default: break;
    }
}

void SyncTransport::openNow(const QString &path)
{
    settle();
    {
        QMutexLocker lock(&m_playerMutex);
        // The old player is unloaded and destroyed under the mutex, so playTime never sees a
        // player that is half gone.
        if (m_player) {
            m_player->unload();
            m_player.reset();
        }
        m_player = std::make_unique<SyncPlayer>(path, m_controller.data(), false);
    }
    m_path = path;
    // Until loaded or loadingFailed arrives, runDue holds back every queued command except another
    // open.
    m_loading = true;
    SyncPlayer *player = m_player.get();
    connect(player, &SyncPlayer::loaded, this, &SyncTransport::playerLoaded);
    connect(player, &SyncPlayer::loadingFailed, this, [this, path] {
        qWarning().noquote() << "LAN sync: cannot play" << path;
        m_loading = false;
        // The player is the sender: it goes once its signal is over.
        QMutexLocker lock(&m_playerMutex);
        // m_player is null afterwards, so act drops transport commands until another open
        // succeeds.
        SyncPlayer *failed = m_player.release();
        failed->unload();
        failed->deleteLater();
        emit openFailed(path);
        runDue();
    });
    // A null context leaves pictures in the player's own memory; this transport only needs the
    // timing.
    player->load(nullptr, nullptr, nullptr);
}

void SyncTransport::playerLoaded()
{
    m_loading = false;
    emit opened(m_path);
    runDue();
}

void SyncTransport::settle()
{
    m_settleUntilMs = m_clock.elapsed() + SettleMs;
    m_drifts.clear();
    m_corrected = false;
}

void SyncTransport::checkDrift()
{
    // Resetting m_lastCheckMs means the next check cannot read a stamp that moved long ago as a
    // playing leader.
    if (!m_controller || isLeading() || !m_player || !m_player->isLoaded()) {
        m_lastCheckMs = -1;
        m_drifts.clear();
        return;
    }
    const qint64 now = m_clock.elapsed();
    const quint64 stamp = m_controller->ts.load();
    // The leader plays when its time stamp moved on about as far as ours.
    const qint64 movedUs = qint64(stamp - m_lastTimeStamp);
    const qint64 elapsedUs = (now - m_lastCheckMs) * 1000;
    // With checks 200 ms apart, elapsedUs is 200000. A stamp that moved 190000 lies within 100000
    // to 400000, so the leader plays; a standing stamp or one that jumped after a seek does not.
    const bool leaderPlays = m_lastCheckMs >= 0 && stamp > m_lastTimeStamp && movedUs >= elapsedUs / 2
                             && movedUs <= elapsedUs * 2;
    m_lastTimeStamp = stamp;
    m_lastCheckMs = now;
    if (!leaderPlays || now < m_settleUntilMs || !m_player->isPlaying() || m_player->isSeeking()) {
        m_drifts.clear();
        return;
    }
    // A positive drift means this machine is ahead of the leader.
    m_drifts.append(m_player->time() - qint64(stamp));
    if (m_drifts.size() > DriftChecks)
        m_drifts.removeFirst();
    if (m_drifts.size() < DriftChecks)
        return;
    const auto [least, most] = std::minmax_element(m_drifts.cbegin(), m_drifts.cend());
    // For example, drifts of 40000, 70000 and 110000 spread 70000, which is more than 60000, so no
    // action is taken until the readings agree.
    if (*most - *least > DriftSpreadUs)
        return;
    qint64 drift = 0;
    for (qint64 d : qAsConst(m_drifts))
        drift += d;
    drift /= m_drifts.size();
    if (m_corrected) {
        // What is left after a correction is how far its seek fell short.
        m_seekLeadUs = qBound<qint64>(0, m_seekLeadUs - drift, MaxSeekLeadUs);
        m_corrected = false;
    }
    if (qAbs(drift) <= DriftToleranceUs) {
        m_drifts.clear();
        return;
    }
    // Drifts of 100000, 110000 and 90000 average 100000, beyond the 80000 tolerance, so the player
    // seeks to the stamp plus the learned lead.
    const qint64 target = qint64(stamp) + m_seekLeadUs;
    qDebug() << "LAN sync:" << drift << "us off the leader; seeking to" << target;
    m_player->seek(target);
    // settle clears m_corrected, so the flag is set after it; the next measurement then waits
    // SettleMs.
    settle();
    m_corrected = true;
}
