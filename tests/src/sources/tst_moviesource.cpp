// The movie source on real libvlc: pictures on the canvas, transport, the
// loop, the record, failures and clean-up.
#include "GUI/iparameterwidget.h"
#include "canvas.h"
#include "glcanvas.h"
#include "glreadback.h"
#include "movieclips.h"
#include "player/synccontrollerbase.h"
#include "player/syncplayer.h"
#include "primitives/area.h"
#include "processors/parameter.h"
#include "projectfixture.h"
#include "sources/movieparameter.h"
#include "sources/moviesource.h"
#include "sourcesfixture.h"
#include "loglines.h"
#include "testsupport.h"
#include "utils/loadreport.h"
#include "utils/glloader.h"
#include "utils/prompt.h"
#include "utils/timecode.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <memory>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <utility>

using orbeltest::MovieClips;
using orbeltest::SourcesFixture;

namespace {

// Every wait on libvlc's threads below uses this bound; a wait that succeeds returns as soon as
// its condition holds, so the length only matters when a check fails.
constexpr int TimeoutMs = 90000;
// Passed to restore as the record format version; recordVersionsAndBadValues shows that at 0x20003
// only the movie parameter is read, while at this version the duration and fade values that follow
// it are read too.
constexpr quint32 CurrentFormatVersion = 0x20004;

// Compares red, green and blue separately and ignores alpha, so the painted picture may differ
// from the wanted colour by up to the tolerance in each channel; (254, 0, 0) against Qt::red
// differs by 1 and passes.
bool near(const QColor &c, const QColor &wanted, int tolerance = 24)
{
    return std::abs(c.red() - wanted.red()) <= tolerance && std::abs(c.green() - wanted.green()) <= tolerance
           && std::abs(c.blue() - wanted.blue()) <= tolerance;
}

// Gives Latin-1 bytes so the result can serve directly as the message of QVERIFY2 and
// QTRY_VERIFY2_WITH_TIMEOUT; alpha is included although near() ignores it.
QByteArray describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toLatin1();
}

// Counts the entries under /proc/self/task, one per thread of this process, so it only works on
// Linux; tenMoviesLeaveNothingBehind uses it to see that libvlc's workers end.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A movie source on a clip in a GL context of the test's own: frames are
// swapped in by hand and read back from the texture.
class MovieRun
{
public:
    // With withGL false the test can set loop points or a sync controller before calling initGL
    // itself; if the test's GL context is invalid initGL is skipped and no texture is ever made.
    explicit MovieRun(const QString &path, bool withGL = true)
    {
        // createAndLoad begins loading at once, so the preview is pending from here; the cast
        // relies on the factory making a MovieSource2 for the MOVIE type.
        movie = static_cast<MovieSource2 *>(fx.factory->createAndLoad(AreaSource::MOVIE, path, QVariant()));
        if (withGL && gl.isValid())
            movie->initGL(gl.context());
    }

    // Spins the event loop until the preview is no longer pending and returns false if that takes
    // longer than TimeoutMs.
    bool waitForPreview()
    {
        return QTest::qWaitFor([this] { return !movie->isPreviewPending(); }, TimeoutMs);
    }

    // The picture the canvas would show now, top row first.
    QImage shown()
    {
        // Swapping first makes the latest uploaded picture the current texture; before any upload
        // there is no texture and a null image comes back.
        movie->swapFrame();
        if (!movie->currentTexture())
            return QImage();
        return orbeltest::readTexture(movie->currentTexture(), movie->player()->frameSize());
    }
    int shownIndex() { return MovieClips::rampIndex(shown()); }
    // libvlc drops a picture that it decodes late: on a busy machine a
    // standing movie may stand on the picture after its target's.
    bool standsOn(int index)
    {
        // standsOn(0), for instance, accepts picture 0 or picture 1.
        const int shownNow = shownIndex();
        return shownNow == index || shownNow == index + 1;
    }

    // Spies on signals that come on libvlc's thread outlive the movie.
    std::unique_ptr<QSignalSpy> spy;
    // Members are destroyed in reverse order, so fx and the sources it made go before this GL
    // context does.
    orbeltest::GLTestContext gl;
    SourcesFixture fx;
    // MovieRun never deletes the movie itself.
    MovieSource2 *movie = nullptr;
};

// One slice over the whole frame on a shown canvas, selected.
struct CanvasScene : SourcesFixture
{
    // The canvas is built on the context of the SourcesFixture base, which is constructed first;
    // the polygon's corners are the unit square, so frame points from 0 to 1 cover the whole
    // movie.
    CanvasScene()
        : canvas(&context)
    {
        slice = project.createArea();
        slice->setOutputPolygon(QPolygonF({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)}));
        project.addPrimitive(slice);
        canvas.resize(320, 240);
        canvas.show();
        canvas.fitToView();
        canvas.updateItems(false);
        // The slice has to be selected before a test adds a movie with the selection flag, because
        // the tests then expect slice->source() to be the new movie.
        canvas.selectAll();
    }

    // The body runs before the canvas member is destroyed, so its GL context still exists while
    // the project is cleared and the sources are unloaded; the dialog function is reset so a
    // test's lambda, which captures the test's locals, is not called later.
    ~CanvasScene()
    {
        Prompt::setDialogFunction(nullptr);
        project.clear();
        // As the main window does on closing, while the canvas context lives.
        factory->unloadAll();
    }

    // Paints one frame and reads the pixel at a point of the frame (x right,
    // y up, both 0 to 1).
    QColor paintAndRead(const QPointF &framePoint)
    {
        QOpenGLContext *gl = canvas.glContext();
        // The context must be current before any GL call, and the default framebuffer is bound so
        // painting and reading both go to the window.
        gl->makeCurrent(canvas.glWindow());
        glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebufferObject());
        canvas.paintScene();
        const qreal ratio = canvas.glWindow()->devicePixelRatio();
        // Widget coordinates are logical, while glReadPixels works in device pixels, hence the
        // scaling by the pixel ratio.
        const QPointF at = canvas.toWidget(framePoint) * ratio;
        const int height = qRound(canvas.glWindow()->height() * ratio);
        uchar rgba[4] = {0, 0, 0, 0};
        // GL rows count from the bottom and widget rows from the top; with a 240-pixel-high window
        // at ratio 1, widget row 0 is read from GL row 239.
        gl->functions()->glReadPixels(int(at.x()), height - 1 - int(at.y()), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    bool showsColour(const QPointF &framePoint, const QColor &colour, QColor *seen)
    {
        *seen = paintAndRead(framePoint);
        return near(*seen, colour);
    }

    Canvas canvas;
    Area *slice = nullptr;
};

// A stand-in for the LAN controller: it notes the commands it is sent.
class NotingController : public SyncControllerBase
{
public:
    // stop() in the destructor runs while the derived object still exists, before the base class
    // is torn down.
    NotingController()
        : SyncControllerBase(new QThread)
    {
    }
    ~NotingController() override { stop(); }

    void startSync(bool) override {}
    void sendSync() override {}
    // Commands may be sent from a thread other than the test's, hence the mutex; only the type is
    // kept, and the time and payload are dropped.
    void sendCommand(SyncCommand::Type type, quint64, const QByteArray &) override
    {
        QMutexLocker lock(&mutex);
        commands << type;
    }
    // Returns a copy taken under the lock, so the test can compare it while more commands still
    // arrive.
    QList<int> noted()
    {
        QMutexLocker lock(&mutex);
        return commands;
    }

    QMutex mutex;
    QList<int> commands;
};

} // namespace

class TestMovieSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void colourClipsShowOnTheCanvas_data();
    void colourClipsShowOnTheCanvas();
    void pictureIsUprightOnTheCanvas();
    void alphaArrivesPremultiplied();
    void newMovieStandsOnItsInPoint();
    void playStopRestart();
    void startBeforeThePreviewPlaysFromTheInPoint();
    void loopBetweenInAndOutPoints();
    void durationEndsAfterWholeSeconds();
    void infoText();
    void fileThatCannotPlayKeepsThePreviousSource_data();
    void fileThatCannotPlayKeepsThePreviousSource();
    void restoredMovieThatCannotPlayIsReported();
    void openAsksForAMovieFile();
    void recordRoundTrips();
    void recordVersionsAndBadValues();
    void randomOffsetIsUniform();
    void randomSeekStaysInTheLoop();
    void syncCommandsGoThroughTheController();
    void tenMoviesLeaveNothingBehind();
};

void TestMovieSource::initTestCase()
{
    // An empty ramp path means the test clips could not be made, and every test below needs them,
    // so the whole run stops here.
    QVERIFY2(!MovieClips::shared().ramp().isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
}

void TestMovieSource::colourClipsShowOnTheCanvas_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    // near() allows up to 24 per channel, so these colours also pass for pictures a little off
    // them.
    QTest::newRow("red") << "red" << QColor(254, 0, 0);
    QTest::newRow("green") << "green" << QColor(0, 128, 0);
    QTest::newRow("blue") << "blue" << QColor(0, 0, 254);
}

void TestMovieSource::colourClipsShowOnTheCanvas()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    CanvasScene s;
    // Painting before the window is exposed would read nothing useful, so the test waits for
    // exposure first.
    QVERIFY(QTest::qWaitForWindowExposed(&s.canvas));
    AreaSource *movie = addMovieSource(MovieClips::shared().colour(name), &s.context, true);
    QVERIFY(movie);
    QCOMPARE(movie->type(), int(AreaSource::MOVIE));
    QCOMPARE(s.slice->source(), movie);
    QColor seen;
    // The first point is retried until decoding has delivered a picture; the second is checked
    // once, since that picture is already current.
    QTRY_VERIFY2_WITH_TIMEOUT(s.showsColour(QPointF(0.3, 0.3), colour, &seen), describe(seen), TimeoutMs);
    QVERIFY(s.showsColour(QPointF(0.8, 0.7), colour, &seen));
}

// Movie rows arrive top row first: the slice turns them upright.
void TestMovieSource::pictureIsUprightOnTheCanvas()
{
    CanvasScene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.canvas));
    QVERIFY(addMovieSource(MovieClips::shared().quarters(), &s.context, true));
    QColor seen;
    // Frame y grows upward, so (0.25, 0.75) is the top left quarter: red top left, green top
    // right, blue bottom left and white bottom right.
    QTRY_VERIFY2_WITH_TIMEOUT(s.showsColour(QPointF(0.25, 0.75), Qt::red, &seen), describe(seen), TimeoutMs);
    QVERIFY2(s.showsColour(QPointF(0.75, 0.75), QColor(0, 128, 0), &seen), describe(seen));
    QVERIFY2(s.showsColour(QPointF(0.25, 0.25), Qt::blue, &seen), describe(seen));
    QVERIFY2(s.showsColour(QPointF(0.75, 0.25), Qt::white, &seen), describe(seen));
}

// The slice program takes premultiplied colours, as every other source
// delivers them.
void TestMovieSource::alphaArrivesPremultiplied()
{
    MovieRun run(MovieClips::shared().alpha());
    QVERIFY(run.waitForPreview());
    QVERIFY(run.movie->player()->hasAlpha());
    QImage picture;
    // Early reads may give a null image or a pixel with no alpha yet, so the test waits until a
    // pixel is actually covered.
    QTRY_VERIFY_WITH_TIMEOUT(!(picture = run.shown()).isNull() && picture.pixelColor(10, 10).alpha() > 0,
                             TimeoutMs);
    const QColor c = picture.pixelColor(10, 10);
    // With alpha 128, full red premultiplied gives 255 * 128 / 255 = 128, so red and alpha should
    // both be near 128, within 3.
    QVERIFY2(std::abs(c.red() - 128) <= 3 && c.green() == 0 && c.blue() == 0 && std::abs(c.alpha() - 128) <= 3,
             describe(c));
}

void TestMovieSource::newMovieStandsOnItsInPoint()
{
    MovieRun run(MovieClips::shared().ramp());
    QVERIFY(run.movie->isLoaded());
    QVERIFY(run.movie->isTextureFlipped());
    // The timecode reads "Loading..." until the preview is done, and it is checked straight after
    // construction.
    QCOMPARE(run.movie->timecode(), QStringLiteral("Loading..."));
    QVERIFY(run.waitForPreview());
    // The preview comes from the middle of the movie.
    const QPixmap *preview = run.movie->preview();
    // 196 by 147 keeps the 64 by 48 frame's 4:3 ratio.
    QCOMPARE(preview->size(), QSize(196, 147));
    const int previewIndex = MovieClips::rampIndex(preview->toImage());
    // The ramp clip runs 4 seconds at 25 fps, which is 100 pictures, so its middle lies near
    // picture 50; 45 leaves room.
    QVERIFY2(previewIndex >= 45, QByteArray::number(previewIndex));
    QCOMPARE(run.movie->frameSize(), QSize(64, 48));
    // Once loaded, the out point defaults to the player's full duration, and a resume position of
    // 0 means the in point.
    QCOMPARE(run.movie->movieParameter()->outPoint(), run.movie->player()->duration());
    QCOMPARE(run.movie->resumePosition(), 0);
    // Then it stands, paused and silent, on the in point's picture.
    QTRY_VERIFY2_WITH_TIMEOUT(run.standsOn(0), QByteArray::number(run.shownIndex()), TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.movie->player()->isPaused(), TimeoutMs);
    QVERIFY(!run.movie->isPlaying());
    QVERIFY(run.movie->player()->isMuted());
    QCOMPARE(run.movie->timecode(), QStringLiteral("00:00:00"));
}

void TestMovieSource::playStopRestart()
{
    MovieRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    QTRY_VERIFY2_WITH_TIMEOUT(run.standsOn(0), QByteArray::number(run.shownIndex()), TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.movie->player()->isPaused(), TimeoutMs);

    // The spy is kept in run.spy, not on the stack, for the lifetime reason given on the member.
    run.spy.reset(new QSignalSpy(run.movie, &MovieSource2::timecodeChange));
    const QSignalSpy &timecodes = *run.spy;
    run.movie->start();
    // While the movie plays, the resume position is -1; stop then sets it to where the movie
    // paused.
    QCOMPARE(run.movie->resumePosition(), -1);
    // Picture 10 at 25 fps means about 0.4 s of playing, enough for the timecode to have changed
    // and the position to be past 0.
    QTRY_VERIFY_WITH_TIMEOUT(run.shownIndex() >= 10, TimeoutMs);
    QVERIFY(run.movie->isPlaying());
    QVERIFY(!run.movie->player()->isMuted());
    QVERIFY(!timecodes.isEmpty());
    QVERIFY(run.movie->position() > 0);

    // Stop pauses and remembers where.
    run.movie->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!run.movie->isPlaying(), TimeoutMs);
    QVERIFY(run.movie->resumePosition() > 0);
    // Times are in microseconds (the in point 1000000 lands near picture 25 at 25 fps), so 50000
    // is 50 ms, a little over one 40 ms picture.
    QVERIFY(qAbs(run.movie->resumePosition() - run.movie->player()->time()) < 50000);

    // The duration timer's restart goes back to the in point.
    run.movie->restart();
    QCOMPARE(run.movie->resumePosition(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(run.standsOn(0), QByteArray::number(run.shownIndex()), TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.movie->player()->isPaused(), TimeoutMs);
    QVERIFY(!run.movie->isPlaying());
}

void TestMovieSource::startBeforeThePreviewPlaysFromTheInPoint()
{
    MovieRun run(MovieClips::shared().ramp());
    // The in point is set and start is called while the preview is still pending, so the start has
    // to wait for the preview.
    run.movie->movieParameter()->setInPoint(1000000);
    QVERIFY(run.movie->isPreviewPending());
    run.movie->start();
    QVERIFY(run.waitForPreview());
    // The movie goes to its in point standing (libvlc plays, muted, to the
    // picture) and plays on from that picture.
    QTRY_VERIFY_WITH_TIMEOUT(run.movie->isPlaying() && !run.movie->player()->isMuted(), TimeoutMs);
    int index = -1;
    // The in point at 1 s is picture 25; the upper bound 45 checks that playing went on from there
    // and not from the movie's start.
    QTRY_VERIFY_WITH_TIMEOUT((index = run.shownIndex()) >= 25 && index < 45, TimeoutMs);
}

void TestMovieSource::loopBetweenInAndOutPoints()
{
    MovieRun run(MovieClips::shared().ramp(), false);
    // As a restored project has them, before the movie plays.
    run.movie->movieParameter()->setInPoint(1000000);
    run.movie->movieParameter()->setOutPoint(2000000);
    run.movie->initGL(run.gl.context());
    QVERIFY(run.waitForPreview());
    QSignalSpy ends(run.movie->player(), &SyncPlayer::playingEnd);
    run.movie->start();
    // Two playingEnd signals mean the loop has come back from its out point at least twice.
    QTRY_VERIFY_WITH_TIMEOUT(ends.count() >= 2, TimeoutMs);
    // Ten new pictures, each inside the loop.
    for (int i = 0; i < 10; ++i) {
        const quint64 before = run.movie->uploadedFrames();
        int index = -1;
        // Each pass waits for a freshly uploaded picture, so the ten checks see ten different
        // uploads, not the same one.
        QTRY_VERIFY_WITH_TIMEOUT((index = run.shownIndex()) >= 0 && run.movie->uploadedFrames() > before, TimeoutMs);
        // Between 1 s and 2 s at 25 fps lie pictures 25 to 50.
        QVERIFY2(index >= 25 && index <= 50, QByteArray::number(index));
    }
    // Duration and position count within the loop: 2000000 - 1000000 = 1000000, and position runs
    // from 0 there.
    QCOMPARE(run.movie->duration(), 1000000);
    QVERIFY(run.movie->position() >= 0 && run.movie->position() <= 1000000);
}

// "Duration, sec" ends a movie from its picture path after the whole
// seconds, before the base's timer would.
void TestMovieSource::durationEndsAfterWholeSeconds()
{
    MovieRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    // The check below bounds the stop only from below, at 2000 ms, the whole seconds in 2.7.
    orbeltest::parameterNamed(run.movie, QStringLiteral("Duration, sec"))->setValue(2.7);
    QSignalSpy stopped(run.movie, &AreaSource::stopped);
    QElapsedTimer clock;
    clock.start();
    run.movie->start();
    QVERIFY(stopped.wait(TimeoutMs));
    QVERIFY2(clock.elapsed() >= 2000, QByteArray::number(clock.elapsed()));
    // After the duration ends the movie, the resume position goes back to 0, so the next start
    // begins at the in point.
    QCOMPARE(run.movie->resumePosition(), 0);
}

void TestMovieSource::infoText()
{
    MovieRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    QCOMPARE(run.movie->info(), QStringLiteral("Duration: 00:00:04\nH264 - MPEG-4 AVC (part 10) 64x48 25.00 fps"));
    QCOMPARE(run.movie->displayName(), QStringLiteral("ramp4.mp4"));
    // 3725000000 µs is 3725 s, that is 1 h 2 min 5 s; a negative time clamps to zero.
    QCOMPARE(timeCode(3725000000LL), QStringLiteral("01:02:05"));
    QCOMPARE(timeCode(-5), QStringLiteral("00:00:00"));
}

// The message and the log say what was wrong with the file.
void TestMovieSource::fileThatCannotPlayKeepsThePreviousSource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    // Each reason has to appear both in the logged warning and in the prompt's text.
    QTest::newRow("sound only") << MovieClips::shared().audioOnly() << "it holds sound but no video track";
    QTest::newRow("not a movie") << MovieClips::shared().garbage() << "it is not a movie that the decoder can read";
    QTest::newRow("missing") << QDir::temp().filePath(QStringLiteral("no-such-movie.mp4"))
                             << "the file does not exist";
}

void TestMovieSource::fileThatCannotPlayKeepsThePreviousSource()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    CanvasScene s;
    // A colour source is put on the slice first, so the test can see that a failed movie leaves it
    // there.
    AreaSource *before = s.factory->createAndLoad(AreaSource::COLOR_GEN, QStringLiteral("{colour}"), QVariant());
    s.slice->setSource(before);
    orbeltest::PromptRecorder prompts;
    // ignoreMessage has to be set up before the call that logs, and the path is escaped because it
    // holds regex metacharacters such as '.'.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Movie source: the movie file %1 cannot be "
                                                                         "played: %2")
                                                              .arg(QRegularExpression::escape(path), reason)));
    QCOMPARE(addMovieSource(path, &s.context, true), static_cast<AreaSource *>(nullptr));
    QCOMPARE(prompts.titles, QStringList{QStringLiteral("Movie source")});
    QCOMPARE(prompts.texts.size(), 1);
    QVERIFY2(prompts.texts.first().startsWith(QStringLiteral("The movie file [%1] could not be loaded: %2").arg(path, reason)),
             qPrintable(prompts.texts.first()));
    QCOMPARE(s.slice->source(), before);
    // The movie that failed is not left among the factory's sources.
    QVERIFY(s.factory->sources(AreaSource::MOVIE).isEmpty());
}

// A project may name a movie that is gone by now.
void TestMovieSource::restoredMovieThatCannotPlayIsReported()
{
    // The recorder exists before MovieRun, since the prompt comes later, from the asynchronous
    // load; QTRY waits for it.
    orbeltest::PromptRecorder prompts;
    const QString gone = QDir::temp().filePath(QStringLiteral("gone-movie.mp4"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Movie source: the movie file .*gone-movie.mp4 "
                                                                         "cannot be played: the file does not exist")));
    MovieRun run(gone);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.texts.size(), 1, TimeoutMs);
    QCOMPARE(prompts.texts.first(),
             QStringLiteral("The movie file [%1] could not be loaded: the file does not exist.").arg(gone));
    // With no file, the preview stays pending and the info reports a zero duration.
    QVERIFY(run.movie->isPreviewPending());
    QCOMPARE(run.movie->info().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Duration: 00:00:00"));
}

void TestMovieSource::openAsksForAMovieFile()
{
    CanvasScene s;
    QString caption;
    QStringList filters;
    const QString path = MovieClips::shared().ramp();
    // The dialog function replaces running the dialog: it notes the caption and filters, picks the
    // ramp file and accepts, and the cast relies on openMovieSource showing a QFileDialog.
    Prompt::setDialogFunction([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        caption = files->windowTitle();
        filters = files->nameFilters();
        files->selectFile(path);
        return int(QDialog::Accepted);
    });
    AreaSource *movie = openMovieSource(&s.context, true);
    QVERIFY(movie);
    QCOMPARE(caption, QStringLiteral("Open video file..."));
    QCOMPARE(filters.size(), 2);
    QVERIFY(filters.first().startsWith(QLatin1String("Video files (*.avi *.asf *.mov *.mp4")));
    QCOMPARE(s.slice->source(), movie);
    // Shared by path.
    QCOMPARE(addMovieSource(path, &s.context, true), movie);

    // A rejected dialog yields no source and leaves the slice's current source as it was.
    Prompt::setDialogFunction([](QDialog *) { return int(QDialog::Rejected); });
    QCOMPARE(openMovieSource(&s.context, true), static_cast<AreaSource *>(nullptr));
    QCOMPARE(s.slice->source(), movie);
}

void TestMovieSource::recordRoundTrips()
{
    SourcesFixture fx;
    // create, unlike createAndLoad, does not load the file, so this path need not exist and the
    // duration stays 0.
    auto *movie = static_cast<MovieSource2 *>(fx.factory->create(AreaSource::MOVIE, QStringLiteral("/x.mp4"), {}));
    // The four parameters are Video file plus Duration, Fade In and Fade Out, each set below.
    QCOMPARE(movie->parameters().size(), 4);
    QCOMPARE(movie->parameters().first()->name(), QStringLiteral("Video file"));
    QCOMPARE(movie->parameters().first()->type(), int(Parameter::TYPE_CUSTOM));
    QCOMPARE(movie->movieParameter()->groupCaption, QStringLiteral("Video source"));
    QCOMPARE(movie->duration(), 0);
    movie->movieParameter()->setVolume(55);
    movie->movieParameter()->setInPoint(1000000);
    movie->movieParameter()->setOutPoint(3000000);
    orbeltest::parameterNamed(movie, QStringLiteral("Duration, sec"))->setValue(5.0);
    orbeltest::parameterNamed(movie, QStringLiteral("Fade In, sec"))->setValue(1.0);
    orbeltest::parameterNamed(movie, QStringLiteral("Fade Out, sec"))->setValue(2.0);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The reading side sets the same stream version, since the encoding of QVariant and double
        // depends on it.
        out.setVersion(QDataStream::Qt_5_3);
        movie->save(out);
    }
    // volume (8-byte double), in, out, flag, value, four reserved words.
    QCOMPARE(qFromBigEndian<double>(bytes.constData()), 55.0);
    QCOMPARE(qFromBigEndian<qint64>(bytes.constData() + 8), 1000000);
    QCOMPARE(qFromBigEndian<qint64>(bytes.constData() + 16), 3000000);
    QCOMPARE(bytes.at(24), '\0');
    QCOMPARE(bytes.mid(33, 16), QByteArray(16, '\0'));

    SourcesFixture other;
    auto *copy = static_cast<MovieSource2 *>(other.factory->create(AreaSource::MOVIE, QStringLiteral("/x.mp4"), {}));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    copy->restore(in, CurrentFormatVersion);
    QCOMPARE(in.status(), QDataStream::Ok);
    // atEnd shows that restore reads exactly what save wrote, the three QVariant values included.
    QVERIFY(in.atEnd());
    QCOMPARE(copy->movieParameter()->volume(), 55.0f);
    QCOMPARE(copy->movieParameter()->inPoint(), 1000000);
    QCOMPARE(copy->movieParameter()->outPoint(), 3000000);
    QCOMPARE(orbeltest::parameterNamed(copy, QStringLiteral("Fade Out, sec"))->toDouble(), 2.0);

    // Through the sources section, held by a slice.
    movie->acquire();
    const QByteArray section = orbeltest::savedSection(*fx.factory);
    QDataStream sectionIn(section);
    sectionIn.setVersion(QDataStream::Qt_5_3);
    SourcesFixture third;
    QVERIFY(third.factory->restore(sectionIn, CurrentFormatVersion));
    auto *restored = static_cast<MovieSource2 *>(third.factory->sources(AreaSource::MOVIE).value(0));
    QVERIFY(restored);
    QCOMPARE(restored->path(), QStringLiteral("/x.mp4"));
    QCOMPARE(restored->movieParameter()->outPoint(), 3000000);
}

void TestMovieSource::recordVersionsAndBadValues()
{
    // The record is built by hand in the saved layout; seconds goes into the first QVariant, the
    // duration, and the fades get 1.0. out_ avoids clashing with the parameter named out.
    const auto record = [](double volume, qint64 in, qint64 out, double seconds = 9.0) {
        QByteArray bytes;
        QDataStream out_(&bytes, QIODevice::WriteOnly);
        out_.setVersion(QDataStream::Qt_5_3);
        out_ << volume << in << out << false << qint64(7) << qint32(0) << qint32(0) << qint32(0) << qint32(0);
        out_ << QVariant(seconds) << QVariant(1.0) << QVariant(1.0);
        return bytes;
    };
    const auto restore = [](MovieSource2 *movie, const QByteArray &bytes, quint32 version) {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_3);
        movie->restore(in, version);
        return in.status() == QDataStream::Ok;
    };
    SourcesFixture fx;
    auto *movie = static_cast<MovieSource2 *>(fx.factory->create(AreaSource::MOVIE, QStringLiteral("/y.mp4"), {}));
    Parameter *duration = orbeltest::parameterNamed(movie, QStringLiteral("Duration, sec"));

    // Up to 0x20003 the record holds the movie parameter alone.
    QVERIFY(restore(movie, record(40, 100, 900), 0x20003));
    QCOMPARE(movie->movieParameter()->volume(), 40.0f);
    QCOMPARE(duration->toDouble(), 0.0);
    QVERIFY(restore(movie, record(40, 100, 900), 0x20004));
    QCOMPARE(duration->toDouble(), 9.0);

    // Values no editor could have set: each change is told, in the load's
    // report and in the log, with the movie, the value and what it became.
    const auto toldBy = [&](const QByteArray &bytes) {
        orbeltest::LogLines log;
        LoadReport::Gathering gathering;
        restore(movie, bytes, 0x20004);
        return std::make_pair(gathering.notes(), log.lines());
    };
    // The notes have to equal the sentences in order, and each sentence has to show up exactly
    // once in the log.
    const auto checkTold = [](const std::pair<QStringList, QStringList> &told, const QStringList &sentences) {
        QCOMPARE(told.first, sentences);
        for (const QString &sentence : sentences)
            QCOMPARE(told.second.count(sentence), 1);
    };
    // The volume stays at the 40 of the earlier restore, and the negative in point becomes 0.
    checkTold(toldBy(record(std::nan(""), -50, 900)),
              {"The volume of the movie \"y.mp4\" in the file is no finite number (nan); it is 40 now.",
               "The in point of the movie \"y.mp4\" in the file, -50, lies before its start; it is 0 now."});
    QCOMPARE(movie->movieParameter()->volume(), 40.0f);
    QCOMPARE(movie->movieParameter()->inPoint(), 0);
    // An in point after the out point clears both: in becomes 0 and out becomes -1, which is
    // checked below to mean playing to the end.
    checkTold(toldBy(record(1e9, 5000, 4000)),
              {"The volume of the movie \"y.mp4\" in the file, 1e+09, is outside 0 to 100; it is 40 now.",
               "The loop of the movie \"y.mp4\" in the file ends at 4000, before it starts at 5000; the whole movie "
               "plays now."});
    QCOMPARE(movie->movieParameter()->inPoint(), 0);
    QCOMPARE(movie->movieParameter()->outPoint(), -1);
    // A negative out point becomes -1 on its own, while the in point 100 is kept.
    checkTold(toldBy(record(40, 100, -7)),
              {"The out point of the movie \"y.mp4\" in the file, -7, is no time of it; the movie plays to its end "
               "now."});
    QCOMPARE(movie->movieParameter()->inPoint(), 100);
    QCOMPARE(movie->movieParameter()->outPoint(), -1);

    // A duration beyond any clock (3.2e24 s came from a fuzzer) is taken
    // as no limit, not turned into whatever number its conversion gives.
    QVERIFY(restore(movie, record(40, 100, 900, 3.2e24), 0x20004));
    QCOMPARE(duration->toDouble(), 3.2e24);
    // A negative duration of that size also restores without failing the stream.
    QVERIFY(restore(movie, record(40, 100, 900, -3.2e24), 0x20004));

    // A record cut short fails the stream.
    QVERIFY(!restore(movie, record(40, 1, 2).left(20), 0x20004));

    // Once its editor exists, the parameter keeps what the user sees.
    movie->movieParameter()->setInPoint(300);
    QWidget view;
    std::unique_ptr<QWidget> editor(movie->movieParameter()->createWidget(&view)->widget());
    // With the editor widget created, this record's volume 10 and in point 100 do not replace 40
    // and 300.
    QVERIFY(restore(movie, record(10, 100, 900), 0x20004));
    QCOMPARE(movie->movieParameter()->inPoint(), 300);
    QCOMPARE(movie->movieParameter()->volume(), 40.0f);
}

void TestMovieSource::randomOffsetIsUniform()
{
    // A fixed seed makes every draw below repeat from run to run.
    QRandomGenerator generator(1234);
    // Any range of 1 or less gives 0.
    QCOMPARE(MovieSource2::randomOffset(generator, 0), 0);
    QCOMPARE(MovieSource2::randomOffset(generator, -10), 0);
    QCOMPARE(MovieSource2::randomOffset(generator, 1), 0);
    // Ranges whose product of three small draws overflowed.
    const qint64 wide = std::numeric_limits<qint64>::max() - 3;
    for (int i = 0; i < 1000; ++i) {
        const qint64 r = MovieSource2::randomOffset(generator, wide);
        QVERIFY(r >= 0 && r < wide);
    }
    // Equal shares of ten bins, and of the two halves of a range just past
    // half of 2^64 / 2, where a plain modulo favours the low half.
    constexpr int Draws = 100000;
    // 100000 draws into ten bins expect 10000 each; each count must be less than 1000 (1%) away
    // from that.
    int bins[10] = {};
    for (int i = 0; i < Draws; ++i)
        ++bins[MovieSource2::randomOffset(generator, 10)];
    for (int count : bins)
        QVERIFY2(std::abs(count - Draws / 10) < Draws / 100, QByteArray::number(count));
    // 2^62 * 3 / 2 = 3 * 2^61; the draws below half of it should be 50000, give or take under
    // 2000.
    const qint64 skewed = qint64((quint64(1) << 62) * 3 / 2);
    int low = 0;
    for (int i = 0; i < Draws; ++i)
        low += MovieSource2::randomOffset(generator, skewed) < skewed / 2 ? 1 : 0;
    QVERIFY2(std::abs(low - Draws / 2) < Draws / 50, QByteArray::number(low));
}

void TestMovieSource::randomSeekStaysInTheLoop()
{
    MovieRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    run.movie->movieParameter()->setInPoint(1000000);
    // The player's time is read at once after each seek, without waiting.
    run.movie->movieParameter()->setOutPoint(1000000);
    // An empty loop range seeks to its start.
    run.movie->randomSeek();
    QCOMPARE(run.movie->player()->time(), 1000000);
    // With the loop from 1 s to 2 s, all 20 seeks must land in [1000000, 2000000).
    run.movie->movieParameter()->setOutPoint(2000000);
    for (int i = 0; i < 20; ++i) {
        run.movie->randomSeek();
        const qint64 t = run.movie->player()->time();
        QVERIFY2(t >= 1000000 && t < 2000000, QByteArray::number(t));
    }
}

void TestMovieSource::syncCommandsGoThroughTheController()
{
    // The controller is declared before run, so the movie is destroyed while the controller still
    // exists.
    NotingController controller;
    MovieRun run(MovieClips::shared().ramp(), false);
    // The controller is set between unload and load, so the player made by load uses it, as the
    // next check shows.
    run.movie->unload();
    run.movie->setSyncController(&controller);
    run.movie->load();
    QCOMPARE(run.movie->player()->syncController(), static_cast<SyncControllerBase *>(&controller));
    run.movie->initGL(run.gl.context());
    QVERIFY(run.waitForPreview());
    // A start while the movie goes back to its beginning after the preview
    // waits for the beginning's picture.
    QTRY_VERIFY_WITH_TIMEOUT(run.standsOn(0), TimeoutMs);
    // Start, pause, unpause and stop are expected to send Start, Pause, Start, Pause; the commands
    // can arrive from another thread, hence the QTRY.
    run.movie->start();
    run.movie->pause();
    run.movie->unpause();
    run.movie->stop();
    QTRY_COMPARE_WITH_TIMEOUT(controller.noted(), (QList<int>{SyncCommand::Start, SyncCommand::Pause,
                                                              SyncCommand::Start, SyncCommand::Pause}),
                              TimeoutMs);
}

// Ten movies opened and closed: no thread, texture or buffer stays behind.
void TestMovieSource::tenMoviesLeaveNothingBehind()
{
    orbeltest::GLTestContext gl;
    // The texture and buffer checks need a working GL context.
    QVERIFY(gl.isValid());
    SourcesFixture fx;
    const QString path = MovieClips::shared().ramp();
    // The baseline is taken after the first movie is deleted, so threads that stay after that
    // first use are not counted against the later movies.
    int threadsAfterFirst = 0;
    for (int i = 0; i < 10; ++i) {
        auto *movie = static_cast<MovieSource2 *>(fx.factory->createAndLoad(AreaSource::MOVIE, path, QVariant()));
        movie->initGL(gl.context());
        QVERIFY(QTest::qWaitFor([movie] { return !movie->isPreviewPending(); }, TimeoutMs));
        // Swapping until two uploads have been made ensures the texture and both pixel buffers
        // exist before the movie is deleted.
        QVERIFY(QTest::qWaitFor(
            [movie] {
                movie->swapFrame();
                return movie->uploadedFrames() >= 2;
            },
            TimeoutMs));
        const GLuint texture = movie->texture();
        const GLuint buffers[2] = {movie->pixelBuffer(0), movie->pixelBuffer(1)};
        QVERIFY(texture && buffers[0] && buffers[1]);
        // The movie is deleted directly; afterwards its GL names must be gone and the factory must
        // list no movie.
        delete movie;
        QOpenGLFunctions *f = gl.context()->functions();
        QVERIFY(!f->glIsTexture(texture));
        QVERIFY(!f->glIsBuffer(buffers[0]));
        QVERIFY(!f->glIsBuffer(buffers[1]));
        QVERIFY(fx.factory->sources(AreaSource::MOVIE).isEmpty());
        if (i == 0)
            threadsAfterFirst = threadCount();
    }
    // libvlc's workers end a moment after their last job.
    QTRY_VERIFY2_WITH_TIMEOUT(threadCount() <= threadsAfterFirst,
                              qPrintable(QStringLiteral("%1 threads, %2 after the first movie")
                                             .arg(threadCount())
                                             .arg(threadsAfterFirst)),
                              TimeoutMs);
}

ORBEL_TEST_MAIN(TestMovieSource)
#include "tst_moviesource.moc"
