#pragma once

#include "external/agentdescription.h"

#include <QHash>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class EditorInstance;
class FFGLOrbel;
class SharedGLContext;
struct OrbelInstance;

// The plug-in's own thread and what lives on it: the records of every
// plug-in instance of the process, the editor processes by project id, and
// a GL context shared with the host's in which received render data becomes
// textures and buffers. Host calls must return quickly, so editors, agent
// publishing and data reception never run on the host's thread.
//
// The thread starts with the first instance and runs for the rest of the
// process; the library pins itself so that a host unloading it never unmaps
// code that the thread still runs.
class OrbelCore : public QObject
{
public:
    // The core, its thread started on first use; null when the thread could
    // not be started in time.
    static OrbelCore *instance();
    // The plug-in library's own file, recorded when it was loaded.
    static QString pluginFilePath();
    static void setPluginFilePath(const QString &path);
    // Whether a project id may name shared memory, a lock, the editor's
    // arguments and a path: an agent key.
    static bool isUsableProjectId(const QString &id);

    // Host thread, blocking: the record for owner under projectId, or null
    // for an id that is not usable.
    OrbelInstance *registerFFGL(const QString &projectId, FFGLOrbel *owner);
    // Host thread, blocking. The record's GL objects of the host's context
    // are released here, on the host's thread.
    void unregisterFFGL(OrbelInstance *record);
    // Host thread with the host's context current, on the record's first
    // frame: shares the host's context with the core's and sets up the
    // record's renderer.
    void initGLContext(OrbelInstance *record, const QRect &viewport);
    // Queued: starts the record's editor (load: headless) once the record is
    // ready for editor requests.
    void openEditor(OrbelInstance *record, bool load);
    // Queued: publishes a copy of info in the agent table.
    void setAgentInfo(OrbelInstance *record, const AgentInfo &info);
    // Host thread: frees GL objects left for the context now current.
    void releasePendingGL();

    QString editorPath() const { return m_editorPath; }
    // Sets the editor path from the plug-in's folder or the settings.
    void findEditor();

    // Runs work on the core thread and waits for it; on the core thread it
    // runs at once.
    void runBlocking(const std::function<void()> &work);
    void runQueued(const std::function<void()> &work);

private:
    explicit OrbelCore(QObject *parent);
    ~OrbelCore() override;
    static void threadEntry();

    QHash<QString, EditorInstance *> m_editors;
    QHash<quint32, OrbelInstance *> m_instances;
    std::unique_ptr<SharedGLContext> m_sharedContext;
    bool m_sharedCurrent = false;
    QString m_editorPath;
};
