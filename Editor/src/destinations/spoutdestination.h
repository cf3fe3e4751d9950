#pragma once

#include "destinations/areadestination.h"

#include <QSize>

#include <memory>

class QOpenGLFramebufferObject;
class TextureShareSender;

// Publishes every finished frame as a shared texture that other programs on
// this machine receive by name ("Orbel:" and the project caption). It
// renders the project itself, synchronously in the canvas paint, at the
// project's target size with a transparent background and without the
// output overlay.
class SpoutDestination : public AreaDestination
{
    Q_OBJECT

public:
    explicit SpoutDestination(WorkContext *context);
    ~SpoutDestination() override;

    bool isActive() const override { return m_running; }
    void start() override;
    void stop() override;
    void initializeGL(QOpenGLContext *) override {}
    void sendToDestination(AreaDestination *current) override;
    QOpenGLFramebufferObject *outputFramebuffer() const override { return m_framebuffer.get(); }

    // The name other programs find the frames under, while running.
    QString senderName() const;

    // "Orbel:" and the caption, cut so that its stored form (local 8-bit)
    // fits the 255 bytes a sender name may take.
    static QString senderNameFor(const QString &caption);

private:
    void ensureFramebuffer();

    QSize m_size;
    bool m_running = false;
    std::unique_ptr<QOpenGLFramebufferObject> m_framebuffer;
    std::unique_ptr<TextureShareSender> m_sender;
};
