#pragma once

#include "external/agentdescription.h"
#include "sources/defaultsource.h"

#include <QStringList>

class SelectorParameter;

// The editor's stand-in for the input frame of one plug-in instance (an
// agent, known by its position name). A slice bound to it shows the default
// picture in the editor; its agent id travels in the slice's render
// descriptor, so that only that agent draws the slice (id 0: every agent,
// id -1: none yet). Keyed agent key + agent name. Used on the GUI thread.
class AgentBindSource : public DefaultSource
{
    Q_OBJECT

public:
    static constexpr quint32 Unbound = 0xFFFFFFFFu;

    AgentBindSource(WorkContext *context, const QString &key);
    AgentBindSource(quint32 agentId, WorkContext *context, const QString &name);
    ~AgentBindSource() override;

    int type() const override;
    quint32 agentId() override;
    QList<Parameter *> parameters() override;
    QString displayName() override;

    // Takes a new description when its name is new (and not empty): the
    // source is then re-keyed to agent key + name.
    void setAgent(AgentInfo info);
    void setAgentId(quint32 id) { m_agentId = id; }
    const AgentInfo &agentInfo() const { return m_info; }
    // The agent's name as the key carries it; empty for the default source.
    QString agentName() const;
    // "All", then the names of every agent-bound source, in the factory's order.
    QStringList positionList() const;

private:
    void onPositionChanged();

    quint32 m_agentId = Unbound;
    AgentInfo m_info = AgentInfo::empty();
    SelectorParameter *m_position = nullptr;
};
