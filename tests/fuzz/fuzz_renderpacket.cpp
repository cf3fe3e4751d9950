// The plug-in's reader of render-data packets, which arrive from another
// process through shared memory: whatever the bytes, it answers without
// reading past them, and a packet it takes holds every blob it points at.
#include "renderpacketreader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Its own copy: QByteArray::fromRawData would let an overread go unseen
    // past a shared buffer.
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    RenderPacketReader::Packet packet;
    QString error;
    if (!RenderPacketReader::read(bytes, &packet, &error))
        return 0;
    for (const RenderPacketReader::Span &span : packet.blobs) {
        if (span.offset < 0 || span.length < 0 || qint64(span.offset) + span.length > bytes.size())
            std::abort();
    }
    return 0;
}
