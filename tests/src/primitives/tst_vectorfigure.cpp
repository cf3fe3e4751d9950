/*
 * Tests how vector mask figures are built, edited, saved and loaded, and how they become mask
 * geometry. Helpers build figures whose path points and polygon are filled together, read a mask
 * mesh's float vertices back, measure the area its quads cover and count the quads holding a
 * point. The tests cover a figure's parameters and point-type switches, then sampling by
 * outline(), then record save and restore with repaired, dropped and refused input. After that
 * they cover MaskMesh::build combining plain and inverted outlines, and an Area slice mapping
 * figures onto its polygons and uploading vertex buffers. The GL test turns initMeshIndices on and
 * switches it off again at its end.
 */
#include "primitives/area.h"
#include "primitives/maskmesh.h"
#include "primitives/vectorfigure.h"
#include "utils/bernsteintable.h"
#include "utils/loadreport.h"

#include "loglines.h"
#include "recordbytes.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QOpenGLFunctions>
#include <QtEndian>

#include <cmath>

using orbeltest::hex;
using orbeltest::SourcesFixture;

namespace {

// Both handles are put on the point's own position, so a point built here starts with zero-length
// handles.
PathPoint pathPoint(double x, double y, int type = PathPoint::Linear)
{
    PathPoint p;
    p.x = x;
    p.y = y;
    p.type = type;
    p.inX = p.outX = x;
    p.inY = p.outY = y;
    return p;
}

// Fills the path and the figure's own polygon from the same points, so the two stay in step; tests
// compare QPolygonF(figure) against outlines and copies.
VectorFigure figureOf(std::initializer_list<PathPoint> points, bool inverted = false)
{
    VectorFigure figure;
    for (const PathPoint &p : points) {
        figure.path.append(p);
        figure.append(p.position());
    }
    figure.invert.setValue(inverted);
    return figure;
}

// Points run top-left, top-right, bottom-right, bottom-left, all linear: square(0.2, 0.2, 0.8,
// 0.8) gives (0.2, 0.8), (0.8, 0.8), (0.8, 0.2), (0.2, 0.2).
VectorFigure square(double left, double bottom, double right, double top, bool inverted = false)
{
    return figureOf({pathPoint(left, top), pathPoint(right, top), pathPoint(right, bottom), pathPoint(left, bottom)},
                    inverted);
}

// Compares each axis separately against the tolerance rather than the distance between the points.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::fabs(a.x() - b.x()) < tolerance && std::fabs(a.y() - b.y()) < tolerance;
}

QVector<float> floats(const QByteArray &vertices)
{
    // Reads the bytes as little-endian 32-bit floats; a trailing group of fewer than 4 bytes is
    // dropped by the integer division.
    QVector<float> out(vertices.size() / 4);
    for (int i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<float>(vertices.constData() + 4 * i);
    return out;
}

// The area the mesh's quads cover, and how many of them hold the point.
double coveredArea(const QByteArray &vertices)
{
    const QVector<float> v = floats(vertices);
    double area = 0.0;
    // Each quad takes 12 floats, four vertices of x, y, z; the shoelace sum over x and y gives
    // twice its area, and z is skipped. A unit square quad gives twice = 2, so area 1. Absolute
    // areas are added, so an overlap counts once per quad covering it, and a tail of fewer than 12
    // floats is ignored.
    for (int q = 0; q + 12 <= v.size(); q += 12) {
        double twice = 0.0;
        for (int k = 0; k < 4; ++k) {
            const int a = q + 3 * k;
            const int b = q + 3 * ((k + 1) % 4);
            twice += double(v[a]) * v[b + 1] - double(v[b]) * v[a + 1];
        }
        area += std::fabs(twice) / 2.0;
    }
    return area;
}

int quadsHolding(const QByteArray &vertices, const QPointF &point)
{
    const QVector<float> v = floats(vertices);
    int count = 0;
    // Builds each quad from its four x, y pairs and tests the point with the odd-even rule; a
    // point inside several overlapping quads counts once for each.
    for (int q = 0; q + 12 <= v.size(); q += 12) {
        QPolygonF quad;
        for (int k = 0; k < 4; ++k)
            quad << QPointF(v[q + 3 * k], v[q + 3 * k + 1]);
        if (quad.containsPoint(point, Qt::OddEvenFill))
            ++count;
    }
    return count;
}

QByteArray saved(const VectorFigure &figure)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Written at Qt_5_3, the same version the reading tests set on their streams.
    out.setVersion(QDataStream::Qt_5_3);
    figure.save(out);
    return bytes;
}

} // namespace

class TestVectorFigure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newFigure();
    void cornersGiveTheirPositions();
    void curvesAreSampledByChord_data();
    void curvesAreSampledByChord();
    void cornerBecomesBezier();
    void cornerBecomesSmooth();
    void bezierHandleOnCoincidentNeighbour();
    void copiesKeepCornersOnTheirHandles();
    void recordRoundTrip();
    void handBuiltRecordSkipsOtherBlocks();
    void changedPointsAreTold_data();
    void changedPointsAreTold();
    void damagedFigureRecordsAreRefused_data();
    void damagedFigureRecordsAreRefused();
    void plainAndInvertedMeshes_data();
    void plainAndInvertedMeshes();
    void closedOutlineIsNotClosedAgain();
    void outlinesOffTheFrameAreLeftOut();
    void sliceOutlinesFollowTheSlice();
    void sliceWithoutFiguresHasNoMasks();
    void maskBuffersUploaded();
};

void TestVectorFigure::initTestCase()
{
    // QtTest runs this once before the first test, so every test below finds the table already
    // built.
    initBernsteinTable();
}

void TestVectorFigure::newFigure()
{
    VectorFigure figure;
    QVERIFY(figure.path.isEmpty());
    QVERIFY(figure.isEmpty());
    QCOMPARE(figure.invert.name(), QStringLiteral("Invert"));
    QCOMPARE(figure.invert.type(), int(Parameter::TYPE_BOOL));
    QVERIFY(figure.invert.groupStart);
    QCOMPARE(figure.invert.groupCaption, QStringLiteral("Mask properties"));
    QCOMPARE(figure.edgeSmooth.type(), int(Parameter::TYPE_DOUBLE));
    QCOMPARE(figure.edgeSmooth.maximum().toDouble(), 1.0);
    QVERIFY(!figure.isInverted());
    // An empty path gives an outline with no points.
    MeshData empty = figure.outline();
    QVERIFY(empty.points.isEmpty());
}

void TestVectorFigure::cornersGiveTheirPositions()
{
    // All four points are linear, so the outline is just their positions: each outline point maps
    // to its own path index with flag 0, and the figure's inverted state passes to the outline.
    VectorFigure figure = square(0.2, 0.2, 0.8, 0.8, true);
    const MeshData outline = figure.outline();
    QCOMPARE(QPolygonF(outline.points), QPolygonF(figure));
    QCOMPARE(outline.pathIndices, QVector<int>({0, 1, 2, 3}));
    QCOMPARE(outline.flags, QVector<int>(4, 0));
    QVERIFY(outline.invert);
}

void TestVectorFigure::curvesAreSampledByChord_data()
{
    QTest::addColumn<double>("chord");
    QTest::addColumn<int>("segments");
    // Sample counts per curve for each chord length; 1.1 and 3 both give 64, the top of the 1 to
    // 64 range that loading enforces.
    QTest::newRow("0.51") << 0.51 << 35;
    QTest::newRow("1.01") << 1.01 << 60;
    QTest::newRow("1.1") << 1.1 << 64;
    QTest::newRow("3") << 3.0 << 64;
}

void TestVectorFigure::curvesAreSampledByChord()
{
    QFETCH(double, chord);
    QFETCH(int, segments);
    // A corner and a bezier point whose handles sit on it: both segments
    // (there and back) are curves of that chord.
    VectorFigure figure = figureOf({pathPoint(0, 0), pathPoint(chord, 0, PathPoint::Bezier)});
    const MeshData outline = figure.outline();
    // Two path points plus segments - 1 inner samples on each of the two curves: for chord 0.51, 2
    // + 2 * 34 = 70 points. Inner samples carry path index -1, so the second path point sits at
    // index segments, right after the first curve's samples.
    QCOMPARE(outline.points.size(), 2 + 2 * (segments - 1));
    QCOMPARE(outline.pathIndices[0], 0);
    QCOMPARE(outline.pathIndices[segments], 1);
    QCOMPARE(outline.pathIndices.count(-1), 2 * (segments - 1));
    // outline() also writes the count it used back onto each path point.
    QCOMPARE(figure.path[0].samples, segments);
    QCOMPARE(figure.path[1].samples, segments);
}

void TestVectorFigure::cornerBecomesBezier()
{
    VectorFigure figure = figureOf({pathPoint(0, 0), pathPoint(0.5, 0.5), pathPoint(1, 0)});
    // Switching a corner to bezier puts each handle on the line towards its neighbour, at 0.33 of
    // that distance. Here both neighbours are sqrt(0.5) away on diagonals, so each handle is 0.33
    // * sqrt(0.5) = 0.2333 out, which is 0.165 on each axis.
    figure.setPointType(1, PathPoint::Bezier);
    const PathPoint &p = figure.path[1];
    QCOMPARE(p.type, int(PathPoint::Bezier));
    QVERIFY(near(p.incoming(), QPointF(0.5 - 0.165, 0.5 - 0.165)));
    QVERIFY(near(p.outgoing(), QPointF(0.5 + 0.165, 0.5 - 0.165)));
    QVERIFY(std::fabs(QLineF(p.position(), p.incoming()).length() - 0.33 * std::sqrt(0.5)) < 1e-9);
}

void TestVectorFigure::cornerBecomesSmooth()
{
    VectorFigure figure = figureOf({pathPoint(0, 0), pathPoint(0.5, 0.5), pathPoint(1, 0)});
    // The result equals the bezier handles, down-left and down-right and 90 degrees apart, opened
    // to 180 degrees: each turns 45 degrees and both end level, reach = 0.2333 either side.
    figure.setPointType(1, PathPoint::Smooth);
    const PathPoint &p = figure.path[1];
    QCOMPARE(p.type, int(PathPoint::Smooth));
    const double reach = 0.33 * std::sqrt(0.5);
    // One line through the point, each handle at its own reach.
    QVERIFY(near(p.incoming(), QPointF(0.5 - reach, 0.5), 1e-6));
    QVERIFY(near(p.outgoing(), QPointF(0.5 + reach, 0.5), 1e-6));

    // From bezier handles: the angle between them opens to 180 degrees,
    // both turning by the same amount; lengths stay.
    VectorFigure bent = figureOf({pathPoint(0, 0), pathPoint(0.5, 0.5), pathPoint(1, 0)});
    bent.setPointType(1, PathPoint::Bezier);
    PathPoint &q = bent.path[1];
    // The handles are set directly after the switch to bezier, so the smooth switch below starts
    // from these values and not from the computed ones.
    q.inX = 0.5;
    q.inY = 0.3; // 0.2 straight down
    q.outX = 0.6;
    q.outY = 0.5; // 0.1 to the right
    bent.setPointType(1, PathPoint::Smooth);
    const QLineF in(q.position(), q.incoming());
    const QLineF out(q.position(), q.outgoing());
    QVERIFY(std::fabs(in.length() - 0.2) < 1e-9);
    QVERIFY(std::fabs(out.length() - 0.1) < 1e-9);
    QVERIFY(std::fabs(in.angleTo(out) - 180.0) < 1e-6);
    // Down and right, 90 degrees apart, each turn 45 degrees away from the other.
    const double d = 0.2 / std::sqrt(2.0);
    QVERIFY(near(q.incoming(), QPointF(0.5 - d, 0.5 - d), 1e-9));
    QVERIFY(near(q.outgoing(), QPointF(0.5 + d / 2, 0.5 + d / 2), 1e-9));
}

void TestVectorFigure::bezierHandleOnCoincidentNeighbour()
{
    VectorFigure figure = figureOf({pathPoint(0.5, 0.5), pathPoint(0.5, 0.5), pathPoint(1, 0)});
    // The previous point shares this position, giving a zero-length line to place the incoming
    // handle on; the expected handle is the point itself.
    figure.setPointType(1, PathPoint::Bezier);
    QCOMPARE(figure.path[1].incoming(), QPointF(0.5, 0.5));
    // Other switches change the type only.
    figure.path[1].inX = 0.9;
    figure.setPointType(1, PathPoint::Linear);
    QCOMPARE(figure.path[1].type, int(PathPoint::Linear));
    QCOMPARE(figure.path[1].inX, 0.9);
    // An index past the end is expected to be ignored; the test only needs this call to return
    // without a crash.
    figure.setPointType(7, PathPoint::Bezier); // no such point: nothing
}

void TestVectorFigure::copiesKeepCornersOnTheirHandles()
{
    // Point 0 is linear; its handles are moved off it below, yet the copy must report both at its
    // position (0.1, 0.2).
    VectorFigure figure = figureOf({pathPoint(0.1, 0.2), pathPoint(0.9, 0.2)});
    figure.path[0].inX = 0.7;
    figure.path[0].outY = 0.3;
    figure.edgeSmooth.setValue(0.4);
    figure.invert.readOnly = true;
    // The copy must also carry the parameter values, Invert's readOnly flag and group caption, and
    // the polygon.
    const VectorFigure copy(figure);
    QCOMPARE(copy.path[0].incoming(), QPointF(0.1, 0.2));
    QCOMPARE(copy.path[0].outgoing(), QPointF(0.1, 0.2));
    QCOMPARE(copy.edgeSmooth.toDouble(), 0.4);
    QVERIFY(copy.invert.readOnly);
    QCOMPARE(copy.invert.groupCaption, QStringLiteral("Mask properties"));
    QCOMPARE(QPolygonF(copy), QPolygonF(figure));

    VectorFigure assigned;
    // Assignment into a default-made figure must copy the path and the parameters too.
    assigned = figure;
    QCOMPARE(assigned.path.size(), 2);
    QCOMPARE(assigned.edgeSmooth.toDouble(), 0.4);
}

void TestVectorFigure::recordRoundTrip()
{
    VectorFigure figure = figureOf({pathPoint(0.1, 0.1), pathPoint(0.5, 0.9, PathPoint::Bezier),
                                    pathPoint(0.9, 0.1, PathPoint::Smooth), pathPoint(0.4, 0.3)},
                                   true);
    figure.path[1].inX = 0.3;
    figure.path[1].outY = 1.0;
    figure.path[2].inY = 0.25;
    figure.outline(); // records the sample counts
    figure.edgeSmooth.setValue(0.75);
    // A bezier point switched back to a corner keeps its handles away...
    figure.setPointType(1, PathPoint::Linear);
    figure.path[1].inX = 0.3;

    const QByteArray bytes = saved(figure);
    // The record opens with the point count, 4, and then the first point's block size, 64, each as
    // a big-endian 32-bit word.
    QCOMPARE(bytes.left(8).toHex(), QByteArray("0000000400000040"));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    VectorFigure back;
    // restore() must consume the whole record, so the stream is at its end afterwards.
    QVERIFY(back.restore(in, 0x20102));
    QVERIFY(in.atEnd());
    QCOMPARE(back.path.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(back.path[i].position(), figure.path[i].position());
        QCOMPARE(back.path[i].type, figure.path[i].type);
        QCOMPARE(back.path[i].samples, figure.path[i].samples);
    }
    // ...which come back on its position.
    QCOMPARE(back.path[1].incoming(), QPointF(0.5, 0.9));
    // The smooth point's moved incoming handle comes back unchanged.
    QCOMPARE(back.path[2].incoming(), figure.path[2].incoming());
    QCOMPARE(QPolygonF(back), QPolygonF(figure));
    QVERIFY(back.isInverted());
    QCOMPARE(back.edgeSmooth.toDouble(), 0.75);
}

void TestVectorFigure::handBuiltRecordSkipsOtherBlocks()
{
    // Two blocks: a 64-byte path point (bezier at (0.5, 0.25), in handle
    // (0, 1), out (1, 0), 12 samples, non-zero padding) and a 63-byte block;
    // then Invert = true and Edge smooth = 0.25.
    const QByteArray bytes = hex("00000002"
                                 " 00000040 000000000000E03F 000000000000D03F 01000000 FFFFFFFF"
                                 "          0000000000000000 000000000000F03F 000000000000F03F 0000000000000000"
                                 "          0C000000 FFFFFFFF"
                                 " 0000003F" + QByteArray(63 * 2, 'A') +
                                 " 00000001 00 01"
                                 " 00000006 00 3FD0000000000000"
                                 " CAFEBABE");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    VectorFigure figure;
    // The 63-byte block is skipped and not read as a point, so one point remains.
    QVERIFY(figure.restore(in, 0x20003));
    QCOMPARE(figure.path.size(), 1);
    QCOMPARE(figure.size(), 1);
    const PathPoint &p = figure.path[0];
    QCOMPARE(p.position(), QPointF(0.5, 0.25));
    QCOMPARE(p.type, int(PathPoint::Bezier));
    QCOMPARE(p.incoming(), QPointF(0, 1));
    QCOMPARE(p.outgoing(), QPointF(1, 0));
    QCOMPARE(p.samples, 12);
    // The non-zero padding in the file is not kept.
    QCOMPARE(p.unused1, 0);
    QVERIFY(figure.isInverted());
    QCOMPARE(figure.edgeSmooth.toDouble(), 0.25);
    quint32 trailer = 0;
    in >> trailer;
    // restore() stops right after the second parameter value, so the trailer is the next word left
    // in the stream.
    QCOMPARE(trailer, 0xCAFEBABEu);
}

void TestVectorFigure::changedPointsAreTold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("told");
    // Two points: the second is linear at (1, 0.5) with the samples given.
    const auto record = [](const char *samples) {
        return hex(QByteArray("00000002"
                              " 00000040 0000000000000000 000000000000E03F 00000000 00000000"
                              "          0000000000000000 0000000000000000 0000000000000000 0000000000000000"
                              "          01000000 00000000"
                              " 00000040 000000000000F03F 000000000000E03F 00000000 00000000"
                              "          0000000000000000 0000000000000000 0000000000000000 0000000000000000 ")
                   + samples + " 00000000 00000001 00 00 00000006 00 0000000000000000");
    };
    // 0 and -3 (FDFFFFFF read little-endian) lie outside 1 to 64, so the load sets the count to 1
    // and says so. The 63-byte block is dropped instead, leaving only the first point, whose count
    // is 1.
    QTest::newRow("a point drawn in no pieces")
        << record("00000000") << 2 << 1
        << "The sample count of point 2 of a vector mask in the file, 0, is outside 1 to 64; it is 1 now.";
    QTest::newRow("a point drawn in -3 pieces")
        << record("FDFFFFFF") << 2 << 1
        << "The sample count of point 2 of a vector mask in the file, -3, is outside 1 to 64; it is 1 now.";
    QTest::newRow("a point block of 63 bytes")
        << hex("00000002"
               " 00000040 0000000000000000 000000000000E03F 00000000 00000000"
               "          0000000000000000 0000000000000000 0000000000000000 0000000000000000 01000000 00000000"
               " 0000003F" + QByteArray(63 * 2, 'A') + " 00000001 00 00 00000006 00 0000000000000000")
        << 1 << 1
        << "Point 2 of a vector mask in the file is a block of 63 bytes where a point takes 64; it was left out.";
}

// A point the figure cannot draw as the file holds it: the load changes it
// or leaves it out, and tells which point and what became of it.
void TestVectorFigure::changedPointsAreTold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, points);
    QFETCH(int, samples);
    QFETCH(QString, told);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    VectorFigure figure;
    QStringList notes;
    QStringList lines;
    {
        // Both collectors live only inside this block, so the notes and log lines are taken before
        // they end.
        orbeltest::LogLines log;
        LoadReport::Gathering gathering;
        QVERIFY(figure.restore(in, 0x20102));
        notes = gathering.notes();
        lines = log.lines();
    }
    QVERIFY(in.atEnd());
    QCOMPARE(figure.path.size(), points);
    QCOMPARE(figure.path.last().samples, samples);
    // The message must appear exactly once as a load note and once in the log.
    QCOMPARE(notes, QStringList{told});
    QCOMPARE(lines.count(told), 1);
}

void TestVectorFigure::damagedFigureRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row must fail: 0x7FFFFFFF points with a single size word after them, a count of -1, a
    // block size far past the two bytes that follow, a parameter value of a container kind, and a
    // 64-byte block cut after 8 bytes. The last two rows are a point of type 3 and a point of 65
    // samples (0x41); counts above 64 are refused, while counts below 1 are only changed.
    QTest::newRow("point count beyond the data") << hex("7FFFFFFF 00000040");
    QTest::newRow("negative point count") << hex("FFFFFFFF 00000001 00 01 00000001 00 01");
    QTest::newRow("block beyond the data") << hex("00000001 7FFFFFF0 0000");
    QTest::newRow("value of a container kind") << hex("00000000 00000009 00 00000001");
    QTest::newRow("cut in a block") << hex("00000001 00000040 000000000000E03F");
    QTest::newRow("path point of type 3")
        << hex("00000001 00000040 0000000000000000 0000000000000000 03000000 00000000"
               " 0000000000000000 0000000000000000 0000000000000000 0000000000000000 01000000 00000000"
               " 00000001 00 01 00000006 00 0000000000000000");
    QTest::newRow("path point of 65 samples")
        << hex("00000001 00000040 0000000000000000 0000000000000000 01000000 00000000"
               " 0000000000000000 0000000000000000 0000000000000000 0000000000000000 41000000 00000000"
               " 00000001 00 01 00000006 00 0000000000000000");
}

void TestVectorFigure::damagedFigureRecordsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    VectorFigure figure;
    // A refused record also leaves the stream in an error state, so a caller reading on sees the
    // failure.
    QVERIFY(!figure.restore(in, 0x20102));
    QVERIFY(in.status() != QDataStream::Ok);
}

void TestVectorFigure::plainAndInvertedMeshes_data()
{
    QTest::addColumn<QList<bool>>("inverted");
    QTest::addColumn<double>("area");
    QTest::addColumn<int>("atCentre");
    QTest::addColumn<int>("atCorner");

    // Outlines: [0.25, 0.75]^2, then [0.1, 0.5]^2, then [0.3, 0.7]^2.
    QTest::newRow("one plain") << QList<bool>({false}) << 0.25 << 1 << 0;
    QTest::newRow("one inverted") << QList<bool>({true}) << 0.75 << 0 << 1;
    // The plain square covers 0.5^2 = 0.25. The two inverted ones together cover what lies outside
    // both, 1 - (0.16 + 0.16 - 0.04) = 0.72, where 0.04 is their shared [0.3, 0.5]^2. The centre
    // point lies in the plain square but inside the third, so it is held once. The corner lies
    // outside all three and is held once, by the inverted part.
    QTest::newRow("two inverted, drawn once") << QList<bool>({false, true, true}) << 0.25 + 0.72 << 1 << 1;
    // The third lies inside the first; the second overlaps it by 0.25^2.
    QTest::newRow("three inverted") << QList<bool>({true, true, true}) << 1.0 - (0.25 + 0.16 - 0.0625) << 0 << 1;
}

void TestVectorFigure::plainAndInvertedMeshes()
{
    QFETCH(QList<bool>, inverted);
    QFETCH(double, area);
    QFETCH(int, atCentre);
    QFETCH(int, atCorner);

    const VectorFigure shapes[3] = {square(0.25, 0.25, 0.75, 0.75), square(0.1, 0.1, 0.5, 0.5),
                                    square(0.3, 0.3, 0.7, 0.7)};
    QList<MeshData> outlines;
    for (int i = 0; i < inverted.size(); ++i) {
        VectorFigure figure = shapes[i];
        figure.invert.setValue(inverted[i]);
        outlines << figure.outline();
    }
    const QByteArray mesh = MaskMesh::build(outlines);
    // Every quad is four vertices of three floats, 48 bytes, and every z must be 0.
    QCOMPARE(mesh.size() % 48, 0);
    const QVector<float> v = floats(mesh);
    for (int i = 2; i < v.size(); i += 3)
        QCOMPARE(v[i], 0.0f);
    // The 1e-4 tolerance allows for float vertex data; the measured area is printed on failure.
    QVERIFY2(std::fabs(coveredArea(mesh) - area) < 1e-4, qPrintable(QString::number(coveredArea(mesh))));
    QCOMPARE(quadsHolding(mesh, QPointF(0.52, 0.48)), atCentre);
    QCOMPARE(quadsHolding(mesh, QPointF(0.02, 0.97)), atCorner);
}

void TestVectorFigure::closedOutlineIsNotClosedAgain()
{
    // The same outline with and without its closing point gives one mesh.
    MeshData open;
    open.points = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
    MeshData closed = open;
    // A last point 1e-13 from the first still counts as closing the outline and adds nothing. The
    // triangle has base 0.8 and height 0.8, so its area is 0.32.
    closed.points.append(QPointF(0.1, 0.1 + 1e-13));
    QCOMPARE(MaskMesh::build({closed}), MaskMesh::build({open}));
    QVERIFY(std::fabs(coveredArea(MaskMesh::build({open})) - 0.32) < 1e-4);
}

void TestVectorFigure::outlinesOffTheFrameAreLeftOut()
{
    MeshData broken;
    broken.points = {{0.1, 0.1}, {std::nan(""), 0.5}, {0.5, 0.9}};
    MeshData far;
    far.points = {{0.1, 0.1}, {1e9, 0.1}, {0.5, 0.9}};
    MeshData plain;
    plain.points = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
    // An outline with a NaN or a far-off coordinate is dropped with a warning holding "left out",
    // whether plain or inverted; ignoreMessage fails the test if that warning does not come.
    for (MeshData *outline : {&broken, &far}) {
        for (bool inverted : {false, true}) {
            outline->invert = inverted;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left out"));
            QCOMPARE(MaskMesh::build({*outline, plain}), MaskMesh::build({plain}));
        }
    }
}

void TestVectorFigure::sliceOutlinesFollowTheSlice()
{
    SourcesFixture fx;
    // Four corners: the output polygon is the top-right quarter and the input polygon the
    // bottom-left quarter, each listed in the same corner order as square().
    Area slice(&fx.context, 4);
    slice.setOutputPolygon(QPolygonF(QVector<QPointF>{{0.5, 1}, {1, 1}, {1, 0.5}, {0.5, 0.5}}));
    slice.setInputPolygon(QPolygonF(QVector<QPointF>{{0, 0.5}, {0.5, 0.5}, {0.5, 0}, {0, 0}}));
    // Figure coordinates span the slice's polygon: the unit square's point 0, (0, 1), lands on the
    // output corner (0.5, 1). Likewise the input figure's point (0.5, 0.5) maps to the input
    // polygon's middle, (0.25, 0.25).
    slice.outFigures << square(0, 0, 1, 1);
    slice.inFigures << square(0, 0, 0.5, 0.5, true);
    slice.updateMaskContours();
    QCOMPARE(slice.outContours.size(), 1);
    QVERIFY(near(slice.outContours[0].points[0], QPointF(0.5, 1)));
    QVERIFY(near(slice.outContours[0].points[2], QPointF(1, 0.5)));
    QVERIFY(slice.inContours[0].invert);
    QVERIFY(near(slice.inContours[0].points[1], QPointF(0.25, 0.25)));
}

void TestVectorFigure::sliceWithoutFiguresHasNoMasks()
{
    SourcesFixture fx;
    MapPrimitive::initMeshIndices(false);
    Area slice(&fx.context, 4);
    QVERIFY(slice.updateGeometry());
    QVERIFY(slice.outMaskVertices.isEmpty());
    QVERIFY(slice.inMaskVertices.isEmpty());
    QCOMPARE(slice.maskMeshRecord.outputVertexBytes, 0);
    QCOMPARE(slice.maskMeshRecord.inputVertexBytes, 0);
    QCOMPARE(slice.maskMeshRecord.outputBuffer, 0u);
    QCOMPARE(slice.maskMeshRecord.smooth, 1.0f);

    // Without GL the arrays travel as data: byte counts, no buffers.
    slice.outFigures << square(0.25, 0.25, 0.75, 0.75);
    // The slice is invalidated after the figure is added, and only then is updateGeometry() called
    // to build it again, now with mask vertices.
    slice.invalidate();
    QVERIFY(slice.updateGeometry());
    QVERIFY(!slice.outMaskVertices.isEmpty());
    QCOMPARE(slice.maskMeshRecord.outputVertexBytes, slice.outMaskVertices.size());
    QCOMPARE(slice.maskMeshRecord.outputBuffer, 0u);
}

void TestVectorFigure::maskBuffersUploaded()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    // The test switches this off again at its end, so later tests build without GL.
    MapPrimitive::initMeshIndices(true);
    SourcesFixture fx;
    auto slice = std::make_unique<Area>(&fx.context, 4);
    slice->outFigures << square(0.25, 0.25, 0.75, 0.75, true);
    slice->inFigures << square(0.1, 0.1, 0.2, 0.2);
    QVERIFY(slice->updateGeometry());
    const MaskMeshRecord &record = slice->maskMeshRecord;
    // Both sides get a buffer name, and each recorded byte count equals the length of its vertex
    // array.
    QVERIFY(record.outputBuffer != 0);
    QVERIFY(record.inputBuffer != 0);
    QCOMPARE(record.outputVertexBytes, slice->outMaskVertices.size());
    QCOMPARE(record.inputVertexBytes, slice->inMaskVertices.size());

    QOpenGLFunctions *f = gl.context()->functions();
    GLint size = 0;
    // Asks GL for the output buffer's size; unbinding afterwards leaves no array buffer bound for
    // later calls.
    f->glBindBuffer(GL_ARRAY_BUFFER, record.outputBuffer);
    f->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    QCOMPARE(size, record.outputVertexBytes);

    // Rebuilds reuse the buffers.
    const quint32 buffer = record.outputBuffer;
    slice->invalidate();
    slice->updateGeometry();
    QCOMPARE(slice->maskMeshRecord.outputBuffer, buffer);
    // Destroying the slice must delete its buffers, so the old name no longer refers to a buffer.
    slice.reset();
    QVERIFY(!f->glIsBuffer(buffer));
    MapPrimitive::initMeshIndices(false);
}

ORBEL_TEST_MAIN(TestVectorFigure)
#include "tst_vectorfigure.moc"
