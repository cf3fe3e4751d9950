#pragma once

#include <QPointF>

#include <cstddef>
#include <vector>

// A square grid of points sized to the mesh quality in use, column after
// column, read as grid[i][k] like GridPoints. For what the processors keep of
// a grid: at Low and Middle it holds 25 and 289 points instead of the 4225
// that GridPoints always holds.
class PointGrid
{
public:
    // side x side points, all (0, 0).
    void reset(int side)
    {
        m_side = side > 0 ? side : 0;
        m_points.assign(size_t(m_side) * size_t(m_side), QPointF());
    }
    // side x side points, for a writer that sets every one of them: the
    // points stay as they were where the side does not change.
    void resize(int side)
    {
        m_side = side > 0 ? side : 0;
        m_points.resize(size_t(m_side) * size_t(m_side));
    }
    int side() const { return m_side; }
    bool isEmpty() const { return m_side == 0; }
    QPointF *operator[](int i) { return m_points.data() + size_t(i) * size_t(m_side); }
    const QPointF *operator[](int i) const { return m_points.data() + size_t(i) * size_t(m_side); }

private:
    int m_side = 0;
    std::vector<QPointF> m_points;
};
