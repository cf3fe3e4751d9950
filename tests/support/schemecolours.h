#pragma once

#include <QColor>
#include <QtTest>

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

} // namespace orbeltest
