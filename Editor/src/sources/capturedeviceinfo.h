#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// A size a capture device offers in one of its pixel formats: one size, or
// every size from the minimum to the maximum in steps.
struct CaptureSizeRange
{
    QSize minimum;
    QSize maximum;
    QSize step = QSize(1, 1);

    bool contains(QSize size) const;
};

struct CaptureFormat
{
    QByteArray fourcc;
    QString description;
    QList<CaptureSizeRange> sizes;
};

// One capture-device entry: a capture device of the listing, a screen of
// the capture menu, or the stand-in the link dialog makes for a stream.
// A plain value, copied by the menu, the settings dialog and the source.
struct CaptureDeviceInfo
{
    enum Kind { Device = 1, Screen = 4 };

    // The device's name, "Display %1 [%2x%3]" for a screen, the link of a stream.
    QString name;
    // A device's position in the listing ("0", "1", ...), a screen's name.
    QString id;
    int width = 0;
    int height = 0;
    int kind = 0;
    float frameRate = 0.0f;
    // A screen's place on the desktop.
    int left = 0;
    int top = 0;
    // A device's node ("/dev/video0"), the pixel formats and sizes it offers
    // and its video inputs.
    QString path;
    QList<CaptureFormat> formats;
    QStringList inputs;

    // The first format that offers the size; empty when none does.
    QByteArray formatFor(QSize size) const;
};
