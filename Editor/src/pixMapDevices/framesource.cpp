/*
 * Picks the frame source: the installed factory when it is not empty, otherwise a Qt camera
 * source. The factory lives in a function-local static.
 */
#include "pixMapDevices/framesource.h"

#include "pixMapDevices/qtcameraframesource.h"

namespace {

FrameSource::Factory &installedFactory()
{
    static FrameSource::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<FrameSource> FrameSource::create()
{
    if (installedFactory())
        return installedFactory()();
    return std::make_unique<QtCameraFrameSource>();
}

void FrameSource::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}
