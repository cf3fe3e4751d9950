#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPointF>

namespace orbeltest {

// The icon's picture at its one size, in ARGB32; null for an empty icon.
QImage iconImage(const QIcon &icon);

// The pixel of a slice icon that shows a point of the canvas's unit square
// (y up), for an icon of any pixel size.
QColor iconPixelAt(const QImage &image, const QPointF &canvas);

// Opaque and within 2 of the colour in each channel.
bool nearOpaque(const QColor &actual, const QColor &expected);

} // namespace orbeltest
