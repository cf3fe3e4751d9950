// The media manager beside the editor's canvas, opened and closed with the
// keys a user presses: the canvas goes on painting whatever windows with
// GL previews come and go next to it.
#include "editorsession.h"
#include "movieclips.h"
#include "outputcapture.h"
#include "testsupport.h"

#include "GUI/parametersview.h"
#include "GUI/playlistitem.h"
#include "GUI/playlistwidget.h"
#include "canvas.h"
#include "mainwindow.h"
#include "previewrender.h"
#include "primitives/area.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/imagesource.h"
#include "sources/sourcesfactory.h"
#include "sources/mediamanagerform.h"
#include "sources/mediaitem.h"
#include "sources/qmleditorsource.h"
#include "sources/videomediaitemwidget.h"

#include <QFile>
#include <QScreen>
#include <QSignalSpy>

using namespace orbeltest;

namespace {

bool near(QRgb c, const QColor &wanted, int tolerance = 40)
{
    return qAbs(qRed(c) - wanted.red()) <= tolerance && qAbs(qGreen(c) - wanted.green()) <= tolerance
           && qAbs(qBlue(c) - wanted.blue()) <= tolerance;
}

} // namespace

class TestMainWindowMediaManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void canvasPaintsOnBesideTheManager();
    void nextShowsTheNextItemOnTheSlice();
    void slicePanelFollowsThePlaylist();
    void sketchThumbnailShowsItsPicture_data();
    void sketchThumbnailShowsItsPicture();
};

void TestMainWindowMediaManager::init()
{
    resetEditorState();
}

void TestMainWindowMediaManager::cleanup()
{
    resumeEventLoops();
}

// The slice shows a picture; F8 opens the manager with its preview of it,
// F8 in the manager closes it again. Before, the first preview made Qt give
// the main window's widgets native windows that covered the canvas: it
// stayed black, even after the manager had closed.
void TestMainWindowMediaManager::canvasPaintsOnBesideTheManager()
{
    EditorSession session;
    QVERIFY(session.started);
    TempFolder folder;
    const QColor colour(40, 200, 120);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = folder.file(QStringLiteral("green.png"));
    QVERIFY(picture.save(path));
    session.canvas()->selectAreas({session.slice});
    QVERIFY(addImageSource(path, &session.context, true));

    Canvas *canvas = session.canvas();
    MainWindow *window = session.window.get();
    // The main window takes the left part of the screen, which leaves room
    // beside it for the manager.
    const QRect screen = window->screen()->availableGeometry();
    const QSize smaller(screen.width() * 2 / 5, screen.height() * 3 / 4);
    window->setGeometry(QRect(screen.topLeft(), smaller));
    QTRY_COMPARE(window->size(), smaller);
    // A point of the slice, a quarter of the frame in from its top left.
    const QPoint inWindow = canvas->mapTo(window, session.at(QPointF(0.25, 0.75)));
    QSignalSpy painted(canvas, &Canvas::endPaint);
    const auto canvasShowsThePicture = [&] {
        canvas->requestRepaint();
        if (!painted.wait(20000))
            return false;
        QCoreApplication::processEvents();
        const QImage shown = grabWindow(window->windowHandle());
        return !shown.isNull() && near(shown.pixel(inWindow), colour);
    };
    bool seen = false;
    QTRY_VERIFY(seen || (seen = canvasShowsThePicture()));

    QTest::keyClick(window, Qt::Key_F8);
    MediaManagerForm *manager = session.context.mediaManager;
    QVERIFY(manager->isVisible());
    // Beside the main window, where it covers none of the canvas.
    manager->move(screen.right() - manager->frameGeometry().width(), screen.top());
    QVERIFY(QTest::qWaitForWindowExposed(manager));
    QVERIFY(!manager->frameGeometry().intersects(window->frameGeometry()));
    QCOMPARE(manager->mediaItems().size(), 1);
    PreviewRender *preview = manager->mediaItems().begin().value()->widget->preview();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    seen = false;
    QTRY_VERIFY(seen || (seen = canvasShowsThePicture()));
    // The room beside the panels is painted, not left black.
    {
        const QImage shown = grabWindow(manager->windowHandle());
        const QRect room(shown.width() - 40, shown.height() - 40, 30, 30);
        int painted = 0;
        for (int y = room.top(); y <= room.bottom(); ++y) {
            for (int x = room.left(); x <= room.right(); ++x)
                painted += QColor(shown.pixel(x, y)) != QColor(Qt::black);
        }
        QVERIFY2(painted > room.width() * room.height() / 2, QByteArray::number(painted));
    }
    // The manager as the X server shows it, for scripts/screenshot-mediamanager.sh.
    const QString shots = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QVERIFY(grabWindow(manager->windowHandle()).save(shots + QStringLiteral("/media-manager-editor.png")));
    }

    QTest::keyClick(manager, Qt::Key_F8);
    QVERIFY(!manager->isVisible());
    seen = false;
    QTRY_VERIFY(seen || (seen = canvasShowsThePicture()));
}

// A playing QML sketch (blue) and a picture (red) in the slice's playlist:
// the manager's Next button shows the picture on the canvas, and Next again
// the sketch.
void TestMainWindowMediaManager::nextShowsTheNextItemOnTheSlice()
{
    EditorSession session;
    QVERIFY(session.started);
    TempFolder folder;
    const QString sketch = folder.file(QStringLiteral("Blue.qml"));
    {
        QFile file(sketch);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick 2.12\nRectangle { width: 64; height: 48; color: \"#0000ff\" }\n");
    }
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = folder.file(QStringLiteral("red.png"));
    QVERIFY(picture.save(path));
    SourcesFactory *factory = session.context.sources;
    AreaSource *qml = factory->createAndLoad(AreaSource::QML_EDITOR, sketch, QVariant());
    AreaSource *image = factory->createAndLoad(AreaSource::IMAGE, path, QVariant());
    auto *playlist = new AreaSourcesGroup(&session.context, QStringLiteral("{sketch then picture}"));
    playlist->addSource(qml);
    playlist->addSource(image);
    session.slice->setSource(playlist);
    // What binding through the editor announces: the manager lists it.
    emit session.project()->areasChanged();
    playlist->start();

    Canvas *canvas = session.canvas();
    MainWindow *window = session.window.get();
    const QPoint inWindow = canvas->mapTo(window, session.at(QPointF(0.5, 0.5)));
    QSignalSpy painted(canvas, &Canvas::endPaint);
    const auto canvasShows = [&](const QColor &colour) {
        canvas->requestRepaint();
        if (!painted.wait(20000))
            return false;
        QCoreApplication::processEvents();
        const QImage shown = grabWindow(window->windowHandle());
        return !shown.isNull() && near(shown.pixel(inWindow), colour);
    };
    // What the window shows with no repaint asked for here: the switch
    // itself must bring the new item to the screen.
    const auto screenShows = [&](const QColor &colour) {
        const QImage shown = grabWindow(window->windowHandle());
        return !shown.isNull() && near(shown.pixel(inWindow), colour);
    };
    bool seen = false;
    QTRY_VERIFY_WITH_TIMEOUT(seen || (seen = canvasShows(Qt::blue)), 60000);

    QTest::keyClick(window, Qt::Key_F8);
    MediaManagerForm *manager = session.context.mediaManager;
    QVERIFY(manager->isVisible());
    auto *next = manager->findChild<QWidget *>(QStringLiteral("nextAllButton"));
    QVERIFY(next);
    QCOMPARE(manager->mediaItems().size(), 1);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(playlist->currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(screenShows(Qt::red), 20000);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(playlist->currentIndex(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(screenShows(Qt::blue), 20000);
    QTest::keyClick(manager, Qt::Key_F8);
}

// Two clips in the current slice's playlist: after Next, and after the
// playlist moves on by itself, the slice's parameters show the clip the
// playlist is on, not the one before.
void TestMainWindowMediaManager::slicePanelFollowsThePlaylist()
{
    EditorSession session;
    QVERIFY(session.started);
    SourcesFactory *factory = session.context.sources;
    AreaSource *first =
        factory->createAndLoad(AreaSource::MOVIE, MovieClips::shared().colour(QStringLiteral("red"), 1), QVariant());
    AreaSource *second =
        factory->createAndLoad(AreaSource::MOVIE, MovieClips::shared().colour(QStringLiteral("blue"), 1), QVariant());
    QVERIFY(first && second && first != second);
    auto *playlist = new AreaSourcesGroup(&session.context, QStringLiteral("{two clips}"));
    playlist->addSource(first);
    playlist->addSource(second);
    session.slice->setSource(playlist);
    emit session.project()->areasChanged();
    session.context.toolsFocusChanged();

    // Whether a parameters view of the main window (the manager's panels
    // aside) shows the source's parameters.
    const auto shown = [&](AreaSource *source) {
        const QList<Parameter *> own = source->parameters();
        for (ParametersView *view : session.window->findChildren<ParametersView *>()) {
            if (session.context.mediaManager && session.context.mediaManager->isAncestorOf(view))
                continue;
            for (Parameter *p : view->parameters()) {
                if (own.contains(p))
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(first), 20000);

    QTest::keyClick(session.window.get(), Qt::Key_F8);
    MediaManagerForm *manager = session.context.mediaManager;
    QCOMPARE(manager->mediaItems().size(), 1);
    QTest::mouseClick(manager->findChild<QWidget *>(QStringLiteral("nextAllButton")), Qt::LeftButton);
    QCOMPARE(playlist->currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(shown(second) && !shown(first), 20000);

    // Played to its end, the second clip hands over to the first.
    playlist->start();
    QTRY_VERIFY_WITH_TIMEOUT(playlist->currentIndex() == 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(shown(first) && !shown(second), 20000);
    playlist->stop();
    QTest::keyClick(manager, Qt::Key_F8);
}


void TestMainWindowMediaManager::sketchThumbnailShowsItsPicture_data()
{
    QTest::addColumn<bool>("managerFirst");
    QTest::newRow("manager open while the sketch starts") << true;
    QTest::newRow("manager opened after") << false;
}

// A sketch of two halves, orange over blue, bound to the slice: its item in
// the manager shows that picture, upright, once the sketch renders.
void TestMainWindowMediaManager::sketchThumbnailShowsItsPicture()
{
    QFETCH(bool, managerFirst);
    EditorSession session;
    QVERIFY(session.started);
    TempFolder folder;
    const QString sketch = folder.file(QStringLiteral("Halves.qml"));
    {
        QFile file(sketch);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick 2.12\n"
                   "Rectangle { width: 64; height: 48; color: \"#2040e0\"\n"
                   "  Rectangle { width: parent.width; height: parent.height / 2; color: \"#e08020\" } }\n");
    }
    MainWindow *window = session.window.get();
    const auto openManager = [&] {
        QTest::keyClick(window, Qt::Key_F8);
        return session.context.mediaManager && session.context.mediaManager->isVisible();
    };
    if (managerFirst)
        QVERIFY(openManager());
    session.canvas()->selectAreas({session.slice});
    auto *qml = qobject_cast<QMLEditorSource *>(addQmlSource(&session.context, sketch, true));
    QVERIFY(qml);
    QTRY_VERIFY_WITH_TIMEOUT(qml->renderedFrames() > 0, 60000);
    if (!managerFirst)
        QVERIFY(openManager());
    MediaManagerForm *manager = session.context.mediaManager;
    QVERIFY(QTest::qWaitForWindowExposed(manager));

    // The sketch's item in the slice's panel.
    const auto sketchItem = [&]() -> PlaylistItem * {
        for (MediaItem *media : manager->mediaItems()) {
            if (!media->widget)
                continue;
            for (PlaylistItem *item : media->widget->playlistWidget()->items()) {
                if (item->source == qml && item->isVisible())
                    return item;
            }
        }
        return nullptr;
    };
    PlaylistItem *item = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (item = sketchItem()) != nullptr; }, 60000));
    // The thumbnail's upper and lower quarters as the screen shows them.
    QRgb upper = 0;
    QRgb lower = 0;
    const auto thumbnailShowsTheSketch = [&] {
        const QPoint at = item->mapToGlobal(QPoint(0, 0));
        const QImage shown = manager->screen()->grabWindow(0, at.x(), at.y(), 46, 46).toImage();
        upper = shown.pixel(23, 12);
        lower = shown.pixel(23, 34);
        return near(upper, QColor(0xe0, 0x80, 0x20), 24) && near(lower, QColor(0x20, 0x40, 0xe0), 24);
    };
    QVERIFY2(QTest::qWaitFor(thumbnailShowsTheSketch, 60000),
             qPrintable(QColor(upper).name() + QLatin1Char(' ') + QColor(lower).name()));
    // For scripts/screenshot-mediamanager.sh.
    const QString shots = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        QVERIFY(grabWindow(manager->windowHandle()).save(shots + QStringLiteral("/media-manager-sketch.png")));
    QTest::keyClick(manager, Qt::Key_F8);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowMediaManager)
#include "tst_mainwindowmediamanager.moc"
