/*
 * Shows a live camera whose device id is decoded from the key, feeding frames into a pair of
 * textures. initGL starts a ReadFrameThread2 for the device and creates two 1×1 black textures in
 * the canvas context. takeFrame maps each frame, lets frameLayout work out how GL must read its
 * bytes, and uploads it into the back texture under `mutex` before marking a new frame. stop halts
 * timers and unloads once no references remain, and the destructor then frees the textures. Device
 * names live in one shared cache that orderedDevices refills and cacheMutex guards.
 */
#include "sources/cameracapture2source.h"

#include "capture/camerabackend.h"
#include "processors/parameter.h"
#include "sources/readframethread2.h"
#include "sources/sourcerecord.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QDebug>
#include <QImage>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

namespace {

// Streams saved from this version on hold the three parameter values; older streams leave them as
// they are.
constexpr quint32 VersionWithParameters = 0x20004;
// How long unload waits for the reader before leaving the thread to delete itself later.
constexpr int StopWaitMs = 8000;
// frameLayout refuses frames wider or taller than this, which also keeps its byte products well
// inside 64 bits.
constexpr int MaxFrameSide = 16384;

// Every access to the device cache takes this lock.
QMutex cacheMutex;

QHash<QByteArray, QString> &deviceCache()
{
    static QHash<QByteArray, QString> cache;
    return cache;
}

} // namespace

CameraCapture2Source::CameraCapture2Source(WorkContext *context, const QString &key)
    : AreaSource(context, key, QString())
    , m_deviceId(QByteArray::fromBase64(key.toLatin1()))
{
    // Refreshes the cache first; an id it lacks gets an empty description, and operator[] leaves
    // that empty entry in the cache.
    availableDevices();
    {
        QMutexLocker lock(&cacheMutex);
        m_description = deviceCache()[m_deviceId];
    }
    makeThumbnail(resourceImage(QStringLiteral(":/img/images/livestream.png")));
    durationParam->setValue(0.0);
    durationParam->groupStart = true;
    durationParam->groupCaption = QStringLiteral("Capture parameters");
}

CameraCapture2Source::~CameraCapture2Source()
{
    // The reader ends first: no frame is uploaded into a texture being freed.
    stop();
    unload();
    deleteTextures();
}

QList<QPair<QByteArray, QString>> CameraCapture2Source::orderedDevices()
{
    // The backend is queried before the lock is taken, so the query never runs under cacheMutex.
    const QList<CameraBackend::Device> devices = CameraBackend::current()->devices();
    QMutexLocker lock(&cacheMutex);
    // Cleared and refilled as a whole, so devices that went away drop out.
    deviceCache().clear();
    for (const CameraBackend::Device &device : devices)
        deviceCache().insert(device.first, device.second);
    return devices;
}

QHash<QByteArray, QString> CameraCapture2Source::availableDevices()
{
    orderedDevices();
    QMutexLocker lock(&cacheMutex);
    // Returns a copy, which later refreshes leave unchanged.
    return deviceCache();
}

void CameraCapture2Source::load()
{
    clearGhostMark();
}

bool CameraCapture2Source::isLoaded()
{
    // Only initGL creates the reader and only unload clears it.
    return m_readerThread != nullptr;
}

void CameraCapture2Source::unload()
{
    if (m_readerThread) {
        ReadFrameThread2 *thread = m_readerThread;
        // Cleared before stopping, so isLoaded and initGL already see no reader while it shuts
        // down.
        m_readerThread = nullptr;
        thread->stopReading();
        if (thread->waitStopped(StopWaitMs)) {
            delete thread;
        } else {
            // A camera that does not let go: the thread object goes once the
            // thread has ended, never while it runs.
            qWarning() << "The camera" << m_description << "did not stop within" << StopWaitMs << "ms";
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            // If the thread ended before the connect, finished was already emitted and would never
            // arrive again, so deletion is queued here directly.
            if (thread->isFinished())
                thread->deleteLater();
        }
    }
    ready = false;
}

int CameraCapture2Source::type() const
{
    return CAMERA_CAPTURE;
}

void CameraCapture2Source::initGL(QOpenGLContext *context)
{
    // A second call while a reader runs does nothing, as does a null context.
    if (m_readerThread || !context)
        return;
    m_readerThread = new ReadFrameThread2(context, this, workContext(), m_deviceId);
    m_readerThread->start();

    workContext()->toCanvasGLContext();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (!current)
        return;
    QOpenGLFunctions *gl = current->functions();
    {
        QMutexLocker lock(&mutex);
        // Textures from an earlier call are freed before new ones are made, so a repeat does not
        // keep the old ones.
        if (m_frameTextures[0] || m_frameTextures[1])
            gl->glDeleteTextures(2, m_frameTextures);
        m_frameTextures[0] = m_frameTextures[1] = 0;
        gl->glGenTextures(2, m_frameTextures);
        // Without a first texture there is nothing to draw into; the source is not marked ready.
        if (!m_frameTextures[0])
            return;
        const uchar black[4] = {0, 0, 0, 0};
        for (GLuint texture : m_frameTextures) {
            if (!texture)
                continue;
            gl->glBindTexture(GL_TEXTURE_2D, texture);
            // Black 1×1 placeholders, so anything drawn before the first frame comes out black.
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, black);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        // The reader's context takes the textures up next.
        gl->glFlush();
        setFrameSize(QSize(1, 1));
        textures[0] = m_frameTextures[0];
        // If only one texture was made, both slots name it.
        textures[1] = m_frameTextures[1] ? m_frameTextures[1] : m_frameTextures[0];
        secondFlag = false;
        uploadOnSwap = false;
        textureFlipped = true;
        m_textureTarget = GL_TEXTURE_2D;
    }
    workContext()->toCanvasGLContext();
    ready = true;
    AreaSource::start();
}

void CameraCapture2Source::deleteTextures()
{
    if (!m_frameTextures[0] && !m_frameTextures[1])
        return;
    // The GL mutex is held across the context switch and the delete.
    QMutexLocker glLock(workContext()->glMutex);
    if (!QOpenGLContext::currentContext())
        workContext()->toCanvasGLContext();
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glDeleteTextures(2, m_frameTextures);
    else
        qWarning() << "No GL context to free the camera's textures in";
    // The texture ids are shared with takeFrame, which reads them under the same mutex.
    QMutexLocker lock(&mutex);
    m_frameTextures[0] = m_frameTextures[1] = 0;
    textures[0] = textures[1] = 0;
}

QList<Parameter *> CameraCapture2Source::parameters()
{
    return {durationParam, fadeIn, fadeOut};
}

QString CameraCapture2Source::displayName()
{
    return QStringLiteral("Camera:") + m_description;
}

void CameraCapture2Source::save(QDataStream &stream)
{
    for (Parameter *p : {durationParam, fadeIn, fadeOut})
        p->save(stream);
}

void CameraCapture2Source::restore(QDataStream &stream, quint32 version)
{
    if (version >= VersionWithParameters)
        restoreParameterValues(stream, version, {durationParam, fadeIn, fadeOut});
}

void CameraCapture2Source::stop()
{
    {
        QMutexLocker lock(&mutex);
        stopTimers();
        updateFade();
    }
    // A camera still referenced elsewhere keeps its reader running; only the last user's stop ends
    // it.
    if (refCount() < 1)
        unload();
}

// Example: RGB24 at 641 pixels wide packs 1923 bytes a row; a stride of 1924 is not a whole number
// of pixels, but 1923 rounded up to 4 is 1924, so alignment is 4. A stride of 1930 matches no
// rounding to 8, 4 or 2, so the frame is repacked.
CameraCapture2Source::FrameLayout CameraCapture2Source::frameLayout(QVideoFrame::PixelFormat format, QSize size,
                                                                    int bytesPerLine, int mappedBytes)
{
    FrameLayout layout;
    switch (format) {
    case QVideoFrame::Format_RGB24:
        layout.format = GL_RGB;
        layout.type = GL_UNSIGNED_BYTE;
        layout.pixelBytes = 3;
        break;
    case QVideoFrame::Format_BGR24:
        layout.format = GL_BGR;
        layout.type = GL_UNSIGNED_BYTE;
        layout.pixelBytes = 3;
        break;
    case QVideoFrame::Format_RGB32:
    case QVideoFrame::Format_ARGB32:
    case QVideoFrame::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB in the machine's order: blue, green, red, alpha bytes.
        layout.format = GL_BGRA;
        layout.type = GL_UNSIGNED_INT_8_8_8_8_REV;
        layout.pixelBytes = 4;
        break;
    case QVideoFrame::Format_BGR32:
    case QVideoFrame::Format_BGRA32:
    case QVideoFrame::Format_BGRA32_Premultiplied:
        // 0xBBGGRRAA in the machine's order.
        layout.format = GL_BGRA;
        layout.type = GL_UNSIGNED_INT_8_8_8_8;
        layout.pixelBytes = 4;
        break;
    default:
        // A pixel format not listed leaves the layout invalid.
        return layout;
    }
    const int width = size.width();
    const int height = size.height();
    if (width < 1 || height < 1 || width > MaxFrameSide || height > MaxFrameSide)
        return layout;
    const qint64 packedRow = qint64(width) * layout.pixelBytes;
    // The last row only needs its packed bytes, not a full stride, so a buffer that ends right
    // after the last pixel still passes.
    if (bytesPerLine < packedRow || qint64(mappedBytes) < qint64(bytesPerLine) * (height - 1) + packedRow)
        return layout;
    layout.valid = true;
    if (bytesPerLine % layout.pixelBytes == 0) {
        // For example, RGB24 at 640 wide with a 1920-byte stride gives a row length of 640 pixels
        // at alignment 1.
        layout.rowLength = bytesPerLine / layout.pixelBytes;
        layout.alignment = 1;
        return layout;
    }
    for (int alignment : {8, 4, 2}) {
        if ((packedRow + alignment - 1) / alignment * alignment == bytesPerLine) {
            layout.alignment = alignment;
            return layout;
        }
    }
    layout.repack = true;
    return layout;
}

bool CameraCapture2Source::takeFrame(const QVideoFrame &frame)
{
    // Maps a handle to the frame so its bytes can be read on the CPU; every path after a
    // successful map unmaps it.
    QVideoFrame mapped(frame);
    if (!mapped.map(QAbstractVideoBuffer::ReadOnly))
        return false;
    const FrameLayout layout =
        frameLayout(mapped.pixelFormat(), mapped.size(), mapped.bytesPerLine(), mapped.mappedBytes());
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!layout.valid || !context) {
        mapped.unmap();
        return false;
    }
    const uchar *bits = mapped.bits();
    std::vector<uchar> packed;
    if (layout.repack) {
        // Copies only each row's pixel bytes into one tight buffer, dropping the stride padding
        // that no GL unpack setting could describe.
        const size_t row = size_t(mapped.width()) * size_t(layout.pixelBytes);
        packed.resize(row * size_t(mapped.height()));
        for (int y = 0; y < mapped.height(); ++y)
            std::copy_n(bits + qint64(y) * mapped.bytesPerLine(), row, packed.data() + row * size_t(y));
        bits = packed.data();
    }
    QOpenGLFunctions *gl = context->functions();
    QMutexLocker lock(&mutex);
    gl->glBindTexture(GL_TEXTURE_2D, backTexture());
    // Unpack state is set for this upload alone and put back to GL's defaults (row length 0,
    // alignment 4) right after, so other uploads in this context are not affected.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, layout.repack ? 1 : layout.alignment);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, layout.repack ? 0 : layout.rowLength);
    // The GL_RGB internal format drops alpha, whatever the frame carries.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, mapped.width(), mapped.height(), 0, layout.format, layout.type, bits);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    mapped.unmap();
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // The canvas context draws the texture next.
    gl->glFinish();
    markNewFrame();
    return true;
}
