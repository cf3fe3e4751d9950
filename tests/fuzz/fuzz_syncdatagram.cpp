// Feeds arbitrary bytes to the LAN sync datagram reader: it must refuse
// short or inconsistent datagrams and never read outside the bytes given;
// what it accepts must encode back into a datagram it reads the same way.
#include "osc/syncdatagram.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(SyncDatagram::MaxSize))
        return 0;
    // A copy of exactly the input, so that reads past it are caught.
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    SyncDatagram datagram;
    QString error;
    if (!SyncDatagram::decode(bytes, &datagram, &error))
        return 0;
    // The text is cut at the field's end; only shorter texts go out again.
    if (datagram.isCommand() && datagram.text.size() >= SyncDatagram::TextSize)
        return 0;
    const QByteArray again = datagram.encode(&error);
    SyncDatagram reread;
    if (again.isEmpty() || !SyncDatagram::decode(again, &reread, &error))
        std::abort();
    if (reread.sender != datagram.sender || reread.kind != datagram.kind || reread.clock != datagram.clock
        || reread.ts != datagram.ts || reread.entries != datagram.entries || reread.text != datagram.text
        || reread.time != datagram.time || reread.commandType != datagram.commandType)
        std::abort();
    return 0;
}
