#pragma once

#include "pixMapDevices/DMXDevices/usblibdmxdevice.h"

#include <QByteArray>
#include <QVector>

// The Sunlite interface: an 832-byte frame map of 26 blocks, block b
// carrying channels 20b .. 20b + 19 in five groups of four; one bulk
// transfer per frame. Unprogrammed interfaces (0962:2000) take a firmware
// image first.
class SunliteDevice : public UsbLibDMXDevice
{
    Q_OBJECT

public:
    static constexpr quint16 VendorId = 0x0962;
    static constexpr quint16 ProductId = 0x2001;
    static constexpr quint16 BareProductId = 0x2000;
    static constexpr int FrameSize = 832;

    // One control transfer of the firmware upload.
    struct FirmwareRecord
    {
        quint16 address = 0;
        QByteArray data;
    };

    using UsbLibDMXDevice::UsbLibDMXDevice;
    // The port thread calls sendData: it ends before this part goes.
    ~SunliteDevice() override { stopPort(); }
    QString title() const override { return QStringLiteral("Sunlite"); }
    bool sendData(unsigned char *buffer, int n) override;
    QByteArray frame() const;

    // The frame byte channel i (0 .. 511) lands on.
    static int frameOffset(int channel);
    // The frame with every channel 0.
    static QByteArray frameTemplate();

    // Reads a firmware table file: 20-byte records (16-bit little-endian
    // address, 8-bit length of at most 16, the data, padding), ended by a
    // record of address 0xFFFF. False, with the reason, for anything else.
    static bool readFirmware(const QByteArray &bytes, QVector<FirmwareRecord> *records, QString *error);
    // Uploads the records into an unprogrammed interface.
    static bool loadFirmware(UsbDevice *device, const QVector<FirmwareRecord> &records);

protected:
    void prepareStart() override;

private:
    // Written by the one sender at a time.
    unsigned char m_frame[FrameSize] = {};
};
