#pragma once

#include "destinations/areadestination.h"

#include <QRect>

class ScreenWindow;

// The output window on one screen, windowed or full screen. It drives the
// work context's one output window and owns nothing. Its settings (the
// window's geometry and full-screen state) live in the project block "DISP".
class DisplayDestination : public AreaDestination
{
    Q_OBJECT

public:
    explicit DisplayDestination(WorkContext *context);
    ~DisplayDestination() override;

    bool isActive() const override { return m_running; }
    void bringToFront() override;
    void start() override;
    void stop() override;
    void initializeGL(QOpenGLContext *canvasContext) override;
    QSize outputSize() const override;
    void saveSettings() override;
    void loadSettings() override;
    void sendToDestination(AreaDestination *current) override;
    QOpenGLFramebufferObject *outputFramebuffer() const override;

    bool savedFullScreen() const { return m_savedFullScreen; }
    QRect savedGeometry() const { return m_savedGeometry; }

private slots:
    void screenClosed();

private:
    ScreenWindow *window() const;
    void showWindow(ScreenWindow *window);
    void applySavedState(ScreenWindow *window);

    bool m_running = false;
    // Started before the output window existed: the window shows once the
    // GL set-up made it.
    bool m_startPending = false;
    bool m_savedFullScreen = false;
    QRect m_savedGeometry;
};
