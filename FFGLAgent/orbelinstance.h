#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

class AgentDescriptionServer;
class EditorInstance;
class FFGLRender;

// What the core keeps for one plug-in instance. The core creates and frees
// it on its own thread; the host thread reads its flags, renderer and editor
// while it lives, which registration and unregistration (both blocking)
// guarantee.
struct OrbelInstance
{
    // Set by the instance after its first frame or a project change; the
    // core opens no editor for it before.
    std::atomic<bool> ready {false};
    // The instance's id in the agent table: a counter, never 0 or -1.
    quint32 agentKey = 0;
    QString projectId;
    QString name;
    AgentDescriptionServer *server = nullptr;
    FFGLRender *renderer = nullptr;
    std::atomic<bool> glReady {false};
    EditorInstance *editor = nullptr;
    std::atomic<bool> blackBackground {false};
    std::atomic<bool> showInput {false};
};
