#pragma once

#include "glrendertarget.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QColor>

#include <memory>

class Area;
class AreaSource;
class MasterRender;

namespace orbeltest {

// One slice over the whole frame of a small project, drawn by the master
// render into a framebuffer that the test reads back: what a source shows
// on a slice. Call prepareGL once per test program before the first scene.
class SliceScene
{
public:
    explicit SliceScene(QSize size = QSize(64, 48));
    ~SliceScene();

    // Processors, GL entry points and mesh indices; needs a current context.
    static void prepareGL();

    void bind(AreaSource *source);
    // One frame as the canvas paints it: the source swaps in its newest
    // frame, the slice takes it up, the master render draws the project.
    void render();
    // The rendered colour at (x, y) in frame units, y from the bottom.
    QColor at(double x, double y);

    GLTestContext gl;
    SourcesFixture fx;
    Area *slice = nullptr;

private:
    std::unique_ptr<GLRenderTarget> m_target;
    std::unique_ptr<MasterRender> m_master;
};

} // namespace orbeltest
