/*
 * Adds the current lattice level's offsets to a slice's grid and exposes the lattice as draggable
 * control items. apply stores the unwarped grid in m_baseGrid before offsetting it. controlItems
 * and moveControlItem convert between absolute item positions and offsets measured against those
 * base points. Binding to a slice, and each later quality change of it, picks the matching level.
 */
#include "processors/warpprocessor.h"

#include "primitives/mapprimitive.h"
#include "processors/warpmatrixparameter.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QDebug>

#include <algorithm>

const QString WarpProcessor::TypeId = QStringLiteral("WARPRROCESSOR");

WarpProcessor::WarpProcessor()
    : Processor(QStringLiteral("Warp"), TypeId, 500)
    , matrix(new WarpMatrixParameter)
{
    parameters = {matrix};
}

WarpProcessor::~WarpProcessor()
{
    if (MapPrimitive *p = primitive())
        disconnect(p, nullptr, this, nullptr);
}

bool WarpProcessor::isBypassed() const
{
    return bypass->toBool() || !matrix->currentGrid().inUse;
}

void WarpProcessor::setPrimitive(MapPrimitive *p)
{
    MapPrimitive *previous = primitive();
    if (previous && previous != p)
        disconnect(previous, nullptr, this, nullptr);
    Processor::setPrimitive(p);
    if (!boundToSlice())
        return;
    // The level follows the slice's mesh quality at once, filtered from the level that holds the
    // warp when needed.
    matrix->setLevel(p->meshQuality());
    connect(p, &MapPrimitive::qualityChanged, this, &WarpProcessor::qualityChanged, Qt::UniqueConnection);
}

bool WarpProcessor::boundToSlice() const
{
    const MapPrimitive *p = primitive();
    return p && p->category == MapPrimitive::CategorySlice;
}

int WarpProcessor::commonSide() const
{
    const MapPrimitive *p = primitive();
    const int side = matrix->currentGrid().side;
    // A bound primitive is required here; a 17 x 17 grid on a 65-point level gives 17.
    return std::min({p->gridColumns(), p->gridRows(), side});
}

QPointF WarpProcessor::basePoint(int c, int r) const
{
    const int side = m_baseGrid.side();
    return c < side && r < side ? m_baseGrid[c][r] : QPointF();
}

void WarpProcessor::update()
{
}

void WarpProcessor::afterUpdate()
{
}

void WarpProcessor::apply(GridPoints &grid)
{
    if (!boundToSlice())
        return;
    const WarpGrid &level = matrix->currentGrid();
    const int n = commonSide();
    if (m_baseGrid.side() != n)
        m_baseGrid.reset(n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            m_baseGrid[c][r] = grid[c][r];
            // Offsets are indexed with the level's side, not n: on a 65-point level, point (c, r)
            // of a 17-point grid reads offset r * 65 + c, the top-left 17 x 17 block of the
            // lattice.
            const WarpOffset &o = level.offsets[size_t(r * level.side + c)];
            grid[c][r] += QPointF(double(o.x), double(o.y));
        }
    }
}

QList<ControlItem> WarpProcessor::controlItems(int corner, int)
{
    if (!boundToSlice() || corner != -1)
        return {};
    MapPrimitive *p = primitive();
    // A fresh chain run leaves the unwarped grid in baseGrid.
    p->invalidate();
    p->updateGeometry();

    const WarpGrid &level = matrix->currentGrid();
    const int n = commonSide();
    QList<ControlItem> items;
    items.reserve(n * n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // The id uses the level's side so that moveControlItem can split it back into row and
            // column.
            const int id = r * level.side + c;
            const WarpOffset &o = level.offsets[size_t(id)];
            ControlItem item;
            item.owner = this;
            const QPointF base = basePoint(c, r);
            item.x = base.x() + double(o.x);
            item.y = base.y() + double(o.y);
            item.id = id;
            items.append(item);
        }
    }
    return items;
}

void WarpProcessor::moveControlItem(const ControlItem &item, double x, double y)
{
    // The chain hands every item to every processor; only ours are ours.
    if (item.owner != this || !primitive())
        return;
    primitive()->updateGeometry();
    WarpGrid &level = matrix->currentGrid();
    if (item.id < 0 || item.id >= level.count) {
        qWarning() << "WarpProcessor::moveControlItem: item" << item.id << "is not a control point of the"
                   << level.side << "x" << level.side << "lattice";
        return;
    }
    // With side 17, id 40 gives row 2 and column 6. The stored offset is (x, y) minus that point's
    // base, so apply puts the point at (x, y).
    const int r = item.id / level.side;
    const int c = item.id % level.side;
    const QPointF base = basePoint(c, r);
    level.offsets[size_t(item.id)] = WarpOffset{float(x - base.x()), float(y - base.y())};
    // The moved level now holds the warp, so a quality change filters from it.
    matrix->markCurrentLevelEdited();
}

void WarpProcessor::qualityChanged()
{
    qDebug() << "WarpProcessor::qualityChanged()";
    MapPrimitive *p = primitive();
    if (!p)
        return;
    matrix->setLevel(p->meshQuality());
    // The selected indices belonged to the previous lattice's side, so the selection is dropped.
    selectedRect = QRect();
    if (WorkContext *context = p->context(); context && context->project)
        emit context->project->currentPrimitiveChanged();
}

Processor *WarpProcessor::clone()
{
    auto *copy = new WarpProcessor;
    copy->order = order;
    copy->typeId = typeId;
    // The lattice travels through copyValuesFrom as one of the parameters.
    copy->copyValuesFrom(*this);
    return copy;
}
