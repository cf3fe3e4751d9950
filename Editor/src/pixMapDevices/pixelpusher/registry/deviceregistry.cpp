/*
 * Keeps the map of known LED controllers, fed by a discovery listener whose reports are posted to
 * a mailbox and handled on the registry's thread. Records are admitted up to MaxControllers; the
 * first refusal starts a flood in which refusals are only counted, a new controller is let in at
 * most once per FloodAdmissionMs, and reportRefusals logs the counts each RefusalReportMs.
 * Registrations and update reports emit changed, which the scene receives queued to bring its
 * senders in line.
 */
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/scenethread.h"
#include "pixMapDevices/pixelpusher/registry/discoverthread.h"

#include <QDebug>
#include <QHostAddress>

#include <utility>

namespace {

constexpr int ListenerStopWaitMs = 2000;

// A function-local static, so all registries share one port; setDiscoveryPort affects only
// registries built afterwards, since the constructor reads it once.
std::atomic<quint16> &discoveryPort()
{
    static std::atomic<quint16> port{DiscoverThread::Port};
    return port;
}

} // namespace

DeviceRegistry::DeviceRegistry(QObject *parent)
    : QObject(parent)
{
    m_steadyClock.start();
    // Installs the default steady clock before anything can read m_clock.
    setClock(nullptr);
    m_listener = new DiscoverThread(this, QHostAddress(QHostAddress::Any), discoveryPort());
    // The listener's reports reach this thread through the mailbox: a
    // controller that announces itself at any rate costs one call a turn.
    // Kind and address make the key, so a report never stands in for one of
    // another kind, and the order of kinds stays.
    const auto forward = [this](const char *kind, void (DeviceRegistry::*slot)(const QString &)) {
        return [this, kind, slot](const QString &mac) {
            m_announcements.post(QLatin1String(kind) + mac, [this, slot, mac] { (this->*slot)(mac); });
        };
    };
    connect(m_listener, &DiscoverThread::expiredDevice, this, forward("expired ", &DeviceRegistry::expireDevice),
            Qt::DirectConnection);
    connect(m_listener, &DiscoverThread::newDevice, this, forward("new ", &DeviceRegistry::newDeviceSlot),
            Qt::DirectConnection);
    connect(m_listener, &DiscoverThread::updateDevice, this, forward("update ", &DeviceRegistry::updateDeviceSlot),
            Qt::DirectConnection);
    m_scene = new SceneThread(this);
    // Queued, so the scene's update runs later from its event loop, never inside the call that
    // emits changed.
    connect(this, &DeviceRegistry::changed, m_scene, &SceneThread::update, Qt::QueuedConnection);
    // After the scene: the first registration's change must reach it.
    m_listener->start();
}

DeviceRegistry::~DeviceRegistry()
{
    // The listener stops first so no new report is posted while the scene is stopped and both are
    // deleted.
    m_listener->stop(ListenerStopWaitMs);
    if (m_scene->isRunning())
        m_scene->stop();
    delete m_listener; // waits for a listener that has not ended yet
    delete m_scene;
}

void DeviceRegistry::setDiscoveryPort(quint16 port)
{
    discoveryPort() = port;
}

void DeviceRegistry::setClock(Clock clock)
{
    QMutexLocker locker(&m_lock);
    m_clock = clock ? std::move(clock) : Clock([this] { return m_steadyClock.elapsed(); });
}

bool DeviceRegistry::addNewPusher(const QString &mac, const std::shared_ptr<PixelPusher> &record)
{
    {
        QMutexLocker locker(&m_lock);
        if (!admits(mac))
            return refuse(locker, mac);
        // During a flood the registration is counted for the next report instead of logged, and
        // its time starts the wait before another new controller is admitted.
        if (m_capTold) {
            ++m_registeredQuietly;
            m_floodAdmitted = true;
            m_floodAdmittedAt = m_clock();
        } else {
            qDebug().noquote() << QStringLiteral("New device: \"%1\" has group ordinal %2")
                                      .arg(mac)
                                      .arg(record->groupOrdinal.load());
        }
        m_pusherList.append(record);
        record->autoThrottle = m_autoThrottle.load();
        m_pushers.insert(mac, record);
    }
    // Emitted once the lock is released, so receivers run without it held.
    emit changed();
    return true;
}

bool DeviceRegistry::hasRoomFor(const QString &mac)
{
    QMutexLocker locker(&m_lock);
    return admits(mac) || refuse(locker, mac);
}

bool DeviceRegistry::admits(const QString &mac) const
{
    // An address already known is admitted even at the cap, so a re-announcement is never refused.
    // Below the cap, a flood admits one new controller at once and the next only FloodAdmissionMs
    // after the last one admitted.
    if (m_pushers.contains(mac))
        return true;
    if (m_pushers.size() >= MaxControllers)
        return false;
    return !m_capTold || !m_floodAdmitted || m_clock() - m_floodAdmittedAt >= FloodAdmissionMs;
}

bool DeviceRegistry::refuse(QMutexLocker &locker, const QString &mac)
{
    ++m_refusedTotal;
    // A line per refusal would grow the log with a flood of made-up
    // controllers: the first is told, the rest counted.
    if (m_capTold) {
        ++m_refused;
        return false;
    }
    m_capTold = true;
    // Cleared so the first new controller once the flood begins is admitted without waiting, if
    // there is room.
    m_floodAdmitted = false;
    m_refusalReportAt = m_clock() + RefusalReportMs;
    // The warning is written without the lock; QMutexLocker remembers the unlock, so the caller's
    // locker does not unlock again.
    locker.unlock();
    qWarning().noquote() << QStringLiteral("PixelPusher %1 is not registered: %2 controllers are known already. "
                                           "Further ones are counted and logged every %3 s; while they come, a "
                                           "new controller is registered at most every %4 s.")
                                .arg(mac)
                                .arg(MaxControllers)
                                .arg(RefusalReportMs / 1000)
                                .arg(FloodAdmissionMs / 1000);
    return false;
}

bool DeviceRegistry::isFlooded() const
{
    QMutexLocker locker(&m_lock);
    return m_capTold;
}

qint64 DeviceRegistry::refusedTotal() const
{
    QMutexLocker locker(&m_lock);
    return m_refusedTotal;
}

void DeviceRegistry::countSystemDrops(quint64 count)
{
    QMutexLocker locker(&m_lock);
    if (m_capTold)
        m_systemDropped += count;
}

void DeviceRegistry::reportRefusals()
{
    qint64 refused = 0;
    qint64 registered = 0;
    qint64 gone = 0;
    quint64 dropped = 0;
    int known = 0;
    {
        QMutexLocker locker(&m_lock);
        // Nothing is reported outside a flood or before its report is due.
        if (!m_capTold || m_clock() < m_refusalReportAt)
            return;
        // Counters are taken and zeroed under the lock and logged after it, so counting goes on
        // while the line is written.
        refused = std::exchange(m_refused, 0);
        registered = std::exchange(m_registeredQuietly, 0);
        gone = std::exchange(m_goneQuietly, 0);
        dropped = std::exchange(m_systemDropped, 0);
        known = m_pushers.size();
        // A whole period without a refusal ends the flood: the next refusal
        // is told anew.
        if (refused == 0)
            m_capTold = false;
        else
            m_refusalReportAt = m_clock() + RefusalReportMs;
    }
    // A period with nothing to tell writes no line; when only registrations or departures happened
    // the flood still ends and they are logged, as 0 refused and 2 registered.
    if (refused == 0 && registered == 0 && gone == 0 && dropped == 0)
        return;
    QString line = QStringLiteral("%1 more PixelPusher controllers were not registered in the last %2 s (%3 were "
                                  "registered and %4 went meanwhile): %5 controllers are known, at most %6 are, and "
                                  "while more come a new one is registered at most every %7 s.")
                       .arg(refused)
                       .arg(RefusalReportMs / 1000)
                       .arg(registered)
                       .arg(gone)
                       .arg(known)
                       .arg(MaxControllers)
                       .arg(FloodAdmissionMs / 1000);
    if (dropped > 0)
        line += QStringLiteral(" The system dropped %1 more announcements before the editor could read them.")
                    .arg(dropped);
    qWarning().noquote() << line;
}

std::shared_ptr<PixelPusher> DeviceRegistry::pusher(const QString &mac) const
{
    QMutexLocker locker(&m_lock);
    // Returns a copy of the shared pointer, so the record stays alive after it leaves the map.
    return m_pushers.value(mac);
}

QMap<QString, std::shared_ptr<PixelPusher>> DeviceRegistry::pushers() const
{
    QMutexLocker locker(&m_lock);
    return m_pushers;
}

QList<std::shared_ptr<PixelPusher>> DeviceRegistry::pusherList() const
{
    QMutexLocker locker(&m_lock);
    return m_pusherList;
}

QStringList DeviceRegistry::macs() const
{
    QMutexLocker locker(&m_lock);
    return m_pushers.keys();
}

void DeviceRegistry::setExtraDelay(int ms)
{
    m_scene->setExtraDelay(ms);
}

void DeviceRegistry::setAutoThrottle(bool on)
{
    // Kept for records registered later; the scene applies it to the records it holds.
    m_autoThrottle = on;
    m_scene->setAutoThrottle(on);
}

void DeviceRegistry::startPushing()
{
    if (!m_scene->isRunning())
        m_scene->start();
}

void DeviceRegistry::stopPushing()
{
    if (m_scene->isRunning())
        m_scene->stop();
}

void DeviceRegistry::invalidateCorrection()
{
    // Iterates a copy taken under the lock, so each record is called without the registry's lock
    // held.
    for (const std::shared_ptr<PixelPusher> &record : pusherList())
        record->invalidateCorrection();
}

void DeviceRegistry::setCorrectionEnabled(bool enabled)
{
    for (const std::shared_ptr<PixelPusher> &record : pusherList())
        record->setCorrectionEnabled(enabled);
}

void DeviceRegistry::setTotalPowerLimit(qint64 limit)
{
    m_totalPowerLimit = limit;
    // At once, not at the next announcement: a scale worked out under an
    // earlier limit must not outlive it.
    recomputePower();
}

void DeviceRegistry::recomputePower()
{
    const qint64 limit = m_totalPowerLimit;
    // A limit of 0 or less means no limit and scale 1. Otherwise the scale shrinks only when the
    // summed power exceeds it: a limit of 3000 against a total of 4000 gives 0.75.
    if (limit <= 0) {
        m_powerScale = 1.0;
        return;
    }
    qint64 total = 0;
    for (const std::shared_ptr<PixelPusher> &record : pusherList())
        total += record->powerTotal;
    m_totalPower = total;
    m_powerScale = total > limit ? double(limit) / double(total) : 1.0;
}

void DeviceRegistry::expireDevice(const QString &mac)
{
    std::shared_ptr<PixelPusher> record;
    bool told = true;
    {
        QMutexLocker locker(&m_lock);
        record = m_pushers.take(mac);
        // An unknown address, as on a second expiry report, changes nothing and emits nothing.
        if (!record)
            return;
        m_pusherList.removeAll(record);
        told = !m_capTold;
        if (!told)
            ++m_goneQuietly;
    }
    if (told)
        qDebug().noquote() << QStringLiteral("Device gone: \"%1\"").arg(mac);
    // Also a scene that is not sending holds an idle sender for it.
    m_scene->removePusher(mac);
    emit removeDevice(mac);
}

void DeviceRegistry::newDeviceSlot(const QString &mac)
{
    emit newDevice(mac);
}

void DeviceRegistry::updateDeviceSlot(const QString &mac)
{
    // changed lets the scene replace the sender of any record flagged as changed.
    emit changed();
    emit updateDevice(mac);
}
