// Copy and paste in the real main window, with the keys a user presses:
// within one editor, from another editor process through the X clipboard,
// and clipboard bytes that another program put there.
#include "editorsession.h"
#include "projectfixture.h"
#include "recordbytes.h"
#include "testsupport.h"

#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sliceclipboard.h"
#include "tools/toolscontroller.h"

#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>

#include <cstring>
#include <unistd.h>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 20000;
const char OwnerOption[] = "--clipboard-owner";

QPolygonF square(double x0, double y0, double x1, double y1)
{
    QPolygonF p;
    p << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
    return p;
}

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
    Area *member = project->createArea();
    member->name = QStringLiteral("member");
    member->setGroupId(group->id());
    member->setOutputPolygon(square(0.0, 0.0, 0.5, 1.0));
    project->addPrimitive(member);
    group->setChildIds({member->id()});
    project->updateOrder();
    project->addHistoryState();
    return project->orderedPrimitives(false);
}

QList<MapPrimitive *> added(Project *project, const QSet<MapPrimitive *> &before)
{
    QList<MapPrimitive *> result;
    for (MapPrimitive *p : project->orderedPrimitives(false)) {
        if (!before.contains(p))
            result.append(p);
    }
    return result;
}

QSet<MapPrimitive *> present(Project *project)
{
    const QList<MapPrimitive *> all = project->primitives.values();
    return QSet<MapPrimitive *>(all.begin(), all.end());
}

// The second editor: copies the built primitives into the X clipboard,
// says "ready" and holds the clipboard until its input closes.
int runClipboardOwner(int argc, char *argv[])
{
    prepareApplication();
    QApplication app(argc, argv);
    Computer::registerProcessor(new PerspectiveCorrector);
    ProjectFixture fixture;
    fixture.project->clear();
    const QList<MapPrimitive *> copied = buildCopied(fixture.project.get());
    auto *data = new QMimeData;
    data->setData(SliceClipboard::SliceFormat, SliceClipboard(&fixture.context).sliceRecords(copied));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    fputs("ready\n", stdout);
    fflush(stdout);
    return app.exec();
}

} // namespace

class TestMainWindowClipboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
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

void TestMainWindowClipboard::copyAndPasteWithTheKeys()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    buildCopied(project);
    s.canvas()->updateItems(false);
    QApplication::setActiveWindow(s.window.get());

    // Nothing selected and nothing copied: the clipboard stays as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    s.canvas()->clearSelection();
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
    QCOMPARE(pasted.size(), before.size());
    QCOMPARE(project->history->count(), undoPoints + 1);
    for (int i = 0; i < pasted.size(); ++i) {
        QVERIFY(!before.contains(project->primitives.value(pasted[i]->id())));
        QCOMPARE(difference(recordAs(pasted[i], all[i]), savedRecord(*all[i])), QByteArray());
    }

    // One undo takes the whole paste back.
    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(project->primitives.size(), before.size());
}

void TestMainWindowClipboard::pasteFromAnotherEditor()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();

    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(OwnerOption)});
    QVERIFY(owner.waitForStarted(WaitMs));
    QByteArray said;
    while (!said.contains("ready\n")) {
        QVERIFY2(owner.state() == QProcess::Running || owner.bytesAvailable() > 0, "the other editor ended");
        if (!owner.bytesAvailable())
            QVERIFY(owner.waitForReadyRead(WaitMs));
        said += owner.readAll();
    }
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->mimeData()->hasFormat(SliceClipboard::SliceFormat),
                             WaitMs);

    const QSet<MapPrimitive *> before = present(project);
    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    owner.closeWriteChannel();
    QVERIFY(owner.waitForFinished(WaitMs));
    QCOMPARE(owner.exitCode(), 0);

    // What the other editor copied, built here the same way.
    ProjectFixture expected;
    expected.project->clear();
    const QList<MapPrimitive *> originals = buildCopied(expected.project.get());
    const QList<MapPrimitive *> pasted = added(project, before);
    QCOMPARE(pasted.size(), originals.size());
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
    QCOMPARE(member->parentGroup()->childIds(), QList<int>{member->id()});
}

void TestMainWindowClipboard::foreignBytesAreRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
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
    const QByteArray before = project->snapshot();
    const int undoPoints = project->history->count();
    auto *data = new QMimeData;
    data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data);

    PromptRecorder prompts;
    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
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
    slice->outFigures.append(triangle());
    slice->invalidate();
    project->addHistoryState();
    s.tools()->panel()->modeToggle(false);
    QTRY_COMPARE_WITH_TIMEOUT(project->editMode, 1, WaitMs);
    s.canvas()->rebuildEditItems();
    project->currentPrimitive = slice;
    QApplication::setActiveWindow(s.window.get());

    QTest::keyClick(s.window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(SliceClipboard::MaskFormat));

    const int undoPoints = project->history->count();
    const QPointF shift(10.0 / s.canvas()->scaleX, 10.0 / s.canvas()->scaleY);
    QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(slice->outFigures.size(), 2);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(slice->outFigures[1].path[i].position(), slice->outFigures[0].path[i].position() + shift);
    // Ten pixels to the right and ten down on the canvas.
    const QPointF moved = s.canvas()->toWidget(slice->outFigures[1].at(0)) - s.canvas()->toWidget(slice->outFigures[0].at(0));
    QVERIFY(qAbs(moved.x() - 10) < 1e-6 && qAbs(moved.y() - 10) < 1e-6);
    QCOMPARE(project->history->count(), undoPoints + 1);

    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(qobject_cast<Area *>(project->slices(true).value(0))->outFigures.size(), 1);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], OwnerOption) == 0)
        return runClipboardOwner(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    prepareApplication();
    OrbelApplication app(argc, argv);
    prepareEditorApplication(app);
    TestMainWindowClipboard tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mainwindowclipboard.moc"
