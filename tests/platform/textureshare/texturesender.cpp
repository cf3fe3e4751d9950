// A second program for the texture-sharing tests: it publishes frames of
// known colours as a real sender process does, from a GL texture of its own,
// and reads the frames of other senders as a real receiver does.
//
//   texturesender NAMESPACE NAME WIDTH HEIGHT
//
// Commands on standard input, one a line; each sends one frame and answers
// "sent N" (N counts the frames) or "failed":
//   fill RRGGBB            the whole frame in one colour
//   split RRGGBB RRGGBB    the top half in the first colour, the bottom half
//                          in the second
//   size WIDTH HEIGHT      later frames have this size (answers "ok")
//   peek SENDER            receives the named sender's frame into a texture
//                          and answers "frame W H TOPLEFT BOTTOMRIGHT" (the
//                          corner colours as RRGGBB, the picture's top first)
//                          or "none"
//   save SENDER PATH       receives the named sender's frame and writes it
//                          to PATH as PNG; answers "saved", "failed" or "none"
//   quit
// "ready" is written once the sender is announced.

#include "textureshare/texturesharereceiver.h"
#include "textureshare/texturesharesender.h"
#include "textureshare/textureshareregistry.h"
#include "utils/imageconversion.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void answer(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QColor colourOf(const QString &hex)
{
    return QColor(QLatin1Char('#') + hex);
}

// A texture of the picture, the GL way up (the picture's top row at t = 1).
GLuint makeTexture(const QImage &picture)
{
    const QImage rows = ImageConversion::converted(picture, QImage::Format_RGBA8888).mirrored();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rows.width(), rows.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rows.constBits());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The sender's current frame, read back from the texture the receiver
// filled (its first row is the picture's top); null when none was received.
QImage receive(const QString &name)
{
    TextureShareReceiver receiver;
    quint32 width = 0;
    quint32 height = 0;
    if (!receiver.initReceiver(name, width, height))
        return QImage();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const bool received = receiver.receiveTexture(name, texture, GL_TEXTURE_2D, width, height);
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    if (received) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDeleteTextures(1, &texture);
    return received ? image : QImage();
}

// The corners of the sender's current frame.
QByteArray peek(const QString &name)
{
    const QImage image = receive(name);
    if (image.isNull())
        return "none";
    const auto hex = [](const QColor &c) { return c.name().mid(1).toLatin1(); };
    return "frame " + QByteArray::number(image.width()) + ' ' + QByteArray::number(image.height()) + ' '
        + hex(image.pixelColor(0, 0)) + ' ' + hex(image.pixelColor(image.width() - 1, image.height() - 1));
}

QImage picture(QSize size, const QColor &top, const QColor &bottom)
{
    QImage image(size, QImage::Format_RGBA8888);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), size.height() / 2, top);
    painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2, bottom);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: texturesender NAMESPACE NAME WIDTH HEIGHT\n", stderr);
        return 2;
    }
    TextureShareRegistry::setNamespace(args.at(1));
    QSize size(args.at(3).toInt(), args.at(4).toInt());

    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fputs("no GL context\n", stderr);
        return 1;
    }

    TextureShareSender sender;
    if (!sender.initSender(args.at(2), quint32(size.width()), quint32(size.height()))) {
        answer("failed");
        return 1;
    }
    answer("ready");

    int frames = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString &command = words.first();
        if (command == QLatin1String("quit"))
            break;
        if (command == QLatin1String("peek") && words.size() >= 2) {
            answer(peek(QString::fromStdString(line).section(QLatin1Char(' '), 1)));
            continue;
        }
        if (command == QLatin1String("save") && words.size() >= 3) {
            // The name may hold blanks, the path (the last word) may not.
            const QString text = QString::fromStdString(line).trimmed();
            const QString name = text.mid(5, text.lastIndexOf(QLatin1Char(' ')) - 5);
            const QImage image = receive(name);
            answer(image.isNull() ? QByteArray("none")
                   : image.save(words.last(), "PNG") ? QByteArray("saved")
                                                     : QByteArray("failed"));
            continue;
        }
        if (command == QLatin1String("size") && words.size() == 3) {
            size = QSize(words.at(1).toInt(), words.at(2).toInt());
            answer("ok");
            continue;
        }
        QImage image;
        if (command == QLatin1String("fill") && words.size() == 2)
            image = picture(size, colourOf(words.at(1)), colourOf(words.at(1)));
        else if (command == QLatin1String("split") && words.size() == 3)
            image = picture(size, colourOf(words.at(1)), colourOf(words.at(2)));
        if (image.isNull()) {
            answer("failed");
            continue;
        }
        const GLuint texture = makeTexture(image);
        const bool sent = sender.sendTexture(texture, GL_TEXTURE_2D, quint32(size.width()), quint32(size.height()));
        glDeleteTextures(1, &texture);
        answer(sent ? QByteArray("sent ") + QByteArray::number(++frames) : QByteArray("failed"));
    }
    sender.releaseSender();
    return 0;
}
