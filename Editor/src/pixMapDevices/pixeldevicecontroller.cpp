/*
 * Supplies the default behaviour of every device controller. Most virtual functions do nothing or
 * return an empty or neutral value, so a device family overrides only what it supports; isReady
 * defaults to true and elements() to an empty list. The namespace-scope registration lets
 * PixelMappingElement travel through queued signal connections.
 */
#include "pixMapDevices/pixeldevicecontroller.h"

namespace {

// Signals carry the element by value across threads (the camera scan).
const int elementTypeId = qRegisterMetaType<PixelMappingElement>("PixelMappingElement");

} // namespace

PixelDeviceController::PixelDeviceController(WorkContext *context)
    : OSCListener(context)
    , m_context(context)
{
    // The variable is named here only so it counts as used; its initialiser has already run the
    // registration during static initialisation.
    Q_UNUSED(elementTypeId);
}

PixelDeviceController::~PixelDeviceController()
{
    detachFromPort();
}

void PixelDeviceController::darkenUnbound(const PixelMappingElement &element, int firstLed)
{
    // In the base class, only a firstLed of 0 or less blacks the element. A partial unbinding
    // (firstLed above 0) leaves every LED as it is.
    if (firstLed <= 0)
        blackElement(element);
}

void PixelDeviceController::setCorrectionEnabled(bool) {}

void PixelDeviceController::fillElement(const PixelMappingElement &, QRgb) {}

void PixelDeviceController::fillPixel(const PixelMappingElement &, int, QRgb) {}

QString PixelDeviceController::elementText(const PixelMappingElement &)
{
    return QString();
}

QWidget *PixelDeviceController::elementWidget(const PixelMappingElement &)
{
    return nullptr;
}

void PixelDeviceController::selectElement(const PixelMappingElement &) {}

bool PixelDeviceController::hasElementDevice(const PixelMappingElement &)
{
    return false;
}

QList<PixelMappingElement> PixelDeviceController::elements()
{
    return {};
}

void PixelDeviceController::holdOutput() {}

void PixelDeviceController::releaseOutput() {}

void PixelDeviceController::endHighlight() {}

void PixelDeviceController::save(QDataStream &) {}

void PixelDeviceController::load(QDataStream &, qint32) {}

void PixelDeviceController::hideUI() {}

void PixelDeviceController::beginFrame() {}

void PixelDeviceController::endFrame() {}

void PixelDeviceController::beginPass() {}

void PixelDeviceController::endPass() {}

void PixelDeviceController::stopOutput() {}

void PixelDeviceController::suspendOutputForLoad()
{
    // By default, suspending for a load is the same as stopping: each lit LED gets its black
    // frame.
    stopOutput();
}

bool PixelDeviceController::isReady(const PixelMappingElement &)
{
    return true;
}

double PixelDeviceController::outputRate() const
{
    return 0;
}

void PixelDeviceController::announceAllElementsRemoved()
{
    // The list is fetched once before any signal is emitted, so slots that drop elements do not
    // change which elements are announced.
    const QList<PixelMappingElement> list = elements();
    for (const PixelMappingElement &element : list)
        emit removingElement(element);
}
