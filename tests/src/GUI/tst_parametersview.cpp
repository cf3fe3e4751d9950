/*
 * Tests ParametersView, which takes a list of Parameter objects and builds one editor widget for
 * each shown parameter, in list order, plus a header for each group start. Each test owns its
 * parameters, through SampleList (one of each type) or sliders() (a run of doubles), and passes
 * raw pointers to setParameters. It then checks editors(), the view's height, the header buttons
 * found among its children, or pixels from grab(). Each setParameters call builds new header
 * buttons and deletes the old ones later, so headerButton flushes deferred deletions before it
 * searches. Style, scheme and font are set once in initTestCase, and any test that switches scheme
 * restores SchemeOriginal before it returns.
 */
#include "GUI/buttonwidget.h"
#include "GUI/coloreditorwidget.h"
#include "GUI/fileselectwidget.h"
#include "GUI/flagwidget.h"
#include "GUI/parametersview.h"
#include "GUI/selectorwidget.h"
#include "GUI/slider.h"
#include "GUI/texteditwidget.h"
#include "myproxystyle.h"
#include "processors/selectorparameter.h"
#include "orbelresources.h"
#include "theme.h"
#include "schemecolours.h"
#include "testsupport.h"
#include "widgetevents.h"

#include <QCheckBox>
#include <QDir>
#include <QSignalSpy>
#include <memory>

using namespace orbeltest;

namespace {

// The editor a parameter of the custom type brings along.
class CustomEditor : public QWidget, public IParameterWidget
{
public:
    explicit CustomEditor(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(30);
    }
    QWidget *widget() override { return this; }
    // Reports KIND_IMAGE, which oneEditorPerType expects at position 4. This shows that a custom
    // parameter's editor comes from its own createWidget and not from a built-in class.
    quint32 kind() const override { return KIND_IMAGE; }
    // Read-only is mapped onto the enabled state. readOnlyEditorsStartDisabled therefore sees
    // isReadOnly() true once the view passes on the parameter's readOnly flag.
    void setReadOnly(bool readOnly) override { setEnabled(!readOnly); }
    bool isReadOnly() const override { return !isEnabled(); }
};

// A TYPE_CUSTOM parameter supplies its own editor through createWidget, which receives the view as
// parent. oneEditorPerType checks that every editor's parentWidget() is the view.
class CustomParameter : public Parameter
{
public:
    CustomParameter()
        : Parameter(QStringLiteral("Image"), TYPE_CUSTOM, true, QVariant(), {})
    {
    }
    IParameterWidget *createWidget(QWidget *view) override { return new CustomEditor(view); }
};

// A parameter list of every kind, owned by the test the way a slice owns its
// own.
struct SampleList
{
    // Nine parameters in the order of the kinds list in oneEditorPerType; the first one opens the
    // "Slice settings" group.
    SampleList()
    {
        // Appends to owned and list in the same order, so owned[i] and list[i] are the same
        // parameter. deletedParameterLeavesNoDanglingEditor deletes parameters by these indices.
        auto add = [this](Parameter *p) {
            owned.emplace_back(p);
            list.append(p);
            return p;
        };
        Parameter *hide = add(new Parameter(QStringLiteral("Hide slice"), Parameter::TYPE_BOOL, true, false, {}));
        hide->groupStart = true;
        hide->groupCaption = QStringLiteral("Slice settings");
        // A double with maximum 1.0 becomes a slider that is not in integer mode (editors[1]). The
        // int Brightness with maximum 255 becomes an integer-mode slider (editors[2]).
        Parameter *opacity = add(new Parameter(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, true, 0.75, {}));
        opacity->setMaximum(1.0);
        Parameter *brightness = add(new Parameter(QStringLiteral("Brightness"), Parameter::TYPE_INT, true, 128, {}));
        brightness->setMaximum(255);
        add(new Parameter(QStringLiteral("Image file"), Parameter::TYPE_FILE, true,
                          QStringLiteral("/media/pictures/stage.png"), {}));
        add(new CustomParameter);
        // Index 1 selects "Middle" among the three items.
        add(new SelectorParameter(QStringLiteral("Mesh quality"), true, 1, {"Low", "Middle", "High"}, {}));
        add(new Parameter(QStringLiteral("Color"), Parameter::TYPE_COLOR, true, 0xFFA93326u, {}));
        add(new Parameter(QStringLiteral("Reset corners"), Parameter::TYPE_BUTTON, true, QVariant(), {}));
        add(new Parameter(QStringLiteral("Source"), Parameter::TYPE_TEXT, true, QStringLiteral("stage.png"), {}));
    }
    std::vector<std::unique_ptr<Parameter>> owned;
    QList<Parameter *> list;
};

// Appends count double parameters named "Value 0" to "Value count-1", each at 0.5, to the caller's
// owned vector. It returns their pointers, which stay valid while that vector lives. A count of 0
// returns an empty list.
QList<Parameter *> sliders(std::vector<std::unique_ptr<Parameter>> &owned, int count)
{
    QList<Parameter *> list;
    for (int i = 0; i < count; ++i) {
        owned.emplace_back(new Parameter(QStringLiteral("Value %1").arg(i), Parameter::TYPE_DOUBLE, true, 0.5, {}));
        list.append(owned.back().get());
    }
    return list;
}

// The fold button and the caption of the group header opened by `caption`.
ButtonWidget *headerButton(ParametersView &view, bool fold)
{
    // The buttons of the previous build are deleted later: do it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only buttons that have a CollapseUserdata child belong to a group header. The fold button
    // has empty text and the caption button carries the text, so fold == true picks the textless
    // one. The function returns nullptr when the view has no header.
    for (ButtonWidget *b : view.findChildren<ButtonWidget *>()) {
        if (!b->findChild<CollapseUserdata *>())
            continue;
        if (fold == b->text().isEmpty())
            return b;
    }
    return nullptr;
}

} // namespace

class TestParametersView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneEditorPerType();
    void unsupportedTypeIsLoggedAndSkipped();
    void heights();
    void groupFoldsAndUnfolds_data();
    void groupFoldsAndUnfolds();
    void hiddenGroupStartOpensNoGroup();
    void readOnlyEditorsStartDisabled();
    void actionButtonNotifiesWithoutChange();
    void deletedParameterLeavesNoDanglingEditor();
    void schemeColoursOnScreen_data();
    void schemeColoursOnScreen();
    void screenshots();
};

// Runs before any widget is built, so the heights and colours that later tests measure use this
// style, scheme and font.
void TestParametersView::initTestCase()
{
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(SchemeOriginal);
    initOrbelResources();
    QApplication::setFont(themeFont);
}

void TestParametersView::oneEditorPerType()
{
    SampleList sample;
    ParametersView view;
    view.setParameters(sample.list);
    const QList<IParameterWidget *> &editors = view.editors();
    // Nine editors for nine parameters: every type in SampleList, including the custom one, gets
    // an editor.
    QCOMPARE(editors.size(), 9);
    const QList<quint32> kinds = {IParameterWidget::KIND_FLAG,   IParameterWidget::KIND_SLIDER,
                                  IParameterWidget::KIND_SLIDER, IParameterWidget::KIND_FILE,
                                  IParameterWidget::KIND_IMAGE,  IParameterWidget::KIND_SELECTOR,
                                  IParameterWidget::KIND_COLOR,  IParameterWidget::KIND_BUTTON,
                                  IParameterWidget::KIND_TEXT};
    for (int i = 0; i < editors.size(); ++i) {
        QCOMPARE(editors[i]->kind(), kinds[i]);
        // widgetIndex is the editor's position in editors().
        QCOMPARE(editors[i]->widgetIndex, i);
        QCOMPARE(editors[i]->widget()->parentWidget(), &view);
    }
    QVERIFY(dynamic_cast<FlagWidget *>(editors[0]));
    QVERIFY(!static_cast<Slider *>(editors[1])->integerMode());
    QVERIFY(static_cast<Slider *>(editors[2])->integerMode());
    QVERIFY(dynamic_cast<FileSelectWidget *>(editors[3]));
    QVERIFY(dynamic_cast<CustomEditor *>(editors[4]));
    QVERIFY(dynamic_cast<SelectorWidget *>(editors[5]));
    QVERIFY(dynamic_cast<ColorEditorWidget *>(editors[6]));
    auto *button = dynamic_cast<ButtonWidget *>(editors[7]);
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Reset corners"));
    QCOMPARE(button->height(), 24);
    QVERIFY(dynamic_cast<TextEditWidget *>(editors[8]));
    // parameters() returns the same pointers, in the same order, that were passed to
    // setParameters.
    QCOMPARE(view.parameters(), sample.list);
}

// Type 9 is unknown to the view, so it logs a critical message and builds no editor. The odd
// parameter sits at position 1, and the second slider still gets widgetIndex 1, not 2. This shows
// that widgetIndex counts editors, not list positions.
void TestParametersView::unsupportedTypeIsLoggedAndSkipped()
{
    std::vector<std::unique_ptr<Parameter>> owned;
    QList<Parameter *> list = sliders(owned, 2);
    owned.emplace_back(new Parameter(QStringLiteral("Odd"), 9, true, 0, {}));
    list.insert(1, owned.back().get());
    ParametersView view;
    QTest::ignoreMessage(QtCriticalMsg, "Critical error. Not supported parameter: 9");
    view.setParameters(list);
    QCOMPARE(view.editors().size(), 2);
    QCOMPARE(view.editors()[1]->widgetIndex, 1);
}

// Heights as the test expects them. An empty view is 6. Each slider adds 24 + 4, so three sliders
// give 90. A group start on list[1] adds a header of 22 + 16, giving 128.
void TestParametersView::heights()
{
    std::vector<std::unique_ptr<Parameter>> owned;
    ParametersView view;
    view.setParameters({});
    QCOMPARE(view.height(), 6);
    QList<Parameter *> list = sliders(owned, 3);
    view.setParameters(list);
    QCOMPARE(view.height(), 3 * (24 + 4) + 6);
    list[1]->groupStart = true;
    list[1]->groupCaption = QStringLiteral("Group");
    view.setParameters(list);
    QCOMPARE(view.height(), 3 * (24 + 4) + 22 + 16 + 6);
    // Rebuilding with an empty list returns the view to 6 and clears editors(), so editors do not
    // pile up across calls.
    view.setParameters({});
    QCOMPARE(view.height(), 6);
    QVERIFY(view.editors().isEmpty());
}

void TestParametersView::groupFoldsAndUnfolds_data()
{
    QTest::addColumn<bool>("byFoldButton");
    QTest::newRow("caption") << false;
    QTest::newRow("fold button") << true;
}

// Runs twice, once clicking the header caption and once clicking the fold button; both must toggle
// the group the same way. The view is shown so that the synthesised clicks reach real widgets.
void TestParametersView::groupFoldsAndUnfolds()
{
    QFETCH(bool, byFoldButton);
    std::vector<std::unique_ptr<Parameter>> owned;
    QList<Parameter *> list = sliders(owned, 4);
    list[1]->groupStart = true;
    list[1]->groupCaption = QStringLiteral("Colour");
    ParametersView view;
    view.setParameters(list);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.editors().size(), 4);

    // The header is rebuilt after each toggle, so later steps call headerButton again instead of
    // reusing this pointer.
    ButtonWidget *toggle = headerButton(view, byFoldButton);
    QVERIFY(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The group runs from its first parameter to the end of the list.
    QVERIFY(list[1]->collapsed);
    QCOMPARE(view.editors().size(), 1);
    // Only list[0] keeps its editor: 28 for it, 38 for the header and 6, giving 72.
    QCOMPARE(view.height(), (24 + 4) + 22 + 16 + 6);
    ButtonWidget *fold = headerButton(view, true);
    QVERIFY(fold && fold->isPushed()); // shows the expand image

    // A second click on the same kind of header button unfolds the group and restores all four
    // editors.
    QTest::mouseClick(headerButton(view, byFoldButton), Qt::LeftButton);
    QVERIFY(!list[1]->collapsed);
    QCOMPARE(view.editors().size(), 4);
    QVERIFY(!headerButton(view, true)->isPushed());
}

// The group start is hidden, so no header is built. Its collapsed flag does not hide the sliders
// after it, which keep their editors: 2 × 28 + 6 = 62.
void TestParametersView::hiddenGroupStartOpensNoGroup()
{
    std::vector<std::unique_ptr<Parameter>> owned;
    QList<Parameter *> list = sliders(owned, 3);
    list[1]->groupStart = true;
    list[1]->collapsed = true;
    list[1]->shown = false;
    ParametersView view;
    view.setParameters(list);
    QCOMPARE(view.editors().size(), 2);
    QCOMPARE(view.height(), 2 * (24 + 4) + 6);
    QVERIFY(!headerButton(view, true));
}

// readOnly is set before setParameters, so each editor must start read-only. The failure message
// names the editor's widgetIndex.
void TestParametersView::readOnlyEditorsStartDisabled()
{
    SampleList sample;
    for (Parameter *p : sample.list)
        p->readOnly = true;
    ParametersView view;
    view.setParameters(sample.list);
    for (IParameterWidget *editor : view.editors())
        QVERIFY2(editor->isReadOnly(), qPrintable(QString::number(editor->widgetIndex)));
    // For the slider, read-only shows as a disabled widget.
    QVERIFY(!view.editors()[1]->widget()->isEnabled());
}

// Clicking a button parameter calls the owner's callback once and emits valueChange once, while
// the value stays 3. The notification carries the unchanged value.
void TestParametersView::actionButtonNotifiesWithoutChange()
{
    int notified = 0;
    Parameter action(QStringLiteral("Reset"), Parameter::TYPE_BUTTON, true, 3, [&](const QVariant &) { ++notified; });
    QSignalSpy changes(&action, &Parameter::valueChange);
    ParametersView view;
    view.setParameters({&action});
    QTest::mouseClick(view.editors()[0]->widget(), Qt::LeftButton);
    QCOMPARE(notified, 1);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(action.value(), QVariant(3));
}

// Deletes the flag, the double slider, the selector, the colour editor and the button while the
// view still holds their editors. It then drives each editor's input to check that none of them
// touches its deleted parameter.
void TestParametersView::deletedParameterLeavesNoDanglingEditor()
{
    SampleList sample;
    ParametersView view;
    view.setParameters(sample.list);
    const QList<IParameterWidget *> editors = view.editors();
    // The owner deletes its parameters without telling the view first.
    for (int i : {0, 1, 5, 6, 7})
        sample.owned[size_t(i)].reset();

    auto *slider = static_cast<Slider *>(editors[1]);
    // Gives the slider a known width so that the drag from x 10 to 60 stays inside it.
    slider->resize(200, 24);
    press(slider, QPoint(10, 10));
    dragTo(slider, QPoint(60, 10));
    release(slider, QPoint(60, 10));
    press(slider, QPoint(10, 10), Qt::RightButton);
    static_cast<FlagWidget *>(editors[0])->checkBox()->click();
    static_cast<SelectorWidget *>(editors[5])->setCurrentIndex(2);
    static_cast<ButtonWidget *>(editors[7])->click();
    Slider *red = static_cast<ColorEditorWidget *>(editors[6])->channelSlider(ColorEditorWidget::Red);
    chooseForWheel(red);
    wheel(red, 120);
    QVERIFY(editors[0]->isReadOnly() == false);

    // 9 − 5 leaves 4. parameters() lists only the survivors, and rebuilding from that list gives 4
    // editors.
    QCOMPARE(view.parameters().size(), 4);
    view.setParameters(view.parameters());
    QCOMPARE(view.editors().size(), 4);
}

void TestParametersView::schemeColoursOnScreen_data()
{
    orbeltest::addSchemeColourRows();
}

// Each row from addSchemeColourRows gives a scheme number and the control and selected colours it
// should paint.
void TestParametersView::schemeColoursOnScreen()
{
    QFETCH(int, scheme);
    QFETCH(QColor, control);
    QFETCH(QColor, selected);
    applyColorScheme(scheme);
    std::vector<std::unique_ptr<Parameter>> owned;
    QList<Parameter *> list = sliders(owned, 2);
    // At 1.0 the first slider's bar fills its width, so the pixel near its bottom centre shows the
    // selected colour.
    list[0]->setValue(1.0);
    // The group on list[1] makes the view paint a header and a first-column marker beside the
    // second editor.
    list[1]->groupStart = true;
    list[1]->groupCaption = QStringLiteral("Group");
    ParametersView view;
    view.setParameters(list);
    // The width is fixed before grabbing, so the pixel positions below depend only on the layout.
    view.resize(300, view.height());
    const QImage image = view.grab().toImage();

    const QWidget *first = view.editors()[0]->widget();
    const QRect r = first->geometry();
    QCOMPARE(image.pixelColor(r.left() + 1, r.top() + 1), control);  // slider face
    QCOMPARE(image.pixelColor(r.center().x(), r.bottom() - 2), selected); // full bar
    const QRect second = view.editors()[1]->widget()->geometry();
    QCOMPARE(image.pixelColor(5, second.center().y()), control); // group marker in the first column
    const QWidget *caption = headerButton(view, false);
    QCOMPARE(image.pixelColor(caption->geometry().right() - 2, caption->geometry().top() + 2), control);
    // Two pixels above the view's bottom edge, below the last editor, the grabbed window
    // background is black.
    QCOMPARE(image.pixelColor(first->geometry().left() + 1, view.height() - 2), QColor(0, 0, 0)); // window
    // Restores the default scheme so that the next data row and later tests start from it.
    applyColorScheme(SchemeOriginal);
}

// Skipped unless ORBEL_SCREENSHOT_DIR is set. It writes one PNG per scheme, 0 to 3, named from
// names[scheme], so the names must stay in scheme order.
void TestParametersView::screenshots()
{
    // Run by scripts/screenshot-parameters.sh, which names the folder.
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    QVERIFY(QDir().mkpath(folder));
    const char *names[] = {"original", "low-saturated", "dark", "bw"};
    for (int scheme = 0; scheme < 4; ++scheme) {
        applyColorScheme(scheme);
        SampleList sample;
        QWidget window;
        window.setAutoFillBackground(true);
        auto *view = new ParametersView(&window);
        view->setParameters(sample.list);
        window.resize(320, view->height());
        view->resize(320, view->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Hovers editors[2], the Brightness slider, so each picture shows one slider in its
        // hovered state.
        enter(static_cast<Slider *>(view->editors()[2])); // one hovered slider
        const QString file = QDir(folder).filePath(QStringLiteral("parameters-%1.png").arg(names[scheme]));
        QVERIFY(window.grab().save(file));
        qInfo() << "wrote" << file;
    }
    applyColorScheme(SchemeOriginal);

    // A choice with its own button beside it, as an agent's position has.
    SelectorParameter position(QStringLiteral("Position:"), true, 2, {"All", "Left", "Right"}, {});
    // hasButton and buttonText give the selector a button of its own beside it.
    position.hasButton = true;
    position.buttonText = QStringLiteral("Show in position");
    QWidget window;
    window.setAutoFillBackground(true);
    auto *view = new ParametersView(&window);
    view->setParameters({&position});
    // As wide as the editor's settings panel.
    window.resize(220, view->height());
    view->resize(220, view->height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString file = QDir(folder).filePath(QStringLiteral("parameters-position.png"));
    QVERIFY(window.grab().save(file));
    qInfo() << "wrote" << file;
}

ORBEL_TEST_MAIN(TestParametersView)
#include "tst_parametersview.moc"
