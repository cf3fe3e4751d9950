#include "processors/blendprocessor.h"

#include "primitives/area.h"
#include "processors/parameter.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QLineF>

#include <algorithm>
#include <cfloat>
#include <cmath>

const QString BlendProcessor::TypeId = QStringLiteral("BLENDPROC");

namespace {

constexpr double BypassWidth = 0.00001;

// The point at signed distance length from `from` on the line towards `to`;
// `to` itself when the two coincide.
QPointF alongLine(const QPointF &from, const QPointF &to, double length)
{
    QLineF line(from, to);
    if (line.isNull())
        return to;
    line.setLength(length);
    return line.p2();
}

// Widths are used in single precision; a value beyond it must not overflow
// the conversion.
float singleWidth(double width)
{
    return std::isfinite(width) ? float(std::clamp(width, -double(FLT_MAX), double(FLT_MAX))) : 0.0f;
}

QPolygonF quad(const QPointF &a, const QPointF &b, const QPointF &c, const QPointF &d)
{
    return QPolygonF(QVector<QPointF>{a, b, c, d});
}

} // namespace

BlendProcessor::BlendProcessor()
    : Processor(TypeId, TypeId, 1000)
{
    const auto makeWidth = [this](const char *name, Side side) {
        auto *p = new Parameter(QLatin1String(name), Parameter::TYPE_DOUBLE, true, 0.0, nullptr);
        m_widths[side] = p;
        parameters.append(p);
    };
    makeWidth("Left", Left);
    makeWidth("Right", Right);
    makeWidth("Top", Top);
    makeWidth("Bottom", Bottom);
    parameters.first()->groupStart = true;
    parameters.first()->groupCaption = QStringLiteral("Blend");

    // Numbered clockwise from the top; made holding the real 0.0, which a
    // chain saved before a flag was ever set writes as such.
    for (Side side : {Top, Right, Bottom, Left}) {
        auto *p = new Parameter(QStringLiteral("%1 Auto overlap of input").arg(int(side) + 1), Parameter::TYPE_BOOL,
                                false, 0.0, nullptr);
        m_autoOverlap[side] = p;
        parameters.append(p);
    }
}

bool BlendProcessor::isBypassed() const
{
    const bool anyWidth = std::any_of(std::begin(m_widths), std::end(m_widths),
                                      [](const Parameter *w) { return !(w->toDouble() <= BypassWidth); });
    return !anyWidth || bypass->toBool();
}

Area *BlendProcessor::slice() const
{
    MapPrimitive *p = primitive();
    if (!p || p->category != MapPrimitive::CategorySlice)
        return nullptr;
    return qobject_cast<Area *>(p);
}

void BlendProcessor::update()
{
    Area *area = slice();
    if (!area)
        return;
    float widths[SideCount];
    bool flags[SideCount];
    for (int side = 0; side < SideCount; ++side) {
        widths[side] = singleWidth(m_widths[side]->toDouble());
        flags[side] = m_autoOverlap[side]->toBool();
    }
    QPolygonF contour = area->inputContour;
    while (contour.size() < 4)
        contour.append(contour.isEmpty() ? QPointF() : contour.last());
    QPolygonF zones[SideCount];
    computeZones(contour, area->cornerCount() == 3, widths, flags, zones);
    if (std::any_of(std::begin(flags), std::end(flags), [](bool f) { return f; }))
        area->inputContour = contour;

    const Project *project = area->context() ? area->context()->project : nullptr;
    const QSize target = project ? project->targetSize : QSize();
    const bool flipped = area->isSourceFlipped();
    for (int side = 0; side < SideCount; ++side) {
        if (!zones[side].isEmpty())
            area->blendZones[side] = withMargin(zones[side], target, flipped);
    }
}

void BlendProcessor::computeZones(QPolygonF &contour, bool triangle, const float (&widths)[SideCount],
                                  const bool (&flags)[SideCount], QPolygonF (&zones)[SideCount])
{
    QPointF &p0 = contour[0];
    QPointF &p1 = contour[1];
    QPointF &p2 = contour[2];
    QPointF &p3 = contour[3];
    // Single-precision widths; their halves are exact in double.
    const double l = widths[Left];
    const double r = widths[Right];
    const double t = widths[Top];
    const double b = widths[Bottom];

    // Each widening works on the points as the ones before it left them.
    if (std::any_of(std::begin(flags), std::end(flags), [](bool f) { return f; })) {
        if (l > 0 && flags[Left]) {
            const double d = l / 2;
            p0 = alongLine(p0, p1, -d);
            p3 = alongLine(p3, triangle ? p1 : p2, -d);
        }
        if (r > 0 && flags[Right]) {
            const double d = r / 2;
            p1 = alongLine(p1, p0, -d);
            p2 = alongLine(p2, triangle ? p0 : p3, -d);
        }
        if (t > 0 && flags[Top]) {
            const double d = t / 2;
            p0 = alongLine(p0, p3, -d);
            p1 = alongLine(p1, p2, -d);
        }
        if (!triangle && b > 0 && flags[Bottom]) {
            const double d = b / 2;
            p3 = alongLine(p3, p0, -d);
            p2 = alongLine(p2, p1, -d);
        }
    }

    // Each zone: the side's two corners, then their inner points in reverse,
    // so the renderer's fan ramps from the side to the inner line.
    if (l > 0)
        zones[Left] = quad(p0, p3, alongLine(p3, triangle ? p1 : p2, l), alongLine(p0, p1, l));
    if (r > 0)
        zones[Right] = quad(p2, p1, alongLine(p1, p0, r), alongLine(p2, triangle ? p0 : p3, r));
    if (!triangle && b > 0)
        zones[Bottom] = quad(p3, p2, alongLine(p2, p1, b), alongLine(p3, p0, b));
    if (t > 0)
        zones[Top] = quad(p1, p0, alongLine(p0, p3, t), alongLine(p1, p2, t));
}

QPolygonF BlendProcessor::withMargin(const QPolygonF &zone, const QSize &target, bool flipped)
{
    QPolygonF result = zone;
    // An empty target has no pixel to step by; the zone keeps its vertices.
    if (!target.isEmpty() && !zone.isEmpty()) {
        const float sx = 1.5f / float(target.width());
        const float sy = 1.5f / float(target.height());
        const double d = std::sqrt(sx * sx + sy * sy);
        const int n = zone.size();
        for (int i = 0; i < n; ++i) {
            const QPointF &c = zone[i];
            const QPointF &previous = zone[(i + n - 1) % n];
            const QPointF &next = zone[(i + 1) % n];
            // One unit beyond c, away from each neighbour; the bisector
            // points from c to their middle.
            const QPointF a = alongLine(c, previous, -1.0);
            const QPointF bq = alongLine(c, next, -1.0);
            result[i] = alongLine(c, (a + bq) / 2.0, d);
        }
    }
    if (flipped) {
        for (QPointF &point : result)
            point.setY(1.0 - point.y());
    }
    return result;
}

void BlendProcessor::afterUpdate()
{
}

void BlendProcessor::apply(GridPoints &)
{
}

Processor *BlendProcessor::clone()
{
    auto *copy = new BlendProcessor;
    copy->order = order;
    copy->typeId = typeId;
    copy->copySettingsFrom(*this);
    return copy;
}
