/*
 * Widget tests of the PixelPusher panel inside PixelDevicesView. Column builds the view with the
 * PixelPusher controller switched on, hands that controller to PusherFixture and shows the view.
 * Devices are then added from argument lists built by device(). The tests check how group and
 * device boxes are ordered and titled, the strip button grid and its hover highlight, and that the
 * per-strip dialog writes to the strip entry and reacts to OSC and hiding. They also check the
 * common settings box, the project-restoring guard and collapse-all, plus an optional screenshot
 * run driven by an environment variable.
 */
#include "pusherfixture.h"
#include "testsupport.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/mydoublespinbox.h"
#include "GUI/slidebox.h"
#include "GUI/slider.h"
#include "orbelresources.h"
#include "osc/oscmessage.h"
#include "processors/parameter.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "pixMapDevices/pusherdeviceentry.h"
#include "pixMapDevices/stripsettings.h"
#include "project.h"
#include "theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace orbeltest;

namespace {

// Builds the option list addPusher takes for one simulated device; group, controller, strip count
// and pixels per strip become their decimal text.
QStringList device(const QString &mac, int group, int controller, int strips, int pixels)
{
    return {"--mac", mac, "--group", QString::number(group), "--controller", QString::number(controller),
            "--strips", QString::number(strips), "--pixels", QString::number(pixels)};
}

const QString MacA = QStringLiteral("00-04-a3-00-00-0a");
const QString MacB = QStringLiteral("00-04-a3-00-00-0b");
const QString MacC = QStringLiteral("00-04-a3-00-00-0c");

void click(QWidget *w)
{
    // Clicks the widget's centre, so the click lands inside it whatever its size.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

void leave(QWidget *w)
{
    // Sent directly rather than posted, so the leave handling has run when this returns.
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

// Replaces the text of an editor with typed keys and confirms it.
void typeInto(QWidget *editor, const QString &text)
{
    editor->setFocus();
    // Ctrl+A selects the editor's current text, so the typed keys replace it instead of adding to
    // it; Return is what makes the editor take the value, as the white-level check in
    // commonSettingsAndCollapse shows.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// The devices column as the pixel-mapping window holds it, with the
// PixelPusher panel switched on and devices in three boxes.
struct Column
{
    Column()
    {
        // The view is made before the controller is switched on, and the controller is fetched
        // only after, because it is looked up by type from the view.
        view = std::make_unique<PixelDevicesView>(&f.fx.context);
        view->setControllerEnabled(PixelDeviceController::PixelPusherType, true);
        c = static_cast<PixelPusherDevicesController *>(view->controllerOfType(PixelDeviceController::PixelPusherType));
        // The fixture is given the controller so devices it adds show up in this panel.
        f.useController(c);
        // Tall enough for several group and device boxes to lie out in the shown window.
        view->resize(300, 900);
        view->show();
    }

    ~Column()
    {
        // Controllers are deleted while the view still exists; f, declared first, is destroyed
        // last, after the view is gone.
        view->deleteControllers();
        view.reset();
    }

    PusherDeviceEntry *entry(const QString &mac) const { return f.entryOf(mac); }

    PusherFixture f;
    std::unique_ptr<PixelDevicesView> view;
    PixelPusherDevicesController *c = nullptr;
};

} // namespace

class TestStripSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void boxesStandInGroupAndControllerOrder();
    void stripButtonsChooseAndLight();
    void stripDialogEditsItsStrip();
    void commonSettingsAndCollapse();
    void screenshots();
};

void TestStripSettings::initTestCase()
{
    initOrbelResources();
    applyColorScheme(SchemeOriginal);
}

void TestStripSettings::boxesStandInGroupAndControllerOrder()
{
    Column col;
    // MacA joins group 5 and is added first, yet group 2's box comes first, and within group 2
    // MacC with controller 1 stands before MacB with controller 3.
    QVERIFY(col.f.addPusher(device(MacA, 5, 1, 2, 8)));
    QVERIFY(col.f.addPusher(device(MacB, 2, 3, 2, 8)));
    QVERIFY(col.f.addPusher(device(MacC, 2, 1, 2, 8)));
    auto *layout = static_cast<QVBoxLayout *>(col.c->panel()->layout());
    // The panel's first three items are the count label, common box and collapse button, so group
    // boxes start at index 3.
    QCOMPARE(layout->indexOf(col.c->countLabel()), 0);
    QCOMPARE(layout->indexOf(col.c->commonBox()), 1);
    QCOMPARE(layout->indexOf(col.c->collapseButton()), 2);
    QCOMPARE(layout->indexOf(col.c->groupBox(2)), 3);
    QCOMPARE(layout->indexOf(col.c->groupBox(5)), 4);
    QCOMPARE(col.c->groupBox(2)->titleButton()->text(), QStringLiteral("Group №2"));
    QVBoxLayout *group2 = col.c->groupBox(2)->contentLayout();
    QCOMPARE(group2->indexOf(col.entry(MacC)->deviceBox), 0);
    QCOMPARE(group2->indexOf(col.entry(MacB)->deviceBox), 1);
    // Device box titles carry two leading spaces before the controller number.
    QCOMPARE(col.entry(MacB)->deviceBox->titleButton()->text(), QStringLiteral("  Controller №3"));
    QCOMPARE(col.c->countLabel()->text(), QStringLiteral("PixelPusher devices: 3"));

    // The devices view scrolls to an element's box and selects its strip.
    QSignalSpy chosen(col.c, &PixelDeviceController::choicedDevice);
    // Showing strip 1 of MacA emits choicedDevice exactly once, makes it the current element and
    // leaves that strip's button pushed.
    col.view->showElement(col.c->stripElement(*col.entry(MacA), 1));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(col.view->currentElement().index, 1);
    QVERIFY(col.entry(MacA)->strips[1].button->isPushed());
}

void TestStripSettings::stripButtonsChooseAndLight()
{
    Column col;
    QVERIFY(col.f.addPusher(device(MacA, 1, 1, 6, 12)));
    PusherDeviceEntry *e = col.entry(MacA);
    QVERIFY(QTest::qWaitForWindowExposed(col.view.get()));
    // The strip grid is the second item of the layout holding the strip buttons.
    auto *grid = qobject_cast<QGridLayout *>(e->strips[0].button->parentWidget()->layout()->itemAt(1)->layout());
    QVERIFY(grid);
    for (int i = 0; i < 6; ++i) {
        int row, column, rows, columns;
        grid->getItemPosition(grid->indexOf(e->strips[i].button), &row, &column, &rows, &columns);
        // Four strips per row, each using three grid rows and two grid columns: strip 5 sits at
        // row 3, column 2, and its settings button is right below at row 4.
        QCOMPARE(row, (i / 4) * 3);
        QCOMPARE(column, (i % 4) * 2);
        auto *settings = qobject_cast<ButtonWidget *>(grid->itemAtPosition(row + 1, column)->widget());
        QVERIFY(settings && settings->text().isEmpty() && !settings->image().isNull());
    }
    // Row 2 and column 1 hold no buttons; their minimum of 3 pixels spaces the blocks apart.
    QCOMPARE(grid->rowMinimumHeight(2), 3);
    QCOMPARE(grid->columnMinimumWidth(1), 3);

    // A click chooses the strip as the current element; the other strip
    // buttons let go.
    click(e->strips[4].button);
    QCOMPARE(col.view->currentElement().index, 4);
    // The chosen element carries the device's 12 pixels per strip.
    QCOMPARE(col.view->currentElement().pixelCount, 12);
    click(e->strips[2].button);
    QVERIFY(e->strips[2].button->isPushed());
    QVERIFY(!e->strips[4].button->isPushed());

    // Hovering lights the strip's element (red, then blue) over what the
    // strip shows, holding nothing back; leaving shows that again (black,
    // since nothing is bound).
    const std::shared_ptr<PixelPusher> d = e->device;
    enter(e->strips[2].button);
    // Pixel 0 and pixel 11, the first and last of the strip's 12, show the highlight's red and
    // blue.
    QCOMPARE(d->strip(2)->colour(0), QRgb(0xFFFF0000));
    QCOMPARE(d->strip(2)->colour(11), QRgb(0xFF0000FF));
    QVERIFY(!col.c->isHeld());
    // The highlight timer runs only while the pointer is over the button and stops on leave.
    QVERIFY(col.c->highlightTimer()->isActive());
    leave(e->strips[2].button);
    QVERIFY(!col.c->highlightTimer()->isActive());
    QCOMPARE(d->strip(2)->colour(0), QRgb(0));
    QCOMPARE(d->strip(2)->colour(11), QRgb(0));
}

void TestStripSettings::stripDialogEditsItsStrip()
{
    Column col;
    QVERIFY(col.f.addPusher(device(MacA, 3, 7, 4, 20)));
    PusherDeviceEntry *e = col.entry(MacA);
    QVERIFY(QTest::qWaitForWindowExposed(col.view.get()));
    auto *grid = qobject_cast<QGridLayout *>(e->strips[1].button->parentWidget()->layout()->itemAt(1)->layout());
    // Column 2 of row 1 is the settings button of strip index 1; the dialog numbers strips from 1.
    click(grid->itemAtPosition(1, 2)->widget()); // the settings button of strip 2
    StripSettings *dialog = col.c->stripSettings();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings of PP: %1 / Strip №2").arg(MacA));
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->lengthBox()->value(), 20);
    // The start box counts from 1, so stored start pixel 0 shows as 1; typing 1 later stores 0 and
    // typing 6 stores 5.
    QCOMPARE(dialog->startBox()->value(), 1);
    QCOMPARE(dialog->pixelTypeBox()->currentText(), QStringLiteral("RGB"));
    QCOMPARE(dialog->gammaSlider()->value(), 1.0f);

    // Channel order: typed, it reaches the strip at its next write.
    typeInto(dialog->pixelTypeBox()->lineEdit(), "rgbw");
    // Typed lower case is stored upper case, as the PixelType parser folds it.
    QCOMPARE(e->strips[1].pixelType.toString(), QStringLiteral("RGBW"));
    PixelMappingElement strip2 = col.c->stripElement(*e, 1);
    strip2.pixels = {0};
    // A one-pixel binding of pixel 0 sends the single colour to the strip, whose bytes then follow
    // the new RGBW type.
    col.c->sendPixels({0xFF102030}, strip2);
    QCOMPARE(e->device->strip(1)->toBytes().left(6).toHex(), QByteArray("1030200a0000"));
    // "A" is dropped with a warning, leaving a type with no channels.
    QTest::ignoreMessage(QtWarningMsg, "Unknow pixel type: 'A'");
    typeInto(dialog->pixelTypeBox()->lineEdit(), "A");
    QCOMPARE(e->strips[1].pixelType.channelCount(), 0);

    // Length and start pixel: stored and announced as the chosen element.
    QSignalSpy chosen(col.c, &PixelDeviceController::choicedDevice);
    typeInto(dialog->lengthBox(), "12");
    QCOMPARE(e->strips[1].pixelCount, 12);
    // choicedDevice's first argument carries the edited element, so listeners see the new length
    // at once.
    QCOMPARE(chosen.last().first().value<PixelMappingElement>().pixelCount, 12);
    typeInto(dialog->startBox(), "1");
    QCOMPARE(e->strips[1].startPixel, 0);
    QCOMPARE(chosen.last().first().value<PixelMappingElement>().startPixel, 0);
    typeInto(dialog->startBox(), "6");
    QCOMPARE(e->strips[1].startPixel, 5);

    // White level and gamma through the sliders' value editors.
    doubleClick(dialog->whiteSlider(), QPoint(10, 10));
    typeInto(dialog->whiteSlider()->valueEditor(), "128");
    QCOMPARE(e->strips[1].whiteLevel, 128);
    // The top entry of the white table equals the white level, 128.
    QCOMPARE(e->strips[1].whiteTable->at(255), 128);
    doubleClick(dialog->gammaSlider(), QPoint(10, 10));
    typeInto(dialog->gammaSlider()->valueEditor(), "2");
    QCOMPARE(e->strips[1].gamma, 2.0);
    // Gamma 2 maps input 128 to 255 × (128/255)² ≈ 64.25, stored as 64.
    QCOMPARE(e->strips[1].gammaTable->at(128), 64);

    // OSC for the strip shown moves the dialog's slider; the pixel-mapping
    // window hiding hides the dialog.
    OSCMessage message(QStringLiteral("/orbel/pixelpusher/group3/controler7/strip2/gamma"), {0.75});
    col.c->dispatchOSC(QDateTime::currentDateTime(), &message);
    // Flushes queued meta-calls so the slider change from the OSC message is applied before the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(dialog->gammaSlider()->value(), 0.75f);
    col.c->hideUI();
    QVERIFY(!dialog->isVisible());
}

void TestStripSettings::commonSettingsAndCollapse()
{
    Column col;
    QVERIFY(col.f.addPusher(device(MacA, 1, 1, 2, 8)));
    QVERIFY(col.f.addPusher(device(MacB, 1, 2, 2, 8)));
    QVERIFY(QTest::qWaitForWindowExposed(col.view.get()));
    SlideBox *common = col.c->commonBox();
    // The common box starts folded and unfolds over time, hence the polled check.
    QVERIFY(!common->isExpanded());
    click(common->titleButton());
    QTRY_VERIFY(common->isExpanded());
    // The power slider stays hidden even with the common box open.
    QVERIFY(!col.c->powerSlider()->isVisible());

    click(col.c->autoThrottleBox());
    // Auto-throttle is set on the registry and also on devices already added.
    QVERIFY(col.c->registry()->autoThrottle());
    QVERIFY(col.entry(MacA)->device->autoThrottle);
    click(col.c->logCorrectionBox());
    // With log correction on, a strip's red chain holds seven tables.
    QCOMPARE(col.entry(MacA)->device->strip(0)->redChain().tables().size(), 7);
    // While a project loads, the box's click changes no chains.
    col.f.fx.project->restoring = true;
    click(col.c->logCorrectionBox());
    col.f.fx.project->restoring = false;
    QCOMPARE(col.entry(MacA)->device->strip(0)->redChain().tables().size(), 7);

    doubleClick(col.c->whiteSlider(), QPoint(10, 10));
    // A digit on the way is not taken; Return takes the value.
    MyDoubleSpinBox *whiteEditor = col.c->whiteSlider()->valueEditor();
    QTest::keyClick(whiteEditor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(whiteEditor, QStringLiteral("1"));
    // Without Return the typed digit is not taken and the white level keeps its 255.
    QCOMPARE(col.c->whiteLevel(), 255);
    typeInto(whiteEditor, "100");
    QCOMPARE(col.c->whiteLevel(), 100);

    // Collapse all: device boxes fold, group boxes and the common box stay.
    click(col.entry(MacB)->deviceBox->titleButton());
    QVERIFY(!col.entry(MacB)->deviceBox->isExpanded());
    click(col.c->collapseButton());
    QVERIFY(!col.entry(MacA)->deviceBox->isExpanded());
    QVERIFY(!col.entry(MacB)->deviceBox->isExpanded());
    QVERIFY(col.c->groupBox(1)->isExpanded());
    QVERIFY(common->isExpanded());
}

void TestStripSettings::screenshots()
{
    // Run by scripts/screenshot-pixelpusher.sh, which names the folder.
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    // Skips unless a target folder is given, so ordinary runs write no files.
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    Column col;
    QVERIFY(col.f.addPusher(device(MacA, 1, 1, 8, 240)));
    QVERIFY(col.f.addPusher(device(MacB, 1, 2, 3, 120)));
    QVERIFY(col.f.addPusher(device(MacC, 2, 1, 6, 60)));
    QVERIFY(QTest::qWaitForWindowExposed(col.view.get()));
    click(col.entry(MacA)->strips[2].button);
    // The boxes show, and the layouts settle, on posted requests.
    QTRY_VERIFY(col.entry(MacC)->deviceBox->isVisible());
    QWidget *panel = col.c->panel();
    // The panel grows to its content's size hint or fills its parent, whichever is taller, once
    // the posted layout requests run.
    QTRY_COMPARE(panel->height(), qMax(panel->sizeHint().height(), panel->parentWidget()->height()));
    QVERIFY(col.view->grab().save(folder + QStringLiteral("/pixelpusher-panel.png")));

    click(col.c->commonBox()->titleButton());
    click(col.entry(MacA)->deviceBox->titleButton());
    QTRY_VERIFY(col.c->commonBox()->isExpanded());
    SlideBox *folded = col.entry(MacA)->deviceBox;
    // Waits until the folded box has shrunk to its size hint before grabbing.
    QTRY_COMPARE(folded->height(), folded->sizeHint().height());
    QVERIFY(col.view->grab().save(folder + QStringLiteral("/pixelpusher-common.png")));

    // Opens the dialog directly for strip index 3 of MacC, without clicking its settings button.
    col.c->showStripSettings(col.entry(MacC), 3);
    StripSettings *dialog = col.c->stripSettings();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(dialog->grab().save(folder + QStringLiteral("/pixelpusher-strip-settings.png")));
}

ORBEL_TEST_MAIN(TestStripSettings)
#include "tst_stripsettings.moc"
