/*
 * Publishes one plug-in instance's description into the agent table. publish opens the table
 * lazily. Under the table lock it checks that its remembered slot still carries its id, takes a
 * new slot when it does not, copies the info and stamps the owner. releaseSlot wipes the slot only
 * while it still carries this agent's id, and close releases the slot before detaching, because
 * releasing needs the attached segment.
 */
#include "external/agentdescriptionserver.h"

#include "sharedmemory/sharedblock.h"
#include "winapi/namedobjectkey.h"

#include <QDebug>
#include <QSharedMemory>

#include <cstring>

AgentDescriptionServer::AgentDescriptionServer(const QString &agentKey, quint32 agentId, QObject *parent)
    : QObject(parent)
    , m_agentKey(agentKey)
    , m_agentId(agentId)
{
}

AgentDescriptionServer::~AgentDescriptionServer()
{
    close();
}

AgentSlot *AgentDescriptionServer::table()
{
    return static_cast<AgentSlot *>(m_memory->data());
}

bool AgentDescriptionServer::open()
{
    // The key is checked before any QSharedMemory object is built from it.
    if (!isSafeNamedObjectKey(m_agentKey)) {
        qWarning() << "Agent key refused for the agent table:" << m_agentKey;
        return false;
    }
    if (!m_memory)
        m_memory = new QSharedMemory(agenttable::tableKey(m_agentKey));
    QString error;
    const sharedblock::Opened opened = sharedblock::attachOrCreate(*m_memory, agenttable::TableBytes, &error);
    if (opened == sharedblock::Opened::Failed) {
        qWarning() << "The agent table cannot be opened:" << error;
        return false;
    }
    // Only the process that created the segment zeroes it; an attacher keeps the slots other
    // agents already hold. The zeroing is done under the table lock.
    if (opened == sharedblock::Opened::Created) {
        SharedLock lock(*m_memory);
        if (lock)
            std::memset(m_memory->data(), 0, size_t(agenttable::TableBytes));
    }
    return true;
}

int AgentDescriptionServer::takeSlot(int preferred, const AgentInfo &info)
{
    Q_UNUSED(info)
    AgentSlot *table = this->table();
    // A slot whose publisher is gone (crashed without releasing it) is free.
    auto isFree = [table](int i) { return table[i].inUse == 0 || !agenttable::ownerAlive(table[i].info); };
    int chosen = -1;
    // A preferred index outside 0..31 is ignored. For example, preferred 5 with slots 0, 1 and 5
    // taken gives 2, and publish's -1 goes straight to the scan.
    if (preferred >= 0 && preferred < agenttable::SlotCount && isFree(preferred))
        chosen = preferred;
    for (int i = 0; chosen < 0 && i < agenttable::SlotCount; ++i) {
        if (isFree(i))
            chosen = i;
    }
    if (chosen < 0) {
        qWarning() << "Not enough of agent's slots";
        return -1;
    }
    // Wiping the slot drops whatever a dead owner left. The stamp then marks this process as the
    // owner, so the slot is not taken for stale before publish fills it.
    std::memset(&table[chosen], 0, sizeof(AgentSlot));
    table[chosen].inUse = 1;
    table[chosen].agentId = m_agentId;
    agenttable::stampOwner(table[chosen].info);
    m_slot = chosen;
    return chosen;
}

void AgentDescriptionServer::publish(const AgentInfo &info)
{
    if (!m_memory || !m_memory->isAttached()) {
        if (!open())
            return;
    }
    SharedLock lock(*m_memory);
    if (!lock)
        return;
    // Another process may have taken our slot for stale and handed it on.
    if (m_slot >= 0 && (table()[m_slot].inUse == 0 || table()[m_slot].agentId != m_agentId))
        m_slot = -1;
    if (m_slot < 0)
        takeSlot(-1, info);
    if (m_slot < 0)
        return;
    AgentInfo &stored = table()[m_slot].info;
    // The copy overwrites the owner fields that takeSlot stamped with the caller's values, so the
    // stamp is applied again after it.
    std::memcpy(&stored, &info, sizeof(AgentInfo));
    agenttable::stampOwner(stored);
}

void AgentDescriptionServer::releaseSlot()
{
    if (!m_memory || !m_memory->isAttached() || m_slot < 0)
        return;
    SharedLock lock(*m_memory);
    if (!lock)
        return;
    AgentSlot &own = table()[m_slot];
    // The id check keeps this server from wiping a slot that was freed as stale and handed to
    // another agent. The index is forgotten either way.
    if (own.agentId == m_agentId)
        std::memset(&own, 0, sizeof(AgentSlot));
    m_slot = -1;
}

void AgentDescriptionServer::close()
{
    if (!m_memory)
        return;
    releaseSlot();
    sharedblock::close(m_memory);
    m_memory = nullptr;
}
