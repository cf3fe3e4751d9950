// One slice's geometry update (edges, chain update, grid, chain apply,
// outline) with auto perspective at each mesh quality, with perspective and
// an active warp at High, and with perspective, curved spline edges and a
// warp at High: what a dirty slice costs a canvas paint. The bilinear grid
// alone at High is the baseline the processors add to.
//
// BM_GeometryUpdate marks the slice dirty without changing it (a colour step
// or a source change does that); BM_GeometryEdit moves a corner between two
// places before each update, as a corner drag does, so nothing computed for
// the previous shape can be reused.
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/splineedgefx.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class BenchSlice : public MapPrimitive
{
public:
    BenchSlice(WorkContext *context)
        : MapPrimitive(context, 4)
    {
        category = CategorySlice;
    }
    void save(QDataStream &) override {}
};

struct Scene
{
    enum Processors { BilinearOnly, Perspective, PerspectiveAndWarp, PerspectiveSplineAndWarp };

    Scene(int quality, int processors)
        : project(&context, QString())
    {
        context.project = &project;
        slice = std::make_unique<BenchSlice>(&context);
        slice->setOutputPolygon(shapes[0]);
        slice->setMeshQuality(quality);
        add(PerspectiveCorrector::TypeId);
        slice->chain.processorByName(PerspectiveCorrector::TypeId)->parameters[0]->setValue(processors != BilinearOnly);
        if (processors == PerspectiveAndWarp || processors == PerspectiveSplineAndWarp) {
            add(WarpProcessor::TypeId);
            auto *w = static_cast<WarpProcessor *>(slice->chain.processorByName(WarpProcessor::TypeId));
            w->matrix->currentGrid().fill(0.001f, -0.002f);
            w->matrix->markCurrentLevelEdited();
        }
        slice->bindChain();
        if (processors == PerspectiveSplineAndWarp) {
            // Added to a built slice, as the bezier slice tool does; one
            // corner's handle pulled out bends the top edge.
            slice->updateGeometry();
            add(SplineEdgeFx::TypeId);
            slice->bindChain();
            auto *spline = static_cast<SplineEdgeFx *>(slice->chain.processorByName(SplineEdgeFx::TypeId));
            spline->touched[0]->setValue(true);
            spline->handles[1]->setValue(0.15);
        }
    }

    void add(const QString &typeId)
    {
        Processor *p = Computer::createProcessor(typeId);
        slice->chain.processors.insert(typeId, p);
        slice->chain.updateOrder();
    }

    // The keystoned quad, and the same with its right bottom corner nudged.
    const QPolygonF shapes[2] = {
        QPolygonF(QVector<QPointF>{{0.2, 0.85}, {0.8, 0.9}, {0.95, 0.1}, {0.05, 0.15}}),
        QPolygonF(QVector<QPointF>{{0.2, 0.85}, {0.8, 0.9}, {0.949, 0.101}, {0.05, 0.15}}),
    };
    WorkContext context;
    Project project;
    std::unique_ptr<BenchSlice> slice;
};

void BM_GeometryUpdate(benchmark::State &state)
{
    Scene scene(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        scene.slice->invalidate();
        benchmark::DoNotOptimize(scene.slice->updateGeometry());
        benchmark::ClobberMemory();
    }
    const int side = meshSegments(int(state.range(0))) + 1;
    state.counters["points"] = side * side;
}

void BM_GeometryEdit(benchmark::State &state)
{
    Scene scene(int(state.range(0)), int(state.range(1)));
    int step = 0;
    for (auto _ : state) {
        scene.slice->setOutputPolygon(scene.shapes[++step % 2]);
        scene.slice->invalidate();
        benchmark::DoNotOptimize(scene.slice->updateGeometry());
        benchmark::ClobberMemory();
    }
    const int side = meshSegments(int(state.range(0))) + 1;
    state.counters["points"] = side * side;
}

} // namespace

// Arguments: mesh quality (0 Low, 1 Middle, 2 High); processors (0 none,
// 1 perspective, 2 perspective and warp, 3 perspective, spline edges and warp).
BENCHMARK(BM_GeometryUpdate)
    ->ArgNames({"quality", "processors"})
    ->Args({0, Scene::Perspective})
    ->Args({1, Scene::Perspective})
    ->Args({2, Scene::Perspective})
    ->Args({2, Scene::PerspectiveAndWarp})
    ->Args({2, Scene::PerspectiveSplineAndWarp})
    ->Args({2, Scene::BilinearOnly})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeometryEdit)
    ->ArgNames({"quality", "processors"})
    ->Args({2, Scene::Perspective})
    ->Args({2, Scene::PerspectiveAndWarp})
    ->Args({2, Scene::PerspectiveSplineAndWarp})
    ->Args({2, Scene::BilinearOnly})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new SplineEdgeFx);
    Computer::registerProcessor(new WarpProcessor);
    SplineEdgeFx::initBernsteinTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
