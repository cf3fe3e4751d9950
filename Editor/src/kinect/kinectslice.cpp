/*
 * Holds a body-part slice's settings as parameters and carries them through saving and loading.
 * Edits to size, width, offset and rotate ask a KinectGroupPrimitives parent to recompute and then
 * record a history state; a track mode edit records the state only. The stream constructor reads
 * the key and the parameters in the order writeRecord writes them. m_loading is set meanwhile, so
 * restoring triggers neither.
 */
#include "kinect/kinectslice.h"

#include "history.h"
#include "kinect/kinectdevicebase.h"
#include "kinect/kinectgroupprimitives.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "sources/areasource.h"
#include "utils/recordwriter.h"

#include <QDebug>

KinectSlice::KinectSlice(WorkContext *context, int corners) : Area(context, corners)
{
    objectType = ObjectKinectSlice;
    deletable = false;
    createParameters();
}

KinectSlice::KinectSlice(WorkContext *context, QDataStream &stream, quint32 version)
    : Area(context, stream, version)
{
    objectType = ObjectKinectSlice;
    createParameters();
    // If the area's part of the record already failed, the key and parameters are not read and
    // keep their defaults.
    if (stream.status() != QDataStream::Ok)
        return;
    qint32 savedKey = 0;
    stream >> savedKey;
    key = quint32(savedKey);
    m_loading = true;
    for (Parameter *parameter : savedParameters()) {
        if (stream.status() != QDataStream::Ok)
            break;
        parameter->restore(stream, version);
    }
    m_loading = false;
}

void KinectSlice::createParameters()
{
    enable = new Parameter(QStringLiteral("Enable"), Parameter::TYPE_BOOL, true, QVariant(true), nullptr);
    track = new SelectorParameter(QStringLiteral("Track "), true, TrackOutput,
                                  {QStringLiteral("Track for output"), QStringLiteral("Track for input"),
                                   QStringLiteral("Track for both")},
                                  nullptr);
    track->groupStart = true;
    track->groupCaption = QStringLiteral("Kinect");
    trackMode = new SelectorParameter(QStringLiteral("Track mode"), true, 0,
                                      {QStringLiteral("Full tracking"), QStringLiteral("Tracking without scaling"),
                                       QStringLiteral("Tracking of position only")},
                                      [this](const QVariant &) {
                                          if (!m_loading)
                                              HistoryStack::demandState();
                                      });
    size = groupUpdateParameter(QStringLiteral("Size"), 1.0, 0.0, 10.0);
    width = groupUpdateParameter(QStringLiteral("Width"), 1.0, 0.0, 3.0);
    offset = groupUpdateParameter(QStringLiteral("Offset"), 0.0, -2.0, 2.0);
    rotate = groupUpdateParameter(QStringLiteral("Rotate"), 0.0, -180.0, 180.0);
    disableMask = new Parameter(QStringLiteral("Disable mask"), Parameter::TYPE_BOOL, true, QVariant(false), nullptr);
}

KinectSlice::~KinectSlice()
{
    // All eight parameters made in createParameters are in savedParameters, so each is deleted
    // once.
    qDeleteAll(savedParameters());
}

Parameter *KinectSlice::groupUpdateParameter(const QString &name, double value, double minimum, double maximum)
{
    auto *parameter = new Parameter(name, Parameter::TYPE_DOUBLE, true, QVariant(value), [this](const QVariant &) {
        if (!m_loading)
            groupUpdate();
    });
    parameter->setMinimum(minimum);
    parameter->setMaximum(maximum);
    return parameter;
}

void KinectSlice::groupUpdate()
{
    // Only a KinectGroupPrimitives parent is told to recompute; history is recorded whatever the
    // parent.
    if (auto *group = qobject_cast<KinectGroupPrimitives *>(parentGroup()))
        group->updatedData();
    HistoryStack::demandState();
}

quint32 KinectSlice::makeKey(int groupId, int player, int element)
{
    // The player keeps its low 8 bits and the element its low 16, while group id bits above the
    // low 8 fall off the top. Example: group 3, player 1, element 5 gives 0x03010005.
    return (quint32(groupId) << 24) | (quint32(player & 0xFF) << 16) | quint32(element & 0xFFFF);
}

bool KinectSlice::isShownForCurrent() const
{
    // Ignores the area's own visibility, unlike isShown.
    return enable->toBool();
}

bool KinectSlice::isShown() const
{
    return Area::isShown() && enable->toBool();
}

QList<Parameter *> *KinectSlice::parameters()
{
    // Rebuilt on every call. The pointer returned is always the same member, but its contents
    // follow the current source binding.
    m_list = {enable, track, trackMode, size, width, offset, rotate, disableMask, rectangleInputParameter};
    if (AreaSource *bound = source())
        m_list += bound->parameters();
    return &m_list;
}

QList<Parameter *> KinectSlice::savedParameters() const
{
    // This order is the record layout: writeRecord writes the parameters in it and the stream
    // constructor reads them in it, so reordering breaks existing records.
    return {enable, size, trackMode, rotate, track, disableMask, offset, width};
}

void KinectSlice::writeRecord(RecordWriter &out)
{
    Area::writeRecord(out);
    // The key goes right after the area's record, before the parameters.
    out << qint32(key);
    for (Parameter *parameter : savedParameters())
        parameter->saveTo(out);
}
