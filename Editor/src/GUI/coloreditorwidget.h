#pragma once

#include "iparameterwidget.h"

#include <QPointer>
#include <QWidget>

class ButtonWidget;
class Parameter;
class QLabel;
class QLineEdit;
class Slider;

// The editor of colour parameters (0xAARRGGBB): RGB sliders, HSL sliders or
// a colour name or hex code, chosen with three small buttons. All three show
// the same colour at all times; every change is written at once.
class ColorEditorWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    enum Channel { Red, Green, Blue, Alpha, Hue, Saturation, Lightness };

    ColorEditorWidget(QWidget *parent, Parameter *parameter);

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_COLOR; }
    void setReadOnly(bool readOnly) override { setEnabled(!readOnly); }
    bool isReadOnly() const override { return !isEnabled(); }

    Slider *channelSlider(Channel channel) const;
    QLineEdit *textEdit() const { return m_textEdit; }
    QLabel *hint() const { return m_hint; }
    ButtonWidget *modeButton(int index) const;

public slots:
    void toRGBMode();
    void toHSLMode();
    void toStrMode();
    void rgbChanging();
    void hslChanging();
    void strChanging();
    void externalChanging();

private:
    Slider *addSlider(const QString &name, int row, float maximum);
    // Current component of a slider: value + drag offset, truncated.
    static int component(const Slider *slider);
    static void showComponent(Slider *slider, int value);
    uint packedRgba() const;
    void showHsl(const QColor &color);
    void writeIfChanged(uint value);
    void setColor(uint value);
    void showSliders(bool rgb, bool hsl);

    QPointer<Parameter> m_parameter;
    QLabel *m_title = nullptr;
    Slider *m_red = nullptr;
    Slider *m_green = nullptr;
    Slider *m_blue = nullptr;
    Slider *m_alpha = nullptr;
    Slider *m_hue = nullptr;
    Slider *m_saturation = nullptr;
    Slider *m_lightness = nullptr;
    QLabel *m_hint = nullptr;
    QLineEdit *m_textEdit = nullptr;
    ButtonWidget *m_modeButtons[3] = {};
};
