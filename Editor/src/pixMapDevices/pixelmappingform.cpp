#include "pixMapDevices/pixelmappingform.h"
#include "ui_pixelmappingform.h"

#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "GUI/toggleswitch.h"
#include "mainformeventfilter.h"
#include "mainwindow.h"
#include "history.h"
#include "osc/oscmessage.h"
#include "pixMapDevices/automapscreen.h"
#include "pixMapDevices/autopixelmappingprocess.h"
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "pixMapDevices/pixelmappingview.h"
#include "pixMapDevices/pixelsenderthread.h"
#include "primitives/automapsensor.h"
#include "primitives/sensor.h"
#include "project.h"
#include "theme.h"
#include "utils/damagedname.h"
#include "utils/glloader.h"
#include "utils/loadreport.h"
#include "utils/performancecounter.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QLabel>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>

#ifndef GL_FRAMEBUFFER_BINDING
#define GL_FRAMEBUFFER_BINDING 0x8CA6
#endif

namespace {

constexpr int RebuildDelayMs = 400;
constexpr unsigned long SenderWaitMs = 2000;
constexpr unsigned long ScanWaitMs = 2000;
constexpr int InfoIntervalMs = 1000;
const char *const NoSensorsText = "Add sensors to start using the pixel mapping.";

// The sensors that get a record: line and matrix sensors, and camera-mapped
// ones.
bool isMappedSensor(const MapPrimitive *primitive)
{
    const int type = primitive->objectType;
    return qobject_cast<const Sensor *>(primitive)
           && (type == MapPrimitive::ObjectMatrixSensor || type == MapPrimitive::ObjectLineSensor
               || type == MapPrimitive::ObjectAutoMapSensor);
}

} // namespace

PixelMappingForm::PixelMappingForm(WorkContext *context, QWidget *parent)
    : QWidget(parent)
    , OSCListener(context)
    , ui(new Ui::PixelMappingForm)
    , m_context(context)
{
    ui->setupUi(this);
    if (mainWindowInstance) {
        auto *filter = new MainFormEventFilter(mainWindowInstance);
        filter->setParent(this);
        installEventFilter(filter);
    }
    // These messages belong to the slice listener, which registers the same
    // address later in the start; the form only holds the place before it
    // (the port keeps one listener per address, so never after it).
    if (!context->primitivesOSCListener)
        addHandler(QStringLiteral("/orbel/sensor"), [](OSCMessage *) {});

    buildTopRow();

    m_devicesView = new PixelDevicesView(context, ui->widget_2);
    m_devicesView->hide();
    ui->workZoneHorLayout->addWidget(m_devicesView, 0, Qt::AlignRight | Qt::AlignTop);
    connect(m_devicesView, &PixelDevicesView::choicedDevice, this, &PixelMappingForm::changeCurrentDevice);
    connect(m_devicesView, &PixelDevicesView::removingElement, this, &PixelMappingForm::removingElementSlot);
    connect(m_devicesView, &PixelDevicesView::controllerRemoving, this, &PixelMappingForm::forgetController);

    Project *project = context->project;
    connect(project, &Project::newProjectLoaded, this, [this] {
        m_recordsStale = true;
        m_heldBlack.clear();
        // Nothing goes out until the rebuild reads the new project's
        // devices and starts a sender, if its output runs. The former
        // project's fixtures that the new one drives again keep their
        // last frame meanwhile (a reload sends no black that the canvas
        // does not show); the others get one black frame and then nothing.
        stopSender();
        const QList<PixelDeviceController *> controllers = m_devicesView->controllers();
        m_formerDevices.clear();
        for (PixelDeviceController *controller : controllers) {
            controller->suspendOutputForLoad();
            m_formerDevices.append(controller);
        }
        // While a file loads, its report waits for the rebuild that reads
        // the block: what the block cannot give is told with the rest of
        // the load. A new project has no block.
        giveLoadReport();
        if (m_context->project->properties.contains(PixelMappingBlock::Key) || !damagedBlockNames().isEmpty())
            m_loadReport = LoadReport::defer();
        m_rebuildTimer.start();
    });
    connect(project, &Project::areasChanged, this, &PixelMappingForm::primitivesChanged);
    connect(project, &Project::historyRestored, this, [this] {
        // After the primitives' own handlers, which run on the same signal.
        QTimer::singleShot(0, this, &PixelMappingForm::takeBackSensors);
    });
    if (project->history)
        connect(project->history, &HistoryStack::cleared, this, [this] { m_lastEntries.clear(); });
    connect(project, &Project::projectStartSave, this, &PixelMappingForm::save, Qt::DirectConnection);

    m_rebuildTimer.setInterval(RebuildDelayMs);
    m_rebuildTimer.setSingleShot(true);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &PixelMappingForm::rebuild);
    m_infoTimer.setInterval(InfoIntervalMs);
    connect(&m_infoTimer, &QTimer::timeout, this, &PixelMappingForm::updateInfo);
}

PixelMappingForm::~PixelMappingForm()
{
    detachFromPort();
    m_rebuildTimer.stop();
    endScan();
    stopSender();
    {
        QMutexLocker lock(m_context->glMutex);
        m_context->toCanvasGLContext();
        clearRecords();
    }
    reapRetiredSenders();
    reapRetiredScans();
    if (m_retired.isEmpty() && m_retiredScans.isEmpty()) {
        m_devicesView->deleteControllers();
    } else {
        // A sender or a scan still inside a controller call may use all of
        // these.
        qCritical() << "Pixel mapping: a pixel sender or a camera scan is still running; its records, screens and"
                       " the device controllers are left in memory";
    }
    delete ui;
}

void PixelMappingForm::buildTopRow()
{
    m_infoLabel = new QLabel(QString::fromLatin1(NoSensorsText), ui->widgetTopButtons);
    m_infoLabel->setWordWrap(true);
    QFont font = m_infoLabel->font();
    font.setPointSizeF(font.pointSizeF() - 2);
    m_infoLabel->setFont(font);
    m_infoLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_infoLabel->setSizePolicy(QSizePolicy::Expanding, m_infoLabel->sizePolicy().verticalPolicy());
    m_infoLabel->setStyleSheet(QStringLiteral("QLabel { padding-left:8px; color: #AAAAAA; background: ")
                               + themeControl.name() + QStringLiteral(";}"));

    // Switches, not tabs: each switches its device family on, and off with
    // all of its mapping elements (after a question).
    const auto makeSwitch = [this](const QString &text, int type, const QString &tip) {
        auto *button = new ToggleSwitch(text, ui->widgetTopButtons);
        button->setFixedWidth(button->sizeHint().width());
        button->setToolTip(tip);
        connect(button, &ButtonWidget::toggled, this, [this, type, button](bool on) { deviceSwitch(type, button, on); });
        return button;
    };
    m_dmxButton = makeSwitch(QStringLiteral("DMX"), PixelDeviceController::DMXType,
                             QStringLiteral("DMX devices on or off (off removes their mapping elements)"));
    m_pixelPusherButton = makeSwitch(QStringLiteral("Pixel Pusher"), PixelDeviceController::PixelPusherType,
                                     QStringLiteral("Pixel Pusher devices on or off (off removes their mapping "
                                                    "elements)"));

    ui->horizontalLayoutTopButtons->addWidget(m_infoLabel);
    ui->horizontalLayoutTopButtons->addWidget(m_dmxButton);
    ui->horizontalLayoutTopButtons->addWidget(m_pixelPusherButton);
}

void PixelMappingForm::deviceSwitch(int type, ButtonWidget *button, bool on)
{
    if (!on) {
        // The devices stay on, and send, until the answer: the switch shows
        // what they do meanwhile.
        button->setPushed(true);
        const QMessageBox::StandardButton answer = Prompt::message(
            Prompt::Warning, this, QStringLiteral("Warning"),
            QStringLiteral("Do you really want to disable the device? All mapping elements will be lost."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes) {
            emit button->toggled(true);
            return;
        }
        button->setPushed(false);
    }
    if (!on && !endScan()) {
        // The scan may be inside the controller: it stays.
        Prompt::message(Prompt::Warning, this, QStringLiteral("Warning"),
                        QStringLiteral("The camera scan does not stop; the device stays on. Try again later."),
                        QMessageBox::Ok, QMessageBox::NoButton);
        button->setPushed(true);
        button->update();
        return;
    }
    m_devicesView->setControllerEnabled(type, on);
    // A device family the editor has no controller for stays off.
    if (on && !m_devicesView->controllerOfType(type))
        button->setPushed(false);
}

void PixelMappingForm::processFrame(QOpenGLFramebufferObject *frame)
{
    const bool gl = QOpenGLContext::currentContext() && glFunctionsLoaded();
    GLint previous = 0;
    if (gl)
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    const QList<PixelDeviceController *> controllers = m_devicesView->controllers();
    for (PixelDeviceController *controller : controllers)
        controller->beginFrame();
    const QHash<int, PixelMapping *> records = m_records;
    for (PixelMapping *record : records)
        record->sampleLocked(m_context, frame);
    for (PixelDeviceController *controller : controllers)
        controller->endFrame();
    if (gl)
        glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    updateInfo();
}

void PixelMappingForm::showAndActivate()
{
    if (m_outputStopped) {
        m_outputStopped = false;
        if (!m_sender)
            startSender();
        // A sender that did not end at the stop took the records with it:
        // they are made anew.
        if (m_records.isEmpty())
            m_rebuildTimer.start();
    }
    show();
    raise();
    activateWindow();
}

void PixelMappingForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateInfo();
    m_infoTimer.start();
}

void PixelMappingForm::hideEvent(QHideEvent *event)
{
    m_infoTimer.stop();
    QWidget::hideEvent(event);
}

void PixelMappingForm::mhide()
{
    hide();
    const QList<PixelDeviceController *> controllers = m_devicesView->controllers();
    for (PixelDeviceController *controller : controllers)
        controller->hideUI();
    if (m_outputStopped)
        return;
    // Off means off: the sender stops, the fixtures get one black frame
    // and then nothing (no keep-alive of the last picture).
    m_outputStopped = true;
    stopSender();
    for (PixelDeviceController *controller : controllers)
        controller->stopOutput();
}

void PixelMappingForm::updateInfo()
{
    if (!isVisible())
        return;
    if (m_records.isEmpty()) {
        m_infoLabel->setText(QString::fromLatin1(NoSensorsText));
        return;
    }
    // What really reaches the devices, not how often the canvas paints.
    m_infoLabel->setText(QStringLiteral("The total number of pixels: %1\nFPS output: %2")
                             .arg(m_totalPixels)
                             .arg(outputRate(), 5, 'f', 1));
}

double PixelMappingForm::outputRate() const
{
    double busiest = 0;
    const QList<PixelDeviceController *> controllers = m_devicesView->controllers();
    for (const PixelDeviceController *controller : controllers)
        busiest = qMax(busiest, controller->outputRate());
    return busiest;
}

// --- rebuild and sender ---

void PixelMappingForm::primitivesChanged()
{
    m_rebuildTimer.start();
    // Until the rebuild after a load the records are the former project's:
    // that rebuild compares what the two drive. A file being opened brings
    // its primitives before it says so: the former project's sensors are
    // replaced then, not deleted, and their LEDs keep the picture until
    // the new project's comes.
    if (m_recordsStale || m_context->project->isOpeningFile())
        return;
    for (PixelMapping *record : qAsConst(m_records)) {
        if (!sensorExists(record->sensorId))
            record->clearColours();
    }
    darkenUnbound();
}

void PixelMappingForm::takeBackSensors()
{
    if (m_recordsStale)
        return;
    for (const MapPrimitive *primitive : qAsConst(m_context->project->primitives)) {
        if (isMappedSensor(primitive) && !m_records.contains(primitive->id())) {
            rebuild();
            return;
        }
    }
}

QHash<uint, PixelMappingElement> PixelMappingForm::drivenElements() const
{
    const QList<PixelDeviceController *> controllers = m_devicesView->controllers();
    QHash<uint, PixelMappingElement> driven;
    for (const PixelMapping *record : m_records) {
        if (!sensorExists(record->sensorId))
            continue;
        const QHash<uint, PixelMappingElement> bindings = record->bindings();
        for (auto it = bindings.cbegin(); it != bindings.cend(); ++it) {
            if (!controllers.contains(it->controller))
                continue;
            const auto found = driven.constFind(it.key());
            if (found == driven.cend() || found->pixels.size() < it->pixels.size())
                driven.insert(it.key(), it.value());
        }
    }
    return driven;
}

void PixelMappingForm::darkenUnbound()
{
    const QHash<uint, PixelMappingElement> driven = drivenElements();
    QList<QPair<PixelMappingElement, int>> unbound;
    for (auto it = m_driven.cbegin(); it != m_driven.cend(); ++it) {
        const auto now = driven.constFind(it.key());
        const int still = now == driven.cend() || now->controller != it->controller ? 0 : now->pixels.size();
        if (still < it->pixels.size())
            unbound.append({it.value(), still});
    }
    m_driven = driven;
    // A stopped output has had its black frame and stays silent.
    if (unbound.isEmpty() || m_outputStopped)
        return;
    // A pass that copied the bindings before the edit would light them again.
    waitForPass();
    const QList<PixelDeviceController *> controllers = m_devicesView->controllers();
    for (const auto &[element, first] : qAsConst(unbound)) {
        if (controllers.contains(element.controller))
            element.controller->darkenUnbound(element, first);
    }
}

bool PixelMappingForm::waitForPass()
{
    if (!m_sender)
        return true;
    if (m_sender->passMutex().tryLock(int(SenderWaitMs))) {
        m_sender->passMutex().unlock();
        return true;
    }
    qCritical() << "Pixel mapping: the pixel sender is blocked in a device call while the bindings change";
    return false;
}

void PixelMappingForm::rebuild()
{
    m_rebuildTimer.stop();
    stopSender();
    {
        // The records make and free their GL objects in the canvas context.
        QMutexLocker lock(m_context->glMutex);
        m_context->toCanvasGLContext();
        rebuildRecords();
    }
    // The records take in a document just opened (or made): what they store
    // of its block is the document's, as this editor writes it, no edit.
    const bool takingIn = m_recordsStale;
    m_recordsStale = false;
    bool whole = true;
    {
        LoadReport::Resumed report(m_loadReport);
        whole = load();
    }
    if (takingIn && whole) {
        save();
        m_context->project->blockTakenIn(PixelMappingBlock::Key);
    }
    // After a load: what the former project lit and this one does not bind.
    darkenUnbound();
    giveLoadReport();
    if (!m_outputStopped)
        startSender();
    // The new records hold no colours: the fixtures would stay dark until
    // something paints the canvas.
    requestFrame();
}

void PixelMappingForm::giveLoadReport()
{
    if (!m_loadReport.isOpen())
        return;
    // From the event loop: its message must not hold up the sender's start
    // nor a load under way.
    auto report = std::make_shared<LoadReport::Deferral>(std::move(m_loadReport));
    QTimer::singleShot(0, this, [report] { report->finish(); });
}

void PixelMappingForm::startSender()
{
    m_sender = new PixelSenderThread(m_records);
    m_sender->start(QThread::InheritPriority);
}

void PixelMappingForm::stopSender()
{
    if (!m_sender)
        return;
    m_sender->requestStop();
    if (m_sender->wait(SenderWaitMs)) {
        delete m_sender;
        m_sender = nullptr;
        return;
    }
    // Never delete a running thread, nor the records it may still read:
    // both go once it has ended.
    qWarning() << "Pixel mapping: the pixel sender did not end within" << SenderWaitMs
               << "ms (a device call blocks); it is left to end by itself";
    RetiredSender retired{m_sender, m_records.values()};
    // The screens go now, with their cameras and sensor pointers; the
    // scan that reads one ends first.
    endScan();
    for (PixelMapping *record : qAsConst(m_records))
        detachEditors(record);
    m_records.clear();
    connect(m_sender, &QThread::finished, this, &PixelMappingForm::reapRetiredSenders, Qt::QueuedConnection);
    m_retired.append(retired);
    m_sender = nullptr;
}

void PixelMappingForm::reapRetiredSenders()
{
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if (!it->thread->isFinished()) {
            ++it;
            continue;
        }
        it->thread->wait();
        delete it->thread;
        QMutexLocker lock(m_context->glMutex);
        m_context->toCanvasGLContext();
        qDeleteAll(it->records);
        it = m_retired.erase(it);
    }
}

void PixelMappingForm::rebuildRecords()
{
    m_totalPixels = 0;
    clearRecords();
    for (MapPrimitive *primitive : m_context->project->orderedPrimitives(false)) {
        if (!isMappedSensor(primitive))
            continue;
        auto *sensor = qobject_cast<Sensor *>(primitive);
        if (!m_records.contains(sensor->id())) {
            if (primitive->objectType == MapPrimitive::ObjectAutoMapSensor)
                addCameraSensorRecord(sensor);
            else
                addSensorRecord(sensor);
        }
        m_totalPixels += sensor->samplePoints().size();
    }
    updateInfo();
}

void PixelMappingForm::clearRecords()
{
    // The scan reads its screen: it ends (or is retired with it) before the
    // screens go.
    endScan();
    for (PixelMapping *record : qAsConst(m_records)) {
        detachEditors(record);
        delete record;
    }
    m_records.clear();
}

void PixelMappingForm::detachEditors(PixelMapping *record)
{
    if (record->view) {
        ui->verticalLayoutScroll->removeWidget(record->view);
        record->view->hide();
        record->view->deleteLater();
        record->view = nullptr;
    }
    if (record->automapScreen) {
        // Its camera stop on the way out must not reach a form that may be
        // gone by then.
        disconnect(record->automapScreen, nullptr, this, nullptr);
        ui->verticalLayoutScroll->removeWidget(record->automapScreen);
        record->automapScreen->hide();
        record->automapScreen->deleteLater();
        record->automapScreen = nullptr;
    }
}

void PixelMappingForm::insertEditor(QWidget *editor)
{
    ui->verticalLayoutScroll->insertWidget(ui->verticalLayoutScroll->count() - 1, editor);
}

void PixelMappingForm::addSensorRecord(Sensor *sensor)
{
    const int id = sensor->id();
    auto *view = new PixelMappingView(m_context, id);
    auto *record = new PixelMapping(id, false);
    record->view = view;
    record->setHeldBlack(m_heldBlack.contains(id));
    record->initGLresources();
    connect(sensor, &Sensor::sensorChanged, &m_rebuildTimer, qOverload<>(&QTimer::start), Qt::UniqueConnection);
    connectViewHandlers(id, view);
    m_records.insert(id, record);
    insertEditor(view);
}

void PixelMappingForm::addCameraSensorRecord(Sensor *sensor)
{
    auto *record = new PixelMapping(sensor->id(), true);
    record->initGLresources();
    auto *screen = new AutomapScreen(qobject_cast<AutoMapSensor *>(sensor));
    record->automapScreen = screen;
    const int id = sensor->id();
    connect(screen, &AutomapScreen::startScanning, this, [this, screen] { startScanning(screen); });
    connect(screen, &AutomapScreen::stopScanning, this, [this, screen] { stopScanning(screen); });
    connect(screen, &AutomapScreen::hoverOnSensor, this, [this, id](int point) { hoverOnCameraSensor(id, point); });
    connect(screen, &AutomapScreen::clickOnSensor, this, [this, id](int point) { clickOnCameraSensor(id, point); });
    connect(screen, &AutomapScreen::saveMapping, this, [this, id] { saveCameraMapping(id); });
    connect(sensor, &Sensor::sensorChanged, &m_rebuildTimer, qOverload<>(&QTimer::start), Qt::UniqueConnection);
    m_records.insert(id, record);
    insertEditor(screen);
}

// The element that a point of a camera-mapped sensor lights, if bound.
PixelMappingElement PixelMappingForm::cameraPointElement(int sensorId, int point, int *led) const
{
    const PixelMapping *record = m_records.value(sensorId);
    const auto *sensor = qobject_cast<const AutoMapSensor *>(sensorOf(sensorId));
    if (!record || !sensor || point < 0 || point >= int(sensor->points().size()))
        return PixelMappingElement();
    const SensorPoint &p = sensor->points()[size_t(point)];
    if (led)
        *led = p.pixelIndex;
    return record->binding(uint(p.elementKey));
}

void PixelMappingForm::hoverOnCameraSensor(int sensorId, int point)
{
    int led = 0;
    const PixelMappingElement element = cameraPointElement(sensorId, point, &led);
    const PixelMapping *record = m_records.value(sensorId);
    if (element.controller && record && record->automapScreen)
        record->automapScreen->setViewToolTip(element.controller->elementText(element)
                                              + QStringLiteral(" / Pixel № %1").arg(led + 1));
}

void PixelMappingForm::clickOnCameraSensor(int sensorId, int point)
{
    m_devicesView->showElement(cameraPointElement(sensorId, point, nullptr));
}

void PixelMappingForm::saveCameraMapping(int sensorId)
{
    PixelMapping *record = m_records.value(sensorId);
    if (!record || !record->automapScreen)
        return;
    const bool wasEmpty = record->bindingCount() == 0;
    const QHash<uint, PixelMappingElement> found = record->automapScreen->bindings();
    record->replaceBindings(found);
    darkenUnbound();
    if (wasEmpty) {
        for (const PixelMappingElement &element : found)
            m_totalPixels += element.pixels.size();
    }
    updateInfo();
    save();
}

// --- camera scans ---

void PixelMappingForm::startScanning(AutomapScreen *screen)
{
    // At most one scan runs at a time. A screen left waiting for a scan
    // that never started would stay on "Stop" for good.
    if (m_scan) {
        qWarning() << "Pixel mapping: another camera scan is running; this one is not started";
        screen->scanningComplete({});
        return;
    }
    m_scanScreen = screen;
    m_scan = new AutoPixelMappingProcess(screen, m_devicesView->controllers());
    AutoPixelMappingProcess *scan = m_scan;
    const QPointer<AutomapScreen> target(screen);
    connect(scan, &AutoPixelMappingProcess::complete, this, [scan, target] {
        if (target)
            target->scanningComplete(scan->results());
    }, Qt::QueuedConnection);
    connect(scan, &QThread::finished, this, [this, scan] {
        if (m_scan == scan) {
            m_scan = nullptr;
            m_scanScreen = nullptr;
        }
        scan->deleteLater();
    }, Qt::QueuedConnection);
    scan->start(QThread::currentThread()->priority());
}

void PixelMappingForm::stopScanning(const AutomapScreen *screen)
{
    // Another screen's camera change or removal leaves the scan running.
    if (!m_scan || screen != m_scanScreen)
        return;
    m_scan->stop();
}

bool PixelMappingForm::endScan()
{
    if (!m_scan)
        return true;
    AutoPixelMappingProcess *scan = m_scan;
    const QPointer<AutomapScreen> screen = m_scanScreen;
    m_scan = nullptr;
    m_scanScreen = nullptr;
    scan->stop();
    // Its queued completion and end find it gone.
    disconnect(scan, nullptr, this, nullptr);
    if (!scan->wait(ScanWaitMs)) {
        qWarning() << "Pixel mapping: the camera scan did not end within" << ScanWaitMs
                   << "ms (a device call blocks); it is left to end by itself";
        // Never delete a running scan nor the screen it reads: out of the
        // window now, both go once it has ended.
        if (screen) {
            for (PixelMapping *record : qAsConst(m_records)) {
                if (record->automapScreen == screen)
                    record->automapScreen = nullptr;
            }
            disconnect(screen, nullptr, this, nullptr);
            ui->verticalLayoutScroll->removeWidget(screen);
            screen->hide();
            // Not the window's child: the form may go before the scan ends.
            screen->setParent(nullptr);
            screen->scanningComplete({});
        }
        m_retiredScans.append({scan, screen});
        connect(scan, &QThread::finished, this, &PixelMappingForm::reapRetiredScans, Qt::QueuedConnection);
        return false;
    }
    // Its screen, when it stays (a device switched off), learns here that
    // the scan is over.
    if (screen)
        screen->scanningComplete(scan->results());
    scan->deleteLater();
    return true;
}

void PixelMappingForm::reapRetiredScans()
{
    for (auto it = m_retiredScans.begin(); it != m_retiredScans.end();) {
        if (!it->scan->isFinished()) {
            ++it;
            continue;
        }
        it->scan->wait();
        it->scan->deleteLater();
        if (it->screen)
            it->screen->deleteLater();
        it = m_retiredScans.erase(it);
    }
}

// --- the block ---

bool PixelMappingForm::sensorExists(int sensorId) const
{
    return sensorOf(sensorId) != nullptr;
}

Sensor *PixelMappingForm::sensorOf(int sensorId) const
{
    Project *project = m_context->project;
    return project ? qobject_cast<Sensor *>(project->primitives.value(sensorId)) : nullptr;
}

void PixelMappingForm::save()
{
    Project *project = m_context->project;
    if (!project || m_recordsStale)
        return;
    // Only sensors that exist: the entry of a deleted one could not be told
    // apart from what follows it by a reader that no longer knows its kind.
    QList<PixelMappingSensorEntry> entries;
    for (PixelMapping *record : qAsConst(m_records)) {
        if (!sensorExists(record->sensorId)) {
            keepBindingsOfGone(record);
            continue;
        }
        PixelMappingSensorEntry entry = entryOf(record);
        m_lastEntries.insert(record->sensorId, entry);
        entries.append(entry);
    }
    // A sensor that an undo or redo brought back before its record was made again.
    for (auto it = m_lastEntries.cbegin(); it != m_lastEntries.cend(); ++it) {
        if (!m_records.contains(it.key()) && sensorExists(it.key()))
            entries.append(withPresentDevices(it.value()));
    }
    // Nothing to map and no devices: stored as no block, as a new project
    // has it before the window first takes it in. An empty block written
    // later would count as a change that no undo takes back.
    if (entries.isEmpty() && m_devicesView->controllers().isEmpty()) {
        project->properties.remove(PixelMappingBlock::Key);
        return;
    }
    QByteArray block;
    QDataStream stream(&block, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_3);
    PixelMappingBlock::writeHeader(stream, entries.size());
    for (const PixelMappingSensorEntry &entry : qAsConst(entries))
        PixelMappingBlock::writeEntry(stream, entry);
    m_devicesView->save(stream);
    project->properties.insert(PixelMappingBlock::Key, block);
}

PixelMappingSensorEntry PixelMappingForm::entryOf(const PixelMapping *record) const
{
    PixelMappingSensorEntry entry;
    entry.sensorId = record->sensorId;
    const QHash<uint, PixelMappingElement> bindings = record->bindings();
    for (const PixelMappingElement &element : bindings)
        entry.bindings.append(PixelMappingBinding::of(element));
    if (!record->cameraMapped) {
        entry.hasToggledPixels = true;
        const Sensor *sensor = sensorOf(record->sensorId);
        const QVector<SensorPoint> &points = sensor->samplePoints();
        const PixelMatrix *matrix = record->view ? record->view->matrix() : nullptr;
        for (int i = 0; matrix && i < points.size() && i < matrix->cellCount(); ++i) {
            if (points.at(i).flag != matrix->isDisabled(i))
                entry.toggledPixels.append(i);
        }
    }
    return entry;
}

void PixelMappingForm::keepBindingsOfGone(const PixelMapping *record)
{
    // The switched-off pixels need the sensor to be told: they stay as the
    // entry last had them.
    auto found = m_lastEntries.find(record->sensorId);
    if (found == m_lastEntries.end()) {
        PixelMappingSensorEntry entry;
        entry.sensorId = record->sensorId;
        entry.hasToggledPixels = !record->cameraMapped;
        found = m_lastEntries.insert(record->sensorId, entry);
    }
    found->bindings.clear();
    const QHash<uint, PixelMappingElement> bindings = record->bindings();
    for (const PixelMappingElement &element : bindings)
        found->bindings.append(PixelMappingBinding::of(element));
}

PixelMappingSensorEntry PixelMappingForm::withPresentDevices(PixelMappingSensorEntry entry) const
{
    QVector<PixelMappingBinding> kept;
    for (const PixelMappingBinding &binding : qAsConst(entry.bindings)) {
        PixelDeviceController *controller = m_devicesView->controllerOfType(binding.controllerType);
        if (controller && controller->hasElementDevice(binding.toElement(controller)))
            kept.append(binding);
    }
    entry.bindings = kept;
    return entry;
}

bool PixelMappingForm::load()
{
    Project *project = m_context->project;
    if (!project)
        return true;
    if (!project->properties.contains(PixelMappingBlock::Key)) {
        for (const QString &name : damagedBlockNames()) {
            qWarning().noquote() << QStringLiteral("Pixel mapping: the project holds no block %1 but one named \"%2\", "
                                                   "its name damaged; it is kept as it is and not read")
                                        .arg(PixelMappingBlock::Key, name);
            LoadReport::note(tr("The pixel mapping's part of the file has a damaged name (\"%1\"); it was kept as it "
                                "is but not read: no bindings and no LED devices were restored.")
                                 .arg(name));
        }
        clearFormerDevices();
        return damagedBlockNames().isEmpty();
    }
    const QByteArray bytes = project->properties.value(PixelMappingBlock::Key);
    PixelMappingBlock block;
    const bool whole = block.read(bytes, [this](qint32 id) {
        const PixelMapping *record = m_records.value(id);
        if (!record)
            return PixelMappingBlock::Layout::Unknown;
        return record->cameraMapped ? PixelMappingBlock::Layout::WithoutToggledPixels
                                    : PixelMappingBlock::Layout::WithToggledPixels;
    });
    if (!whole) {
        qWarning().noquote() << QStringLiteral("Pixel mapping: the block %1 is damaged (%2); what comes before the "
                                               "damage is restored, the devices are not read")
                                    .arg(PixelMappingBlock::Key, block.problem);
        LoadReport::note(tr("The pixel mapping's part of the file is damaged (%1): the bindings before the damage "
                            "were read; those after it and the LED devices with their switches and settings were "
                            "not.")
                             .arg(block.problem));
    }

    for (PixelMapping *record : qAsConst(m_records)) {
        record->replaceBindings({});
        if (record->view)
            record->view->syncDisabledPixels();
    }
    QSet<int> inBlock;
    QVector<PixelMappingSensorEntry> ofMissingSensors;
    for (const PixelMappingSensorEntry &entry : qAsConst(block.entries)) {
        inBlock.insert(entry.sensorId);
        if (PixelMapping *record = m_records.value(entry.sensorId))
            applyEntry(record, entry, sensorOf(entry.sensorId));
        else if (m_loadReport.isOpen())
            ofMissingSensors.append(entry);
    }
    // Sensors that an undo or redo brought back after the block had let
    // them go.
    for (PixelMapping *record : qAsConst(m_records)) {
        const auto kept = m_lastEntries.constFind(record->sensorId);
        if (!inBlock.contains(record->sensorId) && kept != m_lastEntries.cend())
            applyEntry(record, withPresentDevices(*kept), sensorOf(record->sensorId));
    }
    for (PixelMapping *record : qAsConst(m_records)) {
        if (record->automapScreen)
            record->automapScreen->setBindings(record->bindings());
    }
    QList<int> named;
    for (const PixelMappingSensorEntry &entry : qAsConst(block.entries)) {
        for (const PixelMappingBinding &binding : entry.bindings)
            named << binding.controllerType;
    }
    if (block.panelOffset >= 0) {
        QDataStream stream(bytes);
        stream.setVersion(QDataStream::Qt_5_3);
        stream.skipRawData(block.panelOffset);
        named << m_devicesView->load(stream, block.version);
    }
    // Told once the devices are in, so that the LEDs are named as their panel names them.
    for (const PixelMappingSensorEntry &entry : qAsConst(ofMissingSensors))
        tellBindingsOfMissingSensor(entry);
    dropFormerDevices(named);
    showSwitches();
    changeCurrentDevice();
    return whole;
}

QStringList PixelMappingForm::damagedBlockNames() const
{
    return DamagedName::oneBitFrom(PixelMappingBlock::Key, m_context->project->properties.keys());
}

namespace {

// The LEDs a stored binding drives; the device's own text is added when the
// project's devices hold it.
QString describedBinding(const PixelMappingBinding &binding, PixelDeviceController *controller)
{
    const int count = binding.pixels.size();
    const QString leds = count == 1 ? PixelMappingForm::tr("1 LED") : PixelMappingForm::tr("%1 LEDs").arg(count);
    QString described;
    switch (binding.controllerType) {
    case PixelDeviceController::DMXType:
        described = PixelMappingForm::tr("%1 of fixture %2 of DMX device %3")
                        .arg(leds)
                        .arg(binding.index)
                        .arg(binding.deviceKey);
        break;
    case PixelDeviceController::PixelPusherType:
        described = PixelMappingForm::tr("%1 of Pixel Pusher strip %2 from LED %3")
                        .arg(leds)
                        .arg(binding.index)
                        .arg(binding.startPixel);
        break;
    default:
        return PixelMappingForm::tr("%1 of a device of the kind %2").arg(leds).arg(binding.controllerType);
    }
    const QString shown = controller ? controller->elementText(binding.toElement(controller)).simplified() : QString();
    return shown.isEmpty() ? described : PixelMappingForm::tr("%1 (%2)").arg(described, shown);
}

} // namespace

void PixelMappingForm::tellBindingsOfMissingSensor(const PixelMappingSensorEntry &entry) const
{
    // An entry that binds nothing loses nothing.
    if (entry.bindings.isEmpty())
        return;
    QStringList bindings;
    for (const PixelMappingBinding &binding : entry.bindings)
        bindings << describedBinding(binding, m_devicesView->controllerOfType(binding.controllerType));
    const QString listed = bindings.join(QStringLiteral("; "));
    qWarning().noquote() << QStringLiteral("Pixel mapping: the block binds the sensor %1, which the project does not "
                                           "hold; its bindings are left out: %2")
                                .arg(entry.sensorId)
                                .arg(listed);
    LoadReport::note(tr("The pixel mapping binds a sensor (id %1) that the file does not hold; its bindings were left "
                        "out: %2.")
                         .arg(entry.sensorId)
                         .arg(listed));
}

void PixelMappingForm::dropFormerDevices(const QList<int> &namedTypes)
{
    const QList<QPointer<PixelDeviceController>> former = m_formerDevices;
    m_formerDevices.clear();
    const bool stale = m_recordsStale;
    m_recordsStale = true;
    for (const QPointer<PixelDeviceController> &controller : former) {
        if (controller && !namedTypes.contains(controller->type()))
            m_devicesView->setControllerEnabled(controller->type(), false);
    }
    m_recordsStale = stale;
}

void PixelMappingForm::showSwitches()
{
    m_dmxButton->setPushed(m_devicesView->controllerOfType(PixelDeviceController::DMXType));
    m_pixelPusherButton->setPushed(m_devicesView->controllerOfType(PixelDeviceController::PixelPusherType));
}

void PixelMappingForm::clearFormerDevices()
{
    // A project without a pixel mapping (a new one) has none of the former
    // project's devices: the switches show it, and no save writes them into
    // it. A device switched on since the project came is the new project's
    // and stays, whenever its first rebuild runs. Nothing is stored while
    // they go.
    const QList<QPointer<PixelDeviceController>> former = m_formerDevices;
    m_formerDevices.clear();
    const bool stale = m_recordsStale;
    m_recordsStale = true;
    for (PixelMapping *record : qAsConst(m_records))
        record->replaceBindings({});
    for (ButtonWidget *button : {m_dmxButton, m_pixelPusherButton}) {
        const int type =
            button == m_dmxButton ? PixelDeviceController::DMXType : PixelDeviceController::PixelPusherType;
        PixelDeviceController *controller = m_devicesView->controllerOfType(type);
        if (controller && !former.contains(controller))
            continue;
        if (controller)
            m_devicesView->setControllerEnabled(type, false);
        button->setPushed(false);
    }
    m_recordsStale = stale;
    changeCurrentDevice();
}

PixelDeviceController *PixelMappingForm::blockController(int type)
{
    if (type != PixelDeviceController::PixelPusherType && type != PixelDeviceController::DMXType)
        return nullptr;
    PixelDeviceController *controller = m_devicesView->createController(type);
    if (controller) {
        ButtonWidget *button = type == PixelDeviceController::DMXType ? m_dmxButton : m_pixelPusherButton;
        button->setPushed(true);
    }
    return controller;
}

void PixelMappingForm::applyEntry(PixelMapping *record, const PixelMappingSensorEntry &entry, const Sensor *sensor)
{
    QHash<uint, PixelMappingElement> restored = record->bindings();
    int dropped = 0;
    for (const PixelMappingBinding &binding : entry.bindings) {
        PixelDeviceController *controller = blockController(binding.controllerType);
        if (!controller) {
            ++dropped;
            continue;
        }
        const PixelMappingElement element = binding.toElement(controller);
        restored.insert(qHash(element), element);
    }
    if (dropped) {
        qWarning() << "Pixel mapping:" << dropped << "bindings of sensor" << entry.sensorId
                   << "name a device type without controller and are dropped";
        LoadReport::note(tr("Pixel mapping bindings that name an unknown kind of device were left out."));
    }
    record->replaceBindings(restored);
    // Camera-mapped records hand their bindings to the auto-mapping screen.
    if (record->cameraMapped || !record->view || !sensor)
        return;
    PixelMatrix *matrix = record->view->matrix();
    const QSet<qint32> toggled(entry.toggledPixels.cbegin(), entry.toggledPixels.cend());
    const QVector<SensorPoint> &points = sensor->samplePoints();
    const int cells = std::min(int(points.size()), matrix->cellCount());
    for (int i = 0; i < cells; ++i)
        matrix->setDisabled(i, points.at(i).flag != toggled.contains(i));
    matrix->update();
    // The switches are saved from the matrix: those beyond it go.
    const int beyond = int(
        std::count_if(toggled.cbegin(), toggled.cend(), [cells](qint32 i) { return i < 0 || i >= cells; }));
    if (beyond == 1)
        LoadReport::tell(tr("The pixel mapping switches off a pixel that the sensor (id %1) does not have (it has %2); "
                            "it was left out.")
                             .arg(entry.sensorId)
                             .arg(cells));
    else if (beyond > 1)
        LoadReport::tell(tr("The pixel mapping switches off %1 pixels that the sensor (id %2) does not have (it has "
                            "%3); they were left out.")
                             .arg(beyond)
                             .arg(entry.sensorId)
                             .arg(cells));
}

void PixelMappingForm::removingElementSlot(uint key)
{
    for (PixelMapping *record : qAsConst(m_records))
        record->removeBinding(key);
    // Before the element goes (it is still there on its signal).
    darkenUnbound();
    save();
}

void PixelMappingForm::forgetController(PixelDeviceController *controller)
{
    // Bindings of elements the controller no longer lists go too: no table
    // may keep a controller that is about to be deleted. Its LEDs go dark
    // as it goes.
    for (PixelMapping *record : qAsConst(m_records))
        record->removeBindingsOf(controller);
    for (auto it = m_driven.begin(); it != m_driven.end();) {
        if (it->controller == controller)
            it = m_driven.erase(it);
        else
            ++it;
    }
    // A pass that took its copy of the bindings before may still be using
    // the controller: let it end.
    waitForPass();
    save();
}

// --- current element and editing handlers ---

void PixelMappingForm::changeCurrentDevice()
{
    const PixelMappingElement current = m_devicesView->currentElement();
    for (PixelMapping *record : qAsConst(m_records)) {
        if (!record->cameraMapped && record->view)
            record->view->matrix()->clearMarks();
    }
    for (PixelMapping *record : qAsConst(m_records)) {
        if (record->automapScreen)
            record->automapScreen->highlightElement(current);
        else if (record->view)
            refreshMatrix(record, current);
    }
}

void PixelMappingForm::refreshMatrix(PixelMapping *record, const PixelMappingElement &current)
{
    PixelMatrix *matrix = record->view->matrix();
    const QHash<uint, PixelMappingElement> bindings = record->bindings();
    for (const PixelMappingElement &element : bindings) {
        for (int j = 0; j < element.pixels.size(); ++j)
            matrix->addMark(element.pixels.at(j), j == 0 ? PixelMatrix::FirstPixel : PixelMatrix::LaterPixel);
    }
    QVector<QPoint> cells;
    if (current.controller) {
        const auto found = bindings.constFind(qHash(current));
        if (found != bindings.constEnd()) {
            for (qint32 index : found->pixels) {
                if (matrix->isCellIndex(index))
                    cells.append(matrix->cellOf(index));
            }
        }
        matrix->setSelectionLength(current.pixelCount);
    } else {
        matrix->setSelectionLength(1);
    }
    matrix->setSelection(cells);
    matrix->update();
}

PixelMapping *PixelMappingForm::viewRecord(int sensorId, const PixelMappingView *view) const
{
    PixelMapping *record = m_records.value(sensorId);
    return record && record->view == view ? record : nullptr;
}

void PixelMappingForm::connectViewHandlers(int sensorId, PixelMappingView *view)
{
    PixelMatrix *matrix = view->matrix();
    const auto withRecord = [this, sensorId, view](auto handler) {
        return [this, sensorId, view, handler](auto... arguments) {
            if (PixelMapping *record = viewRecord(sensorId, view))
                (this->*handler)(record, view, arguments...);
        };
    };
    connect(matrix, &PixelMatrix::hover, this, withRecord(&PixelMappingForm::showPixelLeds));
    connect(matrix, &PixelMatrix::hoverLeft, this, &PixelMappingForm::endHighlights);
    connect(matrix, &PixelMatrix::makeSelection, this, withRecord(&PixelMappingForm::bindSelection));
    connect(matrix, &PixelMatrix::changeDisabledPixels, this, withRecord(&PixelMappingForm::relayElements));
    connect(matrix, &PixelMatrix::doubleclick, this, withRecord(&PixelMappingForm::removeElementsAt));
    connect(matrix, &PixelMatrix::click, this, withRecord(&PixelMappingForm::chooseElementAt));
    connect(matrix, &PixelMatrix::focusChanged, this, &PixelMappingForm::save);
    connect(view, &PixelMappingView::reset, this, [this, sensorId, view] {
        if (PixelMapping *record = viewRecord(sensorId, view))
            sendBlack(record);
    });
    connect(view, &PixelMappingView::holdBlack, this, [this, sensorId, view](bool on) {
        // Kept by sensor: a rebuild makes new records and views.
        if (on)
            m_heldBlack.insert(sensorId);
        else
            m_heldBlack.remove(sensorId);
        if (PixelMapping *record = viewRecord(sensorId, view))
            record->setHeldBlack(on);
    });
    if (m_heldBlack.contains(sensorId))
        view->sendBlackButton()->setPushed(true);
}

void PixelMappingForm::bindSelection(PixelMapping *record, PixelMappingView *view, int dragDirection,
                                     int lineDirection)
{
    PixelMappingElement element = m_devicesView->currentElement();
    if (element.controller) {
        const PixelMatrix *matrix = view->matrix();
        element.pixels.clear();
        for (const QPoint &cell : matrix->selection())
            element.pixels.append(matrix->indexOf(cell));
        element.setWrapDirections(dragDirection, lineDirection);
        record->storeBinding(element);
        darkenUnbound();
        save();
    }
    changeCurrentDevice();
    save();
}

void PixelMappingForm::relayElements(PixelMapping *record, PixelMappingView *view)
{
    const PixelMatrix *matrix = view->matrix();
    const QHash<uint, PixelMappingElement> bindings = record->bindings();
    for (PixelMappingElement element : bindings) {
        const int drag = element.dragDirection();
        const int line = element.lineDirection();
        // Only elements laid by a drag, with directions a wrap knows, from
        // a first pixel inside this matrix.
        if (element.pixels.isEmpty() || drag < 0 || drag > PixelMatrix::Up || line < 0 || line > PixelMatrix::Up
            || !matrix->isCellIndex(element.pixels.first()))
            continue;
        const QPoint start = matrix->cellOf(element.pixels.first());
        const QVector<QPoint> path = matrix->wrapPath(start.x(), start.y(), drag, line, element.pixelCount);
        element.pixels.clear();
        for (const QPoint &cell : path)
            element.pixels.append(matrix->indexOf(cell));
        record->storeBinding(element);
    }
    darkenUnbound();
    const PixelMappingElement current = m_devicesView->currentElement();
    if (current.controller)
        current.controller->selectElement(current);
    else
        changeCurrentDevice();
    save();
}

void PixelMappingForm::removeElementsAt(PixelMapping *record, PixelMappingView *view, int x, int y)
{
    const int pixel = view->matrix()->indexOf(QPoint(x, y));
    const QList<PixelMappingElement> elements = record->elementsAt(pixel);
    for (const PixelMappingElement &element : elements)
        record->removeBinding(qHash(element));
    darkenUnbound();
    changeCurrentDevice();
    save();
}

void PixelMappingForm::chooseElementAt(PixelMapping *record, PixelMappingView *view, int x, int y)
{
    const QList<PixelMappingElement> elements = record->elementsAt(view->matrix()->indexOf(QPoint(x, y)));
    if (!elements.isEmpty())
        m_devicesView->showElement(elements.first());
}

void PixelMappingForm::showPixelLeds(PixelMapping *record, PixelMappingView *view, int x, int y)
{
    PixelMatrix *matrix = view->matrix();
    const int pixel = matrix->indexOf(QPoint(x, y));
    // The cell hovered before goes back to the picture; every LED the
    // pointer does not hover keeps it.
    endHighlights();
    const QHash<uint, PixelMappingElement> bindings = record->bindings();
    for (const PixelMappingElement &element : bindings) {
        if (element.controller && element.controller->hasElementDevice(element) && element.pixels.contains(pixel))
            element.controller->highlight(element, pixel);
    }
    // Rows are counted from the bottom, as the canvas counts them.
    QStringList lines;
    const QList<PixelMappingElement> elements = record->elementsAt(pixel);
    for (const PixelMappingElement &element : elements) {
        if (element.controller)
            lines << element.controller->elementText(element)
                         + QStringLiteral(" (pixel № %1)").arg(element.ledOfSensorPixel(pixel) + 1);
    }
    matrix->setToolTipText(QStringLiteral("Pixel [%1:%2]\n").arg(x + 1).arg(matrix->rows() - y)
                           + lines.join(QLatin1Char('\n')));
}

void PixelMappingForm::endHighlights()
{
    const QList<PixelDeviceController *> controllers = m_devicesView->controllers();
    for (PixelDeviceController *controller : controllers)
        controller->endHighlight();
}

void PixelMappingForm::sendBlack(PixelMapping *record)
{
    const QHash<uint, PixelMappingElement> bindings = record->bindings();
    for (const PixelMappingElement &element : bindings) {
        if (element.controller && element.controller->hasElementDevice(element))
            element.controller->blackElement(element);
    }
}
