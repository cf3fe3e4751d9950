#pragma once

#include "primitives/maskbase.h"

#include <QImage>
#include <QPointer>
#include <QString>

class QOpenGLContext;
class SelectorParameter;

// A bitmap mask whose picture is one channel of an image file (alpha, red,
// green, blue or brightness). The channel values, inverted on request, are
// kept as RGBA bytes with the value in A (rows bottom-up) for the agent
// packet and uploaded as the mask texture.
//
// A file that cannot be read leaves the mask as it was: picture, pixels,
// texture and record keep showing the last picture that did load.
class ImageMask : public MaskBase
{
    Q_OBJECT

public:
    enum Channel { Alpha = 0, Red = 1, Green = 2, Blue = 3, Brightness = 4, ChannelCount = 5 };

    ImageMask(WorkContext *context, const QString &fileName);
    ~ImageMask() override;

    QSize maskSize() const override;
    quint32 textureId() const override;
    // "File name", the base's list, "Use channel".
    QList<Parameter *> parameters() override;
    void draw(BaseRender *renderer, MapPrimitive *owner, MapPrimitive *target) override;
    // The base block, then the file name and the channel.
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, quint32 version) override;
    QByteArray maskData() const override;
    bool takeChanged() override;
    uint contentKey() const override;

    // The last picture that loaded, as 32-bit ARGB, rows bottom-up.
    const QImage &image() const { return m_image; }
    // The channel value of one 0xAARRGGBB pixel.
    static quint32 channelValue(quint32 pixel, int channel);

    Parameter *const fileName;
    SelectorParameter *const useChannel;

public slots:
    // Reads the file again and rebuilds picture, pixels and texture.
    void loadImage();

private:
    bool readPicture(const QString &path, QImage *picture) const;
    int largestSide() const;
    void fillPixels(const QImage &picture, int channel);
    void uploadTexture();
    void deleteTexture();
    bool canvasContextCurrent() const;

    QImage m_image;
    quint32 m_glTexture = 0;
    QPointer<QOpenGLContext> m_textureContext;
    bool m_pixelsChanged = false;
    QByteArray m_pixels;
};
