/*
 * Holds a movie source's volume, in point and out point, and writes them into a fixed record.
 * Reading them back, it checks each value and reports and replaces any that is out of range. The
 * setters pass the points on to the source's player when one exists, so a change takes effect
 * while the movie plays. An out point of -1 means "to the end": resolveOutPoint fills in the
 * movie's length, but saveTo still writes -1. Once createWidget has run, restore reads the record
 * but keeps the current values.
 */
#include "sources/movieparameter.h"

#include "GUI/movieparameterwidget.h"
#include "player/syncplayer.h"
#include "sources/moviesource.h"
#include "utils/loadedvalues.h"
#include "utils/loadreport.h"
#include "utils/recordwriter.h"

#include <QDebug>
#include <QFileInfo>

#include <cmath>

namespace {

// Zero words written after the fields and read back unused, so the record keeps a fixed size.
constexpr int ReservedWords = 4;

} // namespace

MovieParameter::MovieParameter(MovieSource2 *source)
    : Parameter(QStringLiteral("Video file"), TYPE_CUSTOM, true, QVariant(), nullptr)
    , m_source(source)
{
    groupStart = true;
    groupCaption = QStringLiteral("Video source");
}

void MovieParameter::saveTo(RecordWriter &out)
{
    // A resolved out point is written as -1, so the file keeps "to the end" instead of the length
    // the movie had when it was saved.
    out << m_volume << m_inPoint << (m_outPointResolved ? qint64(-1) : m_outPoint) << m_reservedFlag
        << m_reservedValue;
    for (int i = 0; i < ReservedWords; ++i)
        out << qint32(0);
}

void MovieParameter::restore(QDataStream &stream, quint32)
{
    float volume = 0;
    qint64 in = 0;
    qint64 out = 0;
    bool flag = false;
    qint64 value = 0;
    // The whole record, reserved words included, is read before anything is judged, so the stream
    // stands after it even when the values are dropped below.
    stream >> volume >> in >> out >> flag >> value;
    for (int i = 0; i < ReservedWords; ++i) {
        qint32 reserved = 0;
        stream >> reserved;
    }
    if (stream.status() != QDataStream::Ok || m_editorMade)
        return;
    // A file may hold anything: the volume stays a percentage, the points
    // inside the time line (an out point of -1 waits for the movie's length).
    const LoadedValues told(tr("the movie \"%1\"").arg(QFileInfo(m_source->path()).fileName()));
    const QString kept = LoadedValues::number(double(m_volume));
    if (!std::isfinite(volume))
        told.tellNoNumber(tr("volume"), double(volume), kept);
    else if (volume < 0.0f || volume > MaxVolume)
        told.tellOutside(tr("volume"), LoadedValues::number(double(volume)), QStringLiteral("0"),
                         LoadedValues::number(double(MaxVolume)), kept);
    else
        m_volume = volume;
    // A negative in point becomes 0 and is reported: -500 gives 0.
    m_inPoint = qMax<qint64>(0, in);
    if (in < 0)
        LoadReport::tell(tr("The in point of %1 in the file, %2, lies before its start; it is 0 now.")
                             .arg(told.place(), QString::number(in)));
    // Any negative out point becomes -1; only values below -1 are reported, since -1 is the saved
    // "to the end".
    m_outPoint = out < 0 ? -1 : out;
    if (out < -1)
        LoadReport::tell(tr("The out point of %1 in the file, %2, is no time of it; the movie plays to its end now.")
                             .arg(told.place(), QString::number(out)));
    m_outPointResolved = false;
    // An out point before the in point drops both: in 5,000,000 and out 2,000,000 become 0 and -1.
    if (m_outPoint >= 0 && m_outPoint < m_inPoint) {
        LoadReport::tell(tr("The loop of %1 in the file ends at %2, before it starts at %3; the whole movie plays "
                            "now.")
                             .arg(told.place(), QString::number(m_outPoint), QString::number(m_inPoint)));
        m_inPoint = 0;
        m_outPoint = -1;
    }
    m_reservedFlag = flag;
    m_reservedValue = value;
}

void MovieParameter::resolveOutPoint(qint64 length)
{
    setOutPoint(length);
    m_outPointResolved = true;
}

IParameterWidget *MovieParameter::createWidget(QWidget *view)
{
    // From now on restore keeps the values this editor shows.
    m_editorMade = true;
    auto *widget = new MovieParameterWidget(view, this);
    widget->setTitle(QFileInfo(m_source->path()).fileName());
    widget->setPreview(*m_source->preview());
    widget->setTimecode(m_source->timecode());
    connect(m_source, &MovieSource2::timecodeChange, widget, &MovieParameterWidget::setTimecode);
    return widget;
}

void MovieParameter::setVolume(float volume)
{
    // Values out of range are clamped rather than refused: 150 becomes 100, -3 becomes 0.
    m_volume = qBound(0.0f, volume, MaxVolume);
}

void MovieParameter::setInPoint(qint64 time)
{
    m_inPoint = time;
    // Without a player only the stored value changes; initGL and previewReady hand the points over
    // later.
    if (SyncPlayer *player = m_source->player())
        player->setStartTime(time);
}

void MovieParameter::setOutPoint(qint64 time)
{
    m_outPoint = time;
    // An out point set here is saved as it stands, not as -1.
    m_outPointResolved = false;
    if (SyncPlayer *player = m_source->player())
        player->setStopTime(time);
}
