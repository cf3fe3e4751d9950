#include "utils/imageconversion.h"
#include "testsupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(Qt::AspectRatioMode)

namespace {

// Generous against a loaded machine and the sanitizers: the work timed here
// takes well under a second.
constexpr std::chrono::seconds Limit(60);

// Qt's own call made in a thread of its global pool, where Qt does the whole
// work in that thread: the reference pixels, got without the fault the
// helper avoids. Null when the pool did not run it within the limit.
template<typename Made>
Made qtsOwn(const std::function<Made()> &make)
{
    auto result = std::make_shared<std::promise<Made>>();
    std::future<Made> done = result->get_future();
    QThreadPool::globalInstance()->start([result, make] { result->set_value(make()); });
    return done.wait_for(Limit) == std::future_status::ready ? done.get() : Made();
}

QImage qtsOwn(const std::function<QImage()> &make)
{
    return qtsOwn<QImage>(make);
}

// Every thread of Qt's global pool held at a gate: work handed to the pool
// waits until the gate opens.
class OccupiedPool
{
public:
    OccupiedPool()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_held;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_open; });
            });
        }
    }
    ~OccupiedPool()
    {
        open();
        QThreadPool::globalInstance()->waitForDone();
    }

    bool allHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, Limit, [this] { return m_held == m_threads; });
    }

    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    // Runs `work` in this thread while a watcher gives it the limit. Work
    // that waits for the pool is let go by the watcher opening the gate:
    // false then.
    bool finishesBeside(const std::function<void()> &work)
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool letGo = false;
        std::thread watcher([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!finished.wait_for(lock, Limit, [&] { return done; })) {
                letGo = true;
                open();
            }
        });
        work();
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_all();
        watcher.join();
        return !letGo;
    }

private:
    const int m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_open = false;
};

// Noise in every channel (alpha too), with metadata that a converted or
// scaled copy carries over.
QImage makeNoise(QImage::Format format, const QSize &size)
{
    QRandomGenerator random(size.width() * 7919 + size.height());
    QImage picture;
    if (format == QImage::Format_Indexed8) {
        picture = QImage(size, format);
        QVector<QRgb> colours;
        for (int i = 0; i < 256; ++i)
            colours.append(random.generate());
        picture.setColorTable(colours);
        for (int y = 0; y < size.height(); ++y) {
            uchar *row = picture.scanLine(y);
            for (int x = 0; x < size.width(); ++x)
                row[x] = uchar(random.bounded(256));
        }
        // As a picture file brings it: a palette PNG, its alpha in tRNS.
        QByteArray png;
        QBuffer file(&png);
        file.open(QIODevice::WriteOnly);
        picture.save(&file, "PNG");
        picture = QImage::fromData(png, "PNG");
    } else {
        QImage argb(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y)
            random.fillRange(reinterpret_cast<quint32 *>(argb.scanLine(y)), size.width());
        picture = qtsOwn([argb, format] { return argb.convertToFormat(format); });
    }
    picture.setDotsPerMeterX(5905);
    picture.setDotsPerMeterY(2953);
    picture.setText(QStringLiteral("Title"), QStringLiteral("noise"));
    return picture;
}

// Every format of Qt 5.15, in the order of QImage::Format.
const char *const FormatNames[] = { "Mono", "MonoLSB", "Indexed8", "RGB32", "ARGB32", "ARGB32 premultiplied",
                                    "RGB16", "ARGB8565 premultiplied", "RGB666", "ARGB6666 premultiplied", "RGB555",
                                    "ARGB8555 premultiplied", "RGB888", "RGB444", "ARGB4444 premultiplied",
                                    "RGBX8888", "RGBA8888", "RGBA8888 premultiplied", "BGR30",
                                    "A2BGR30 premultiplied", "RGB30", "A2RGB30 premultiplied", "Alpha8",
                                    "Grayscale8", "RGBX64", "RGBA64", "RGBA64 premultiplied", "Grayscale16",
                                    "BGR888" };
static_assert(sizeof(FormatNames) / sizeof(*FormatNames) == QImage::NImageFormats - 1, "a name for every format");

// The noise of that format and size, made once: many data rows start from
// the same picture.
QImage noise(QImage::Format format, const QSize &size)
{
    static QHash<QString, QImage> made;
    const QString key = QStringLiteral("%1 %2x%3").arg(format).arg(size.width()).arg(size.height());
    auto found = made.find(key);
    if (found == made.end())
        found = made.insert(key, makeNoise(format, size));
    return *found;
}

bool sameMetadata(const QImage &a, const QImage &b)
{
    return a.dotsPerMeterX() == b.dotsPerMeterX() && a.dotsPerMeterY() == b.dotsPerMeterY()
        && a.offset() == b.offset() && a.devicePixelRatio() == b.devicePixelRatio() && a.text() == b.text()
        && a.colorSpace() == b.colorSpace();
}

// The pixels' bytes alike, row by row (a row's padding is no pixel).
bool sameBytes(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    const size_t bytes = size_t(a.width()) * size_t(a.depth()) / 8;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    }
    return true;
}

// The largest difference in any channel of any pixel, in levels of 255.
int largestDifference(const QImage &a, const QImage &b)
{
    const QImage x = qtsOwn([a] { return a.convertToFormat(QImage::Format_ARGB32_Premultiplied); });
    const QImage y = qtsOwn([b] { return b.convertToFormat(QImage::Format_ARGB32_Premultiplied); });
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = qMax(largest, qAbs(qRed(p[col]) - qRed(q[col])));
            largest = qMax(largest, qAbs(qGreen(p[col]) - qGreen(q[col])));
            largest = qMax(largest, qAbs(qBlue(p[col]) - qBlue(q[col])));
            largest = qMax(largest, qAbs(qAlpha(p[col]) - qAlpha(q[col])));
        }
    }
    return largest;
}

// The levels of 255 between two neighbouring values of the format's
// coarsest channel.
int coarsestStep(QImage::Format format)
{
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    int bits = 8;
    const int sizes[] = { pixel.redSize(), pixel.greenSize(), pixel.blueSize(), pixel.alphaSize() };
    for (const int size : sizes) {
        if (size > 0)
            bits = qMin(bits, size);
    }
    return (255 + (1 << bits) - 2) / ((1 << bits) - 1);
}

} // namespace

class TestImageConversion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void conversionIsQtsWithoutItsPool_data();
    void conversionIsQtsWithoutItsPool();
    void smoothScalingIsQtsWithoutItsPool_data();
    void smoothScalingIsQtsWithoutItsPool();
    void pixmapIsQtsWithoutItsPool_data();
    void pixmapIsQtsWithoutItsPool();
    void conversionsAtOnceAreQts();
    void nullImageGivesNullImage();
};

void TestImageConversion::initTestCase()
{
    // Pixmaps take the screen's format: CTest runs this on screens of 24, 16
    // and 30 bits.
    qInfo("Screen depth %d", QGuiApplication::primaryScreen()->depth());
}

void TestImageConversion::conversionIsQtsWithoutItsPool_data()
{
    QTest::addColumn<QImage::Format>("from");
    QTest::addColumn<QImage::Format>("to");
    QTest::addColumn<QSize>("size");
    // Below Qt's split, just above it, odd, rows wider than a piece, tall.
    const QList<QSize> sizes = { QSize(100, 100), QSize(150, 150), QSize(182, 182), QSize(1031, 517),
                                 QSize(40000, 3), QSize(3, 40000) };
    // The formats pictures, frames and textures come in.
    const struct
    {
        const char *name;
        QImage::Format format;
    } formats[] = {
        { "ARGB32", QImage::Format_ARGB32 },
        { "ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied },
        { "RGB32", QImage::Format_RGB32 },
        { "RGB888", QImage::Format_RGB888 },
        { "RGBA8888", QImage::Format_RGBA8888 },
        { "RGBA8888 premultiplied", QImage::Format_RGBA8888_Premultiplied },
        { "grey", QImage::Format_Grayscale8 },
        { "PNG palette", QImage::Format_Indexed8 },
    };
    for (const auto &from : formats) {
        for (const auto &to : formats) {
            if (from.format == to.format)
                continue;
            for (const QSize &size : sizes) {
                QTest::addRow("%s to %s %dx%d", from.name, to.name, size.width(), size.height())
                    << from.format << to.format << size;
            }
        }
    }
    // Through Qt's deeper formats.
    const QSize size(1031, 517);
    QTest::newRow("16-bit") << QImage::Format_RGB16 << QImage::Format_RGBA8888_Premultiplied << size;
    QTest::newRow("64-bit down") << QImage::Format_RGBA64 << QImage::Format_ARGB32_Premultiplied << size;
    QTest::newRow("64-bit up") << QImage::Format_ARGB32 << QImage::Format_RGBA64_Premultiplied << size;
    // Every pair of Qt's formats, of a size where every part of Qt's work that
    // may split does: 8-bit pixels fill two blocks of 64 KiB, so that bigger
    // ones fill more.
    const QSize everySize(517, 263);
    for (int from = QImage::Format_Mono; from < QImage::NImageFormats; ++from) {
        for (int to = QImage::Format_Mono; to < QImage::NImageFormats; ++to) {
            if (from != to) {
                QTest::addRow("every format: %s to %s", FormatNames[from - 1], FormatNames[to - 1])
                    << QImage::Format(from) << QImage::Format(to) << everySize;
            }
        }
    }
}

// Pixels and metadata as Qt's own conversion gives them, and the whole work
// done while every thread of Qt's pool is held.
void TestImageConversion::conversionIsQtsWithoutItsPool()
{
    QFETCH(QImage::Format, from);
    QFETCH(QImage::Format, to);
    QFETCH(QSize, size);
    QImage source = noise(from, size);
    source.setOffset(QPoint(3, -4));
    QCOMPARE(source.format(), from);
    const QImage expected = qtsOwn([source, to] { return source.convertToFormat(to); });
    QVERIFY(!expected.isNull());

    QImage converted;
    {
        OccupiedPool pool;
        QVERIFY(pool.allHeld());
        QVERIFY2(pool.finishesBeside([&] { converted = ImageConversion::converted(source, to); }),
                 "the conversion waited for Qt's thread pool");
    }
    QCOMPARE(converted.format(), to);
    QVERIFY2(sameBytes(converted, expected), "the pixels differ from Qt's");
    QVERIFY(sameMetadata(converted, expected));
}

void TestImageConversion::smoothScalingIsQtsWithoutItsPool_data()
{
    QTest::addColumn<QImage::Format>("from");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("bounds");
    QTest::addColumn<Qt::AspectRatioMode>("aspect");
    QTest::addColumn<bool>("pixmap");
    // Within this many levels of 255 in every channel where both axes are
    // scaled (for a pixmap, steps of its coarsest channel on this screen: the
    // alpha of a 30-bit screen's pixmap has four); exactly Qt's pixels along
    // one.
    QTest::addColumn<int>("tolerance");
    const auto row = [](const char *name, QImage::Format from, QSize size, QSize bounds, int tolerance,
                        Qt::AspectRatioMode aspect = Qt::IgnoreAspectRatio, bool pixmap = false) {
        QTest::newRow(name) << from << size << bounds << aspect << pixmap << tolerance;
    };
    row("icon of a frame", QImage::Format_ARGB32_Premultiplied, QSize(184, 184), QSize(46, 46), 1);
    row("thumbnail of a picture", QImage::Format_ARGB32, QSize(1920, 1080), QSize(160, 120), 1,
        Qt::KeepAspectRatio);
    row("preview of a movie frame", QImage::Format_RGB32, QSize(1280, 720), QSize(64, 64), 1, Qt::KeepAspectRatio);
    row("preview pixmap", QImage::Format_ARGB32_Premultiplied, QSize(1280, 720), QSize(200, 113), 1,
        Qt::KeepAspectRatio, true);
    row("width only, down", QImage::Format_RGB32, QSize(1000, 700), QSize(251, 700), 0);
    row("height only, down", QImage::Format_ARGB32, QSize(1000, 700), QSize(1000, 299), 0);
    row("width only, up", QImage::Format_RGBA8888_Premultiplied, QSize(400, 400), QSize(1001, 400), 0);
    row("height only, up", QImage::Format_RGB888, QSize(400, 400), QSize(400, 1003), 0);
    row("up both", QImage::Format_RGBA8888, QSize(600, 500), QSize(1500, 1301), 1);
    row("up across, down the columns", QImage::Format_RGB32, QSize(400, 1000), QSize(903, 300), 1);
    row("down across, up the columns", QImage::Format_ARGB32_Premultiplied, QSize(1000, 400), QSize(300, 903), 1);
    row("palette", QImage::Format_Indexed8, QSize(800, 600), QSize(64, 48), 1);
    row("64-bit", QImage::Format_RGBA64, QSize(700, 500), QSize(300, 200), 1);
    row("one row", QImage::Format_RGB32, QSize(1000, 1000), QSize(200, 1), 1);
    row("wide", QImage::Format_ARGB32, QSize(40000, 3), QSize(500, 2), 1);
    row("tall", QImage::Format_RGB32, QSize(3, 40000), QSize(2, 500), 1);
    // Qt splits a one-row picture of two blocks of pixels over the rows it
    // makes.
    row("one long row to two", QImage::Format_RGB32, QSize(131072, 1), QSize(1000, 2), 1);
    row("long rows to more", QImage::Format_ARGB32_Premultiplied, QSize(60000, 3), QSize(60000, 7), 0);
    row("columns of two blocks", QImage::Format_ARGB32, QSize(2, 140000), QSize(2, 5), 0);
    row("columns of two blocks, both axes", QImage::Format_ARGB32, QSize(2, 140000), QSize(3, 4), 1);
    row("large picture, both axes down", QImage::Format_RGB32, QSize(4000, 3000), QSize(1000, 750), 1);
}

// Within the tolerance of Qt's own smooth scaling, of its size and format,
// and done while every thread of Qt's pool is held.
void TestImageConversion::smoothScalingIsQtsWithoutItsPool()
{
    QFETCH(QImage::Format, from);
    QFETCH(QSize, size);
    QFETCH(QSize, bounds);
    QFETCH(Qt::AspectRatioMode, aspect);
    QFETCH(bool, pixmap);
    QFETCH(int, tolerance);
    const QImage source = noise(from, size);
    QCOMPARE(source.format(), from);
    // A pixmap's picture is in the screen's format, and Qt scales it as an
    // image made a pixmap again.
    const QPixmap sourcePixmap = pixmap ? qtsOwn<QPixmap>([source] { return QPixmap::fromImage(source); }) : QPixmap();
    const QImage expected = qtsOwn([=] {
        if (!pixmap)
            return source.scaled(bounds, aspect, Qt::SmoothTransformation);
        return QPixmap::fromImage(sourcePixmap.toImage().scaled(bounds, aspect, Qt::SmoothTransformation)).toImage();
    });
    QVERIFY(!expected.isNull());

    QImage scaled;
    {
        OccupiedPool pool;
        QVERIFY(pool.allHeld());
        QVERIFY2(pool.finishesBeside([&] {
            scaled = pixmap ? ImageConversion::smoothScaled(sourcePixmap, bounds, aspect).toImage()
                            : ImageConversion::smoothScaled(source, bounds, aspect);
        }),
                 "the scaling waited for Qt's thread pool");
    }
    QCOMPARE(scaled.size(), expected.size());
    QCOMPARE(scaled.format(), expected.format());
    QVERIFY(sameMetadata(scaled, expected));
    if (tolerance == 0)
        QCOMPARE(scaled, expected);
    const int step = pixmap ? coarsestStep(expected.format()) : 1;
    const int difference = largestDifference(scaled, expected);
    QVERIFY2(difference <= tolerance * step,
             qPrintable(QStringLiteral("%1 levels apart, steps of %2 levels").arg(difference).arg(step)));
}

void TestImageConversion::pixmapIsQtsWithoutItsPool_data()
{
    QTest::addColumn<QImage::Format>("from");
    QTest::addColumn<bool>("opaque");
    QTest::newRow("ARGB32") << QImage::Format_ARGB32 << false;
    QTest::newRow("ARGB32, every pixel opaque") << QImage::Format_ARGB32 << true;
    QTest::newRow("ARGB32 premultiplied, every pixel opaque") << QImage::Format_ARGB32_Premultiplied << true;
    QTest::newRow("RGBA8888") << QImage::Format_RGBA8888 << false;
    QTest::newRow("grey") << QImage::Format_Grayscale8 << true;
    QTest::newRow("RGB888") << QImage::Format_RGB888 << true;
    QTest::newRow("PNG palette") << QImage::Format_Indexed8 << false;
    QTest::newRow("RGBA8888 premultiplied") << QImage::Format_RGBA8888_Premultiplied << false;
    QTest::newRow("RGBA8888 premultiplied, every pixel opaque") << QImage::Format_RGBA8888_Premultiplied << true;
    QTest::newRow("64-bit") << QImage::Format_RGBA64 << false;
    QTest::newRow("64-bit, every pixel opaque") << QImage::Format_RGBA64 << true;
    QTest::newRow("RGB30") << QImage::Format_RGB30 << true;
}

// The pixmap Qt's QPixmap::fromImage makes, in the format Qt gives it on this
// screen (16-bit and 30-bit screens have formats of their own), made while
// every thread of Qt's pool is held.
void TestImageConversion::pixmapIsQtsWithoutItsPool()
{
    QFETCH(QImage::Format, from);
    QFETCH(bool, opaque);
    QImage source = noise(from, QSize(1031, 517));
    if (opaque && source.hasAlphaChannel()) {
        const QImage argb = qtsOwn([source] { return source.convertToFormat(QImage::Format_ARGB32); });
        QImage filled = argb;
        for (int y = 0; y < filled.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(filled.scanLine(y));
            for (int x = 0; x < filled.width(); ++x)
                row[x] |= 0xff000000;
        }
        source = qtsOwn([filled, from] { return filled.convertToFormat(from); });
    }
    QCOMPARE(source.format(), from);
    const QImage expected = qtsOwn([source] { return QPixmap::fromImage(source).toImage(); });
    QVERIFY(!expected.isNull());

    QPixmap pixmap;
    {
        OccupiedPool pool;
        QVERIFY(pool.allHeld());
        QVERIFY2(pool.finishesBeside([&] { pixmap = ImageConversion::toPixmap(source); }),
                 "making the pixmap waited for Qt's thread pool");
    }
    const QImage shown = pixmap.toImage();
    QCOMPARE(shown.format(), expected.format());
    QVERIFY2(sameBytes(shown, expected),
             qPrintable(QStringLiteral("the pixmap's pixels differ from Qt's by up to %1 levels")
                            .arg(largestDifference(shown, expected))));
}

// Callers in two threads at once: one has the helper's threads, the other
// does its pieces alone, and both get Qt's pixels.
void TestImageConversion::conversionsAtOnceAreQts()
{
    const QImage source = noise(QImage::Format_ARGB32, QSize(1031, 517));
    constexpr QImage::Format to = QImage::Format_RGBA8888_Premultiplied;
    const QImage expected = qtsOwn([source] { return source.convertToFormat(to); });
    QVERIFY(!expected.isNull());
    constexpr int Rounds = 8;
    std::atomic<int> alike{0};
    {
        OccupiedPool pool;
        QVERIFY(pool.allHeld());
        QVERIFY2(pool.finishesBeside([&] {
            const auto convert = [&] {
                for (int i = 0; i < Rounds; ++i) {
                    if (sameBytes(ImageConversion::converted(source, to), expected))
                        ++alike;
                }
            };
            std::thread other(convert);
            convert();
            other.join();
        }),
                 "the conversions waited for Qt's thread pool");
    }
    QCOMPARE(alike.load(), 2 * Rounds);
}

void TestImageConversion::nullImageGivesNullImage()
{
    QVERIFY(ImageConversion::converted(QImage(), QImage::Format_RGB32).isNull());
    QVERIFY(ImageConversion::smoothScaled(QImage(), QSize(10, 10)).isNull());
    QVERIFY(ImageConversion::smoothScaled(QPixmap(), QSize(10, 10)).isNull());
    QVERIFY(ImageConversion::smoothScaled(noise(QImage::Format_RGB32, QSize(400, 400)), QSize(0, 10)).isNull());
    QVERIFY(ImageConversion::toPixmap(QImage()).isNull());
}

ORBEL_TEST_MAIN(TestImageConversion)
#include "tst_imageconversion.moc"
