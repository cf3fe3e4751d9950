#pragma once

#include "destinations/areadestination.h"

#include <memory>

class MultiDisplaySettings;

// The output window stretched over a chosen set of screens, chosen in the
// output's own panel; its choice lives in the project block "MDISP".
// Nothing reaches the window before the GL set-up made the panel.
class MultiDisplayDestination : public AreaDestination
{
    Q_OBJECT

public:
    explicit MultiDisplayDestination(WorkContext *context);
    ~MultiDisplayDestination() override;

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

    MultiDisplaySettings *settings() const { return m_settings.get(); }
    // Whether the next start takes the place of the display output, which
    // the panel then tells.
    void setReplacingDisplay(bool replacing) { m_replacingDisplay = replacing; }
    // Whether the next start is a project's restore, which opens the panel
    // only when the project chose no screen.
    void setRestoring(bool restoring) { m_restoring = restoring; }

private:
    void startPanel();

    std::unique_ptr<MultiDisplaySettings> m_settings;
    bool m_running = false;
    // Started before the GL set-up: the panel opens once it exists.
    bool m_startPending = false;
    bool m_replacingDisplay = false;
    bool m_restoring = false;
};
