// The shared part of every primitive's record in the project body: the
// 24-byte header, name, contours, processor chain, group membership and
// masks; and the raw setters the oldest slice records need.

#include "primitives/mapprimitive.h"

#include "kinect/kinectmask.h"
#include "primitives/formatversion.h"
#include "primitives/imagemask.h"
#include "utils/fixedrecord.h"
#include "utils/loadreport.h"
#include "utils/recordio.h"
#include "utils/recordwriter.h"
#include "utils/storeblock.h"
#include "utils/workcontext.h"

#include <QDebug>

#include <memory>

namespace {

// PrimitiveDataHeader: size, id, category (16 bit), object type (16 bit),
// flags, corners, order.
constexpr int HeaderSize = 24;
constexpr int HeaderId = 4;
constexpr int HeaderCategory = 8;
constexpr int HeaderObjectType = 10;
constexpr int HeaderFlags = 12;
constexpr int HeaderCorners = 16;
constexpr int HeaderOrder = 20;

// A mask entry holds at least its type and an empty frame (marker, length).
constexpr qint64 MinMaskEntryBytes = 4 + 4 + 4;
// A legacy image mask holds twelve values of at least a type word and a
// null flag each.
constexpr qint64 MinLegacyMaskBytes = 12 * (4 + 1);

// A new mask of a saved type, empty until it reads its record; null for a
// type nobody knows.
MaskBase *createMask(WorkContext *context, qint32 type)
{
    switch (type) {
    case MaskBase::ImageMaskType:
        return new ImageMask(context, QString());
    case MaskBase::KinectMaskType:
        return new KinectMask(context);
    default:
        return nullptr;
    }
}

// Triangles have three contour points, every other kind four (the line
// sensor's two corners still sit in a four-point contour).
int contourPoints(int corners)
{
    return corners == 3 ? 3 : 4;
}

bool validCornerCount(qint32 corners)
{
    return corners >= 2 && corners <= 4;
}

} // namespace

MapPrimitive::MapPrimitive(WorkContext *context, QDataStream &stream, quint32 version)
    : m_context(context)
    , m_id(-1)
    , m_cornerCount(4)
{
    if (version <= FormatVersion::OldSliceLayout) {
        // The slice reader that follows supplies contours, name, masks and
        // corner parameters.
        m_id = context->nextId();
        // Formed wide: an id counter read from a file may be near the top.
        order = int(qint64(m_id) * 10);
        objectType = ObjectArea;
        return;
    }
    if (!readPrimitiveRecord(stream, version) && stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::ReadCorruptData);
}

bool MapPrimitive::readPrimitiveRecord(QDataStream &stream, quint32 version)
{
    FixedRecord header(HeaderSize);
    quint32 length = 0;
    if (!header.read(stream, &length)) {
        qWarning() << "MapPrimitive::MapPrimitive - the primitive header cannot be read";
        return false;
    }
    if (length != HeaderSize)
        qWarning() << "MapPrimitive::MapPrimitive - len != sizeof(PrimitiveDataHeader)";

    m_id = header.int32(HeaderId);
    category = header.uint16(HeaderCategory);
    objectType = header.uint16(HeaderObjectType);
    const quint32 flags = quint32(header.int32(HeaderFlags));
    const qint32 corners = header.int32(HeaderCorners);
    order = header.int32(HeaderOrder);
    locked = flags & FlagLocked;
    deletable = flags & FlagDeletable;
    rectangleInput = flags & FlagRectangleInput;
    if (!validCornerCount(corners)) {
        RecordIO::refuse(stream, "MapPrimitive::MapPrimitive",
                         QStringLiteral("corner count %1 out of range").arg(corners));
        return false;
    }
    m_cornerCount = corners;

    stream >> name;
    if (stream.status() != QDataStream::Ok || !RecordIO::readPolygon(stream, m_inputPolygon)
        || !RecordIO::readPolygon(stream, m_outputPolygon))
        return false;
    // Every reader of the contours takes three or four corners for granted.
    const int points = contourPoints(corners);
    if (m_inputPolygon.size() != points || m_outputPolygon.size() != points) {
        RecordIO::refuse(stream, "MapPrimitive::MapPrimitive",
                         QStringLiteral("contours of %1 and %2 points for %3 corners")
                             .arg(m_inputPolygon.size())
                             .arg(m_outputPolygon.size())
                             .arg(corners));
        return false;
    }

    if (!chain.restoreData(stream, version))
        return false;
    // Processors read from a record work on this primitive from the start.
    bindChain();
    createCornerParameters();

    inputEditable = true;
    outputEditable = true;
    m_groupId = -1;
    if (version < FormatVersion::PrimitiveMasks)
        return stream.status() == QDataStream::Ok;
    outputEditable = flags & FlagOutputEditable;
    inputEditable = flags & FlagInputEditable;
    return readMembersAndMasks(stream, version);
}

bool MapPrimitive::readMembersAndMasks(QDataStream &stream, quint32 version)
{
    qint32 group = -1;
    qint32 childCount = 0;
    stream >> group >> childCount;
    if (stream.status() != QDataStream::Ok)
        return false;
    m_groupId = group;
    if (!RecordIO::countFits(stream, childCount, 4)) {
        RecordIO::refuse(stream, "MapPrimitive::MapPrimitive",
                         QStringLiteral("member count %1 does not fit the record").arg(childCount));
        return false;
    }
    m_childIds.clear();
    for (qint32 i = 0; i < childCount; ++i) {
        qint32 child = 0;
        stream >> child;
        if (stream.status() != QDataStream::Ok)
            return false;
        m_childIds.append(child);
    }

    qint32 maskCount = 0;
    stream >> maskCount;
    if (stream.status() != QDataStream::Ok)
        return false;
    restoreMasks(stream, version, maskCount);
    return stream.status() == QDataStream::Ok;
}

void MapPrimitive::save(QDataStream &stream)
{
    RecordWriter out(stream);
    saveShared(out);
}

void MapPrimitive::writeRecord(RecordWriter &out)
{
    save(out.stream());
}

void MapPrimitive::saveShared(RecordWriter &out)
{
    quint32 flags = 0;
    if (locked)
        flags |= FlagLocked;
    if (rectangleInput)
        flags |= FlagRectangleInput;
    if (inputEditable)
        flags |= FlagInputEditable;
    if (outputEditable)
        flags |= FlagOutputEditable;
    if (deletable)
        flags |= FlagDeletable;

    FixedRecord header(HeaderSize);
    header.setInt32(0, HeaderSize);
    header.setInt32(HeaderId, m_id);
    header.setUInt16(HeaderCategory, quint16(category));
    header.setUInt16(HeaderObjectType, quint16(objectType));
    header.setInt32(HeaderFlags, qint32(flags));
    header.setInt32(HeaderCorners, m_cornerCount);
    header.setInt32(HeaderOrder, order);
    header.write(out);

    if (m_savingDetached)
        out << name << inputPolygon() << outputPolygon();
    else
        out << name << m_inputPolygon << m_outputPolygon;
    chain.save(out);
    out << qint32(m_savingDetached ? -1 : m_groupId) << qint32(m_childIds.size());
    for (int child : qAsConst(m_childIds))
        out << qint32(child);
    out << qint32(masks.size());
    for (MaskBase *mask : qAsConst(masks)) {
        out << qint32(mask->maskType);
        mask->save(out.stream());
    }
}

void MapPrimitive::saveDetached(QDataStream &stream)
{
    m_savingDetached = true;
    save(stream);
    m_savingDetached = false;
}

void MapPrimitive::restoreMasks(QDataStream &stream, quint32 version, int count)
{
    deleteMasks();
    if (!RecordIO::countFits(stream, count, MinMaskEntryBytes)) {
        RecordIO::refuse(stream, "MapPrimitive::restoreMasks",
                         QStringLiteral("mask count %1 does not fit the record").arg(count));
        return;
    }
    for (int i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        qint32 type = 0;
        stream >> type;
        if (stream.status() != QDataStream::Ok)
            break;
        std::unique_ptr<MaskBase> mask(createMask(m_context, type));
        if (!mask) {
            skipMaskRecord(stream, type);
            continue;
        }
        mask->load(stream, version);
        if (stream.status() == QDataStream::Ok)
            masks.append(mask.release());
    }
}

void MapPrimitive::restoreLegacyMasks(QDataStream &stream, quint32 version, int outputCount, int inputCount)
{
    deleteMasks();
    const qint64 total = qint64(outputCount) + inputCount;
    if (outputCount < 0 || inputCount < 0 || !RecordIO::countFits(stream, total, MinLegacyMaskBytes)) {
        RecordIO::refuse(stream, "MapPrimitive::restoreLegacyMasks",
                         QStringLiteral("mask counts %1 and %2 do not fit the record").arg(outputCount).arg(inputCount));
        return;
    }
    for (qint64 i = 0; i < total && stream.status() == QDataStream::Ok; ++i) {
        auto mask = std::make_unique<ImageMask>(m_context, QString());
        mask->load(stream, version);
        mask->inputSide = i >= outputCount;
        mask->updateTransform();
        if (stream.status() == QDataStream::Ok)
            masks.append(mask.release());
    }
}

void MapPrimitive::skipMaskRecord(QDataStream &stream, qint32 type)
{
    // Nothing says how long the record of an unknown kind is; the masks we
    // know sit in store blocks, so its first frame is passed over, and a
    // record that does not start with one fails the stream.
    qWarning() << "MapPrimitive::restoreMasks - unknown mask type" << type << "of primitive" << m_id << "is skipped";
    LoadReport::note(tr("A mask of an unknown kind (%1) was left out.").arg(type));
    std::unique_ptr<QByteArray> skipped(StoreBlock::prepare(&stream, StoreBlock::DefaultId));
}

void MapPrimitive::setInputPoints(const QPointF *points, int count)
{
    if (!points || count < 0)
        return;
    m_inputPolygon = QPolygonF(QVector<QPointF>(points, points + count));
    m_cornerCount = count;
}

void MapPrimitive::setOutputPoints(const QPointF *points, int count)
{
    if (!points || count < 0)
        return;
    m_outputPolygon = QPolygonF(QVector<QPointF>(points, points + count));
    m_cornerCount = count;
}

void MapPrimitive::contourFromArea(QVector<QPointF> &points, bool input) const
{
    const QPolygonF frame = input ? inputPolygon() : outputPolygon();
    for (QPointF &point : points)
        point = fromAreaCoords(point, frame);
}
