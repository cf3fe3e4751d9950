/*
 * Turns one tracked player of the depth camera into a group of slices, one per body part, plus a
 * depth mask. build() attaches the device, takes a fresh copy of the player's element templates,
 * and creates or re-adopts a slice per element under a key made from group id, player and index,
 * recording each key's slice id in m_sliceMap. Each queued updatedData then copies every slice's
 * clamped settings into its element, asks the device for the tracked quad, mirrors it when Flip is
 * on, and writes it to the slice's input, output or both. Until build() has run, m_elements is
 * empty and updates change nothing.
 */
#include "kinect/kinectgroupprimitives.h"

#include "history.h"
#include "kinect/kinectdevicebase.h"
#include "kinect/kinectdriver.h"
#include "kinect/kinectmask.h"
#include "kinect/kinectslice.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "utils/loadreport.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QDebug>

namespace {

// Reflects x about 0.5 in the unit square, so a point at x 0.45 lands at 0.55 with y unchanged;
// build() applies it whatever Flip says.
QPolygonF mirroredX(const QVector<QPointF> &points)
{
    QPolygonF mirrored;
    for (const QPointF &p : points)
        mirrored << QPointF(1.0 - p.x(), p.y());
    return mirrored;
}

// A setting read from a file may be anything: the geometry gets it bounded.
float bounded(const Parameter *parameter, double low, double high)
{
    // A size of 12.5 bounded to 0..10 gives 10.0f.
    return float(qBound(low, parameter->toDouble(), high));
}

} // namespace

// The player is clamped to 0 or 1, so a request for player 3 (index 2) gives index 1.
KinectGroupPrimitives::KinectGroupPrimitives(WorkContext *context, int player)
    : GroupPrimitives(context), m_player(qBound(0, player, 1))
{
    objectType = ObjectKinectGroup;
    ownMesh = true;
    createParameters();
    m_mask = new KinectMask(context);
    masks.append(m_mask);
    // The mask is made after createParameters, so the Flip callback saw no mask yet; its current
    // value is applied here.
    m_mask->setMirrored(flip->toBool());
}

// Reads in the order save() writes: the base data, Flip, then the player as a qint32.
KinectGroupPrimitives::KinectGroupPrimitives(WorkContext *context, QDataStream &stream, quint32 version)
    : GroupPrimitives(context, stream, version)
{
    objectType = ObjectKinectGroup;
    ownMesh = true;
    createParameters();
    // On a failed stream the group returns with no mask and player 0.
    if (stream.status() != QDataStream::Ok)
        return;
    // The mask must exist before Flip is restored, so the Flip callback can mirror it.
    adoptOrCreateMask();
    // m_loading lets the restored Flip mirror the mask without invalidating the group or demanding
    // a history state.
    m_loading = true;
    flip->restore(stream, version);
    m_loading = false;
    qint32 player = 0;
    stream >> player;
    if (stream.status() != QDataStream::Ok)
        return;
    // A stored 4 is reported as player 5 and replaced by player 1.
    if (player < 0 || player > 1) {
        LoadReport::tell(tr("The depth-camera group \"%1\" follows player %2 in the file, which the camera does not "
                            "track (only players 1 and 2); it follows player 1 now.")
                             .arg(name, QString::number(qint64(player) + 1)));
        player = 0;
    }
    m_player = player;
}

// release() balances the acquire() in attachDevice; the QPointer is null if the device object is
// already gone.
KinectGroupPrimitives::~KinectGroupPrimitives()
{
    if (m_device) {
        disconnect(m_device.data(), nullptr, this, nullptr);
        m_device->release();
    }
    delete flip;
    delete freeze;
}

void KinectGroupPrimitives::createParameters()
{
    // Flipping mirrors the mask at once; the slices' quads mirror at the next sensor update
    // through trackedQuad.
    flip = new Parameter(QStringLiteral("Flip"), Parameter::TYPE_BOOL, true, QVariant(false), [this](const QVariant &v) {
        if (m_mask)
            m_mask->setMirrored(v.toBool());
        if (m_loading)
            return;
        invalidate();
        HistoryStack::demandState();
    });
    flip->groupStart = true;
    flip->groupCaption = QStringLiteral("Kinect");
    // Freeze is not written by save(): only Flip and the player are.
    freeze = new Parameter(QStringLiteral("Freeze"), Parameter::TYPE_BOOL, true, QVariant(false),
                           [this](const QVariant &v) {
                               if (m_device)
                                   m_device->paused = v.toBool();
                           });
}

// After a load the base data may already hold a depth mask among the output masks; the first is
// reused, so loading does not add a second.
void KinectGroupPrimitives::adoptOrCreateMask()
{
    const QList<MaskBase *> depthMasks = outputMasks(MaskBase::KinectMaskType);
    m_mask = depthMasks.isEmpty() ? nullptr : qobject_cast<KinectMask *>(depthMasks.first());
    if (!m_mask) {
        m_mask = new KinectMask(context());
        masks.append(m_mask);
    }
    m_mask->setMirrored(flip->toBool());
}

QIcon KinectGroupPrimitives::icon() const
{
    static const QIcon kinectIcon = resourceIcon(QStringLiteral(":/img/images/addKinectIcon.png"));
    return kinectIcon;
}

bool KinectGroupPrimitives::iconChanged() const
{
    return true;
}

// Rebuilt into m_list on every call; the returned pointer stays the same, but its contents change
// with the next call.
QList<Parameter *> *KinectGroupPrimitives::parameters()
{
    m_list = {flip, freeze};
    if (m_mask)
        m_list += m_mask->parameters();
    return &m_list;
}

void KinectGroupPrimitives::refresh()
{
    invalidate();
    context()->updateCanvas();
}

void KinectGroupPrimitives::afterRestore()
{
    build();
}

// The stream constructor reads Flip and the player back in this order.
void KinectGroupPrimitives::save(QDataStream &stream)
{
    MapPrimitive::save(stream);
    flip->save(stream);
    stream << qint32(m_player);
}

// Does nothing while a device is held; the depth and skeleton bits are ORed into the stream set
// the device already has.
void KinectGroupPrimitives::attachDevice()
{
    if (m_device)
        return;
    m_device = kinectDevice(context());
    if (!m_device)
        return;
    m_device->streams |= KinectDeviceBase::StreamDepth | KinectDeviceBase::StreamSkeleton;
    m_device->acquire();
    connect(m_device.data(), &KinectDeviceBase::updatedData, this, &KinectGroupPrimitives::updatedData,
            Qt::QueuedConnection);
}

void KinectGroupPrimitives::build()
{
    name = QStringLiteral("Kinect P%1").arg(m_player + 1);
    attachDevice();
    if (!m_device)
        return;
    Project *project = context()->project;
    if (!project)
        return;

    // Only this group's own slices: another group's may carry the same key.
    QMap<quint32, KinectSlice *> existing;
    for (MapPrimitive *primitive : project->primitivesByType(ObjectKinectSlice)) {
        auto *slice = qobject_cast<KinectSlice *>(primitive);
        if (slice && slice->groupId() == id())
            existing.insert(slice->key, slice);
    }

    // A fresh copy each build, so element settings are reset here and read again from the slices
    // below.
    m_elements = m_device->playerElements(m_player);
    QList<MapPrimitive *> created;
    QList<int> children = childIds();
    for (int i = 0; i < m_elements.size(); ++i) {
        KinectElement &element = m_elements[i];
        const QPolygonF quad = mirroredX(element.inputQuad);
        // The key depends on group id, player and part index, so a slice is adopted again only by
        // the same group, player and part.
        const quint32 key = KinectSlice::makeKey(id(), m_player, i);
        KinectSlice *slice = existing.value(key);
        // A new slice starts with the mirrored template quad as both input and output, input
        // editable and output left to tracking.
        if (!slice) {
            slice = new KinectSlice(context(), 4);
            slice->setMeshQuality(0);
            slice->meshQualityChanged(true);
            slice->setInputPolygon(quad);
            slice->setOutputPolygon(quad);
            slice->key = key;
            slice->inputEditable = true;
            slice->outputEditable = false;
            children.append(slice->id());
            slice->setGroupId(id());
            // With three children already, the first new slice gets order 40 and the next 50.
            slice->order = 10 * children.size();
            created.append(slice);
        }
        slice->name = element.name;
        element.sizeFactor = bounded(slice->size, 0.0, 10.0);
        element.mode = qBound(0, slice->trackMode->toInt(), 2);
        element.angle = bounded(slice->rotate, -180.0, 180.0);
        element.offset = bounded(slice->offset, -2.0, 2.0);
        // Keys are stable, so running build again overwrites the same m_sliceMap entries.
        m_sliceMap.insert(key, slice->id());
    }
    setChildIds(children);
    // Only new slices are added to the project; adopted ones are already in it.
    if (!created.isEmpty())
        project->addPrimitives(created);
    context()->toolsFocusChanged();
}

// The settings are read again on every update, so an edit to a slice takes effect at the next
// frame.
QPolygonF KinectGroupPrimitives::trackedQuad(KinectElement &element, KinectSlice *slice)
{
    element.sizeFactor = bounded(slice->size, 0.0, 10.0);
    element.mode = qBound(0, slice->trackMode->toInt(), 2);
    element.angle = bounded(slice->rotate, -180.0, 180.0);
    element.offset = bounded(slice->offset, -2.0, 2.0);
    element.widthScale = bounded(slice->width, 0.0, 3.0);
    m_device->skeletonGeometry(element);
    QPolygonF quad(element.outputQuad);
    if (flip->toBool()) {
        for (QPointF &p : quad)
            p.setX(1.0 - p.x());
    }
    return quad;
}

// The side the quad drives becomes read-only: input tracking leaves the output editable, both
// locks both, and any other value, unknown ones included, drives the output.
void KinectGroupPrimitives::applyQuad(KinectSlice *slice, const QPolygonF &quad)
{
    switch (slice->track->toInt()) {
    case KinectSlice::TrackInput:
        slice->setInputPolygon(quad);
        slice->inputEditable = false;
        slice->outputEditable = true;
        break;
    case KinectSlice::TrackBoth:
        slice->setInputPolygon(quad);
        slice->setOutputPolygon(quad);
        slice->inputEditable = false;
        slice->outputEditable = false;
        break;
    default:
        slice->setOutputPolygon(quad);
        slice->inputEditable = true;
        slice->outputEditable = false;
        break;
    }
}

// Slices are found through m_sliceMap in the project's primitives; one that is gone or belongs to
// another group is skipped.
void KinectGroupPrimitives::updatedData()
{
    if (!m_device)
        return;
    Project *project = context()->project;
    if (!project)
        return;
    for (int i = 0; i < m_elements.size(); ++i) {
        KinectElement &element = m_elements[i];
        const int sliceId = m_sliceMap.value(KinectSlice::makeKey(id(), m_player, i), -1);
        auto *slice = qobject_cast<KinectSlice *>(project->primitives.value(sliceId));
        if (!slice || slice->groupId() != id())
            continue;
        // hideSlice is written only when it changes, so a part that stays hidden or stays visible
        // sets nothing.
        if (!m_device->isElementTracked(element) || !slice->enable->toBool()) {
            if (!slice->hideSlice->toBool())
                slice->hideSlice->setValue(true);
            continue;
        }
        const QPolygonF quad = trackedQuad(element, slice);
        if (slice->hideSlice->toBool())
            slice->hideSlice->setValue(false);
        applyQuad(slice, quad);
    }
    // The group is invalidated and the canvas updated once per sensor update, not once per slice.
    invalidate();
    context()->updateCanvas();
}
