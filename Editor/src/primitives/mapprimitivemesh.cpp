// The point grid, the outline and the vertex buffers of MapPrimitive, and the
// strip index buffers all primitives of one mesh quality share.

#include "primitives/mapprimitive.h"

#include "project.h"
#include "utils/glloader.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

struct LevelIndices
{
    QByteArray data;
    int count = 0;
    quint32 buffer = 0;
};

LevelIndices levelIndices[MeshQualityLevels];
bool indicesAreReady = false;
bool glIsInUse = false;

// A grid point beyond this, or not a number, means the contour is broken.
constexpr double GridLimit = 1000.0;

bool isSaneGridPoint(const QPointF &p)
{
    // Written so that NaN fails every comparison and so the test.
    return p.x() >= -GridLimit && p.x() <= GridLimit && p.y() >= -GridLimit && p.y() <= GridLimit;
}

// The process-wide GL table when a context is current and the table holds
// the buffer functions (the canvas loads it when it sets up its context).
const GLFunctionTable *currentGL()
{
    if (!QOpenGLContext::currentContext())
        return nullptr;
    const GLFunctionTable &gl = glFunctions;
    if (!gl.glGenBuffers || !gl.glBindBuffer || !gl.glBufferData || !gl.glDeleteBuffers)
        return nullptr;
    return &gl;
}

// The quality level whose grid has n segments.
int levelOfSegments(int n)
{
    for (int level = 0; level < MeshQualityLevels; ++level) {
        if (meshSegments(level) == n)
            return level;
    }
    return -1;
}

void putFloat(char *&out, float value)
{
    qToLittleEndian<float>(value, out);
    out += 4;
}

// The bounds of the texture coordinates of count mesh vertices as
// buildMesh wrote them; no bounds when one is not finite.
QRectF textureBounds(const char *mesh, int count)
{
    double left = 0, right = 0, bottom = 0, top = 0;
    for (int i = 0; i < count; ++i) {
        const double s = qFromLittleEndian<float>(mesh + 16 * i + 8);
        const double t = qFromLittleEndian<float>(mesh + 16 * i + 12);
        if (!std::isfinite(s) || !std::isfinite(t))
            return QRectF(QPointF(qQNaN(), qQNaN()), QSizeF());
        left = i ? std::min(left, s) : s;
        right = i ? std::max(right, s) : s;
        bottom = i ? std::min(bottom, t) : t;
        top = i ? std::max(top, t) : t;
    }
    return QRectF(QPointF(left, bottom), QPointF(right, top));
}

} // namespace

bool MapPrimitive::updateGeometry()
{
    if (!dirty)
        return false;
    updateOrientation(m_outputPolygon);
    inputContour = inputPolygon();
    QPolygonF contour = outputPolygon();
    // A triangle becomes a quad whose fourth corner is its first.
    if (!contour.isEmpty())
        contour.append(contour.first());
    buildEdges(contour);
    chain.update();
    buildGrid();
    if (isVisible()) {
        chain.afterUpdate();
        gridReady = true;
        setIconChanged(false);
        dirty = false;
    }
    return true;
}

void MapPrimitive::buildEdges(const QPolygonF &contour)
{
    QPolygonF corners = contour;
    if (corners.size() < 4) {
        qWarning() << "MapPrimitive::buildEdges: contour of primitive" << m_id << "has" << corners.size()
                   << "points";
        while (corners.size() < 4)
            corners.append(corners.isEmpty() ? QPointF() : corners.last());
    }
    const int n = meshSegments(m_meshQuality);
    m_gridColumns = m_gridRows = n + 1;
    const QPointF &p0 = corners[0];
    const QPointF &p1 = corners[1];
    const QPointF &p2 = corners[2];
    const QPointF &p3 = corners[3];
    for (int i = 0; i <= n; ++i) {
        edges[EdgeLeft][i] = p3 + i * ((p0 - p3) / n);
        edges[EdgeRight][i] = p2 + i * ((p1 - p2) / n);
        edges[EdgeTop][i] = p0 + i * ((p1 - p0) / n);
        edges[EdgeBottom][i] = p3 + i * ((p2 - p3) / n);
    }
}

void MapPrimitive::buildGrid()
{
    m_meshCurrent = false;
    geometryInvalid = false;
    const int n = m_gridColumns - 1;
    if (n < 1)
        return; // no edges yet
    for (int k = 0; k <= n; ++k) {
        const QPointF &left = edges[EdgeLeft][k];
        const QPointF step = (edges[EdgeRight][k] - left) / n;
        for (int i = 0; i <= n; ++i) {
            const QPointF p = left + i * step;
            if (isSaneGridPoint(p)) {
                grid[i][k] = p;
            } else {
                grid[i][k] = QPointF(GridLimit, GridLimit);
                geometryInvalid = true;
            }
        }
    }
    chain.apply(grid);

    if (outline.points.size() != 4 * n)
        outline = MeshData{QVector<QPointF>(4 * n), {}, {}, false};
    QPointF *ring = outline.points.data();
    for (int t = 0; t < n; ++t) {
        ring[t] = grid[t][n];                 // top edge, left to right
        ring[n + t] = grid[n][n - t];         // right edge, downwards
        ring[2 * n + t] = grid[n - t][0];     // bottom edge, right to left
        ring[3 * n + t] = grid[0][t];         // left edge, upwards
    }
}

void MapPrimitive::buildMesh(char *destination, bool flipV, bool extra)
{
    Q_UNUSED(extra)
    const int n = m_gridColumns - 1;
    if (n < 1)
        return;
    buildMesh(destination, n, inputContour, flipV);
}

void MapPrimitive::buildMesh(char *destination, int n, const QPolygonF &texture, bool flipV) const
{
    QPolygonF corners = texture;
    // A triangle's texture contour takes its third corner twice.
    while (corners.size() < 4)
        corners.append(corners.isEmpty() ? QPointF() : corners.last());
    const QPointF &t0 = corners[0];
    const QPointF &t1 = corners[1];
    const QPointF &t2 = corners[2];
    const QPointF &t3 = corners[3];

    char *out = destination;
    for (int k = 0; k <= n; ++k) {
        const QPointF tl = t3 + k * ((t0 - t3) / n);
        const QPointF tr = t2 + k * ((t1 - t2) / n);
        const QPointF step = (tr - tl) / n;
        for (int j = 0; j <= n; ++j) {
            putFloat(out, float(grid[j][k].x()));
            putFloat(out, float(grid[j][k].y()));
            putFloat(out, float(tl.x() + j * step.x()));
            putFloat(out, float(flipV ? (1.0 - tl.y()) - j * step.y() : tl.y() + j * step.y()));
        }
    }
}

const QByteArray &MapPrimitive::vertexBytes()
{
    if (!m_vertexData.isEmpty() || m_meshSegments < 1)
        return m_vertexData;
    const int size = (m_meshSegments + 1) * (m_meshSegments + 1) * 16;
    if (m_meshCurrent) {
        m_vertexData.resize(size);
        buildMesh(m_vertexData.data(), m_meshSegments, m_meshTexture, m_meshFlipV);
    } else {
        // The grid has been rebuilt without a mesh update (it came out
        // unusable): the buffer still holds the mesh the editor draws.
        m_vertexData = readVertexBuffer(size);
    }
    return m_vertexData;
}

QRectF MapPrimitive::gridBounds(int n) const
{
    double left = grid[0][0].x(), right = left, bottom = grid[0][0].y(), top = bottom;
    for (int j = 0; j <= n; ++j) {
        for (int k = 0; k <= n; ++k) {
            // As the mesh holds them: in floats.
            const double x = float(grid[j][k].x()), y = float(grid[j][k].y());
            if (!std::isfinite(x) || !std::isfinite(y))
                return QRectF(QPointF(qQNaN(), qQNaN()), QSizeF());
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            top = std::max(top, y);
        }
    }
    return QRectF(QPointF(left, bottom), QPointF(right, top));
}

void MapPrimitive::updateMeshBuffers(MeshBufferInfo &info, bool flipV, bool extra)
{
    // The grid as last built decides the size; its level picks the index
    // buffer, so the two always agree.
    const int n = m_gridColumns - 1;
    const int level = levelOfSegments(n);
    if (level < 0) {
        qWarning() << "MapPrimitive::updateMeshBuffers: primitive" << m_id << "has no grid yet";
        info = MeshBufferInfo{};
        return;
    }
    const int size = (n + 1) * (n + 1) * 16;
    m_vertexData.resize(size);
    buildMesh(m_vertexData.data(), flipV, extra);
    m_meshSegments = n;
    m_meshTexture = inputContour;
    m_meshFlipV = flipV;
    m_meshCurrent = true;
    meshBounds = gridBounds(n);
    meshTextureBounds = textureBounds(m_vertexData.constData(), (n + 1) * (n + 1));
    if (glIsInUse) {
        updateGLVertexBuffer(m_vertexData.constData(), size);
        if (vertexBuffer != 0)
            m_vertexData = QByteArray();
    }
    info.quality = level;
    info.indexCount = levelIndices[level].count;
    info.vertexBytes = size;
    info.indexBuffer = levelIndices[level].buffer;
    info.vertexBuffer = vertexBuffer;
}

void MapPrimitive::updateGLVertexBuffer(const char *data, int size)
{
    QMutexLocker lock(m_context->glMutex);
    m_context->toCanvasGLContext();
    const GLFunctionTable *gl = currentGL();
    if (gl && vertexBuffer == 0) {
        GLuint buffer = 0;
        gl->glGenBuffers(1, &buffer);
        vertexBuffer = buffer;
    }
    if (!gl || vertexBuffer == 0) {
        qWarning() << "Area::updateGLVertexBuffer: Framebuffer creating is failed";
        invalidate();
        return;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, size, data, GL_STREAM_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

QByteArray MapPrimitive::readVertexBuffer(int size)
{
    QByteArray bytes;
    if (vertexBuffer == 0)
        return bytes;
    QMutexLocker lock(m_context->glMutex);
    m_context->toCanvasGLContext();
    const GLFunctionTable *gl = currentGL();
    if (!gl || !gl->glMapBuffer || !gl->glUnmapBuffer) {
        qWarning() << "MapPrimitive::vertexBytes: no GL context to read the vertex buffer of primitive" << m_id;
        return bytes;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    if (const void *data = gl->glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY)) {
        bytes = QByteArray(static_cast<const char *>(data), size);
        gl->glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return bytes;
}

void MapPrimitive::deleteVertexBuffer()
{
    if (vertexBuffer == 0)
        return;
    QMutexLocker lock(m_context->glMutex);
    m_context->toCanvasGLContext();
    if (const GLFunctionTable *gl = currentGL()) {
        const GLuint buffer = vertexBuffer;
        gl->glDeleteBuffers(1, &buffer);
    }
    vertexBuffer = 0;
}

void MapPrimitive::meshQualityChanged(bool silent)
{
    // The buffer goes until the next mesh update: a reader of the bytes
    // meanwhile gets the mesh it held.
    vertexBytes();
    deleteVertexBuffer();
    invalidate();
    if (silent)
        return;
    if (m_context->project)
        emit m_context->project->areasChanged();
    emit qualityChanged();
}

// --- shared index buffers ---

void MapPrimitive::initMeshIndices(bool withGL)
{
    indicesAreReady = true;
    glIsInUse = withGL;
    for (int level = 0; level < MeshQualityLevels; ++level)
        buildStripIndices(level, meshSegments(level));
}

void MapPrimitive::buildStripIndices(int level, int n)
{
    if (level < 0 || level >= MeshQualityLevels || n < 1 || n > MeshGridSize - 1) {
        qWarning() << "MapPrimitive::buildStripIndices: level" << level << "with" << n << "segments refused";
        return;
    }
    LevelIndices &target = levelIndices[level];
    QVector<quint32> strip;
    strip.reserve(2 * n * n + 4 * n);
    const int columns = n + 1;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c <= n; ++c) {
            strip.append(qToLittleEndian(quint32(r * columns + c)));
            strip.append(qToLittleEndian(quint32((r + 1) * columns + c)));
        }
        if (r < n - 1) {
            // A degenerate join: repeat the row's last vertex, then the next
            // row's first.
            strip.append(qToLittleEndian(quint32((r + 2) * columns - 1)));
            strip.append(qToLittleEndian(quint32((r + 1) * columns)));
        }
    }
    const int count = strip.size();
    // Room for 2 (n + 2)^2 indices; the unused tail stays zero.
    target.data = QByteArray(reinterpret_cast<const char *>(strip.constData()), count * 4);
    target.data.append(QByteArray(8 * (n + 2) * (n + 2) - count * 4, '\0'));
    target.count = count;

    if (!glIsInUse)
        return;
    const GLFunctionTable *gl = currentGL();
    if (!gl) {
        qWarning() << "MapPrimitive::buildStripIndices: no current GL context or buffer functions; index buffer of level" << level
                   << "not uploaded";
        return;
    }
    if (target.buffer == 0) {
        GLuint buffer = 0;
        gl->glGenBuffers(1, &buffer);
        target.buffer = buffer;
    }
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, target.buffer);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, count * 4, target.data.constData(), GL_STREAM_DRAW);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

const QByteArray &MapPrimitive::meshIndices(int level)
{
    return levelIndices[boundedMeshQuality(level)].data;
}

int MapPrimitive::meshIndexCount(int level)
{
    return levelIndices[boundedMeshQuality(level)].count;
}

quint32 MapPrimitive::meshIndexBuffer(int level)
{
    return levelIndices[boundedMeshQuality(level)].buffer;
}

bool MapPrimitive::indicesReady()
{
    return indicesAreReady;
}

bool MapPrimitive::glInUse()
{
    return glIsInUse;
}
