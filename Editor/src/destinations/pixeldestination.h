#pragma once

#include "destinations/areadestination.h"

#include <QSize>

#include <memory>

class PixelFrameConsumer;

// Feeds the pixel mapping: every frame, while running, hands a framebuffer
// holding the finished picture to its consumer. It borrows the current
// output's framebuffer when that output runs and offers one (the output
// window's holds the project's picture alone, without what the window shows
// for its viewer), and otherwise renders the project itself (no overlay,
// transparent background) at the target size. An additional output in
// practice.
//
// The output window paints its frame after the canvas paint that asked for
// it, in a turn of its own: borrowing that window's framebuffer, the pixel
// output takes the frame once the window has painted it, not in the canvas
// paint, when the framebuffer still holds the frame before (a picture that
// then stays, a movie's first frame after a start, never reached the LEDs).
class PixelDestination : public AreaDestination
{
    Q_OBJECT

public:
    explicit PixelDestination(WorkContext *context);
    ~PixelDestination() override;

    bool flag() const override { return true; }
    bool isActive() const override { return m_running; }
    void bringToFront() override;
    void start() override;
    void stop() override;
    void initializeGL(QOpenGLContext *canvasContext) override;
    void saveSettings() override {}
    void loadSettings() override {}
    void sendToDestination(AreaDestination *current) override;

    // The pixel-mapping window takes the frames; owned. Without one the
    // output starts and stops but renders nothing.
    void setConsumer(std::unique_ptr<PixelFrameConsumer> consumer);
    PixelFrameConsumer *consumer() const { return m_consumer.get(); }
    QSize renderSize() const { return m_size; }
    QOpenGLFramebufferObject *ownFramebuffer() const { return m_framebuffer.get(); }

    // A frame for the consumer now, without a paint of the canvas: the
    // current output's last frame, or the project rendered here. Nothing
    // while stopped or before the GL set-up.
    void sampleNow();

private:
    // sampleNow from the event loop, once however often it is asked.
    void scheduleSample();
    // The consumer gets the framebuffer borrowed from current, or the
    // project rendered here.
    void sample(AreaDestination *current);
    // What current offers to borrow now; null when it offers nothing or
    // its frames stopped (an output window closed or no longer shown).
    QOpenGLFramebufferObject *borrowable(AreaDestination *current) const;
    // Whether the frame to borrow from current is the output window's,
    // painted after this canvas paint.
    bool followsOutputWindow(AreaDestination *current) const;
    void outputWindowPainted();

    void createFramebuffer();

    QSize m_size;
    bool m_running = false;
    bool m_samplePending = false;
    std::unique_ptr<QOpenGLFramebufferObject> m_framebuffer;
    std::unique_ptr<PixelFrameConsumer> m_consumer;
};
