// The mask tools in the real main window, as a user works with them:
// mouse and key events on the canvas and the tool buttons, each edit one
// undo point, and the masks kept through a save and a load.
#include "testsupport.h"
#include "editorsession.h"
#include "filedialoganswer.h"
#include "toolsfixture.h"
#include "widgetevents.h"
#include "xinput.h"

#include "GUI/buttonwidget.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "primitives/imagemask.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "theme.h"
#include "tools/imagemaskagent.h"
#include "tools/imagemasktool.h"
#include "tools/maskbezieragent.h"
#include "tools/maskbeziertool.h"
#include "tools/masknewagent.h"
#include "tools/masknewtool.h"
#include "tools/transformagent.h"
#include "tools/transformtool.h"
#include "tools/toolscontroller.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QUuid>

#include <cmath>

using namespace orbeltest;

namespace {

// Generous: the editor paints with a software GL under a sanitizer, beside
// other suites.
constexpr int WaitMs = 20000;

// A started editor in mask editing, its one slice over the whole frame:
// (u, v) and canvas coordinates agree.
struct MaskSession : EditorSession
{
    MaskSession()
    {
        tools()->panel()->modeToggle(false);
        started = started && QTest::qWaitFor([this] { return project()->editMode == 1; }, 20000);
    }

    // The slice now: an undo or a load makes it anew.
    Area *sliceNow() const { return qobject_cast<Area *>(project()->slices(true).value(0)); }
    const QList<VectorFigure> &figures() const { return sliceNow()->outFigures; }
    int undoPoints() const { return project()->history->count(); }
    void undo() { window->form()->actionUndo->trigger(); }
    void redo() { window->form()->actionRedo->trigger(); }

    void move(const QPoint &p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendMouse(canvas(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, modifiers);
    }
    void click(const QPoint &p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        move(p, modifiers);
        sendMouse(canvas(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, modifiers);
        sendMouse(canvas(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // The canvas painted once more, as after an edit.
    bool painted()
    {
        QSignalSpy paint(canvas(), &Canvas::endPaint);
        canvas()->update();
        return paint.wait(WaitMs);
    }
    // Saves, loads the file back and saves again: the two files' bytes.
    bool saveAndLoad(const TempFolder &folder, QByteArray *first, QByteArray *second)
    {
        const auto save = [&](const QString &name, QByteArray *bytes) {
            QFile file(folder.file(name));
            if (!project()->saveProject(&file, false) || !file.open(QIODevice::ReadOnly))
                return false;
            *bytes = file.readAll();
            return true;
        };
        return save(QStringLiteral("a.orb"), first) && project()->loadProject(folder.file(QStringLiteral("a.orb")), false)
            && save(QStringLiteral("b.orb"), second);
    }
};

const QList<QPointF> Triangle = {{0.3, 0.3}, {0.7, 0.3}, {0.5, 0.7}};

bool near(const QPointF &a, const QPointF &b, double tolerance = 0.003)
{
    return closeTo(a, b, tolerance);
}

// Where the hand of a user clicks, in the slice's (u, v): inside the slice,
// away from its outline and from one another.
const QList<QPointF> Places = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}, {0.5, 0.5}};

// xdotool's words for what a hand does on the canvas: "S+" and "S-" press
// and let go of Shift, "mN" moves the mouse to place N, "cN" clicks there,
// "dN" double-clicks, "jN" clicks with the mouse moving three pixels between
// press and release.
QStringList handOnCanvas(const MaskSession &s, const QString &script)
{
    QStringList words;
    const auto moveTo = [&](const QPoint &widget) {
        const QPoint p = s.canvas()->mapToGlobal(widget);
        words << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y());
    };
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("S+") || step == QLatin1String("S-")) {
            words << (step.endsWith(QLatin1Char('+')) ? QStringLiteral("keydown") : QStringLiteral("keyup"))
                  << QStringLiteral("shift");
            continue;
        }
        const QPoint place = s.at(Places.value(step.mid(1).toInt()));
        moveTo(place);
        if (step.startsWith(QLatin1Char('m'))) {
            continue;
        } else if (step.startsWith(QLatin1Char('c'))) {
            words << QStringLiteral("click") << QStringLiteral("1");
        } else if (step.startsWith(QLatin1Char('d'))) {
            words << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2") << QStringLiteral("1");
        } else {
            words << QStringLiteral("mousedown") << QStringLiteral("1");
            moveTo(place + QPoint(3, 2));
            words << QStringLiteral("mouseup") << QStringLiteral("1");
        }
    }
    return words;
}

// Whether the canvas shows the marker ring of a point being drawn around the
// widget pixel: some pixel of the ring in the colour of the selection.
bool markerShownAt(const MaskSession &s, const QPoint &widget)
{
    constexpr int Reach = 12;
    const QPoint corner = s.canvas()->mapToGlobal(widget - QPoint(Reach, Reach));
    const QImage shown =
        s.window->screen()->grabWindow(0, corner.x(), corner.y(), 2 * Reach + 1, 2 * Reach + 1).toImage();
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const double r = std::hypot(x - Reach, y - Reach);
            const QColor c = shown.pixelColor(x, y);
            if (r > 7 && r < 11 && std::abs(c.red() - themeSelected.red()) < 30
                && std::abs(c.green() - themeSelected.green()) < 30 && std::abs(c.blue() - themeSelected.blue()) < 30)
                return true;
        }
    }
    return false;
}

QString blackAndWhite(const TempFolder &folder)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 16; y < 48; ++y) {
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 0));
    }
    const QString path = folder.file(QStringLiteral("mask.png"));
    return picture.save(path) ? path : QString();
}

} // namespace

class TestMainWindowMasks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editToolMakesMovesInsertsAndDeletesPoints();
    void shiftClicksWhileTheKeyboardIsElsewhere();
    void shiftClicksAsAHandMakesThem_data();
    void shiftClicksAsAHandMakesThem();
    void doubleClickClosingInsideItsGestureTakesAnUndoPoint();
    void bezierHandles();
    void bitmapMaskHandles();
    void transformFramesTheMaskThroughItsUndoAndRedo_data();
    void transformFramesTheMaskThroughItsUndoAndRedo();
    void screenshot();
};

void TestMainWindowMasks::init()
{
    resetEditorState();
}

void TestMainWindowMasks::cleanup()
{
    resumeEventLoops();
}

void TestMainWindowMasks::editToolMakesMovesInsertsAndDeletesPoints()
{
    // Outlives the editor, whose autosave lock lies beside the saved file.
    TempFolder folder;
    MaskSession s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("MASKNEW")));
    int points = s.undoPoints();

    // Shift held, three clicks, Shift released: a mask of three corners.
    QTest::keyPress(s.canvas(), Qt::Key_Shift, Qt::ShiftModifier);
    for (const QPointF &p : Triangle)
        s.click(s.at(p), Qt::ShiftModifier);
    QTest::keyRelease(s.canvas(), Qt::Key_Shift, Qt::NoModifier);
    QCOMPARE(s.figures().size(), 1);
    ++points;
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points, WaitMs);
    s.undo();
    QTRY_VERIFY_WITH_TIMEOUT(s.figures().isEmpty(), WaitMs);
    s.redo();
    QTRY_COMPARE_WITH_TIMEOUT(s.figures().size(), 1, WaitMs);
    for (int i = 0; i < 3; ++i)
        QVERIFY(near(s.figures().first().path.at(i).position(), Triangle.at(i)));

    // A point dragged by the mouse. The clicks made it on whole pixels,
    // which may lie a fraction of a pixel off the triangle's corner.
    QVERIFY(s.painted());
    const QPointF clicked = s.figures().first().path.at(2).position();
    const QPoint top = s.at(clicked);
    s.drag(top, {QPoint(8, -8), QPoint(20, -30)}, Qt::AltModifier);
    const QPointF moved = s.followed(clicked, QPoint(20, -30));
    QVERIFY2(near(s.figures().first().path.at(2).position(), moved, 1e-6),
             pointsText(s.figures().first().path.at(2).position(), moved));
    ++points;
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points, WaitMs);

    // A point inserted on the bottom edge and dragged down. Press, drag and
    // release are one gesture, which the canvas keeps to one undo point.
    QVERIFY(s.painted());
    const QPoint onEdge = s.at({0.5, 0.3});
    s.move(onEdge);
    s.drag(onEdge, {QPoint(5, 5), QPoint(0, 40)}, Qt::AltModifier);
    QCOMPARE(s.figures().first().path.size(), 4);
    const QPointF inserted = s.figures().first().path.at(1).position();
    QVERIFY2(near(inserted, s.followed({0.5, 0.3}, QPoint(0, 40)), 0.003),
             pointsText(inserted, s.followed({0.5, 0.3}, QPoint(0, 40))));
    ++points;
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points, WaitMs);
    s.undo();
    QTRY_COMPARE_WITH_TIMEOUT(s.figures().first().path.size(), 3, WaitMs);

    // A click on an edge inserts a point where it stays.
    s.redo();
    QTRY_COMPARE_WITH_TIMEOUT(s.figures().first().path.size(), 4, WaitMs);
    QVERIFY(s.painted());
    const QPoint onSide = s.at({0.4, 0.5});
    s.click(onSide);
    QCOMPARE(s.figures().first().path.size(), 5);
    ++points;
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points, WaitMs);

    // The point selected and double-clicked: deleted.
    QVERIFY(s.painted());
    const QPoint point = s.at(inserted);
    s.click(point);
    doubleClick(s.canvas(), point);
    QCOMPARE(s.figures().first().path.size(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(s.undoPoints() > points, WaitMs);

    QByteArray saved, again;
    const QList<PathPoint> before = s.figures().first().path.toList();
    QVERIFY(s.saveAndLoad(folder, &saved, &again));
    QCOMPARE(again, saved);
    QCOMPARE(s.figures().size(), 1);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(s.figures().first().path.at(i).position(), before.at(i).position());
}

// Shift held while the keyboard's events go to another window: the mouse
// events still carry Shift. Three Shift+clicks make the mask's points, and
// the first mouse event without Shift closes it, one undo point.
void TestMainWindowMasks::shiftClicksWhileTheKeyboardIsElsewhere()
{
    MaskSession s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("MASKNEW")));
    QVERIFY(s.painted());
    const int points = s.undoPoints();
    for (const QPointF &p : Triangle)
        s.click(s.at(p), Qt::ShiftModifier);
    QVERIFY(s.figures().isEmpty());
    s.move(s.at({0.9, 0.9}));
    QCOMPARE(s.figures().size(), 1);
    QCOMPARE(s.figures().first().path.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(near(s.figures().first().path.at(i).position(), Triangle.at(i)));
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points + 1, WaitMs);

    // Shift released and a plain click at once: the mask is closed first,
    // and the click draws nothing.
    for (const QPointF &p : {QPointF(0.1, 0.1), QPointF(0.2, 0.1), QPointF(0.15, 0.2)})
        s.click(s.at(p), Qt::ShiftModifier);
    sendMouse(s.canvas(), QEvent::MouseButtonPress, s.at({0.9, 0.1}), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, s.at({0.9, 0.1}), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(s.figures().size(), 2);
    QCOMPARE(s.figures().at(1).path.size(), 3);
    QVERIFY(!s.tools()->activeTool() || !qobject_cast<MaskNewTool *>(s.tools()->activeTool())->agent()->isCreating());
}

void TestMainWindowMasks::shiftClicksAsAHandMakesThem_data()
{
    QTest::addColumn<QString>("drawing");
    // Points drawn and waiting for more once the drawing is done; 0 when
    // the drawing closes the mask itself.
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("closing");
    QTest::newRow("Shift held over the clicks") << "S+ c0 c1 c2 c3 S-" << 0 << "";
    QTest::newRow("Shift held, the hand moving in each click") << "S+ j0 j1 j2 j3 S-" << 0 << "";
    QTest::newRow("Shift pressed for each click, a Shift double-click closes")
        << "S+ c0 S- S+ c1 S- S+ c2 S-" << 3 << "S+ d3 S-";
    QTest::newRow("Shift pressed for each click, a plain double-click closes")
        << "S+ c0 S- S+ c1 S- S+ c2 S- S+ c3 S-" << 4 << "d4";
    QTest::newRow("Shift pressed for two clicks, then held over two")
        << "S+ c0 S- S+ c1 S-" << 2 << "S+ c2 c3 S-";
}

// Shift and the mouse as a hand uses them, through the X server: a mask of
// the four clicked places, one undo point, the view where it was. Points
// that wait for the mask's end show on the canvas.
void TestMainWindowMasks::shiftClicksAsAHandMakesThem()
{
    QFETCH(QString, drawing);
    QFETCH(int, waiting);
    QFETCH(QString, closing);
    // The two clicks of a double click stay one on a busy machine; clicks
    // on different places never make one.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(2000);
    const auto restoreInterval = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    MaskSession s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("MASKNEW")));
    // The window has the keyboard, as after a user's click on it.
    s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QVERIFY(s.painted());
    auto *agent = qobject_cast<MaskNewTool *>(s.tools()->activeTool())->agent();
    const int points = s.undoPoints();
    const QPointF offset(s.canvas()->offsetX, s.canvas()->offsetY);
    // The hand rests on the canvas first.
    QVERIFY(xdotool(handOnCanvas(s, QStringLiteral("m4"))));

    QVERIFY(xdotool(handOnCanvas(s, drawing)));
    if (waiting > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(agent->points().size(), waiting, WaitMs);
        QVERIFY(s.figures().isEmpty());
        QVERIFY(s.painted());
        for (int i = 0; i < waiting; ++i)
            QVERIFY2(markerShownAt(s, s.at(Places.at(i))), qPrintable(QStringLiteral("point %1").arg(i)));
        // Where no point or line of the drawing is.
        QVERIFY(!markerShownAt(s, s.at({0.5, 0.15})));
        QVERIFY(xdotool(handOnCanvas(s, closing)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.figures().size(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points + 1, WaitMs);
    QVERIFY(!agent->isCreating());
    const VectorFigure &mask = s.figures().first();
    QCOMPARE(mask.path.size(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(mask.path.at(i).position(), Places.at(i)), pointsText(mask.path.at(i).position(), Places.at(i)));
    QCOMPARE(QPointF(s.canvas()->offsetX, s.canvas()->offsetY), offset);
}

// The second press of a double click is a press the tool takes: the history
// is held from it to the release. The mask that the double click closes in
// between, its undo point asked for while the history was held, still gets
// one undo point, once the release has let the history go.
void TestMainWindowMasks::doubleClickClosingInsideItsGestureTakesAnUndoPoint()
{
    MaskSession s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("MASKNEW")));
    QVERIFY(s.painted());
    const int points = s.undoPoints();
    for (const QPointF &p : Triangle.mid(0, 2))
        s.click(s.at(p), Qt::ShiftModifier);
    const QPoint last = s.at(Triangle.at(2));
    s.click(last, Qt::ShiftModifier);
    sendMouse(s.canvas(), QEvent::MouseButtonPress, last, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    sendMouse(s.canvas(), QEvent::MouseButtonDblClick, last, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(s.figures().size(), 1);
    // The undo point the closing asked for comes while the press holds the
    // history.
    QCoreApplication::processEvents();
    QVERIFY(s.project()->history->isHeld());
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points + 1, WaitMs);
    QCOMPARE(s.figures().first().path.size(), 3);
}

// A corner made a bezier point by the tool's button, its handle dragged:
// one undo point for the drag, none for the type; both saved.
void TestMainWindowMasks::bezierHandles()
{
    TempFolder folder;
    MaskSession s;
    QVERIFY(s.started);
    s.sliceNow()->outFigures = {maskThrough(Triangle)};
    s.sliceNow()->invalidate();
    int points = s.undoPoints() + 1;
    HistoryStack::demandState();
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points, WaitMs);
    QVERIFY(s.painted());
    QVERIFY(s.clickTool(QStringLiteral("BEZIER")));
    auto *tool = qobject_cast<MaskBezierTool *>(s.tools()->activeTool());
    QVERIFY(tool);

    s.click(s.at(Triangle.at(2)));
    QTest::mouseClick(tool->typeButton(PathPoint::Bezier), Qt::LeftButton);
    QCOMPARE(s.figures().first().path.at(2).type, int(PathPoint::Bezier));
    QTRY_COMPARE_WITH_TIMEOUT(tool->agent()->handles().size(), 2, WaitMs);
    QCOMPARE(s.undoPoints(), points);

    const QPointF handleBefore = s.figures().first().path.at(2).outgoing();
    const QPointF otherHandle = s.figures().first().path.at(2).incoming();
    const QPoint handle = tool->agent()->handles().at(1).handlePos.toPoint();
    s.drag(handle, {QPoint(6, 6), QPoint(40, 30)});
    const QPointF handleAfter = s.figures().first().path.at(2).outgoing();
    QVERIFY(!near(handleAfter, handleBefore));
    // A bezier point's handles move apart.
    QCOMPARE(s.figures().first().path.at(2).incoming(), otherHandle);
    ++points;
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points, WaitMs);
    s.undo();
    QTRY_VERIFY_WITH_TIMEOUT(s.figures().first().path.at(2).outgoing() != handleAfter, WaitMs);
    s.redo();
    QTRY_COMPARE_WITH_TIMEOUT(s.figures().first().path.at(2).outgoing(), handleAfter, WaitMs);

    QByteArray saved, again;
    QVERIFY(s.saveAndLoad(folder, &saved, &again));
    QCOMPARE(again, saved);
    QCOMPARE(s.figures().first().path.at(2).type, int(PathPoint::Bezier));
    QCOMPARE(s.figures().first().path.at(2).outgoing(), handleAfter);
}

// A bitmap mask added from a file, moved by its body and stretched by its
// side handle; each an undo point; the project saves and loads it byte for
// byte.
void TestMainWindowMasks::bitmapMaskHandles()
{
    TempFolder folder;
    const QString picture = blackAndWhite(folder);
    QVERIFY(!picture.isEmpty());
    MaskSession s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("IMAGEMASK")));
    auto *tool = qobject_cast<ImageMaskTool *>(s.tools()->activeTool());
    QVERIFY(tool);
    int points = s.undoPoints();
    {
        FileDialogAnswer answer(picture);
        QTest::mouseClick(tool->addButton(), Qt::LeftButton);
    }
    QCOMPARE(s.sliceNow()->masks.size(), 1);
    ++points;
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points, WaitMs);
    const auto mask = [&s] { return s.sliceNow()->masks.value(0); };
    QVERIFY(mask()->textureId() != 0);

    QVERIFY(s.painted());
    const QPoint body = s.at({0.4, 0.6});
    s.drag(body, {QPoint(5, 0), QPoint(30, 0)});
    const double moveX = mask()->moveX->toDouble();
    QVERIFY(std::abs(moveX - (s.canvas()->toCanvas(QPointF(body + QPoint(30, 0))).x() - s.canvas()->toCanvas(body).x())) < 1e-9);
    QTRY_VERIFY_WITH_TIMEOUT(s.undoPoints() > points, WaitMs);
    points = s.undoPoints();

    const QPoint side = s.canvas()->toWidget(tool->agent()->handles().first().horizontalHandle).toPoint();
    s.drag(side, {QPoint(5, 0), QPoint(60, 0)});
    const double scaleX = mask()->scaleX->toDouble();
    QVERIFY(scaleX > 1.1);
    QTRY_VERIFY_WITH_TIMEOUT(s.undoPoints() > points, WaitMs);
    s.undo();
    QTRY_COMPARE_WITH_TIMEOUT(mask()->scaleX->toDouble(), 1.0, WaitMs);
    QCOMPARE(mask()->moveX->toDouble(), moveX);
    s.redo();
    QTRY_COMPARE_WITH_TIMEOUT(mask()->scaleX->toDouble(), scaleX, WaitMs);

    QByteArray saved, again;
    QVERIFY(s.saveAndLoad(folder, &saved, &again));
    QCOMPARE(again, saved);
    auto *loaded = qobject_cast<ImageMask *>(mask());
    QVERIFY(loaded);
    QCOMPARE(loaded->fileName->toString(), picture);
    QCOMPARE(loaded->scaleX->toDouble(), scaleX);
    QCOMPARE(loaded->maskSize(), QSize(64, 64));
}

void TestMainWindowMasks::transformFramesTheMaskThroughItsUndoAndRedo_data()
{
    QTest::addColumn<bool>("chosenInSliceEditing");
    QTest::newRow("Transform chosen in mask editing") << false;
    QTest::newRow("Transform chosen in slice editing, then mask editing") << true;
}

// A mask of four points made with Shift held over four clicks of the real
// mouse; the Transform tool (chosen in mask editing, or in slice editing
// before the switch to mask editing), Ctrl+A: the frame stands around the
// mask. Ctrl+Z takes the mask away: no frame is left, and a drag where it
// was leaves the slice where it is. Ctrl+Shift+Z brings the mask back: the
// frame stands around it again, a drag inside moves the mask's points and
// not the slice, and Ctrl+A frames the mask.
void TestMainWindowMasks::transformFramesTheMaskThroughItsUndoAndRedo()
{
    QFETCH(bool, chosenInSliceEditing);
    MaskSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    // A move of the whole slice would show.
    project->allowOutside = true;
    QVERIFY(s.clickTool(QStringLiteral("MASKNEW")));
    QVERIFY(s.painted());
    Canvas *canvas = s.canvas();
    const QPolygonF slice = s.sliceNow()->outputPolygon();
    const int points = s.undoPoints();
    QVERIFY(xdotool(handOnCanvas(s, QStringLiteral("S+ c0 c1 c2 c3 S-"))));
    QTRY_COMPARE_WITH_TIMEOUT(s.figures().size(), 1, WaitMs);
    QCOMPARE(s.figures().first().path.size(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(s.undoPoints(), points + 1, WaitMs);

    if (chosenInSliceEditing) {
        s.tools()->panel()->modeToggle(true);
        QTRY_COMPARE_WITH_TIMEOUT(project->editMode, 0, WaitMs);
        QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
        s.tools()->panel()->modeToggle(false);
        QTRY_COMPARE_WITH_TIMEOUT(project->editMode, 1, WaitMs);
    } else {
        QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    }
    auto *tool = qobject_cast<TransformTool *>(s.tools()->activeTool());
    QVERIFY(tool && tool->agent());
    const auto maskPoints = [&s] {
        QVector<QPointF> vertices;
        const Area *now = s.sliceNow();
        for (const PathPoint &p : now->outFigures.value(0).path)
            vertices << now->fromAreaCoords(p.position(), now->outputPolygon());
        return vertices;
    };
    // The frame drawn stands around the points; no frame for none.
    const auto frameAround = [&](const QVector<QPointF> &around, const char *when) {
        if (!s.painted() || !s.painted())
            return false;
        const QRectF expected = around.isEmpty() ? QRectF() : widgetBox(canvas, around);
        const QRectF frame = tool->agent()->frame();
        if (around.isEmpty() ? !(frame.width() > 0 && frame.height() > 0) : sameBox(frame, expected))
            return true;
        qWarning().noquote() << when << "- frame" << boxText(frame) << "expected" << boxText(expected);
        return false;
    };
    // Inside the frame, away from the pivot in its middle.
    const auto inside = [&] {
        const QRectF frame = tool->agent()->frame();
        return (frame.center() + QPointF(frame.width() / 4, 0)).toPoint();
    };
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+a")}));
    QVERIFY(frameAround(maskPoints(), "chosen"));
    const QPoint overTheMask = inside();

    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(s.figures().isEmpty(), WaitMs);
    QVERIFY(frameAround({}, "undone"));
    QVERIFY(s.handDrag(overTheMask, QPoint(-40, 30)));
    QCOMPARE(s.sliceNow()->outputPolygon(), slice);

    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+shift+z")}));
    QTRY_COMPARE_WITH_TIMEOUT(s.figures().size(), 1, WaitMs);
    const QVector<QPointF> start = maskPoints();
    QVERIFY(frameAround(start, "redone"));
    QVERIFY(s.handDrag(inside(), QPoint(-40, 30)));
    QCOMPARE(s.sliceNow()->outputPolygon(), slice);
    const QVector<QPointF> moved = maskPoints();
    const QPointF shift = moved.at(0) - start.at(0);
    QVERIFY(!shift.isNull());
    for (int i = 0; i < moved.size(); ++i)
        QVERIFY2(closeTo(moved.at(i) - start.at(i), shift, 1e-4), pointsText(moved.at(i) - start.at(i), shift));
    QVERIFY(frameAround(moved, "dragged"));
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+a")}));
    QVERIFY(frameAround(moved, "all chosen again"));
}

// Not a check: with ORBEL_SCREENSHOT_DIR set (scripts/screenshot-masks.sh),
// writes the main window with a slice cut by a bitmap mask whose handles
// the Bitmap tool shows (masks-bitmap.png), and with a bezier vector mask
// whose handle is being dragged (masks-bezier.png).
void TestMainWindowMasks::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    TempFolder pictures;
    QImage disc(200, 200, QImage::Format_RGB32);
    disc.fill(Qt::black);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(20, 20, 160, 160));
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(70, 70, 60, 60));
    }
    const QString discPath = pictures.file(QStringLiteral("ring.png"));
    QVERIFY(disc.save(discPath));

    MaskSession s;
    QVERIFY(s.started);
    s.window->resize(1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(s.canvas()->width() > 700, WaitMs);
    s.canvas()->fitToView();
    AreaSource *colour =
        s.context.sources->createAndLoad(AreaSource::COLOR_GEN, QUuid::createUuid().toString(), QVariant());
    for (Parameter *p : colour->parameters()) {
        if (p->name() == QLatin1String("Hue"))
            p->setValue(0.08);
        else if (p->name() == QLatin1String("Saturation"))
            p->setValue(0.7);
        else if (p->name() == QLatin1String("Brightness"))
            p->setValue(0.8);
    }
    s.sliceNow()->setSource(colour);
    s.sliceNow()->setOutputCornerValues(
        QPolygonF({QPointF(0.08, 0.92), QPointF(0.9, 0.88), QPointF(0.93, 0.08), QPointF(0.1, 0.12)}));

    QVERIFY(s.clickTool(QStringLiteral("IMAGEMASK")));
    auto *bitmap = qobject_cast<ImageMaskTool *>(s.tools()->activeTool());
    {
        FileDialogAnswer answer(discPath);
        QTest::mouseClick(bitmap->addButton(), Qt::LeftButton);
    }
    MaskBase *ring = s.sliceNow()->masks.value(0);
    QVERIFY(ring);
    ring->moveX->setValue(-0.12);
    ring->scaleX->setValue(0.62);
    ring->scaleY->setValue(0.62);
    ring->rotate->setValue(15.0);
    ring->updateTransform();
    bitmap->agent()->rebuildHandleSets();
    bitmap->agent()->currentIndex = 0;
    s.sliceNow()->invalidate();
    QVERIFY(shootWindow(s, folder + QStringLiteral("/masks-bitmap.png")));

    VectorFigure wave = maskThrough({{0.55, 0.25}, {0.85, 0.3}, {0.8, 0.75}, {0.6, 0.7}}, true);
    for (int k = 0; k < wave.path.size(); ++k)
        wave.setPointType(k, k % 2 ? PathPoint::Smooth : PathPoint::Linear);
    wave.setPointType(0, PathPoint::Bezier);
    s.sliceNow()->outFigures = {wave};
    s.sliceNow()->invalidate();
    QVERIFY(s.painted());
    QVERIFY(s.clickTool(QStringLiteral("BEZIER")));
    auto *bezier = qobject_cast<MaskBezierTool *>(s.tools()->activeTool());
    QTRY_VERIFY_WITH_TIMEOUT(bezier->agent()->handles().size() >= 4, WaitMs);
    const QPoint handle = bezier->agent()->handles().at(3).handlePos.toPoint();
    s.move(handle);
    sendMouse(s.canvas(), QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(s.canvas(), QEvent::MouseMove, handle + QPoint(30, 50), Qt::NoButton, Qt::LeftButton);
    QVERIFY(shootWindow(s, folder + QStringLiteral("/masks-bezier.png")));
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, handle + QPoint(30, 50), Qt::LeftButton, Qt::NoButton);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowMasks)
#include "tst_mainwindowmasks.moc"
