#pragma once

#include "pixMapDevices/DMXDevices/usblibdmxdevice.h"

// The Velleman DMX interface: a frame is cut into interrupt messages of the
// packet size (8 or 64 bytes), runs of dark channels sent as counts.
class VellemanDevice : public UsbLibDMXDevice
{
    Q_OBJECT

public:
    static constexpr quint16 VendorId = 0x10CF;
    static constexpr quint16 ProductId = 0x8062;

    using UsbLibDMXDevice::UsbLibDMXDevice;
    // The port thread calls sendData: it ends before this part goes.
    ~VellemanDevice() override { stopPort(); }
    QString title() const override { return QStringLiteral("Velleman DMX"); }
    bool sendData(unsigned char *buffer, int n) override;

    void setPacketSize(int size) { m_packetSize = size == 64 ? 64 : 8; }
    int packetSize() const { return m_packetSize; }

protected:
    int wantedConfiguration() const override { return 1; }
    void configurationFailed(int error) override;
    bool interfaceClaimed(UsbHandle *handle) override;

private:
    bool sendDataChunk(unsigned char *message);

    int m_packetSize = 8;
};
