/*
 * Tests ToolsPanelWidget, a panel whose stack has four pages, chosen by a side (input or output)
 * and an edit mode (0 slices, 1 masks). pageFor turns that pair into a page index. inputToggle,
 * modeToggle, the switches and the keys change the state, send inputModeChanged or editModeChanged
 * and move the stack. followInputMode and followEditMode take the project's state without sending
 * anything. Every page has its own side and edit switch, and the tests check that all four agree
 * after each change.
 */
#include "GUI/buttonwidget.h"
#include "GUI/togglebuttonwidget.h"
#include "GUI/toolspanelwidget.h"
#include "myproxystyle.h"
#include "orbelresources.h"
#include "theme.h"
#include "testsupport.h"

#include <QGridLayout>
#include <QSignalSpy>
#include <QStackedWidget>

class TestToolsPanelWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageTable_data();
    void pageTable();
    void freshPanelShowsOutputSlices();
    void inputToggleEmitsOnceAndShowsPage();
    void modeToggleOnOutputSide();
    void switchesDriveThePanel();
    void followingTheProjectKeepsThePage();
    void groupGridTakesTwoButtonsPerRow();
};

void TestToolsPanelWidget::initTestCase()
{
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(SchemeOriginal);
    initOrbelResources();
}

// The page order is not side-major: output masks is 2 and input masks is 3, so pageFor(true, 1)
// gives 3 and pageFor(false, 1) gives 2.
void TestToolsPanelWidget::pageTable_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("editMode");
    QTest::addColumn<int>("page");
    QTest::newRow("input slices") << true << 0 << 0;
    QTest::newRow("output slices") << false << 0 << 1;
    QTest::newRow("output masks") << false << 1 << 2;
    QTest::newRow("input masks") << true << 1 << 3;
}

void TestToolsPanelWidget::pageTable()
{
    QFETCH(bool, input);
    QFETCH(int, editMode);
    QFETCH(int, page);
    QCOMPARE(ToolsPanelWidget::pageFor(input, editMode), page);
}

void TestToolsPanelWidget::freshPanelShowsOutputSlices()
{
    // The arguments set the switches on all four pages, yet the stack still opens on page 1
    // (output slices), not on pageFor(true, 1) = 3.
    ToolsPanelWidget panel(true, 1);
    QCOMPARE(panel.stack()->count(), 4);
    QCOMPARE(panel.currentPage(), 1);
    for (int page = 0; page < 4; ++page) {
        // On a side switch, isFirst means the input side; on an edit switch it means slices, so
        // edit mode 1 reads as not first.
        QVERIFY(panel.sideSwitch(page)->isFirst());
        QVERIFY(!panel.editSwitch(page)->isFirst());
    }
    QCOMPARE(panel.focusPolicy(), Qt::NoFocus);
}

void TestToolsPanelWidget::inputToggleEmitsOnceAndShowsPage()
{
    ToolsPanelWidget panel(false, 1);
    QSignalSpy changed(&panel, &ToolsPanelWidget::inputModeChanged);
    // From output masks (false, 1), choosing input gives page 3 and one signal that carries true.
    panel.inputToggle(true);
    QCOMPARE(panel.currentPage(), 3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    // Choosing the side already set sends no second signal and keeps page 3.
    panel.inputToggle(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(panel.currentPage(), 3);
    for (int page = 0; page < 4; ++page)
        QVERIFY(panel.sideSwitch(page)->isFirst());
}

void TestToolsPanelWidget::modeToggleOnOutputSide()
{
    ToolsPanelWidget panel(false, 0);
    QSignalSpy changed(&panel, &ToolsPanelWidget::editModeChanged);
    // The bool here is true for slices: false sets edit mode 1, and the signal carries that false.
    panel.modeToggle(false);
    QCOMPARE(panel.editMode(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QCOMPARE(panel.currentPage(), 2);
    // The tools controller's reset: output side, slices.
    panel.inputToggle(false);
    panel.modeToggle(true);
    QCOMPARE(panel.currentPage(), 1);
}

void TestToolsPanelWidget::switchesDriveThePanel()
{
    ToolsPanelWidget panel;
    panel.show();
    panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    QSignalSpy input(&panel, &ToolsPanelWidget::inputModeChanged);

    ToggleButtonWidget *side = panel.sideSwitch(1);
    // x = 5 lies on the left half of the switch, which chooses input. From the default page 1 this
    // goes to page 0.
    QTest::mouseClick(side, Qt::LeftButton, {}, QPoint(5, side->height() / 2)); // the INPUT half
    QCOMPARE(panel.currentPage(), 0);
    QCOMPARE(input.count(), 1);

    // M leaves the side alone (page 0 to 3), O turns to output masks (3 to 2), S to output slices
    // (2 to 1). Only O changes the side, so two side signals in all: the click and O.
    QTest::keyClick(&panel, Qt::Key_M);
    QCOMPARE(panel.currentPage(), 3);
    QTest::keyClick(&panel, Qt::Key_O);
    QCOMPARE(panel.currentPage(), 2);
    QTest::keyClick(&panel, Qt::Key_S);
    QCOMPARE(panel.currentPage(), 1);
    QCOMPARE(input.count(), 2);
    // Switches on pages that are not shown follow too: page 0 reads output and page 3 reads
    // slices.
    QVERIFY(!panel.sideSwitch(0)->isFirst() && panel.editSwitch(3)->isFirst());
}

void TestToolsPanelWidget::followingTheProjectKeepsThePage()
{
    ToolsPanelWidget panel;
    QSignalSpy input(&panel, &ToolsPanelWidget::inputModeChanged);
    QSignalSpy edit(&panel, &ToolsPanelWidget::editModeChanged);
    // Following sets the state but keeps the page on 1 and sends no signal, although the state now
    // maps to page 3.
    panel.followInputMode(true);
    panel.followEditMode(false);
    QCOMPARE(panel.currentPage(), 1);
    QVERIFY(panel.inputMode());
    QCOMPARE(panel.editMode(), 1);
    for (int page = 0; page < 4; ++page) {
        QVERIFY(panel.sideSwitch(page)->isFirst());
        QVERIFY(!panel.editSwitch(page)->isFirst());
    }
    QCOMPARE(input.count() + edit.count(), 0);
    panel.inputToggle(true); // nothing new: no signal, but the page follows
    QCOMPARE(input.count(), 0);
    QCOMPARE(panel.currentPage(), 3);
}

void TestToolsPanelWidget::groupGridTakesTwoButtonsPerRow()
{
    ToolsPanelWidget panel;
    QGridLayout *grid = panel.groupGrid(1);
    QVERIFY(grid);
    // Only pages 0 to 3 exist, so index 4 gives a null grid.
    QVERIFY(!panel.groupGrid(4));
    QCOMPARE(grid->spacing(), 2);
    QCOMPARE(grid->columnStretch(0), 1);
    QCOMPARE(grid->columnStretch(1), 1);
    for (int i = 0; i < 3; ++i)
        grid->addWidget(new ButtonWidget(QString::number(i)), i / 2, i % 2);
    // The widget in row 1, column 0 is button 2. Adding it to the grid parents it to the stack's
    // page 1.
    QCOMPARE(grid->itemAtPosition(1, 0)->widget()->parentWidget(), panel.stack()->widget(1));
}

ORBEL_TEST_MAIN(TestToolsPanelWidget)
#include "tst_toolspanelwidget.moc"
