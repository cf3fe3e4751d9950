#pragma once

#include <QMutex>
#include <QPoint>
#include <QString>
#include <QWaitCondition>
#include <QtGlobal>

#include <memory>

// The depth camera runtime as the editor's sensor device uses it: a driver
// module that hands out sensors, and per sensor the initialisation, the
// frame-ready signals, the depth-with-player-index and colour image streams,
// the skeleton frames, their smoothing and the mapping of skeleton points
// into the depth image. No runtime is installed by default ("no sensor");
// tests and recordings install the scripted one.
namespace kinectruntime {

constexpr int DepthWidth = 640;
constexpr int DepthHeight = 480;
constexpr int ColorWidth = 640;
constexpr int ColorHeight = 480;
constexpr int SkeletonCount = 6;
constexpr int JointCount = 20;

// Initialisation flags.
constexpr quint32 UseDepthAndPlayerIndex = 0x1;
constexpr quint32 UseColor = 0x2;
constexpr quint32 UseSkeleton = 0x8;
// Depth alone, without player index (a sensor that tracks no players).
constexpr quint32 UseDepth = 0x20;

enum SkeletonState { NotTracked = 0, PositionOnly = 1, Tracked = 2 };
enum ImageType { DepthAndPlayerIndexImage = 0, ColorImage = 1 };

struct Vector4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

struct SkeletonData
{
    int trackingState = NotTracked;
    quint32 trackingId = 0;
    Vector4 position;
    Vector4 joints[JointCount];
    // 0 not tracked, 1 inferred, 2 tracked.
    int jointStates[JointCount] = {};
};

struct SkeletonFrame
{
    qint64 timestampMs = 0;
    SkeletonData skeletons[SkeletonCount];
};

struct SmoothParameters
{
    float smoothing = 0.5f;
    float correction = 0.5f;
    float prediction = 0.5f;
    float jitterRadius = 0.05f;
    float maxDeviationRadius = 0.04f;
};

// A locked image frame: rows of pitch bytes, valid until the frame is released.
struct ImageFrame
{
    const uchar *bits = nullptr;
    int pitch = 0;
    int bytes = 0;
};

// The frame-ready signals of one sensor and the stop signal of its reader,
// waited on together. Frame signals stay set until the frame is taken or they
// are reset; the stop signal clears itself when a wait reports it.
class WaitSet
{
public:
    // Lost: the sensor is gone (unplugged, or its recording ended); no frame
    // follows.
    enum Handle { Stop = 0, Depth = 1, Color = 2, Skeleton = 3, Lost = 4, HandleCount = 5 };

    void set(Handle handle);
    void reset(Handle handle);
    bool isSet(Handle handle) const;
    // The first set handle in handle order, or -1 when none was set within ms.
    int waitAny(int ms);
    // Waits for the stop signal alone; true when it came within ms (and
    // clears it).
    bool waitStop(int ms);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_set[HandleCount] = {};
};

class Sensor
{
public:
    virtual ~Sensor();

    virtual bool initialize(quint32 flags) = 0;
    virtual quint32 initializationFlags() const = 0;
    // Frames of the stream are announced through the wait set's handle.
    virtual bool enableSkeletonTracking(WaitSet *waits, WaitSet::Handle handle) = 0;
    virtual bool openImageStream(ImageType type, WaitSet *waits, WaitSet::Handle handle) = 0;
    virtual bool hasCoordinateMapper() const = 0;
    // Never waits: false when no new frame is ready. The frame stays locked
    // until releaseImageFrame of the same type.
    virtual bool nextImageFrame(ImageType type, ImageFrame *frame) = 0;
    virtual void releaseImageFrame(ImageType type) = 0;
    virtual bool nextSkeletonFrame(SkeletonFrame *frame) = 0;
    virtual bool transformSmooth(SkeletonFrame *frame, const SmoothParameters &parameters) = 0;
    virtual void setTrackedSkeletons(const quint32 (&ids)[SkeletonCount]) = 0;
    // The pixel of the 640 x 480 depth image that a skeleton point falls on.
    virtual QPoint mapSkeletonPointToDepth(const Vector4 &point) const = 0;
    virtual void shutdown() = 0;
};

class Driver
{
public:
    virtual ~Driver();
    // Null when there is no sensor of that index.
    virtual std::unique_ptr<Sensor> createSensorByIndex(int index) = 0;
    // Whether the sensors mark players in the depth image and track
    // skeletons; without, only depth is there.
    virtual bool tracksPlayers() const { return true; }
    // What the runtime is, for the log and the user.
    virtual QString name() const { return QStringLiteral("scripted"); }
};

// The runtime module: load() takes the installed driver, if any, else looks
// for libfreenect and a sensor on it; without either the runtime is absent.
// install() is how a back end (tests, recordings) puts its driver in place
// before the editor loads the runtime.
void install(std::unique_ptr<Driver> driver);
bool load();
Driver *loaded();
void unload();

} // namespace kinectruntime
