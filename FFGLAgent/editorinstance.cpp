#include "editorinstance.h"

#include "orbelcore.h"
#include "pluginlog.h"
#include "renderdata.h"
#include "winapi/singleinstance.h"

#include <QFileInfo>
#include <QProcess>

#include <signal.h>

namespace {

constexpr int processWaitMs = 5000;

QStringList editorArguments(bool load, const QString &projectId)
{
    return {load ? QStringLiteral("--agent-load") : QStringLiteral("--agent"), projectId};
}

} // namespace

EditorInstance::EditorInstance(const QString &projectId, OrbelCore *core)
    : QObject(core), m_projectId(projectId), m_core(core)
{
    m_renderData = new RenderData(projectId, this);
    m_keyHolder = new SingleInstance(projectId, this);
}

EditorInstance::~EditorInstance()
{
    LOG2("Editor project %1 is destroying...", m_projectId);
    m_renderData->closeStream();
    closeEditor();
    delete m_renderData;
}

void EditorInstance::startEditor(bool load)
{
    LOG("StartEditor start");
    if (m_pid.load() > 0) {
        askToRaise();
        return;
    }
    const QString path = m_core->editorPath();
    const QFileInfo program(path);
    if (path.isEmpty() || !program.isFile() || !program.isExecutable())
        return;
    if (m_process)
        closeEditor();

    m_process = new QProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus) { editorFinished(exitCode); });
    m_process->setWorkingDirectory(program.absolutePath());
    m_process->setProgram(program.absoluteFilePath());
    m_process->setArguments(editorArguments(load, m_projectId));
    m_windowMode = !load;
    m_process->start(QIODevice::ReadWrite);
    if (m_process->waitForStarted(processWaitMs))
        m_pid = m_process->processId();
    else
        LOG(QStringLiteral("The editor did not start: ") + m_process->errorString());
    m_renderData->openStream();
    LOG("StartEditor end");
}

// The editor for a key runs once, and it is the one this instance started
// and watches. A raise request goes to it over its key's socket; starting a
// second editor instead would race a first one still starting up for the
// key, and when the first lost, it would end as a mere raise request: the
// channel would close while an editor this instance does not know went on
// sending into it, and the host would show a stale picture. A headless load
// has no window to show.
void EditorInstance::askToRaise()
{
    if (!m_windowMode)
        return;
    if (!m_keyHolder->postRaiseRequest())
        LOG("The editor does not take raise requests yet: it shows its window once it is up");
}

void EditorInstance::forgetProcess()
{
    m_process->blockSignals(true);
    m_process->disconnect(this);
    m_process->close();
    m_process->deleteLater();
    m_process = nullptr;
    m_pid = -1;
}

void EditorInstance::closeEditor()
{
    m_renderData->closeStream();
    if (!m_process)
        return;
    LOG("Closing editor...");
    m_process->blockSignals(true);
    m_process->disconnect(this);
    m_process->terminate();
    // Qt's wait answers false for an editor that has already ended.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(processWaitMs))
        LOG("The editor did not end in time");
    forgetProcess();
    LOG("Close editor end");
}

void EditorInstance::editorFinished(int)
{
    LOG("Editor finishing");
    if (!m_process)
        return;
    forgetProcess();
    // What the editor sent last stays: the instances keep drawing it.
    m_renderData->closeStream();
    LOG("Editor finished");
}

bool EditorInstance::isEditorAlive() const
{
    const qint64 pid = m_pid.load();
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}
