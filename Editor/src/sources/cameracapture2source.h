#pragma once

#include "sources/areasource.h"

#include <QByteArray>
#include <QHash>
#include <QVideoFrame>

class ReadFrameThread2;

// The live picture of a camera, run on a reader thread of its own that
// uploads every frame straight into the back texture; the GUI thread only
// flips the buffers. The key is the camera's id in Base64.
class CameraCapture2Source : public AreaSource
{
    Q_OBJECT

public:
    CameraCapture2Source(WorkContext *context, const QString &key);
    ~CameraCapture2Source() override;

    // The cameras present (id -> description); also the cache the
    // constructor reads its description from.
    static QHash<QByteArray, QString> availableDevices();
    // The cameras in the order the backend lists them.
    static QList<QPair<QByteArray, QString>> orderedDevices();

    void load() override;
    bool isLoaded() override;
    void unload() override;
    int type() const override;
    void initGL(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString displayName() override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;
    void stop() override;

    // Reader thread, its context current: uploads the frame into the back
    // texture. False when the frame cannot be read whole.
    bool takeFrame(const QVideoFrame &frame);

    QByteArray deviceId() const { return m_deviceId; }
    QString description() const { return m_description; }
    ReadFrameThread2 *readerThread() const { return m_readerThread; }
    GLuint frameTexture(int index) const { return m_frameTextures[index & 1]; }

    // How a frame's rows reach GL: its format and type, the row length and
    // alignment that describe its stride, or a copy into packed rows when
    // neither can. Invalid for formats the source does not take, and for a
    // stride or a mapped size too small for the frame.
    struct FrameLayout
    {
        GLenum format = 0;
        GLenum type = 0;
        int pixelBytes = 0;
        int rowLength = 0;
        int alignment = 1;
        bool repack = false;
        bool valid = false;
    };
    static FrameLayout frameLayout(QVideoFrame::PixelFormat format, QSize size, int bytesPerLine, int mappedBytes);

private:
    void deleteTextures();

    QByteArray m_deviceId;
    QString m_description;
    GLuint m_frameTextures[2] = {0, 0};
    ReadFrameThread2 *m_readerThread = nullptr;
};
