#pragma once

#include "primitives/areablendrecord.h"
#include "primitives/arearenderdescriptor.h"
#include "primitives/maskmeshrecord.h"

#include <QObject>
#include <QPolygonF>
#include <QSize>
#include <QVector>
#include <QtGui/qopengl.h>

#include <memory>

class GLShader;
class MapPrimitive;
class MaskBase;
class QOpenGLFramebufferObject;

// The common base of every renderer that draws slices. An instance holds a
// render size and three switches; the programs, the grid outline index
// buffers and the depth-mask work buffers are made once per process and
// shared by every context of the share group: the grid outlines by the
// first initializeOpenGL, each program (the depth-mask buffers with theirs)
// by its first use.
//
// The draw helpers draw into whatever framebuffer, viewport and matrices the
// caller has set up. The renderers use an orthographic projection over the
// render size with the modelview scaled by (width, height), so positions are
// in the unit square. Each helper restores the GL state it changes.
class BaseRender : public QObject
{
    Q_OBJECT

public:
    enum Program { RenderArea, RenderImgMask, RenderMask, RenderBlend, KinectMask, ProgramCount };

    // Mask objects (image and depth masks) draw themselves; a renderer
    // reaches them only through this interface, registered once by the
    // masks' own code. Without one, mask objects are left out of a frame.
    class MaskObjectPainter
    {
    public:
        virtual ~MaskObjectPainter() = default;
        virtual bool isInputSide(const MaskBase *mask) const = 0;
        // Draws the mask's alpha into the bound framebuffer with the blend
        // function that the caller set. owner is the slice or its group.
        virtual void draw(MaskBase *mask, BaseRender *renderer, MapPrimitive *owner, MapPrimitive *slice) = 0;
    };
    static MaskObjectPainter *maskObjectPainter;

    explicit BaseRender(QObject *parent = nullptr);

    void setSize(int width, int height);
    QSize size() const { return QSize(m_width, m_height); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setSmoothMasks(bool on) { m_smoothMasks = on; }
    bool smoothMasks() const { return m_smoothMasks; }
    // Slices whose colour controls change nothing skip them in the slice
    // program. Off, every slice runs them: the same pixels for more work,
    // kept as the reference that tests hold the shortcut to.
    void setSkipNeutralControls(bool on) { m_skipNeutralControls = on; }
    // Take the framebuffer entry points under their EXT names at the first
    // set-up of the process.
    void setUseExtEntryPoints(bool on) { m_useExt = on; }

    // Needs a current context. The first call in the process builds the
    // shared state; later calls only mark this instance.
    void initializeOpenGL();
    bool isInitialized() const { return m_initialized; }

    // The slice mesh as a triangle strip, textured with the input texture
    // on unit 0 when it has one, under whatever program is bound.
    static void drawMesh(const AreaRenderDescriptor &descriptor);
    // The slice with its colour controls, masks and overlays.
    void drawArea(const AreaRenderDescriptor &descriptor);
    // The outline of the slice's mesh grid in white lines.
    static void drawGrid(const AreaRenderDescriptor &descriptor);
    // One side's vector masks. In alpha mode each quad multiplies the
    // destination alpha by its curve value; otherwise the caller's blend
    // function applies.
    static void drawVectorMask(const MaskMeshRecord &record, bool inputSide, bool alphaMode);
    // The four edge-blend zones (each empty or four points in the input
    // space), multiplying the destination alpha by the shaped ramp.
    static void drawEdgeBlend(const QPolygonF zones[4], const AreaBlendRecord &record, bool mirrorVertically);
    // An image mask from its render record: texture at 8, matrix at 32,
    // contrast at 96, threshold at 100, brightness at 104.
    static void drawImageMask(const void *record);
    // A depth mask from its render record: texture at 8, flags at 30, matrix
    // at 32, near, far and centre levels at 108, 112, 116, blur passes at 120.
    static void drawKinectMask(bool onMesh, bool mirroredQuad, const void *record, const MeshBufferInfo &mesh);
    // The adjusting pattern into each blend zone, sized by the render size.
    void drawAdjustingPattern(const QPolygonF zones[4]);

    static GLuint kinectMedianPasses(GLuint input);
    static GLuint kinectBlurPasses(GLuint input, int passes);
    static GLuint kinectWorkTexture(int index);

    // The line strip that outlines a quality's grid of (n + 1)^2 vertices.
    static QVector<quint32> gridLineIndices(int quality, int segments);
    static void buildGridIndices(int quality, int segments);
    static GLuint gridIndexBuffer(int quality);
    static int gridIndexCount(int quality);

    // A framebuffer of the current context with a 2D colour texture,
    // linear and clamped to the edge, and nothing else attached.
    static std::unique_ptr<QOpenGLFramebufferObject> makeFramebuffer(QSize size);

    // Null before the first set-up and for a depth-mask program that did
    // not link. After the set-up a program not compiled yet is compiled
    // now, which needs a current context of the share group.
    static GLShader *program(Program which);
    // Compiles every program that no draw has needed yet (needs a current
    // context of the share group and the first set-up done).
    static void compileDeferredPrograms();

private:
    static void buildSharedState(bool useExt);
    static GLShader *compiledProgram(Program which);
    static void buildPlainAreaProgram();
    static void buildKinectBuffers();
    static GLuint runKinectPass(int iteration, GLuint input, int target);

    int m_width = -1;
    int m_height = -1;
    bool m_smoothMasks = true;
    bool m_skipNeutralControls = true;
    bool m_useExt = false;
    bool m_initialized = false;
};
