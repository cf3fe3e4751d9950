#pragma once

#include "baserender.h"

#include <QByteArray>
#include <QRectF>
#include <QSize>

#include <memory>

class Area;
class Project;
class QOpenGLFramebufferObject;

// Draws the whole project, as the outputs show it, into a framebuffer that
// the caller chooses: every shown slice in draw order with its masks, edge
// blends, test or adjusting pattern and colour controls, and optionally the
// output overlay (mouse cross, the current slice's vertices and mesh grid).
// Masks and patterns are prepared slice after slice in offscreen
// framebuffers of this renderer. GUI thread, in a context of the canvas's
// share group; the caller holds the work context's mutex where the project
// may change.
class MasterRender : public BaseRender
{
    Q_OBJECT

public:
    // Bits of render()'s flags.
    enum RenderFlag {
        NoOverlay = 2,        // leave the output overlay out
        TransparentClear = 4, // clear the target to transparent black
    };

    MasterRender(Project *project, QObject *parent = nullptr);
    ~MasterRender() override;

    // With build: the shared GL state and the highlight texture. Needs a
    // current context.
    void initializeGL(bool build);
    bool isGLReady() const { return m_glReady; }
    // Makes the framebuffers at the render size unless they exist; the
    // first frame does so by itself. Needs a current context.
    void prepareFramebuffers();

    // Stores the render size; after the GL set-up a real change lets go of
    // the framebuffers and the pattern texture, which the next frame makes
    // again at the new size. Needs a current context.
    void setSize(int width, int height);

    // One frame of the project into target (a framebuffer of the current
    // context, 0 for the default one) at the output size.
    void render(QSize outputSize, GLuint target, int flags);
    // The output overlay alone, for a window that lays it over a frame
    // rendered without it: a texture of this renderer meant to be
    // stretched over the whole frame (its rows from the bottom), valid
    // until the next call, or 0 when nothing is to be laid over the picture
    // (The Show, the input side shown, no aid switched on). Needs a current
    // context; leaves the overlay's framebuffer bound.
    GLuint outputOverlay();

    // The slice's pattern as RGBA bytes, rows from the bottom; empty when it
    // has none.
    QByteArray renderForAgent(Area *slice, double scaleX, double scaleY);

    bool isShowMode() const;
    bool isShowInfo() const;

    // The supersampling factor of the mask framebuffers.
    double maskFactor() const { return m_factor; }
    QSize maskFramebufferSize() const;
    QSize patternFramebufferSize() const;

    // The mask passes clear and draw only around the slice, where the slice
    // program reads them. Off, they fill their whole framebuffer each time:
    // the same pixels for more work, kept as the reference that tests hold
    // the bounded passes to.
    void setBoundedMaskPasses(bool bounded) { m_boundedMasks = bounded; }

private:
    void makeFramebuffers();
    void deleteFramebuffers();
    void applySizeRule();
    void unitSquareSetUp(QSize size);
    void drawProject(QSize outputSize, GLuint target);
    GLuint renderOutputMask(Area *slice);
    GLuint renderInputMask(Area *slice, bool flipped);
    void drawMaskObjects(Area *slice, bool inputSide);
    GLuint renderPatternTexture(Area *slice, double scaleX, double scaleY);
    bool showsPattern(const Area *slice) const;
    void scissorTo(const QRectF &bounds, QSize mask);
    GLuint renderOverlay();
    bool drawVertices();
    void makeHighlightTexture();
    void deletePatternTexture();

    Project *m_project;
    bool m_supersampling = true;
    double m_factor = 2.0;
    bool m_glReady = false;
    bool m_boundedMasks = true;
    QSize m_lastSize;
    std::unique_ptr<QOpenGLFramebufferObject> m_inputMask;
    std::unique_ptr<QOpenGLFramebufferObject> m_outputMask;
    std::unique_ptr<QOpenGLFramebufferObject> m_pattern;
    std::unique_ptr<QOpenGLFramebufferObject> m_overlay;
    int m_patternNumber = 0;
    GLuint m_patternTexture = 0;
    GLuint m_highlightTexture = 0;
};
