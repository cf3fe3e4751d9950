/*
 * Tests the pixel-mapping view of one sensor: its title and grid size, the wrap-order buttons and
 * the label that guides a drag, the tool bar, collapsing and help, and the per-cell disabled
 * states and colours. Each test builds its own Sensors fixture, which puts a 16-column matrix and
 * a 10-point line into a project. It then constructs a PixelMappingView from the shared context
 * and one sensor's id and drives it with simulated mouse input. The checks read the view's child
 * widgets and its PixelMatrix.
 */
#include "testsupport.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "GUI/popupbuttonwidget.h"
#include "orbelresources.h"
#include "pixMapDevices/pixelmappingview.h"
#include "primitives/linesensor.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QLabel>
#include <QSignalSpy>

using namespace orbeltest;

namespace {

// Owns a work context and project holding two sensors, and frees the sensors with the project's
// primitives when it goes out of scope.
struct Sensors
{
    Sensors()
        : project(&context, QString())
    {
        // Set before the sensors are created from this context.
        context.project = &project;
        matrix = new MatrixSensor(&context);
        matrix->name = QStringLiteral("Front");
        // Rows are left as the sensor sets them; titlesAndMatrixSizes expects 8.
        parameterOf(matrix, "Number of columns")->setValue(16);
        matrix->updateGeometry();
        line = new LineSensor(&context);
        line->name = QStringLiteral("Rail");
        QList<QPointF> points;
        // Ten points at y 0.5, x from 0.05 up to 0.86 in steps of 0.09; the line view lays them
        // out as 10 columns by 1 row.
        for (int i = 0; i < 10; ++i)
            points << QPointF(0.05 + 0.09 * i, 0.5);
        line->setLinePoints(points);
        project.primitives.insert(matrix->id(), matrix);
        project.primitives.insert(line->id(), line);
    }
    ~Sensors()
    {
        // The project holds the only pointers to the sensors, so it deletes them; clearing the map
        // leaves no dangling entries for the project destroyed after this body.
        qDeleteAll(project.primitives);
        project.primitives.clear();
    }

    // Linear search by parameter name; returns nullptr when no parameter matches, and the
    // constructor dereferences the result directly.
    static Parameter *parameterOf(Sensor *sensor, const char *name)
    {
        for (Parameter *p : *sensor->parameters()) {
            if (p->name() == QLatin1String(name))
                return p;
        }
        return nullptr;
    }

    // Declared before project because members are built in declaration order and project's
    // initializer takes &context.
    WorkContext context;
    Project project;
    MatrixSensor *matrix = nullptr;
    LineSensor *line = nullptr;
};

// Left click at the widget's centre, e.g. (48, 23) for a 96 x 46 button.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, widget->height() / 2));
}

} // namespace

class TestPixelMappingView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void titlesAndMatrixSizes();
    void wrapOrderButtons();
    void wrapOrderShownWhileDragging();
    void toolBarButtons();
    void collapseAndHelp();
    void sensorPixelStatesAndColours();
};

void TestPixelMappingView::initTestCase()
{
    initOrbelResources();
}

void TestPixelMappingView::titlesAndMatrixSizes()
{
    Sensors s;
    PixelMappingView matrixView(&s.context, s.matrix->id());
    QCOMPARE(matrixView.title()->text(), QStringLiteral("Front(matrix 16x8)"));
    QCOMPARE(matrixView.matrix()->columns(), 16);
    QCOMPARE(matrixView.matrix()->rows(), 8);
    PixelMappingView lineView(&s.context, s.line->id());
    QCOMPARE(lineView.title()->text(), QStringLiteral("Rail (line)"));
    QCOMPARE(lineView.matrix()->columns(), 10);
    QCOMPARE(lineView.matrix()->rows(), 1);
}

void TestPixelMappingView::wrapOrderButtons()
{
    Sensors s;
    PixelMappingView view(&s.context, s.matrix->id());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Eight wrap buttons; index 0 is U-right, 5 sets Down with Z order, 3 sets Up without it.
    const QList<ButtonWidget *> &buttons = view.wrapButtons();
    QCOMPARE(buttons.size(), 8);
    // U to the right is pushed from the start, as the matrix begins.
    QVERIFY(buttons.at(0)->isPushed());
    QCOMPARE(view.matrix()->lineDirection(), int(PixelMatrix::Right));
    QVERIFY(!view.matrix()->zOrder());

    click(view.orderButton());
    QWidget *popup = view.orderButton()->popupWidget();
    // The wrap buttons are clicked only once the popup opened by the order button shows.
    QTRY_VERIFY(popup->isVisible());
    // The Z button turned by 90 degrees: lines advance downwards, Z order.
    click(buttons.at(5));
    QCOMPARE(view.matrix()->lineDirection(), int(PixelMatrix::Down));
    QVERIFY(view.matrix()->zOrder());
    QVERIFY(!buttons.at(0)->isPushed());
    click(buttons.at(3));
    QCOMPARE(view.matrix()->lineDirection(), int(PixelMatrix::Up));
    QVERIFY(!view.matrix()->zOrder());
    // The turned images differ from the unturned one.
    QVERIFY(buttons.at(1)->image() != buttons.at(0)->image());
    // A turned image has width and height swapped against the unturned one.
    QCOMPARE(buttons.at(1)->image().size(), buttons.at(0)->image().size().transposed());
}

// A drag the wrap order cannot lay binds nothing: the tool bar says why and
// which way to drag; a drag that binds shows how many pixels, and the matrix
// draws the order it binds them in until the button is let go.
void TestPixelMappingView::wrapOrderShownWhileDragging()
{
    Sensors s;
    PixelMappingView view(&s.context, s.matrix->id());
    view.resize(900, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PixelMatrix *cells = view.matrix();
    // A drag that binds selects six cells.
    cells->setSelectionLength(6);
    QLabel *label = view.wrapLabel();
    QVERIFY(label->isVisible());
    const QString idle = QStringLiteral("U wrap, next line to the right: drag up or down from the first pixel");
    QCOMPARE(label->text(), idle);

    press(cells, cells->cellCentre(QPoint(2, 1)));
    // Under the starting U-right order a sideways drag binds nothing, so the selection stays empty
    // while the label explains why.
    dragTo(cells, cells->cellCentre(QPoint(3, 1)));
    QVERIFY(cells->isDragging());
    QVERIFY(!cells->dragBinds());
    QVERIFY(cells->selection().isEmpty());
    QCOMPARE(label->text(),
             QStringLiteral("A drag right binds nothing here: drag up or down (U wrap, next line to the right)"));

    // Moving down from (2, 1) to (2, 2) binds, and the selection takes the full length of 6.
    dragTo(cells, cells->cellCentre(QPoint(2, 2)));
    QVERIFY(cells->dragBinds());
    QCOMPARE(cells->selection().size(), 6);
    QCOMPARE(label->text(), QStringLiteral("Binding 6 pixels down (U wrap, next line to the right)"));
    // The midpoint between the two cell centres, where the drawn order shows during the drag and
    // no longer after the release.
    const QPoint between = (cells->cellCentre(QPoint(2, 1)) + cells->cellCentre(QPoint(2, 2))) / 2;
    const QColor dragging = pixelAt(cells, between.x(), between.y());

    release(cells, cells->cellCentre(QPoint(2, 2)));
    QCOMPARE(label->text(), idle);
    QCOMPARE(cells->selection().size(), 6);
    QVERIFY(pixelAt(cells, between.x(), between.y()) != dragging);

    // A fixture of one pixel: the count reads as one.
    cells->setSelectionLength(1);
    press(cells, cells->cellCentre(QPoint(4, 1)));
    dragTo(cells, cells->cellCentre(QPoint(4, 2)));
    QCOMPARE(label->text(), QStringLiteral("Binding 1 pixel down (U wrap, next line to the right)"));
    release(cells, cells->cellCentre(QPoint(4, 2)));

    click(view.orderButton());
    QTRY_VERIFY(view.orderButton()->popupWidget()->isVisible());
    // Switching to button 5 changes the idle text to the Z-down hint.
    click(view.wrapButtons().at(5));
    QCOMPARE(label->text(), QStringLiteral("Z wrap, next line down: drag left or right from the first pixel"));
}

void TestPixelMappingView::toolBarButtons()
{
    Sensors s;
    PixelMappingView view(&s.context, s.matrix->id());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Counts reset emissions to tell whether "Send black" fires on the press or on the release.
    QSignalSpy reset(&view, &PixelMappingView::reset);

    click(view.onOffButton());
    QVERIFY(view.matrix()->toggleMode());
    click(view.onOffButton());
    QVERIFY(!view.matrix()->toggleMode());
    click(view.liveViewButton());
    QVERIFY(view.matrix()->liveView());
    // "Send black" speaks at the press.
    press(view.sendBlackButton(), QPoint(10, 10));
    QCOMPARE(reset.count(), 1);
    release(view.sendBlackButton(), QPoint(10, 10));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(view.sendBlackButton()->size(), QSize(96, 46));
}

void TestPixelMappingView::collapseAndHelp()
{
    Sensors s;
    PixelMappingView view(&s.context, s.line->id());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.helpText()->isHidden());
    // Width recorded before the help shows, so that showing help can be checked not to widen the
    // view.
    const int narrowest = view.minimumSizeHint().width();
    click(view.helpButton());
    QVERIFY(view.helpText()->isVisible());
    QVERIFY(view.helpText()->text().startsWith(QStringLiteral("1) Enable and select your devices")));
    // The help wraps within the width the view has anyway (in the window
    // the view cannot grow: wider lines ran out of it on the right).
    QCOMPARE(view.minimumSizeHint().width(), narrowest);
    QVERIFY(view.helpText()->geometry().right() < view.width());

    // Collapsing hides the tool bar, matrix and help together; expanding shows the help again
    // because it was open.
    click(view.collapseButton());
    QVERIFY(view.toolBar()->isHidden());
    QVERIFY(view.matrix()->isHidden());
    QVERIFY(view.helpText()->isHidden());
    click(view.collapseButton());
    QVERIFY(view.toolBar()->isVisible());
    QVERIFY(view.matrix()->isVisible());
    QVERIFY(view.helpText()->isVisible());

    // Help closed first, then collapse and expand: the help stays hidden, so expanding restores
    // its earlier state rather than forcing it visible.
    click(view.helpButton());
    click(view.collapseButton());
    click(view.collapseButton());
    QVERIFY(view.helpText()->isHidden());
}

void TestPixelMappingView::sensorPixelStatesAndColours()
{
    Sensors s;
    // The points' own off flags show as disabled cells.
    QVector<SensorPoint> &points = const_cast<QVector<SensorPoint> &>(s.line->samplePoints());
    points[2].flag = true;
    PixelMappingView view(&s.context, s.line->id());
    QVERIFY(view.matrix()->isDisabled(2));
    QVERIFY(!view.matrix()->isDisabled(3));

    const QVector<QRgb> colours(10, qRgb(1, 2, 3));
    // With live view off the colours are not shown and cell 0 stays 0.
    view.setColours(colours);
    QCOMPARE(view.matrix()->cellColours().value(0), QRgb(0));
    view.matrix()->setLiveView(true);
    view.setColours(colours);
    QCOMPARE(view.matrix()->cellColours(), colours);
    // A pass that did not run leaves black cells, not none.
    view.setColours({});
    QCOMPARE(view.matrix()->cellColours().size(), 10);
}

ORBEL_TEST_MAIN(TestPixelMappingView)
#include "tst_pixelmappingview.moc"
