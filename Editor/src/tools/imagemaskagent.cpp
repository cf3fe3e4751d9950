/*
 * Keeps one handle set per mask, draws their outlines and icons over the canvas, and turns pointer
 * and arrow-key input into changes of a mask's move, scale and rotate parameters. Sets name their
 * mask by primitive id and list index, so every use goes through maskOf and skips sets whose mask
 * is gone. Hover is found in mouseMove, and a press acts only on what was hovered. The press
 * snapshots every set's values, and each drag step rebuilds from them. Every placement change runs
 * updateTransform, invalidates the owner, recomputes handle geometry and repaints, and the release
 * records one undo state.
 */
#include "tools/imagemaskagent.h"

#include "canvas.h"
#include "history.h"
#include "primitives/mapprimitive.h"
#include "primitives/maskbase.h"
#include "processors/parameter.h"
#include "project.h"
#include "theme.h"
#include "tools/imagemasktool.h"
#include "tools/maskediting.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QImage>
#include <QKeyEvent>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>

#include <array>
#include <cmath>

using MaskEditing::manhattan;

namespace {

// Widget pixels: the reach of a handle (Manhattan, strictly less), the
// half size of its icon, and the step of an arrow key.
constexpr double HandleReach = 13;
constexpr double IconHalf = 12;
constexpr double ArrowStep = 3;

// Icons of parts 1 to 4, drawn in this order.
const std::array<const char *, 4> PartIcons = {
    ":/img/images/diag2_arr_geen.png",
    ":/img/images/leftright_arr_green.png",
    ":/img/images/updown_arr_green.png",
    ":/img/images/rotate_green.png",
};

// Part must be 1 to 4; the icons load once, on the first call, and are shared by every agent.
const QImage &partIcon(int part)
{
    static const std::array<QImage, 4> icons = [] {
        std::array<QImage, 4> images;
        for (int i = 0; i < 4; ++i)
            images[i] = resourceImage(QLatin1String(PartIcons[i]));
        return images;
    }();
    return icons[part - 1];
}

// a's ratio of distances from the centre line to b's, or nothing when b
// lies on it.
bool ratio(double a, double b, double *result)
{
    // Example: the pointer at 0.9 against a press at 0.7 gives (0.9 - 0.5) / (0.7 - 0.5) = 2, so
    // the scale doubles; a press on the centre line (0.5) gives no ratio.
    if (b - 0.5 == 0)
        return false;
    *result = (a - 0.5) / (b - 0.5);
    return std::isfinite(*result);
}

// A degenerate drag, such as one through a non-invertible transform, leaves the parameter at its
// last value rather than writing a non-finite one.
void setIfFinite(Parameter *parameter, double value)
{
    if (std::isfinite(value))
        parameter->setValue(value);
}

} // namespace

// Body and any other number fall back to the centre.
QPointF MaskHandleSet::handle(int part) const
{
    switch (part) {
    case Corner:
        return cornerHandle;
    case Horizontal:
        return horizontalHandle;
    case Vertical:
        return verticalHandle;
    case Rotation:
        return rotationHandle;
    default:
        return centre;
    }
}

ImageMaskAgent::ImageMaskAgent(ToolsController *controller, WorkContext *context, ImageMaskTool *tool)
    : m_controller(controller), m_context(context), m_tool(tool)
{
}

ImageMaskAgent::~ImageMaskAgent() = default;

Canvas *ImageMaskAgent::canvas() const
{
    return m_tool->canvas();
}

Project *ImageMaskAgent::project() const
{
    return m_context->project;
}

MaskBase *ImageMaskAgent::maskOf(const MaskHandleSet &set, MapPrimitive **owner) const
{
    // The owner is written only when the lookup succeeds, so callers keep their null on failure.
    MapPrimitive *primitive = project()->primitives.value(set.primitive);
    if (!primitive || set.maskIndex < 0 || set.maskIndex >= primitive->masks.size())
        return nullptr;
    if (owner)
        *owner = primitive;
    return primitive->masks.at(set.maskIndex);
}

const MaskHandleSet *ImageMaskAgent::currentSet() const
{
    return currentIndex >= 0 && currentIndex < m_handles.size() ? &m_handles.at(currentIndex) : nullptr;
}

MaskBase *ImageMaskAgent::currentMask(MapPrimitive **owner) const
{
    const MaskHandleSet *set = currentSet();
    return set ? maskOf(*set, owner) : nullptr;
}

// --- the sets ---

void ImageMaskAgent::rebuildHandleSets()
{
    // currentIndex is not touched, so after a rebuild it may name a different set or none.
    m_handles.clear();
    Project *project = this->project();
    if (project->soloEdit) {
        if (project->currentPrimitive)
            addHandleSets(project->currentPrimitive);
    } else {
        // Draw order: the same on every rebuild while the project is unchanged.
        for (MapPrimitive *primitive : project->orderedPrimitives(false))
            addHandleSets(primitive);
    }
    updateHandleGeometry();
}

void ImageMaskAgent::addHandleSets(MapPrimitive *primitive)
{
    // Only the masks of the side the project shows, input or output, get a set; the index stored
    // is still the place in the full mask list.
    const bool inputSide = project()->inputMode;
    for (int i = 0; i < primitive->masks.size(); ++i) {
        MaskBase *mask = primitive->masks.at(i);
        if (mask->inputSide != inputSide)
            continue;
        MaskHandleSet set;
        set.primitive = primitive->id();
        set.maskIndex = i;
        m_handles.append(set);
        watch(mask);
    }
}

void ImageMaskAgent::watch(MaskBase *mask)
{
    if (m_watched.contains(mask))
        return;
    m_watched.insert(mask);
    // The listener is the connection context, so both connections end when the agent, and with it
    // the listener, is destroyed.
    QObject::connect(mask, &MaskBase::changed, &m_listener, [this, mask] { refreshMask(mask); });
    // Dropping the destroyed mask lets a later mask at the same address be watched again.
    QObject::connect(mask, &QObject::destroyed, &m_listener, [this, mask] { m_watched.remove(mask); });
}

void ImageMaskAgent::refreshMask(MaskBase *mask)
{
    // The geometry of all sets is recomputed, since the changed mask's index in the list is not
    // known here.
    updateHandleGeometry();
    for (const MaskHandleSet &set : qAsConst(m_handles)) {
        MapPrimitive *owner = nullptr;
        // Every primitive holding the changed mask is invalidated so it renders anew.
        if (maskOf(set, &owner) == mask)
            owner->invalidate();
    }
    m_context->updateCanvas();
}

void ImageMaskAgent::updateHandleGeometry()
{
    for (MaskHandleSet &set : m_handles) {
        const MaskBase *mask = maskOf(set);
        if (!mask)
            continue;
        // Each point is the unit square mapped through the mask's own transform; a set whose mask
        // is gone keeps its last geometry.
        const QTransform t = mask->transform();
        set.centre = t.map(QPointF(0.5, 0.5));
        // The corner handle sits at (1, 0), the horizontal one at the middle of the right edge,
        // the vertical one at the middle of the edge y = 0, and the rotation handle on outline
        // corner (0, 1).
        set.cornerHandle = t.map(QPointF(1, 0));
        set.horizontalHandle = t.map(QPointF(1, 0.5));
        set.verticalHandle = t.map(QPointF(0.5, 0));
        set.rotationHandle = t.map(QPointF(0, 1));
        set.outline[0] = t.map(QPointF(0, 1));
        set.outline[1] = t.map(QPointF(1, 1));
        set.outline[2] = t.map(QPointF(1, 0));
        set.outline[3] = t.map(QPointF(0, 0));
    }
}

// --- drawing ---

void ImageMaskAgent::paintTopLayer(QPainter *painter)
{
    const Canvas *canvas = this->canvas();
    painter->save();
    // Drawing is in widget pixels: outline points and handles are mapped with toWidget, and each
    // icon is shifted by IconHalf so it centres on its handle.
    painter->resetTransform();
    painter->setBrush(Qt::NoBrush);
    for (int i = 0; i < m_handles.size(); ++i) {
        const MaskHandleSet &set = m_handles.at(i);
        // The current set is drawn in the selected colour, all others in the active-point colour.
        const QColor &colour = i == currentIndex ? themeSelected : themeActivePoint;
        painter->setPen(QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        QPolygonF outline;
        for (const QPointF &p : set.outline)
            outline << canvas->toWidget(p);
        painter->drawPolygon(outline);
        for (int part = MaskHandleSet::Corner; part <= MaskHandleSet::Rotation; ++part)
            painter->drawImage(canvas->toWidget(set.handle(part)) - QPointF(IconHalf, IconHalf), partIcon(part));
    }
    painter->restore();
}

// --- mouse ---

void ImageMaskAgent::mouseMove(QPointF position, Qt::MouseButtons, bool *handled)
{
    // Each move clears the hover first, so a pointer over nothing leaves no set hovered and the
    // press does nothing.
    hovered = false;
    Canvas *canvas = this->canvas();
    const QPointF mouse = canvas->toWidget(position);
    const auto hover = [&](int index, int part) {
        hovered = true;
        hoveredIndex = index;
        hoveredPart = part;
        *handled = true;
        canvas->setCursorType(Qt::PointingHandCursor);
    };
    // Any handle of any set before every body; within a set the rotation
    // handle first.
    for (int i = 0; i < m_handles.size(); ++i) {
        for (int part = MaskHandleSet::Rotation; part >= MaskHandleSet::Corner; --part) {
            // Handles are tested in widget pixels, so their reach does not change with the zoom.
            if (manhattan(canvas->toWidget(m_handles.at(i).handle(part)), mouse) < HandleReach) {
                hover(i, part);
                return;
            }
        }
    }
    for (int i = 0; i < m_handles.size(); ++i) {
        const QPolygonF outline(QVector<QPointF>(std::begin(m_handles.at(i).outline), std::end(m_handles.at(i).outline)));
        // Bodies are tested in canvas coordinates, the space of the outline points; the first set
        // whose outline holds the pointer wins.
        if (outline.containsPoint(position, Qt::OddEvenFill)) {
            hover(i, MaskHandleSet::Body);
            return;
        }
    }
}

void ImageMaskAgent::mousePress(QPointF position, Qt::MouseButtons, bool *handled)
{
    if (!hovered)
        return;
    // Only a press on a body changes the current mask; a press on a handle leaves it.
    if (hoveredPart == MaskHandleSet::Body) {
        currentIndex = hoveredIndex;
        // The parameters view shows the newly current mask.
        m_controller->focusChanged();
        updateHandleGeometry();
        m_context->updateCanvas();
    }
    // Every set, not only the hovered one, records its transform and parameter values, the base
    // that each drag step starts from.
    for (MaskHandleSet &set : m_handles) {
        const MaskBase *mask = maskOf(set);
        if (!mask)
            continue;
        set.pressTransform = mask->transform();
        set.pressMoveX = mask->moveX->toDouble();
        set.pressMoveY = mask->moveY->toDouble();
        set.pressScaleX = mask->scaleX->toDouble();
        set.pressScaleY = mask->scaleY->toDouble();
        set.pressRotate = mask->rotate->toDouble();
    }
    m_pressPos = position;
    *handled = true;
}

void ImageMaskAgent::mouseDrag(QPointF displacement, Qt::MouseButtons, bool *handled)
{
    // A rebuild between hover and drag can leave hoveredIndex past the end of the list.
    if (!hovered || hoveredIndex < 0 || hoveredIndex >= m_handles.size())
        return;
    const MaskHandleSet &set = m_handles.at(hoveredIndex);
    MapPrimitive *owner = nullptr;
    MaskBase *mask = maskOf(set, &owner);
    if (!mask)
        return;
    switch (hoveredPart) {
    case MaskHandleSet::Body:
        // Example: pressMoveX 10 and a displacement of 4 give 14 on every step with that
        // displacement, whatever earlier steps wrote.
        setIfFinite(mask->moveX, set.pressMoveX + displacement.x());
        setIfFinite(mask->moveY, set.pressMoveY + displacement.y());
        break;
    case MaskHandleSet::Rotation: {
        // The centre and the press point are both taken from the press, so the angle is measured
        // against the line from the centre to where the drag began, in degrees.
        const QPointF centre = set.pressTransform.map(QPointF(0.5, 0.5));
        const QLineF toPointer(centre, m_pressPos + displacement);
        setIfFinite(mask->rotate, set.pressRotate + toPointer.angleTo(QLineF(centre, m_pressPos)));
        break;
    }
    default:
        dragScale(set, mask, displacement);
        break;
    }
    placementChanged(mask, owner);
    *handled = true;
}

// The scale handles: the pointer's distance from the mask's centre lines,
// in the mask's own unit square at the press, over the press point's.
void ImageMaskAgent::dragScale(const MaskHandleSet &set, MaskBase *mask, const QPointF &displacement)
{
    bool invertible = false;
    // A non-invertible transform at the press falls back to identity, so the pointer is read in
    // canvas coordinates instead.
    QTransform inverse = set.pressTransform.inverted(&invertible);
    if (!invertible)
        inverse = QTransform();
    const QPointF p = inverse.map(m_pressPos);
    const QPointF c = inverse.map(m_pressPos + displacement);
    const bool both = mask->saveAspectRatio->toBool();
    if (both) {
        // With the aspect kept, the factor is the ratio of Manhattan distances from the centre: a
        // press at (1, 0) gives 1, and a pointer at (1.25, -0.25) gives 1.5, so the scale grows by
        // 1.5.
        const double from = std::abs(p.x() - 0.5) + std::abs(p.y() - 0.5);
        if (from == 0)
            return;
        const double k = (std::abs(c.x() - 0.5) + std::abs(c.y() - 0.5)) / from;
        setIfFinite(mask->scaleX, set.pressScaleX * k);
        setIfFinite(mask->scaleY, set.pressScaleX * k);
        return;
    }
    double r = 0;
    // A vertical handle leaves scaleX alone and a horizontal one leaves scaleY; the corner handle
    // changes both.
    if (hoveredPart != MaskHandleSet::Vertical && ratio(c.x(), p.x(), &r))
        setIfFinite(mask->scaleX, set.pressScaleX * r);
    if (hoveredPart != MaskHandleSet::Horizontal && ratio(c.y(), p.y(), &r))
        setIfFinite(mask->scaleY, set.pressScaleY * r);
    // The axis a side handle does not drive is written back from the press, undoing any change
    // made during the drag.
    if (hoveredPart == MaskHandleSet::Horizontal)
        setIfFinite(mask->scaleY, set.pressScaleY);
    if (hoveredPart == MaskHandleSet::Vertical)
        setIfFinite(mask->scaleX, set.pressScaleX);
}

void ImageMaskAgent::placementChanged(MaskBase *mask, MapPrimitive *owner)
{
    // The transform must be recomputed before the geometry update, which reads it.
    mask->updateTransform();
    owner->invalidate();
    updateHandleGeometry();
    m_context->updateCanvas();
}

void ImageMaskAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *handled)
{
    if (!hovered)
        return;
    // One undo point for the whole drag, also for a press without one.
    HistoryStack::demandState();
    // A rebuild after the drag brings the sets in line with any change of masks or primitives made
    // meanwhile.
    rebuildHandleSets();
    *handled = true;
}

// --- keys ---

void ImageMaskAgent::keyPress(QKeyEvent *event, bool *handled)
{
    MapPrimitive *owner = nullptr;
    MaskBase *mask = currentMask(&owner);
    if (!mask)
        return;
    const Canvas *canvas = this->canvas();
    // Arrow steps are widget pixels turned into canvas units by the canvas scale; the vertical
    // scale is negated before the division.
    const double dx = ArrowStep / canvas->scaleX;
    const double dy = ArrowStep / -canvas->scaleY;
    switch (event->key()) {
    case Qt::Key_Left:
        mask->moveX->setValue(mask->moveX->toDouble() - dx);
        break;
    case Qt::Key_Right:
        mask->moveX->setValue(mask->moveX->toDouble() + dx);
        break;
    case Qt::Key_Up:
        mask->moveY->setValue(mask->moveY->toDouble() + dy);
        break;
    case Qt::Key_Down:
        mask->moveY->setValue(mask->moveY->toDouble() - dy);
        break;
    // Other keys are left unhandled so the canvas or other handlers can take them.
    default:
        return;
    }
    *handled = true;
    placementChanged(mask, owner);
}
