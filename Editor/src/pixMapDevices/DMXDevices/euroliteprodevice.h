#pragma once

#include "pixMapDevices/DMXDevices/usblibdmxdevice.h"

// The Eurolite DMX512 Pro: every frame is one Enttec Pro "send DMX" message
// of all 512 channels, one bulk transfer to endpoint 2.
class EuroliteProDevice : public UsbLibDMXDevice
{
    Q_OBJECT

public:
    static constexpr quint16 VendorId = 0x04D8;
    static constexpr quint16 ProductId = 0xFA63;
    static constexpr int MessageSize = 518;

    using UsbLibDMXDevice::UsbLibDMXDevice;
    // The port thread calls sendData: it ends before this part goes.
    ~EuroliteProDevice() override { stopPort(); }
    QString title() const override { return QStringLiteral("Eurolite DMX512 Pro"); }
    bool sendData(unsigned char *buffer, int n) override;

    // Finds the interface whose endpoint is 0x02.
    void locateInterface();

protected:
    void prepareStart() override { locateInterface(); }
};
