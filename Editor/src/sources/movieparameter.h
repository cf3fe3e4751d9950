#pragma once

#include "processors/parameter.h"

class MovieSource2;

// The "Video file" parameter of a movie source: what the user sets on a
// movie (volume, in point and out point, in microseconds), saved with the
// source. Once its editor exists, a restore keeps the values the user sees.
class MovieParameter : public Parameter
{
    Q_OBJECT

public:
    explicit MovieParameter(MovieSource2 *source);

    void saveTo(RecordWriter &out) override;
    void restore(QDataStream &stream, quint32 version) override;
    IParameterWidget *createWidget(QWidget *view) override;

    MovieSource2 *source() const { return m_source; }
    float volume() const { return m_volume; }
    void setVolume(float volume);
    qint64 inPoint() const { return m_inPoint; }
    qint64 outPoint() const { return m_outPoint; }
    // Store the point and pass it to the source's player.
    void setInPoint(qint64 time);
    void setOutPoint(qint64 time);
    // The movie's length, for an out point left open ("to the end"), once
    // the movie tells it. No choice of the user's: the project still holds
    // the open out point, so that a project that opens is the one its file
    // holds, and a movie made longer still plays to its end.
    void resolveOutPoint(qint64 length);
    bool editorMade() const { return m_editorMade; }

    static constexpr float MaxVolume = 100.0f;

signals:
    void volumeChanged();

private:
    MovieSource2 *const m_source;
    float m_volume = MaxVolume;
    qint64 m_inPoint = 0;
    qint64 m_outPoint = -1;
    // m_outPoint is the movie's length filled in for an open out point.
    bool m_outPointResolved = false;
    bool m_reservedFlag = false;
    qint64 m_reservedValue = 0;
    bool m_editorMade = false;
};
