#pragma once

#include "external/agentdescription.h"

#include <QObject>
#include <QString>

class QSharedMemory;

// The plug-in's half of the agent table: one server per plug-in instance,
// used on one thread. It takes a slot at its first publication, rewrites it
// at every later one and frees it when it closes. A slot left by an agent
// whose process is gone counts as free.
class AgentDescriptionServer : public QObject
{
public:
    AgentDescriptionServer(const QString &agentKey, quint32 agentId, QObject *parent = nullptr);
    ~AgentDescriptionServer() override;

    // Attaches to the table, creating and zeroing it when there is none.
    // False when it can be neither attached nor created, or the key is not
    // a valid agent key.
    bool open();
    // Takes a slot (the preferred one when free, else the lowest free one);
    // the table lock must be held. -1 when all slots are taken.
    int takeSlot(int preferred, const AgentInfo &info);
    // Copies the info into the agent's slot, taking one first if needed.
    void publish(const AgentInfo &info);
    void releaseSlot();
    void close();

    int ownSlot() const { return m_slot; }
    quint32 agentId() const { return m_agentId; }

private:
    AgentSlot *table();

    const QString m_agentKey;
    const quint32 m_agentId;
    QSharedMemory *m_memory = nullptr;
    int m_slot = -1;
};
