/*
 * Draws a small project holding one full-frame slice through the master render into an offscreen
 * target, then reads pixels back. prepareGL runs once with a context current. The constructor then
 * wires the canvas context, target, master render and slice. bind, render and at each make the
 * scene's context current before any GL work.
 */
#include "slicescene.h"

#include "masterrender.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "sources/areasource.h"
#include "utils/glloader.h"

namespace orbeltest {

void SliceScene::prepareGL()
{
    initOrbelResources();
    GLTestContext gl;
    Computer::registerProcessor(new PerspectiveCorrector);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

SliceScene::SliceScene(QSize size)
{
    // The canvas context must be set before the master render initialises GL.
    fx.context.canvasContext = gl.context();
    fx.project.targetSize = size;
    m_target = std::make_unique<GLRenderTarget>(size);
    m_master = std::make_unique<MasterRender>(&fx.project);
    m_master->initializeGL(true);
    slice = fx.project.createArea();
    fx.project.addPrimitive(slice);
    // These corners span the unit square, so the slice covers the whole output frame.
    slice->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
    // The first paint of a new slice: it shows the default picture.
    slice->updateGeometry();
}

SliceScene::~SliceScene()
{
    // The project's, master's and target's GL objects are released with this context current; the
    // project is cleared first, while the master and target still exist.
    gl.makeCurrent();
    fx.project.clear();
    m_master.reset();
    m_target.reset();
    fx.context.canvasContext = nullptr;
}

void SliceScene::bind(AreaSource *source)
{
    gl.makeCurrent();
    slice->setSource(source);
    slice->updateGeometry();
}

void SliceScene::render()
{
    // A sketch window that rendered on this thread left its own context current.
    gl.makeCurrent();
    // With no source, only the slice is redrawn.
    if (AreaSource *source = slice->source())
        source->swapFrame();
    slice->invalidate();
    slice->updateGeometry();
    m_target->bind();
    m_master->render(m_target->size(), m_target->framebufferId(), MasterRender::NoOverlay);
}

QColor SliceScene::at(double x, double y)
{
    gl.makeCurrent();
    m_target->bind();
    // Frame units are truncated to pixels and clamped: on a 64-pixel width, x = 0.5 gives 32 and x
    // = 1.0 gives 64, clamped to 63.
    return m_target->pixel(qMin(int(x * m_target->size().width()), m_target->size().width() - 1),
                           qMin(int(y * m_target->size().height()), m_target->size().height() - 1));
}

} // namespace orbeltest
