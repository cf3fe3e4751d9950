#pragma once

#include "external/agentdescription.h"

#include <QHash>
#include <QThread>

#include <atomic>
#include <memory>

class AgentBindSource;
class AgentDescriptionClient;
class AreaSource;
class WorkContext;

// Watches the agent table of the editor's agent key every 50 ms and keeps
// the model in step with it: one agent-bound source per published agent,
// named after the agent, and a target size equal to the largest agent
// viewport. The table is read on the controller's thread; every change of
// the model it derives is queued to the GUI thread, where the canvas and
// the agent output use the same objects.
class AgentsController : public QThread
{
    Q_OBJECT

public:
    // once: end after the first poll that finds an agent (headless load).
    AgentsController(WorkContext *context, bool once);
    ~AgentsController() override;

    // Clears the run flag and waits up to 2000 ms for the thread.
    void stop();
    bool isRunFlagSet() const { return m_run.load(); }
    AgentDescriptionClient *client() const { return m_client.get(); }

    // GUI thread: agent id -> agent-bound source, of the sources whose id
    // names an agent (the later in the factory's order wins).
    static QHash<quint32, AgentBindSource *> agentBindings(WorkContext *context);
    // GUI thread: the description to take input-texture ratios from; false
    // when there is none.
    static bool currentAgentInfo(WorkContext *context, AgentInfo *info);
    // GUI thread: one poll's result applied to the model.
    static void applyAgents(WorkContext *context, const QHash<quint32, AgentInfo> &agents);
    static void newAgentBind(WorkContext *context, quint32 agentId, const AgentInfo &info);
    static void removeAgentBind(WorkContext *context, AreaSource *source);

    // Largest side the target size takes from an agent viewport.
    static constexpr int MaxTargetSide = 16384;

protected:
    void run() override;

private:
    WorkContext *const m_context;
    const bool m_once;
    std::atomic<bool> m_run {false};
    std::unique_ptr<AgentDescriptionClient> m_client;
};
