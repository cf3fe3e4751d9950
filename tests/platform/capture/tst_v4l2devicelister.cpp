// The Video4Linux listing against devices answered from tables at the
// ioctl boundary.
#include "capture/v4l2devicelister.h"
#include "fakev4l2.h"

#include <QtTest>

using orbeltest::FakeV4l2;
using orbeltest::FakeV4l2Device;

// Registered as metatypes so the fake device and the format list can be data columns.
Q_DECLARE_METATYPE(FakeV4l2Device)
Q_DECLARE_METATYPE(QList<V4l2Format>)

class TestV4l2DeviceLister : public QObject
{
    Q_OBJECT

private slots:
    void listsCaptureNodesOnlyAndChangesNothing();
    void closestSize_data();
    void closestSize();
    void neverMoreThanTwentyDevices();
    void failedProbesLeaveDefinedEntries_data();
    void failedProbesLeaveDefinedEntries();
};

void TestV4l2DeviceLister::listsCaptureNodesOnlyAndChangesNothing()
{
    // Five nodes: a webcam, its non-capture second node, a capture card, one that fails to open
    // and one that fails the capability query. Only the webcam and the card are listed, in node
    // order.
    FakeV4l2Device metadata = FakeV4l2::webcam(QStringLiteral("/dev/video1"), "HD Webcam");
    metadata.capture = false; // a webcam's second node carries metadata
    FakeV4l2Device busy = FakeV4l2::webcam(QStringLiteral("/dev/video3"), "Busy");
    busy.opens = false;
    FakeV4l2Device mute = FakeV4l2::webcam(QStringLiteral("/dev/video4"), "Mute");
    mute.answersQueryCap = false;
    FakeV4l2 io({FakeV4l2::webcam(QStringLiteral("/dev/video0"), "HD Webcam"), metadata,
                 FakeV4l2::captureCard(QStringLiteral("/dev/video2"), "Grabber"), busy, mute});

    const QList<V4l2Device> devices = V4l2Listing::listDevices(io, QSize(1024, 768));
    QCOMPARE(devices.size(), 2);
    const V4l2Device &webcam = devices.at(0);
    QCOMPARE(webcam.node, QStringLiteral("/dev/video0"));
    QCOMPARE(webcam.name, QStringLiteral("HD Webcam"));
    QCOMPARE(webcam.formats.size(), 2);
    QCOMPARE(webcam.formats.at(0).fourcc, QByteArray("YUYV"));
    QCOMPARE(webcam.formats.at(0).sizes.at(0).rates, (QList<double>{30.0, 15.0}));
    QCOMPARE(webcam.formats.at(1).description, QStringLiteral("Motion-JPEG"));
    // Offered exactly, though only compressed; the rate stays the current one.
    QCOMPARE(webcam.size, QSize(1024, 768));
    QCOMPARE(webcam.currentSize, QSize(640, 480));
    QCOMPARE(webcam.frameRate, 30.0);

    const V4l2Device &card = devices.at(1);
    QCOMPARE(card.inputs, QStringList({"Television", "Composite", "S-Video"}));
    QCOMPARE(card.formats.at(0).sizes.at(0).step, QSize(16, 8));
    QCOMPARE(card.size, QSize(720, 576)); // the range's largest size is nearest
    QCOMPARE(card.frameRate, 25.0);

    // Every descriptor opened during the listing is closed again, and the fake counts no writes.
    QCOMPARE(io.openDescriptors(), 0);
    QCOMPARE(io.writes(), 0);
}

void TestV4l2DeviceLister::closestSize_data()
{
    using Size = V4l2SizeRange;
    const auto single = [](int w, int h) {
        Size s;
        s.minimum = s.maximum = QSize(w, h);
        return s;
    };
    const auto range = [](QSize low, QSize high, QSize step) {
        Size s;
        s.minimum = low;
        s.maximum = high;
        s.step = step;
        return s;
    };
    QTest::addColumn<QList<V4l2Format>>("formats");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QByteArray>("fourcc");
    QTest::newRow("exact in a later format")
        << QList<V4l2Format>{{"YUYV", {}, {single(640, 480)}}, {"MJPG", {}, {single(1024, 768)}}} << QSize(1024, 768)
        << QByteArray("MJPG");
    // 384 + 288 = 672 against 256 + 48 = 304.
    QTest::newRow("least distance") << QList<V4l2Format>{{"YUYV", {}, {single(640, 480), single(1280, 720)}}}
                                    << QSize(1280, 720) << QByteArray("YUYV");
    // 1000x768 and 1048x768 are both 24 away from 1024x768, so the size from the earlier format,
    // A, wins.
    QTest::newRow("tie goes to the first")
        << QList<V4l2Format>{{"A", {}, {single(1000, 768)}}, {"B", {}, {single(1048, 768)}}} << QSize(1000, 768)
        << QByteArray("A");
    // A's range holds exactly 1024x768, but a zero step width rules it out, so B's far smaller
    // 320x240 is taken.
    QTest::newRow("step of 0 takes no part")
        << QList<V4l2Format>{{"A", {}, {range(QSize(1024, 768), QSize(1024, 768), QSize(0, 1))}},
                             {"B", {}, {single(320, 240)}}}
        << QSize(320, 240) << QByteArray("B");
    // Widths run 100, 400, 700, 1000, 1300: 1000 is 24 away and 1300 is 276. Heights run 100 + 7k:
    // 765 is 3 away and 772 is 4, so the choice is 1000x765.
    QTest::newRow("nearest step of a range")
        << QList<V4l2Format>{{"A", {}, {range(QSize(100, 100), QSize(2000, 2000), QSize(300, 7))}}}
        << QSize(1000, 765) << QByteArray("A");
    // With no sizes at all, the choice is an invalid size and an empty fourcc.
    QTest::newRow("nothing offered") << QList<V4l2Format>{{"A", {}, {}}} << QSize(-1, -1) << QByteArray();
}

void TestV4l2DeviceLister::closestSize()
{
    QFETCH(QList<V4l2Format>, formats);
    QFETCH(QSize, expected);
    QFETCH(QByteArray, fourcc);
    const V4l2Listing::SizeChoice choice = V4l2Listing::closestSize(formats, QSize(1024, 768));
    QCOMPARE(choice.size, expected);
    QCOMPARE(choice.fourcc, fourcc);
}

void TestV4l2DeviceLister::neverMoreThanTwentyDevices()
{
    QList<FakeV4l2Device> many;
    for (int i = 0; i < 25; ++i)
        many << FakeV4l2::webcam(QStringLiteral("/dev/video%1").arg(i), "Cam " + QByteArray::number(i));
    FakeV4l2 io(many);
    // A limit of 1000 is still capped at MaxDevices. The last entry is Cam 19, so the first twenty
    // nodes are kept in order, and a negative limit lists nothing.
    const QList<V4l2Device> devices = V4l2Listing::listDevices(io, QSize(1024, 768), 1000);
    QCOMPARE(devices.size(), V4l2Listing::MaxDevices);
    QCOMPARE(devices.last().name, QStringLiteral("Cam 19"));
    QCOMPARE(io.openDescriptors(), 0);
    QCOMPARE(V4l2Listing::listDevices(io, QSize(1024, 768), -3).size(), 0);
}

void TestV4l2DeviceLister::failedProbesLeaveDefinedEntries_data()
{
    QTest::addColumn<FakeV4l2Device>("device");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("rate");

    // A node that opens but reports nothing readable: the name falls back to the node path, with
    // size 0x0 and rate 0.
    FakeV4l2Device bare;
    bare.node = QStringLiteral("/dev/video7");
    bare.current = QSize();
    bare.interval = {0, 0};
    QTest::newRow("nothing readable") << bare << QStringLiteral("/dev/video7") << QSize(0, 0) << 0.0;

    FakeV4l2Device zeroInterval = bare;
    // A 40-byte card name with no terminating zero is expected back as its first 32 characters.
    zeroInterval.card = QByteArray(40, 'N'); // fills the whole field, no zero
    zeroInterval.current = QSize(800, 600);
    // An interval whose first value is 0 gives rate 0, while the current size 800x600 is still
    // reported.
    zeroInterval.interval = {0, 30};
    QTest::newRow("interval of 0") << zeroInterval << QString(32, QLatin1Char('N')) << QSize(800, 600) << 0.0;

    FakeV4l2Device rateFromList = FakeV4l2::webcam(QStringLiteral("/dev/video8"), "Cam");
    rateFromList.formats.removeLast();
    rateFromList.interval = {0, 0};
    // With the current interval unreadable, the rate comes from the interval list of the chosen
    // 1280x720 size. The 0/0 entry is passed over, and 1/10 gives 10.
    rateFromList.formats[0].sizes[1].intervals = {{0, 0}, {1, 10}};
    QTest::newRow("rate of the size found") << rateFromList << QStringLiteral("Cam") << QSize(1280, 720) << 10.0;

    FakeV4l2Device huge = bare;
    huge.current = QSize(100000, 480);
    // A current width of 100000 and a listed width of 200000 are both refused, leaving size 0x0,
    // but the device is still listed.
    huge.formats = {{"YUYV", "", {{QSize(0, 0), {}, {}, {}}, {QSize(200000, 10), {}, {}, {}}}}};
    QTest::newRow("sides beyond belief") << huge << QStringLiteral("/dev/video7") << QSize(0, 0) << 0.0;
}

void TestV4l2DeviceLister::failedProbesLeaveDefinedEntries()
{
    QFETCH(FakeV4l2Device, device);
    FakeV4l2 io({device});
    const QList<V4l2Device> devices = V4l2Listing::listDevices(io, QSize(1024, 768));
    QCOMPARE(devices.size(), 1);
    QFETCH(QString, name);
    QCOMPARE(devices.at(0).name, name);
    QTEST(devices.at(0).size, "size");
    QTEST(devices.at(0).frameRate, "rate");
}

QTEST_GUILESS_MAIN(TestV4l2DeviceLister)
#include "tst_v4l2devicelister.moc"
