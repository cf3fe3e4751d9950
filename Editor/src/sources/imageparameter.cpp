/*
 * Holds an image source's file path, its decoded picture and a thumbnail for the parameter editor.
 * loadImage reads the file through readPicture, which refuses oversized images by their declared
 * and then their decoded size. After any load the picture is never null, because a failed read is
 * replaced by a transparent 1 x 1 picture.
 */
#include "sources/imageparameter.h"

#include "GUI/imageparameterwidget.h"
#include "utils/imageconversion.h"

#include <QDebug>
#include <QImageReader>

namespace {

// Bounds what a file may make us decode, whatever GL can take later.
constexpr int MaxDecodedSide = 32768;

} // namespace

ImageParameter::ImageParameter()
    : Parameter(QStringLiteral("Image file"), TYPE_CUSTOM, true, QVariant(), nullptr)
{
    groupStart = true;
    groupCaption = QStringLiteral("Image");
}

void ImageParameter::saveTo(RecordWriter &)
{
}

void ImageParameter::restore(QDataStream &, quint32)
{
}

IParameterWidget *ImageParameter::createWidget(QWidget *view)
{
    return new ImageParameterWidget(view, this);
}

QImage ImageParameter::emptyPicture()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage ImageParameter::readPicture(const QString &path, int maxSide)
{
    // The caller's limit can only lower the fixed bound, never raise it.
    maxSide = qMin(maxSide, MaxDecodedSide);
    QImageReader reader(path);
    const QSize declared = reader.size();
    // Checking the header first avoids decoding an oversized file at all. A reader that cannot
    // tell the size reports an invalid size, which passes this check and is caught after decoding.
    if (declared.width() > maxSide || declared.height() > maxSide) {
        qWarning() << "Image" << path << "of" << declared << "is larger than" << maxSide << "pixels a side; not loaded";
        return QImage();
    }
    QImage image = reader.read();
    // The header may have lied about the size.
    if (image.width() > maxSide || image.height() > maxSide) {
        qWarning() << "Image" << path << "of" << image.size() << "is larger than" << maxSide << "pixels a side; not loaded";
        return QImage();
    }
    return image;
}

void ImageParameter::loadImage(const QString &path)
{
    // Returning here also skips the change notification, so callers relying on it must pass a new
    // path.
    if (path == m_path)
        return;
    m_path = path;
    m_picture = readPicture(path, MaxDecodedSide);
    if (m_picture.isNull()) {
        qDebug() << "Image loading is failed: " << path;
        m_picture = emptyPicture();
    }
    // The thumbnail is scaled to fit 196 x 151 with its aspect ratio kept.
    m_thumbnail = ImageConversion::toPixmap(
        ImageConversion::smoothScaled(m_picture, QSize(ThumbnailWidth, ThumbnailHeight), Qt::KeepAspectRatio));
    notifyValueChange();
}
