/*
 * Qt Test cases for the horizontal Slider and the vertical VSlider, which drive them with
 * simulated presses, drags, wheel turns and double clicks. Each case then checks the bound
 * Parameter, the widget's own value and the signals it emitted. A Bound holds each Parameter with
 * a range and a counter fed by the Parameter's callback, so a test can tell how many writes
 * reached the owner. The drag cases also tie the sliders to a HistoryStack, whose hold opens on
 * press and closes on release or when the slider is destroyed. initTestCase installs the style,
 * colour scheme and resources once, before any pixel is compared with the theme colours.
 */
#include "GUI/mydoublespinbox.h"
#include "GUI/slider.h"
#include "GUI/vslider.h"
#include "history.h"
#include "myproxystyle.h"
#include "processors/parameter.h"
#include "orbelresources.h"
#include "theme.h"
#include "testsupport.h"
#include "widgetevents.h"

#include <QSignalSpy>
#include <memory>

using namespace orbeltest;

namespace {

// A parameter with a range whose owner counts its notifications.
struct Bound
{
    // The callback lambda captures this, so a Bound must stay where it was built: a copy would
    // keep counting into the original's field. Each call of the callback adds one to notified.
    Bound(int type, double value, double minimum, double maximum)
        : parameter(QStringLiteral("Level"), type, true, value, [this](const QVariant &) { ++notified; })
    {
        // The range is set after the value, and the value is not pulled into it:
        // clickLeavesAValueBeyondTheRange starts at 1.5 or -0.2 on a 0..1 range and reads the same
        // value back.
        parameter.setMinimum(minimum);
        parameter.setMaximum(maximum);
    }
    Parameter parameter;
    // Counts calls of the parameter's callback; dragSetsParameterWithoutEcho expects it to match
    // the Parameter::valueChange count.
    int notified = 0;
};

} // namespace

class TestSlider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singleStepTable_data();
    void singleStepTable();
    void integerModeFromRange();
    void dragSetsParameterWithoutEcho();
    void dragBeyondEdgeCommitsRangeEnd();
    void integerDragMovesInWholeSteps();
    void wheelSteps_data();
    void wheelSteps();
    void rightClickResets();
    void externalChangeUpdatesSlider();
    void valueEditor();
    void readOnly();
    void paintsBarAndSpacer();
    void dragTakesOneUndoPoint();
    void sliderDestroyedMidDragReleasesHold();
    void vsliderDragsUpwardsWithLeftButton();
    void vsliderKeepsValueWhileEmitting();
    void clickLeavesAValueBeyondTheRange_data();
    void clickLeavesAValueBeyondTheRange();

private:
    std::unique_ptr<QWidget> window;
};

void TestSlider::initTestCase()
{
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(SchemeOriginal);
    initOrbelResources();
}

// Each row pairs a maximum, for a range of 0..maximum, with the single step the slider picks. The
// step grows with the range: 0..5 gives 0.01, 0..100 gives 0.1 and 0..10000 gives 10, but
// 0..500000 gives 1.
void TestSlider::singleStepTable_data()
{
    QTest::addColumn<float>("maximum");
    QTest::addColumn<float>("step");
    QTest::newRow("0..1") << 1.f << 0.001f;
    QTest::newRow("0..2") << 2.f << 0.001f;
    QTest::newRow("0..5") << 5.f << 0.01f;
    QTest::newRow("0..100") << 100.f << 0.1f;
    QTest::newRow("0..1000") << 1000.f << 1.f;
    QTest::newRow("0..10000") << 10000.f << 10.f;
    QTest::newRow("0..500000") << 500000.f << 1.f;
}

void TestSlider::singleStepTable()
{
    QFETCH(float, maximum);
    QFETCH(float, step);
    Slider slider(nullptr);
    slider.setMaximum(maximum);
    slider.updateSingleStep();
    QCOMPARE(slider.singleStep(), step);
}

void TestSlider::integerModeFromRange()
{
    Bound wide(Parameter::TYPE_DOUBLE, 10.0, 0.0, 100.0);
    Bound narrow(Parameter::TYPE_DOUBLE, 0.5, 0.0, 99.0);
    Slider a(nullptr, &wide.parameter);
    Slider b(nullptr, &narrow.parameter);
    QVERIFY(a.integerMode());
    QVERIFY(!b.integerMode());
    QCOMPARE(a.name(), QStringLiteral("Level"));
    QCOMPARE(b.widgetIndex, a.widgetIndex + 1);
    QCOMPARE(a.kind(), quint32(IParameterWidget::KIND_SLIDER));
}

void TestSlider::dragSetsParameterWithoutEcho()
{
    // Trace on a 200-pixel slider over 0..10 that starts at 2: a 100-pixel move is half the width,
    // so 5 units, and the parameter reads 7. The slider's value stays 2, and the 5 waits in
    // dragOffset until the release folds it in.
    Bound bound(Parameter::TYPE_DOUBLE, 2.0, 0.0, 10.0);
    Slider slider(nullptr, &bound.parameter);
    slider.resize(200, 24);
    QSignalSpy changes(&slider, &Slider::value_change);
    QSignalSpy parameterChanges(&bound.parameter, &Parameter::valueChange);

    press(&slider, QPoint(50, 10));
    QVERIFY(slider.isDragging());
    dragTo(&slider, QPoint(150, 10)); // half the width: half the range
    QCOMPARE(bound.parameter.toDouble(), 7.0);
    // The slider's own write did not come back into it: the drag is still
    // uncommitted.
    QCOMPARE(slider.value(), 2.f);
    QCOMPARE(slider.dragOffset(), 5.f);
    // The pointer goes back to x 90, which is 40 pixels from the press. That is 2 units, so the
    // parameter reads 4 and the offset shrinks to 2.
    dragTo(&slider, QPoint(90, 10));
    QCOMPARE(bound.parameter.toDouble(), 4.0);
    release(&slider, QPoint(90, 10));
    QVERIFY(!slider.isDragging());
    QCOMPARE(slider.value(), 4.f);
    QCOMPARE(slider.dragOffset(), 0.f);
    QCOMPARE(bound.parameter.toDouble(), 4.0);
    // Three value_change emissions for two moves and one release. On the Parameter side, the
    // release's write of an equal 4.0 raises neither valueChange nor the callback.
    QCOMPARE(changes.count(), 3);
    QCOMPARE(parameterChanges.count(), 2); // the release wrote an equal value
    QCOMPARE(bound.notified, 2);
}

// A drag past either edge clamps to the range end. A move to x 400 on a 100-pixel slider commits
// 1.0, and a move to x -300 commits 0.0.
void TestSlider::dragBeyondEdgeCommitsRangeEnd()
{
    Bound bound(Parameter::TYPE_DOUBLE, 0.25, 0.0, 1.0);
    Slider slider(nullptr, &bound.parameter);
    slider.resize(100, 24);
    press(&slider, QPoint(10, 10));
    dragTo(&slider, QPoint(400, 10));
    QCOMPARE(bound.parameter.toDouble(), 1.0);
    release(&slider, QPoint(400, 10));
    QCOMPARE(slider.value(), 1.f);
    QCOMPARE(bound.parameter.toDouble(), 1.0);

    press(&slider, QPoint(90, 10));
    dragTo(&slider, QPoint(-300, 10));
    release(&slider, QPoint(-300, 10));
    QCOMPARE(bound.parameter.toDouble(), 0.0);
}

void TestSlider::integerDragMovesInWholeSteps()
{
    // Integer mode over 0..100 on 200 pixels: 7 pixels are 3.5 units, the offset rounds to 4, and
    // the int parameter reads 14 and keeps TYPE_INT.
    Bound bound(Parameter::TYPE_INT, 10, 0, 100);
    Slider slider(nullptr, &bound.parameter);
    slider.setIntegerMode(true);
    slider.resize(200, 24);
    press(&slider, QPoint(0, 10));
    dragTo(&slider, QPoint(7, 10)); // 3.5 units
    QCOMPARE(slider.dragOffset(), 4.f);
    QCOMPARE(bound.parameter.value(), QVariant(14));
    release(&slider, QPoint(7, 10));
    QCOMPARE(slider.value(), 14.f);
    QCOMPARE(bound.parameter.type(), int(Parameter::TYPE_INT));
}

// Each row gives the maximum (the value starts at half of it), the wheel delta in Qt's eighths of
// a degree with 120 per notch, the modifiers and the expected value. On 0..100 one notch adds 1
// (50 to 51), and Ctrl with two notches adds 20, 10 per notch; Ctrl with Shift adds no factor.
void TestSlider::wheelSteps_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("expected");
    QTest::newRow("integer") << 100.0 << 120 << int(Qt::NoModifier) << 51.0;
    QTest::newRow("integer ctrl") << 100.0 << 240 << int(Qt::ControlModifier) << 70.0;
    QTest::newRow("ctrl and shift: no factor") << 100.0 << 120 << int(Qt::ControlModifier | Qt::ShiftModifier)
                                               << 51.0;
    // On 0..1 one notch down moves by 0.001 (0.5 to 0.499) and Ctrl one notch up by 0.01. A Ctrl
    // delta of a thousand notches stops at the maximum, 1.
    QTest::newRow("real down") << 1.0 << -120 << int(Qt::NoModifier) << 0.499;
    QTest::newRow("real ctrl") << 1.0 << 120 << int(Qt::ControlModifier) << 0.51;
    QTest::newRow("clamped") << 1.0 << 120 * 1000 << int(Qt::ControlModifier) << 1.0;
}

void TestSlider::wheelSteps()
{
    QFETCH(double, maximum);
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    QFETCH(double, expected);
    Bound bound(Parameter::TYPE_DOUBLE, maximum / 2, 0.0, maximum);
    Slider slider(nullptr, &bound.parameter);
    chooseForWheel(&slider);
    wheel(&slider, delta, Qt::KeyboardModifiers(modifiers));
    // A tolerance is used rather than QCOMPARE because values such as 0.499 and 0.51 are not exact
    // in binary floating point.
    QVERIFY2(qAbs(bound.parameter.toDouble() - expected) < 1e-5, qPrintable(bound.parameter.toString()));
}

void TestSlider::rightClickResets()
{
    // A right click restores the value the parameter was built with, 2, not the later 7. Without a
    // parameter it restores the value from setDefaultValue and emits value_change once.
    Bound bound(Parameter::TYPE_DOUBLE, 2.0, 0.0, 10.0);
    bound.parameter.setValue(7.0);
    Slider slider(nullptr, &bound.parameter);
    QCOMPARE(slider.value(), 7.f);
    press(&slider, QPoint(5, 5), Qt::RightButton);
    QCOMPARE(bound.parameter.toDouble(), 2.0);
    QCOMPARE(slider.value(), 2.f);

    Slider alone(nullptr);
    alone.setDefaultValue(0.75f);
    alone.setValue(0.1f);
    QSignalSpy changes(&alone, &Slider::value_change);
    press(&alone, QPoint(5, 5), Qt::RightButton);
    QCOMPARE(alone.value(), 0.75f);
    QCOMPARE(changes.count(), 1);
}

void TestSlider::externalChangeUpdatesSlider()
{
    // A write from outside the slider moves its maximum and its single step (1 for a maximum of
    // 1000, as in the step table) and its value, and none of this emits value_change.
    Bound bound(Parameter::TYPE_DOUBLE, 2.0, 0.0, 10.0);
    Slider slider(nullptr, &bound.parameter);
    QSignalSpy changes(&slider, &Slider::value_change);
    bound.parameter.setMaximum(1000.0);
    bound.parameter.setValue(300.0);
    QCOMPARE(slider.value(), 300.f);
    QCOMPARE(slider.maximum(), 1000.f);
    QCOMPARE(slider.singleStep(), 1.f);
    QCOMPARE(changes.count(), 0);
}

// A double click shows the spin-box editor at the parameter's value and range, with six decimals
// for a double parameter and none for an int one. Opening it writes nothing.
void TestSlider::valueEditor()
{
    Bound bound(Parameter::TYPE_DOUBLE, 2.0, 0.0, 10.0);
    QWidget holder;
    auto *slider = new Slider(&holder, &bound.parameter, QString(), QStringLiteral("spacer"));
    slider->resize(200, 24);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    MyDoubleSpinBox *editor = slider->valueEditor();
    QVERIFY(!editor->isVisible());
    doubleClick(slider, QPoint(50, 10));
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->decimals(), 6);
    QCOMPARE(editor->value(), 2.0);
    QCOMPARE(editor->maximum(), 10.0);
    QCOMPARE(bound.notified, 0); // opening the editor writes nothing

    // Each edit writes the parameter at once, and Escape only hides the editor: 4.5 is kept, not
    // rolled back to 2.
    editor->setValue(4.5); // as typed
    QCOMPARE(bound.parameter.toDouble(), 4.5);
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!editor->isVisible());
    QCOMPARE(bound.parameter.toDouble(), 4.5);
    QCOMPARE(slider->value(), 4.5f);

    Bound integer(Parameter::TYPE_INT, 5, 0, 255);
    auto *wide = new Slider(&holder, &integer.parameter);
    doubleClick(wide, QPoint(5, 5));
    QCOMPARE(wide->valueEditor()->decimals(), 0);
}

// A read-only parameter gives a disabled slider. isReadOnly follows the parameter's flag as it
// changes, and setReadOnly sets it directly and also sets the enabled state back.
void TestSlider::readOnly()
{
    Bound bound(Parameter::TYPE_DOUBLE, 2.0, 0.0, 10.0);
    bound.parameter.readOnly = true;
    Slider slider(nullptr, &bound.parameter);
    QVERIFY(!slider.isEnabled());
    QVERIFY(slider.isReadOnly());
    bound.parameter.readOnly = false;
    QVERIFY(!slider.isReadOnly());
    slider.setReadOnly(true);
    QVERIFY(slider.isReadOnly());
    slider.setReadOnly(false);
    QVERIFY(slider.isEnabled());
}

void TestSlider::paintsBarAndSpacer()
{
    // At full value on a 24-pixel height, row 21 takes the selected colour as the bar, while row
    // 19 and the top corner keep the control colour. At zero the bar row is the control colour,
    // and a hover turns the face to the hovered colour.
    Slider slider(nullptr);
    slider.resize(200, 24);
    slider.setValue(1.f);
    // A full bar along the bottom, the face above it.
    QCOMPARE(pixelAt(&slider, 100, 21), themeSelected);
    QCOMPARE(pixelAt(&slider, 100, 19), themeControl);
    QCOMPARE(pixelAt(&slider, 0, 0), themeControl);
    slider.setValue(0.f);
    QCOMPARE(pixelAt(&slider, 100, 21), themeControl);

    enter(&slider);
    QCOMPARE(pixelAt(&slider, 100, 1), themeHovered);

    // With a "spacer" fourth argument, the pixel at x 10 differs from the control colour while x
    // 20 keeps it.
    Slider spaced(nullptr, nullptr, QStringLiteral("Red"), QStringLiteral("spacer"));
    spaced.resize(200, 24);
    QVERIFY(pixelAt(&spaced, 10, 20) != themeControl);
    QCOMPARE(pixelAt(&spaced, 20, 20), themeControl);
}

void TestSlider::dragTakesOneUndoPoint()
{
    // The project's road: every change of the parameter asks for an undo
    // point, and the project answers with a snapshot of its state.
    HistoryStack history;
    // A fixed clock keeps the history's timestamps independent of the wall clock.
    history.setClock([] { return qint64(1000000); });
    Parameter parameter(QStringLiteral("Level"), Parameter::TYPE_DOUBLE, true, 0.0,
                        [](const QVariant &) { HistoryStack::demandState(); });
    connect(&history, &HistoryStack::addStateDemand,
            [&] { history.addState(QByteArray::number(parameter.toDouble(), 'f', 3)); });

    Slider slider(nullptr, &parameter);
    slider.resize(100, 24);
    // The press takes a hold on the history, so the six drag writes add no state. The release
    // drops the hold and leaves exactly one state, the final 0.600 (60 of 100 pixels over 0..1).
    press(&slider, QPoint(0, 10));
    QVERIFY(history.isHeld());
    for (int x = 10; x <= 60; x += 10)
        dragTo(&slider, QPoint(x, 10));
    QCOMPARE(history.count(), 0);
    release(&slider, QPoint(60, 10));
    QVERIFY(!history.isHeld());
    QCOMPARE(history.count(), 1);
    QVERIFY(!history.hasPending());
    QCOMPARE(history.restoreState(0), QByteArray("0.600"));
}

void TestSlider::sliderDestroyedMidDragReleasesHold()
{
    {
        HistoryStack history;
        auto slider = std::make_unique<Slider>(nullptr);
        auto vslider = std::make_unique<VSlider>(nullptr);
        press(slider.get(), QPoint(5, 5));
        QVERIFY(history.isHeld());
        // Destroying a slider mid-drag, with no release, must drop the hold taken on press; the
        // same holds for VSlider.
        slider.reset();
        QVERIFY(!history.isHeld());
        press(vslider.get(), QPoint(5, 5));
        QVERIFY(history.isHeld());
        vslider.reset();
        QVERIFY(!history.isHeld());
    }

    // Without any history the sliders drag all the same.
    QVERIFY(!HistoryStack::instance());
    Slider alone(nullptr);
    alone.resize(100, 24);
    press(&alone, QPoint(0, 5));
    dragTo(&alone, QPoint(50, 5));
    release(&alone, QPoint(50, 5));
    // A 50-pixel drag on 100 pixels from a press at x 0 leaves a value of 0.5 even with no
    // history.
    QCOMPARE(alone.value(), 0.5f);
}

void TestSlider::vsliderDragsUpwardsWithLeftButton()
{
    Bound bound(Parameter::TYPE_DOUBLE, 0.0, 0.0, 1.0);
    VSlider slider(nullptr, &bound.parameter);
    // A VSlider starts 24 wide. Moving up increases it: 50 pixels up on a height of 200 is a
    // quarter of 0..1, so 0.25.
    QCOMPARE(slider.width(), 24);
    slider.resize(24, 200);
    press(&slider, QPoint(10, 150));
    // A move that reports no button held does not drag, so the parameter stays 0.
    dragTo(&slider, QPoint(10, 100), Qt::NoButton); // button no longer held
    QCOMPARE(bound.parameter.toDouble(), 0.0);
    dragTo(&slider, QPoint(10, 100));
    QCOMPARE(bound.parameter.toDouble(), 0.25);
    release(&slider, QPoint(10, 100));
    QCOMPARE(slider.value(), 0.25f);

    // Unlike Slider, a right click on a VSlider leaves its value and emits nothing.
    VSlider alone(nullptr);
    alone.setValue(0.5f);
    QSignalSpy changes(&alone, &VSlider::value_change);
    press(&alone, QPoint(5, 5), Qt::RightButton);
    QCOMPARE(alone.value(), 0.5f);
    QCOMPARE(changes.count(), 0);
}

void TestSlider::vsliderKeepsValueWhileEmitting()
{
    Bound bound(Parameter::TYPE_DOUBLE, 0.5, 0.0, 1.0);
    VSlider slider(nullptr, &bound.parameter);
    // An owner that writes the parameter again in answer to the change.
    connect(&slider, &VSlider::value_change, [&] { bound.parameter.setValue(0.9); });
    chooseForWheel(&slider);
    bound.parameter.setValue(0.5);
    wheel(&slider, 120);
    QCOMPARE(slider.value(), 0.501f);
    QCOMPARE(bound.parameter.toDouble(), 0.9);
}

// Each row puts a starting value outside 0..1, above or below, on either slider kind.
void TestSlider::clickLeavesAValueBeyondTheRange_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<double>("value");
    QTest::newRow("slider, above") << false << 1.5;
    QTest::newRow("slider, below") << false << -0.2;
    QTest::newRow("vertical slider, above") << true << 3.2;
}

// A value the slider's range does not reach (a parameter's values are not
// held to the range the panel shows): a click or a double click on the
// slider, without a drag, sets nothing.
void TestSlider::clickLeavesAValueBeyondTheRange()
{
    QFETCH(bool, vertical);
    QFETCH(double, value);
    Bound bound(Parameter::TYPE_DOUBLE, value, 0.0, 1.0);
    std::unique_ptr<SliderBase> slider;
    if (vertical)
        slider = std::make_unique<VSlider>(nullptr, &bound.parameter);
    else
        slider = std::make_unique<Slider>(nullptr, &bound.parameter);
    slider->resize(vertical ? 24 : 200, vertical ? 200 : 24);
    // Any write would show here, even one of an equal value, together with the callback counter.
    QSignalSpy parameterChanges(&bound.parameter, &Parameter::valueChange);
    const QPoint middle = slider->rect().center();
    // A click, then a double click as the window system sends it.
    for (int i = 0; i < 2; ++i) {
        press(slider.get(), middle);
        release(slider.get(), middle);
    }
    doubleClick(slider.get(), middle);
    release(slider.get(), middle);
    // The value editor that a double click opens on the horizontal slider
    // changes nothing either.
    QCOMPARE(bound.parameter.toDouble(), value);
    QCOMPARE(parameterChanges.count(), 0);
    QCOMPARE(bound.notified, 0);
}

ORBEL_TEST_MAIN(TestSlider)
#include "tst_slider.moc"
