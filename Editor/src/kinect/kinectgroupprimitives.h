#pragma once

#include "kinect/kinectelement.h"
#include "primitives/groupprimitives.h"

#include <QMap>
#include <QPointer>

#include "kinect/kinectdevicebase.h"
class KinectMask;
class KinectSlice;

// One tracked person as projection geometry: a group named "Kinect P1" or
// "Kinect P2" holding a slice per body part and a depth mask of the person.
// On every sensor update the slices of the parts that are seen follow them;
// the others are hidden.
class KinectGroupPrimitives : public GroupPrimitives
{
    Q_OBJECT

public:
    // player: 0 for player 1, 1 for player 2.
    KinectGroupPrimitives(WorkContext *context, int player);
    KinectGroupPrimitives(WorkContext *context, QDataStream &stream, quint32 version);
    ~KinectGroupPrimitives() override;

    QIcon icon() const override;
    bool iconChanged() const override;
    QList<Parameter *> *parameters() override;
    void refresh() override;
    // After a load, an undo or a redo: adopts its slices again.
    void afterRestore() override;
    void save(QDataStream &stream) override;

    // Names the group, attaches the device and creates (or adopts) a slice
    // per body part.
    void build();

    int player() const { return m_player; }
    KinectMask *mask() const { return m_mask; }
    KinectDeviceBase *device() const { return m_device.data(); }
    const QList<KinectElement> &elements() const { return m_elements; }
    // The slice id of each body part's key.
    const QMap<quint32, int> &sliceMap() const { return m_sliceMap; }

    Parameter *flip = nullptr;
    Parameter *freeze = nullptr;

public slots:
    // Moves the slices of the parts that are seen, hides the others.
    void updatedData();

private:
    void createParameters();
    void adoptOrCreateMask();
    void attachDevice();
    QPolygonF trackedQuad(KinectElement &element, KinectSlice *slice);
    void applyQuad(KinectSlice *slice, const QPolygonF &quad);

    QList<KinectElement> m_elements;
    KinectMask *m_mask = nullptr;
    QPointer<KinectDeviceBase> m_device;
    QMap<quint32, int> m_sliceMap;
    QList<Parameter *> m_list;
    int m_player = 0;
    bool m_loading = false;
};
