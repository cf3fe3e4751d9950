#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class CardThread;
class DeviceRegistry;
class PixelPusher;

// Keeps one sender per registered controller: creates senders for new
// records, replaces the sender of a record that changed, and stops them
// all on request. Not a thread itself; it lives on the registry's thread.
//
// A sender that does not end within the cancel wait is not deleted while
// it runs: it is set aside and deleted once its thread has finished (the
// scene's destructor waits for what is still set aside).
class SceneThread : public QObject
{
    Q_OBJECT

public:
    // The port a sender uses when its record announces none.
    static constexpr int PortHint = 9897;

    explicit SceneThread(DeviceRegistry *registry);
    ~SceneThread() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // Stops and deletes the sender of the controller and forgets it.
    void removePusher(const QString &mac);
    void setExtraDelay(int ms);
    void setAutoThrottle(bool on);

    // The controllers that have a sender, and their senders.
    QStringList macs() const { return m_senders.keys(); }
    CardThread *sender(const QString &mac) const { return m_senders.value(mac); }
    // Senders cancelled but still running.
    int retiredCount() const { return m_retired.size(); }
    void setCancelWait(int ms) { m_cancelWaitMs = ms; }

public slots:
    // Brings the senders in line with the registry's records.
    void update();

private:
    void retire(CardThread *sender);
    void retiredFinished(CardThread *sender);

    DeviceRegistry *const m_registry;
    QMap<QString, std::shared_ptr<PixelPusher>> m_pushers;
    QMap<QString, CardThread *> m_senders;
    QSet<CardThread *> m_retired;
    int m_extraDelay = 0;
    bool m_autoThrottle = false;
    bool m_draining = false;
    bool m_running = false;
    int m_cancelWaitMs;
};
