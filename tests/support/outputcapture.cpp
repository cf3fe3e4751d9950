/*
 * Gets pictures for output tests by grabbing a window from the screen, by running the master
 * render into a fresh framebuffer, or by reading an existing framebuffer. Each is converted to
 * RGB32, so comparisons see one format. GL reads hold the context's glMutex and make the canvas
 * context current first. showsStretched checks a picture against a reference scaled to its size;
 * quadrantsPicture and showQuadrants set up a project whose output is such a reference.
 */
#include "outputcapture.h"

#include "masterrender.h"
#include "primitives/area.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "utils/imageconversion.h"
#include "utils/workcontext.h"

#include <QMutexLocker>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdlib>

namespace orbeltest {

QImage grabWindow(QWindow *window, int rows)
{
    // A null window, or one not on a screen, gives a null image.
    if (!window || !window->screen())
        return QImage();
    return ImageConversion::converted(
        window->screen()
            ->grabWindow(window->winId(), 0, 0, window->width(), rows < 0 ? window->height() : rows)
            .toImage(),
        QImage::Format_RGB32);
}

QImage masterRenderPicture(WorkContext *context, int flags)
{
    // The lock is held through rendering and reading back, until the function returns.
    QMutexLocker lock(context->glMutex);
    context->toCanvasGLContext();
    const QSize size = context->project->targetSize;
    // Sized to the project's target size, with no depth or stencil attachment.
    QOpenGLFramebufferObject target(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
    target.bind();
    context->masterRender->render(size, target.handle(), flags);
    target.release();
    return ImageConversion::converted(target.toImage(), QImage::Format_RGB32);
}

QImage framebufferPicture(WorkContext *context, QOpenGLFramebufferObject *framebuffer)
{
    if (!framebuffer)
        return QImage();
    QMutexLocker lock(context->glMutex);
    context->toCanvasGLContext();
    return ImageConversion::converted(framebuffer->toImage(), QImage::Format_RGB32);
}

bool showsStretched(const QImage &picture, const QImage &reference, int tolerance, QString *why, int skipTopRows)
{
    if (picture.isNull() || reference.isNull()) {
        *why = QStringLiteral("no picture");
        return false;
    }
    // i and j run from 1 to 22, so 22 x 22 points are checked and the edges are left out: at width
    // 64, x goes from 2 to 61.
    constexpr int Steps = 23;
    for (int j = 1; j < Steps; ++j) {
        for (int i = 1; i < Steps; ++i) {
            const int x = picture.width() * i / Steps;
            const int y = picture.height() * j / Steps;
            if (y < skipTopRows)
                continue;
            const QColor shown = picture.pixelColor(x, y);
            // Maps by proportion into the reference: x = 27 in a 640-wide picture reads x = 2 of a
            // 64-wide reference.
            const QColor wanted = reference.pixelColor(x * reference.width() / picture.width(),
                                                       y * reference.height() / picture.height());
            // Any single channel beyond the tolerance fails, and only the first failing point is
            // reported.
            if (std::abs(shown.red() - wanted.red()) > tolerance || std::abs(shown.green() - wanted.green()) > tolerance
                || std::abs(shown.blue() - wanted.blue()) > tolerance) {
                *why = QStringLiteral("at (%1, %2) shown %3, master render %4")
                           .arg(x)
                           .arg(y)
                           .arg(shown.name(), wanted.name());
                return false;
            }
        }
    }
    return true;
}

QImage quadrantsPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // Halves round down and the right and bottom parts take the rest, so odd sizes are covered:
    // width 65 splits 32 and 33.
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, QColor(220, 40, 40));
    painter.fillRect(w, 0, size.width() - w, h, QColor(40, 200, 60));
    painter.fillRect(0, h, w, size.height() - h, QColor(50, 60, 210));
    painter.fillRect(w, h, size.width() - w, size.height() - h, QColor(230, 220, 50));
    return image;
}

bool showQuadrants(WorkContext *context, const QString &path)
{
    // The picture is saved first, because the slice's source is loaded from the file as an image.
    if (!quadrantsPicture(QSize(64, 48)).save(path, "PNG"))
        return false;
    Project *project = context->project;
    auto *slice = qobject_cast<Area *>(project->slices(true).value(0));
    AreaSource *source = context->sources->createAndLoad(AreaSource::IMAGE, path, QVariant());
    // Fails without a first slice or a loaded source; the PNG stays written either way.
    if (!slice || !source)
        return false;
    slice->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
    slice->setSource(source);
    // The caption is switched off so that it does not cover the compared picture.
    project->showInfo = false;
    context->updateCanvas();
    return true;
}

} // namespace orbeltest
