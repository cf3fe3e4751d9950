#pragma once

// A project of n slices as the render benchmarks draw it: a square grid over
// a 1920 x 1080 frame, each slice at High mesh quality with perspective, an
// active warp and (unless asked not to) an inverted vector mask, on solid colour sources. Needs a
// current GL context of the process's share group.
#include "masterrender.h"
#include "primitives/area.h"
#include "primitives/vectorfigure.h"
#include "processors/computer.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "project.h"
#include "sources/colorgensource.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <cmath>
#include <memory>

namespace benchscene {

inline const QSize frameSize(1920, 1080);
constexpr int HighSegments = 64;

inline VectorFigure invertedSquare(double from, double to)
{
    VectorFigure figure;
    figure << QPointF(from, to) << QPointF(to, to) << QPointF(to, from) << QPointF(from, from);
    for (const QPointF &p : qAsConst(figure)) {
        PathPoint point;
        point.x = p.x();
        point.y = p.y();
        figure.path << point;
    }
    figure.invert.setValue(true);
    return figure;
}

// A project of n slices in a square grid over the frame.
struct RenderScene
{
    explicit RenderScene(int n, bool masked = true) : project(&context, QString()), target(frameSize)
    {
        context.project = &project;
        context.canvasContext = QOpenGLContext::currentContext();
        factory = std::make_unique<SourcesFactory>(&context, nullptr);
        context.sources = factory.get();
        project.targetSize = frameSize;

        const int side = int(std::ceil(std::sqrt(double(n))));
        for (int i = 0; i < n; ++i) {
            const double x0 = double(i % side) / side, x1 = x0 + 1.0 / side;
            const double y0 = double(i / side) / side, y1 = y0 + 1.0 / side;
            addSlice(i, QPointF(x0, y1), QPointF(x1, y1 - 0.02 / side), QPointF(x1, y0), QPointF(x0, y0 + 0.02 / side),
                     masked);
        }
        master = std::make_unique<MasterRender>(&project);
        master->initializeGL(true);
    }

    ~RenderScene()
    {
        master.reset();
        project.clear();
        factory.reset();
        context.sources = nullptr;
    }

    void addSlice(int i, QPointF lt, QPointF rt, QPointF rb, QPointF lb, bool masked)
    {
        Area *slice = project.createArea();
        project.addPrimitive(slice);
        slice->setMeshQuality(2);
        slice->meshQualityChanged(true);
        slice->setOutputCorners(lt, rt, rb, lb);
        slice->setAutoPerspective(true);
        Processor *warp = Computer::createProcessor(WarpProcessor::TypeId);
        slice->chain.processors.insert(WarpProcessor::TypeId, warp);
        slice->chain.updateOrder();
        slice->bindChain();
        auto *w = static_cast<WarpProcessor *>(warp);
        w->matrix->currentGrid().fill(0.001f, -0.002f);
        w->matrix->markCurrentLevelEdited();
        if (masked)
            slice->outFigures << invertedSquare(0.1, 0.9);
        auto *source = new ColorGenSource(&context, QStringLiteral("colour%1").arg(i));
        slice->setSource(source);
        slice->updateGeometry();
        source->swapFrame();
        slice->invalidate();
        slice->updateGeometry();
    }

    void frame()
    {
        target.bind();
        master->render(frameSize, target.handle(), MasterRender::NoOverlay);
        glFinish();
    }

    WorkContext context;
    Project project;
    std::unique_ptr<SourcesFactory> factory;
    QOpenGLFramebufferObject target;
    std::unique_ptr<MasterRender> master;
};

} // namespace benchscene
