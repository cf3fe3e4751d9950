/*
 * Drives the Sunlite interface through an 832-byte frame of 26 blocks of 32 bytes. Each start
 * fills the frame from a template, and every send patches the channel bytes into it before one
 * bulk transfer. It also parses a firmware table file into address and data records and uploads
 * them to an unprogrammed interface with control transfers. The port thread writes the frame
 * inside sendData, and frame() reads it only after waiting for that sender.
 */
#include "pixMapDevices/DMXDevices/sunlitedevice.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>

namespace {

constexpr int RecordSize = 20;
constexpr int MaxRecordData = 16;
// Far more than an EZ-USB image holds (its table has a few hundred).
constexpr int MaxRecords = 8192;

} // namespace

// The block is channel / 20, the group in it is (channel / 4) % 5 at six bytes each, the place in
// the group is channel % 4, and three header bytes come first. Channel 21 gives 32 + 0 + 1 + 3 =
// 36; channel 511 gives 800 + 12 + 3 + 3 = 818.
int SunliteDevice::frameOffset(int channel)
{
    return 32 * (channel / 20) + 6 * ((channel / 4) % 5) + (channel % 4) + 3;
}

QByteArray SunliteDevice::frameTemplate()
{
    unsigned char frame[FrameSize] = {};
    for (int b = 0; b < 26; ++b) {
        unsigned char *block = frame + 32 * b;
        block[0] = 0x80;
        // Block 25 carries only channels 500 .. 511, which is three groups of four.
        const int groups = b == 25 ? 3 : 5;
        for (int g = 0; g < groups; ++g) {
            // 10b + 2g is at most 254 (block 25, group 2), so it fits the byte.
            block[6 * g + 1] = quint8(10 * b + 2 * g);
            block[6 * g + 2] = g == groups - 1 ? 0x04 : 0x84;
        }
    }
    return QByteArray(reinterpret_cast<const char *>(frame), FrameSize);
}

void SunliteDevice::prepareStart()
{
    const QByteArray frame = frameTemplate();
    // Every channel starts again at 0 on a new start.
    std::memcpy(m_frame, frame.constData(), FrameSize);
}

bool SunliteDevice::sendData(unsigned char *buffer, int n)
{
    // Channels at or past n keep the values an earlier send left in the frame.
    for (int i = 0; i < qMin(n, int(ChannelCount)); ++i)
        m_frame[frameOffset(i)] = buffer[i];
    int transferred = 0;
    // Success is a return of 0 within the 50 ms timeout; the transferred count is not checked.
    return m_handle->bulkTransfer(0x01, m_frame, FrameSize, &transferred, 50) == 0;
}

QByteArray SunliteDevice::frame() const
{
    QMutexLocker locker(&m_lock);
    waitForSender();
    return QByteArray(reinterpret_cast<const char *>(m_frame), FrameSize);
}

bool SunliteDevice::readFirmware(const QByteArray &bytes, QVector<FirmwareRecord> *records, QString *error)
{
    records->clear();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    // A trailing piece shorter than 20 bytes is never read, so a table whose end record is not a
    // full record fails below.
    for (int offset = 0; offset + RecordSize <= bytes.size(); offset += RecordSize) {
        const quint16 address = quint16(p[offset] | (p[offset + 1] << 8));
        if (address == 0xFFFF)
            return true;
        const int length = p[offset + 2];
        // With at most 16 data bytes, bytes 3 .. 18 stay inside the 20-byte record.
        if (length > MaxRecordData) {
            *error = QStringLiteral("record %1 has %2 data bytes (at most 16)").arg(records->size()).arg(length);
            records->clear();
            return false;
        }
        // Checked before the append, so 8192 records pass and the 8193rd fails.
        if (records->size() == MaxRecords) {
            *error = QStringLiteral("more than %1 records").arg(MaxRecords);
            records->clear();
            return false;
        }
        records->append({address, bytes.mid(offset + 3, length)});
    }
    *error = QStringLiteral("the table has no end record");
    records->clear();
    return false;
}

bool SunliteDevice::loadFirmware(UsbDevice *device, const QVector<FirmwareRecord> &records)
{
    int error = 0;
    std::unique_ptr<UsbHandle> handle = device->open(&error);
    if (!handle) {
        qDebug() << "Failed to open Sunlite device";
        return false;
    }
    if (handle->claimInterface(0) != 0) {
        qDebug() << "Failed to claim Sunlite device.";
        return false;
    }
    bool ok = true;
    for (const FirmwareRecord &record : records) {
        // A copy, because the transfer takes a non-const pointer.
        QByteArray data = record.data;
        const int result = handle->controlTransfer(0x40, 0xA0, record.address, 0,
                                                   reinterpret_cast<unsigned char *>(data.data()),
                                                   quint16(data.size()), 300);
        // The first short or failed transfer ends the upload, and false is returned.
        if (result != data.size()) {
            qDebug() << "Sunlite firmware load failed, address: " << record.address << ", ret value was " << result;
            ok = false;
            break;
        }
    }
    handle->releaseInterface(0);
    return ok;
}
