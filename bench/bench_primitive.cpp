/*
 * Times one slice's full rebuild at mesh qualities 0, 1 and 2, first with no GL context and then
 * on an offscreen compatibility-profile context where the vertex buffers are also uploaded. Scene
 * wires a project into the context and builds a four-cornered primitive. rebuild sets the quality
 * once, then repeats invalidate, updateGeometry and updateMeshBuffers. Each benchmark calls
 * initMeshIndices before building its Scene: with false when there is no GL, and with true once a
 * context is current.
 */
#include "primitives/mapprimitive.h"
#include "project.h"
#include "utils/glloader.h"
#include "utils/workcontext.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <benchmark/benchmark.h>

#include <memory>

// Every edit of a slice's corners ends in one full rebuild of its geometry
// at the next paint: edges, grid, chain, outline, vertex array and (with GL)
// the upload. Its cost at each mesh quality bounds how smoothly a corner
// drag can follow the pointer.

namespace {

class BenchPrimitive : public MapPrimitive
{
public:
    using MapPrimitive::MapPrimitive;
    void save(QDataStream &) override {}
};

struct Scene
{
    Scene()
    {
        context.project = &project;
        primitive = std::make_unique<BenchPrimitive>(&context, 4);
        primitive->setOutputPolygon(QPolygonF(QVector<QPointF>{{0.05, 0.9}, {0.95, 0.97}, {0.9, 0.1}, {0.1, 0.03}}));
        primitive->setInputPolygon(QPolygonF(QVector<QPointF>{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    }

    WorkContext context;
    // Members are built in declaration order, so context already exists when the project is given
    // its address.
    Project project{&context, QString()};
    std::unique_ptr<BenchPrimitive> primitive;
};

void rebuild(benchmark::State &state, Scene &scene)
{
    BenchPrimitive &p = *scene.primitive;
    p.setMeshQuality(int(state.range(0)));
    p.meshQualityChanged(true);
    MeshBufferInfo info;
    for (auto _ : state) {
        p.invalidate();
        p.updateGeometry();
        p.updateMeshBuffers(info, false, false);
        benchmark::DoNotOptimize(info);
    }
    // The count assumes 16 bytes per vertex and uses the last iteration's buffer info: 1,600 bytes
    // report 100 vertices.
    state.counters["vertices"] = double(info.vertexBytes / 16);
}

} // namespace

static void BM_PrimitiveRebuild(benchmark::State &state)
{
    MapPrimitive::initMeshIndices(false);
    Scene scene;
    rebuild(state, scene);
}
BENCHMARK(BM_PrimitiveRebuild)->Arg(0)->Arg(1)->Arg(2);

static void BM_PrimitiveRebuildWithUpload(benchmark::State &state)
{
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext gl;
    gl.setFormat(format);
    if (!gl.create() || !gl.makeCurrent(&surface)) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
    {
        Scene scene;
        rebuild(state, scene);
    }
    gl.doneCurrent();
}
BENCHMARK(BM_PrimitiveRebuildWithUpload)->Arg(0)->Arg(1)->Arg(2);

int main(int argc, char **argv)
{
    // Qt reads this attribute only if it is set before QGuiApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
