/*
 * Implements a vector mask's copying, stored form and path editing. Copies go point by point and
 * setting by setting, so PathPoint's copy rule applies and each copy keeps its own two parameters
 * without a change callback. save writes a count, fixed 64-byte point blocks and then the two
 * parameter values. restore reads them back into both the path and the polygon base, keeping the
 * two in step, and refuses out-of-range types or sample counts. setPointType places handles when a
 * point changes type, and outline samples the curves into a MeshData.
 */
#include "primitives/vectorfigure.h"

#include "utils/bernsteintable.h"
#include "utils/fixedrecord.h"
#include "utils/loadedvalues.h"
#include "utils/loadreport.h"
#include "utils/recordwriter.h"
#include "utils/recordio.h"

#include <QCoreApplication>
#include <QLineF>

namespace {

// Block layout: x and y at offsets 0 and 8, type at 16, incoming handle at 24/32, outgoing handle
// at 40/48, samples at 56.
constexpr int PathPointBytes = 64;
// The smallest stored block: its length word alone.
constexpr qint64 MinBlockBytes = 4;
// How far along the line to a neighbour a new handle goes.
constexpr double HandleReach = 0.33;


void writePathPoint(RecordWriter &out, const PathPoint &point)
{
    FixedRecord record(PathPointBytes);
    record.setFloat64(0, point.x);
    record.setFloat64(8, point.y);
    record.setInt32(16, point.type);
    record.setFloat64(24, point.inX);
    record.setFloat64(32, point.inY);
    record.setFloat64(40, point.outX);
    record.setFloat64(48, point.outY);
    record.setInt32(56, point.samples);
    record.write(out);
}

PathPoint readPathPoint(const FixedRecord &record)
{
    PathPoint raw;
    raw.x = record.float64(0);
    raw.y = record.float64(8);
    raw.type = record.int32(16);
    raw.inX = record.float64(24);
    raw.inY = record.float64(32);
    raw.outX = record.float64(40);
    raw.outY = record.float64(48);
    raw.samples = record.int32(56);
    // Through the copy rule, so a corner's handles land on it.
    return PathPoint(raw);
}

// The line from p towards q, shortened to HandleReach of its length.
QLineF handleLine(const QPointF &p, const QPointF &q)
{
    QLineF line(p, q);
    line.setLength(line.length() * HandleReach);
    return line;
}

} // namespace

VectorFigure::VectorFigure()
    : invert(QStringLiteral("Invert"), Parameter::TYPE_BOOL, true, false, nullptr)
    , edgeSmooth(QStringLiteral("Edge smooth"), Parameter::TYPE_DOUBLE, true, 0.0, nullptr)
{
    // Both start with no default value and are limited to the range 0..1.
    for (Parameter *p : {&invert, &edgeSmooth}) {
        p->setDefaultValue(QVariant());
        p->setMinimum(0.0);
        p->setMaximum(1.0);
    }
    invert.groupStart = true;
    invert.groupCaption = QStringLiteral("Mask properties");
}

VectorFigure::VectorFigure(const VectorFigure &other)
    : QPolygonF(other)
    , invert(other.invert.name(), other.invert.type(), other.invert.shown, other.invert.value(), nullptr)
    , edgeSmooth(other.edgeSmooth.name(), other.edgeSmooth.type(), other.edgeSmooth.shown,
                 other.edgeSmooth.value(), nullptr)
{
    copyPath(other.path);
    copyParameter(invert, other.invert);
    copyParameter(edgeSmooth, other.edgeSmooth);
}

VectorFigure &VectorFigure::operator=(const VectorFigure &other)
{
    // Without this check, copyPath would clear path before reading from it, and the copy would end
    // up empty.
    if (this == &other)
        return *this;
    QPolygonF::operator=(other);
    copyPath(other.path);
    copyParameter(invert, other.invert);
    copyParameter(edgeSmooth, other.edgeSmooth);
    return *this;
}

VectorFigure::~VectorFigure() = default;

void VectorFigure::copyPath(const QVector<PathPoint> &points)
{
    // Point by point: a shared copy of the vector would skip the copy rule
    // that puts a corner's handles on it.
    path.clear();
    path.reserve(points.size());
    for (const PathPoint &point : points)
        path.append(point);
}

void VectorFigure::copyParameter(Parameter &to, const Parameter &from)
{
    // Set quietly, so copying signals no change.
    to.setValueQuietly(from.value());
    to.setDefaultValue(from.defaultValue());
    to.setMinimum(from.minimum());
    to.setMaximum(from.maximum());
    to.setNormalized(from.isNormalized());
    to.shown = from.shown;
    to.groupStart = from.groupStart;
    to.collapsed = from.collapsed;
    to.groupCaption = from.groupCaption;
    to.readOnly = from.readOnly;
}

void VectorFigure::save(QDataStream &stream) const
{
    RecordWriter out(stream);
    save(out);
}

void VectorFigure::save(RecordWriter &out) const
{
    out << qint32(path.size());
    for (const PathPoint &point : path)
        writePathPoint(out, point);
    // Parameter::saveTo is not const, but writing changes nothing.
    const_cast<Parameter &>(invert).saveTo(out);
    const_cast<Parameter &>(edgeSmooth).saveTo(out);
}

bool VectorFigure::restore(QDataStream &stream, quint32 version)
{
    // Both the polygon and the path start empty, so a restore that fails partway leaves the points
    // read so far.
    clear();
    path.clear();
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return false;
    // countFits is given a minimum of 4 bytes per block, so a count too large for the stream is
    // refused before the loop allocates anything.
    if (!RecordIO::countFits(stream, count, MinBlockBytes)) {
        RecordIO::refuse(stream, "VectorFigure::restore",
                         QStringLiteral("point count %1 does not fit the record").arg(count));
        return false;
    }
    FixedRecord record(PathPointBytes);
    for (qint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!record.read(stream, &length))
            return false;
        // A block of the wrong length is reported and skipped. Neither the path nor the polygon
        // gets a point, so they stay equal. For example, a 48-byte block at i = 2 is reported as
        // point 3.
        if (length != PathPointBytes) {
            LoadReport::tell(QCoreApplication::translate("VectorFigure", "Point %1 of a vector mask in the file is a "
                                                                         "block of %2 bytes where a point takes %3; "
                                                                         "it was left out.")
                                 .arg(i + 1)
                                 .arg(length)
                                 .arg(PathPointBytes));
            continue;
        }
        PathPoint point = readPathPoint(record);
        // The type picks how the curve is drawn and the sample count is a
        // column of the Bernstein table: neither may come from outside
        // their ranges.
        if (point.type < PathPoint::Linear || point.type > PathPoint::Smooth
            || point.samples > BernsteinMaxSegments) {
            RecordIO::refuse(stream, "VectorFigure::restore",
                             QStringLiteral("path point of type %1 with %2 samples").arg(point.type).arg(point.samples));
            return false;
        }
        // A segment is at least one piece: the point editing divides by the
        // count.
        const LoadedValues told(QCoreApplication::translate("VectorFigure", "point %1 of a vector mask").arg(i + 1));
        // The check above only refuses counts over the maximum, so 0 or negative counts reach this
        // point and are given the range 1..BernsteinMaxSegments.
        point.samples = told.held(QCoreApplication::translate("VectorFigure", "sample count"), point.samples, 1,
                                  BernsteinMaxSegments);
        path.append(point);
        // The polygon base gets the same position, keeping it equal to the path.
        append(point.position());
    }
    // The parameter values follow all the point blocks, in the order save wrote them.
    invert.restore(stream, version);
    edgeSmooth.restore(stream, version);
    return stream.status() == QDataStream::Ok;
}

void VectorFigure::setPointType(int index, int type)
{
    const int n = path.size();
    // An out-of-range index changes nothing, not even the type.
    if (index < 0 || index >= n)
        return;
    PathPoint &point = path[index];
    const QPointF p = point.position();
    // Neighbours wrap around the closed path: index 0 takes the last point as its previous one.
    const QPointF previous = path[index == 0 ? n - 1 : index - 1].position();
    const QPointF next = path[index == n - 1 ? 0 : index + 1].position();

    // Only a switch from Linear to Bezier places new handles. Other switches to Bezier, and any
    // switch to Linear, keep the stored handles and change only the type.
    if (point.type == PathPoint::Linear && type == PathPoint::Bezier) {
        // QPointF compares fuzzily.
        const QPointF in = previous == p ? previous : handleLine(p, previous).p2();
        const QPointF out = next == p ? next : handleLine(p, next).p2();
        point.inX = in.x();
        point.inY = in.y();
        point.outX = out.x();
        point.outY = out.y();
    } else if (type == PathPoint::Smooth) {
        // A corner has no handles yet, so the directions come from its neighbours. Other points
        // start from their existing handles.
        QLineF a = point.type != PathPoint::Linear ? QLineF(p, point.incoming()) : handleLine(p, previous);
        QLineF b = point.type != PathPoint::Linear ? QLineF(p, point.outgoing()) : handleLine(p, next);
        // Turns both handles by equal amounts so they end up 180 degrees apart with their lengths
        // unchanged. For example, handles 90 degrees apart give half = 45: a turns back 45 degrees
        // and b turns forward 45 degrees.
        const qreal half = (180.0 - a.angleTo(b)) / 2.0;
        a.setAngle(a.angle() - half);
        b.setAngle(b.angle() + half);
        point.inX = a.p2().x();
        point.inY = a.p2().y();
        point.outX = b.p2().x();
        point.outY = b.p2().y();
    }
    point.type = type;
}

MeshData VectorFigure::outline()
{
    MeshData result;
    // An empty path gives an outline with no points, carrying only the invert flag.
    result.invert = isInverted();
    const int n = path.size();
    if (n == 0)
        return result;

    const auto addPoint = [&result](const QPointF &point, int pathIndex) {
        result.points.append(point);
        result.flags.append(0);
        result.pathIndices.append(pathIndex);
    };
    const auto addInner = [&addPoint](const QPolygonF &curve) {
        // Skips the first and last sample of a curve, because those are path points added on their
        // own.
        for (int k = 1; k + 1 < curve.size(); ++k)
            addPoint(curve[k], -1);
    };

    addPoint(path[0].position(), 0);
    for (int i = 1; i < n; ++i) {
        // Each edge's end gets its path index. Its start was already added as the previous edge's
        // end, or as path[0].
        const QPolygonF curve = edgeCurve(path[i - 1], path[i], -1);
        addInner(curve);
        addPoint(curve.last(), i);
    }
    // The closing edge back to path[0] adds only its inner samples, because path[0] opens the
    // list. For example, n = 3 gives path points with indices 0, 1 and 2, with the samples of
    // edges 0-1, 1-2 and 2-0 between them marked -1.
    addInner(edgeCurve(path[n - 1], path[0], -1));
    return result;
}
