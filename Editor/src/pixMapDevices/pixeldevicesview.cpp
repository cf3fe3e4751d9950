#include "pixMapDevices/pixeldevicesview.h"

#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "utils/loadreport.h"
#include "utils/recordio.h"

#include <QDebug>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int PanelWidth = 300;
constexpr int ScrollMargin = 50;

// The device families of the editor; each one adds its controller here
// under its type code.
PixelDeviceController *builtInController(int type, WorkContext *context)
{
    switch (type) {
    case PixelDeviceController::PixelPusherType:
        return new PixelPusherDevicesController(context);
    case PixelDeviceController::DMXType:
        return new DMXDeviceController(context);
    default:
        return nullptr;
    }
}

PixelDevicesView::ControllerFactory &factory()
{
    static PixelDevicesView::ControllerFactory function = builtInController;
    return function;
}

} // namespace

PixelDevicesView::PixelDevicesView(WorkContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setLineWidth(0);
    auto *content = new QWidget;
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->addStretch();
    m_scrollArea->setWidget(content);
    layout->addWidget(m_scrollArea);
}

PixelDevicesView::~PixelDevicesView() = default;

void PixelDevicesView::setControllerFactory(ControllerFactory function)
{
    factory() = function ? std::move(function) : ControllerFactory(builtInController);
}

QSize PixelDevicesView::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), maximumHeight());
}

PixelDeviceController *PixelDevicesView::controllerOfType(int type) const
{
    for (PixelDeviceController *controller : m_controllers) {
        if (controller->type() == type)
            return controller;
    }
    return nullptr;
}

PixelDeviceController *PixelDevicesView::createController(int type)
{
    if (PixelDeviceController *existing = controllerOfType(type))
        return existing;
    PixelDeviceController *controller = factory()(type, m_context);
    if (!controller)
        return nullptr;
    if (controller->type() != type) {
        qWarning() << "PixelDevicesView: the controller made for type" << type << "has type" << controller->type();
        delete controller;
        return nullptr;
    }
    connectController(controller);
    addController(controller);
    return controller;
}

void PixelDevicesView::connectController(PixelDeviceController *controller)
{
    connect(controller, &PixelDeviceController::choicedDevice, this, [this](PixelMappingElement element) {
        m_currentElement = element;
        emit choicedDevice();
    });
    connect(controller, &PixelDeviceController::removingElement, this, [this](PixelMappingElement element) {
        emit removingElement(qHash(element));
        m_currentElement = PixelMappingElement();
        emit choicedDevice();
    });
}

void PixelDevicesView::addController(PixelDeviceController *controller)
{
    QWidget *panel = controller->initUI();
    setFixedWidth(PanelWidth);
    delete m_contentLayout->takeAt(m_contentLayout->count() - 1);
    if (panel) {
        m_contentLayout->addWidget(panel);
        m_panels.insert(controller, panel);
    }
    m_contentLayout->addStretch();
    m_controllers.append(controller);
}

void PixelDevicesView::setControllerEnabled(int type, bool on)
{
    PixelDeviceController *controller = controllerOfType(type);
    if (controller && !on) {
        controller->announceAllElementsRemoved();
        // Out of the list first: whoever saves on the signal writes the
        // devices that stay.
        m_controllers.removeAll(controller);
        emit controllerRemoving(controller);
        if (QWidget *panel = m_panels.take(controller))
            panel->deleteLater();
        controller->deleteLater();
    } else if (!controller && on) {
        if (!createController(type))
            qWarning() << "PixelDevicesView: no controller is made for device type" << type;
    }
    updateVisibility();
}

void PixelDevicesView::updateVisibility()
{
    setVisible(!m_controllers.isEmpty());
}

void PixelDevicesView::showElement(const PixelMappingElement &element)
{
    if (!element.controller)
        return;
    if (QWidget *widget = element.controller->elementWidget(element))
        m_scrollArea->ensureWidgetVisible(widget, ScrollMargin, ScrollMargin);
    element.controller->selectElement(element);
}

void PixelDevicesView::save(QDataStream &stream) const
{
    stream << qint32(m_controllers.size());
    for (PixelDeviceController *controller : m_controllers) {
        stream << qint32(controller->type());
        controller->save(stream);
    }
}

void PixelDevicesView::load(QDataStream &stream, qint32 version)
{
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || !RecordIO::countFits(stream, count, 4)) {
        qWarning() << "PixelDevicesView: the device count" << count << "does not fit the pixel-mapping block";
        LoadReport::note(tr("The LED devices of the pixel mapping could not be read."));
        updateVisibility();
        return;
    }
    for (qint32 i = 0; i < count; ++i) {
        qint32 type = 0;
        stream >> type;
        if (stream.status() != QDataStream::Ok)
            break;
        PixelDeviceController *controller = createController(type);
        if (!controller) {
            // The data of a controller carry no length: nothing after it
            // can be placed.
            qWarning() << "PixelDevicesView: no controller for device type" << type
                       << "in the pixel-mapping block; the devices after it are not read";
            LoadReport::note(tr("LED devices of an unknown kind (%1) and those after them were left out.").arg(type));
            break;
        }
        controller->load(stream, version);
        if (stream.status() != QDataStream::Ok) {
            qWarning() << "PixelDevicesView: the settings of device type" << type << "are cut short";
            LoadReport::note(tr("The settings of LED devices are cut short; those after the damage were left out."));
            break;
        }
    }
    updateVisibility();
}

void PixelDevicesView::deleteControllers()
{
    const QList<PixelDeviceController *> list = m_controllers;
    m_controllers.clear();
    m_panels.clear();
    m_currentElement = PixelMappingElement();
    qDeleteAll(list);
}
