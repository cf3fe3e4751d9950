/*
 * Edits a 0xAARRGGBB colour parameter in three views that are kept in step: RGB sliders, HSL
 * sliders and a text field. Slider changes go to rgbChanging or hslChanging, and finished text
 * goes to strChanging. Each of these rebuilds the colour, refreshes the other two views and writes
 * to the parameter only if the value differs. The parameter's valueChange reaches
 * externalChanging, which reloads through setColor only when the RGB sliders disagree with the
 * stored value, so the widget's own writes come back as no-ops. The mode buttons only switch which
 * controls are visible, and the alpha slider serves both slider modes.
 */
#include "coloreditorwidget.h"

#include "buttonwidget.h"
#include "processors/parameter.h"
#include "slider.h"
#include "utils/resourceimages.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString captionStyle = QStringLiteral("QLabel{color:#AAA;font-size: 11pt;}");
} // namespace

ColorEditorWidget::ColorEditorWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , m_parameter(parameter)
{
    setFixedHeight(120);
    setEnabled(!parameter->readOnly);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setContentsMargins(0, 0, 0, 0);
    auto *layout = new QGridLayout(this);
    layout->setColumnMinimumWidth(0, 24);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);

    const int group = ButtonWidget::freeGroup();
    m_title = new QLabel(parameter->name() + QLatin1Char(':'), this);
    m_title->setStyleSheet(captionStyle);
    m_title->setFixedHeight(20);
    layout->addWidget(m_title, 0, 0, 1, -1);

    const QImage images[3] = {resourceImage(QStringLiteral(":/img/images/rgba_icon.png")),
                              resourceImage(QStringLiteral(":/img/images/hsla_icon.png")), QImage()};
    const QString texts[3] = {QString(), QString(), QStringLiteral("#")};
    // Index i pairs an icon, a text and a mode slot: button 0 is RGB, 1 is HSL and 2 is the text
    // mode, captioned '#'.
    void (ColorEditorWidget::*modes[3])() = {&ColorEditorWidget::toRGBMode, &ColorEditorWidget::toHSLMode,
                                             &ColorEditorWidget::toStrMode};
    for (int i = 0; i < 3; ++i) {
        auto *button = new ButtonWidget(texts[i], this, images[i]);
        button->setFixedSize(24, 24);
        button->setGroup(group);
        connect(button, &ButtonWidget::clicked, this, modes[i]);
        layout->addWidget(button, i + 1, 0);
        m_modeButtons[i] = button;
    }
    // RGB starts pushed to match the toRGBMode() call at the end of the constructor.
    m_modeButtons[0]->setPushed(true);

    // Sliders share grid cells: Red and Hue sit in row 1, Green and Saturate in row 2, Blue and
    // Brightness in row 3, with only one set visible at a time. Alpha in row 4 serves both sets.
    // Hue stops at 359 because QColor's HSL hue runs from 0 to 359.
    m_red = addSlider(QStringLiteral("Red"), 1, 255);
    m_green = addSlider(QStringLiteral("Green"), 2, 255);
    m_blue = addSlider(QStringLiteral("Blue"), 3, 255);
    m_alpha = addSlider(QStringLiteral("Alpha"), 4, 255);
    m_hue = addSlider(QStringLiteral("Hue"), 1, 359);
    m_saturation = addSlider(QStringLiteral("Saturate"), 2, 255);
    m_lightness = addSlider(QStringLiteral("Brightness"), 3, 255);
    for (Slider *s : {m_red, m_green, m_blue, m_alpha})
        connect(s, &Slider::value_change, this, &ColorEditorWidget::rgbChanging);
    for (Slider *s : {m_hue, m_saturation, m_lightness})
        connect(s, &Slider::value_change, this, &ColorEditorWidget::hslChanging);

    m_hint = new QLabel(QStringLiteral("Color name or hex code\n#[AA]RRGGBB or #RGB:"), this);
    m_hint->setStyleSheet(captionStyle);
    // The hint and the line edit also sit in column 1, rows 1 to 3, over the sliders; showSliders
    // makes them visible only in text mode.
    layout->addWidget(m_hint, 1, 1, 2, 1, Qt::AlignLeft | Qt::AlignBottom);
    m_textEdit = new QLineEdit(this);
    m_textEdit->setFixedHeight(24);
    m_textEdit->setFocusPolicy(Qt::StrongFocus);
    connect(m_textEdit, &QLineEdit::editingFinished, this, &ColorEditorWidget::strChanging);
    layout->addWidget(m_textEdit, 3, 1);
    layout->setRowMinimumHeight(4, 24);

    toRGBMode();
    setColor(parameter->toUInt());
    connect(parameter, &Parameter::valueChange, this, &ColorEditorWidget::externalChanging);
}

Slider *ColorEditorWidget::addSlider(const QString &name, int row, float maximum)
{
    auto *slider = new Slider(this, nullptr, name);
    slider->setIntegerMode(true);
    slider->setMinimum(0);
    slider->setMaximum(maximum);
    slider->updateSingleStep();
    // layout() is the QGridLayout created in the constructor, so addSlider must only be called
    // after it exists.
    static_cast<QGridLayout *>(layout())->addWidget(slider, row, 1);
    return slider;
}

Slider *ColorEditorWidget::channelSlider(Channel channel) const
{
    const Slider *const sliders[] = {m_red, m_green, m_blue, m_alpha, m_hue, m_saturation, m_lightness};
    // The array order follows the Channel enum, so channel must be one of its seven values.
    return const_cast<Slider *>(sliders[channel]);
}

ButtonWidget *ColorEditorWidget::modeButton(int index) const
{
    return m_modeButtons[index];
}

int ColorEditorWidget::component(const Slider *slider)
{
    return int(slider->value() + slider->dragOffset());
}

void ColorEditorWidget::showComponent(Slider *slider, int value)
{
    slider->setValue(float(value));
}

uint ColorEditorWidget::packedRgba() const
{
    // Example: red 255, green 128, blue 0 and alpha 255 give 0xFF000000 | 0xFF0000 | 0x8000 | 0x00
    // = 0xFFFF8000.
    return (uint(component(m_alpha)) << 24) | ((uint(component(m_red)) << 16) & 0xFFFFFFu)
        | ((uint(component(m_green)) << 8) & 0xFFFFu) | (uint(component(m_blue)) & 0xFFu);
}

void ColorEditorWidget::showHsl(const QColor &color)
{
    int h = 0;
    int s = 0;
    int l = 0;
    color.getHsl(&h, &s, &l);
    showComponent(m_hue, h);
    showComponent(m_saturation, s);
    showComponent(m_lightness, l);
}

void ColorEditorWidget::writeIfChanged(uint value)
{
    // Writes only when the stored value differs, so a value already in the parameter is not set
    // again; a destroyed parameter leaves the QPointer null and is skipped.
    if (m_parameter && m_parameter->toUInt() != value)
        m_parameter->setValue(value);
}

void ColorEditorWidget::showSliders(bool rgb, bool hsl)
{
    for (Slider *s : {m_red, m_green, m_blue})
        s->setVisible(rgb);
    for (Slider *s : {m_hue, m_saturation, m_lightness})
        s->setVisible(hsl);
    // Alpha belongs to both slider modes; only text mode hides it, and text mode shows the hint
    // and line edit instead.
    m_alpha->setVisible(rgb || hsl);
    m_hint->setVisible(!rgb && !hsl);
    m_textEdit->setVisible(!rgb && !hsl);
}

void ColorEditorWidget::toRGBMode()
{
    showSliders(true, false);
    // The line edit takes strong focus, so leaving text mode drops that focus from a field that is
    // now hidden.
    m_textEdit->clearFocus();
}

void ColorEditorWidget::toHSLMode()
{
    showSliders(false, true);
    m_textEdit->clearFocus();
}

void ColorEditorWidget::toStrMode()
{
    showSliders(false, false);
    m_textEdit->setFocus(Qt::OtherFocusReason);
}

void ColorEditorWidget::rgbChanging()
{
    // Rebuilds the colour from the RGB and alpha sliders, mirrors it into the HSL sliders and the
    // #AARRGGBB text, then stores it.
    const uint v = packedRgba();
    const QColor color(qRed(v), qGreen(v), qBlue(v), qAlpha(v));
    showHsl(color);
    m_textEdit->setText(color.name(QColor::HexArgb));
    writeIfChanged(v);
}

void ColorEditorWidget::hslChanging()
{
    // Converts the HSL sliders plus the shared alpha; toRgb() makes red(), green() and blue()
    // return the converted values.
    const QColor color =
        QColor::fromHsl(component(m_hue), component(m_saturation), component(m_lightness), component(m_alpha))
            .toRgb();
    showComponent(m_red, color.red());
    showComponent(m_green, color.green());
    showComponent(m_blue, color.blue());
    m_textEdit->setText(color.name(QColor::HexArgb));
    // rgba() packs as 0xAARRGGBB, the same layout packedRgba builds.
    writeIfChanged(color.rgba());
}

void ColorEditorWidget::strChanging()
{
    QColor color;
    color.setNamedColor(m_textEdit->text().trimmed());
    // Text that names no colour leaves an invalid colour, which reads as
    // opaque black.
    showComponent(m_red, color.red());
    showComponent(m_green, color.green());
    showComponent(m_blue, color.blue());
    // Unlike setColor, alpha here comes from the text, so #80FF0000 sets alpha to 128.
    showComponent(m_alpha, color.alpha());
    showHsl(color);
    writeIfChanged(color.rgba());
    m_textEdit->clearFocus();
}

void ColorEditorWidget::externalChanging()
{
    // Echoes of this widget's own writes find the sliders already equal and do nothing; only a
    // value changed elsewhere reloads the views.
    if (m_parameter && packedRgba() != m_parameter->toUInt())
        setColor(m_parameter->toUInt());
}

void ColorEditorWidget::setColor(uint v)
{
    showComponent(m_red, int((v >> 16) & 0xFF));
    showComponent(m_green, int((v >> 8) & 0xFF));
    showComponent(m_blue, int(v & 0xFF));
    showComponent(m_alpha, int(v >> 24));
    // HSL values and text come from the colour without alpha, so after a reload the text reads
    // #RRGGBB, while slider edits show #AARRGGBB.
    const QColor opaque(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    showHsl(opaque);
    m_textEdit->setText(opaque.name());
}
