// The editing overlays the canvas draws over its items: guide lines, point
// markers, corner grips, mask-vertex rings and name labels.
#include "canvas.h"

#include "primitives/mapprimitive.h"
#include "project.h"
#include "theme.h"
#include "utils/boundedinteger.h"
#include "utils/glloader.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Darker by Qt's factor 200, as for items other than the current one.
QColor dimmed(const QColor &colour)
{
    return colour.darker(200);
}

} // namespace

// Guide positions are fractions of the frame, drawn as lines from 0 to 1 in the painter's current
// coordinates. Each position gives one vertical and one horizontal line, so with the thirds and
// quarters rules on, positions 1/3, 2/3, 0.25 and 0.75 draw eight lines. save and restore keep the
// guide pen from reaching later drawing.
void Canvas::drawGuides(QPainter *painter)
{
    QVector<double> positions;
    if (m_project->part2Rules)
        positions << 0.5;
    if (m_project->part3Rules)
        positions << 1.0 / 3 << 2.0 / 3;
    if (m_project->part4Rules)
        positions << 0.25 << 0.75;
    if (positions.isEmpty())
        return;
    painter->save();
    painter->setPen(m_guidePen);
    for (double p : positions) {
        painter->drawLine(QLineF(p, 0, p, 1));
        painter->drawLine(QLineF(0, p, 1, p));
    }
    painter->restore();
}

void Canvas::drawHandles(QPainter &painter, int current, const std::function<bool(const CanvasItem &)> &drawn)
{
    // Every path through this method ends native painting exactly once; GL calls must come before
    // that and QPainter overlays after it.
    if (!pointHandlesEnabled) {
        endNativePaint(&painter);
        return;
    }
    // Other items are queued first and the current item last, so its handles paint on top; current
    // is -1 when no item is current, hence the check below.
    QVector<const CanvasItem *> order;
    for (int i = 0; i < editSelection.items.size(); ++i) {
        const CanvasItem &item = editSelection.items.at(i);
        if (i != current && item.editable && drawn(item))
            order << &item;
    }
    if (current >= 0 && editSelection.items.at(current).editable && drawn(editSelection.items.at(current)))
        order << &editSelection.items.at(current);

    // Past the large-project threshold, markers are plain 5-pixel GL points drawn while native
    // painting is still active, instead of the painter's grips, rings and labels.
    if (m_project->primitives.size() > Project::LargeProjectCount) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_PROGRAM_POINT_SIZE);
        glDisable(GL_BLEND);
        glPointSize(5);
        for (const CanvasItem *item : order)
            drawPointMarkers(*item);
        endNativePaint(&painter);
        return;
    }
    endNativePaint(&painter);
    for (const CanvasItem *item : order)
        drawItemOverlay(&painter, *item);
}

void Canvas::drawPointMarkers(const CanvasItem &item)
{
    const bool current = item.primitive == m_project->currentPrimitive;
    if (m_project->soloEdit && !current)
        return;
    // The index comes from pointer arithmetic, so item must be an element of editSelection.items,
    // not a copy; it is compared with the focused item.
    const int itemIndex = int(&item - editSelection.items.constData());
    glBegin(GL_POINTS);
    for (int k = 0; k < item.points.size(); ++k) {
        const ControlPoint &p = item.points.at(k);
        QColor colour = themeActivePoint;
        const bool focus = itemIndex == editSelection.focusedItem && k == editSelection.focusedPoint;
        if (p.selected || focus)
            colour = Qt::white;
        if (!current)
            colour = dimmed(colour);
        // Colour precedence: white for selected or focused points, then dimmed for items other
        // than the current one, and hover overrides both without dimming.
        if (p.hovered)
            colour = themeSelected;
        glColor4f(colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF());
        glVertex2d(p.position.x(), p.position.y());
    }
    glEnd();
    // Resets the GL colour so later fixed-function drawing is not tinted by the last marker.
    glColor4f(1, 1, 1, 1);
}

void Canvas::drawItemOverlay(QPainter *painter, const CanvasItem &item)
{
    painter->save();
    // From here on everything is in widget pixels: toWidget, centre and the corner positions all
    // use widget coordinates.
    painter->resetTransform();
    painter->setPen(Qt::NoPen);
    const bool current = item.primitive == m_project->currentPrimitive;
    const bool handles = current || !m_project->soloEdit;
    const QColor base = current ? themeActivePoint : dimmed(themeActivePoint);
    const int itemIndex = int(&item - editSelection.items.constData());

    if (handles && m_project->editMode == 0) {
        // Grips go only to own points, and at most four of them. For example, ownCount 3 with 5
        // points draws three grips, and mask vertices get none in this mode.
        const int corners = std::min({item.ownCount, int(item.points.size()), int(CanvasItem::MaxCorners)});
        for (int i = 0; i < corners; ++i) {
            QColor colour = base;
            if (item.points.at(i).hovered)
                colour = current ? themeSelected : dimmed(themeSelected);
            drawCornerGrip(painter, item, i, colour);
        }
    } else if (handles && m_project->editMode == 1) {
        // Made once, from the colours of the first paint in this mode.
        static const QPen activePen(themeActivePoint, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        static const QPen selectedPen(themeSelected, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        static const QBrush activeBrush(themeActivePointTranslucent);
        // Mask vertices start at ownCount. A selected one gets a filled disc under its 8-pixel
        // ring, and the focused one gets an extra 10-pixel ring in the text colour.
        for (int k = item.ownCount; k < item.points.size(); ++k) {
            const ControlPoint &p = item.points.at(k);
            const QPointF w = toWidget(p.canvasPosition());
            if (p.selected) {
                painter->setPen(activePen);
                painter->setBrush(activeBrush);
                painter->drawEllipse(w, 8, 8);
            }
            painter->setBrush(Qt::NoBrush);
            painter->setPen(p.hovered ? selectedPen : activePen);
            painter->drawEllipse(w, 8, 8);
            if (itemIndex == editSelection.focusedItem && k == editSelection.focusedPoint) {
                painter->setPen(themeText);
                painter->drawEllipse(w, 10, 10);
            }
        }
    }

    // Labels are skipped when the handle disc is under 9 pixels in radius.
    if (m_project->showLabels && item.handleRadius >= 9) {
        const double r = item.handleRadius;
        painter->setPen(Qt::NoPen);
        // Dark enough that the light label reads over any picture.
        painter->setBrush(QColor(33, 33, 33, 200));
        painter->drawEllipse(item.centre, r, r);
        QString text = item.primitive->name;
        // Each word goes on its own line, so the name stacks inside the disc.
        text.replace(QLatin1Char(' '), QLatin1Char('\n'));
        // A word of its own: a letter glued to the name read as part of it.
        if (item.primitive->locked)
            text += QStringLiteral("\n(locked)");
        QFont font = m_labelFont;
        font.setPixelSize(std::max(1, int(std::lround(r))));
        const QRectF measured = QFontMetricsF(font).boundingRect(QRectF(0, 0, 20000, 20000), Qt::AlignCenter, text);
        // The text's box inside the disc: its diagonal, with a margin, within
        // the disc's diameter.
        const double diagonal = std::hypot(measured.width(), measured.height());
        if (diagonal > 0)
            font.setPixelSize(std::max(1, int(2 * r * 0.9 / diagonal * r)));
        const QPointF toMouse = toWidget(mousePos) - item.centre;
        const bool underMouse = std::hypot(toMouse.x(), toMouse.y()) < r;
        QColor colour = current ? themeText : themeMid;
        // The highlight applies only in corner mode 0, only to unlocked items, and only when the
        // mouse is inside the disc.
        if (m_project->editMode == 0 && !item.primitive->locked && underMouse)
            colour = current ? themeSelected : themeSelectedTranslucent;
        painter->setFont(font);
        painter->setPen(colour);
        painter->setBrush(Qt::NoBrush);
        // The 20000-pixel-wide rectangle centred on the disc keeps long lines from being wrapped;
        // its height is the disc's diameter.
        painter->drawText(QRectF(item.centre.x() - 10000, item.centre.y() - r, 20000, 2 * r), Qt::AlignCenter, text);
    }
    painter->restore();
}

void Canvas::drawCornerGrip(QPainter *painter, const CanvasItem &item, int point, const QColor &colour)
{
    // Out-of-range points draw nothing; the bound of four matches the sizes of cornerPositions and
    // edgeStubs.
    if (point < 0 || point >= CanvasItem::MaxCorners || point >= item.points.size())
        return;
    const QPointF c = item.cornerPositions[point];
    const ControlPoint &p = item.points.at(point);
    const int itemIndex = int(&item - editSelection.items.constData());
    if (p.selected) {
        QPen pen(colour, 8, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A selected corner gets a thick round-capped stroke that runs from the end of its stub
        // toward the next point, through the corner, to the end of its stub toward the previous
        // one.
        const QPointF polyline[3] = {item.edgeStubs[point][1].p2(), c, item.edgeStubs[point][0].p2()};
        painter->drawPolyline(polyline, 3);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawEllipse(c, 12, 12);
    // The focused grip gets an outline of the same 12-pixel radius in the text colour.
    if (itemIndex == editSelection.focusedItem && point == editSelection.focusedPoint) {
        painter->setPen(themeText);
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(c, 12, 12);
    }
    // Corner images show only on the current item, with their top-left 8 pixels up and left of the
    // corner.
    if (item.primitive == m_project->currentPrimitive && !m_cornerImages[point].isNull())
        // Corners come from the file or OSC as any finite number.
        painter->drawPixmap(QPoint(boundedInteger<int>(c.x() - 8), boundedInteger<int>(c.y() - 8)),
                            m_cornerImages[point]);
    painter->setPen(Qt::NoPen);
}
