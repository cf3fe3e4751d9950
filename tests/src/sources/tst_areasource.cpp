/*
 * Tests the shared source behaviour through TestSource: the fade factor computed from the
 * duration, fade-in and fade-out parameters, the duration info text, restart with and without an
 * advancing playlist, reference counting with ghosts, deletion, renaming onto a taken key, and
 * saving. The last two tests hand frames from a worker thread to the paint side. ProducerThread
 * owns a GL context that shares objects with the paint's context and runs ProducerSource::produce
 * on it; produce fills the back texture under the source's mutex and marks a new frame, and
 * swapFrame on the test thread is expected to take that frame only when it is complete and free,
 * never blocking on the producer.
 */
#include "glreadback.h"
#include "processors/parameter.h"
#include "sourcesfixture.h"
#include "testsource.h"
#include "testsupport.h"

#include <QOpenGLFunctions>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <functional>

using orbeltest::TestSource;

namespace {

// Every texture is 4 by 4, so the pixel read at (1, 1) lies inside it.
constexpr int FrameSide = 4;

// Needs a current context; uploads with glTexSubImage2D, so the texture must already have storage,
// and unbinds afterwards so no binding leaks into later GL calls.
void fillTexture(GLuint texture, QColor colour)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    QImage pixels(FrameSide, FrameSide, QImage::Format_RGBA8888);
    pixels.fill(colour);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, FrameSide, FrameSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

// Each texture holds a single colour, so one read-back pixel identifies the frame.
QColor textureColour(GLuint texture)
{
    return orbeltest::readTexture(texture, QSize(FrameSide, FrameSide)).pixelColor(1, 1);
}

// A source whose frames come from a producer thread, as a decoder delivers
// them: the producer fills the back texture under the source's mutex through
// its own context that shares objects with the paint's context.
class ProducerSource : public TestSource
{
public:
    using TestSource::TestSource;

    // The argument is unused; a context must already be current. Two textures get storage here,
    // and a nearest minification filter keeps them complete without mipmaps. They are filled black
    // and blue so that either buffer can be told apart when read back.
    void initGL(QOpenGLContext *) override
    {
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        gl->glGenTextures(2, textures);
        for (GLuint texture : textures) {
            gl->glBindTexture(GL_TEXTURE_2D, texture);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, FrameSide, FrameSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        }
        fillTexture(textures[0], Qt::black);
        fillTexture(textures[1], Qt::blue);
        m_textureTarget = GL_TEXTURE_2D;
        // Tells the destructor that textures exist to delete.
        ready = true;
    }

    // Deletes through whichever context is current, so one must still be current when the source
    // is destroyed.
    ~ProducerSource() override
    {
        if (ready)
            QOpenGLContext::currentContext()->functions()->glDeleteTextures(2, textures);
    }

    // Runs on the producer thread with the producer's context current.
    void produce(QColor colour, const std::function<void()> &whileHolding = {})
    {
        // Holds the lock across the write, the fence, the mark and the callback, so the paint side
        // can never see a half-written frame marked as new.
        QMutexLocker lock(&mutex);
        fillTexture(backTexture(), colour);
        // Another context reads the texture: the writer fences.
        QOpenGLContext::currentContext()->functions()->glFinish();
        // Marked only after glFinish, once the data is complete for the other context.
        markNewFrame();
        // Runs with the lock still held, which lets a test keep the producer inside the mutex.
        if (whileHolding)
            whileHolding();
    }
};

// A worker thread with its own GL context in the paint context's share group.
class ProducerThread
{
public:
    // Surface and context copy the shared context's format; the share is set before create(), and
    // the thread is usable only if both objects were created.
    explicit ProducerThread(QOpenGLContext *share)
    {
        m_surface.setFormat(share->format());
        m_surface.create();
        m_context.setFormat(share->format());
        m_context.setShareContext(share);
        m_valid = m_surface.isValid() && m_context.create();
    }

    bool isValid() const { return m_valid; }

    // The context moves to the worker before start() because it can only be made current on its
    // own thread; the worker moves it back to the GUI thread when done, so it is destroyed where
    // it was made.
    void start(std::function<void()> work)
    {
        QThread *gui = QThread::currentThread();
        m_thread.reset(QThread::create([this, work, gui] {
            m_context.makeCurrent(&m_surface);
            work();
            m_context.doneCurrent();
            m_context.moveToThread(gui);
        }));
        m_context.moveToThread(m_thread.get());
        m_thread->start();
    }

    // Returns false after 60 seconds instead of hanging on a stuck producer.
    bool wait() { return m_thread->wait(60000); }

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    std::unique_ptr<QThread> m_thread;
    bool m_valid = false;
};

// A producer source ready to paint: blue in front, black behind.
struct ProducerFixture
{
    // Relies on the GL test context being current, since initGL uses whichever context is current.
    ProducerFixture() { source.initGL(gl.context()); }

    // Declared first, so it is destroyed last and its context is still there when the source
    // deletes its textures.
    orbeltest::GLTestContext gl;
    orbeltest::SourcesFixture fx;
    ProducerSource source {&fx.context, QStringLiteral("decoder")};
};

} // namespace

class TestAreaSource : public QObject
{
    Q_OBJECT

private slots:
    void fade_data();
    void fade();
    void info_data();
    void info();
    void restartLoopsOutsideAPlaylist();
    void referencesAndGhosts();
    void releaseWithoutGhostDeletes();
    void destructionLeavesThePlaylistOnce();
    void renameKeepsTheSourceRegistered();
    void frameFromWorkerAppearsAtNextPaint();
    void paintNeverWaitsForTheProducer();
};

void TestAreaSource::fade_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("fadeIn");
    QTest::addColumn<double>("fadeOut");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<float>("factor");

    // Duration 10 s, fades 2 s: at 1000 ms the fade-in is 1/2 = 0.5; at 9000 ms, 1 s before the
    // end, the fade-out is 1/2 = 0.5.
    QTest::newRow("start of fade-in") << 10.0 << 2.0 << 2.0 << qint64(0) << 0.0f;
    QTest::newRow("half fade-in") << 10.0 << 2.0 << 2.0 << qint64(1000) << 0.5f;
    QTest::newRow("after fade-in") << 10.0 << 2.0 << 2.0 << qint64(2000) << 1.0f;
    QTest::newRow("middle") << 10.0 << 2.0 << 2.0 << qint64(5000) << 1.0f;
    QTest::newRow("half fade-out") << 10.0 << 2.0 << 2.0 << qint64(9000) << 0.5f;
    // The fade-in outlasts the clip: at 5 s the factor is 5/30.
    QTest::newRow("fade-in longer than duration") << 10.0 << 30.0 << 0.0 << qint64(5000) << float(5.0 / 30.0);
    // At 5 s the fade-in gives 5/8 = 0.625 and the fade-out gives (10-5)/8 = 0.625, and the factor
    // is their product.
    QTest::newRow("ramps multiply") << 10.0 << 8.0 << 8.0 << qint64(5000) << float(0.625 * 0.625);
    // Left unchanged (1.0) in the following cases.
    QTest::newRow("no duration") << 0.0 << 2.0 << 2.0 << qint64(0) << 1.0f;
    QTest::newRow("past the end") << 10.0 << 2.0 << 2.0 << qint64(11000) << 1.0f;
    QTest::newRow("negative position") << 10.0 << 2.0 << 2.0 << qint64(-5) << 1.0f;
}

void TestAreaSource::fade()
{
    QFETCH(double, duration);
    QFETCH(double, fadeIn);
    QFETCH(double, fadeOut);
    QFETCH(qint64, positionMs);
    QFETCH(float, factor);

    orbeltest::SourcesFixture fx;
    TestSource source(&fx.context, QStringLiteral("clip"));
    source.durationParameter()->setValue(duration);
    source.fadeInParameter()->setValue(fadeIn);
    source.fadeOutParameter()->setValue(fadeOut);
    // The data gives milliseconds and fixPosition takes microseconds, hence the factor of 1000.
    source.fixPosition(positionMs * 1000);
    source.updateFade();
    QCOMPARE(source.fadeFactor(), factor);
    // The source is valid only when no fade is applied, that is with a factor of exactly 1.
    QCOMPARE(source.isValid(), factor == 1.0f);
    if (duration == 0.0)
        QVERIFY(source.isPlaying());
}

void TestAreaSource::info_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0.0 << QString();
    // 3725 s is 1 h 2 min 5 s.
    QTest::newRow("hours are two digits") << 3725.0 << QStringLiteral("Duration: 01:02:05");
    // 59.9 s shows as 59: the fraction is cut off, not rounded.
    QTest::newRow("fraction truncated") << 59.9 << QStringLiteral("Duration: 00:00:59");
    // 360000 s is 100 h, and the hours do not wrap at 24 or 100.
    QTest::newRow("hours not wrapped") << 360000.0 << QStringLiteral("Duration: 100:00:00");
}

void TestAreaSource::info()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    orbeltest::SourcesFixture fx;
    TestSource source(&fx.context, QStringLiteral("clip"));
    source.durationParameter()->setValue(seconds);
    QCOMPARE(source.info(), text);
}

void TestAreaSource::restartLoopsOutsideAPlaylist()
{
    orbeltest::SourcesFixture fx;
    TestSource playlist(&fx.context, QStringLiteral("list"), QString(), AreaSource::PLAYLIST);
    TestSource source(&fx.context, QStringLiteral("clip"));
    source.durationParameter()->setValue(10.0);
    QSignalSpy stopped(&source, &AreaSource::stopped);

    source.start();
    // Without a playlist, restart loops: the clip keeps playing and stopped is not emitted.
    source.restart();
    QVERIFY(source.isPlaying());
    QCOMPARE(stopped.count(), 0);

    // A playlist that moves on takes over at the end of the duration.
    source.setPlaylist(&playlist);
    playlist.advances = true;
    source.stop();
    // With a playlist that advances, the restart stops the clip and emits stopped once so the
    // playlist can move on.
    source.restart();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!source.isPlaying());
    source.setPlaylist(nullptr);
}

void TestAreaSource::referencesAndGhosts()
{
    orbeltest::SourcesFixture fx;
    auto *source = new TestSource(&fx.context, QStringLiteral("clip"));
    source->durationParameter()->setValue(10.0);
    source->start();
    // These values are stamped on the source at the moment it becomes a ghost.
    fx.historyPosition = 4;
    fx.clockMs = 1234;

    source->acquire();
    source->acquire();
    // Two acquires and one release leave one reference, so the source stays live and playing.
    source->release();
    QCOMPARE(source->refCount(), 1);
    QVERIFY(!source->isGhost());
    QVERIFY(source->isPlaying());

    // The last release turns the source into a ghost: it stops playing and records history
    // position 4 and time 1234, but stays registered in the factory.
    source->release();
    QCOMPARE(source->refCount(), 0);
    QVERIFY(source->isGhost());
    QVERIFY(!source->isPlaying());
    QCOMPARE(source->ghostHistoryPosition(), 4);
    QCOMPARE(source->ghostSince(), qint64(1234));
    QVERIFY(fx.factory->allSources().contains(source));

    source->release(); // below zero: ignored
    QCOMPARE(source->refCount(), 0);

    // Acquiring a ghost revives it with a single reference.
    source->acquire();
    QVERIFY(!source->isGhost());
    QCOMPARE(source->refCount(), 1);
}

void TestAreaSource::releaseWithoutGhostDeletes()
{
    orbeltest::SourcesFixture fx;
    // The QPointer observes the deletion; with ghosts off, the last release deletes the source and
    // removes it from the factory and its key-hash lookup.
    QPointer<TestSource> source = new TestSource(&fx.context, QStringLiteral("sketch.qml"));
    source->setKeepAsGhost(false);
    source->acquire();
    source->release();
    QVERIFY(source.isNull());
    QVERIFY(fx.factory->allSources().isEmpty());
    QCOMPARE(fx.factory->findById(SourcesFactory::keyHash(QStringLiteral("sketch.qml"))),
             nullptr);
}

void TestAreaSource::destructionLeavesThePlaylistOnce()
{
    orbeltest::SourcesFixture fx;
    TestSource playlist(&fx.context, QStringLiteral("list"), QString(), AreaSource::PLAYLIST);
    auto *member = new TestSource(&fx.context, QStringLiteral("clip"));
    member->setKeepAsGhost(false);
    member->setPlaylist(&playlist);
    // The member holds a reference; its destruction must count exactly one removal from the
    // playlist.
    member->acquire();

    // The playlist drops its reference on the way out; that must not start
    // a second destruction.
    delete member;
    QCOMPARE(playlist.removals, 1);
    // Only the playlist remains registered.
    QCOMPARE(fx.factory->allSources(), QList<AreaSource *>() << &playlist);
}

void TestAreaSource::renameKeepsTheSourceRegistered()
{
    orbeltest::SourcesFixture fx;
    SourcesFactory &factory = *fx.factory;
    auto *first = new TestSource(&fx.context, QStringLiteral("bind_1"));
    auto *second = new TestSource(&fx.context, QStringLiteral("bind_2"));
    first->acquire();
    second->acquire();
    QSignalSpy changed(&factory, &SourcesFactory::sourcesChanged);

    // Renames the second source onto the key the first one already holds.
    second->rename(QStringLiteral("bind_1"), QString());
    QCOMPARE(changed.count(), 1); // only the registration speaks
    QCOMPARE(second->key(), QStringLiteral("bind_1"));
    QCOMPARE(factory.allSources(), QList<AreaSource *>() << first << second);
    // Creating with a taken key returns its first holder instead of making a new source.
    QCOMPARE(factory.create(AreaSource::IMAGE, QStringLiteral("bind_1"), QVariant()), first);
    QVERIFY(factory.findById(SourcesFactory::keyHash(QStringLiteral("bind_1"))));

    // Both are saved.
    QDataStream in(orbeltest::savedSection(factory));
    // The saved section starts with a qint32 count written with this stream version.
    in.setVersion(QDataStream::Qt_5_3);
    qint32 count = 0;
    in >> count;
    QCOMPARE(count, 2);

    // When the key's first holder goes, the other one takes the key over.
    delete first;
    // Once the first holder is deleted, the key resolves to the renamed source.
    QCOMPARE(factory.create(AreaSource::IMAGE, QStringLiteral("bind_1"), QVariant()), second);
}

void TestAreaSource::frameFromWorkerAppearsAtNextPaint()
{
    ProducerFixture p;
    QVERIFY(p.gl.isValid());
    ProducerSource &source = p.source;
    // The front texture starts blue, as filled in initGL.
    const GLuint front = source.currentTexture();
    QCOMPARE(textureColour(front), QColor(Qt::blue));

    // Two frames before one paint: the paint shows the second, whole.
    ProducerThread producer(p.gl.context());
    QVERIFY(producer.isValid());
    // Both frames land in the back buffer before any paint, so green overwrites red.
    producer.start([&source] {
        source.produce(Qt::red);
        source.produce(Qt::green);
    });
    QVERIFY(producer.wait());
    QCOMPARE(source.currentTexture(), front); // nothing changes before the paint

    // A new frame is marked, so the buffers swap and green is shown; red is never painted.
    source.swapFrame();
    QVERIFY(source.currentTexture() != front);
    QCOMPARE(textureColour(source.currentTexture()), QColor(Qt::green));

    // With no new frame a paint keeps the front buffer.
    const GLuint shown = source.currentTexture();
    // Without a new mark no swap happens; a swap here would bring back the old blue buffer.
    source.swapFrame();
    QCOMPARE(source.currentTexture(), shown);
}

void TestAreaSource::paintNeverWaitsForTheProducer()
{
    ProducerFixture p;
    QVERIFY(p.gl.isValid());
    ProducerSource &source = p.source;
    const GLuint front = source.currentTexture();

    // holding tells the test that the producer is inside the lock; proceed lets the producer leave
    // it.
    QSemaphore holding;
    QSemaphore proceed;
    ProducerThread producer(p.gl.context());
    QVERIFY(producer.isValid());
    producer.start([&] {
        source.produce(Qt::red, [&] {
            holding.release();
            // Bounded, so that a paint that waited would show as a failure
            // below rather than as a hang.
            proceed.tryAcquire(1, 60000);
        });
    });
    // Once this returns, the producer holds the mutex and has already marked the new frame.
    QVERIFY(holding.tryAcquire(1, 60000));

    // The producer holds the buffer and has marked a new frame: the paint
    // returns at once and keeps showing the old frame.
    source.swapFrame();
    // Although a frame is marked, swapFrame returns without waiting and the front buffer stays
    // blue.
    QCOMPARE(source.currentTexture(), front);
    QCOMPARE(textureColour(front), QColor(Qt::blue));

    // Lets the producer release the lock; the worker is then joined.
    proceed.release();
    QVERIFY(producer.wait());

    // The pending frame is taken at the next paint.
    source.swapFrame();
    QVERIFY(source.currentTexture() != front);
    QCOMPARE(textureColour(source.currentTexture()), QColor(Qt::red));
}

ORBEL_TEST_MAIN(TestAreaSource)
#include "tst_areasource.moc"
