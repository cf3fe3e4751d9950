#include "masterrender.h"

#include "canvas.h"
#include "primitives/area.h"
#include "project.h"
#include "testpatterns.h"
#include "utils/glloader.h"
#include "utils/glshader.h"
#include "utils/imageconversion.h"
#include "utils/performancecounter.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QDebug>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLTexture>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace {

// The vertex sprites of the output overlay, made once per process on first
// use and shared by the whole share group.
struct VertexSprites
{
    QOpenGLTexture *circle = nullptr;
    QOpenGLTexture *mask = nullptr;
    QOpenGLTexture *fired = nullptr;
};

const VertexSprites &vertexSprites()
{
    static VertexSprites sprites;
    if (!sprites.circle) {
        const auto load = [](const char *path) {
            const QImage picture = resourceImage(QString::fromLatin1(path));
            return new QOpenGLTexture(ImageConversion::converted(picture, QImage::Format_RGBA8888).mirrored());
        };
        sprites.circle = load(":/img/images/circle.png");
        sprites.mask = load(":/img/images/circleMask.png");
        sprites.fired = load(":/img/images/circleFired.png");
    }
    return sprites;
}

// The pattern image as a texture whose row t = 1 is the image's top row.
// Uploaded here rather than through Qt's image texture cache: the cache
// keeps a deleted texture's id under the image's key, and the pattern
// painters hand out the same image again for the same size.
GLuint uploadPatternTexture(const QImage &image)
{
    return createRGBATexture(image.mirrored());
}

void bindFramebuffer(GLuint framebuffer)
{
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

bool hasBlendZones(const Area *slice)
{
    return std::any_of(std::begin(slice->blendZones), std::end(slice->blendZones),
                       [](const QPolygonF &zone) { return zone.size() >= 4; });
}

bool hasMaskObjects(const MapPrimitive *primitive, bool inputSide)
{
    const BaseRender::MaskObjectPainter *painter = BaseRender::maskObjectPainter;
    if (!painter || !primitive)
        return false;
    return std::any_of(primitive->masks.cbegin(), primitive->masks.cend(),
                       [painter, inputSide](const MaskBase *m) { return painter->isInputSide(m) == inputSide; });
}

} // namespace

MasterRender::MasterRender(Project *project, QObject *parent) : BaseRender(parent), m_project(project)
{
    setSize(project->targetSize.width(), project->targetSize.height());
}

MasterRender::~MasterRender()
{
    // Framebuffers belong to the context that made them; without it current
    // their ids are left to the driver.
    if (!QOpenGLContext::currentContext()) {
        for (auto *fbo : {&m_inputMask, &m_outputMask, &m_pattern, &m_overlay})
            (void)fbo->release();
        return;
    }
    deleteFramebuffers();
    deletePatternTexture();
    if (m_highlightTexture)
        glDeleteTextures(1, &m_highlightTexture);
}

void MasterRender::initializeGL(bool build)
{
    if (!build)
        return;
    initializeOpenGL();
    m_glReady = true;
    applySizeRule();
    // Clearing the framebuffers' memory is the largest cost of the set-up
    // and nothing draws into them before an output asks for a frame: they
    // are made by the first frame or by prepareFramebuffers.
    m_lastSize = size();
    makeHighlightTexture();
}

void MasterRender::prepareFramebuffers()
{
    if (m_glReady && !m_pattern)
        makeFramebuffers();
}

void MasterRender::setSize(int width, int height)
{
    BaseRender::setSize(width, height);
    if (!m_glReady || QSize(width, height) == m_lastSize)
        return;
    applySizeRule();
    // Made again by the first frame that draws into them, as after the
    // set-up: at a large size the clearing of their memory takes seconds,
    // which would otherwise come before whatever the window shows next (the
    // message about a frame size held at a load, the canvas).
    deleteFramebuffers();
    m_lastSize = size();
    deletePatternTexture();
}

// Supersampled masks are for renders whose larger side is at most 1999
// pixels, and no mask framebuffer may exceed what the driver can hold.
void MasterRender::applySizeRule()
{
    const bool small = std::max(width(), height()) <= 1999;
    setSmoothMasks(small);
    m_factor = small ? 2.0 : 1.0;
}

QSize MasterRender::maskFramebufferSize() const
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const double factor = m_supersampling ? m_factor : 1.0;
    return QSize(std::min(int(factor * width()), int(maxSize)), std::min(int(factor * height()), int(maxSize)));
}

QSize MasterRender::patternFramebufferSize() const
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    return QSize(std::min(width(), int(maxSize)), std::min(height(), int(maxSize)));
}

void MasterRender::makeFramebuffers()
{
    m_lastSize = size();
    if (!m_glReady)
        return;
    deleteFramebuffers();
    if (width() <= 0 || height() <= 0)
        return;
    qDebug().noquote() << QStringLiteral("Master render: framebuffers made for %1 x %2").arg(width()).arg(height());
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    m_pattern = makeFramebuffer(patternFramebufferSize());
    m_overlay = makeFramebuffer(patternFramebufferSize());
    m_inputMask = makeFramebuffer(maskFramebufferSize());
    m_outputMask = makeFramebuffer(maskFramebufferSize());
    bindFramebuffer(GLuint(previous));
}

void MasterRender::deleteFramebuffers()
{
    m_inputMask.reset();
    m_outputMask.reset();
    m_pattern.reset();
    m_overlay.reset();
}

void MasterRender::deletePatternTexture()
{
    if (m_patternTexture)
        glDeleteTextures(1, &m_patternTexture);
    m_patternTexture = 0;
    m_patternNumber = 0;
}

void MasterRender::makeHighlightTexture()
{
    if (m_highlightTexture)
        glDeleteTextures(1, &m_highlightTexture);
    QImage yellow(8, 8, QImage::Format_RGBA8888);
    yellow.fill(QColor(255, 255, 0));
    glGenTextures(1, &m_highlightTexture);
    glBindTexture(GL_TEXTURE_2D, m_highlightTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, yellow.constBits());
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool MasterRender::isShowMode() const
{
    return m_project->liveShow;
}

bool MasterRender::isShowInfo() const
{
    return m_project->showInfo;
}

// Blending on, no depth test, the unit square filling a viewport of size.
void MasterRender::unitSquareSetUp(QSize area)
{
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, area.width(), 0, area.height(), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(GLfloat(area.width()), GLfloat(area.height()), 1);
    glColor4f(1, 1, 1, 1);
    glViewport(0, 0, area.width(), area.height());
}

void MasterRender::render(QSize outputSize, GLuint target, int flags)
{
    if (!m_glReady)
        return;
    prepareFramebuffers();
    PerformanceCounter *counter = m_project->context() ? m_project->context()->projectRender : nullptr;
    if (counter)
        counter->start();

    if (m_project->highlightMode)
        glClearColor(0, 0, 1, 1);
    else
        glClearColor(0, 0, 0, (flags & TransparentClear) ? 0 : 1);
    glClear(GL_COLOR_BUFFER_BIT);

    drawProject(outputSize, target);

    if (!(flags & NoOverlay)) {
        const GLuint overlay = outputOverlay();
        if (overlay) {
            bindFramebuffer(target);
            unitSquareSetUp(outputSize);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            drawTexturedRect(QRectF(0, 1, 1, -1), overlay);
            glDisable(GL_TEXTURE_2D);
        }
    }
    bindFramebuffer(target);
    if (counter)
        counter->stop();
}

void MasterRender::drawProject(QSize outputSize, GLuint target)
{
    if (!m_pattern)
        return;
    unitSquareSetUp(size());
    const bool highlight = m_project->highlightMode;
    for (MapPrimitive *primitive : m_project->slices(false)) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice || !slice->isShown())
            continue;
        if (highlight && primitive != m_project->currentPrimitive)
            continue;

        AreaRenderDescriptor d = slice->renderDescriptor;
        const bool flipped = slice->isSourceFlipped();
        if (!m_project->liveShow) {
            d.inputOverlayTexture = 0;
            if (showsPattern(slice)) {
                bindFramebuffer(m_pattern->handle());
                d.inputOverlayTexture = renderPatternTexture(slice, 1.0, 1.0);
            }
        }
        const QSize maskSize = maskFramebufferSize();
        glViewport(0, 0, maskSize.width(), maskSize.height());
        d.outputMaskTexture = renderOutputMask(slice);
        d.inputMaskTexture = renderInputMask(slice, flipped);

        d.outputOverlayTexture = 0;
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        bindFramebuffer(target);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, outputSize.width(), 0, outputSize.height(), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScalef(GLfloat(outputSize.width()), GLfloat(outputSize.height()), 1);
        glViewport(0, 0, outputSize.width(), outputSize.height());
        glEnable(GL_BLEND);
        if (highlight) {
            d.inputTexture = 0;
            d.fillColor = 0xffffff00u;
        }
        drawArea(d);
        // The next slice's masks and patterns are drawn at the render size.
        unitSquareSetUp(size());
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

GLuint MasterRender::renderOutputMask(Area *slice)
{
    // A mask that only clears to full alpha multiplies by one: no pass.
    const bool needed = !slice->outFigures.isEmpty() || hasMaskObjects(slice, false)
                        || hasMaskObjects(slice->parentGroup(), false);
    if (!needed)
        return 0;
    bindFramebuffer(m_outputMask->handle());
    scissorTo(slice->meshBounds, m_outputMask->size());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawVectorMask(slice->maskMeshRecord, false, true);
    drawMaskObjects(slice, false);
    glDisable(GL_SCISSOR_TEST);
    return m_outputMask->texture();
}

// The slice program reads the output mask at the frame position of its own
// mesh only, and the input mask at its texture coordinates, so each pass is
// clipped to those bounds (0..1 of the framebuffer) in mask pixels. The
// margin covers the four-sample smoothing (half a render pixel) and the
// linear filter; bounds that are not finite get the whole framebuffer.
void MasterRender::scissorTo(const QRectF &bounds, QSize mask)
{
    if (!m_boundedMasks || !std::isfinite(bounds.left()) || !std::isfinite(bounds.right())
        || !std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom()) || bounds.width() < 0 || bounds.height() < 0)
        return;
    constexpr double Margin = 4;
    const auto clamped = [](double value, int limit) { return int(std::clamp(value, 0.0, double(limit))); };
    const int x0 = clamped(std::floor(bounds.left() * mask.width() - Margin), mask.width());
    const int x1 = clamped(std::ceil(bounds.right() * mask.width() + Margin), mask.width());
    const int y0 = clamped(std::floor(bounds.top() * mask.height() - Margin), mask.height());
    const int y1 = clamped(std::ceil(bounds.bottom() * mask.height() + Margin), mask.height());
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
}

GLuint MasterRender::renderInputMask(Area *slice, bool flipped)
{
    const bool vectorMasks = !slice->inFigures.isEmpty();
    if (!hasBlendZones(slice) && !vectorMasks && !hasMaskObjects(slice, true))
        return 0;
    bindFramebuffer(m_inputMask->handle());
    if (flipped) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, width(), height(), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
    }
    // The program scales the texture coordinates to the part of the source
    // texture that the picture fills.
    const QRectF &t = slice->meshTextureBounds;
    const double scaleX = slice->renderDescriptor.textureScaleX, scaleY = slice->renderDescriptor.textureScaleY;
    scissorTo(QRectF(QPointF(t.left() * scaleX, t.top() * scaleY), QPointF(t.right() * scaleX, t.bottom() * scaleY)),
              m_inputMask->size());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawEdgeBlend(slice->blendZones, slice->blendRecord, flipped);
    if (vectorMasks)
        drawVectorMask(slice->maskMeshRecord, true, true);
    drawMaskObjects(slice, true);
    glDisable(GL_SCISSOR_TEST);
    if (flipped) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    return m_inputMask->texture();
}

// The slice's mask objects of one side, then its group's, each multiplying
// the destination alpha.
void MasterRender::drawMaskObjects(Area *slice, bool inputSide)
{
    MaskObjectPainter *painter = maskObjectPainter;
    if (!painter)
        return;
    glFunctions.glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_DST_ALPHA, GL_ZERO);
    const auto drawSide = [&](MapPrimitive *owner) {
        for (MaskBase *mask : owner->masks) {
            if (painter->isInputSide(mask) == inputSide)
                painter->draw(mask, this, owner, slice);
        }
    };
    drawSide(slice);
    if (MapPrimitive *group = slice->parentGroup())
        drawSide(group);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

bool MasterRender::showsPattern(const Area *slice) const
{
    return m_project->highlightMode || m_project->testPattern != 0 || slice->blendRecord.adjustingPattern != 0;
}

GLuint MasterRender::renderPatternTexture(Area *slice, double scaleX, double scaleY)
{
    if (m_project->highlightMode)
        return m_highlightTexture;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const QSize area = m_pattern->size();
    glViewport(0, 0, int(area.width() * scaleX), int(area.height() * scaleY));

    const int number = m_project->testPattern;
    const bool adjusting = slice->blendRecord.adjustingPattern != 0;
    if (number != 0) {
        if (number != m_patternNumber || !m_patternTexture) {
            QImage image(size(), QImage::Format_ARGB32_Premultiplied);
            switch (number) {
            case 1: paintCheckerPattern(image); break;
            case 2: paintFramePattern(image); break;
            case 3: paintBarPattern(image, true); break;
            default: paintBarPattern(image, false); break;
            }
            deletePatternTexture();
            m_patternNumber = number;
            m_patternTexture = uploadPatternTexture(image);
        }
        drawTexturedRect(slice->isSourceFlipped() ? QRectF(0, 0, 1, 1) : QRectF(0, 1, 1, -1), m_patternTexture);
        glDisable(GL_TEXTURE_2D);
        if (!adjusting)
            return m_pattern->texture();
    } else if (!adjusting) {
        return 0;
    }
    drawAdjustingPattern(slice->blendZones);
    return m_pattern->texture();
}

QByteArray MasterRender::renderForAgent(Area *slice, double scaleX, double scaleY)
{
    prepareFramebuffers();
    if (!m_glReady || m_project->liveShow || !m_pattern || !slice)
        return QByteArray();
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    unitSquareSetUp(size());
    bindFramebuffer(m_pattern->handle());
    const GLuint texture = renderPatternTexture(slice, scaleX, scaleY);
    QByteArray pixels;
    if (texture) {
        const QSize area = m_pattern->size();
        pixels.resize(area.width() * area.height() * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    bindFramebuffer(GLuint(previous));
    return pixels;
}

GLuint MasterRender::outputOverlay()
{
    if (!m_glReady || m_project->liveShow || m_project->inputMode)
        return 0;
    prepareFramebuffers();
    return renderOverlay();
}

GLuint MasterRender::renderOverlay()
{
    if (!m_overlay)
        return 0;
    bindFramebuffer(m_overlay->handle());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    unitSquareSetUp(m_overlay->size());
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    bool drawn = false;

    const Canvas *canvas = m_project->context() ? qobject_cast<const Canvas *>(m_project->context()->canvas)
                                                : nullptr;
    if (m_project->showMouse && canvas) {
        const QPointF m = canvas->mousePos;
        const GLfloat lines[] = {0, GLfloat(m.y()), 1, GLfloat(m.y()), GLfloat(m.x()), 0, GLfloat(m.x()), 1};
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, lines);
        glLineWidth(3);
        glColor4f(0, 0, 0, 1);
        glDrawArrays(GL_LINES, 0, 4);
        glLineWidth(1);
        glColor4f(255 / 255.f, 76 / 255.f, 52 / 255.f, 1);
        glDrawArrays(GL_LINES, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
        glColor4f(1, 1, 1, 1);
        drawn = true;
    }
    if (m_project->showVertices && !m_project->highlightMode)
        drawn = drawVertices() || drawn;
    if (m_project->showGrid && !m_project->highlightMode) {
        if (auto *slice = qobject_cast<Area *>(m_project->currentPrimitive)) {
            drawGrid(slice->renderDescriptor);
            return m_overlay->texture();
        }
    }
    return drawn ? m_overlay->texture() : 0;
}

// The corners of the current primitive as a closed outline with a sprite at
// each corner. Until the canvas's edit model exists, the corners are the
// primitive's output contour.
bool MasterRender::drawVertices()
{
    MapPrimitive *current = m_project->currentPrimitive;
    if (!current || !current->outputEditable || !current->isVisible())
        return false;
    const QPolygonF points = current->outputPolygon();
    const int count = std::min(int(points.size()), current->cornerCount());
    if (count < 1)
        return false;

    QVector<GLfloat> segments;
    for (int i = 0; i < count; ++i) {
        const QPointF &a = points[i];
        const QPointF &b = points[(i + 1) % count];
        segments << GLfloat(a.x()) << GLfloat(a.y()) << GLfloat(b.x()) << GLfloat(b.y());
    }
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(4);
    glColor4f(86 / 255.f, 1, 60 / 255.f, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, segments.constData());
    glDrawArrays(GL_LINES, 0, segments.size() / 2);
    glDisableClientState(GL_VERTEX_ARRAY);
    glLineWidth(1);
    glDisable(GL_LINE_SMOOTH);

    const VertexSprites &sprites = vertexSprites();
    const double hw = 18.0 / width();
    const double hh = 18.0 / height();
    for (int i = 0; i < count; ++i) {
        const QRectF rect(points[i].x() - hw, points[i].y() - hh, 2 * hw, 2 * hh);
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
        drawTexturedRect(rect, sprites.mask->textureId());
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawTexturedRect(rect, sprites.circle->textureId());
    }
    glDisable(GL_TEXTURE_2D);
    return true;
}
