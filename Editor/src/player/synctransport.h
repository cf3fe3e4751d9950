#pragma once

#include "player/synccontrollerbase.h"

#include <QElapsedTimer>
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

    QPointer<SyncControllerBase> m_controller;
    std::unique_ptr<SyncPlayer> m_player;
    QString m_path;
    bool m_loading = false;
    QQueue<Pending> m_pending;
    QTimer m_timer;
    QElapsedTimer m_clock;
};
