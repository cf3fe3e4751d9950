#pragma once

#include "primitives/maskbase.h"

#include <QByteArray>
#include <QPointer>

#include <cstddef>

#include "kinect/kinectdevicebase.h"
class QOpenGLContext;
class SelectorParameter;

// The depth mask's render record: the base's 108 bytes, then the band and
// the filters, 124 bytes in all (little-endian, no gaps; it travels to the
// plug-in as it lies).
struct KinectMaskRenderRecord
{
    MaskRenderRecord base;
    float nearLevel = 0.0f;   // 108
    float farLevel = 1.0f;    // 112
    float centerLevel = 1.0f; // 116: "Opacity"
    qint32 blurPasses = 0;    // 120

    static constexpr qint32 Size = 124;
    static constexpr qint32 Kind = 2;
    static constexpr qint32 FlagMedian = 0x10000;
    static constexpr qint32 FlagMirrored = 0x20000;
    static constexpr qint32 FlagInverted = 0x40000;
};

static_assert(sizeof(KinectMaskRenderRecord) == KinectMaskRenderRecord::Size, "KinectMaskRenderRecord is 124 bytes");
static_assert(offsetof(KinectMaskRenderRecord, nearLevel) == 108, "KinectMaskRenderRecord layout");
static_assert(offsetof(KinectMaskRenderRecord, farLevel) == 112, "KinectMaskRenderRecord layout");
static_assert(offsetof(KinectMaskRenderRecord, centerLevel) == 116, "KinectMaskRenderRecord layout");
static_assert(offsetof(KinectMaskRenderRecord, blurPasses) == 120, "KinectMaskRenderRecord layout");

// The live mask: the newest depth map or player silhouette of the shared
// depth camera, cut to a band between "Near" and "Far" (or, inverted, to
// everything outside it), optionally median-filtered and blurred on the GPU.
// Every sensor update uploads a frame; without a sensor the mask keeps and
// saves its settings and draws nothing.
class KinectMask : public MaskBase
{
    Q_OBJECT

public:
    enum Mode { NoMask = 0, DepthMask = 1, Player1Mask = 2, Player2Mask = 3 };
    static constexpr int Width = 640;
    static constexpr int Height = 480;
    static constexpr qint32 BlockMarker = qint32(0xBDEAFFFF);

    explicit KinectMask(WorkContext *context);
    ~KinectMask() override;

    QSize maskSize() const override;
    QSizeF sizeF() const override;
    quint32 textureId() const override;
    // The mask's own settings, then "Invert".
    QList<Parameter *> parameters() override;
    void draw(BaseRender *renderer, MapPrimitive *owner, MapPrimitive *target) override;
    // The base block, then a block of the seven settings.
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, quint32 version) override;
    void updateTransform() override;
    // The last uploaded frame.
    QByteArray maskData() const override;
    const MaskRenderRecord *renderRecord() const override;

    // A player group's "Flip": mirrors the mask at the next transform update.
    void setMirrored(bool mirrored) { m_mirrored = mirrored; }
    bool isMirrored() const { return m_mirrored; }
    KinectDeviceBase *device() const { return m_device.data(); }
    bool isGLReady() const { return m_glReady; }
    const KinectMaskRenderRecord &kinectRecord() const { return m_record; }

    SelectorParameter *const maskMode;
    Parameter *const nearLevel;
    Parameter *const opacity;
    Parameter *const farLevel;
    Parameter *const blur;
    Parameter *const medianFilter;
    Parameter *const temporalSmoothing;

public slots:
    // At the canvas's paint: creates the GL objects on the first one.
    void swapFrame();
    void initGL();
    // Takes the newest map of the mode from the device and uploads it.
    void setMaskFrameData();

private:
    Parameter *levelParameter(const QString &name, double value);
    Parameter *switchParameter(const QString &name);
    void modeChanged(int mode);
    void applyReadOnly(int mode);
    void setSmoothingBit(bool on);
    bool takeFrame();
    void upload();
    bool canvasContextCurrent() const;
    void deleteGL();
    QList<Parameter *> ownParameters() const;
    QByteArray ownPayload() const;

    bool m_mirrored = false;
    bool m_glReady = false;
    quint32 m_texture = 0;
    quint32 m_buffers[2] = {0, 0};
    int m_nextBuffer = 0;
    QPointer<QOpenGLContext> m_glContext;
    QPointer<KinectDeviceBase> m_device;
    KinectMaskRenderRecord m_record;
    QByteArray m_lastFrame;
    // The two blocks as read, and as this editor wrote the same values then.
    struct ReadBlocks
    {
        bool valid = false;
        QByteArray base;
        QByteArray baseRewritten;
        QByteArray own;
        QByteArray ownRewritten;
    } m_read;
};
