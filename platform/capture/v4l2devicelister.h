#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class V4l2Io;

// One range of frame sizes a format offers: a single size, or every size
// from the minimum to the maximum in steps.
struct V4l2SizeRange
{
    QSize minimum;
    QSize maximum;
    QSize step = QSize(1, 1);
    // Frame rates offered at a single size, as the device lists them.
    QList<double> rates;

    bool isSingle() const { return minimum == maximum; }
};

struct V4l2Format
{
    QByteArray fourcc;
    QString description;
    QList<V4l2SizeRange> sizes;
};

// What the listing learnt of one capture device. A value that could not be
// read stays at its default (empty, 0 x 0, rate 0).
struct V4l2Device
{
    QString node;
    QString name;
    QList<V4l2Format> formats;
    // The device's video inputs (tuner, composite, S-Video...), by index.
    QStringList inputs;
    QSize currentSize = QSize(0, 0);
    QByteArray currentFourcc;
    double frameRate = 0.0;
    // The size the device offers closest to the one asked for (the current
    // size when it offers no list of sizes).
    QSize size = QSize(0, 0);
};

// Lists the video capture devices of the machine through Video4Linux. It only
// reads: no device changes its format or its input by being listed.
namespace V4l2Listing {

// Devices, formats, sizes and inputs taken at most from one listing; what a
// driver offers beyond them is not read.
constexpr int MaxDevices = 20;
constexpr int MaxFormats = 64;
constexpr int MaxSizes = 256;
constexpr int MaxRates = 64;
constexpr int MaxInputs = 16;
// A name is cut to this many characters.
constexpr int MaxNameLength = 253;
// Sides beyond this are not believed.
constexpr int MaxSide = 16384;

// The capture-capable nodes in node order, at most maxDevices of them (and
// never more than MaxDevices), each with the size closest to asked.
QList<V4l2Device> listDevices(V4l2Io &io, QSize asked, int maxDevices = MaxDevices);

struct SizeChoice
{
    QSize size = QSize(-1, -1);
    QByteArray fourcc;
    bool isValid() const { return size.width() > 0 && size.height() > 0; }
};

// The offered size nearest to asked: an exact one when any format offers
// it, else the one with the least sum of width and height differences (the
// first one wins a tie). Ranges with a step below 1 take no part.
SizeChoice closestSize(const QList<V4l2Format> &formats, QSize asked);

// The four characters of a pixel format code ("YUYV").
QByteArray fourccText(quint32 code);

} // namespace V4l2Listing
