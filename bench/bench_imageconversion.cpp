// The image helper (ImageConversion) beside Qt's own calls on the same
// pictures, in the same run: the conversion a picture load makes for its
// texture (4000 x 3000 to premultiplied RGBA, which Qt spreads over its
// pool and the helper over threads of its own), conversions Qt does in one
// thread (handed to Qt whole), smooth scalings and a pixmap. Wall time and
// the CPU time of the whole process (every thread) are both reported.
#include "utils/imageconversion.h"

#include <QGuiApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

enum Who { ByHelper, ByQt };

// A photograph-like picture: smooth gradients with some noise, alpha too
// where the format has it.
QImage picture(const QSize &size, QImage::Format format)
{
    QImage argb(size, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(argb.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grain = int(random.bounded(16));
            row[x] = qRgba((x * 255 / size.width() + grain) & 0xff, (y * 255 / size.height() + grain) & 0xff,
                           ((x + y) / 8 + grain) & 0xff, 128 + ((x ^ y) & 0x7f));
        }
    }
    return ImageConversion::converted(argb, format);
}

void run(benchmark::State &state, const std::function<bool()> &work)
{
    state.SetLabel(state.range(0) == ByHelper ? "helper" : "Qt");
    for (auto _ : state) {
        if (!work()) {
            state.SkipWithError("no result");
            break;
        }
    }
}

void BM_PictureLoadConversion(benchmark::State &state)
{
    const QImage source = picture(QSize(4000, 3000), QImage::Format(state.range(1)));
    run(state, [&] {
        const QImage made = state.range(0) == ByHelper
            ? ImageConversion::converted(source, QImage::Format_RGBA8888_Premultiplied)
            : source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        benchmark::DoNotOptimize(made.constBits());
        return !made.isNull();
    });
}
// Pictures read from files come as ARGB32 (with alpha) or RGB32.
BENCHMARK(BM_PictureLoadConversion)
    ->ArgsProduct({ { ByHelper, ByQt }, { QImage::Format_ARGB32, QImage::Format_RGB32 } })
    ->ArgNames({ "who", "format" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_ConversionQtDoesWhole(benchmark::State &state)
{
    const QImage source = picture(QSize(1920, 1080), QImage::Format(state.range(1)));
    const QImage::Format target = QImage::Format(state.range(2));
    run(state, [&] {
        const QImage made =
            state.range(0) == ByHelper ? ImageConversion::converted(source, target) : source.convertToFormat(target);
        benchmark::DoNotOptimize(made.constBits());
        return !made.isNull();
    });
}
BENCHMARK(BM_ConversionQtDoesWhole)
    ->Args({ ByHelper, QImage::Format_ARGB32, QImage::Format_RGBA8888 })
    ->Args({ ByQt, QImage::Format_ARGB32, QImage::Format_RGBA8888 })
    ->Args({ ByHelper, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied })
    ->Args({ ByQt, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied })
    ->ArgNames({ "who", "from", "to" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_SmoothScaling(benchmark::State &state)
{
    const QImage source = picture(QSize(int(state.range(1)), int(state.range(2))), QImage::Format_RGB32);
    const QSize target(int(state.range(3)), int(state.range(4)));
    run(state, [&] {
        const QImage made = state.range(0) == ByHelper
            ? ImageConversion::smoothScaled(source, target)
            : source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(made.constBits());
        return !made.isNull();
    });
}
// Both axes of a large RGB32 picture, down to a quarter and to a thumbnail,
// and up; one axis alone.
BENCHMARK(BM_SmoothScaling)
    ->ArgsProduct({ { ByHelper, ByQt }, { 4000 }, { 3000 }, { 1000 }, { 750 } })
    ->ArgsProduct({ { ByHelper, ByQt }, { 4000 }, { 3000 }, { 160 }, { 120 } })
    ->ArgsProduct({ { ByHelper, ByQt }, { 1920 }, { 1080 }, { 3840 }, { 2160 } })
    ->ArgsProduct({ { ByHelper, ByQt }, { 4000 }, { 3000 }, { 4000 }, { 1000 } })
    ->ArgNames({ "who", "w", "h", "to_w", "to_h" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_Pixmap(benchmark::State &state)
{
    const QImage source = picture(QSize(4000, 3000), QImage::Format_ARGB32);
    run(state, [&] {
        const QPixmap made =
            state.range(0) == ByHelper ? ImageConversion::toPixmap(source) : QPixmap::fromImage(source);
        return !made.isNull();
    });
}
BENCHMARK(BM_Pixmap)
    ->Arg(ByHelper)
    ->Arg(ByQt)
    ->ArgName("who")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
