// The agent link's costs. The data channel: one transfer of 10 KB, 1 MB
// and 10 MB from a writer to a reader through the shared segments, chunk by
// chunk with the two sides taking turns (both sides in this process, on
// their own threads, through the same shared memory two programs map);
// beside it the baseline, one memcpy of the same bytes. The render-data
// packet: packRenderData over 1, 16 and 64 slices (no GL: geometry, records
// and blobs); beside it the baseline, copying the slices' vertex arrays.
#include "destinations/agentdestination.h"
#include "external/datastreamsupport.h"
#include "primitives/area.h"
#include "processors/editorprocessors.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QWaitCondition>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each call gives a new key from the process id and a running counter, so every benchmark run and
// every PackScene gets its own shared segments and runs in one process, or two processes at once,
// do not share a channel.
QString channelKey()
{
    static int counter = 0;
    return QStringLiteral("bench%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

void BM_MemcpyTransfer(benchmark::State &state)
{
    const size_t size = size_t(state.range(0));
    std::vector<char> from(size, 1);
    std::vector<char> to(size, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
    }
    // Bytes per iteration times iterations, so the report shows throughput beside the data
    // channel's.
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(size));
}
BENCHMARK(BM_MemcpyTransfer)->Arg(10 * 1024)->Arg(1024 * 1024)->Arg(10 * 1024 * 1024)->UseRealTime();

void BM_DataChannelTransfer(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QString key = channelKey();
    // The reader is made and started before the writer with the same key exists.
    DataStreamSupport reader(key);
    QMutex mutex;
    QWaitCondition arrived;
    int received = 0;
    // A direct connection runs the lambda on the emitting thread, so arrivals are counted without
    // an event loop; the mutex guards the counter shared with the benchmark thread.
    QObject::connect(
        &reader, &DataStreamSupport::recievedData, &reader,
        [&](const QByteArray &) {
            QMutexLocker lock(&mutex);
            ++received;
            arrived.wakeAll();
        },
        Qt::DirectConnection);
    reader.startReceiving();
    DataStreamSupport writer(key);
    writer.startSending();
    const QByteArray data(size, 'x');
    for (auto _ : state) {
        // The lock is held for the whole iteration; wait() releases it while sleeping so the
        // callback can take it and count the arrival.
        QMutexLocker lock(&mutex);
        const int before = received;
        // Nothing here signals when the previous send has finished, so the writer is polled every
        // millisecond until it can send again.
        while (!writer.sendDone())
            arrived.wait(&mutex, 1);
        writer.send(data);
        // The 1000 ms timeout only bounds each wait; the loop goes on until the callback has
        // counted one more packet.
        while (received == before)
            arrived.wait(&mutex, 1000);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * size);
}
BENCHMARK(BM_DataChannelTransfer)->Arg(10 * 1024)->Arg(1024 * 1024)->Arg(10 * 1024 * 1024)->UseRealTime();

struct PackScene
{
    // Lays the slices out in rows of eight cells of 1/8 side; slice 9 gets x = 1/8 and y = 1/8.
    explicit PackScene(int slices)
    {
        context.agentKey = channelKey();
        project = std::make_unique<Project>(&context, context.agentKey);
        project->autosaveEnabled = false;
        context.project = project.get();
        factory = std::make_unique<SourcesFactory>(&context, nullptr);
        context.sources = factory.get();
        factory->createDefaultSource();
        MapPrimitive::initMeshIndices(false);
        QList<MapPrimitive *> list;
        for (int i = 0; i < slices; ++i) {
            auto *slice = new Area(&context, 4);
            const double x = double(i % 8) / 8;
            const double y = double(i / 8) / 8;
            slice->setOutputCorners({x, y + 0.125}, {x + 0.125, y + 0.125}, {x + 0.125, y}, {x, y});
            list.append(slice);
        }
        project->addPrimitives(list);
        for (MapPrimitive *slice : project->slices(false))
            slice->updateGeometry();
        output = std::make_unique<AgentDestination>(&context, true);
        output->initializeGL(nullptr);
    }
    // Torn down in reverse of what depends on what: the output before the project, the project
    // before the sources factory, and each context pointer cleared once its object is gone.
    ~PackScene()
    {
        output.reset();
        project.reset();
        context.project = nullptr;
        factory.reset();
        context.sources = nullptr;
    }

    WorkContext context;
    std::unique_ptr<Project> project;
    std::unique_ptr<SourcesFactory> factory;
    std::unique_ptr<AgentDestination> output;
};

void BM_PackRenderData(benchmark::State &state)
{
    PackScene scene(int(state.range(0)));
    QByteArray packet;
    for (auto _ : state) {
        scene.output->packRenderData(packet);
        benchmark::DoNotOptimize(packet.data());
    }
    // Reports the size of the last packet built.
    state.counters["packet_bytes"] = packet.size();
}
BENCHMARK(BM_PackRenderData)->Arg(1)->Arg(16)->Arg(64);

void BM_CopyVertexArrays(benchmark::State &state)
{
    PackScene scene(int(state.range(0)));
    QByteArray copy;
    for (auto _ : state) {
        copy.resize(0);
        for (MapPrimitive *slice : scene.project->slices(false))
            copy.append(slice->vertexBytes());
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["bytes"] = copy.size();
}
BENCHMARK(BM_CopyVertexArrays)->Arg(1)->Arg(16)->Arg(64);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen only when no platform is set, so the benchmark runs without a display; the
    // processors and Bernstein table are set up before any scene is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
