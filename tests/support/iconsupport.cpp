/*
 * Helpers for tests of slice icons: the setup the icons need, an icon's picture, and the pixel
 * where a point of the unit square lands.
 */
#include "iconsupport.h"

#include "GUI/areaiconengine.h"
#include "orbelresources.h"
#include "primitives/mapprimitive.h"
#include "theme.h"
#include "utils/glloader.h"
#include "utils/imageconversion.h"

#include <cmath>

namespace orbeltest {

void prepareSliceIcons()
{
    initOrbelResources();
    applyColorScheme(SchemeOriginal);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

QImage iconImage(const QIcon &icon)
{
    // Only the first listed size is used; an icon with no sizes gives a null image.
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return QImage();
    return ImageConversion::converted(icon.pixmap(sizes.first()).toImage(), QImage::Format_ARGB32);
}

QColor iconPixelAt(const QImage &image, const QPointF &canvas)
{
    // The unit square is mapped into the frame inside its border, then scaled from frame units to
    // image pixels. With made-up values of frame 32, border 2 and a 64-pixel image, canvas (0.5,
    // 0.5) gives x = 16 and yFromTop = 16, so pixel (32, 32).
    const double frame = AreaIconEngine::FrameSide;
    const double border = AreaIconEngine::BorderPixels;
    const double scale = image.width() / frame;
    const double x = border + canvas.x() * (frame - 2 * border);
    // y is flipped because canvas y points up while image rows count down.
    const double yFromTop = frame - (border + canvas.y() * (frame - 2 * border));
    return image.pixelColor(int(x * scale), int(yFromTop * scale));
}

bool nearOpaque(const QColor &actual, const QColor &expected)
{
    return std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.green() - expected.green()) <= 2
        && std::abs(actual.blue() - expected.blue()) <= 2 && actual.alpha() == 255;
}

} // namespace orbeltest
