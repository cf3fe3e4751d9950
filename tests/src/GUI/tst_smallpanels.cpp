/*
 * Qt Test cases for ScreenWidget, SimpleProgress and SlideBox, covering selection and confirmation
 * on press, painted colours against the theme, and folding of a SlideBox's content. initTestCase
 * installs the style, colour scheme and resources once, before any pixel check.
 * screenWarnsBeforeUse replaces ScreenWidget's static question function with a lambda and passes
 * an empty one at the end, so later cases get no stub.
 */
#include "GUI/buttonwidget.h"
#include "GUI/screenwidget.h"
#include "GUI/simpleprogress.h"
#include "GUI/slidebox.h"
#include "myproxystyle.h"
#include "orbelresources.h"
#include "theme.h"
#include "testsupport.h"
#include "widgetevents.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace orbeltest;

class TestSmallPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenSelectsOnPress();
    void screenWarnsBeforeUse();
    void screenPaintsState();
    void progress_data();
    void progress();
    void slideBoxFoldsOnTitleClick();
    void slideBoxAddWidget();
};

void TestSmallPanels::initTestCase()
{
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(SchemeOriginal);
    initOrbelResources();
}

void TestSmallPanels::screenSelectsOnPress()
{
    // The coordinates are inclusive corners: 259 - 100 + 1 = 160 wide and 169 - 50 + 1 = 120 high.
    ScreenWidget screen(QStringLiteral("2"), 100, 50, 259, 169);
    QCOMPARE(screen.size(), QSize(160, 120));
    QCOMPARE(screen.focusPolicy(), Qt::NoFocus);
    QSignalSpy clicks(&screen, &ScreenWidget::click);
    // Each press flips the selection whatever the button and emits click, so two presses give two
    // clicks.
    QTest::mousePress(&screen, Qt::RightButton);
    QVERIFY(screen.isSelected());
    QTest::mousePress(&screen, Qt::LeftButton);
    QVERIFY(!screen.isSelected());
    QCOMPARE(clicks.count(), 2);
}

void TestSmallPanels::screenWarnsBeforeUse()
{
    ScreenWidget screen(QStringLiteral("1"), 0, 0, 99, 59);
    screen.setWarnBeforeUse(true);
    int asked = 0;
    bool answer = false;
    // The checks run in a nested void lambda because QCOMPARE and QVERIFY return from the function
    // they are in, and this one must still return the answer.
    ScreenWidget::setQuestionFunction([&](QWidget *, const QString &title, const QString &text) {
        ++asked;
        [&] {
            QCOMPARE(title, QStringLiteral("Attention"));
            QVERIFY(text.startsWith(QStringLiteral("Do you really want to use this screen?")));
        }();
        return answer;
    });
    QSignalSpy clicks(&screen, &ScreenWidget::click);
    // A refused question leaves the screen unselected and emits no click.
    QTest::mousePress(&screen, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QVERIFY(!screen.isSelected());
    QCOMPARE(clicks.count(), 0);

    answer = true;
    QTest::mousePress(&screen, Qt::LeftButton);
    QVERIFY(screen.isSelected());
    QTest::mousePress(&screen, Qt::LeftButton); // deselecting does not ask
    QCOMPARE(asked, 2);
    QVERIFY(!screen.isSelected());
    QCOMPARE(clicks.count(), 2);
    ScreenWidget::setQuestionFunction({});
}

void TestSmallPanels::screenPaintsState()
{
    // A frame pixel is black, and an interior pixel shows the control, then the hovered, then the
    // selected colour.
    ScreenWidget screen(QStringLiteral("1"), 0, 0, 119, 59);
    QCOMPARE(pixelAt(&screen, 1, 1), QColor(Qt::black)); // the frame
    QCOMPARE(pixelAt(&screen, 10, 30), themeControl);
    enter(&screen);
    QCOMPARE(pixelAt(&screen, 10, 30), themeHovered);
    screen.setSelected(true);
    QCOMPARE(pixelAt(&screen, 10, 30), themeSelected);
}

// Percent maps onto the 200-pixel width: 25 percent gives 50 selected pixels and 150 control
// pixels.
void TestSmallPanels::progress_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("selectedWidth");
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("25") << 25.0 << 50;
    QTest::newRow("100") << 100.0 << 200;
}

void TestSmallPanels::progress()
{
    QFETCH(double, percent);
    QFETCH(int, selectedWidth);
    SimpleProgress bar;
    bar.resize(200, 4);
    // progress is set directly as a field before grabbing, and row 2 of the grab is counted by
    // colour.
    bar.progress = percent;
    const QImage image = bar.grab().toImage();
    int selected = 0;
    int control = 0;
    for (int x = 0; x < 200; ++x) {
        const QColor c = image.pixelColor(x, 2);
        selected += c == themeSelected;
        control += c == themeControl;
    }
    QCOMPARE(selected, selectedWidth);
    QCOMPARE(control, 200 - selectedWidth);
}

void TestSmallPanels::slideBoxFoldsOnTitleClick()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *content = new QLabel(QStringLiteral("content"));
    auto *box = new SlideBox(nullptr, content, QStringLiteral("DMX"), false);
    layout->addWidget(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The box starts folded, with its content hidden.
    QVERIFY(!content->isVisible());
    QVERIFY(!box->isExpanded());

    QTest::mouseClick(box->titleButton(), Qt::LeftButton);
    QVERIFY(box->isExpanded());
    // Expanding gives the content layout margins of 1, 0, 1, 1, and folding sets them back to
    // zero.
    QCOMPARE(box->contentLayout()->contentsMargins(), QMargins(1, 0, 1, 1));
    QTest::mouseClick(box->titleButton(), Qt::LeftButton);
    QVERIFY(!box->isExpanded());
    QCOMPARE(box->contentLayout()->contentsMargins(), QMargins(0, 0, 0, 0));

    box->toggle();
    box->updateCollapsedState();
    QVERIFY(!box->isExpanded());

    // A pointer that moves onto the title (not one it appeared under).
    QSignalSpy hovered(box->titleButton(), &ButtonWidget::hovered);
    enter(box->titleButton());
    // The move event lands 5 pixels off the current cursor so the button sees real motion onto it.
    // After that the box takes the Highlight background role.
    const QPoint onto = QCursor::pos() + QPoint(5, 5);
    QMouseEvent move(QEvent::MouseMove, QPointF(box->titleButton()->mapFromGlobal(onto)), QPointF(onto),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box->titleButton(), &move);
    QCOMPARE(box->backgroundRole(), QPalette::Highlight);
}

void TestSmallPanels::slideBoxAddWidget()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new SlideBox(nullptr, nullptr, QStringLiteral("Pixels"), true);
    layout->addWidget(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An empty box starts folded, and toggle on it still leaves the box folded.
    QVERIFY(!box->isExpanded()); // nothing in it
    box->toggle();               // and nothing to fold

    auto *shown = new QLabel(QStringLiteral("a"));
    auto *hidden = new QLabel(QStringLiteral("b"));
    box->addWidget(shown, -1);
    // Adding a shown label at the end expands the box; QTRY_VERIFY waits because this may happen
    // only after events are processed.
    QTRY_VERIFY(box->isExpanded());
    hidden->hide();
    // Inserted at index 0, the hidden label comes first and folds the box, and the shown label
    // moves to index 1.
    box->addWidget(hidden, 0); // the first widget decides
    QVERIFY(!box->isExpanded());
    QCOMPARE(box->contentLayout()->itemAt(1)->widget(), shown);
}

ORBEL_TEST_MAIN(TestSmallPanels)
#include "tst_smallpanels.moc"
