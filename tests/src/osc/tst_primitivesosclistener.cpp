/*
 * Tests for the listener that turns "/orbel/..." OSC messages into changes on slices, groups and
 * sensors. A Model builds a six-primitive document in a SourcesFixture; state() snapshots every
 * reachable value as "tag.name=value" lines, and changes() keeps the lines of a later snapshot
 * that the earlier one lacks. Some tests call dispatchOSC through deliver() and then flush posted
 * events, because the listener only posts work to the GUI thread. Others run an OSCPort on
 * loopback and send with QUdpSocket or liblo's oscsend. They then wait for a sentinel's refusal in
 * the log, which shows that every earlier datagram has been handled.
 */
#include "osc/oscbundle.h"
#include "osc/oscmessage.h"
#include "osc/oscport.h"
#include "osc/primitivesosclistener.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "loglines.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>

#include <limits>
#include <memory>

namespace {

// Upper bound for each QTRY wait and for an oscsend run, in milliseconds.
constexpr int WaitMs = 10000;

// In the order of Area::colorParameters().
const char *const ColourLabels[] = {"opacity",    "gamma",      "gammaR",     "gammaG",     "gammaB",
                                    "saturation", "contrast",   "bright",     "whiteLevel", "blackLevel",
                                    "blendGamma", "blendPower", "blendOffset"};

// A document of six primitives, in draw order:
//   a1    four-corner slice
//   tri   three-corner slice
//   group a group holding the slice "inner" and the sensor "s1"
//   s2    a top-level sensor
// Slice numbers: a1, tri. Group numbers: group. Sensor numbers: s1, s2.
// Element numbers: a1, tri, group, s2.
class Model
{
public:
    // The numbers in the class comment depend on membership: inner and s1 get order 0 and are tied
    // to the group from both sides, through setGroupId and setChildIds, before updateOrder runs
    // over the full set.
    Model()
    {
        // The second Area argument is the corner count: four here, three for tri, which is why tri
        // has no bottom-left corner.
        a1 = add(new Area(&fx.context, 4), 1);
        tri = add(new Area(&fx.context, 3), 2);
        group = add(new GroupPrimitives(&fx.context), 3);
        inner = add(new Area(&fx.context, 4), 0);
        s1 = add(new MatrixSensor(&fx.context), 0);
        s2 = add(new MatrixSensor(&fx.context), 4);
        for (MapPrimitive *member : {inner, s1})
            member->setGroupId(group->id());
        group->setChildIds({inner->id(), s1->id()});
        fx.project.updateOrder();
        // a1 is the default current primitive; the data-driven tests replace it by tag.
        fx.project.currentPrimitive = a1;
    }

    ~Model()
    {
        // The slices give their sources back to the factory, which goes first.
        fx.project.clear();
    }

    // Returns nullptr for an unknown tag, including the empty one, which the "no current" row uses
    // to leave no current primitive.
    MapPrimitive *byTag(const QString &tag) const
    {
        return tags().value(tag);
    }

    // Every value the commands can reach, as "tag.name=value".
    QStringList state() const
    {
        // Values are written with four significant digits, so 0.3 compares as "0.3", and booleans
        // appear as 0 or 1.
        QStringList lines;
        const auto note = [&lines](const QString &tag, const QString &name, double value) {
            lines << QStringLiteral("%1.%2=%3").arg(tag, name, QString::number(value, 'g', 4));
        };
        const QHash<QString, MapPrimitive *> all = tags();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const MapPrimitive *p = it.value();
            // A tag whose pointer was cleared, such as a1 after its removal, adds no lines.
            if (!p)
                continue;
            note(it.key(), "locked", p->locked);
            // Corners are indexed as x,y pairs: topleft y is in1, topright y is out3, and
            // bottomleft x and y are in6 and in7.
            for (int i = 0; i < p->inputCornerParameters().size(); ++i)
                note(it.key(), QStringLiteral("in%1").arg(i), p->inputCornerParameters()[i]->normalizedValue());
            for (int i = 0; i < p->outputCornerParameters().size(); ++i)
                note(it.key(), QStringLiteral("out%1").arg(i), p->outputCornerParameters()[i]->normalizedValue());
            // Groups and sensors stop here with only a lock and corners; the remaining settings
            // exist only on slices.
            const auto *slice = qobject_cast<const Area *>(p);
            if (!slice)
                continue;
            // Mesh quality is written raw, not normalised, so a command value of 2 reads as
            // "quality=2".
            note(it.key(), "quality", slice->meshQuality());
            note(it.key(), "hide", slice->hideSlice->toBool());
            note(it.key(), "onlyrect", slice->rectangleInputParameter->toBool());
            note(it.key(), "bypass", slice->perspectiveCorrector->bypass->toBool());
            const QList<Parameter *> colours = slice->colorParameters();
            for (int i = 0; i < colours.size(); ++i)
                note(it.key(), ColourLabels[i], colours[i]->normalizedValue());
        }
        return lines;
    }

    orbeltest::SourcesFixture fx;
    MapPrimitive *a1 = nullptr;
    MapPrimitive *tri = nullptr;
    MapPrimitive *group = nullptr;
    MapPrimitive *inner = nullptr;
    MapPrimitive *s1 = nullptr;
    MapPrimitive *s2 = nullptr;

private:
    // Sets the draw order before inserting by id and hands the pointer back so the constructor can
    // keep it in a field.
    MapPrimitive *add(MapPrimitive *primitive, int order)
    {
        primitive->order = order;
        fx.project.primitives.insert(primitive->id(), primitive);
        return primitive;
    }

    QHash<QString, MapPrimitive *> tags() const
    {
        // Built fresh on every call, so a field that has since been set to nullptr is seen as
        // gone.
        return {{"a1", a1}, {"tri", tri}, {"group", group}, {"inner", inner}, {"s1", s1}, {"s2", s2}};
    }
};

// Returns the lines of after that are missing from before. A changed value shows only its new
// line, and a removed primitive shows nothing. Sorting keeps the result independent of hash order.
QStringList changes(const QStringList &before, const QStringList &after)
{
    QStringList changed;
    for (const QString &line : after) {
        if (!before.contains(line))
            changed << line;
    }
    changed.sort();
    return changed;
}

// Delivers a message as the port does: to the listener, on this thread.
void deliver(PrimitivesOSCListener &listener, const QString &address, const QVariant &value)
{
    OSCMessage message(address);
    // An invalid QVariant yields a message with no argument, for the rows that test commands
    // without a value.
    if (value.isValid())
        message.addArgument(value);
    // A null QDateTime stands for a message with no time tag.
    listener.dispatchOSC(QDateTime(), &message);
}

// Non-finite values that every numeric command must refuse.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

} // namespace

class TestPrimitivesOSCListener : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void commandsFindTheirPrimitiveWhenTheyRun();
    void aStreamOfOneAddressRunsItsLatestValueOncePerTurn();
    void udpRoundTripChangesSlicesOnTheGuiThread();
    void commandsWithoutAValueAreRefused_data();
    void commandsWithoutAValueAreRefused();
    void selectorsThatAreNoNumberNameTheCurrentSlice_data();
    void selectorsThatAreNoNumberNameTheCurrentSlice();
};

// Each row names the current primitive by tag, whether a1 is locked first, the message, whether a
// warning is expected, and the sorted lines that change.
void TestPrimitivesOSCListener::commands_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("lockFirst"); // a1 locked beforehand
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("refused"); // a warning is expected
    QTest::addColumn<QStringList>("expected");

    // The common case: a1 is current and unlocked, and no warning is expected.
    const auto row = [](const char *name, const QString &address, const QVariant &value,
                        const QStringList &expected) {
        QTest::newRow(name) << "a1" << false << address << value << false << expected;
    };

    // Slices by number and as the current primitive.
    row("slice1 opacity", "/orbel/slice1/opacity", 0.5, {"a1.opacity=0.5"});
    // An integer argument is taken like a float.
    row("int argument", "/orbel/slice1/opacity", 0, {"a1.opacity=0"});
    // Text that parses as a number is accepted, unlike "yes" or "bright" below.
    row("numeric text", "/orbel/slice2/opacity", "0.25", {"tri.opacity=0.25"});
    row("slicecurrent", "/orbel/slicecurrent/hide", 1, {"a1.hide=1"});
    // With a group current, slicecurrent names nothing: no change and no warning.
    QTest::newRow("slicecurrent on a group") << "group" << false << "/orbel/slicecurrent/hide" << QVariant(1)
                                             << false << QStringList();
    // groupcurrent still reaches a current slice, as far as the lock goes.
    QTest::newRow("groupcurrent on a slice") << "a1" << false << "/orbel/groupcurrent/lock" << QVariant(true)
                                             << false << QStringList{"a1.locked=1"};
    QTest::newRow("elementcurrent on a sensor") << "s2" << false << "/orbel/elementcurrent/lock" << QVariant(1)
                                                << false << QStringList{"s2.locked=1"};
    // A missing, zero or negative selector falls back to the current primitive; -2147483648 is the
    // smallest int.
    QTest::newRow("no selector") << "tri" << false << "/orbel/slice/lock" << QVariant(1) << false
                                 << QStringList{"tri.locked=1"};
    QTest::newRow("selector 0") << "tri" << false << "/orbel/slice0/lock" << QVariant(1) << false
                                << QStringList{"tri.locked=1"};
    QTest::newRow("negative selector") << "tri" << false << "/orbel/slice-2147483648/lock" << QVariant(1)
                                       << false << QStringList{"tri.locked=1"};
    QTest::newRow("no current") << "" << false << "/orbel/elementcurrent/lock" << QVariant(1) << false
                                << QStringList();
    // Only two slices are numbered. Slice 3 does not exist, because the grouped slice inner gets
    // no slice number.
    row("beyond the list", "/orbel/slice9/lock", 1, {});
    row("grouped slice not numbered", "/orbel/slice3/lock", 1, {});

    // Groups, sensors, elements.
    row("group1 corner", "/orbel/group1/input/topleft/y", 0.75, {"group.in1=0.75"});
    // Sensors are numbered across groups: sensor1 is s1, though it sits inside the group.
    row("grouped sensor numbered", "/orbel/sensor1/lock", 1, {"s1.locked=1"});
    row("sensor2 corner", "/orbel/sensor2/output/topleft/x", 0.25, {"s2.out0=0.25"});
    // Elements count the top-level primitives a1, tri, group and s2, so 3 is the group and 4 is
    // s2.
    row("element3 is the group", "/orbel/element3/lock", 1, {"group.locked=1"});
    row("element4 is the top-level sensor", "/orbel/element4/lock", 1, {"s2.locked=1"});
    row("element5 beyond", "/orbel/element5/lock", 1, {});
    // Colour commands apply only under a slice selector; a group or an element selector names
    // nothing.
    row("colour under group", "/orbel/group1/opacity", 0.5, {});
    row("colour under element", "/orbel/element1/opacity", 0.5, {});

    // Corners.
    row("input bottom-left", "/orbel/slice1/input/bottomleft/x", 0.2, {"a1.in6=0.2"});
    row("output top-right y", "/orbel/slice1/output/topright/y", 0.3, {"a1.out3=0.3"});
    row("triangle has no bottom-left", "/orbel/slice2/input/bottomleft/x", 0.2, {});

    // Slice settings.
    row("quality", "/orbel/slice1/quality", 2, {"a1.quality=2"});
    // Quality is rounded to the nearest integer: 1.6 becomes 2.
    row("quality rounds", "/orbel/slice1/quality", 1.6, {"a1.quality=2"});
    row("input/onlyrect", "/orbel/slice1/input/onlyrect", true, {"a1.onlyrect=1"});
    // The command says whether perspective is on, which is the inverse of the corrector's bypass:
    // 1 gives bypass 0.
    row("perspective on", "/orbel/slice1/perspective", 1, {"a1.bypass=0"});
    row("gamma", "/orbel/slice1/gamma", 0.5, {"a1.gamma=0.5"});
    row("gammaR", "/orbel/slice1/gammaR", 0.5, {"a1.gammaR=0.5"});
    row("gammaG", "/orbel/slice1/gammaG", 0.5, {"a1.gammaG=0.5"});
    row("gammaB", "/orbel/slice1/gammaB", 0.5, {"a1.gammaB=0.5"});
    row("saturation", "/orbel/slice1/saturation", 0.5, {"a1.saturation=0.5"});
    row("contrast", "/orbel/slice1/contrast", 0.25, {"a1.contrast=0.25"});
    row("bright", "/orbel/slice1/bright", 0.25, {"a1.bright=0.25"});
    row("whiteLevel", "/orbel/slice1/whiteLevel", 0.5, {"a1.whiteLevel=0.5"});
    row("blackLevel", "/orbel/slice1/blackLevel", 0.5, {"a1.blackLevel=0.5"});
    row("blend/gamma", "/orbel/slice1/blend/gamma", 0.25, {"a1.blendGamma=0.25"});
    row("blend/offset", "/orbel/slice1/blend/offset", 0.25, {"a1.blendOffset=0.25"});
    row("blend/power", "/orbel/slice1/blend/power", 0.25, {"a1.blendPower=0.25"});

    // Addresses that name nothing.
    row("case differs", "/orbel/slice1/Opacity", 0.5, {});
    row("no sub-address", "/orbel/slice1", 0.5, {});
    row("longer sub-address", "/orbel/slice1/opacity/x", 0.5, {});
    row("lock with a tail", "/orbel/slice1/lock/x", 1, {});

    // Values are bounded to the normalised range.
    row("opacity below", "/orbel/slice1/opacity", -2, {"a1.opacity=0"});
    row("gammaR above", "/orbel/slice1/gammaR", 7.0, {"a1.gammaR=1"});
    row("corner above", "/orbel/slice1/input/bottomleft/y", 1e30, {"a1.in7=1"});
    row("corner below", "/orbel/slice1/input/topleft/y", -1e30, {"a1.in1=0"});

    // A lock holds the slice's parameters.
    const auto lockedRow = [](const char *name, const QString &address, const QVariant &value,
                              const QStringList &expected) {
        // a1 is locked before delivery, and every slice setting then stays put, whichever selector
        // reaches it.
        QTest::newRow(name) << "a1" << true << address << value << false << expected;
    };
    lockedRow("locked opacity", "/orbel/slice1/opacity", 0.5, {});
    lockedRow("locked hide", "/orbel/slice1/hide", 1, {});
    lockedRow("locked corner", "/orbel/slice1/input/topleft/x", 0.5, {});
    lockedRow("locked onlyrect", "/orbel/slice1/input/onlyrect", 1, {});
    lockedRow("locked perspective", "/orbel/slice1/perspective", 1, {});
    lockedRow("locked quality", "/orbel/slice1/quality", 2, {});
    lockedRow("locked blend power", "/orbel/slice1/blend/power", 0.25, {});
    lockedRow("locked corner by element", "/orbel/element1/output/topright/y", 0.3, {});
    lockedRow("locked by current", "/orbel/slicecurrent/perspective", 1, {});

    // A lock keeps nothing from being reported as malformed.
    QTest::newRow("locked, quality NaN") << "a1" << true << "/orbel/slice1/quality" << QVariant(NaN) << true
                                         << QStringList();
    QTest::newRow("locked, text perspective") << "a1" << true << "/orbel/slice1/perspective" << QVariant("on")
                                              << true << QStringList();

    // Malformed values reach nothing and are logged.
    const auto refusedRow = [](const char *name, const QString &address, const QVariant &value) {
        QTest::newRow(name) << "a1" << false << address << value << true << QStringList();
    };
    refusedRow("NaN opacity", "/orbel/slice1/opacity", NaN);
    refusedRow("infinite corner", "/orbel/slice1/output/bottomleft/y", -Inf);
    refusedRow("NaN lock", "/orbel/slice1/lock", NaN);
    refusedRow("text lock", "/orbel/element1/lock", "yes");
    refusedRow("text colour", "/orbel/slice1/gamma", "bright");
    refusedRow("bytes corner", "/orbel/sensor1/input/topleft/x", QByteArray("\x01\x02", 2));
    // Quality accepts 2 but refuses 3, -1, 1e12 and NaN instead of clamping them like the other
    // values.
    refusedRow("quality 3", "/orbel/slice1/quality", 3);
    refusedRow("quality -1", "/orbel/slice1/quality", -1);
    refusedRow("quality huge", "/orbel/slice1/quality", 1e12);
    refusedRow("quality NaN", "/orbel/slice1/quality", NaN);
    refusedRow("quality without a value", "/orbel/slice1/quality", QVariant());
    // With a1 locked, a lock command without a value is refused and leaves the lock on.
    QTest::newRow("lock without a value") << "a1" << true << "/orbel/slice1/lock" << QVariant() << true
                                          << QStringList();
}

void TestPrimitivesOSCListener::commands()
{
    QFETCH(QString, current);
    QFETCH(bool, lockFirst);
    QFETCH(QString, address);
    QFETCH(QVariant, value);
    QFETCH(bool, refused);
    QFETCH(QStringList, expected);

    Model model;
    PrimitivesOSCListener listener(&model.fx.context);
    // An empty tag gives nullptr, which leaves no current primitive.
    model.fx.project.currentPrimitive = model.byTag(current);
    if (lockFirst)
        model.a1->setLocked(true);
    const QStringList before = model.state();
    // Set to true so that an applied change can be seen to clear it.
    model.fx.project.saved = true;

    // deliver() only posts; the state check after it proves nothing runs on the delivering call.
    deliver(listener, address, value);
    // The OSC side only posts: nothing has changed yet.
    QCOMPARE(model.state(), before);

    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OSC .* is refused"));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changes(before, model.state()), expected);
    // Only a change makes closing ask whether to save.
    QCOMPARE(model.fx.project.saved, expected.isEmpty());
}

void TestPrimitivesOSCListener::commandsFindTheirPrimitiveWhenTheyRun()
{
    Model model;
    // Held by pointer so the listener can be destroyed while a command is still queued.
    auto listener = std::make_unique<PrimitivesOSCListener>(&model.fx.context);
    const QStringList before = model.state();

    // Posted while a1 is slice 1; a1 goes before the command runs, so the
    // command finds the slice that is number 1 by then.
    deliver(*listener, "/orbel/slice1/opacity", 0.5);
    // Removal renumbers the slices, and tri becomes slice 1.
    model.fx.project.removePrimitive(model.a1->id());
    // Cleared so that state() skips the deleted primitive instead of reading freed memory.
    model.a1 = nullptr;
    QCoreApplication::sendPostedEvents();
    // a1's lines drop out of the snapshot, so changes() shows only the value the command set on
    // tri.
    QCOMPARE(changes(before, model.state()), QStringList{"tri.opacity=0.5"});

    // A command still queued when the listener goes is dropped with it.
    deliver(*listener, "/orbel/slice1/opacity", 0.25);
    listener.reset();
    QCoreApplication::sendPostedEvents();
    // Still 0.5 from the first command; the second, queued at 0.25, was dropped with the listener.
    QCOMPARE(static_cast<Area *>(model.tri)->opacity->toDouble(), 0.5);
}

// A sender that streams faster than the GUI thread turns costs that thread
// one call per address and turn: the latest value of each address, in the
// place of its latest message.
void TestPrimitivesOSCListener::aStreamOfOneAddressRunsItsLatestValueOncePerTurn()
{
    Model model;
    PrimitivesOSCListener listener(&model.fx.context);
    auto *a1 = static_cast<Area *>(model.a1);
    QStringList applied;
    // Records each applied change as name=value, in the order the parameters change.
    for (Parameter *p : {a1->opacity, a1->redGamma}) {
        connect(p, &Parameter::valueChange, p,
                [&applied, p] { applied << QStringLiteral("%1=%2").arg(p->name()).arg(p->normalizedValue()); });
    }
    // Messages alternate between 0.25 and 0.75; message 20000 is even, so the last value is 0.75.
    constexpr int Messages = 20000;
    for (int i = 1; i <= Messages; ++i) {
        deliver(listener, "/orbel/slice1/opacity", i % 2 ? 0.25 : 0.75);
        // gammaR is sent after message 10000, before the latest opacity message, so it is applied
        // first.
        if (i == Messages / 2)
            deliver(listener, "/orbel/slice1/gammaR", 0.5);
    }
    // One flush must apply each address once: gammaR at 0.5, then opacity at 0.75, and none of the
    // 19999 earlier opacity values.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(applied, (QStringList{QStringLiteral("%1=0.5").arg(a1->redGamma->name()),
                                   QStringLiteral("%1=0.75").arg(a1->opacity->name())}));
}

void TestPrimitivesOSCListener::udpRoundTripChangesSlicesOnTheGuiThread()
{
    Model model;
    const QHostAddress localHost(QHostAddress::LocalHost);
    OSCPort port(localHost, localHost, orbeltest::freeUdpPort());
    // Set before the listener is built, so the listener registers on this port.
    model.fx.context.oscPort = &port;
    PrimitivesOSCListener listener(&model.fx.context);
    QCOMPARE(port.listeners().size(), 4);
    port.startListening();
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);

    auto *a1 = static_cast<Area *>(model.a1);
    QList<QThread *> threads;
    for (Parameter *p : {a1->opacity, a1->redGamma}) {
        // A direct connection records the thread that actually changes the value; it must be the
        // GUI thread, not the port's thread.
        connect(p, &Parameter::valueChange, p, [&threads] { threads << QThread::currentThread(); },
                Qt::DirectConnection);
    }

    QUdpSocket sender;
    // Takes any OSCPacket, so one helper sends both a single message and a bundle.
    const auto send = [&](const OSCPacket &packet) {
        const QByteArray bytes = packet.encoded();
        return sender.writeDatagram(bytes, localHost, port.port()) == bytes.size();
    };
    QVERIFY(send(OSCMessage("/orbel/slice1/opacity", {0.5f})));
    OSCBundle bundle;
    // Two commands for different slices in one datagram, both of which must be applied.
    bundle.addPacket(new OSCMessage("/orbel/slice2/lock", {1}));
    bundle.addPacket(new OSCMessage("/orbel/slice1/gammaR", {0.25f}));
    QVERIFY(send(bundle));

    // The gamma value goes through its range and back: waited for by count,
    // compared fuzzily.
    QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 2, WaitMs);
    QCOMPARE(threads, (QList<QThread *>{qApp->thread(), qApp->thread()}));
    QCOMPARE(a1->opacity->normalizedValue(), 0.5);
    QCOMPARE(a1->redGamma->normalizedValue(), 0.25);
    QVERIFY(model.tri->locked);

    port.stopListening();
}

void TestPrimitivesOSCListener::commandsWithoutAValueAreRefused_data()
{
    QTest::addColumn<QString>("address");
    // liblo's oscsend types and values, or "bare": no type tags at all.
    QTest::addColumn<QString>("types");
    QTest::addColumn<QStringList>("values");
    // Both refusal texts name the address, so the test can find the line by it.
    QTest::addColumn<QString>("log"); // what the one log line says

    // Sixteen addresses cover each kind of selector and command: corners, colours, quality, flags,
    // locks, and current selectors.
    const char *const addresses[] = {
        "/orbel/slice1/output/topleft/x", "/orbel/slice2/input/bottomright/y", "/orbel/slice1/opacity",
        "/orbel/slice1/gammaR",           "/orbel/slice1/blend/power",         "/orbel/slice1/quality",
        "/orbel/slice1/hide",             "/orbel/slice1/input/onlyrect",      "/orbel/slice1/perspective",
        "/orbel/slicecurrent/lock",       "/orbel/group1/output/topleft/y",    "/orbel/group1/lock",
        "/orbel/sensor2/input/topright/x", "/orbel/sensor1/lock",              "/orbel/element4/output/bottomleft/x",
        "/orbel/elementcurrent/lock"};
    struct Form
    {
        const char *name;
        const char *types;
        QStringList values;
        const char *log;
    };
    // liblo type strings whose first argument carries no usable value: nil, infinitum, char and
    // MIDI. "bare" is handled by the test itself. Text is the one form that carries a value, and
    // it is refused with a different message.
    const Form forms[] = {
        {"no type tags", "bare", {}, "carries no value"},
        {"no argument", "", {}, "carries no value"},
        {"nil", "N", {}, "carries no value"},
        {"infinitum", "I", {}, "carries no value"},
        {"char", "c", {"A"}, "carries no value"},
        {"MIDI", "m", {"00904000"}, "carries no value"},
        {"nil, infinitum and char", "NIc", {"z"}, "carries no value"},
        {"text", "s", {"abc"}, "the value \"abc\" is refused"},
    };
    // Every address with every form: 16 × 8 = 128 rows.
    for (const char *address : addresses) {
        for (const Form &form : forms) {
            QTest::addRow("%s %s", address, form.name)
                << QString::fromLatin1(address) << QString::fromLatin1(form.types) << form.values
                << QString::fromLatin1(form.log);
        }
    }
}

// Messages whose first argument is missing or of a type that carries no
// value, from liblo's sender: nothing changes (a lock stays on, a corner
// keeps its place), and each is refused with one log line.
void TestPrimitivesOSCListener::commandsWithoutAValueAreRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, types);
    QFETCH(QStringList, values);
    QFETCH(QString, log);

    Model model;
    const QHostAddress localHost(QHostAddress::LocalHost);
    OSCPort port(localHost, localHost, orbeltest::freeUdpPort());
    model.fx.context.oscPort = &port;
    PrimitivesOSCListener listener(&model.fx.context);
    port.startListening();
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);
    // A lock command without a value used to unlock: start locked.
    if (address.endsWith(QLatin1String("/lock"))) {
        for (MapPrimitive *p : {model.a1, model.tri, model.group, model.inner, model.s1, model.s2})
            p->setLocked(true);
    }
    const QStringList before = model.state();
    model.fx.project.saved = true;

    // Created before sending, so it catches the refusal written on the port's side.
    orbeltest::LogLines logLines;
    QUdpSocket socket;
    if (types == QLatin1String("bare")) {
        // The address alone, zero-padded: a message without a type tag string.
        QByteArray bare = address.toLatin1();
        // Pads to a multiple of four with one to four nulls, so the string always ends.
        // "/orbel/slice1/opacity" has 21 bytes and gets 3 nulls, making 24.
        bare.append(QByteArray(4 - bare.size() % 4, '\0'));
        QCOMPARE(socket.writeDatagram(bare, localHost, port.port()), qint64(bare.size()));
    } else {
        QProcess oscsend;
        oscsend.start(QStringLiteral("oscsend"),
                      QStringList{QStringLiteral("127.0.0.1"), QString::number(port.port()), address, types} + values);
        QVERIFY2(oscsend.waitForFinished(WaitMs), "oscsend (liblo-tools) did not run");
        QCOMPARE(oscsend.exitCode(), 0);
    }
    // Messages are taken in arrival order: when the refusal of a later one
    // is logged, the first has been dealt with.
    const QString sentinel = QStringLiteral("/orbel/slice2/opacity");
    // A text value for opacity is refused with a log line that quotes "sentinel", and that line
    // marks the moment every earlier datagram is done.
    const QByteArray last = OSCMessage(sentinel, {QStringLiteral("sentinel")}).encoded();
    QCOMPARE(socket.writeDatagram(last, localHost, port.port()), qint64(last.size()));
    const auto linesAbout = [&](const QString &what) {
        return logLines.lines().filter(what);
    };
    QTRY_COMPARE_WITH_TIMEOUT(linesAbout(QStringLiteral("\"sentinel\"")).size(), 1, WaitMs);

    QCOMPARE(changes(before, model.state()), QStringList());
    // Refused commands must leave the project unchanged for the save prompt.
    QVERIFY(model.fx.project.saved);
    // The sentinel's address differs from every tested address, so only the message under test can
    // match.
    const QStringList lines = linesAbout(address);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(log), qPrintable(lines.first()));
    port.stopListening();
}

void TestPrimitivesOSCListener::selectorsThatAreNoNumberNameTheCurrentSlice_data()
{
    QTest::addColumn<QString>("address");
    // The slice hidden, by tag; empty for none.
    QTest::addColumn<QString>("hidden");
    // What the one log line about the address says; empty for no line.
    QTest::addColumn<QString>("log");

    // tri is current in the test, so each selector that is not a number from 1 up hides tri
    // without any log line.
    QTest::newRow("0") << "/orbel/slice0/hide" << "tri" << "";
    QTest::newRow("-1") << "/orbel/slice-1/hide" << "tri" << "";
    QTest::newRow("abc") << "/orbel/sliceabc/hide" << "tri" << "";
    QTest::newRow("1.5") << "/orbel/slice1.5/hide" << "tri" << "";
    QTest::newRow("none") << "/orbel/slice/hide" << "tri" << "";
    // A selector beyond int range still falls back to the current slice, but it writes one line
    // that gives the limit.
    QTest::newRow("far too large") << "/orbel/slice999999999999999999/hide" << "tri"
                                   << "the number is too large for a slice number (at most 2147483647)";
    QTest::newRow("one too large") << "/orbel/slice2147483648/hide" << "tri" << "too large";
    // The largest int parses but names no slice: nothing is hidden, and the log gives the slice
    // count.
    QTest::newRow("largest, past the last slice") << "/orbel/slice2147483647/hide" << ""
                                                  << "there is no slice 2147483647 (the project has 2)";
    QTest::newRow("2") << "/orbel/slice2/hide" << "tri" << "";
    // A valid number overrides the current slice: slice1 hides a1, not tri.
    QTest::newRow("1") << "/orbel/slice1/hide" << "a1" << "";
}

// Selectors that are no number from 1 up name the current slice, as peers
// use them, without a word; one too large for a number says so in the log.
// Sent by liblo's oscsend over loopback.
void TestPrimitivesOSCListener::selectorsThatAreNoNumberNameTheCurrentSlice()
{
    QFETCH(QString, address);
    QFETCH(QString, hidden);
    QFETCH(QString, log);

    Model model;
    // tri is made current, so the rows whose selector names no slice can be told apart from
    // slice1.
    model.fx.project.currentPrimitive = model.tri;
    const QHostAddress localHost(QHostAddress::LocalHost);
    OSCPort port(localHost, localHost, orbeltest::freeUdpPort());
    model.fx.context.oscPort = &port;
    PrimitivesOSCListener listener(&model.fx.context);
    port.startListening();
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);
    const QStringList before = model.state();

    orbeltest::LogLines logLines;
    QProcess oscsend;
    // liblo sends one int 1, which the hide command takes as true.
    oscsend.start(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(port.port()), address,
                                              QStringLiteral("i"), QStringLiteral("1")});
    QVERIFY2(oscsend.waitForFinished(WaitMs), "oscsend (liblo-tools) did not run");
    QCOMPARE(oscsend.exitCode(), 0);
    // Messages are taken in arrival order: once the later one is refused,
    // the first has been dealt with.
    QUdpSocket socket;
    // The same sentinel as above: it is refused with a quoted "sentinel" after the tested message
    // has been handled.
    const QByteArray last = OSCMessage(QStringLiteral("/orbel/slice2/opacity"), {QStringLiteral("sentinel")}).encoded();
    QCOMPARE(socket.writeDatagram(last, localHost, port.port()), qint64(last.size()));
    QTRY_COMPARE_WITH_TIMEOUT(logLines.lines().filter(QStringLiteral("\"sentinel\"")).size(), 1, WaitMs);

    QCOMPARE(changes(before, model.state()),
             hidden.isEmpty() ? QStringList() : QStringList{hidden + QStringLiteral(".hide=1")});
    const QStringList lines = logLines.lines().filter(address);
    if (log.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(log), qPrintable(lines.first()));
    }
    port.stopListening();
}

ORBEL_TEST_MAIN(TestPrimitivesOSCListener)
#include "tst_primitivesosclistener.moc"
