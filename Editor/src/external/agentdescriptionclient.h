#pragma once

#include "external/agentdescription.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

class QSharedMemory;

// The editor's half of the agent table. It never creates the table; it
// attaches to the one the plug-ins made. Safe to use from several threads
// (the agents controller polls it, the agent output asks it before packing).
// Slots whose publishing process is gone are freed as they are met, so a
// crashed plug-in never stays an agent.
class AgentDescriptionClient : public QObject
{
public:
    explicit AgentDescriptionClient(const QString &agentKey, QObject *parent = nullptr);
    ~AgentDescriptionClient() override;

    bool hasAgents();
    // Agent id -> description of every slot in use, in slot order (of two
    // slots with one id the later wins).
    QHash<quint32, AgentInfo> readAgents();
    // The slot carrying the id, or -1.
    int isAgentConnected(quint32 agentId);

private:
    bool attach();
    // Frees the slots of dead publishers; the table lock is held.
    void clearStaleSlots();

    const QString m_agentKey;
    QMutex m_mutex;
    QSharedMemory *m_memory = nullptr;
};
