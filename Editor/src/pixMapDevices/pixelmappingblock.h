#pragma once

#include "pixMapDevices/pixelmappingelement.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QVector>

#include <functional>

// One binding as the pixel-mapping block stores it: the element's fields,
// with its controller by type code.
struct PixelMappingBinding
{
    qint32 controllerType = 0;
    qint32 pixelCount = 0;
    qint64 deviceKey = 0;
    qint32 index = 0;
    qint32 startPixel = 0;
    qint32 wrapOrder = 0;
    QVector<qint32> pixels;

    static PixelMappingBinding of(const PixelMappingElement &element);
    PixelMappingElement toElement(PixelDeviceController *controller) const;
};

// One sensor's entry: its bindings and, for line and matrix sensors, the
// pixels whose switched-off state differs from the sensor point's own flag.
struct PixelMappingSensorEntry
{
    qint32 sensorId = 0;
    QVector<PixelMappingBinding> bindings;
    bool hasToggledPixels = false;
    QVector<qint32> toggledPixels;
};

// The project's named block "PIXMAP_CONF": version, the sensor entries,
// then the devices panel's data (controller count, then per controller its
// type code and its own settings, which carry no length and are read by
// the controllers themselves).
//
// An entry does not say whether a toggled-pixel vector follows: that is
// known only from the sensor's kind. For an entry whose sensor is gone the
// reader tries both layouts and keeps the reading that stays consistent to
// the end (every count within the bytes, the devices data where it can
// begin, most entries naming sensors that exist), so a deleted sensor never
// shifts what follows it.
class PixelMappingBlock
{
public:
    static constexpr qint32 Version = 0x20102;
    static const QString Key;

    enum class Layout { Unknown, WithToggledPixels, WithoutToggledPixels };
    // The layout of the entry of a sensor id (Unknown when the sensor is gone).
    using LayoutOf = std::function<Layout(qint32 sensorId)>;

    static void writeHeader(QDataStream &stream, int entryCount);
    static void writeEntry(QDataStream &stream, const PixelMappingSensorEntry &entry);

    // Reads the version and the entries. False when not every entry could
    // be read; the entries read before the damage are kept, and problem
    // says what went wrong. Nothing of the input decides an allocation
    // before it is checked against the bytes left.
    bool read(const QByteArray &bytes, const LayoutOf &layoutOf);

    qint32 version = 0;
    QVector<PixelMappingSensorEntry> entries;
    // Where the devices panel's data begins; -1 when it cannot be found.
    int panelOffset = -1;
    QString problem;
};
