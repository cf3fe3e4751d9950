/*
 * Finds or adds a processor in a primitive's chain by type id: an existing one is returned;
 * otherwise a clone of the registered prototype is entered under its own type id, bound to the
 * chain's primitive, and the chain reordered.
 */
#include "tools/chainprocessor.h"

#include "primitives/mapprimitive.h"
#include "processors/computer.h"

#include <QDebug>

Processor *chainProcessor(MapPrimitive *primitive, const QString &typeId)
{
    Computer &chain = primitive->chain;
    if (Processor *existing = chain.processorByName(typeId))
        return existing;
    Processor *processor = Computer::createProcessor(typeId);
    if (!processor) {
        qWarning() << "chainProcessor: no processor is registered as" << typeId;
        return nullptr;
    }
    chain.processors.insert(processor->typeId, processor);
    if (chain.primitive())
        processor->setPrimitive(chain.primitive());
    chain.updateOrder();
    return processor;
}
