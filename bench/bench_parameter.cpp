#include "processors/parameter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Parameter changes sit on every slider drag and every OSC message: the cost
// of one notified change (callback plus signal to one listener) bounds how
// many edits a frame can absorb.
static void BM_ParameterNotifiedChange(benchmark::State &state)
{
    int calls = 0;
    Parameter p(QStringLiteral("Opacity"), [&calls](const QVariant &) { ++calls; });
    int heard = 0;
    QObject::connect(&p, &Parameter::valueChange, [&heard] { ++heard; });
    double x = 0.0;
    for (auto _ : state) {
        x += 1.0;
        p.setValue(x);
    }
    benchmark::DoNotOptimize(calls + heard);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterNotifiedChange);

static void BM_ParameterUnchangedValue(benchmark::State &state)
{
    Parameter p(QStringLiteral("Opacity"), [](const QVariant &) {});
    p.setValue(0.5);
    for (auto _ : state)
        p.setValue(0.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterUnchangedValue);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
