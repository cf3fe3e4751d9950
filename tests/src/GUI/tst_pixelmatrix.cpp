/*
 * Tests PixelMatrix, a grid of cells inside a margin, through its size rules, the wrapPath walk,
 * mouse handling and painting. Pressing sets the focus cell. Dragging across the line direction
 * lays a selection of the set length and emits makeSelection. Toggle mode flips cells between
 * disabled and enabled. Clicks on marked cells and double clicks report their cell, and hover
 * follows the mouse. Mouse and pixel tests use ShownMatrix, which shows the widget and addresses
 * cells by their centres, and read colours back by grabbing the widget.
 */
#include "GUI/pixelmatrix.h"
#include "testsupport.h"
#include "theme.h"
#include "widgetevents.h"

#include <QSignalSpy>

using namespace orbeltest;

namespace {

// "1,0 2,0" for a list of cells.
QString cellsText(const QVector<QPoint> &cells)
{
    // An empty cell list gives an empty string, which is what the wrapPath rows that expect ""
    // compare against.
    QStringList parts;
    for (const QPoint &c : cells)
        parts << QStringLiteral("%1,%2").arg(c.x()).arg(c.y());
    return parts.join(QLatin1Char(' '));
}

QColor colourAt(QWidget *widget, const QPoint &pos)
{
    return widget->grab().toImage().pixelColor(pos);
}

bool sameRgb(const QColor &a, const QColor &b)
{
    // Alpha is left out, so colours compare by red, green and blue only.
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

// A shown matrix of columns x rows with every cell's colour present.
struct ShownMatrix
{
    // Shows the matrix and waits until it is exposed, so that synthesised mouse events and grabs
    // reach a painted widget.
    ShownMatrix(int columns, int rows)
        : matrix(columns, rows)
    {
        matrix.show();
        QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    }
    // Converts a grid cell to its pixel centre inside the widget, for use with press, dragTo and
    // colourAt.
    QPoint at(int x, int y) const { return matrix.cellCentre(QPoint(x, y)); }

    PixelMatrix matrix;
};

} // namespace

class TestPixelMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeFollowsColumns_data();
    void sizeFollowsColumns();
    void wrapPath_data();
    void wrapPath();
    void dragLaysPerpendicularSelection();
    void dragLeavingGridKeepsDirection();
    void pressesInMarginsAndFocus();
    void toggleModeSwitchesCellsOnce();
    void clicksAndDoubleClicks();
    void hoverAndLeave();
    void circleAndSquareStyles();
    void liveViewShowsColoursWithoutSelection();
};

void TestPixelMatrix::initTestCase()
{
    applyColorScheme(SchemeOriginal);
}

// In the expected sizes, width is columns × cellSize + 8 and height is rows × cellSize + 8. For 40
// columns at 25 this gives 1000 + 8 = 1008 by 2 × 25 + 8 = 58. The cell size is 30 at most and 8
// at least. With 0 columns and 0 rows the size is that of a single 30-pixel cell: 38 × 38.
void TestPixelMatrix::sizeFollowsColumns_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cellSize");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1 column held to 30") << 1 << 1 << 30 << QSize(38, 38);
    QTest::newRow("40 columns") << 40 << 2 << 25 << QSize(1008, 58);
    QTest::newRow("200 columns raised to 8") << 200 << 3 << 8 << QSize(1608, 32);
    QTest::newRow("line of 300") << 300 << 1 << 8 << QSize(2408, 16);
    QTest::newRow("no columns counts as 1") << 0 << 0 << 30 << QSize(38, 38);
}

void TestPixelMatrix::sizeFollowsColumns()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, cellSize);
    QFETCH(QSize, size);
    PixelMatrix matrix(columns, rows);
    QCOMPARE(matrix.cellSize(), cellSize);
    QCOMPARE(matrix.size(), size);
    // A new matrix focuses cell (0, 0).
    QCOMPARE(matrix.focusCell(), QPoint(0, 0));
}

void TestPixelMatrix::wrapPath_data()
{
    QTest::addColumn<QSize>("grid");
    QTest::addColumn<QVector<int>>("disabled");
    QTest::addColumn<bool>("zOrder");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("lineDirection");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("path");

    // Read from the rows, the direction codes are 0 right, 1 down, 2 left and 3 up. U order
    // reverses direction on each new line. Z order starts each line again from the grid edge, so
    // "Z right" continues at 0,1 instead of 3,1.
    const QSize g(4, 3);
    QTest::newRow("U right, lines down") << g << QVector<int>() << false << QPoint(1, 0) << 0 << 1 << 8
                                         << "1,0 2,0 3,0 3,1 2,1 1,1 0,1 0,2";
    QTest::newRow("Z right, lines down") << g << QVector<int>() << true << QPoint(1, 0) << 0 << 1 << 8
                                         << "1,0 2,0 3,0 0,1 1,1 2,1 3,1 0,2";
    // Index 6 is cell (2,1) in this 4-column grid. The walk passes through it without listing it
    // and still returns 8 cells, so disabled cells do not use up the count.
    QTest::newRow("disabled cell is walked through") << g << QVector<int>{6} << false << QPoint(1, 0) << 0 << 1 << 8
                                                     << "1,0 2,0 3,0 3,1 1,1 0,1 0,2 1,2";
    QTest::newRow("U down, lines left") << g << QVector<int>() << false << QPoint(3, 0) << 1 << 2 << 5
                                        << "3,0 3,1 3,2 2,2 2,1";
    QTest::newRow("Z up, lines right") << g << QVector<int>() << true << QPoint(0, 2) << 3 << 0 << 5
                                       << "0,2 0,1 0,0 1,2 1,1";
    // From (0,2) the walk has no line below, so it stops after 4 cells instead of 20.
    QTest::newRow("count beyond the grid ends with the lines") << g << QVector<int>() << false << QPoint(0, 2) << 0
                                                               << 1 << 20 << "0,2 1,2 2,2 3,2";
    // Stored directions may be parallel: the first line only, never a hang.
    QTest::newRow("parallel right and right") << g << QVector<int>() << false << QPoint(1, 0) << 0 << 0 << 8
                                              << "1,0 2,0 3,0";
    QTest::newRow("parallel down and up, Z") << g << QVector<int>() << true << QPoint(2, 1) << 1 << 3 << 8
                                             << "2,1 2,2";
    // Each of these cases returns an empty path: an unknown direction code, a start at column 4 of
    // a 4-wide grid, a count of 0, or a grid with every cell disabled.
    QTest::newRow("direction that is no code") << g << QVector<int>() << false << QPoint(1, 0) << 14 << 1 << 8 << "";
    QTest::newRow("start outside") << g << QVector<int>() << false << QPoint(4, 0) << 0 << 1 << 8 << "";
    QTest::newRow("no count") << g << QVector<int>() << false << QPoint(0, 0) << 0 << 1 << 0 << "";
    QTest::newRow("all disabled") << QSize(2, 2) << QVector<int>{0, 1, 2, 3} << false << QPoint(0, 0) << 0 << 1 << 3
                                  << "";
}

void TestPixelMatrix::wrapPath()
{
    QFETCH(QSize, grid);
    QFETCH(QVector<int>, disabled);
    QFETCH(bool, zOrder);
    QFETCH(QPoint, start);
    QFETCH(int, direction);
    QFETCH(int, lineDirection);
    QFETCH(int, count);
    QFETCH(QString, path);

    PixelMatrix matrix(grid.width(), grid.height());
    matrix.setZOrder(zOrder);
    for (int index : disabled)
        matrix.setDisabled(index, true);
    // Each index is marked disabled before the walk, so the expected path is computed over the
    // cells left enabled.
    QCOMPARE(cellsText(matrix.wrapPath(start.x(), start.y(), direction, lineDirection, count)), path);
}

void TestPixelMatrix::dragLaysPerpendicularSelection()
{
    ShownMatrix m(4, 5);
    PixelMatrix &matrix = m.matrix;
    // With the line direction right, a drag down fills columns, six cells in all.
    matrix.setSelectionLength(6);
    QSignalSpy laid(&matrix, &PixelMatrix::makeSelection);
    QSignalSpy hovered(&matrix, &PixelMatrix::hover);

    // Line direction right: a drag down lays columns from the press cell.
    press(&matrix, m.at(1, 1));
    dragTo(&matrix, m.at(1, 2));
    QVERIFY(matrix.isDragging());
    dragTo(&matrix, m.at(1, 4));
    // Two makeSelection signals: one when the drag starts at (1,2) and one on the move to (1,4).
    // The last one carries direction down (1) and line direction right (0).
    QCOMPARE(laid.count(), 2);
    QCOMPARE(laid.last(), (QList<QVariant>{1, 0}));
    // The walk from the press cell (1,1) goes down column 1 to row 4, steps right to column 2 and
    // comes back up. This is U order, and it stops after 6 cells.
    QCOMPARE(cellsText(matrix.selection()), QStringLiteral("1,1 1,2 1,3 1,4 2,4 2,3"));
    // The move that starts the drag still reports its cell; none after
    // while the drag runs. The release reports no click.
    QCOMPARE(hovered.count(), 1);
    QSignalSpy clicked(&matrix, &PixelMatrix::click);
    release(&matrix, m.at(1, 4));
    QVERIFY(!matrix.isDragging());
    QCOMPARE(clicked.count(), 0);

    // A drag along the line direction lays nothing and says nothing.
    for (int line : {1, 3}) {
        matrix.setLineDirection(line);
        laid.clear();
        press(&matrix, m.at(1, 1));
        dragTo(&matrix, m.at(1, 4));
        release(&matrix, m.at(1, 4));
        QCOMPARE(laid.count(), 0);
    }
    QCOMPARE(cellsText(matrix.selection()), QStringLiteral("1,1 1,2 1,3 1,4 2,4 2,3"));
}

// With the line direction down and length 3, a drag to the right from (2,0) gives direction right
// (0). The walk reaches the edge at (3,0) and drops to (3,1).
void TestPixelMatrix::dragLeavingGridKeepsDirection()
{
    ShownMatrix m(4, 3);
    PixelMatrix &matrix = m.matrix;
    matrix.setLineDirection(PixelMatrix::Down);
    matrix.setSelectionLength(3);
    QSignalSpy laid(&matrix, &PixelMatrix::makeSelection);
    press(&matrix, m.at(2, 0));
    dragTo(&matrix, m.at(3, 0));
    // Past the right edge the drag still runs to the right.
    dragTo(&matrix, QPoint(matrix.width() - 1, m.at(3, 0).y()));
    QVERIFY(matrix.isDragging());
    QCOMPARE(laid.last(), (QList<QVariant>{0, 1}));
    QCOMPARE(cellsText(matrix.selection()), QStringLiteral("2,0 3,0 3,1"));
    release(&matrix, m.at(3, 0));
}

// Three focusChanged signals: (0,2) from the left margin, (−1, −1) from the right margin, and
// (1,1). The repeat press on (1,1) adds none.
void TestPixelMatrix::pressesInMarginsAndFocus()
{
    ShownMatrix m(4, 3);
    PixelMatrix &matrix = m.matrix;
    QSignalSpy focus(&matrix, &PixelMatrix::focusChanged);
    QSignalSpy laid(&matrix, &PixelMatrix::makeSelection);

    // The left and top margins count as column and row 0.
    press(&matrix, QPoint(1, m.at(0, 2).y()));
    QCOMPARE(matrix.focusCell(), QPoint(0, 2));
    release(&matrix, QPoint(1, m.at(0, 2).y()));
    // The right margin is outside: focus (-1, -1), and no drag starts.
    const QPoint right(matrix.width() - 2, m.at(3, 1).y());
    press(&matrix, right);
    QCOMPARE(focus.last(), (QList<QVariant>{-1, -1}));
    dragTo(&matrix, m.at(3, 2));
    QVERIFY(!matrix.isDragging());
    QCOMPARE(laid.count(), 0);
    release(&matrix, m.at(3, 2));
    // Pressing the focused cell again moves nothing.
    press(&matrix, m.at(1, 1));
    release(&matrix, m.at(1, 1));
    press(&matrix, m.at(1, 1));
    QCOMPARE(focus.count(), 3);
}

// The press and each newly entered cell emit changeDisabledPixels once. Moving inside (1,0) adds
// nothing, so the first stroke gives 3.
void TestPixelMatrix::toggleModeSwitchesCellsOnce()
{
    ShownMatrix m(5, 2);
    PixelMatrix &matrix = m.matrix;
    matrix.setToggleMode(true);
    QSignalSpy changed(&matrix, &PixelMatrix::changeDisabledPixels);
    QSignalSpy laid(&matrix, &PixelMatrix::makeSelection);
    QSignalSpy doubled(&matrix, &PixelMatrix::doubleclick);

    // A press on an enabled cell disables it; the drag disables each cell
    // it enters once, staying inside one changes nothing more.
    press(&matrix, m.at(0, 0));
    dragTo(&matrix, m.at(1, 0));
    dragTo(&matrix, m.at(1, 0) + QPoint(2, 2));
    dragTo(&matrix, m.at(2, 0));
    release(&matrix, m.at(2, 0));
    QCOMPARE(changed.count(), 3);
    for (int i : {0, 1, 2})
        QVERIFY(matrix.isDisabled(i));
    QVERIFY(!matrix.isDisabled(3));

    // A press on a disabled cell enables it, and the drag enables.
    press(&matrix, m.at(1, 0));
    dragTo(&matrix, m.at(2, 0));
    dragTo(&matrix, m.at(3, 0));
    release(&matrix, m.at(3, 0));
    QVERIFY(matrix.isDisabled(0));
    QVERIFY(!matrix.isDisabled(1));
    QVERIFY(!matrix.isDisabled(2));
    QVERIFY(!matrix.isDisabled(3));
    QCOMPARE(changed.count(), 6);

    // In toggle mode a double click emits no doubleclick and lays no selection.
    doubleClick(&matrix, m.at(4, 1));
    QCOMPARE(doubled.count(), 0);
    QCOMPARE(laid.count(), 0);
    QVERIFY(matrix.selection().isEmpty());
}

void TestPixelMatrix::clicksAndDoubleClicks()
{
    ShownMatrix m(4, 3);
    PixelMatrix &matrix = m.matrix;
    QSignalSpy clicked(&matrix, &PixelMatrix::click);
    QSignalSpy doubled(&matrix, &PixelMatrix::doubleclick);

    // A press and release on an unmarked cell emits no click.
    press(&matrix, m.at(2, 1));
    release(&matrix, m.at(2, 1));
    QCOMPARE(clicked.count(), 0);

    // A cell marked LaterPixel reports a left click with its coordinates; a right-button click
    // does not.
    matrix.addMark(matrix.indexOf(QPoint(2, 1)), PixelMatrix::LaterPixel);
    press(&matrix, m.at(2, 1));
    release(&matrix, m.at(2, 1));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.last(), (QList<QVariant>{2, 1}));
    press(&matrix, m.at(2, 1), Qt::RightButton);
    release(&matrix, m.at(2, 1), Qt::RightButton);
    QCOMPARE(clicked.count(), 1);

    doubleClick(&matrix, m.at(3, 2));
    QCOMPARE(doubled.last(), (QList<QVariant>{3, 2}));
    // A double click in the right margin lies outside the grid and adds no doubleclick.
    doubleClick(&matrix, QPoint(matrix.width() - 2, 10));
    QCOMPARE(doubled.count(), 1);
}

void TestPixelMatrix::hoverAndLeave()
{
    ShownMatrix m(4, 3);
    PixelMatrix &matrix = m.matrix;
    QSignalSpy hovered(&matrix, &PixelMatrix::hover);
    // Mouse moves with no button emit hover only when the cell changes. The 3-pixel move inside
    // (1,2) adds nothing, so there are 2 signals.
    dragTo(&matrix, m.at(1, 2), Qt::NoButton);
    dragTo(&matrix, m.at(1, 2) + QPoint(3, 0), Qt::NoButton);
    dragTo(&matrix, m.at(2, 2), Qt::NoButton);
    QCOMPARE(hovered.count(), 2);
    QCOMPARE(hovered.last(), (QList<QVariant>{2, 2}));
    QCOMPARE(matrix.hoverCell(), QPoint(2, 2));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&matrix, &leave);
    // A Leave event resets the hover cell to (−1, −1).
    QCOMPARE(matrix.hoverCell(), QPoint(-1, -1));
}

void TestPixelMatrix::circleAndSquareStyles()
{
    // 512 cells are circles: a cell's corner stays black; 513 cells are
    // squares filled to the corner.
    for (const QSize grid : {QSize(32, 16), QSize(171, 3)}) {
        // 32 × 16 = 512 cells gives circles and 171 × 3 = 513 gives squares. The sampled pixel is
        // the top-left corner of cell (5,1), which is black outside a circle and control-coloured
        // in a filled square.
        const bool circles = grid.width() * grid.height() <= PixelMatrix::CircleStyleLimit;
        ShownMatrix m(grid.width(), grid.height());
        const int p = m.matrix.cellSize();
        const QPoint corner(PixelMatrix::Margin + 5 * p, PixelMatrix::Margin + 1 * p);
        const QColor c = colourAt(&m.matrix, corner);
        QVERIFY2(circles ? sameRgb(c, Qt::black) : sameRgb(c, themeControl),
                 qPrintable(QStringLiteral("%1 cells: %2").arg(grid.width() * grid.height()).arg(c.name())));
    }

    // The focus frame stands on cell (0, 0) before any press.
    ShownMatrix m(4, 3);
    // One pixel up and left of cell (0,0) is the focus frame, drawn in the selected colour.
    QVERIFY(sameRgb(colourAt(&m.matrix, QPoint(PixelMatrix::Margin - 1, PixelMatrix::Margin - 1)), themeSelected));
    // A disabled cell shows its grey cross and no fill at its centre line.
    m.matrix.setDisabled(m.matrix.indexOf(QPoint(1, 1)), true);
    const QPoint diagonal = m.at(1, 1);
    // The centre of a disabled cell shows the grey of its cross.
    QVERIFY(sameRgb(colourAt(&m.matrix, diagonal), QColor(128, 128, 128)));
}

void TestPixelMatrix::liveViewShowsColoursWithoutSelection()
{
    ShownMatrix m(4, 3);
    PixelMatrix &matrix = m.matrix;
    // There are 12 colours for the 4 × 3 cells. The sampled colour's alpha is 0, yet live view
    // still paints its RGB.
    QVector<QRgb> colours(12, qRgba(0, 0, 0, 0));
    colours[matrix.indexOf(QPoint(2, 1))] = qRgba(200, 100, 50, 0);
    matrix.setCellColours(colours);
    matrix.setSelection({QPoint(2, 1)});
    // Outside live view the selection dot sits on the cell's centre.
    QVERIFY(sameRgb(colourAt(&matrix, m.at(2, 1)), themeSelected));
    matrix.setLiveView(true);
    // Live view: the sampled colour, alpha ignored, and no dot.
    QVERIFY(sameRgb(colourAt(&matrix, m.at(2, 1)), QColor(200, 100, 50)));
    // The hovered cell keeps the hover colour.
    dragTo(&matrix, m.at(2, 1), Qt::NoButton);
    // Hovering the cell replaces the live colour with the hover colour.
    QVERIFY(sameRgb(colourAt(&matrix, m.at(2, 1)), themeHovered));
}

ORBEL_TEST_MAIN(TestPixelMatrix)
#include "tst_pixelmatrix.moc"
