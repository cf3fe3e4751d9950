#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace orbeltest {

// The published control and selected colours of the four colour schemes, as
// the columns "scheme", "control" and "selected" of a data-driven test.
inline void addSchemeColourRows()
{
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QColor>("control");
    QTest::addColumn<QColor>("selected");
    QTest::newRow("original") << 0 << QColor(35, 62, 100) << QColor(169, 51, 38);
    QTest::newRow("low saturated") << 1 << QColor(45, 64, 89) << QColor(144, 71, 63);
    QTest::newRow("dark") << 2 << QColor(6, 29, 61) << QColor(138, 13, 0);
    QTest::newRow("b/w") << 3 << QColor(88, 88, 88) << QColor(128, 128, 128);
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them: 4.5 is their least for normal text, 3 for large
// text and for parts of a control that must be told apart.
inline double relativeLuminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The highest contrast of any pixel in the rectangle against the colour:
// for text, that of its fully covered pixels.
inline double highestContrast(const QImage &image, const QRect &rect, const QColor &against)
{
    double best = 1.0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), against));
    return best;
}

} // namespace orbeltest
