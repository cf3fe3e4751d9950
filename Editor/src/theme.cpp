/*
 * Holds the editor's theme as program-wide colours, a hatch brush and two fonts, and switches them
 * between colour schemes while the program runs. applyColorScheme first resets the neutral values,
 * then sets the four scheme colours and whatever text, background or mid colour the chosen scheme
 * changes. It then derives the half-transparent variants, emits styleChanged and installs a
 * palette that themePalette builds from the new values. The low-saturated and dark schemes compute
 * their colours from three base colours by scaling HSL saturation and lightness in fromHslOf.
 */
#include "theme.h"

#include "colors.h"

#include <QApplication>

namespace {

const QColor baseRed(169, 51, 38);
const QColor baseGreen(36, 138, 63);
const QColor baseBlue(35, 62, 100);

// Keeps the RGB channels and replaces only alpha; 128 gives the half-transparent variants.
QColor withAlpha(const QColor &color, int alpha)
{
    return QColor(color.red(), color.green(), color.blue(), alpha);
}

// Qt's hueF/saturationF of an HSL colour are the HSV-style readings; the
// schemes are defined on exactly those numbers. Their 8-bit components are
// the 16-bit ones cut to the high byte (not rounded), which is what the
// schemes' published colours are.
QColor fromHslOf(const QColor &base, qreal saturationFactor, qreal lightnessFactor,
                 bool fullSaturation = false)
{
    // Hue is kept; saturation and lightness are scaled and each is capped at 1.0, and
    // fullSaturation ignores the saturation factor and uses 1.0 instead.
    const QColor hsl = base.toHsl();
    const qreal s = fullSaturation ? 1.0 : hsl.saturationF() * saturationFactor;
    const QRgba64 wide = QColor::fromHslF(hsl.hueF(), qMin<qreal>(s, 1.0),
                                          qMin<qreal>(hsl.lightnessF() * lightnessFactor, 1.0), 1.0)
                             .rgba64();
    // The shift truncates, so a 16-bit channel of 0xFF00 becomes 255.
    return QColor(wide.red() >> 8, wide.green() >> 8, wide.blue() >> 8);
}

} // namespace

// These are the values before any scheme is applied; selected, active point and control match the
// three base colours.
QColor themeSelected(169, 51, 38);
QColor themeActivePoint(36, 138, 63);
QColor themeHovered(70, 124, 200); // (35, 62, 100) made lighter with factor 200
QColor themeControl(35, 62, 100);
QColor themeSelectedTranslucent(169, 51, 38, 128);
QColor themeActivePointTranslucent(36, 138, 63, 128);
QColor themeHoveredTranslucent(70, 124, 200, 128);
QColor themeControlTranslucent(35, 62, 100, 128);
QColor themeMid(128, 128, 128);
QColor themeMidTranslucent(128, 128, 128, 128);
QColor themeText(255, 255, 255);
QColor themeBackground(0, 0, 0);
QColor themeDark(0, 0, 0);
QBrush themeHatchBrush(QColor(40, 40, 40), Qt::Dense2Pattern);
QFont themeFont(QStringLiteral("Lucida Sans Unicode"), 12, QFont::Light, false);
QFont themeTitleFont(QStringLiteral("Lucida Sans Unicode"), 13, QFont::Black, false);

// The reset comes first so that a value only one scheme changes, such as the black-and-white mid
// of 100, does not carry over into the next scheme.
void applyColorScheme(int scheme)
{
    themeMid = QColor(128, 128, 128);
    themeMidTranslucent = QColor(128, 128, 128, 128);
    themeText = QColor(255, 255, 255);
    themeBackground = QColor(0, 0, 0);
    themeDark = QColor(0, 0, 0);
    themeHatchBrush = QBrush(QColor(40, 40, 40), Qt::Dense2Pattern);

    // Taken through rgb(), so the lightened blue becomes an opaque 8-bit RGB colour before
    // fromHslOf reads its HSL values.
    const QColor baseLight(baseBlue.lighter(200).rgb());
    switch (scheme) {
    case SchemeOriginal:
        themeSelected = baseRed;
        themeActivePoint = baseGreen;
        themeHovered = baseLight;
        themeControl = baseBlue;
        themeText = QColor(230, 230, 230);
        themeBackground = QColor(0, 0, 0);
        break;
    case SchemeLowSaturated:
        themeSelected = fromHslOf(baseRed, 0.5, 1.0);
        themeActivePoint = fromHslOf(baseGreen, 0.5, 1.0);
        themeHovered = fromHslOf(baseLight, 0.5, 1.0);
        themeControl = fromHslOf(baseBlue, 0.5, 1.0);
        themeText = QColor(220, 220, 220);
        themeBackground = QColor(0, 0, 0);
        break;
    // Dark keeps the black background from the reset: red and green get full saturation at two
    // thirds and half lightness, and the two blues get 1.25 times their saturation, capped at 1.0,
    // at half lightness.
    case SchemeDark:
        themeSelected = fromHslOf(baseRed, 1.0, 1.0 / 1.5, true);
        themeActivePoint = fromHslOf(baseGreen, 1.0, 0.5, true);
        themeHovered = fromHslOf(baseLight, 1.25, 0.5);
        themeControl = fromHslOf(baseBlue, 1.25, 0.5);
        themeText = QColor(210, 210, 210);
        break;
    case SchemeBlackWhite:
        themeSelected = QColor(128, 128, 128);
        themeActivePoint = QColor(200, 200, 200);
        themeHovered = QColor(44, 44, 44);
        themeControl = QColor(88, 88, 88);
        themeMid = QColor(100, 100, 100);
        themeText = QColor(210, 210, 210);
        break;
    // Any other number keeps the previous four scheme colours, but the neutral values are still
    // reset and the palette is still rebuilt.
    default:
        break;
    }

    // Derived after the switch, so each translucent colour is always its opaque colour at alpha
    // 128.
    themeSelectedTranslucent = withAlpha(themeSelected, 128);
    themeActivePointTranslucent = withAlpha(themeActivePoint, 128);
    themeHoveredTranslucent = withAlpha(themeHovered, 128);
    themeControlTranslucent = withAlpha(themeControl, 128);

    // All the globals are set before either notice, so styleChanged listeners and the palette both
    // see the new scheme.
    emit appColors->styleChanged();
    QApplication::setPalette(themePalette());
}

QPalette themePalette()
{
    QPalette palette;
    // darker(500) leaves about a fifth of themeMid's brightness.
    const QColor mid = themeMid.darker(500);
    // Every colour group gets the same brushes; the Disabled entries are overwritten below.
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = QPalette::ColorGroup(g);
        palette.setBrush(group, QPalette::Base, themeControl);
        palette.setBrush(group, QPalette::Button, themeControl);
        palette.setBrush(group, QPalette::AlternateBase, themeControlTranslucent);
        palette.setBrush(group, QPalette::Highlight, themeHovered);
        palette.setBrush(group, QPalette::Light, themeHovered);
        palette.setBrush(group, QPalette::Link, themeSelected);
        palette.setBrush(group, QPalette::Window, themeBackground);
        palette.setBrush(group, QPalette::Text, themeText);
        palette.setBrush(group, QPalette::WindowText, themeText);
        palette.setBrush(group, QPalette::ButtonText, themeText);
        palette.setBrush(group, QPalette::HighlightedText, themeText);
        palette.setBrush(group, QPalette::Mid, mid);
    }
    // Disabled text, buttons, highlight and window draw their normal colour in the Dense2Pattern
    // hatch, so disabled widgets look hatched.
    const QBrush disabledText(themeMid, Qt::Dense2Pattern);
    palette.setBrush(QPalette::Disabled, QPalette::Button, QBrush(themeControl, Qt::Dense2Pattern));
    palette.setBrush(QPalette::Disabled, QPalette::Highlight, QBrush(themeHovered, Qt::Dense2Pattern));
    palette.setBrush(QPalette::Disabled, QPalette::Window, QBrush(themeBackground, Qt::Dense2Pattern));
    palette.setBrush(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}
