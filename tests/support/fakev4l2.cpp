/*
 * Simulates Video4Linux device nodes for tests. FakeV4l2 holds a fixed list of device
 * descriptions, hands out descriptor numbers on open, and answers query ioctls from the
 * description behind a descriptor. On failure it returns -1 with errno set, as the system calls
 * do; setting ioctls are only counted. useFakeCaptureDevices installs a factory that makes a fresh
 * FakeV4l2 over a copy of the list, and useSystemCaptureDevices removes it. webcam and captureCard
 * build ready descriptions, one with discrete sizes and one with a stepwise range.
 */
#include "fakev4l2.h"

#include "sources/capturedevicelisting.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>

namespace orbeltest {

namespace {

// Codes shorter than four characters are padded with spaces and longer ones are cut, so "Y8"
// becomes "Y8  " before the four bytes are packed.
quint32 fourccCode(const QByteArray &text)
{
    const QByteArray padded = text.leftJustified(4, ' ', true);
    return v4l2_fourcc(padded[0], padded[1], padded[2], padded[3]);
}

template <size_t N>
void copyText(__u8 (&field)[N], const QByteArray &text)
{
    // Drivers fill the whole field; a name may use all of it without a zero.
    std::memset(field, 0, N);
    // Text longer than the field is cut to N bytes.
    std::memcpy(field, text.constData(), qMin(size_t(text.size()), N));
}

// Sets errno and returns -1, the failure convention of open and ioctl.
int fail(int error)
{
    errno = error;
    return -1;
}

} // namespace

FakeV4l2::FakeV4l2(QList<FakeV4l2Device> devices)
    : m_devices(std::move(devices))
{
}

QStringList FakeV4l2::deviceNodes()
{
    QStringList nodes;
    for (const FakeV4l2Device &device : m_devices)
        nodes << device.node;
    return nodes;
}

// Each open takes the next number, so one node can be open several times under different numbers.
// A device whose opens is false gives EBUSY, and an unknown node gives ENOENT.
int FakeV4l2::open(const QString &node)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices.at(i).node == node) {
            if (!m_devices.at(i).opens)
                return fail(EBUSY);
            m_open << qMakePair(m_next, i);
            return m_next++;
        }
    }
    return fail(ENOENT);
}

// An unknown or already closed descriptor is ignored.
void FakeV4l2::close(int fd)
{
    for (int i = 0; i < m_open.size(); ++i) {
        if (m_open.at(i).first == fd) {
            m_open.removeAt(i);
            return;
        }
    }
}

const FakeV4l2Device *FakeV4l2::deviceOf(int fd) const
{
    for (const auto &open : m_open) {
        if (open.first == fd)
            return &m_devices.at(open.second);
    }
    return nullptr;
}

// A descriptor that is not open gives EBADF for every request.
int FakeV4l2::ioctl(int fd, unsigned long request, void *argument)
{
    const FakeV4l2Device *device = deviceOf(fd);
    if (!device)
        return fail(EBADF);
    // Finds a format by the packed code a request carries; null when the device has none.
    const auto format = [device](quint32 code) -> const FakeV4l2Device::Format * {
        for (const FakeV4l2Device::Format &f : device->formats) {
            if (fourccCode(f.fourcc) == code)
                return &f;
        }
        return nullptr;
    };
    switch (request) {
    case VIDIOC_QUERYCAP: {
        if (!device->answersQueryCap)
            return fail(ENOTTY);
        auto *caps = static_cast<v4l2_capability *>(argument);
        copyText(caps->driver, "fake");
        copyText(caps->card, device->card);
        // A non-capture device reports only metadata capture. capabilities always carries
        // DEVICE_CAPS, so callers read device_caps.
        caps->device_caps = device->capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_META_CAPTURE;
        caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *d = static_cast<v4l2_fmtdesc *>(argument);
        // Only the video-capture type is listed; EINVAL past the last format ends the enumeration.
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= quint32(device->formats.size()))
            return fail(EINVAL);
        const FakeV4l2Device::Format &f = device->formats.at(int(d->index));
        d->pixelformat = fourccCode(f.fourcc);
        copyText(d->description, f.description);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *s = static_cast<v4l2_frmsizeenum *>(argument);
        const FakeV4l2Device::Format *f = format(s->pixel_format);
        if (!f || s->index >= quint32(f->sizes.size()))
            return fail(EINVAL);
        const FakeV4l2Device::Size &size = f->sizes.at(int(s->index));
        // A size with no maximum is discrete. With a maximum it is stepwise when a step is given,
        // else continuous with step 1; captureCard's range from 48x32 to 720x576 by 16x8 comes out
        // stepwise.
        if (size.maximum.isEmpty()) {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = quint32(size.minimum.width());
            s->discrete.height = quint32(size.minimum.height());
        } else {
            s->type = size.step.isEmpty() ? V4L2_FRMSIZE_TYPE_CONTINUOUS : V4L2_FRMSIZE_TYPE_STEPWISE;
            s->stepwise.min_width = quint32(size.minimum.width());
            s->stepwise.min_height = quint32(size.minimum.height());
            s->stepwise.max_width = quint32(size.maximum.width());
            s->stepwise.max_height = quint32(size.maximum.height());
            s->stepwise.step_width = size.step.isEmpty() ? 1 : quint32(size.step.width());
            s->stepwise.step_height = size.step.isEmpty() ? 1 : quint32(size.step.height());
        }
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto *i = static_cast<v4l2_frmivalenum *>(argument);
        const FakeV4l2Device::Format *f = format(i->pixel_format);
        if (!f)
            return fail(EINVAL);
        // Only exact matches on discrete sizes have intervals. For webcam YUYV at 640x480, index 0
        // gives 1/30, index 1 gives 1/15 and index 2 gives EINVAL. Any size of a stepwise-only
        // format gives EINVAL.
        for (const FakeV4l2Device::Size &size : f->sizes) {
            if (size.maximum.isEmpty() && size.minimum == QSize(int(i->width), int(i->height))) {
                if (i->index >= quint32(size.intervals.size()))
                    return fail(EINVAL);
                i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                i->discrete.numerator = size.intervals.at(int(i->index)).first;
                i->discrete.denominator = size.intervals.at(int(i->index)).second;
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_ENUMINPUT: {
        auto *input = static_cast<v4l2_input *>(argument);
        if (input->index >= quint32(device->inputs.size()))
            return fail(EINVAL);
        copyText(input->name, device->inputs.at(int(input->index)).toUtf8());
        // Every input is reported as a camera.
        input->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto *f = static_cast<v4l2_format *>(argument);
        // A device with no current size has no format to report.
        if (device->current.isEmpty() || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        f->fmt.pix.width = quint32(device->current.width());
        f->fmt.pix.height = quint32(device->current.height());
        f->fmt.pix.pixelformat = fourccCode(device->currentFourcc);
        return 0;
    }
    case VIDIOC_G_PARM: {
        auto *p = static_cast<v4l2_streamparm *>(argument);
        // An interval of 0/0 means none is set.
        if (device->interval == qMakePair(0u, 0u))
            return fail(EINVAL);
        p->parm.capture.timeperframe.numerator = device->interval.first;
        p->parm.capture.timeperframe.denominator = device->interval.second;
        return 0;
    }
    // Accepted and counted but never applied, so a later get still reports the description's
    // values.
    case VIDIOC_S_FMT:
    case VIDIOC_S_PARM:
    case VIDIOC_S_INPUT:
    case VIDIOC_S_CTRL:
        ++m_writes;
        return 0;
    default:
        return fail(ENOTTY);
    }
}

// Two discrete YUYV sizes, 640x480 at 1/30 or 1/15 and 1280x720 at 1/10, plus MJPG at 1024x768 and
// 1/30, with one input.
FakeV4l2Device FakeV4l2::webcam(const QString &node, const QByteArray &card)
{
    FakeV4l2Device device;
    device.node = node;
    device.card = card;
    device.current = QSize(640, 480);
    device.formats = {
        {"YUYV", "YUYV 4:2:2", {{QSize(640, 480), {}, {}, {{1, 30}, {1, 15}}}, {QSize(1280, 720), {}, {}, {{1, 10}}}}},
        {"MJPG", "Motion-JPEG", {{QSize(1024, 768), {}, {}, {{1, 30}}}}},
    };
    device.inputs = QStringList{QStringLiteral("Camera 1")};
    return device;
}

// One stepwise UYVY range with no intervals, current 720x576 at 1/25, and three inputs.
FakeV4l2Device FakeV4l2::captureCard(const QString &node, const QByteArray &card)
{
    FakeV4l2Device device;
    device.node = node;
    device.card = card;
    device.current = QSize(720, 576);
    device.currentFourcc = "UYVY";
    device.interval = {1, 25};
    device.formats = {{"UYVY", "UYVY 4:2:2", {{QSize(48, 32), QSize(720, 576), QSize(16, 8), {}}}}};
    device.inputs = QStringList{QStringLiteral("Television"), QStringLiteral("Composite"), QStringLiteral("S-Video")};
    return device;
}

void useFakeCaptureDevices(const QList<FakeV4l2Device> &devices)
{
    // The list is captured by value and each factory call builds a new FakeV4l2, so descriptor
    // numbers and the write count start over for each one.
    setCaptureIoFactory([devices] { return std::make_unique<FakeV4l2>(devices); });
}

void useSystemCaptureDevices()
{
    setCaptureIoFactory(nullptr);
}

} // namespace orbeltest
