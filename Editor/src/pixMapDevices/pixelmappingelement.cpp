/*
 * Maps an element's LEDs to sensor pixels, reads an LED's sampled colour (opaque black when either
 * index is out of range), packs wrap directions into wrapOrder, and hashes an element by
 * controller type, index, device key and start pixel.
 */
#include "pixMapDevices/pixelmappingelement.h"

#include "pixMapDevices/pixeldevicecontroller.h"

namespace {

constexpr quint32 OpaqueBlack = 0xFF000000;
constexpr uint NoControllerTerm = 34534;
constexpr uint ControllerTypeFactor = 367;

} // namespace

void PixelMappingElement::setWrapDirections(int drag, int line)
{
    wrapOrder = (wrapOrder & ~0xFF) | ((drag + 1) & 0xF) | (((line + 1) & 0xF) << 4);
}

int PixelMappingElement::ledOfSensorPixel(int sensorPixel) const
{
    // -1 when the sensor pixel drives no LED of this element.
    return pixels.indexOf(sensorPixel);
}

QRgb PixelMappingElement::ledColour(const QVector<QRgb> &colours, int led) const
{
    if (led < 0 || led >= pixels.size())
        return OpaqueBlack;
    const qint32 index = pixels.at(led);
    if (index < 0 || index >= colours.size())
        return OpaqueBlack;
    return colours.at(index);
}

uint qHash(const PixelMappingElement &element)
{
    const uint term = element.controller ? uint(element.controller->type()) * ControllerTypeFactor : NoControllerTerm;
    return (uint(element.index) << 8) ^ uint(quint64(element.deviceKey) & 0xFFFFFFFFu)
         ^ (uint(element.startPixel) << 16) ^ term;
}
