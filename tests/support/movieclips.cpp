/*
 * Makes test movies by running ffmpeg on lavfi filter graphs into the temporary folder of the
 * single shared instance. make returns an existing file without running ffmpeg, so each clip is
 * encoded at most once per process and later calls get the same path. Each clip method builds a
 * file name from its parameters, so that variants of one clip do not collide, plus an argument
 * list of inputs and encoder options. rampIndex and counterIndex read a frame number back from a
 * decoded ramp or counter picture.
 */
#include "movieclips.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

namespace orbeltest {

namespace {

// Three minutes for a single ffmpeg run.
constexpr int FfmpegTimeoutMs = 180000;

QStringList lavfiInput(const QString &graph)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

// With lossless, -qp 0 makes x264 lossless, so the exact pixel values the index readers rely on
// survive.
QStringList h264(bool lossless = false)
{
    QStringList arguments{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"),
                          QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast")};
    if (lossless)
        arguments << QStringLiteral("-qp") << QStringLiteral("0");
    return arguments;
}

} // namespace

MovieClips &MovieClips::shared()
{
    // A function-local static, created on first use; its QTemporaryDir is removed when it is
    // destroyed at exit.
    static MovieClips clips;
    return clips;
}

QString MovieClips::make(const QString &name, const QStringList &arguments)
{
    const QString path = m_dir.filePath(name);
    // An existing file is reused as it is; its content is not checked.
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    // Stderr is merged into stdout, so readAll in the warning carries ffmpeg's error text.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // -y lets ffmpeg overwrite; the output path always comes last, after the caller's arguments.
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                       QStringLiteral("error"), QStringLiteral("-y")}
                                               + arguments + QStringList{path});
    // On a timeout or a non-zero exit, any partial file is removed, so a later call retries
    // instead of reusing it.
    if (!ffmpeg.waitForFinished(FfmpegTimeoutMs) || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg could not make" << name << ffmpeg.readAll();
        QFile::remove(path);
        return QString();
    }
    return path;
}

QString MovieClips::colour(const QString &name, int seconds)
{
    // The default length keeps the plain name: colour("red") gives "red.mp4", colour("red", 5)
    // gives "red5s.mp4".
    const QString file = seconds == 2 ? name + QStringLiteral(".mp4") : QStringLiteral("%1%2s.mp4").arg(name).arg(seconds);
    return make(file, lavfiInput(QStringLiteral("color=c=%1:s=64x48:r=25:d=%2").arg(name).arg(seconds)) + h264());
}

QString MovieClips::ramp(int seconds)
{
    // geq sets every channel to twice the frame number: frame 10 is grey 20. -g 5 puts a key frame
    // every 5 frames.
    return make(QStringLiteral("ramp%1.mp4").arg(seconds),
                lavfiInput(QStringLiteral("color=c=black:s=64x48:r=25:d=%1,geq=r='N*2':g='N*2':b='N*2'").arg(seconds))
                    + h264(true) + QStringList{QStringLiteral("-g"), QStringLiteral("5")});
}

QString MovieClips::counter(int seconds)
{
    // Column X shows bit floor(X/16) of frame number N: for N = 5 (binary 101) at X = 40, the
    // block is 2, floor(5/4) mod 2 = 1, so the pixel is 255.
    const QString bits = QStringLiteral("255*mod(floor(N/pow(2,floor(X/16))),2)");
    return make(QStringLiteral("counter%1.mp4").arg(seconds),
                lavfiInput(QStringLiteral("color=c=black:s=%1x16:r=25:d=%2,geq=lum='%3':cb=128:cr=128")
                               .arg(16 * CounterBits)
                               .arg(seconds)
                               .arg(bits))
                    + h264(true) + QStringList{QStringLiteral("-g"), QStringLiteral("5")});
}

QString MovieClips::colourThenColour(const QString &first, const QString &second, int firstSeconds, int seconds)
{
    // For ("red", "blue", 1, 3) the file is "red1s-blue3s.mp4". The second part lasts 3 - 1 = 2 s,
    // and concat joins the parts into 3 s.
    return make(QStringLiteral("%1%2s-%3%4s.mp4").arg(first).arg(firstSeconds).arg(second).arg(seconds),
                lavfiInput(QStringLiteral("color=c=%1:s=64x48:r=25:d=%2[a];color=c=%3:s=64x48:r=25:d=%4[b];"
                                          "[a][b]concat=n=2:v=1:a=0")
                               .arg(first)
                               .arg(firstSeconds)
                               .arg(second)
                               .arg(seconds - firstSeconds))
                    + h264());
}

QString MovieClips::pattern(int seconds)
{
    return make(QStringLiteral("pattern%1.mp4").arg(seconds),
                lavfiInput(QStringLiteral("testsrc=size=320x240:rate=25:duration=%1").arg(seconds)) + h264());
}

QString MovieClips::quarters()
{
    return make(QStringLiteral("quarters.mp4"),
                lavfiInput(QStringLiteral("color=c=black:s=64x48:r=25:d=2,"
                                          "drawbox=x=0:y=0:w=32:h=24:c=red:t=fill,"
                                          "drawbox=x=32:y=0:w=32:h=24:c=green:t=fill,"
                                          "drawbox=x=0:y=24:w=32:h=24:c=blue:t=fill,"
                                          "drawbox=x=32:y=24:w=32:h=24:c=white:t=fill"))
                    + h264());
}

QString MovieClips::wide()
{
    return make(QStringLiteral("wide.mp4"),
                lavfiInput(QStringLiteral("color=c=blue:s=1918x1080:r=25:d=1,"
                                          "drawbox=x=1910:y=0:w=8:h=1080:c=white:t=fill,"
                                          "drawbox=x=0:y=1072:w=1918:h=8:c=yellow:t=fill"))
                    + h264());
}

QString MovieClips::alpha()
{
    // qtrle in a .mov container keeps the argb alpha channel; it is not encoded with h264.
    return make(QStringLiteral("alpha.mov"),
                lavfiInput(QStringLiteral("color=c=red@0.5:s=64x48:r=25:d=1,format=argb"))
                    + QStringList{QStringLiteral("-c:v"), QStringLiteral("qtrle")});
}

QString MovieClips::audioOnly()
{
    return make(QStringLiteral("sound.wav"), lavfiInput(QStringLiteral("sine=frequency=440:duration=1")));
}

QString MovieClips::withSound()
{
    // Two lavfi inputs, picture and sine; -shortest ends the file with the shorter stream.
    return make(QStringLiteral("sound.mp4"),
                lavfiInput(QStringLiteral("color=c=gray:s=64x48:r=25:d=2"))
                    + lavfiInput(QStringLiteral("sine=frequency=440:duration=2")) + h264()
                    + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")});
}

QString MovieClips::garbage()
{
    // Not made through make: rewritten on each call, and the path is returned even when the file
    // could not be opened.
    const QString path = m_dir.filePath(QStringLiteral("garbage.mp4"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(4096, 'x'));
    return path;
}

int MovieClips::rampIndex(const QImage &picture)
{
    if (picture.isNull())
        return -1;
    // Rounds the centre grey to the nearest frame: grey 20 gives (20 + 1) / 2 = 10.
    return (qGray(picture.pixel(picture.width() / 2, picture.height() / 2)) + 1) / 2;
}

int MovieClips::counterIndex(const QImage &picture)
{
    // A picture narrower than the ten 16-pixel blocks (160) cannot be read.
    if (picture.isNull() || picture.width() < 16 * CounterBits)
        return -1;
    int index = 0;
    for (int bit = 0; bit < CounterBits; ++bit) {
        // Samples the middle of each block at half height, white at grey 128 or more: blocks 0 and
        // 2 white give 1 | 4 = 5.
        if (qGray(picture.pixel(16 * bit + 8, picture.height() / 2)) >= 128)
            index |= 1 << bit;
    }
    return index;
}

} // namespace orbeltest
