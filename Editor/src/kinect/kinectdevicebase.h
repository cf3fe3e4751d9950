#pragma once

#include "kinect/kinectelement.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QThread>

#include <atomic>

class WorkContext;

// The editor's one depth camera: reads depth-with-player-index and skeleton
// frames on a thread of its own and publishes fixed 640 x 480 maps and
// skeleton joints, announced by updatedData(). Users OR their stream bits in,
// acquire() it, and read on the GUI thread in their queued slots.
//
// The maps are rewritten by the reading thread: read them only while holding
// frameLock(), or through the copy operations, which take it.
class KinectDeviceBase : public QThread
{
    Q_OBJECT

public:
    enum Stream : quint32 {
        StreamColor = 0x1,
        StreamDepth = 0x2,
        StreamSkeleton = 0x4,
        // Asked for by a depth mask's "Temporal smoothing"; the reader ignores it.
        StreamSmoothing = 0x10000,
    };
    static constexpr int MaxPlayerIndex = 6;

    explicit KinectDeviceBase(WorkContext *context);
    ~KinectDeviceBase() override;

    // Adds a user and starts (or resumes) reading.
    virtual void acquire();
    // Removes a user; the last one suspends reading.
    virtual void release();
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void suspendDevice() = 0;
    virtual QSize colorFrameSize() const = 0;
    virtual QSize depthFrameSize() const = 0;
    virtual void setMirrored(bool mirrored);
    virtual int maxPlayers() const;
    virtual QList<KinectElement> playerElements(int player) const;
    virtual bool isElementTracked(const KinectElement &element) const;
    virtual void skeletonGeometry(KinectElement &element) const;
    // The frame slot of the n-th fully tracked skeleton, or -1; here n.
    virtual int skeletonIndex(int n) const;

    QMutex *frameLock() const { return &m_frameLock; }
    // The newest depth map, or the player mask of a player index 1 to 6, as
    // 640 x 480 bytes; false when there is none yet.
    bool copyDepthMap(QByteArray *bytes) const;
    bool copyPlayerMask(int playerIndex, QByteArray *bytes) const;

    WorkContext *const context;
    // Published buffers, owned by the implementation; null until the sensor
    // opened. Row 0 is the top row.
    uchar *depthMap = nullptr;
    quint32 *colorFrame = nullptr;
    uchar *playerMasks[MaxPlayerIndex] = {};
    void *reserved[2] = {};
    std::atomic<quint32> streams{0};
    // Set by a player group's "Freeze": nothing is read while set.
    std::atomic<bool> paused{false};
    int useCount = 0;

signals:
    void updatedData();
    void skeletonReady();
    void skeletonNotPresent();

private:
    bool copyMap(const uchar *map, QByteArray *bytes) const;

    mutable QMutex m_frameLock;
};
