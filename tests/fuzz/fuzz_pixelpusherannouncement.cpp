// A discovery datagram as the listener reads it from the network: the
// header, the controller record built from it, a second announcement
// compared with and copied into the first, and one frame of every strip
// as the sender builds it. Whatever the bytes, the record stays within its
// bounds and no datagram of it outgrows UDP.
#include "pixMapDevices/pixelpusher/devices/pixelpusher/cardthread.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"
#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>

namespace {

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

std::shared_ptr<PixelPusher> recordOf(const QByteArray &datagram)
{
    std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(datagram);
    if (!header)
        return nullptr;
    if (header->packetRemainder != datagram.mid(DeviceHeader::Size) || header->macText.size() != 17)
        std::abort();
    header->toString();
    const QByteArray part = header->packetRemainder;
    return PixelPusher::create(part, std::move(header));
}

void checkBounds(const PixelPusher &record)
{
    if (record.stripCount() > PixelPusher::MaxStrips)
        std::abort();
    int longest = 0;
    for (int i = 0; i < record.stripCount(); ++i) {
        const int length = record.pixelsInStrip(i);
        if (length < 0 || length > PixelPusher::MaxPixelsPerStrip)
            std::abort();
        longest = qMax(longest, length);
    }
    const int perDatagram = CardThread::stripsPerDatagram(record);
    if (perDatagram < 1 || 4 + perDatagram * (1 + 3 * longest) > CardThread::MaxDatagramSize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    const std::shared_ptr<PixelPusher> record = recordOf(datagram);
    if (!record)
        return 0;
    checkBounds(*record);
    record->description();

    // The same bytes with another tail, as a later announcement.
    const std::shared_ptr<PixelPusher> later = recordOf(datagram.left(24 + 28) + datagram.right(8));
    if (later && !record->isSameDevice(later.get())) {
        record->copyFrom(*later);
        checkBounds(*record);
    }
    for (int i = 0; i < record->stripCount(); ++i) {
        PusherStrip *strip = record->strip(i);
        strip->setPixelType(PixelType(QString::fromLatin1(datagram.mid(24 + 30, 6))));
        strip->fill(0, 0xFF808080);
        if (strip->toBytes().size() != 3 * strip->length())
            std::abort();
    }
    return 0;
}
