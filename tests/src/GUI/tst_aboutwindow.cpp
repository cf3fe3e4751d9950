#include "schemecolours.h"
#include "testsupport.h"

#include "GUI/aboutwindow.h"
#include "myproxystyle.h"
#include "theme.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>

#include <vlc/libvlc.h>

#include <algorithm>
#include <iterator>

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
    void creditsNameEveryLinkedLibrary();
    void layoutKeepsEveryPartInTheWindow();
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
    for (const char *unused : {"FBX", "Spout", "Syphon", "libartnet", "D2XX", "usbdmx"})
        QVERIFY2(!text.contains(QLatin1String(unused), Qt::CaseInsensitive), unused);
}

namespace {

// The libraries a program or shared library names as needed, as an
// independent tool reads them from the file.
QStringList neededLibraries(const QString &path)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), path});
    if (!readelf.waitForFinished(60000) || readelf.exitCode() != 0)
        return {};
    QStringList needed;
    const QRegularExpression entry(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    for (const QString &line : QString::fromLocal8Bit(readelf.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            needed << match.captured(1);
    }
    return needed;
}

} // namespace

// Every library the program and its scene import library link is named in
// the credits, on a line that gives its licence.
void TestAboutWindow::creditsNameEveryLinkedLibrary()
{
    const struct {
        const char *soname; // a pattern of the file names
        const char *credit; // what the credits call it
    } credits[] = {
        {"^libQt5", "Qt " QT_VERSION_STR},
        {"^libvlc\\.", "libVLC"},
        {"^libusb-1\\.0\\.", "libusb"},
        {"^libftdi1\\.", "libftdi"},
        {"^libGLU\\.", "GLU"},
        {"^lib(OpenGL|GLX|GL)\\.", "libglvnd"},
        {"^libassimp\\.", "Open Asset Import Library"},
        {"^libexpat\\.", "Expat"},
        {"^(ld-linux-x86-64|lib(c|m|pthread|dl|rt))\\.", "GNU C library"},
        {"^lib(stdc\\+\\+|gcc_s)\\.", "GCC runtime libraries"},
        {"^lib(meshgate|orbel_editor)\\.", nullptr}, // the editor's own
    };
    AboutWindow window(nullptr);
    QTextDocument document;
    document.setHtml(window.findChild<QLabel *>(QStringLiteral("label_5"))->text());
    const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));

    // The program with the editor's own libraries: the scene import library
    // and, in the test build, the editor's code as a shared library.
    const QString program = QStringLiteral(ORBEL_EDITOR_PROGRAM);
    const QDir folder = QFileInfo(program).dir();
    const QString meshgate = folder.filePath(QStringLiteral("meshgate/libmeshgate.so"));
    QVERIFY2(QFile::exists(meshgate), qPrintable(meshgate));
    QStringList needed = neededLibraries(program) + neededLibraries(meshgate);
    if (needed.contains(QStringLiteral("liborbel_editor.so")))
        needed += neededLibraries(folder.filePath(QStringLiteral("liborbel_editor.so")));
    QVERIFY2(needed.contains(QStringLiteral("libusb-1.0.so.0")), qPrintable(needed.join(QLatin1Char(' '))));
    for (const QString &library : needed) {
        const auto *known = std::find_if(std::begin(credits), std::end(credits), [&](const auto &credit) {
            return QRegularExpression(QLatin1String(credit.soname)).match(library).hasMatch();
        });
        QVERIFY2(known != std::end(credits), qPrintable(library + QStringLiteral(" is linked but not credited")));
        if (!known->credit)
            continue;
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &text) {
            return text.contains(QLatin1String(known->credit));
        });
        QVERIFY2(line != lines.cend(), known->credit);
        QVERIFY2(line->contains(QStringLiteral("licen")), qPrintable(*line));
    }
}

// Top to bottom: the name and version under the logo, the credits, the
// line, the Close button; each wholly inside the window, the credits' text
// inside its label.
void TestAboutWindow::layoutKeepsEveryPartInTheWindow()
{
    AboutWindow window(nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto placed = [&window](const char *name) {
        auto *child = window.findChild<QWidget *>(QLatin1String(name));
        return child ? QRect(child->mapTo(&window, QPoint(0, 0)), child->size()) : QRect();
    };
    const QRect version = placed("versionLabel_2");
    const QRect credits = placed("label_5");
    const QRect line = placed("line");
    const QRect close = placed("pushButton_2");
    for (const QRect &part : {version, credits, line, close})
        QVERIFY2(window.rect().contains(part), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(part.x()).arg(part.y())
                                                              .arg(part.width()).arg(part.height())));
    QVERIFY(version.bottom() < credits.top());
    QVERIFY(credits.bottom() < line.center().y());
    QVERIFY(line.center().y() < close.top());
    auto *label = window.findChild<QLabel *>(QStringLiteral("label_5"));
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
             qPrintable(QString::number(label->heightForWidth(label->width()))));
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
