// The editor of a movie source and its transport pop-up, on real movies.
#include "GUI/buttonwidget.h"
#include "GUI/clikedlabel.h"
#include "GUI/iparameterwidget.h"
#include "GUI/movieparameterwidget.h"
#include "GUI/parametersview.h"
#include "GUI/simpleprogress.h"
#include "GUI/slider.h"
#include "GUI/timelinecontrolpopup.h"
#include "GUI/touchtimeline.h"
#include "movieclips.h"
#include "player/syncplayer.h"
#include "sources/movieparameter.h"
#include "sources/moviesource.h"
#include "sourcesfixture.h"
#include "testsupport.h"
#include "orbelresources.h"
#include "theme.h"
#include "utils/prompt.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>

using orbeltest::MovieClips;

namespace {

// Upper bound for every wait on decoding or playback in this file.
constexpr int TimeoutMs = 90000;
// Player and parameter times are in microseconds, so 2 * Second is two seconds.
constexpr qint64 Second = 1000000;

// A movie source in a GL context of the test's own, and its editor.
class EditorRun
{
public:
    // withGL false leaves the source without a GL context, so its preview is never made;
    // editorBeforeThePreview and editorInParametersView rely on that.
    explicit EditorRun(const QString &path, bool withGL = true)
    {
        movie = static_cast<MovieSource2 *>(fx.factory->createAndLoad(AreaSource::MOVIE, path, QVariant()));
        if (withGL)
            movie->initGL(gl.context());
    }
    // The editor is deleted here, before the fixture and GL context members are destroyed.
    ~EditorRun() { delete editor; }

    // Two stages, each bounded by TimeoutMs: the preview stops being pending, then the player
    // settles paused; && skips the second wait if the first fails.
    bool waitForPreview()
    {
        return QTest::qWaitFor([this] { return !movie->isPreviewPending(); }, TimeoutMs)
               && QTest::qWaitFor([this] { return movie->player()->isPaused(); }, TimeoutMs);
    }

    // The parameter's widget interface is unwrapped to the QWidget; the fixed 216 px width is the
    // one the preview and layout checks assume, and the pointer is kept for the destructor.
    MovieParameterWidget *makeEditor()
    {
        editor = static_cast<MovieParameterWidget *>(movie->movieParameter()->createWidget(nullptr)->widget());
        editor->resize(216, editor->height());
        editor->show();
        return editor;
    }

    orbeltest::GLTestContext gl;
    orbeltest::SourcesFixture fx;
    MovieSource2 *movie = nullptr;
    MovieParameterWidget *editor = nullptr;
};

} // namespace

class TestMovieParameterWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void editorBeforeThePreview();
    void editorShowsPreviewAndFacts();
    void progressFollowsThePlayTime();
    void playAndPauseButtons();
    void editorInParametersView();
    void popUpOpensUnderTheTimeCode();
    void popUpTransport();
    void popUpWithoutAMovie();
    void popUpVolumeOnlyWithSound();
    void popUpPlacement_data();
    void popUpPlacement();
    void screenshots();
};

// An empty path for the ramp clip means the clips could not be made, and every test below needs
// them.
void TestMovieParameterWidget::initTestCase()
{
    initOrbelResources();
    applyColorScheme(SchemeOriginal);
    QVERIFY2(!MovieClips::shared().ramp().isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
}

// Before any preview the time code and picture read Loading..., the overlay names only the file
// and the 4 px progress bar is empty.
void TestMovieParameterWidget::editorBeforeThePreview()
{
    EditorRun run(MovieClips::shared().ramp(), false);
    MovieParameterWidget *editor = run.makeEditor();
    QCOMPARE(editor->kind(), quint32(IParameterWidget::KIND_MOVIE));
    QCOMPARE(editor->objectName(), QStringLiteral("MovieParameterWidget"));
    QCOMPARE(editor->timecodeButton()->text(), QStringLiteral("Loading..."));
    QCOMPARE(editor->previewLabel()->text(), QStringLiteral("Loading..."));
    QCOMPARE(editor->overlay()->text(), QStringLiteral("ramp4.mp4"));
    QCOMPARE(editor->progress()->height(), 4);
    QCOMPARE(editor->progress()->progress, 0.0);
    QVERIFY(run.movie->movieParameter()->editorMade());
}

void TestMovieParameterWidget::editorShowsPreviewAndFacts()
{
    EditorRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    MovieParameterWidget *editor = run.makeEditor();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    // 196 x 147 fitted into 216 x 151.
    QCOMPARE(editor->previewLabel()->pixmap(Qt::ReturnByValue).size(), QSize(201, 151));
    // The editor's height is fixed at the preview's height plus 106 px of controls.
    QCOMPARE(editor->minimumHeight(), editor->previewLabel()->height() + 106);
    QCOMPARE(editor->maximumHeight(), editor->minimumHeight());
    QCOMPARE(editor->overlay()->geometry(), editor->previewLabel()->geometry());
    QCOMPARE(editor->overlay()->text(),
             QStringLiteral("ramp4.mp4\nDuration: 00:00:04\nH264 - MPEG-4 AVC (part 10) 64x48 25.00 fps"));
    QCOMPARE(editor->popup()->source(), run.movie);
    // Wider: the overlay still covers the picture.
    editor->resize(300, editor->height());
    QCOMPARE(editor->overlay()->geometry(), editor->previewLabel()->geometry());
}

void TestMovieParameterWidget::progressFollowsThePlayTime()
{
    EditorRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    MovieParameterWidget *editor = run.makeEditor();
    // A seek to 2 s of the 4 s clip puts the bar near 50 percent.
    run.movie->player()->seek(2 * Second);
    editor->setTimecode(run.movie->timecode());
    QCOMPARE(editor->timecodeButton()->text(), QStringLiteral("00:00:02"));
    QVERIFY2(qAbs(editor->progress()->progress - 50.0) < 1.0, QByteArray::number(editor->progress()->progress));

    // The time code follows the movie as it plays.
    run.movie->start();
    QTRY_VERIFY_WITH_TIMEOUT(editor->timecodeButton()->text() == QStringLiteral("00:00:03"), TimeoutMs);

    // Without a player the bar is empty.
    run.movie->unload();
    editor->setTimecode(run.movie->timecode());
    QCOMPARE(editor->progress()->progress, 0.0);
    QCOMPARE(editor->timecodeButton()->text(), QStringLiteral("Loading..."));
}

void TestMovieParameterWidget::playAndPauseButtons()
{
    EditorRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    MovieParameterWidget *editor = run.makeEditor();
    editor->playButton()->click();
    // A start asked for while the movie goes back to its beginning after the
    // preview is carried out once the beginning's picture is shown; the
    // player plays meanwhile for that standing seek.
    QTRY_VERIFY_WITH_TIMEOUT(run.movie->isPlaying() && run.movie->resumePosition() == -1, TimeoutMs);
    // Play while playing does nothing: the resume position stays unset.
    editor->playButton()->click();
    QCOMPARE(run.movie->resumePosition(), -1);
    editor->pauseButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!run.movie->isPlaying(), TimeoutMs);
    // A pause while already paused must not move the playing time.
    const qint64 standing = run.movie->player()->time();
    editor->pauseButton()->click();
    QCOMPARE(run.movie->player()->time(), standing);
    QVERIFY(!run.movie->isPlaying());

    // Change asks for another movie; cancelled, nothing changes.
    Prompt::setDialogFunction([](QDialog *) { return int(QDialog::Rejected); });
    editor->changeButton()->click();
    // The dialog function is reset so later tests get normal prompts; one movie source remains, so
    // the rejected change added none.
    Prompt::setDialogFunction(nullptr);
    QCOMPARE(run.fx.factory->sources(AreaSource::MOVIE).size(), 1);
}

// A movie source's parameters give four editors in the view, the movie editor first.
void TestMovieParameterWidget::editorInParametersView()
{
    EditorRun run(MovieClips::shared().ramp(), false);
    ParametersView view;
    view.setParameters(run.movie->parameters());
    QCOMPARE(view.editors().size(), 4);
    QCOMPARE(view.editors().first()->kind(), quint32(IParameterWidget::KIND_MOVIE));
}

void TestMovieParameterWidget::popUpOpensUnderTheTimeCode()
{
    EditorRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    // In and out points of 1 s and 3 s must show as the popup time line's selection.
    run.movie->movieParameter()->setInPoint(Second);
    run.movie->movieParameter()->setOutPoint(3 * Second);
    MovieParameterWidget *editor = run.makeEditor();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    QTest::mouseClick(editor->timecodeButton(), Qt::LeftButton);
    TimeLineControlPopup *popup = editor->popup();
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), TimeoutMs);
    QVERIFY(popup->windowFlags() & Qt::Popup);
    // The popup opens with its top-left at the time code button's bottom-left row, height - 1.
    const QPoint anchor = editor->timecodeButton()->mapToGlobal(QPoint(0, editor->timecodeButton()->height() - 1));
    QCOMPARE(popup->pos(), anchor);
    QCOMPARE(popup->timeLine()->selectionStart(), Second);
    QCOMPARE(popup->timeLine()->selectionEnd(), 3 * Second);
    QVERIFY(!popup->playButton()->image().isNull());
    QCOMPARE(popup->playButton()->image(), QImage(QStringLiteral(":/img/images/play.png")));
    // The ramp clip has no sound, so the volume slider stays hidden.
    QVERIFY(!popup->volumeSlider()->isVisible());
    popup->close();

    // The picture opens it too.
    QTest::mouseClick(editor->overlay(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), TimeoutMs);
    popup->close();
}

void TestMovieParameterWidget::popUpTransport()
{
    EditorRun run(MovieClips::shared().ramp());
    QVERIFY(run.waitForPreview());
    TimeLineControlPopup popup;
    popup.setSource(run.movie);
    SyncPlayer *player = run.movie->player();
    MovieParameter *parameter = run.movie->movieParameter();

    // From 1 s previous lands on 0, and two nexts from there land on 2 s.
    player->seek(Second);
    popup.prevClicked();
    QCOMPARE(player->time(), 0);
    popup.nextClicked();
    popup.nextClicked();
    QCOMPARE(player->time(), 2 * Second);

    // A loop begin after the out point: the time line swaps its ends, the
    // in point becomes the old out point and the out point stays.
    parameter->setOutPoint(Second);
    popup.timeLine()->setSelectionStart(0);
    popup.timeLine()->setSelectionEnd(Second);
    popup.beginLoopClicked();
    QCOMPARE(popup.timeLine()->selectionStart(), Second);
    QCOMPARE(popup.timeLine()->selectionEnd(), 2 * Second);
    QCOMPARE(parameter->inPoint(), Second);
    QCOMPARE(parameter->outPoint(), Second);
    QCOMPARE(player->startTime(), Second);
    // Next moves from 2 s to 3 s, and end loop takes that as the out point and the player's stop
    // time.
    popup.nextClicked();
    popup.endLoopClicked();
    QCOMPARE(parameter->outPoint(), 3 * Second);
    QCOMPARE(player->stopTime(), 3 * Second);

    // Begin goes to the in point, 1 s, set by the swapped loop above.
    popup.beginClicked();
    QCOMPARE(player->time(), Second);

    // Play and pause also switch the button image between the pause and play pictures.
    popup.togglePlayClicked();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), TimeoutMs);
    QCOMPARE(popup.playButton()->image(), QImage(QStringLiteral(":/img/images/pause.png")));
    popup.togglePlayClicked();
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), TimeoutMs);
    QCOMPARE(popup.playButton()->image(), QImage(QStringLiteral(":/img/images/play.png")));
}

// Without a source, popup does not show, all six named buttons exist, and every transport action
// does nothing and keeps the source null.
void TestMovieParameterWidget::popUpWithoutAMovie()
{
    TimeLineControlPopup popup;
    QPushButton anchor;
    popup.popup(&anchor, false);
    QVERIFY(!popup.isVisible());
    popup.setSource(nullptr);
    for (const char *name : {"beginLoop", "endLoop", "toBegin", "previous", "playPause", "next"})
        QVERIFY2(popup.button(QLatin1String(name)), name);
    popup.nextClicked();
    popup.prevClicked();
    popup.beginClicked();
    popup.togglePlayClicked();
    popup.beginLoopClicked();
    popup.endLoopClicked();
    QCOMPARE(popup.source(), static_cast<MovieSource2 *>(nullptr));
}

void TestMovieParameterWidget::popUpVolumeOnlyWithSound()
{
    EditorRun run(MovieClips::shared().withSound());
    QVERIFY(run.waitForPreview());
    QVERIFY(run.movie->player()->hasAudio());
    // The volume set on the parameter, 70, is what the slider shows once the popup has the source.
    run.movie->movieParameter()->setVolume(70);
    TimeLineControlPopup popup;
    popup.setSource(run.movie);
    QVERIFY(!popup.volumeSlider()->isHidden());
    QCOMPARE(popup.volumeSlider()->value(), 70.0f);
    QSignalSpy volume(run.movie->movieParameter(), &MovieParameter::volumeChanged);
    // setValue alone does not reach the parameter; the value_change signal carries the new 30 to
    // it, with one volumeChanged.
    popup.volumeSlider()->setValue(30);
    emit popup.volumeSlider()->value_change(popup.volumeSlider());
    QCOMPARE(volume.count(), 1);
    QCOMPARE(run.movie->movieParameter()->volume(), 30.0f);
}

// Worked rows for a 600 px popup: centred at 700 with width 101 gives 700 + 50 - 300 = 450; at
// 1800 it would end at 2150, so x clamps to right() 1919 - 600 = 1319; on the second screen 1930 +
// 30 - 300 clamps to its left, 1920. y is unchanged in every row.
void TestMovieParameterWidget::popUpPlacement_data()
{
    QTest::addColumn<QPoint>("bottomLeft");
    QTest::addColumn<int>("anchorWidth");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("placed");
    const QRect first(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    QTest::newRow("under the left edge") << QPoint(300, 200) << 100 << false << first << QPoint(300, 200);
    QTest::newRow("centred") << QPoint(700, 200) << 101 << true << first << QPoint(450, 200);
    QTest::newRow("near the right edge") << QPoint(1800, 500) << 100 << true << first << QPoint(1319, 500);
    QTest::newRow("left edge of a second screen") << QPoint(1930, 40) << 60 << true << second << QPoint(1920, 40);
}

// placement is static, so it is checked on plain numbers without showing anything.
void TestMovieParameterWidget::popUpPlacement()
{
    QFETCH(QPoint, bottomLeft);
    QFETCH(int, anchorWidth);
    QFETCH(bool, centred);
    QFETCH(QRect, screen);
    QFETCH(QPoint, placed);
    QCOMPARE(TimeLineControlPopup::placement(bottomLeft, anchorWidth, 600, centred, screen), placed);
}

// Not a check: scripts/screenshot-movieparameter.sh names the folder.
void TestMovieParameterWidget::screenshots()
{
    // Unset, the test is skipped, so normal runs write no files.
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    QVERIFY(QDir().mkpath(folder));
    // Ten seconds: the ruler's ticks come every 2.5 s.
    EditorRun run(MovieClips::shared().pattern(10));
    QVERIFY(run.waitForPreview());
    // A 2 s to 8 s loop with the play head at 5 s gives the pictures a selection and a marked
    // position.
    run.movie->movieParameter()->setInPoint(2 * Second);
    run.movie->movieParameter()->setOutPoint(8 * Second);
    run.movie->player()->seek(5 * Second);
    QWidget window;
    window.setAutoFillBackground(true);
    auto *view = new ParametersView(&window);
    view->setParameters(run.movie->parameters());
    window.resize(260, view->height());
    view->resize(260, view->height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The view's first editor is the movie editor, as editorInParametersView checks.
    auto *editor = static_cast<MovieParameterWidget *>(view->editors().first()->widget());
    editor->setTimecode(run.movie->timecode());
    const QString editorFile = QDir(folder).filePath(QStringLiteral("movie-editor.png"));
    QVERIFY(window.grab().save(editorFile));

    editor->openPopUp();
    TimeLineControlPopup *popup = editor->popup();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // The time line is brought up to the player's position before the grab.
    popup->timeLine()->updatePosition();
    const QString popupFile = QDir(folder).filePath(QStringLiteral("movie-popup.png"));
    QVERIFY(popup->grab().save(popupFile));
    qInfo() << "wrote" << editorFile << popupFile;
}

ORBEL_TEST_MAIN(TestMovieParameterWidget)
#include "tst_movieparameterwidget.moc"
