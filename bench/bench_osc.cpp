// OSC input: parsing and dispatching a fixed mix of messages and bundles as the
// port does (views over the datagram, decoded where a handler reads), against
// liblo parsing the same bytes (lo_message_deserialise on every message,
// bundles walked by hand). Rates are messages per second.
//
// BM_PrimitivesCommands follows a mix of primitives commands all the way:
// parsed, dispatched to the primitives listener, then run on the GUI side
// against a small document. Needs a display (xvfb-run -a).
#include "editorscene.h"
#include "osc/oscbundle.h"
#include "osc/oscdatagram.h"
#include "osc/oscdispatcher.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"
#include "osc/oscparser.h"
#include "osc/oscport.h"
#include "osc/primitivesosclistener.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Mix
{
    std::vector<QByteArray> datagrams;
    int messages = 0;
};

OSCMessage *message(const char *address, const QVariantList &arguments)
{
    return new OSCMessage(QString::fromLatin1(address), arguments);
}

void add(Mix &mix, OSCPacket *packet, int messages)
{
    mix.datagrams.push_back(packet->encoded());
    mix.messages += messages;
    delete packet;
}

// What a control surface sends: single values, strings, and bundles of
// related values (one nested).
const Mix &mix()
{
    static const Mix built = [] {
        Mix m;
        add(m, message("/orbel/slice1/opacity", {0.5f}), 1);
        add(m, message("/orbel/slice2/input/topleft/x", {0.25f}), 1);
        add(m, message("/orbel/element3/lock", {true}), 1);
        add(m, message("/orbel/playlist1/play", {1}), 1);
        add(m, message("/orbel/playlist1/item2/name", {QStringLiteral("clip.mov")}), 1);
        add(m, message("/orbel/qml/sketch/speed", {1.5, qlonglong(7)}), 1);
        add(m, message("/orbel/unhandled/value", {3}), 1);

        auto *corners = new OSCBundle;
        for (const char *address : {"/orbel/slice1/output/topleft/x", "/orbel/slice1/output/topleft/y",
                                    "/orbel/slice1/output/topright/x", "/orbel/slice1/output/topright/y"})
            corners->addPacket(message(address, {0.125f}));
        add(m, corners, 4);

        auto *nested = new OSCBundle;
        nested->addPacket(message("/orbel/playlist1/volume", {0.75f}));
        auto *inner = new OSCBundle;
        inner->addPacket(message("/orbel/group1/lock", {false}));
        inner->addPacket(message("/orbel/sensor2/input/bottomleft/y", {0.9f}));
        nested->addPacket(inner);
        add(m, nested, 3);
        return m;
    }();
    return built;
}

// Listeners stand at the dispatcher directly, not at a port.
OSCPort *const noPort = nullptr;

// A handler that reads its argument the way the real ones do.
const auto firstArgument = [](OSCMessage *m) {
    double value = 0;
    if (m->argumentCount() > 0)
        OSCListener::finiteNumber(m->argument(0), &value);
    benchmark::DoNotOptimize(value);
};

// Listeners as the editor registers them, with handlers that read their
// arguments the way the real ones do.
class EditorListeners
{
public:
    explicit EditorListeners(OSCDispatcher &dispatcher)
        : primitives(noPort), playlists(noPort), sketch(noPort)
    {
        for (const char *prefix : {"/orbel/slice", "/orbel/group", "/orbel/element", "/orbel/sensor"}) {
            dispatcher.addListener(QString::fromLatin1(prefix), &primitives);
            primitives.addLocalPrefixHandler(QString::fromLatin1(prefix), firstArgument);
        }
        dispatcher.addListener(QStringLiteral("/orbel/playlist"), &playlists);
        for (const char *address : {"/orbel/playlist1/play", "/orbel/playlist1/stop",
                                    "/orbel/playlist1/volume", "/orbel/playlist1/opacity"})
            playlists.addLocalHandler(QString::fromLatin1(address), firstArgument);
        playlists.addLocalPrefixHandler(QStringLiteral("/orbel/playlist1/item"), firstArgument);
        dispatcher.addListener(QStringLiteral("/orbel/qml/sketch"), &sketch);
        sketch.addLocalPrefixHandler(QStringLiteral("/orbel/qml/sketch"), firstArgument);
        dispatcher.addListener(QStringLiteral("/orbel/system/restartserver"), &sketch);
    }

    OSCListener primitives;
    OSCListener playlists;
    OSCListener sketch;
};

void BM_OrbelParseAndDispatch(benchmark::State &state)
{
    const Mix &m = mix();
    const OSCParser parser;
    OSCDispatcher dispatcher;
    EditorListeners listeners(dispatcher);
    OSCDatagram parsed;
    for (auto _ : state) {
        for (const QByteArray &datagram : m.datagrams) {
            if (parser.parse(datagram, datagram.size(), parsed))
                dispatcher.dispatch(parsed);
        }
    }
    state.SetItemsProcessed(state.iterations() * m.messages);
}
BENCHMARK(BM_OrbelParseAndDispatch);

// The same mix where the editor holds a larger show: 64 sketch sources,
// each under its own prefix, and 16 playlists with their exact addresses
// and item prefixes. What it costs beyond BM_OrbelParseAndDispatch is what
// a message pays for the listeners and handlers it cannot reach.
void BM_OrbelParseAndDispatchLargeShow(benchmark::State &state)
{
    const Mix &m = mix();
    const OSCParser parser;
    OSCDispatcher dispatcher;
    EditorListeners listeners(dispatcher);
    std::vector<std::unique_ptr<OSCListener>> sketches;
    for (int i = 0; i < 64; ++i) {
        const QString prefix = QStringLiteral("/orbel/qml/source%1").arg(i);
        sketches.push_back(std::make_unique<OSCListener>(noPort));
        dispatcher.addListener(prefix, sketches.back().get());
        sketches.back()->addLocalPrefixHandler(prefix, firstArgument);
    }
    for (int playlist = 2; playlist <= 16; ++playlist) {
        const QString base = QStringLiteral("/orbel/playlist%1/").arg(playlist);
        for (const char *name : {"videosolo", "mute", "volume", "opacity", "play", "stop", "pause", "unpause",
                                 "next", "previous"})
            listeners.playlists.addLocalHandler(base + QLatin1String(name), firstArgument);
        listeners.playlists.addLocalPrefixHandler(base + QLatin1String("item"), firstArgument);
    }
    OSCDatagram parsed;
    for (auto _ : state) {
        for (const QByteArray &datagram : m.datagrams) {
            if (parser.parse(datagram, datagram.size(), parsed))
                dispatcher.dispatch(parsed);
        }
    }
    for (const auto &sketch : sketches)
        dispatcher.removeListener(sketch.get());
    state.SetItemsProcessed(state.iterations() * m.messages);
}
BENCHMARK(BM_OrbelParseAndDispatchLargeShow);

void BM_OrbelParse(benchmark::State &state)
{
    const Mix &m = mix();
    const OSCParser parser;
    OSCDatagram parsed;
    for (auto _ : state) {
        for (const QByteArray &datagram : m.datagrams) {
            benchmark::DoNotOptimize(parser.parse(datagram, datagram.size(), parsed));
            benchmark::DoNotOptimize(parsed.messageCount());
        }
    }
    state.SetItemsProcessed(state.iterations() * m.messages);
}
BENCHMARK(BM_OrbelParse);

// What a control surface sends to the mapping: colour and visibility
// values, corner moves (a bundle of four), locks, and a number that names
// nothing.
const Mix &primitivesMix()
{
    static const Mix built = [] {
        Mix m;
        add(m, message("/orbel/slice1/opacity", {0.5f}), 1);
        add(m, message("/orbel/slicecurrent/gammaR", {0.4f}), 1);
        add(m, message("/orbel/slice2/input/topleft/x", {0.25f}), 1);
        add(m, message("/orbel/slice1/hide", {0}), 1);
        add(m, message("/orbel/element3/lock", {false}), 1);
        add(m, message("/orbel/group1/lock", {false}), 1);
        add(m, message("/orbel/sensor2/input/bottomleft/y", {0.9f}), 1);
        add(m, message("/orbel/slice9/opacity", {1}), 1);
        auto *corners = new OSCBundle;
        for (const char *address : {"/orbel/slice1/output/topleft/x", "/orbel/slice1/output/topleft/y",
                                    "/orbel/slice1/output/topright/x", "/orbel/slice1/output/topright/y"})
            corners->addPacket(message(address, {0.125f}));
        add(m, corners, 4);
        return m;
    }();
    return built;
}

// Two slices, a group holding a slice and a sensor, and a sensor.
struct PrimitivesScene : EditorScene
{
    PrimitivesScene()
    {
        auto *group = new GroupPrimitives(&context);
        auto *inner = new Area(&context, 4);
        auto *member = new MatrixSensor(&context);
        int order = 0;
        for (MapPrimitive *p : std::initializer_list<MapPrimitive *>{
                 new Area(&context, 4), new Area(&context, 3), group, inner, member, new MatrixSensor(&context)}) {
            p->order = ++order;
            project.primitives.insert(p->id(), p);
        }
        for (MapPrimitive *p : {static_cast<MapPrimitive *>(inner), static_cast<MapPrimitive *>(member)})
            p->setGroupId(group->id());
        group->setChildIds({inner->id(), member->id()});
        project.updateOrder();
        project.currentPrimitive = project.drawOrder.first();
    }
};

void BM_PrimitivesCommands(benchmark::State &state)
{
    const Mix &m = primitivesMix();
    const OSCParser parser;
    OSCDispatcher dispatcher;
    PrimitivesScene scene;
    PrimitivesOSCListener listener(&scene.context);
    for (const char *prefix : {"/orbel/slice", "/orbel/group", "/orbel/element", "/orbel/sensor"})
        dispatcher.addListener(QString::fromLatin1(prefix), &listener);
    OSCDatagram parsed;
    for (auto _ : state) {
        for (const QByteArray &datagram : m.datagrams) {
            if (parser.parse(datagram, datagram.size(), parsed))
                dispatcher.dispatch(parsed);
        }
        QCoreApplication::sendPostedEvents();
    }
    dispatcher.removeListener(&listener);
    state.SetItemsProcessed(state.iterations() * m.messages);
}
BENCHMARK(BM_PrimitivesCommands);

// liblo has no public bundle parser: the elements are walked here and each
// message deserialised, its path read as a dispatcher would.
int libloParse(char *data, qint64 size)
{
    if (size >= 16 && std::memcmp(data, "#bundle", 8) == 0) {
        int parsed = 0;
        for (qint64 at = 16; at + 4 <= size;) {
            const qint32 length = qFromBigEndian<qint32>(data + at);
            at += 4;
            if (length < 0 || length > size - at)
                return parsed;
            parsed += libloParse(data + at, length);
            at += length;
        }
        return parsed;
    }
    int result = 0;
    lo_message message = lo_message_deserialise(data, size_t(size), &result);
    if (!message)
        return 0;
    benchmark::DoNotOptimize(lo_get_path(data, ssize_t(size)));
    benchmark::DoNotOptimize(lo_message_get_argv(message));
    lo_message_free(message);
    return 1;
}

void BM_LibloDeserialise(benchmark::State &state)
{
    const Mix &m = mix();
    std::vector<QByteArray> copies = m.datagrams; // liblo takes non-const data
    int parsed = 0;
    for (auto _ : state) {
        for (QByteArray &datagram : copies)
            parsed += libloParse(datagram.data(), datagram.size());
    }
    if (parsed != int(state.iterations()) * m.messages)
        state.SkipWithError("liblo did not parse every message of the mix");
    state.SetItemsProcessed(state.iterations() * m.messages);
}
BENCHMARK(BM_LibloDeserialise);

int libloFirstArgument(const char *, const char *types, lo_arg **argv, int argc, lo_message, void *)
{
    double value = 0;
    if (argc > 0) {
        switch (types[0]) {
        case 'f': value = argv[0]->f; break;
        case 'd': value = argv[0]->d; break;
        case 'i': value = argv[0]->i; break;
        case 'h': value = double(argv[0]->h); break;
        default: break;
        }
    }
    benchmark::DoNotOptimize(value);
    return 0;
}

// liblo's own parse and dispatch of the same datagrams. liblo matches whole
// paths, so each address of the mix gets a method; the server listens on a
// Unix socket that nothing writes to.
void BM_LibloParseAndDispatch(benchmark::State &state)
{
    const Mix &m = mix();
    std::vector<QByteArray> copies = m.datagrams;
    const QByteArray socketPath = QByteArrayLiteral("/tmp/bench_osc_") + QByteArray::number(qint64(getpid()));
    lo_server server = lo_server_new_with_proto(socketPath.constData(), LO_UNIX, nullptr);
    if (!server) {
        state.SkipWithError("liblo could not open its server");
        return;
    }
    for (const char *path : {"/orbel/slice1/opacity", "/orbel/slice2/input/topleft/x", "/orbel/element3/lock",
                             "/orbel/playlist1/play", "/orbel/playlist1/item2/name", "/orbel/qml/sketch/speed",
                             "/orbel/slice1/output/topleft/x", "/orbel/slice1/output/topleft/y",
                             "/orbel/slice1/output/topright/x", "/orbel/slice1/output/topright/y",
                             "/orbel/playlist1/volume", "/orbel/group1/lock", "/orbel/sensor2/input/bottomleft/y"})
        lo_server_add_method(server, path, nullptr, libloFirstArgument, nullptr);
    for (auto _ : state) {
        for (QByteArray &datagram : copies)
            lo_server_dispatch_data(server, datagram.data(), size_t(datagram.size()));
    }
    lo_server_free(server);
    unlink(socketPath.constData());
    state.SetItemsProcessed(state.iterations() * m.messages);
}
BENCHMARK(BM_LibloParseAndDispatch);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The mixes hold messages that the editor refuses or that no command
    // takes, each told in a log line the editor's log writes five a second
    // at most: the figures are of parsing and dispatch, not of a console.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
