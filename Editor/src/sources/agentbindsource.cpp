#include "sources/agentbindsource.h"

#include "primitives/area.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QDebug>

#include <cstring>

AgentBindSource::AgentBindSource(WorkContext *context, const QString &key)
    : DefaultSource(context, key)
{
    m_position = new SelectorParameter(QStringLiteral("Position:"), true, 0, {QStringLiteral("All")},
                                       [this](const QVariant &) { onPositionChanged(); });
    m_position->setMinimum(0.0);
    m_position->setMaximum(1.0);
    // The press shows the current slice in the chosen position.
    m_position->hasButton = true;
    m_position->buttonText = QStringLiteral("Show in position");
}

AgentBindSource::AgentBindSource(quint32 agentId, WorkContext *context, const QString &name)
    : AgentBindSource(context, context->agentKey + name)
{
    m_agentId = agentId;
}

AgentBindSource::~AgentBindSource()
{
    qDebug() << "AgentBindSource is destroyed: " << key();
    delete m_position;
}

int AgentBindSource::type() const
{
    return AGENT_BIND;
}

quint32 AgentBindSource::agentId()
{
    return m_agentId;
}

QString AgentBindSource::displayName()
{
    return QStringLiteral("External FFGL source");
}

QString AgentBindSource::agentName() const
{
    const QString &agentKey = workContext()->agentKey;
    if (agentKey.isEmpty() || !key().startsWith(agentKey))
        return QString();
    return key().mid(agentKey.size());
}

AreaSource *AgentBindSource::findByKey(SourcesFactory *factory, const QString &key)
{
    if (!factory)
        return nullptr;
    for (AreaSource *source : factory->allSources()) {
        if (source->key() == key)
            return source;
    }
    return nullptr;
}

QStringList AgentBindSource::positionList() const
{
    QStringList list {QStringLiteral("All")};
    if (SourcesFactory *factory = workContext()->sources) {
        for (AreaSource *source : factory->allSources()) {
            if (source->type() != AGENT_BIND)
                continue;
            const QString name = static_cast<AgentBindSource *>(source)->agentName();
            if (!name.isEmpty())
                list.append(name);
        }
    }
    return list;
}

QList<Parameter *> AgentBindSource::parameters()
{
    const QStringList list = positionList();
    // The list is the selector's range; its numeric limits stay 0 and 1.
    if (list != m_position->items)
        m_position->items = list;
    const QString own = agentName();
    const int index = own.isEmpty() ? 0 : qMax(0, list.indexOf(own));
    const QSignalBlocker quiet(m_position);
    m_position->setValueQuietly(index);
    m_position->setDefaultValue(index);
    return {m_position};
}

void AgentBindSource::setAgent(AgentInfo info)
{
    const QString name = info.nameText();
    if (name.isEmpty() || name == m_info.nameText())
        return;
    std::memcpy(&m_info, &info, sizeof(AgentInfo));
    const QString oldKey = key();
    rename(workContext()->agentKey + name, QString());
    workContext()->toolsFocusChanged();
    qDebug() << "Changed source key from " << oldKey << " to" << key();
}

void AgentBindSource::onPositionChanged()
{
    WorkContext *context = workContext();
    Project *project = context->project;
    auto *slice = project ? qobject_cast<Area *>(project->currentPrimitive) : nullptr;
    if (!slice)
        return;
    const QString chosen = m_position->toString();
    AreaSource *next = nullptr;
    if (chosen != QLatin1String("All")) {
        next = findByKey(context->sources, context->agentKey + chosen);
        if (!next)
            return;
    }
    // The slice's present source is usually this one, whose parameter is
    // calling: one more use keeps it whole while the slice lets go of it,
    // and is given back afterwards, so that every switch leaves the counts
    // as a plain rebinding does. With no slice left, the source follows the
    // factory's rule for unused sources (a ghost; this kind is kept so).
    AreaSource *present = slice->source();
    if (present)
        present->acquire();
    slice->setSource(next);
    if (present)
        present->release();
    context->updateCanvas();
}
