#include "projectfixture.h"
#include "testsupport.h"
#include "widgetevents.h"

#include "GUI/parametersview.h"
#include "GUI/slider.h"
#include "GUI/wheelfocusguard.h"
#include "myproxystyle.h"
#include "orbelresources.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "processors/parameter.h"

#include <QComboBox>
#include <QSpontaneKeyEvent>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>
#include <vector>

using namespace orbeltest;

namespace {

// A panel taller than its scroll area, with the box in its middle.
struct ScrolledPanel
{
    explicit ScrolledPanel(QWidget *box)
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addSpacing(400);
        layout->addWidget(box);
        layout->addSpacing(400);
        area.setWidget(content);
        area.resize(300, 300);
        area.show();
    }

    QScrollArea area;
};

// A wheel notch as the window system delivers it: to the widget under the
// pointer, spontaneous (so that it may give the focus, and goes on to the
// parents when a widget leaves it).
void systemWheel(QWidget *box, int angleDelta)
{
    const QPoint centre(box->width() / 2, box->height() / 2);
    QWidget *under = box->childAt(centre) ? box->childAt(centre) : box;
    const QPointF pos = under->mapFrom(box, centre);
    QWheelEvent event(pos, under->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, angleDelta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent would clear the mark: notify as the window system's events.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(under, &event);
}

QString valueOf(QWidget *box)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(box))
        return spin->text();
    return static_cast<QComboBox *>(box)->currentText();
}

QWidget *makeBox(int kind)
{
    if (kind == 0) {
        auto *box = new QSpinBox;
        box->setRange(0, 500);
        box->setValue(170);
        return box;
    }
    if (kind == 1) {
        auto *box = new QDoubleSpinBox;
        box->setValue(2.5);
        return box;
    }
    auto *box = new QComboBox;
    box->setEditable(kind == 3);
    box->addItems({"RGB", "BGR", "RGBW"});
    return box;
}

// A slice's parameters as the parameters view shows them: "Box size" first,
// "Blue" last, many sliders between, in a page that scrolls.
struct ParametersPage
{
    ParametersPage()
    {
        add(QStringLiteral("Box size"), Parameter::TYPE_DOUBLE, 0.9, 1.0);
        for (int i = 0; i < 24; ++i)
            add(QStringLiteral("Value %1").arg(i), Parameter::TYPE_DOUBLE, 0.5, 1.0);
        add(QStringLiteral("Blue"), Parameter::TYPE_INT, 10, 255);
        view = new ParametersView;
        view->setParameters(list);
        area.setWidget(view);
        area.setWidgetResizable(true);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(260, 300);
        area.show();
    }

    void add(const QString &name, Parameter::Type type, const QVariant &value, double maximum)
    {
        owned.emplace_back(new Parameter(name, type, true, value, {}));
        owned.back()->setMaximum(maximum);
        list.append(owned.back().get());
    }

    Slider *slider(const QString &name) const
    {
        for (Slider *s : view->findChildren<Slider *>()) {
            if (s->name() == name)
                return s;
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<Parameter>> owned;
    QList<Parameter *> list;
    QScrollArea area;
    ParametersView *view = nullptr;
};

} // namespace

// With the editor's style, as every window of the editor has it.
class TestWheelFocusGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wheelNeedsFocus_data();
    void wheelNeedsFocus();
    void fixturePixelsKeptSliderSteps();
    void sliderAtPanelEndKeepsValue_data();
    void sliderAtPanelEndKeepsValue();
};

void TestWheelFocusGuard::initTestCase()
{
    initOrbelResources();
    QApplication::setStyle(new MyProxyStyle);
}

void TestWheelFocusGuard::wheelNeedsFocus_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("spin box") << 0;
    QTest::newRow("double spin box") << 1;
    QTest::newRow("combo box") << 2;
    QTest::newRow("editable combo box") << 3;
}

// A wheel over a box without focus scrolls the panel and leaves the value;
// once the box has the focus, the wheel steps it.
void TestWheelFocusGuard::wheelNeedsFocus()
{
    QFETCH(int, kind);
    QWidget *box = makeBox(kind);
    ScrolledPanel panel(box);
    QVERIFY(QTest::qWaitForWindowExposed(&panel.area));
    panel.area.ensureWidgetVisible(box);
    QVERIFY((box->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
    const QString before = valueOf(box);
    const int scrolled = panel.area.verticalScrollBar()->value();

    systemWheel(box, -120);
    QCOMPARE(valueOf(box), before);
    QVERIFY(!box->hasFocus());
    QVERIFY(panel.area.verticalScrollBar()->value() > scrolled);

    panel.area.activateWindow();
    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    panel.area.ensureWidgetVisible(box);
    systemWheel(box, -120);
    QVERIFY(valueOf(box) != before);
}

// The DMX panel: the fixture's "Pixels" keeps its value under a wheel that
// was not meant for it; a slider, a wheel control of its own, still steps.
void TestWheelFocusGuard::fixturePixelsKeptSliderSteps()
{
    ProjectFixture fx;
    DMXDeviceHolder holder(&fx.context, nullptr);
    QWidget *widget = holder.buildWidget();
    ScrolledPanel panel(widget);
    QVERIFY(QTest::qWaitForWindowExposed(&panel.area));
    DMXFixture *fixture = holder.fixtures.first();
    panel.area.ensureWidgetVisible(fixture->pixelsBox);
    systemWheel(fixture->pixelsBox, -120 * 12);
    QCOMPARE(fixture->pixelsBox->value(), DMXDeviceHolder::DefaultPixels);
    QCOMPARE(fixture->pixelCount, DMXDeviceHolder::DefaultPixels);

    Slider *white = holder.whiteSlider();
    panel.area.ensureWidgetVisible(white);
    const float level = white->value();
    systemWheel(white, -120);
    QCOMPARE(white->value(), level);
    chooseForWheel(white);
    systemWheel(white, -120);
    QCOMPARE(white->value(), level - 1);
}

void TestWheelFocusGuard::sliderAtPanelEndKeepsValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("notch");
    QTest::addColumn<double>("stepped");
    QTest::newRow("top, wheel up") << QStringLiteral("Box size") << 120 << 0.901;
    QTest::newRow("bottom, wheel down") << QStringLiteral("Blue") << -120 << 9.0;
}

// The wheel scrolls the parameters page to its end; the ticks that come
// after pass over a slider and leave it as it was. Once pressed, the slider
// takes the wheel, until the pointer leaves it.
void TestWheelFocusGuard::sliderAtPanelEndKeepsValue()
{
    QFETCH(QString, name);
    QFETCH(int, notch);
    QFETCH(double, stepped);
    ParametersPage page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.area));
    Slider *slider = page.slider(name);
    QVERIFY(slider);
    Parameter *parameter = slider->parameter();
    const QVariant before = parameter->value();
    QScrollBar *bar = page.area.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    page.area.ensureWidgetVisible(slider);
    bar->setValue(bar->maximum() / 2);
    const int end = notch > 0 ? bar->minimum() : bar->maximum();

    for (int i = 0; i < 40; ++i)
        systemWheel(slider, notch);
    QCOMPARE(bar->value(), end);
    QCOMPARE(parameter->value(), before);

    chooseForWheel(slider);
    QVERIFY(qAbs(parameter->toDouble() - before.toDouble()) < 1e-6);
    systemWheel(slider, notch);
    QVERIFY2(qAbs(parameter->toDouble() - stepped) < 1e-6, qPrintable(parameter->toString()));
    QCOMPARE(bar->value(), end);

    const QVariant chosen = parameter->value();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(slider, &leave);
    systemWheel(slider, notch);
    QCOMPARE(parameter->value(), chosen);
}

ORBEL_TEST_MAIN(TestWheelFocusGuard)
#include "tst_wheelfocusguard.moc"
