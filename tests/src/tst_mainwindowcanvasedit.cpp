// Editing on the main window's canvas as a new user meets it: which slices
// the commands work on, handles after the view changed, drags that stay
// under the cursor, the selection tools, masks on the canvas against the
// output, Delete, the window's size, undo steps of the arrow keys and what
// the status bar says of each tool. Real window, real mouse and key events,
// pixels read back.
#include "editorsession.h"
#include "outputcapture.h"
#include "projectfixture.h"
#include "shownmedium.h"
#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"
#include "xinput.h"

#include "GUI/areasselectorwidget.h"
#include "GUI/buttonwidget.h"
#include "GUI/iparameterwidget.h"
#include "GUI/parametersview.h"
#include "GUI/sliderbase.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/imagemask.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "tools/areabezieragent.h"
#include "tools/areabeziertool.h"
#include "tools/basetool.h"
#include "tools/blendagent.h"
#include "tools/blendtool.h"
#include "tools/toolscontroller.h"
#include "tools/transformagent.h"
#include "tools/transformtool.h"
#include "ui_mainwindow.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUuid>

#include <cmath>

using namespace orbeltest;

namespace {

using Session = EditorSession;

constexpr int WaitMs = 20000;

QPolygonF rect(double left, double bottom, double right, double top)
{
    return QPolygonF({QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)});
}

// A second slice beside the session's first: the first on the left, the
// second on the right, the second current (as adding it leaves it).
Area *twoSlices(Session &s)
{
    s.slice->setOutputCornerValues(rect(0.1, 0.2, 0.4, 0.8));
    s.window->addArea();
    auto *second = qobject_cast<Area *>(s.project()->currentPrimitive);
    second->setOutputCornerValues(rect(0.6, 0.2, 0.9, 0.8));
    s.canvas()->updateItems(false);
    return second;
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
            p->setValue(0.8);
        else if (p->name() == QLatin1String("Brightness"))
            p->setValue(0.9);
    }
    slice->setSource(colour);
}

// The widget rectangle around the slices' output corners.
QRectF cornersBox(Session &s, const QList<Area *> &slices)
{
    QPolygonF points;
    for (Area *slice : slices) {
        for (const QPointF &p : slice->outputPolygon())
            points << s.canvas()->toWidget(p);
    }
    return points.boundingRect();
}

bool sameRect(const QRectF &a, const QRectF &b, double tolerance)
{
    return std::abs(a.left() - b.left()) < tolerance && std::abs(a.top() - b.top()) < tolerance
        && std::abs(a.right() - b.right()) < tolerance && std::abs(a.bottom() - b.bottom()) < tolerance;
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1, %2)-(%3, %4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// Paints the canvas a few times, then what the screen shows of the window.
QImage shown(Session &s)
{
    QSignalSpy painted(s.canvas(), &Canvas::endPaint);
    for (int i = 0; i < 3; ++i) {
        s.canvas()->update();
        if (!painted.wait(WaitMs))
            return QImage();
    }
    QCoreApplication::processEvents();
    return grabWindow(s.window->windowHandle());
}

QPoint onScreen(Session &s, const QPointF &canvasPoint)
{
    return s.canvas()->mapTo(s.window.get(), s.at(canvasPoint));
}

bool similar(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString colourText(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The n-th button of the current tool's option row.
ButtonWidget *optionButton(Session &s, int n)
{
    QBoxLayout *row = s.tools()->optionsLayout();
    int found = 0;
    for (int i = 0; i < row->count(); ++i) {
        auto *button = qobject_cast<ButtonWidget *>(row->itemAt(i)->widget());
        if (button && found++ == n)
            return button;
    }
    return nullptr;
}

// The slice list's row of the primitive, clicked.
bool clickInList(Session &s, MapPrimitive *primitive)
{
    QTreeWidget *tree = s.window->slicesSelector()->tree();
    QTreeWidgetItem *item = s.window->slicesSelector()->itemOf(primitive->id());
    if (!item)
        return false;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
    return s.project()->currentPrimitive == primitive;
}

// The editor of the parameter in the parameters view that shows it, once
// the views have taken the changes queued so far (they build their editors
// anew for them).
QWidget *editorOf(Session &s, Parameter *parameter)
{
    QCoreApplication::processEvents();
    for (ParametersView *view : s.window->findChildren<ParametersView *>()) {
        for (IParameterWidget *editor : view->editors()) {
            auto *slider = dynamic_cast<SliderBase *>(editor->widget());
            if (slider && slider->parameter() == parameter)
                return slider;
        }
    }
    return nullptr;
}

// The parameters view's page that holds the widget is shown, so that the
// widget can be clicked.
void showPageOf(Session &s, QWidget *widget)
{
    QTabWidget *tabs = s.window->settingsTabs();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
    }
}

// A slider of the parameters view opened for typing (a double click), the
// text typed and Enter pressed.
bool typeInto(Session &s, Parameter *parameter, const QString &text)
{
    QWidget *slider = editorOf(s, parameter);
    if (!slider)
        return false;
    showPageOf(s, slider);
    // Keys go to the active window's focus.
    QApplication::setActiveWindow(s.window.get());
    QTest::mouseDClick(slider, Qt::LeftButton);
    auto *box = slider->findChild<QAbstractSpinBox *>();
    if (!box || !QTest::qWaitFor([box] { return box->hasFocus(); }, WaitMs))
        return false;
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    return true;
}

} // namespace

class TestMainWindowCanvasEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pickedSliceIsTheSelection_data();
    void pickedSliceIsTheSelection();
    void transformFrameFollowsTheView_data();
    void transformFrameFollowsTheView();
    void bezierHandlesFollowTheView();
    void labelDragStaysUnderTheCursor_data();
    void labelDragStaysUnderTheCursor();
    void selectionToolsStartOnALabel_data();
    void selectionToolsStartOnALabel();
    void imageMaskTouchesOnlyItsSlice();
    void deleteRemovesTheSelection_data();
    void deleteRemovesTheSelection();
    void deleteLeavesTextFieldsAlone();
    void windowFitsTheScreenAndKeepsTheFit();
    void arrowRunsAreUndoSteps();
    void heldArrowAsTheXServerRepeatsItIsOneUndoStep();
    void nudgeAgainstTheFrameGoesOnFromTheStoredCorners();
    void wholeMovesKeepTheirShapesAtTheFrameEdge_data();
    void wholeMovesKeepTheirShapesAtTheFrameEdge();
    void selectAllUnderTransformMovesWhatItFrames_data();
    void selectAllUnderTransformMovesWhatItFrames();
    void toolsSayWhatTheyDo_data();
    void toolsSayWhatTheyDo();
    void blendHandlesFollowTheTypedWidth();
    void screenshot();
};

void TestMainWindowCanvasEdit::init()
{
    resetEditorState();
}

void TestMainWindowCanvasEdit::cleanup()
{
    resumeEventLoops();
}

void TestMainWindowCanvasEdit::pickedSliceIsTheSelection_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("byKey");

    QTest::newRow("Select, slice list") << QStringLiteral("SELECT") << false;
    QTest::newRow("Select, number key") << QStringLiteral("SELECT") << true;
    QTest::newRow("Transform, slice list") << QStringLiteral("TRANSFORM") << false;
    QTest::newRow("Transform, number key") << QStringLiteral("TRANSFORM") << true;
}

// The right slice is selected on the canvas (a click on its label with the
// Select tool; the Transform tool frames it); then the left one is picked
// in the slice list or by its number key. The list, the output parameters,
// the canvas's selection and F4, which binds a colour to "the selected
// slices", all mean the left one.
void TestMainWindowCanvasEdit::pickedSliceIsTheSelection()
{
    QFETCH(QString, tool);
    QFETCH(bool, byKey);
    Session s;
    QVERIFY(s.started);
    Area *right = twoSlices(s);
    Area *left = s.slice;
    s.project()->showLabels = true;
    s.canvas()->updateItems(false);
    QCOMPARE(s.project()->currentPrimitive, right);
    QVERIFY(s.clickTool(tool));
    if (tool == QLatin1String("SELECT"))
        QTest::mouseClick(s.canvas(), Qt::LeftButton, Qt::NoModifier, s.canvas()->currentItem()->centre.toPoint());
    QCOMPARE(s.canvas()->selectedPoints().size(), 4);
    QCOMPARE(s.canvas()->selectedPrimitives(false), QSet<MapPrimitive *>({right}));

    if (byKey) {
        // Left was made first: number 1.
        QTest::keyClick(s.window.get(), Qt::Key_1);
        QCOMPARE(s.project()->currentPrimitive, left);
    } else {
        QVERIFY(clickInList(s, left));
    }
    QTreeWidget *list = s.window->slicesSelector()->tree();
    QCOMPARE(list->currentItem(), s.window->slicesSelector()->itemOf(left->id()));
    QTRY_COMPARE(editorOf(s, left->outputCornerParameters().first()) != nullptr, true);
    QCOMPARE(editorOf(s, right->outputCornerParameters().first()), nullptr);
    QCOMPARE(s.canvas()->selectedPrimitives(false), QSet<MapPrimitive *>({left}));

    QTest::keyClick(s.canvas(), Qt::Key_F4);
    QTRY_VERIFY(shownMedium(left) && shownMedium(left)->type() == AreaSource::COLOR_GEN);
    QVERIFY(!shownMedium(right) || shownMedium(right)->type() != AreaSource::COLOR_GEN);
}

void TestMainWindowCanvasEdit::transformFrameFollowsTheView_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("+ key") << QStringLiteral("plus");
    QTest::newRow("- key") << QStringLiteral("minus");
    QTest::newRow("N key after a zoom") << QStringLiteral("fit");
    QTest::newRow("wheel") << QStringLiteral("wheel");
    QTest::newRow("Ctrl+arrow pan") << QStringLiteral("pan");
    QTest::newRow("drag on empty canvas") << QStringLiteral("drag");
    QTest::newRow("window resize") << QStringLiteral("resize");
}

// Both slices in the Transform tool's frame; the view changes and no frame
// is painted before the mouse comes: the frame is around the corners where
// they are now, and its right side handle, dragged 9 pixels out, scales by
// what 9 pixels are there.
void TestMainWindowCanvasEdit::transformFrameFollowsTheView()
{
    QFETCH(QString, change);
    Session s;
    QVERIFY(s.started);
    Area *right = twoSlices(s);
    const QList<Area *> both = {s.slice, right};
    Canvas *canvas = s.canvas();
    s.window->form()->actionSelect_All->trigger();
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    TransformAgent *agent = static_cast<TransformTool *>(s.tools()->activeTool())->agent();
    QVERIFY(sameRect(agent->frame(), cornersBox(s, both), 0.01));

    const double scaleBefore = canvas->scaleX;
    const QPoint middle(canvas->width() / 2, canvas->height() / 2);
    sendMouse(canvas, QEvent::MouseMove, middle, Qt::NoButton, Qt::NoButton);
    if (change == QLatin1String("plus")) {
        QTest::keyClick(canvas, Qt::Key_Plus);
    } else if (change == QLatin1String("minus")) {
        QTest::keyClick(canvas, Qt::Key_Minus);
    } else if (change == QLatin1String("fit")) {
        // Zoomed, and a frame painted for that view; then the fit (the
        // canvas passes N on to the window's key map).
        wheel(canvas, 240);
        QSignalSpy painted(canvas, &Canvas::endPaint);
        canvas->update();
        QVERIFY(painted.wait(WaitMs));
        QVERIFY(sameRect(agent->frame(), cornersBox(s, both), 0.01));
        QTest::keyClick(canvas, Qt::Key_N);
        QCOMPARE(canvas->scaleX, scaleBefore);
    } else if (change == QLatin1String("wheel")) {
        wheel(canvas, 120);
    } else if (change == QLatin1String("pan")) {
        QTest::keyClick(canvas, Qt::Key_Left, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_Up, Qt::ControlModifier);
    } else if (change == QLatin1String("drag")) {
        // From below the frame, where neither a handle nor a slice is.
        const QPoint empty = s.at(QPointF(0.5, 0.05));
        s.drag(empty, {QPoint(15, -10), QPoint(30, -20)});
    } else {
        s.window->resize(s.window->size() + QSize(-160, -90));
        QTRY_VERIFY(canvas->scaleX != scaleBefore);
    }
    const QRectF expected = cornersBox(s, both);
    QVERIFY2(sameRect(agent->frame(), expected, 0.01), qPrintable(rectText(agent->frame()) + " against "
                                                                   + rectText(expected)));

    // The right side handle, 12 pixels right of the frame's middle right.
    const QPointF pivot = canvas->toWidget(agent->pivot());
    const QPoint side = QPointF(expected.right() + 12, expected.center().y()).toPoint();
    const QPointF corner = canvas->toWidget(right->outputPolygon().at(1));
    s.drag(side, {QPoint(4, 0), QPoint(9, 0)});
    const double scale = (expected.right() - pivot.x() + 9) / (expected.right() - pivot.x());
    const QPointF after = canvas->toWidget(right->outputPolygon().at(1));
    const double wanted = pivot.x() + (corner.x() - pivot.x()) * scale;
    QVERIFY2(std::abs(after.x() - wanted) < 0.5, qPrintable(QStringLiteral("x %1 against %2").arg(after.x()).arg(wanted)));
}

// The Bezier tool's handles are placed in widget pixels before each frame:
// a zoom places them again at once, for the mouse that comes before the
// next frame.
void TestMainWindowCanvasEdit::bezierHandlesFollowTheView()
{
    Session s;
    QVERIFY(s.started);
    s.slice->setOutputCornerValues(rect(0.2, 0.2, 0.8, 0.8));
    s.canvas()->updateItems(false);
    QVERIFY(s.clickTool(QStringLiteral("AREABEZIER")));
    AreaBezierAgent *agent = static_cast<AreaBezierTool *>(s.tools()->activeTool())->agent();
    QTRY_VERIFY(!agent->handles().isEmpty());
    sendMouse(s.canvas(), QEvent::MouseMove, s.at(QPointF(0.5, 0.5)), Qt::NoButton, Qt::NoButton);
    QTest::keyClick(s.canvas(), Qt::Key_Plus);
    for (const SliceBezierHandle &handle : agent->handles()) {
        const QPointF corner = s.canvas()->toWidget(s.slice->outputPolygon().at(handle.cornerIndex()));
        QVERIFY2(QLineF(handle.corner, corner).length() < 0.01,
                 qPrintable(QStringLiteral("corner %1 drawn at %2, %3; it is at %4, %5")
                                .arg(handle.cornerIndex()).arg(handle.corner.x()).arg(handle.corner.y())
                                .arg(corner.x()).arg(corner.y())));
    }
}

void TestMainWindowCanvasEdit::labelDragStaysUnderTheCursor_data()
{
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<QPoint>("end");

    QList<QPoint> straight, loop;
    for (int i = 1; i <= 20; ++i)
        straight << QPoint(5 * i, 5 * i);
    loop = straight;
    for (int i = 19; i >= 0; --i)
        loop << QPoint(5 * i, 5 * i);
    QTest::newRow("by (+100, +100)") << straight << QPoint(100, 100);
    QTest::newRow("there and back") << loop << QPoint(0, 0);
    QTest::newRow("there and back, twice") << loop + straight + loop.mid(20) << QPoint(0, 0);
}

// A slice of a 2x2 grid dragged by its label: its corners start on snap
// targets (the neighbours' corners, the frame's), and the drag ends where
// the cursor says, whatever the snaps held on the way.
void TestMainWindowCanvasEdit::labelDragStaysUnderTheCursor()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(QPoint, end);
    Session s;
    QVERIFY(s.started);
    s.project()->newGrid(2, 2, 1);
    s.project()->showLabels = true;
    Canvas *canvas = s.canvas();
    canvas->updateItems(false);
    auto *slice = qobject_cast<Area *>(s.project()->currentPrimitive);
    QVERIFY(slice);
    const QPolygonF before = slice->outputPolygon();
    const QPoint label = canvas->currentItem()->centre.toPoint();
    // Toward the frame's middle: the slice stays inside the frame, which
    // the release would clamp it to.
    const QPoint middle = s.at(QPointF(0.5, 0.5));
    const QPoint sign(middle.x() > label.x() ? 1 : -1, middle.y() > label.y() ? 1 : -1);
    const auto toward = [&sign](const QPoint &p) { return QPoint(p.x() * sign.x(), p.y() * sign.y()); };
    QList<QPoint> steps;
    for (const QPoint &p : path)
        steps << toward(p);
    s.drag(label, steps);
    const QPointF shift = canvas->toCanvas(label + toward(end)) - canvas->toCanvas(label);
    const QPolygonF after = slice->outputPolygon();
    for (int i = 0; i < before.size(); ++i) {
        const QPointF expected = before.at(i) + shift;
        QVERIFY2(closeTo(after.at(i), expected, 1e-6), pointsText(after.at(i), expected));
    }
}

void TestMainWindowCanvasEdit::selectionToolsStartOnALabel_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("rectangle") << 1;
    QTest::newRow("free hand") << 2;
}

// With a selection mode of the Select tool, a band drawn from a slice's
// label selects what it encloses and moves nothing.
void TestMainWindowCanvasEdit::selectionToolsStartOnALabel()
{
    QFETCH(int, mode);
    Session s;
    QVERIFY(s.started);
    Area *right = twoSlices(s);
    s.project()->showLabels = true;
    Canvas *canvas = s.canvas();
    canvas->updateItems(false);
    QTest::mouseClick(optionButton(s, mode), Qt::LeftButton);
    const QPolygonF leftBefore = s.slice->outputPolygon();
    const QPolygonF rightBefore = right->outputPolygon();

    // From the right slice's label down left, around its bottom left corner.
    const QPoint label = canvas->currentItem()->centre.toPoint();
    QCOMPARE(canvas->currentItem()->primitive, right);
    const QPoint corner = s.at(QPointF(0.6, 0.2));
    const QPoint to = corner + QPoint(-20, 20) - label;
    if (mode == 1)
        s.drag(label, {to / 2, to});
    else
        s.drag(label, {QPoint(0, to.y()), to, QPoint(to.x(), 0), QPoint(to.x() / 2, 0)});
    QCOMPARE(s.slice->outputPolygon(), leftBefore);
    QCOMPARE(right->outputPolygon(), rightBefore);
    const QList<SelectedPoint> selected = canvas->selectedPoints();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().primitive, right);
    QCOMPARE(selected.first().index, 3);
}

// A black image mask of the right slice (the current one, drawn last),
// its square over both slices. On the canvas, as in the output, the right
// slice is dark inside the square and the left slice keeps its colour
// there.
void TestMainWindowCanvasEdit::imageMaskTouchesOnlyItsSlice()
{
    Session s;
    QVERIFY(s.started);
    s.window->resize(1280, 800);
    QTRY_VERIFY(s.canvas()->width() > 700);
    Area *right = twoSlices(s);
    paintSlice(s, s.slice, 0.05);
    paintSlice(s, right, 0.55);
    TempFolder folder;
    QImage black(64, 64, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString picture = folder.file(QStringLiteral("black.png"));
    QVERIFY(black.save(picture));
    auto *mask = new ImageMask(&s.context, picture);
    right->masks.append(mask);
    // The mask's square in the middle of the frame, over both slices.
    mask->scaleX->setValue(0.5);
    mask->scaleY->setValue(0.5);
    mask->updateTransform();
    right->invalidate();
    const QPolygonF square = mask->transform().map(QPolygonF(QRectF(0, 0, 1, 1)));
    const QRectF box = square.boundingRect();
    QVERIFY2(box.left() < 0.35 && box.right() > 0.65 && box.top() < 0.45 && box.bottom() > 0.55,
             qPrintable(rectText(box)));

    const QImage screen = shown(s);
    QVERIFY(!screen.isNull());

    const QImage output = masterRenderPicture(&s.context);
    QVERIFY(!output.isNull());
    const auto outputAt = [&](const QPointF &p) {
        return output.pixelColor(int(p.x() * (output.width() - 1)), int((1 - p.y()) * (output.height() - 1)));
    };
    const QPointF rightInside(0.65, 0.5), rightOutside(0.85, 0.5);
    const QPointF leftInside(0.35, 0.5), leftOutside(0.15, 0.5);
    // The output: the mask takes the right slice there, and only it.
    QVERIFY(similar(outputAt(leftInside), outputAt(leftOutside)));
    QVERIFY(!similar(outputAt(rightInside), outputAt(rightOutside), 40));
    // The canvas shows the same.
    const QColor canvasLeftInside = screen.pixelColor(onScreen(s, leftInside));
    const QColor canvasLeftOutside = screen.pixelColor(onScreen(s, leftOutside));
    QVERIFY2(similar(canvasLeftInside, canvasLeftOutside),
             qPrintable(colourText(canvasLeftInside) + " against " + colourText(canvasLeftOutside)));
    const QColor canvasRightInside = screen.pixelColor(onScreen(s, rightInside));
    QVERIFY2(!similar(canvasRightInside, screen.pixelColor(onScreen(s, rightOutside)), 40),
             qPrintable(colourText(canvasRightInside)));
}

void TestMainWindowCanvasEdit::deleteRemovesTheSelection_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("fromMenu");

    QTest::newRow("Delete") << int(Qt::Key_Delete) << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << false;
    QTest::newRow("Edit menu") << 0 << true;
}

// Two of a 2x2 grid's slices selected with Shift+clicks on their labels:
// the key (or the Edit menu's entry) removes both, one undo brings both
// back.
void TestMainWindowCanvasEdit::deleteRemovesTheSelection()
{
    QFETCH(int, key);
    QFETCH(bool, fromMenu);
    Session s;
    QVERIFY(s.started);
    Project *project = s.project();
    project->newGrid(2, 2, 1);
    project->showLabels = true;
    Canvas *canvas = s.canvas();
    canvas->updateItems(false);
    QTRY_VERIFY(!project->history->hasPending());
    const QList<MapPrimitive *> slices = project->slices(true);
    QCOMPARE(slices.size(), 4);
    const auto labelOf = [&](MapPrimitive *primitive) {
        for (const CanvasItem &item : canvas->editSelection.items) {
            if (item.primitive == primitive)
                return item.centre.toPoint();
        }
        return QPoint();
    };
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, labelOf(slices.at(1)));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, labelOf(slices.at(2)));
    QCOMPARE(canvas->selectedPrimitives(false), QSet<MapPrimitive *>({slices.at(1), slices.at(2)}));
    const QSet<int> removed = {slices.at(1)->id(), slices.at(2)->id()};
    const int points = project->history->count();

    if (fromMenu) {
        QAction *entry = nullptr;
        for (QAction *action : s.window->form()->menuEdit->actions()) {
            if (action->text() == QLatin1String("Delete"))
                entry = action;
        }
        QVERIFY(entry);
        QCOMPARE(entry->shortcut(), QKeySequence(Qt::Key_Delete));
        entry->trigger();
    } else {
        QTest::keyClick(canvas, Qt::Key(key));
    }
    QTRY_COMPARE(project->slices(true).size(), 2);
    for (MapPrimitive *left : project->slices(true))
        QVERIFY(!removed.contains(left->id()));
    QTRY_COMPARE(project->history->count(), points + 1);

    s.window->form()->actionUndo->trigger();
    QTRY_COMPARE(project->slices(true).size(), 4);
}

// A value typed into a parameter's field: Delete and Backspace edit the
// text, and the slices stay.
void TestMainWindowCanvasEdit::deleteLeavesTextFieldsAlone()
{
    Session s;
    QVERIFY(s.started);
    Area *right = twoSlices(s);
    Parameter *x = right->outputCornerParameters().first();
    QWidget *slider = editorOf(s, x);
    QVERIFY(slider);
    showPageOf(s, slider);
    QApplication::setActiveWindow(s.window.get());
    QTest::mouseDClick(slider, Qt::LeftButton);
    auto *box = slider->findChild<QAbstractSpinBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->hasFocus());
    auto *line = box->findChild<QLineEdit *>();
    QVERIFY(line);
    line->setCursorPosition(line->text().size());
    const QString before = line->text();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QCOMPARE(line->text(), before.mid(1, before.size() - 2));
    QCOMPARE(s.project()->slices(true).size(), 2);
}

// A first start takes most of the screen; the size goes into the settings
// and the next start takes it. The canvas stays fitted to a resized window
// until the user zooms.
void TestMainWindowCanvasEdit::windowFitsTheScreenAndKeepsTheFit()
{
    QSize saved;
    {
        Session s;
        QVERIFY(s.started);
        const QSize screen = s.window->screen()->availableGeometry().size();
        const QSize size = s.window->frameGeometry().size();
        QVERIFY2(size.width() >= 0.8 * screen.width() && size.height() >= 0.8 * screen.height()
                     && size.width() <= screen.width() && size.height() <= screen.height(),
                 qPrintable(QStringLiteral("%1 x %2 on %3 x %4")
                                .arg(size.width()).arg(size.height()).arg(screen.width()).arg(screen.height())));

        Canvas *canvas = s.canvas();
        const auto fitted = [canvas] {
            const double scaleX = canvas->scaleX, offsetX = canvas->offsetX, offsetY = canvas->offsetY;
            canvas->fitToView();
            return scaleX == canvas->scaleX && offsetX == canvas->offsetX && offsetY == canvas->offsetY;
        };
        QVERIFY(fitted());
        const auto resized = [&](const QSize &size) {
            const QSize before = canvas->size();
            s.window->resize(size);
            return QTest::qWaitFor([&] { return canvas->size() != before; }, WaitMs);
        };
        const double fullScale = canvas->scaleX;
        QVERIFY(resized(QSize(1000, 700)));
        QVERIFY(canvas->scaleX < fullScale);
        QVERIFY(fitted());
        QVERIFY(resized(QSize(1400, 900)));
        QVERIFY(fitted());

        QTest::keyClick(canvas, Qt::Key_Plus);
        const double zoomed = canvas->scaleX;
        QVERIFY(resized(QSize(1100, 750)));
        QCOMPARE(canvas->scaleX, zoomed);
        QTest::keyClick(canvas, Qt::Key_N);
        QVERIFY(fitted());
        QVERIFY(resized(QSize(1200, 800)));
        QVERIFY(fitted());

        s.window->resize(1234, 777);
        QTRY_COMPARE(s.window->size(), QSize(1234, 777));
        saved = s.window->size();
        s.window->saveSettings();
    }
    resumeEventLoops();
    EditorWindow again;
    QVERIFY(again.waitStarted());
    QCOMPARE(again.window->size(), saved);
}

// Arrow key runs on two selected corners, as fast as a user types: each
// press and release is one undo step, a held key with its repeats one.
void TestMainWindowCanvasEdit::arrowRunsAreUndoSteps()
{
    Session s;
    QVERIFY(s.started);
    Project *project = s.project();
    s.slice->setOutputCornerValues(rect(0.25, 0.25, 0.75, 0.75));
    Canvas *canvas = s.canvas();
    canvas->updateItems(false);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, s.at(QPointF(0.25, 0.75)));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, s.at(QPointF(0.75, 0.75)));
    // The history starts from this slice.
    const int start = project->history->count();
    HistoryStack::demandState();
    QTRY_COMPARE(project->history->count(), start + 1);
    QTRY_VERIFY(!project->history->hasPending());
    // From here on 50 ms pass between two readings of the clock.
    qint64 now = 0;
    project->history->setClock([&now] { return now += 50; });
    const auto corner = [&] { return project->slices(true).value(0)->outputPolygon().at(0); };
    const auto settle = [&] {
        // The history's timer enters what was left pending once time passed.
        now += 2000;
        return QTest::qWaitFor([&] { return !project->history->hasPending(); }, WaitMs);
    };

    // Between two key events the event loop turns, as it does for a user:
    // the undo points asked for come then.
    const auto send = [canvas](QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, bool repeat) {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(canvas, &event);
        QCoreApplication::processEvents();
    };
    const auto click = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        send(QEvent::KeyPress, key, modifiers, false);
        send(QEvent::KeyRelease, key, modifiers, false);
    };
    QList<QPointF> states = {corner()};
    click(Qt::Key_Down, Qt::ShiftModifier);
    states << corner();
    for (int i = 0; i < 5; ++i) {
        click(Qt::Key_Right, Qt::NoModifier);
        states << corner();
    }
    // Held: the key repeats as release and press pairs until it comes up.
    send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, false);
    for (int i = 0; i < 3; ++i) {
        send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, true);
        send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, true);
    }
    send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, false);
    states << corner();
    QVERIFY(settle());
    for (int i = 1; i < states.size(); ++i)
        QVERIFY(states.at(i) != states.at(i - 1));

    for (int i = states.size() - 2; i >= 0; --i) {
        s.window->form()->actionUndo->trigger();
        QTRY_VERIFY2(closeTo(corner(), states.at(i), 1e-9),
                     qPrintable(QStringLiteral("undo to step %1: ").arg(i) + pointsText(corner(), states.at(i))));
    }
}

// A key held as the X server repeats it: after a pause, a release and a
// press of one instant every 40 ms, and some of these pairs come as a real
// release and a new press (not marked as repeats: Qt's X plug-in marks a
// pair only when its press has arrived with its release). The whole hold is
// one undo step, back to a state the canvas showed; taps before and after,
// each at a time of its own, stay one step each, even one that follows the
// hold at once.
void TestMainWindowCanvasEdit::heldArrowAsTheXServerRepeatsItIsOneUndoStep()
{
    Session s;
    QVERIFY(s.started);
    Project *project = s.project();
    s.slice->setOutputCornerValues(rect(0.25, 0.25, 0.75, 0.75));
    Canvas *canvas = s.canvas();
    canvas->updateItems(false);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, s.at(QPointF(0.25, 0.75)));
    const int start = project->history->count();
    HistoryStack::demandState();
    QTRY_COMPARE(project->history->count(), start + 1);
    QTRY_VERIFY(!project->history->hasPending());
    qint64 now = 0;
    project->history->setClock([&now] { return now += 50; });
    const auto corner = [&] { return project->slices(true).value(0)->outputPolygon().at(0); };

    // Key events of the X server's times, in milliseconds.
    ulong time = 5000000;
    const auto send = [canvas](QEvent::Type type, Qt::Key key, bool repeat, ulong at) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        event.setTimestamp(at);
        QApplication::sendEvent(canvas, &event);
    };
    const auto tap = [&](Qt::Key key) {
        send(QEvent::KeyPress, key, false, time);
        QCoreApplication::processEvents();
        time += 90;
        send(QEvent::KeyRelease, key, false, time);
        QCoreApplication::processEvents();
        time += 150;
    };

    QList<QPointF> states = {corner()};
    int steps = 2;
    tap(Qt::Key_Right);
    states << corner();
    QTRY_COMPARE(project->history->count(), start + steps);

    // Held: repeats 40 ms apart after 660 ms, every third one not marked as
    // a repeat. The hold lasts, on the real clock too, well past the second
    // after which the project takes a change the parameters view noted
    // (the slice's corners move) into the history.
    send(QEvent::KeyPress, Qt::Key_Right, false, time);
    QCoreApplication::processEvents();
    time += 660;
    QElapsedTimer held;
    held.start();
    for (int i = 0; i < 22 || held.elapsed() < Project::ChangeSettleMs * 3 / 2; ++i, time += 40) {
        const bool marked = i % 3 != 1;
        send(QEvent::KeyRelease, Qt::Key_Right, marked, time);
        send(QEvent::KeyPress, Qt::Key_Right, marked, time);
        QTest::qWait(40);
        // Nothing of the hold is an undo step while it lasts.
        QCOMPARE(project->history->count(), start + steps);
        if (i == 0)
            QVERIFY(project->hasUnsettledChange());
    }
    send(QEvent::KeyRelease, Qt::Key_Right, false, time);
    QCoreApplication::processEvents();
    QVERIFY(corner().x() > states.last().x() + 20 / canvas->scaleX);
    states << corner();

    // A tap of another arrow at once after the hold, then one of the same.
    time += 30;
    tap(Qt::Key_Up);
    states << corner();
    tap(Qt::Key_Right);
    states << corner();
    steps += 3;
    QTRY_COMPARE(project->history->count(), start + steps);
    for (int i = 1; i < states.size(); ++i)
        QVERIFY(states.at(i) != states.at(i - 1));

    for (int i = states.size() - 2; i >= 0; --i) {
        s.window->form()->actionUndo->trigger();
        QVERIFY2(closeTo(corner(), states.at(i), 1e-9),
                 qPrintable(QStringLiteral("undo to step %1: ").arg(i) + pointsText(corner(), states.at(i))));
    }
}

// The right corners of a slice over the whole frame nudged right: they go
// back into the frame when the key comes up. The handles show the corners
// as they are stored then, and the next nudge moves them on from there:
// back to the left, the slice is narrower by the one nudge.
void TestMainWindowCanvasEdit::nudgeAgainstTheFrameGoesOnFromTheStoredCorners()
{
    Session s;
    QVERIFY(s.started);
    Project *project = s.project();
    QVERIFY(!project->allowOutside);
    s.slice->setOutputCornerValues(rect(0.0, 0.0, 1.0, 1.0));
    Canvas *canvas = s.canvas();
    canvas->updateItems(false);
    for (const QPointF &corner : {QPointF(1.0, 1.0), QPointF(1.0, 0.0)})
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, s.at(corner));
    QCOMPARE(canvas->editSelection.selected.size(), 2);

    const auto nudge = [canvas](Qt::Key key) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::ShiftModifier);
            QApplication::sendEvent(canvas, &event);
            QCoreApplication::processEvents();
        }
    };
    const auto stored = [&] { return s.slice->outputPolygon(); };
    // Own points 0 to 3 of the slice's item, as the canvas draws them.
    const auto handles = [&] {
        QPolygonF shownCorners;
        for (const CanvasItem &item : canvas->editSelection.items) {
            if (item.primitive != s.slice)
                continue;
            for (int k = 0; k < item.ownCount && k < item.points.size(); ++k)
                shownCorners << item.points.at(k).canvasPosition();
        }
        return shownCorners;
    };

    nudge(Qt::Key_Right);
    const double step = 8.0 / std::max(canvas->scaleX, -canvas->scaleY);
    QCOMPARE(stored().at(0).x(), 0.0);
    QCOMPARE(stored().at(1).x(), 1.0);
    QCOMPARE(stored().at(2).x(), 1.0);
    QVERIFY(!shown(s).isNull());
    const QPolygonF afterClamp = stored();
    const QPolygonF drawn = handles();
    QCOMPARE(drawn.size(), 4);
    for (int k = 0; k < 4; ++k)
        QVERIFY2(closeTo(drawn.at(k), afterClamp.at(k), 1e-6),
                 qPrintable(QStringLiteral("handle %1: ").arg(k) + pointsText(drawn.at(k), afterClamp.at(k))));

    nudge(Qt::Key_Left);
    const QPolygonF back = stored();
    for (int k : {0, 3})
        QVERIFY2(std::abs(back.at(k).x()) < 1e-6, qPrintable(QStringLiteral("left corner %1: ").arg(k) + QString::number(back.at(k).x())));
    for (int k : {1, 2})
        QVERIFY2(std::abs(back.at(k).x() - (1.0 - step)) < 1e-6,
                 qPrintable(QStringLiteral("right corner %1: %2, step %3").arg(k).arg(back.at(k).x()).arg(step)));
}

void TestMainWindowCanvasEdit::wholeMovesKeepTheirShapesAtTheFrameEdge_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<QPolygonF>("start");
    QTest::addColumn<bool>("allowOutside");
    QTest::addColumn<QString>("expected");

    // 27 pixels or so from the right edge, and a third of it outside.
    const QPolygonF nearEdge = rect(0.6, 0.3, 0.97, 0.7);
    const QPolygonF partlyOut = rect(0.75, 0.3, 1.15, 0.7);
    const auto row = [](const char *name, const char *move, const QPolygonF &start, bool outside, const char *expected) {
        QTest::newRow(name) << QString::fromLatin1(move) << start << outside << QString::fromLatin1(expected);
    };
    row("label drag", "label", nearEdge, false, "edge");
    row("ten Shift+Right", "keys", nearEdge, false, "edge");
    row("held Right", "held", nearEdge, false, "edge");
    row("Transform move", "transform", nearEdge, false, "edge");
    row("group label drag", "group", nearEdge, false, "edge");
    row("partly outside, ten Shift+Right", "keys", partlyOut, false, "stays");
    row("partly outside, label drag inward", "label back", partlyOut, false, "moved");
    row("corner drag", "corner", nearEdge, false, "corner");
    row("outside allowed, label drag", "label", nearEdge, true, "outside");
}

// A slice (or a group) near the right edge of the frame moved right, with
// "Allow to drag outside" off: a move of the whole primitive keeps its
// shape and stops where its first corner meets the edge; one partly
// outside already neither jumps nor goes further out, and comes back in
// whole. A corner dragged alone is clamped into the frame on its own, and
// with the option on everything may go outside. Real mouse and keys.
void TestMainWindowCanvasEdit::wholeMovesKeepTheirShapesAtTheFrameEdge()
{
    QFETCH(QString, move);
    QFETCH(QPolygonF, start);
    QFETCH(bool, allowOutside);
    QFETCH(QString, expected);

    Session s;
    QVERIFY(s.started);
    Project *project = s.project();
    project->allowOutside = allowOutside;
    project->showLabels = true;
    MapPrimitive *moving = s.slice;
    Area *member = nullptr;
    if (move == QLatin1String("group")) {
        s.slice->setOutputCornerValues(rect(0.05, 0.05, 0.3, 0.3));
        auto *group = new GroupPrimitives(&s.context);
        group->setOutputCornerValues(start);
        member = project->createArea();
        member->setGroupId(group->id());
        group->setChildIds({member->id()});
        project->addPrimitives({group, member});
        member->setOutputCornerValues(rect(0, 0.5, 1, 1));
        moving = group;
    } else {
        s.slice->setOutputCornerValues(start);
    }
    project->currentPrimitive = moving;
    emit project->currentPrimitiveChanged();
    Canvas *canvas = s.canvas();
    QVERIFY(!shown(s).isNull());
    const QPolygonF before = moving->outputPolygon();
    const QPolygonF memberBefore = member ? member->outputPolygon() : QPolygonF();
    QVERIFY(focusWindow(s.window.get()));

    // A drag of the real mouse in steps, each one painted; Alt keeps the
    // points from snapping on the way.
    const auto mouseDrag = [&](const QPoint &from, const QPoint &by) {
        QSignalSpy painted(canvas, &Canvas::endPaint);
        bool done = pointerTo(canvas, from + QPoint(1, 0)) && pointerTo(canvas, from)
            && xdotool({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; done && step <= 8; ++step) {
            painted.clear();
            done = pointerTo(canvas, from + by * step / 8) && (!painted.isEmpty() || painted.wait(WaitMs));
        }
        return xdotool({QStringLiteral("mouseup"), QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("alt")})
            && done;
    };
    const QPoint far(160, 0);
    if (move == QLatin1String("label") || move == QLatin1String("group")) {
        QVERIFY(mouseDrag(canvas->currentItem()->centre.toPoint(), far));
    } else if (move == QLatin1String("label back")) {
        QVERIFY(mouseDrag(canvas->currentItem()->centre.toPoint(), -far / 2));
    } else if (move == QLatin1String("corner")) {
        QVERIFY(mouseDrag(s.at(before.at(1)), far));
    } else if (move == QLatin1String("transform")) {
        QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
        auto *tool = qobject_cast<TransformTool *>(s.tools()->activeTool());
        QVERIFY(tool && tool->agent());
        QVERIFY(!shown(s).isNull());
        const QRectF frame = tool->agent()->frame();
        QVERIFY(mouseDrag((frame.center() + QPointF(frame.width() / 4, 0)).toPoint(), far + QPoint(0, -40)));
    } else {
        // The keys move the selection: the slice, chosen by a click on its
        // label.
        QVERIFY(clickAt(canvas, canvas->currentItem()->centre.toPoint()));
        QTRY_COMPARE_WITH_TIMEOUT(canvas->editSelection.selected.size(), 4, WaitMs);
        if (move == QLatin1String("keys")) {
            for (int i = 0; i < 10; ++i)
                QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        } else {
            // Held: the key goes down, then repeats as the X server sends
            // them (a release and a press of one instant, marked as
            // repeats), then comes up.
            ulong time = 5000000;
            const auto send = [canvas, &time](QEvent::Type type, bool repeat) {
                QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
                event.setTimestamp(time);
                QApplication::sendEvent(canvas, &event);
                QCoreApplication::processEvents();
            };
            send(QEvent::KeyPress, false);
            time += 660;
            for (int i = 0; i < 40; ++i, time += 40) {
                send(QEvent::KeyRelease, true);
                send(QEvent::KeyPress, true);
            }
            send(QEvent::KeyRelease, false);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!project->history->isHeld(), WaitMs);
    QVERIFY(!shown(s).isNull());
    const QPolygonF after = moving->outputPolygon();

    const auto report = [&] {
        QStringList corners;
        for (int i = 0; i < after.size(); ++i)
            corners << QString::fromLatin1(pointsText(after.at(i), before.at(i)));
        return corners.join(QStringLiteral("; "));
    };
    const auto shapeKept = [&](const QPolygonF &now, const QPolygonF &then) {
        for (int i = 1; i < now.size(); ++i) {
            if (!closeTo(now.at(i) - now.at(0), then.at(i) - then.at(0), 1e-5))
                return false;
        }
        return true;
    };
    double right = 0;
    for (const QPointF &p : after)
        right = std::max(right, p.x());
    if (expected == QLatin1String("corner")) {
        QVERIFY2(closeTo(after.at(1), QPointF(1.0, before.at(1).y()), 1e-5), qPrintable(report()));
        for (int i : {0, 2, 3})
            QVERIFY2(closeTo(after.at(i), before.at(i), 1e-5), qPrintable(report()));
        return;
    }
    QVERIFY2(shapeKept(after, before), qPrintable(QStringLiteral("squashed: ") + report()));
    if (member)
        QVERIFY2(shapeKept(member->outputPolygon(), memberBefore), "the member is squashed");
    if (expected == QLatin1String("edge")) {
        QVERIFY2(std::abs(right - 1.0) < 1e-5, qPrintable(QStringLiteral("right edge %1: ").arg(right) + report()));
        if (member)
            QVERIFY(closeTo(member->outputPolygon().at(0) - memberBefore.at(0), after.at(0) - before.at(0), 1e-5));
    } else if (expected == QLatin1String("stays")) {
        QVERIFY2(closeTo(after.at(0), before.at(0), 1e-5), qPrintable(report()));
    } else if (expected == QLatin1String("moved")) {
        const double wanted = s.followed(before.at(0), -far / 2).x() - before.at(0).x();
        const double pixel = 1.0 / canvas->scaleX;
        QVERIFY2(std::abs(after.at(0).x() - before.at(0).x() - wanted) < 1.5 * pixel, qPrintable(report()));
    } else {
        QVERIFY2(right > 1.05, qPrintable(QStringLiteral("right edge %1: ").arg(right) + report()));
    }
}

void TestMainWindowCanvasEdit::selectAllUnderTransformMovesWhatItFrames_data()
{
    QTest::addColumn<QString>("slices");
    QTest::addColumn<bool>("allowOutside");
    QTest::addColumn<bool>("fromMenu");
    // The whole frame's 3 x 3 grid, with points kept inside the frame, has
    // nowhere to go.
    QTest::addColumn<bool>("moves");

    QTest::newRow("3 x 3 grid, outside allowed, Ctrl+A") << "grid" << true << false << true;
    QTest::newRow("3 x 3 grid at the frame's edges, Edit menu") << "grid" << false << true << false;
    QTest::newRow("four small slices apart, Ctrl+A") << "apart" << false << false << true;
    QTest::newRow("four small slices apart, Edit menu") << "apart" << false << true << true;
}

// Select All while the Transform tool works selects every slice's corners,
// and the frame surrounds them all: a drag inside it (started inside the
// current slice, where the frame stood before) moves every slice by the
// same step, one undo step that undo and redo take back and give again. A
// drag that cannot move anything changes no corner, takes no undo step and
// leaves the project saved. Real window, real mouse and keys.
void TestMainWindowCanvasEdit::selectAllUnderTransformMovesWhatItFrames()
{
    QFETCH(QString, slices);
    QFETCH(bool, allowOutside);
    QFETCH(bool, fromMenu);
    QFETCH(bool, moves);

    Session s;
    QVERIFY(s.started);
    Project *project = s.project();
    if (slices == QLatin1String("grid")) {
        project->newGrid(3, 3, 0);
    } else {
        const QPolygonF places[] = {rect(0.1, 0.1, 0.2, 0.2), rect(0.6, 0.1, 0.7, 0.2), rect(0.1, 0.6, 0.2, 0.7),
                                    rect(0.6, 0.6, 0.7, 0.7)};
        s.slice->setOutputCornerValues(places[0]);
        for (int i = 1; i < 4; ++i) {
            s.window->addArea();
            qobject_cast<Area *>(project->currentPrimitive)->setOutputCornerValues(places[i]);
        }
    }
    // A new grid is a new document, with the option as a new one has it.
    project->allowOutside = allowOutside;
    Canvas *canvas = s.canvas();
    canvas->updateItems(false);
    // An undo or redo makes the slices anew: they are looked up each time.
    const auto allSlices = [project] {
        QList<Area *> list;
        for (MapPrimitive *slice : project->slices(false))
            list << qobject_cast<Area *>(slice);
        return list;
    };
    const QList<Area *> all = allSlices();
    QCOMPARE(all.size(), slices == QLatin1String("grid") ? 9 : 4);
    const auto corners = [&] {
        QVector<QPolygonF> list;
        for (Area *slice : allSlices())
            list << slice->outputPolygon();
        return list;
    };
    QVERIFY(!shown(s).isNull());
    QVERIFY(QTest::qWaitFor([&] { return !project->hasUnsettledChange() && !project->history->hasPending(); }, WaitMs));
    project->saved = true;
    const int undoPoints = project->history->count();
    const QVector<QPolygonF> before = corners();

    QVERIFY(focusWindow(s.window.get()));
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    auto *tool = qobject_cast<TransformTool *>(s.tools()->activeTool());
    QVERIFY(tool && tool->agent());
    QVERIFY(!shown(s).isNull());
    const QRectF current = cornersBox(s, {qobject_cast<Area *>(project->currentPrimitive)});
    QVERIFY2(sameRect(tool->agent()->frame(), current, 1.5), qPrintable(rectText(tool->agent()->frame())));

    if (fromMenu)
        QVERIFY(clickMenuEntry(s, s.ui()->menuEdit, nullptr, s.ui()->actionSelect_All));
    else
        QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+a")}));
    int ownSelected = 0;
    QTRY_VERIFY_WITH_TIMEOUT((ownSelected = canvas->selectedPrimitives(false).size()) == all.size(), WaitMs);
    QVERIFY(!shown(s).isNull());
    const QRectF everything = cornersBox(s, all);
    QVERIFY2(sameRect(tool->agent()->frame(), everything, 1.5),
             qPrintable(QStringLiteral("frame %1, slices %2").arg(rectText(tool->agent()->frame()), rectText(everything))));

    const QPoint by(48, -32);
    QVERIFY(s.handDrag(current.center().toPoint(), by));
    QVERIFY(QTest::qWaitFor([&] { return !project->hasUnsettledChange() && !project->history->hasPending(); }, WaitMs));
    const QVector<QPolygonF> after = corners();
    if (!moves) {
        QVERIFY2(after == before, pointsText(after.first().first(), before.first().first()));
        QCOMPARE(project->history->count(), undoPoints);
        QVERIFY(project->saved);
        return;
    }
    const QPointF step = s.followed(before.first().first(), by) - before.first().first();
    const double pixel = 1.0 / canvas->scaleX;
    QVERIFY2(std::abs(step.x()) > 10 * pixel, qPrintable(QString::number(step.x())));
    for (int i = 0; i < all.size(); ++i) {
        for (int k = 0; k < before.at(i).size(); ++k) {
            const QPointF moved = after.at(i).at(k) - before.at(i).at(k);
            QVERIFY2(closeTo(moved, step, 1.5 * pixel),
                     qPrintable(QStringLiteral("slice %1 corner %2: ").arg(i + 1).arg(k) + pointsText(moved, step)));
        }
    }
    QCOMPARE(project->history->count(), undoPoints + 1);
    QVERIFY(!project->saved);

    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(corners() == before, WaitMs);
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+shift+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(corners() == after, WaitMs);
}

void TestMainWindowCanvasEdit::toolsSayWhatTheyDo_data()
{
    QTest::addColumn<bool>("maskEditing");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("mode"); // option button, -1 for none
    QTest::addColumn<QStringList>("mentions");

    const auto row = [](const char *name, bool masks, const char *tool, int mode, const QStringList &mentions) {
        QTest::newRow(name) << masks << QString::fromLatin1(tool) << mode << mentions;
    };
    row("Select", false, "SELECT", -1, {"click", "Shift", "Alt", "drag"});
    row("Select, rectangle", false, "SELECT", 1, {"drag", "Shift"});
    row("Select, free hand", false, "SELECT", 2, {"loop", "Shift"});
    row("Transform", false, "TRANSFORM", -1, {"drag", "Alt", "scale", "rotate"});
    row("Split", false, "SPLIT", -1, {"drag"});
    row("Bezier", false, "AREABEZIER", -1, {"drag", "Alt"});
    row("Warp, point", false, "WARP", 0, {"drag", "Elast"});
    row("Warp, line", false, "WARP", 1, {"click", "then a second"});
    row("Warp, rect", false, "WARP", 2, {"drag", "click twice", "right click"});
    row("Warp, elastic rectangle", false, "WARP", 4, {"drag", "click"});
    row("Blend", false, "BLEND", -1, {"drag", "type"});
    row("Color", false, "COLOR", -1, {"parameters"});
    row("Mask edit", true, "MASKNEW", -1, {"Shift+click", "double-click"});
    row("Bitmap mask", true, "IMAGEMASK", -1, {"drag", "arrow keys"});
    row("Mask Bezier", true, "BEZIER", -1, {"select a mask point", "type button"});
}

// The status bar, with the mouse over the canvas, says in one line that
// fits the window what the tool in its mode does.
void TestMainWindowCanvasEdit::toolsSayWhatTheyDo()
{
    QFETCH(bool, maskEditing);
    QFETCH(QString, tool);
    QFETCH(int, mode);
    QFETCH(QStringList, mentions);
    Session s;
    QVERIFY(s.started);
    s.slice->setOutputCornerValues(rect(0.2, 0.2, 0.8, 0.8));
    s.canvas()->updateItems(false);
    QStatusBar *bar = s.window->statusBar();
    // The mouse rests on the canvas whatever else the X server shows at the
    // pointer's place.
    enter(s.canvas());
    if (maskEditing) {
        s.tools()->panel()->modeToggle(false);
        QTRY_COMPARE(s.project()->editMode, 1);
    }
    QVERIFY(s.clickTool(tool));
    if (mode >= 0) {
        ButtonWidget *button = optionButton(s, mode);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The hint changes with the mode while the mouse stays on the canvas.
    const QString hint = s.tools()->activeTool()->statusHint();
    QTRY_COMPARE(bar->currentMessage(), hint);
    sendMouse(s.canvas(), QEvent::MouseMove, s.at(QPointF(0.5, 0.5)), Qt::NoButton, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(s.canvas(), &leave);
    enter(s.canvas());
    QCOMPARE(bar->currentMessage(), hint);
    QVERIFY(!hint.isEmpty());
    QVERIFY(!hint.contains(QLatin1String("modify of the mouse")));
    QVERIFY(!hint.contains(QLatin1Char('\n')));
    for (const QString &word : mentions)
        QVERIFY2(hint.contains(word, Qt::CaseInsensitive), qPrintable(word + " is not in: " + hint));
    const int width = bar->fontMetrics().horizontalAdvance(hint);
    QVERIFY2(width < s.window->width() - 150, qPrintable(QStringLiteral("%1 pixels: ").arg(width) + hint));
}

// A width typed into the Blend tool's "Top" field moves the top handle to
// where the top fade ends: the width is a length on the input side, whose
// whole height the slice shows on 0.6 of the frame's. A drag from there goes
// on from that width.
void TestMainWindowCanvasEdit::blendHandlesFollowTheTypedWidth()
{
    Session s;
    QVERIFY(s.started);
    s.project()->setTargetSize(QSize(1000, 1000));
    s.slice->setOutputCornerValues(rect(0.2, 0.2, 0.8, 0.8));
    s.canvas()->updateItems(false);
    QVERIFY(s.clickTool(QStringLiteral("BLEND")));
    auto *tool = static_cast<BlendTool *>(s.tools()->activeTool());
    BlendProcessor *blend = blendProcessorOf(s.slice);
    QVERIFY(blend);
    const auto topHandle = [&] {
        tool->agent()->buildHandles();
        return tool->agent()->handles().value(BlendProcessor::Top).position;
    };
    const QPointF edge = topHandle();
    QVERIFY(QLineF(edge, s.canvas()->toWidget(QPointF(0.5, 0.8))).length() < 1);

    // 99.9 target pixels of 999: a tenth of the frame.
    QVERIFY(typeInto(s, tool->edgeParameter(BlendProcessor::Top), QStringLiteral("99.9")));
    QTRY_VERIFY(std::abs(blend->width(BlendProcessor::Top)->toDouble() - 0.1) < 1e-6);
    const QPointF typed = topHandle();
    const QPointF expected = s.canvas()->toWidget(QPointF(0.5, 0.8 - 0.1 * 0.6));
    QVERIFY2(QLineF(typed, expected).length() < 1,
             qPrintable(QStringLiteral("%1, %2 against %3, %4").arg(typed.x()).arg(typed.y()).arg(expected.x())
                            .arg(expected.y())));

    // Grabbed where it is shown and pulled 20 pixels further in.
    s.drag(typed.toPoint(), {QPoint(0, 10), QPoint(0, 20)});
    const double pulled = 0.8 - s.canvas()->toCanvas(typed + QPointF(0, 20)).y();
    QVERIFY2(std::abs(blend->width(BlendProcessor::Top)->toDouble() - pulled / 0.6) < 1e-4,
             qPrintable(QStringLiteral("%1 against %2").arg(blend->width(BlendProcessor::Top)->toDouble()).arg(pulled / 0.6)));
    QVERIFY(QLineF(topHandle(), s.canvas()->toWidget(QPointF(0.5, 0.8 - pulled))).length() < 1);
}

// Not a check: with ORBEL_SCREENSHOT_DIR set (scripts/screenshot-tools.sh),
// writes the Transform tool's frame around two slices after a zoom with the
// - key (tools-transform-zoomed.png), and the window with the mouse over
// the canvas for each tool, the status bar saying what it does
// (tools-hint-<tool>.png).
void TestMainWindowCanvasEdit::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    Session s;
    QVERIFY(s.started);
    s.window->resize(1280, 800);
    QTRY_VERIFY(s.canvas()->width() > 700);
    Area *right = twoSlices(s);
    paintSlice(s, s.slice, 0.05);
    paintSlice(s, right, 0.55);
    Canvas *canvas = s.canvas();
    // Select All (Ctrl+A) while the Transform tool works: the frame stands
    // around both slices.
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+a")}));
    QTRY_COMPARE(canvas->selectedPrimitives(false).size(), 2);
    QVERIFY(shootWindow(s, folder + QStringLiteral("/tools-transform-select-all.png")));
    s.window->form()->actionSelect_All->trigger();
    sendMouse(canvas, QEvent::MouseMove, s.at(QPointF(0.5, 0.5)), Qt::NoButton, Qt::NoButton);
    QTest::keyClick(canvas, Qt::Key_Minus);
    enter(canvas);
    QVERIFY(shootWindow(s, folder + QStringLiteral("/tools-transform-zoomed.png")));
    QTest::keyClick(canvas, Qt::Key_N);

    struct Shot
    {
        bool masks;
        const char *tool;
        int mode;
        const char *file;
    };
    const Shot shots[] = {
        {false, "SELECT", -1, "select"},         {false, "SELECT", 1, "select-rectangle"},
        {false, "SELECT", 2, "select-freehand"}, {false, "TRANSFORM", -1, "transform"},
        {false, "SPLIT", -1, "split"},           {false, "AREABEZIER", -1, "bezier"},
        {false, "WARP", 0, "warp-point"},        {false, "WARP", 1, "warp-line"},
        {false, "WARP", 2, "warp-rect"},         {false, "WARP", 4, "warp-elastic-rect"},
        {false, "BLEND", -1, "blend"},           {false, "COLOR", -1, "color"},
        {true, "MASKNEW", -1, "mask-edit"},      {true, "IMAGEMASK", -1, "mask-bitmap"},
        {true, "BEZIER", -1, "mask-bezier"},
    };
    for (const Shot &shot : shots) {
        const int editMode = shot.masks ? 1 : 0;
        if (s.project()->editMode != editMode) {
            s.tools()->panel()->modeToggle(!shot.masks);
            QTRY_COMPARE(s.project()->editMode, editMode);
        }
        QVERIFY(s.clickTool(QLatin1String(shot.tool)));
        if (shot.mode >= 0)
            QTest::mouseClick(optionButton(s, shot.mode), Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, s.at(QPointF(0.5, 0.5)), Qt::NoButton, Qt::NoButton);
        enter(canvas);
        QVERIFY(shootWindow(s, folder + QStringLiteral("/tools-hint-%1.png").arg(QLatin1String(shot.file))));
    }
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowCanvasEdit)
#include "tst_mainwindowcanvasedit.moc"
