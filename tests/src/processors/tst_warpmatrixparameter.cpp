/*
 * Exercises WarpMatrixParameter, which holds one grid of x/y offsets for each of three levels
 * (sides from levelSide: 5, 17 and 65 here) and tracks which levels hold a valid warp. setLevel
 * resamples a stale level from a valid one with a cubic B-spline smoothing filter. save and
 * restore move the current level as a QDataStream record: a qint32 level, a qint32 side, then one
 * pair of doubles per point. The helpers above the class supply a separate reference kernel and
 * filter, a test pattern, and byte-level record writers and readers. The tests check resampling,
 * border behaviour, level validity, round trips and damaged input. Writing into currentGrid only
 * makes the level valid once markCurrentLevelEdited follows.
 */
#include "loglines.h"
#include "processors/warpmatrixparameter.h"
#include "testsupport.h"
#include "utils/loadreport.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {

// The uniform cubic B-spline in its piecewise form, written apart from the
// class's own.
double bspline(double t)
{
    // Taking the absolute value makes the kernel symmetric: t = -0.5 gives (4 - 1.5 + 0.375) / 6 =
    // 23/48, the same as t = 0.5.
    const double a = std::abs(t);
    if (a < 1)
        return (4 - 6 * a * a + 3 * a * a * a) / 6;
    // This is the outer piece of the kernel, for example 1.5 gives 0.5³ / 6 = 1/48.
    if (a < 2)
        return (2 - a) * (2 - a) * (2 - a) / 6;
    // The support ends at |t| = 2, so taps that far away contribute nothing.
    return 0;
}

// Filtering as the lattice placement defines it: destination point i sits
// at i * m / n - 0.5 in source index units; the four taps start one below
// the position truncated towards zero; indices outside the source clamp.
WarpGrid filtered(const WarpGrid &source, int n)
{
    const int m = source.side;
    WarpGrid out;
    out.allocate(n);
    for (int i = 0; i < n; ++i) {
        // For 17 to 65 and i = 0, py is -0.5. trunc gives cy = 0, not -1, so the taps land at
        // distances 0.5, -0.5, -1.5 and -2.5 with weights 23/48, 23/48, 1/48 and 0. The missing
        // far tap makes them sum to 47/48 rather than 1.
        const double py = i * double(m) / n - 0.5;
        const double cy = std::trunc(py);
        for (int j = 0; j < n; ++j) {
            const double px = j * double(m) / n - 0.5;
            const double cx = std::trunc(px);
            double x = 0;
            double y = 0;
            for (int k = -1; k <= 2; ++k) {
                for (int l = -1; l <= 2; ++l) {
                    // Rows and columns outside the source repeat the nearest edge value.
                    const int r = qBound(0, int(cy) + k, m - 1);
                    const int c = qBound(0, int(cx) + l, m - 1);
                    // Because bspline is symmetric, the opposite sign order on the two axes gives
                    // the same weights.
                    const double w = bspline(py - cy - k) * bspline(l - (px - cx));
                    x += w * source.offsets[size_t(r * m + c)].x;
                    y += w * source.offsets[size_t(r * m + c)].y;
                }
            }
            // The result is narrowed to float because WarpGrid stores float offsets.
            out.offsets[size_t(i * n + j)] = {float(x), float(y)};
        }
    }
    return out;
}

// A smooth, non-symmetric pattern, different in x and y.
void pattern(WarpGrid &grid)
{
    // The two components follow different formulas in r and c, so a transposed or axis-swapped
    // resample would not match.
    const int n = grid.side;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            grid.offsets[size_t(r * n + c)] = {float(0.01 * std::sin(0.3 * c + 0.1 * r)),
                                               float(0.002 * r - 0.001 * c * c / n)};
}

// Both this writer and restore below fix Qt_5_3, under which doubles are written as 8 bytes. That
// makes each point 16 bytes, after the 8-byte header.
QByteArray saved(WarpMatrixParameter &matrix)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    matrix.save(out);
    return bytes;
}

// A record as the writer lays it out, with chosen values.
QByteArray record(qint32 level, qint32 side, const QVector<double> &components)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << level << side;
    for (double v : components)
        out << v;
    return bytes;
}

// Reads a record; returns the stream status and, through consumed, how many
// bytes the reader took.
QDataStream::Status restore(WarpMatrixParameter &matrix, const QByteArray &bytes, qint64 *consumed = nullptr)
{
    // A QDataStream on a const QByteArray reads through an internal buffer. Its position after
    // restore is the number of bytes consumed.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    matrix.restore(in, 0);
    if (consumed)
        *consumed = in.device()->pos();
    return in.status();
}

// Offsets are compared exactly, without tolerance, so any refiltering of a level that should have
// been kept shows up.
bool sameOffsets(const WarpGrid &a, const WarpGrid &b)
{
    if (a.side != b.side || a.offsets.size() != b.offsets.size())
        return false;
    for (size_t k = 0; k < a.offsets.size(); ++k)
        if (a.offsets[k].x != b.offsets[k].x || a.offsets[k].y != b.offsets[k].y)
            return false;
    return true;
}

// A warp written into the current level by the direct edit protocol.
void edit(WarpMatrixParameter &matrix)
{
    // The pattern is written first and the level marked second. Without the mark, the level would
    // not count as valid and setLevel would not treat it as a source.
    pattern(matrix.currentGrid());
    matrix.markCurrentLevelEdited();
}

} // namespace

class TestWarpMatrixParameter : public QObject
{
    Q_OBJECT

private slots:
    void gridAllocateAndFill();
    void newParameter();
    void kernelValues();
    void resampleMatchesFilter_data();
    void resampleMatchesFilter();
    void constantOffsetAtTheBorder();
    void setLevelFiltersOnlyStaleLevels();
    void saveRestoreRoundTrip();
    void restoreOtherSideIsFilteredIntoLevel();
    void damagedRecordIsRefused_data();
    void damagedRecordIsRefused();
    void nonFiniteOffsetsAreZeroed();
};

// allocate sets the side, count = side² and the offsets without marking the grid in use. fill sets
// inUse from whether the fill values are nonzero.
void TestWarpMatrixParameter::gridAllocateAndFill()
{
    WarpGrid grid;
    grid.allocate(17);
    QCOMPARE(grid.side, 17);
    QCOMPARE(grid.count, 289);
    QCOMPARE(int(grid.offsets.size()), 289);
    QVERIFY(!grid.inUse);
    grid.fill(0.5f, 0.0f);
    QVERIFY(grid.inUse);
    QCOMPARE(grid.offsets[288].x, 0.5f);
    // NaN compares unequal to zero, so the grid counts as in use.
    grid.fill(0.0f, std::numeric_limits<float>::quiet_NaN());
    QVERIFY(grid.inUse);
    // -0.0 compares equal to zero, so a fill of (0, -0.0) clears inUse.
    grid.fill(0.0f, -0.0f);
    QVERIFY(!grid.inUse);
}

void TestWarpMatrixParameter::newParameter()
{
    WarpMatrixParameter matrix;
    // A fresh parameter starts at level 1, the 17-point side.
    QCOMPARE(matrix.currentLevel(), 1);
    for (int level = 0; level < 3; ++level) {
        QCOMPARE(matrix.level(level).side, WarpMatrixParameter::levelSide(level));
        QVERIFY(!matrix.level(level).inUse);
        QVERIFY(!matrix.levelValid(level));
    }
    QCOMPARE(matrix.value(), QVariant(0.0));
    QVERIFY(matrix.name().isEmpty());
    QVERIFY(matrix.shown);
    // Level, side, then 289 pairs of two doubles.
    const QByteArray bytes = saved(matrix);
    QCOMPARE(bytes.size(), 8 + 289 * 16);
    // The header is big-endian: qint32 level 1, then side 17 (0x11).
    QCOMPARE(bytes.left(8), QByteArray::fromHex("0000000100000011"));
    // Positive zero doubles encode as all-zero bytes, so an unedited grid saves as 4624 zero
    // bytes.
    QCOMPARE(bytes.mid(8).count('\0'), 289 * 16);
}

void TestWarpMatrixParameter::kernelValues()
{
    // At 0 the kernel gives 4/6 = 2/3. At ±1 it gives (4 - 6 + 3) / 6 = 1/6.
    QCOMPARE(WarpMatrixParameter::cubicBSpline(0), 2.0 / 3);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(1), 1.0 / 6);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(-1), 1.0 / 6);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(0.5), 23.0 / 48);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(-0.5), 23.0 / 48);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(1.5), 1.0 / 48);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(2), 0.0);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(-2.5), 0.0);
    QCOMPARE(WarpMatrixParameter::cubicBSpline(2.5), 0.0);
    // A step of 0.125 is exact in binary, so t lands exactly on the breakpoints ±2 and ±1 and both
    // pieces are checked at their joins.
    for (double t = -2.75; t <= 2.75; t += 0.125)
        QVERIFY(std::abs(WarpMatrixParameter::cubicBSpline(t) - bspline(t)) < 1e-15);
}

void TestWarpMatrixParameter::resampleMatchesFilter_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // This yields all six ordered pairs of distinct levels, named by side, for example "5 to 65".
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to < 3; ++to)
            if (from != to)
                QTest::addRow("%d to %d", WarpMatrixParameter::levelSide(from), WarpMatrixParameter::levelSide(to))
                    << from << to;
}

void TestWarpMatrixParameter::resampleMatchesFilter()
{
    QFETCH(int, from);
    QFETCH(int, to);
    WarpMatrixParameter matrix;
    // With from = 1 this is the starting level already, so nothing is filtered before the edit.
    matrix.setLevel(from);
    edit(matrix);
    // The source is copied before switching, because currentGrid then refers to the other level.
    const WarpGrid source = matrix.currentGrid();
    matrix.setLevel(to);
    QCOMPARE(matrix.currentLevel(), to);
    QVERIFY(matrix.levelValid(to));
    QVERIFY(matrix.currentGrid().inUse);

    const WarpGrid expected = filtered(source, WarpMatrixParameter::levelSide(to));
    const WarpGrid &actual = matrix.currentGrid();
    QCOMPARE(actual.side, expected.side);
    for (size_t k = 0; k < expected.offsets.size(); ++k) {
        // A tolerance of 1e-7 allows for float rounding differences between the class's filter and
        // the reference one.
        QVERIFY2(std::abs(actual.offsets[k].x - expected.offsets[k].x) < 1e-7f
                     && std::abs(actual.offsets[k].y - expected.offsets[k].y) < 1e-7f,
                 qPrintable(QStringLiteral("offset %1").arg(k)));
    }
}

// The filter smooths rather than interpolates, and where a destination
// position lies before the first source point the taps cover only part of
// the kernel.
void TestWarpMatrixParameter::constantOffsetAtTheBorder()
{
    // The source is a constant 17-point grid. The checks cover the 65-point result at its corner,
    // first row and interior.
    WarpMatrixParameter matrix;
    matrix.currentGrid().fill(0.25f, -0.5f);
    matrix.markCurrentLevelEdited();
    matrix.setLevel(2);
    const WarpGrid &g = matrix.currentGrid();
    const auto at = [&](int r, int c) { return g.offsets[size_t(r * 65 + c)]; };
    const double edge = 47.0 / 48;
    // The corner is partial on both axes, so it gets (47/48)² of the value.
    QVERIFY(std::abs(at(0, 0).x - 0.25 * edge * edge) < 1e-6);
    QVERIFY(std::abs(at(0, 0).y + 0.5 * edge * edge) < 1e-6);
    // From column 2 on, px ≥ 0.023, so all four column taps lie inside the support and their
    // weights sum to 1. Only the row is short.
    for (int c = 2; c < 65; ++c)
        QVERIFY(std::abs(at(0, c).x - 0.25 * edge) < 1e-6);
    // At column 1, px = 17/65 - 0.5 ≈ -0.2385 truncates to 0. This drops a tap of weight 0.2385³/6
    // ≈ 0.00226, leaving 0.99774 per axis, and 0.99774² ≈ 0.99548.
    QVERIFY(std::abs(at(1, 1).x / 0.25 - 0.99548) < 1e-5);
    QVERIFY(std::abs(at(32, 32).x - 0.25) < 1e-6);
    // At row 64, py ≈ 16.24, so all taps are present. Clamping repeats the edge value, which keeps
    // the constant exact.
    QVERIFY(std::abs(at(64, 64).y + 0.5) < 1e-6);

    // 65 to 5 reads 4 x 4 points around each destination point, 13 apart.
    WarpMatrixParameter coarse;
    // No level is valid yet, so switching to level 2 filters nothing and the grid stays zero apart
    // from the impulse.
    coarse.setLevel(2);
    coarse.currentGrid().offsets[size_t(26 * 65 + 26)] = {1.0f, 0.0f};
    coarse.markCurrentLevelEdited();
    coarse.setLevel(0);
    // Point 2 of 5 sits at 2 * 13 - 0.5 = 25.5: source 26 lies at +0.5.
    QVERIFY(std::abs(coarse.currentGrid().offsets[2 * 5 + 2].x - (23.0 / 48) * (23.0 / 48)) < 1e-7);
    // Point 1 sits at 12.5, so its taps cover rows 11 to 14 and never reach source row 26. The
    // result is exactly zero.
    QCOMPARE(coarse.currentGrid().offsets[1 * 5 + 2].x, 0.0f);
}

void TestWarpMatrixParameter::setLevelFiltersOnlyStaleLevels()
{
    WarpMatrixParameter matrix;
    QSignalSpy changes(&matrix, &Parameter::valueChange);
    matrix.setLevel(1);
    // Setting the level already current emits no valueChange.
    QCOMPARE(changes.count(), 0);

    // Nothing holds a warp yet: switching filters nothing.
    matrix.setLevel(2);
    // A real switch emits once, even when there is nothing to filter.
    QCOMPARE(changes.count(), 1);
    QVERIFY(!matrix.levelValid(2));
    QVERIFY(!matrix.currentGrid().inUse);

    matrix.setLevel(1);
    edit(matrix);
    const WarpGrid middle = matrix.currentGrid();
    matrix.setLevel(2);
    QVERIFY(matrix.levelValid(2));
    QVERIFY(matrix.currentGrid().inUse);
    // A valid level keeps its own offsets, not a twice-filtered copy.
    matrix.setLevel(1);
    QVERIFY(sameOffsets(matrix.currentGrid(), middle));
    // value() stays 0.0 after edits. The warp is not carried in the variant value.
    QCOMPARE(matrix.value(), QVariant(0.0));

    // An edit at High makes it the only valid level.
    matrix.setLevel(2);
    matrix.currentGrid().fill(0.0f, 0.125f);
    matrix.markCurrentLevelEdited();
    // Marking level 2 as edited makes level 1 stale.
    QVERIFY(!matrix.levelValid(1));
    matrix.setLevel(1);
    // Level 1 is refiltered from the constant High grid. The centre point (8, 8) is interior, so
    // it reproduces 0.125.
    QVERIFY(std::abs(matrix.currentGrid().offsets[8 * 17 + 8].y - 0.125f) < 1e-6f);

    // Out-of-range levels only warn and leave the current level at 1.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("level 3 out of range"));
    matrix.setLevel(3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("level -1 out of range"));
    matrix.setLevel(-1);
    QCOMPARE(matrix.currentLevel(), 1);
}

void TestWarpMatrixParameter::saveRestoreRoundTrip()
{
    WarpMatrixParameter original;
    original.setLevel(0);
    edit(original);
    const QByteArray bytes = saved(original);
    // A level-0 record is 8 header bytes plus 25 points of 16 bytes.
    QCOMPARE(bytes.size(), 8 + 25 * 16);

    WarpMatrixParameter copy;
    QSignalSpy changes(&copy, &Parameter::valueChange);
    QCOMPARE(restore(copy, bytes), QDataStream::Ok);
    // restore updates the grid without emitting valueChange.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(copy.currentLevel(), 0);
    QVERIFY(sameOffsets(copy.currentGrid(), original.currentGrid()));
    QVERIFY(copy.currentGrid().inUse);
    // Only the restored level becomes valid. The others stay stale.
    QVERIFY(copy.levelValid(0) && !copy.levelValid(1) && !copy.levelValid(2));

    // All zero still counts as a warp in use.
    WarpMatrixParameter zero;
    QCOMPARE(restore(zero, record(2, 65, QVector<double>(65 * 65 * 2, 0.0))), QDataStream::Ok);
    QCOMPARE(zero.currentLevel(), 2);
    QVERIFY(zero.currentGrid().inUse);
    QVERIFY(zero.levelValid(2) && !zero.levelValid(1));
}

void TestWarpMatrixParameter::restoreOtherSideIsFilteredIntoLevel()
{
    QVector<double> components;
    for (int k = 0; k < 25; ++k)
        components << 0.125 << -0.25;
    QByteArray bytes = record(1, 5, components);
    // Trailing bytes follow the record so the check at consumed can show that the reader stops at
    // the record's end.
    bytes += QByteArray("tail");
    WarpMatrixParameter matrix;
    qint64 consumed = 0;
    QStringList notes;
    QStringList lines;
    {
        orbeltest::LogLines log;
        LoadReport::Gathering gathering;
        QCOMPARE(restore(matrix, bytes, &consumed), QDataStream::Ok);
        notes = gathering.notes();
        lines = log.lines();
    }
    // No editor writes such a grid: the change is told.
    const QString told = QStringLiteral("A warp in the file holds a grid of 5 x 5 points where its level has 17 x 17; "
                                        "it was resampled to 17 x 17 points.");
    QCOMPARE(notes, QStringList{told});
    QCOMPARE(lines.count(told), 1);
    // Exactly the 5-point record is read, leaving "tail" untouched.
    QCOMPARE(consumed, qint64(8 + 25 * 16));
    QCOMPARE(matrix.currentLevel(), 1);
    QCOMPARE(matrix.currentGrid().side, 17);
    QVERIFY(matrix.currentGrid().inUse);
    // The record is a constant field, so the centre of the resampled 17-point grid keeps 0.125.
    QVERIFY(std::abs(matrix.currentGrid().offsets[8 * 17 + 8].x - 0.125f) < 1e-6f);
}

void TestWarpMatrixParameter::damagedRecordIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Whether the reader may take anything beyond the level and side.
    QTest::addColumn<bool>("headerOnly");
    QTest::newRow("level -1") << record(-1, 17, QVector<double>(578, 0.0)) << true;
    QTest::newRow("level 3") << record(3, 17, QVector<double>(578, 0.0)) << true;
    QTest::newRow("side 0") << record(1, 0, {}) << true;
    QTest::newRow("negative side") << record(1, -17, {}) << true;
    // 16 is not the side of any level, although it is positive.
    QTest::newRow("side 16") << record(1, 16, QVector<double>(512, 0.0)) << true;
    QTest::newRow("huge side") << record(2, 0x7fffffff, QVector<double>(16, 0.0)) << true;
    // 65536² is 2³², which overflows a 32-bit int. Only 16 doubles follow, far fewer than such a
    // side would claim.
    QTest::newRow("side whose square overflows") << record(2, 65536, QVector<double>(16, 0.0)) << true;
    // One component short of the 578 needed for 289 pairs.
    QTest::newRow("pairs cut short") << record(1, 17, QVector<double>(577, 0.5)) << false;
    // Six bytes cut the side's qint32 after two bytes.
    QTest::newRow("side cut short") << record(1, 17, {}).left(6) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestWarpMatrixParameter::damagedRecordIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, headerOnly);
    WarpMatrixParameter matrix;
    // The matrix holds a warp first, so the test can show that a failed restore leaves it
    // untouched.
    edit(matrix);
    const WarpGrid before = matrix.currentGrid();
    QSignalSpy changes(&matrix, &Parameter::valueChange);
    qint64 consumed = 0;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^WarpMatrixParameter::restore"));
    // Each row must end with a stream status other than Ok.
    QVERIFY(restore(matrix, bytes, &consumed) != QDataStream::Ok);
    if (headerOnly)
        QCOMPARE(consumed, qint64(8));
    QCOMPARE(matrix.currentLevel(), 1);
    QVERIFY(sameOffsets(matrix.currentGrid(), before));
    QVERIFY(matrix.levelValid(1));
    for (int level : {0, 2}) {
        QVERIFY(!matrix.level(level).inUse);
        QCOMPARE(matrix.level(level).side, WarpMatrixParameter::levelSide(level));
    }
    QCOMPARE(changes.count(), 0);
}

void TestWarpMatrixParameter::nonFiniteOffsetsAreZeroed()
{
    QVector<double> components(25 * 2, 0.5);
    components[0] = std::numeric_limits<double>::quiet_NaN();
    components[3] = std::numeric_limits<double>::infinity();
    // Components map in order: 0 is offsets[0].x, 3 is offsets[1].y and 7 is offsets[3].y. -1e300
    // is finite as a double but overflows float, so three values count as non-finite.
    components[7] = -1e300; // beyond float
    WarpMatrixParameter matrix;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("3 offset values are not finite"));
    QCOMPARE(restore(matrix, record(0, 5, components)), QDataStream::Ok);
    const WarpGrid &g = matrix.currentGrid();
    QCOMPARE(g.offsets[0].x, 0.0f);
    // Only the bad component is zeroed. Its partner in the same pair keeps 0.5.
    QCOMPARE(g.offsets[0].y, 0.5f);
    QCOMPARE(g.offsets[1].y, 0.0f);
    QCOMPARE(g.offsets[3].y, 0.0f);
    QCOMPARE(g.offsets[24].x, 0.5f);
    QVERIFY(g.inUse);
}

ORBEL_TEST_MAIN(TestWarpMatrixParameter)
#include "tst_warpmatrixparameter.moc"
