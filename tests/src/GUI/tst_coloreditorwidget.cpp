/*
 * Qt Test suite for ColorEditorWidget bound to a colour Parameter holding a packed 0xAARRGGBB
 * value. The editor spreads that value over RGB, HSL and alpha sliders and a text field; three
 * mode buttons choose which of them show, and edits by drag, wheel or text must write one packed
 * value back and notify once. ColorParameter counts the Parameter's change callbacks so a test can
 * tell a real write from a no-op, and shown reads the value a slider displays, including a drag in
 * progress. The slider gestures and pixel reads come from the orbeltest helpers.
 */
#include "GUI/buttonwidget.h"
#include "GUI/coloreditorwidget.h"
#include "GUI/slider.h"
#include "myproxystyle.h"
#include "processors/parameter.h"
#include "orbelresources.h"
#include "theme.h"
#include "testsupport.h"
#include "widgetevents.h"

#include <QLabel>
#include <QLineEdit>

using namespace orbeltest;
using Channel = ColorEditorWidget::Channel;

namespace {

// Each change the Parameter reports through its callback bumps notified; the callback holds this,
// so the object is used where it was built.
struct ColorParameter
{
    explicit ColorParameter(uint value)
        : parameter(QStringLiteral("Color"), Parameter::TYPE_COLOR, true, value,
                    [this](const QVariant &) { ++notified; })
    {
    }
    Parameter parameter;
    int notified = 0;
};

// A slider displays its value plus any drag offset, so this matches what the user sees both during
// and after a drag.
int shown(ColorEditorWidget &editor, Channel channel)
{
    const Slider *s = editor.channelSlider(channel);
    return int(s->value() + s->dragOffset());
}

} // namespace

class TestColorEditorWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsParameterInAllModes();
    void modesSwitchVisibility();
    void hslEditRoundTripsToPackedValue();
    void rgbDragWritesAndShowsAlphaText();
    void textEntry_data();
    void textEntry();
    void greyHasNoHue();
    void outsideChangeUpdatesEverything();
    void unchangedPackedValueWritesNothing();
};

void TestColorEditorWidget::initTestCase()
{
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(SchemeOriginal);
    initOrbelResources();
}

// 0x80336699 unpacks as alpha 0x80, red 0x33, green 0x66, blue 0x99; the HSL sliders must agree
// with QColor's own conversion of that RGB.
void TestColorEditorWidget::showsParameterInAllModes()
{
    ColorParameter color(0x80336699u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    QCOMPARE(editor.height(), 120);
    QCOMPARE(editor.kind(), quint32(IParameterWidget::KIND_COLOR));
    QCOMPARE(shown(editor, ColorEditorWidget::Red), 0x33);
    QCOMPARE(shown(editor, ColorEditorWidget::Green), 0x66);
    QCOMPARE(shown(editor, ColorEditorWidget::Blue), 0x99);
    QCOMPARE(shown(editor, ColorEditorWidget::Alpha), 0x80);
    int h, s, l;
    QColor(0x33, 0x66, 0x99).getHsl(&h, &s, &l);
    QCOMPARE(shown(editor, ColorEditorWidget::Hue), h);
    QCOMPARE(shown(editor, ColorEditorWidget::Saturation), s);
    QCOMPARE(shown(editor, ColorEditorWidget::Lightness), l);
    // A value loaded from the parameter shows as #RRGGBB without its alpha, even with alpha at
    // 0x80 here.
    QCOMPARE(editor.textEdit()->text(), QStringLiteral("#336699"));
    QVERIFY(editor.modeButton(0)->isPushed());
    QVERIFY(!editor.modeButton(0)->image().isNull());
    // Building the editor reads the value but writes nothing back.
    QCOMPARE(color.notified, 0);
}

// Mode 0 shows RGB and alpha, mode 1 HSL and alpha, mode 2 the text field and hint; the mode
// buttons keep just one pushed.
void TestColorEditorWidget::modesSwitchVisibility()
{
    ColorParameter color(0xFF000000u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    // isVisible needs the top-level shown, hence the show before the checks.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const auto visible = [&](Channel c) { return editor.channelSlider(c)->isVisible(); };
    QVERIFY(visible(ColorEditorWidget::Red) && visible(ColorEditorWidget::Alpha));
    QVERIFY(!visible(ColorEditorWidget::Hue) && !editor.textEdit()->isVisible());

    QTest::mouseClick(editor.modeButton(1), Qt::LeftButton);
    QVERIFY(visible(ColorEditorWidget::Hue) && visible(ColorEditorWidget::Alpha));
    QVERIFY(!visible(ColorEditorWidget::Red) && !editor.hint()->isVisible());
    QVERIFY(editor.modeButton(1)->isPushed() && !editor.modeButton(0)->isPushed());

    QTest::mouseClick(editor.modeButton(2), Qt::LeftButton);
    QVERIFY(!visible(ColorEditorWidget::Alpha) && !visible(ColorEditorWidget::Lightness));
    QVERIFY(editor.hint()->isVisible() && editor.textEdit()->isVisible());
}

void TestColorEditorWidget::hslEditRoundTripsToPackedValue()
{
    ColorParameter color(0xC0336699u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    editor.resize(300, 120);
    editor.toHSLMode();
    const int h = shown(editor, ColorEditorWidget::Hue);
    const int s = shown(editor, ColorEditorWidget::Saturation);
    Slider *lightness = editor.channelSlider(ColorEditorWidget::Lightness);
    // At 255 px wide the test expects a 40 px drag to raise lightness by exactly 40.
    lightness->resize(255, 24);
    const int l0 = shown(editor, ColorEditorWidget::Lightness);
    press(lightness, QPoint(100, 10));
    dragTo(lightness, QPoint(140, 10));
    release(lightness, QPoint(140, 10));
    const int l = shown(editor, ColorEditorWidget::Lightness);
    QCOMPARE(l, l0 + 40);

    // The expected value rebuilds the colour from the edited HSL with the original alpha 0xC0, so
    // alpha must survive an HSL edit.
    const QColor expected = QColor::fromHsl(h, s, l, 0xC0).toRgb();
    QCOMPARE(color.parameter.toUInt(), uint(expected.rgba()));
    QCOMPARE(color.parameter.toUInt() >> 24, 0xC0u);
    QCOMPARE(color.parameter.type(), int(Parameter::TYPE_COLOR));
    QCOMPARE(shown(editor, ColorEditorWidget::Red), expected.red());
    QCOMPARE(shown(editor, ColorEditorWidget::Green), expected.green());
    QCOMPARE(shown(editor, ColorEditorWidget::Blue), expected.blue());
    QCOMPARE(editor.textEdit()->text(), expected.name(QColor::HexArgb));
    // The stored colour read back in HSL is the edited one.
    int h2, s2, l2;
    QColor::fromRgba(color.parameter.toUInt()).getHsl(&h2, &s2, &l2);
    // Hue and saturation may drift by 1 after rounding through RGB; lightness must come back
    // exact.
    QVERIFY(qAbs(h2 - h) <= 1 && qAbs(s2 - s) <= 1 && l2 == l);
}

void TestColorEditorWidget::rgbDragWritesAndShowsAlphaText()
{
    ColorParameter color(0xFF000000u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    Slider *alpha = editor.channelSlider(ColorEditorWidget::Alpha);
    chooseForWheel(alpha);
    // One notch down with Control lowers alpha from 0xFF to 0xF5, a step of 10.
    wheel(alpha, -120, Qt::ControlModifier);
    QCOMPARE(color.parameter.toUInt(), 0xF5000000u);
    // The editor's own write does not come back as #RRGGBB.
    QCOMPARE(editor.textEdit()->text(), QStringLiteral("#f5000000"));
    chooseForWheel(editor.channelSlider(ColorEditorWidget::Green));
    // One notch up without a modifier raises green from 0 to 1, giving 0xF5000100 and a second
    // notification.
    wheel(editor.channelSlider(ColorEditorWidget::Green), 120);
    QCOMPARE(color.parameter.toUInt(), 0xF5000100u);
    QCOMPARE(color.notified, 2);
}

// Rows cover #AARRGGBB, #RGB expanding to opaque red, a colour name with blanks around it, and
// text that is no colour, which writes opaque black instead of keeping 0x12345678.
void TestColorEditorWidget::textEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("value");
    QTest::newRow("#AARRGGBB") << "#80FF0000" << 0x80FF0000u;
    QTest::newRow("#RGB") << "#F00" << 0xFFFF0000u;
    QTest::newRow("name, blanks around") << "  lime " << 0xFF00FF00u;
    QTest::newRow("no colour") << "nonsense" << 0xFF000000u;
}

void TestColorEditorWidget::textEntry()
{
    QFETCH(QString, text);
    QFETCH(uint, value);
    ColorParameter color(0x12345678u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.toStrMode();
    editor.textEdit()->clear();
    QTest::keyClicks(editor.textEdit(), text);
    // Return commits the text: one write, sliders updated, and focus leaves the field.
    QTest::keyClick(editor.textEdit(), Qt::Key_Return);
    QCOMPARE(color.parameter.toUInt(), value);
    QCOMPARE(color.notified, 1);
    QCOMPARE(uint(shown(editor, ColorEditorWidget::Red)), (value >> 16) & 0xFF);
    QCOMPARE(uint(shown(editor, ColorEditorWidget::Alpha)), value >> 24);
    QVERIFY(!editor.textEdit()->hasFocus());
    // For the half-transparent red row the HSL sliders must also follow: hue 0, saturation 255.
    if (value == 0x80FF0000u) {
        QCOMPARE(shown(editor, ColorEditorWidget::Hue), 0);
        QCOMPARE(shown(editor, ColorEditorWidget::Saturation), 255);
    }
}

void TestColorEditorWidget::greyHasNoHue()
{
    ColorParameter color(0xFF808080u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    // QColor gives hue -1 for a grey, and the slider shows that value as is.
    QCOMPARE(shown(editor, ColorEditorWidget::Hue), -1);
    // Shown at the slider's minimum: no bar.
    Slider *hue = editor.channelSlider(ColorEditorWidget::Hue);
    hue->resize(200, 24);
    // At its minimum the hue slider draws no bar, so the sampled point keeps the control colour.
    QCOMPARE(pixelAt(hue, 10, 21), themeControl);
}

void TestColorEditorWidget::outsideChangeUpdatesEverything()
{
    ColorParameter color(0xFF000000u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    // A write from outside the editor reaches every slider and the text, which again omits the
    // alpha.
    color.parameter.setValue(0x40102030u);
    QCOMPARE(shown(editor, ColorEditorWidget::Red), 0x10);
    QCOMPARE(shown(editor, ColorEditorWidget::Blue), 0x30);
    QCOMPARE(shown(editor, ColorEditorWidget::Alpha), 0x40);
    QCOMPARE(editor.textEdit()->text(), QStringLiteral("#102030"));
}

void TestColorEditorWidget::unchangedPackedValueWritesNothing()
{
    ColorParameter color(0xFFFF0000u);
    ColorEditorWidget editor(nullptr, &color.parameter);
    chooseForWheel(editor.channelSlider(ColorEditorWidget::Red));
    // Red is already at 255, so the wheel cannot raise it; the packed value is unchanged and
    // nothing is written.
    wheel(editor.channelSlider(ColorEditorWidget::Red), 120); // already at 255
    QCOMPARE(color.notified, 0);
    // The parameter's readOnly flag makes an editor built from it read-only.
    color.parameter.readOnly = true;
    ColorEditorWidget locked(nullptr, &color.parameter);
    QVERIFY(locked.isReadOnly());
}

ORBEL_TEST_MAIN(TestColorEditorWidget)
#include "tst_coloreditorwidget.moc"
