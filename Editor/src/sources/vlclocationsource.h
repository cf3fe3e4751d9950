#pragma once

#include "sources/areasource.h"
#include "sources/capturedeviceinfo.h"
#include "sources/playertexture.h"

#include <QStringList>
#include <QVariant>

#include <atomic>

class SyncPlayer;

// A live input played through libvlc: a capture device, a screen or a
// network stream, given as a media location and a list of media options.
// Stopping a source that some slice still shows only freezes it (pictures
// and sound are dropped while the input keeps running), so that it resumes
// at once; a source nobody shows is unloaded.
class VlcLocationSource : public AreaSource
{
    Q_OBJECT

public:
    VlcLocationSource(WorkContext *context, const QString &key, const QVariant &options);
    ~VlcLocationSource() override;

    // The key up to a "&&&" past its first character; the rest only keeps
    // the keys of devices apart.
    static QString locationOf(const QString &key);
    // The deinterlace mode that the last deinterlace-mode option names, or
    // current when none does.
    static QString deinterlaceModeOf(const QStringList &options, const QString &current, bool *named = nullptr);
    // Options restored from a project reach the player only through the
    // media option allow-list; the longest list taken.
    static constexpr int MaxOptions = 256;

    void setCapDevice(const CaptureDeviceInfo &device);
    void parseParams();
    QStringList options;

    void uploadFrame() override;
    void load() override;
    bool isLoaded() override;
    void unload() override;
    int type() const override;
    void initGL(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString displayName() override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;
    void start() override;
    void stop() override;
    bool isPlaying() override;

    QString location() const { return m_location; }
    QString deviceName() const { return m_deviceName; }
    QString deinterlaceMode() const { return m_deinterlaceMode; }
    SyncPlayer *player() const { return m_player; }
    GLuint texture() const { return m_frames.texture(); }
    Parameter *volumeParameter() const { return m_volume; }
    Parameter *deinterlaceParameter() const { return m_deinterlace; }
    // What the parameters view shows of where the picture comes from: the
    // link of a media link ("Link"), the capture device of a device or
    // screen ("Device").
    Parameter *originParameter() const { return m_origin; }
    // The volume the player is given now (0 to 100).
    int effectiveVolume() const;

public slots:
    void putVolume();
    void loadcomplete();
    void frameReady(SyncPlayer *player);
    // The location could not be played: the log and the user hear why.
    void playbackFailed(const QString &reason);

private:
    unsigned int lockFrameBuffer();
    void unlockFrameBuffer(bool written);
    void deinterlaceChanged(const QVariant &on);
    QString originText() const;

    QString m_location;
    QString m_deviceName;
    PlayerTexture m_frames;
    std::atomic<bool> m_textureCreated {false};
    QString m_deinterlaceMode = QStringLiteral("yadif");
    SyncPlayer *m_player = nullptr;
    Parameter *m_volume = nullptr;
    Parameter *m_deinterlace = nullptr;
    Parameter *m_origin = nullptr;
};
