#pragma once

#include "primitives/pointgrid.h"
#include "processors/processor.h"

#include <QRect>

class WarpMatrixParameter;

// Bends a slice freely: adds to each point of its grid the offset of the
// matching control point of a lattice as fine as the grid. The lattice level
// follows the slice's mesh quality. Bypassed while the current level holds
// no warp.
class WarpProcessor : public Processor
{
    Q_OBJECT

public:
    static const QString TypeId;

    WarpProcessor();
    ~WarpProcessor() override;

    bool isBypassed() const override;
    void setPrimitive(MapPrimitive *primitive) override;
    // Every control point at its warped position when corner is -1, row by
    // row, with id r * side + c.
    QList<ControlItem> controlItems(int corner, int sub) override;
    // Sets the offset of one of this processor's items so that its point
    // lands at (x, y). The caller invalidates the primitive afterwards.
    void moveControlItem(const ControlItem &item, double x, double y) override;
    void update() override;
    void afterUpdate() override;
    void apply(GridPoints &grid) override;
    Processor *clone() override;

    // The grid as last received in apply, before the offsets, as far as the
    // lattice reaches.
    const PointGrid &baseGrid() const { return m_baseGrid; }

    // Owned through parameters.
    WarpMatrixParameter *const matrix;
    // Control-point indices the warp tool keeps selected; not read here.
    QRect selectedRect;

private slots:
    void qualityChanged();

private:
    bool boundToSlice() const;
    // The lattice both the grid and the current level cover; they agree
    // while the level follows the slice's quality.
    int commonSide() const;
    // The base point of control point (c, r); (0, 0) where no apply has
    // reached yet.
    QPointF basePoint(int c, int r) const;

    PointGrid m_baseGrid;
};
