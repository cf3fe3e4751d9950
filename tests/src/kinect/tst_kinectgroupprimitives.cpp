// A player group over the scripted depth camera: its slices are made and
// adopted by key, follow the body parts that are seen and hide the others,
// and the group, its slices and its mask save and load byte for byte.
#include "kinectfixture.h"
#include "loglines.h"
#include "projectfixture.h"
#include "testsupport.h"

#include "history.h"
#include "kinect/kinectgroupprimitives.h"
#include "kinect/kinectmask.h"
#include "kinect/kinectslice.h"
#include "processors/computer.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/selectorparameter.h"
#include "utils/loadreport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

using namespace orbeltest;
using kinectruntime::ScriptedFrame;

namespace {

constexpr int LeftForearm = 2;
constexpr int LeftHand = 10;

// A document with the scripted camera.
struct Fixture
{
    // The camera fixture takes the project fixture's context, so it must be declared after fx;
    // members are built in declaration order, and swapping the two fields would hand it an unbuilt
    // context.
    Fixture() : kinect(&fx.context) {}

    // The group is added to the project before build(), which gives it its slices. A second
    // build() adopts the slices it already has instead of making more (see
    // buildMakesTwelveSlicesOnce). The player is zero-based, so 0 is shown as "P1".
    KinectGroupPrimitives *addGroup(int player)
    {
        auto *group = new KinectGroupPrimitives(&fx.context, player);
        fx.project->addPrimitive(group);
        group->build();
        return group;
    }

    // Each child id is looked up in the project. An id with no primitive, or one that is not a
    // KinectSlice, gives a null entry rather than being skipped, so index i still lines up with
    // template i.
    QList<KinectSlice *> slicesOf(const KinectGroupPrimitives *group) const
    {
        QList<KinectSlice *> list;
        for (int id : group->childIds())
            list << qobject_cast<KinectSlice *>(fx.project->primitives.value(id));
        return list;
    }

    // Counts slices across the whole project rather than one group, so slices duplicated by a
    // repeated build() or a load would show here.
    int kinectSliceCount() const { return fx.project->primitivesByType(MapPrimitive::ObjectKinectSlice).size(); }

    ProjectFixture fx;
    KinectFixture kinect;
};

// The person goes into skeleton slot 2, the slot unseenJointHidesItsPartOnly edits. dx shifts them
// in depth-image pixels, so personFrame(64) moves them 64 / 640 = 0.1 of the map width.
ScriptedFrame personFrame(double dx = 0)
{
    ScriptedFrame frame = flatFrame(0);
    addPerson(frame, 2, dx);
    return frame;
}

// Midpoint of the diagonal from corner 0 to corner 2, which is the centre of any parallelogram
// quad.
QPointF centre(const QPolygonF &quad)
{
    return (quad[0] + quad[2]) / 2;
}

// Each component must agree within 1e-6 map units.
bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 1e-6 && qAbs(a.y() - b.y()) < 1e-6;
}

} // namespace

class TestKinectGroupPrimitives : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any test slot, so every fixture's project can use the registered
    // processor.
    void initTestCase() { Computer::registerProcessor(new PerspectiveCorrector); }
    void buildMakesTwelveSlicesOnce();
    void slicesFollowTheTrackedPerson();
    void secondPlayerAbsentHidesAll();
    void unseenJointHidesItsPartOnly();
    void sliceSettings();
    void flipMirrorsAndFreezeHolds();
    void savedAndLoadedByteForByte();
    void playerOutsideItsRangeIsTold();
    void groupsAdoptOnlyTheirOwnSlices();
    void withoutRuntimeTheGroupStaysEmpty();
};

void TestKinectGroupPrimitives::buildMakesTwelveSlicesOnce()
{
    Fixture f;
    KinectGroupPrimitives *group = f.addGroup(1);
    // Player 1 is zero-based, so the default name reads "P2".
    QCOMPARE(group->name, QStringLiteral("Kinect P2"));
    QVERIFY(group->ownMesh && group->device() && group->mask());
    QCOMPARE(group->outputMasks(MaskBase::KinectMaskType), QList<MaskBase *>{group->mask()});
    const QList<KinectSlice *> slices = f.slicesOf(group);
    QCOMPARE(slices.size(), 12);
    const QList<KinectElement> templates = KinectElement::templates(1);
    for (int i = 0; i < 12; ++i) {
        KinectSlice *slice = slices.at(i);
        QVERIFY(slice);
        QCOMPARE(slice->name, templates.at(i).name);
        // The key packs the group id into bits 24–31, the player into bits 16–23 and the slice
        // index into the low bits. Group id 3, player 1, slice 2 gives 0x03010002.
        QCOMPARE(slice->key, (quint32(group->id()) << 24) | (1u << 16) | quint32(i));
        QCOMPARE(slice->groupId(), group->id());
        QCOMPARE(slice->meshQuality(), 0);
        // By default a slice is tracked for output, so only its input can be edited, and a group's
        // slice can never be deleted on its own.
        QVERIFY(slice->inputEditable && !slice->outputEditable && !slice->deletable);
        // The template's quad, mirrored left to right, on both sides.
        const QPointF lt = templates.at(i).inputQuad.at(0);
        // Mirroring maps x to 1 - x and keeps y, so a template corner at x 0.2 lands at 0.8.
        QCOMPARE(slice->storedOutputPolygon().at(0), QPointF(1.0 - lt.x(), lt.y()));
        QCOMPARE(slice->storedInputPolygon(), slice->storedOutputPolygon());
    }
    // A second build() must adopt the twelve existing slices: the project total stays 12 and the
    // same pointers come back in the same order.
    group->build();
    QCOMPARE(f.kinectSliceCount(), 12);
    QCOMPARE(f.slicesOf(group), slices);
}

// The left forearm sits between the mirrored elbow and wrist, and moves as
// the person does.
void TestKinectGroupPrimitives::slicesFollowTheTrackedPerson()
{
    Fixture f;
    KinectGroupPrimitives *group = f.addGroup(0);
    KinectSlice *forearm = f.slicesOf(group).at(LeftForearm);
    QVERIFY(f.kinect.playAndWait(personFrame()));
    QVERIFY(!forearm->hideSlice->toBool());
    // Joints 5 and 6 are the elbow and wrist, in depth-image pixels.
    const QPointF middle = (personJoint(5) + personJoint(6)) / 2;
    // To map units: x is mirrored as 1 - px / 640, and y is flipped as 1 - py / 480 because pixel
    // rows grow downward. A midpoint at (320, 120) gives (0.5, 0.75).
    const QPointF expected(1.0 - middle.x() / 640, 1.0 - middle.y() / 480);
    QVERIFY2(near(centre(forearm->storedOutputPolygon()), expected),
             qPrintable(QStringLiteral("%1 %2").arg(centre(forearm->storedOutputPolygon()).x()).arg(expected.x())));

    // Shifted 64 pixels right, the person moves 0.1 of the width, which the mirror turns into 0.1
    // to the left.
    QVERIFY(f.kinect.playAndWait(personFrame(64)));
    QVERIFY(near(centre(forearm->storedOutputPolygon()), expected - QPointF(0.1, 0)));
    // Tracked for output: the input stays the template's.
    QCOMPARE(forearm->storedInputPolygon().at(0).x(), 1.0 - KinectElement::templates(0).at(2).inputQuad.at(0).x());
}

// One person in view: player 2 has no skeleton and all its slices hide.
void TestKinectGroupPrimitives::secondPlayerAbsentHidesAll()
{
    Fixture f;
    // Player 2's group is added before player 1's, so the checks show that the player number, not
    // the order of creation, picks the skeleton.
    KinectGroupPrimitives *second = f.addGroup(1);
    KinectGroupPrimitives *first = f.addGroup(0);
    QVERIFY(f.kinect.playAndWait(personFrame()));
    // The frame holds one skeleton, in slot 2. Player 1 asks for the second tracked skeleton and
    // finds none.
    for (KinectSlice *slice : f.slicesOf(second))
        QVERIFY(slice->hideSlice->toBool());
    for (KinectSlice *slice : f.slicesOf(first))
        QVERIFY(!slice->hideSlice->toBool());
}

void TestKinectGroupPrimitives::unseenJointHidesItsPartOnly()
{
    Fixture f;
    KinectGroupPrimitives *group = f.addGroup(0);
    ScriptedFrame frame = personFrame();
    // State 0 (not seen) on joint 6 alone. The loop expects exactly the forearm to hide, and the
    // left hand, checked again below, stays shown.
    frame.skeletons.skeletons[2].jointStates[6] = 0; // left wrist
    QVERIFY(f.kinect.playAndWait(frame));
    const QList<KinectSlice *> slices = f.slicesOf(group);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(slices.at(i)->hideSlice->toBool(), i == LeftForearm);
    QVERIFY(!slices.at(LeftHand)->hideSlice->toBool());
}

// "Enable" off hides and is not shown at once; "Size" applies at once;
// "Track for input" moves the input and leaves the output.
void TestKinectGroupPrimitives::sliceSettings()
{
    Fixture f;
    KinectGroupPrimitives *group = f.addGroup(0);
    QList<KinectSlice *> slices = f.slicesOf(group);
    QVERIFY(f.kinect.playAndWait(personFrame()));

    KinectSlice *forearm = slices.at(LeftForearm);
    // Side 0 to 3 is the quad's length along the bone. Size 2 must double it straight away,
    // without another frame.
    const double length = QLineF(forearm->storedOutputPolygon()[0], forearm->storedOutputPolygon()[3]).length();
    forearm->size->setValue(2.0);
    QVERIFY(qAbs(QLineF(forearm->storedOutputPolygon()[0], forearm->storedOutputPolygon()[3]).length() - 2 * length)
            < 1e-6);

    KinectSlice *trunk = slices.at(9);
    // Disabling hides the trunk at once. After the next frame its hideSlice is set as well, as
    // checked below.
    trunk->enable->setValue(false);
    QVERIFY(!trunk->isShown() && !trunk->isShownForCurrent());

    KinectSlice *hand = slices.at(LeftHand);
    const QPolygonF output = hand->storedOutputPolygon();
    // Tracking for input freezes the output at its current quad and moves the input with the
    // skeleton, so the editable side swaps.
    hand->track->setValue(int(KinectSlice::TrackInput));
    // The 32-pixel shift makes sure the tracked input can no longer equal the frozen output.
    QVERIFY(f.kinect.playAndWait(personFrame(32)));
    QVERIFY(trunk->hideSlice->toBool());
    QCOMPARE(hand->storedOutputPolygon(), output);
    QVERIFY(hand->storedInputPolygon() != output);
    QVERIFY(!hand->inputEditable && hand->outputEditable);
}

void TestKinectGroupPrimitives::flipMirrorsAndFreezeHolds()
{
    Fixture f;
    KinectGroupPrimitives *group = f.addGroup(0);
    KinectSlice *forearm = f.slicesOf(group).at(LeftForearm);
    QVERIFY(f.kinect.playAndWait(personFrame()));
    const QPointF plain = centre(forearm->storedOutputPolygon());
    // Counts the undo points the group asks the history for; setting Flip must ask exactly one.
    QSignalSpy undoPoints(f.fx.project->history, &HistoryStack::addStateDemand);
    group->flip->setValue(true);
    QCOMPARE(undoPoints.count(), 1);
    QVERIFY(group->mask()->isMirrored());
    QVERIFY(f.kinect.playAndWait(personFrame()));
    // With Flip on, the next frame's forearm centre is mirrored in x: a plain centre at x 0.3
    // becomes 0.7, with y unchanged.
    QVERIFY(near(centre(forearm->storedOutputPolygon()), QPointF(1.0 - plain.x(), plain.y())));

    // Freeze pauses the group's device, and clearing it resumes the device.
    group->freeze->setValue(true);
    QVERIFY(group->device()->paused);
    group->freeze->setValue(false);
    QVERIFY(!group->device()->paused);
}

// Saved and loaded: the same slices (adopted by key), the mask's settings,
// "Flip" and the player, and the same bytes again; loading with "Flip" on
// asks for no undo point.
void TestKinectGroupPrimitives::savedAndLoadedByteForByte()
{
    // The temporary folder lives for the whole test, so the file outlasts the first fixture.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kinect.orb"));
    QByteArray bytes;
    {
        // This scope destroys the first project before the second fixture loads, so only the bytes
        // on disk carry over.
        Fixture f;
        KinectGroupPrimitives *group = f.addGroup(1);
        // Every value is set away from its default, so a setting dropped by save or load fails one
        // of the comparisons below.
        group->flip->setValue(true);
        group->mask()->maskMode->setValue(int(KinectMask::DepthMask));
        group->mask()->nearLevel->setValue(0.25);
        KinectSlice *slice = f.slicesOf(group).at(3);
        slice->size->setValue(1.5);
        slice->trackMode->setValue(2);
        slice->rotate->setValue(45.0);
        slice->track->setValue(2);
        slice->disableMask->setValue(true);
        slice->offset->setValue(-0.5);
        slice->width->setValue(2.5);
        slice->enable->setValue(false);
        bytes = f.fx.project->fileBytes();
        QVERIFY(writeFileBytes(path, bytes));
    }
    Fixture f;
    QSignalSpy undoPoints(f.fx.project->history, &HistoryStack::addStateDemand);
    QVERIFY(f.fx.project->loadProject(path, false));
    QCOMPARE(undoPoints.count(), 0);
    const QList<MapPrimitive *> groups = f.fx.project->primitivesByType(MapPrimitive::ObjectKinectGroup);
    QCOMPARE(groups.size(), 1);
    auto *group = qobject_cast<KinectGroupPrimitives *>(groups.first());
    QVERIFY(group && group->device());
    QCOMPARE(group->player(), 1);
    QVERIFY(group->flip->toBool() && group->mask()->isMirrored());
    QCOMPARE(group->mask()->maskMode->toInt(), int(KinectMask::DepthMask));
    QCOMPARE(group->mask()->nearLevel->toDouble(), 0.25);
    // Exactly 12: the loaded slices are adopted and not joined by a freshly made set.
    QCOMPARE(f.kinectSliceCount(), 12);
    KinectSlice *slice = f.slicesOf(group).at(3);
    QCOMPARE(slice->size->toDouble(), 1.5);
    QCOMPARE(slice->trackMode->toInt(), 2);
    QCOMPARE(slice->rotate->toDouble(), 45.0);
    QCOMPARE(slice->track->toInt(), 2);
    QVERIFY(slice->disableMask->toBool() && !slice->enable->toBool());
    QCOMPARE(slice->offset->toDouble(), -0.5);
    QCOMPARE(slice->width->toDouble(), 2.5);
    const QByteArray again = f.fx.project->fileBytes();
    // Index of the first differing byte, or the shorter length when one array is a prefix of the
    // other. It is used only in the failure message.
    int differ = 0;
    while (differ < qMin(again.size(), bytes.size()) && again[differ] == bytes[differ])
        ++differ;
    QVERIFY2(again == bytes, qPrintable(QStringLiteral("sizes %1 %2, first difference at %3")
                                            .arg(again.size()).arg(bytes.size()).arg(differ)));
}

// Group ids 256 apart share the slices' key bits, and ids from 128 up fill
// the key's sign bit: each group still adopts and moves its own slices only.
// A player the camera does not track: the group follows the first player,
// and the load says so.
void TestKinectGroupPrimitives::playerOutsideItsRangeIsTold()
{
    Fixture f;
    KinectGroupPrimitives *group = f.addGroup(1);
    // The name is set so the load note can name the group.
    group->name = QStringLiteral("Dancer");
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Both sides fix the same stream version so the bytes written and read are laid out alike.
        out.setVersion(QDataStream::Qt_5_3);
        group->save(out);
    }
    // The player ends the record.
    QCOMPARE(qFromBigEndian<qint32>(bytes.constData() + bytes.size() - 4), 1);
    // Player 5 lies outside the tracked range 0 to 1; the note shows it one-based, as "player 6".
    qToBigEndian<qint32>(5, bytes.data() + bytes.size() - 4);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QStringList notes;
    QStringList lines;
    std::unique_ptr<KinectGroupPrimitives> read;
    {
        // The log and the gathering are live only while the record is read, and their scopes end
        // before the checks.
        LogLines log;
        LoadReport::Gathering gathering;
        read = std::make_unique<KinectGroupPrimitives>(&f.fx.context, in, 0x20102);
        notes = gathering.notes();
        lines = log.lines();
    }
    // An out-of-range player does not fail the stream: the group falls back to player 0, shown as
    // "player 1".
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read->player(), 0);
    const QString told = QStringLiteral("The depth-camera group \"Dancer\" follows player 6 in the file, which the "
                                        "camera does not track (only players 1 and 2); it follows player 1 now.");
    QCOMPARE(notes, QStringList{told});
    // The same text must be both gathered as a load note and logged exactly once.
    QCOMPARE(lines.count(told), 1);
}

void TestKinectGroupPrimitives::groupsAdoptOnlyTheirOwnSlices()
{
    Fixture f;
    // Starting at 200 puts the first group's id at 128 or above, where id << 24 reaches bit 31.
    f.fx.project->idCounter = 200;
    KinectGroupPrimitives *first = f.addGroup(0);
    // The next id is 256 higher. Only the id's low 8 bits survive the shift, so 200 and 456 both
    // give 0xC8 in bits 24–31, and the keys are equal.
    f.fx.project->idCounter = first->id() + 256;
    KinectGroupPrimitives *second = f.addGroup(0);
    QCOMPARE(second->id(), first->id() + 256);
    QCOMPARE(f.slicesOf(first).at(0)->key, f.slicesOf(second).at(0)->key);
    QCOMPARE(f.kinectSliceCount(), 24);
    // Rebuilding each group must still leave the other group's slices alone, so the total stays
    // 24.
    first->build();
    second->build();
    QCOMPARE(f.kinectSliceCount(), 24);

    // The forearm is disabled in the second group only; the first group's forearm must stay shown.
    f.slicesOf(second).at(LeftForearm)->enable->setValue(false);
    QVERIFY(f.kinect.playAndWait(personFrame()));
    QVERIFY(!f.slicesOf(first).at(LeftForearm)->hideSlice->toBool());
    QVERIFY(f.slicesOf(second).at(LeftForearm)->hideSlice->toBool());
    // Both follow the same skeleton.
    QCOMPARE(f.slicesOf(first).at(0)->storedOutputPolygon(), f.slicesOf(second).at(0)->storedOutputPolygon());
}

void TestKinectGroupPrimitives::withoutRuntimeTheGroupStaysEmpty()
{
    // Without a runtime the group gets no device and build() makes no slices. Qt Test runs slots
    // in declaration order, so this test runs after every other test in the class.
    kinectruntime::install(nullptr);
    ProjectFixture fx;
    auto *group = new KinectGroupPrimitives(&fx.context, 0);
    fx.project->addPrimitive(group);
    group->build();
    QCOMPARE(group->name, QStringLiteral("Kinect P1"));
    QVERIFY(!group->device());
    QVERIFY(group->childIds().isEmpty());
    // Both updating and saving must cope with a group that has no device: the file still has
    // bytes.
    group->updatedData();
    QByteArray bytes = fx.project->fileBytes();
    QVERIFY(!bytes.isEmpty());
}

ORBEL_TEST_MAIN(TestKinectGroupPrimitives)
#include "tst_kinectgroupprimitives.moc"
