/*
 * Builds Device entries from the Video4Linux listing. The devices are reached through a
 * replaceable I/O factory, or through the system's own I/O when no factory is set.
 */
#include "sources/capturedevicelisting.h"

#include "capture/v4l2devicelister.h"
#include "capture/v4l2io.h"

namespace {

CaptureIoFactory &ioFactory()
{
    // This function-local static exists before the first use. It stays empty, meaning system I/O,
    // until setCaptureIoFactory fills it.
    static CaptureIoFactory factory;
    return factory;
}

// The size passed to the listing, which chooses the size each entry carries.
const QSize ProbeSize(1024, 768);

CaptureDeviceInfo entryOf(const V4l2Device &device, int position)
{
    CaptureDeviceInfo entry;
    entry.name = device.name;
    // The id is the position in this listing, so it shifts when a device before it goes away.
    entry.id = QString::number(position);
    entry.kind = CaptureDeviceInfo::Device;
    entry.width = device.size.width();
    entry.height = device.size.height();
    entry.frameRate = float(device.frameRate);
    entry.path = device.node;
    entry.inputs = device.inputs;
    for (const V4l2Format &format : device.formats) {
        CaptureFormat f;
        f.fourcc = format.fourcc;
        f.description = format.description;
        for (const V4l2SizeRange &range : format.sizes)
            f.sizes << CaptureSizeRange{range.minimum, range.maximum, range.step};
        entry.formats << f;
    }
    return entry;
}

} // namespace

void setCaptureIoFactory(CaptureIoFactory factory)
{
    ioFactory() = std::move(factory);
}

QList<CaptureDeviceInfo> listCaptureDevices()
{
    // An empty factory means the system's I/O. When no I/O is obtained, the list comes back empty.
    std::unique_ptr<V4l2Io> io = ioFactory() ? ioFactory()() : createSystemV4l2Io();
    QList<CaptureDeviceInfo> entries;
    if (!io)
        return entries;
    const QList<V4l2Device> devices = V4l2Listing::listDevices(*io, ProbeSize);
    for (int i = 0; i < devices.size(); ++i)
        entries << entryOf(devices.at(i), i);
    return entries;
}
