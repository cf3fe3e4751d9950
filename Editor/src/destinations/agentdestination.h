#pragma once

#include "destinations/areadestination.h"

#include <QByteArray>

class AgentsController;
class DataStreamSupport;
class MasterRender;

// The output for the plug-in instances of the editor's agent key: once per
// canvas frame, while at least one agent is published, it describes every
// slice (geometry, colour and blend settings, masks, and the pictures the
// editor renders for a slice, such as a test pattern) in one render-data
// packet and hands it to the data channel without waiting; a packet offered
// while the previous one is still passing is dropped.
class AgentDestination : public AreaDestination
{
    Q_OBJECT

public:
    explicit AgentDestination(WorkContext *context);
    ~AgentDestination() override;

    void initializeGL(QOpenGLContext *canvasContext) override;
    QSize outputSize() const override;
    void sendToDestination(AreaDestination *current) override;

    void startCommunications();
    void stopCommunications();
    bool isStarted() const { return m_started; }
    // Packs and sends as a frame does, then waits (up to 2000 ms) until the
    // transfer has passed; false when not started, no agent is published or
    // it did not pass in time.
    bool sendAndWait();
    void packRenderData(QByteArray &packet);

    AgentsController *controller() const { return m_controller; }
    DataStreamSupport *channel() const { return m_channel; }
    MasterRender *masterRender() const { return m_master; }

public slots:
    void updateMasterSize();

private:
    bool offerPacket();
    void clearMarks();

    MasterRender *m_master = nullptr;
    AgentsController *m_controller = nullptr;
    DataStreamSupport *m_channel = nullptr;
    QOpenGLContext *m_canvasContext = nullptr;
    bool m_started = false;
};
