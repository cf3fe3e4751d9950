// The Sunlite firmware table a user names in the settings: whatever the
// file holds, the reader either refuses it with a reason or gives records
// of at most 16 bytes each, never more than the file had.
#include "pixMapDevices/DMXDevices/sunlitedevice.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QVector<SunliteDevice::FirmwareRecord> records;
    QString error;
    const bool ok = SunliteDevice::readFirmware(bytes, &records, &error);
    if (ok != error.isEmpty() || (!ok && !records.isEmpty()))
        std::abort();
    if (records.size() * 20 > bytes.size())
        std::abort();
    for (const auto &record : records) {
        if (record.data.size() > 16)
            std::abort();
    }
    return 0;
}
