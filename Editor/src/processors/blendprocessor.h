#pragma once

#include "primitives/areablendrecord.h"
#include "processors/processor.h"

#include <QPolygonF>
#include <QSize>

class Area;
class Parameter;

// Soft edges for projector overlap: from a blend width per side it computes
// the slice's four blend zones, strips along the sides of its input contour
// in which the renderer fades the picture in. With a side's auto-overlap
// flag it first widens the input contour by half that side's width, so two
// linked slices both show the shared overlap. Moves no mesh points.
//
// The saved order lists the widths as Left, Right, Top, Bottom and the flags
// as top, right, bottom, left: address both through width() and
// autoOverlap() by side, never by list position.
class BlendProcessor : public Processor
{
    Q_OBJECT

public:
    static const QString TypeId;

    // The blend tool's side indices, which are also the zone slots.
    enum Side {
        Top = AreaBlendRecord::Top,
        Right = AreaBlendRecord::Right,
        Bottom = AreaBlendRecord::Bottom,
        Left = AreaBlendRecord::Left,
    };
    static constexpr int SideCount = 4;

    BlendProcessor();

    // Bypassed while no width exceeds 0.00001.
    bool isBypassed() const override;
    void update() override;
    void afterUpdate() override;
    void apply(GridPoints &grid) override;
    Processor *clone() override;

    Parameter *width(Side side) const { return m_widths[side]; }
    Parameter *autoOverlap(Side side) const { return m_autoOverlap[side]; }

    // The four zones of an input contour P0..P3 (P3 = P2 on a triangle) for
    // widths and flags by side, before the margin; widens contour in place
    // for the sides whose flag is set. Empty zones for widths of 0 or less.
    static void computeZones(QPolygonF &contour, bool triangle, const float (&widths)[SideCount],
                             const bool (&flags)[SideCount], QPolygonF (&zones)[SideCount]);
    // Moves every vertex of a zone outwards along its corner bisector by
    // 1.5 target pixels in each axis, then mirrors y for a flipped source.
    // An empty target adds no margin.
    static QPolygonF withMargin(const QPolygonF &zone, const QSize &target, bool flipped);

private:
    Area *slice() const;

    Parameter *m_widths[SideCount];
    Parameter *m_autoOverlap[SideCount];
};
