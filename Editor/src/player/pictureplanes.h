#pragma once

#include <QByteArray>

// How a decoded picture is laid out in memory for the player's owner: the
// chroma asked of libvlc and the bytes per row and rows of its one plane.
// Pictures with an alpha channel are asked as "RGBA", all others as "RV24"
// (libvlc 3 writes both with the red byte first).
struct PicturePlanes
{
    QByteArray chroma;
    bool alpha = false;
    int pitch = 0;
    int lines = 0;

    // The chroma to ask for when libvlc proposes `proposed` (a four-character
    // code, possibly shorter or unterminated past four bytes).
    static QByteArray chromaFor(const char *proposed);
    static bool hasAlpha(const QByteArray &fourcc);

    // The layout of a width x height picture of the chroma: rows padded to
    // the plane's width alignment, the row count to the height alignment
    // plus the extra rows a scaler may touch. Null chroma when the chroma is
    // not one the player asks for, or the size is outside 1..maxSide.
    static PicturePlanes layout(const QByteArray &chroma, int width, int height);

    // Longest side of a picture the player accepts; larger pictures would
    // make it allocate memory the file asks for.
    static constexpr int MaxSide = 8192;

    bool isValid() const { return !chroma.isEmpty(); }
    qint64 bytes() const { return qint64(pitch) * lines; }
};
