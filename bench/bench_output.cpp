// What one frame to the display output costs: the output window's paint
// (the master render into its framebuffer, the blit over the window and the
// buffer swap) of 1, 16 and 64 slices at 1920 x 1080, on a full-screen
// output window of 1920 x 1080. Beside it the baseline measured in the same
// run: the master render alone into a framebuffer of the same size, with
// the same flags (the output overlay of a new project included). Each
// frame ends with glFinish; the time is the process's CPU time, since the
// software rasteriser (llvmpipe under xvfb-run) works on threads of its own.
#include "renderscene.h"

#include "orbelresources.h"
#include "processors/perspectivecorrector.h"
#include "screenwindow.h"
#include "utils/glloader.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWindow>

#include <benchmark/benchmark.h>

namespace {

using benchscene::frameSize;
using benchscene::RenderScene;

QWindow *canvasWindow = nullptr;
QOpenGLContext *canvasContext = nullptr;

// The scene with an output window full screen over the frame, as the
// display output shows it.
struct DisplayScene : RenderScene
{
    explicit DisplayScene(int n) : RenderScene(n)
    {
        context.canvasWindow = canvasWindow;
        context.masterRender = master.get();
        context.glReady = true;
        project.showInfo = false;
        window = std::make_unique<ScreenWindow>(&context, QGuiApplication::primaryScreen(), canvasContext);
        window->place(QRect(QPoint(0, 0), frameSize));
        // The swap reaches the screen only once the window is exposed.
        QDeadlineTimer deadline(30000);
        while (!window->isExposed() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    ~DisplayScene()
    {
        window.reset();
        canvasContext->makeCurrent(canvasWindow);
    }

    void displayFrame()
    {
        window->updateScene();
        window->glContext()->makeCurrent(window.get());
        glFinish();
        canvasContext->makeCurrent(canvasWindow);
    }

    std::unique_ptr<ScreenWindow> window;
};

void BM_DisplayOutputFrame(benchmark::State &state)
{
    DisplayScene scene(int(state.range(0)));
    scene.displayFrame();
    for (auto _ : state)
        scene.displayFrame();
    state.counters["slices"] = double(state.range(0));
    state.counters["frames"] = double(scene.window->frameCount());
}

void BM_MasterRenderAlone(benchmark::State &state)
{
    RenderScene scene(int(state.range(0)));
    scene.project.showInfo = false;
    const auto frame = [&scene] {
        scene.target.bind();
        scene.master->render(frameSize, scene.target.handle(), 0);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    state.counters["slices"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_DisplayOutputFrame)->Arg(1)->Arg(16)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MasterRenderAlone)->Arg(1)->Arg(16)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    initOrbelResources();
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new WarpProcessor);

    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapInterval(0);
    window.setFormat(format);
    window.create();
    QOpenGLContext gl;
    gl.setFormat(format);
    if (!gl.create() || !gl.makeCurrent(&window)) {
        fprintf(stderr, "bench_output needs a GL context: run it under xvfb-run\n");
        return 1;
    }
    canvasWindow = &window;
    canvasContext = &gl;
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
