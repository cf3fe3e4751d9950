/*
 * Encodes a DMX frame into the Velleman interface's fixed-size interrupt messages.
 * interfaceClaimed picks the 64-byte packet size from the endpoint descriptor. sendData cuts the
 * channels into messages whose first byte (2 to 7) tells their kind, and sendDataChunk writes each
 * one to endpoint 0x01. A failed write ends the frame at that message.
 */
#include "pixMapDevices/DMXDevices/vellemandevice.h"

#include <QDebug>

#include <cstring>

void VellemanDevice::configurationFailed(int error)
{
    qDebug() << "Velleman set config failed, with libusb error code" << error;
}

// A failed descriptor read refuses the start. A first endpoint of any size but 64 keeps the packet
// size already set.
bool VellemanDevice::interfaceClaimed(UsbHandle *handle)
{
    UsbConfigDescriptor config;
    if (handle->activeConfigDescriptor(&config) != 0) {
        qDebug() << "Could not get active config descriptor";
        return false;
    }
    if (!config.interfaces.isEmpty() && !config.interfaces.first().altSettings.isEmpty()
        && !config.interfaces.first().altSettings.first().endpoints.isEmpty()
        && config.interfaces.first().altSettings.first().endpoints.first().maxPacketSize == 64)
        m_packetSize = 64;
    return true;
}

bool VellemanDevice::sendDataChunk(unsigned char *message)
{
    int transferred = 0;
    // Every message is written at the full packet size; the zeroed bytes past the channels go with
    // it.
    const int result = m_handle->interruptTransfer(0x01, message, m_packetSize, &transferred, 25);
    if (result != 0) {
        qDebug() << "usb_interrupt_write is failed. return code: " << result;
        return false;
    }
    return true;
}

bool VellemanDevice::sendData(unsigned char *buffer, int n)
{
    // M caps one skip count. Example with L 64 and 512 channels, none dark: one message 4 carries
    // 62, eight message 2 carry 63 each up to channel 503, and message 6 carries the last 9.
    const int L = m_packetSize;
    const int M = L == 64 ? 254 : 100;
    n = qBound(0, n, int(ChannelCount));
    unsigned char message[64] = {};

    if (L == 64 && n <= 62) {
        message[0] = 7;
        message[1] = quint8(n);
        std::memcpy(message + 2, buffer, size_t(n));
        return sendDataChunk(message);
    }

    // Leading dark channels are skipped by a count.
    int z = 0;
    // The skip stops early enough that the first message's L-2 channels still end inside the
    // frame.
    while (z < M && buffer[z] == 0 && (n < L - 2 || z < n - (L - 2)))
        ++z;
    message[0] = 4;
    message[1] = quint8(z + 1);
    std::memcpy(message + 2, buffer + z, size_t(L - 2));
    if (!sendDataChunk(message))
        return false;
    int p = z + L - 2;

    while (p < n - (L - 1)) {
        int k = 0;
        // A dark run is only skipped while the L-2 channels that follow it still fit before the
        // frame's end.
        while (k < M && buffer[p + k] == 0 && p + k < n - (L - 2))
            ++k;
        if (k > 0) {
            message[0] = 5;
            message[1] = quint8(k);
            std::memcpy(message + 2, buffer + p + k, size_t(L - 2));
            p += k + L - 2;
        } else {
            message[0] = 2;
            std::memcpy(message + 1, buffer + p, size_t(L - 1));
            p += L - 1;
        }
        if (!sendDataChunk(message))
            return false;
    }

    if (p >= n)
        return true;
    if (L == 64) {
        if (n - p == L - 1) {
            // 63 channels are one more than message 6 carries: message 2
            // carries exactly that many.
            message[0] = 2;
            std::memcpy(message + 1, buffer + p, size_t(L - 1));
            return sendDataChunk(message);
        }
        message[0] = 6;
        message[1] = quint8(n - p);
        std::memcpy(message + 2, buffer + p, size_t(n - p));
        return sendDataChunk(message);
    }
    // With 8-byte packets the leftover channels go one per message 3, with the value in the second
    // byte.
    for (; p < n; ++p) {
        message[0] = 3;
        message[1] = buffer[p];
        if (!sendDataChunk(message))
            return false;
    }
    return true;
}
