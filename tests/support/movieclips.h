#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace orbeltest {

// Test movies, made with ffmpeg once per test program in a folder of its own.
class MovieClips
{
public:
    static MovieClips &shared();

    bool isValid() const { return m_dir.isValid(); }

    // A solid colour ("red", "green" or "blue"), 64 x 48, 25 fps, 2 s or
    // the seconds asked for.
    QString colour(const QString &name, int seconds = 2);
    // Frame n has the grey level 2n (lossless, a key frame every 5 frames),
    // 64 x 48, 25 fps: the picture tells its own time.
    QString ramp(int seconds = 4);
    // Frame n shows n in binary: ten blocks 16 pixels wide, bit 0 at the
    // left, white for 1 (lossless), 160 x 16, 25 fps: up to 40 s that tell
    // their own time.
    QString counter(int seconds);
    // One colour for the first seconds, then another to the end, 64 x 48,
    // 25 fps: a picture of the second colour comes no sooner than
    // firstSeconds after the movie starts from its beginning.
    QString colourThenColour(const QString &first, const QString &second, int firstSeconds, int seconds);
    // ffmpeg's test pattern (colour bars, a moving gradient at the bottom,
    // the seconds), 320 x 240, 25 fps.
    QString pattern(int seconds);
    // Quarters of red (top left), green (top right), blue (bottom left) and
    // white, 64 x 48, 25 fps, 2 s.
    QString quarters();
    // 1918 x 1080, 1 s, blue with a white band over the right 8 columns and
    // a yellow band over the bottom 8 rows.
    QString wide();
    // Red at half opacity, with an alpha channel, 64 x 48, 1 s.
    QString alpha();
    // Sound and no picture.
    QString audioOnly();
    // A grey picture with sound, 64 x 48, 2 s.
    QString withSound();
    // A file that is no movie at all.
    QString garbage();

    // The frame index of a ramp picture (its grey level at the centre / 2).
    static int rampIndex(const QImage &picture);
    // The frame index of a counter picture; -1 for none.
    static int counterIndex(const QImage &picture);
    static constexpr int CounterBits = 10;

private:
    MovieClips() = default;
    QString make(const QString &name, const QStringList &arguments);

    QTemporaryDir m_dir;
};

} // namespace orbeltest
