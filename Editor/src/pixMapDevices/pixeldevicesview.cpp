/*
 * Creates, lists, saves and loads the device controllers shown in the pixel-mapping column.
 * createController first asks controllerOfType, so each type has one controller. It then asks the
 * process-wide factory, rejects a controller whose type() differs, connects its signals and
 * inserts its panel above the trailing stretch. setControllerEnabled adds or removes a controller
 * by type; removal announces its elements, takes it out of the list, emits controllerRemoving and
 * deletes the controller and panel later. save writes a count, then a type and settings per
 * controller; load reads them in the same order and stops at the first damage, noting it in the
 * load report.
 */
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

// The fixed width the whole column takes once any controller is added.
constexpr int PanelWidth = 300;
// Pixels kept clear around an element's widget when it is scrolled into view.
constexpr int ScrollMargin = 50;

// The device families of the editor; each one adds its controller here
// under its type code.
PixelDeviceController *builtInController(int type, WorkContext *context)
{
    // Unknown codes give null, which createController and load treat as a type no controller is
    // made for.
    switch (type) {
    case PixelDeviceController::PixelPusherType:
        return new PixelPusherDevicesController(context);
    case PixelDeviceController::DMXType:
        return new DMXDeviceController(context);
    default:
        return nullptr;
    }
}

QString kindName(int type)
{
    switch (type) {
    case PixelDeviceController::PixelPusherType: return QStringLiteral("Pixel Pusher");
    case PixelDeviceController::DMXType: return QStringLiteral("DMX");
    // Unknown kinds are named by their numeric code in load-report messages.
    default: return QString::number(type);
    }
}

PixelDevicesView::ControllerFactory &factory()
{
    // The factory starts as builtInController and is shared by every view in the process.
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
    // An empty std::function would throw std::bad_function_call when called, so it is replaced by
    // the built-in maker.
    factory() = function ? std::move(function) : ControllerFactory(builtInController);
}

QSize PixelDevicesView::sizeHint() const
{
    // The width comes from the layout and the height is the maximum height, so the column asks for
    // all the vertical room it may take.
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
    // One controller per type: an existing one is returned without calling the factory.
    if (PixelDeviceController *existing = controllerOfType(type))
        return existing;
    PixelDeviceController *controller = factory()(type, m_context);
    if (!controller)
        return nullptr;
    // A controller of another type would break the one-per-type lookup by type code, so it is
    // deleted and the type is treated as unknown.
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
        // The key is the element's qHash, the same key PixelMapping stores bindings under. The
        // current element is cleared even when a different element was removed.
        emit removingElement(qHash(element));
        m_currentElement = PixelMappingElement();
        emit choicedDevice();
    });
}

void PixelDevicesView::addController(PixelDeviceController *controller)
{
    QWidget *panel = controller->initUI();
    // This runs for every added controller, even when initUI gave no panel.
    setFixedWidth(PanelWidth);
    // The last layout item is always the stretch added in the constructor or at the end of this
    // method. Taking it out (the caller owns the returned item, hence the delete) and adding it
    // back keeps the panels packed at the top in the order they were added.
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
    // Present and switched off removes the controller; absent and switched on creates one. The
    // other two cases change only the visibility.
    if (controller && !on) {
        controller->announceAllElementsRemoved();
        // Out of the list first: whoever saves on the signal writes the
        // devices that stay.
        m_controllers.removeAll(controller);
        emit controllerRemoving(controller);
        // take removes the entry; its QPointer is null if the panel was already deleted, and then
        // nothing is scheduled.
        if (QWidget *panel = m_panels.take(controller))
            panel->deleteLater();
        // deleteLater lets the slots of controllerRemoving and any pending events finish with the
        // controller before it is destroyed.
        controller->deleteLater();
    } else if (!controller && on) {
        if (!createController(type))
            qWarning() << "PixelDevicesView: no controller is made for device type" << type;
    }
    updateVisibility();
}

void PixelDevicesView::updateVisibility()
{
    // The column is hidden while there is no controller.
    setVisible(!m_controllers.isEmpty());
}

void PixelDevicesView::showElement(const PixelMappingElement &element)
{
    if (!element.controller)
        return;
    if (QWidget *widget = element.controller->elementWidget(element))
        m_scrollArea->ensureWidgetVisible(widget, ScrollMargin, ScrollMargin);
    // The widget is scrolled into view first; selecting then makes the controller emit
    // choicedDevice, which updates the current element.
    element.controller->selectElement(element);
}

void PixelDevicesView::save(QDataStream &stream) const
{
    // The layout is a qint32 count, then for each controller a qint32 type code followed by its
    // own settings with no length prefix.
    stream << qint32(m_controllers.size());
    for (PixelDeviceController *controller : m_controllers) {
        stream << qint32(controller->type());
        controller->save(stream);
    }
}

QList<int> PixelDevicesView::load(QDataStream &stream, qint32 version)
{
    QList<int> read;
    qint32 count = 0;
    stream >> count;
    // A failed read, or a count the remaining bytes cannot hold, stops loading before any
    // controller is created; the returned list is empty.
    if (stream.status() != QDataStream::Ok || !RecordIO::countFits(stream, count, 4)) {
        qWarning() << "PixelDevicesView: the device count" << count << "does not fit the pixel-mapping block";
        LoadReport::note(tr("The LED devices of the pixel mapping could not be read: their part of the file is "
                            "damaged."));
        updateVisibility();
        return read;
    }
    bool whole = true;
    for (qint32 i = 0; i < count; ++i) {
        qint32 type = 0;
        stream >> type;
        if (stream.status() != QDataStream::Ok) {
            whole = false;
            qWarning() << "PixelDevicesView: the pixel-mapping block ends after" << i << "of" << count << "devices";
            LoadReport::note(tr("The pixel mapping's part of the file is cut short: %1 of its %2 kinds of LED devices "
                                "were read.")
                                 .arg(i)
                                 .arg(count));
            break;
        }
        // An existing controller of this type is reused, so a repeated type code loads a second
        // time into the same controller.
        PixelDeviceController *controller = createController(type);
        if (!controller) {
            // The data of a controller carry no length: nothing after it
            // can be placed.
            whole = false;
            qWarning() << "PixelDevicesView: no controller for device type" << type
                       << "in the pixel-mapping block; the devices after it are not read";
            LoadReport::note(tr("The pixel mapping names LED devices of an unknown kind (%1), a damaged part of the "
                                "file; they and the devices after them were not read.")
                                 .arg(type));
            break;
        }
        // The type is recorded before its settings are read, so a controller whose settings turn
        // out damaged is still in the returned list.
        read << type;
        controller->load(stream, version);
        if (stream.status() != QDataStream::Ok) {
            whole = false;
            qWarning() << "PixelDevicesView: the settings of device type" << type << "are cut short or damaged";
            LoadReport::note(tr("The settings of the pixel mapping's %1 devices are damaged; what follows the damage "
                                "was not read.")
                                 .arg(kindName(type)));
            break;
        }
    }
    // Bytes no reader took: the part was longer than what was read out of
    // it, so something in it is not what was written.
    if (whole && !stream.atEnd()) {
        // This check runs only after a clean read, since a broken read has already reported where
        // it stopped.
        const qint64 left = RecordIO::bytesLeft(stream);
        qWarning() << "PixelDevicesView:" << left << "bytes after the devices of the pixel-mapping block are not read";
        LoadReport::note(tr("The pixel mapping's part of the file holds %1 bytes more than its LED devices take; "
                            "the devices' settings may not be as they were saved.")
                             .arg(left));
    }
    // Loading may have created controllers, so the column's visibility is recomputed.
    updateVisibility();
    return read;
}

void PixelDevicesView::deleteControllers()
{
    // The list is copied and emptied before deleting, so nothing reached during deletion finds
    // controllers that are being destroyed. Unlike setControllerEnabled, this emits no
    // removingElement or controllerRemoving.
    const QList<PixelDeviceController *> list = m_controllers;
    m_controllers.clear();
    m_panels.clear();
    m_currentElement = PixelMappingElement();
    qDeleteAll(list);
}
