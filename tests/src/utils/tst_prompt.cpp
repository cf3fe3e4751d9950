// The editor's questions under a real window manager (openbox, on this
// test's own X server): a box must stand above the output window, which the
// manager keeps above ordinary windows.
#include "windowmanager.h"
#include "xinput.h"

#include "utils/prompt.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

namespace {

constexpr int WaitMs = 20000;

// The manager's stacking of its clients, bottom to top.
QList<WId> stacking()
{
    QList<WId> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    const QString line = orbeltest::xprop({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    for (auto it = id.globalMatch(line.section(QLatin1Char('#'), 1)); it.hasNext();)
        windows << WId(it.next().captured().toULongLong(nullptr, 16));
    return windows;
}

} // namespace

class TestPrompt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void questionStandsAboveAWindowKeptOnTop();
    void fileDialogShowsWholeTextsInTheEditorsFont();

private:
    QProcess m_manager;
};

void TestPrompt::initTestCase()
{
    m_manager.start(QStringLiteral("openbox"), QStringList());
    QVERIFY2(m_manager.waitForStarted(WaitMs), "openbox is missing (scripts/install-deps.sh)");
    QTRY_VERIFY_WITH_TIMEOUT(orbeltest::windowManagerRuns(), WaitMs);
}

void TestPrompt::cleanupTestCase()
{
    m_manager.terminate();
    m_manager.waitForFinished(WaitMs);
}

// An output window kept on top over the whole screen, as a windowed output
// over the editor is: the question asked meanwhile (the backup offer at a
// start) comes above it, where it can be read, over the middle of the
// editor's window, and Return gives its default answer.
void TestPrompt::questionStandsAboveAWindowKeptOnTop()
{
    QWidget editor;
    editor.setGeometry(QApplication::primaryScreen()->availableGeometry().adjusted(50, 50, -50, -50));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QWidget output(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    output.setGeometry(QApplication::primaryScreen()->availableGeometry());
    output.show();
    QVERIFY(QTest::qWaitForWindowExposed(&output));
    QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(output.winId()), WaitMs);

    QPoint boxCentre;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget(), WaitMs);
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const auto above = [&] {
            const QList<WId> order = stacking();
            return order.contains(box->winId()) && order.indexOf(box->winId()) > order.indexOf(output.winId());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(above(), qPrintable(QStringLiteral("box 0x%1, output 0x%2, %3")
                                                          .arg(box->winId(), 0, 16)
                                                          .arg(output.winId(), 0, 16)
                                                          .arg(orbeltest::xprop({QStringLiteral("-root"),
                                                                      QStringLiteral("_NET_CLIENT_LIST_STACKING")}))),
                                  WaitMs);
        boxCentre = box->frameGeometry().center();
        checked = true;
        // Answered as the close question is: Return takes its default.
        QVERIFY(orbeltest::pressKeys(box, {QStringLiteral("Return")}));
    });
    // Whatever failed above, the box is closed so that the test goes on.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(3 * WaitMs);
    const QMessageBox::StandardButton answer =
        Prompt::message(Prompt::Warning, &editor, QStringLiteral("Warning"), QStringLiteral("Do you want to save the project?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Discard);
    QVERIFY(checked);
    QCOMPARE(answer, QMessageBox::Discard);
    // Still where the editor's own boxes stand: over the middle of its window.
    const QPoint off = boxCentre - editor.frameGeometry().center();
    QVERIFY2(off.manhattanLength() <= 30, qPrintable(QStringLiteral("%1 px off").arg(off.manhattanLength())));
}

// With the editor's font the save dialog's sizes, dates and places read
// whole: each column after the name, and the places, as wide as their text.
void TestPrompt::fileDialogShowsWholeTextsInTheEditorsFont()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("show.orb")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3507, 'x'));
    file.close();
    const QFont before = QApplication::font();
    // The editor's font (Debian has no font of that name: its stand-in).
    QApplication::setFont(QFont(QStringLiteral("Lucida Sans Unicode"), 12, QFont::Light));

    QStringList cut;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QFileDialog *dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) != nullptr; },
                WaitMs))
            return;
        auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
        const auto wholeTexts = [&] {
            cut.clear();
            if (!view || !places || view->model()->rowCount(view->rootIndex()) == 0) {
                cut << QStringLiteral("no file shown");
                return false;
            }
            for (int column = 1; column < view->header()->count(); ++column) {
                const int needed = qMax(static_cast<QAbstractItemView *>(view)->sizeHintForColumn(column),
                                        view->header()->sectionSizeHint(column));
                if (view->columnWidth(column) < needed)
                    cut << QStringLiteral("column %1: %2 of %3 px").arg(column).arg(view->columnWidth(column)).arg(needed);
            }
            if (places->viewport()->width() < places->sizeHintForColumn(0))
                cut << QStringLiteral("places: %1 of %2 px")
                           .arg(places->viewport()->width())
                           .arg(places->sizeHintForColumn(0));
            return cut.isEmpty();
        };
        checked = QTest::qWaitFor(wholeTexts, WaitMs);
        dialog->reject();
    });
    Prompt::saveFileName(nullptr, QStringLiteral("Save ORBEL 2 project..."), folder.path(),
                         QStringLiteral("ORBEL 2 files (*.orb)"), QStringLiteral("orb"));
    QApplication::setFont(before);
    QVERIFY2(checked, qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
