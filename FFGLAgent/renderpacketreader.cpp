/*
 * Takes a render-data packet apart in one forward pass: the header, then each slice record with
 * its variable-size mask blocks, then each blob record with its bytes, and at the end checks every
 * slice's references against the blobs. A Cursor holds the read position and refuses any peek or
 * skip past the array's end, so a short or lying packet fails a check instead of being read beyond
 * its bytes. Every failure goes through fail(), which fills the optional error string and returns
 * false. Blobs are kept as offset and length spans, so they only mean something against the same
 * array that was read.
 */
#include "renderpacketreader.h"

#include <cstring>

namespace {

// A cursor over the packet that never passes its end.
class Cursor
{
public:
    // Holds a reference, not a copy: the array must live as long as the cursor, which here is only
    // the call to read().
    explicit Cursor(const QByteArray &bytes) : m_bytes(bytes) {}

    int position() const { return m_position; }
    int remaining() const { return m_bytes.size() - m_position; }
    // Takes qint64 so a size read from the packet is compared before it is narrowed to int; a
    // negative count or one past the end leaves the position where it was. Example: 100 bytes
    // remaining, skip(120) returns false.
    bool skip(qint64 count)
    {
        if (count < 0 || count > remaining())
            return false;
        m_position += int(count);
        return true;
    }
    template <typename T>
    bool peek(T *value) const
    {
        if (remaining() < int(sizeof(T)))
            return false;
        std::memcpy(value, m_bytes.constData() + m_position, sizeof(T));
        return true;
    }

private:
    const QByteArray &m_bytes;
    int m_position = 0;
};

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Both values are qint64 so products the callers build from packet fields are compared without
// overflow. Example: a blob of 64 bytes holds 16 indices of four bytes (64), but not 17 (68).
bool blobHolds(const RenderPacketReader::Packet &packet, qint64 index, qint64 bytes)
{
    return index >= 0 && index < packet.blobs.size() && bytes >= 0 && bytes <= packet.blobs.at(int(index)).length;
}

bool validSide(qint32 side)
{
    // Zero is refused as well as negative sides, so a checked product is never zero-sized.
    return side >= 1 && side <= RenderPacketReader::MaxTextureSide;
}

// The references of one area into the blobs, against what the blobs hold.
bool checkArea(const RenderPacketReader::Packet &packet, int position, QString *error)
{
    const RenderPacketReader::Area &area = packet.areas.at(position);
    const AreaRenderRecord &r = area.record;
    const MeshBufferInfo &mesh = r.descriptor.mesh;
    const QString where = QStringLiteral("slice %1: ").arg(position);
    // Each index is counted as four bytes.
    if (mesh.indexCount < 0 || !blobHolds(packet, mesh.indexBuffer, qint64(mesh.indexCount) * 4))
        return fail(error, where + QStringLiteral("the index array is not in the packet"));
    if (mesh.vertexBytes < 0 || !blobHolds(packet, mesh.vertexBuffer, mesh.vertexBytes))
        return fail(error, where + QStringLiteral("the vertices are not in the packet"));
    const MaskMeshRecord &polygons = r.maskMeshes;
    if (polygons.outputVertexBytes < 0 || polygons.inputVertexBytes < 0)
        return fail(error, where + QStringLiteral("negative mask polygon size"));
    // A size of zero means the slice has no such polygons, and its buffer index is then not looked
    // at.
    if (polygons.outputVertexBytes > 0 && !blobHolds(packet, polygons.outputBuffer, polygons.outputVertexBytes))
        return fail(error, where + QStringLiteral("the output mask polygons are not in the packet"));
    if (polygons.inputVertexBytes > 0 && !blobHolds(packet, polygons.inputBuffer, polygons.inputVertexBytes))
        return fail(error, where + QStringLiteral("the input mask polygons are not in the packet"));
    // Sides are checked before they are multiplied: two sides from the
    // packet may overflow any product.
    if (r.imageBlob != 0) {
        if (!validSide(packet.fields.imageWidth) || !validSide(packet.fields.imageHeight))
            return fail(error, where + QStringLiteral("the slice image does not match its size"));
        // With both sides at most 16384 the largest product is 16384 * 16384 * 4 = 1073741824,
        // well inside qint64.
        const qint64 bytes = qint64(packet.fields.imageWidth) * packet.fields.imageHeight * 4;
        if (!blobHolds(packet, r.imageBlob, bytes))
            return fail(error, where + QStringLiteral("the slice image does not match its size"));
    }
    for (int j = 0; j < area.masks.size(); ++j) {
        MaskRenderRecord mask;
        // read() kept only mask blocks of at least MaskRenderRecord::BaseSize bytes.
        std::memcpy(&mask, area.masks.at(j).constData(), sizeof mask);
        if (mask.pixelFormat != 1 && mask.pixelFormat != 2)
            return fail(error, where + QStringLiteral("mask %1 has an unknown kind").arg(j));
        if (!validSide(mask.width) || !validSide(mask.height))
            return fail(error, where + QStringLiteral("mask %1 does not match its pixels").arg(j));
        // Kind 1 counts four bytes per pixel, kind 2 one byte; a 256 by 256 mask of kind 2 needs
        // 65536 bytes.
        const qint64 bytes = qint64(mask.width) * mask.height * (mask.pixelFormat == 1 ? 4 : 1);
        // Here the texture field still holds a blob index, which is checked like any other.
        if (!blobHolds(packet, qint64(mask.texture), bytes))
            return fail(error, where + QStringLiteral("mask %1 does not match its pixels").arg(j));
    }
    return true;
}

} // namespace

bool RenderPacketReader::read(const QByteArray &bytes, Packet *packet, QString *error)
{
    Cursor cursor(bytes);
    RenderDataHeader header;
    if (!cursor.peek(&header))
        return fail(error, QStringLiteral("shorter than its header"));
    // The declared header size may be larger than what is read; skipping it whole ignores trailing
    // header bytes and puts the cursor at the first slice.
    if (header.headerSize < renderdata::HeaderBytesRead || !cursor.skip(header.headerSize))
        return fail(error, QStringLiteral("bad header size %1").arg(header.headerSize));
    if (header.sliceCount < 0 || header.sliceCount > MaxAreas)
        return fail(error, QStringLiteral("bad slice count %1").arg(header.sliceCount));
    if (header.blobCount < 0 || header.blobCount > MaxBlobs)
        return fail(error, QStringLiteral("bad blob count %1").arg(header.blobCount));
    packet->header = bytes.left(renderdata::HeaderBytesRead);
    packet->fields = header;
    // Cleared so a Packet that is reused keeps nothing from an earlier packet.
    packet->areas.clear();
    packet->blobs.clear();

    // Every count is at least as large as the bytes it needs: a count that
    // cannot fit is refused before anything is reserved for it.
    if (qint64(header.sliceCount) * qint64(sizeof(AreaRenderRecord)) > cursor.remaining())
        return fail(error, QStringLiteral("%1 slices do not fit").arg(header.sliceCount));
    // Safe to size from the packet only because the fit check above has bounded sliceCount by the
    // remaining bytes.
    packet->areas.resize(header.sliceCount);
    for (int i = 0; i < header.sliceCount; ++i) {
        Area &area = packet->areas[i];
        if (!cursor.peek(&area.record))
            return fail(error, QStringLiteral("slice %1 is cut off").arg(i));
        const AreaRenderRecord &r = area.record;
        // A record may declare more bytes than AreaRenderRecord; the extra bytes are skipped, and
        // a size below the struct is refused.
        if (r.recordSize < qint32(sizeof(AreaRenderRecord)) || !cursor.skip(r.recordSize))
            return fail(error, QStringLiteral("slice %1 has a bad size %2").arg(i).arg(r.recordSize));
        if (r.maskCount < 0 || r.maskCount > MaxMasksPerArea)
            return fail(error, QStringLiteral("slice %1 has a bad mask count %2").arg(i).arg(r.maskCount));
        for (int j = 0; j < r.maskCount; ++j) {
            qint32 size = 0;
            // The size is peeked, not consumed: it counts the whole mask block from its own first
            // byte, so mid() below copies the block including the size field.
            if (!cursor.peek(&size) || size < MaskRenderRecord::BaseSize || size > cursor.remaining())
                return fail(error, QStringLiteral("mask %1 of slice %2 is cut off").arg(j).arg(i));
            area.masks.append(bytes.mid(cursor.position(), size));
            // Cannot fail, since size was just bounded by the remaining bytes.
            cursor.skip(size);
        }
    }

    // The same fit check as for slices, before reserve() trusts blobCount.
    if (qint64(header.blobCount) * qint64(sizeof(BlobRecord)) > cursor.remaining())
        return fail(error, QStringLiteral("%1 blobs do not fit").arg(header.blobCount));
    packet->blobs.reserve(header.blobCount);
    for (int b = 0; b < header.blobCount; ++b) {
        BlobRecord blob;
        if (!cursor.peek(&blob) || blob.recordSize < qint32(sizeof(BlobRecord)) || !cursor.skip(blob.recordSize))
            return fail(error, QStringLiteral("blob %1 has a bad header").arg(b));
        if (blob.length < 0 || blob.length > cursor.remaining())
            return fail(error, QStringLiteral("blob %1 is cut off").arg(b));
        // A blob's bytes start right after its record, which the skip above has passed.
        packet->blobs.append({cursor.position(), blob.length});
        cursor.skip(blob.length);
    }

    // Slices are checked only now because they refer to blobs that come after all slice records.
    for (int i = 0; i < packet->areas.size(); ++i) {
        if (!checkArea(*packet, i, error))
            return false;
    }
    return true;
}
