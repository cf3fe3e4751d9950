// The locations and media options of captures, in the Windows form and in
// the Linux form this build plays.
#include "player/mediaoptions.h"
#include "sources/captureoptions.h"

#include <QtTest>

namespace {

// Two formats are listed. YUYV offers only 640x480, and MJPG covers 320x240 to 1920x1080 in steps
// of 16x8. 1280x720 lies on those steps (960 / 16 and 480 / 8 are whole) but 1690x1050 does not
// (1370 / 16 is not), which the Linux device rows rely on.
CaptureDeviceInfo device()
{
    CaptureDeviceInfo d;
    d.name = QStringLiteral("USB Grabber");
    d.id = QStringLiteral("0");
    d.kind = CaptureDeviceInfo::Device;
    d.width = 1280;
    d.height = 720;
    d.path = QStringLiteral("/dev/video2");
    d.formats = {{"YUYV", QString(), {{QSize(640, 480), QSize(640, 480), QSize(1, 1)}}},
                 {"MJPG", QString(), {{QSize(320, 240), QSize(1920, 1080), QSize(16, 8)}}}};
    return d;
}

// The screen's desktop position is set per test. screenOptions adds the chosen offset to it.
CaptureDeviceInfo screen(int left, int top)
{
    CaptureDeviceInfo s;
    s.name = QStringLiteral("Display 2 [1280x1024]");
    s.id = QStringLiteral("HDMI-1");
    s.kind = CaptureDeviceInfo::Screen;
    s.width = 1280;
    s.height = 1024;
    s.left = left;
    s.top = top;
    return s;
}

// These four options are expected to close every option list, in both forms and for devices and
// screens alike.
const QStringList Common{":live-caching=80", ":drop-late-frames", ":no-audio", ":input-timeshift-granularity=0"};

} // namespace

class TestCaptureOptions : public QObject
{
    Q_OBJECT

private slots:
    void windowsDeviceOptions();
    void screenOptions_data();
    void screenOptions();
    void linuxDeviceOptions_data();
    void linuxDeviceOptions();
    void locations();
    void everyOptionPassesTheAllowList();
};

void TestCaptureOptions::windowsDeviceOptions()
{
    CaptureChoice choice;
    const QStringList automatic = CaptureOptions::windowsOptions(device(), choice);
    // With autodetect the list holds 24 entries, the last four (from index 20) being the common
    // ones. The chroma is empty and the fps is 0.
    QCOMPARE(automatic.size(), 24);
    QCOMPARE(automatic.mid(0, 4), QStringList({":dshow-vdev=USB Grabber", ":dshow-adev=none", ":dshow-chroma=",
                                               ":dshow-fps=0"}));
    QCOMPARE(automatic.mid(11, 2), QStringList({":dshow-tuner-input=0", ":dshow-video-input=-1"}));
    QCOMPARE(automatic.mid(20), Common);

    choice.autodetect = false;
    choice.size = QSize(1280, 720);
    choice.frameRate = 29.97;
    choice.custom = QStringLiteral("   ");
    const QStringList manual = CaptureOptions::windowsOptions(device(), choice);
    // Manual mode adds a size option after the chroma, which becomes RV24. The rate is written as
    // given, 29.97.
    QCOMPARE(manual.mid(2, 3), QStringList({":dshow-chroma=RV24", ":dshow-size=1280x720", ":dshow-fps=29.97"}));
    // Spaces alone are still one typed option.
    QCOMPARE(manual.last(), QStringLiteral("   "));
    // 26 entries: the 24 automatic ones plus the size option plus the custom text as the last
    // entry.
    QCOMPARE(manual.size(), 26);
}

void TestCaptureOptions::screenOptions_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QStringList>("expected");
    // Rate 0 gives 24 fps. The left edge is the screen's left plus the x offset, 1920 - 10 = 1910,
    // and the top is 0 + 5 = 5.
    QTest::newRow("auto, offsets") << 0.0 << QPoint(-10, 5)
                                   << QStringList{":screen-fps=24", ":screen-width=1280", ":screen-height=1024",
                                                  ":screen-top=5", ":screen-left=1910"};
    // 59.94 rounds to 60 fps and 23.976 to 24. An x offset of -1930 moves the left edge to 1920 -
    // 1930 = -10.
    QTest::newRow("59.94") << 59.94 << QPoint() << QStringList{":screen-fps=60", ":screen-width=1280", ":screen-height=1024",
                                                               ":screen-top=0", ":screen-left=1920"};
    QTest::newRow("23.976") << 23.976 << QPoint(-1930, 0)
                            << QStringList{":screen-fps=24", ":screen-width=1280", ":screen-height=1024",
                                           ":screen-top=0", ":screen-left=-10"};
}

void TestCaptureOptions::screenOptions()
{
    QFETCH(double, rate);
    QFETCH(QPoint, offset);
    QFETCH(QStringList, expected);
    CaptureChoice choice;
    choice.frameRate = rate;
    choice.offset = offset;
    choice.size = QSize(1280, 1024);
    const CaptureDeviceInfo s = screen(1920, 0);
    QCOMPARE(CaptureOptions::linuxOptions(s, choice), expected + Common);
    // The Windows form also names the screen.
    expected.insert(3, QStringLiteral(":screen-index=HDMI-1"));
    QCOMPARE(CaptureOptions::windowsOptions(s, choice), expected + Common);
}

void TestCaptureOptions::linuxDeviceOptions_data()
{
    QTest::addColumn<bool>("autodetect");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    // With autodetect the chosen size is ignored: width and height are 0 and the chroma is empty.
    // An input of "-1" adds no v4l2-input option.
    QTest::newRow("autodetect") << true << QSize(1280, 720) << "-1"
                                << QStringList{":v4l2-dev=/dev/video2", ":v4l2-chroma=", ":v4l2-width=0",
                                               ":v4l2-height=0", ":v4l2-fps=0"};
    // 640x480 is offered only by YUYV, so YUYV is named. Input "1" becomes the last device option.
    QTest::newRow("size of the first format") << false << QSize(640, 480) << "1"
                                              << QStringList{":v4l2-dev=/dev/video2", ":v4l2-chroma=YUYV",
                                                             ":v4l2-width=640", ":v4l2-height=480", ":v4l2-fps=25",
                                                             ":v4l2-input=1"};
    QTest::newRow("size of a range") << false << QSize(1280, 720) << "0"
                                     << QStringList{":v4l2-dev=/dev/video2", ":v4l2-chroma=MJPG", ":v4l2-width=1280",
                                                    ":v4l2-height=720", ":v4l2-fps=25", ":v4l2-input=0"};
    // No format offers this size, so the chroma stays empty while the size itself is still passed
    // on.
    QTest::newRow("size not offered") << false << QSize(1690, 1050) << "-1"
                                      << QStringList{":v4l2-dev=/dev/video2", ":v4l2-chroma=", ":v4l2-width=1690",
                                                     ":v4l2-height=1050", ":v4l2-fps=25"};
}

void TestCaptureOptions::linuxDeviceOptions()
{
    QFETCH(bool, autodetect);
    QFETCH(QSize, size);
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    CaptureChoice choice;
    choice.autodetect = autodetect;
    choice.size = size;
    choice.frameRate = 25;
    choice.input = input;
    QCOMPARE(CaptureOptions::linuxOptions(device(), choice), expected + Common);
}

void TestCaptureOptions::locations()
{
    // Devices are located by their path on Linux and by their name on Windows. Screens are located
    // by their id in both forms.
    QCOMPARE(CaptureOptions::linuxMrl(device()), QStringLiteral("v4l2://&&&/dev/video2"));
    QCOMPARE(CaptureOptions::windowsMrl(device()), QStringLiteral("dshow://&&&USB Grabber"));
    QCOMPARE(CaptureOptions::linuxMrl(screen(0, 0)), QStringLiteral("screen://&&&HDMI-1"));
    QCOMPARE(CaptureOptions::windowsMrl(screen(0, 0)), QStringLiteral("screen://&&&HDMI-1"));
    // rateText keeps the decimals only when the rate has a fraction: 23.976 stays "23.976" and 25
    // becomes "25".
    QCOMPARE(CaptureOptions::rateText(23.976), QStringLiteral("23.976"));
    QCOMPARE(CaptureOptions::rateText(25), QStringLiteral("25"));
}

// What the dialog builds must reach the player: the allow-list that guards
// restored projects lets all of it through.
void TestCaptureOptions::everyOptionPassesTheAllowList()
{
    CaptureChoice choice;
    // Automatic device and screen options plus manual device options with an input together cover
    // the Linux builder's output.
    QStringList all = CaptureOptions::linuxOptions(device(), choice) + CaptureOptions::linuxOptions(screen(0, 0), choice);
    choice.autodetect = false;
    choice.size = QSize(640, 480);
    choice.input = QStringLiteral("2");
    all += CaptureOptions::linuxOptions(device(), choice);
    for (const QString &option : all) {
        QString reason;
        // isAllowed fills reason when it refuses an option, and the reason is shown next to that
        // option.
        QVERIFY2(MediaOptions::isAllowed(option, &reason), qPrintable(option + QStringLiteral(": ") + reason));
    }
}

QTEST_GUILESS_MAIN(TestCaptureOptions)
#include "tst_captureoptions.moc"
