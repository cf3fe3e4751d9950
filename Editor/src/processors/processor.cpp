/*
 * Base processor plumbing: the constructor creates the ByPass switch, which the destructor deletes
 * along with every parameter in the list. Clones copy values through copyValuesFrom, and the
 * control-item hooks default to no handles and no effect.
 */
#include "processors/processor.h"

#include "processors/parameter.h"

Processor::Processor(const QString &name, const QString &typeId, int order)
    : order(order)
    , typeId(typeId)
    , bypass(new Parameter(QStringLiteral("ByPass"), Parameter::TYPE_BOOL, true, false, nullptr))
    , name(name)
{
}

Processor::~Processor()
{
    delete bypass;
    deleteParameters();
}

void Processor::deleteParameters()
{
    qDeleteAll(parameters);
    parameters.clear();
}

void Processor::copyValuesFrom(const Processor &other)
{
    bypass->setValueQuietly(other.bypass->value());
    // Copies index by index up to the shorter list, so parameters present on only one side keep
    // their values.
    const int count = qMin(parameters.size(), other.parameters.size());
    for (int i = 0; i < count; ++i)
        parameters[i]->setValueQuietly(other.parameters[i]->value());
}

bool Processor::isBypassed() const
{
    return bypass->toBool();
}

void Processor::setPrimitive(MapPrimitive *primitive)
{
    m_primitive = primitive;
}

QList<ControlItem> Processor::controlItems(int, int)
{
    return {};
}

void Processor::moveControlItem(const ControlItem &, double, double)
{
}

void Processor::editControlItem(quintptr, quintptr, quintptr, quintptr)
{
}
