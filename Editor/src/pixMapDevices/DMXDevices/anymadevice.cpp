#include "pixMapDevices/DMXDevices/anymadevice.h"

bool AnymaDevice::sendData(unsigned char *buffer, int n)
{
    // Vendor request 2: value = channel count, index = first channel.
    const int result = m_handle->controlTransfer(0x40, 2, quint16(n), 0, buffer, quint16(n), 500);
    return result > 0 || result == UsbError::Pipe;
}
