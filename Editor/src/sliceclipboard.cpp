/*
 * Writes primitives, together with the sources section, or whole masks into two custom clipboard
 * formats, and reads them back. Copy picks the format by edit mode: either slice records that
 * include group members in document draw order, or the masks whose every vertex is selected. A
 * slice paste reads the bytes twice. The first read goes into a throwaway scratch document, and
 * the second goes into the real context only if the first succeeded. The pasted primitives then
 * get fresh ids and unique names before the document adds them. A mask paste reads and checks
 * every figure before appending any of them.
 */
#include "sliceclipboard.h"

#include "canvas.h"
#include "primitives/area.h"
#include "primitives/formatversion.h"
#include "primitives/mapprimitive.h"
#include "primitives/vectorfigure.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "utils/recordio.h"
#include "utils/workcontext.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <memory>

const QString SliceClipboard::SliceFormat = QStringLiteral("application/orbel-slice");
const QString SliceClipboard::MaskFormat = QStringLiteral("application/orbel-mask");
// Both formats begin with this version word; a paste checks it with readableVersion.
const qint32 SliceClipboard::RecordVersion = qint32(FormatVersion::Current);

namespace {

// The smallest primitive entry: its type and the length word of its header.
constexpr qint64 MinPrimitiveBytes = 2 + 4;
// The smallest mask entry: its point count.
constexpr qint64 MinFigureBytes = 4;

QDataStream &prepared(QDataStream &stream)
{
    // A fixed stream version keeps the writer's and the reader's encodings the same whatever the
    // running Qt defaults to.
    stream.setVersion(QDataStream::Qt_5_3);
    return stream;
}

// Versions whose records carry their object type; the clipboard never held
// older ones.
bool readableVersion(qint32 version)
{
    // Both sides are compared as unsigned, so a negative version read from outside bytes is tested
    // as a large number against the same bounds.
    return quint32(version) > FormatVersion::OldSliceLayout && quint32(version) <= FormatVersion::Current;
}

// A name that none of the taken ones is: the name's own number raised until
// it is free ("Member 1" becomes "Member 2"), or a number added to it.
QString freeName(const QString &name, const QSet<QString> &taken)
{
    // An optional prefix ending in a non-digit, then one to nine trailing digits, which always fit
    // in qint64. "Member 1" gives base "Member " and number 1, so the candidate is "Member 2", or
    // "Member 3" if that is taken. "Slice" does not match, so it becomes "Slice 2". "42" has an
    // empty base and gives "43".
    static const QRegularExpression numbered(QStringLiteral("^(.*\\D)?(\\d{1,9})$"));
    const QRegularExpressionMatch match = numbered.match(name);
    const QString base = match.hasMatch() ? match.captured(1) : name + QLatin1Char(' ');
    qint64 number = match.hasMatch() ? match.captured(2).toLongLong() : 1;
    QString candidate;
    do
        candidate = base + QString::number(++number);
    while (taken.contains(candidate));
    return candidate;
}

// Returns false so that callers can return its result directly.
bool refuse(QString *error, const QString &why)
{
    qWarning() << "Paste refused:" << why;
    if (error)
        *error = why;
    return false;
}

// A scratch document with its own sources, for reading bytes through once
// before the real document sees them. A trial document: it has no history,
// so the program's edits never go to it, and its end leaves them where they
// went before.
struct ScratchDocument
{
    // The context member is declared first, so it exists before project and sources take its
    // address, and it is destroyed after both.
    ScratchDocument()
        : project(&context, Project::Trial {})
        , sources(&context, SourcesFactory::Trial {})
    {
        context.project = &project;
        context.sources = &sources;
    }
    ~ScratchDocument()
    {
        // The project is cleared while the context still points at it; only after that are the
        // pointers dropped.
        project.clear();
        context.project = nullptr;
        context.sources = nullptr;
    }

    WorkContext context;
    Project project;
    SourcesFactory sources;
};

QList<VectorFigure> &figuresOf(Area *slice, bool inputSide)
{
    return inputSide ? slice->inFigures : slice->outFigures;
}

// Every path point and both of its handles move by the same vector, so the curve keeps its shape.
void shiftFigure(VectorFigure &figure, const QPointF &shift)
{
    figure.translate(shift);
    for (PathPoint &point : figure.path) {
        point.x += shift.x();
        point.y += shift.y();
        point.inX += shift.x();
        point.inY += shift.y();
        point.outX += shift.x();
        point.outY += shift.y();
    }
}

} // namespace

SliceClipboard::SliceClipboard(WorkContext *context)
    : m_context(context)
{
}

// --- copy ---

QList<MapPrimitive *> SliceClipboard::withMembers(const QList<MapPrimitive *> &selection) const
{
    // A breadth-first walk over the children; the chosen set skips nulls and repeats, so a
    // primitive reached twice is copied once.
    QSet<MapPrimitive *> chosen;
    QList<MapPrimitive *> pending = selection;
    while (!pending.isEmpty()) {
        MapPrimitive *primitive = pending.takeFirst();
        if (!primitive || chosen.contains(primitive))
            continue;
        chosen.insert(primitive);
        pending += primitive->childPrimitives();
    }
    QList<MapPrimitive *> ordered;
    // The output follows the document's order, not the selection order, and it keeps only the
    // primitives that appear in that list.
    for (MapPrimitive *primitive : m_context->project->orderedPrimitives(false)) {
        if (chosen.contains(primitive))
            ordered.append(primitive);
    }
    return ordered;
}

QByteArray SliceClipboard::sliceRecords(const QList<MapPrimitive *> &selection) const
{
    const QList<MapPrimitive *> primitives = withMembers(selection);
    if (primitives.isEmpty())
        return QByteArray();
    // The ids of everything that is copied, used to tell whether a member's group goes along with
    // it.
    QSet<int> ids;
    for (const MapPrimitive *primitive : primitives)
        ids.insert(primitive->id());

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    prepared(out);
    // Layout: the version, then the sources section (or a zero word when there are no sources),
    // then the entry count, then each entry as an int16 type followed by its record.
    out << RecordVersion;
    if (m_context->sources)
        m_context->sources->save(out);
    else
        out << qint32(0);
    out << qint32(primitives.size());
    for (MapPrimitive *primitive : primitives) {
        out << qint16(primitive->objectType);
        // A member without its group would land in the group's space.
        if (primitive->groupId() != -1 && !ids.contains(primitive->groupId()))
            primitive->saveDetached(out);
        else
            primitive->save(out);
    }
    return bytes;
}

QByteArray SliceClipboard::maskRecords(const QList<SelectedPoint> &points, bool inputSide) const
{
    // The distinct selected vertices of each (slice, mask).
    QHash<QPair<MapPrimitive *, int>, QSet<int>> selected;
    for (const SelectedPoint &point : points) {
        if (point.kind == ControlPoint::MaskVertex && point.group >= 0 && qobject_cast<Area *>(point.primitive))
            selected[qMakePair(point.primitive, point.group)].insert(point.index);
    }
    QList<const VectorFigure *> copied;
    for (MapPrimitive *primitive : m_context->project->slices(false)) {
        Area *slice = qobject_cast<Area *>(primitive);
        if (!slice)
            continue;
        const QList<VectorFigure> &figures = figuresOf(slice, inputSide);
        for (int i = 0; i < figures.size(); ++i) {
            const QSet<int> chosen = selected.value(qMakePair(primitive, i));
            // A mask goes only when all of its vertices are selected: a four-point mask with three
            // picked is left out. Empty masks never go.
            if (!figures.at(i).path.isEmpty() && chosen.size() == figures.at(i).path.size())
                copied.append(&figures.at(i));
        }
    }
    if (copied.isEmpty())
        return QByteArray();

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    prepared(out);
    out << RecordVersion << qint32(copied.size());
    for (const VectorFigure *figure : copied)
        figure->save(out);
    return bytes;
}

bool SliceClipboard::copy(Canvas *canvas)
{
    Project *project = m_context->project;
    if (!canvas || !project)
        return false;
    QByteArray bytes;
    QString format;
    // Edit mode 0 copies slices; any other mode copies the masks of the side given by inputMode.
    if (project->editMode == 0) {
        const QSet<MapPrimitive *> selection = canvas->selectedPrimitives(false);
        bytes = sliceRecords(selection.values());
        format = SliceFormat;
    } else {
        bytes = maskRecords(canvas->selectedPoints(), project->inputMode);
        format = MaskFormat;
    }
    if (bytes.isEmpty())
        return false;
    auto *data = new QMimeData;
    data->setData(format, bytes);
    // The clipboard takes ownership of the QMimeData.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    return true;
}

// --- paste ---

bool SliceClipboard::readSlices(QDataStream &in, WorkContext *target, QList<MapPrimitive *> *read,
                                QString *error) const
{
    qint32 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || !readableVersion(version))
        return refuse(error, QStringLiteral("the slices are of version %1, which this editor does not read")
                                 .arg(version, 0, 16));
    // On the scratch pass the sources section is only skipped. On the real pass the sources are
    // added, and loadsOnPaste decides which of them start loading at once.
    const bool scratch = target != m_context;
    const bool sourcesRead = scratch ? target->sources->skipSection(in, quint32(version))
                                     : target->sources->restoreAdding(in, quint32(version), &loadsOnPaste);
    if (!sourcesRead)
        return refuse(error, QStringLiteral("the media sources that come with the slices are damaged"));

    qint32 count = 0;
    in >> count;
    // A count below 1 is refused, as is one that RecordIO::countFits turns down against the
    // smallest entry size.
    if (in.status() != QDataStream::Ok || count < 1 || !RecordIO::countFits(in, count, MinPrimitiveBytes))
        return refuse(error, QStringLiteral("the slice count %1 does not fit the data").arg(count));

    for (qint32 i = 0; i < count; ++i) {
        qint16 type = 0;
        in >> type;
        // The unique_ptr owns the new primitive until it is appended, so an early return frees it.
        std::unique_ptr<MapPrimitive> primitive;
        if (in.status() == QDataStream::Ok)
            primitive.reset(target->project->restorePrimitiveByObjectType(ushort(type), in, quint32(version)));
        // On any failure every entry read so far is deleted and the list emptied, so the caller
        // has nothing left to clean up.
        if (!primitive || in.status() != QDataStream::Ok) {
            qDeleteAll(*read);
            read->clear();
            // The message is "damaged" when a primitive came back or the stream broke; it is
            // "unknown type" only when the stream is fine but no primitive was made.
            return refuse(error, primitive || in.status() != QDataStream::Ok
                                     ? QStringLiteral("entry %1 of %2 is cut short or damaged").arg(i + 1).arg(count)
                                     : QStringLiteral("entry %1 of %2 has the unknown type %3")
                                           .arg(i + 1)
                                           .arg(count)
                                           .arg(type));
        }
        read->append(primitive.release());
    }
    return true;
}

void SliceClipboard::renewIds(const QList<MapPrimitive *> &pasted) const
{
    // Each primitive takes a new id from nextId, and the map keeps the first new id for each old
    // one. Old ids 5 and 7 that became 20 and 21 turn group 5 into 20.
    QHash<int, int> renewed;
    for (MapPrimitive *primitive : pasted) {
        const int fresh = m_context->nextId();
        if (!renewed.contains(primitive->id()))
            renewed.insert(primitive->id(), fresh);
        primitive->setId(fresh);
    }
    for (MapPrimitive *primitive : pasted) {
        // A group that was not pasted maps to -1, so its member becomes ungrouped.
        primitive->setGroupId(renewed.value(primitive->groupId(), -1));
        QList<int> children;
        for (int child : primitive->childIds()) {
            if (renewed.contains(child))
                children.append(renewed.value(child));
        }
        primitive->setChildIds(children);
    }
}

void SliceClipboard::renameRepeats(const QList<MapPrimitive *> &pasted) const
{
    // Every name in the document is reserved, and each pasted name is added as it is settled, so
    // two pasted primitives with the same name end up differing.
    QSet<QString> taken;
    for (const MapPrimitive *primitive : qAsConst(m_context->project->primitives))
        taken.insert(primitive->name);
    for (MapPrimitive *primitive : pasted) {
        // The document names its top-level slices by their place.
        const bool namedByPlace = primitive->groupId() == -1 && primitive->objectType == MapPrimitive::ObjectArea;
        if (!namedByPlace && taken.contains(primitive->name))
            primitive->name = freeName(primitive->name, taken);
        taken.insert(primitive->name);
    }
}

bool SliceClipboard::pasteSlices(const QByteArray &bytes, QString *error, QList<MapPrimitive *> *pasted)
{
    if (!m_context->project || !m_context->sources)
        return refuse(error, QStringLiteral("there is no document to paste into"));
    {
        // Read through once in a scratch document: the open one changes
        // only when every entry reads.
        ScratchDocument scratch;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        prepared(in);
        QList<MapPrimitive *> read;
        const bool whole = readSlices(in, &scratch.context, &read, error);
        qDeleteAll(read);
        if (!whole)
            return false;
    }

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    prepared(in);
    QList<MapPrimitive *> read;
    if (!readSlices(in, m_context, &read, error))
        return false;
    // Ids and names are settled before addPrimitives, so the document never holds the old ids or
    // repeated names.
    renewIds(read);
    renameRepeats(read);
    m_context->project->addPrimitives(read);
    for (MapPrimitive *primitive : read) {
        primitive->afterRestore();
        primitive->invalidate();
    }
    // The caller receives the same pointers that were handed to the document.
    if (pasted)
        *pasted = read;
    return true;
}

bool SliceClipboard::pasteMasks(const QByteArray &bytes, Area *slice, bool inputSide, const QPointF &shift,
                                QString *error)
{
    if (!slice)
        return false;
    QDataStream in(bytes);
    prepared(in);
    qint32 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || !readableVersion(version))
        return refuse(error, QStringLiteral("the masks are of version %1, which this editor does not read")
                                 .arg(version, 0, 16));
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count < 1 || !RecordIO::countFits(in, count, MinFigureBytes))
        return refuse(error, QStringLiteral("the mask count %1 does not fit the data").arg(count));
    QList<VectorFigure> figures;
    // All figures are read into a local list first; a refusal returns before the slice is touched.
    for (qint32 i = 0; i < count; ++i) {
        VectorFigure figure;
        if (!figure.restore(in, quint32(version)) || in.status() != QDataStream::Ok)
            return refuse(error, QStringLiteral("mask %1 of %2 is cut short or damaged").arg(i + 1).arg(count));
        if (figure.path.isEmpty())
            return refuse(error, QStringLiteral("mask %1 of %2 has no points").arg(i + 1).arg(count));
        shiftFigure(figure, shift);
        figures.append(figure);
    }
    // The masks are appended on the side chosen by inputSide; the slice's existing masks stay.
    figuresOf(slice, inputSide) += figures;
    slice->invalidate();
    m_context->project->addHistoryState();
    return true;
}

bool SliceClipboard::paste(Canvas *canvas, QString *error)
{
    return paste(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard), canvas, error);
}

bool SliceClipboard::paste(const QMimeData *data, Canvas *canvas, QString *error)
{
    Project *project = m_context->project;
    // When there is no data or no document the result is true: nothing to paste is not a refusal.
    if (!data || !project)
        return true;
    // When both formats are present, the slice format wins.
    if (data->hasFormat(SliceFormat))
        return pasteSlices(data->data(SliceFormat), error);
    if (!data->hasFormat(MaskFormat))
        return true;
    Area *slice = qobject_cast<Area *>(project->currentPrimitive);
    if (!slice)
        return true;
    // Ten canvas pixels right and down, so that the copy shows beside its original.
    QPointF shift(0, 0);
    // For scaleX 2 the shift is 5 document units, which shows as ten pixels. A zero scale leaves
    // the shift at zero instead of dividing by it.
    if (canvas && canvas->scaleX != 0 && canvas->scaleY != 0)
        shift = QPointF(10.0 / canvas->scaleX, 10.0 / canvas->scaleY);
    if (!pasteMasks(data->data(MaskFormat), slice, project->inputMode, shift, error))
        return false;
    if (canvas)
        canvas->requestRepaint();
    m_context->toolsFocusChanged();
    return true;
}

bool SliceClipboard::loadsOnPaste(const AreaSource *source)
{
    switch (source->type()) {
    case AreaSource::IMAGE:
    case AreaSource::COLOR_GEN:
    case AreaSource::SPOUT:
        return true;
    case AreaSource::MOVIE: {
        // A location with a scheme is a stream or a capture device.
        const QString path = source->path();
        return QUrl(path).scheme().size() <= 1 && QFileInfo(path).isFile();
    }
    default:
        return false;
    }
}
