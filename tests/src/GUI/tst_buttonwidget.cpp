/*
 * Qt Test suite for ButtonWidget and the widgets built on it: grouped and checkable push states,
 * plain buttons held down or released on a timer, shortcuts, read-only behaviour, theme painting,
 * hover rules, a popup button's placement, the two-sided toggle switch and ClikedLabel.
 * initTestCase installs the proxy style, the original colour scheme and the resources before any
 * test paints. The helpers in the anonymous namespace send synthetic enter and move events, show
 * and activate a window so shortcuts can fire, and read one pixel from an off-screen grab. Group
 * numbers from freeGroup are global across buttons, so a test expecting a given free number relies
 * on earlier tests' buttons having been destroyed.
 */
#include "GUI/buttonwidget.h"
#include "GUI/clikedlabel.h"
#include "GUI/popupbuttonwidget.h"
#include "GUI/togglebuttonwidget.h"
#include "myproxystyle.h"
#include "orbelresources.h"
#include "theme.h"
#include "testsupport.h"

#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <memory>

// Qt Test runs each private slot below as one test function, in declaration order, after
// initTestCase.
class TestButtonWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exclusiveGroupKeepsOneButtonPushed();
    void groupReleaseComesBeforeNewPush();
    void freeGroupSkipsUsedNumbersAndDestroyedButtonsLeave();
    void checkableWithoutGroupToggles();
    void plainButtonIsPushedWhileHeld();
    void plainButtonReleasesItselfAfterThreeSeconds();
    void shortcutClicksAndFlashes();
    void disabledButtonIgnoresEverything();
    void paintsThemeColours();
    void appearingUnderARestingPointerIsNoHover();
    void stateIndicatorBar();
    void verticalPopupOpensAboveNearScreenBottom();
    void toggleSwitch();
    void toggleSwitchShortcuts();
    void clikedLabelReportsPresses();
};

namespace {

// Delivers an Enter event directly, without moving the real pointer, so hover handling runs the
// same on any test machine.
void enter(QWidget *w)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(w, &event);
}

// Sends a move with no button held at a local position; toggleSwitch uses it to hover the half
// under that point.
void moveMouse(QWidget *w, const QPoint &pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Window shortcuts reach only the active window, so shortcut tests show and activate first and
// fail if activation does not arrive in time.
bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// grab renders the widget off screen, so colour checks also work on widgets that were never shown.
QColor pixel(QWidget *w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

} // namespace

// The colours compared below (themeControl, themeHovered, themeSelected) are taken under the
// original scheme set here.
void TestButtonWidget::initTestCase()
{
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(SchemeOriginal);
    initOrbelResources();
}

// Three buttons share one free group; setGroup alone makes them checkable, and clicking each in
// turn must leave exactly one pushed.
void TestButtonWidget::exclusiveGroupKeepsOneButtonPushed()
{
    QWidget window;
    const int group = ButtonWidget::freeGroup();
    QVERIFY(group > 0);
    QList<ButtonWidget *> buttons;
    for (int i = 0; i < 3; ++i) {
        auto *b = new ButtonWidget(QString::number(i), &window);
        b->setGroup(group);
        b->move(0, i * 50);
        buttons << b;
    }
    QVERIFY(buttons[0]->isCheckable());
    // Counts pushed buttons at call time, so it reflects each click as it happens.
    const auto pushedCount = [&] {
        return std::count_if(buttons.begin(), buttons.end(), [](ButtonWidget *b) { return b->isPushed(); });
    };
    // In the second round every click lands while another member holds the push, including the
    // first button right after the last.
    for (int round = 0; round < 2; ++round) {
        for (ButtonWidget *b : buttons) {
            QTest::mouseClick(b, Qt::LeftButton);
            QVERIFY(b->isPushed());
            QCOMPARE(pushedCount(), 1);
        }
    }

    // The pushed member stays pushed and only reports the click.
    QSignalSpy toggled(buttons[2], &ButtonWidget::toggled);
    QSignalSpy clicked(buttons[2], &ButtonWidget::clicked);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QVERIFY(buttons[2]->isPushed());
    QCOMPARE(toggled.count(), 0);
    QCOMPARE(clicked.count(), 1);
}

// Checks signal order when the push moves inside a group: the old member's release comes first,
// then the new member's push, then its clicked.
void TestButtonWidget::groupReleaseComesBeforeNewPush()
{
    const int group = ButtonWidget::freeGroup();
    ButtonWidget first(QStringLiteral("a"));
    ButtonWidget second(QStringLiteral("b"));
    first.setGroup(group);
    second.setGroup(group);
    // This click comes before the connections, so its own toggled(true) is not recorded.
    first.click();

    QStringList order;
    connect(&first, &ButtonWidget::toggled, [&](bool on) { order << QStringLiteral("first %1").arg(on); });
    connect(&second, &ButtonWidget::toggled, [&](bool on) { order << QStringLiteral("second %1").arg(on); });
    connect(&second, &ButtonWidget::clicked, [&] { order << QStringLiteral("second clicked"); });
    second.click();
    // arg receives the bool as a number, so false and true appear as 0 and 1.
    QCOMPARE(order, QStringList({"first 0", "second 1", "second clicked"}));
}

// freeGroup hands out the lowest number no live button uses: with 1 and 2 taken it gives 3, and
// destroying the button in group 1 frees 1 again.
void TestButtonWidget::freeGroupSkipsUsedNumbersAndDestroyedButtonsLeave()
{
    // 1 is expected here because every button created by earlier tests has been destroyed, taking
    // its group with it.
    QCOMPARE(ButtonWidget::freeGroup(), 1);
    auto a = std::make_unique<ButtonWidget>(QString());
    a->setGroup(1);
    ButtonWidget b{QString()};
    b.setGroup(2);
    QCOMPARE(ButtonWidget::freeGroup(), 3);
    a.reset();
    QCOMPARE(ButtonWidget::freeGroup(), 1);
    b.leaveGroup();
    b.setGroup(-1); // no free number: checkable, but no group
    QCOMPARE(ButtonWidget::freeGroup(), 1);
    // Without a group the button still toggles: the first click pushes it and the second releases
    // it.
    b.click();
    QVERIFY(b.isPushed());
    b.click();
    QVERIFY(!b.isPushed());
}

// A checkable button with no group flips on each click, reporting true and then false.
void TestButtonWidget::checkableWithoutGroupToggles()
{
    ButtonWidget b(QStringLiteral("x"));
    b.setCheckable(true);
    QSignalSpy toggled(&b, &ButtonWidget::toggled);
    QTest::mouseClick(&b, Qt::LeftButton);
    QTest::mouseClick(&b, Qt::LeftButton);
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(0).at(0).toBool(), true);
    QCOMPARE(toggled.at(1).at(0).toBool(), false);
}

// A plain button pushes on the press of any mouse button and reports clicked then, not on release;
// the release emits a second toggled carrying false.
void TestButtonWidget::plainButtonIsPushedWhileHeld()
{
    ButtonWidget b(QStringLiteral("x"));
    QSignalSpy toggled(&b, &ButtonWidget::toggled);
    QSignalSpy clicked(&b, &ButtonWidget::clicked);
    QTest::mousePress(&b, Qt::RightButton);
    QVERIFY(b.isPushed());
    QCOMPARE(clicked.count(), 1);
    QTest::mouseRelease(&b, Qt::RightButton);
    QVERIFY(!b.isPushed());
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(1).at(0).toBool(), false);
}

// The spy is made after the press, so the press's own toggled(true) is not counted and the first
// recorded signal is the automatic release, waited for up to 6 s.
void TestButtonWidget::plainButtonReleasesItselfAfterThreeSeconds()
{
    ButtonWidget b(QStringLiteral("x"));
    QTest::mousePress(&b, Qt::LeftButton);
    QSignalSpy toggled(&b, &ButtonWidget::toggled);
    QVERIFY(toggled.wait(6000));
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QVERIFY(!b.isPushed());
}

// The shortcut clicks once and shows the button pushed; it then releases by itself within 5 s,
// giving two toggled signals, push and release.
void TestButtonWidget::shortcutClicksAndFlashes()
{
    QWidget window;
    auto *b = new ButtonWidget(QStringLiteral("x"), &window);
    b->setShortcut(QKeySequence(QStringLiteral("B")));
    QVERIFY(showActive(&window));
    QSignalSpy clicked(b, &ButtonWidget::clicked);
    QSignalSpy toggled(b, &ButtonWidget::toggled);
    QTest::keyClick(&window, Qt::Key_B);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(b->isPushed());
    QTRY_VERIFY_WITH_TIMEOUT(!b->isPushed(), 5000);
    QCOMPARE(toggled.count(), 2);

    // Setting a new shortcut releases the old one.
    b->setShortcut(QKeySequence(QStringLiteral("N")));
    // The old key B no longer clicks once N has replaced it.
    QTest::keyClick(&window, Qt::Key_B);
    QCOMPARE(clicked.count(), 1);
    QTest::keyClick(&window, Qt::Key_N);
    QCOMPARE(clicked.count(), 2);
}

// A read-only button ignores a direct click(), a mouse click, its shortcut and an enter; no
// clicked, no push and no hover result.
void TestButtonWidget::disabledButtonIgnoresEverything()
{
    QWidget window;
    auto *b = new ButtonWidget(QStringLiteral("x"), &window);
    b->setShortcut(QKeySequence(QStringLiteral("D")));
    b->setReadOnly(true);
    QVERIFY(b->isReadOnly());
    QCOMPARE(b->kind(), quint32(IParameterWidget::KIND_BUTTON));
    QVERIFY(showActive(&window));
    QSignalSpy clicked(b, &ButtonWidget::clicked);
    QSignalSpy hovered(b, &ButtonWidget::hovered);
    b->click();
    QTest::mouseClick(b, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_D);
    enter(b);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!b->isPushed());
    QVERIFY(!b->isHovered());

    // Drawn under a black dotted pattern: both black and face pixels show.
    const QImage image = b->grab().toImage();
    bool black = false;
    bool face = false;
    // Only the top-left 8 by 8 corner is scanned; the dotted pattern must show both black and face
    // pixels there.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            black |= image.pixelColor(x, y) == QColor(Qt::black);
            face |= image.pixelColor(x, y) == themeControl;
        }
    }
    QVERIFY(black && face);
}

// At 100 by 46 the face point (5, 5) shows the control colour, turns to the hovered colour on
// enter and to the selected colour once pushed.
void TestButtonWidget::paintsThemeColours()
{
    ButtonWidget b{QString()};
    b.resize(100, 46);
    QCOMPARE(pixel(&b, 5, 5), themeControl);
    QSignalSpy hovered(&b, &ButtonWidget::hovered);
    enter(&b);
    QCOMPARE(hovered.count(), 1);
    QCOMPARE(pixel(&b, 5, 5), themeHovered);
    b.setPushed(true);
    QCOMPARE(pixel(&b, 5, 5), themeSelected);

    // The scheme is global, so the black-white check is followed by a return to the original
    // scheme for the tests after it.
    applyColorScheme(SchemeBlackWhite);
    QCOMPARE(pixel(&b, 5, 5), QColor(128, 128, 128));
    applyColorScheme(SchemeOriginal);
}

// A button that appears under a pointer at rest (its window opens there,
// or its panel is rebuilt) gets an enter event and a move to where the
// pointer rests: no hover. The pointer moving on, or a press, is one.
void TestButtonWidget::appearingUnderARestingPointerIsNoHover()
{
    QWidget window;
    auto *b = new ButtonWidget(QStringLiteral("x"), &window);
    b->move(10, 10);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy hovered(b, &ButtonWidget::hovered);
    // The pointer's current position stands for the resting pointer that the button appears under.
    const QPoint resting = QCursor::pos();
    // Sends a move with an explicit global point, which the widget compares with where the pointer
    // rested.
    const auto moveTo = [b](const QPoint &global) {
        QMouseEvent event(QEvent::MouseMove, QPointF(b->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b, &event);
    };

    // Enter followed by a move to the resting point itself: no hover signal and the face keeps its
    // control colour.
    enter(b);
    moveTo(resting);
    QCOMPARE(hovered.count(), 0);
    QVERIFY(!b->isHovered());
    QCOMPARE(pixel(b, 5, 5), themeControl);

    // A 3 px move away from the resting point counts as real movement and starts the hover.
    moveTo(resting + QPoint(3, 0));
    QCOMPARE(hovered.count(), 1);
    QCOMPARE(hovered.at(0).at(0).toBool(), true);
    QCOMPARE(pixel(b, 5, 5), themeHovered);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    QCOMPARE(hovered.count(), 2);
    QCOMPARE(hovered.at(1).at(0).toBool(), false);
    // Once the pointer has moved, entering again is a hover at once.
    enter(b);
    QCOMPARE(hovered.count(), 3);
    QApplication::sendEvent(b, &leave);

    // Shown again under the resting pointer: a press is a hover too.
    b->hide();
    b->show();
    // Earlier hover signals are dropped so the counts below start from zero.
    hovered.clear();
    enter(b);
    QCOMPARE(hovered.count(), 0);
    QTest::mousePress(b, Qt::LeftButton);
    QCOMPARE(hovered.count(), 1);
    QTest::mouseRelease(b, Qt::LeftButton);
}

// With the state indicator on, pushing leaves the face at (5, 30) in the control colour and paints
// the top-middle point (50, 1) in the selected colour.
void TestButtonWidget::stateIndicatorBar()
{
    ButtonWidget b{QString()};
    b.resize(100, 46);
    b.setCheckable(true);
    b.setStateIndicator(true);
    b.push();
    // The face keeps its colour; the bar at the top middle shows the state.
    QCOMPARE(pixel(&b, 5, 30), themeControl);
    QCOMPARE(pixel(&b, 50, 1), themeSelected);
}

// The popup holds its widgets in a column: width is the widest plus 12, height 46 + 2 + 46 + 12 =
// 106.
void TestButtonWidget::verticalPopupOpensAboveNearScreenBottom()
{
    QWidget holder;
    auto *a = new ButtonWidget(QStringLiteral("a"));
    auto *b = new ButtonWidget(QStringLiteral("b"));
    b->setFixedWidth(110);
    auto *button = new PopupButtonWidget(QStringLiteral("menu"), {a, b}, true, &holder);
    // The widest widget, and two 46 px widgets 2 px apart, plus 12.
    QCOMPARE(button->popupWidget()->size(), QSize(qMax(a->width(), 110) + 12, 46 + 2 + 46 + 12));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    // The holder sits 60 px above the available bottom, too little room for the 106 px popup below
    // it, so it must open above the button.
    holder.setGeometry(screen.left() + 100, screen.bottom() - 60, 120, 50);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(button->popupWidget()->isVisible());
    QVERIFY(button->popupWidget()->geometry().bottom() < button->mapToGlobal(QPoint(0, 0)).y());
    button->hidePopup();
    QVERIFY(!button->popupWidget()->isVisible());

    holder.move(screen.left() + 100, screen.top() + 100);
    // Window moves can be applied later by the window system, so the new position is polled before
    // pressing.
    QTRY_COMPARE(holder.pos(), QPoint(screen.left() + 100, screen.top() + 100));
    QTest::mousePress(button, Qt::LeftButton);
    // With room below, the popup's top-left is the button's bottom-left row, height - 1, moved 3
    // px down.
    QCOMPARE(button->popupWidget()->pos(), button->mapToGlobal(QPoint(0, button->height() - 1)) + QPoint(0, 3));
    button->hidePopup();
}

// At 200 px wide the halves are x < 100 for the first choice and the rest for the second; the
// first starts selected.
void TestButtonWidget::toggleSwitch()
{
    ToggleButtonWidget toggle(QStringLiteral("&INPUT"), QStringLiteral("&OUTPUT"));
    toggle.resize(200, 46);
    QVERIFY(toggle.isFirst());
    QSignalSpy toggled(&toggle, &ToggleButtonWidget::toggled);
    // A click on the half already selected emits nothing.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(20, 20)); // selected half: nothing
    QCOMPARE(toggled.count(), 0);
    moveMouse(&toggle, QPoint(150, 20));
    QVERIFY(toggle.isHovered());
    // Clicking the other half switches to the second choice and emits toggled(false), matching
    // isFirst becoming false.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(150, 20));
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QVERIFY(!toggle.isFirst());

    QCOMPARE(pixel(&toggle, 150, 5), themeSelected);
    // setFirst from code repaints the first half as selected without emitting toggled; the count
    // stays at 1.
    toggle.setFirst(true);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(pixel(&toggle, 5, 5), themeSelected);
    QVERIFY(pixel(&toggle, 195, 5) != themeSelected);
}

// Each half has its own shortcut: M selects the second, M again still emits, S returns to the
// first, three signals in all.
void TestButtonWidget::toggleSwitchShortcuts()
{
    QWidget window;
    auto *toggle = new ToggleButtonWidget(QStringLiteral("&SLICE"), QStringLiteral("&MASK"), &window);
    toggle->setFirstShortcut(QKeySequence(QStringLiteral("S")));
    toggle->setSecondShortcut(QKeySequence(QStringLiteral("M")));
    QVERIFY(showActive(&window));
    QSignalSpy toggled(toggle, &ToggleButtonWidget::toggled);
    QTest::keyClick(&window, Qt::Key_M);
    QVERIFY(!toggle->isFirst());
    QTest::keyClick(&window, Qt::Key_M); // already selected: still announced
    QTest::keyClick(&window, Qt::Key_S);
    QCOMPARE(toggled.count(), 3);
    QVERIFY(toggle->isFirst());
    // A disabled switch ignores its shortcuts, so the count stays at 3.
    toggle->setEnabled(false);
    QTest::keyClick(&window, Qt::Key_M);
    QCOMPARE(toggled.count(), 3);
}

// ClikedLabel reports clicked on the press itself, for left and right buttons alike.
void TestButtonWidget::clikedLabelReportsPresses()
{
    ClikedLabel label(QStringLiteral("text"));
    QSignalSpy clicked(&label, &ClikedLabel::clicked);
    QTest::mousePress(&label, Qt::LeftButton);
    QTest::mousePress(&label, Qt::RightButton);
    QCOMPARE(clicked.count(), 2);
}

ORBEL_TEST_MAIN(TestButtonWidget)
#include "tst_buttonwidget.moc"
