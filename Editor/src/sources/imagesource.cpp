/*
 * Shows one still image file as a source whose single GL texture fills both buffer entries, so
 * swapping frames never changes the picture. The file is decoded into m_image by load or
 * readImage. createGLResources uploads it into the current context, substituting a transparent
 * picture for one that is missing or too large for GL. Clearing ready after a reload or unload
 * makes the next initGL build the texture again. The smooth switch rebuilds the texture directly,
 * with mipmaps, so it needs a current context when it changes.
 */
#include "sources/imagesource.h"

#include "processors/parameter.h"
#include "sources/imageparameter.h"
#include "sources/selectionbinding.h"
#include "sources/sourcesfactory.h"
#include "history.h"
#include "utils/openfiledialog.h"
#include "sources/sourcerecord.h"
#include "utils/timecode.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#ifndef GL_GENERATE_MIPMAP
// Defined here for GL headers that do not declare these enums.
#define GL_GENERATE_MIPMAP 0x8191
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8_REV
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#endif

namespace {

constexpr quint32 VersionWithDuration = 0x20003;
// Decoding is bounded here; the texture size is checked against the context.
constexpr int MaxImageSide = 32768;

} // namespace

ImageSource::ImageSource(WorkContext *context, const QString &path)
    : AreaSource(context, path, QString())
{
    m_imageParameter = new ImageParameter();
    // Loaded before the connection below, so this first load does not trigger imageChanged.
    m_imageParameter->loadImage(path);
    connect(m_imageParameter, &Parameter::valueChange, this, &ImageSource::imageChanged);
    connect(m_imageParameter, &ImageParameter::deleteImage, this, &ImageSource::deleteImage);
    connect(m_imageParameter, &ImageParameter::changeImage, this, &ImageSource::changeImage);
    m_smooth = new Parameter(QStringLiteral("Smooth"), Parameter::TYPE_BOOL, true, false, nullptr);
    connect(m_smooth, &Parameter::valueChange, this, &ImageSource::createGLResources);
}

ImageSource::~ImageSource()
{
    // The canvas context is made current so the texture is deleted in its own context. unload's
    // second deleteTexture call then does nothing.
    workContext()->toCanvasGLContext();
    deleteTexture();
    unload();
    delete m_imageParameter;
    delete m_smooth;
}

int ImageSource::type() const
{
    return IMAGE;
}

void ImageSource::readImage()
{
    m_image = ImageParameter::readPicture(m_imageParameter->path(), MaxImageSide);
    setFrameSize(m_image.size());
}

void ImageSource::load()
{
    clearGhostMark();
    qDebug() << "Load image: " << path();
    const QSize shown = m_image.size();
    // This reads the file named by the source key, while readImage reads the parameter's path.
    m_image = ImageParameter::readPicture(path(), MaxImageSide);
    setFrameSize(m_image.size());
    if (!m_image.isNull())
        makeThumbnail(m_image);
    // A project opened again loads the sources it holds once more: a picture
    // whose file went meanwhile, or came back, shows as it is read now.
    if (m_image.size() != shown)
        ready = false;
}

bool ImageSource::isLoaded()
{
    return !m_image.isNull();
}

void ImageSource::unload()
{
    AreaSource::unload();
    m_image = QImage();
    deleteTexture();
    // A cleared ready flag makes the next initGL rebuild the texture.
    ready = false;
}

void ImageSource::deleteTexture()
{
    if (!m_texture)
        return;
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glDeleteTextures(1, &m_texture);
    m_texture = 0;
    textures[0] = textures[1] = 0;
}

void ImageSource::initGL(QOpenGLContext *context)
{
    // Without a context, ready keeps its value, so the texture is attempted again at a later
    // initGL.
    if (!context)
        return;
    workContext()->toCanvasGLContext();
    createGLResources();
    ready = true;
    workContext()->updateCanvas();
}

void ImageSource::createGLResources()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context) {
        qWarning() << "Image source" << path() << "has no GL context for its texture";
        return;
    }
    QOpenGLFunctions *gl = context->functions();
    GLint maxSide = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);

    // GL rows run bottom-up: the file's first row becomes the texture's last.
    QImage rows = m_image;
    // The maximum texture size depends on the context, so the check happens here rather than at
    // decode time.
    if (rows.width() > maxSide || rows.height() > maxSide) {
        qWarning() << "Image" << path() << "of" << rows.size() << "exceeds the GL maximum texture size" << maxSide
                   << "; shown as an empty picture";
        rows = QImage();
    }
    // An image that failed shows transparent, never undefined texels.
    if (rows.isNull())
        rows = ImageParameter::emptyPicture();
    // Premultiplied RGBA8888 with mirrored rows puts the file's top row at texture coordinate t =
    // 1.
    rows = rows.convertToFormat(QImage::Format_RGBA8888_Premultiplied).mirrored();

    // The old texture is freed only after the new picture is prepared, just before the new name is
    // generated.
    deleteTexture();
    qDebug() << "init image texture:" << m_image.size();

    const bool smooth = m_smooth->toBool();
    gl->glEnable(GL_TEXTURE_2D);
    gl->glGenTextures(1, &m_texture);
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, smooth ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Set before glTexImage2D, so the upload builds the mipmaps that the mipmapped minifying
    // filter needs.
    if (smooth)
        gl->glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    uploadOnSwap = false;
    m_textureTarget = GL_TEXTURE_2D;
    textures[0] = textures[1] = m_texture;

    // Four-byte pixels keep every row four-byte aligned, so this alignment matches the image's
    // rows.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rows.width(), rows.height(), 0, GL_RGBA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, rows.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDisable(GL_TEXTURE_2D);
}

void ImageSource::imageChanged()
{
    readImage();
    // Only the picture is reread; the texture is rebuilt at the next initGL.
    ready = false;
}

void ImageSource::changeImage()
{
    const QString file = askImageFile(workContext()->mainWindow);
    if (file.isEmpty())
        return;
    // Even choosing the same file takes the picture off the playlist; only a different file adds a
    // new source, without replacing.
    detachSelectionFromPlaylist();
    if (file != m_imageParameter->path())
        addImageSource(file, workContext(), false);
}

void ImageSource::deleteImage()
{
    detachSelectionFromPlaylist();
    // Records a history state after the picture has been taken off.
    HistoryStack::demandState();
    workContext()->toolsFocusChanged();
    workContext()->updateCanvas();
}

QString ImageSource::displayName()
{
    return QFileInfo(m_imageParameter->path()).fileName();
}

QString ImageSource::info()
{
    const QString size = QStringLiteral("%1 x %2").arg(m_image.width()).arg(m_image.height());
    const qint64 micro = duration();
    // With no duration the size still lands on the second line, after an empty first line.
    if (micro <= 0)
        return QStringLiteral("\n") + size;
    return QStringLiteral("Duration: ") + timeCode(micro) + QLatin1Char('\n') + size;
}

QList<Parameter *> ImageSource::parameters()
{
    return {m_imageParameter, m_smooth, durationParam, fadeIn, fadeOut};
}

void ImageSource::save(QDataStream &stream)
{
    // This order differs from parameters(), and restore reads the same four in this order.
    for (Parameter *p : {durationParam, fadeIn, fadeOut, m_smooth})
        p->save(stream);
}

void ImageSource::restore(QDataStream &stream, quint32 version)
{
    QList<Parameter *> record;
    // An older stream holds nothing; exactly the duration version holds only the duration; later
    // versions add the fades and smooth.
    if (version >= VersionWithDuration)
        record << durationParam;
    if (version > VersionWithDuration)
        record << fadeIn << fadeOut << m_smooth;
    restoreParameterValues(stream, version, record);
}

AreaSource *addImageSource(const QString &file, WorkContext *context, bool replace)
{
    if (!context->sources) {
        qWarning() << "No sources factory to add the image" << file << "to";
        return nullptr;
    }
    // The file path is the source key.
    AreaSource *source = context->sources->createAndLoad(AreaSource::IMAGE, file, QVariant());
    return assignSourceToSelection(context, source, replace);
}

AreaSource *openImageSource(WorkContext *context, bool replace)
{
    const QString file = askImageFile(context->mainWindow);
    if (file.isEmpty())
        return nullptr;
    return addImageSource(file, context, replace);
}

QString askImageFile(QWidget *parent, const QString &folder, const QString &filter)
{
    // The default filter is used only when the caller passes an empty filter.
    return askExistingFile(parent, ImageSource::tr("Open image file..."), folder,
                           filter.isEmpty() ? QStringLiteral("Images files (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.gif);;"
                                                             "All files(*.*)")
                                            : filter);
}
