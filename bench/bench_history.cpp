// The cost of one undo point as the history grows: with the current snapshot
// kept, it must not depend on how many entries lie behind it.
#include "history.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <cstring>
#include <malloc.h>

namespace {

constexpr int snapshotBytes = 1 << 20;

// A project body of 1 MB: records of a few numbers and a name, like primitive
// records, so that it compresses as the real thing does.
QByteArray makeSnapshot()
{
    QByteArray body(snapshotBytes, '\0');
    quint32 seed = 12345;
    for (int offset = 0; offset + 64 <= snapshotBytes; offset += 64) {
        for (int f = 0; f < 8; ++f) {
            seed = seed * 1664525u + 1013904223u;
            const float value = float(seed >> 8) / float(1 << 24);
            std::memcpy(body.data() + offset + 4 * f, &value, sizeof value);
        }
        std::memcpy(body.data() + offset + 40, "Slice", 5);
    }
    return body;
}

// One small edit: a corner moved, 8 bytes at a place that wanders.
void edit(QByteArray &body, int step)
{
    const int offset = int((qint64(step) * 4099 * 64) % (snapshotBytes - 64));
    const float value = float(step) * 0.001f;
    std::memcpy(body.data() + offset, &value, sizeof value);
    std::memcpy(body.data() + offset + 4, &value, sizeof value);
}

void BM_AddUndoPoint(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    qint64 now = 1000000;
    HistoryStack history;
    history.setClock([&now] { return now; });

    QByteArray body = makeSnapshot();
    const int depth = int(state.range(0));
    int step = 0;
    for (int i = 0; i < depth; ++i) {
        edit(body, ++step);
        now += 1000;
        history.addState(body);
    }

    for (auto _ : state) {
        edit(body, ++step);
        now += 1000;
        history.addState(body);

        // Keep the depth: step back so that the next point replaces this one.
        state.PauseTiming();
        history.undo();
        state.ResumeTiming();
    }
    state.counters["entries"] = history.count();
    state.SetBytesProcessed(state.iterations() * snapshotBytes);
}

} // namespace

BENCHMARK(BM_AddUndoPoint)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Keep freed 1 MB blocks in the heap: by default glibc hands them back to
    // the system while the heap is small, and a short history then pays for
    // fresh pages that a long one, or the editor's big heap, does not. The
    // figures are to compare history depths, not heap sizes.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
