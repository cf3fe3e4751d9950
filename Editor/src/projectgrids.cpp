// Ready-made layouts of slices that replace the document.

#include "project.h"

#include "primitives/area.h"

#include <QDebug>
#include <QPolygonF>
#include <QtMath>

namespace {

// Gives the slice its position in the layout and its one-based display name (index 0 is "Slice
// 1"). Input and output corners get the same polygon, so every new slice starts with no warp.
void placeSlice(Area *slice, int index, int meshQuality, const QPolygonF &corners)
{
    slice->setMeshQuality(meshQuality);
    slice->meshQualityChanged(true);
    slice->sliceIndex = index;
    slice->name = QStringLiteral("Slice ") + QString::number(index + 1);
    slice->setInputCornerValues(corners);
    slice->setOutputCornerValues(corners);
}

// The point at radius rho and angle alpha (degrees) around the frame's
// centre; growing angles turn clockwise, 90 points straight down.
QPointF polar(double rho, double alpha)
{
    // For example, polar(0.25, 0) is (0.75, 0.5), and polar(0.25, 90) is (0.5, 0.25).
    const double a = qDegreesToRadians(alpha);
    return QPointF(0.5 + rho * qCos(a), 0.5 - rho * qSin(a));
}

} // namespace

void Project::newGrid(int columns, int rows, int meshQuality)
{
    // The check comes before startNewDocument(), so a bad size leaves the current document as it
    // was.
    if (columns < 1 || rows < 1) {
        qWarning() << "Project::newGrid -" << columns << "x" << rows << "is no grid; the document stays";
        return;
    }
    startNewDocument();
    // With 3 columns, dx is about 0.333, and column 2 spans about 0.667 to 1.0. The end may be off
    // by float rounding.
    const float dx = 1.0f / float(columns);
    const float dy = 1.0f / float(rows);
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        // k runs row by row, so the slice in row r and column c gets index r * columns + c.
        for (int c = 0; c < columns; ++c, ++k) {
            Area *slice = createArea();
            const float x0 = float(c) * dx;
            const float x1 = x0 + dx;
            const float y0 = float(r) * dy;
            const float y1 = y0 + dy;
            QPolygonF corners;
            corners << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
            placeSlice(slice, k, meshQuality, corners);
            // Draw order goes 100, 110, 120 and so on, following the slice index.
            slice->order = 100 + 10 * k;
            primitives.insert(slice->id(), slice);
        }
    }
    finishLayout();
}

void Project::newRadialGrid(int sectors, int rings)
{
    if (sectors < 1 || rings < 1) {
        qWarning() << "Project::newRadialGrid -" << sectors << "sectors and" << rings
                   << "rings make no grid; the document stays";
        return;
    }
    startNewDocument();
    const double angleStep = 360.0 / sectors;
    // The outer ring's radius is 0.5, so it reaches the frame's edges. With 4 sectors and 2 rings,
    // each sector is 90 degrees and each ring is 0.25 thick.
    const double radiusStep = 0.5 / rings;
    int k = 0;
    for (int j = 0; j < rings; ++j) {
        const double ri = j * radiusStep;
        const double ro = (j + 1) * radiusStep;
        for (int s = 1; s <= sectors; ++s, ++k) {
            // Sectors start at 90 degrees. With 4 sectors, s = 1 spans 90 to 180 and s = 4 spans
            // 360 to 450.
            const double a0 = (s - 1) * angleStep + 90.0;
            const double a1 = s * angleStep + 90.0;
            // The innermost ring has an inner radius of 0, so its slices are triangles whose third
            // corner is the centre.
            Area *slice = j == 0 ? createTriangleArea() : createArea();
            QPolygonF corners;
            corners << polar(ro, a1) << polar(ro, a0);
            if (j == 0) {
                corners << QPointF(0.5, 0.5);
            } else {
                corners << polar(ri, a0) << polar(ri, a1);
            }
            // Radial slices always get mesh quality 0. This layout has no mesh quality parameter.
            placeSlice(slice, k, 0, corners);
            // Draw order starts at 110 here, not at 100 as in newGrid.
            slice->order = 110 + 10 * k;
            primitives.insert(slice->id(), slice);
        }
    }
    finishLayout();
}

void Project::finishLayout()
{
    largeProject = primitives.size() > LargeProjectCount;
    // The draw order must be rebuilt before its first entry is read as the new current slice.
    updateOrder();
    currentPrimitive = drawOrder.isEmpty() ? nullptr : drawOrder.first();
    startUntitled();
    emit targetSizeChanged();
    emit areasChanged();
    // The parameters view and the tools follow the new current slice: what
    // they showed belongs to the document that went.
    emit currentPrimitiveChanged();
}
