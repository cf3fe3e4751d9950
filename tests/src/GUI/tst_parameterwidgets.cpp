/*
 * Tests single parameter editors, each built directly over one Parameter without a ParametersView:
 * the flag, file selector, selector and text display, plus the plain line edit and help label.
 * Most tests follow one pattern. An edit made through the widget writes the parameter and calls
 * the owner's callback, counted by Owner. A value set on the parameter from outside moves the
 * widget. FileSelectWidget's open dialog is replaced through setOpenFileFunction and reset to
 * empty at the end of each test that sets it, so no stub carries over to later tests.
 */
#include "GUI/fileselectwidget.h"
#include "GUI/flagwidget.h"
#include "GUI/helplabel.h"
#include "GUI/lineeditwidget.h"
#include "GUI/selectorwidget.h"
#include "GUI/texteditwidget.h"
#include "myproxystyle.h"
#include "processors/selectorparameter.h"
#include "orbelresources.h"
#include "theme.h"
#include "testsupport.h"
#include "widgetevents.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace orbeltest;

namespace {

// Counts the owner's notifications, the way a slice or a mask learns of edits.
struct Owner
{
    // The callback captures this, so the Owner must outlive the parameter it is passed to. Each
    // test declares Owner before its Parameter, so Owner is destroyed last.
    int notified = 0;
    Parameter::Callback callback()
    {
        return [this](const QVariant &) { ++notified; };
    }
};

} // namespace

class TestParameterWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flagWritesOnceAndFollowsOutsideChanges();
    void flagReadOnly();
    void flagLabelFitsNarrowPanel();
    void fileSelectPicksAndRemembersFolder();
    void fileSelectCancelChangesNothing();
    void selectorWritesIndexWithoutEcho();
    void selectorOutOfRangeShowsNothing();
    void selectorNamesItsParameter();
    void textEditShowsButDoesNotEdit();
    void plainWidgets();
};

void TestParameterWidgets::initTestCase()
{
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(SchemeOriginal);
    initOrbelResources();
}

void TestParameterWidgets::flagWritesOnceAndFollowsOutsideChanges()
{
    Owner owner;
    Parameter parameter(QStringLiteral("Hide slice"), Parameter::TYPE_BOOL, true, false, owner.callback());
    FlagWidget flag(nullptr, &parameter);
    QCOMPARE(flag.kind(), quint32(IParameterWidget::KIND_FLAG));
    QCOMPARE(flag.checkBox()->text(), QStringLiteral("Hide slice"));
    QVERIFY(!flag.checkBox()->isChecked());
    QSignalSpy changes(&flag, &FlagWidget::valueChange);

    // One click writes true, calls the owner once and emits the widget's valueChange once.
    QTest::mouseClick(flag.checkBox(), Qt::LeftButton);
    QVERIFY(parameter.toBool());
    QCOMPARE(owner.notified, 1);
    QCOMPARE(changes.count(), 1);

    // A value set from outside unchecks the box. It also reaches the owner and the widget's
    // valueChange, so each count becomes 2.
    parameter.setValue(false);
    QVERIFY(!flag.checkBox()->isChecked());
    QCOMPARE(owner.notified, 2);
    QCOMPARE(changes.count(), 2);
}

// A parameter that is read-only at construction disables the whole flag widget. A second widget
// built over the same, now writable, parameter and then set read-only disables only its checkbox
// and stays enabled itself. Both widgets report isReadOnly().
void TestParameterWidgets::flagReadOnly()
{
    Parameter parameter(QStringLiteral("Lock"), Parameter::TYPE_BOOL, true, true, {});
    parameter.readOnly = true;
    FlagWidget flag(nullptr, &parameter);
    QVERIFY(!flag.isEnabled());
    QVERIFY(flag.isReadOnly());
    parameter.readOnly = false;
    FlagWidget other(nullptr, &parameter);
    other.setReadOnly(true);
    QVERIFY(other.isEnabled());
    QVERIFY(!other.checkBox()->isEnabled());
    QVERIFY(other.isReadOnly());
}

// In a panel narrower than a flag's name (the parameters panel is about 200
// pixels wide) the flag stays within the panel and its name is set smaller
// to show whole; a short name keeps the panel's font.
void TestParameterWidgets::flagLabelFitsNarrowPanel()
{
    Parameter longName(QStringLiteral("Draw adjusting pattern"), Parameter::TYPE_BOOL, true, false, {});
    Parameter shortName(QStringLiteral("Hide slice"), Parameter::TYPE_BOOL, true, false, {});
    QWidget panel;
    QFont wide = panel.font();
    // The panel font is enlarged to 1.3 times its size, so the long name cannot fit 200 pixels at
    // full size.
    wide.setPointSizeF(QFontInfo(wide).pointSizeF() * 1.3);
    panel.setFont(wide);
    auto *layout = new QVBoxLayout(&panel);
    auto *longFlag = new FlagWidget(&panel, &longName);
    auto *shortFlag = new FlagWidget(&panel, &shortName);
    layout->addWidget(longFlag);
    layout->addWidget(shortFlag);
    panel.resize(200, 60);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.width(), 200);
    for (FlagWidget *flag : {longFlag, shortFlag}) {
        QVERIFY(flag->geometry().right() < panel.width());
        // The checkbox's preferred width fits inside the flag, so its text is not clipped. The
        // failure message names the flag that fails.
        QVERIFY2(flag->checkBox()->sizeHint().width() <= flag->width(), qPrintable(flag->checkBox()->text()));
    }
    // Only the long name is drawn smaller; the short name keeps the panel's enlarged font.
    QVERIFY(QFontInfo(longFlag->checkBox()->font()).pointSizeF() < QFontInfo(wide).pointSizeF());
    QCOMPARE(QFontInfo(shortFlag->checkBox()->font()).pointSizeF(), QFontInfo(wide).pointSizeF());
}

void TestParameterWidgets::fileSelectPicksAndRemembersFolder()
{
    Owner owner;
    Parameter parameter(QStringLiteral("Image"), Parameter::TYPE_FILE, true, QString(), owner.callback());
    QStringList folders;
    QString answer = QStringLiteral("/data/pictures/photo.final.png");
    // The stub records each starting folder and returns answer in place of a real dialog.
    FileSelectWidget::setOpenFileFunction(
        [&](QWidget *, const QString &title, const QString &folder, const QString &filter) {
            folders << folder;
            // QCOMPARE returns from the enclosing function on failure, and this lambda must return
            // a QString, so the checks run inside a void lambda of their own.
            [&] {
                QCOMPARE(title, QStringLiteral("Open file..."));
                QCOMPARE(filter, QStringLiteral("Images (*.png)"));
            }();
            return answer;
        });
    FileSelectWidget select(nullptr, &parameter, QStringLiteral("Images (*.png)"));
    QCOMPARE(select.button()->text(), QStringLiteral("Select file"));

    QTest::mouseClick(select.button(), Qt::LeftButton);
    QCOMPARE(owner.notified, 1);
    QCOMPARE(parameter.toString(), answer);
    QCOMPARE(parameter.type(), int(Parameter::TYPE_FILE));
    // The label shows the part of "photo.final.png" before its first dot: "photo".
    QCOMPARE(select.label()->text(), QStringLiteral("photo"));

    // A value set from outside updates the label. The next dialog starts in the folder of that
    // value, "/other/place"; the first one started in "." because the value was empty.
    parameter.setValue(QStringLiteral("/other/place/movie.mov"));
    QCOMPARE(select.label()->text(), QStringLiteral("movie"));
    // An empty answer stands for a cancelled dialog, so the parameter stays
    // "/other/place/movie.mov".
    answer.clear();
    QTest::mouseClick(select.button(), Qt::LeftButton);
    QCOMPARE(folders, QStringList({".", "/other/place"}));
    FileSelectWidget::setOpenFileFunction({});
}

void TestParameterWidgets::fileSelectCancelChangesNothing()
{
    Owner owner;
    Parameter parameter(QStringLiteral("Image"), Parameter::TYPE_FILE, true, QStringLiteral("/a/b.png"),
                        owner.callback());
    // Every pick is cancelled.
    FileSelectWidget::setOpenFileFunction([](QWidget *, const QString &, const QString &, const QString &) {
        return QString();
    });
    FileSelectWidget select(nullptr, &parameter, QString());
    QCOMPARE(select.label()->text(), QStringLiteral("b"));
    QTest::mouseClick(select.button(), Qt::LeftButton);
    QCOMPARE(owner.notified, 0);
    QCOMPARE(select.label()->text(), QStringLiteral("b"));
    // path() is empty after the cancelled pick even though the parameter holds "/a/b.png".
    QVERIFY(select.path().isEmpty());
    select.setReadOnly(true);
    QVERIFY(!select.button()->isEnabled());
    FileSelectWidget::setOpenFileFunction({});
}

// Item data are the item indices, and the tooltip is the parameter's name. A choice made in the
// widget writes the index, and toString() gives that item's text. The owner is told once, so the
// write does not come back through the widget as a second notification.
void TestParameterWidgets::selectorWritesIndexWithoutEcho()
{
    Owner owner;
    SelectorParameter parameter(QStringLiteral("Mesh quality"), true, 1, {"Low", "Middle", "High"},
                                owner.callback());
    SelectorWidget selector(nullptr, &parameter);
    QCOMPARE(selector.count(), 3);
    QCOMPARE(selector.currentIndex(), 1);
    QCOMPARE(selector.itemData(2).toInt(), 2);
    QCOMPARE(selector.toolTip(), QStringLiteral("Mesh quality"));
    QCOMPARE(selector.kind(), quint32(IParameterWidget::KIND_SELECTOR));

    selector.setCurrentIndex(2); // as chosen from the list
    QCOMPARE(parameter.toInt(), 2);
    QCOMPARE(parameter.toString(), QStringLiteral("High"));
    QCOMPARE(owner.notified, 1);

    // A value set from outside moves the box to item 0 and notifies the owner, making 2.
    parameter.setValue(0);
    QCOMPARE(selector.currentIndex(), 0);
    QCOMPARE(owner.notified, 2);
}

void TestParameterWidgets::selectorOutOfRangeShowsNothing()
{
    // Index 5 lies outside two items, so the box shows no item (currentIndex −1) rather than
    // clamping.
    SelectorParameter parameter(QStringLiteral("Mode"), true, 5, {"A", "B"}, {});
    SelectorWidget selector(nullptr, &parameter);
    QCOMPARE(selector.currentIndex(), -1);
    parameter.readOnly = true;
    SelectorWidget locked(nullptr, &parameter);
    QVERIFY(!locked.isEnabled());
    QVERIFY(locked.isReadOnly());
}

namespace {

// The selector as the panel paints it, 212 pixels wide (the parameters
// view's editor width).
QImage paintedSelector(const QString &name, int index)
{
    // The parameter and the widget are locals; only the grabbed 212 × 24 image leaves the
    // function.
    SelectorParameter parameter(name, true, index, {"Low", "Middle", "High"}, {});
    SelectorWidget selector(nullptr, &parameter);
    selector.resize(212, 24);
    return selector.grab().toImage();
}

// Compares the columns from from up to to, over a's full height. Callers pass images from
// paintedSelector, which all share one size.
bool sameColumns(const QImage &a, const QImage &b, int from, int to)
{
    for (int x = from; x < to; ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

} // namespace

// The box names its parameter on its left and shows the chosen item on its
// right: another item changes only the right part, another name only the
// left part. The name's colon is not shown twice.
void TestParameterWidgets::selectorNamesItsParameter()
{
    const QImage low = paintedSelector(QStringLiteral("Mesh quality"), 0);
    const QImage high = paintedSelector(QStringLiteral("Mesh quality"), 2);
    const QImage otherName = paintedSelector(QStringLiteral("Render resolution"), 0);
    const QImage unnamed = paintedSelector(QString(), 0);
    // half is 106 for a 212-pixel grab. The left half holds the name and the right half holds the
    // chosen item.
    const int half = low.width() / 2;
    QVERIFY(sameColumns(low, high, 0, half));
    QVERIFY(!sameColumns(low, high, half, low.width()));
    QVERIFY(!sameColumns(low, otherName, 0, half));
    QVERIFY(!sameColumns(low, unnamed, 0, half));
    // The rightmost 60 columns show the same item, Low, and match even though the names differ.
    QVERIFY(sameColumns(low, otherName, low.width() - 60, low.width()));

    SelectorParameter position(QStringLiteral("Position:"), true, 0, {"All"}, {});
    // The trailing colon of "Position:" is dropped from the caption.
    QCOMPARE(SelectorWidget(nullptr, &position).caption(), QStringLiteral("Position"));
}

void TestParameterWidgets::textEditShowsButDoesNotEdit()
{
    Owner owner;
    Parameter parameter(QStringLiteral("Source"), Parameter::TYPE_TEXT, true, QStringLiteral("first"),
                        owner.callback());
    TextEditWidget text(nullptr, &parameter);
    QCOMPARE(text.height(), 44);
    QCOMPARE(text.lineEdit()->text(), QStringLiteral("first"));
    // Typing leaves the text unchanged and calls the owner 0 times, so this widget only displays
    // values.
    QTest::keyClicks(text.lineEdit(), QStringLiteral("typed"));
    QCOMPARE(text.lineEdit()->text(), QStringLiteral("first"));
    QCOMPARE(owner.notified, 0);
    // A value set from outside still updates the shown text.
    parameter.setValue(QStringLiteral("second"));
    QCOMPARE(text.lineEdit()->text(), QStringLiteral("second"));
    QVERIFY(!text.isReadOnly());
    text.setReadOnly(true);
    QVERIFY(text.isReadOnly());
    QCOMPARE(text.kind(), quint32(IParameterWidget::KIND_TEXT));
}

void TestParameterWidgets::plainWidgets()
{
    // Entering the line edit shows an I-beam cursor, and a Leave event restores the arrow.
    LineEditWidget line(QStringLiteral("abc"));
    enter(&line);
    QCOMPARE(line.cursor().shape(), Qt::IBeamCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&line, &leave);
    QCOMPARE(line.cursor().shape(), Qt::ArrowCursor);
    HelpLabel help(QStringLiteral("hint"));
    QCOMPARE(help.height(), 18);
}

ORBEL_TEST_MAIN(TestParameterWidgets)
#include "tst_parameterwidgets.moc"
