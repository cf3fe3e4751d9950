/*
 * Turns a render-data packet held in a QByteArray into a Packet value and then into a JSON summary
 * for tests to compare. parse() walks the bytes once with a running offset: the fixed header, then
 * each slice record followed by its mask records, then the blob records with their payloads.
 * Reader holds a reference to the caller's bytes, and every read first passes has(). A failure
 * stops the walk and returns the fields read so far with error set. summary() uses the result of
 * parse() and keeps only some of its fields.
 */
#pragma once

// A reader of the render-data packet written from its byte tables alone (it
// shares no record definition with the writer), as the plug-in reads it: by
// the header's own size, each record's size, each mask record's size and
// the blob records in arrival order. Every offset and length is checked
// against the packet before it is read.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstring>

namespace packetparser {

// Filled from a mask record's bytes at offsets 0, 8, 12 and 16; the four bytes at offset 4 are not
// read.
struct Mask
{
    qint32 size = 0;
    qint32 blob = 0;
    qint32 width = 0;
    qint32 height = 0;
};

// Each field has a fixed offset from the record's start, all within the first 536 bytes;
// recordSize may be larger, and the bytes past 536 are skipped.
struct Slice
{
    qint32 recordSize = 0;
    qint32 meshSide = 0;
    qint32 geometryChanged = 0;
    qint32 current = 0;
    double quad[8] = {};
    qint32 quality = 0;
    qint32 vertexBlob = 0;
    float opacity = 0;
    qint32 agentId = 0;
    quint32 fillColor = 0;
    float maskMeshValue = 0;
    qint32 maskMeshBlob[2] = {};
    qint32 maskMeshBytes[2] = {};
    qint32 blendPresent[4] = {};
    double blendQuads[4][8] = {};
    float gamma = 0, correction = 0, curvature = 0;
    qint32 adjusting = 0;
    qint32 maskCount = 0;
    qint32 imageBlob = 0;
    QList<Mask> masks;
};

struct Packet
{
    QString error; // empty when the packet parsed
    qint32 headerSize = 0, version = 0, targetWidth = 0, targetHeight = 0, imageWidth = 0, imageHeight = 0;
    qint32 sliceCount = 0, blobCount = 0;
    float cursorX = 0, cursorY = 0;
    qint32 imagesChanged = 0, thirdMark = 0, orderChanged = 0;
    quint32 flags = 0;
    double vertices[8] = {};
    QList<Slice> slices;
    QList<QByteArray> blobs;
    // Parallel to blobs: entry i is the index field of the record whose payload is blobs[i].
    QList<qint32> blobIndices;
};

// Stores only a reference, so the QByteArray must outlive the Reader. The typed getters do no
// bounds checks; callers must call has() for the same range first.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}
    // Rejects negative offsets and lengths, so a negative size read from the packet fails here.
    bool has(qint64 at, qint64 length) const { return at >= 0 && length >= 0 && at + length <= m_bytes.size(); }
    qint32 i32(qint64 at) const { return qFromLittleEndian<qint32>(m_bytes.constData() + at); }
    quint32 u32(qint64 at) const { return qFromLittleEndian<quint32>(m_bytes.constData() + at); }
    // Copies the little-endian bit pattern into a float instead of converting the integer's value.
    float f32(qint64 at) const
    {
        const quint32 bits = u32(at);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    double f64(qint64 at) const
    {
        const quint64 bits = qFromLittleEndian<quint64>(m_bytes.constData() + at);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    // Narrows to int for QByteArray::mid.
    QByteArray mid(qint64 at, qint64 length) const { return m_bytes.mid(int(at), int(length)); }

private:
    const QByteArray &m_bytes;
};

inline Packet parse(const QByteArray &bytes)
{
    Packet p;
    const Reader r(bytes);
    // The comma expression stores the error and returns the Packet in one statement; every early
    // exit below uses the same form.
    if (!r.has(0, 136))
        return p.error = QStringLiteral("short header"), p;
    p.headerSize = r.i32(0);
    p.version = r.i32(4);
    p.targetWidth = r.i32(8);
    p.targetHeight = r.i32(12);
    p.imageWidth = r.i32(16);
    p.imageHeight = r.i32(20);
    p.sliceCount = r.i32(24);
    p.blobCount = r.i32(28);
    p.cursorX = r.f32(32);
    p.cursorY = r.f32(36);
    p.imagesChanged = r.i32(44);
    p.thirdMark = r.i32(48);
    p.orderChanged = r.i32(52);
    p.flags = r.u32(56);
    for (int i = 0; i < 8; ++i)
        p.vertices[i] = r.f64(64 + 8 * i);
    // headerSize only has a lower bound. A larger value moves the first slice record, so the extra
    // header bytes are skipped. For example, headerSize 200 puts slice 0 at offset 200.
    if (p.headerSize < 132 || p.sliceCount < 0 || p.sliceCount > 100000 || p.blobCount < 0 || p.blobCount > 1000000)
        return p.error = QStringLiteral("bad header"), p;

    qint64 at = p.headerSize;
    for (int s = 0; s < p.sliceCount; ++s) {
        // The fixed fields end at at+536 (imageBlob at 532), so this check covers every read below
        // before recordSize is known.
        if (!r.has(at, 536))
            return p.error = QStringLiteral("short record %1").arg(s), p;
        Slice slice;
        slice.recordSize = r.i32(at);
        if (slice.recordSize < 536 || !r.has(at, slice.recordSize))
            return p.error = QStringLiteral("bad record size %1").arg(s), p;
        slice.meshSide = r.i32(at + 4);
        slice.geometryChanged = r.i32(at + 8);
        slice.current = r.i32(at + 12);
        for (int i = 0; i < 8; ++i)
            slice.quad[i] = r.f64(at + 16 + 8 * i);
        // Offsets are written as at+80 plus a field offset, so quality is at at+92 and fillColor
        // at at+204.
        slice.quality = r.i32(at + 80 + 12);
        slice.vertexBlob = r.i32(at + 80 + 16);
        slice.opacity = r.f32(at + 80 + 80);
        slice.agentId = r.i32(at + 80 + 120);
        slice.fillColor = r.u32(at + 80 + 124);
        slice.maskMeshValue = r.f32(at + 208);
        slice.maskMeshBlob[0] = r.i32(at + 212);
        slice.maskMeshBytes[0] = r.i32(at + 216);
        slice.maskMeshBlob[1] = r.i32(at + 220);
        slice.maskMeshBytes[1] = r.i32(at + 224);
        for (int z = 0; z < 4; ++z) {
            slice.blendPresent[z] = r.i32(at + 232 + 4 * z);
            for (int i = 0; i < 8; ++i)
                slice.blendQuads[z][i] = r.f64(at + 248 + 64 * z + 8 * i);
        }
        slice.gamma = r.f32(at + 512);
        slice.correction = r.f32(at + 516);
        slice.curvature = r.f32(at + 520);
        slice.adjusting = r.i32(at + 524);
        slice.maskCount = r.i32(at + 528);
        slice.imageBlob = r.i32(at + 532);
        // The mask records come straight after the record's full declared size, not after its 536
        // fixed bytes.
        at += slice.recordSize;
        // Checked only after the record has been read and the offset advanced, so a bad count
        // rejects the whole packet.
        if (slice.maskCount < 0 || slice.maskCount > 10000)
            return p.error = QStringLiteral("bad mask count %1").arg(s), p;
        for (int m = 0; m < slice.maskCount; ++m) {
            if (!r.has(at, 20))
                return p.error = QStringLiteral("short mask %1/%2").arg(s).arg(m), p;
            Mask mask;
            mask.size = r.i32(at);
            // A mask record must be at least 20 bytes, the span its fields cover. A larger size
            // skips the bytes after them.
            if (mask.size < 20 || !r.has(at, mask.size))
                return p.error = QStringLiteral("bad mask size %1/%2").arg(s).arg(m), p;
            mask.blob = r.i32(at + 8);
            mask.width = r.i32(at + 12);
            mask.height = r.i32(at + 16);
            slice.masks.append(mask);
            at += mask.size;
        }
        p.slices.append(slice);
    }
    for (int b = 0; b < p.blobCount; ++b) {
        if (!r.has(at, 12))
            return p.error = QStringLiteral("short blob record %1").arg(b), p;
        const qint32 size = r.i32(at);
        const qint32 index = r.i32(at + 4);
        const qint32 length = r.i32(at + 8);
        // The payload begins after the record's own size, not after its 12 fixed bytes. With size
        // 12 and length 100 at offset 1000, the payload is bytes 1012 to 1111 and the next record
        // starts at 1112.
        if (size < 12 || length < 0 || !r.has(at + size, length))
            return p.error = QStringLiteral("bad blob %1").arg(b), p;
        p.blobIndices.append(index);
        p.blobs.append(r.mid(at + size, length));
        at += size + length;
    }
    // Any trailing byte fails the parse. For example, a 1120-byte packet whose last blob ends at
    // 1112 reports "8 bytes after the last blob".
    if (at != bytes.size())
        return p.error = QStringLiteral("%1 bytes after the last blob").arg(bytes.size() - at), p;
    return p;
}

// A summary for comparing in a test (also across processes, as one line).
inline QJsonObject summary(const Packet &p)
{
    // cursor, headerSize, sliceCount, thirdMark, the blend quads and most slice fields are left
    // out, so two packets that differ only there produce equal summaries.
    QJsonObject object;
    object[QStringLiteral("error")] = p.error;
    object[QStringLiteral("version")] = p.version;
    object[QStringLiteral("target")] = QJsonArray {p.targetWidth, p.targetHeight};
    object[QStringLiteral("image")] = QJsonArray {p.imageWidth, p.imageHeight};
    object[QStringLiteral("blobCount")] = p.blobCount;
    // Widening keeps the full unsigned range when the value is stored as a JSON number.
    object[QStringLiteral("flags")] = qint64(p.flags);
    object[QStringLiteral("orderChanged")] = p.orderChanged;
    object[QStringLiteral("imagesChanged")] = p.imagesChanged;
    QJsonArray blobs;
    for (int i = 0; i < p.blobs.size(); ++i)
        blobs.append(QJsonArray {p.blobIndices.at(i), p.blobs.at(i).size()});
    object[QStringLiteral("blobs")] = blobs;
    QJsonArray slices;
    for (const Slice &s : p.slices) {
        QJsonObject o;
        o[QStringLiteral("meshSide")] = s.meshSide;
        o[QStringLiteral("current")] = s.current;
        QJsonArray quad;
        for (double v : s.quad)
            quad.append(v);
        o[QStringLiteral("quad")] = quad;
        o[QStringLiteral("quality")] = s.quality;
        o[QStringLiteral("vertexBlob")] = s.vertexBlob;
        o[QStringLiteral("agentId")] = s.agentId;
        o[QStringLiteral("opacity")] = double(s.opacity);
        o[QStringLiteral("maskMeshValue")] = double(s.maskMeshValue);
        o[QStringLiteral("maskMeshBlobs")] = QJsonArray {s.maskMeshBlob[0], s.maskMeshBlob[1]};
        o[QStringLiteral("blendPresent")] =
            QJsonArray {s.blendPresent[0], s.blendPresent[1], s.blendPresent[2], s.blendPresent[3]};
        o[QStringLiteral("gamma")] = double(s.gamma);
        o[QStringLiteral("imageBlob")] = s.imageBlob;
        QJsonArray masks;
        for (const Mask &m : s.masks)
            masks.append(QJsonArray {m.size, m.blob, m.width, m.height});
        o[QStringLiteral("masks")] = masks;
        slices.append(o);
    }
    object[QStringLiteral("slices")] = slices;
    return object;
}

} // namespace packetparser
