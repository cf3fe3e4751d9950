#pragma once

#include "sources/areasource.h"

#include "textureshare/texturesharereceiver.h"

#include <QStringList>

class SelectorParameter;
class QTimer;

// The picture another program publishes as a texture sender, received at a
// rate the user chooses into two textures of the source's own. All of it
// runs on the GUI thread with the canvas context current.
//
// Until the sender's first frame arrives, and again after its size has
// changed until a frame of the new size arrives, the slices show the
// default picture. A tick that brings no frame (the sender has gone, or
// not sent yet) leaves the last frame on show.
class SpoutSource : public AreaSource
{
    Q_OBJECT

public:
    SpoutSource(WorkContext *context, const QString &senderName);
    ~SpoutSource() override;

    int type() const override;
    void load() override;
    bool isLoaded() override;
    void unload() override;
    void initGL(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString displayName() override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;
    void start() override;
    void stop() override;
    bool isPlaying() override;

    // The names of the senders that exist now.
    static QStringList senderNames();

    int updateInterval() const;
    QSize senderSize() const { return QSize(int(m_width), int(m_height)); }

public slots:
    void updateFrame();

private:
    void fpsChanged();
    void createTextures();
    void deleteTextures();
    void showDefaultPicture();
    void showResolution();

    TextureShareReceiver m_receiver;
    QString m_senderName;
    bool m_loaded = false;
    bool m_playing = false;
    // Own textures hold a received frame; until then the base shows the
    // default picture.
    bool m_showingFrames = false;
    quint32 m_width = 0;
    quint32 m_height = 0;
    GLuint m_frameTextures[2] = {0, 0};
    QTimer *m_updateTimer = nullptr;
    Parameter *m_resolution = nullptr;
    SelectorParameter *m_fps = nullptr;
};

// Creates (or finds) the source of the sender and binds it to the slices
// selected on the canvas (assignSourceToSelection). Returns the source.
AreaSource *addSpoutSource(WorkContext *context, const QString &senderName, bool replace);
