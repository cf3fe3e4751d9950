// What sharing one 1920 x 1080 frame with another program costs: the sender
// copies a GL texture into its shared frame (read back, rows turned
// top-down) and the receiver copies the shared frame into a GL texture,
// each under the frame's semaphore, with the sender-list lookup the
// receiver makes every frame. Beside them the baseline: one memcpy of the
// frame's 8 MB. Both halves run in this process; the shared memory is the
// same that two programs would map. Wall-clock time: the software
// rasteriser (llvmpipe under xvfb-run) works on threads of its own.
#include "textureshare/textureshareregistry.h"
#include "textureshare/texturesharereceiver.h"
#include "textureshare/texturesharesender.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr quint32 Width = 1920;
constexpr quint32 Height = 1080;
constexpr size_t FrameBytes = size_t(Width) * Height * 4;
const QString SenderName = QStringLiteral("bench frame");

GLuint makeTexture(bool filled)
{
    std::vector<uchar> pixels(FrameBytes);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uchar(i * 7);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 filled ? pixels.data() : nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void BM_MemcpyFrame(benchmark::State &state)
{
    std::vector<uchar> from(FrameBytes, 1);
    std::vector<uchar> to(FrameBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FrameBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(FrameBytes));
}

void BM_SendTexture(benchmark::State &state)
{
    const bool invert = state.range(0) != 0;
    const GLuint texture = makeTexture(true);
    TextureShareSender sender;
    if (!sender.initSender(SenderName, Width, Height)) {
        state.SkipWithError("the sender could not be announced");
        return;
    }
    for (auto _ : state) {
        if (!sender.sendTexture(texture, GL_TEXTURE_2D, Width, Height, invert))
            state.SkipWithError("a frame could not be sent");
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(FrameBytes));
    state.SetLabel(invert ? "rows turned top-down" : "rows as they lie");
    glDeleteTextures(1, &texture);
}

void BM_ReceiveTexture(benchmark::State &state)
{
    const GLuint source = makeTexture(true);
    const GLuint target = makeTexture(false);
    TextureShareSender sender;
    if (!sender.initSender(SenderName, Width, Height) || !sender.sendTexture(source, GL_TEXTURE_2D, Width, Height)) {
        state.SkipWithError("no frame to receive");
        return;
    }
    TextureShareReceiver receiver;
    quint32 width = 0;
    quint32 height = 0;
    receiver.initReceiver(SenderName, width, height);
    for (auto _ : state) {
        if (!receiver.receiveTexture(SenderName, target, GL_TEXTURE_2D, width, height))
            state.SkipWithError("a frame could not be received");
        glFinish();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(FrameBytes));
    glDeleteTextures(1, &source);
    glDeleteTextures(1, &target);
}

// The part of every received frame that is no copy: finding the sender.
void BM_FindSender(benchmark::State &state)
{
    TextureShareSender sender;
    sender.initSender(SenderName, Width, Height);
    TextureShareRegistry registry;
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.find(SenderName));
}

} // namespace

BENCHMARK(BM_MemcpyFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendTexture)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveTexture)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindSender)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    TextureShareRegistry::setNamespace(QStringLiteral("orbelbench-%1").arg(QCoreApplication::applicationPid()));

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext gl;
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    gl.setFormat(format);
    if (!gl.create() || !gl.makeCurrent(&surface)) {
        fprintf(stderr, "bench_textureshare needs a GL context: run it under xvfb-run\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
