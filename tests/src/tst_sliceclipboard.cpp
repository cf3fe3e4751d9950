// The clipboard records of primitives and vector masks: what a copy
// writes, what a paste makes of it, and that bytes from any other program
// are refused whole.
#include "history.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "projectfixture.h"
#include "recordbytes.h"
#include "sliceclipboard.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "testsupport.h"

#include <QFile>
#include <QImage>
#include <QMimeData>

using orbeltest::difference;
using orbeltest::ProjectFixture;
using orbeltest::recordAs;
using orbeltest::savedRecord;

namespace {

// Returns the rectangle's four corners in the order (x0, y1), (x1, y1), (x1, y0), (x0, y0); for
// example, square(0.5, 0, 1, 1) gives (0.5, 1), (1, 1), (1, 0), (0.5, 0). QPolygonF compares point
// by point, so polygons the tests compare must be built by this same helper to match.
QPolygonF square(double x0, double y0, double x1, double y1)
{
    QPolygonF p;
    p << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
    return p;
}

VectorFigure figure(double x0, int points)
{
    VectorFigure result;
    for (int i = 0; i < points; ++i) {
        PathPoint point;
        point.x = x0 + 0.1 * i;
        point.y = i % 2 ? 0.8 : 0.2;
        point.inX = point.outX = point.x;
        point.inY = point.outY = point.y;
        result.path.append(point);
        result.append(point.position());
    }
    return result;
}

// Adds a named slice with the given output corners and one three-point output mask. It is added to
// the project before it is returned, so the caller's pointer is the one the project lists.
Area *addSlice(Project *project, const QString &name, const QPolygonF &output)
{
    Area *slice = project->createArea();
    slice->name = name;
    slice->setOutputCornerValues(output);
    slice->outFigures.append(figure(0.1, 3));
    project->addPrimitive(slice);
    return slice;
}

// A group of two slices; the group over the right half of the frame, its
// members in its (u, v) space.
GroupPrimitives *addGroup(Project *project, QList<Area *> *members)
{
    auto *group = new GroupPrimitives(project->context());
    group->name = QStringLiteral("group");
    group->setOutputCornerValues(square(0.5, 0.0, 1.0, 1.0));
    project->addPrimitive(group);
    QList<int> ids;
    for (int i = 0; i < 2; ++i) {
        Area *member = project->createArea();
        member->name = QStringLiteral("member %1").arg(i);
        member->setGroupId(group->id());
        // Member 0 spans u 0..0.5 and member 1 spans u 0.5..1, so together they cover the group's
        // whole (u, v) square.
        member->setOutputPolygon(square(0.5 * i, 0.0, 0.5 * i + 0.5, 1.0));
        project->addPrimitive(member);
        members->append(member);
        ids.append(member->id());
    }
    // The child list is set only after every member has been added and so has its id.
    group->setChildIds(ids);
    project->updateOrder();
    return group;
}

// Runs the writer over a fresh byte array at the Qt_5_3 stream version, the version the mask
// counter in the tests reads with. This lets hand-built records lay out their words as the readers
// expect.
QByteArray stream(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    write(out);
    return bytes;
}

} // namespace

// Each case builds its own ProjectFixture, so projects, histories and source factories do not
// carry over between cases. Only the processor registration in initTestCase is shared.
class TestSliceClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pastedCopiesEqualTheOriginalsWithNewIds();
    void groupsKeepTheirMembersAmongTheCopies();
    void pastedMembersGetNamesOfTheirOwn();
    void memberCopiedAloneLandsWhereItWas();
    void malformedSlicesChangeNothing_data();
    void malformedSlicesChangeNothing();
    void onlyWhollySelectedMasksAreCopied();
    void pastedMasksMoveAndTakeAnUndoPoint();
    void malformedMasksChangeNothing_data();
    void malformedMasksChangeNothing();
    void pastedSourcesThatRunSomethingWait();
};

void TestSliceClipboard::initTestCase()
{
    // Registered once for the whole run, before any case creates a project.
    Computer::registerProcessor(new PerspectiveCorrector);
}

void TestSliceClipboard::pastedCopiesEqualTheOriginalsWithNewIds()
{
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    Area *a = addSlice(project, QStringLiteral("a"), square(0.1, 0.1, 0.4, 0.5));
    auto *sensor = new MatrixSensor(&f.context);
    sensor->setOutputCornerValues(square(0.6, 0.6, 0.9, 0.9));
    project->addPrimitive(sensor);
    const QList<MapPrimitive *> originals = {a, sensor};

    SliceClipboard clipboard(&f.context);
    const QByteArray bytes = clipboard.sliceRecords(originals);
    QVERIFY(!bytes.isEmpty());

    // Every id in use before the paste, which later grows with each round's copies, so no pasted
    // id may repeat an original or an earlier copy.
    QSet<int> ids;
    for (MapPrimitive *p : project->primitives)
        ids.insert(p->id());
    // The same bytes are pasted twice, so the second paste must again draw fresh ids and new draw
    // places.
    for (int round = 0; round < 2; ++round) {
        const int undoPoints = project->history->count();
        QString error;
        QList<MapPrimitive *> pasted;
        QVERIFY2(clipboard.pasteSlices(bytes, &error, &pasted), qPrintable(error));
        QCOMPARE(pasted.size(), 2);
        // One paste is one undo point, however many primitives it brings.
        QCOMPARE(project->history->count(), undoPoints + 1);
        // The paste's scratch document left the program's edits to the
        // document's history.
        QCOMPARE(HistoryStack::instance(), project->history);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!ids.contains(pasted[i]->id()));
            ids.insert(pasted[i]->id());
            QCOMPARE(project->primitives.value(pasted[i]->id()), pasted[i]);
            // Each copy is drawn above its original.
            QVERIFY(pasted[i]->order > originals[i]->order);
            // The copy is saved in terms of its original and compared with the original's saved
            // record; an empty difference means nothing but what recordAs accounts for has
            // changed.
            QCOMPARE(difference(recordAs(pasted[i], originals[i]), savedRecord(*originals[i])), QByteArray());
        }
        // In draw order as copied.
        QVERIFY(pasted[0]->order < pasted[1]->order);
    }
}

void TestSliceClipboard::groupsKeepTheirMembersAmongTheCopies()
{
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    QList<Area *> members;
    GroupPrimitives *group = addGroup(project, &members);
    // Member 1's frame place, taken before anything moves, so the copy's place can be checked
    // after the originals are gone.
    const QPolygonF memberPlace = members[1]->outputPolygon();

    // The group alone is selected; its members go with it.
    SliceClipboard clipboard(&f.context);
    QList<MapPrimitive *> pasted;
    QString error;
    QVERIFY2(clipboard.pasteSlices(clipboard.sliceRecords({group}), &error, &pasted), qPrintable(error));
    // Three means the group copy plus a copy of each of its two members.
    QCOMPARE(pasted.size(), 3);
    MapPrimitive *groupCopy = nullptr;
    for (MapPrimitive *p : pasted) {
        if (p->objectType == MapPrimitive::ObjectGroup)
            groupCopy = p;
    }
    QVERIFY(groupCopy && groupCopy != group);
    // The copy lists two children, and the loop below checks that they are the pasted members
    // pointing back at the copy, not the originals.
    QCOMPARE(groupCopy->childIds().size(), 2);
    for (MapPrimitive *child : groupCopy->childPrimitives()) {
        QVERIFY(pasted.contains(child));
        QCOMPARE(child->groupId(), groupCopy->id());
    }
    // Copying leaves the original group's children as they were.
    QCOMPARE(group->childPrimitives(), (QList<MapPrimitive *>{members[0], members[1]}));

    // The originals go; the copies stay whole where the originals were.
    const QList<int> childIds = groupCopy->childIds();
    project->removePrimitive(group->id());
    // Removing the original group leaves every copied child, so no copy hangs on the original
    // group.
    for (int id : childIds)
        QVERIFY(project->primitives.contains(id));
    // The copied member 1 keeps the frame place of the original member 1.
    QCOMPARE(project->primitives.value(childIds[1])->outputPolygon(), memberPlace);
}

// A group of a slice and a sensor, pasted twice, and a sensor pasted alone:
// every primitive of the list and the canvas has a name of its own.
void TestSliceClipboard::pastedMembersGetNamesOfTheirOwn()
{
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    auto *group = new GroupPrimitives(project->context());
    project->addPrimitive(group);
    Area *member = project->createArea();
    member->name = QStringLiteral("Member 1");
    auto *sensor = new MatrixSensor(project->context());
    sensor->name = QStringLiteral("Sensor 1");
    // Both members are tagged with the group id before being added; the group learns its children
    // only afterwards.
    for (MapPrimitive *p : QList<MapPrimitive *>{member, sensor}) {
        p->setGroupId(group->id());
        project->addPrimitive(p);
    }
    group->setChildIds({member->id(), sensor->id()});
    auto *single = new MatrixSensor(project->context());
    single->name = QStringLiteral("Sensor 2");
    project->addPrimitive(single);
    project->updateOrder();

    SliceClipboard clipboard(&f.context);
    const QByteArray copied = clipboard.sliceRecords({group});
    QString error;
    QList<MapPrimitive *> first;
    QVERIFY2(clipboard.pasteSlices(copied, &error, &first), qPrintable(error));
    QList<MapPrimitive *> second;
    QVERIFY2(clipboard.pasteSlices(copied, &error, &second), qPrintable(error));
    QList<MapPrimitive *> alone;
    QVERIFY2(clipboard.pasteSlices(clipboard.sliceRecords({single}), &error, &alone), qPrintable(error));

    // Collects, in list order, the names of the given list's primitives of one category.
    const auto namesOf = [](const QList<MapPrimitive *> &list, int category) {
        QStringList names;
        for (const MapPrimitive *p : list) {
            if (p->category == category)
                names.append(p->name);
        }
        return names;
    };
    // Sensor 1 and Sensor 2 exist, so the first copy of Sensor 1 becomes Sensor 3 and Member 1's
    // copy becomes Member 2. Each later paste counts on from there: the second paste gives Member
    // 3 and Sensor 4, and the lone sensor gives Sensor 5.
    QCOMPARE(namesOf(first, MapPrimitive::CategorySlice), QStringList({"Member 2"}));
    QCOMPARE(namesOf(first, MapPrimitive::CategorySensor), QStringList({"Sensor 3"}));
    QCOMPARE(namesOf(second, MapPrimitive::CategorySlice), QStringList({"Member 3"}));
    QCOMPARE(namesOf(second, MapPrimitive::CategorySensor), QStringList({"Sensor 4"}));
    QCOMPARE(namesOf(alone, MapPrimitive::CategorySensor), QStringList({"Sensor 5"}));
    QStringList all;
    for (const MapPrimitive *p : project->primitives)
        all.append(p->name);
    // removeDuplicates shrinks the list if any name repeats, so equal sizes mean every name in the
    // project is distinct.
    QStringList unique = all;
    unique.removeDuplicates();
    QCOMPARE(all.size(), unique.size());
}

void TestSliceClipboard::memberCopiedAloneLandsWhereItWas()
{
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    QList<Area *> members;
    GroupPrimitives *group = addGroup(project, &members);
    Q_UNUSED(group);

    SliceClipboard clipboard(&f.context);
    QList<MapPrimitive *> pasted;
    QString error;
    QVERIFY2(clipboard.pasteSlices(clipboard.sliceRecords({members[1]}), &error, &pasted), qPrintable(error));
    QCOMPARE(pasted.size(), 1);
    // A group id of -1 means the copy belongs to no group.
    QCOMPARE(pasted[0]->groupId(), -1);
    QCOMPARE(pasted[0]->outputPolygon(), members[1]->outputPolygon());
    // Member 1's u range 0.5..1 inside a group that spans x 0.5..1 maps to x 0.5 + 0.5 × 0.5 =
    // 0.75 up to 1. The lone copy keeps those frame coordinates.
    QCOMPARE(pasted[0]->outputPolygon(), square(0.75, 0.0, 1.0, 1.0));
}

void TestSliceClipboard::malformedSlicesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");

    ProjectFixture f;
    f.project->newProject();
    Area *slice = addSlice(f.project.get(), QStringLiteral("s"), square(0.1, 0.1, 0.5, 0.5));
    // The bare primitive record, used as the body of hand-built entries.
    const QByteArray record = savedRecord(*slice);
    // A well-formed clipboard holding just this slice; the truncated rows are cut from it.
    const QByteArray good = SliceClipboard(&f.context).sliceRecords({slice});
    const qint32 version = SliceClipboard::RecordVersion;
    // Writes a clipboard with no sources: the version, a zero source count, the entry count, the
    // first entry's 16-bit type, and then the body's raw bytes.
    const auto entry = [&](qint32 v, qint32 count, qint16 type, const QByteArray &body) {
        return stream([&](QDataStream &out) {
            out << v << qint32(0) << count << type;
            out.writeRawData(body.constData(), body.size());
        });
    };

    QTest::newRow("empty") << QByteArray();
    // Only the leading 32-bit version word is left.
    QTest::newRow("version only") << good.left(4);
    QTest::newRow("cut in the sources") << good.left(6);
    QTest::newRow("cut in the record") << good.left(good.size() - 7);
    // Keeps just the first 10 bytes of the slice's record after everything before it.
    QTest::newRow("cut after the header") << good.left(good.size() - record.size() + 10);
    QTest::newRow("newer version") << entry(version + 1, 1, MapPrimitive::ObjectArea, record);
    QTest::newRow("untyped version") << entry(0x20002, 1, MapPrimitive::ObjectArea, record);
    QTest::newRow("no entries") << entry(version, 0, MapPrimitive::ObjectArea, QByteArray());
    QTest::newRow("negative count") << entry(version, -1, MapPrimitive::ObjectArea, record);
    QTest::newRow("count beyond the bytes") << entry(version, 0x7fffffff, MapPrimitive::ObjectArea, record);
    // The count promises two entries but only one record follows.
    QTest::newRow("second entry missing") << entry(version, 2, MapPrimitive::ObjectArea, record);
    QTest::newRow("line sensor") << entry(version, 1, MapPrimitive::ObjectLineSensor, record);
    QTest::newRow("unknown type") << entry(version, 1, 99, record);
    // A group type over the first 40 bytes of a slice record.
    QTest::newRow("slice record as a group") << entry(version, 1, MapPrimitive::ObjectGroup, record.left(40));
    // Claims a million sources with none written, so reading runs straight into the entry count.
    QTest::newRow("sources count beyond the bytes") << stream([&](QDataStream &out) {
        out << version << qint32(1000000) << qint32(1) << qint16(1);
        out.writeRawData(record.constData(), record.size());
    });
    // One source is written, with its type word and the string key "x", before the single entry;
    // its type is one the factory does not create.
    QTest::newRow("source of unknown type") << stream([&](QDataStream &out) {
        out << version << qint32(1) << qint32(77) << QStringLiteral("x") << qint32(1) << qint16(1);
        out.writeRawData(record.constData(), record.size());
    });
    QByteArray oversizedName = record;
    // The name's length word follows the 28 bytes of the header frame.
    oversizedName.replace(28, 4, QByteArray::fromHex("7ffffff0"));
    QTest::newRow("oversized name") << entry(version, 1, MapPrimitive::ObjectArea, oversizedName);
}

void TestSliceClipboard::malformedSlicesChangeNothing()
{
    QFETCH(QByteArray, bytes);
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    addSlice(project, QStringLiteral("kept"), square(0.2, 0.2, 0.6, 0.6));
    // The snapshot, undo count, factory sources and id counter are all taken before the paste.
    // After a refused paste none may differ: no partial primitive, no leftover source and no
    // consumed id.
    const QByteArray before = project->snapshot();
    const int undoPoints = project->history->count();
    const int sources = f.factory->allSources().size();
    const qint32 idCounter = project->idCounter;

    QString error;
    // The out-list of pasted primitives is left out; only the verdict and the error text are
    // checked.
    QVERIFY(!SliceClipboard(&f.context).pasteSlices(bytes, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(project->snapshot(), before);
    QCOMPARE(project->history->count(), undoPoints);
    QCOMPARE(f.factory->allSources().size(), sources);
    QCOMPARE(project->idCounter, idCounter);
    // The history instance is handed back to the project even when the paste fails.
    QCOMPARE(HistoryStack::instance(), project->history);
}

void TestSliceClipboard::onlyWhollySelectedMasksAreCopied()
{
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    Area *slice = addSlice(project, QStringLiteral("s"), square(0, 0, 1, 1));
    // Output mask 1 has four points. Output mask 0 comes from addSlice with three points, and
    // input mask 0 has three points.
    slice->outFigures.append(figure(0.3, 4));
    slice->inFigures.append(figure(0.5, 3));
    SliceClipboard clipboard(&f.context);
    // The group argument is the mask's index within the chosen side.
    const auto points = [&](int group, QList<int> indices) {
        QList<SelectedPoint> result;
        for (int i : indices)
            result.append(SelectedPoint{slice, group, i, ControlPoint::MaskVertex});
        return result;
    };
    // Reads the count word that follows the version at the head of a mask record.
    const auto maskCount = [](const QByteArray &bytes) {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_3);
        qint32 version = 0, count = 0;
        in >> version >> count;
        return count;
    };

    // Some points of a mask, or the same point again, are not the mask.
    QVERIFY(clipboard.maskRecords(points(1, {0, 1, 2}), false).isEmpty());
    QVERIFY(clipboard.maskRecords(points(1, {0, 1, 2, 2}), false).isEmpty());
    // Index -1 names no mask, so nothing is copied.
    QVERIFY(clipboard.maskRecords(points(-1, {0, 1, 2, 3}), false).isEmpty());
    // The order of selection does not matter; all four points select the mask.
    QCOMPARE(maskCount(clipboard.maskRecords(points(1, {3, 2, 1, 0}), false)), 1);
    // Three points of mask 0 plus four of mask 1 select both masks.
    QCOMPARE(maskCount(clipboard.maskRecords(points(0, {0, 1, 2}) + points(1, {0, 1, 2, 3}), false)), 2);
    // The side is the one edited.
    QVERIFY(clipboard.maskRecords(points(0, {0, 1, 2}), true).size() > 8);
    // The input side has no mask 1.
    QVERIFY(clipboard.maskRecords(points(1, {0, 1, 2, 3}), true).isEmpty());
}

void TestSliceClipboard::pastedMasksMoveAndTakeAnUndoPoint()
{
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    Area *slice = addSlice(project, QStringLiteral("s"), square(0, 0, 1, 1));
    SliceClipboard clipboard(&f.context);
    // All three points of output mask 0, so the whole mask is copied.
    const QByteArray bytes =
        clipboard.maskRecords({{slice, 0, 0, ControlPoint::MaskVertex},
                               {slice, 0, 1, ControlPoint::MaskVertex},
                               {slice, 0, 2, ControlPoint::MaskVertex}},
                              false);
    const VectorFigure original = slice->outFigures.at(0);
    const int undoPoints = project->history->count();
    const QPointF shift(0.01, -0.02);
    QString error;
    QVERIFY2(clipboard.pasteMasks(bytes, slice, false, shift, &error), qPrintable(error));
    QCOMPARE(project->history->count(), undoPoints + 1);
    // The paste is appended as a second mask; the original stays at index 0.
    QCOMPARE(slice->outFigures.size(), 2);
    const VectorFigure &copy = slice->outFigures.at(1);
    QCOMPARE(copy.path.size(), original.path.size());
    for (int i = 0; i < copy.path.size(); ++i) {
        // The point, its incoming handle and the matching outline point all move by the same
        // shift.
        QCOMPARE(copy.path[i].position(), original.path[i].position() + shift);
        QCOMPARE(copy.path[i].incoming(), original.path[i].incoming() + shift);
        QCOMPARE(copy.at(i), original.at(i) + shift);
    }
    // Pasted onto the input side when that is edited.
    QVERIFY(clipboard.pasteMasks(bytes, slice, true, QPointF(), &error));
    QCOMPARE(slice->inFigures.size(), 1);
}

void TestSliceClipboard::malformedMasksChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const qint32 version = SliceClipboard::RecordVersion;
    // A single three-point mask in its saved form.
    const QByteArray one = stream([](QDataStream &out) { figure(0.1, 3).save(out); });
    // Writes the version and mask count words, and then the body's raw bytes.
    const auto masks = [&](qint32 v, qint32 count, const QByteArray &body) {
        return stream([&](QDataStream &out) {
            out << v << count;
            out.writeRawData(body.constData(), body.size());
        });
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("older than typed records") << masks(0x20000, 1, one);
    QTest::newRow("newer version") << masks(version + 1, 1, one);
    QTest::newRow("no masks") << masks(version, 0, QByteArray());
    // A count of 1 << 30 masks against one mask's bytes.
    QTest::newRow("count beyond the bytes") << masks(version, 1 << 30, one);
    QTest::newRow("second mask missing") << masks(version, 2, one);
    // The mask is cut off after its first 30 bytes.
    QTest::newRow("cut in a point") << masks(version, 1, one.left(30));
    // The mask's first four bytes are swapped for the count named by the row; the rest of the mask
    // follows unchanged.
    QTest::newRow("point count beyond the bytes") << masks(version, 1, QByteArray::fromHex("00ffffff") + one.mid(4));
    // Four zero bytes, then only what follows the first 4 + 3 * 68 bytes of the mask.
    QTest::newRow("mask without points") << masks(version, 1, QByteArray::fromHex("00000000") + one.right(one.size() - 4 - 3 * 68));
}

void TestSliceClipboard::malformedMasksChangeNothing()
{
    QFETCH(QByteArray, bytes);
    ProjectFixture f;
    Project *project = f.project.get();
    project->newProject();
    Area *slice = addSlice(project, QStringLiteral("s"), square(0, 0, 1, 1));
    const QByteArray before = project->snapshot();
    const int undoPoints = project->history->count();
    QString error;
    // A nonzero shift, so any partly applied paste would show in the snapshot.
    QVERIFY(!SliceClipboard(&f.context).pasteMasks(bytes, slice, false, QPointF(0.01, 0.01), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(project->snapshot(), before);
    QCOMPARE(project->history->count(), undoPoints);
}

void TestSliceClipboard::pastedSourcesThatRunSomethingWait()
{
    orbeltest::TempFolder folder;
    const QString picture = folder.file(QStringLiteral("p.png"));
    // A small red PNG in the temporary folder gives the image source a file it can load.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    const QString sketch = folder.file(QStringLiteral("sketch.qml"));
    // A minimal QML file for the sketch source to load once started.
    QFile sketchFile(sketch);
    QVERIFY(sketchFile.open(QIODevice::WriteOnly));
    sketchFile.write("import QtQuick 2.0\nRectangle { width: 8; height: 8; color: \"red\" }\n");
    sketchFile.close();

    // The copying editor: a picture, a sketch and a stream, each on a slice.
    ProjectFixture from;
    from.project->newProject();
    // The key serves both as the slice's name and as the source's key. loadsOnPaste is whether the
    // pasted source should already be loaded.
    struct Bound
    {
        int type;
        QString key;
        bool loadsOnPaste;
    };
    const QList<Bound> bound = {{AreaSource::IMAGE, picture, true},
                                {AreaSource::QML_EDITOR, sketch, false},
                                {AreaSource::MOVIE, QStringLiteral("http://127.0.0.1:9/stream"), false},
                                {AreaSource::MOVIE, QStringLiteral("v4l2:///dev/video0"), false}};
    QList<MapPrimitive *> slices;
    for (const Bound &b : bound) {
        Area *slice = addSlice(from.project.get(), b.key, square(0.1, 0.1, 0.2, 0.2));
        AreaSource *source = from.factory->create(b.type, b.key, QVariant());
        QVERIFY(source);
        slice->setSource(source);
        slices.append(slice);
    }
    // All four slices are copied together, and their sources go along in the bytes.
    const QByteArray bytes = SliceClipboard(&from.context).sliceRecords(slices);

    // A second, separate fixture, so the paste must rebuild every source from the bytes alone.
    ProjectFixture to;
    to.project->newProject();
    QString error;
    QList<MapPrimitive *> pasted;
    QVERIFY2(SliceClipboard(&to.context).pasteSlices(bytes, &error, &pasted), qPrintable(error));
    QCOMPARE(pasted.size(), bound.size());
    for (int i = 0; i < bound.size(); ++i) {
        AreaSource *source = qobject_cast<Area *>(pasted[i])->source();
        QVERIFY(source);
        QCOMPARE(source->type(), bound[i].type);
        // Only the picture is loaded right after the paste; the sketch and both streams wait.
        // loadsOnPaste agrees with this for each source.
        QCOMPARE(source->isLoaded(), bound[i].loadsOnPaste);
        QCOMPARE(SliceClipboard::loadsOnPaste(source), bound[i].loadsOnPaste);
    }
    // The user's start brings the waiting sketch to life.
    AreaSource *waiting = qobject_cast<Area *>(pasted[1])->source();
    waiting->start();
    QVERIFY(waiting->isLoaded());
    waiting->stop();
}

ORBEL_TEST_MAIN(TestSliceClipboard)
#include "tst_sliceclipboard.moc"
