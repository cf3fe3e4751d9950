// The main window's canvas with its editing tools, as a user works with
// them: synthetic mouse and key events on the real window.
#include "shownmedium.h"
#include "testsupport.h"
#include "projectfixture.h"
#include "toolsfixture.h"
#include "editorsession.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/parametersview.h"
#include "GUI/sliderbase.h"
#include "GUI/iparameterwidget.h"
#include "canvas.h"
#include "editorwindow.h"
#include "history.h"
#include "primitives/area.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "tools/basetool.h"
#include "tools/toolscontroller.h"
#include "tools/transformagent.h"
#include "tools/transformtool.h"
#include "tools/linewarpagent.h"
#include "tools/rectwarpagent.h"
#include "tools/warptool.h"
#include "theme.h"
#include "ui_mainwindow.h"

#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QSignalSpy>
#include <QUuid>

#include <cmath>

using namespace orbeltest;

namespace {

bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return closeTo(a, b, tolerance);
}

using Session = EditorSession;

} // namespace

class TestMainWindowCanvas : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dragHoldsSnapsAndUndoes();
    void arrowKeysNudgeTheSelection();
    void ctrlBypassesTheToolAndLockedSlicesStay();
    void transformTurnsAndScalesTwoSlices();
    void colorToolEditsReachTheRenderState();
    void droppedFilesOpen();
    void warpToolBendsTheSliceOnScreen();
    void screenshot();
    void screenshotWarp();
};

void TestMainWindowCanvas::init()
{
    resetEditorState();
}

void TestMainWindowCanvas::cleanup()
{
    resumeEventLoops();
}

// The corner starts on a frame corner, a snap target: a first step within
// 8 pixels keeps it there; beyond 10 pixels it is under the cursor again;
// brought back within 8 pixels it lands exactly on the frame corner again.
// One drag, one undo point; undo brings the corner back.
void TestMainWindowCanvas::dragHoldsSnapsAndUndoes()
{
    Session s;
    QVERIFY(s.started);
    QCOMPARE(s.tools()->activeTool()->id(), QStringLiteral("SELECT"));
    const QPointF topLeft(0, 1);
    const QPoint start = s.at(topLeft);
    HistoryStack *history = s.project()->history;
    const int points = history->count();

    s.drag(start, {QPoint(3, 3), QPoint(40, 30)});
    const QPointF moved = s.followed(topLeft, QPoint(40, 30));
    QVERIFY2(near(s.corner(s.slice, 0), moved, 1e-6), pointsText(s.corner(s.slice, 0), moved));
    QTRY_COMPARE(history->count(), points + 1);

    // The snap is looked for at each step from where the corner is.
    s.drag(s.at(moved), {start - s.at(moved) + QPoint(5, 2), start - s.at(moved) + QPoint(6, 2)});
    QCOMPARE(s.corner(s.slice, 0), topLeft);
    QTRY_COMPARE(history->count(), points + 2);

    s.window->form()->actionUndo->trigger();
    QTRY_VERIFY(near(s.corner(s.project()->slices(true).value(0), 0), moved, 1e-6));
    s.window->form()->actionUndo->trigger();
    QTRY_COMPARE(s.corner(s.project()->slices(true).value(0), 0), topLeft);
}

void TestMainWindowCanvas::arrowKeysNudgeTheSelection()
{
    Session s;
    QVERIFY(s.started);
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.25, 0.75), QPointF(0.75, 0.75), QPointF(0.75, 0.25),
                                              QPointF(0.25, 0.25)}));
    s.canvas()->updateItems(false);
    Canvas *canvas = s.canvas();
    // A click on two corners (Shift adds the second).
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, s.at(QPointF(0.25, 0.75)));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, s.at(QPointF(0.75, 0.75)));
    QCOMPARE(canvas->selectedPoints().size(), 2);
    const double pixel = 1 / std::max(canvas->scaleX, -canvas->scaleY);
    QTest::keyClick(canvas, Qt::Key_Down);
    QTest::keyClick(canvas, Qt::Key_Left, Qt::ShiftModifier);
    const QPointF shift(-8 * pixel, -pixel);
    QVERIFY(near(s.corner(s.slice, 0), QPointF(0.25, 0.75) + shift, 1e-6));
    QVERIFY(near(s.corner(s.slice, 1), QPointF(0.75, 0.75) + shift, 1e-6));
    QVERIFY(near(s.corner(s.slice, 2), QPointF(0.75, 0.25), 1e-6));
}

// The Transform tool takes presses inside its frame and moves the points;
// with Ctrl the press is the canvas's, which pans the view (its own point
// handles are off meanwhile). A locked slice's corners stay whatever the
// tool.
void TestMainWindowCanvas::ctrlBypassesTheToolAndLockedSlicesStay()
{
    Session s;
    QVERIFY(s.started);
    Canvas *canvas = s.canvas();
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.25, 0.75), QPointF(0.75, 0.75), QPointF(0.75, 0.25),
                                              QPointF(0.25, 0.25)}));
    canvas->updateItems(false);
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    const QPointF inside(0.4, 0.4);
    s.drag(s.at(inside), {QPoint(-20, 0), QPoint(-30, -20)});
    const QPointF moved = s.followed(QPointF(0.75, 0.25), QPoint(-30, -20));
    QVERIFY2(near(s.corner(s.slice, 2), moved, 1e-6), pointsText(s.corner(s.slice, 2), moved));

    const QPolygonF before = s.slice->outputPolygon();
    const double offsetX = canvas->offsetX;
    s.drag(s.at(inside), {QPoint(-20, 0), QPoint(-30, -20)}, Qt::ControlModifier);
    QCOMPARE(s.slice->outputPolygon(), before);
    QCOMPARE(canvas->offsetX, offsetX - 30);

    s.window->form()->actionLock->trigger();
    QTRY_VERIFY(s.slice->locked);
    s.drag(s.at(inside), {QPoint(40, 40)});
    QCOMPARE(s.slice->outputPolygon(), before);
    QVERIFY(s.clickTool(QStringLiteral("SELECT")));
    s.drag(s.at(moved), {QPoint(40, 40)}, Qt::AltModifier);
    canvas->selectAll();
    s.drag(s.at(moved), {QPoint(40, 40)}, Qt::AltModifier);
    QCOMPARE(s.slice->outputPolygon(), before);
}

// Two slices selected, the Transform tool current: a quarter turn of a
// rotation handle turns all eight corners about the frame's centre; the
// right side handle dragged out by half the distance to the centre scales
// them by 1.5 about it.
void TestMainWindowCanvas::transformTurnsAndScalesTwoSlices()
{
    Session s;
    QVERIFY(s.started);
    Project *project = s.project();
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.2, 0.6), QPointF(0.45, 0.6), QPointF(0.45, 0.35),
                                              QPointF(0.2, 0.35)}));
    s.window->addArea();
    auto *second = qobject_cast<Area *>(project->currentPrimitive);
    second->setOutputCornerValues(QPolygonF({QPointF(0.55, 0.7), QPointF(0.8, 0.65), QPointF(0.75, 0.3),
                                             QPointF(0.55, 0.4)}));
    s.canvas()->updateItems(false);
    s.window->form()->actionSelect_All->trigger();
    QCOMPARE(s.canvas()->selectedPoints().size(), 8);
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    TransformAgent *agent = static_cast<TransformTool *>(s.tools()->activeTool())->agent();

    const QList<Area *> slices = {s.slice, second};
    const auto corners = [&] {
        QVector<QPointF> all;
        for (Area *slice : slices)
            for (const QPointF &p : slice->outputPolygon())
                all << s.canvas()->toWidget(p);
        return all;
    };
    const QRectF frame = agent->frame();
    const QPointF centre = frame.center();
    QVERIFY(near(s.canvas()->toWidget(agent->pivot()), centre, 1e-6));
    QVERIFY(near(frame.topLeft(), s.canvas()->toWidget(QPointF(0.2, 0.7)), 0.01));
    QVERIFY(near(frame.bottomRight(), s.canvas()->toWidget(QPointF(0.8, 0.3)), 0.01));

    // A quarter turn counter-clockwise, from the top right rotation handle.
    const QVector<QPointF> before = corners();
    const QPointF handle = QPointF(frame.right(), frame.top()) + QPointF(36, -36);
    const QPointF v = handle - centre;
    s.drag(handle.toPoint(), {(centre + QPointF(v.y(), -v.x())).toPoint() - handle.toPoint()});
    QVector<QPointF> after = corners();
    for (int i = 0; i < before.size(); ++i) {
        const QPointF w = before.at(i) - centre;
        const QPointF expected = centre + QPointF(w.y(), -w.x());
        // Whole mouse pixels leave the turn within a fraction of a degree.
        QVERIFY2(near(after.at(i), expected, 2.0), pointsText(after.at(i), expected));
    }

    // The right side out by half its distance from the pivot.
    const QRectF turned = agent->frame();
    const QPointF pivot = s.canvas()->toWidget(agent->pivot());
    const QPoint side = QPointF(turned.right() + 12, turned.center().y()).toPoint();
    const int out = int(std::lround((turned.right() - pivot.x()) / 2));
    const double scale = (turned.right() - pivot.x() + out) / (turned.right() - pivot.x());
    const QVector<QPointF> beforeScale = corners();
    s.drag(side, {QPoint(out, 0)});
    after = corners();
    for (int i = 0; i < beforeScale.size(); ++i) {
        const QPointF expected(pivot.x() + (beforeScale.at(i).x() - pivot.x()) * scale, beforeScale.at(i).y());
        QVERIFY2(near(after.at(i), expected, 0.01), pointsText(after.at(i), expected));
    }
}

void TestMainWindowCanvas::colorToolEditsReachTheRenderState()
{
    Session s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("COLOR")));
    const QList<ParametersView *> view = s.window->findChildren<ParametersView *>();
    ParametersView *tools = nullptr;
    for (ParametersView *candidate : view) {
        if (candidate->parameters().value(0) == s.slice->opacity)
            tools = candidate;
    }
    QVERIFY(tools);
    QCOMPARE(tools->parameters().mid(0, 3),
             QList<Parameter *>({s.slice->opacity, s.slice->gamma, s.slice->redGamma}));
    const float before = s.slice->renderDescriptor.bright;
    // The "Bright" editor, one wheel notch up.
    QWidget *bright = nullptr;
    for (IParameterWidget *editor : tools->editors()) {
        auto *slider = dynamic_cast<SliderBase *>(editor->widget());
        if (slider && slider->parameter() == s.slice->bright)
            bright = slider;
    }
    QVERIFY(bright);
    chooseForWheel(bright);
    wheel(bright, 120);
    QVERIFY(s.slice->renderDescriptor.bright > before);
}

namespace {

// A file dragged in and dropped: the drop goes where the entry was taken.
void dropFile(Canvas *canvas, const QString &path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &drop);
}

} // namespace

// A picture dropped onto the canvas becomes the current slice's source; a
// project file dropped there opens after the save question, since it
// replaces the open project.
void TestMainWindowCanvas::droppedFilesOpen()
{
    Session s;
    QVERIFY(s.started);
    TempFolder folder;
    const QString picture = folder.file(QStringLiteral("dropped.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(picture));
    dropFile(s.canvas(), picture);
    QVERIFY(s.slice->source());
    QCOMPARE(orbeltest::shownMedium(s.slice)->path(), picture);

    const QString project = folder.file(QStringLiteral("grid.orb"));
    {
        ProjectFixture grid;
        grid.project->newGrid(2, 2, 0);
        QFile file(project);
        QVERIFY(grid.project->saveProject(&file, false));
    }
    PromptRecorder prompts(QMessageBox::Discard);
    dropFile(s.canvas(), project);
    QTRY_COMPARE(s.project()->slices(true).size(), 4);
    QCOMPARE(prompts.texts, QStringList({QStringLiteral("Do you want to save the project?")}));
}

namespace {

// Paints the window a few times, then takes what the screen shows of it.
QImage frame(Session &s)
{
    QSignalSpy painted(s.canvas(), &Canvas::endPaint);
    for (int i = 0; i < 3; ++i) {
        s.canvas()->update();
        if (!painted.wait(10000))
            return QImage();
    }
    QCoreApplication::processEvents();
    return s.window->screen()->grabWindow(s.window->winId()).toImage();
}

bool shoot(Session &s, const QString &file)
{
    const QImage image = frame(s);
    return !image.isNull() && image.save(file);
}

// A colour source of that hue bound to the slice.
void paintSlice(Session &s, Area *slice, double hue)
{
    AreaSource *colour = s.context.sources->createAndLoad(AreaSource::COLOR_GEN, QUuid::createUuid().toString(),
                                                          QVariant());
    for (Parameter *p : colour->parameters()) {
        if (p->name() == QLatin1String("Hue"))
            p->setValue(hue);
        else if (p->name() == QLatin1String("Saturation"))
            p->setValue(0.7);
        else if (p->name() == QLatin1String("Brightness"))
            p->setValue(0.8);
    }
    slice->setSource(colour);
}

bool similar(const QColor &a, const QColor &b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// With the Warp tool the mouse finds the slice's mesh point (a disc over
// it) and drags it: the slice's edge follows on screen, with one undo
// point, and undo takes the bend back.
void TestMainWindowCanvas::warpToolBendsTheSliceOnScreen()
{
    Session s;
    QVERIFY(s.started);
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.2, 0.8), QPointF(0.6, 0.8), QPointF(0.6, 0.2),
                                              QPointF(0.2, 0.2)}));
    paintSlice(s, s.slice, 0.55);
    s.canvas()->updateItems(false);
    // The history starts from this slice.
    HistoryStack *history = s.project()->history;
    const int start = history->count();
    HistoryStack::demandState();
    QTRY_COMPARE(history->count(), start + 1);
    QVERIFY(s.clickTool(QStringLiteral("WARP")));
    Canvas *canvas = s.canvas();
    const auto onScreen = [&](const QPointF &p) { return canvas->mapTo(s.window.get(), s.at(p)); };

    // The middle of the right edge (17 mesh points a side), and a place 20
    // pixels beyond it, away from the slice's middle.
    s.slice->updateGeometry();
    const QPointF edge = s.slice->grid[16][8];
    const QPointF middle = s.slice->grid[8][8];
    const QPoint outward = QPoint(s.at(edge).x() > s.at(middle).x() ? 1 : -1, 0);
    sendMouse(canvas, QEvent::MouseMove, s.at(edge), Qt::NoButton, Qt::NoButton);
    QImage shot = frame(s);
    QVERIFY(!shot.isNull());
    QVERIFY(similar(shot.pixelColor(onScreen(edge)), themeActivePoint, 8));
    const QColor sliceColour = shot.pixelColor(onScreen((s.slice->grid[4][4] + s.slice->grid[5][5]) / 2));
    const QPoint beyond = onScreen(edge) + 20 * outward;
    const QColor outside = shot.pixelColor(beyond);
    QVERIFY(!similar(outside, sliceColour));

    QTRY_VERIFY(!history->hasPending());
    const int points = history->count();
    s.drag(s.at(edge), {10 * outward, 40 * outward});
    QTRY_COMPARE(history->count(), points + 1);
    // The slice (or the lattice drawn over it) now covers the place.
    shot = frame(s);
    QVERIFY(!similar(shot.pixelColor(beyond), outside));

    s.window->form()->actionUndo->trigger();
    shot = frame(s);
    QVERIFY(similar(shot.pixelColor(beyond), outside));
}

// Not a check: with ORBEL_SCREENSHOT_DIR set (scripts/screenshot-tools.sh),
// writes the main window during a corner drag with the Select tool
// (tools-select-drag.png) and during a turn with the Transform tool's frame
// and handles (tools-transform.png).
void TestMainWindowCanvas::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    Session s;
    QVERIFY(s.started);
    s.window->resize(1280, 800);
    QTRY_VERIFY(s.canvas()->width() > 700);
    s.canvas()->fitToView();
    Project *project = s.project();
    project->showLabels = true;
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.1, 0.85), QPointF(0.45, 0.8), QPointF(0.42, 0.3),
                                              QPointF(0.12, 0.35)}));
    s.window->addArea();
    auto *second = qobject_cast<Area *>(project->currentPrimitive);
    second->setOutputCornerValues(QPolygonF({QPointF(0.55, 0.75), QPointF(0.88, 0.7), QPointF(0.85, 0.2),
                                             QPointF(0.58, 0.25)}));
    paintSlice(s, s.slice, 0.05);
    paintSlice(s, second, 0.55);
    s.canvas()->updateItems(false);

    // A corner of the second slice on its way, the mouse held.
    const QPoint corner = s.at(QPointF(0.88, 0.7));
    sendMouse(s.canvas(), QEvent::MouseMove, corner, Qt::NoButton, Qt::NoButton);
    sendMouse(s.canvas(), QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    sendMouse(s.canvas(), QEvent::MouseMove, corner + QPoint(40, 50), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QVERIFY(shootWindow(s, folder + QStringLiteral("/tools-select-drag.png")));
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, corner + QPoint(40, 50), Qt::LeftButton, Qt::NoButton);

    // Both slices in the Transform tool's frame, turned part way.
    s.window->form()->actionSelect_All->trigger();
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    TransformAgent *agent = static_cast<TransformTool *>(s.tools()->activeTool())->agent();
    const QRectF frame = agent->frame();
    const QPoint handle = (QPointF(frame.right(), frame.top()) + QPointF(36, -36)).toPoint();
    sendMouse(s.canvas(), QEvent::MouseMove, handle, Qt::NoButton, Qt::NoButton);
    sendMouse(s.canvas(), QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(s.canvas(), QEvent::MouseMove, handle + QPoint(-60, -20), Qt::NoButton, Qt::LeftButton);
    QVERIFY(shootWindow(s, folder + QStringLiteral("/tools-transform.png")));
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, handle + QPoint(-60, -20), Qt::LeftButton, Qt::NoButton);
}

// Not a check: with ORBEL_SCREENSHOT_DIR set (scripts/screenshot-warp.sh),
// writes a slice bent with the Warp tool, with its lattice, during each
// mode's hover: a point dragged (warp-point.png), a placed line hovered
// (warp-line.png), a placed rectangle with a corner hovered
// (warp-rect.png) and the lock rectangle with a cell hovered
// (warp-lock.png).
void TestMainWindowCanvas::screenshotWarp()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    Session s;
    QVERIFY(s.started);
    s.window->resize(1280, 800);
    QTRY_VERIFY(s.canvas()->width() > 700);
    s.canvas()->fitToView();
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.15, 0.85), QPointF(0.85, 0.85), QPointF(0.85, 0.15),
                                              QPointF(0.15, 0.15)}));
    paintSlice(s, s.slice, 0.55);
    s.canvas()->updateItems(false);
    QVERIFY(s.clickTool(QStringLiteral("WARP")));
    auto *tool = static_cast<WarpTool *>(s.tools()->activeTool());
    Canvas *canvas = s.canvas();
    const auto pixel = [&](const QPoint &index) {
        s.slice->updateGeometry();
        return s.at(s.slice->grid[index.x()][index.y()]);
    };
    const auto hover = [&](const QPoint &index) {
        sendMouse(canvas, QEvent::MouseMove, pixel(index), Qt::NoButton, Qt::NoButton);
    };
    const auto choose = [&](const QString &text) {
        for (QObject *child : s.window->findChildren<ButtonWidget *>()) {
            auto *button = static_cast<ButtonWidget *>(child);
            if (button->text() == text && button->isVisible()) {
                button->click();
                return true;
            }
        }
        return false;
    };

    // Two bends that stay, then a third on its way, the mouse held.
    s.drag(pixel(QPoint(5, 5)), {QPoint(10, 10), QPoint(50, 40)});
    s.drag(pixel(QPoint(12, 11)), {QPoint(-10, 5), QPoint(-40, 30)});
    const QPoint held = pixel(QPoint(8, 13));
    sendMouse(canvas, QEvent::MouseMove, held, Qt::NoButton, Qt::NoButton);
    sendMouse(canvas, QEvent::MouseButtonPress, held, Qt::LeftButton, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseMove, held + QPoint(30, 35), Qt::NoButton, Qt::LeftButton);
    QVERIFY(shoot(s, folder + QStringLiteral("/warp-point.png")));
    sendMouse(canvas, QEvent::MouseButtonRelease, held + QPoint(30, 35), Qt::LeftButton, Qt::NoButton);

    QVERIFY(choose(QStringLiteral("Line")));
    hover(QPoint(3, 8));
    gesture(canvas, {pixel(QPoint(3, 8))});
    hover(QPoint(13, 8));
    gesture(canvas, {pixel(QPoint(13, 8))});
    QVERIFY(tool->lineAgent()->complete());
    hover(QPoint(13, 8));
    QVERIFY(shoot(s, folder + QStringLiteral("/warp-line.png")));

    QVERIFY(choose(QStringLiteral("Rect")));
    gesture(canvas, {pixel(QPoint(4, 3)), pixel(QPoint(10, 7))});
    QVERIFY(tool->rectAgent()->complete());
    hover(QPoint(10, 3));
    QVERIFY(shoot(s, folder + QStringLiteral("/warp-rect.png")));

    QVERIFY(choose(QStringLiteral("Elast\nRect")));
    const auto cell = [&](const QPoint &c) { return (pixel(c) + pixel(c + QPoint(1, 1))) / 2; };
    gesture(canvas, {cell(QPoint(2, 2)), cell(QPoint(11, 12))});
    sendMouse(canvas, QEvent::MouseMove, cell(QPoint(14, 5)), Qt::NoButton, Qt::NoButton);
    QVERIFY(shoot(s, folder + QStringLiteral("/warp-lock.png")));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowCanvas)
#include "tst_mainwindowcanvas.moc"
