/*
 * Checks the theme globals that applyColorScheme sets, the application palette built from them and
 * the appColors object that exposes them as properties. QtTest runs the slots in their declared
 * order, so startValues sees the globals before any scheme is applied, and each later slot starts
 * from whatever the one before it left. Each schemeTable row applies one scheme number and
 * compares its colours with expected RGB triples. The remaining slots cover unknown scheme
 * numbers, repeated application, palette roles and property metadata.
 */
#include "colors.h"
#include "theme.h"
#include "testsupport.h"

#include <QSignalSpy>

using Rgb = QVector<int>;

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void startValues();
    void schemeTable_data();
    void schemeTable();
    void unknownSchemeKeepsSchemeColours_data();
    void unknownSchemeKeepsSchemeColours();
    void schemesDoNotBuildOnEachOther();
    void paletteFollowsTheme();
    void colorsObjectReadsTheme();
};

void TestTheme::startValues()
{
    // Must run before any scheme is applied: the theme starts as "Original"
    // with white text.
    QCOMPARE(themeSelected, QColor(169, 51, 38));
    QCOMPARE(themeActivePoint, QColor(36, 138, 63));
    QCOMPARE(themeHovered, QColor(70, 124, 200));
    QCOMPARE(themeControl, QColor(35, 62, 100));
    QCOMPARE(themeControlTranslucent, QColor(35, 62, 100, 128));
    QCOMPARE(themeHoveredTranslucent, QColor(70, 124, 200, 128));
    QCOMPARE(themeText, QColor(255, 255, 255));
    QCOMPARE(themeHatchBrush.style(), Qt::Dense2Pattern);
    QCOMPARE(themeHatchBrush.color(), QColor(40, 40, 40));
    QCOMPARE(themeFont.family(), QStringLiteral("Lucida Sans Unicode"));
    QCOMPARE(themeFont.pointSize(), 12);
    QCOMPARE(themeFont.weight(), int(QFont::Light));
    QCOMPARE(themeTitleFont.pointSize(), 13);
    QCOMPARE(themeTitleFont.weight(), int(QFont::Black));
}

void TestTheme::schemeTable_data()
{
    QTest::addColumn<int>("scheme");
    QTest::addColumn<Rgb>("selected");
    QTest::addColumn<Rgb>("activePoint");
    QTest::addColumn<Rgb>("hovered");
    QTest::addColumn<Rgb>("control");
    QTest::addColumn<Rgb>("text");
    QTest::addColumn<Rgb>("mid");

    // Text differs from the start value of 255 in every scheme, and only b/w moves mid away from
    // 128 grey.
    QTest::newRow("original") << 0 << Rgb{169, 51, 38} << Rgb{36, 138, 63} << Rgb{70, 124, 200}
                              << Rgb{35, 62, 100} << Rgb{230, 230, 230} << Rgb{128, 128, 128};
    QTest::newRow("low saturated") << 1 << Rgb{144, 71, 63} << Rgb{55, 119, 72} << Rgb{96, 128, 174}
                                   << Rgb{45, 64, 89} << Rgb{220, 220, 220} << Rgb{128, 128, 128};
    QTest::newRow("dark") << 2 << Rgb{138, 13, 0} << Rgb{0, 87, 23} << Rgb{12, 58, 122}
                          << Rgb{6, 29, 61} << Rgb{210, 210, 210} << Rgb{128, 128, 128};
    QTest::newRow("b/w") << 3 << Rgb{128, 128, 128} << Rgb{200, 200, 200} << Rgb{44, 44, 44}
                         << Rgb{88, 88, 88} << Rgb{210, 210, 210} << Rgb{100, 100, 100};
}

void TestTheme::schemeTable()
{
    QFETCH(int, scheme);
    QFETCH(Rgb, selected);
    QFETCH(Rgb, activePoint);
    QFETCH(Rgb, hovered);
    QFETCH(Rgb, control);
    QFETCH(Rgb, text);
    QFETCH(Rgb, mid);

    // The spy is made before the call so the emission inside applyColorScheme is counted; exactly
    // one is expected per call.
    QSignalSpy changed(appColors, &COLORS::styleChanged);
    applyColorScheme(scheme);
    QCOMPARE(changed.count(), 1);

    // Besides the channels, alpha must be 255, so a scheme colour such as 144,71,63 at alpha 200
    // would fail the low saturated row.
    const auto same = [](const QColor &actual, const Rgb &expected) {
        return actual.red() == expected[0] && actual.green() == expected[1]
            && actual.blue() == expected[2] && actual.alpha() == 255;
    };
    QVERIFY2(same(themeSelected, selected), qPrintable(themeSelected.name()));
    QVERIFY2(same(themeActivePoint, activePoint), qPrintable(themeActivePoint.name()));
    QVERIFY2(same(themeHovered, hovered), qPrintable(themeHovered.name()));
    QVERIFY2(same(themeControl, control), qPrintable(themeControl.name()));
    QVERIFY(same(themeText, text));
    QVERIFY(same(themeMid, mid));
    QCOMPARE(themeBackground, QColor(0, 0, 0));
    QCOMPARE(themeDark, QColor(0, 0, 0));

    // QColor::rgb() reports the colour with opaque alpha, so this compares only red, green and
    // blue and then checks alpha on its own.
    const auto translucent = [](const QColor &actual, const QColor &base) {
        return actual.rgb() == base.rgb() && actual.alpha() == 128;
    };
    QVERIFY(translucent(themeSelectedTranslucent, themeSelected));
    QVERIFY(translucent(themeActivePointTranslucent, themeActivePoint));
    QVERIFY(translucent(themeHoveredTranslucent, themeHovered));
    QVERIFY(translucent(themeControlTranslucent, themeControl));
}

void TestTheme::unknownSchemeKeepsSchemeColours_data()
{
    QTest::addColumn<int>("scheme");
    QTest::newRow("-1") << -1;
    QTest::newRow("7") << 7;
}

void TestTheme::unknownSchemeKeepsSchemeColours()
{
    QFETCH(int, scheme);
    // Starting from b/w gives known values: its selected 128 grey and control 88 grey must survive
    // an out-of-range number, while text and mid are expected at 255 and 128 rather than b/w's 210
    // and 100.
    applyColorScheme(SchemeBlackWhite);
    applyColorScheme(scheme);
    QCOMPARE(themeSelected.rgb(), QColor(128, 128, 128).rgb());
    QCOMPARE(themeControl.rgb(), QColor(88, 88, 88).rgb());
    QCOMPARE(themeControlTranslucent.alpha(), 128);
    QCOMPARE(themeText, QColor(255, 255, 255));
    QCOMPARE(themeMid, QColor(128, 128, 128));
}

void TestTheme::schemesDoNotBuildOnEachOther()
{
    applyColorScheme(SchemeDark);
    const QColor once = themeHovered;
    applyColorScheme(SchemeDark);
    QCOMPARE(themeHovered.rgb(), once.rgb());
    applyColorScheme(SchemeBlackWhite);
    applyColorScheme(SchemeLowSaturated);
    QCOMPARE(themeControl.rgb(), QColor(45, 64, 89).rgb());
}

void TestTheme::paletteFollowsTheme()
{
    applyColorScheme(SchemeOriginal);
    const QPalette palette = QApplication::palette();
    QCOMPARE(palette.color(QPalette::Active, QPalette::Button), themeControl);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Highlight), themeHovered);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Link), themeSelected);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Window), themeBackground);
    QCOMPARE(palette.color(QPalette::Active, QPalette::ButtonText), themeText);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::AlternateBase), themeControlTranslucent);
    // Factor 500 divides themeMid's brightness by five.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Mid), themeMid.darker(500));
    // Disabled buttons get the hatch style of themeHatchBrush, while active text stays solid.
    QCOMPARE(palette.brush(QPalette::Disabled, QPalette::Button).style(), Qt::Dense2Pattern);
    QCOMPARE(palette.brush(QPalette::Disabled, QPalette::Text).color(), themeMid);
    QCOMPARE(palette.brush(QPalette::Active, QPalette::Text).style(), Qt::SolidPattern);
}

void TestTheme::colorsObjectReadsTheme()
{
    applyColorScheme(SchemeDark);
    // Property names are spelled as the object declares them, such as "Activepoint" and "UIText".
    QCOMPARE(appColors->property("Selected").value<QColor>(), themeSelected);
    QCOMPARE(appColors->property("Hovered").value<QColor>(), themeHovered);
    QCOMPARE(appColors->property("Control").value<QColor>(), themeControl);
    QCOMPARE(appColors->property("Activepoint").value<QColor>(), themeActivePoint);
    QCOMPARE(appColors->property("UIText").value<QColor>(), themeText);
    QCOMPARE(appColors->property("Font").value<QFont>(), themeFont);
    // The property is found by name in the meta-object to read its flags: read-only, with
    // styleChanged as the signal that announces a new value.
    const QMetaProperty selected = appColors->metaObject()->property(
        appColors->metaObject()->indexOfProperty("Selected"));
    QVERIFY(!selected.isWritable());
    QCOMPARE(selected.notifySignal().name(), QByteArray("styleChanged"));
}

ORBEL_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
