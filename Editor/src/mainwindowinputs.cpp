// The input menus that list what exists when they open: the texture senders
// of other programs, the QML sketches of the sketch folder, and the cameras,
// capture devices, screens and media links.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "sources/cameracapture2source.h"
#include "sources/capturedevicelisting.h"
#include "sources/capturesettingsform.h"
#include "sources/openlinkform.h"
#include "sources/qmleditorsource.h"
#include "sources/sourcesfactory.h"
#include "sources/spoutsource.h"
#include "sources/vlclocationsource.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace {

// Names come from other programs: an "&" is shown, never a shortcut mark.
QString menuText(QString text)
{
    // Doubling each ampersand makes the menu draw it as a character instead of taking it as a
    // mnemonic mark: a sender named "R&D" becomes "R&&D" and shows as "R&D". The parameter is
    // taken by value, so the replace works on the function's own copy.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void MainWindow::fillSpoutSendersMenu(QMenu *menu, bool replace)
{
    // The entries are rebuilt on every call. Each lambda captures the sender name and the replace
    // flag by value, so an entry still acts on the name it was built with.
    menu->clear();
    for (const QString &name : SpoutSource::senderNames())
        menu->addAction(menuText(name), this, [this, name, replace] { addSpoutSource(context, name, replace); });
    // When there are no sender names, one disabled entry stands in so the menu never opens blank.
    if (menu->isEmpty())
        menu->addAction(tr("No senders"))->setEnabled(false);
}

void MainWindow::fillQmlSketchesMenu(QMenu *menu, bool replace)
{
    menu->clear();
    // The shared open action is put back at the top on every rebuild, because clear() removed it
    // from the menu along with the sketch entries.
    menu->addAction(ui->actionOpenQMLsketch);
    // Every receiver of the action's triggered signal is dropped before the one matching this
    // menu's replace flag is connected again at the end. Without this, each rebuild would add
    // another connection and the file dialog would open once per connection.
    disconnect(ui->actionOpenQMLsketch, &QAction::triggered, nullptr, nullptr);
    menu->addSeparator();
    // Relative to the data folder, where the sketch source looks them up.
    const QString folderName = QStringLiteral("QML-sketches");
    const QDir folder(QMLEditorSource::sketchFolder());
    for (const QFileInfo &file :
         folder.entryInfoList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        // The stored path is the folder name plus the file name, for example
        // "QML-sketches/wave.qml", not the absolute path that sketchFolder() was listed from.
        const QString path = folderName + QLatin1Char('/') + file.fileName();
        // baseName() drops everything after the first dot, so "wave.v2.qml" is listed as "wave".
        menu->addAction(menuText(file.baseName()), this, [this, path, replace] { addQmlSource(context, path, replace); });
    }
    // With replace the open action replaces the bound playlist; otherwise it adds to it.
    connect(ui->actionOpenQMLsketch, &QAction::triggered, this,
            replace ? &MainWindow::openQMLScketchSlot : &MainWindow::openAndAddQMLScketchSlot);
}

namespace {

// The sketch file the user picks; only files of this machine are offered.
QString askSketchFile(QWidget *parent)
{
    // The main window is made active before the file dialog opens, and the dialog is parented to
    // it.
    QApplication::setActiveWindow(parent);
    return Prompt::openFileName(parent, MainWindow::tr("Open QML sketch file"), QString(),
                                QStringLiteral("QML (*.qml);;Any files (*)"));
}

} // namespace

void MainWindow::openQMLScketchSlot()
{
    const QString file = askSketchFile(this);
    // An empty name means the dialog was cancelled, and nothing is added.
    if (!file.isEmpty())
        addQmlSource(context, file, true);
}

void MainWindow::openAndAddQMLScketchSlot()
{
    const QString file = askSketchFile(this);
    if (!file.isEmpty())
        addQmlSource(context, file, false);
}

namespace {

using SourceHandler = std::function<void(AreaSource *)>;

// The source already playing under the key, started again; null when there
// is none to reuse.
AreaSource *runningSource(WorkContext *context, const QString &key)
{
    // Only sources of the VLC location type are searched. The first one that has the same key, is
    // loaded and is not a ghost is restarted and handed back.
    const QList<AreaSource *> live = context->sources->sources(AreaSource::VLC_LOCATION);
    for (AreaSource *source : live) {
        if (source->key() == key && source->isLoaded() && !source->isGhost()) {
            source->start();
            return source;
        }
    }
    return nullptr;
}

AreaSource *makeLiveSource(WorkContext *context, const QString &key, const CaptureDeviceInfo &device,
                           const QStringList &options)
{
    // qobject_cast yields null when the factory returned nothing or a source of another class; the
    // caller then adds nothing.
    auto *source = qobject_cast<VlcLocationSource *>(context->sources->create(AreaSource::VLC_LOCATION, key, QVariant()));
    if (!source)
        return nullptr;
    // The device and the options are set before parseParams() and load() run.
    source->setCapDevice(device);
    source->options = options;
    source->parseParams();
    source->load();
    return source;
}

QList<CaptureDeviceInfo> screenEntries()
{
    QList<CaptureDeviceInfo> screens;
    const QList<QScreen *> all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        const QRect geometry = all.at(i)->geometry();
        CaptureDeviceInfo screen;
        // Screens are numbered from 1 in the menu: the first screen at 1920×1080 reads "Display 1
        // [1920x1080]".
        screen.name = QStringLiteral("Display %1 [%2x%3]").arg(i + 1).arg(geometry.width()).arg(geometry.height());
        screen.id = all.at(i)->name();
        screen.kind = CaptureDeviceInfo::Screen;
        screen.width = geometry.width();
        screen.height = geometry.height();
        // left and top are the screen's position within the whole desktop, so each entry names one
        // screen's rectangle.
        screen.left = geometry.left();
        screen.top = geometry.top();
        // The dialog offers the screen's own refresh rate first.
        screen.frameRate = float(all.at(i)->refreshRate());
        screens << screen;
    }
    return screens;
}

void chooseCaptureDevice(MainWindow *window, WorkContext *context, const CaptureDeviceInfo &device,
                         const SourceHandler &handler)
{
    qDebug() << "select input capture device(VLC):" << device.name;
    QApplication::setActiveWindow(window);
    CaptureSettingsForm dialog(window, device);
    // The key comes from the dialog before it is shown. If a source with that key is already
    // playing, it is reused and the dialog never opens.
    const QString key = dialog.vlcMrl();
    if (AreaSource *running = runningSource(context, key)) {
        handler(running);
        return;
    }
    // On cancel no source is made.
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    if (AreaSource *source = makeLiveSource(context, key, device, dialog.vlcParameters())) {
        // The frame size is the one of the capture mode chosen in the dialog.
        source->setFrameSize(dialog.choice().size);
        handler(source);
    }
}

void chooseMediaLink(MainWindow *window, WorkContext *context, const SourceHandler &handler)
{
    QApplication::setActiveWindow(window);
    OpenLinkForm dialog(context, window);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    const QString key = dialog.mrl();
    // An accepted dialog with an empty or whitespace-only link adds nothing and is not remembered.
    if (key.trimmed().isEmpty()) {
        qWarning() << "No media link was given: nothing is added";
        return;
    }
    dialog.rememberOpened();
    if (AreaSource *running = runningSource(context, key)) {
        handler(running);
        return;
    }
    // A media link has no device data, so the device info carries only its name.
    CaptureDeviceInfo link;
    link.name = key;
    if (AreaSource *source = makeLiveSource(context, key, link, dialog.vlcParameters()))
        handler(source);
}

} // namespace

void MainWindow::initCaptureDevicesMenu(QMenu *menu, std::function<void(AreaSource *)> handler)
{
    // The menu is filled only when it is about to show, so each opening lists the devices and
    // screens present at that moment. The handler is copied into the connection.
    menu->menuAction()->setVisible(true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu, handler] { fillCaptureDevicesMenu(menu, handler); });
}

void MainWindow::fillCaptureDevicesMenu(QMenu *menu, const std::function<void(AreaSource *)> &handler)
{
    menu->clear();
    // Without a source registry the menu stays empty, with no placeholder entry.
    if (!context->sources)
        return;
    const auto cameras = CameraCapture2Source::orderedDevices();
    const QList<CaptureDeviceInfo> devices = listCaptureDevices();
    if (cameras.isEmpty() && devices.isEmpty())
        menu->addAction(tr("No cameras or capture devices found"))->setEnabled(false);
    for (const auto &camera : cameras) {
        const QString description = camera.second;
        // The camera's id bytes are turned into Base64 text to serve as the source key.
        const QString key = QString::fromLatin1(camera.first.toBase64());
        menu->addAction(menuText(description + QStringLiteral(" [Internal]")), this, [this, description, key, handler] {
            qDebug() << "select input capture device(QtMedia):" << description;
            if (AreaSource *source = context->sources->createAndLoad(AreaSource::CAMERA_CAPTURE, key, QVariant()))
                handler(source);
        });
    }
    // Screens are always appended after the capture devices. The "No cameras or capture devices
    // found" entry can therefore appear above screen entries.
    for (const CaptureDeviceInfo &device : devices + screenEntries()) {
        menu->addAction(menuText(device.name + QStringLiteral(" [VLC]")), this,
                        [this, device, handler] { chooseCaptureDevice(this, context, device, handler); });
    }
    // The media link entry is always last and needs no device.
    menu->addAction(tr("Media link [VLC]"), this, [this, handler] { chooseMediaLink(this, context, handler); });
}
