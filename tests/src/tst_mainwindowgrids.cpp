// The grid dialogs of Project > New, driven as a user drives them: values
// typed into the spin boxes, OK or Cancel clicked, and the radial grid's
// refusal above 1,024 slices answered with Retry or Cancel.
#include "testsupport.h"

#include "editorwindow.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <functional>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 30000;

// What the user does in one showing of the grid dialog: the texts typed
// into the two spin boxes and the button clicked.
struct Answer
{
    QString columns;
    QString rows;
    bool ok = true;
};

// What the dialog showed the user, each time it opened.
struct Shown
{
    QString title;
    QStringList labels;
    int xValue = 0;
    int xMinimum = 0;
    int xMaximum = 0;
    int yMinimum = 0;
    int yMaximum = 0;
};

void typeInto(QSpinBox *spin, const QString &text)
{
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, text);
}

// Shows the grid dialog and answers it with the next answer, by keys and a
// click; records what it showed.
class GridDialogAnswers
{
public:
    explicit GridDialogAnswers(QList<Answer> answers)
        : m_answers(std::move(answers))
    {
        Prompt::setDialogFunction([this](QDialog *dialog) { return answer(dialog); });
    }
    ~GridDialogAnswers() { Prompt::setDialogFunction(nullptr); }

    QList<Shown> shown;

private:
    int answer(QDialog *dialog)
    {
        auto *spinX = dialog->findChild<QSpinBox *>(QStringLiteral("spinX"));
        auto *spinY = dialog->findChild<QSpinBox *>(QStringLiteral("spinY"));
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("btnOk"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("btnCancel"));
        if (!spinX || !spinY || !ok || !cancel || m_answers.isEmpty())
            return int(QDialog::Rejected);
        Shown seen;
        seen.title = dialog->windowTitle();
        for (const char *name : {"label", "label_2", "label_3"}) {
            auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
            seen.labels << (label ? label->text() : QString());
        }
        seen.xValue = spinX->value();
        seen.xMinimum = spinX->minimum();
        seen.xMaximum = spinX->maximum();
        seen.yMinimum = spinY->minimum();
        seen.yMaximum = spinY->maximum();
        shown.append(seen);

        const Answer next = m_answers.takeFirst();
        dialog->setResult(0);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog, WaitMs))
            return int(QDialog::Rejected);
        QApplication::setActiveWindow(dialog);
        typeInto(spinX, next.columns);
        typeInto(spinY, next.rows);
        QTest::mouseClick(next.ok ? ok : cancel, Qt::LeftButton);
        return dialog->result();
    }

    QList<Answer> m_answers;
};

// Answers the refusal box in turn; records its titles and texts.
class RefusalAnswers
{
public:
    explicit RefusalAnswers(QList<QMessageBox::StandardButton> answers)
        : m_answers(std::move(answers))
    {
        Prompt::setMessageFunction([this](Prompt::Kind kind, QWidget *, const QString &title, const QString &text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) {
            boxes << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(int(kind))
                         .arg(title, text)
                         .arg(int(buttons))
                         .arg(int(defaultButton));
            return m_answers.isEmpty() ? QMessageBox::Cancel : m_answers.takeFirst();
        });
    }
    ~RefusalAnswers() { Prompt::setMessageFunction(nullptr); }

    QStringList boxes;

private:
    QList<QMessageBox::StandardButton> m_answers;
};

QString refusalBox()
{
    return QStringLiteral("%1|Error|The total number of slices more than 1024.|%2|%3")
        .arg(int(Prompt::Warning))
        .arg(int(QMessageBox::Retry | QMessageBox::Cancel))
        .arg(int(QMessageBox::Cancel));
}

// The slices' mesh qualities that differ from the one given.
QList<int> otherQualities(const Project *project, int quality)
{
    QList<int> others;
    for (const MapPrimitive *slice : project->slices(true)) {
        if (slice->meshQuality() != quality)
            others << slice->meshQuality();
    }
    return others;
}

} // namespace

class TestMainWindowGrids : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void customGrid_data();
    void customGrid();
    void radialGridRefusesMoreThan1024Slices();
};

void TestMainWindowGrids::init()
{
    resetEditorState();
}

void TestMainWindowGrids::cleanup()
{
    Prompt::setMessageFunction(nullptr);
    Prompt::setDialogFunction(nullptr);
    resumeEventLoops();
}

void TestMainWindowGrids::customGrid_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("slices");
    QTest::addColumn<int>("quality");
    QTest::newRow("3 x 3 at mesh quality Middle") << "3" << "3" << true << 9 << 1;
    QTest::newRow("2 x 5 at mesh quality Low") << "2" << "5" << true << 10 << 0;
    QTest::newRow("32 x 32, the most") << "32" << "32" << true << 1024 << 0;
    // The box takes no number above 32: the "0" of "40" is refused.
    QTest::newRow("40 typed") << "40" << "1" << true << 4 << 1;
    QTest::newRow("cancelled") << "5" << "5" << false << 1 << -1;
}

void TestMainWindowGrids::customGrid()
{
    QFETCH(QString, columns);
    QFETCH(QString, rows);
    QFETCH(bool, ok);
    QFETCH(int, slices);
    QFETCH(int, quality);

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    const QList<MapPrimitive *> before = editor.project()->slices(true);
    GridDialogAnswers answers({{columns, rows, ok}});
    editor.ui()->actionWith_custom_grid->trigger();

    QCOMPARE(answers.shown.size(), 1);
    const Shown &seen = answers.shown.first();
    QCOMPARE(seen.title, QStringLiteral("Custom grid..."));
    QCOMPARE(seen.labels, QStringList({"by width", "by height", "Total max. 1024 slices"}));
    QCOMPARE(seen.xValue, 3);
    QCOMPARE(seen.xMaximum, 32);
    QCOMPARE(seen.yMaximum, 32);

    const QList<MapPrimitive *> after = editor.project()->slices(true);
    QCOMPARE(after.size(), slices);
    if (!ok) {
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(otherQualities(editor.project(), quality), QList<int>());
    // The last slice fills the frame's top right cell.
    const QRectF last = after.last()->outputPolygon().boundingRect();
    QCOMPARE(last.right(), 1.0);
    QCOMPARE(last.bottom(), 1.0);
}

// 33 x 32 is refused (Retry), 32 x 32 is the most; 64 x 32 refused again and
// cancelled leaves the grid as it was.
void TestMainWindowGrids::radialGridRefusesMoreThan1024Slices()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    {
        GridDialogAnswers answers({{"33", "32", true}, {"32", "32", true}});
        RefusalAnswers refusals({QMessageBox::Retry});
        editor.ui()->actionWith_radial_grid->trigger();

        QCOMPARE(answers.shown.size(), 2);
        const Shown &first = answers.shown.first();
        QCOMPARE(first.labels, QStringList({"sectors:", "rings:", "Total max. 1024 slices"}));
        QCOMPARE(first.xValue, 4);
        QCOMPARE(first.xMinimum, 4);
        QCOMPARE(first.xMaximum, 64);
        QCOMPARE(first.yMinimum, 1);
        QCOMPARE(first.yMaximum, 32);
        // Retry shows the dialog again with the values typed before.
        QCOMPARE(answers.shown.at(1).xValue, 33);
        QCOMPARE(refusals.boxes, QStringList{refusalBox()});
    }
    const QList<MapPrimitive *> built = editor.project()->slices(true);
    QCOMPARE(built.size(), 1024);
    // The inner ring's sectors are triangles meeting in the middle.
    QCOMPARE(built.first()->cornerCount(), 3);
    QCOMPARE(built.first()->outputPolygon().at(2), QPointF(0.5, 0.5));
    QCOMPARE(built.last()->cornerCount(), 4);
    QCOMPARE(otherQualities(editor.project(), 0), QList<int>());

    {
        GridDialogAnswers answers({{"64", "32", true}});
        RefusalAnswers refusals({QMessageBox::Cancel});
        editor.ui()->actionWith_radial_grid->trigger();
        QCOMPARE(answers.shown.size(), 1);
        QCOMPARE(refusals.boxes, QStringList{refusalBox()});
    }
    QCOMPARE(editor.project()->slices(true), built);

    // Cancel in the dialog itself: nothing asked, nothing built.
    {
        GridDialogAnswers answers({{"8", "2", false}});
        RefusalAnswers refusals({});
        editor.ui()->actionWith_radial_grid->trigger();
        QVERIFY(refusals.boxes.isEmpty());
    }
    QCOMPARE(editor.project()->slices(true), built);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowGrids)
#include "tst_mainwindowgrids.moc"
