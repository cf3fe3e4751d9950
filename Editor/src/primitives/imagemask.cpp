/*
 * Turns a picture file into a mask. From each pixel, the chosen channel (alpha, red, green, blue
 * or brightness), optionally inverted, becomes the alpha byte of an RGBA buffer. That buffer is
 * kept for the agent packet and uploaded as a texture when the canvas context is current. Changing
 * the channel or the invert flag reloads the picture from disk. A missing, unreadable or oversized
 * file keeps the previous picture, pixels and texture. takeChanged reports new pixels once and
 * then clears the flag.
 */
#include "primitives/imagemask.h"

#include "baserender.h"
#include "primitives/formatversion.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/imageconversion.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtEndian>

#include <algorithm>

namespace {

// Only the first label changes, so the list has five entries either way.
QStringList channelItems(bool alphaExists)
{
    return {alphaExists ? QStringLiteral("Alpha") : QStringLiteral("Alpha(not exist)"), QStringLiteral("Red"),
            QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Brightness")};
}

} // namespace

ImageMask::ImageMask(WorkContext *context, const QString &name)
    : MaskBase(context)
    , fileName(new Parameter(QStringLiteral("File name"), Parameter::TYPE_FILE, false, name, nullptr))
    , useChannel(new SelectorParameter(QStringLiteral("Use channel"), true, Alpha, channelItems(true),
                                       [this](const QVariant &) {
                                           loadImage();
                                           emit changed();
                                       }))
{
    maskType = ImageMaskType;
    // Inverting reloads the file, so the stored pixels and the texture are rebuilt with the new
    // setting.
    connect(invert, &Parameter::valueChange, this, &ImageMask::loadImage);
    // With an empty name nothing is loaded, and the mask has no picture until a file is set.
    if (!name.isEmpty())
        loadImage();
}

ImageMask::~ImageMask()
{
    delete fileName;
    delete useChannel;
    deleteTexture();
}

QSize ImageMask::maskSize() const
{
    return m_image.size();
}

quint32 ImageMask::textureId() const
{
    return m_glTexture;
}

QList<Parameter *> ImageMask::parameters()
{
    QList<Parameter *> list{fileName};
    list << MaskBase::parameters() << useChannel;
    return list;
}

// draw does nothing until a texture and a non-empty picture exist.
void ImageMask::draw(BaseRender *, MapPrimitive *, MapPrimitive *)
{
    // A mask without a picture has no placement worth drawing.
    if (m_glTexture == 0 || m_image.width() <= 0 || m_image.height() <= 0)
        return;
    BaseRender::drawImageMask(renderRecord());
}

void ImageMask::save(QDataStream &stream)
{
    MaskBase::save(stream);
    fileName->save(stream);
    useChannel->save(stream);
}

void ImageMask::load(QDataStream &stream, quint32 version)
{
    // From PrimitiveMasks on, the shared mask part comes first and then the two own values. Older
    // records hold every value in one fixed sequence.
    if (version >= FormatVersion::PrimitiveMasks) {
        MaskBase::load(stream, version);
        if (stream.status() != QDataStream::Ok)
            return;
        fileName->restore(stream, version);
        useChannel->restore(stream, version);
    } else {
        // The older layout holds the values one after another, unframed.
        for (Parameter *parameter : {fileName, moveX, moveY, scaleX, scaleY, rotate, invert, saveAspectRatio,
                                     static_cast<Parameter *>(useChannel), offset, contrast, threshold})
            parameter->restore(stream, version);
        // Old records lack these three states, so they take fixed values.
        fillTarget = false;
        active = true;
        inputSide = false;
    }
    // The picture is loaded only after a complete read.
    if (stream.status() == QDataStream::Ok)
        loadImage();
}

QByteArray ImageMask::maskData() const
{
    return m_pixels;
}

bool ImageMask::takeChanged()
{
    const bool was = m_pixelsChanged;
    m_pixelsChanged = false;
    return was;
}

// The key depends only on the file name, not on the channel or the invert flag.
uint ImageMask::contentKey() const
{
    return SourcesFactory::keyHash(fileName->toString());
}

// pixel is ARGB32, with alpha in the top byte. For brightness, pure red 255 gives 299 * 255 / 1000
// = 76, and white gives 255.
quint32 ImageMask::channelValue(quint32 pixel, int channel)
{
    const quint32 r = (pixel >> 16) & 0xFF;
    const quint32 g = (pixel >> 8) & 0xFF;
    const quint32 b = pixel & 0xFF;
    switch (channel) {
    case Alpha:
        return pixel >> 24;
    case Red:
        return r;
    case Green:
        return g;
    case Blue:
        return b;
    default:
        return (299 * r + 587 * g + 114 * b) / 1000;
    }
}

void ImageMask::loadImage()
{
    const QString path = fileName->toString();
    const QFileInfo file(path);
    // Paths that name nothing, or name something other than a regular file, leave the picture as
    // it is but still update the transform.
    if (!file.isFile()) {
        if (file.exists())
            qWarning() << "Image mask file" << path << "is not a regular file; the mask keeps its picture";
        updateTransform();
        return;
    }
    // The canvas context is made current first, so that deleting the old texture and uploading the
    // new one happen in its share group.
    if (MaskBase::context())
        MaskBase::context()->toCanvasGLContext();

    QImage picture;
    if (!readPicture(path, &picture)) {
        updateTransform();
        return;
    }
    const int channel = useChannel->toInt();
    // An out-of-range channel is switched to brightness, and this call stops without reading the
    // picture.
    if (channel < Alpha || channel >= ChannelCount) {
        qWarning() << "Image mask channel" << channel << "does not exist; brightness is used";
        useChannel->setValue(int(Brightness));
        return;
    }
    // Alpha requested from a picture without alpha is switched to brightness in the same way.
    if (channel == Alpha && !picture.hasAlphaChannel()) {
        useChannel->setValue(int(Brightness));
        return;
    }
    useChannel->items = channelItems(picture.hasAlphaChannel());

    // mirrored() flips the rows vertically, so row 0 becomes the bottom row, which is where GL
    // textures start.
    m_image = ImageConversion::converted(picture, QImage::Format_ARGB32).mirrored();
    fillPixels(m_image, channel);
    uploadTexture();
    m_pixelsChanged = true;
    updateTransform();
}

int ImageMask::largestSide() const
{
    const WorkContext *work = MaskBase::context();
    const int gl = work ? work->maxTextureSize : 0;
    // With a GL limit of 8192, the result is the smaller of 8192 and MaxTargetSide. Without a
    // known limit, it is MaxTargetSide alone.
    return gl > 0 ? std::min(gl, Project::MaxTargetSide) : Project::MaxTargetSide;
}

bool ImageMask::readPicture(const QString &path, QImage *picture) const
{
    QImageReader reader(path);
    // The content tells the format, whatever the file's name says.
    reader.setDecideFormatFromContent(true);
    const int largest = largestSide();
    // The announced size may be unknown (invalid) for some formats and then passes this check.
    // That is why the size is checked again after reading.
    const QSize announced = reader.size();
    if (announced.width() > largest || announced.height() > largest) {
        qWarning() << "Image mask file" << path << "of" << announced << "is larger than the" << largest
                   << "pixels a side a texture can hold; the mask keeps its picture";
        return false;
    }
    QImage read = reader.read();
    if (read.isNull()) {
        qWarning() << "Image mask file" << path << "cannot be read:" << reader.errorString()
                   << "; the mask keeps its picture";
        return false;
    }
    if (read.width() > largest || read.height() > largest) {
        qWarning() << "Image mask file" << path << "of" << read.size() << "is larger than the" << largest
                   << "pixels a side a texture can hold; the mask keeps its picture";
        return false;
    }
    *picture = read;
    return true;
}

void ImageMask::fillPixels(const QImage &picture, int channel)
{
    const int width = picture.width();
    const int height = picture.height();
    // Four bytes per pixel, so a 100 x 50 picture takes 20000 bytes.
    m_pixels.resize(width * height * 4);
    auto *out = reinterpret_cast<quint32 *>(m_pixels.data());
    const bool inverted = invert->toBool();
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(picture.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // Inversion maps 200 to 55 and 0 to 255.
            quint32 v = channelValue(row[x], channel);
            if (inverted)
                v = 255 - v;
            // Bytes 0, 0, 0, v: RGBA with the value in A.
            *out++ = qToLittleEndian(v << 24);
        }
    }
}

bool ImageMask::canvasContextCurrent() const
{
    const WorkContext *work = MaskBase::context();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    QOpenGLContext *canvas = work ? work->canvasContext : nullptr;
    // True only when some context is current and it either is the canvas context or shares with
    // it.
    return current && canvas && (current == canvas || QOpenGLContext::areSharing(current, canvas));
}

void ImageMask::uploadTexture()
{
    // Any earlier texture is released before a new one is made.
    deleteTexture();
    // Without the canvas's share group (a headless load, a trial read) the
    // mask keeps its pixels for the agent packet and has no texture.
    if (!canvasContextCurrent())
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLFunctions *gl = context->functions();
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Each pixel is 4 bytes, so every row is already 4-byte aligned.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_image.width(), m_image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     m_pixels.constData());
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps the texture edges from wrapping around.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_glTexture = texture;
    // The owning context is remembered so that deleteTexture can tell whether the name is valid
    // where it runs.
    m_textureContext = context;
}

void ImageMask::deleteTexture()
{
    if (m_glTexture == 0)
        return;
    if (MaskBase::context())
        MaskBase::context()->toCanvasGLContext();
    QOpenGLContext *current = QOpenGLContext::currentContext();
    QOpenGLContext *owner = m_textureContext.data();
    // A texture name means something only in its own share group.
    if (current && owner && (current == owner || QOpenGLContext::areSharing(current, owner))) {
        const GLuint texture = m_glTexture;
        current->functions()->glDeleteTextures(1, &texture);
    }
    // The mask forgets the texture either way, so a later upload starts from no texture.
    m_glTexture = 0;
    m_textureContext.clear();
}
