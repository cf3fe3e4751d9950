#pragma once

#include "pixMapDevices/lookuptable.h"
#include "pixMapDevices/pixeltype.h"

#include <QLabel>
#include <QPointer>

#include <array>
#include <limits>
#include <memory>

class ButtonWidget;
class PixelPusher;
class SlideBox;

// The settings of one strip of a controller, kept while the controller is
// absent too.
struct PusherStripEntry
{
    // Copied into the strip before each write of mapped colours.
    PixelType pixelType;
    std::unique_ptr<LookupTable> gammaTable;
    std::unique_ptr<LookupTable> whiteTable;
    QPointer<ButtonWidget> button;
    double gamma = 1.0;
    int whiteLevel = 255;
    int pixelCount = 0;
    int startPixel = 0;
};

// One controller present, or absent with settings of its own (named by a
// loaded project, or changed by the user or OSC), keyed by the hash of its
// MAC text. Its device and panel widgets come and go with the controller's
// presence; an entry with nothing of its own goes with its device, so that
// controllers that come and go (a flood of made-up ones) leave nothing.
struct PusherDeviceEntry
{
    static constexpr int MaxStrips = 8;

    quint32 key = 0;
    // Shared with the registry and the sender; null while absent.
    std::shared_ptr<PixelPusher> device;
    QPointer<SlideBox> deviceBox;
    QPointer<QLabel> infoLabel;
    std::array<PusherStripEntry, MaxStrips> strips;
    int deviceWhiteLevel = 255;
    // 0 .. 8: the strips offered as elements.
    int stripCount = 0;
    bool tablesBuilt = false;
    bool ownSettings = false;
    std::unique_ptr<LookupTable> deviceTable;
    // When its device's last frame was made ready, on the output
    // controller's clock (under its lock).
    qint64 lastFrameMs = std::numeric_limits<qint64>::min() / 2;
};
