/*
 * Keeps a 640 by 480 one-byte alpha texture filled with the newest depth map or player silhouette,
 * and gives the renderer a fixed-layout record saying how to cut and filter it. The device's
 * queued updatedData calls setMaskFrameData, which copies the frame for the chosen mode and, once
 * GL objects exist, uploads it through one of two pixel-unpack buffers in turn. The GL objects are
 * made lazily in swapFrame at the canvas's beginPaint, in the canvas context under the work
 * context's GL mutex, so frames that arrive before the first paint are dropped. Parameter edits
 * rebuild the record through updateTransform. save and load use two blocks and write back the
 * bytes read for as long as the values are unchanged.
 */
#include "kinect/kinectmask.h"

#include "baserender.h"
#include "kinect/kinectdevicebase.h"
#include "kinect/kinectdriver.h"
#include "kinect/kinectslice.h"
#include "primitives/mapprimitive.h"
#include "primitives/meshbufferinfo.h"
#include "processors/selectorparameter.h"
#include "utils/glloader.h"
#include "utils/loadreport.h"
#include "utils/storeblock.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRecursiveMutex>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// One byte per pixel: 640 × 480 = 307200 bytes per frame.
constexpr int FrameBytes = KinectMask::Width * KinectMask::Height;

} // namespace

KinectMask::KinectMask(WorkContext *context)
    : MaskBase(context)
    , maskMode(new SelectorParameter(QStringLiteral("Mask mode"), true, NoMask,
                                     {QStringLiteral("No mask"), QStringLiteral("Use a depth mask"),
                                      QStringLiteral("Use a player 1 mask"), QStringLiteral("Use a player 2 mask")},
                                     [this](const QVariant &v) { modeChanged(v.toInt()); }))
    , nearLevel(levelParameter(QStringLiteral("Near"), 0.0))
    , opacity(levelParameter(QStringLiteral("Opacity"), 1.0))
    , farLevel(levelParameter(QStringLiteral("Far"), 1.0))
    , blur(levelParameter(QStringLiteral("Blur"), 0.0))
    , medianFilter(switchParameter(QStringLiteral("Median filter")))
    , temporalSmoothing(new Parameter(QStringLiteral("Temporal smoothing"), Parameter::TYPE_BOOL, true,
                                      QVariant(false), [this](const QVariant &v) {
                                          // Smoothing is a stream bit of the device, not a field
                                          // of the render record.
                                          setSmoothingBit(v.toBool());
                                          emit changed();
                                      }))
{
    maskType = KinectMaskType;
    maskMode->groupStart = true;
    maskMode->groupCaption = QStringLiteral("Kinect mask");
    // Matches the default mode: Near, Far and Opacity start read-only.
    applyReadOnly(NoMask);
    if (context && context->canvas)
        connect(context->canvas, SIGNAL(beginPaint()), this, SLOT(swapFrame()), Qt::DirectConnection);
    m_device = kinectDevice(context);
    if (m_device && !isKinectPlayerTrackingAvailable()) {
        // Depth works; the player silhouettes need player tracking.
        const QString reason = kinectPlayerTrackingUnavailableReason();
        // The player modes stay listed but are marked unavailable with the reason.
        maskMode->unavailableItems.insert(Player1Mask, reason);
        maskMode->unavailableItems.insert(Player2Mask, reason);
    }
    // The mask acquires the device itself, matched by release() in its destructor.
    if (m_device) {
        m_device->streams |= KinectDeviceBase::StreamDepth | KinectDeviceBase::StreamSkeleton;
        m_device->acquire();
        connect(m_device.data(), &KinectDeviceBase::updatedData, this, &KinectMask::setMaskFrameData,
                Qt::QueuedConnection);
    }
    // Builds a first render record before any GL object exists.
    updateTransform();
}

// Only the seven settings of ownParameters are deleted here; Invert is not among them.
KinectMask::~KinectMask()
{
    deleteGL();
    if (m_device) {
        disconnect(m_device.data(), nullptr, this, nullptr);
        m_device->release();
    }
    for (Parameter *parameter : ownParameters())
        delete parameter;
}

// Any change rebuilds the record and emits changed(), so the canvas redraws with the new band or
// filter.
Parameter *KinectMask::levelParameter(const QString &name, double value)
{
    return new Parameter(name, Parameter::TYPE_DOUBLE, true, QVariant(value), [this](const QVariant &) {
        updateTransform();
        emit changed();
    });
}

Parameter *KinectMask::switchParameter(const QString &name)
{
    return new Parameter(name, Parameter::TYPE_BOOL, true, QVariant(false), [this](const QVariant &) {
        updateTransform();
        emit changed();
    });
}

QList<Parameter *> KinectMask::ownParameters() const
{
    return {maskMode, nearLevel, opacity, farLevel, blur, medianFilter, temporalSmoothing};
}

QSize KinectMask::maskSize() const
{
    return QSize(Width, Height);
}

QSizeF KinectMask::sizeF() const
{
    return QSizeF(1.0, 1.0);
}

quint32 KinectMask::textureId() const
{
    return m_texture;
}

QList<Parameter *> KinectMask::parameters()
{
    return ownParameters() << invert;
}

// Near and Far are editable only for the depth mask; Opacity is editable in every mode except no
// mask.
void KinectMask::applyReadOnly(int mode)
{
    nearLevel->readOnly = mode != DepthMask;
    farLevel->readOnly = mode != DepthMask;
    opacity->readOnly = mode == NoMask;
}

void KinectMask::modeChanged(int mode)
{
    // A player silhouette is drawn over the full band, so the band is reset to 0..1.
    if (mode == Player1Mask || mode == Player2Mask) {
        // Through the untyped setter, which a read-only parameter still takes.
        nearLevel->setValue(QVariant(0.0));
        farLevel->setValue(QVariant(1.0));
    }
    applyReadOnly(mode);
    updateTransform();
    // Fetches a frame at once rather than waiting for the next sensor update.
    setMaskFrameData();
    emit changed();
    if (WorkContext *work = context())
        work->toolsFocusChanged();
}

// Clearing uses a 32-bit complement, so the other stream bits stay set.
void KinectMask::setSmoothingBit(bool on)
{
    if (!m_device)
        return;
    if (on)
        m_device->streams |= KinectDeviceBase::StreamSmoothing;
    else
        m_device->streams &= ~quint32(KinectDeviceBase::StreamSmoothing);
}

// Starts from the base record, overwrites size and kind so the plug-in reads 124 bytes of kind 2,
// and adds the median, mirrored and inverted bits on top of the base's flags.
void KinectMask::updateTransform()
{
    MaskBase::updateTransform();
    m_record.base = record;
    m_record.base.size = KinectMaskRenderRecord::Size;
    m_record.base.pixelFormat = KinectMaskRenderRecord::Kind;
    qint32 flags = record.flags;
    if (medianFilter->toBool())
        flags |= KinectMaskRenderRecord::FlagMedian;
    if (m_mirrored)
        flags |= KinectMaskRenderRecord::FlagMirrored;
    if (invert->toBool())
        flags |= KinectMaskRenderRecord::FlagInverted;
    m_record.base.flags = flags;
    m_record.nearLevel = float(nearLevel->toDouble());
    m_record.farLevel = float(farLevel->toDouble());
    m_record.centerLevel = float(opacity->toDouble());
    // A blur outside 0..1 (from a file or OSC) still gives 0 to 40 passes.
    const double b = qBound(0.0, blur->toDouble(), 1.0);
    // The pass count is always even: a blur of 0.37 gives trunc(7.4) = 7, so 14 passes; a blur of
    // 1 gives 40.
    m_record.blurPasses = 2 * int(std::trunc(20.0 * b));
}

const MaskRenderRecord *KinectMask::renderRecord() const
{
    return &m_record.base;
}

QByteArray KinectMask::maskData() const
{
    return m_lastFrame;
}

// --- frames ---

bool KinectMask::takeFrame()
{
    // Returns false only when the wanted player is absent; a failed copy still returns true,
    // leaves active set and keeps the previous frame.
    const int mode = maskMode->toInt();
    QByteArray frame;
    bool have = false;
    if (mode == DepthMask) {
        have = m_device->copyDepthMap(&frame);
    } else {
        const int slot = m_device->skeletonIndex(mode == Player1Mask ? 0 : 1);
        // Nobody is that player now: there is no silhouette to show.
        if (slot < 0)
            return false;
        // The mask is requested with the slot plus one, so slot 0 asks for mask 1.
        have = m_device->copyPlayerMask(slot + 1, &frame);
    }
    active = true;
    // Before GL is ready, the frame is dropped and m_lastFrame keeps its old contents.
    if (have && m_glReady) {
        m_lastFrame = frame;
        upload();
        if (WorkContext *work = context())
            work->updateCanvas();
    }
    return true;
}

void KinectMask::setMaskFrameData()
{
    if (!m_device)
        return;
    // No mask or an absent player clears active, and draw then does nothing.
    if (maskMode->toInt() == NoMask || !takeFrame())
        active = false;
}

// True only when the current context is the canvas's or shares objects with it, so the texture and
// buffer names refer to this mask's objects.
bool KinectMask::canvasContextCurrent() const
{
    const WorkContext *work = context();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    QOpenGLContext *canvas = work ? work->canvasContext : nullptr;
    return current && canvas && (current == canvas || QOpenGLContext::areSharing(current, canvas));
}

// The frame is mapped into buffer m_nextBuffer and the texture is updated from it at offset zero;
// the other buffer takes the next frame.
void KinectMask::upload()
{
    WorkContext *work = context();
    QMutexLocker lock(work->glMutex);
    work->toCanvasGLContext();
    if (!canvasContextCurrent() || !m_texture)
        return;
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffers[m_nextBuffer]);
    // Orphaned first: the copy does not wait for the upload still reading it.
    glFunctions.glBufferData(GL_PIXEL_UNPACK_BUFFER, FrameBytes, nullptr, GL_STREAM_DRAW);
    if (void *mapped = glFunctions.glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)) {
        // At most FrameBytes are copied, so a longer frame is cut to 307200 bytes.
        std::memcpy(mapped, m_lastFrame.constData(), qMin(FrameBytes, m_lastFrame.size()));
        glFunctions.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    // Alignment 1 because a row is 640 single bytes; it is set back to GL's default of 4
    // afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width, Height, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_nextBuffer = 1 - m_nextBuffer;
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// --- GL objects ---

void KinectMask::swapFrame()
{
    WorkContext *work = context();
    if (!work || !work->canvasContext)
        return;
    QMutexLocker lock(work->glMutex);
    work->toCanvasGLContext();
    // Runs once per set of GL objects: after that, every paint returns here.
    if (m_glReady || !canvasContextCurrent())
        return;
    initGL();
    // Both buffers start as zeros: the texture starts cleared.
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (quint32 buffer : m_buffers) {
        glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width, Height, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_glReady = true;
    updateTransform();
}

void KinectMask::initGL()
{
    qDebug() << "Kinect mask init/reinit GL resources";
    // Any earlier objects are deleted first, so calling initGL again does not leak the old names.
    deleteGL();
    glEnable(GL_TEXTURE_2D);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, Width, Height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_texture = texture;

    GLuint buffers[2] = {0, 0};
    glFunctions.glGenBuffers(2, buffers);
    const QByteArray zeros(FrameBytes, '\0');
    for (int i = 0; i < 2; ++i) {
        glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[i]);
        glFunctions.glBufferData(GL_PIXEL_UNPACK_BUFFER, FrameBytes, zeros.constData(), GL_STATIC_DRAW);
        m_buffers[i] = buffers[i];
    }
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_nextBuffer = 0;
    // The current context is remembered as the owner that deleteGL checks against.
    m_glContext = QOpenGLContext::currentContext();
    // maskData returns a full-size black frame before the first upload.
    m_lastFrame = QByteArray(FrameBytes, '\0');
}

void KinectMask::deleteGL()
{
    // Nothing to free when no object was ever made.
    if (!m_texture && !m_buffers[0] && !m_buffers[1])
        return;
    if (WorkContext *work = context())
        work->toCanvasGLContext();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    QOpenGLContext *owner = m_glContext.data();
    // GL names mean something only in their own share group.
    if (current && owner && (current == owner || QOpenGLContext::areSharing(current, owner))) {
        const GLuint texture = m_texture;
        glDeleteTextures(1, &texture);
        const GLuint buffers[2] = {m_buffers[0], m_buffers[1]};
        glFunctions.glDeleteBuffers(2, buffers);
    }
    // The names are cleared and m_glReady reset even when the owner is gone or does not share with
    // the current context, so the next paint builds new objects.
    m_texture = 0;
    m_buffers[0] = m_buffers[1] = 0;
    m_glReady = false;
    m_glContext.clear();
}

// --- drawing ---

void KinectMask::draw(BaseRender *, MapPrimitive *owner, MapPrimitive *target)
{
    if (!active || !m_glReady)
        return;
    if (target && target->category == MapPrimitive::CategorySlice
        && target->objectType == MapPrimitive::ObjectKinectSlice) {
        const auto *slice = qobject_cast<const KinectSlice *>(target);
        // A depth-camera slice with its mask disabled is drawn without the mask.
        if (slice && slice->disableMask->toBool())
            return;
    }
    // On the output side of a group the mask follows the group's mesh; without a vertex buffer
    // nothing is drawn, otherwise a default mesh description is passed.
    const bool onMesh = owner && owner->category == MapPrimitive::CategoryGroup && !inputSide;
    MeshBufferInfo mesh;
    if (onMesh) {
        const auto *groupMesh = static_cast<const MeshBufferInfo *>(owner->renderState());
        if (!groupMesh || !groupMesh->vertexBuffer)
            return;
        mesh = *groupMesh;
    }
    BaseRender::drawKinectMask(onMesh, false, &m_record, mesh);
}

// --- the record ---

namespace {

void writeBlock(QDataStream &stream, const QByteArray &payload)
{
    // The payload goes out as raw bytes inside a StoreBlock on the stream.
    StoreBlock block(&stream);
    block.writeRawData(payload.constData(), payload.size());
}

// The payload of the next block; empty with the stream failed.
QByteArray readBlock(QDataStream &stream)
{
    const std::unique_ptr<QByteArray> payload(StoreBlock::prepare(&stream, StoreBlock::DefaultId));
    return stream.status() == QDataStream::Ok ? *payload : QByteArray();
}

} // namespace

QByteArray KinectMask::ownPayload() const
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // A fixed stream version keeps the bytes, and so the comparison in save, the same under any Qt
    // version.
    out.setVersion(QDataStream::Qt_5_3);
    for (Parameter *parameter : ownParameters())
        parameter->save(out);
    return payload;
}

void KinectMask::save(QDataStream &stream)
{
    // While the values still write as they were read, the bytes read go back
    // out: fields of later layouts pass through this editor unchanged.
    const QByteArray base = basePayload();
    // A file whose settings are unchanged gets back the very block it held, fields of later
    // layouts included; after any edit the fresh bytes are written.
    writeBlock(stream, m_read.valid && base == m_read.baseRewritten ? m_read.base : base);
    const QByteArray own = ownPayload();
    writeBlock(stream, m_read.valid && own == m_read.ownRewritten ? m_read.own : own);
}

void KinectMask::load(QDataStream &stream, quint32 version)
{
    const QByteArray base = readBlock(stream);
    const QByteArray own = readBlock(stream);
    // Both blocks are read before the check, so a failure in either leaves every setting as it
    // was.
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "KinectMask::load - the depth mask's blocks cannot be read; the mask keeps its values";
        LoadReport::note(QCoreApplication::translate("KinectMask", "A depth mask could not be read; it keeps its "
                                                                   "values."));
        return;
    }
    readBasePayload(base, version);
    QDataStream in(own);
    in.setVersion(QDataStream::Qt_5_3);
    // Settings are read in ownParameters order; a short block stops early and leaves the rest as
    // they were.
    for (Parameter *parameter : ownParameters()) {
        if (in.status() != QDataStream::Ok)
            break;
        parameter->restore(in, version);
    }
    applyReadOnly(maskMode->toInt());
    updateTransform();
    // Keeps the blocks as read and as they rewrite now, for save to compare against.
    m_read = {true, base, basePayload(), own, ownPayload()};
}
