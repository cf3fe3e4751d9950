#pragma once

#include "player/synccontrollerbase.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QVector>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <memory>

class SyncPlayer;

// Plays media in step with other machines through a sync controller.
//
// On the leading machine the transport's commands go out through the
// controller and act on the local player after the controller's delay (the
// largest one-way time of the followers). On a following machine the
// commands the controller receives act on the local player after the extra
// delay the leader gave this machine; so all machines act at once.
//
// The leader's play time goes out as the controller's time stamp. A
// follower that plays compares its own time with it: libvlc takes its own
// while to play from a new place, different on every machine, so a
// follower that stays off by more than the tolerance seeks to where the
// leader is, and learns from what is left how far ahead of the leader its
// seeks must aim.
//
// Commands act in the order they were given. Those that come while the
// media is still being read wait for it. Next and previous are handed on
// (nextRequested, prevRequested) to whatever holds a list of media.
class SyncTransport : public QObject
{
    Q_OBJECT

public:
    // The controller is not owned and may be null (the transport then only
    // drives its player).
    explicit SyncTransport(SyncControllerBase *controller, QObject *parent = nullptr);
    ~SyncTransport() override;

    // The player of the media opened last; null before the first open.
    SyncPlayer *player() const { return m_player.get(); }
    QString path() const { return m_path; }
    // Whether the leader's time stamp goes out as the player's play time.
    bool isLeading() const;

    // A follower further off the leader than this (microseconds) seeks.
    static constexpr qint64 DriftToleranceUs = 80000;
    static constexpr int DriftCheckMs = 200;
    // Consecutive checks that must agree (within DriftSpreadUs) before a
    // follower acts on them; none are taken for SettleMs after a start, a
    // seek or a correction.
    static constexpr int DriftChecks = 3;
    static constexpr qint64 DriftSpreadUs = 60000;
    static constexpr qint64 SettleMs = 1500;
    static constexpr qint64 MaxSeekLeadUs = 2000000;

    // Checks a media text received from the network: a file that exists,
    // given as UTF-8 without zero bytes. Empty, with the reason, otherwise.
    static QString acceptedPath(const QByteArray &text, QString *reason);

public slots:
    void open(const QString &path);
    void start();
    void pause();
    void seek(qint64 time);
    void next();
    void prev();

signals:
    void opened(const QString &path);
    void openFailed(const QString &path);
    void started();
    void paused();
    void sought(qint64 time);
    void nextRequested();
    void prevRequested();

private:
    struct Pending
    {
        SyncCommand::Type type;
        qint64 time;
        QString path;
        qint64 due;
    };

    void lead(SyncCommand::Type type, qint64 time, const QString &path);
    void follow(SyncCommand::Type type, qint64 time, const QString &path);
    void schedule(SyncCommand::Type type, qint64 time, const QString &path);
    void runDue();
    void act(const Pending &command);
    void openNow(const QString &path);
    void playerLoaded();
    void checkDrift();
    void settle();
    quint64 playTime();

    QPointer<SyncControllerBase> m_controller;
    std::unique_ptr<SyncPlayer> m_player;
    QString m_path;
    bool m_loading = false;
    QQueue<Pending> m_pending;
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Guards m_player against the controller's thread, which reads its time.
    QMutex m_playerMutex;
    QTimer m_driftTimer;
    quint64 m_lastTimeStamp = 0;
    qint64 m_lastCheckMs = -1;
    QVector<qint64> m_drifts;
    qint64 m_settleUntilMs = 0;
    qint64 m_seekLeadUs = 0;
    bool m_corrected = false;
};
