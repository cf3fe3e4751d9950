// What pixel mapping adds to a frame: the GPU sampling of 1, 10 and 100
// matrix sensors of 64 points (8 x 8, average box of size 3) from a
// 1920 x 1080 frame, one pass and one synchronous read-back per sensor; beside
// it the baselines of one glReadPixels of as many pixels from the same frame
// and of one plain draw with its read-back per sensor (the floor of a pass).
// Then one pass of the pixel sender over the same sensors, each bound to a
// 64-LED element of a controller that builds 3 channel bytes per LED, beside
// a memcpy of the same number of colour bytes. Sampling times are the
// process's CPU time (llvmpipe under xvfb-run rasterises on threads of its
// own).
#include "orbelresources.h"
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelsenderthread.h"
#include "primitives/matrixsensor.h"
#include "project.h"
#include "utils/glloader.h"
#include "utils/workcontext.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const QSize frameSize(1920, 1080);
constexpr int PointsPerSensor = 64;

// A frame of seeded noise, as a rendered project would leave it.
std::unique_ptr<QOpenGLFramebufferObject> noiseFrame()
{
    auto frame = std::make_unique<QOpenGLFramebufferObject>(frameSize, QOpenGLFramebufferObject::NoAttachment,
                                                            GLenum(GL_TEXTURE_2D));
    std::vector<quint32> pixels(size_t(frameSize.width() * frameSize.height()));
    QRandomGenerator random(5);
    for (quint32 &p : pixels)
        p = random.generate();
    glBindTexture(GL_TEXTURE_2D, frame->texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frameSize.width(), frameSize.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return frame;
}

// A device that turns every LED into three channel bytes, as a DMX fixture
// of RGB pixels does.
class ChannelController : public PixelDeviceController
{
public:
    explicit ChannelController(WorkContext *context)
        : PixelDeviceController(context)
    {
        m_type = DMXType;
        channels.resize(3 * PointsPerSensor);
    }
    void sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element) override
    {
        const int leds = qMin(element.pixels.size(), element.pixelCount);
        for (int i = 0; i < leds; ++i) {
            const QRgb c = element.ledColour(colours, i);
            channels[3 * i] = uchar(qRed(c));
            channels[3 * i + 1] = uchar(qGreen(c));
            channels[3 * i + 2] = uchar(qBlue(c));
        }
        benchmark::DoNotOptimize(channels.data());
    }
    QWidget *initUI() override { return nullptr; }
    void highlight(const PixelMappingElement &, int) override {}
    void blackElement(const PixelMappingElement &) override {}

    std::vector<uchar> channels;
};

// n matrix sensors of 8 x 8 over the frame, one record each.
struct Sensors
{
    explicit Sensors(int n)
        : project(&context, QString())
        , controller(&context)
    {
        context.project = &project;
        project.targetSize = frameSize;
        QRandomGenerator random(9);
        for (int i = 0; i < n; ++i) {
            auto *sensor = new MatrixSensor(&context);
            const double x = random.bounded(0.8);
            const double y = random.bounded(0.8);
            sensor->setOutputCorners(QPointF(x, y + 0.2), QPointF(x + 0.2, y + 0.2), QPointF(x + 0.2, y),
                                     QPointF(x, y));
            sensor->updateGeometry();
            project.primitives.insert(sensor->id(), sensor);
            auto *record = new PixelMapping(sensor->id(), false);
            record->initGLresources();
            PixelMappingElement element;
            element.controller = &controller;
            element.index = i;
            element.pixelCount = PointsPerSensor;
            for (int p = 0; p < PointsPerSensor; ++p)
                element.pixels << p;
            record->storeBinding(element);
            records.insert(sensor->id(), record);
        }
    }
    ~Sensors()
    {
        qDeleteAll(records);
        qDeleteAll(project.primitives);
        project.primitives.clear();
    }

    void sample(QOpenGLFramebufferObject *frame)
    {
        for (PixelMapping *record : qAsConst(records))
            record->sampleLocked(&context, frame);
    }

    WorkContext context;
    Project project;
    ChannelController controller;
    QHash<int, PixelMapping *> records;
};

void BM_SampleSensors(benchmark::State &state)
{
    const auto frame = noiseFrame();
    Sensors sensors(int(state.range(0)));
    sensors.sample(frame.get());
    for (auto _ : state)
        sensors.sample(frame.get());
    state.counters["sensors"] = double(state.range(0));
    state.counters["points"] = double(state.range(0) * PointsPerSensor);
}

void BM_ReadPixelsBaseline(benchmark::State &state)
{
    const auto frame = noiseFrame();
    const int width = PointsPerSensor;
    const int rows = int(state.range(0));
    std::vector<quint32> pixels(size_t(width * rows));
    frame->bind();
    for (auto _ : state) {
        glReadPixels(0, 0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    frame->release();
    state.counters["sensors"] = double(state.range(0));
    state.counters["points"] = double(width * rows);
}

// The floor of one pass per sensor: a plain quad into a 64 x 1 framebuffer
// and its synchronous read-back, once per sensor, without any sampling.
void BM_DrawReadBaseline(benchmark::State &state)
{
    QOpenGLFramebufferObject target(QSize(PointsPerSensor, 1));
    std::vector<quint32> pixels(PointsPerSensor);
    const int sensors = int(state.range(0));
    for (auto _ : state) {
        target.bind();
        for (int i = 0; i < sensors; ++i) {
            glViewport(0, 0, PointsPerSensor, 1);
            glBegin(GL_QUADS);
            glVertex2f(-1, -1);
            glVertex2f(1, -1);
            glVertex2f(1, 1);
            glVertex2f(-1, 1);
            glEnd();
            glReadPixels(0, 0, PointsPerSensor, 1, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
            benchmark::DoNotOptimize(pixels.data());
        }
        target.release();
    }
    state.counters["sensors"] = double(sensors);
}

void BM_SenderPass(benchmark::State &state)
{
    const auto frame = noiseFrame();
    Sensors sensors(int(state.range(0)));
    sensors.sample(frame.get());
    PixelSenderThread sender(sensors.records);
    for (auto _ : state)
        sender.sendOnce();
    state.counters["sensors"] = double(state.range(0));
}

void BM_MemcpyBaseline(benchmark::State &state)
{
    const size_t bytes = size_t(state.range(0)) * PointsPerSensor * sizeof(QRgb);
    std::vector<uchar> from(bytes, 7);
    std::vector<uchar> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["sensors"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_SampleSensors)->Arg(1)->Arg(10)->Arg(100)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPixelsBaseline)->Arg(1)->Arg(10)->Arg(100)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawReadBaseline)->Arg(1)->Arg(10)->Arg(100)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SenderPass)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyBaseline)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    initOrbelResources();

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext gl;
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    gl.setFormat(format);
    if (!gl.create() || !gl.makeCurrent(&surface)) {
        fprintf(stderr, "bench_pixelmapping needs a GL context: run it under xvfb-run\n");
        return 1;
    }
    loadGLFunctions(false);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
