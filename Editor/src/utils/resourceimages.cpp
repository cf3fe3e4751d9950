/*
 * Opens the file itself and reads it only with the image plug-in that its lowercase suffix names,
 * with format detection off. A file that cannot be opened or read gives a null image, and an icon
 * is built only from a pixmap that is not null.
 */
#include "resourceimages.h"

#include "imageconversion.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

QImage resourceImage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QPixmap resourcePixmap(const QString &path)
{
    return ImageConversion::toPixmap(resourceImage(path));
}

QIcon resourceIcon(const QString &path)
{
    const QPixmap pixmap = resourcePixmap(path);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}
