/*
 * Drives the first-generation depth sensor through libfreenect, loaded by name at run time.
 * FreenectApi holds the library and its resolved entry points, and the driver and all its sensors
 * share it. createFreenectDriver checks for at least one sensor using a short-lived context and
 * publishes the library's get-user function in userOf. A sensor opens its own context and device
 * in initialize and picks a 640 x 480 depth mode. openImageStream then starts a thread that pumps
 * the library's events. Each depth callback converts the samples to millimetres times 8 in m_ready
 * and sets the wait handle. nextImageFrame swaps m_ready with m_locked under m_frameLock and hands
 * out m_locked.
 */
#include "freenectkinect.h"

#include <QDebug>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <libfreenect.h>

#include <sys/time.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace kinectruntime {

namespace {

// 640 x 480 = 307200 depth samples, each two bytes.
constexpr int PixelCount = DepthWidth * DepthHeight;
// Packed samples carry millimetres times 8: the largest distance they hold.
constexpr int MaxPackedMillimetres = 0xFFFF >> 3;
// Each event-pumping call returns within this time, so the stop flag is checked at least every 100
// ms.
constexpr int EventWaitMs = 100;

// The entry points in use, resolved by name from the library.
struct FreenectApi
{
    // The library stays loaded as long as the shared FreenectApi lives, which includes the
    // lifetime of any sensor.
    QLibrary library;
    int (*init)(freenect_context **, freenect_usb_context *) = nullptr;
    int (*shutdown)(freenect_context *) = nullptr;
    void (*setLogLevel)(freenect_context *, freenect_loglevel) = nullptr;
    void (*selectSubdevices)(freenect_context *, freenect_device_flags) = nullptr;
    int (*numDevices)(freenect_context *) = nullptr;
    int (*openDevice)(freenect_context *, freenect_device **, int) = nullptr;
    int (*closeDevice)(freenect_device *) = nullptr;
    int (*depthModeCount)() = nullptr;
    freenect_frame_mode (*depthMode)(int) = nullptr;
    int (*setDepthMode)(freenect_device *, const freenect_frame_mode) = nullptr;
    void (*setDepthCallback)(freenect_device *, freenect_depth_cb) = nullptr;
    void (*setUser)(freenect_device *, void *) = nullptr;
    void *(*user)(freenect_device *) = nullptr;
    int (*startDepth)(freenect_device *) = nullptr;
    int (*stopDepth)(freenect_device *) = nullptr;
    int (*processEventsTimeout)(freenect_context *, timeval *) = nullptr;

    // A missing symbol leaves the pointer null and is logged.
    template<typename Function>
    bool resolve(Function *function, const char *symbol)
    {
        *function = reinterpret_cast<Function>(library.resolve(symbol));
        if (!*function)
            qDebug() << "libfreenect has no" << symbol;
        return *function != nullptr;
    }

    bool load()
    {
        // QLibrary looks for the versioned file name "libfreenect.so.0.5".
        library.setFileNameAndVersion(QStringLiteral("freenect"), QStringLiteral("0.5"));
        if (!library.load()) {
            qDebug().noquote() << "Kinect: libfreenect is not installed (" + library.errorString() + ")";
            return false;
        }
        // Each resolve runs even after an earlier one has failed, because ok comes last in every
        // &&. This way all missing symbols are logged, not just the first.
        bool ok = resolve(&init, "freenect_init");
        ok = resolve(&shutdown, "freenect_shutdown") && ok;
        ok = resolve(&setLogLevel, "freenect_set_log_level") && ok;
        ok = resolve(&selectSubdevices, "freenect_select_subdevices") && ok;
        ok = resolve(&numDevices, "freenect_num_devices") && ok;
        ok = resolve(&openDevice, "freenect_open_device") && ok;
        ok = resolve(&closeDevice, "freenect_close_device") && ok;
        ok = resolve(&depthModeCount, "freenect_get_depth_mode_count") && ok;
        ok = resolve(&depthMode, "freenect_get_depth_mode") && ok;
        ok = resolve(&setDepthMode, "freenect_set_depth_mode") && ok;
        ok = resolve(&setDepthCallback, "freenect_set_depth_callback") && ok;
        ok = resolve(&setUser, "freenect_set_user") && ok;
        ok = resolve(&user, "freenect_get_user") && ok;
        ok = resolve(&startDepth, "freenect_start_depth") && ok;
        ok = resolve(&stopDepth, "freenect_stop_depth") && ok;
        ok = resolve(&processEventsTimeout, "freenect_process_events_timeout") && ok;
        return ok;
    }

    // A context for the camera alone (not the motor nor the microphones).
    freenect_context *openContext()
    {
        // Returns null on failure. Any context returned belongs to the caller, who must shut it
        // down.
        freenect_context *context = nullptr;
        if (init(&context, nullptr) < 0 || !context)
            return nullptr;
        setLogLevel(context, FREENECT_LOG_ERROR);
        selectSubdevices(context, FREENECT_DEVICE_CAMERA);
        return context;
    }
};

// One sensor: its context and device, and the thread that runs the
// library's event handling, which calls back with each depth frame.
//
// Locks: m_frameLock guards the frame buffers; the wait set's own lock is
// taken inside it (set and reset), never the other way round. The library
// is called without either.
class FreenectSensor : public Sensor
{
public:
    // Nothing is opened here; the index is only tried in initialize.
    FreenectSensor(std::shared_ptr<FreenectApi> api, int index)
        : m_api(std::move(api))
        , m_index(index)
    {
    }
    ~FreenectSensor() override { shutdown(); }

    bool initialize(quint32 flags) override
    {
        // Shutting down first lets initialize be called again: the earlier thread, device and
        // context are released before the new ones are opened.
        shutdown();
        m_context = m_api->openContext();
        if (!m_context) {
            qDebug() << "Kinect: libfreenect could not start";
            return false;
        }
        if (m_api->openDevice(m_context, &m_device, m_index) < 0 || !m_device) {
            qDebug() << "Kinect: libfreenect could not open sensor" << m_index;
            // The pointer is cleared so that shutdown does not stop or close a device that was
            // never opened.
            m_device = nullptr;
            shutdown();
            return false;
        }
        if (!chooseDepthMode()) {
            shutdown();
            return false;
        }
        // The sensor is registered as the device's user before the callback is set, so that
        // self_of finds it for the very first frame.
        m_api->setUser(m_device, this);
        m_api->setDepthCallback(m_device, &FreenectSensor::depthArrived);
        // Depth is what this library gives: no player index, no skeletons.
        m_flags = (flags & (UseDepthAndPlayerIndex | UseDepth)) ? UseDepth : 0;
        return true;
    }

    quint32 initializationFlags() const override { return m_flags; }

    bool enableSkeletonTracking(WaitSet *, WaitSet::Handle) override { return false; }

    bool openImageStream(ImageType type, WaitSet *waits, WaitSet::Handle handle) override
    {
        // Only depth is available, only after initialize, and only one event thread at a time. A
        // thread that ended after an error still counts until shutdown joins it.
        if (type != DepthAndPlayerIndexImage || !m_device || m_events.joinable())
            return false;
        {
            // These are set under the frame lock because store reads them under that lock on the
            // event thread.
            QMutexLocker lock(&m_frameLock);
            m_waits = waits;
            m_handle = handle;
            m_fresh = false;
        }
        // The stream is started before the thread; if it fails, no thread is created.
        if (m_api->startDepth(m_device) < 0) {
            qDebug() << "Kinect: libfreenect could not start the depth stream";
            return false;
        }
        // The flag is cleared after any earlier shutdown has set it; without this, the new thread
        // would exit straight away.
        m_stop = false;
        m_events = std::thread([this] { handleEvents(); });
        return true;
    }

    bool hasCoordinateMapper() const override { return false; }

    bool nextImageFrame(ImageType type, ImageFrame *frame) override
    {
        if (type != DepthAndPlayerIndexImage)
            return false;
        QMutexLocker lock(&m_frameLock);
        // Never waits: false until store has written a frame since the last one was taken.
        if (!m_fresh)
            return false;
        m_fresh = false;
        // After the swap, m_locked holds the newest frame and m_ready holds the old buffer for
        // store to overwrite. Resetting the handle keeps waiters from seeing a frame that has
        // already been taken.
        m_ready.swap(m_locked);
        if (m_waits)
            m_waits->reset(m_handle);
        frame->bits = reinterpret_cast<const uchar *>(m_locked.constData());
        // 640 samples x 2 bytes = 1280 bytes per row; 307200 x 2 = 614400 bytes in all.
        frame->pitch = DepthWidth * 2;
        frame->bytes = PixelCount * 2;
        return true;
    }

    // The locked buffer is only written again by the next nextImageFrame.
    void releaseImageFrame(ImageType) override {}
    bool nextSkeletonFrame(SkeletonFrame *) override { return false; }
    bool transformSmooth(SkeletonFrame *, const SmoothParameters &) override { return false; }
    void setTrackedSkeletons(const quint32 (&)[SkeletonCount]) override {}
    QPoint mapSkeletonPointToDepth(const Vector4 &) const override { return QPoint(); }

    void shutdown() override
    {
        // The event thread is joined (this takes up to about 100 ms) before the stream stops and
        // the device closes, so no callback runs on a closed device.
        m_stop = true;
        if (m_events.joinable())
            m_events.join();
        if (m_device) {
            m_api->stopDepth(m_device);
            m_api->closeDevice(m_device);
            m_device = nullptr;
        }
        if (m_context) {
            m_api->shutdown(m_context);
            m_context = nullptr;
        }
        // Dropping the wait set under the lock means no later callback can signal it.
        QMutexLocker lock(&m_frameLock);
        m_waits = nullptr;
        m_fresh = false;
    }

private:
    // The library is searched for a 640 x 480 medium-resolution depth mode.
    bool chooseDepthMode()
    {
        // Millimetres when the library offers them, else the raw disparity,
        // converted here.
        const int count = m_api->depthModeCount();
        freenect_frame_mode chosen = {};
        for (int i = 0; i < count; ++i) {
            const freenect_frame_mode mode = m_api->depthMode(i);
            if (!mode.is_valid || mode.resolution != FREENECT_RESOLUTION_MEDIUM || mode.width != DepthWidth
                || mode.height != DepthHeight)
                continue;
            // A millimetre mode wins whatever its position in the list; an 11-bit mode is taken
            // only while nothing has been chosen. For modes [11-bit, mm] the millimetre mode
            // replaces the 11-bit one; for [mm, 11-bit] the millimetre mode stays.
            if (mode.depth_format == FREENECT_DEPTH_MM
                || (mode.depth_format == FREENECT_DEPTH_11BIT && !chosen.is_valid))
                chosen = mode;
        }
        // The mode must carry at least 614400 bytes, because store reads that many from each
        // frame.
        if (!chosen.is_valid || chosen.bytes < PixelCount * 2) {
            qDebug() << "Kinect: libfreenect offers no 640 x 480 depth mode";
            return false;
        }
        if (m_api->setDepthMode(m_device, chosen) < 0) {
            qDebug() << "Kinect: libfreenect refused the depth mode";
            return false;
        }
        m_millimetres = chosen.depth_format == FREENECT_DEPTH_MM;
        qDebug() << "Kinect: libfreenect depth at 640 x 480 in"
                 << (m_millimetres ? "millimetres" : "raw disparity, converted to millimetres");
        // Both buffers get their full size here, which is what the size check in store relies on.
        m_ready.fill(0, PixelCount);
        m_locked.fill(0, PixelCount);
        return true;
    }

    void handleEvents()
    {
        while (!m_stop.load()) {
            timeval timeout = {0, EventWaitMs * 1000};
            const int result = m_api->processEventsTimeout(m_context, &timeout);
            // After an error the wait set is told the sensor is Lost and the thread ends. m_events
            // stays joinable until shutdown, so openImageStream refuses to start again.
            if (result < 0) {
                // The library stops the streams of a sensor that left the
                // bus; a recording ends the same way.
                qWarning() << "Kinect: libfreenect stopped with error" << result << "- the sensor is gone";
                QMutexLocker lock(&m_frameLock);
                if (m_waits)
                    m_waits->set(WaitSet::Lost);
                return;
            }
        }
    }

    // The frame's timestamp argument is not used.
    static void depthArrived(freenect_device *device, void *depth, uint32_t)
    {
        // The event thread, inside the library: copy and tell, nothing more.
        auto *self = static_cast<FreenectSensor *>(self_of(device));
        if (self && depth)
            self->store(static_cast<const uchar *>(depth));
    }
    static void *self_of(freenect_device *device);

    // The library's buffer need not be aligned (fakenect's starts after a
    // file header): samples are read byte-wise.
    void store(const uchar *samples)
    {
        // Built once, with one entry for each 11-bit raw value. Raw 0 gives 1000 / 3.3309 ≈ 300
        // mm, stored as 300 << 3 = 2400. Raw 1084 gives about 533220 mm, capped at 8191 and stored
        // as 65528. Raw 2047 gives 0.
        static const QVector<quint16> rawTable = [] {
            QVector<quint16> table(2048);
            for (int raw = 0; raw < table.size(); ++raw)
                table[raw] = quint16(qMin(freenectRawToMillimetres(raw), MaxPackedMillimetres) << 3);
            return table;
        }();
        // Order: the frame lock, then the wait set's (in set()).
        QMutexLocker lock(&m_frameLock);
        // Drops frames that arrive before chooseDepthMode has sized the buffers.
        if (m_ready.size() != PixelCount)
            return;
        quint16 *out = m_ready.data();
        // Player index 0 everywhere: nobody.
        for (int i = 0; i < PixelCount; ++i) {
            quint16 sample;
            std::memcpy(&sample, samples + 2 * i, 2);
            // Millimetre samples are capped at 8191 and shifted left by 3: 1500 mm becomes 12000,
            // and 9000 mm becomes 65528. Raw samples keep only their low 11 bits to index the
            // table.
            out[i] = m_millimetres ? quint16(qMin(int(sample), MaxPackedMillimetres) << 3) : rawTable[sample & 0x7FF];
        }
        m_fresh = true;
        // The handle is set while the frame lock is held, in the order the class comment requires.
        if (m_waits)
            m_waits->set(m_handle);
    }

    std::shared_ptr<FreenectApi> m_api;
    const int m_index;
    freenect_context *m_context = nullptr;
    freenect_device *m_device = nullptr;
    quint32 m_flags = 0;
    bool m_millimetres = false;
    // Atomic because shutdown writes it while the event thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_events;

    QMutex m_frameLock;
    WaitSet *m_waits = nullptr;
    WaitSet::Handle m_handle = WaitSet::Depth;
    // m_ready is filled by store on the event thread; m_locked is the frame handed out, which
    // stays untouched until the next nextImageFrame.
    QVector<quint16> m_ready;
    QVector<quint16> m_locked;
    bool m_fresh = false;
};

class FreenectDriver : public Driver
{
public:
    explicit FreenectDriver(std::shared_ptr<FreenectApi> api)
        : m_api(std::move(api))
    {
    }

    std::unique_ptr<Sensor> createSensorByIndex(int index) override
    {
        // Only negative indices are refused here; a missing sensor shows up when initialize fails
        // to open it.
        if (index < 0)
            return nullptr;
        return std::make_unique<FreenectSensor>(m_api, index);
    }
    bool tracksPlayers() const override { return false; }
    QString name() const override { return QStringLiteral("libfreenect"); }

private:
    std::shared_ptr<FreenectApi> m_api;
};

// The sensor a callback is for: the library keeps it as the device's user.
std::atomic<void *(*)(freenect_device *)> userOf{nullptr};

// While userOf is still null, every callback gets null and its frame is dropped.
void *FreenectSensor::self_of(freenect_device *device)
{
    void *(*user)(freenect_device *) = userOf.load();
    return user ? user(device) : nullptr;
}

} // namespace

std::unique_ptr<Driver> createFreenectDriver()
{
    auto api = std::make_shared<FreenectApi>();
    if (!api->load())
        return nullptr;
    freenect_context *context = api->openContext();
    if (!context) {
        qDebug() << "Kinect: libfreenect could not start";
        return nullptr;
    }
    // The probe context is shut down at once; each sensor opens its own context later.
    const int count = api->numDevices(context);
    api->shutdown(context);
    if (count <= 0) {
        qDebug() << "Kinect: libfreenect finds no sensor";
        return nullptr;
    }
    qDebug() << "Kinect: libfreenect finds" << count << "sensor(s); the first is used";
    // userOf is published before any driver exists, so callbacks from any sensor can find their
    // user.
    userOf = api->user;
    return std::make_unique<FreenectDriver>(std::move(api));
}

int freenectRawToMillimetres(int raw)
{
    // The sensor's disparity-to-distance curve as its users measured it:
    // distance = 1 / (a * raw + b) metres. 2047 means no reading; past about
    // 1084 the curve has no distance.
    constexpr double a = -0.0030711016;
    constexpr double b = 3.3309495161;
    // 2047 and any value out of range give 0, meaning no depth.
    if (raw < 0 || raw >= 2047)
        return 0;
    const double inverse = a * raw + b;
    // For raw 1085 and above, a * raw + b is negative, so those values give 0. Raw 500 gives
    // 1.7954, which is 557 mm.
    if (inverse <= 0.0)
        return 0;
    return int(std::lround(1000.0 / inverse));
}

} // namespace kinectruntime
