// What one output frame of a project costs: the master render of 1, 16 and
// 64 slices at 1920 x 1080, each at High mesh quality with perspective, an
// active warp and an inverted vector mask (64 also without the masks), on
// solid colour sources. Beside
// it the baseline: the same number of textured triangles over the same
// frame in one plain draw call. Each frame ends with glFinish, and the time
// is the process's CPU time, since the software rasteriser (llvmpipe under
// xvfb-run) works on threads of its own.
#include "renderscene.h"

#include "orbelresources.h"
#include "processors/perspectivecorrector.h"
#include "utils/glloader.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using benchscene::frameSize;
using benchscene::HighSegments;
using benchscene::RenderScene;

// n slices' worth of High-quality triangles (64 x 64 cells, two triangles
// each) in one textured draw over the whole frame.
struct BaselineScene
{
    explicit BaselineScene(int n) : target(frameSize)
    {
        const int cells = int(std::ceil(std::sqrt(double(n) * HighSegments * HighSegments)));
        for (int r = 0; r < cells; ++r) {
            for (int c = 0; c < cells; ++c) {
                const float x0 = float(c) / cells, x1 = float(c + 1) / cells;
                const float y0 = float(r) / cells, y1 = float(r + 1) / cells;
                const float quad[6][4] = {{x0, y0, x0, y0}, {x1, y0, x1, y0}, {x1, y1, x1, y1},
                                          {x0, y0, x0, y0}, {x1, y1, x1, y1}, {x0, y1, x0, y1}};
                for (const auto &vertex : quad)
                    vertices.insert(vertices.end(), vertex, vertex + 4);
            }
        }
        triangles = int(vertices.size() / 12);
        glFunctions.glGenBuffers(1, &buffer);
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glFunctions.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(),
                                 GL_STATIC_DRAW);
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
        const QImage grey(64, 64, QImage::Format_RGBA8888);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.constBits());
    }

    ~BaselineScene()
    {
        glFunctions.glDeleteBuffers(1, &buffer);
        glDeleteTextures(1, &texture);
    }

    void frame()
    {
        target.bind();
        glViewport(0, 0, frameSize.width(), frameSize.height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexPointer(2, GL_FLOAT, 16, nullptr);
        glTexCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void *>(8));
        glDrawArrays(GL_TRIANGLES, 0, triangles * 3);
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }

    QOpenGLFramebufferObject target;
    std::vector<float> vertices;
    int triangles = 0;
    GLuint buffer = 0;
    GLuint texture = 0;
};

void measureMasterRender(benchmark::State &state, bool masked)
{
    RenderScene scene(int(state.range(0)), masked);
    scene.frame();
    for (auto _ : state)
        scene.frame();
    state.counters["slices"] = double(state.range(0));
    state.counters["triangles"] = double(state.range(0) * HighSegments * HighSegments * 2);
}

void BM_MasterRender(benchmark::State &state)
{
    measureMasterRender(state, true);
}

// The same slices without their masks.
void BM_MasterRenderUnmasked(benchmark::State &state)
{
    measureMasterRender(state, false);
}

void BM_PlainTriangles(benchmark::State &state)
{
    BaselineScene scene(int(state.range(0)));
    scene.frame();
    for (auto _ : state)
        scene.frame();
    state.counters["slices"] = double(state.range(0));
    state.counters["triangles"] = double(scene.triangles);
}

} // namespace

BENCHMARK(BM_MasterRender)->Arg(1)->Arg(16)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MasterRenderUnmasked)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTriangles)->Arg(1)->Arg(16)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    initOrbelResources();
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new WarpProcessor);

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext gl;
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    gl.setFormat(format);
    if (!gl.create() || !gl.makeCurrent(&surface)) {
        fprintf(stderr, "bench_render needs a GL context: run it under xvfb-run\n");
        return 1;
    }
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
