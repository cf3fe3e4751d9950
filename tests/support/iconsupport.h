#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPointF>

namespace orbeltest {

// What slice icons need before the first slice is made, in the context
// current at the call: the resources, the original colour scheme (Selected
// is RGB 169, 51, 38), the GL entry points and the shared mesh index
// buffers, as the canvas sets them up.
void prepareSliceIcons();

// The icon's picture at its one size, in ARGB32; null for an empty icon.
QImage iconImage(const QIcon &icon);

// The pixel of a slice icon that shows a point of the canvas's unit square
// (y up), for an icon of any pixel size.
QColor iconPixelAt(const QImage &image, const QPointF &canvas);

// Opaque and within 2 of the colour in each channel.
bool nearOpaque(const QColor &actual, const QColor &expected);

} // namespace orbeltest
