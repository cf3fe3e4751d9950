#pragma once

class QOpenGLFramebufferObject;

// What takes the pixel output's frames: the pixel-mapping window, which
// samples its sensors from each frame. The pixel output shows it on start
// and bring-to-front and hides it on stop.
class PixelFrameConsumer
{
public:
    virtual ~PixelFrameConsumer() = default;

    virtual void showAndActivate() = 0;
    // Hides the window and every device controller's widget.
    virtual void mhide() = 0;
    // One finished frame, with the canvas context current. The consumer
    // restores the draw-framebuffer binding it found.
    virtual void processFrame(QOpenGLFramebufferObject *frame) = 0;
};
