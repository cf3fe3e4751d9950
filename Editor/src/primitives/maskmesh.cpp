/*
 * Turns a side's vector-mask outlines into one vertex array and moves it into a GL array buffer.
 * build() fills the plain outlines one by one and adds the region left by all inverted outlines
 * once. appendTrapezoids() scales each polygon up for the fixed-point tessellator, tessellates it
 * odd-even and writes the corners back in normalised coordinates as little-endian float32.
 * upload() and release() take the context's GL mutex and switch to the canvas context before any
 * GL call.
 */
#include "primitives/maskmesh.h"

#include "primitives/qopengltrapezoidtoarraytessellator2.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPolygonF>
#include <QVector3D>
#include <QtEndian>

#include <cmath>

namespace {

// The tessellator works in fixed point; scaling first keeps the precision
// of normalised coordinates.
constexpr double TessellationScale = 10000.0;
// Endpoints closer than this on both axes count as one point, so close() adds no duplicate closing
// vertex.
constexpr double ClosingTolerance = 1e-12;

// The whole output area as a closed outline, built once on first use.
const QPolygonF &unitSquare()
{
    static const QPolygonF square(
        QVector<QPointF>{QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0), QPointF(0, 1)});
    return square;
}

// The region every inverted outline leaves: the unit square minus their union.
QPolygonF invertedRegion(const QList<MeshData> &outlines)
{
    QPolygonF united;
    bool anyInverted = false;
    for (const MeshData &outline : outlines) {
        if (!outline.invert)
            continue;
        united = united.united(QPolygonF(outline.points));
        anyInverted = true;
    }
    // With no inverted outline the result is empty rather than the whole square. An inverted union
    // that covers the square also gives an empty region, and build() skips both.
    return anyInverted ? unitSquare().subtracted(united) : QPolygonF();
}

// Expects a non-empty polygon; build() drops empty ones before they reach appendTrapezoids().
void close(QPolygonF &polygon)
{
    const QPointF &first = polygon.first();
    const QPointF &last = polygon.last();
    if (std::fabs(first.x() - last.x()) > ClosingTolerance || std::fabs(first.y() - last.y()) > ClosingTolerance)
        polygon.append(first);
}

// Example: the point (0.25, 0.5) goes in as (2500, 5000), and the x and y values that come out are
// divided by 10000 again.
void appendTrapezoids(QByteArray &vertices, QPolygonF polygon)
{
    close(polygon);
    QVector<QVector3D> scaled;
    scaled.reserve(polygon.size());
    for (const QPointF &p : qAsConst(polygon))
        scaled.append(QVector3D(float(p.x() * TessellationScale), float(p.y() * TessellationScale), 0.0f));

    QOpenGLTrapezoidToArrayTessellator2 tessellator;
    // A failed outline adds nothing, and the outlines before and after it still build.
    if (!tessellator.tessellate(scaled, true)) {
        qWarning() << "MaskMesh: a mask outline of" << polygon.size() << "points cannot be tessellated; left out";
        return;
    }
    const float *in = tessellator.vertices();
    // Counts floats, not vertices: 12 per trapezoid (four corners of x, y, z), so each trapezoid
    // adds 48 bytes.
    const int count = tessellator.size();
    const int offset = vertices.size();
    vertices.resize(offset + count * 4);
    char *out = vertices.data() + offset;
    for (int i = 0; i < count; ++i) {
        // Every third float is the ramp value z, which was never scaled and is written as it is.
        const float value = i % 3 == 2 ? in[i] : float(in[i] / TessellationScale);
        qToLittleEndian<float>(value, out);
        out += 4;
    }
}

QOpenGLFunctions *currentGL()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

} // namespace

namespace MaskMesh {

QByteArray build(const QList<MeshData> &outlines)
{
    QByteArray vertices;
    const QPolygonF inverted = invertedRegion(outlines);
    bool invertedDone = false;
    for (const MeshData &outline : outlines) {
        QPolygonF polygon;
        if (!outline.invert) {
            polygon = QPolygonF(outline.points);
        } else if (!invertedDone) {
            polygon = inverted;
            invertedDone = true;
        }
        if (!polygon.isEmpty())
            appendTrapezoids(vertices, polygon);
    }
    return vertices;
}

bool upload(WorkContext *context, const char *data, int size, quint32 *bufferId)
{
    QMutexLocker lock(context->glMutex);
    context->toCanvasGLContext();
    QOpenGLFunctions *gl = currentGL();
    // A new buffer is made only while the id is 0. An existing buffer keeps its id and
    // glBufferData replaces its contents.
    if (gl && *bufferId == 0) {
        GLuint buffer = 0;
        gl->glGenBuffers(1, &buffer);
        *bufferId = buffer;
    }
    // Fails when no context is current or glGenBuffers gave 0.
    if (!gl || *bufferId == 0) {
        qDebug() << "Area::updateMaskGLVertexBuffer: Framebuffer creating is failed";
        return false;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, *bufferId);
    gl->glBufferData(GL_ARRAY_BUFFER, size, data, GL_STREAM_DRAW);
    // Leaves the array-buffer binding at 0 for the GL code that follows.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void release(WorkContext *context, quint32 *bufferId)
{
    // With no buffer there is nothing to free, so the mutex is not taken.
    if (*bufferId == 0)
        return;
    QMutexLocker lock(context->glMutex);
    context->toCanvasGLContext();
    // Without GL functions the buffer is not deleted, but the id is still cleared.
    if (QOpenGLFunctions *gl = currentGL()) {
        const GLuint buffer = *bufferId;
        gl->glDeleteBuffers(1, &buffer);
    }
    *bufferId = 0;
}

} // namespace MaskMesh
