#include "player/pictureplanes.h"

#include <numeric>

namespace {

// One plane of a chroma: its share of the picture's width and height as
// numerator / denominator, and its bytes per pixel. The two chromas the
// player asks for are packed, one plane each.
struct PlaneDescription
{
    int wNum, wDen, hNum, hDen, pixelBytes;
};

struct ChromaDescription
{
    const char *fourcc;
    PlaneDescription plane;
};

constexpr ChromaDescription Chromas[] = {
    {"RV24", {1, 1, 1, 1, 3}},
    {"RGBA", {1, 1, 1, 1, 4}},
};

// The codes of pictures that carry an alpha channel.
const char *const AlphaChromas[] = {"RGBA", "YUVA", "I40A", "I42A", "ARGB", "BGRA"};

int alignedUp(int value, int alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

bool PicturePlanes::hasAlpha(const QByteArray &fourcc)
{
    for (const char *code : AlphaChromas) {
        if (fourcc == code)
            return true;
    }
    return false;
}

QByteArray PicturePlanes::chromaFor(const char *proposed)
{
    const QByteArray code = proposed ? QByteArray(proposed, int(qstrnlen(proposed, 4))) : QByteArray();
    return hasAlpha(code) ? QByteArrayLiteral("RGBA") : QByteArrayLiteral("RV24");
}

PicturePlanes PicturePlanes::layout(const QByteArray &chroma, int width, int height)
{
    PicturePlanes planes;
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
        return planes;
    for (const ChromaDescription &description : Chromas) {
        if (chroma != description.fourcc)
            continue;
        const PlaneDescription &p = description.plane;
        const int widthAlignment = 8 * p.wDen;
        const int heightAlignment = std::lcm(32, 8 * p.hDen);
        const int extraRows = 2 * p.hDen;
        planes.chroma = chroma;
        planes.alpha = hasAlpha(chroma);
        planes.pitch = alignedUp(width, widthAlignment) * p.wNum / p.wDen * p.pixelBytes;
        planes.lines = (alignedUp(height, heightAlignment) + extraRows) * p.hNum / p.hDen;
        return planes;
    }
    return planes;
}
