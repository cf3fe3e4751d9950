/*
 * Sends DMX to the Eurolite interface over USB bulk transfers. locateInterface picks the interface
 * that carries endpoint 0x02 before the port starts, and sendData wraps up to 512 channels in one
 * fixed-size message.
 */
#include "pixMapDevices/DMXDevices/euroliteprodevice.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>

void EuroliteProDevice::locateInterface()
{
    UsbConfigDescriptor config;
    if (!m_device || m_device->configDescriptor(0, &config) != 0) {
        qDebug() << "Failed to get device config descriptor";
        // When the descriptor cannot be read the interface is 0, and when no endpoint 0x02 is
        // found m_interfaceNumber keeps its previous value.
        m_interfaceNumber = 0;
        return;
    }
    for (int i = 0; i < config.interfaces.size(); ++i) {
        for (const UsbAltSetting &alt : config.interfaces.at(i).altSettings) {
            for (const UsbEndpointDescriptor &endpoint : alt.endpoints) {
                if (endpoint.address == 0x02) {
                    qDebug() << "Using interface " << i;
                    m_interfaceNumber = i;
                    return;
                }
            }
        }
    }
}

bool EuroliteProDevice::sendData(unsigned char *buffer, int n)
{
    unsigned char message[MessageSize] = {};
    // Layout: 0x7E, label 6, length 0x0201 little-endian = 513, start code 0, channels in bytes
    // 5..516, and 0xE7 at 517, so 5 + 512 + 1 = MessageSize.
    message[0] = 0x7E;
    message[1] = 6;
    message[2] = 0x01; // 513: start code and 512 channels
    message[3] = 0x02;
    message[4] = 0;
    // n is clamped to 0..ChannelCount and the rest stays zero, so n = 100 sends 100 values and 412
    // zeros.
    std::memcpy(message + 5, buffer, size_t(qBound(0, n, int(ChannelCount))));
    message[MessageSize - 1] = 0xE7;
    int transferred = 0;
    // Success is judged by the return code alone.
    return m_handle->bulkTransfer(0x02, message, MessageSize, &transferred, 500) == 0;
}
