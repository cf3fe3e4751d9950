#pragma once

#include "utils/coalescingmailbox.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class DiscoverThread;
class PixelPusher;
class SceneThread;

// The LED controllers found on the network, by MAC text, with the
// listener that finds them and the scene that sends to them; the power
// budget they share; the autothrottle switch. One per output controller,
// its child.
//
// The table and the list are guarded by the registry's own lock: the
// listener adds to them on its thread, the registry's thread removes. The
// records are shared: whoever took one (a sender, the output controller, a
// handler) keeps it alive after the registry has let it go.
class DeviceRegistry : public QObject
{
    Q_OBJECT

public:
    // More controllers than this are not registered.
    static constexpr int MaxControllers = 128;
    // A flood of controllers past the cap is logged once, with the first
    // one refused; the others are counted, and the count is logged this
    // often while refusals go on (and once after they stop). Controllers
    // that come and go meanwhile are counted in the same line, not logged
    // one by one.
    static constexpr qint64 RefusalReportMs = 60000;
    // While the flood lasts, a controller not known yet is registered at
    // most this often, also when places are free: made-up controllers fall
    // silent and expire, and the next ones of the flood taking their places
    // at once would make and drop a record, a sender thread and panel
    // widgets for each, over and over for as long as the flood lasts.
    static constexpr qint64 FloodAdmissionMs = 10000;
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    // Listens on the discovery port (see setDiscoveryPort); sending waits
    // for startPushing.
    explicit DeviceRegistry(QObject *parent = nullptr);
    ~DeviceRegistry() override;

    // The port every registry made from now on listens on; 7331 unless a
    // test picks another (0: any free port).
    static void setDiscoveryPort(quint16 port);

    // Registers a controller the listener found; false when the table is
    // full, or during a flood before its pace allows another. Any thread.
    bool addNewPusher(const QString &mac, const std::shared_ptr<PixelPusher> &record);
    // Whether a controller of the MAC would be registered now (known, or
    // admitted as addNewPusher would); a refusal counts as addNewPusher's
    // does. The listener asks before it makes a record. Any thread.
    bool hasRoomFor(const QString &mac);
    // Logs the refusals counted since the last report once it is due; the
    // listener calls it every second. Any thread.
    void reportRefusals();
    // The clock refusals are reported on (a steady one unless a test sets
    // its own; null restores it). Before the listener hears anything.
    void setClock(Clock clock);
    // Whether a flood past the cap is under way (controllers are counted
    // rather than logged). Any thread.
    bool isFlooded() const;
    // Controllers refused since the start. Any thread.
    qint64 refusedTotal() const;
    // Announcements the system dropped before the listener could read them
    // (its socket's buffer was full): counted while a flood is under way,
    // and told in the flood's report. The listener's thread.
    void countSystemDrops(quint64 count);
    std::shared_ptr<PixelPusher> pusher(const QString &mac) const;
    QMap<QString, std::shared_ptr<PixelPusher>> pushers() const;
    QList<std::shared_ptr<PixelPusher>> pusherList() const;
    QStringList macs() const;

    void setExtraDelay(int ms);
    void setAutoThrottle(bool on);
    bool autoThrottle() const { return m_autoThrottle; }
    void startPushing();
    void stopPushing();
    void invalidateCorrection();
    void setCorrectionEnabled(bool enabled);

    // The power budget: a limit of 0 or below means none, and the scale is
    // then 1.
    void setTotalPowerLimit(qint64 limit);
    qint64 totalPowerLimit() const { return m_totalPowerLimit; }
    qint64 totalPower() const { return m_totalPower; }
    double powerScale() const { return m_powerScale; }
    // The listener's step after every announcement: the sum of the
    // announced power totals against the limit.
    void recomputePower();

    DiscoverThread *listener() const { return m_listener; }
    SceneThread *scene() const { return m_scene; }

public slots:
    void expireDevice(const QString &mac);
    void newDeviceSlot(const QString &mac);
    void updateDeviceSlot(const QString &mac);

signals:
    void changed();
    void updateDevice(QString mac);
    void newDevice(QString mac);
    void removeDevice(QString mac);

private:
    // Under m_lock: whether a controller of the MAC would be registered.
    bool admits(const QString &mac) const;
    // Under m_lock, which it lets go to log.
    bool refuse(QMutexLocker &locker, const QString &mac);

    std::atomic<qint64> m_totalPower{0};
    std::atomic<qint64> m_totalPowerLimit{-1};
    std::atomic<double> m_powerScale{1.0};
    std::atomic<bool> m_autoThrottle{false};
    mutable QMutex m_lock;
    QMap<QString, std::shared_ptr<PixelPusher>> m_pushers;
    QList<std::shared_ptr<PixelPusher>> m_pusherList;
    DiscoverThread *m_listener = nullptr;
    SceneThread *m_scene = nullptr;
    // Refusals for the cap, under m_lock: whether the flood was told, how
    // many were refused since the last line, when the next line is due,
    // and when the flood last let a new controller in (none yet: false).
    bool m_capTold = false;
    bool m_floodAdmitted = false;
    qint64 m_floodAdmittedAt = 0;
    qint64 m_refused = 0;
    qint64 m_refusedTotal = 0;
    qint64 m_registeredQuietly = 0;
    qint64 m_goneQuietly = 0;
    quint64 m_systemDropped = 0;
    qint64 m_refusalReportAt = 0;
    QElapsedTimer m_steadyClock;
    Clock m_clock;
    CoalescingMailbox m_announcements{QStringLiteral("PixelPusher announcements"), CoalescingMailbox::DefaultCapacity,
                                      this};
};
