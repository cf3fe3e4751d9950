#pragma once

#include "primitives/arearenderdescriptor.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>

class Area;
class BaseRender;
class GLCanvas;
class MapPrimitive;
class Project;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLTexture;
class QPainter;
class WorkContext;

// The editing view and the heartbeat of the editor: one paint of the canvas
// is one frame. Sources swap in their newest frame at beginPaint(), every
// primitive brings its geometry up to date, the slices are drawn, the tools
// draw their layers, and the finished frame goes to the outputs.
//
// The canvas owns the process's share context: every other GL context of
// the editor shares objects with it. The tools attach to the signals below
// with direct connections; the paint ones run with the work context's mutex
// held and the canvas context current.
class Canvas : public QWidget
{
    Q_OBJECT

public:
    Canvas(WorkContext *context, QWidget *parent = nullptr);
    ~Canvas() override;

    QOpenGLContext *glContext() const { return m_context; }
    GLCanvas *glWindow() const { return m_window; }
    BaseRender *renderer() const { return m_renderer.get(); }
    QOpenGLFramebufferObject *blendingFramebuffer() const { return m_blendingFBO.get(); }

    // Recreates the blending framebuffer at the project's target size.
    void initFBO();
    // Fits the target frame into the widget with a 22-pixel border.
    void fitToView();
    // One frame.
    void paintScene();
    // Renders the slice's input-side mask into the blending framebuffer and
    // stores its texture in the descriptor.
    void prepareInputTexture(Area *slice, AreaRenderDescriptor &descriptor);
    // Draws one primitive in GL for the project's current mode.
    void drawItem(MapPrimitive *primitive);
    void drawGuides(QPainter *painter);
    // Hands the finished frame to the outputs, after the mutex is released.
    void sendFrameToOutputs();

    // The view: canvas units (the target frame as the unit square, y up) to
    // widget pixels. scaleY is negative.
    double scaleX = 1.0;
    double scaleY = -1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    bool keepAspect = true;
    QRectF frameRect = QRectF(0, 1, 1, -1);
    // The last mouse position in canvas units.
    QPointF mousePos;

    bool firstPaintPending = true;
    bool dirty = true;
    bool busy = false;
    // Set and cleared by the tools.
    bool pointHandlesEnabled = true;
    bool selectionLocked = false;

public slots:
    void targetSizeChanged();

signals:
    // Emitted once, at the first paint, outside the paint's lock.
    void initializeOpenGLContext(QOpenGLContext *context);
    void beginPaint();
    // Emitted with the lock released; the tools prepare their drawing.
    void preparePaint();
    void paintDownLayer(QPainter *painter);
    void paintTopLayer(QPainter *painter);
    // After the frame went to the outputs, outside the lock.
    void endPaint();
    void focusChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupGLWindow();
    void initializeGL();
    void makeCurrent();
    void paintFrame(QPainter &painter);
    void paintShowMode(QPainter &painter);
    void drawSourceContent(QPainter &painter);
    void outline(const QPolygonF &polygon, bool current);

    WorkContext *m_work;
    Project *m_project;
    GLCanvas *m_window = nullptr;
    QWidget *m_container = nullptr;
    QOpenGLContext *m_context = nullptr;
    QOpenGLContext *m_previousShareContext = nullptr;
    std::unique_ptr<BaseRender> m_renderer;
    std::unique_ptr<QOpenGLFramebufferObject> m_blendingFBO;
    QOpenGLTexture *m_backgroundTexture = nullptr;
};

// Native GL drawing inside a painter: the GL matrices follow the painter's
// device and transform, so GL drawing in the painter's units lands where
// the painter would draw.
void beginNativePaint(QPainter *painter);
void endNativePaint(QPainter *painter);
