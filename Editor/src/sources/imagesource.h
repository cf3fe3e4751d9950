#pragma once

#include "sources/areasource.h"

#include <QImage>

class ImageParameter;
class QWidget;

// One still picture file, uploaded once into one texture that both buffer
// entries name; it never changes unless the file is reloaded.
class ImageSource : public AreaSource
{
    Q_OBJECT

public:
    ImageSource(WorkContext *context, const QString &path);
    ~ImageSource() override;

    int type() const override;
    void load() override;
    bool isLoaded() override;
    void unload() override;
    void initGL(QOpenGLContext *context) override;
    QString displayName() override;
    QString info() override;
    QList<Parameter *> parameters() override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;

    ImageParameter *imageParameter() const { return m_imageParameter; }
    const QImage &image() const { return m_image; }
    GLuint texture() const { return m_texture; }

public slots:
    // Builds the texture in the GL context that is current.
    void createGLResources();
    void imageChanged();
    // Replaces the picture on the selected slices with a file the user chooses.
    void changeImage();
    // Takes the picture off the selected slices' playlist.
    void deleteImage();

private:
    void deleteTexture();
    void readImage();

    QImage m_image;
    ImageParameter *m_imageParameter = nullptr;
    Parameter *m_smooth = nullptr;
    GLuint m_texture = 0;
};

// Creates (or finds) the image source of the file and binds it to the
// selection (assignSourceToSelection).
AreaSource *addImageSource(const QString &file, WorkContext *context, bool replace);
// The image file the user chooses in the image file dialog, starting in
// folder, with the dialog's filter or the image sources' one; empty when the
// dialog is cancelled.
QString askImageFile(QWidget *parent, const QString &folder = QString(), const QString &filter = QString());
// Asks for an image file and adds it as addImageSource does; null when the
// dialog is cancelled.
AreaSource *openImageSource(WorkContext *context, bool replace);
