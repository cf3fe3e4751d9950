#include "testsupport.h"
#include "toolsfixture.h"
#include "testsource.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/iparameterwidget.h"
#include "GUI/parametersview.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "project.h"
#include "tools/basetool.h"
#include "tools/toolscontroller.h"
#include "tools/transformagent.h"
#include "tools/transformtool.h"
#include "utils/bernsteintable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalSpy>

using namespace orbeltest;

namespace {

// The texts of a panel page's eight cells, row by row; "" for a blank.
QStringList pageCells(ToolsPanelWidget *panel, int page)
{
    QStringList cells;
    QGridLayout *grid = panel->groupGrid(page);
    for (int cell = 0; cell < grid->count(); ++cell) {
        QLayoutItem *item = grid->itemAtPosition(cell / 2, cell % 2);
        auto *button = item ? qobject_cast<ButtonWidget *>(item->widget()) : nullptr;
        cells << (button ? button->text() : QStringLiteral("?"));
    }
    return cells;
}

// A parameter that tells how many receivers its changes have.
class CountedParameter : public Parameter
{
public:
    CountedParameter() : Parameter(QStringLiteral("Counted"), TYPE_DOUBLE, true, 0.5, nullptr) {}
    int listeners() const { return receivers(SIGNAL(valueChange())); }
};

// A source whose parameters end with a counted one.
class CountingSource : public TestSource
{
public:
    using TestSource::TestSource;
    QList<Parameter *> parameters() override { return TestSource::parameters() << &counted; }
    CountedParameter counted;
};

struct Slice : ToolsFixture
{
    Slice()
    {
        slice = static_cast<Area *>(addSlice(QStringLiteral("a"), square(0.1, 0.1, 0.5), true));
        rebuildItems();
        selectDefaultTool();
    }
    Area *slice = nullptr;
};

} // namespace

class TestToolsController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesHoldEightCells();
    void selectIsTheDefault();
    void pagesKeepOrReplaceTheTool();
    void colorFallsBackWhenNotApplicable();
    void parametersConnectedOnce();
    void colorToolEditsReachTheRenderState();
    void ctrlBypassesTheAgent();
};

void TestToolsController::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
}

void TestToolsController::pagesHoldEightCells()
{
    ToolsFixture fx;
    const QString select = QStringLiteral("Select");
    const QString transform = QStringLiteral("Transform");
    const QString split = QStringLiteral("Split");
    const QString bezier = QStringLiteral("Bezier");
    const QString warp = QStringLiteral("Warp");
    const QString blend = QStringLiteral("Blend");
    const QString color = QStringLiteral("Color");
    const QString blank;
    QCOMPARE(pageCells(fx.panel, 0), QStringList({select, transform, split, blend, blank, blank, blank, blank}));
    QCOMPARE(pageCells(fx.panel, 1), QStringList({select, transform, split, bezier, warp, blend, color, blank}));
    // The mask pages add the three mask tools in their places.
    const QStringList maskPage({select, QStringLiteral("Edit"), QStringLiteral("Bitmap"), transform, split,
                                QStringLiteral("Bezier"), blank, blank});
    QCOMPARE(pageCells(fx.panel, 2), maskPage);
    QCOMPARE(pageCells(fx.panel, 3), maskPage);
    // The blanks are disabled; one exclusive group holds every tool button.
    auto *blankCell = qobject_cast<ButtonWidget *>(fx.panel->groupGrid(1)->itemAtPosition(3, 1)->widget());
    QVERIFY(!blankCell->isEnabled());
    for (int group : {1, 2, 4, 8})
        QCOMPARE(fx.tools->button(fx.tools->tool(QStringLiteral("SELECT")), group)->group(), fx.tools->buttonGroup());
    // No tool is current before the first selectDefaultTool.
    QVERIFY(!fx.tools->activeTool());
}

void TestToolsController::selectIsTheDefault()
{
    Slice fx;
    BaseTool *select = fx.tools->tool(QStringLiteral("SELECT"));
    QCOMPARE(fx.tools->activeTool(), select);
    QVERIFY(select->isActive());
    QVERIFY(fx.tools->button(select, BaseTool::OutputSlices)->isPushed());
    // Its three mode buttons, normal mode pushed.
    QCOMPARE(fx.optionsLayout->count(), 4); // three buttons and a spacing
    QVERIFY(static_cast<ButtonWidget *>(fx.optionsLayout->itemAt(0)->widget())->isPushed());
    // The views show the current slice: its corners and its own parameters.
    QCOMPARE(fx.outputView->parameters(), fx.slice->outputCornerParameters());
    QCOMPARE(fx.inputView->parameters(), fx.slice->inputCornerParameters());
    QCOMPARE(fx.toolView->parameters(), *fx.slice->parameters());

    // A click on the pushed button of the current tool changes nothing.
    QWidget *modeButton = fx.optionsLayout->itemAt(0)->widget();
    fx.tools->button(select, BaseTool::OutputSlices)->click();
    QCoreApplication::processEvents();
    QCOMPARE(fx.optionsLayout->itemAt(0)->widget(), modeButton);
}

// A tool without a button on the new page gives way to Select; one with a
// button stays, started again.
void TestToolsController::pagesKeepOrReplaceTheTool()
{
    Slice fx;
    QVERIFY(fx.chooseTool(QStringLiteral("COLOR")));
    fx.panel->inputToggle(true);
    QTRY_COMPARE(fx.tools->activeTool(), fx.tools->tool(QStringLiteral("SELECT")));
    QCOMPARE(fx.panel->currentPage(), 0);
    fx.panel->inputToggle(false);
    QCoreApplication::processEvents();
    QCOMPARE(fx.tools->activeTool(), fx.tools->tool(QStringLiteral("SELECT")));

    QVERIFY(fx.chooseTool(QStringLiteral("TRANSFORM")));
    auto *transform = static_cast<TransformTool *>(fx.tools->tool(QStringLiteral("TRANSFORM")));
    QVERIFY(fx.canvas->selectionLocked);
    fx.panel->modeToggle(false);
    QTRY_VERIFY(fx.tools->button(transform, BaseTool::OutputMasks)->isPushed());
    QCOMPARE(fx.tools->activeTool(), transform);
    QVERIFY(transform->isActive());
    QVERIFY(fx.canvas->selectionLocked);
    QVERIFY(!fx.canvas->pointHandlesEnabled);
    // Back to Select: the canvas gets its selection and handles back.
    fx.tools->selectDefaultTool();
    QTRY_COMPARE(fx.tools->activeTool(), fx.tools->tool(QStringLiteral("SELECT")));
    QVERIFY(!fx.canvas->selectionLocked);
    QVERIFY(fx.canvas->pointHandlesEnabled);
    QCOMPARE(fx.project.editMode, 0);
}

void TestToolsController::colorFallsBackWhenNotApplicable()
{
    Slice fx;
    BaseTool *color = fx.tools->tool(QStringLiteral("COLOR"));
    QVERIFY(fx.chooseTool(QStringLiteral("COLOR")));
    auto *sensor = new MatrixSensor(&fx.context);
    fx.project.addPrimitive(sensor);
    QTRY_COMPARE(fx.tools->activeTool(), fx.tools->tool(QStringLiteral("SELECT")));
    QVERIFY(!fx.tools->button(color, BaseTool::OutputSlices)->isEnabled());
    fx.project.currentPrimitive = fx.slice;
    emit fx.project.currentPrimitiveChanged();
    QVERIFY(fx.tools->button(color, BaseTool::OutputSlices)->isEnabled());
}

// Every refresh of the views collects the parameters again: each stays
// connected once (to the tool, to its editor and to the note that tells the
// document it changed), so an edit redraws once.
void TestToolsController::parametersConnectedOnce()
{
    Slice fx;
    auto *source = new CountingSource(&fx.context, QStringLiteral("counting"));
    fx.slice->setSource(source);
    fx.tools->focusChanged();
    QVERIFY(fx.toolView->parameters().contains(&source->counted));
    const int listeners = source->counted.listeners();
    QCOMPARE(listeners, 3);
    for (int i = 0; i < 5; ++i)
        fx.tools->focusChanged();
    // The view deletes its old editors later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(source->counted.listeners(), listeners);
}

// The Color tool shows the colour correction first; what its editors change
// reaches what the renderers draw with.
void TestToolsController::colorToolEditsReachTheRenderState()
{
    Slice fx;
    QVERIFY(fx.chooseTool(QStringLiteral("COLOR")));
    const QList<Parameter *> shown = fx.toolView->parameters();
    const QList<Parameter *> colours = {fx.slice->opacity,    fx.slice->gamma,      fx.slice->redGamma,
                                        fx.slice->greenGamma, fx.slice->blueGamma,  fx.slice->saturation,
                                        fx.slice->contrast,   fx.slice->bright,     fx.slice->whiteLevel,
                                        fx.slice->blackLevel};
    QCOMPARE(shown.mid(0, 10), colours);
    QCOMPARE(shown.mid(10), *fx.slice->parameters());
    QVERIFY(shown.first()->groupStart);
    QCOMPARE(shown.first()->groupCaption, QStringLiteral("Color correction"));

    const float before = fx.slice->renderDescriptor.opacity;
    QWidget *opacityEditor = fx.toolView->editors().first()->widget();
    chooseForWheel(opacityEditor);
    wheel(opacityEditor, -120, Qt::ControlModifier);
    QVERIFY(fx.slice->opacity->toDouble() < 1.0);
    QVERIFY(fx.slice->renderDescriptor.opacity < before);
    QCOMPARE(fx.slice->renderDescriptor.opacity, float(fx.slice->opacity->toDouble()) * fx.project.globalOpacity);
}

// With Ctrl held the press is the canvas's, whatever the tool; a release
// that a tool took asks for one undo point.
void TestToolsController::ctrlBypassesTheAgent()
{
    Slice fx;
    fx.project.showLabels = false;
    QVERIFY(fx.chooseTool(QStringLiteral("TRANSFORM")));
    auto *agent = static_cast<TransformTool *>(fx.tools->activeTool())->agent();
    const QPoint inside = fx.at(QPointF(0.2, 0.25));
    QSignalSpy demanded(fx.project.history, &HistoryStack::addStateDemand);
    sendMouse(fx.canvas, QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    QCOMPARE(agent->activeHandle(), int(TransformAgent::NoHandle));
    sendMouse(fx.canvas, QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
    QCOMPARE(agent->activeHandle(), int(TransformAgent::Inside));
    press(fx.canvas, inside);
    release(fx.canvas, inside);
    QCOMPARE(demanded.size(), 1);
}

ORBEL_TEST_MAIN(TestToolsController)
#include "tst_toolscontroller.moc"
