/*
 * Keeps two tables per local address: four port slots, and 256 universe entries (16 subnets by 16
 * universes) that point into those slots. Both sit under one recursive lock, so the functions here
 * can call each other while holding it. Devices call prepareAddress first. sendData then looks up
 * the universe's slot, and when there is none, initArtNetSlot takes the lowest free slot, creating
 * and starting the address's node for the first one. sendLast and releaseSlot give a slot up,
 * stopping the node when its last port goes.
 */
#include "pixMapDevices/DMXDevices/artnetnodesmanager.h"

#include "artnet/artnetnode.h"
#include "editorsettings.h"

#include <QDebug>

const char *const ArtNETNodesManager::RefreshRateKey = "ArtNetRefreshRate";

int ArtNETNodesManager::refreshRate()
{
    // Read only when a node is created, so a changed setting reaches nodes made afterwards.
    const QVariant stored = editorSettings().value(QLatin1String(RefreshRateKey));
    if (!stored.isValid())
        return ArtDmxPacer::DefaultRefreshRate;
    bool number = false;
    const int hz = stored.toInt(&number);
    // A stored value that is not a number, or one outside 1 to MaxRefreshRate such as 0, falls
    // back to the default with a warning.
    if (!number || hz < 1 || hz > ArtDmxPacer::MaxRefreshRate) {
        qWarning() << "Art-Net: the refresh rate" << stored.toString() << "is not 1 to" << ArtDmxPacer::MaxRefreshRate
                   << "packets a second;" << ArtDmxPacer::DefaultRefreshRate << "is used";
        return ArtDmxPacer::DefaultRefreshRate;
    }
    return hz;
}

ArtNETNodesManager *ArtNETNodesManager::instance()
{
    // Lives as long as the process: devices may release their ports from
    // destructors that run late.
    static ArtNETNodesManager *manager = new ArtNETNodesManager;
    return manager;
}

void ArtNETNodesManager::prepareAddress(const QString &ip)
{
    QMutexLocker locker(&m_lock);
    // Both tables are made once per address and stay, even after every slot is released.
    // initArtNetSlot calls this while already holding the lock, which works because the lock is
    // recursive.
    if (m_universes.find(ip) == m_universes.end()) {
        UniverseTable table;
        table.fill(nullptr);
        m_universes.emplace(ip, table);
    }
    if (m_slots.find(ip) == m_slots.end()) {
        SlotTable &portSlots = m_slots[ip];
        for (ArtNetNodeSlot &slot : portSlots)
            slot.address = slot.addressAgain = ip;
    }
}

ArtNETNodesManager::ArtNetNodeSlot *ArtNETNodesManager::initArtNetSlot(const QString &ip, int subnet, int universe)
{
    QMutexLocker locker(&m_lock);
    prepareAddress(ip);
    SlotTable &portSlots = m_slots[ip];
    int lowestUsed = -1;
    int chosen = -1;
    // Walking down from slot 3 leaves both at the lowest index: e.g. slots 0 and 2 used and slots
    // 1 and 3 free give chosen 1 and lowestUsed 0. Each free slot's port is set to its own index
    // on the way.
    for (int i = int(portSlots.size()) - 1; i >= 0; --i) {
        if (portSlots[i].node) {
            lowestUsed = i;
        } else {
            portSlots[i].port = quint8(i);
            chosen = i;
        }
    }
    if (chosen < 0) {
        qDebug() << "not supported more then 4 universes on one IP";
        return nullptr;
    }
    ArtNetNodeSlot &slot = portSlots[chosen];
    // The first port of an address creates the node. The node is given the subnet of that first
    // universe only; every port gets its own subnet through setPortAddress below.
    if (lowestUsed < 0) {
        std::shared_ptr<ArtNetNode> node(ArtNetNode::create(QHostAddress(ip)));
        if (!node) {
            qDebug() << "Creating artnet node for" << ip << "is failed";
            return nullptr;
        }
        node->setShortName(QByteArrayLiteral("Orbel-server"));
        node->setLongName(QByteArrayLiteral("Kordalin Orbel pixel server"));
        node->setNodeType(ArtNetNode::Server);
        node->setSubnet(subnet);
        node->setRefreshRate(refreshRate());
        slot.node = node;
        slot.sendLock = std::make_shared<QMutex>();
    } else {
        // Later ports share the node and its send lock with the lowest used slot.
        slot.node = portSlots[lowestUsed].node;
        slot.sendLock = portSlots[lowestUsed].sendLock;
    }
    ArtNetNode *node = slot.node.get();
    // A running node takes the new port as it runs: the other ports' output
    // goes on.
    node->setPortType(slot.port, ArtNetNode::PortCanInput, 0);
    // Each port carries its own subnet: one node serves universes of
    // several subnets on one address.
    node->setPortAddress(slot.port, 0, subnet, universe);
    // When the start fails, the slot is freed again and its universe entry is not set, so the next
    // send tries anew.
    if (!node->start()) {
        qDebug() << "Starting artnet node for" << ip << "is failed";
        slot.node.reset();
        slot.sendLock.reset();
        return nullptr;
    }
    // The entry is subnet * 16 + universe, e.g. subnet 1 and universe 2 give entry 18.
    m_universes[ip][size_t(universeIndex(subnet, universe))] = &slot;
    return &slot;
}

ArtNETNodesManager::ArtNetNodeSlot *ArtNETNodesManager::slotOf(const QString &ip, int subnet, int universe) const
{
    const auto table = m_universes.find(ip);
    // universeIndex masks both values to 0..15, so at() stays inside the 256 entries.
    return table == m_universes.end() ? nullptr : table->second.at(size_t(universeIndex(subnet, universe)));
}

void ArtNETNodesManager::sendData(const QString &ip, int subnet, int universe, const unsigned char *data,
                                  int length, const QHostAddress &destination)
{
    QMutexLocker locker(&m_lock);
    // An address prepareAddress never saw is dropped without a message; devices prepare theirs in
    // resetOutput.
    if (m_universes.find(ip) == m_universes.end())
        return;
    ArtNetNodeSlot *slot = slotOf(ip, subnet, universe);
    if (!slot || !slot->node) {
        slot = initArtNetSlot(ip, subnet, universe);
        if (!slot) {
            qDebug() << "Init artnet node is failed";
            return;
        }
    }
    // The send lock is shared by every port of one node, so sends to different universes on one
    // address reach the node one at a time.
    QMutexLocker sendLocker(slot->sendLock.get());
    slot->node->setDmx(slot->port, length, data, destination);
}

void ArtNETNodesManager::sendLast(const QString &ip, int subnet, int universe, const unsigned char *data,
                                  int length, const QHostAddress &destination)
{
    QMutexLocker locker(&m_lock);
    if (m_universes.find(ip) == m_universes.end())
        return;
    ArtNetNodeSlot *slot = slotOf(ip, subnet, universe);
    if (!slot || !slot->node) {
        // Another interface of the same universe let the slot go (one read
        // by a load, before the one it replaces went): the last frame still
        // goes out, as a send would take the slot again.
        slot = initArtNetSlot(ip, subnet, universe);
        if (!slot)
            return;
    }
    {
        QMutexLocker sendLocker(slot->sendLock.get());
        slot->node->sendDmx(slot->port, length, data, destination);
    }
    // The port is released right after the immediate send, so the node's once-a-second repeat
    // never resends this frame.
    releaseSlot(ip, subnet, universe);
}

void ArtNETNodesManager::releaseSlot(const QString &ip, int subnet, int universe)
{
    QMutexLocker locker(&m_lock);
    auto table = m_universes.find(ip);
    if (table == m_universes.end())
        return;
    ArtNetNodeSlot *slot = table->second.at(size_t(universeIndex(subnet, universe)));
    if (!slot)
        return;
    const SlotTable &portSlots = m_slots[ip];
    // Counted before this slot is freed: a count of 1 means this is the node's last port, so the
    // node is also stopped. The slot then drops its share of the node.
    int used = 0;
    for (const ArtNetNodeSlot &slot : portSlots) {
        if (slot.node)
            ++used;
    }
    if (slot->node) {
        // The port is no longer advertised, nor sent on.
        slot->node->releasePort(slot->port);
        if (used == 1)
            slot->node->stop();
    }
    slot->port = 0;
    slot->node.reset();
    slot->sendLock.reset();
    // Another device of the same universe takes a fresh port on its next send.
    for (ArtNetNodeSlot *&other : table->second) {
        if (other == slot)
            other = nullptr;
    }
}

std::shared_ptr<ArtNetNode> ArtNETNodesManager::nodeOf(const QString &ip) const
{
    QMutexLocker locker(&m_lock);
    const auto portSlots = m_slots.find(ip);
    if (portSlots == m_slots.end())
        return nullptr;
    // All used slots of an address share one node, so the first one found gives the address's
    // node.
    for (const ArtNetNodeSlot &slot : portSlots->second) {
        if (slot.node)
            return slot.node;
    }
    return nullptr;
}

double ArtNETNodesManager::packetRate(const QString &ip, int subnet, int universe) const
{
    QMutexLocker locker(&m_lock);
    const ArtNetNodeSlot *slot = slotOf(ip, subnet, universe);
    return slot && slot->node ? slot->node->packetRate(slot->port) : 0;
}

int ArtNETNodesManager::portOf(const QString &ip, int subnet, int universe) const
{
    QMutexLocker locker(&m_lock);
    const ArtNetNodeSlot *slot = slotOf(ip, subnet, universe);
    return slot && slot->node ? slot->port : -1;
}
