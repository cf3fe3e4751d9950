/*
 * Drives the multi-display output through a MultiDisplaySettings panel, which initializeGL creates
 * once, and only when a project exists. A start that comes before that is held in m_startPending
 * and carried out by initializeGL. The one-shot replacing and restoring flags are read and cleared
 * by startPanel. Frames reach the panel through updateOutput only while running, and the panel's
 * closed signal clears that state. Size, framebuffer and layout calls go to the panel when it
 * exists, and otherwise fall back or do nothing.
 */
#include "destinations/multidisplaydestination.h"

#include "multidisplaysettings.h"
#include "utils/workcontext.h"

MultiDisplayDestination::MultiDisplayDestination(WorkContext *context)
    : AreaDestination(MultiDisplay, context)
{
}

MultiDisplayDestination::~MultiDisplayDestination() = default;

void MultiDisplayDestination::initializeGL(QOpenGLContext *)
{
    // A second GL set-up keeps the panel it has, and without a project no panel is made, so the
    // other methods keep their fallbacks.
    if (m_settings || !workContext()->project)
        return;
    m_settings = std::make_unique<MultiDisplaySettings>(workContext()->project);
    connect(m_settings.get(), &MultiDisplaySettings::closed, this, [this] { m_running = false; });
    m_settings->loadLayout();
    m_settings->addOutputWindow();
    // The layout and output window come first, so a start asked for before the set-up opens a
    // panel that already holds its screens.
    if (m_startPending)
        startPanel();
}

void MultiDisplayDestination::start()
{
    if (!m_settings) {
        m_startPending = true;
        return;
    }
    startPanel();
}

void MultiDisplayDestination::startPanel()
{
    m_startPending = false;
    m_settings->setDriving(true);
    m_settings->setReplacedDisplay(m_replacingDisplay);
    // Cleared here so the flag covers only this start; a later start needs setReplacingDisplay
    // again.
    m_replacingDisplay = false;
    if (m_restoring)
        m_settings->restoreQuietly();
    else
        m_settings->showAndRefresh();
    m_restoring = false;
    m_settings->activateWindow();
    m_settings->raise();
    m_running = true;
}

void MultiDisplayDestination::stop()
{
    m_startPending = false;
    m_running = false;
    if (!m_settings)
        return;
    m_settings->setDriving(false);
    m_settings->hideOutput();
}

// F6 while the output runs: its panel comes up, also after it was closed
// (the output keeps running without it) or never shown (a project's stored
// screens taken quietly).
void MultiDisplayDestination::bringToFront()
{
    if (m_settings)
        m_settings->bringUp();
}

QSize MultiDisplayDestination::outputSize() const
{
    return m_settings ? m_settings->outputSize() : AreaDestination::outputSize();
}

QOpenGLFramebufferObject *MultiDisplayDestination::outputFramebuffer() const
{
    return m_settings ? m_settings->outputFramebuffer() : nullptr;
}

void MultiDisplayDestination::sendToDestination(AreaDestination *)
{
    if (m_running && m_settings)
        m_settings->updateOutput();
}

void MultiDisplayDestination::saveSettings()
{
    if (m_settings)
        m_settings->saveLayout();
}

void MultiDisplayDestination::loadSettings()
{
    if (m_settings)
        m_settings->loadLayout();
}
