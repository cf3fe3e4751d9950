/*
 * Keeps the editor's view of the agent table. Each public query takes the client's mutex, attaches
 * on first use to a segment a plug-in already created, holds the shared table lock, frees the
 * slots of dead publishers and then scans all 32 slots. The QSharedMemory object is made once and
 * reused across polls. When attaching or locking fails, each query reports no agents: false, an
 * empty hash or -1.
 */
#include "external/agentdescriptionclient.h"

#include "sharedmemory/sharedblock.h"
#include "winapi/namedobjectkey.h"

#include <QDebug>
#include <QSharedMemory>

#include <cstring>

AgentDescriptionClient::AgentDescriptionClient(const QString &agentKey, QObject *parent)
    : QObject(parent)
    , m_agentKey(agentKey)
{
}

AgentDescriptionClient::~AgentDescriptionClient()
{
    sharedblock::close(m_memory);
}

bool AgentDescriptionClient::attach()
{
    // Once attached, the segment stays attached, so repeated polls skip the key check and the
    // attach.
    if (m_memory && m_memory->isAttached())
        return true;
    // A refused key fails before any shared-memory object exists, so every later query also
    // reports no agents.
    if (!isSafeNamedObjectKey(m_agentKey))
        return false;
    if (!m_memory)
        m_memory = new QSharedMemory(agenttable::tableKey(m_agentKey));
    // Read-write: a slot left by a crashed plug-in is freed by whoever meets it.
    return sharedblock::attachExisting(*m_memory, agenttable::TableBytes);
}

void AgentDescriptionClient::clearStaleSlots()
{
    auto *table = static_cast<AgentSlot *>(m_memory->data());
    for (int i = 0; i < agenttable::SlotCount; ++i) {
        if (table[i].inUse != 0 && !agenttable::ownerAlive(table[i].info)) {
            qDebug() << "Agent" << table[i].agentId << "in slot" << i << "is gone; its slot is freed";
            // Zeroing the whole slot sets inUse to 0, so the scan that follows under the same lock
            // skips it, and a server's takeSlot sees it as free.
            std::memset(&table[i], 0, sizeof(AgentSlot));
        }
    }
}

bool AgentDescriptionClient::hasAgents()
{
    QMutexLocker guard(&m_mutex);
    if (!attach())
        return false;
    SharedLock lock(*m_memory);
    if (!lock)
        return false;
    // Freeing stale slots before the scan means a crashed plug-in's slot is never reported as an
    // agent.
    clearStaleSlots();
    const auto *table = static_cast<const AgentSlot *>(m_memory->constData());
    for (int i = 0; i < agenttable::SlotCount; ++i) {
        if (table[i].inUse != 0)
            return true;
    }
    return false;
}

QHash<quint32, AgentInfo> AgentDescriptionClient::readAgents()
{
    QHash<quint32, AgentInfo> agents;
    QMutexLocker guard(&m_mutex);
    if (!attach())
        return agents;
    SharedLock lock(*m_memory);
    if (!lock)
        return agents;
    clearStaleSlots();
    const auto *table = static_cast<const AgentSlot *>(m_memory->constData());
    for (int i = 0; i < agenttable::SlotCount; ++i) {
        if (table[i].inUse != 0)
            agents.insert(table[i].agentId, table[i].info);
    }
    return agents;
}

int AgentDescriptionClient::isAgentConnected(quint32 agentId)
{
    QMutexLocker guard(&m_mutex);
    if (!attach()) {
        qDebug() << "Not found agents";
        return -1;
    }
    SharedLock lock(*m_memory);
    if (!lock)
        return -1;
    clearStaleSlots();
    const auto *table = static_cast<const AgentSlot *>(m_memory->constData());
    for (int i = 0; i < agenttable::SlotCount; ++i) {
        // The first matching slot wins: an id found in slots 3 and 7 gives 3.
        if (table[i].inUse != 0 && table[i].agentId == agentId)
            return i;
    }
    return -1;
}
