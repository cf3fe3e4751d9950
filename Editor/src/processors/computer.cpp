#include "processors/computer.h"

#include "processors/parameter.h"
#include "utils/loadreport.h"
#include "utils/recordwriter.h"
#include "utils/variantreader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QtEndian>

#include <algorithm>

namespace {

QHash<QString, Processor *> &registry()
{
    static QHash<QString, Processor *> prototypes;
    return prototypes;
}

// Record sizes as written: the 32-bit layout of the format, little-endian.
constexpr int ComputerHeaderSize = 8;
constexpr int ProcessorHeaderSize = 16;

// A header blob longer than this is not one of ours: the stream is broken.
constexpr quint32 MaxHeaderBytes = 1024;
// Far above anything the editor makes (one processor per type id; a few
// dozen values each), low enough that a broken count cannot run away.
constexpr qint32 MaxChainProcessors = 256;
constexpr qint32 MaxProcessorValues = 4096;

constexpr int MaxHeaderFields = ProcessorHeaderSize / 4;

void writeHeader(RecordWriter &out, std::initializer_list<qint32> fields)
{
    char bytes[MaxHeaderFields * 4];
    char *at = bytes;
    for (qint32 field : fields) {
        qToLittleEndian<qint32>(field, at);
        at += 4;
    }
    out.writeBytes(bytes, uint(at - bytes));
}

// Reads one length-prefixed header into a zeroed block of its own size, so
// that a short record leaves the missing fields 0 and a long one loses its
// tail. *length receives the length found in the stream.
bool readHeader(QDataStream &stream, int size, QByteArray *block, quint32 *length)
{
    quint32 len = 0;
    stream >> len;
    if (len == 0xffffffffu) // a null blob
        len = 0;
    if (stream.status() != QDataStream::Ok || len > MaxHeaderBytes)
        return false;
    QByteArray bytes(int(len), '\0');
    if (stream.readRawData(bytes.data(), int(len)) != int(len))
        return false;
    *block = QByteArray(size, '\0');
    std::copy_n(bytes.constData(), std::min(int(len), size), block->data());
    *length = len;
    return true;
}

qint32 headerField(const QByteArray &block, int index)
{
    return qFromLittleEndian<qint32>(block.constData() + 4 * index);
}

// Reads count saved values that have no parameter to go to, so that the
// entries after them are read from the right place.
bool skipValues(QDataStream &stream, qint32 count)
{
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QVariant discarded;
        readPlainVariant(stream, discarded);
    }
    return stream.status() == QDataStream::Ok;
}

} // namespace

Computer::Computer()
    : Processor(QStringLiteral("chain"), QString(), 0)
{
}

Computer::~Computer() = default;

void Computer::setPrimitive(MapPrimitive *primitive)
{
    Processor::setPrimitive(primitive);
    for (Processor *p : qAsConst(processors))
        p->setPrimitive(primitive);
}

// Every traversal walks a copy of the ordered list taken when it starts
// (implicitly shared, so free), so that a processor added or removed meanwhile
// does not disturb it.

QList<ControlItem> Computer::controlItems(int corner, int sub)
{
    QList<ControlItem> items;
    const QList<Processor *> chain = orderedProcessors;
    for (Processor *p : chain)
        items += p->controlItems(corner, sub);
    return items;
}

void Computer::moveControlItem(const ControlItem &item, double x, double y)
{
    const QList<Processor *> chain = orderedProcessors;
    for (Processor *p : chain)
        p->moveControlItem(item, x, y);
}

void Computer::editControlItem(quintptr a, quintptr b, quintptr c, quintptr d)
{
    const QList<Processor *> chain = orderedProcessors;
    for (Processor *p : chain)
        p->editControlItem(a, b, c, d);
}

void Computer::update()
{
    const QList<Processor *> chain = orderedProcessors;
    for (Processor *p : chain) {
        if (!p->isBypassed())
            p->update();
    }
}

void Computer::afterUpdate()
{
    const QList<Processor *> chain = orderedProcessors;
    for (Processor *p : chain) {
        if (!p->isBypassed())
            p->afterUpdate();
    }
}

void Computer::apply(GridPoints &grid)
{
    applyBefore(nullptr, grid);
}

void Computer::applyBefore(Processor *stop, GridPoints &grid)
{
    const QList<Processor *> chain = orderedProcessors;
    for (Processor *p : chain) {
        if (p == stop)
            break;
        if (!p->isBypassed())
            p->apply(grid);
    }
}

Processor *Computer::clone()
{
    return nullptr;
}

void Computer::registerProcessor(Processor *prototype)
{
    if (prototype)
        registry().insert(prototype->typeId, prototype);
}

Processor *Computer::createProcessor(const QString &typeId)
{
    Processor *prototype = registry().value(typeId);
    return prototype ? prototype->clone() : nullptr;
}

void Computer::updateOrder()
{
    orderedProcessors = processors.values();
    std::stable_sort(orderedProcessors.begin(), orderedProcessors.end(),
                     [](const Processor *a, const Processor *b) { return a->order < b->order; });
}

void Computer::clear()
{
    qDeleteAll(processors);
    processors.clear();
    updateOrder();
}

Processor *Computer::processorByName(const QString &typeId) const
{
    return processors.value(typeId);
}

void Computer::insertProcessor(Processor *processor)
{
    // A second entry of one type id replaces the first; the first is ours to free.
    Processor *previous = processors.value(processor->typeId);
    if (previous && previous != processor)
        delete previous;
    processors.insert(processor->typeId, processor);
}

void Computer::save(QDataStream &stream) const
{
    RecordWriter out(stream);
    save(out);
}

void Computer::save(RecordWriter &out) const
{
    // Written in chain order so that equal chains give equal bytes; readers
    // sort again anyway. The ordered list is current unless a processor was
    // entered without updateOrder(); then the order is taken afresh.
    // Read in place: a copy of the list costs two atomic count changes.
    const bool current = orderedProcessors.size() == processors.size();
    QList<Processor *> sorted;
    if (!current) {
        sorted = processors.values();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Processor *a, const Processor *b) { return a->order < b->order; });
    }
    const QList<Processor *> &chain = current ? orderedProcessors : sorted;
    writeHeader(out, {ComputerHeaderSize, qint32(chain.size())});
    prefetchObjects(chain);
    for (Processor *p : qAsConst(chain))
        prefetchObjects(p->parameters);
    for (Processor *p : qAsConst(chain)) {
        writeHeader(out, {ProcessorHeaderSize, qint32(p->parameters.size()), 0, 0});
        out << p->typeId;
        for (Parameter *parameter : qAsConst(p->parameters))
            parameter->saveTo(out);
    }
}

bool Computer::restoreData(QDataStream &stream, quint32 version)
{
    QByteArray header;
    quint32 length = 0;
    if (!readHeader(stream, ComputerHeaderSize, &header, &length)) {
        qWarning() << "Computer::restoreData - unreadable chain header";
        return false;
    }
    if (length != ComputerHeaderSize)
        qWarning() << "Computer::restoreData - len!=sizeof(ComputerHeader)";
    const qint32 count = headerField(header, 1);
    if (count < 0 || count > MaxChainProcessors) {
        qWarning() << "Computer::restoreData - processor count out of range:" << count;
        return false;
    }

    bool ok = true;
    for (qint32 i = 0; i < count && ok; ++i) {
        QByteArray entry;
        QString typeId;
        ok = readHeader(stream, ProcessorHeaderSize, &entry, &length);
        if (ok) {
            stream >> typeId;
            ok = stream.status() == QDataStream::Ok;
        }
        const qint32 saved = ok ? headerField(entry, 1) : 0;
        if (ok && (saved < 0 || saved > MaxProcessorValues)) {
            qWarning() << "Computer::restoreData - value count out of range:" << saved << "for" << typeId;
            ok = false;
        }
        if (!ok)
            break;

        Processor *processor = createProcessor(typeId);
        if (!processor) {
            qWarning() << "Computer::restoreData - unknown processor" << typeId << "skipped";
            LoadReport::note(QCoreApplication::translate("Computer", "A processor of the unknown kind \"%1\" was left out.")
                                 .arg(typeId.left(80)));
            ok = skipValues(stream, saved);
            continue;
        }
        const qint32 restored = std::min<qint32>(saved, processor->parameters.size());
        for (qint32 k = 0; k < restored; ++k)
            processor->parameters[k]->restore(stream, version);
        ok = skipValues(stream, saved - restored) && stream.status() == QDataStream::Ok;
        if (!ok) {
            delete processor;
            break;
        }
        insertProcessor(processor);
    }
    if (!ok) {
        qWarning() << "Computer::restoreData - chain record is cut short or broken";
        LoadReport::note(QCoreApplication::translate("Computer", "A processor chain is damaged; the processors after "
                                                                 "the damage were left out."));
    }
    updateOrder();
    return ok;
}
