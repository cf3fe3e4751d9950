#pragma once

#include "processors/parameter.h"
#include "processors/warpgrid.h"

// The free-form warp of one slice: one lattice of offsets per mesh quality
// (5, 17 and 65 points a side), one of them current. A level that does not
// hold the user's latest warp is filtered from the one that does when it
// becomes current. Only the current level is saved. A Parameter so that it
// travels with its processor's save, restore and clone; its plain value is
// not used.
class WarpMatrixParameter : public Parameter
{
    Q_OBJECT

public:
    static constexpr int LevelCount = 3;

    WarpMatrixParameter();

    // The side of level 0, 1, 2: 5, 17, 65.
    static int levelSide(int level);
    // The uniform cubic B-spline; 0 at and beyond |t| = 2.
    static double cubicBSpline(double t);
    // Fills destination (keeping its side) from source by cubic B-spline
    // filtering; the destination is then in use.
    static void resample(const WarpGrid &source, WarpGrid &destination);

    void saveTo(RecordWriter &out) override;
    // Reads a saved level. A damaged record (level or side out of range, a
    // short stream) is refused: the parameter stays as it was and the
    // stream is marked corrupt so that the reader of the enclosing record
    // stops.
    void restore(QDataStream &stream, quint32 version) override;

    // Makes level (0..2) current, filtering it from the current one when
    // that holds the warp and this one does not.
    void setLevel(int level);
    int currentLevel() const { return m_currentLevel; }
    bool levelValid(int level) const;
    WarpGrid &currentGrid() { return m_levels[m_currentLevel]; }
    const WarpGrid &currentGrid() const { return m_levels[m_currentLevel]; }
    const WarpGrid &level(int level) const;

    // For every writer of the current level's offsets: the level is in use
    // and is now the only one that holds the warp, so that a quality change
    // filters from it.
    void markCurrentLevelEdited();
    // Takes the warp away: every level all zero and not in use, and none
    // holds the warp, so that a quality change has nothing to filter and
    // the processor stays bypassed.
    void clearLevels();

private:
    void resample(int source, int destination);

    WarpGrid m_levels[LevelCount];
    int m_currentLevel = 1;
    bool m_levelValid[LevelCount] = {false, false, false};
};
