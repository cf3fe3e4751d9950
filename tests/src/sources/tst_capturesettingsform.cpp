// The capture settings dialog on devices of a fake listing and on screens.
#include "fakev4l2.h"
#include "sources/capturedevicelisting.h"
#include "sources/capturesettingsform.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace orbeltest;

namespace {

// Index 0 is the webcam and 1 the capture card. The system listing is restored before returning,
// so later listings are not faked. devices.value gives a default entry for an index out of range.
CaptureDeviceInfo fakeDevice(int index)
{
    useFakeCaptureDevices({FakeV4l2::webcam(QStringLiteral("/dev/video0"), "HD Webcam"),
                           FakeV4l2::captureCard(QStringLiteral("/dev/video2"), "Grabber")});
    const QList<CaptureDeviceInfo> devices = listCaptureDevices();
    useSystemCaptureDevices();
    return devices.value(index);
}

// The screen's frame rate of 60 is what the dialog is expected to preselect.
CaptureDeviceInfo screenEntry()
{
    CaptureDeviceInfo s;
    s.name = QStringLiteral("Display 2 [1920x1080]");
    s.id = QStringLiteral("HDMI-1");
    s.kind = CaptureDeviceInfo::Screen;
    s.width = 1920;
    s.height = 1080;
    s.left = 1920;
    s.frameRate = 60.0f;
    return s;
}

} // namespace

class TestCaptureSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    void devicesAndScreensShowTheirOwnFields();
    void frameRatePreselection_data();
    void frameRatePreselection();
    void autodetectLocksTheManualFields();
    void optionsForTheFakeDevicesFormats();
    void sizeLinks();
    void buttonsAcceptAndReject();
    void screenshot();
};

void TestCaptureSettingsForm::devicesAndScreensShowTheirOwnFields()
{
    const CaptureDeviceInfo card = fakeDevice(1);
    QCOMPARE(card.name, QStringLiteral("Grabber"));
    CaptureSettingsForm device(nullptr, card);
    device.show();
    QCOMPARE(device.windowTitle(), QStringLiteral("Capture device settings"));
    // A device gets the crossbar input list and the resolution links, while the screen position
    // fields stay hidden.
    QVERIFY(device.comboBoxCrossbar->isVisible());
    QVERIFY(!device.spinBoxPosX->isVisible());
    QVERIFY(device.labelResolutions->isVisible());
    // The dialog starts at the capture card's own size, 720x576.
    QCOMPARE(device.spinBoxWidth->value(), 720);
    QCOMPARE(device.spinBoxHeight->value(), 576);
    QStringList inputs;
    for (int i = 0; i < device.comboBoxCrossbar->count(); ++i)
        inputs << device.comboBoxCrossbar->itemText(i);
    // "Default" comes first, followed by the card's inputs numbered from 0.
    QCOMPARE(inputs, QStringList({"Default", "0: Television", "1: Composite", "2: S-Video"}));
    QCOMPARE(device.vlcMrl(), QStringLiteral("v4l2://&&&/dev/video2"));

    // A screen shows the position fields and the frame-rate box, and hides the crossbar and the
    // resolution links.
    CaptureSettingsForm screen(nullptr, screenEntry());
    screen.show();
    QVERIFY(screen.spinBoxPosX->isVisible());
    QVERIFY(!screen.comboBoxCrossbar->isVisible());
    QVERIFY(!screen.labelResolutions->isVisible());
    QVERIFY(screen.comboBoxFrameRate->isVisible());
    QCOMPARE(screen.comboBoxFrameRate->currentText(), QStringLiteral("60"));
    QCOMPARE(screen.vlcMrl(), QStringLiteral("screen://&&&HDMI-1"));
}

void TestCaptureSettingsForm::frameRatePreselection_data()
{
    QTest::addColumn<float>("rate");
    QTest::addColumn<QString>("selected");
    // A rate near a listed entry selects that entry. A rate with none near leaves "25" selected,
    // and 0 selects "Auto".
    QTest::newRow("near 29.97") << 29.98f << "29.97";
    QTest::newRow("none near") << 27.0f << "25";
    QTest::newRow("zero") << 0.0f << "Auto";
    QTest::newRow("30") << 30.0f << "30";
}

void TestCaptureSettingsForm::frameRatePreselection()
{
    QFETCH(float, rate);
    CaptureDeviceInfo entry = fakeDevice(0);
    entry.frameRate = rate;
    CaptureSettingsForm dialog(nullptr, entry);
    QTEST(dialog.comboBoxFrameRate->currentText(), "selected");
}

void TestCaptureSettingsForm::autodetectLocksTheManualFields()
{
    CaptureSettingsForm dialog(nullptr, screenEntry());
    // Autodetect starts checked with every manual field disabled. Unchecking enables them all, and
    // checking again disables them.
    QVERIFY(dialog.checkBoxAutodetect->isChecked());
    const QList<QWidget *> manual{dialog.spinBoxWidth, dialog.spinBoxHeight, dialog.comboBoxFrameRate,
                                  dialog.spinBoxPosX, dialog.labelResolutions};
    for (QWidget *w : manual)
        QVERIFY(!w->isEnabled());
    dialog.checkBoxAutodetect->setChecked(false);
    for (QWidget *w : manual)
        QVERIFY(w->isEnabled());
    dialog.checkBoxAutodetect->setChecked(true);
    QVERIFY(!dialog.spinBoxWidth->isEnabled());
}

// The dialog's choice becomes options the fake device can honour: the
// pixel format that offers the chosen size, and the chosen input.
void TestCaptureSettingsForm::optionsForTheFakeDevicesFormats()
{
    CaptureSettingsForm dialog(nullptr, fakeDevice(0));
    // With autodetect on, the dialog gives the same zero sizes and empty chroma as CaptureOptions.
    QCOMPARE(dialog.vlcParameters().mid(0, 5), QStringList({":v4l2-dev=/dev/video0", ":v4l2-chroma=", ":v4l2-width=0",
                                                            ":v4l2-height=0", ":v4l2-fps=0"}));
    dialog.checkBoxAutodetect->setChecked(false);
    dialog.spinBoxWidth->setValue(1024);
    dialog.spinBoxHeight->setValue(768);
    dialog.comboBoxFrameRate->setCurrentText(QStringLiteral("29.97"));
    // Index 1 is the first real input after "Default", so it yields v4l2-input=0.
    dialog.comboBoxCrossbar->setCurrentIndex(1);
    dialog.editCustomDShowParameters->setText(QStringLiteral(":v4l2-brightness=10 :v4l2-contrast=5"));
    // The 1024x768 size selects MJPG. The custom text follows the common options as one entry,
    // spaces included.
    QCOMPARE(dialog.vlcParameters(),
             QStringList({":v4l2-dev=/dev/video0", ":v4l2-chroma=MJPG", ":v4l2-width=1024", ":v4l2-height=768",
                          ":v4l2-fps=29.97", ":v4l2-input=0", ":live-caching=80", ":drop-late-frames", ":no-audio",
                          ":input-timeshift-granularity=0", ":v4l2-brightness=10 :v4l2-contrast=5"}));
    dialog.spinBoxWidth->setValue(640);
    dialog.spinBoxHeight->setValue(480);
    // The chroma follows the size: 640x480 switches it to YUYV.
    QCOMPARE(dialog.vlcParameters().at(1), QStringLiteral(":v4l2-chroma=YUYV"));
}

void TestCaptureSettingsForm::sizeLinks()
{
    CaptureDeviceInfo entry = fakeDevice(0);
    const QString withOwn = CaptureSettingsForm::presetsText(entry);
    // The device's own size 1024x768 is marked as preferred among the size links.
    QVERIFY(withOwn.contains(QStringLiteral("<a href='1024x768' style='color:#B0B0B0'>1024x768</a>&nbsp;(preferred)")));
    // A width of 0 means the entry has no own size, leaving only the 11 preset links.
    entry.width = 0;
    const QString presetsOnly = CaptureSettingsForm::presetsText(entry);
    QVERIFY(!presetsOnly.contains(QStringLiteral("preferred")));
    QCOMPARE(presetsOnly.count(QStringLiteral("<a href=")), 11);

    CaptureSettingsForm dialog(nullptr, fakeDevice(0));
    dialog.checkBoxAutodetect->setChecked(false);
    // Emitting linkActivated stands in for a click on a link. The "WxH" text is parsed into the
    // spin boxes, even for a size the device does not offer.
    emit dialog.labelResolutions->linkActivated(QStringLiteral("1690x1050"));
    QCOMPARE(dialog.spinBoxWidth->value(), 1690);
    QCOMPARE(dialog.spinBoxHeight->value(), 1050);
    emit dialog.labelResolutions->linkActivated(QStringLiteral("1024x768"));
    QCOMPARE(dialog.spinBoxWidth->value(), 1024);
}

void TestCaptureSettingsForm::buttonsAcceptAndReject()
{
    for (const bool add : {true, false}) {
        CaptureSettingsForm dialog(nullptr, fakeDevice(0));
        // The zero-delay timer fires once exec's event loop runs and clicks a button. Save ends
        // the dialog as Accepted and Cancel as Rejected.
        QTimer::singleShot(0, &dialog, [&dialog, add] {
            QTest::mouseClick(add ? dialog.pushButtonSave : dialog.pushButtonCancel, Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), add ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
}

// ORBEL_SCREENSHOT_DIR names the folder (scripts/screenshot-capture.sh).
void TestCaptureSettingsForm::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    // Without the variable the test skips, so ordinary runs write no files.
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    CaptureSettingsForm device(nullptr, fakeDevice(1));
    // Autodetect is unchecked so that the manual fields appear enabled in the picture.
    device.checkBoxAutodetect->setChecked(false);
    device.show();
    // The grab waits for the window to be exposed, so the widget has been laid out and shown
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&device));
    QVERIFY(device.grab().save(folder + QStringLiteral("/capture-settings-device.png")));
    CaptureSettingsForm screen(nullptr, screenEntry());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(screen.grab().save(folder + QStringLiteral("/capture-settings-screen.png")));
}

ORBEL_TEST_MAIN(TestCaptureSettingsForm)
#include "tst_capturesettingsform.moc"
