/*
 * Checks MyProxyStyle once it is the application's style: which icons it hands out, how it
 * polishes widgets, the sizes and sub-control rectangles it computes, its pixel metrics and the
 * colours it paints under each colour scheme. initTestCase installs the style for the whole run,
 * and each test reads it through the style member or through the widgets it builds. Qt Test runs
 * the private slots in the order they are declared. So menuBarExtensionIconIsReadWhenDrawn comes
 * before any test that reads a picture through Qt's image reader. Each slot ending in _data
 * supplies the rows that the slot of the same name fetches.
 */
#include "myproxystyle.h"
#include "theme.h"
#include "schemecolours.h"
#include "testsupport.h"

#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QPushButton>
#include <QMainWindow>
#include <QSpinBox>
#include <QStyleOption>
#include <QTabBar>

// A stand-in named like the class the style recognises by name.
class OwnButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

// The declaration order is the run order: initTestCase must come first so that every later slot
// meets the proxy style, and the icon test must come before the tests that grab or paint images.
class TestMyProxyStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menuBarExtensionIconIsReadWhenDrawn();
    void polishGivesTitleFontToExactClassesOnly();
    void menuItemHeights_data();
    void menuItemHeights();
    void tabsShareTheBarWidth();
    void spinBoxRects_data();
    void spinBoxRects();
    void metrics();
    void pushButtonFacePerScheme_data();
    void pushButtonFacePerScheme();
    void tabUnderlineIsSelectedColour();
    void comboBoxShowsItsLongestItemWhole();

private:
    // Set once in initTestCase and kept for the whole run. QApplication::setStyle takes ownership
    // of the style, so no test deletes it.
    MyProxyStyle *style = nullptr;
};

void TestMyProxyStyle::initTestCase()
{
    style = new MyProxyStyle;
    // Every later comparison against baseStyle() assumes this base is Fusion, and the title font's
    // absolute letter spacing of 1.0 is a setting that the polish tests depend on.
    QApplication::setStyle(style);
    QCOMPARE(style->baseStyle()->objectName().toLower(), QStringLiteral("fusion"));
    QCOMPARE(themeTitleFont.letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(themeTitleFont.letterSpacing(), 1.0);
}

// Runs before any test could have read a picture through Qt's reader.
void TestMyProxyStyle::menuBarExtensionIconIsReadWhenDrawn()
{
    // No image-format plugin may be loaded yet, neither before the bar is shown nor after it is
    // exposed. Showing a bar whose only menu fits must not read the extension icon's picture.
    QVERIFY(!orbeltest::imageFormatPluginLoaded());
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(!orbeltest::imageFormatPluginLoaded());

    // Qt names the menu bar's overflow button qt_menubar_ext_button; the test reaches it by that
    // name, so it exists even though it is not shown.
    QToolButton *extension = bar.findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(extension);
    QVERIFY(!extension->icon().isNull());
    const QIcon expected = style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    // Equal size lists, then equal images at each size, show that the proxy hands back the base
    // style's horizontal extension icon unchanged.
    QCOMPARE(extension->icon().availableSizes(), expected.availableSizes());
    for (const QSize &size : expected.availableSizes())
        QCOMPARE(extension->icon().pixmap(size).toImage(), expected.pixmap(size).toImage());
    // The vertical variant is compared at one non-square size, 10 x 20, against the base style's
    // own icon.
    const QIcon vertical = style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    const QIcon verticalExpected = style->baseStyle()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    QCOMPARE(vertical.pixmap(QSize(10, 20)).toImage(), verticalExpected.pixmap(QSize(10, 20)).toImage());
    // Other icons come from the base style as they did.
    QCOMPARE(style->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage(),
             style->baseStyle()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage());
}

void TestMyProxyStyle::polishGivesTitleFontToExactClassesOnly()
{
    QWidget window;
    // Both buttons are children of one window, so showing it polishes both through the style
    // before their fonts are read.
    auto *plain = new QPushButton(QStringLiteral("plain"), &window);
    auto *own = new OwnButton(QStringLiteral("own"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The plain QPushButton gets the title font's weight and a point size of 13, and polish also
    // turns on mouse tracking for it.
    QCOMPARE(plain->font().weight(), themeTitleFont.weight());
    QCOMPARE(plain->font().pointSize(), 13);
    // OwnButton is a subclass with another class name, so the style's match by exact class leaves
    // its font alone.
    QVERIFY(own->font().weight() != int(QFont::Black));
    QVERIFY(plain->testAttribute(Qt::WA_MouseTracking));

    // A menu bar gets the title font, unless it was given a font of its
    // own, which a later polish keeps.
    QMainWindow main;
    QMenuBar *bar = main.menuBar();
    bar->addMenu(QStringLiteral("Project"));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(bar->font().weight(), themeTitleFont.weight());
    QFont own20 = QApplication::font();
    own20.setPixelSize(20);
    bar->setFont(own20);
    // Unpolishing and polishing again runs the style's font step a second time, as a style change
    // would. The font set on the bar just before must come through unchanged.
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    QCOMPARE(bar->font().toString(), own20.toString());
}

void TestMyProxyStyle::menuItemHeights_data()
{
    // The menu's object name alone picks the item height: 46 for AddCustomSlice and 32 for any
    // other name given here.
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("height");
    QTest::newRow("add custom slice") << "AddCustomSlice" << 46;
    QTest::newRow("other menu") << "Edit" << 32;
}

void TestMyProxyStyle::menuItemHeights()
{
    QFETCH(QString, objectName);
    QFETCH(int, height);
    QMenu menu;
    menu.setObjectName(objectName);
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = QStringLiteral("Item");
    // The contents size of 40 x 10 is the same in every row, so a different height can only come
    // from the menu's object name.
    QCOMPARE(style->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(40, 10), &menu).height(), height);

    // "SliceSelector" keeps the base style's height.
    menu.setObjectName(QStringLiteral("SliceSelector"));
    // For SliceSelector the whole size, not only its height, equals what Fusion computes for the
    // same option and contents.
    QCOMPARE(style->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(40, 10), &menu),
             style->baseStyle()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(40, 10), &menu));
}

void TestMyProxyStyle::tabsShareTheBarWidth()
{
    QTabBar bar;
    bar.addTab(QStringLiteral("A"));
    bar.addTab(QStringLiteral("B"));
    bar.addTab(QStringLiteral("C"));
    bar.resize(300, 46);
    QStyleOptionTab option;
    option.initFrom(&bar);
    // Three tabs on a bar 300 pixels wide each get a third, 100 pixels, and the bar's full height
    // of 46, whatever contents size is passed.
    QCOMPARE(style->sizeFromContents(QStyle::CT_TabBarTab, &option, QSize(10, 10), &bar), QSize(100, 46));
}

void TestMyProxyStyle::spinBoxRects_data()
{
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QRect>("up");
    QTest::addColumn<QRect>("down");
    QTest::addColumn<QRect>("edit");
    // 100 x 24: half 12, button width 16, x 100, bx 86.
    QTest::newRow("buttons") << true << QRect(QPoint(86, 0), QPoint(101, 11))
                             << QRect(QPoint(86, 12), QPoint(101, 23)) << QRect(QPoint(0, 0), QPoint(85, 23));
    // Without buttons the up and down rectangles are null QRects, and the edit field covers the
    // whole 100 x 24 option rectangle, from x 0 to 99 and y 0 to 23.
    QTest::newRow("no buttons") << false << QRect() << QRect() << QRect(QPoint(0, 0), QPoint(99, 23));
}

void TestMyProxyStyle::spinBoxRects()
{
    QFETCH(bool, buttons);
    QFETCH(QRect, up);
    QFETCH(QRect, down);
    QFETCH(QRect, edit);
    QStyleOptionSpinBox option;
    option.rect = QRect(0, 0, 100, 24);
    option.frame = true;
    // Only the button symbols differ between the rows. The frame is on in both, so the frame
    // sub-control is always the option's full rect.
    option.buttonSymbols = buttons ? QAbstractSpinBox::PlusMinus : QAbstractSpinBox::NoButtons;
    QCOMPARE(style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp), up);
    QCOMPARE(style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown), down);
    QCOMPARE(style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField), edit);
    QCOMPARE(style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxFrame), option.rect);
}

void TestMyProxyStyle::metrics()
{
    // Frames are zero wide, menu bar items are 6 apart, and small icons are 46 unless the widget
    // sits inside a QFileDialog, where they are 24.
    QCOMPARE(style->pixelMetric(QStyle::PM_DefaultFrameWidth), 0);
    QCOMPARE(style->pixelMetric(QStyle::PM_SpinBoxFrameWidth), 0);
    QCOMPARE(style->pixelMetric(QStyle::PM_MenuBarItemSpacing), 6);
    QCOMPARE(style->pixelMetric(QStyle::PM_SmallIconSize), 46);
    QFileDialog dialog;
    auto *child = new QWidget(&dialog);
    QCOMPARE(style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, child), 24);
    // After the metric has been asked for a child of the dialog, the dialog has
    // DontUseNativeDialog set, so it shows Qt's own widgets rather than a platform dialog.
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
}

void TestMyProxyStyle::pushButtonFacePerScheme_data()
{
    // The shared helper adds one row per colour scheme, with the scheme number and its expected
    // control and selected colours.
    orbeltest::addSchemeColourRows();
}

void TestMyProxyStyle::pushButtonFacePerScheme()
{
    QFETCH(int, scheme);
    QFETCH(QColor, control);
    QFETCH(QColor, selected);
    // The scheme is applied before the button is built. Pixel (3, 3) lies inside the button's
    // face, so it shows the control colour while unchecked and the selected colour once checked.
    applyColorScheme(scheme);
    QPushButton button(QStringLiteral("x"));
    button.resize(120, 40);
    button.setCheckable(true);
    QCOMPARE(button.grab().toImage().pixelColor(3, 3), control);
    button.setChecked(true);
    QCOMPARE(button.grab().toImage().pixelColor(3, 3), selected);
}

void TestMyProxyStyle::tabUnderlineIsSelectedColour()
{
    // Fixed to the original scheme, so the theme colours below are those of that scheme.
    applyColorScheme(SchemeOriginal);
    QTabBar bar;
    bar.addTab(QStringLiteral("A"));
    bar.addTab(QStringLiteral("B"));
    bar.resize(200, 46);
    bar.setCurrentIndex(0);
    const QImage image = bar.grab().toImage();
    const QRect second = bar.tabRect(1);
    // Tab 1 is not current. Its bottom row at the centre carries the underline in the selected
    // colour, while a point near its top-left corner shows the control colour.
    QCOMPARE(image.pixelColor(second.center().x(), second.bottom()), themeSelected);
    QCOMPARE(image.pixelColor(second.left() + 4, second.top() + 6), themeControl);
    // The current tab 0 is painted in the selected colour even one pixel below its top edge.
    QCOMPARE(image.pixelColor(bar.tabRect(0).left() + 4, bar.tabRect(0).top() + 1), themeSelected);
}

namespace {

// Compares every pixel of columns from through to, both ends included, over a's whole height. Both
// images must be at least to + 1 wide and as tall as a. It returns true when from is greater than
// to.
bool sameColumns(const QImage &a, const QImage &b, int from, int to)
{
    for (int x = from; x <= to; ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

} // namespace

// A combo box at the size it asks for shows each item whole: the columns
// just before its arrow look the same with and without the item's text.
void TestMyProxyStyle::comboBoxShowsItsLongestItemWhole()
{
    const QStringList items {QStringLiteral("Hide backside"), QStringLiteral("Hide frontside"),
                             QStringLiteral("No hide")};
    QComboBox combo;
    combo.addItems(items);
    combo.resize(combo.sizeHint());
    // The arrow is taken to start 25 pixels from the right edge of the combo box at its size hint.
    // The three columns just left of it must not change when the text goes.
    const int arrow = combo.width() - 25;
    for (int i = 0; i < items.size(); ++i) {
        combo.setCurrentIndex(i);
        const QImage with = combo.grab().toImage();
        // Blanking only the current item's text gives a second grab that differs only where that
        // text was painted. The text is put back before the check so the following items see the
        // original list.
        combo.setItemText(i, QString());
        const QImage without = combo.grab().toImage();
        combo.setItemText(i, items.at(i));
        QVERIFY2(sameColumns(with, without, arrow - 3, arrow - 1), qPrintable(items.at(i)));
    }
}

ORBEL_TEST_MAIN(TestMyProxyStyle)
#include "tst_myproxystyle.moc"
