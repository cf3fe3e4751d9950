// A 1920 x 1080, 30 fps movie played into a slice of the shown canvas for
// 10 s: how many pictures libvlc's decoder handed over, how many reached the
// canvas, how many were dropped because the canvas had not taken the one
// before, and what the copy of one picture into the texture costs (the
// pixel-unpack buffer to texture copy at the paint) beside one memcpy of the
// same bytes, measured in the same run.
#include "canvas.h"
#include "orbelresources.h"
#include "player/syncplayer.h"
#include "primitives/area.h"
#include "sources/moviesource.h"

#include "editorscene.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int PlaySeconds = 10;
constexpr int TimeoutMs = 120000;

QString makeClip(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("hd30.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(PlaySeconds + 4), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-preset"), QStringLiteral("veryfast"), path});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(TimeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Mean nanoseconds of one memcpy of the bytes, from and to memory that is
// not in the caches (as the decoder's picture is not): the copies go round
// buffers much larger than any cache.
double memcpyNanoseconds(size_t bytes)
{
    constexpr size_t Ring = 16;
    std::vector<std::vector<char>> from(Ring, std::vector<char>(bytes, 1));
    std::vector<std::vector<char>> to(Ring, std::vector<char>(bytes, 0));
    constexpr int Rounds = 96;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Rounds; ++i) {
        const size_t k = size_t(i) % Ring;
        std::memcpy(to[k].data(), from[k].data(), bytes);
        benchmark::DoNotOptimize(to[k].data());
        benchmark::ClobberMemory();
    }
    return double(clock.nsecsElapsed()) / Rounds;
}

void BM_MoviePlayback(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString clip = makeClip(folder);
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the 1920 x 1080 clip");
        return;
    }
    for (auto _ : state) {
        EditorScene scene;
        Canvas canvas(&scene.context);
        Area *slice = scene.project.createArea();
        slice->setOutputPolygon(QPolygonF({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)}));
        scene.project.addPrimitive(slice);
        canvas.resize(960, 540);
        canvas.show();
        canvas.fitToView();
        canvas.updateItems(false);
        canvas.selectAll();

        auto *movie = static_cast<MovieSource2 *>(addMovieSource(clip, &scene.context, true));
        if (!movie || !waitFor([movie] { return !movie->isPreviewPending(); })) {
            state.SkipWithError("the movie did not load");
            return;
        }
        movie->start();
        if (!waitFor([movie] { return movie->isPlaying(); })) {
            state.SkipWithError("the movie did not play");
            return;
        }
        SyncPlayer *player = movie->player();
        const quint64 decoded0 = player->decodedPictures();
        const quint64 dropped0 = player->droppedPictures();
        const quint64 shown0 = movie->uploadedFrames();
        const qint64 upload0 = movie->uploadNanoseconds();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < PlaySeconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const double seconds = double(clock.elapsed()) / 1000.0;
        const double decoded = double(player->decodedPictures() - decoded0);
        const double dropped = double(player->droppedPictures() - dropped0);
        const double shown = double(movie->uploadedFrames() - shown0);
        const double uploadNs = shown > 0 ? double(movie->uploadNanoseconds() - upload0) / shown : 0.0;
        const size_t bytes = size_t(player->pitch()) * size_t(player->frameSize().height());
        const double memcpyNs = memcpyNanoseconds(bytes);

        state.counters["seconds"] = seconds;
        state.counters["movie_frames"] = 30.0 * seconds;
        state.counters["decoded"] = decoded;
        state.counters["shown"] = shown;
        state.counters["dropped"] = dropped;
        state.counters["shown_per_decoded"] = decoded > 0 ? shown / decoded : 0.0;
        state.counters["upload_ms"] = uploadNs / 1e6;
        state.counters["memcpy_ms"] = memcpyNs / 1e6;
        state.counters["upload_per_memcpy"] = memcpyNs > 0 ? uploadNs / memcpyNs : 0.0;
        state.counters["frame_MB"] = double(bytes) / 1e6;
        scene.project.clear();
        scene.factory->unloadAll();
    }
}

BENCHMARK(BM_MoviePlayback)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    initOrbelResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
