// The shape tools in the editor window, as a user works with them: a cut
// with the Split tool, a handle dragged with the Bezier tool and an edge
// zone dragged with the Blend tool each make one undo point, are undone by
// Undo, and survive a save and a load.
#include "testsupport.h"
#include "projectfixture.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "editorwindow.h"
#include "history.h"
#include "primitives/area.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "tools/areabezieragent.h"
#include "tools/areabeziertool.h"
#include "tools/blendagent.h"
#include "tools/blendtool.h"
#include "tools/toolscontroller.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QUuid>

using namespace orbeltest;

namespace {

// A started editor with a new project whose one slice is a square of 0.6
// about the middle. Every undo point is one of its own (the history's
// clock steps a second per reading).
struct Session : EditorWindow
{
    Session()
    {
        started = waitStarted() && QTest::qWaitFor([this] { return tools()->activeTool(); }, 5000);
        started = started && QTest::qWaitFor([this] { return !project()->history->hasPending(); }, 5000);
        project()->history->setClock([this] { return clockMs += 1000; });
        slice = qobject_cast<Area *>(project()->slices(true).value(0));
        project()->showLabels = false;
        if (slice) {
            slice->setOutputCornerValues(square(0.2, 0.2, 0.6));
            slice->invalidate();
            slice->updateGeometry();
            // The square is where Undo goes back to.
            const int points = history()->count();
            HistoryStack::demandState();
            started = started && QTest::qWaitFor([&] { return history()->count() == points + 1; }, 5000);
        }
        canvas()->updateItems(false);
    }

    ToolsController *tools() const { return toolsOf(&context); }
    HistoryStack *history() const { return project()->history; }
    QPoint at(const QPointF &p) const { return canvas()->toWidget(p).toPoint(); }

    bool clickTool(const QString &id)
    {
        BaseTool *tool = tools()->tool(id);
        ButtonWidget *button = tools()->button(tool, BaseTool::OutputSlices);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return tools()->activeTool() == tool; }, 5000);
    }

    // Waits for a whole canvas frame: the agents collect their handles then.
    bool painted()
    {
        QSignalSpy spy(canvas(), &Canvas::endPaint);
        canvas()->update();
        return spy.wait(10000);
    }

    // The project saved and read back by a document of its own.
    bool reread(ProjectFixture &copy)
    {
        const QString path = folder.file(QStringLiteral("shapes.orb"));
        QFile file(path);
        return project()->saveProject(&file, false) && copy.project->loadProject(path, false);
    }

    void undo() { window->form()->actionUndo->trigger(); }

    bool started = false;
    qint64 clockMs = 0;
    Area *slice = nullptr;
    TempFolder folder;
};

Area *firstSlice(Project *project)
{
    return qobject_cast<Area *>(project->slices(false).value(0));
}

bool samePolygon(const QPolygonF &a, const QPolygonF &b, double tolerance = 1e-5)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!closeTo(a.at(i), b.at(i), tolerance))
            return false;
    }
    return true;
}

} // namespace

class TestMainWindowShapes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void splitGesture();
    void bezierHandleDrag();
    void blendHandleDrag();
    void screenshot();
};

void TestMainWindowShapes::init()
{
    resetEditorState();
}

void TestMainWindowShapes::cleanup()
{
    resumeEventLoops();
}

void TestMainWindowShapes::splitGesture()
{
    Session s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("SPLIT")));
    const int points = s.history()->count();
    gesture(s.canvas(), {s.at(QPointF(0.45, 0.9)), s.at(QPointF(0.5, 0.5)), s.at(QPointF(0.55, 0.1))});
    QCOMPARE(s.project()->slices(false).size(), 2);
    QTRY_COMPARE(s.history()->count(), points + 1);

    QList<QPolygonF> outlines;
    for (MapPrimitive *p : s.project()->slices(false))
        outlines << p->outputPolygon();
    ProjectFixture copy;
    QVERIFY(s.reread(copy));
    const QList<MapPrimitive *> read = copy.project->slices(false);
    QCOMPARE(read.size(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY(samePolygon(read.at(i)->outputPolygon(), outlines.at(i)));

    s.undo();
    QTRY_COMPARE(s.project()->slices(false).size(), 1);
    QVERIFY(samePolygon(firstSlice(s.project())->outputPolygon(), square(0.2, 0.2, 0.6)));
}

void TestMainWindowShapes::bezierHandleDrag()
{
    Session s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("AREABEZIER")));
    QVERIFY(s.painted());
    auto *agent = static_cast<AreaBezierTool *>(s.tools()->activeTool())->agent();
    QCOMPARE(agent->handles().size(), 8);
    // Handle A of corner 0, a third along the top edge.
    const QPoint handle = agent->handles().at(0).handle.toPoint();
    const QPoint to = handle + QPoint(20, -40);
    const int points = s.history()->count();
    gesture(s.canvas(), {handle, handle + QPoint(5, -5), to});
    QTRY_COMPARE(s.history()->count(), points + 1);

    auto *spline = qobject_cast<SplineEdgeFx *>(s.slice->chain.processorByName(SplineEdgeFx::TypeId));
    QVERIFY(spline);
    QVERIFY(spline->touched[0]->toBool());
    QVERIFY(!spline->touched[1]->toBool());
    const QPointF offset = s.canvas()->toCanvas(to) - QPointF(0.2, 0.8);
    QVERIFY2(closeTo(QPointF(spline->handles[0]->toDouble(), spline->handles[1]->toDouble()), offset, 1e-6),
             pointsText(QPointF(spline->handles[0]->toDouble(), spline->handles[1]->toDouble()), offset));

    ProjectFixture copy;
    QVERIFY(s.reread(copy));
    auto *read = qobject_cast<SplineEdgeFx *>(firstSlice(copy.project.get())->chain.processorByName(SplineEdgeFx::TypeId));
    QVERIFY(read);
    QVERIFY(read->touched[0]->toBool());
    QVERIFY(closeTo(QPointF(read->handles[0]->toDouble(), read->handles[1]->toDouble()), offset, 1e-6));

    s.undo();
    QTRY_VERIFY([&] {
        auto *now = qobject_cast<SplineEdgeFx *>(firstSlice(s.project())->chain.processorByName(SplineEdgeFx::TypeId));
        return !now || !now->touched[0]->toBool();
    }());
}

void TestMainWindowShapes::blendHandleDrag()
{
    Session s;
    QVERIFY(s.started);
    QVERIFY(s.clickTool(QStringLiteral("BLEND")));
    QVERIFY(s.painted());
    auto *agent = static_cast<BlendTool *>(s.tools()->activeTool())->agent();
    QCOMPARE(agent->handles().size(), 4);
    const BlendHandle right = agent->handles().at(BlendProcessor::Right);
    QCOMPARE(right.edge, int(BlendProcessor::Right));
    QVERIFY(!right.linked);
    const QPoint handle = right.position.toPoint();
    const QPoint to = handle + QPoint(-40, 0);
    const int points = s.history()->count();
    gesture(s.canvas(), {handle, handle + QPoint(-10, 0), to});
    QTRY_COMPARE(s.history()->count(), points + 1);

    // The handle moves by the 40 pixels, and the fade ends there: the slice
    // shows its whole input on 0.6 of the frame, and the width is measured
    // on the input.
    const double width =
        QLineF(s.canvas()->toCanvas(right.position), s.canvas()->toCanvas(right.position - QPointF(40, 0))).length()
        / 0.6;
    BlendProcessor *blend = blendProcessorOf(s.slice);
    QVERIFY(std::abs(blend->width(BlendProcessor::Right)->toDouble() - width) < 1e-6);
    QVERIFY(!blend->autoOverlap(BlendProcessor::Right)->toBool());

    ProjectFixture copy;
    QVERIFY(s.reread(copy));
    auto *read = qobject_cast<BlendProcessor *>(
        firstSlice(copy.project.get())->chain.processorByName(BlendProcessor::TypeId));
    QVERIFY(read);
    QVERIFY(std::abs(read->width(BlendProcessor::Right)->toDouble() - width) < 1e-6);

    s.undo();
    QTRY_VERIFY([&] {
        auto *now = qobject_cast<BlendProcessor *>(
            firstSlice(s.project())->chain.processorByName(BlendProcessor::TypeId));
        return !now || now->width(BlendProcessor::Right)->toDouble() == 0.0;
    }());
}

namespace {

bool shoot(Session &s, const QString &file)
{
    QSignalSpy painted(s.canvas(), &Canvas::endPaint);
    for (int i = 0; i < 3; ++i) {
        s.canvas()->update();
        if (!painted.wait(10000))
            return false;
    }
    QCoreApplication::processEvents();
    return s.window->screen()->grabWindow(s.window->winId()).save(file);
}

void colour(Session &s, Area *slice, double hue)
{
    AreaSource *source =
        s.context.sources->createAndLoad(AreaSource::COLOR_GEN, QUuid::createUuid().toString(), QVariant());
    for (Parameter *p : source->parameters()) {
        if (p->name() == QLatin1String("Hue"))
            p->setValue(hue);
        else if (p->name() == QLatin1String("Saturation"))
            p->setValue(0.6);
        else if (p->name() == QLatin1String("Brightness"))
            p->setValue(0.8);
    }
    slice->setSource(source);
}

} // namespace

// Not a check: with ORBEL_SCREENSHOT_DIR set (scripts/screenshot-shapes.sh),
// writes the main window with a split pair, a slice whose edges the Bezier
// tool bent (shapes-bezier.png) and the Blend tool on one of the pair, its
// right zone set and the adjusting pattern on (shapes-blend.png).
void TestMainWindowShapes::screenshot()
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
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.08, 0.85), QPointF(0.5, 0.82), QPointF(0.48, 0.3),
                                              QPointF(0.1, 0.33)}));
    colour(s, s.slice, 0.05);
    s.window->addArea();
    auto *bent = qobject_cast<Area *>(project->currentPrimitive);
    bent->setOutputCornerValues(QPolygonF({QPointF(0.6, 0.75), QPointF(0.9, 0.72), QPointF(0.88, 0.25),
                                           QPointF(0.62, 0.28)}));
    colour(s, bent, 0.55);
    s.canvas()->updateItems(false);

    // The first slice cut in two.
    QVERIFY(s.clickTool(QStringLiteral("SPLIT")));
    gesture(s.canvas(), {s.at(QPointF(0.27, 0.95)), s.at(QPointF(0.3, 0.2))});
    QCOMPARE(project->slices(false).size(), 3);

    // The second slice's top and right edges bent.
    project->currentPrimitive = bent;
    emit project->currentPrimitiveChanged();
    QVERIFY(s.clickTool(QStringLiteral("AREABEZIER")));
    QVERIFY(s.painted());
    auto *bezier = static_cast<AreaBezierTool *>(s.tools()->activeTool())->agent();
    for (int code : {0, 6, 4, 10}) {
        for (const SliceBezierHandle &h : bezier->handles()) {
            if (h.slice != bent || h.code != code)
                continue;
            const QPoint from = h.handle.toPoint();
            gesture(s.canvas(), {from, from + QPoint(10, 30), from + QPoint(25, 45)});
            QVERIFY(s.painted());
            break;
        }
    }
    QVERIFY(shoot(s, folder + QStringLiteral("/shapes-bezier.png")));

    // A zone on the right edge of the first half, the adjusting pattern on.
    project->currentPrimitive = firstSlice(project);
    emit project->currentPrimitiveChanged();
    QVERIFY(s.clickTool(QStringLiteral("BLEND")));
    QVERIFY(s.painted());
    auto *tool = static_cast<BlendTool *>(s.tools()->activeTool());
    tool->adjustingParameter()->setValue(true);
    const QPoint from = tool->agent()->handles().at(BlendProcessor::Right).position.toPoint();
    gesture(s.canvas(), {from, from + QPoint(-20, 0), from + QPoint(-45, 0)});
    QVERIFY(shoot(s, folder + QStringLiteral("/shapes-blend.png")));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowShapes)
#include "tst_mainwindowshapes.moc"
