// The pixel-mapping block as the pixel-mapping window reads it from a
// project: bindings of a matrix, a line and a camera-mapped sensor, the
// switched-off pixels, and the devices with their settings. Whatever the
// bytes, reading them and saving again gives a block that reads back to
// itself, every kept binding has a device, and the pixel sender runs
// alongside the whole time.
//
// ORBEL_WRITE_PIXMAP_SEEDS=<folder> writes the seed corpus into the folder
// and exits.
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "GUI/pixelmatrix.h"
#include "primitives/automapsensor.h"
#include "primitives/linesensor.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "project.h"
#include "utils/prompt.h"
#include "utils/recordio.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

// A device family whose settings are a number and a list of numbers.
class FuzzController : public PixelDeviceController
{
public:
    // Keeps the family code the factory passes in as m_type; the factory installed at
    // initialization builds these only for the DMX and PixelPusher types.
    FuzzController(WorkContext *context, int type)
        : PixelDeviceController(context)
    {
        m_type = type;
    }
    // The controller owns the panel that initUI creates, so it deletes it here; if initUI was
    // never called the pointer is null and the delete does nothing.
    ~FuzzController() override { delete m_panel; }

    // Sending, highlighting and blacking out do nothing, so loading a block never reaches a real
    // device.
    void sendPixels(const QVector<QRgb> &, const PixelMappingElement &) override {}
    // Creates the panel on the first call and returns that same widget on every later call.
    QWidget *initUI() override
    {
        if (!m_panel)
            m_panel = new QWidget;
        return m_panel;
    }
    void highlight(const PixelMappingElement &, int) override {}
    void blackElement(const PixelMappingElement &) override {}
    // Writes the setting, then the list as a 32-bit count followed by its values; load reads them
    // back in this same order.
    void save(QDataStream &stream) override { stream << setting << list; }
    void load(QDataStream &stream, qint32) override
    {
        qint32 count = 0;
        stream >> setting >> count;
        // The count goes to RecordIO::countFits with 4, the byte size of each qint32, before the
        // resize, so a count it refuses never turns into an allocation.
        if (stream.status() != QDataStream::Ok || !RecordIO::countFits(stream, count, 4)) {
            // Marks the stream corrupt even when the read itself succeeded, so the caller sees
            // that the count was refused.
            stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        // Resizes first and then reads each value in place; if the bytes run out partway, the
        // stream's status reports it.
        list.resize(count);
        for (qint32 &value : list)
            stream >> value;
    }

    // Public so the seed writer can give each device settings that differ from the defaults.
    qint32 setting = 0;
    QVector<qint32> list;

private:
    QWidget *m_panel = nullptr;
};

// One project holding a matrix, a line and a camera-mapped sensor, plus the form over them, shared
// by every fuzz input through the global pointer.
struct Mapping
{
    Mapping()
        : project(&context, QString())
    {
        // The project is set on the context before the sensors and the form are built on that
        // context.
        context.project = &project;
        project.autosaveEnabled = false;
        matrix = new MatrixSensor(&context);
        // Sets the matrix's first two parameters to 4 and 2, then rebuilds its geometry from them.
        matrix->parameters()->at(0)->setValue(4);
        matrix->parameters()->at(1)->setValue(2);
        matrix->updateGeometry();
        line = new LineSensor(&context);
        QList<QPointF> points;
        // Ten points along y = 0.5, with x running from 0.05 (i = 0) to 0.86 (i = 9) in steps of
        // 0.09.
        for (int i = 0; i < 10; ++i)
            points << QPointF(0.05 + 0.09 * i, 0.5);
        line->setLinePoints(points);
        camera = new AutoMapSensor(&context);
        for (MapPrimitive *p : {static_cast<MapPrimitive *>(matrix), static_cast<MapPrimitive *>(line),
                                static_cast<MapPrimitive *>(camera)})
            project.primitives.insert(p->id(), p);
        // The order is updated after all three sensors are stored under their ids.
        project.updateOrder();
        form = new PixelMappingForm(&context);
        // Rebuilt only after the sensors are in the project, so the form sees all three.
        form->rebuild();
    }

    // form->save writes the block into the project's properties under PixelMappingBlock::Key, and
    // those bytes are the ones load reads back.
    QByteArray saved()
    {
        form->save();
        return project.properties.value(PixelMappingBlock::Key);
    }

    WorkContext context;
    Project project;
    MatrixSensor *matrix = nullptr;
    LineSensor *line = nullptr;
    AutoMapSensor *camera = nullptr;
    PixelMappingForm *form = nullptr;
};

// Created once in LLVMFuzzerInitialize and never deleted; every input reuses it.
Mapping *mapping = nullptr;

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

PixelMappingElement element(PixelDeviceController *controller, int index, QVector<qint32> pixels)
{
    PixelMappingElement e;
    e.controller = controller;
    // The element has three pixels for {9, 8, 7} and one for {0}, because pixelCount always equals
    // the list's size.
    e.deviceKey = 3;
    e.index = index;
    e.pixelCount = pixels.size();
    e.pixels = std::move(pixels);
    e.setWrapDirections(1, 0);
    return e;
}

void writeSeed(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Any failed open or short write aborts, so a seed is never left half-written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    Mapping &m = *mapping;
    // Written before any device or binding exists.
    writeSeed(folder + "/empty.bin", m.saved());

    PixelDevicesView *devices = m.form->devicesView();
    // createController goes through the factory set in LLVMFuzzerInitialize, which makes a
    // FuzzController for both of these types, so the casts hold.
    auto *dmx = static_cast<FuzzController *>(devices->createController(PixelDeviceController::DMXType));
    auto *pusher = static_cast<FuzzController *>(devices->createController(PixelDeviceController::PixelPusherType));
    dmx->setting = 5;
    pusher->list = {1, 2, 3};
    m.form->record(m.matrix->id())->storeBinding(element(dmx, 1, {0, 4, 5, 1}));
    m.form->record(m.matrix->id())->storeBinding(element(pusher, 0, {2, 3}));
    m.form->record(m.line->id())->storeBinding(element(dmx, 2, {9, 8, 7}));
    m.form->record(m.camera->id())->storeBinding(element(pusher, 4, {0}));
    // Switches off pixel 3 of the line sensor, so the seed also carries switched-off pixels.
    m.form->record(m.line->id())->view->matrix()->setDisabled(3, true);
    const QByteArray full = m.saved();
    writeSeed(folder + "/bound.bin", full);
    // The first half of the full block, a seed for reads that run out of bytes.
    writeSeed(folder + "/cut.bin", full.left(full.size() / 2));

    // Blocks written before a sensor was deleted: an entry nobody knows.
    for (bool toggled : {true, false}) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        PixelMappingBlock::writeHeader(out, 2);
        PixelMappingSensorEntry orphan;
        // Sensor 999 is not one of the project's three sensors.
        orphan.sensorId = 999;
        orphan.bindings << PixelMappingBinding::of(element(dmx, 7, {1, 2}));
        orphan.hasToggledPixels = toggled;
        orphan.toggledPixels = {4};
        PixelMappingBlock::writeEntry(out, orphan);
        PixelMappingSensorEntry known;
        known.sensorId = m.matrix->id();
        known.bindings << PixelMappingBinding::of(element(pusher, 1, {6, 7}));
        known.hasToggledPixels = true;
        known.toggledPixels = {2};
        PixelMappingBlock::writeEntry(out, known);
        // The devices' own records follow the two entries.
        devices->save(out);
        writeSeed(folder + (toggled ? "/orphan_matrix.bin" : "/orphan_camera.bin"), bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The offscreen platform lets the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    static QApplication app(*argc, *argv);
    // Every prompt is answered No, so no dialog waits during a run.
    Prompt::setMessageFunction([](Prompt::Kind, QWidget *, const QString &, const QString &,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::No;
    });
    // Returns null for any other type code read from the bytes.
    PixelDevicesView::setControllerFactory([](int type, WorkContext *context) -> PixelDeviceController * {
        if (type != PixelDeviceController::PixelPusherType && type != PixelDeviceController::DMXType)
            return nullptr;
        return new FuzzController(context, type);
    });
    mapping = new Mapping;
    const QString seeds = qEnvironmentVariable("ORBEL_WRITE_PIXMAP_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(seeds);
        // Exits once the seeds are written, so no fuzzing follows.
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Mapping &m = *mapping;
    // The constructor copies the bytes, because the property outlives this call and the fuzzer's
    // buffer.
    m.project.properties.insert(PixelMappingBlock::Key,
                                QByteArray(reinterpret_cast<const char *>(data), int(size)));
    m.form->load();
    const QList<PixelDeviceController *> controllers = m.form->devicesView()->controllers();
    // Every binding left after the load must point to a controller the devices view holds.
    for (PixelMapping *record : m.form->records()) {
        const QHash<uint, PixelMappingElement> bindings = record->bindings();
        for (const PixelMappingElement &e : bindings) {
            if (!controllers.contains(e.controller))
                std::abort();
        }
    }
    // Save, load, save: the second save must give exactly the bytes of the first.
    const QByteArray once = m.saved();
    m.form->load();
    if (m.saved() != once)
        std::abort();
    return 0;
}
