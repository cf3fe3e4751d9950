#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>

class BaseRender;
class MapPrimitive;
class QOpenGLFramebufferObject;
class WorkContext;

// Draws the small pictures of the slices that the slice list shows: each
// slice's current shape as a filled silhouette, rendered with the canvas's
// GL context into one offscreen framebuffer and cached in the primitive
// until the primitive marks it stale.
class AreaIconEngine : public QObject
{
    Q_OBJECT

public:
    // Side of the square frame an icon is drawn in; the unit square of the
    // canvas fills it but for a border of BorderPixels.
    static constexpr int FrameSide = 184;
    static constexpr int BorderPixels = 2;
    // Side of an icon in device-independent pixels.
    static constexpr int IconSide = 46;

    AreaIconEngine(WorkContext *context, QObject *parent = nullptr);
    ~AreaIconEngine() override;

    QSize frameSize() const { return QSize(FrameSide, FrameSide); }

    // Creates the GL objects in the canvas context; once, after the canvas
    // context exists. Until then every icon is empty.
    void initializeGL();
    // The primitive's icon: its cached one while current, else drawn anew.
    // Empty for an unknown id and while GL is not set up.
    QIcon icon(int id);

    const QOpenGLFramebufferObject *framebuffer() const { return m_framebuffer.get(); }

private slots:
    void canvasScreenChanged();

private:
    bool isReady() const;
    // Makes the canvas context current; false when it could not be.
    bool makeCanvasCurrent();
    void createFramebuffer();
    // The icon picture of the primitive; null when GL cannot draw it.
    QImage renderIcon(MapPrimitive *primitive);
    // Draws the primitive's silhouette into the bound frame; false when it
    // has none to draw (not a slice, or no mesh buffers yet).
    static bool drawSilhouette(MapPrimitive *primitive);
    int iconPixels() const;

    WorkContext *m_context;
    BaseRender *m_renderer;
    std::unique_ptr<QOpenGLFramebufferObject> m_framebuffer;
};
