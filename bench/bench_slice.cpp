// What one slice costs the canvas paint: a geometry rebuild with the
// perspective corrector on, per mesh quality; an unchanged frame, which only
// refreshes the render state; and one colour-parameter step, alone and with
// the rebuild that it asks the next paint for.
//
// Runs with a GL context when one can be made (under xvfb-run), so that the
// vertex buffer upload is counted as in the editor; otherwise headless, with
// the vertex arrays built but not uploaded.
//
// BM_SliceMemory reports the heap bytes one drawn slice holds (malloc's own
// count around making 64 of them, GL buffers included where the driver keeps
// them in process memory, as Mesa's software driver does).
#include "editorscene.h"
#include "primitives/area.h"
#include "processors/editorprocessors.h"
#include "processors/parameter.h"
#include "processors/splineedgefx.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "utils/glloader.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

// The editor's objects around one slice, torn down slice first.
struct SliceScene : EditorScene
{
    explicit SliceScene(int quality)
    {
        slice = std::make_unique<Area>(&context, 4);
        slice->setMeshQuality(quality);
        slice->meshQualityChanged(true);
        // A keystoned quad, so that the corrector has real work.
        slice->setOutputCorners(QPointF(0.1, 0.9), QPointF(0.8, 0.95), QPointF(0.95, 0.05), QPointF(0.05, 0.2));
        slice->setAutoPerspective(true);
        slice->updateGeometry();
    }

    // Goes before the scene's factory.
    std::unique_ptr<Area> slice;
};

bool withGL = false;

void setQualityLabel(benchmark::State &state)
{
    static const char *const names[] = {"Low", "Middle", "High"};
    state.SetLabel(std::string(names[state.range(0)]) + (withGL ? ", GL" : ", headless"));
}

void BM_GeometryRebuild(benchmark::State &state)
{
    SliceScene scene(int(state.range(0)));
    for (auto _ : state) {
        scene.slice->invalidate();
        benchmark::DoNotOptimize(scene.slice->updateGeometry());
    }
    setQualityLabel(state);
}

void BM_UnchangedFrame(benchmark::State &state)
{
    SliceScene scene(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.slice->updateGeometry());
    setQualityLabel(state);
}

// The step alone: the callback writes the descriptor and marks the slice.
void BM_ColorStep(benchmark::State &state)
{
    SliceScene scene(1);
    Parameter *contrast = scene.slice->contrast;
    int step = 0;
    for (auto _ : state)
        contrast->setValue(0.25 + 0.5 * double(++step % 100) / 100.0);
    benchmark::DoNotOptimize(scene.slice->renderDescriptor.contrast);
}

// The step and the paint after it, which rebuilds the whole geometry.
void BM_ColorStepAndPaint(benchmark::State &state)
{
    SliceScene scene(int(state.range(0)));
    Parameter *contrast = scene.slice->contrast;
    int step = 0;
    for (auto _ : state) {
        contrast->setValue(0.25 + 0.5 * double(++step % 100) / 100.0);
        benchmark::DoNotOptimize(scene.slice->updateGeometry());
    }
    setQualityLabel(state);
}

// A drawn slice at the given quality; with all processors, also curved edges
// and a warp, added as the tools add them.
std::unique_ptr<Area> drawnSlice(EditorScene &scene, int quality, bool allProcessors)
{
    auto slice = std::make_unique<Area>(&scene.context, 4);
    slice->setMeshQuality(quality);
    slice->meshQualityChanged(true);
    slice->setOutputCorners(QPointF(0.1, 0.9), QPointF(0.8, 0.95), QPointF(0.95, 0.05), QPointF(0.05, 0.2));
    slice->setAutoPerspective(true);
    slice->updateGeometry();
    if (allProcessors) {
        for (const QString &typeId : {SplineEdgeFx::TypeId, WarpProcessor::TypeId}) {
            Processor *p = Computer::createProcessor(typeId);
            slice->chain.processors.insert(typeId, p);
        }
        slice->chain.updateOrder();
        slice->bindChain();
        auto *spline = static_cast<SplineEdgeFx *>(slice->chain.processorByName(SplineEdgeFx::TypeId));
        spline->touched[0]->setValue(true);
        spline->handles[1]->setValue(0.15);
        auto *warp = static_cast<WarpProcessor *>(slice->chain.processorByName(WarpProcessor::TypeId));
        warp->matrix->currentGrid().fill(0.001f, -0.002f);
        warp->matrix->markCurrentLevelEdited();
        slice->invalidate();
        slice->updateGeometry();
    }
    return slice;
}

void BM_SliceMemory(benchmark::State &state)
{
    constexpr int Slices = 64;
    EditorScene scene;
    // The first slice makes the shared parts (default source, index buffers).
    const std::unique_ptr<Area> first = drawnSlice(scene, int(state.range(0)), state.range(1) != 0);
    double perSlice = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Area>> slices;
        slices.reserve(Slices);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < Slices; ++i)
            slices.push_back(drawnSlice(scene, int(state.range(0)), state.range(1) != 0));
        perSlice = (double(mallinfo2().uordblks) - double(before)) / Slices;
    }
    state.counters["bytes_per_slice"] = perSlice;
    static const char *const names[] = {"Low", "Middle", "High"};
    state.SetLabel(std::string(names[state.range(0)]) + (state.range(1) ? ", all processors" : ", perspective")
                   + (withGL ? ", GL" : ", headless"));
}

} // namespace

BENCHMARK(BM_SliceMemory)
    ->ArgNames({"quality", "all"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryRebuild)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorStepAndPaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext gl;
    withGL = gl.create() && gl.makeCurrent(&surface);
    // As the canvas does: without the table every upload fails, and a slice
    // whose upload failed asks for a rebuild at each paint.
    if (withGL)
        loadGLFunctions(false);
    MapPrimitive::initMeshIndices(withGL);
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
