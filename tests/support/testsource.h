#pragma once

#include "sources/areasource.h"

#include <QDataStream>

namespace orbeltest {

// A source with a one-number record and observable loading, standing in for
// the media sources in tests of the base and of the factory. Its position
// can be fixed, so fades are computed without waiting.
class TestSource : public AreaSource
{
public:
    TestSource(WorkContext *context, const QString &path, const QString &suffix = QString(), int type = IMAGE)
        : AreaSource(context, path, suffix)
        , m_type(type)
    {
    }

    int type() const override { return m_type; }
    QString displayName() override { return QStringLiteral("Test ") + key(); }
    void save(QDataStream &stream) override { stream << value; }
    void restore(QDataStream &stream, quint32) override { stream >> value; }
    void load() override
    {
        loaded = true;
        ++loads;
    }
    bool isLoaded() override { return loaded; }
    void unload() override
    {
        AreaSource::unload();
        loaded = false;
        ++unloads;
    }
    qint64 position() override { return positionFixed ? fixedPosition : AreaSource::position(); }
    void fixPosition(qint64 microseconds)
    {
        positionFixed = true;
        fixedPosition = microseconds;
    }
    bool willAdvance() override { return advances; }
    void removeSource(AreaSource *member) override
    {
        member->setPlaylist(nullptr);
        ++removals;
        member->release();
    }

    Parameter *durationParameter() const { return durationParam; }
    Parameter *fadeInParameter() const { return fadeIn; }
    Parameter *fadeOutParameter() const { return fadeOut; }
    void setKeepAsGhost(bool keep) { keepAsGhost = keep; }

    qint32 value = 0;
    bool loaded = false;
    int loads = 0;
    int unloads = 0;
    int removals = 0;
    bool positionFixed = false;
    qint64 fixedPosition = 0;
    bool advances = false;

private:
    int m_type;
};

} // namespace orbeltest
