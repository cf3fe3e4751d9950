/*
 * Draws an editor's slices into the host's framebuffer using the host's own GL context.
 * setInputSize and setViewport build two texture-backed offscreen framebuffers, enlarged by
 * m_scale, that hold the input-side and output-side masks. render holds the render data's
 * generation lock for the whole frame. It then either shows the host frame with outlines, or
 * paints each area's masks into those buffers and draws the area with the resulting mask textures.
 * GL names belong to the native context that made them. release deletes them only while that
 * context is current; otherwise it queues them in the process-wide pending list, which
 * releasePendingGL drains on the matching context.
 */
#include "ffglrender.h"

#include "editorinstance.h"
#include "glxshare/sharedglcontext.h"
#include "orbelinstance.h"
#include "pluginlog.h"
#include "renderdata.h"
#include "utils/glloader.h"

#include <QMutex>
#include <QPolygonF>
#include <QVector>

#include <cmath>
#include <cstring>

namespace {

// Buffers of a context that was not current when their renderer went.
QMutex pendingMutex;
// context records which native context owns the names, since they mean nothing in another context.
struct PendingBuffer
{
    void *context;
    GLuint framebuffer;
    GLuint texture;
};
// All renderers share this list; every access goes through pendingMutex.
QVector<PendingBuffer> pending;

void deleteBuffer(GLuint framebuffer, GLuint texture)
{
    // Zero names are skipped, so a half-built buffer can be released.
    if (framebuffer)
        glFunctions.glDeleteFramebuffers(1, &framebuffer);
    if (texture)
        glDeleteTextures(1, &texture);
}

// The host's GL state as the renderer found it: its matrices, switches and
// framebuffer come back when the frame is done.
class HostStateScope
{
public:
    HostStateScope()
    {
        // Everything pushed here is popped in the destructor, so the host gets back its switches,
        // blending, bindings and matrices.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(mode);
            glPushMatrix();
            glLoadIdentity();
        }
        // With every matrix set to identity, this projection makes the unit square 0..1 fill the
        // viewport; all drawing below uses those coordinates.
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
    }
    ~HostStateScope()
    {
        // The pops mirror the pushes. glPopAttrib then restores the host's matrix mode as well.
        for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(mode);
            glPopMatrix();
        }
        glPopClientAttrib();
        glPopAttrib();
    }
};

AreaRenderDescriptor descriptorOf(const RenderData::AreaEntry &entry)
{
    // A copy is returned, so render can overwrite the texture fields without changing the shared
    // render data.
    return entry.record.descriptor;
}

} // namespace

FFGLRender::FFGLRender(QObject *parent) : BaseRender(parent)
{
    setUseExtEntryPoints(false);
}

FFGLRender::~FFGLRender()
{
    // The buffers were released on the host's thread (releaseGL); what is
    // left is handed to the pending list, never deleted from this thread.
    releaseGL();
}

void FFGLRender::initializeGL()
{
    // The host's context is no Qt context: the entry points come from GLX.
    setNativeGLResolver([](const char *name) { return QFunctionPointer(SharedGLContext::procAddress(name)); });
    initializeOpenGL();
    // Compiled here, in the set-up, rather than in the host's first frames.
    compileDeferredPrograms();
}

void FFGLRender::checkError(const char *label)
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        LOG(QStringLiteral("%1:%2").arg(QLatin1String(label)).arg(int(error)));
}

void FFGLRender::setInputSize(int width, int height)
{
    // An unchanged size keeps the existing buffer and scale.
    if (QSize(width, height) == m_inputSize)
        return;
    m_inputSize = QSize(width, height);
    setSize(width, height);
    // A longer side below 4096 gets doubled buffers: 1920x1080 yields a 3840x2160 input buffer,
    // while 4096x2160 stays at scale 1.
    m_scale = std::max(width, height) < 4096 ? 2.0f : 1.0f;
    setSmoothMasks(m_scale == 2.0f);
    rebuild(m_input, int(m_scale * width), int(m_scale * height));
    checkError("initInputBuffer");
}

void FFGLRender::setViewport(const QRect &viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    // The output buffer follows the host's viewport at the scale last chosen by setInputSize.
    rebuild(m_output, int(m_scale * viewport.width()), int(m_scale * viewport.height()));
    checkError("initOutputBuffers");
}

void FFGLRender::rebuild(Buffer &buffer, int width, int height)
{
    release(buffer);
    // A nonpositive size or unloaded GL functions leave the buffer empty, and render then skips
    // that mask pass.
    if (width <= 0 || height <= 0 || !glFunctionsLoaded())
        return;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Each side is clamped to GL_MAX_TEXTURE_SIZE: with a maximum of 8192, a requested 10000
    // becomes 8192.
    width = std::min(width, int(maxSize));
    height = std::min(height, int(maxSize));
    GLint previous = 0;
    // The host's framebuffer binding is saved here and rebound at the end, so building a buffer
    // does not disturb it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // The creating context is stored so that release knows where these names may be deleted.
    buffer.context = SharedGLContext::currentNativeContext();
    glGenTextures(1, &buffer.texture);
    glBindTexture(GL_TEXTURE_2D, buffer.texture);
    // Storage is allocated without data; the mask passes clear it before drawing.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFunctions.glGenFramebuffers(1, &buffer.framebuffer);
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffer);
    glFunctions.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer.texture, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

void FFGLRender::release(Buffer &buffer)
{
    if (!buffer.framebuffer && !buffer.texture)
        return;
    // Deletion happens only in the creating context; otherwise the names are queued for
    // releasePendingGL.
    if (buffer.context && buffer.context == SharedGLContext::currentNativeContext()) {
        deleteBuffer(buffer.framebuffer, buffer.texture);
    } else {
        QMutexLocker lock(&pendingMutex);
        pending.append(PendingBuffer {buffer.context, buffer.framebuffer, buffer.texture});
    }
    // Resetting the buffer makes a second release a no-op.
    buffer = Buffer();
}

void FFGLRender::releaseGL()
{
    release(m_output);
    release(m_input);
    // These values match no real size or viewport, so the next setInputSize and setViewport always
    // rebuild.
    m_inputSize = QSize(-1, -1);
    m_viewport = QRect(0, 0, 0, 0);
}

void FFGLRender::releasePendingGL()
{
    void *context = SharedGLContext::currentNativeContext();
    QMutexLocker lock(&pendingMutex);
    // Walking backwards lets removeAt drop entries without skipping any that are not yet visited.
    for (int i = pending.size() - 1; i >= 0; --i) {
        if (pending.at(i).context == context) {
            deleteBuffer(pending.at(i).framebuffer, pending.at(i).texture);
            pending.removeAt(i);
        }
    }
}

void FFGLRender::renderInputTexture(GLuint texture, double s, double t)
{
    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFunctions.glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    // Texture coordinates end at s and t, so only the used part of the host texture fills the unit
    // square.
    glTexCoord2d(0, 0);
    glVertex2d(0, 0);
    glTexCoord2d(0, t);
    glVertex2d(0, 1);
    glTexCoord2d(s, t);
    glVertex2d(1, 1);
    glTexCoord2d(s, 0);
    glVertex2d(1, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void FFGLRender::renderAreaOutlines(const RenderData &data, int current)
{
    const RenderDataHeader &header = data.current().header;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    if (header.flags & 8u) {
        const double x = header.cursorX;
        const double y = header.cursorY;
        // The crosshair is drawn twice: 3 pixels of black first, then 1 pixel of colour on top, so
        // it stays visible on any background.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0) {
                glColor4f(0, 0, 0, 1);
                glLineWidth(3);
            } else {
                glColor4f(1.0f, 0.29803923f, 0.20392157f, 1.0f);
                glLineWidth(1);
            }
            glBegin(GL_LINES);
            glVertex2d(0, y);
            glVertex2d(1, y);
            glVertex2d(x, 0);
            glVertex2d(x, 1);
            glEnd();
        }
        glColor4f(1, 1, 1, 1);
    }
    if ((header.flags & 0x20u) && !(header.flags & 1u)) {
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        if (data.highlight())
            glColor4f(0.2f, 0.4f, 1.0f, 1.0f);
        else
            glColor4f(1, 1, 1, 1);
        glLineWidth(1.5f);
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 4; ++k)
            glVertex2d(header.vertices[k][0], header.vertices[k][1]);
        glEnd();
        // A targetWidth of 0 or less is replaced by 1 so the division cannot fail.
        const double target = header.targetWidth > 0 ? header.targetWidth : 1;
        // The radius is 25 pixels for targets wider than 1024 and 12 otherwise, in unit
        // coordinates: a target 1920 wide gives 25/1920, about 0.013.
        const double radius = (header.targetWidth > 1024 ? 25.0 : 12.0) / target;
        for (int k = 0; k < 4; ++k) {
            glBegin(GL_LINE_LOOP);
            // Each corner circle is a loop of 180 segments, 2 degrees apart.
            for (int step = 0; step < 180; ++step) {
                const double angle = step * 2.0 * M_PI / 180.0;
                glVertex2d(header.vertices[k][0] + radius * std::cos(angle),
                           header.vertices[k][1] + radius * std::sin(angle));
            }
            glEnd();
        }
        glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
        glDisable(GL_LINE_SMOOTH);
    }
    // The grid is drawn only when current names an existing area.
    if ((header.flags & 0x10u) && !(header.flags & 1u) && current >= 0 && current < data.current().areas.size())
        drawGrid(descriptorOf(data.current().areas.at(current)));
}

void FFGLRender::drawMasks(const QVector<QByteArray> &masks, bool inputSide)
{
    for (const QByteArray &stored : masks) {
        MaskRenderRecord mask;
        // Only the fixed record at the start of the stored bytes is copied; the full bytes go to
        // the draw calls.
        std::memcpy(&mask, stored.constData(), sizeof mask);
        if (bool(mask.flags & MaskRenderRecord::FlagInputSide) != inputSide)
            continue;
        // Colour is left as it is, and the destination alpha is multiplied by the mask's alpha, so
        // successive masks intersect.
        glFunctions.glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_DST_ALPHA, GL_ZERO);
        if (mask.pixelFormat == 1)
            drawImageMask(stored.constData());
        else
            drawKinectMask(false, false, stored.constData(), MeshBufferInfo());
    }
    // Ordinary alpha blending is restored for the caller.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void FFGLRender::render(OrbelInstance *record, GLuint hostTexture, GLuint hostFramebuffer, double s, double t)
{
    // Set-up failed (no GL context of the host's): nothing can be drawn.
    if (!glFunctionsLoaded() || !isInitialized())
        return;
    EditorInstance *editor = record->editor;
    // Liveness is checked once, so all areas of a frame agree on it.
    const bool alive = editor->isEditorAlive();
    RenderData &data = *editor->renderData();
    // The lock is held for the whole frame, so the editor's data cannot change between areas.
    QMutexLocker lock(&data.generationLock());
    const RenderData::Generation &generation = data.current();
    const int n = generation.areas.size();

    // The scope restores the host's state on every return below.
    HostStateScope scope;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColor4f(1, 1, 1, 1);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);

    // This path shows the host frame and, with a live editor, the outlines, but draws no slices.
    if (record->showInput) {
        glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
        renderInputTexture(hostTexture, s, t);
        int current = -1;
        // When several areas carry the current bit, the last one wins.
        for (int i = 0; i < n; ++i) {
            if (generation.areas.at(i).record.current & 1)
                current = i;
        }
        if (alive)
            renderAreaOutlines(data, current);
        glDisable(GL_BLEND);
        return;
    }

    checkError("atBegin1");
    glEnable(GL_BLEND);
    const QRect &v = m_viewport;
    glViewport(v.x(), v.y(), v.width(), v.height());
    const bool solo = data.solo();
    // With a live editor in solo mode the background turns blue; otherwise it is black, opaque
    // only with blackBackground set.
    if (solo && alive)
        glClearColor(0, 0, 1, 1);
    else
        glClearColor(0, 0, 0, record->blackBackground ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT);

    bool drawn = false;
    int current = -1;
    bool currentDrawn = false;
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    for (int i = 0; i < n; ++i) {
        const RenderData::AreaEntry &entry = generation.areas.at(i);
        const quint32 agent = quint32(entry.record.descriptor.agentId);
        // Areas with agent id 0 draw in every instance; any other id draws only where it matches
        // this record's agentKey.
        if (agent != 0 && agent != record->agentKey)
            continue;
        const bool isCurrent = entry.record.current & 1;
        if (isCurrent)
            current = i;
        // In solo mode with a live editor, only the current area is drawn.
        if (solo && alive && !isCurrent)
            continue;
        if (isCurrent)
            currentDrawn = true;

        AreaRenderDescriptor d = descriptorOf(entry);
        d.outputMaskTexture = 0;
        d.inputMaskTexture = 0;
        // The output pass renders this area's masks into the cleared, opaque black output buffer
        // at the scaled viewport size, and the area then samples that texture.
        if (entry.outputPass && m_output.framebuffer) {
            glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, m_output.framebuffer);
            checkError("glBindFramebuffer");
            glViewport(0, 0, int(m_scale * v.width()), int(m_scale * v.height()));
            checkError("glViewport");
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            checkError("glClear");
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            drawVectorMask(entry.record.maskMeshes, false, true);
            checkError("renderMask (output)");
            drawMasks(entry.masks, false);
            d.outputMaskTexture = m_output.texture;
            glViewport(v.x(), v.y(), v.width(), v.height());
        }
        if (entry.inputPass && m_input.framebuffer) {
            glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, m_input.framebuffer);
            // Only the used part of the input is covered: 2 x 2048 x 0.625 gives 2560 pixels wide.
            glViewport(0, 0, int(m_scale * m_inputSize.width() * s), int(m_scale * m_inputSize.height() * t));
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            QPolygonF zones[4];
            bool anyZone = false;
            // Each of up to four edge-blend zones present becomes a four-corner polygon.
            for (int z = 0; z < 4; ++z) {
                if (!entry.record.blend.zonePresent[z])
                    continue;
                anyZone = true;
                for (int k = 0; k < 4; ++k)
                    zones[z] << QPointF(entry.record.blend.zoneQuads[z][k][0], entry.record.blend.zoneQuads[z][k][1]);
            }
            if (anyZone) {
                drawEdgeBlend(zones, entry.record.blend, false);
                checkError("renderBlendTexture");
            }
            if (entry.record.maskMeshes.inputVertexBytes > 0) {
                drawVectorMask(entry.record.maskMeshes, true, true);
                checkError("renderMask (input)");
            }
            drawMasks(entry.masks, true);
            d.inputMaskTexture = m_input.texture;
            glViewport(v.x(), v.y(), v.width(), v.height());
        }

        glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
        d.inputTexture = hostTexture;
        d.textureTarget = GL_TEXTURE_2D;
        d.sourceWidth = m_inputSize.width();
        d.sourceHeight = m_inputSize.height();
        d.textureScaleX = s;
        d.textureScaleY = t;
        glEnable(GL_BLEND);
        // Areas are composited with premultiplied-alpha blending.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (solo && alive) {
            d.inputTexture = 0;
            d.outputOverlayTexture = 0;
            d.inputOverlayTexture = 0;
            // In solo mode the area shows only its fill colour, with no input or overlay textures.
            d.fillColor = 0xFFFFFF00u;
        } else if (!alive) {
            // Without an editor the pictures it painted (patterns) go; the
            // slices still show the host's frame.
            d.inputOverlayTexture = 0;
        }
        drawArea(d);
        checkError("renderAreaWithShader");
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawn = true;
    }

    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    // Outlines are drawn only when the current area itself was drawn and the editor is alive.
    if (currentDrawn && alive)
        renderAreaOutlines(data, current);
    // When solo mode drew nothing, the frame is cleared to transparent black.
    if (!drawn && solo) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
}
