/*
 * Keeps the three lattice levels of one slice's warp and converts between their sizes by cubic
 * B-spline filtering. m_levelValid marks the levels that hold the latest warp. setLevel,
 * markCurrentLevelEdited, clearLevels and restore keep those marks in step, so a level change
 * filters from a valid level into an invalid one. A record is read into a separate grid and
 * applied only once it has been read completely.
 */
#include "processors/warpmatrixparameter.h"

#include "utils/loadreport.h"
#include "utils/recordwriter.h"

#include <QDebug>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Side of each level, indexed by level; restore accepts only a side found here.
constexpr int Sides[WarpMatrixParameter::LevelCount] = {5, 17, 65};

bool isLevel(int level)
{
    return level >= 0 && level < WarpMatrixParameter::LevelCount;
}

bool isLevelSide(qint32 side)
{
    return std::find(std::begin(Sides), std::end(Sides), side) != std::end(Sides);
}

double positivePart(double x)
{
    return x > 0.0 ? x : 0.0;
}

// Offsets are floats written with the stream's floating-point operator; a
// value that is not finite, or not representable as a float, becomes 0.
float readOffsetComponent(QDataStream &stream, int *rejected)
{
    double value = 0.0;
    stream >> value;
    if (!std::isfinite(value) || std::abs(value) > double(FLT_MAX)) {
        ++*rejected;
        return 0.0f;
    }
    return float(value);
}

} // namespace

WarpMatrixParameter::WarpMatrixParameter()
{
    for (int level = 0; level < LevelCount; ++level)
        m_levels[level].allocate(Sides[level]);
}

int WarpMatrixParameter::levelSide(int level)
{
    return isLevel(level) ? Sides[level] : 0;
}

double WarpMatrixParameter::cubicBSpline(double t)
{
    // The sum lacks the term that cancels the others beyond 2.
    if (t > 2.0)
        return 0.0;
    const auto cube = [](double x) { return x * x * x; };
    // At t = 0 this gives (8 - 4) / 6 = 2/3, at t = 1 (27 - 32 + 6) / 6 = 1/6, and at t = 2 (64 -
    // 108 + 48 - 4) / 6 = 0. So the taps around a whole position weigh 1/6, 2/3, 1/6 and 0, which
    // sum to 1.
    return (cube(positivePart(t + 2.0)) - 4.0 * cube(positivePart(t + 1.0)) + 6.0 * cube(positivePart(t))
            - 4.0 * cube(positivePart(t - 1.0)))
        / 6.0;
}

void WarpMatrixParameter::resample(const WarpGrid &source, WarpGrid &destination)
{
    const int m = source.side;
    const int n = destination.side;
    // An empty source, or offsets shorter than a side squared, leaves the destination untouched,
    // its inUse flag included.
    if (m < 1 || int(source.offsets.size()) < m * m || int(destination.offsets.size()) < n * n)
        return;
    // For a 5-point source and a 17-point destination the ratio is 5/17. Destination index 10
    // lands at 10 * 5/17 - 0.5 ≈ 2.44, so whole is 2, fraction is 0.44, and the taps cover source
    // indices 1..4.
    const double ratio = double(m) / double(n);
    // Taps beyond the lattice repeat its edge offsets.
    const auto clampIndex = [m](int index) { return std::clamp(index, 0, m - 1); };
    // The four taps around a position in source index units. Truncation
    // towards zero leaves a negative fraction for negative positions, where
    // the taps then cover less than the whole kernel.
    struct Taps
    {
        int first;
        double weight[4];
    };
    const auto taps = [&](int index, bool rows) {
        const double position = index * ratio - 0.5;
        const int whole = int(position);
        const double fraction = position - whole;
        Taps t{whole - 1, {}};
        for (int k = -1; k <= 2; ++k)
            t.weight[k + 1] = rows ? cubicBSpline(fraction - k) : cubicBSpline(k - fraction);
        return t;
    };

    for (int i = 0; i < n; ++i) {
        const Taps row = taps(i, true);
        for (int j = 0; j < n; ++j) {
            const Taps column = taps(j, false);
            double x = 0.0;
            double y = 0.0;
            for (int k = 0; k < 4; ++k) {
                const WarpOffset *line = &source.offsets[size_t(clampIndex(row.first + k) * m)];
                for (int l = 0; l < 4; ++l) {
                    const double w = row.weight[k] * column.weight[l];
                    const WarpOffset &o = line[clampIndex(column.first + l)];
                    x += w * o.x;
                    y += w * o.y;
                }
            }
            destination.offsets[size_t(i * n + j)] = WarpOffset{float(x), float(y)};
        }
    }
    // A destination of side 0 gets no points and is not in use; any other is in use, even if all
    // its filtered offsets are 0.
    destination.inUse = n >= 1;
}

void WarpMatrixParameter::resample(int source, int destination)
{
    resample(m_levels[source], m_levels[destination]);
}

bool WarpMatrixParameter::levelValid(int level) const
{
    return isLevel(level) && m_levelValid[level];
}

const WarpGrid &WarpMatrixParameter::level(int level) const
{
    return m_levels[std::clamp(level, 0, LevelCount - 1)];
}

void WarpMatrixParameter::markCurrentLevelEdited()
{
    currentGrid().inUse = true;
    // Every other level is now stale, so the next setLevel refilters it from this one.
    std::fill(std::begin(m_levelValid), std::end(m_levelValid), false);
    m_levelValid[m_currentLevel] = true;
}

void WarpMatrixParameter::clearLevels()
{
    for (WarpGrid &grid : m_levels)
        grid.fill(0.0f, 0.0f);
    std::fill(std::begin(m_levelValid), std::end(m_levelValid), false);
}

void WarpMatrixParameter::setLevel(int level)
{
    if (!isLevel(level)) {
        qWarning() << "WarpMatrixParameter::setLevel: level" << level << "out of range; kept" << m_currentLevel;
        return;
    }
    if (level == m_currentLevel)
        return;
    // Only a valid current level is filtered into an invalid target; when neither holds the warp,
    // the target becomes current with the offsets it already has.
    if (!m_levelValid[level] && m_levelValid[m_currentLevel]) {
        resample(m_currentLevel, level);
        m_levelValid[level] = true;
    }
    m_currentLevel = level;
    notifyValueChange();
}

void WarpMatrixParameter::saveTo(RecordWriter &out)
{
    const WarpGrid &grid = currentGrid();
    // Record layout: level, side, then side * side offset pairs in row-major order, the order
    // restore reads them back in.
    out << qint32(m_currentLevel) << qint32(grid.side);
    for (const WarpOffset &o : grid.offsets)
        out << o.x << o.y;
}

void WarpMatrixParameter::restore(QDataStream &stream, quint32 version)
{
    Q_UNUSED(version)
    qint32 level = -1;
    qint32 side = 0;
    stream >> level >> side;
    // The stream already reports the failure, so only the user is told, and the parameter is
    // unchanged.
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "WarpMatrixParameter::restore: record cut short; the warp is kept as it was";
        LoadReport::note(tr("A warp could not be read; it is kept as it was."));
        return;
    }
    if (!isLevel(level) || !isLevelSide(side)) {
        qWarning() << "WarpMatrixParameter::restore: level" << level << "with side" << side
                   << "is not a warp level; the record is refused";
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }

    // Offsets go into a separate grid so that a record cut short midway leaves every level as it
    // was.
    WarpGrid read;
    read.allocate(side);
    int rejected = 0;
    for (WarpOffset &o : read.offsets) {
        o.x = readOffsetComponent(stream, &rejected);
        o.y = readOffsetComponent(stream, &rejected);
    }
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "WarpMatrixParameter::restore: offsets cut short; the warp is kept as it was";
        LoadReport::note(tr("A warp could not be read; it is kept as it was."));
        return;
    }
    if (rejected > 0) {
        qWarning() << "WarpMatrixParameter::restore:" << rejected
                   << "offset values are not finite floats; they are read as 0";
        LoadReport::note(tr("Points of a warp are not finite numbers; they are read as 0."));
    }

    // A record of another level's size is filtered to this level's side, so
    // that every level keeps its own.
    WarpGrid &target = m_levels[level];
    // Level and side are checked separately, so a 17-point record for level 2 is filtered up to 65
    // x 65 here.
    if (side == target.side) {
        target = std::move(read);
    } else {
        resample(read, target);
        LoadReport::tell(tr("A warp in the file holds a grid of %1 x %1 points where its level has %2 x %2; it was "
                            "resampled to %2 x %2 points.")
                             .arg(side)
                             .arg(target.side));
    }
    // The restored level becomes current and the only valid one, so a later quality change filters
    // the other levels from it.
    target.inUse = true;
    m_currentLevel = level;
    std::fill(std::begin(m_levelValid), std::end(m_levelValid), false);
    m_levelValid[level] = true;
}
