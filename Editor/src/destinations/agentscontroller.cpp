/*
 * Keeps the model's agent-bound sources and target size in step with the agent table. run polls
 * the table on the controller thread and queues each non-empty result to the context's thread.
 * There applyAgents updates matching sources, adds sources for new agents through newAgentBind,
 * removes those whose agent left through removeAgentBind, and sets the target size.
 */
#include "destinations/agentscontroller.h"

#include "external/agentdescriptionclient.h"
#include "primitives/area.h"
#include "project.h"
#include "sources/agentbindsource.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QMetaObject>
#include <QSet>

namespace {

constexpr unsigned long PollMs = 50;

} // namespace

AgentsController::AgentsController(WorkContext *context, bool once)
    : m_context(context)
    , m_once(once)
    , m_client(std::make_unique<AgentDescriptionClient>(context->agentKey))
{
}

AgentsController::~AgentsController()
{
    stop();
}

void AgentsController::stop()
{
    // Clearing the flag ends the loop at its next check, within one 50 ms sleep; a thread still
    // running after 2000 ms is only logged.
    m_run.store(false);
    if (isRunning() && !wait(2000))
        qWarning() << "The agents controller did not end within 2000 ms";
}

void AgentsController::run()
{
    m_run.store(true);
    while (m_run.load()) {
        // An empty table queues nothing, so the model keeps its sources until a poll finds agents
        // again.
        const QHash<quint32, AgentInfo> agents = m_client->readAgents();
        if (!agents.isEmpty()) {
            // The model belongs to the GUI thread: the poll's result goes there.
            WorkContext *context = m_context;
            // The hash is captured by value, so the queued call works on its own copy in the
            // context's thread.
            QMetaObject::invokeMethod(
                context, [context, agents] { applyAgents(context, agents); }, Qt::QueuedConnection);
            if (m_once)
                break;
        }
        msleep(PollMs);
    }
}

QHash<quint32, AgentBindSource *> AgentsController::agentBindings(WorkContext *context)
{
    QHash<quint32, AgentBindSource *> bindings;
    if (!context->sources)
        return bindings;
    for (AreaSource *source : context->sources->allSources()) {
        // Skips sources that are not agent-bound or whose id names no agent; insert replaces an
        // earlier source that has the same id.
        if (source->type() != AreaSource::AGENT_BIND || !agenttable::isAgentId(source->agentId()))
            continue;
        if (auto *agentSource = qobject_cast<AgentBindSource *>(source))
            bindings.insert(source->agentId(), agentSource);
    }
    return bindings;
}

bool AgentsController::currentAgentInfo(WorkContext *context, AgentInfo *info)
{
    Project *project = context->project;
    if (!project)
        return false;
    // Uses the current primitive if it is a slice, else the first slice of the list.
    auto *slice = qobject_cast<Area *>(project->currentPrimitive);
    if (!slice) {
        const QList<MapPrimitive *> slices = project->slices(false);
        slice = slices.isEmpty() ? nullptr : qobject_cast<Area *>(slices.first());
    }
    if (slice && slice->source() && agenttable::isAgentId(slice->source()->agentId())) {
        if (auto *agentSource = qobject_cast<AgentBindSource *>(slice->source())) {
            *info = agentSource->agentInfo();
            return true;
        }
    }
    // Falls back to the first agent-bound source with an agent id, in the factory's order.
    const QList<AreaSource *> sources = context->sources ? context->sources->allSources() : QList<AreaSource *>();
    for (AreaSource *source : sources) {
        if (source->type() == AreaSource::AGENT_BIND && agenttable::isAgentId(source->agentId())) {
            if (auto *agentSource = qobject_cast<AgentBindSource *>(source)) {
                *info = agentSource->agentInfo();
                return true;
            }
        }
    }
    return false;
}

void AgentsController::applyAgents(WorkContext *context, const QHash<quint32, AgentInfo> &agents)
{
    if (!context->sources || !context->project)
        return;
    const QHash<quint32, AgentBindSource *> bindings = agentBindings(context);
    // Starts with every bound source; each one the table matches is taken out, and the rest are
    // removed after the loop.
    QSet<AreaSource *> stale;
    for (AgentBindSource *source : bindings)
        stale.insert(source);

    qint64 keptArea = 0;
    int keptWidth = 0;
    int keptHeight = 0;
    for (auto it = agents.constBegin(); it != agents.constEnd(); ++it) {
        const AgentInfo &info = it.value();
        // From another process: computed wide, so no viewport overflows.
        const qint64 width = qint64(info.viewportLastX) - info.viewportX + 1;
        const qint64 height = qint64(info.viewportLastY) - info.viewportY + 1;
        // The strict comparison keeps the first viewport met among those of equal area, in the
        // hash's order.
        if (width > 0 && height > 0 && width * height > keptArea) {
            keptArea = width * height;
            // The sides are capped at MaxTargetSide only after the area comparison, which uses the
            // full sides.
            keptWidth = int(qMin<qint64>(width, MaxTargetSide));
            keptHeight = int(qMin<qint64>(height, MaxTargetSide));
        }
        AgentBindSource *bound = bindings.value(it.key());
        if (!bound) {
            newAgentBind(context, it.key(), info);
        } else {
            bound->setAgent(info);
            stale.remove(bound);
        }
    }
    for (AreaSource *source : stale)
        removeAgentBind(context, source);

    if (keptWidth > 0 && keptHeight > 0) {
        // A maxTextureSize of 0 or less sets no cap.
        if (context->maxTextureSize > 0) {
            keptWidth = qMin(keptWidth, context->maxTextureSize);
            keptHeight = qMin(keptHeight, context->maxTextureSize);
        }
        const QSize size(keptWidth, keptHeight);
        if (size != context->project->targetSize)
            context->project->setTargetSize(size);
    }
}

void AgentsController::newAgentBind(WorkContext *context, quint32 agentId, const AgentInfo &info)
{
    const QString name = info.nameText();
    qDebug() << "New agent request for:" << agentId << " name: '" << name;
    // Sources are found by the agent key followed by the agent's name.
    const QString key = context->agentKey + name;
    AreaSource *existing = context->sources->findByKey(key);
    auto *agentSource = qobject_cast<AgentBindSource *>(existing);
    // A source with this key that is not agent-bound also blocks the new binding.
    if (existing && (!agentSource || agenttable::isAgentId(existing->agentId())))
        return; // another agent of this name is bound already
    if (agentSource) {
        // An unbound source of this name is reused and takes the new id.
        agentSource->setAgentId(agentId);
        qDebug() << "    Already exists binding source with key: '" << key << "'";
    } else {
        agentSource = new AgentBindSource(agentId, context, name);
        qDebug() << "    Create new binding source with key: '" << key << "'";
    }
    agentSource->setAgent(info);
    context->toolsFocusChanged();
    context->updateCanvas();
}

void AgentsController::removeAgentBind(WorkContext *context, AreaSource *source)
{
    // Sources whose id names no agent are left in place.
    if (!agenttable::isAgentId(source->agentId()))
        return;
    qDebug() << "Remove bind:" << source->agentId();
    emit source->selfRemove();
    context->toolsFocusChanged();
}
