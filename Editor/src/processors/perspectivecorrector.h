#pragma once

#include "primitives/pointgrid.h"
#include "processors/processor.h"

#include <QLineF>
#include <QPointF>

#include <array>

class Parameter;

// Replaces the bilinear grid of a four-corner slice by a projectively
// correct one, so the picture is foreshortened like a flat plane seen in
// perspective. The interior points come from repeated subdivision of the
// output quad through its diagonals' crossing and the two vanishing points of
// its opposite edges. Off ("ByPass" on) until "Auto perspective" is set.
class PerspectiveCorrector : public Processor
{
    Q_OBJECT

public:
    static const QString TypeId;

    PerspectiveCorrector();

    void update() override;
    void afterUpdate() override;
    void apply(GridPoints &grid) override;
    Processor *clone() override;

    // Of the last update; the spline edge processor reads them.
    QPointF uVanishingPoint() const { return m_uVanishingPoint; }
    QPointF vVanishingPoint() const { return m_vVanishingPoint; }
    // True when the last update found no computable quad, or none ran yet.
    bool isInvalid() const { return m_invalid; }

    // Kept in the saved record and in clones; nothing computes with them.
    Parameter *adjustX;
    Parameter *adjustY;

private:
    struct Quad
    {
        QPointF q0, q1, q2, q3; // left top, right top, right bottom, left bottom
    };

    void subdivide(int i, int j, int b, const Quad &quad);
    // The grid point at [i][j], computed through the two lines unless an
    // earlier quad already placed it.
    QPointF edgePoint(int i, int j, const QLineF &edge, const QLineF &towardVanishing);

    // What the subdivision follows from: the four corners, then the grid's
    // columns and rows. While they stay as they were, so does everything the
    // last subdivision found.
    using Inputs = std::array<double, 10>;
    Inputs m_inputs{};
    bool m_inputsKept = false;

    QPointF m_uVanishingPoint;
    QPointF m_vVanishingPoint;
    PointGrid m_grid;
    int m_columns = 0;
    int m_rows = 0;
    bool m_invalid = true;
};
