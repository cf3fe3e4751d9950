// Copy and paste in the real main window, with the keys a user presses:
// within one editor, from another editor process through the X clipboard,
// and clipboard bytes that another program put there; and every kind of
// edit after a paste is still recorded.
#include "editorsession.h"
#include "filedialoganswer.h"
#include "projectfixture.h"
#include "recordbytes.h"
#include "shownmedium.h"
#include "testsupport.h"

#include "GUI/parametersview.h"
#include "GUI/sliderbase.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sliceclipboard.h"
#include "tools/toolscontroller.h"
#include "ui_mainwindow.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QTabWidget>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>

#include <cstring>
#include <functional>
#include <unistd.h>

using namespace orbeltest;

namespace {

// Timeout in milliseconds for every wait in this file, whether on the other editor process, the
// clipboard, the autosave file or a settled project.
constexpr int WaitMs = 20000;
// First argument that makes this same test binary run as the second editor: main compares argv[1]
// with it, and pasteFromAnotherEditor passes it when it starts the child.
const char OwnerOption[] = "--clipboard-owner";

// Corners go in the order (x0,y1), (x1,y1), (x1,y0), (x0,y0); for example square(0.1, 0.2, 0.4,
// 0.6) gives (0.1,0.6), (0.4,0.6), (0.4,0.2), (0.1,0.2).
QPolygonF square(double x0, double y0, double x1, double y1)
{
    QPolygonF p;
    p << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
    return p;
}

// Each corner becomes a path point whose in and out handles sit on the point itself, and is also
// added to the figure's own point list, so the figure and its path hold the same three corners.
VectorFigure triangle()
{
    VectorFigure result;
    const QPointF corners[] = {{0.2, 0.2}, {0.5, 0.8}, {0.8, 0.2}};
    for (const QPointF &c : corners) {
        PathPoint point;
        point.x = point.inX = point.outX = c.x();
        point.y = point.inY = point.outY = c.y();
        result.path.append(point);
        result.append(c);
    }
    return result;
}

// The same primitives in every process that builds them: a masked slice,
// a triangle, a matrix sensor and a group with one member.
QList<MapPrimitive *> buildCopied(Project *project)
{
    // Both the child editor and pasteFromAnotherEditor build their lists here, so they can be
    // compared pair by pair.
    QList<MapPrimitive *> built;
    Area *slice = project->createArea();
    slice->name = QStringLiteral("masked");
    slice->setOutputCornerValues(square(0.1, 0.2, 0.4, 0.6));
    slice->outFigures.append(triangle());
    project->addPrimitive(slice);
    Area *triangleSlice = project->createTriangleArea();
    triangleSlice->name = QStringLiteral("triangle");
    project->addPrimitive(triangleSlice);
    auto *sensor = new MatrixSensor(project->context());
    sensor->setOutputCornerValues(square(0.6, 0.6, 0.9, 0.9));
    project->addPrimitive(sensor);
    auto *group = new GroupPrimitives(project->context());
    group->setOutputCornerValues(square(0.5, 0.0, 1.0, 0.5));
    project->addPrimitive(group);
    // The member and the group point at each other: the member through its group id and the group
    // through its child ids. pasteFromAnotherEditor checks both links after a paste.
    Area *member = project->createArea();
    member->name = QStringLiteral("member");
    member->setGroupId(group->id());
    member->setOutputPolygon(square(0.0, 0.0, 0.5, 1.0));
    project->addPrimitive(member);
    group->setChildIds({member->id()});
    // The order is refreshed and a history state is added only once all five primitives are in.
    // Tests pair pasted primitives with the returned list by index, so they rely on this order.
    project->updateOrder();
    project->addHistoryState();
    return project->orderedPrimitives(false);
}

// Keeps project order and filters by pointer, so the result lists the primitives that were not in
// the before set, in the same order as orderedPrimitives.
QList<MapPrimitive *> added(Project *project, const QSet<MapPrimitive *> &before)
{
    QList<MapPrimitive *> result;
    for (MapPrimitive *p : project->orderedPrimitives(false)) {
        if (!before.contains(p))
            result.append(p);
    }
    return result;
}

// An unordered set of the current primitive pointers, taken before a paste so that added() can
// pick out what the paste created.
QSet<MapPrimitive *> present(Project *project)
{
    const QList<MapPrimitive *> all = project->primitives.values();
    return QSet<MapPrimitive *>(all.begin(), all.end());
}

// The second editor: copies the built primitives into the X clipboard,
// says "ready" and holds the clipboard until its input closes.
int runClipboardOwner(int argc, char *argv[])
{
    // Runs before the QApplication is constructed, as in main.
    prepareApplication();
    QApplication app(argc, argv);
    Computer::registerProcessor(new PerspectiveCorrector);
    ProjectFixture fixture;
    // Cleared first, so the clipboard holds only the built primitives and the child copies exactly
    // what the parent rebuilds for its comparison.
    fixture.project->clear();
    const QList<MapPrimitive *> copied = buildCopied(fixture.project.get());
    // Handed to the clipboard by setMimeData, which takes ownership, so it is never deleted here.
    auto *data = new QMimeData;
    data->setData(SliceClipboard::SliceFormat, SliceClipboard(&fixture.context).sliceRecords(copied));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    // The parent keeps this process's stdin open. A read that returns 0 at end of input, or fails,
    // quits the event loop. Any byte that is read is ignored.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    // Printed only after setMimeData, so when the parent reads this line the slice bytes are
    // already offered on the clipboard.
    fputs("ready\n", stdout);
    fflush(stdout);
    // The result of the event loop becomes the exit code, which the parent expects to be 0.
    return app.exec();
}

QString solidPicture(const TempFolder &folder, const QString &name, const QColor &colour)
{
    // A 64 by 48 picture of one colour. QImage::save picks the format from the name's suffix, and
    // an empty path is returned if saving fails.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = folder.file(name);
    return picture.save(path) ? path : QString();
}

// A snapshot without the id counter (bytes 8 to 11), which an undo or redo
// moves on without changing the document.
QByteArray document(const QByteArray &snapshot)
{
    // For example, a 20-byte snapshot keeps bytes 0 to 7 and 12 to 19, which is 16 bytes.
    return snapshot.left(8) + snapshot.mid(12);
}

// The edits of the history and of the change timer are all in.
bool settled(Project *project)
{
    // qWaitFor keeps processing events until neither a change nor a history entry is pending, or
    // until WaitMs runs out. Only that outcome is returned.
    const bool done = QTest::qWaitFor(
        [project] { return !project->hasUnsettledChange() && !project->history->hasPending(); }, WaitMs);
    // Delivers events that the last settled change may have queued before the caller reads the
    // project.
    QCoreApplication::processEvents();
    return done;
}

// The first slider of the parameters views that edits a parameter of the
// current slice, its page shown.
SliderBase *sliceSlider(EditorSession &s)
{
    // Lets the parameters views catch up with the current slice before they are searched.
    QCoreApplication::processEvents();
    MapPrimitive *slice = s.project()->currentPrimitive;
    // With no current slice, or one without parameters, the list stays empty and every editor is
    // skipped, so nullptr is returned.
    const QList<Parameter *> own = slice && slice->parameters() ? *slice->parameters() : QList<Parameter *>();
    for (ParametersView *view : s.window->findChildren<ParametersView *>()) {
        for (IParameterWidget *editor : view->editors()) {
            auto *slider = dynamic_cast<SliderBase *>(editor->widget());
            Parameter *parameter = slider ? slider->parameter() : nullptr;
            // Skips editors that are not sliders, read-only parameters, and parameters that belong
            // to other primitives.
            if (!parameter || parameter->readOnly || !own.contains(parameter))
                continue;
            QTabWidget *tabs = s.window->settingsTabs();
            // Shows the settings tab whose page contains the slider, so that the later
            // double-click lands on a visible widget.
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i)->isAncestorOf(slider))
                    tabs->setCurrentIndex(i);
            }
            return slider;
        }
    }
    return nullptr;
}

using Edit = std::function<bool(EditorSession &, const TempFolder &)>;

} // namespace

// Lets a QTest data column carry an Edit.
Q_DECLARE_METATYPE(Edit)

class TestMainWindowClipboard : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before every test function. It resets the editor state and empties the
    // clipboard, so one test's copy cannot feed the next test's paste.
    void init();
    void editsAfterAPasteAreRecorded_data();
    void editsAfterAPasteAreRecorded();
    void copyAndPasteWithTheKeys();
    void pasteFromAnotherEditor();
    void foreignBytesAreRefused_data();
    void foreignBytesAreRefused();
    void masksCopyAndPasteInMaskEditing();
};

void TestMainWindowClipboard::init()
{
    resetEditorState();
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void TestMainWindowClipboard::editsAfterAPasteAreRecorded_data()
{
    QTest::addColumn<Edit>("edit");

    // The setup binds a red picture, so binding a yellow one is a real change. The lambda returns
    // true only if the current slice now shows the yellow file.
    QTest::newRow("F2 binding") << Edit([](EditorSession &s, const TempFolder &folder) {
        const QString yellow = solidPicture(folder, QStringLiteral("yellow.png"), Qt::yellow);
        FileDialogAnswer answer(yellow);
        s.canvas()->selectAll();
        QTest::keyClick(s.window.get(), Qt::Key_F2);
        Area *slice = qobject_cast<Area *>(s.project()->currentPrimitive);
        return shownMedium(slice) && shownMedium(slice)->path() == yellow;
    });
    // Presses on the centre of the current canvas item, then drags through three offsets. It
    // succeeds if the slice's polygon moved.
    QTest::newRow("label drag") << Edit([](EditorSession &s, const TempFolder &) {
        const QPolygonF before = s.project()->currentPrimitive->outputPolygon();
        const QPoint label = s.canvas()->currentItem()->centre.toPoint();
        s.drag(label, {QPoint(-10, -5), QPoint(-20, -10), QPoint(-40, -30)});
        return s.project()->currentPrimitive->outputPolygon() != before;
    });
    // Selects everything and sends Shift+Left to the canvas. The edit counts if the current
    // slice's polygon changed.
    QTest::newRow("Shift+arrow nudge") << Edit([](EditorSession &s, const TempFolder &) {
        s.canvas()->selectAll();
        const QPolygonF before = s.project()->currentPrimitive->outputPolygon();
        QTest::keyClick(s.canvas(), Qt::Key_Left, Qt::ShiftModifier);
        return s.project()->currentPrimitive->outputPolygon() != before;
    });
    QTest::newRow("typed parameter") << Edit([](EditorSession &s, const TempFolder &) {
        SliderBase *slider = sliceSlider(s);
        if (!slider)
            return false;
        Parameter *parameter = slider->parameter();
        const double before = parameter->toDouble();
        // Double-clicking the slider is expected to open its spin box for typing. The test gives
        // up if no box gets focus within WaitMs.
        QTest::mouseDClick(slider, Qt::LeftButton);
        auto *box = slider->findChild<QAbstractSpinBox *>();
        if (!box || !QTest::qWaitFor([box] { return box->hasFocus(); }, WaitMs))
            return false;
        box->selectAll();
        // The typed value always differs from the current one. For example, with a minimum of 0 a
        // value of 0.5 becomes 0, while a value already at 0 becomes the maximum.
        const double typed = before > parameter->minimum().toDouble() ? parameter->minimum().toDouble()
                                                                      : parameter->maximum().toDouble();
        QTest::keyClicks(box, QString::number(typed));
        QTest::keyClick(box, Qt::Key_Return);
        return parameter->toDouble() != before;
    });
}

// New project, a picture bound with F2, Ctrl+C, Ctrl+V, saved: each kind of
// edit after the paste is an undo step of its own, marks the title, reaches
// the autosave file, and Ctrl+Z and redo take it back and bring it again.
void TestMainWindowClipboard::editsAfterAPasteAreRecorded()
{
    // Each data row supplies one edit, which runs after the same setup of binding, copying,
    // pasting and saving.
    QFETCH(Edit, edit);
    TempFolder folder;
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    // Labels shown, as a new project shows them. The slices cover the whole
    // frame: a drag or nudge moves them only where points may leave it.
    project->showLabels = true;
    project->allowOutside = true;
    s.canvas()->updateItems(false);
    // Key clicks go through the active window's shortcuts, so the window is made active first.
    QApplication::setActiveWindow(s.window.get());
    {
        FileDialogAnswer answer(solidPicture(folder, QStringLiteral("red.png"), Qt::red));
        s.canvas()->selectAll();
        QTest::keyClick(s.window.get(), Qt::Key_F2);
    }
    QVERIFY(shownMedium(s.slice));
    // The binding must be fully recorded before the copy, or the later history counts would be
    // off.
    QVERIFY(settled(project));
    QTest::keyClick(s.window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(SliceClipboard::SliceFormat));
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    // One slice existed before; the paste adds its copy.
    QCOMPARE(project->primitives.size(), 2);
    QVERIFY(settled(project));
    {
        FileDialogAnswer answer(folder.file(QStringLiteral("pasted.orb")));
        s.ui()->actionSave->trigger();
    }
    QVERIFY(project->saved);
    QVERIFY2(!s.window->windowTitle().contains(QLatin1Char('*')), qPrintable(s.window->windowTitle()));
    // Taken after the save, so undoing the edit should return to exactly this document and to the
    // saved state.
    const QByteArray before = project->snapshot();
    const int points = project->history->count();

    QVERIFY(edit(s, folder));
    QVERIFY(settled(project));
    const QByteArray after = project->snapshot();
    QVERIFY(document(after) != document(before));
    // One undo point, the title marked, the work in the autosave file.
    QCOMPARE(project->history->count(), points + 1);
    QVERIFY(!project->saved);
    QVERIFY2(s.window->windowTitle().contains(QLatin1Char('*')), qPrintable(s.window->windowTitle()));
    QVERIFY(!project->autosaveFile.isEmpty());
    // Polls until the autosave file holds the bytes the project would autosave for the edited
    // snapshot.
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(project->autosaveFile), project->autosaveBytes(after), WaitMs);

    // Ctrl+Z takes the edit back alone, to what the file holds; redo brings it.
    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier);
    // The snapshots are compared through document(), because an undo moves the id counter without
    // changing the document.
    QCOMPARE(document(project->snapshot()), document(before));
    QVERIFY(project->saved);
    // Ctrl+Shift+Z is the redo key here.
    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(document(project->snapshot()), document(after));
    QVERIFY(!project->saved);
}

void TestMainWindowClipboard::copyAndPasteWithTheKeys()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    // Adds the built primitives to the session's project, which already holds its first slice.
    buildCopied(project);
    s.canvas()->updateItems(false);
    QApplication::setActiveWindow(s.window.get());

    // Nothing selected and nothing copied: the clipboard stays as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    s.canvas()->clearSelection();
    // Both the selection and the current primitive are cleared, so there is nothing to copy.
    project->currentPrimitive = nullptr;
    QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    QTest::keyClick(s.window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(SliceClipboard::SliceFormat));

    // Everything of the project: its first slice and the built primitives.
    const QList<MapPrimitive *> all = project->orderedPrimitives(false);
    const QSet<MapPrimitive *> before = present(project);
    const int undoPoints = project->history->count();
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    const QList<MapPrimitive *> pasted = added(project, before);
    // Everything was selected, so the paste must add as many primitives as existed before.
    QCOMPARE(pasted.size(), before.size());
    QCOMPARE(project->history->count(), undoPoints + 1);
    for (int i = 0; i < pasted.size(); ++i) {
        // Each pasted id must resolve to a new primitive, not to one that existed before.
        QVERIFY(!before.contains(project->primitives.value(pasted[i]->id())));
        // Pairs by index with the original list. An empty difference between the pasted record,
        // read as the original, and the original's saved record means the copy matches.
        QCOMPARE(difference(recordAs(pasted[i], all[i]), savedRecord(*all[i])), QByteArray());
    }

    // One undo takes the whole paste back.
    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier);
    // Back to the count before the paste, with none of the pasted primitives left.
    QCOMPARE(project->primitives.size(), before.size());
}

void TestMainWindowClipboard::pasteFromAnotherEditor()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();

    QProcess owner;
    // The child's stderr reaches the test output, while its stdout is read here for the ready
    // line.
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(OwnerOption)});
    QVERIFY(owner.waitForStarted(WaitMs));
    QByteArray said;
    // Reads until the child reports ready. The test fails if the child has ended and nothing is
    // left to read.
    while (!said.contains("ready\n")) {
        QVERIFY2(owner.state() == QProcess::Running || owner.bytesAvailable() > 0, "the other editor ended");
        if (!owner.bytesAvailable())
            QVERIFY(owner.waitForReadyRead(WaitMs));
        said += owner.readAll();
    }
    // Polls until this process sees the slice format offered on the clipboard.
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->mimeData()->hasFormat(SliceClipboard::SliceFormat),
                             WaitMs);

    const QSet<MapPrimitive *> before = present(project);
    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    // The child holds the clipboard until this point. Closing its stdin gives it end of input, so
    // it quits after the paste has read the data.
    owner.closeWriteChannel();
    QVERIFY(owner.waitForFinished(WaitMs));
    QCOMPARE(owner.exitCode(), 0);

    // What the other editor copied, built here the same way.
    ProjectFixture expected;
    expected.project->clear();
    const QList<MapPrimitive *> originals = buildCopied(expected.project.get());
    const QList<MapPrimitive *> pasted = added(project, before);
    QCOMPARE(pasted.size(), originals.size());
    // Ids from before the paste; no pasted primitive may reuse one of them.
    QSet<int> ids;
    for (MapPrimitive *p : before)
        ids.insert(p->id());
    for (int i = 0; i < pasted.size(); ++i) {
        QVERIFY(!ids.contains(pasted[i]->id()));
        QCOMPARE(difference(recordAs(pasted[i], originals[i]), savedRecord(*originals[i])), QByteArray());
    }
    // The member follows its pasted group, not an id of the other editor.
    MapPrimitive *member = pasted.last()->groupId() != -1 ? pasted.last() : pasted.value(pasted.size() - 2);
    QVERIFY(member->groupId() != -1);
    QVERIFY(pasted.contains(member->parentGroup()));
    // The pasted group's child list holds only the pasted member's new id.
    QCOMPARE(member->parentGroup()->childIds(), QList<int>{member->id()});
}

void TestMainWindowClipboard::foreignBytesAreRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    // Every row except the empty one starts with these four bytes. Each row name describes the
    // bytes that follow.
    const QByteArray version = QByteArray::fromHex("00020102");
    QTest::newRow("slices: nothing") << SliceClipboard::SliceFormat << QByteArray();
    QTest::newRow("slices: truncated") << SliceClipboard::SliceFormat << version + QByteArray::fromHex("0000");
    QTest::newRow("slices: oversized count")
        << SliceClipboard::SliceFormat << version + QByteArray::fromHex("00000000 7fffffff 0001");
    QTest::newRow("slices: oversized sources")
        << SliceClipboard::SliceFormat << version + QByteArray::fromHex("7fffffff");
    QTest::newRow("slices: unknown type")
        << SliceClipboard::SliceFormat << version + QByteArray::fromHex("00000000 00000001 0063 0000001800000018");
    QTest::newRow("masks: truncated") << SliceClipboard::MaskFormat << version + QByteArray::fromHex("000000");
    QTest::newRow("masks: oversized count") << SliceClipboard::MaskFormat << version + QByteArray::fromHex("10000000");
    QTest::newRow("masks: oversized points")
        << SliceClipboard::MaskFormat << version + QByteArray::fromHex("00000001 7fffffff");
}

void TestMainWindowClipboard::foreignBytesAreRefused()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    // Compared whole, id counter included: a refused paste must leave the project exactly as it
    // was.
    const QByteArray before = project->snapshot();
    const int undoPoints = project->history->count();
    auto *data = new QMimeData;
    data->setData(format, bytes);
    // Without a mode argument, setMimeData writes the Clipboard mode.
    QGuiApplication::clipboard()->setMimeData(data);

    // Records the prompts the paste raises, so the test can check their titles and texts.
    PromptRecorder prompts;
    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    // Exactly one prompt, titled Paste.
    QCOMPARE(prompts.titles, QStringList{QStringLiteral("Paste")});
    QVERIFY(prompts.texts.value(0).startsWith(QStringLiteral("The clipboard's contents cannot be pasted: ")));
    QCOMPARE(project->snapshot(), before);
    QCOMPARE(project->history->count(), undoPoints);
}

void TestMainWindowClipboard::masksCopyAndPasteInMaskEditing()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    Area *slice = s.slice;
    // Gives the slice a mask figure and records it as a history state before mask editing starts.
    slice->outFigures.append(triangle());
    slice->invalidate();
    project->addHistoryState();
    s.tools()->panel()->modeToggle(false);
    // modeToggle(false) is expected to switch the project into edit mode 1.
    QTRY_COMPARE_WITH_TIMEOUT(project->editMode, 1, WaitMs);
    // Rebuilds the canvas edit items so the mask figures can be selected.
    s.canvas()->rebuildEditItems();
    project->currentPrimitive = slice;
    QApplication::setActiveWindow(s.window.get());

    QTest::keyClick(s.window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(SliceClipboard::MaskFormat));

    const int undoPoints = project->history->count();
    // Ten widget pixels converted to project units; for example, with scaleX at 500 the x shift is
    // 0.02.
    const QPointF shift(10.0 / s.canvas()->scaleX, 10.0 / s.canvas()->scaleY);
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(slice->outFigures.size(), 2);
    // Each of the triangle's three path points is moved by the same shift.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(slice->outFigures[1].path[i].position(), slice->outFigures[0].path[i].position() + shift);
    // Ten pixels to the right and ten down on the canvas.
    const QPointF moved = s.canvas()->toWidget(slice->outFigures[1].at(0)) - s.canvas()->toWidget(slice->outFigures[0].at(0));
    // Mapped back to the widget, the first corner of the copy sits 10 pixels right and 10 pixels
    // down from the original, within 1e-6.
    QVERIFY(qAbs(moved.x() - 10) < 1e-6 && qAbs(moved.y() - 10) < 1e-6);
    QCOMPARE(project->history->count(), undoPoints + 1);

    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier);
    // After the undo, the project's first slice holds only the original figure again.
    QCOMPARE(qobject_cast<Area *>(project->slices(true).value(0))->outFigures.size(), 1);
}

int main(int argc, char *argv[])
{
    // In child mode the test runner is skipped, and the binary runs only the clipboard owner.
    if (argc > 1 && std::strcmp(argv[1], OwnerOption) == 0)
        return runClipboardOwner(argc, argv);
    // Qt needs this attribute to be set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    prepareApplication();
    OrbelApplication app(argc, argv);
    prepareEditorApplication(app);
    TestMainWindowClipboard tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mainwindowclipboard.moc"
