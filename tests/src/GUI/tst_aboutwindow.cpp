#include "schemecolours.h"
#include "testsupport.h"

#include "GUI/aboutwindow.h"
#include "myproxystyle.h"
#include "theme.h"

#include <QLabel>
#include <QTextDocument>

#include <vlc/libvlc.h>

class TestAboutWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void texts();
    void credits_data();
    void credits();
    void creditsNameWhatThisBuildUses();
    void creditsReadableInEveryScheme_data();
    void creditsReadableInEveryScheme();
};

void TestAboutWindow::initTestCase()
{
    // The style paints as the editor's does, with the schemes' colours.
    QApplication::setStyle(new MyProxyStyle);
}

void TestAboutWindow::cleanupTestCase()
{
    applyColorScheme(0);
}

void TestAboutWindow::texts()
{
    AboutWindow window(nullptr);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("labelName"))->text(), QStringLiteral("ORBEL 2 Pro"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("labelName"))->font().pixelSize(), 28);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("versionLabel_2"))->text(),
             QStringLiteral("Version 2.1.2.1633 "));
    QCOMPARE(window.windowModality(), Qt::WindowModal);
    QCOMPARE(window.minimumSize(), QSize(520, 700));
    QCOMPARE(window.maximumSize(), QSize(520, 700));

    const QString credits = window.findChild<QLabel *>(QStringLiteral("label_5"))->text();
    QVERIFY(credits.contains(QStringLiteral(">Qt</span></a> " QT_VERSION_STR " by")));
    QVERIFY(credits.contains(QStringLiteral("version: ") + QString::fromUtf8(libvlc_get_version()) + "<br/>"));
    for (const char *placeholder : {"QTVERSION", "VLCLIBVERSION"})
        QVERIFY2(!credits.contains(QLatin1String(placeholder)), placeholder);
}

// The libraries and fonts the program links and ships are named; SDKs and
// device libraries this build has no part of are not.
void TestAboutWindow::creditsNameWhatThisBuildUses()
{
    AboutWindow window(nullptr);
    QTextDocument document;
    document.setHtml(window.findChild<QLabel *>(QStringLiteral("label_5"))->text());
    const QString text = document.toPlainText();
    for (const char *used : {"Qt " QT_VERSION_STR, "libVLC", "GLU", "Open Asset Import Library", "DejaVu"})
        QVERIFY2(text.contains(QLatin1String(used)), used);
    for (const char *unused : {"FBX", "Spout", "Syphon", "libusb", "libartnet", "FTDI", "D2XX", "usbdmx"})
        QVERIFY2(!text.contains(QLatin1String(unused), Qt::CaseInsensitive), unused);
}

void TestAboutWindow::creditsReadableInEveryScheme_data()
{
    orbeltest::addSchemeColourRows();
}

// The credits' text stands out from the box's background as ordinary text
// must, whatever the colour scheme.
void TestAboutWindow::creditsReadableInEveryScheme()
{
    QFETCH(int, scheme);
    applyColorScheme(scheme);
    AboutWindow window(nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    auto *credits = window.findChild<QLabel *>(QStringLiteral("label_5"));
    const QRect area(credits->mapTo(&window, QPoint(0, 0)), credits->size());
    // The text starts at the top left; the bottom right corner is background.
    const QColor background = image.pixelColor(area.intersected(image.rect()).bottomRight());
    const double contrast = orbeltest::highestContrast(image, area, background);
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("contrast %1 against %2").arg(contrast).arg(background.name())));
}

void TestAboutWindow::credits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("vlcVersion");
    QTest::addColumn<QString>("filled");
    QTest::newRow("libvlc version") << "version: VLCLIBVERSION<br/>" << "3.0.24 Vetinari"
                                    << "version: 3.0.24 Vetinari<br/>";
    QTest::newRow("no libvlc version") << "version: VLCLIBVERSION<br/>" << "" << "version: <br/>";
    QTest::newRow("every occurrence") << "QTVERSION/QTVERSION" << "" << QT_VERSION_STR "/" QT_VERSION_STR;
    QTest::newRow("versions never shown") << "[FFMPEGVERSION2|FFMPEGVERSION3|COLLADAVERSION]" << "1" << "[||]";
}

void TestAboutWindow::credits()
{
    QFETCH(QString, text);
    QFETCH(QString, vlcVersion);
    QFETCH(QString, filled);
    QCOMPARE(AboutWindow::fillCredits(text, vlcVersion), filled);
}

ORBEL_TEST_MAIN(TestAboutWindow)

#include "tst_aboutwindow.moc"
