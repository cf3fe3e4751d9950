#pragma once

#include "processors/parameter.h"

#include <QImage>
#include <QPixmap>
#include <QString>

// The "Image file" parameter of an image source: the file's path and a
// thumbnail for its editor. The path is the source's key, which the sources
// factory saves, so the parameter writes nothing of its own.
class ImageParameter : public Parameter
{
    Q_OBJECT

public:
    static constexpr int ThumbnailWidth = 196;
    static constexpr int ThumbnailHeight = 151;

    ImageParameter();

    void saveTo(RecordWriter &out) override;
    void restore(QDataStream &stream, quint32 version) override;
    IParameterWidget *createWidget(QWidget *view) override;

    // Reads the picture and its thumbnail; a file that cannot be read gives
    // a transparent 1 x 1 picture. The same path again changes nothing.
    void loadImage(const QString &path);

    const QString &path() const { return m_path; }
    const QImage &picture() const { return m_picture; }
    const QPixmap &thumbnail() const { return m_thumbnail; }

    // A transparent 1 x 1 picture, shown in place of one that failed.
    static QImage emptyPicture();
    // Reads an image file (format from the file), refusing with a logged
    // message images whose sides exceed maxSide; null when unreadable.
    static QImage readPicture(const QString &path, int maxSide);

signals:
    void deleteImage();
    void changeImage();

private:
    QString m_path;
    QImage m_picture;
    QPixmap m_thumbnail;
};
