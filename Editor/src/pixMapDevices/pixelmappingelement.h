#pragma once

#include <QMetaType>
#include <QRgb>
#include <QVector>

class PixelDeviceController;

// One addressable run of LEDs on a device (a DMX fixture, a section of a
// PixelPusher strip) together with the sensor pixels that feed it. A plain
// value: copied freely, passed by value in signals, stored by value in the
// binding tables.
struct PixelMappingElement
{
    // Owns the element; null means "no element".
    PixelDeviceController *controller = nullptr;
    // Entry i: the sensor pixel whose colour drives LED i of the element.
    QVector<qint32> pixels;
    // LEDs of the element on its device.
    qint32 pixelCount = 0;
    // The controller's key of the element's device (written from 32 bits).
    qint64 deviceKey = 0;
    // The element inside its device (fixture key, strip number).
    qint32 index = 0;
    // First LED of the element inside its strip; 0 for DMX.
    qint32 startPixel = 0;
    // How pixels was laid on a matrix: bits 0-3 the drag direction + 1,
    // bits 4-7 the line direction + 1 (0: not laid by a drag); the bits
    // above are carried unchanged.
    qint32 wrapOrder = 0;

    bool hasController() const { return controller != nullptr; }

    // Direction codes of the wrap that laid the pixels, -1 for a nibble
    // that records none.
    int dragDirection() const { return (wrapOrder & 0xF) - 1; }
    int lineDirection() const { return ((wrapOrder >> 4) & 0xF) - 1; }
    // wrapOrder with both nibbles replaced, higher bits kept.
    void setWrapDirections(int drag, int line);

    // The LED that sensorPixel feeds (its first position in pixels), -1
    // when it feeds none.
    int ledOfSensorPixel(int sensorPixel) const;

    // The colour for LED led from a sensor's sampled colours: the colour of
    // pixels[led], opaque black for an index outside the colours (at either
    // end) and for a LED beyond the list.
    QRgb ledColour(const QVector<QRgb> &colours, int led) const;
};

// The binding slot of an element: elements with equal keys replace each
// other in every binding table. pixels, pixelCount and wrapOrder do not
// enter it. The same number is written nowhere; readers recompute it.
uint qHash(const PixelMappingElement &element);

Q_DECLARE_METATYPE(PixelMappingElement)
