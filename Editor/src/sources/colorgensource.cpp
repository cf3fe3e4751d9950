/*
 * Produces a solid colour or a two-colour linear, radial or conical gradient as a source's
 * picture, drawn into two framebuffer objects that act as its front and back textures. The
 * framebuffers exist only once initGL has run with a current canvas context, and they are rebuilt
 * whenever the target size changes or the gradient switch flips, since a solid colour uses a small
 * buffer and a gradient uses the frame size. Every other parameter change repaints the back
 * buffer, refreshes the preview pixmap and marks a new frame under the mutex. Saving writes every
 * parameter in parameters() order, and restore reads the subset that the stream's version held.
 */
#include "sources/colorgensource.h"

#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/mediamanagerform.h"
#include "sources/selectionbinding.h"
#include "sources/sourcerecord.h"
#include "sources/sourcesfactory.h"
#include "utils/imageconversion.h"
#include "utils/workcontext.h"

#include <QConicalGradient>
#include <QDebug>
#include <QLineF>
#include <QLinearGradient>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QRadialGradient>
#include <QUuid>

#include <cmath>

namespace {

// Side of the square preview pixmap that each drawing scales its framebuffer image down to.
constexpr int PreviewSide = 92;
// A solid colour is the same in every texel: a small buffer shows it.
constexpr int SolidSide = 16;
// A gradient frame wider than this is drawn at half width and half height.
constexpr int MaxGradientWidth = 4096;
// First stream version that carries the duration; later versions also carry the fades.
constexpr quint32 VersionWithDuration = 0x20003;

// A real parameter whose OSC key is not the one derived from its name.
class KeyedParameter : public Parameter
{
public:
    KeyedParameter(const QString &name, const QString &oscKey, double value, Callback onChange)
        : Parameter(name, TYPE_DOUBLE, true, value, std::move(onChange))
    {
        // Set after the base constructor, so it replaces the key that the base derived from the
        // name.
        m_oscKey = oscKey;
    }
};

// Values read from a file may lie outside the parameters' range 0 to 1.
double unitValue(const Parameter *parameter)
{
    return qBound(0.0, parameter->toDouble(), 1.0);
}

} // namespace

ColorGenSource::ColorGenSource(WorkContext *context, const QString &key)
    : AreaSource(context, key, QString())
{
    // Without a project the frame size stays as AreaSource left it until followTargetSize sets it.
    if (context->project)
        setFrameSize(context->project->targetSize);
    createParameters();
}

ColorGenSource::~ColorGenSource()
{
    // The second framebuffer is created together with the first, so testing the first one covers
    // both. The canvas context is made current so the GL objects are freed in the context that
    // owns them.
    if (framebuffers[0]) {
        workContext()->toCanvasGLContext();
        delete framebuffers[0];
        delete framebuffers[1];
    }
    // Only the parameters created here are deleted; the duration and fade parameters are not in
    // this list.
    qDeleteAll(ownParameters());
}

void ColorGenSource::createParameters()
{
    // Every parameter except the gradient switch repaints with the buffers as they are.
    const auto onChange = [this](const QVariant &) { parameterChanged(false); };
    const auto real = [&onChange](const QString &name, double value) {
        return new Parameter(name, Parameter::TYPE_DOUBLE, true, value, onChange);
    };
    hue = real(QStringLiteral("Hue"), 0.0);
    hue->groupStart = true;
    hue->groupCaption = QStringLiteral("Color source");
    saturation = real(QStringLiteral("Saturation"), 0.0);
    brightness = real(QStringLiteral("Brightness"), 0.0);
    alpha = real(QStringLiteral("Alpha"), 1.0);
    // Flipping the gradient changes the buffer size, so its callback asks for a rebuild instead of
    // a plain repaint.
    gradient = new Parameter(QStringLiteral("Gradient"), Parameter::TYPE_BOOL, true, false,
                             [this](const QVariant &) { parameterChanged(true); });
    gradientType = new SelectorParameter(QStringLiteral("Gradient type"), true, 0,
                                         {QStringLiteral("Linear"), QStringLiteral("Radial"), QStringLiteral("Conical")},
                                         onChange);
    // Read as a rotation for linear and conical gradients and as a radius scale for radial ones;
    // see paintPicture.
    angleRadius = new KeyedParameter(QStringLiteral("Angle/Radius"), QStringLiteral("gradientparam"), 0.5, onChange);
    hue2 = real(QStringLiteral("Hue 2"), 0.0);
    saturation2 = real(QStringLiteral("Saturation 2"), 0.0);
    brightness2 = real(QStringLiteral("Brightness 2"), 0.0);
    alpha2 = real(QStringLiteral("Alpha 2"), 1.0);
}

QList<Parameter *> ColorGenSource::ownParameters() const
{
    // This order is the stream order for save and restore, so it must not change without a version
    // check.
    return {hue, saturation, brightness, alpha, gradient, gradientType, angleRadius,
            hue2, saturation2, brightness2, alpha2};
}

int ColorGenSource::type() const
{
    return COLOR_GEN;
}

QString ColorGenSource::displayName()
{
    return QStringLiteral("Solid color/Gradient");
}

QList<Parameter *> ColorGenSource::parameters()
{
    // The shared duration and fades follow the own parameters; restore relies on this order.
    return ownParameters() << durationParam << fadeIn << fadeOut;
}

QColor ColorGenSource::firstColor() const
{
    return QColor::fromHslF(unitValue(hue), unitValue(saturation), unitValue(brightness), unitValue(alpha));
}

QColor ColorGenSource::secondColor() const
{
    return QColor::fromHslF(unitValue(hue2), unitValue(saturation2), unitValue(brightness2), unitValue(alpha2));
}

// Named from the parameters, which the last drawing used, so the text is
// right also before the first drawing.
QString ColorGenSource::info()
{
    if (gradient->toBool())
        return firstColor().name() + QStringLiteral(" - ") + secondColor().name();
    return firstColor().name();
}

QPixmap *ColorGenSource::preview()
{
    return &colorPreview;
}

QSize ColorGenSource::framebufferSize() const
{
    return framebuffers[0] ? framebuffers[0]->size() : QSize();
}

void ColorGenSource::initGL(QOpenGLContext *context)
{
    glContext = context;
    followTargetSize();
    // ready is set even when makeFramebuffers found no current context and left the buffers null.
    ready = true;
    Project *project = workContext()->project;
    // The connection guard keeps a repeated initGL from connecting the size signal twice.
    if (project && !m_targetSizeConnection)
        m_targetSizeConnection = connect(project, &Project::targetSizeChanged, this, &ColorGenSource::followTargetSize);
}

void ColorGenSource::followTargetSize()
{
    if (workContext()->project)
        setFrameSize(workContext()->project->targetSize);
    makeFramebuffers();
}

void ColorGenSource::parameterChanged(bool gradientSwitched)
{
    // The rebuild itself happens in drawFramebuffer, which checks rebuildPending first.
    if (gradientSwitched)
        rebuildPending = true;
    // Before initGL there is nothing to draw into; the first makeFramebuffers paints the current
    // values.
    if (framebuffers[0])
        drawFramebuffer();
}

void ColorGenSource::makeFramebuffers()
{
    // Cleared first, because drawFramebuffer would otherwise call back into this method and
    // recurse.
    rebuildPending = false;
    workContext()->toCanvasGLContext();
    delete framebuffers[0];
    delete framebuffers[1];
    framebuffers[0] = framebuffers[1] = nullptr;
    // With no context both buffers stay null, so later drawFramebuffer calls return at once until
    // a rebuild succeeds.
    if (!QOpenGLContext::currentContext()) {
        qWarning() << "Colour source" << key() << "has no GL context for its framebuffers";
        return;
    }

    QSize size(SolidSide, SolidSide);
    if (gradient->toBool() && !m_frameSize.isEmpty()) {
        size = m_frameSize;
        // For example, a 5000 x 2000 frame gives 2500 x 1000 buffers; only the width is compared
        // with the limit.
        if (size.width() > MaxGradientWidth)
            size = QSize(qRound(size.width() / 2.0), qRound(size.height() / 2.0));
    }
    framebuffers[0] = new QOpenGLFramebufferObject(size, GL_TEXTURE_2D);
    framebuffers[1] = new QOpenGLFramebufferObject(size, GL_TEXTURE_2D);
    textures[0] = framebuffers[0]->texture();
    // If the second texture name is 0, both entries name the first texture.
    textures[1] = framebuffers[1]->texture() ? framebuffers[1]->texture() : framebuffers[0]->texture();
    uploadOnSwap = false;
    m_textureTarget = GL_TEXTURE_2D;

    // Both buffers are painted, so either one is valid whichever of them is shown first.
    drawFramebuffer(0);
    drawFramebuffer(1);
    workContext()->updateCanvas();
}

void ColorGenSource::drawFramebuffer(int index)
{
    // Callbacks fired while restoring are held back here; restore draws once at the end.
    if (restoring || !framebuffers[0])
        return;
    workContext()->toCanvasGLContext();
    if (rebuildPending) {
        // makeFramebuffers paints both new buffers itself, so nothing is left to do here.
        makeFramebuffers();
        return;
    }
    if (index < 0) {
        // Commit a pending frame first, so the back buffer is free to draw.
        swapFrame();
        // Per the header, bufferIndex after the swap is the back buffer.
        index = bufferIndex;
    }
    QOpenGLFramebufferObject *framebuffer = framebuffers[index];
    {
        // The mutex keeps swapFrame from exchanging buffers while one is being painted and marked
        // as new.
        QMutexLocker lock(&mutex);
        paintPicture(framebuffer);
        colorPreview = ImageConversion::toPixmap(
            framebuffer->toImage().scaled(PreviewSide, PreviewSide, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        markNewFrame();
    }
    workContext()->updateCanvas();
    // The media manager's preview is refreshed only for a source that is in a playlist.
    if (playlist() && workContext()->mediaManager)
        workContext()->mediaManager->refreshSourcePreview(this);
}

void ColorGenSource::paintPicture(QOpenGLFramebufferObject *framebuffer)
{
    // color1 and color2 keep the colours of the last drawing.
    color1 = firstColor();
    const int w = framebuffer->width();
    const int h = framebuffer->height();

    framebuffer->bind();
    QOpenGLPaintDevice device(framebuffer->size());
    QPainter painter(&device);
    // Source mode writes the colour's alpha as it is, instead of blending over the old buffer
    // contents.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!gradient->toBool()) {
        painter.fillRect(QRect(0, 0, w, h), color1);
    } else {
        color2 = secondColor();
        const int cx = w / 2;
        const int cy = h / 2;
        const double a = unitValue(angleRadius);
        // The line runs from the centre towards the corner, so its length is half the diagonal.
        // setAngle keeps that length and only turns it: a = 0.5 points at 0 degrees, and a = 0 or
        // 1 points at -180 or 180 degrees.
        QLineF line(cx, cy, w, h);
        line.setAngle((a - 0.5) * 360.0);

        QGradient fill;
        switch (gradientType->toInt()) {
        case 1:
            // The radius is half the diagonal times 2a. For example, 200 x 100 with a = 0.5 gives
            // sqrt(100*100 + 50*50) = about 111.8, which just reaches the corners; a = 0 gives
            // radius 0.
            fill = QRadialGradient(QPointF(cx, cy), std::sqrt(double(cx) * cx + double(cy) * cy) * 2.0 * a);
            break;
        case 2:
            // The conical sweep starts at the same angle that the linear case uses.
            fill = QConicalGradient(QPointF(cx, cy), line.angle());
            break;
        default: {
            // Selector value 0, or any value other than 1 and 2, gives a linear gradient from the
            // rotated line's end through the centre to the point opposite it, turned by 180
            // degrees. The first colour lies at the start.
            const QPointF start = line.p2();
            line.setAngle(line.angle() + 180.0);
            fill = QLinearGradient(start, line.p2());
            break;
        }
        }
        fill.setColorAt(0.0, color1);
        fill.setColorAt(1.0, color2);
        painter.setPen(Qt::NoPen);
        painter.fillRect(QRect(0, 0, w, h), QBrush(fill));
    }
    painter.end();
    framebuffer->release();
}

void ColorGenSource::save(QDataStream &stream)
{
    // Writes the eleven own parameters, then the duration, fade-in and fade-out.
    for (Parameter *p : parameters())
        p->save(stream);
}

void ColorGenSource::restore(QDataStream &stream, quint32 version)
{
    QList<Parameter *> record = ownParameters();
    // Before the duration version, only the own parameters were stored; exactly that version adds
    // the duration.
    if (version >= VersionWithDuration) {
        record << durationParam;
        // The format that brought the duration had no fades yet.
        if (version != VersionWithDuration)
            record << fadeIn << fadeOut;
    }
    // A gradient switch read here still sets rebuildPending through its callback, so the single
    // draw below rebuilds the buffers at the right size.
    restoring = true;
    restoreParameterValues(stream, version, record);
    restoring = false;
    if (framebuffers[0])
        drawFramebuffer();
}

AreaSource *addColorSource(WorkContext *context, bool replace)
{
    if (!context->sources) {
        qWarning() << "No sources factory to add a colour source to";
        return nullptr;
    }
    AreaSource *source =
        context->sources->createAndLoad(AreaSource::COLOR_GEN, QUuid::createUuid().toString(), QVariant());
    return assignSourceToSelection(context, source, replace);
}
