#pragma once

#include <QVector3D>
#include <QVector>

// Turns a mask outline into a vertex array of trapezoids: three floats per
// vertex (x, y and a third value), four vertices per trapezoid, drawn by the
// renderers as quads. The outline is triangulated by the GLU tessellator and
// every triangle is cut at its middle vertex into two trapezoids with
// horizontal top and bottom, the shape the renderers expect.
class QOpenGLTrapezoidToArrayTessellator2
{
public:
    // Coordinates in fixed point with 5 fraction bits (value / 32).
    using Q27Dot5 = qint32;

    struct Vertex
    {
        Q27Dot5 x = 0;
        Q27Dot5 y = 0;
        float z = 0.0f;
    };

    // Top and bottom heights; the left edge runs from topLeft to bottomLeft
    // and the right edge from topRight to bottomRight, whatever heights
    // those end points have.
    struct Trapezoid
    {
        Q27Dot5 top = 0;
        Q27Dot5 bottom = 0;
        Vertex topLeft;
        Vertex bottomLeft;
        Vertex topRight;
        Vertex bottomRight;
    };

    QOpenGLTrapezoidToArrayTessellator2() = default;

    // Replaces the array with the trapezoids that fill the polygon, with
    // odd-even filling (a self-crossing outline leaves every other region
    // empty) or non-zero filling. Returns false, with an empty array, when
    // the polygon cannot be tessellated.
    bool tessellate(const QVector<QVector3D> &polygon, bool oddEvenFill);

    // Appends four vertices: left and right edge at the top, right and left
    // edge at the bottom.
    void addTrapezoid(const Trapezoid &trapezoid);

    void clear() { m_size = 0; }
    const float *vertices() const { return m_vertices.constData(); }
    // Floats in use (three per vertex); the array may hold more.
    int size() const { return m_size; }
    int allocated() const { return m_vertices.size(); }

private:
    void addTriangle(Vertex a, Vertex b, Vertex c);

    QVector<float> m_vertices;
    int m_size = 0;
};
