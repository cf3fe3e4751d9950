#pragma once

#include "processors/processor.h"

#include <QDataStream>
#include <QHash>

class RecordWriter;

// The processor chain of a primitive: at most one processor per type id, run
// in ascending order. Also the process-wide registry of processor prototypes
// from which chains get new processors by type id.
class Computer : public Processor
{
public:
    Computer();
    // Frees the table and the list, not the processors: the owner calls
    // clear() first.
    ~Computer() override;

    void setPrimitive(MapPrimitive *primitive) override;
    QList<ControlItem> controlItems(int corner, int sub) override;
    void moveControlItem(const ControlItem &item, double x, double y) override;
    void editControlItem(quintptr a, quintptr b, quintptr c, quintptr d) override;
    void update() override;
    void afterUpdate() override;
    void apply(GridPoints &grid) override;
    // A chain is not a prototype: null.
    Processor *clone() override;

    // Applies the processors in chain order up to, not including, stop.
    void applyBefore(Processor *stop, GridPoints &grid);

    // A second prototype of the same type id replaces the first. Prototypes
    // live for the whole process.
    static void registerProcessor(Processor *prototype);
    // A clone of the prototype registered under typeId; null when none is.
    static Processor *createProcessor(const QString &typeId);

    void updateOrder();
    void clear();
    Processor *processorByName(const QString &typeId) const;

    void save(QDataStream &stream) const;
    void save(RecordWriter &out) const;
    // Reads a saved chain into this (cleared) chain. Entries whose type id is
    // not registered are read past and dropped. Returns false when the data
    // is broken (a count out of range or a short stream); what was read
    // before stays in the chain.
    bool restoreData(QDataStream &stream, quint32 version);

    // Keyed by type id; owned.
    QHash<QString, Processor *> processors;
    // The same processors by ascending order.
    QList<Processor *> orderedProcessors;

private:
    void insertProcessor(Processor *processor);
};
