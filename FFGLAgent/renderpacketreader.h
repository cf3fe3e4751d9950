#pragma once

#include "external/renderdatapacket.h"
#include "primitives/maskrenderrecord.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The render-data packet, taken apart and checked whole before anything is
// built from it. The packet comes from another process through shared
// memory: every count, size and index in it is bounded against what the
// packet holds, so that a reader never looks past its end and never sizes
// memory or GL objects from an unchecked value.
class RenderPacketReader
{
public:
    // Bounds a sane editor never reaches; a packet beyond them is refused.
    static constexpr int MaxAreas = 4096;
    static constexpr int MaxMasksPerArea = 64;
    static constexpr int MaxBlobs = 3 + MaxAreas * (4 + MaxMasksPerArea);
    static constexpr int MaxTextureSide = 16384;

    struct Span
    {
        int offset = 0;
        int length = 0;
    };
    struct Area
    {
        AreaRenderRecord record;
        QVector<QByteArray> masks; // whole sub-blocks, each at least a MaskRenderRecord
    };
    struct Packet
    {
        QByteArray header; // the first HeaderBytesRead bytes
        RenderDataHeader fields;
        QVector<Area> areas;
        QVector<Span> blobs; // in order of arrival
    };

    // False, with the reason in *error, for a packet that is not whole and
    // consistent; packet is then left unspecified.
    static bool read(const QByteArray &bytes, Packet *packet, QString *error);

    // The bytes of blob index of a read packet.
    static const char *blobData(const QByteArray &bytes, const Packet &packet, int index)
    {
        return bytes.constData() + packet.blobs.at(index).offset;
    }
};
