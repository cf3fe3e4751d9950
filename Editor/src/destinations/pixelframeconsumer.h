#pragma once

#include <functional>
#include <utility>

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

    // How the consumer asks for a frame of its own, when it cannot wait for
    // the canvas to paint (a picture that does not change is not painted
    // again); the pixel output sets it and answers soon after, from the
    // event loop, while it runs.
    void setFrameRequest(std::function<void()> request) { m_frameRequest = std::move(request); }

protected:
    void requestFrame()
    {
        if (m_frameRequest)
            m_frameRequest();
    }

private:
    std::function<void()> m_frameRequest;
};
