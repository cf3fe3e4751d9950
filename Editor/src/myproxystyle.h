/*
 * Declares the editor's style overrides. The spin-box helpers serve both drawing and
 * subControlRect, so the painted buttons and the hit areas use the same geometry.
 */
#pragma once

#include <QProxyStyle>

// The editor's flat look: buttons, tabs, menu bars, combo boxes, spin boxes
// and line edits drawn in the theme colours over Qt's "fusion" style.
class MyProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    MyProxyStyle();
    ~MyProxyStyle() override;

    using QProxyStyle::polish;

    // The using-declaration above keeps the base polish overloads, such as polish(QApplication *),
    // visible; these two overrides would otherwise hide them.
    void polish(QWidget *widget) override;
    void polish(QPalette &palette) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    // Overridden only for spin boxes; every other control goes to the base style.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    // Paints the icon, the text, the arrow and the separator, leaving a 25-pixel column on the
    // right for the arrow.
    void drawComboBoxLabel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawSpinBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    // Computes the up, down, frame and edit-field rectangles relative to the option's rectangle,
    // mirrored for right-to-left layouts.
    QRect spinBoxSubControlRect(const QStyleOptionComplex *option, SubControl subControl,
                                const QWidget *widget) const;
};
