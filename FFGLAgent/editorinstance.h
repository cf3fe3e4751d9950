#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class OrbelCore;
class QProcess;
class RenderData;
class SingleInstance;

// The editor process that serves one project id, shared by every plug-in
// instance of that id, with the render data it sends. Lives on the core
// thread; only isEditorAlive is asked from the host's thread.
class EditorInstance : public QObject
{
public:
    EditorInstance(const QString &projectId, OrbelCore *core);
    ~EditorInstance() override;

    // Starts the editor for the project id ("--agent-load" with load, else
    // "--agent"), or asks the running one to show its window; never starts a
    // second editor while one runs.
    void startEditor(bool load);
    // Closes the data channel and ends the editor process.
    void closeEditor();
    // True while the started editor process runs.
    bool isEditorAlive() const;

    RenderData *renderData() const { return m_renderData; }
    QString projectId() const { return m_projectId; }
    qint64 processId() const { return m_pid.load(); }

    void addReference() { ++m_references; }
    int removeReference() { return --m_references; }

private:
    void editorFinished(int exitCode);
    void forgetProcess();
    void askToRaise();

    const QString m_projectId;
    OrbelCore *const m_core;
    RenderData *m_renderData = nullptr;
    // The editor's side of the project id's key: where it takes raise
    // requests.
    SingleInstance *m_keyHolder = nullptr;
    QProcess *m_process = nullptr;
    bool m_windowMode = false;
    int m_references = 0;
    std::atomic<qint64> m_pid {-1};
};
