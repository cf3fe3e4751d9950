/*
 * Tests the Project document: its list of primitives, their draw order, slice names and selection,
 * its limits on the output frame size, its undo history, and above all saving and loading its
 * binary file. Most file tests follow one path. They build a project in a ProjectFixture, save it
 * to bytes, change bytes at offsets counted from HeaderStart or replace a stored name, write the
 * result to a TempFolder, and load it into a fresh fixture. Then they check what the loader took,
 * what it changed and what it told. PromptRecorder catches the message boxes, LogLines catches the
 * log, and QTest::ignoreMessage expects the warnings. initTestCase must register the
 * PerspectiveCorrector before any project is built.
 */
#include "history.h"
#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "sources/areasourcesgroup.h"
#include "project.h"
#include "loglines.h"
#include "projectfixture.h"
#include "testsupport.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSignalSpy>

#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>

using orbeltest::ProjectFixture;
using orbeltest::PromptRecorder;

namespace {

// Lists names in the list's own order, so an order can be compared as readable strings such as
// "Slice 1", "Slice 2".
QStringList names(const QList<MapPrimitive *> &list)
{
    QStringList result;
    for (MapPrimitive *p : list)
        result.append(p->name);
    return result;
}

// The order values in list order; new slices are numbered in steps of 10, as in 0, 10, 20.
QList<int> orders(const QList<MapPrimitive *> &list)
{
    QList<int> result;
    for (MapPrimitive *p : list)
        result.append(p->order);
    return result;
}

// Corners in the order (x0, y1), (x1, y1), (x1, y0), (x0, y0), the order in which the grid tests
// expect a slice's stored polygons.
QPolygonF square(double x0, double y0, double x1, double y1)
{
    QPolygonF p;
    p << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
    return p;
}

// Three path points at x 0.1, 0.4 and 0.7 plus shift, with y 0.8 in the middle and 0.2 at both
// ends, each handle on its point, and the figure inverted. Shifts of 0 and 0.05 make the out and
// in masks differ.
VectorFigure triangleFigure(double shift)
{
    VectorFigure figure;
    for (int i = 0; i < 3; ++i) {
        PathPoint point;
        point.x = 0.1 + 0.3 * i + shift;
        point.y = i == 1 ? 0.8 : 0.2;
        point.inX = point.outX = point.x;
        point.inY = point.outY = point.y;
        figure.path.append(point);
    }
    figure.invert.setValue(true);
    return figure;
}

// Slices (one with vector masks on both sides and a moved output corner), a
// group of two members, a matrix and an auto-map sensor, with flags, a
// target size, named blocks, volume and opacity that differ from new.
void buildRichProject(Project &project, WorkContext *context)
{
    // Starts from a new document, so the list holds Slice 1 before the masked slice and a triangle
    // slice are added.
    project.newProject();
    auto *second = project.createArea();
    second->outFigures.append(triangleFigure(0.0));
    second->inFigures.append(triangleFigure(0.05));
    // The output corners are moved off the default, so the round trip can compare the stored
    // output polygon.
    second->setOutputCornerValues(square(0.1, 0.2, 0.6, 0.9));
    project.addPrimitive(second);
    project.addPrimitive(project.createTriangleArea());

    orbeltest::addGroupAndSensors(project, context);

    project.setTargetSize(QSize(1920, 1080));
    orbeltest::setUncommonDocumentSettings(project);
}

// Saves into an in-memory buffer. A failed save gives an empty array, which the tests that check
// isEmpty catch.
QByteArray savedBytes(Project &project)
{
    QBuffer buffer;
    if (!project.saveProject(&buffer, false))
        return QByteArray();
    return buffer.data();
}

// Reads a little-endian 32-bit value at offset; the caller keeps offset + 4 within bytes.
qint32 le32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// Where the 28 header bytes start in a saved file: the magic (4 + 10
// bytes), the version (4) and the header's length (4).
constexpr int HeaderStart = 22;

} // namespace

// Private slots run in declaration order. initTestCase runs first, and the others each build their
// own fixtures, so they do not depend on one another.
class TestProject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void newProjectHasOneSlice();
    void updateOrderRenumbersSlices();
    void removingTheOnlyPrimitiveLeavesASlice();
    void moveAtTheEndsDoesNothing();
    void moveExchangesOrder();
    void targetSize_data();
    void targetSize();
    void renderLimitHoldsTheOpenProject();
    void renderLimitAfterTheLoadLeavesItUnsaved();
    void largeProjectFlag();
    void undoSelectsByNameAndKeepsCounter();
    void snapshotRestoreKeepsDocumentSettings();
    void undoPointOfNoChangeKeepsRedo();
    void undoRightAfterAQuickEditRevertsItAlone();
    void selectNextWraps();

    void fileStartsWithEnvelopeAndHeader();
    void richProjectRoundTrip();
    void headerCountsWrittenRecords();
    void walkMeetsEachPrimitiveOnce();
    void badFilesLeaveDocument_data();
    void badFilesLeaveDocument();
    void partsLeftOutAreToldOnceAfterTheLoad_data();
    void partsLeftOutAreToldOnceAfterTheLoad();
    void damagedVolumeNamesAreTold_data();
    void damagedVolumeNamesAreTold();
    void changedVolumeAndOpacityAreTold_data();
    void changedVolumeAndOpacityAreTold();
    void unknownTypeKeepsEarlierRecords();
    void twoRecordsOfOneIdAreTold();
    void danglingGroupReferencesAreDroppedAndTold_data();
    void danglingGroupReferencesAreDroppedAndTold();
    void sliceNamingAMissingSourceIsTold_data();
    void sliceNamingAMissingSourceIsTold();
    void sameFileSavesTheSameBytesWhateverCameBefore_data();
    void sameFileSavesTheSameBytesWhateverCameBefore();
    void unreadablePictureIsToldAndKept_data();
    void unreadablePictureIsToldAndKept();
    void untypedRecordsOfOldFilesAreSlices();
    void unreadableFileShowsAccessMessage();
    void saveFailureKeepsOldFile();
    void saveToFailingDeviceFails();

    void grid_data();
    void grid();
    void radialGrid();
    void newDocumentStartsAHistoryOfItsOwn_data();
    void newDocumentStartsAHistoryOfItsOwn();
    void newDocumentTakesEverySettingOfANewOne_data();
    void newDocumentTakesEverySettingOfANewOne();
};

void TestProject::initTestCase()
{
    // A slice's processor chain can hold this processor once it is registered.
    // partsLeftOutAreToldOnceAfterTheLoad finds its TypeId in the saved bytes for that reason.
    Computer::registerProcessor(new PerspectiveCorrector);
}

void TestProject::newProjectHasOneSlice()
{
    ProjectFixture fx;
    QSignalSpy loaded(fx.project.get(), &Project::newProjectLoaded);
    // A second newProject on a fresh fixture still ends with one slice, one newProjectLoaded
    // signal and a single history state.
    fx.project->newProject();
    QCOMPARE(fx.project->primitives.size(), 1);
    QCOMPARE(fx.project->currentPrimitive->name, QStringLiteral("Slice 1"));
    QCOMPARE(fx.project->caption, QStringLiteral("new"));
    QVERIFY(fx.project->untitled);
    QCOMPARE(fx.project->flags(), Project::DefaultFlags);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(fx.project->history->count(), 1);

    // A fixture made with an instance name ("k1") names the new document instance_k1 and does not
    // count it as untitled.
    ProjectFixture agent(QStringLiteral("k1"));
    agent.project->newProject();
    QCOMPARE(agent.project->caption, QStringLiteral("instance_k1"));
    QVERIFY(!agent.project->untitled);
}

void TestProject::updateOrderRenumbersSlices()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    auto *sensor = new MatrixSensor(&fx.context);
    p.addPrimitive(sensor);
    const int sensorOrder = sensor->order;
    p.addPrimitive(p.createArea());

    // Slices are renumbered by position in the draw order and get orders 0, 10 and 20. The sensor
    // between them keeps the order value it was given.
    QCOMPARE(names(p.slices(true)), QStringList({"Slice 1", "Slice 2", "Slice 3"}));
    QCOMPARE(orders(p.slices(true)), QList<int>({0, 10, 20}));
    QCOMPARE(sensor->order, sensorOrder);
    QCOMPARE(qobject_cast<Area *>(p.slices(true).at(2))->sliceIndex, 2);
    // Reordering sets the context's rebuild mark.
    QVERIFY(fx.context.rebuildMark);
}

void TestProject::removingTheOnlyPrimitiveLeavesASlice()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    // The counter is read before the removal, to show that the replacement slice takes a fresh id
    // and not the removed one's.
    const int before = p.idCounter;
    QSignalSpy areas(&p, &Project::areasChanged);
    // Removing the last primitive puts a new Slice 1 with order 0 in its place and selects it,
    // with a single areasChanged.
    p.removePrimitive(p.currentPrimitive->id());
    QCOMPARE(p.primitives.size(), 1);
    MapPrimitive *slice = p.primitives.values().first();
    QCOMPARE(slice->name, QStringLiteral("Slice 1"));
    QCOMPARE(slice->order, 0);
    QCOMPARE(p.currentPrimitive, slice);
    QVERIFY(slice->id() >= before);
    QCOMPARE(areas.count(), 1);

    // An id the table does not hold changes nothing.
    p.removePrimitive(987654); // not in the document
    QCOMPARE(p.primitives.size(), 1);
}

void TestProject::moveAtTheEndsDoesNothing()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    const QList<MapPrimitive *> list = p.orderedPrimitives(true);
    QSignalSpy areas(&p, &Project::areasChanged);
    // The list's last entry cannot move up and its first cannot move down. Both calls return
    // without a signal and leave the list as it was.
    p.moveUp(list.last()->id());
    p.moveDown(list.first()->id());
    QCOMPARE(areas.count(), 0);
    QCOMPARE(p.orderedPrimitives(true), list);
}

void TestProject::moveExchangesOrder()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    const QList<MapPrimitive *> before = p.orderedPrimitives(true);
    QSignalSpy areas(&p, &Project::areasChanged);
    // Moving the first slice up exchanges it with the second, and one areasChanged is raised.
    p.moveUp(before.first()->id());
    QCOMPARE(p.orderedPrimitives(true), QList<MapPrimitive *>({before[1], before[0]}));
    // Slices are named by position, so the names stay in place.
    QCOMPARE(names(p.orderedPrimitives(true)), QStringList({"Slice 1", "Slice 2"}));
    QCOMPARE(areas.count(), 1);
    p.moveDown(before.first()->id());
    QCOMPARE(p.orderedPrimitives(true), before);

    // A sensor keeps its order value; it moves by exchanging it.
    auto *sensor = new MatrixSensor(&fx.context);
    p.addPrimitive(sensor);
    // Added last, the sensor moves down one place, to index 1, by exchanging order values with the
    // slice below it.
    p.moveDown(sensor->id());
    QCOMPARE(p.orderedPrimitives(true).at(1), sensor);
}

void TestProject::targetSize_data()
{
    QTest::addColumn<QSize>("given");
    // The area bound is 64 megapixels, 8192 x 8192, beside a side bound of 16384 or the GL texture
    // limit when one is known. Any side of 0 or less gives the new project's 1024 x 768.
    QTest::addColumn<int>("textureLimit"); // 0: no GL context yet
    QTest::addColumn<QSize>("expected");
    QTest::newRow("negative width") << QSize(-1, 600) << 0 << QSize(1024, 768);
    QTest::newRow("zero height") << QSize(800, 0) << 0 << QSize(1024, 768);
    QTest::newRow("empty") << QSize(0, 0) << 0 << QSize(1024, 768);
    QTest::newRow("zero and negative") << QSize(0, -5) << 0 << QSize(1024, 768);
    QTest::newRow("valid") << QSize(1280, 720) << 0 << QSize(1280, 720);
    QTest::newRow("largest area") << QSize(8192, 8192) << 0 << QSize(8192, 8192);
    QTest::newRow("largest side, largest area") << QSize(16384, 4096) << 0 << QSize(16384, 4096);
    QTest::newRow("largest sides") << QSize(16384, 16384) << 0 << QSize(8192, 8192);
    QTest::newRow("area held, shape kept") << QSize(12000, 12000) << 0 << QSize(8192, 8192);
    // 16384 x 8192 is twice the area bound, so both sides shrink by √2: 16384 / 1.414 is 11585.
    QTest::newRow("area held, wide") << QSize(16384, 8192) << 0 << QSize(11585, 5792);
    // Both bounds at once: the area's scale is the smaller.
    QTest::newRow("4:3 beyond both") << QSize(40000, 30000) << 0 << QSize(9459, 7094);
    // The side's scale is the smaller; the short side rounds to whole pixels.
    QTest::newRow("a side beyond, shape kept") << QSize(100000, 10) << 0 << QSize(16384, 2);
    // 768 × 16384 / 2147483647 is far below one pixel; the short side is still at least 1.
    QTest::newRow("widest int") << QSize(2147483647, 768) << 0 << QSize(16384, 1);
    QTest::newRow("tallest int") << QSize(1920, 2147483647) << 0 << QSize(1, 16384);
    QTest::newRow("widest int both") << QSize(2147483647, 2147483647) << 0 << QSize(8192, 8192);
    QTest::newRow("2^28 squared") << QSize(268435456, 268435456) << 0 << QSize(8192, 8192);
    // The texture limit of 8192 is smaller than 16384, so 700 × 8192 / 12000 = 477.9 gives 478.
    QTest::newRow("above the GL limit") << QSize(12000, 700) << 8192 << QSize(8192, 478);
    QTest::newRow("within the GL limit") << QSize(8192, 700) << 8192 << QSize(8192, 700);
}

void TestProject::targetSize()
{
    QFETCH(QSize, given);
    QFETCH(int, textureLimit);
    QFETCH(QSize, expected);
    // A row counts as changed when the size that was kept differs from the one that was asked for.
    const bool changed = given != expected;
    const bool noSize = given.width() <= 0 || given.height() <= 0;
    // The message names the texture limit when one is set, and otherwise the project's own largest
    // side.
    const int side = textureLimit > 0 ? textureLimit : Project::MaxTargetSide;
    const QString told = noSize ? QStringLiteral("The output frame size %1 x %2 is no size; it is %3 x %4, as in a new "
                                                 "project.")
                                      .arg(given.width())
                                      .arg(given.height())
                                      .arg(expected.width())
                                      .arg(expected.height())
                                : QStringLiteral("The output frame size %1 x %2 is larger than the renders can hold "
                                                 "(%3 pixels a side, 64 megapixels in all); it is scaled down to %4 x "
                                                 "%5, keeping its shape.")
                                      .arg(given.width())
                                      .arg(given.height())
                                      .arg(side)
                                      .arg(expected.width())
                                      .arg(expected.height());
    // The log names where the size came from.
    const auto logged = [&](const char *from) {
        // The log inserts " from <where>" before the message's first " is " and drops its leading
        // "The". "The output frame size 800 x 0 is no size…" becomes "Project: the output frame
        // size 800 x 0 from the output settings is no size…". The text is escaped and anchored, so
        // only that exact line matches.
        const int verb = told.indexOf(" is ");
        return QRegularExpression("^Project: the"
                                  + QRegularExpression::escape(told.mid(3, verb - 3) + " from " + from + told.mid(verb))
                                  + "$");
    };
    ProjectFixture fx;
    // Set before newProject, so the limit is known before any size is taken.
    fx.context.maxTextureSize = textureLimit;
    fx.project->newProject();
    QSignalSpy sizeChanged(fx.project.get(), &Project::targetSizeChanged);
    // The warning is expected only when the size changes. Once expected, the test fails if the
    // warning is not logged.
    if (changed)
        QTest::ignoreMessage(QtWarningMsg, logged("the output settings"));
    fx.project->setTargetSize(given);
    QCOMPARE(fx.project->targetSize, expected);
    // targetSizeChanged is raised once either way, also when the size is taken as given.
    QCOMPARE(sizeChanged.count(), 1);
    // The current slice's own targetSize follows the document's.
    QCOMPARE(qobject_cast<Area *>(fx.project->currentPrimitive)->targetSize, expected);

    // A file header with such a size reads the same way.
    QByteArray bytes = savedBytes(*fx.project);
    // Width and height sit at offsets 20 and 24 of the header, as fileStartsWithEnvelopeAndHeader
    // reads them. Writing the raw size there lets the loader meet any value, even one
    // setTargetSize would never save.
    qToLittleEndian<qint32>(given.width(), bytes.data() + HeaderStart + 20);
    qToLittleEndian<qint32>(given.height(), bytes.data() + HeaderStart + 24);
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("size.orb"), bytes));
    ProjectFixture other;
    other.context.maxTextureSize = textureLimit;
    if (changed)
        QTest::ignoreMessage(QtWarningMsg, logged("the project file"));
    // Installed before the load, so the one box told after the load is caught.
    PromptRecorder prompt;
    QVERIFY(other.project->loadProject(folder.file("size.orb"), false));
    QCOMPARE(other.project->targetSize, expected);
    // The file holds another size than the document now: a changed size is
    // unsaved work, and the next save writes the size the document has.
    QCOMPARE(other.project->saved, !changed);
    const QByteArray saved = savedBytes(*other.project);
    // The resave writes the size the document took, not the one the file held.
    QCOMPARE(QSize(le32(saved, HeaderStart + 20), le32(saved, HeaderStart + 24)), expected);
    // Told once the load is over: what the file asked and what it became.
    QCOMPARE(prompt.texts.size(), changed ? 1 : 0);
    if (changed) {
        QCOMPARE(prompt.titles, QStringList{"Loading..."});
        // The first line of the box is a heading; the single line after it carries the size
        // message with a "- " in front.
        QCOMPARE(prompt.texts.first().split('\n').mid(1), QStringList{"- " + told});
    }
}

// A file opened before the GL context existed is held to the driver's limit
// once it is known.
void TestProject::renderLimitHoldsTheOpenProject()
{
    ProjectFixture fx;
    fx.project->newProject();
    fx.project->setTargetSize(QSize(3000, 9000));
    QSignalSpy changed(fx.project.get(), &Project::targetSizeChanged);
    // 3000 x 9000 is inside the 16384 limit, so applying it changes nothing and raises no signal.
    fx.project->applyRenderLimit(16384);
    QCOMPARE(changed.count(), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("size 3000 x 9000 from the open project .* scaled down to "
                                                          "1365 x 4096, keeping its shape\\.$"));
    // With 4096 the 9000 side sets the scale: 3000 × 4096 / 9000 = 1365.3, so the frame becomes
    // 1365 x 4096, with one signal.
    fx.project->applyRenderLimit(4096);
    QCOMPARE(fx.project->targetSize, QSize(1365, 4096));
    QCOMPARE(changed.count(), 1);
}

// A file loaded before the GL context existed and held once the driver's
// limit is known no longer matches its file, as one held on the way in.
void TestProject::renderLimitAfterTheLoadLeavesItUnsaved()
{
    ProjectFixture fx;
    fx.project->newProject();
    QByteArray bytes = savedBytes(*fx.project);
    qToLittleEndian<qint32>(12000, bytes.data() + HeaderStart + 20);
    qToLittleEndian<qint32>(700, bytes.data() + HeaderStart + 24);
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("wide.orb"), bytes));
    ProjectFixture other;
    QVERIFY(other.project->loadProject(folder.file("wide.orb"), false));
    // 12000 x 700 is within the default limits, so the load takes it as it is and the document
    // counts as saved.
    QCOMPARE(other.project->targetSize, QSize(12000, 700));
    QVERIFY(other.project->saved);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("size 12000 x 700 from the open project .* scaled down to "
                                                          "8192 x 478, keeping its shape\\.$"));
    // Applying the limit later scales the frame to 8192 x 478 and marks the document unsaved, just
    // as a size changed on the way in would be.
    other.project->applyRenderLimit(8192);
    QCOMPARE(other.project->targetSize, QSize(8192, 478));
    QVERIFY(!other.project->saved);
}

void TestProject::largeProjectFlag()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    // Without this, every added slice would take a snapshot of its own.
    p.historySuspended = true; // a hundred snapshots say nothing here
    QList<MapPrimitive *> more;
    for (int i = 0; i < 100; ++i)
        more.append(p.createArea());
    p.addPrimitives(more);
    QCOMPARE(p.primitives.size(), 101);
    // 101 primitives set the flag; after one is removed, 100 clear it again.
    QVERIFY(p.largeProject);
    p.removePrimitive(more.first()->id());
    QVERIFY(!p.largeProject);
}

void TestProject::undoSelectsByNameAndKeepsCounter()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    p.addPrimitive(p.createArea());
    // Slice 2 is selected, then Slice 1 is removed, so the remaining slices are renamed Slice 1
    // and Slice 2 by position.
    p.currentPrimitive = p.slices(true).at(1); // "Slice 2"
    p.removePrimitive(p.slices(true).at(0)->id());
    QCOMPARE(p.primitives.size(), 2);
    const int counter = p.idCounter;

    QSignalSpy restored(&p, &Project::historyRestored);
    QSignalSpy current(&p, &Project::currentPrimitiveChanged);
    // The current primitive is now the third slice created, which carries the name Slice 2 again.
    p.currentPrimitive = p.slices(true).at(1);
    p.undo();
    QCOMPARE(restored.count(), 1);
    QCOMPARE(current.count(), 0); // raised with the signals blocked
    QCOMPARE(p.primitives.size(), 3);
    // The undo reselects by the name the current primitive had ("Slice 2"), not by pointer. The
    // snapshot does not roll idCounter back.
    QCOMPARE(p.currentPrimitive->name, QStringLiteral("Slice 2"));
    QCOMPARE(p.idCounter, counter);
    // The restoring flag is cleared again once the undo has returned.
    QVERIFY(!p.restoring);

    p.redo();
    QCOMPARE(p.primitives.size(), 2);
}

void TestProject::snapshotRestoreKeepsDocumentSettings()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.setTargetSize(QSize(800, 600));
    p.addPrimitive(p.createArea());
    p.setTargetSize(QSize(640, 480));
    // The undo point records the 640 x 480 size. Flags, named block and volume are set only after
    // it.
    p.addHistoryState();
    p.setFlags(0x1);
    p.properties.insert(QStringLiteral("DISP"), QByteArray("d"));
    p.globalVolume = 0.25f;

    QSignalSpy size(&p, &Project::targetSizeChanged);
    p.undo();
    // Undo brings back the 800 x 600 of the earlier step without raising targetSizeChanged. The
    // flags, the DISP block and the volume set after the last point stay as they are.
    QCOMPARE(p.targetSize, QSize(800, 600));
    QCOMPARE(size.count(), 0);
    QCOMPARE(p.flags(), 0x1u);
    QCOMPARE(p.properties.value(QStringLiteral("DISP")), QByteArray("d"));
    QCOMPARE(p.globalVolume, 0.25f);
}

// An undo point asked for when nothing changed (a window that follows the
// undo sets a value to what it is) leaves the steps that redo can reach.
void TestProject::undoPointOfNoChangeKeepsRedo()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    p.addPrimitive(p.createArea());
    p.undo();
    p.undo();
    QCOMPARE(p.primitives.size(), 1);
    // Nothing has changed since the two undos, so this point keeps both redo steps.
    p.addHistoryState();
    p.redo();
    QCOMPARE(p.primitives.size(), 2);
    p.redo();
    QCOMPARE(p.primitives.size(), 3);
    // A change still drops them, as ever.
    p.undo();
    // A real change followed by a new point drops the redo step: the redo leaves two primitives.
    p.setTargetSize(QSize(640, 480));
    p.addHistoryState();
    p.redo();
    QCOMPARE(p.primitives.size(), 2);
}

// The second of two edits a tenth of a second apart waits in the history
// (bursts are thinned); an undo at once takes back that edit alone.
void TestProject::undoRightAfterAQuickEditRevertsItAlone()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    qint64 now = 1000000;
    // The history reads time from this clock, so the test chooses when each edit happens: the
    // first 1000 ms after the start, the second 100 ms after the first.
    p.history->setClock([&now] { return now; });
    now += 1000;
    p.addPrimitive(p.createArea());
    now += 100;
    p.addPrimitive(p.createArea());
    // The edit that came 100 ms after the first is pending rather than recorded as a step.
    QVERIFY(p.history->hasPending());
    // The first undo takes back only the pending edit, leaving two primitives; the second undo
    // goes back to one. Two redos restore all three.
    p.undo();
    QCOMPARE(p.primitives.size(), 2);
    p.undo();
    QCOMPARE(p.primitives.size(), 1);
    p.redo();
    p.redo();
    QCOMPARE(p.primitives.size(), 3);
}

void TestProject::selectNextWraps()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    const QList<MapPrimitive *> list = p.orderedPrimitives(false);
    // After addPrimitive the added slice is current, and it is last in the draw-order list.
    QCOMPARE(p.currentPrimitive, list.last());
    // Next from the last entry wraps to the first, and previous from the first wraps back to the
    // last.
    p.selectNext();
    QCOMPARE(p.currentPrimitive, list.first());
    p.selectPrevious();
    QCOMPARE(p.currentPrimitive, list.last());
}

void TestProject::fileStartsWithEnvelopeAndHeader()
{
    ProjectFixture fx;
    fx.project->newProject();
    const QByteArray bytes = savedBytes(*fx.project);
    // The envelope at the start is compared byte for byte. The header fields after it are
    // little-endian.
    QVERIFY(bytes.startsWith(QByteArray::fromHex("0000000a" "004b004f00520042" "0032" "00020102" "0000001c")));
    // The header states its own length, 28. Then come the id counter, the record count (1 for the
    // single slice), four bytes compared as stored, and the 1024 x 768 frame.
    QCOMPARE(le32(bytes, HeaderStart), 28);
    QCOMPARE(le32(bytes, HeaderStart + 4), fx.project->idCounter);
    QCOMPARE(le32(bytes, HeaderStart + 8), 1);
    QCOMPARE(bytes.mid(HeaderStart + 16, 4), QByteArray::fromHex("82350000"));
    QCOMPARE(le32(bytes, HeaderStart + 20), 1024);
    QCOMPARE(le32(bytes, HeaderStart + 24), 768);
}

void TestProject::richProjectRoundTrip()
{
    orbeltest::TempFolder folder;
    const QString first = folder.file("rich.orb");
    const QString second = folder.file("again.orb");

    ProjectFixture fx;
    buildRichProject(*fx.project, &fx.context);
    QFile out(first);
    // A save to a named file clears the unsaved mark and makes the file's path the caption.
    QVERIFY(fx.project->saveProject(&out, false));
    QVERIFY(fx.project->saved);
    QCOMPARE(fx.project->caption, first);

    ProjectFixture back;
    QSignalSpy size(back.project.get(), &Project::targetSizeChanged);
    QVERIFY(back.project->loadProject(first, false));
    // Loading sets the frame size, so targetSizeChanged is raised once.
    QCOMPARE(size.count(), 1);
    Project &a = *fx.project;
    Project &b = *back.project;
    QCOMPARE(b.primitives.size(), a.primitives.size());
    QCOMPARE(names(b.orderedPrimitives(false)), names(a.orderedPrimitives(false)));
    QCOMPARE(orders(b.orderedPrimitives(false)), orders(a.orderedPrimitives(false)));
    // The helper's matrix and auto-map sensor come back as two sensors, and the group comes back
    // with both of its members.
    QCOMPARE(b.primitivesByCategory(MapPrimitive::CategorySensor).size(), 2);
    QCOMPARE(b.primitivesByType(MapPrimitive::ObjectGroup).size(), 1);
    QCOMPARE(b.primitivesByType(MapPrimitive::ObjectGroup).first()->childIds().size(), 2);
    QCOMPARE(b.targetSize, QSize(1920, 1080));
    QCOMPARE(b.flags(), 0x2A55u);
    QCOMPARE(b.backgroundImage, a.backgroundImage);
    QCOMPARE(b.properties, a.properties);
    QCOMPARE(b.globalVolume, 0.5f);
    QCOMPARE(b.globalOpacity, 0.75f);
    QCOMPARE(b.idCounter, a.idCounter);
    QCOMPARE(b.loadedFileName, first);
    QVERIFY(!b.untitled);
    // A loaded document starts with one history state.
    QCOMPARE(b.history->count(), 1);
    // Index 1 is the slice built with both masks and the moved corners; its figures, polygon and
    // processor count must come back as saved.
    auto *masked = qobject_cast<Area *>(b.slices(true).at(1));
    QCOMPARE(masked->outFigures.size(), 1);
    QCOMPARE(masked->inFigures.size(), 1);
    QCOMPARE(masked->storedOutputPolygon(), a.slices(true).at(1)->storedOutputPolygon());
    QCOMPARE(masked->chain.orderedProcessors.size(), a.slices(true).at(1)->chain.orderedProcessors.size());

    QFile again(second);
    QVERIFY(b.saveProject(&again, false));
    // Saving the loaded document again gives exactly the bytes of the first file.
    QCOMPARE(orbeltest::fileBytes(second), orbeltest::fileBytes(first));
    // The next id handed out equals the saved counter, so loading does not spend an id.
    QCOMPARE(b.nextId(), a.idCounter);
}

void TestProject::headerCountsWrittenRecords()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    auto *group = new GroupPrimitives(&fx.context);
    auto *member = p.createArea();
    member->setGroupId(group->id());
    group->setChildIds({member->id()});
    p.addPrimitives({group, member});
    // Deleting the group leaves a member of a nested group unreachable in
    // other documents; here a primitive whose group is gone stays in the
    // table but no walk reaches it.
    auto *orphan = p.createArea();
    orphan->setGroupId(123456);
    p.primitives.insert(orphan->id(), orphan);
    p.updateOrder();

    const QByteArray bytes = savedBytes(p);
    // The record count in the header is what the walk writes: slice, group and member, 3, not the
    // table's 4 entries.
    QCOMPARE(le32(bytes, HeaderStart + 8), p.orderedPrimitives(false).size());
    QCOMPARE(le32(bytes, HeaderStart + 8), 3);

    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("p.orb"), bytes));
    ProjectFixture back;
    QVERIFY(back.project->loadProject(folder.file("p.orb"), false));
    // The orphan was never written, so the load finds three primitives. The named blocks after the
    // records still read correctly.
    QCOMPARE(back.project->primitives.size(), 3);
    QCOMPARE(back.project->properties, p.properties);
}

// Groups are followed into their members; a damaged group that lists
// itself or a member twice yields each primitive once. Enough slices that
// the walk's table of met primitives is past its smallest size.
void TestProject::walkMeetsEachPrimitiveOnce()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    // Forty slices plus the first, the group and its member make 43 entries. That is enough to
    // take the walk's table of met primitives past its smallest size.
    for (int i = 0; i < 40; ++i)
        p.addPrimitive(p.createArea());
    auto *group = new GroupPrimitives(&fx.context);
    auto *member = p.createArea();
    member->setGroupId(group->id());
    // The group lists itself once and its member twice.
    group->setChildIds({group->id(), member->id(), member->id()});
    p.addPrimitives({group, member});

    const QList<MapPrimitive *> all = p.orderedPrimitives(false);
    QCOMPARE(all.size(), p.primitives.size());
    // As a set the list is no smaller, so no primitive appears twice.
    QCOMPARE(QSet<MapPrimitive *>(all.begin(), all.end()).size(), all.size());
    // The walk follows a group into its members, so the member comes right after the group.
    QCOMPARE(all.value(all.indexOf(group) + 1), member);
    const QList<MapPrimitive *> top = p.orderedPrimitives(true);
    // The top-level list leaves the member out and keeps everything else.
    QCOMPARE(top.size(), p.primitives.size() - 1);
    QVERIFY(!top.contains(member));
}

void TestProject::badFilesLeaveDocument_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    const QString notProject = QStringLiteral("it is no project file, or its beginning is damaged");
    const QString damaged = QStringLiteral("it is cut short or damaged");
    QTest::newRow("wrong magic") << "magic" << notProject;
    QTest::newRow("newer version") << "version" << "it was written by a newer version of the editor";
    QTest::newRow("cut in the header") << "cut:30" << damaged;
    QTest::newRow("cut in the records") << "cut:half" << damaged;
    QTest::newRow("cut in the named blocks") << "cut:-3" << damaged;
    // An empty file cannot even hold the magic, so it is told as no project file rather than as
    // cut short.
    QTest::newRow("empty file") << "cut:0" << notProject;
    QTest::newRow("huge named-block count") << "table" << damaged;
    // The records end early: what follows them (the named blocks) would be
    // read as a record.
    QTest::newRow("record count past the records") << "count" << damaged;
}

void TestProject::badFilesLeaveDocument()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    orbeltest::TempFolder folder;
    const QString good = folder.file("good.orb");
    const QString bad = folder.file("bad.orb");

    ProjectFixture source;
    buildRichProject(*source.project, &source.context);
    QByteArray bytes = savedBytes(*source.project);
    QVERIFY(!bytes.isEmpty());
    if (damage == "magic") {
        // Byte 13 is the last of the magic's 14 bytes.
        bytes[13] = '3';
    } else if (damage == "version") {
        // The version occupies bytes 14 to 17, big-endian, and gets a value above the version the
        // editor writes.
        qToBigEndian<quint32>(0x20103, bytes.data() + 14);
    } else if (damage == "count") {
        // Raising the header's record count by one makes the loader read past the real records.
        qToLittleEndian<qint32>(le32(bytes, HeaderStart + 8) + 1, bytes.data() + HeaderStart + 8);
    } else if (damage == "table") {
        // The table follows the envelope (18 bytes) and the snapshot body.
        const int at = 18 + source.project->snapshot().size();
        // The rich project writes three named blocks, so the count must read 3 before it is
        // replaced with 0x7fffffff.
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + at), 3u);
        qToBigEndian<quint32>(0x7fffffff, bytes.data() + at);
    } else {
        const QString where = damage.mid(4);
        // "cut:30" keeps 30 bytes, inside the header that begins at 22. "half" keeps half the
        // file, and a negative number drops that many bytes from the end, as -3 drops the last
        // three.
        const int cut = where == "half" ? bytes.size() / 2 : where.toInt() < 0 ? bytes.size() + where.toInt() : where.toInt();
        bytes.truncate(cut);
    }
    QVERIFY(orbeltest::writeFileBytes(bad, bytes));

    ProjectFixture fx;
    fx.project->newProject();
    fx.project->addPrimitive(fx.project->createArea());
    // A marker block in the open document, to show the failed load left its named blocks alone.
    fx.project->properties.insert(QStringLiteral("CURDST"), QByteArray("mine"));
    QFile out(good);
    // Saving first gives the document a file name, a caption and the saved mark, all of which must
    // survive the failed load.
    QVERIFY(fx.project->saveProject(&out, false));
    const QList<MapPrimitive *> before = fx.project->orderedPrimitives(false);
    const int counter = fx.project->idCounter;
    const int states = fx.project->history->count();

    PromptRecorder prompt;
    QSignalSpy areas(fx.project.get(), &Project::areasChanged);
    QVERIFY(!fx.project->loadProject(bad, false));
    // The box names the file and why it was not opened.
    QCOMPARE(prompt.texts, QStringList({QStringLiteral("The project %1 was not opened: %2.").arg(bad, reason)}));
    QCOMPARE(prompt.titles, QStringList({"Project not opened"}));
    // Everything observable stays as it was: the list, the file name, the caption, the counter,
    // the marker block, the history size and the saved mark. No areasChanged is raised.
    QCOMPARE(fx.project->orderedPrimitives(false), before);
    QCOMPARE(fx.project->loadedFileName, good);
    QCOMPARE(fx.project->caption, good);
    QCOMPARE(fx.project->idCounter, counter);
    QCOMPARE(fx.project->properties.value(QStringLiteral("CURDST")), QByteArray("mine"));
    QCOMPARE(fx.project->history->count(), states);
    QVERIFY(fx.project->saved);
    QVERIFY(!fx.project->restoring);
    QCOMPARE(areas.count(), 0);
}

void TestProject::partsLeftOutAreToldOnceAfterTheLoad_data()
{
    QTest::addColumn<QStringList>("damages");
    QTest::addColumn<QStringList>("told");
    const QString volume = "The project's volume and opacity could not be read; those not read are full, as in a new "
                           "project.";
    const QString processor = "A processor of the unknown kind \"XERSPCORR\" was left out.";
    QTest::newRow("whole file") << QStringList() << QStringList();
    QTest::newRow("volume and opacity") << QStringList{"volume"} << QStringList{volume};
    // Every slice's chain holds the processor: told once all the same.
    QTest::newRow("processor of every slice") << QStringList{"processor"} << QStringList{processor};
    QTest::newRow("both") << QStringList{"processor", "volume"} << QStringList{processor, volume};
}

// A file that loads with parts left out tells the user once, after the load,
// which parts; the trial read before the load tells nothing of its own.
void TestProject::partsLeftOutAreToldOnceAfterTheLoad()
{
    QFETCH(QStringList, damages);
    QFETCH(QStringList, told);
    ProjectFixture source;
    buildRichProject(*source.project, &source.context);
    QByteArray bytes = savedBytes(*source.project);
    for (const QString &damage : damages) {
        if (damage == "volume") {
            // The block's key, its length, then its entry count.
            const int at = bytes.lastIndexOf(orbeltest::storedName("PTYS"));
            QVERIFY(at > 0);
            qToBigEndian<quint32>(0x7fffffff, bytes.data() + at + 8 + 4);
        } else {
            const QByteArray id = orbeltest::storedName(PerspectiveCorrector::TypeId);
            // The type id occurs more than once, once per slice holding the processor. Changing
            // its first letter to X turns every occurrence into an unknown kind.
            QVERIFY(bytes.count(id) > 1);
            bytes.replace(id, orbeltest::storedName("X" + PerspectiveCorrector::TypeId.mid(1)));
        }
    }
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("damaged.orb"), bytes));

    ProjectFixture fx;
    PromptRecorder prompt;
    QVERIFY(fx.project->loadProject(folder.file("damaged.orb"), false));
    // No slice is lost, whichever part is left out.
    QCOMPARE(fx.project->slices(true).size(), source.project->slices(true).size());
    // An undamaged file opens with no box at all.
    if (told.isEmpty()) {
        QCOMPARE(prompt.texts, QStringList());
        return;
    }
    QCOMPARE(prompt.titles, QStringList{"Loading..."});
    QStringList lines = prompt.texts.first().split('\n');
    // The box's first line is a fixed heading; one "- " line per part follows, in the row's order.
    QCOMPARE(lines.takeFirst(), QStringLiteral("The project was opened, but not all of its file could be taken as it "
                                               "stands:"));
    for (QString &line : told)
        line.prepend("- ");
    QCOMPARE(lines, told);
}

void TestProject::damagedVolumeNamesAreTold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("damaged");
    QTest::addColumn<bool>("afterTheFormer");
    QTest::addColumn<float>("volume");
    QTest::addColumn<float>("opacity");
    QTest::addColumn<QString>("told");
    const QString block = "The project's volume and opacity are stored under a damaged name (\"RTYS\"); they were not "
                          "read and are full, as in a new project. The next save stores them anew in place of the "
                          "damaged part.";
    const QString volume = "The project's volume is stored under a damaged name (\"GVOM\"); it was not read and is "
                           "full, as in a new project.";
    const QString opacity = "The project's opacity is stored under a damaged name (\"GOPCTX\"); it was not read and "
                            "is full, as in a new project.";
    // Each damaged name is tried on a fresh document and after a project with volume 0.3 was
    // opened, to show that no value from the former project leaks into the new one.
    for (bool after : {false, true}) {
        const char *when = after ? "after another" : "first";
        // With the block's name damaged, both values are full, 1.0. With one name inside it
        // damaged, only that value is full and the other keeps its stored 0.5 or 0.8.
        QTest::addRow("block name, %s", when) << "PTYS" << "RTYS" << after << 1.0f << 1.0f << block;
        QTest::addRow("volume name, %s", when) << "GVOL" << "GVOM" << after << 1.0f << 0.8f << volume;
        QTest::addRow("opacity name, %s", when) << "GOPCTY" << "GOPCTX" << after << 0.5f << 1.0f << opacity;
    }
}

// A bit flipped in the name of the block of volume and opacity, or in one of
// the names inside it: the value is a new project's, whatever the project
// opened before held, the load tells it, and the next save holds the block
// once, under its own names.
void TestProject::damagedVolumeNamesAreTold()
{
    QFETCH(QString, name);
    QFETCH(QString, damaged);
    QFETCH(bool, afterTheFormer);
    QFETCH(float, volume);
    QFETCH(float, opacity);
    QFETCH(QString, told);
    orbeltest::TempFolder folder;
    ProjectFixture source;
    source.project->newProject();
    source.project->globalVolume = 0.3f;
    source.project->setGlobalOpacity(0.4f);
    // The former file holds volume 0.3 and opacity 0.4. The damaged file is saved afterwards, with
    // 0.5 and 0.8.
    QVERIFY(orbeltest::writeFileBytes(folder.file("former.orb"), savedBytes(*source.project)));
    source.project->globalVolume = 0.5f;
    source.project->setGlobalOpacity(0.8f);
    QByteArray bytes = savedBytes(*source.project);
    // The name must occur exactly once, so the replacement damages just that spot.
    QCOMPARE(bytes.count(orbeltest::storedName(name)), 1);
    bytes.replace(orbeltest::storedName(name), orbeltest::storedName(damaged));
    QVERIFY(orbeltest::writeFileBytes(folder.file("damaged.orb"), bytes));

    ProjectFixture fx;
    if (afterTheFormer) {
        QVERIFY(fx.project->loadProject(folder.file("former.orb"), false));
        QCOMPARE(fx.project->globalVolume, 0.3f);
    }
    PromptRecorder prompt;
    QVERIFY(fx.project->loadProject(folder.file("damaged.orb"), false));
    QCOMPARE(fx.project->globalVolume, volume);
    QCOMPARE(fx.project->globalOpacity, opacity);
    QCOMPARE(prompt.titles, QStringList{"Loading..."});
    QCOMPARE(prompt.texts.first().split('\n').mid(1), QStringList{"- " + told});

    const QByteArray saved = savedBytes(*fx.project);
    // The resave writes no damaged name and holds the PTYS block exactly once.
    QCOMPARE(saved.count(orbeltest::storedName(damaged)), 0);
    QCOMPARE(saved.count(orbeltest::storedName("PTYS")), 1);
}

void TestProject::changedVolumeAndOpacityAreTold_data()
{
    QTest::addColumn<float>("storedVolume");
    QTest::addColumn<float>("storedOpacity");
    // A name of the block given another spelling, or none.
    QTest::addColumn<QString>("renamed");
    QTest::addColumn<QString>("renamedTo");
    QTest::addColumn<float>("volume");
    QTest::addColumn<float>("opacity");
    QTest::addColumn<QStringList>("told");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    QTest::newRow("opacity 1.0039") << 0.5f << 1.0039f << "" << "" << 0.5f << 1.0f
                                    << QStringList{"The opacity of the project in the file, 1.0039, is outside 0 to "
                                                   "1; it is 1 now."};
    // Out-of-range values are clamped: -5 becomes 0 and 1.0039 becomes 1.
    QTest::newRow("volume -5") << -5.0f << 0.8f << "" << "" << 0.0f << 0.8f
                               << QStringList{"The volume of the project in the file, -5, is outside 0 to 1; it is 0 "
                                              "now."};
    // A value that is not a number, or an infinite one, becomes 1, full.
    QTest::newRow("opacity not a number") << 0.5f << nan << "" << "" << 0.5f << 1.0f
                                          << QStringList{"The opacity of the project in the file is no finite number "
                                                         "(nan); it is 1 now."};
    QTest::newRow("volume infinite") << infinity << 0.8f << "" << "" << 1.0f << 0.8f
                                     << QStringList{"The volume of the project in the file is no finite number (inf); "
                                                    "it is 1 now."};
    // Two bits from its own name: no damage of one bit, told all the same.
    QTest::newRow("opacity named GOPCTZ")
        << 0.5f << 0.8f << "GOPCTY" << "GOPCTZ" << 0.5f << 1.0f
        << QStringList{"The project's opacity is not in the file; it is full, as in a new project.",
                       "The project's volume and opacity are stored beside a value under a name that is none of "
                       "theirs (\"GOPCTZ\"); it was left out."};
    QTest::newRow("volume named XYZW") << 0.3f << 0.8f << "GVOL" << "XYZW" << 1.0f << 0.8f
                                       << QStringList{"The project's volume is not in the file; it is full, as in a "
                                                      "new project.",
                                                      "The project's volume and opacity are stored beside a value "
                                                      "under a name that is none of theirs (\"XYZW\"); it was left "
                                                      "out."};
}

// Volume and opacity beyond their range, no numbers, or under names the
// block does not hold: each change the load makes is told in the load's
// report and in the log, and the next save holds what the document took.
void TestProject::changedVolumeAndOpacityAreTold()
{
    QFETCH(float, storedVolume);
    QFETCH(float, storedOpacity);
    QFETCH(QString, renamed);
    QFETCH(QString, renamedTo);
    QFETCH(float, volume);
    QFETCH(float, opacity);
    QFETCH(QStringList, told);
    ProjectFixture source;
    source.project->newProject();
    // The document's fields take what no slider would give.
    source.project->globalVolume = storedVolume;
    source.project->setGlobalOpacity(storedOpacity);
    QByteArray bytes = savedBytes(*source.project);
    if (!renamed.isEmpty()) {
        QCOMPARE(bytes.count(orbeltest::storedName(renamed)), 1);
        bytes.replace(orbeltest::storedName(renamed), orbeltest::storedName(renamedTo));
    }
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("changed.orb"), bytes));

    ProjectFixture fx;
    PromptRecorder prompt;
    QStringList lines;
    {
        // The log is captured only while the load runs, so its lines come from the load alone.
        orbeltest::LogLines log;
        QVERIFY(fx.project->loadProject(folder.file("changed.orb"), false));
        lines = log.lines();
    }
    QCOMPARE(fx.project->globalVolume, volume);
    QCOMPARE(fx.project->globalOpacity, opacity);
    QCOMPARE(prompt.titles, QStringList{"Loading..."});
    QStringList listed = told;
    for (QString &line : listed)
        line.prepend("- ");
    QCOMPARE(prompt.texts.first().split('\n').mid(1), listed);
    // The log says it too, once: the trial read before the load tells nothing.
    for (const QString &sentence : told)
        QVERIFY2(lines.count(sentence) == 1, qPrintable(lines.join('\n')));

    QBuffer again;
    // The resave and a fresh reread must give the same values and tell nothing, because the save
    // wrote what the document took.
    QVERIFY(fx.project->saveProject(&again, false));
    ProjectFixture reread;
    QVERIFY(orbeltest::writeFileBytes(folder.file("again.orb"), again.data()));
    PromptRecorder quiet;
    QVERIFY(reread.project->loadProject(folder.file("again.orb"), false));
    QCOMPARE(reread.project->globalVolume, volume);
    QCOMPARE(reread.project->globalOpacity, opacity);
    QCOMPARE(quiet.texts, QStringList());
}

enum class GroupDamage { MissingMember, SliceInMissingGroup, MemberInMissingGroup };
// Registered so the enum can be a column of the data table.
Q_DECLARE_METATYPE(GroupDamage)

void TestProject::danglingGroupReferencesAreDroppedAndTold_data()
{
    QTest::addColumn<GroupDamage>("damage");
    QTest::addColumn<QStringList>("told");
    // %1 the group's id, %2 the first member's, %3 the second member's, %4
    // the top-level slice's.
    QTest::newRow("group lists a member id that is not there")
        << GroupDamage::MissingMember
        << QStringList{"A group (id %1) listed a member (id 2147483647) that is not in the file; the reference was "
                       "dropped.",
                       "A slice (id %3) was not listed by its group (id %1); it was put back in the group."};
    // A top-level slice that names a missing group stays at the top level.
    QTest::newRow("slice names a group that is not there")
        << GroupDamage::SliceInMissingGroup
        << QStringList{"A slice (id %4) named a group (id 999) that is not in the file; it was kept outside any "
                       "group."};
    // A member that names a missing group stays in the group that lists it.
    QTest::newRow("member names a group that is not there")
        << GroupDamage::MemberInMissingGroup
        << QStringList{"A slice (id %2) named a group (id 999) that is not in the file; it was kept in the group "
                       "(id %1) that lists it."};
}

// A reference to a group or member that the file does not hold is dropped
// and told after the load; no primitive is lost, and the next save holds
// only references that lead somewhere.
void TestProject::danglingGroupReferencesAreDroppedAndTold()
{
    QFETCH(GroupDamage, damage);
    QFETCH(QStringList, told);

    ProjectFixture source;
    source.project->newProject();
    MapPrimitive *slice = source.project->currentPrimitive;
    orbeltest::addGroupAndSensors(*source.project, &source.context);
    MapPrimitive *group = nullptr;
    // Keeps the last primitive with the group category that the table yields; the helper adds one
    // group, with two members.
    for (MapPrimitive *p : qAsConst(source.project->primitives))
        group = p->category == MapPrimitive::CategoryGroup ? p : group;
    QVERIFY(group && group->childIds().size() == 2);
    const int first = group->childIds().at(0);
    const int second = group->childIds().at(1);
    // The current slice is the top-level one from newProject. Id 999 matches no primitive of this
    // document.
    if (damage == GroupDamage::SliceInMissingGroup)
        slice->setGroupId(999);
    if (damage == GroupDamage::MemberInMissingGroup)
        source.project->primitives.value(first)->setGroupId(999);
    QByteArray bytes = source.project->fileBytes();
    if (damage == GroupDamage::MissingMember) {
        // The group's member list in its record: count, then the ids.
        QByteArray list;
        QDataStream out(&list, QIODevice::WriteOnly);
        // QDataStream writes big-endian, so this is the byte pattern of the group's member list:
        // count 2, then both ids. It must occur exactly once.
        out << qint32(2) << qint32(first) << qint32(second);
        QCOMPARE(bytes.count(list), 1);
        const int at = bytes.indexOf(list);
        // A second stream rewrites list from its start with the same length, so replace swaps
        // exactly those bytes and no offset after them moves.
        QDataStream patch(&list, QIODevice::WriteOnly);
        patch << qint32(2) << qint32(first) << qint32(0x7fffffff);
        bytes.replace(at, list.size(), list);
    }
    // Fills the placeholders with the real ids and adds the "- " that the box puts before each
    // line.
    for (QString &line : told)
        line = QStringLiteral("- ") + QString(line)
                                           .replace("%1", QString::number(group->id()))
                                           .replace("%2", QString::number(first))
                                           .replace("%3", QString::number(second))
                                           .replace("%4", QString::number(slice->id()));

    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("damaged.orb"), bytes));
    ProjectFixture fx;
    QByteArray resaved;
    {
        PromptRecorder prompt;
        QVERIFY(fx.project->loadProject(folder.file("damaged.orb"), false));
        QCOMPARE(prompt.titles, QStringList{"Loading..."});
        QStringList lines = prompt.texts.first().split('\n');
        lines.removeFirst();
        QCOMPARE(lines, told);
        // Every primitive is kept and reached by the draw order's walk.
        QCOMPARE(QSet<int>(fx.project->primitives.keyBegin(), fx.project->primitives.keyEnd()),
                 QSet<int>(source.project->primitives.keyBegin(), source.project->primitives.keyEnd()));
        // The draw-order walk reaches every primitive in the table, so none is left stranded.
        QCOMPARE(fx.project->orderedPrimitives(false).size(), fx.project->primitives.size());
        QCOMPARE(fx.project->slices(true).size(), source.project->slices(true).size());
        resaved = fx.project->fileBytes();
    }
    QVERIFY(orbeltest::writeFileBytes(folder.file("resaved.orb"), resaved));
    ProjectFixture again;
    PromptRecorder prompt;
    QVERIFY(again.project->loadProject(folder.file("resaved.orb"), false));
    // The resaved file loads with nothing told.
    QCOMPARE(prompt.texts, QStringList());
    QCOMPARE(again.project->primitives.size(), source.project->primitives.size());
    // The resave holds no reference to the missing member id.
    QVERIFY(!again.project->primitives.value(group->id())->childIds().contains(0x7fffffff));
}

void TestProject::unknownTypeKeepsEarlierRecords()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    p.addPrimitive(new MatrixSensor(&fx.context));
    QByteArray bytes = savedBytes(p);
    // The sensor's record starts with its type code 2 followed by the
    // primitive header's length 24; make it a line sensor (3).
    const int at = bytes.indexOf(QByteArray::fromHex("0002" "00000018"));
    QVERIFY(at > 0);
    // The type code is big-endian, so its second byte holds the value: 2 becomes 3.
    bytes[at + 1] = 3;
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("line.orb"), bytes));

    ProjectFixture back;
    PromptRecorder prompt;
    QVERIFY(back.project->loadProject(folder.file("line.orb"), false));
    // The two records before the changed one are kept. The changed record, anything after it and
    // the named blocks are left out, so properties is empty.
    QCOMPARE(back.project->primitives.size(), 2);
    QVERIFY(back.project->properties.isEmpty());
    // What the load could not take is told.
    QCOMPARE(prompt.titles, QStringList{"Loading..."});
    QCOMPARE(prompt.texts.first().split('\n').mid(1),
             QStringList{"- Record 3 of 3 in the file is of a kind this editor cannot read (3); it, the records after "
                         "it and the project's settings (outputs, pixel mapping, volume and opacity) were left out."});
}

// A damaged id that another record of the file has: the later record is
// taken, and the one it replaces is told.
void TestProject::twoRecordsOfOneIdAreTold()
{
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    auto *sensor = new MatrixSensor(&fx.context);
    sensor->name = QStringLiteral("Matrix");
    p.addPrimitive(sensor);
    QByteArray bytes = savedBytes(p);
    // Each record's header: its length (24) in the stream, then the same in
    // the little-endian header, then the id.
    const QByteArray header = QByteArray::fromHex("00000018" "18000000");
    const int first = bytes.indexOf(header);
    const int last = bytes.lastIndexOf(header);
    QVERIFY(first > 0 && last > first);
    // The id follows both four-byte lengths, at offset 8 from the start of the pattern.
    const qint32 id = le32(bytes, first + 8);
    const MapPrimitive *replaced = p.primitives.value(id);
    QVERIFY(replaced);
    QCOMPARE(le32(bytes, last + 8), sensor->id());
    // The sensor's record now carries the first record's id.
    qToLittleEndian<qint32>(id, bytes.data() + last + 8);
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("twice.orb"), bytes));

    ProjectFixture back;
    PromptRecorder prompt;
    QStringList lines;
    {
        orbeltest::LogLines log;
        QVERIFY(back.project->loadProject(folder.file("twice.orb"), false));
        lines = log.lines();
    }
    // The later record, the sensor named Matrix, replaces the earlier slice, so the document holds
    // one primitive fewer.
    QCOMPARE(back.project->primitives.size(), p.primitives.size() - 1);
    QCOMPARE(back.project->primitives.value(id)->name, QStringLiteral("Matrix"));
    const QString told = QStringLiteral("Two records of the file have the id %1: a slice named \"%2\" and a sensor "
                                        "named \"Matrix\". The later one was taken and the earlier one was left out.")
                             .arg(id)
                             .arg(replaced->name);
    QCOMPARE(prompt.titles, QStringList{"Loading..."});
    QVERIFY2(prompt.texts.first().split('\n').contains("- " + told), qPrintable(prompt.texts.first()));
    // The sentence that appears in the box is also logged exactly once.
    QCOMPARE(lines.count(told), 1);
}

// A slice record of format 0x20002: the 168-byte slice header and what follows.
const QByteArray oldSliceRecord = QByteArray::fromHex(
    "000000a8a80000000000000002000000190000000000000000000000000000000000f03f000000000000f03f00000000"
    "0000f03f000000000000e03f000000000000000000000000000000000000000000000000000000000000d03f00000000"
    "0000f03f000000000000f03f000000000000f03f000000000000e03f000000000000e03f000000000000000000000000"
    "000000000100000000000000000000000000000000000000000000000000040000000300000000000000000100010000"
    "000600000000000000000000000008080000000000000000000006003fe000000000000000000006003ff00000000000"
    "0000000006003ff000000000000000000006003ff000000000000000000006003ff000000000000000000006003ff000"
    "000000000000000006003fe000000000000000000006003fe000000000000000000006003ff000000000000000000006"
    "003fd0000000000000");

void TestProject::sliceNamingAMissingSourceIsTold_data()
{
    QTest::addColumn<bool>("afterTheFormer");
    QTest::addColumn<bool>("inPlaylist");
    QTest::newRow("opened first") << false << false;
    // The former project holds the source that the damaged file names: it
    // stays registered (held over the load, then a ghost), yet the file
    // finds only what it holds itself.
    QTest::newRow("opened after the project that holds the source") << true << false;
    // The slice plays a list of it, as a picture bound to all slices is.
    QTest::newRow("in a playlist, opened first") << false << true;
    // The playlist row runs both ways as well: on a fresh document and after the project that
    // holds the source.
    QTest::newRow("in a playlist, opened after the project that holds the source") << true << true;
}

// One digit of a colour source's key changed in the file: the slice bound
// to it names a source the file does not hold. The load tells which slice
// and which source; the other slice keeps its colour, and every slice and
// source of the file is kept, also when the project opened before holds
// that source: its next save holds nothing of that project.
void TestProject::sliceNamingAMissingSourceIsTold()
{
    QFETCH(bool, afterTheFormer);
    QFETCH(bool, inPlaylist);
    ProjectFixture source;
    source.project->newProject();
    auto *left = qobject_cast<Area *>(source.project->currentPrimitive);
    auto *right = source.project->createArea();
    source.project->addPrimitive(right);
    left->name = QStringLiteral("Left");
    right->name = QStringLiteral("Right");
    const QString damagedKey = QStringLiteral("{5f0c8a8e-1b2c-4d3e-8f90-a1b2c3d4e5f6}");
    const QString keptKey = QStringLiteral("{0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d}");
    AreaSource *lost = source.factory->createAndLoad(AreaSource::COLOR_GEN, damagedKey, QVariant());
    AreaSource *kept = source.factory->createAndLoad(AreaSource::COLOR_GEN, keptKey, QVariant());
    QVERIFY(lost && kept);
    const QString listKey = QStringLiteral("{7d6c5b4a-3f2e-4d1c-8b0a-f9e8d7c6b5a4}");
    // The list is created only in the playlist rows, holding the source whose key will be damaged,
    // and the left slice shows the list instead.
    auto *list = qobject_cast<AreaSourcesGroup *>(
        inPlaylist ? source.factory->create(AreaSource::PLAYLIST, listKey, QVariant()) : nullptr);
    if (list)
        list->addSource(lost);
    left->setSource(list ? list : lost);
    right->setSource(kept);
    QByteArray bytes = savedBytes(*source.project);

    QString changedKey = damagedKey;
    // The character at index 8 is replaced, so the stored key no longer matches the key the slice
    // or list refers to.
    changedKey[8] = QLatin1Char('9');
    // The key is stored once. The former file is written before the change, so it still holds the
    // source under its true key.
    QCOMPARE(bytes.count(orbeltest::storedName(damagedKey)), 1);
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("former.orb"), bytes));
    bytes.replace(orbeltest::storedName(damagedKey), orbeltest::storedName(changedKey));
    QVERIFY(orbeltest::writeFileBytes(folder.file("damaged.orb"), bytes));

    ProjectFixture fx;
    if (afterTheFormer) {
        QVERIFY(fx.project->loadProject(folder.file("former.orb"), false));
        // Loading the former project registers the source under the original key, and it is still
        // registered when the damaged file loads.
        QVERIFY(fx.factory->findByKey(damagedKey));
    }
    PromptRecorder prompt;
    QVERIFY(fx.project->loadProject(folder.file("damaged.orb"), false));
    QCOMPARE(prompt.titles, QStringList{"Loading..."});
    QStringList lines = prompt.texts.first().split('\n');
    lines.removeFirst();
    const QString told = list ? QStringLiteral("- The playlist \"%1\" lists a media source (id %2) that the file does "
                                               "not hold; the entry was left out.")
                                    .arg(list->name())
                              : QStringLiteral("- The slice \"Left\" (id %1) names a media source (id %2) that the "
                                               "file does not hold; the slice shows no media.")
                                    .arg(left->id());
    // The message's last placeholder takes the keyHash of the original key, which is the id that
    // the slice or list still refers to.
    QCOMPARE(lines, QStringList{told.arg(SourcesFactory::keyHash(damagedKey))});

    QCOMPARE(fx.project->slices(true).size(), 2);
    auto *keptSlice = qobject_cast<Area *>(fx.project->primitives.value(right->id()));
    QVERIFY(keptSlice && keptSlice->source());
    QCOMPARE(keptSlice->source()->key(), keptKey);
    // The source under its changed key is still read from the file.
    QVERIFY(fx.factory->findByKey(changedKey));
    QVERIFY(fx.factory->findByKey(keptKey));
    auto *leftSlice = qobject_cast<Area *>(fx.project->primitives.value(left->id()));
    QVERIFY(leftSlice);
    if (list) {
        auto *readList = qobject_cast<AreaSourcesGroup *>(leftSlice->source());
        QVERIFY(readList);
        QCOMPARE(readList->key(), listKey);
        // The list is kept under its own key, with the entry for the missing source removed.
        QCOMPARE(readList->items().size(), 0);
    } else {
        // Without the list, the left slice falls back to the factory's default source.
        QCOMPARE(leftSlice->source(), fx.factory->defaultSource());
    }
    // The next save writes the sources the project uses, none of the former's.
    const QByteArray saved = savedBytes(*fx.project);
    // The resave writes only the sources this document uses, so the former project's source under
    // the original key is not written.
    QCOMPARE(saved.count(orbeltest::storedName(damagedKey)), 0);
    QCOMPARE(saved.count(orbeltest::storedName(keptKey)), 1);
}

void TestProject::sameFileSavesTheSameBytesWhateverCameBefore_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("nothing") << "";
    // "plain" is a one-slice project that has no sources.
    QTest::newRow("a project without media") << "plain.orb";
    QTest::newRow("the project that holds the named list") << "former.orb";
}

// The file's first slice showed a picture through a list (as F2 binds
// one), two more slices a colour each; the list lost a digit of its key, so
// the slice names a list that only the former project holds (with the same
// picture and one of the colours). Whatever was open before, the file's
// save is the same: the slice names no source, and the id counter and the
// sources come as when the file opens first.
void TestProject::sameFileSavesTheSameBytesWhateverCameBefore()
{
    QFETCH(QString, before);
    orbeltest::TempFolder folder;
    const QString picture = folder.file("picture.png");
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture, "PNG"));
    const QString listKey = QStringLiteral("{8f14e45f-ceea-4e7a-a3c2-1d0b5e3a9c47}");
    const QString sharedColour = QStringLiteral("{c9f0f895-fb98-4b91-b4a7-2d3e8f1c6a05}");
    const QString ownColour = QStringLiteral("{45c48cce-2e2d-4fbd-aa1a-f3b9e27d0c84}");
    // Builds a new document whose first slice shows a playlist holding the picture, adds one slice
    // per colour key showing that colour, and returns the saved bytes.
    const auto showing = [&](ProjectFixture &fx, const QStringList &colours) {
        fx.project->newProject();
        AreaSource *list = fx.factory->create(AreaSource::PLAYLIST, listKey, QVariant());
        list->addSource(fx.factory->createAndLoad(AreaSource::IMAGE, picture, QVariant()));
        qobject_cast<Area *>(fx.project->currentPrimitive)->setSource(list);
        for (const QString &colour : colours) {
            Area *slice = fx.project->createArea();
            fx.project->addPrimitive(slice);
            slice->setSource(fx.factory->createAndLoad(AreaSource::COLOR_GEN, colour, QVariant()));
        }
        return savedBytes(*fx.project);
    };
    {
        ProjectFixture former;
        // The former project holds the list under its true key, the picture and the shared colour.
        QVERIFY(orbeltest::writeFileBytes(folder.file("former.orb"), showing(former, {sharedColour})));
    }
    QByteArray bytes;
    {
        ProjectFixture file;
        // Ids taken before the sources: the file's counter lies beyond the
        // serials the former project's sources get.
        file.project->newGrid(4, 4, 0);
        // The file's own colour comes before the shared one, so its slices are first, own colour,
        // then shared colour.
        bytes = showing(file, {ownColour, sharedColour});
    }
    QString damagedKey = listKey;
    // Changes the character at index 1 of the list's key, so the file's slice names a list the
    // file does not hold.
    damagedKey[1] = QLatin1Char('9');
    QCOMPARE(bytes.count(orbeltest::storedName(listKey)), 1);
    bytes.replace(orbeltest::storedName(listKey), orbeltest::storedName(damagedKey));
    const QString damaged = folder.file("damaged.orb");
    QVERIFY(orbeltest::writeFileBytes(damaged, bytes));
    // saveProjectFile returns a non-empty result only when the file was written.
    QVERIFY(!orbeltest::saveProjectFile(folder.file("plain.orb"), 1, 1).isEmpty());

    // Each call starts in a new fixture. It opens first, when one is given, then the damaged file,
    // and returns the save. Any failed load gives an empty array.
    const auto savedAfter = [&](const QString &first) {
        ProjectFixture fx;
        PromptRecorder told;
        if (!first.isEmpty() && !fx.project->loadProject(folder.file(first), false))
            return QByteArray();
        if (!fx.project->loadProject(damaged, false))
            return QByteArray();
        return savedBytes(*fx.project);
    };
    const QByteArray alone = savedAfter(QString());
    QVERIFY(!alone.isEmpty());
    QByteArray namedId(4, '\0');
    // The little-endian keyHash of the true key is the id the slice named; the save with nothing
    // opened first must not contain it anywhere.
    qToLittleEndian<quint32>(SourcesFactory::keyHash(listKey), namedId.data());
    QCOMPARE(alone.count(namedId), 0);
    // The shared colour is written once, although two projects may have used it.
    QCOMPARE(alone.count(orbeltest::storedName(sharedColour)), 1);
    const QByteArray saved = savedAfter(before);
    QCOMPARE(saved.size(), alone.size());
    // Where they differ, for the failure message: ranges of bytes, two
    // differences less than a key's code unit pair apart in one.
    QStringList runs;
    int start = -1;
    int last = -1;
    for (int i = 0; i <= alone.size(); ++i) {
        const bool differs = i < alone.size() && saved.at(i) != alone.at(i);
        // A run ends at the end of the data or at a difference more than 4 bytes after the last
        // one. Differences at 10, 12 and 20 give the runs 10-12 and 20-20.
        if (start >= 0 && (i == alone.size() || (differs && i - last > 4))) {
            runs << QStringLiteral("%1-%2").arg(start).arg(last);
            start = -1;
        }
        if (differs) {
            if (start < 0)
                start = i;
            last = i;
        }
    }
    QVERIFY2(runs.isEmpty(), qPrintable(QStringLiteral("The saves differ at bytes ") + runs.join(QStringLiteral(", "))));
}

void TestProject::unreadablePictureIsToldAndKept_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("why");
    QTest::newRow("moved away") << false << "there is no such file";
    QTest::newRow("damaged") << true << "the file is no picture that can be read";
}

// A picture that a slice of the file shows but that cannot be read is told
// after the load, naming the slice and the file; the link stays, so that the
// picture shows again once its file is back.
void TestProject::unreadablePictureIsToldAndKept()
{
    QFETCH(bool, present);
    QFETCH(QString, why);
    orbeltest::TempFolder folder;
    const QString picture = folder.file("picture.png");
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture, "PNG"));
    const QString project = folder.file("show.orb");
    // The slice's id is kept, because the source fixture is gone by the time the load is checked.
    int sliceId = 0;
    {
        ProjectFixture source;
        source.project->newProject();
        auto *slice = qobject_cast<Area *>(source.project->currentPrimitive);
        slice->name = QStringLiteral("Left");
        sliceId = slice->id();
        slice->setSource(source.factory->createAndLoad(AreaSource::IMAGE, picture, QVariant()));
        QFile file(project);
        QVERIFY(source.project->saveProject(&file, false));
    }
    const QString aside = folder.file("aside.png");
    // Moving the picture aside makes it missing. In the damaged row, a short file that begins like
    // a PNG but holds nothing more takes its place.
    QVERIFY(QFile::rename(picture, aside));
    if (present)
        QVERIFY(orbeltest::writeFileBytes(picture, QByteArray("\x89PNG\r\n\x1a\n but no more", 21)));

    ProjectFixture fx;
    {
        PromptRecorder prompt;
        QVERIFY(fx.project->loadProject(project, false));
        QCOMPARE(prompt.titles, QStringList{"Loading..."});
        // The line names the slice, its id, the picture's path and the row's reason.
        QCOMPARE(prompt.texts.first().split('\n').mid(1),
                 QStringList{QStringLiteral("- The slice \"Left\" (id %1) shows the picture \"%2\", which cannot be "
                                            "read (%3); the slice is black until the picture is back. The link to it "
                                            "is kept.")
                                 .arg(sliceId)
                                 .arg(picture, why)});
    }
    auto *slice = qobject_cast<Area *>(fx.project->primitives.value(sliceId));
    QVERIFY(slice && slice->source());
    QCOMPARE(slice->source()->type(), int(AreaSource::IMAGE));
    // The slice keeps an image source linked to the original path, although the picture could not
    // be read.
    QCOMPARE(slice->source()->path(), picture);
    // The next save keeps the link: the picture's key as the file holds it.
    QByteArray key;
    QDataStream keyStream(&key, QIODevice::WriteOnly);
    keyStream << picture;
    QCOMPARE(savedBytes(*fx.project).count(key), 1);

    // The picture back in its place shows again, with nothing told.
    QFile::remove(picture);
    QVERIFY(QFile::rename(aside, picture));
    ProjectFixture again;
    PromptRecorder quiet;
    QVERIFY(again.project->loadProject(project, false));
    // With the picture back, the load tells nothing and the source is loaded.
    QCOMPARE(quiet.texts, QStringList());
    auto *shown = qobject_cast<Area *>(again.project->primitives.value(sliceId));
    QVERIFY(shown && shown->source() && shown->source()->isLoaded());
}

void TestProject::untypedRecordsOfOldFilesAreSlices()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream uses Qt_5_3 and is given format version 0x20002, so the loader reads the file as
    // an old one whose records carry no type.
    out.setVersion(QDataStream::Qt_5_3);
    out << Project::FileMagic << qint32(0x20002);
    char header[28] = {};
    // Header fields by offset: length 28 at 0, id counter 50 at 4, record count 2 at 8, and frame
    // 800 x 600 at 20 and 24, matching what fileStartsWithEnvelopeAndHeader reads in a new file.
    const qint32 fields[] = {28, 50, 2, 0, 0x3582, 800, 600};
    for (int i = 0; i < 7; ++i)
        qToLittleEndian<qint32>(fields[i], header + 4 * i);
    // writeBytes puts a 32-bit length before the 28 header bytes.
    out.writeBytes(header, 28);
    // The background image's path, then a source count of zero.
    out << QStringLiteral("bg.png") << qint32(0); // no sources
    // The same slice record is written twice, so the ids 50 and 51 can only come from the counter
    // the file brings.
    out.writeRawData(oldSliceRecord.constData(), oldSliceRecord.size());
    out.writeRawData(oldSliceRecord.constData(), oldSliceRecord.size());
    orbeltest::TempFolder folder;
    QVERIFY(orbeltest::writeFileBytes(folder.file("old.orb"), bytes));

    ProjectFixture fx;
    QVERIFY(fx.project->loadProject(folder.file("old.orb"), false));
    const QList<MapPrimitive *> slices = fx.project->slices(true);
    QCOMPARE(slices.size(), 2);
    // Each record takes a fresh id from the counter the file brings.
    QCOMPARE(slices[0]->id(), 50);
    QCOMPARE(slices[1]->id(), 51);
    QCOMPARE(names(slices), QStringList({"Slice 1", "Slice 2"}));
    // The old records become slices named by position, with orders 0 and 10.
    QCOMPARE(orders(slices), QList<int>({0, 10}));
    QCOMPARE(fx.project->targetSize, QSize(800, 600));
    QCOMPARE(fx.project->backgroundImage, QStringLiteral("bg.png"));
    // An old file carries no named blocks, so properties stays empty.
    QVERIFY(fx.project->properties.isEmpty());
}

void TestProject::unreadableFileShowsAccessMessage()
{
    ProjectFixture fx;
    fx.project->newProject();
    PromptRecorder prompt;
    QVERIFY(!fx.project->loadProject(QStringLiteral("/nonexistent/folder/x.orb"), false));
    QCOMPARE(prompt.titles, QStringList({"Project not opened"}));
    // The box carries the system's reason, in parentheses.
    QCOMPARE(prompt.texts, QStringList({"The project /nonexistent/folder/x.orb was not opened: it cannot be read "
                                        "(No such file or directory)."}));
    // The failed open leaves the one slice of the document that was open.
    QCOMPARE(fx.project->primitives.size(), 1);
}

// The save must fail for root too: a folder that is a regular file cannot
// hold the file, and a file-size limit makes the disk look full.
void TestProject::saveFailureKeepsOldFile()
{
    orbeltest::TempFolder folder;
    ProjectFixture fx;
    buildRichProject(*fx.project, &fx.context);
    PromptRecorder prompt;

    // "plain" is a file, so "plain/show.orb" cannot be created under it, whoever runs the test.
    QVERIFY(orbeltest::writeFileBytes(folder.file("plain"), "x"));
    QFile nowhere(folder.file("plain/show.orb"));
    // The new state means the document has unsaved work when the save fails.
    fx.project->addHistoryState();
    QVERIFY(!fx.project->saveProject(&nowhere, false));
    QCOMPARE(prompt.texts, QStringList({QStringLiteral("The project was not saved to %1: %2 is no folder.")
                                            .arg(folder.file("plain/show.orb"), folder.file("plain"))}));
    QCOMPARE(prompt.titles, QStringList({"Saving..."}));
    QVERIFY(!fx.project->saved);
    QVERIFY(fx.project->untitled);
    // After the failed save, the document is still unsaved and untitled, and its autosave file
    // exists.
    QVERIFY(QFileInfo::exists(fx.project->autosaveFile));

    const QString target = folder.file("show.orb");
    const QByteArray old("the previous project");
    QVERIFY(orbeltest::writeFileBytes(target, old));
    // The file-size limit is dropped to 512 bytes. SIGXFSZ is ignored so that an oversized write
    // fails with an error instead of ending the process. Both are restored right after the save,
    // before any check.
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 512;
    setrlimit(RLIMIT_FSIZE, &small);
    QFile full(target);
    const bool written = fx.project->saveProject(&full, false);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    QVERIFY(!written);
    // The second box tells the short write, with the system's reason in parentheses.
    QCOMPARE(prompt.texts.value(1), QStringLiteral("The project was not saved to %1: not all of it could be written "
                                                   "(File too large).")
                                        .arg(target));
    // The old file keeps its bytes, and the folder, hidden files included, holds only plain and
    // show.orb, with no leftover file beside them.
    QCOMPARE(orbeltest::fileBytes(target), old);
    QVERIFY(!fx.project->saved);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"plain", "show.orb"}));
}

namespace {

// Takes the first bytes and then refuses every write.
class FailingDevice : public QIODevice
{
public:
    // Reads always fail; this device is only written to.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // Accepts 100 bytes in all, then refuses. A write of 60 followed by one of 60 takes 60,
        // then 40, and every write after that returns -1.
        if (m_taken >= 100)
            return -1;
        const qint64 taken = std::min(size, 100 - m_taken);
        m_taken += taken;
        return taken;
    }

private:
    qint64 m_taken = 0;
};

} // namespace

void TestProject::saveToFailingDeviceFails()
{
    ProjectFixture fx;
    buildRichProject(*fx.project, &fx.context);
    PromptRecorder prompt;
    FailingDevice device;
    // A device that stops taking bytes makes the save fail, with one box and the unsaved mark
    // still set.
    QVERIFY(!fx.project->saveProject(&device, false));
    QCOMPARE(prompt.texts.size(), 1);
    QVERIFY(!fx.project->saved);
}

void TestProject::grid_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<QPolygonF>>("contours");
    QTest::newRow("2 x 1") << 2 << 1 << QList<QPolygonF>{square(0, 0, 0.5, 1), square(0.5, 0, 1, 1)};
    // The first slice of a column is the one from y 0 to 0.5.
    QTest::newRow("1 x 2, bottom first") << 1 << 2 << QList<QPolygonF>{square(0, 0, 1, 0.5), square(0, 0.5, 1, 1)};
    QTest::newRow("2 x 2") << 2 << 2
                           << QList<QPolygonF>{square(0, 0, 0.5, 0.5), square(0.5, 0, 1, 0.5), square(0, 0.5, 0.5, 1),
                                               square(0.5, 0.5, 1, 1)};
}

void TestProject::grid()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QList<QPolygonF>, contours);
    ProjectFixture fx;
    fx.project->newProject();
    QSignalSpy loaded(fx.project.get(), &Project::newProjectLoaded);
    // The third argument, 1, shows up as each slice's mesh quality of 1.
    fx.project->newGrid(columns, rows, 1);
    const QList<MapPrimitive *> slices = fx.project->slices(true);
    QCOMPARE(slices.size(), contours.size());
    for (int k = 0; k < slices.size(); ++k) {
        QCOMPARE(slices[k]->name, QStringLiteral("Slice %1").arg(k + 1));
        // Slices come back in row order, named Slice 1 onward with orders 0, 10, 20 and so on.
        // Each slice's input polygon equals its output polygon.
        QCOMPARE(slices[k]->order, 10 * k);
        QCOMPARE(slices[k]->meshQuality(), 1);
        QCOMPARE(slices[k]->storedOutputPolygon(), contours[k]);
        QCOMPARE(slices[k]->storedInputPolygon(), contours[k]);
    }
    // The grid is a new document: its first slice is current, its caption is new, and
    // newProjectLoaded is raised once.
    QCOMPARE(fx.project->currentPrimitive, slices.first());
    QCOMPARE(fx.project->caption, QStringLiteral("new"));
    QCOMPARE(loaded.count(), 1);
}

void TestProject::radialGrid()
{
    ProjectFixture fx;
    fx.project->newRadialGrid(4, 1);
    QList<MapPrimitive *> slices = fx.project->slices(true);
    QCOMPARE(slices.size(), 4);
    const QPolygonF first = slices.first()->storedOutputPolygon();
    QCOMPARE(slices.first()->cornerCount(), 3);
    // The first triangle runs from (0, 0.5) to (0.5, 0) and ends in the centre (0.5, 0.5). The
    // corners come from trigonometry, so they are compared within 1e-6.
    QVERIFY(qAbs(first[0].x() - 0.0) < 1e-6 && qAbs(first[0].y() - 0.5) < 1e-6);
    QVERIFY(qAbs(first[1].x() - 0.5) < 1e-6 && qAbs(first[1].y() - 0.0) < 1e-6);
    QCOMPARE(first[2], QPointF(0.5, 0.5));
    QCOMPARE(slices.first()->meshQuality(), 0);

    fx.project->newRadialGrid(4, 2);
    slices = fx.project->slices(true);
    // Two rings give eight slices: the four inner ones are triangles around the centre and the
    // four outer ones are quadrilaterals.
    QCOMPARE(slices.size(), 8);
    for (int k = 0; k < 8; ++k) {
        QCOMPARE(slices[k]->cornerCount(), k < 4 ? 3 : 4);
        QCOMPARE(slices[k]->name, QStringLiteral("Slice %1").arg(k + 1));
    }
    const QPolygonF ring = slices[4]->storedOutputPolygon();
    QVERIFY(qAbs(QLineF(QPointF(0.5, 0.5), ring[0]).length() - 0.5) < 1e-6);
    // An outer slice has corners at radius 0.5 and 0.25 from the centre, so the outer ring runs
    // from a quarter to a half.
    QVERIFY(qAbs(QLineF(QPointF(0.5, 0.5), ring[3]).length() - 0.25) < 1e-6);
}

namespace {

// The commands that replace the document with a new one.
void makeNewDocument(Project &project, const QString &command)
{
    // Any command other than quad or grid makes a radial grid of four slices.
    if (command == QLatin1String("quad"))
        project.newProject();
    else if (command == QLatin1String("grid"))
        project.newGrid(3, 1, 1);
    else
        project.newRadialGrid(4, 1);
}

// One row per command, and newDocumentTakesEverySettingOfANewOne goes through all three in turn.
const QStringList NewCommands = {QStringLiteral("quad"), QStringLiteral("grid"), QStringLiteral("radial")};

// One setting that the project file holds: how a user's project changes it,
// and what it is in a document.
struct DocumentSetting
{
    // change moves the setting away from a new project's value; value reads it as a QVariant, so
    // any two values can be compared.
    std::function<void(Project &)> change;
    std::function<QVariant(const Project &)> value;
};

QHash<QString, DocumentSetting> documentSettings()
{
    QHash<QString, DocumentSetting> settings;
    const QList<std::pair<const char *, quint32>> flags = {
        {"allow outside", Project::FlagAllowOutside}, {"always on top", Project::FlagAlwaysOnTop},
        {"solo edit", Project::FlagSoloEdit},         {"halves guide", Project::FlagPart2Rules},
        {"thirds guide", Project::FlagPart3Rules},    {"quarters guide", Project::FlagPart4Rules},
        {"mute", Project::FlagMute},                  {"show mouse", Project::FlagShowMouse},
        {"show vertices", Project::FlagShowVertices}, {"show grid", Project::FlagShowGrid},
        {"show labels", Project::FlagShowLabels},     {"edge refine", Project::FlagEdgeRefine},
        {"show content", Project::FlagShowContent},   {"show info", Project::FlagShowInfo},
    };
    for (const auto &flag : flags) {
        const quint32 bit = flag.second;
        // Each flag is toggled with XOR, so the change differs from the new value whatever that
        // value is.
        settings.insert(QLatin1String(flag.first),
                        {[bit](Project &p) { p.setFlags(p.flags() ^ bit); },
                         [bit](const Project &p) { return QVariant((p.flags() & bit) != 0); }});
    }
    // Size, background, volume, opacity and the CURDST block are each set to a fixed value, and
    // the test checks that it differs from a new project's.
    settings.insert(QStringLiteral("output frame size"),
                    {[](Project &p) { p.setTargetSize(QSize(1920, 1080)); },
                     [](const Project &p) { return QVariant(p.targetSize); }});
    settings.insert(QStringLiteral("background image"),
                    {[](Project &p) { p.backgroundImage = QStringLiteral("/images/background.png"); },
                     [](const Project &p) { return QVariant(p.backgroundImage); }});
    settings.insert(QStringLiteral("volume"), {[](Project &p) { p.globalVolume = 0.5f; },
                                               [](const Project &p) { return QVariant(p.globalVolume); }});
    settings.insert(QStringLiteral("opacity"), {[](Project &p) { p.setGlobalOpacity(0.8f); },
                                                [](const Project &p) { return QVariant(p.globalOpacity); }});
    settings.insert(QStringLiteral("output block"),
                    {[](Project &p) { p.properties.insert(QStringLiteral("CURDST"), QByteArray("display")); },
                     [](const Project &p) { return QVariant(p.properties.value(QStringLiteral("CURDST"))); }});
    return settings;
}

} // namespace

void TestProject::newDocumentStartsAHistoryOfItsOwn_data()
{
    QTest::addColumn<QString>("command");
    for (const QString &command : NewCommands)
        QTest::newRow(qPrintable(command)) << command;
}

// Undo after a new document never brings the former one back: its slices
// would come back under the new one's name, and a save would write them.
void TestProject::newDocumentStartsAHistoryOfItsOwn()
{
    QFETCH(QString, command);
    ProjectFixture fx;
    Project &p = *fx.project;
    p.newProject();
    p.addPrimitive(p.createArea());
    p.addPrimitive(p.createArea());
    makeNewDocument(p, command);
    // The snapshot of the new document, to show that undo leaves it exactly as it was made.
    const QByteArray made = p.snapshot();
    const int count = p.primitives.size();

    // The new document's history holds one state, so undo and redo change nothing and the document
    // stays saved.
    p.undo();
    QCOMPARE(p.primitives.size(), count);
    QCOMPARE(p.history->count(), 1);
    QVERIFY(p.saved);
    QCOMPARE(p.snapshot(), made);
    p.redo();
    QCOMPARE(p.primitives.size(), count);

    // Its own steps undo as ever.
    p.addPrimitive(p.createArea());
    p.undo();
    QCOMPARE(p.primitives.size(), count);
    QVERIFY(p.saved);
}

void TestProject::newDocumentTakesEverySettingOfANewOne_data()
{
    QTest::addColumn<QString>("setting");
    // QHash keys come in no fixed order, so they are sorted to keep the rows stable.
    QStringList keys = documentSettings().keys();
    keys.sort();
    for (const QString &key : keys)
        QTest::newRow(qPrintable(key)) << key;
}

// A new document starts from a new one's value of each setting the project
// file holds, whatever the project opened before held, and its file holds
// that value.
void TestProject::newDocumentTakesEverySettingOfANewOne()
{
    QFETCH(QString, setting);
    const DocumentSetting changed = documentSettings().value(setting);
    ProjectFixture fresh;
    fresh.project->newProject();
    // The value a new project has, read from a separate fresh fixture.
    const QVariant expected = changed.value(*fresh.project);

    for (const QString &command : NewCommands) {
        // A new folder and fixture for each command, so no command sees files or state left by
        // another.
        orbeltest::TempFolder folder;
        ProjectFixture fx;
        Project &p = *fx.project;
        p.newProject();
        p.addPrimitive(p.createArea());
        changed.change(p);
        // Guards the row itself: a change that left the new value in place would prove nothing.
        QVERIFY2(changed.value(p) != expected, "the setting is as in a new project");
        const QString former = folder.file(QStringLiteral("former.orb"));
        QFile formerFile(former);
        // Saving and loading again makes the changed value come from a file, as it would from a
        // project the user opened.
        QVERIFY(p.saveProject(&formerFile, false));
        QVERIFY(p.loadProject(former, false));
        QVERIFY(changed.value(p) != expected);

        makeNewDocument(p, command);
        // The new document carries the new project's value, and so does its file when another
        // fixture reads it.
        QCOMPARE(changed.value(p), expected);
        const QString made = folder.file(QStringLiteral("new.orb"));
        QFile madeFile(made);
        QVERIFY(p.saveProject(&madeFile, false));
        ProjectFixture reader;
        QVERIFY(reader.project->loadProject(made, false));
        QCOMPARE(changed.value(*reader.project), expected);
    }
}

ORBEL_TEST_MAIN(TestProject)
#include "tst_project.moc"
