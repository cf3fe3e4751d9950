// The grid dialogs of Project > New, driven as a user drives them: values
// typed into the spin boxes, OK or Cancel clicked, and the radial grid's
// refusal above 1,024 slices answered with Retry or Cancel.
#include "testsupport.h"

#include "editorwindow.h"
#include "filedialoganswer.h"
#include "GUI/parametersview.h"
#include "canvas.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "project.h"
#include "shownmedium.h"
#include "tools/basetool.h"
#include "tools/toolscontroller.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QImage>
#include <QSet>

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
    void newProjectShowsOnlyItsOwnParameters_data();
    void newProjectShowsOnlyItsOwnParameters();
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

void TestMainWindowGrids::newProjectShowsOnlyItsOwnParameters_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("2x2") << "2x2";
    QTest::newRow("custom grid 3 x 2") << "custom";
}

// A slice shows a red picture, its section ("Image red.png", Change and
// Remove) in the parameters view; Project > New with a grid: the parameters
// view shows the new current slice's parameters and the active tool's,
// nothing of the slice that went.
void TestMainWindowGrids::newProjectShowsOnlyItsOwnParameters()
{
    QFETCH(QString, layout);
    TempFolder folder;
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = folder.file(QStringLiteral("red.png"));
    QVERIFY(red.save(picture));

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    ToolsController *tools = toolsOf(&editor.context);
    QVERIFY(QTest::qWaitFor([tools] { return tools->activeTool(); }, WaitMs));
    {
        FileDialogAnswer answer(picture);
        editor.canvas()->selectAll();
        editor.ui()->actionInputImage->trigger();
    }
    auto *old = qobject_cast<Area *>(editor.project()->currentPrimitive);
    QVERIFY(old && shownMedium(old) && shownMedium(old)->path() == picture);
    // The views of the main window's parameters panel (the media manager
    // has views of its own, one per playlist item).
    QList<ParametersView *> views;
    for (ParametersView *view : editor.window->findChildren<ParametersView *>()) {
        if (!view->parentWidget() || view->parentWidget()->window() == editor.window.get())
            views.append(view);
    }
    QVERIFY(!views.isEmpty());
    const auto shownCount = [&views] {
        int count = 0;
        for (ParametersView *view : views)
            count += view->parameters().size();
        return count;
    };
    const QList<Parameter *> sourceSection = shownMedium(old)->parameters();
    QVERIFY(!sourceSection.isEmpty());
    const auto showsSection = [&] {
        for (ParametersView *view : views) {
            for (Parameter *p : view->parameters()) {
                if (sourceSection.contains(p))
                    return true;
            }
        }
        return false;
    };
    QVERIFY(QTest::qWaitFor(showsSection, WaitMs));
    QVERIFY(shownCount() > 0);

    // "Do you want to save the project?": Discard.
    Prompt::setMessageFunction([](Prompt::Kind, QWidget *, const QString &, const QString &,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::Discard;
    });
    if (layout == QLatin1String("custom")) {
        GridDialogAnswers answers({{QStringLiteral("3"), QStringLiteral("2"), true}});
        editor.ui()->actionWith_custom_grid->trigger();
    } else {
        editor.ui()->actionWith_2x2->trigger();
    }
    QVERIFY(editor.project()->slices(true).size() > 1);
    QCoreApplication::processEvents();

    MapPrimitive *current = editor.project()->currentPrimitive;
    QVERIFY(current);
    QSet<Parameter *> own;
    for (Parameter *p : current->inputCornerParameters() + current->outputCornerParameters())
        own.insert(p);
    for (Parameter *p : tools->activeTool()->parameters())
        own.insert(p);
    QVERIFY(!showsSection());
    for (ParametersView *view : views) {
        for (Parameter *p : view->parameters())
            QVERIFY2(own.contains(p), qPrintable(QStringLiteral("shown: %1").arg(p->name())));
    }
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowGrids)
#include "tst_mainwindowgrids.moc"
