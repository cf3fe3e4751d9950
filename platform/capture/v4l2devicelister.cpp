/*
 * Builds a read-only picture of each Video4Linux capture device through a V4l2Io, so tests can
 * answer in place of the kernel. listDevices opens each node and keeps it only when
 * VIDIOC_QUERYCAP reports video capture. A Reader then walks the formats, their sizes, the rates
 * of each single size and the inputs, and reads the current format and rate before the node is
 * closed. Each enumeration stops at the first refused index or at its Max limit. closestSize,
 * built on nearestStep, picks the size to report, and firstRateOf fills in a missing rate.
 */
#include "capture/v4l2devicelister.h"

#include "capture/v4l2io.h"

#include <QDebug>

#include <linux/videodev2.h>

#include <cstring>

namespace V4l2Listing {

namespace {

// Text fields of the driver's structures need not end in a zero.
template <size_t N>
QString fixedText(const __u8 (&field)[N])
{
    const char *text = reinterpret_cast<const char *>(field);
    // qstrnlen never reads past the N bytes of the field, even when the driver filled it without a
    // terminating zero.
    return QString::fromUtf8(text, int(qstrnlen(text, N))).trimmed();
}

bool isCaptureDevice(const v4l2_capability &caps)
{
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone rather than the whole
    // device, so a node of a capture device that cannot itself capture is left out.
    const quint32 own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (own & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

bool sensibleSide(quint32 side)
{
    return side >= 1 && side <= quint32(MaxSide);
}

// Frames per second of an interval; 0 for an interval that is not one.
double rateOf(const v4l2_fract &interval)
{
    if (interval.numerator == 0 || interval.denominator == 0)
        return 0.0;
    // A time per frame of 1/30 second gives 30 / 1 = 30 frames per second.
    return double(interval.denominator) / double(interval.numerator);
}

class Reader
{
public:
    Reader(V4l2Io &io, int fd)
        : m_io(io)
        , m_fd(fd)
    {
    }

    template <typename T>
    bool ask(unsigned long request, T *argument)
    {
        return m_io.ioctl(m_fd, request, argument) == 0;
    }

    QList<double> rates(quint32 fourcc, QSize size)
    {
        QList<double> rates;
        for (quint32 index = 0; index < quint32(MaxRates); ++index) {
            v4l2_frmivalenum interval;
            std::memset(&interval, 0, sizeof interval);
            interval.index = index;
            interval.pixel_format = fourcc;
            interval.width = quint32(size.width());
            interval.height = quint32(size.height());
            // Drivers refuse the first index past their last entry, so a refused call ends the
            // list.
            if (!ask(VIDIOC_ENUM_FRAMEINTERVALS, &interval))
                break;
            if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                if (const double rate = rateOf(interval.discrete))
                    rates << rate;
            } else {
                // A range: its fastest and its slowest rate.
                for (const v4l2_fract &end : {interval.stepwise.min, interval.stepwise.max}) {
                    if (const double rate = rateOf(end))
                        rates << rate;
                }
                // A stepwise or continuous interval is reported at index 0 alone, so asking
                // further would be pointless.
                break;
            }
        }
        return rates;
    }

    QList<V4l2SizeRange> sizes(quint32 fourcc)
    {
        QList<V4l2SizeRange> sizes;
        for (quint32 index = 0; index < quint32(MaxSizes); ++index) {
            v4l2_frmsizeenum size;
            std::memset(&size, 0, sizeof size);
            size.index = index;
            size.pixel_format = fourcc;
            if (!ask(VIDIOC_ENUM_FRAMESIZES, &size))
                break;
            V4l2SizeRange range;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                // A bad discrete size is skipped with continue, so the sizes after it are still
                // read.
                if (!sensibleSide(size.discrete.width) || !sensibleSide(size.discrete.height))
                    continue;
                range.minimum = range.maximum = QSize(int(size.discrete.width), int(size.discrete.height));
                range.rates = rates(fourcc, range.minimum);
                sizes << range;
                continue;
            }
            const v4l2_frmsize_stepwise &s = size.stepwise;
            if (!sensibleSide(s.min_width) || !sensibleSide(s.min_height) || !sensibleSide(s.max_width)
                || !sensibleSide(s.max_height) || s.min_width > s.max_width || s.min_height > s.max_height)
                break;
            range.minimum = QSize(int(s.min_width), int(s.min_height));
            range.maximum = QSize(int(s.max_width), int(s.max_height));
            // A continuous range keeps the default step of 1 x 1. A driver's step is clamped to
            // MaxSide but may still be 0, and closestSize then skips the range.
            if (size.type == V4L2_FRMSIZE_TYPE_STEPWISE)
                range.step = QSize(int(qMin<quint32>(s.step_width, MaxSide)), int(qMin<quint32>(s.step_height, MaxSide)));
            sizes << range;
            break; // a range is the only entry
        }
        return sizes;
    }

    QList<V4l2Format> formats()
    {
        QList<V4l2Format> formats;
        for (quint32 index = 0; index < quint32(MaxFormats); ++index) {
            v4l2_fmtdesc description;
            std::memset(&description, 0, sizeof description);
            description.index = index;
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (!ask(VIDIOC_ENUM_FMT, &description))
                break;
            V4l2Format format;
            format.fourcc = fourccText(description.pixelformat);
            format.description = fixedText(description.description);
            format.sizes = sizes(description.pixelformat);
            formats << format;
        }
        return formats;
    }

    QStringList inputs()
    {
        QStringList inputs;
        for (quint32 index = 0; index < quint32(MaxInputs); ++index) {
            v4l2_input input;
            std::memset(&input, 0, sizeof input);
            input.index = index;
            if (!ask(VIDIOC_ENUMINPUT, &input))
                break;
            inputs << fixedText(input.name);
        }
        return inputs;
    }

    void current(V4l2Device *device)
    {
        v4l2_format format;
        std::memset(&format, 0, sizeof format);
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The current size and fourcc are set only when both sides are believable. Otherwise they
        // stay at 0 x 0 and empty.
        if (ask(VIDIOC_G_FMT, &format) && sensibleSide(format.fmt.pix.width) && sensibleSide(format.fmt.pix.height)) {
            device->currentSize = QSize(int(format.fmt.pix.width), int(format.fmt.pix.height));
            device->currentFourcc = fourccText(format.fmt.pix.pixelformat);
        }
        v4l2_streamparm parameters;
        std::memset(&parameters, 0, sizeof parameters);
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ask(VIDIOC_G_PARM, &parameters))
            device->frameRate = rateOf(parameters.parm.capture.timeperframe);
    }

private:
    V4l2Io &m_io;
    const int m_fd;
};

// The rate of the size chosen, for a device that does not tell its current one.
double firstRateOf(const QList<V4l2Format> &formats, const SizeChoice &choice)
{
    for (const V4l2Format &format : formats) {
        if (format.fourcc != choice.fourcc)
            continue;
        for (const V4l2SizeRange &range : format.sizes) {
            // Only single sizes carry rates, so a size chosen from a stepped range yields 0.
            if (range.isSingle() && range.minimum == choice.size && !range.rates.isEmpty())
                return range.rates.first();
        }
    }
    return 0.0;
}

// The value of min + k * step (k >= 0, within max) nearest to wanted; the
// lower one on a tie.
int nearestStep(int minimum, int maximum, int step, int wanted)
{
    if (wanted <= minimum)
        return minimum;
    // With minimum 160, maximum 1920 and step 16, last is 160 + 1760 / 16 * 16 = 1920. Integer
    // division drops a partial final step.
    const int last = minimum + (maximum - minimum) / step * step;
    if (wanted >= last)
        return last;
    const int below = minimum + (wanted - minimum) / step * step;
    const int above = below + step;
    // With wanted 1000, below is 160 + 840 / 16 * 16 = 992 and above is 1008. Both lie 8 away, so
    // the tie gives 992.
    return (wanted - below) <= (above - wanted) ? below : above;
}

} // namespace

QByteArray fourccText(quint32 code)
{
    QByteArray text;
    // The lowest byte is the first character. Unprintable bytes become '?', and trimming drops the
    // space padding of short codes.
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = char((code >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text.trimmed();
}

SizeChoice closestSize(const QList<V4l2Format> &formats, QSize asked)
{
    SizeChoice best;
    qint64 bestDistance = -1;
    for (const V4l2Format &format : formats) {
        for (const V4l2SizeRange &range : format.sizes) {
            // Single sizes keep the default 1 x 1 step, and nearestStep returns their minimum
            // whatever is asked. Only a step below 1 is excluded here, because it would divide by
            // zero.
            if (range.step.width() < 1 || range.step.height() < 1)
                continue;
            const QSize candidate(
                nearestStep(range.minimum.width(), range.maximum.width(), range.step.width(), asked.width()),
                nearestStep(range.minimum.height(), range.maximum.height(), range.step.height(), asked.height()));
            // Asking for 1280 x 720 against a 1280 x 960 candidate gives a distance of 0 + 240 =
            // 240.
            const qint64 distance = qAbs(qint64(asked.width()) - candidate.width())
                                    + qAbs(qint64(asked.height()) - candidate.height());
            // The strict comparison keeps the earliest of equally near candidates.
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best.size = candidate;
                best.fourcc = format.fourcc;
            }
            // An exact match cannot be beaten, so the search stops at the first one.
            if (distance == 0)
                return best;
        }
    }
    return best;
}

QList<V4l2Device> listDevices(V4l2Io &io, QSize asked, int maxDevices)
{
    // A negative maxDevices lists nothing, and a larger one is cut to MaxDevices.
    maxDevices = qBound(0, maxDevices, MaxDevices);
    QList<V4l2Device> devices;
    for (const QString &node : io.deviceNodes()) {
        if (devices.size() >= maxDevices)
            break;
        const int fd = io.open(node);
        if (fd < 0)
            continue;
        Reader reader(io, fd);
        v4l2_capability caps;
        std::memset(&caps, 0, sizeof caps);
        // The descriptor is closed on this path too, so rejected nodes do not leak it.
        if (!reader.ask(VIDIOC_QUERYCAP, &caps) || !isCaptureDevice(caps)) {
            io.close(fd);
            continue;
        }
        V4l2Device device;
        device.node = node;
        device.name = fixedText(caps.card).left(MaxNameLength);
        // A device without a card name is shown by its node path.
        if (device.name.isEmpty())
            device.name = node;
        device.formats = reader.formats();
        device.inputs = reader.inputs();
        reader.current(&device);
        io.close(fd);

        const SizeChoice choice = closestSize(device.formats, asked);
        // When no format offers a usable size, the current size read from the device is used
        // instead.
        device.size = choice.isValid() ? choice.size : device.currentSize;
        // A listed rate is used only when the driver gave no current rate.
        if (device.frameRate <= 0.0 && choice.isValid())
            device.frameRate = firstRateOf(device.formats, choice);
        devices << device;
    }
    return devices;
}

} // namespace V4l2Listing
