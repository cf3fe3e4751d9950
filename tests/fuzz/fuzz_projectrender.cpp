// Project files opened as the editor opens them and then drawn as the canvas
// and the outputs draw them: whatever a file brings (its output frame size
// above all) must give framebuffers and a frame that the GL driver can make.
// The library alone never renders, so a file that breaks only the render
// shows here. Needs an X server for its GL context (the suite runs under
// xvfb-run).
#include "baserender.h"
#include "masterrender.h"
#include "orbelresources.h"
#include "primitives/mapprimitive.h"
#include "processors/editorprocessors.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/glloader.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The renders are held to this side here, below the driver's limit, so that
// the fuzzer's memory limit holds the framebuffers of the largest sizes; the
// sizes go through the same bound as in the editor.
constexpr int FuzzMaxSide = 2048;
const QSize OutputSize(64, 48);

struct Renderer
{
    Renderer()
        : project(&context, QString())
        , factory(&context, nullptr)
    {
        context.project = &project;
        context.sources = &factory;
        project.disableRestore = true;
        project.autosaveEnabled = false;
    }

    WorkContext context;
    Project project;
    SourcesFactory factory;
    std::unique_ptr<MasterRender> master;
    std::unique_ptr<QOpenGLFramebufferObject> output;
};

QString inputPath;
Renderer *renderer = nullptr;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_projectrender: %s\n", what);
    std::exit(1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Never destroyed, like the GL objects below: at exit the GL context
    // outlives the thread data that its destruction needs.
    new QGuiApplication(*argc, *argv);
    Prompt::setMessageFunction([](Prompt::Kind, QWidget *, const QString &, const QString &,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::Ok;
    });
    initOrbelResources();
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();

    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setRenderableType(QSurfaceFormat::OpenGL);
    auto *surface = new QOffscreenSurface;
    surface->setFormat(format);
    surface->create();
    auto *gl = new QOpenGLContext;
    gl->setFormat(format);
    if (!surface->isValid() || !gl->create() || !gl->makeCurrent(surface))
        fail("no GL context (run it under an X server, e.g. xvfb-run)");
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);

    renderer = new Renderer;
    renderer->context.canvasContext = gl;
    GLint driverSide = 0;
    gl->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverSide);
    renderer->project.applyRenderLimit(std::min(int(driverSide), FuzzMaxSide));
    renderer->project.newProject();
    renderer->master = std::make_unique<MasterRender>(&renderer->project);
    renderer->master->initializeGL(true);
    renderer->output = BaseRender::makeFramebuffer(OutputSize);

    inputPath = QDir::tempPath() + QStringLiteral("/fuzz_projectrender_%1.orb").arg(QCoreApplication::applicationPid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(inputPath);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Project &project = renderer->project;
    if (!project.loadProject(inputPath, false))
        return 0;

    const QSize target = project.targetSize;
    if (target.width() < 1 || target.height() < 1 || target.width() > renderer->context.maxTextureSize
        || target.height() > renderer->context.maxTextureSize)
        std::abort();
    // What the canvas and the outputs make on a new size, then one frame.
    const auto canvasBuffer = BaseRender::makeFramebuffer(target);
    renderer->master->setSize(target.width(), target.height());
    renderer->output->bind();
    renderer->master->render(OutputSize, renderer->output->handle(), 0);
    renderer->output->release();
    QOpenGLContext::currentContext()->functions()->glFinish();
    return 0;
}
