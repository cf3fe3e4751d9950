#pragma once

#include "pixMapDevices/DMXDevices/usblibdmxdevice.h"

// The uDMX interface: one vendor control transfer per frame.
class AnymaDevice : public UsbLibDMXDevice
{
    Q_OBJECT

public:
    static constexpr quint16 VendorId = 0x16C0;
    static constexpr quint16 ProductId = 0x05DC;

    using UsbLibDMXDevice::UsbLibDMXDevice;
    // The port thread calls sendData: it ends before this part goes.
    ~AnymaDevice() override { stopPort(); }
    QString title() const override { return QStringLiteral("uDMX"); }
    bool sendData(unsigned char *buffer, int n) override;
};
