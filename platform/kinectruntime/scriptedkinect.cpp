/*
 * Plays scripted depth camera frames through the runtime's Driver and Sensor interfaces.
 * readScript() parses and bounds-checks a JSON script into ScriptedFrame values, and the frame
 * helpers pack depth samples and turn depth-image pixels into skeleton points. driver() hands out
 * ScriptedDriver, whose ScriptedSensor reads state kept in ScriptedKinect. play() or step() sets
 * the current frame and marks each open stream fresh, setting its wait handle; a sensor's
 * next-frame call takes that frame once and resets the handle. Every access to the shared state
 * goes under the ScriptedKinect mutex.
 */
#include "scriptedkinect.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>

#include <cmath>

namespace kinectruntime {

namespace {

// Indices into the three-element per-stream arrays of ScriptedKinect: wait sets, handles, open and
// fresh flags.
constexpr int DepthStream = 0;
constexpr int ColorStream = 1;
constexpr int SkeletonStream = 2;
constexpr int PixelCount = DepthWidth * DepthHeight;
// Script files and their depth files are read whole: bounded first.
constexpr qint64 MaxScriptBytes = 64 * 1024 * 1024;
// Caps the rectangles per frame, which bounds the fill work one frame can ask for.
constexpr int MaxRects = 1000;
// Farther than any depth camera sees, and within the 13 bits a sample holds.
constexpr int MaxMillimetres = 8191;
// Each play() advances the played clock by this many milliseconds, whatever the real time.
constexpr qint64 FrameMs = 33;

// Any image type but ColorImage is served by the depth stream.
int streamOf(ImageType type)
{
    return type == ColorImage ? ColorStream : DepthStream;
}

// Accepts only a JSON number that is finite, whole and within [low, high] inclusive. For example,
// 2.0 with 0..7 gives 2, while 2.5, 8 or a string return false and leave *out as it was.
bool intIn(const QJsonValue &v, int low, int high, int *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high)
        return false;
    *out = int(d);
    return true;
}

// Like intIn, but fractions are allowed; NaN and infinities are still refused.
bool realIn(const QJsonValue &v, double low, double high, double *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < low || d > high)
        return false;
    *out = d;
    return true;
}

// The header must be exactly P5 640 480 65535, and the body exactly 640 x 480 two-byte samples
// (614400 bytes), with nothing after them.
bool readPgm(const QString &path, QVector<quint16> *depth, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxScriptBytes) {
        *error = QStringLiteral("depth file %1 cannot be read").arg(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // "P5", width, height, maximum, each after white space, then one blank.
    QList<QByteArray> fields;
    int at = 0;
    // A token longer than 16 bytes is cut there, so it cannot equal any expected field and the
    // header is refused.
    while (fields.size() < 4 && at < bytes.size()) {
        while (at < bytes.size() && QChar(bytes[at]).isSpace())
            ++at;
        const int start = at;
        while (at < bytes.size() && !QChar(bytes[at]).isSpace() && at - start < 16)
            ++at;
        fields.append(bytes.mid(start, at - start));
    }
    // Steps over the single white-space byte that ends the header; the samples begin after it.
    ++at;
    const qint64 expected = qint64(PixelCount) * 2;
    if (fields.size() != 4 || fields[0] != "P5" || fields[1] != "640" || fields[2] != "480" || fields[3] != "65535"
        || bytes.size() - at != expected) {
        *error = QStringLiteral("depth file %1 is no 640 x 480 PGM of 16-bit samples").arg(path);
        return false;
    }
    depth->resize(PixelCount);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData() + at);
    for (int i = 0; i < PixelCount; ++i)
        (*depth)[i] = quint16((data[2 * i] << 8) | data[2 * i + 1]);
    return true;
}

// Starts from a flat background (0 when absent) and draws the rectangles in list order, so where
// two overlap the later one wins. Every field of each rectangle is required, since a missing one
// fails intIn.
bool readDepth(const QJsonObject &object, QVector<quint16> *depth, QString *error)
{
    int background = 0;
    if (object.contains(QStringLiteral("background"))
        && !intIn(object.value(QStringLiteral("background")), 0, MaxMillimetres, &background)) {
        *error = QStringLiteral("depth background out of range");
        return false;
    }
    *depth = ScriptedFrame::flatDepth(background);
    const QJsonArray rects = object.value(QStringLiteral("rects")).toArray();
    if (rects.size() > MaxRects) {
        *error = QStringLiteral("more than %1 depth rectangles").arg(MaxRects);
        return false;
    }
    for (const QJsonValue &value : rects) {
        const QJsonObject r = value.toObject();
        int x = 0, y = 0, w = 0, h = 0, mm = 0, player = 0;
        // An origin may lie up to one image width or height outside the image, and a size may be
        // up to twice the image's; fillDepth clips what falls off.
        if (!intIn(r.value(QStringLiteral("x")), -DepthWidth, DepthWidth, &x)
            || !intIn(r.value(QStringLiteral("y")), -DepthHeight, DepthHeight, &y)
            || !intIn(r.value(QStringLiteral("w")), 0, 2 * DepthWidth, &w)
            || !intIn(r.value(QStringLiteral("h")), 0, 2 * DepthHeight, &h)
            || !intIn(r.value(QStringLiteral("mm")), 0, MaxMillimetres, &mm)
            || !intIn(r.value(QStringLiteral("player")), 0, 7, &player)) {
            *error = QStringLiteral("a depth rectangle is incomplete or out of range");
            return false;
        }
        ScriptedFrame::fillDepth(*depth, QRect(x, y, w, h), mm, player);
    }
    return true;
}

// Fills the frame's skeleton at the given slot, so a later entry naming the same slot overwrites
// the earlier one. Joints beyond those listed keep their default values.
bool readSkeleton(const QJsonObject &object, ScriptedFrame *frame, QString *error)
{
    int slot = 0, state = 0;
    double id = 0;
    if (!intIn(object.value(QStringLiteral("slot")), 0, SkeletonCount - 1, &slot)
        || !intIn(object.value(QStringLiteral("state")), 0, 2, &state)
        || !realIn(object.value(QStringLiteral("id")), 0, 4294967295.0, &id)) {
        *error = QStringLiteral("a skeleton's slot, state or id is missing or out of range");
        return false;
    }
    SkeletonData &skeleton = frame->skeletons.skeletons[slot];
    skeleton.trackingState = state;
    skeleton.trackingId = quint32(id);
    const QJsonArray joints = object.value(QStringLiteral("joints")).toArray();
    if (joints.size() > JointCount) {
        *error = QStringLiteral("a skeleton has more than %1 joints").arg(JointCount);
        return false;
    }
    for (int j = 0; j < joints.size(); ++j) {
        const QJsonArray joint = joints.at(j).toArray();
        double x = 0, y = 0;
        int mm = 0, jointState = 0;
        // Joint pixels may lie up to ten image widths or heights away, and the distance must be at
        // least 1 mm, so the stored point has a positive z that mapSkeletonPointToDepth can
        // project back.
        if (joint.size() != 4 || !realIn(joint.at(0), -10 * DepthWidth, 10 * DepthWidth, &x)
            || !realIn(joint.at(1), -10 * DepthHeight, 10 * DepthHeight, &y)
            || !intIn(joint.at(2), 1, MaxMillimetres, &mm) || !intIn(joint.at(3), 0, 2, &jointState)) {
            *error = QStringLiteral("joint %1 of skeleton slot %2 is not [x, y, mm, state]").arg(j).arg(slot);
            return false;
        }
        frame->setJoint(slot, j, x, y, mm, jointState);
    }
    return true;
}

} // namespace

// --- frames ---

QVector<quint16> ScriptedFrame::flatDepth(int millimetres)
{
    // Each sample is millimetres shifted left three bits, with player 0; for example, 1000 mm
    // gives 8000. Distances are clamped to 0..8191 first.
    return QVector<quint16>(PixelCount, quint16(qBound(0, millimetres, MaxMillimetres) << 3));
}

// A vector that is not a full image is left alone. Example: rect (-10, 5, 30, 2) at 1500 mm for
// player 2 clips to columns 0 to 19 of rows 5 and 6, each set to (1500 << 3) | 2 = 12002.
void ScriptedFrame::fillDepth(QVector<quint16> &depth, const QRect &rect, int millimetres, int player)
{
    if (depth.size() != PixelCount)
        return;
    const QRect r = rect.intersected(QRect(0, 0, DepthWidth, DepthHeight));
    const quint16 sample = quint16((qBound(0, millimetres, MaxMillimetres) << 3) | (player & 7));
    for (int y = r.top(); y <= r.bottom() && !r.isEmpty(); ++y)
        std::fill(depth.begin() + y * DepthWidth + r.left(), depth.begin() + y * DepthWidth + r.right() + 1, sample);
}

// Back-projects through a pinhole of ScriptedFocalPixels centred on the 640 x 480 image, with y
// turned to point up. Example: pixel (420, 240) at 2000 mm gives z = 2.0, x = (420 - 320) * 2 /
// 580 ≈ 0.345 m and y = 0.
Vector4 ScriptedFrame::skeletonPoint(double x, double y, int millimetres)
{
    const double z = millimetres / 1000.0;
    Vector4 p;
    p.x = float((x - DepthWidth / 2) * z / ScriptedFocalPixels);
    p.y = float((DepthHeight / 2 - y) * z / ScriptedFocalPixels);
    p.z = float(z);
    return p;
}

void ScriptedFrame::setJoint(int slot, int joint, double x, double y, int millimetres, int state)
{
    // Out-of-range slot or joint indices are ignored.
    if (slot < 0 || slot >= SkeletonCount || joint < 0 || joint >= JointCount)
        return;
    skeletons.skeletons[slot].joints[joint] = skeletonPoint(x, y, millimetres);
    skeletons.skeletons[slot].jointStates[joint] = state;
}

// --- the script file ---

bool ScriptedKinect::readScript(const QString &path, QVector<ScriptedFrame> *frames, QString *error)
{
    // Returns at the first bad frame, and writes *frames only after every frame has been read, so
    // a failed read leaves the caller's vector untouched.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    if (file.size() > MaxScriptBytes) {
        *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(MaxScriptBytes);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Both a parse error and valid JSON that is not an object end here. A missing or non-array
    // frames value reads as an empty list and yields zero frames.
    if (!document.isObject()) {
        *error = QStringLiteral("%1 is no script: %2").arg(path, parseError.errorString());
        return false;
    }
    const QJsonArray list = document.object().value(QStringLiteral("frames")).toArray();
    if (list.size() > MaxFrames) {
        *error = QStringLiteral("%1 holds more than %2 frames").arg(path).arg(MaxFrames);
        return false;
    }
    // Depth files are looked up in the script's own folder, not in the working directory.
    const QDir folder = QFileInfo(path).absoluteDir();
    QVector<ScriptedFrame> read;
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        ScriptedFrame frame;
        // A frame with neither depth nor depthFile keeps an empty depth vector, so play() never
        // marks the depth stream fresh for it.
        if (object.contains(QStringLiteral("depth"))
            && !readDepth(object.value(QStringLiteral("depth")).toObject(), &frame.depth, error))
            return false;
        // When both are given, the file overwrites the rectangles' image completely.
        if (object.contains(QStringLiteral("depthFile"))) {
            // A plain name beside the script: the script chooses no other path.
            const QString name = object.value(QStringLiteral("depthFile")).toString();
            // Refusing separators and a leading dot keeps the file inside the script's folder and
            // rules out "..".
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                || name.startsWith(QLatin1Char('.'))) {
                *error = QStringLiteral("depth file name \"%1\" is not a plain name").arg(name.left(64));
                return false;
            }
            if (!readPgm(folder.filePath(name), &frame.depth, error))
                return false;
        }
        const QJsonArray skeletons = object.value(QStringLiteral("skeletons")).toArray();
        if (skeletons.size() > SkeletonCount) {
            *error = QStringLiteral("a frame holds more than %1 skeletons").arg(SkeletonCount);
            return false;
        }
        for (const QJsonValue &skeleton : skeletons) {
            if (!readSkeleton(skeleton.toObject(), &frame, error))
                return false;
        }
        read.append(frame);
    }
    *frames = read;
    return true;
}

// --- the sensor ---

class ScriptedSensor : public Sensor
{
public:
    explicit ScriptedSensor(ScriptedKinect *kinect) : m_kinect(kinect) {}

    // Every call is counted, including failing ones; the result depends only on initializeFails.
    bool initialize(quint32 flags) override
    {
        QMutexLocker lock(&m_kinect->m_mutex);
        ++m_kinect->m_initializeCount;
        m_flags = flags;
        return !m_kinect->initializeFails;
    }

    quint32 initializationFlags() const override { return m_flags; }

    bool enableSkeletonTracking(WaitSet *waits, WaitSet::Handle handle) override
    {
        return open(SkeletonStream, waits, handle);
    }

    bool openImageStream(ImageType type, WaitSet *waits, WaitSet::Handle handle) override
    {
        return open(streamOf(type), waits, handle);
    }

    bool hasCoordinateMapper() const override { return true; }

    bool nextImageFrame(ImageType type, ImageFrame *frame) override
    {
        QMutexLocker lock(&m_kinect->m_mutex);
        const int stream = streamOf(type);
        if (!take(stream))
            return false;
        if (stream == ColorStream) {
            // Color frames point at the one buffer that play() fills on its first call.
            frame->bits = m_kinect->m_color.constData();
            frame->bytes = m_kinect->m_color.size();
            frame->pitch = ColorWidth * 4;
            return true;
        }
        if (m_kinect->m_current.depth.size() != PixelCount)
            return false;
        ++m_kinect->m_depthTaken;
        // m_locked takes its own implicitly shared reference to the current samples. The pointer
        // handed out therefore stays valid after play() replaces m_current, until the next depth
        // frame is taken.
        m_kinect->m_locked = m_kinect->m_current.depth;
        frame->bits = reinterpret_cast<const uchar *>(m_kinect->m_locked.constData());
        frame->bytes = PixelCount * 2;
        // With bogusPitch set, the pitch is 0; the sample bytes are unchanged.
        frame->pitch = m_kinect->bogusPitch ? 0 : DepthWidth * 2;
        return true;
    }

    void releaseImageFrame(ImageType) override {}

    bool nextSkeletonFrame(SkeletonFrame *frame) override
    {
        QMutexLocker lock(&m_kinect->m_mutex);
        // take() runs first, so the frame counts as read and its handle is reset even when
        // skeletonReadFails, or a frame without skeletons, makes the call return false.
        if (!take(SkeletonStream) || m_kinect->skeletonReadFails || !m_kinect->m_current.hasSkeletons)
            return false;
        *frame = m_kinect->m_current.skeletons;
        return true;
    }

    // Leaves the frame as it is; smoothingFails alone decides the result.
    bool transformSmooth(SkeletonFrame *, const SmoothParameters &) override
    {
        // The played joints are the smoothed ones already.
        QMutexLocker lock(&m_kinect->m_mutex);
        return !m_kinect->smoothingFails;
    }

    void setTrackedSkeletons(const quint32 (&ids)[SkeletonCount]) override
    {
        QMutexLocker lock(&m_kinect->m_mutex);
        // Keeps a copy of all SkeletonCount ids for trackedIds().
        m_kinect->m_trackedIds = QVector<quint32>(ids, ids + SkeletonCount);
    }

    QPoint mapSkeletonPointToDepth(const Vector4 &p) const override
    {
        // A point at or behind the lens, or with a NaN depth, maps to pixel (0, 0).
        if (!(p.z > 0.0f))
            return QPoint(0, 0);
        // Inverse of skeletonPoint: (0.345, 0, 2.0) gives x = 320 + 0.345 * 580 / 2 ≈ 420 and y =
        // 240. Rounding is to the nearest pixel, with halves going up.
        const double x = DepthWidth / 2 + p.x * ScriptedFocalPixels / p.z;
        const double y = DepthHeight / 2 - p.y * ScriptedFocalPixels / p.z;
        return QPoint(int(std::floor(x + 0.5)), int(std::floor(y + 0.5)));
    }

    // Closes all three streams and drops their wait sets, so frames played afterwards reach none
    // until a stream is opened again.
    void shutdown() override
    {
        QMutexLocker lock(&m_kinect->m_mutex);
        ++m_kinect->m_shutdownCount;
        for (int i = 0; i < 3; ++i) {
            m_kinect->m_waitSets[i] = nullptr;
            m_kinect->m_open[i] = false;
        }
    }

private:
    // Replaces any earlier wait set and handle of the stream, and always succeeds.
    bool open(int stream, WaitSet *waits, WaitSet::Handle handle)
    {
        QMutexLocker lock(&m_kinect->m_mutex);
        m_kinect->m_waitSets[stream] = waits;
        m_kinect->m_handles[stream] = handle;
        m_kinect->m_open[stream] = true;
        return true;
    }

    // Whether the stream has a frame not yet taken; taking it resets its signal.
    bool take(int stream)
    {
        if (!m_kinect->m_open[stream] || !m_kinect->m_fresh[stream])
            return false;
        m_kinect->m_fresh[stream] = false;
        if (WaitSet *waits = m_kinect->m_waitSets[stream])
            waits->reset(m_kinect->m_handles[stream]);
        return true;
    }

    // Not owned; the ScriptedKinect must outlive the sensor.
    ScriptedKinect *m_kinect;
    quint32 m_flags = 0;
};

namespace {

class ScriptedDriver : public Driver
{
public:
    explicit ScriptedDriver(ScriptedKinect *kinect) : m_kinect(kinect) {}

    std::unique_ptr<Sensor> createSensorByIndex(int index) override
    {
        // Only index 0 exists, and only while present is true; each call makes a new sensor over
        // the same shared state.
        if (index != 0 || !m_kinect->present)
            return nullptr;
        return std::make_unique<ScriptedSensor>(m_kinect);
    }
    bool tracksPlayers() const override { return m_kinect->tracksPlayers; }

private:
    ScriptedKinect *m_kinect;
};

} // namespace

std::unique_ptr<Driver> ScriptedKinect::driver()
{
    return std::make_unique<ScriptedDriver>(this);
}

void ScriptedKinect::play(const ScriptedFrame &frame)
{
    QMutexLocker lock(&m_mutex);
    // The frame's skeletons are stamped with a clock that advances 33 ms per call: the first play
    // gives 33, the third 99.
    m_current = frame;
    m_clockMs += FrameMs;
    m_current.skeletons.timestampMs = m_clockMs;
    // The color image is made once, on the first play, and served unchanged for every later frame.
    if (m_color.isEmpty())
        m_color = QVector<uchar>(ColorWidth * ColorHeight * 4, uchar(0x80));
    // Depth is offered only for a full-size image; color and skeletons are offered for every
    // frame, though a skeleton take still fails when hasSkeletons is false.
    const bool has[3] = {frame.depth.size() == PixelCount, true, true};
    for (int i = 0; i < 3; ++i) {
        // Closed streams are skipped, so a frame played before a stream opens never reaches it.
        if (!m_open[i] || !has[i])
            continue;
        m_fresh[i] = true;
        if (m_waitSets[i])
            m_waitSets[i]->set(m_handles[i]);
    }
}

void ScriptedKinect::setScript(const QVector<ScriptedFrame> &frames)
{
    QMutexLocker lock(&m_mutex);
    m_script = frames;
    // Playback restarts at the first frame of the new script.
    m_next = 0;
}

bool ScriptedKinect::step()
{
    // The frame is copied under the lock and played after the lock is released, because play()
    // takes the same mutex again.
    ScriptedFrame frame;
    {
        QMutexLocker lock(&m_mutex);
        if (m_next >= m_script.size())
            return false;
        frame = m_script.at(m_next++);
    }
    play(frame);
    return true;
}

int ScriptedKinect::initializeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_initializeCount;
}

int ScriptedKinect::shutdownCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_shutdownCount;
}

int ScriptedKinect::depthFramesTaken() const
{
    QMutexLocker lock(&m_mutex);
    return m_depthTaken;
}

QVector<quint32> ScriptedKinect::trackedIds() const
{
    QMutexLocker lock(&m_mutex);
    return m_trackedIds;
}

bool ScriptedKinect::streamOpen(ImageType type) const
{
    QMutexLocker lock(&m_mutex);
    return m_open[streamOf(type)];
}

} // namespace kinectruntime
