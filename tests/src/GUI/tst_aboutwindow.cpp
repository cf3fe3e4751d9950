#include "testsupport.h"

#include "GUI/aboutwindow.h"

#include <QLabel>

#include <vlc/libvlc.h>

class TestAboutWindow : public QObject
{
    Q_OBJECT

private slots:
    void texts();
    void credits_data();
    void credits();
};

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
    QVERIFY(credits.contains(QStringLiteral("SDK Qt " QT_VERSION_STR " by")));
    QVERIFY(credits.contains(QStringLiteral("version: ") + QString::fromUtf8(libvlc_get_version()) + "<br/>"));
    QVERIFY(credits.contains(QStringLiteral(">SpoutSDK</span></a>")));
    for (const char *placeholder : {"QTVERSION", "VLCLIBVERSION", "SYPHON"})
        QVERIFY2(!credits.contains(QLatin1String(placeholder)), placeholder);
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
