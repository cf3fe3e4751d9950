// The project body, its file envelope and the load and save entry points.

#include "project.h"

#include "history.h"
#include "kinect/kinectgroupprimitives.h"
#include "kinect/kinectslice.h"
#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/groupprimitives.h"
#include "primitives/mapprimitive.h"
#include "primitives/matrixsensor.h"
#include "sources/areasourcesgroup.h"
#include "sources/sourcesfactory.h"
#include "utils/atomicfile.h"
#include "utils/damagedname.h"
#include "utils/loadedvalues.h"
#include "utils/loadreport.h"
#include "utils/prompt.h"
#include "utils/recordwriter.h"
#include "utils/variantreader.h"
#include "utils/workcontext.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Offsets of the fields of the file header record.
enum HeaderField {
    HeaderSize = 0,
    HeaderIdCounter = 4,
    HeaderCount = 8,
    HeaderReserved = 12,
    HeaderFlags = 16,
    HeaderWidth = 20,
    HeaderHeight = 24,
};

const QString volumeKey = QStringLiteral("GVOL");
const QString opacityKey = QStringLiteral("GOPCTY");
const QString propertiesKey = QStringLiteral("PTYS");

// The smallest entry of a named-block table: an empty key and empty bytes.
constexpr qint64 MinTableEntryBytes = 8;

struct FileHeader
{
    char bytes[Project::FileHeaderSize] = {};

    qint32 field(int offset) const { return qFromLittleEndian<qint32>(bytes + offset); }
    void setField(int offset, qint32 value) { qToLittleEndian<qint32>(value, bytes + offset); }
};

QDataStream &prepared(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_5_3);
    return stream;
}

// The kinds a file may hold, this editor's or not.
bool isKnownObjectType(qint16 code)
{
    switch (code) {
    case MapPrimitive::ObjectArea:
    case MapPrimitive::ObjectMatrixSensor:
    case MapPrimitive::ObjectLineSensor:
    case MapPrimitive::ObjectAutoMapSensor:
    case MapPrimitive::ObjectGroup:
    case MapPrimitive::ObjectKinectGroup:
    case MapPrimitive::ObjectKinectSlice:
        return true;
    default:
        return false;
    }
}

qint64 bytesLeft(const QDataStream &stream)
{
    const QIODevice *device = stream.device();
    return device ? device->bytesAvailable() : 0;
}

} // namespace

// --- the body ---

void Project::writeFileHeader(QDataStream &stream, int recordCount) const
{
    FileHeader header;
    header.setField(HeaderSize, FileHeaderSize);
    header.setField(HeaderIdCounter, idCounter);
    header.setField(HeaderCount, recordCount);
    header.setField(HeaderReserved, 0);
    header.setField(HeaderFlags, qint32(flags()));
    header.setField(HeaderWidth, targetSize.width());
    header.setField(HeaderHeight, targetSize.height());
    stream.writeBytes(header.bytes, FileHeaderSize);
}

void Project::save(QDataStream &stream, bool snapshot)
{
    // The header counts exactly the records that follow: primitives that no
    // walk from the draw order reaches (members of a deleted group) are not
    // written, so they are not counted either.
    const QList<MapPrimitive *> records = orderedPrimitives(false);
    writeFileHeader(stream, records.size());
    stream << backgroundImage;
    if (m_context && m_context->sources) {
        m_context->sources->save(stream);
    } else {
        stream << qint32(0);
    }
    {
        // One writer for all records: a slice's record is a few hundred
        // bytes, and each hand-over to the stream costs a call chain of its own.
        RecordWriter out(stream);
        for (MapPrimitive *primitive : records) {
            out << qint16(primitive->objectType);
            primitive->writeRecord(out);
        }
    }
    if (!snapshot) {
        properties.insert(propertiesKey, propertiesBlock());
        writeTable(stream, properties);
    }
}

bool Project::restore(QDataStream &stream, quint32 version, bool snapshot)
{
    bool whole = true;
    // The slices about to go must not take their media with them: the body
    // read next binds its slices to the same source objects by key and id.
    QList<AreaSource *> held;
    // Media that a deletion stopped play on when an undo or redo brings
    // their slices back.
    QList<QPointer<AreaSource>> stopped;
    if (!m_trial && m_context->sources) {
        held = m_context->sources->holdInUse();
        if (snapshot)
            stopped = m_context->sources->ghostsThatPlayed();
    }
    {
        const QSignalBlocker blockDocument(this);
        std::unique_ptr<QSignalBlocker> blockSources;
        if (m_context->sources)
            blockSources = std::make_unique<QSignalBlocker>(m_context->sources);

        // Slices bind the default source; made now, its id is not taken
        // from the counter the file brings.
        if (m_context->sources && !m_context->sources->defaultSource())
            m_context->sources->createDefaultSource();

        FileHeader header;
        char *blob = nullptr;
        uint length = 0;
        stream.readBytes(blob, length);
        if (blob)
            std::memcpy(header.bytes, blob, std::min<uint>(length, FileHeaderSize));
        delete[] blob;
        if (length != uint(FileHeaderSize))
            qWarning() << "Project::restore - len != sizeof(fileHeader)";

        if (!snapshot) {
            idCounter = header.field(HeaderIdCounter);
            setFlags(quint32(header.field(HeaderFlags)));
        }
        targetSize = boundedTargetSize(QSize(header.field(HeaderWidth), header.field(HeaderHeight)),
                                       snapshot ? "an undo state" : "the project file");

        stream >> backgroundImage;
        clear();

        // The links of the body lead into its own sources section only.
        SourcesFactory::DocumentRead ownSources(m_trial ? nullptr : m_context->sources, !snapshot);
        if (m_trial || !m_context->sources) {
            // Read over, so that the records after it are found.
            std::unique_ptr<SourcesFactory> reader;
            if (!m_context->sources)
                reader = std::make_unique<SourcesFactory>(m_context, nullptr);
            whole = (m_context->sources ? m_context->sources : reader.get())->skipSection(stream, version);
        } else {
            whole = m_context->sources->restore(stream, version, snapshot);
        }

        bool recordsTrusted = false;
        if (whole && stream.status() == QDataStream::Ok)
            recordsTrusted = readPrimitives(stream, version, header.field(HeaderCount));
        repairGroupReferences();
        if (!snapshot) {
            tellUnreadablePictures();
            ownSources.replaceFileSources();
        }
        largeProject = primitives.size() > LargeProjectCount;

        if (!snapshot) {
            properties.clear();
            // What the file does not give is a new project's, never the
            // former document's.
            globalVolume = 1.0f;
            globalOpacity = 1.0f;
            // After a record of no known kind the position in the stream
            // means nothing, so no table is looked for there.
            if (recordsTrusted && stream.status() == QDataStream::Ok && !stream.atEnd())
                readProperties(stream);
        }
        whole = whole && stream.status() == QDataStream::Ok;
    }
    updateOrder();
    SourcesFactory::releaseHeld(held);
    SourcesFactory::playOnReturned(stopped);
    return whole;
}

// False when a record named no kind: what follows it cannot be placed.
bool Project::readPrimitives(QDataStream &stream, quint32 version, int count)
{
    for (int i = 0; i < count; ++i) {
        if (stream.status() != QDataStream::Ok || stream.atEnd()) {
            // Fewer records than the header counts: the body was cut short.
            stream.setStatus(QDataStream::ReadPastEnd);
            return true;
        }
        MapPrimitive *primitive = nullptr;
        if (version > LastUntypedVersion) {
            qint16 objectType = 0;
            stream >> objectType;
            if (stream.status() != QDataStream::Ok)
                return true;
            primitive = restorePrimitiveByObjectType(ushort(objectType), stream, version);
            if (!primitive) {
                // A code that no version ever wrote is no record: most often
                // the count runs past the records into the named blocks.
                if (!isKnownObjectType(objectType)) {
                    qWarning() << "Project::restore - record" << i + 1 << "of" << count << "has the object type"
                               << objectType << ", which no editor writes; the file is damaged";
                    stream.setStatus(QDataStream::ReadCorruptData);
                } else {
                    LoadReport::tell(tr("Record %1 of %2 in the file is of a kind this editor cannot read (%3); it, "
                                        "the records after it and the project's settings (outputs, pixel mapping, "
                                        "volume and opacity) were left out.")
                                         .arg(i + 1)
                                         .arg(count)
                                         .arg(objectType));
                }
                return false;
            }
        } else {
            primitive = new Area(m_context, stream, version);
        }
        MapPrimitive *previous = primitives.value(primitive->id());
        primitives.insert(primitive->id(), primitive);
        // Two records of one id: the later one stands, as in the table.
        if (previous && previous != primitive) {
            LoadReport::tell(tr("Two records of the file have the id %1: %2 and %3. The later one was taken and the "
                                "earlier one was left out.")
                                 .arg(primitive->id())
                                 .arg(describedRecord(previous), describedRecord(primitive)));
            delete previous;
        }
    }
    return true;
}

QString Project::describedRecord(const MapPrimitive *primitive)
{
    const QString kind = primitive->category == MapPrimitive::CategorySlice    ? tr("a slice")
                         : primitive->category == MapPrimitive::CategorySensor ? tr("a sensor")
                         : primitive->category == MapPrimitive::CategoryGroup  ? tr("a group")
                                                                                : tr("a primitive");
    return primitive->name.isEmpty() ? kind : tr("%1 named \"%2\"").arg(kind, primitive->name);
}

namespace {

QString describedPrimitive(const MapPrimitive *primitive)
{
    const char *kind = primitive->category == MapPrimitive::CategorySlice    ? "A slice"
                       : primitive->category == MapPrimitive::CategorySensor ? "A sensor"
                       : primitive->category == MapPrimitive::CategoryGroup  ? "A group"
                                                                              : "A primitive";
    return Project::tr("%1 (id %2)").arg(Project::tr(kind)).arg(primitive->id());
}

} // namespace

// A member that no group reaches, or a group that waits for a member that is
// not there, would drop out of the draw order and of every save without a
// word; the references are mended instead, in ascending ids.
void Project::repairGroupReferences()
{
    QList<int> ids = primitives.keys();
    std::sort(ids.begin(), ids.end());
    const auto isGroup = [this](int id) {
        const MapPrimitive *p = primitives.value(id);
        return p && p->category == MapPrimitive::CategoryGroup;
    };

    QHash<int, int> listedBy;
    for (int id : ids) {
        MapPrimitive *group = primitives.value(id);
        if (group->childIds().isEmpty())
            continue;
        QList<int> kept;
        for (int child : group->childIds()) {
            if (primitives.contains(child) && child != id) {
                if (!kept.contains(child))
                    kept.append(child);
                if (!listedBy.contains(child) && isGroup(id))
                    listedBy.insert(child, id);
                continue;
            }
            qWarning() << "Project::restore - primitive" << id << "lists the member" << child
                       << "that is not in the document; the reference is dropped";
            LoadReport::note(tr("%1 listed a member (id %2) that is not in the file; the reference was dropped.")
                                 .arg(describedPrimitive(group))
                                 .arg(child));
        }
        if (kept.size() != group->childIds().size())
            group->setChildIds(kept);
    }

    for (int id : ids) {
        MapPrimitive *member = primitives.value(id);
        const int groupId = member->groupId();
        if (groupId == -1)
            continue;
        if (isGroup(groupId) && groupId != id) {
            MapPrimitive *group = primitives.value(groupId);
            if (!group->childIds().contains(id)) {
                QList<int> members = group->childIds();
                members.append(id);
                group->setChildIds(members);
                qWarning() << "Project::restore - primitive" << id << "was not listed by its group" << groupId
                           << "; it is put back in the group";
                LoadReport::note(tr("%1 was not listed by its group (id %2); it was put back in the group.")
                                     .arg(describedPrimitive(member))
                                     .arg(groupId));
            }
            continue;
        }
        const int listing = listedBy.value(id, -1);
        member->setGroupId(listing);
        qWarning() << "Project::restore - primitive" << id << "names the group" << groupId
                   << "that is not in the document; it is placed in" << listing;
        LoadReport::note(listing == -1
                             ? tr("%1 named a group (id %2) that is not in the file; it was kept outside any group.")
                                   .arg(describedPrimitive(member))
                                   .arg(groupId)
                             : tr("%1 named a group (id %2) that is not in the file; it was kept in the group (id "
                                  "%3) that lists it.")
                                   .arg(describedPrimitive(member))
                                   .arg(groupId)
                                   .arg(listing));
    }
}

// A picture that the file names but that cannot be read leaves the slices
// that show it black. Its link stays, so that the picture comes back with
// its file; a playlist shows black in its place.
void Project::tellUnreadablePictures() const
{
    if (m_trial || !m_context->sources)
        return;
    QList<int> ids = primitives.keys();
    std::sort(ids.begin(), ids.end());
    for (int id : qAsConst(ids)) {
        const Area *slice = qobject_cast<const Area *>(primitives.value(id));
        AreaSource *shown = slice ? slice->source() : nullptr;
        if (!shown || shown == m_context->sources->defaultSource())
            continue;
        const auto *playlist = qobject_cast<const AreaSourcesGroup *>(shown);
        for (AreaSource *picture : playlist ? playlist->items() : QList<AreaSource *>{shown}) {
            if (picture->type() != AreaSource::IMAGE || picture->isLoaded())
                continue;
            const QString file = QDir::toNativeSeparators(picture->path());
            const QString why = QFileInfo::exists(picture->path()) ? tr("the file is no picture that can be read")
                                                                   : tr("there is no such file");
            qWarning().noquote() << QStringLiteral("Project: slice %1 \"%2\" shows the picture %3, which cannot be "
                                                   "read (%4); the link is kept")
                                        .arg(id)
                                        .arg(slice->name, file, why);
            LoadReport::note((playlist ? tr("%1 plays a list with the picture \"%2\", which cannot be read (%3); the "
                                            "list shows black in its place until the picture is back. The link to it "
                                            "is kept.")
                                       : tr("%1 shows the picture \"%2\", which cannot be read (%3); the slice is "
                                            "black until the picture is back. The link to it is kept."))
                                 .arg(slice->reportName(), file, why));
        }
    }
}

MapPrimitive *Project::restorePrimitiveByObjectType(ushort objectType, QDataStream &stream, quint32 version)
{
    const qint16 code = qint16(objectType);
    switch (code) {
    case MapPrimitive::ObjectArea:
        return new Area(m_context, stream, version);
    case MapPrimitive::ObjectMatrixSensor:
        return new MatrixSensor(m_context, stream, version);
    case MapPrimitive::ObjectAutoMapSensor:
        return new AutoMapSensor(m_context, stream, version);
    case MapPrimitive::ObjectGroup:
        return new GroupPrimitives(m_context, stream, version);
    case MapPrimitive::ObjectKinectGroup:
        return new KinectGroupPrimitives(m_context, stream, version);
    case MapPrimitive::ObjectKinectSlice:
        return new KinectSlice(m_context, stream, version);
    // The line sensor's record has parameters that nothing defines: it
    // cannot be placed.
    default:
        qDebug() << "restorePrimitiveByObjectType - unknow object type:" << code;
        return nullptr;
    }
}

// --- named blocks ---

QHash<QString, QByteArray> Project::currentBlocks() const
{
    QHash<QString, QByteArray> table = properties;
    table.insert(propertiesKey, propertiesBlock());
    return table;
}

QByteArray Project::propertiesBlock() const
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    prepared(out);
    QHash<QString, QVariant> values;
    values.insert(volumeKey, QVariant(globalVolume));
    values.insert(opacityKey, QVariant(globalOpacity));
    // Qt's hash form: a count, then the pairs from the last of the hash's
    // order to the first. Keys are written in a fixed order instead, so that
    // two saves of one document give the same bytes.
    QStringList keys = values.keys();
    std::sort(keys.begin(), keys.end(), std::greater<QString>());
    out << quint32(keys.size());
    for (const QString &key : keys)
        out << key << values.value(key);
    return block;
}

void Project::takePropertiesBlock(const QByteArray &block)
{
    const QString unread = tr("The project's volume and opacity could not be read; those not read are full, as in "
                              "a new project.");
    QDataStream in(block);
    prepared(in);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || qint64(count) * MinTableEntryBytes > bytesLeft(in)) {
        qWarning() << "Project: the block" << propertiesKey << "is damaged; volume and opacity are 1";
        LoadReport::note(unread);
        return;
    }
    QStringList keys;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant value;
        in >> key;
        if (in.status() != QDataStream::Ok || !readPlainVariant(in, value)) {
            qWarning() << "Project: the block" << propertiesKey << "is cut short; what it does not give is 1";
            LoadReport::note(unread);
            return;
        }
        if (key == volumeKey || key == opacityKey) {
            if (keys.contains(key))
                LoadReport::tell(tr("The project's %1 is in the file twice; the value read last was taken.")
                                     .arg(volumeOrOpacity(key)));
            takeVolumeOrOpacity(key, value);
        }
        keys << key;
    }
    tellVolumeAndOpacityNames(keys);
}

QString Project::volumeOrOpacity(const QString &key)
{
    return key == volumeKey ? tr("volume") : tr("opacity");
}

void Project::takeVolumeOrOpacity(const QString &key, const QVariant &value)
{
    float &field = key == volumeKey ? globalVolume : globalOpacity;
    bool ok = false;
    const float number = value.toFloat(&ok);
    if (!ok) {
        LoadReport::tell(tr("The %1 of the project in the file is no number (a value of the type %2); it is 1 now.")
                             .arg(volumeOrOpacity(key),
                                  value.isValid() ? QString::fromLatin1(value.typeName()) : tr("none")));
        field = 1.0f;
        return;
    }
    // Both are fractions, as their sliders set them; whatever else a file
    // holds is held to that, and what is no number is a new project's.
    field = float(LoadedValues(tr("the project")).held(volumeOrOpacity(key), double(number), 0.0, 1.0, 1.0));
}

// The block holds volume and opacity under their own names, as every save
// writes it: a name one bit away from a missing one is that one damaged,
// and whatever else is missing or there is told as it stands.
void Project::tellVolumeAndOpacityNames(const QStringList &keys) const
{
    tellDamagedNames(keys, {volumeKey, opacityKey}, QStringLiteral("the block %1").arg(propertiesKey));
    QStringList accounted{volumeKey, opacityKey};
    for (const QString &key : {volumeKey, opacityKey}) {
        if (keys.contains(key))
            continue;
        const QStringList damaged = DamagedName::oneBitFrom(key, keys);
        accounted << damaged;
        if (damaged.isEmpty())
            LoadReport::tell(tr("The project's %1 is not in the file; it is full, as in a new project.")
                                 .arg(volumeOrOpacity(key)));
    }
    for (const QString &key : keys) {
        if (!accounted.contains(key))
            LoadReport::tell(tr("The project's volume and opacity are stored beside a value under a name that is "
                                "none of theirs (\"%1\"); it was left out.")
                                 .arg(key));
    }
}

// A name that lost one bit on the way is no part of a newer editor: the part
// under its own name is missing, and the setting it held keeps a new
// project's value. Told, since a file without it would pass for an older
// one. The trial read before the load leaves the telling to the load.
void Project::tellDamagedNames(const QStringList &present, const QStringList &wanted, const QString &where) const
{
    if (m_trial)
        return;
    for (const QString &key : wanted) {
        if (present.contains(key))
            continue;
        for (const QString &name : DamagedName::oneBitFrom(key, present)) {
            qWarning().noquote() << QStringLiteral("Project: %1 holds no %2 but \"%3\", its name damaged; it is not "
                                                   "read")
                                        .arg(where, key, name);
            LoadReport::note(damagedNameNote(key, name));
        }
    }
}

QString Project::damagedNameNote(const QString &key, const QString &name)
{
    if (key == volumeKey)
        return tr("The project's volume is stored under a damaged name (\"%1\"); it was not read and is full, as "
                  "in a new project.")
            .arg(name);
    if (key == opacityKey)
        return tr("The project's opacity is stored under a damaged name (\"%1\"); it was not read and is full, as "
                  "in a new project.")
            .arg(name);
    return tr("The project's volume and opacity are stored under a damaged name (\"%1\"); they were not read and "
              "are full, as in a new project. The next save stores them anew in place of the damaged part.")
        .arg(name);
}

void Project::writeTable(QDataStream &stream, const QHash<QString, QByteArray> &table)
{
    QStringList keys = table.keys();
    std::sort(keys.begin(), keys.end(), std::greater<QString>());
    stream << quint32(keys.size());
    for (const QString &key : keys)
        stream << key << table.value(key);
}

bool Project::readProperties(QDataStream &stream)
{
    QHash<QString, QByteArray> table;
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || qint64(count) * MinTableEntryBytes > bytesLeft(stream)) {
        qWarning() << "Project::restore - the named blocks are damaged; none are taken";
        LoadReport::note(tr("The project's settings (outputs, pixel mapping, volume and opacity) are damaged and "
                            "were not read."));
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QByteArray value;
        stream >> key >> value;
        if (stream.status() != QDataStream::Ok) {
            qWarning() << "Project::restore - the named blocks are cut short; none are taken";
            LoadReport::note(tr("The project's settings (outputs, pixel mapping, volume and opacity) are damaged and "
                                "were not read."));
            return false;
        }
        table.insert(key, value);
    }
    tellTableDamage(stream, table);
    properties = table;
    if (properties.contains(propertiesKey)) {
        takePropertiesBlock(properties.value(propertiesKey));
    } else {
        tellDamagedNames(properties.keys(), {propertiesKey}, QStringLiteral("the file"));
        // Every save builds the block anew from the document: its damaged
        // twin would only be written beside it, unread from then on.
        for (const QString &name : DamagedName::oneBitFrom(propertiesKey, properties.keys()))
            properties.remove(name);
    }
    return true;
}

void Project::tellTableDamage(const QDataStream &stream, const QHash<QString, QByteArray> &table)
{
    // The table ends the file: bytes after it, or a block that no part
    // writes without a name, mean that its entries were read out of step,
    // and a block read from the wrong place is one that was not found. The
    // trial read before the load leaves the telling to the load.
    if (m_trial)
        return;
    if (table.contains(QString())) {
        qWarning() << "Project::restore - the named blocks hold one without a name of"
                   << table.value(QString()).size() << "bytes; the table is damaged";
        LoadReport::note(tr("The project's settings hold a part without a name (%1 bytes); it was kept as it is but "
                            "not read.")
                             .arg(table.value(QString()).size()));
    }
    const qint64 left = bytesLeft(stream);
    if (left > 0) {
        qWarning() << "Project::restore -" << left << "bytes follow the named blocks; they are not read";
        LoadReport::note(tr("The file holds %1 bytes after the project's settings that no setting takes; they were "
                            "not read, and settings such as the outputs and the pixel mapping may be missing or not "
                            "as they were saved.")
                             .arg(left));
    }
}

// --- save ---

QByteArray Project::fileBytes()
{
    QByteArray bytes;
    bytes.reserve(m_lastFileBytes + m_lastFileBytes / 8);
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        prepared(out);
        out << FileMagic << qint32(FileVersion);
        save(out, false);
    }
    m_lastFileBytes = bytes.size();
    return bytes;
}

QByteArray Project::autosaveBytes(const QByteArray &state) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    prepared(out);
    out << FileMagic << qint32(FileVersion);
    out.writeRawData(state.constData(), state.size());
    // The named blocks as a save would write them now, so that a backup put
    // in the project file's place loses none of them.
    QHash<QString, QByteArray> table = properties;
    table.insert(propertiesKey, propertiesBlock());
    writeTable(out, table);
    return bytes;
}

bool Project::saveProject(QIODevice *device, bool updateFolder)
{
    const QFileDevice *fileDevice = qobject_cast<QFileDevice *>(device);
    const QString fileName = fileDevice ? fileDevice->fileName() : QString();
    // A plain file is replaced whole, so that a failed or interrupted write
    // leaves the previous file as it was; other devices are written as given.
    const bool wholeFile = qobject_cast<QFile *>(device) != nullptr;
    QSaveFile *committing = qobject_cast<QSaveFile *>(device);

    auto fail = [&](const QString &why) {
        if (committing) {
            // A save file closes through its commit, which a cancel turns
            // into throwing its bytes away.
            committing->cancelWriting();
            if (committing->isOpen())
                committing->commit();
        } else if (device->isOpen()) {
            device->close();
        }
        qWarning() << "Project::saveProject - writing" << fileName << "failed:" << why;
        const QString where = fileName.isEmpty() ? tr("its device") : QDir::toNativeSeparators(fileName);
        Prompt::message(Prompt::Warning, m_context ? m_context->mainWindow : nullptr, tr("Saving..."),
                        tr("The project was not saved to %1: %2.").arg(where, why));
        return false;
    };

    if (!wholeFile && !device->open(QIODevice::WriteOnly))
        return fail(device->errorString());

    emit projectStartSave();
    const QByteArray bytes = fileBytes();

    if (wholeFile) {
        removeSaveLeftovers(fileName);
        QString why;
        if (!AtomicFile::write(fileName, bytes, &why))
            return fail(why);
    } else {
        if (device->write(bytes) != bytes.size())
            return fail(device->errorString());
        if (committing) {
            if (!commitSaveFile(*committing))
                return fail(committing->errorString());
        } else {
            if (fileDevice && fileDevice->error() != QFileDevice::NoError)
                return fail(fileDevice->errorString());
            device->close();
        }
    }

    if (!fileName.isEmpty()) {
        loadedFileName = fileName;
        updateProjectFolderParameter(fileName, updateFolder);
    }
    untitled = false;
    recordFileState();
    setCaptionIfChanged(loadedFileName);
    removeAutosaveFile();
    return true;
}

bool Project::commitSaveFile(QSaveFile &file)
{
    // The last buffered bytes are written while the file closes, where an
    // error (a full disk) does not stop the commit: they are written first.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

void Project::updateProjectFolderParameter(const QString &fileName, bool updateFolder)
{
    if (updateFolder && m_context)
        m_context->parameters.insert(QStringLiteral("projectfolder"), QFileInfo(fileName).absolutePath());
}

// --- load ---

void Project::loadFailed(const QString &path, const QString &reason)
{
    Prompt::message(Prompt::Critical, m_context ? m_context->mainWindow : nullptr, tr("Project not opened"),
                    tr("The project %1 was not opened: %2.").arg(QDir::toNativeSeparators(path), reason));
}

// Reads the body into a throw-away document of its own work context and
// sources, so that a damaged file is found out before anything of the open
// document is touched.
bool Project::bodyIsWhole(const QByteArray &bytes, qint64 bodyStart, quint32 version)
{
    // The load that follows tells what it changes.
    const LoadReport::TrialRead trialRead;
    WorkContext scratch;
    SourcesFactory sources(&scratch, SourcesFactory::Trial {});
    Project trial(&scratch, Trial {});
    scratch.project = &trial;
    scratch.sources = &sources;

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(bodyStart);
    QDataStream in(&buffer);
    prepared(in);
    const bool whole = trial.restore(in, version, false);
    trial.clear();
    scratch.project = nullptr;
    scratch.sources = nullptr;
    return whole;
}

bool Project::readFileImage(const QString &path, FileImage *image, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Reading the project file is failed:" << file.errorString();
        *problem = tr("it cannot be read (%1)").arg(file.errorString());
        return false;
    }
    image->bytes = file.readAll();
    const bool readWhole = file.error() == QFileDevice::NoError;
    file.close();

    QBuffer buffer;
    buffer.setData(image->bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    prepared(in);
    QString magic;
    qint32 version = 0;
    in >> magic;
    if (in.status() == QDataStream::Ok && magic == FileMagic)
        in >> version;
    const bool known = readWhole && in.status() == QDataStream::Ok && magic == FileMagic
                       && quint32(version) <= FileVersion;
    if (!known) {
        qWarning() << "Project::loadProject -" << path << "is no project file of version" << Qt::hex << FileVersion
                   << "or older";
        const bool newer = magic == FileMagic && in.status() == QDataStream::Ok;
        *problem = !readWhole ? tr("it cannot be read to its end")
                   : newer    ? tr("it was written by a newer version of the editor")
                              : tr("it is no project file, or its beginning is damaged");
        return false;
    }
    image->bodyStart = buffer.pos();
    image->version = quint32(version);
    if (!bodyIsWhole(image->bytes, image->bodyStart, image->version)) {
        qWarning() << "Project::loadProject -" << path << "is cut short or damaged; the open project stays";
        *problem = tr("it is cut short or damaged");
        return false;
    }
    return true;
}

bool Project::openImage(const FileImage &image, const QString &path, bool updateFolder)
{
    QBuffer buffer;
    buffer.setData(image.bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(image.bodyStart);
    QDataStream in(&buffer);
    prepared(in);

    const int holdsBefore = m_targetSizeHolds;
    restoring = true;
    m_openingFile = true;
    restore(in, image.version, false);
    // A file without primitives still opens as itself, with the settings it
    // holds: it only gets the one slice every document has.
    if (primitives.isEmpty()) {
        Area *slice = createArea();
        primitives.insert(slice->id(), slice);
        updateOrder();
    }
    history->clear();

    loadedFileName = path;
    untitled = false;
    updateProjectFolderParameter(path, updateFolder);
    setCaptionIfChanged(loadedFileName);

    currentPrimitive = drawOrder.isEmpty() ? nullptr : drawOrder.first();
    emit areasChanged();
    emit newProjectLoaded();
    m_openingFile = false;
    emit targetSizeChanged();
    for (MapPrimitive *primitive : primitives)
        primitive->afterRestore();

    restoring = false;
    // The parameters view and the tools follow the new current primitive.
    emit currentPrimitiveChanged();
    return m_targetSizeHolds != holdsBefore;
}

void Project::openFileImage(const FileImage &image, const QString &path, bool updateFolder)
{
    dropAutosaveFile();
    const bool held = openImage(image, path, updateFolder);
    // The first undo point of the loaded document is no unsaved change.
    recordFileState();
    // A frame size held on the way in is a change the file does not hold,
    // whether the load or the GL limits came first: no state of the document
    // matches the file until it is saved.
    if (held)
        m_fileState.clear();
    // No autosave file is chosen yet: this undo point writes none.
    addHistoryState();
}

void Project::openBackupImage(const Backup &backup, const QString &path, bool updateFolder, bool fileOpen)
{
    qDebug() << "Autosave backup recovering...";
    if (!fileOpen)
        dropAutosaveFile();
    m_blocksOfFile = false;
    openImage(backup.image, path, updateFolder);
    // The project file keeps what was saved until the user saves: the work
    // is unsaved, compared with the file as it was loaded, or with nothing
    // when the file could not be read.
    if (!fileOpen)
        m_fileState.clear();
}

bool Project::loadProject(const QString &path, bool updateFolder)
{
    // An editor that ends loads nothing: the load would take the file's
    // backup as its autosave file, which the shut-down removes.
    if (m_ending) {
        qWarning() << "Project: the editor ends;" << path << "is not loaded";
        return false;
    }
    qDebug() << "Loading project:" << path;
    removeSaveLeftovers(path);
    std::unique_ptr<Backup> backup = findBackup(path);

    FileImage file;
    QString problem;
    const bool readable = readFileImage(path, &file, &problem);
    if (!readable && !backup) {
        loadFailed(path, problem);
        return false;
    }

    // What this load leaves out is told once it is over; the trial reads
    // above noted nothing.
    auto gathering = std::make_unique<LoadReport::Gathering>();
    if (readable)
        openFileImage(file, path, updateFolder);

    if (backup && !(readable && backupMatchesDocument(*backup))) {
        switch (checkBackupFile(path, *backup, readable ? QString() : problem)) {
        case BackupAnswer::Ending:
            // Neither file is touched, and the backup's lock goes with it.
            return false;
        case BackupAnswer::KeepFile:
            if (!readable) {
                loadFailed(path, problem);
                return false;
            }
            break;
        case BackupAnswer::Load:
            // Only what the opened work leaves out is told.
            gathering.reset();
            gathering = std::make_unique<LoadReport::Gathering>();
            openBackupImage(*backup, path, updateFolder, readable);
            break;
        }
    }

    if (backup)
        adoptBackup(std::move(backup));
    else
        removeAutosaveFile();
    // Told once the load is over and the parts read after it (the pixel
    // mapping) are in.
    const QPointer<Project> self(this);
    gathering->whenComplete([self](const QStringList &notes) {
        if (self)
            Prompt::message(Prompt::Warning, self->m_context ? self->m_context->mainWindow : nullptr,
                            tr("Loading..."), LoadReport::describe(notes));
    });
    addHistoryState();
    return true;
}
