/*
 * Matches one CardThread sender to each controller record in the registry. update compares the
 * registry's map with the records held here and replaces senders whose record changed or was
 * swapped; start, stop and removePusher run or retire them. Retiring cancels a sender with a
 * bounded wait and deletes it, or keeps it in m_retired until its thread's finished signal.
 */
#include "pixMapDevices/pixelpusher/devices/pixelpusher/scenethread.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/cardthread.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"

#include <QDebug>

SceneThread::SceneThread(DeviceRegistry *registry)
    : QObject(registry)
    , m_registry(registry)
    , m_cancelWaitMs(CardThread::CancelWaitMs)
{
}

SceneThread::~SceneThread()
{
    // stop retires every live sender first; deleting what is still set aside then blocks until
    // those threads end.
    stop();
    for (CardThread *sender : qAsConst(m_retired))
        delete sender; // its destructor waits for the cancelled thread
    m_retired.clear();
}

void SceneThread::start()
{
    m_running = true;
    m_draining = false;
    for (CardThread *sender : qAsConst(m_senders)) {
        if (!sender->isRunning())
            sender->start();
    }
}

void SceneThread::stop()
{
    // Draining is set first so an update that arrives meanwhile creates no sender; the map is
    // emptied before retiring, so sender() and macs() no longer list them.
    m_draining = true;
    const QMap<QString, CardThread *> senders = m_senders;
    m_senders.clear();
    for (CardThread *sender : senders)
        retire(sender);
    m_running = false;
}

void SceneThread::removePusher(const QString &mac)
{
    CardThread *sender = m_senders.take(mac);
    m_pushers.remove(mac);
    if (sender)
        retire(sender);
}

void SceneThread::setExtraDelay(int ms)
{
    m_extraDelay = ms;
    for (CardThread *sender : qAsConst(m_senders))
        sender->setExtraDelay(ms);
}

void SceneThread::setAutoThrottle(bool on)
{
    m_autoThrottle = on;
    for (const std::shared_ptr<PixelPusher> &record : qAsConst(m_pushers))
        record->autoThrottle = on;
}

void SceneThread::update()
{
    if (m_draining)
        return;
    const QMap<QString, std::shared_ptr<PixelPusher>> registered = m_registry->pushers();
    QMap<QString, std::shared_ptr<PixelPusher>> toStart = registered;
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        if (!m_pushers.contains(it.key()))
            continue;
        // A record flagged changed, or a new record object under the same address, loses its
        // sender and stays in toStart to get a fresh one; clearing the flag lets the next update
        // keep it.
        if (it.value()->isChanged() || m_pushers.value(it.key()) != it.value()) {
            removePusher(it.key());
            it.value()->setChanged(false);
        } else {
            toStart.remove(it.key());
        }
    }
    for (auto it = toStart.cbegin(); it != toStart.cend(); ++it) {
        auto *sender = new CardThread(it.value(), PortHint, m_registry);
        sender->setExtraDelay(m_extraDelay);
        it.value()->autoThrottle = m_autoThrottle;
        // While stopped the sender is only created; start runs it later.
        if (m_running)
            sender->start();
        m_pushers.insert(it.key(), it.value());
        m_senders.insert(it.key(), sender);
    }
}

void SceneThread::retire(CardThread *sender)
{
    if (sender->cancel(m_cancelWaitMs)) {
        delete sender;
        return;
    }
    qWarning().noquote() << QStringLiteral("The pixel sender for %1 did not stop within %2 ms; it is deleted once it "
                                           "has ended.")
                                .arg(sender->record()->macText())
                                .arg(m_cancelWaitMs);
    m_retired.insert(sender);
    connect(sender, &QThread::finished, this, [this, sender] { retiredFinished(sender); }, Qt::QueuedConnection);
    // It may have ended between the wait and the connection.
    if (sender->isFinished())
        retiredFinished(sender);
}

void SceneThread::retiredFinished(CardThread *sender)
{
    if (!m_retired.remove(sender))
        return;
    delete sender;
}
