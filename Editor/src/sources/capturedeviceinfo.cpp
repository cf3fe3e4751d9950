/*
 * Matches a requested size against the sizes that a capture device's formats offer.
 */
#include "sources/capturedeviceinfo.h"

bool CaptureSizeRange::contains(QSize size) const
{
    // A side fits when it lies within the range and sits on a whole step from the minimum. A step
    // of 0 or less matches nothing. For example, 640 in 320..1280 with step 160 gives
    // (640-320)%160 = 0, so it fits.
    const auto onSteps = [](int value, int low, int high, int step) {
        return value >= low && value <= high && step > 0 && (value - low) % step == 0;
    };
    return onSteps(size.width(), minimum.width(), maximum.width(), step.width())
           && onSteps(size.height(), minimum.height(), maximum.height(), step.height());
}

QByteArray CaptureDeviceInfo::formatFor(QSize size) const
{
    // Formats are tried in listing order, so the first one that fits wins.
    for (const CaptureFormat &format : formats) {
        for (const CaptureSizeRange &range : format.sizes) {
            if (range.contains(size))
                return format.fourcc;
        }
    }
    return QByteArray();
}
