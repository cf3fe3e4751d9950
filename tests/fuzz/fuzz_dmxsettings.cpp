// The DMX controller's settings as a project's pixel-mapping block holds
// them: holders with their corrections, fixtures and interface settings
// (Art-Net, USB kinds, unknown kinds). Whatever the bytes, reading never
// fails badly, every value read is within its range, and saving what was
// read gives a block that reads back to itself.
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "project.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QApplication>

#include <cstdlib>

namespace {

// Writes with stream version Qt_5_3. The first save and the round-trip save both come through
// here, so their bytes are comparable.
QByteArray saved(DMXDeviceController &controller)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    controller.save(out);
    return bytes;
}

void load(DMXDeviceController &controller, const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // Every load passes the same format version, so the fuzzed bytes and the re-read block take
    // the same reading path.
    controller.load(in, 0x20102);
}

void checkRanges(DMXDeviceController &controller)
{
    for (int id : controller.holderIds()) {
        DMXDeviceHolder *holder = controller.holder(id);
        // The negated comparisons also reject a NaN gamma, because NaN fails both >= and <=.
        if (holder->whiteLevel() < 0 || holder->whiteLevel() > 255 || !(holder->gamma() >= 0.001)
            || !(holder->gamma() <= 10))
            std::abort();
        for (const DMXFixture *f : qAsConst(holder->fixtures)) {
            // Bounds: start channel 0..511, pixel count 1..512, pixel type count 0..6.
            if (f->startChannel < 0 || f->startChannel > 511 || f->pixelCount < 1 || f->pixelCount > 512
                || f->pixelType.count < 0 || f->pixelType.count > 6)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_dmxsettings";
    static char *argv[] = {name, nullptr};
    // Created on the heap and never deleted, so it lasts for the whole process.
    new QApplication(argc, argv);
    DEUSBDMXLibrary::setSearchFolders({QStringLiteral("/nonexistent")});
    // Both backend factories return null, so the USB manager gets no backend.
    UsbDevicesManager::setBackendFactories([] { return nullptr; }, [] { return nullptr; });
    // Every prompt answers No at once, so no dialog blocks a run.
    Prompt::setMessageFunction([](Prompt::Kind, QWidget *, const QString &, const QString &,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::No;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The context and project are static, so they are shared by every input rather than rebuilt
    // for each one.
    static WorkContext context;
    static Project project(&context, QString());
    context.project = &project;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    DMXDeviceController controller(&context);
    // The panel is built before loading and is destroyed when the input ends.
    std::unique_ptr<QWidget> panel(controller.initUI());
    load(controller, bytes);
    checkRanges(controller);
    const QByteArray first = saved(controller);

    DMXDeviceController again(&context);
    std::unique_ptr<QWidget> panel2(again.initUI());
    load(again, first);
    // A second controller reads the first save back; saving it again must give identical bytes.
    if (saved(again) != first)
        std::abort();
    // Runs pending deferred deletions now, so objects queued with deleteLater are freed for each
    // input instead of accumulating.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
