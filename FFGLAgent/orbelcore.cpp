/*
 * Starts and serves one core thread that owns a Qt event loop, the per-project editors and every
 * instance record. instance() launches the thread once under a mutex and waits on a condition
 * variable until threadEntry publishes the core; after that, callers only read an atomic pointer.
 * Host-thread calls reach the core's thread through runBlocking or runQueued. Registration and
 * unregistration block, so a record exists exactly as long as the host holds it. Editor starts and
 * agent publishing are queued and look the record up by its agent key. The host's GL context is
 * shared once and made current on the core thread.
 */
#include "orbelcore.h"

#include "editorinstance.h"
#include "external/agentdescriptionserver.h"
#include "ffglrender.h"
#include "glxshare/sharedglcontext.h"
#include "orbelinstance.h"
#include "pluginlog.h"
#include "winapi/namedobjectkey.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// How long a host call waits for the core thread to come up. The thread
// needs only to create its objects; a host never hangs for longer.
constexpr auto startLimit = std::chrono::seconds(20);

std::mutex startMutex;
std::condition_variable started;
std::atomic<OrbelCore *> corePointer {nullptr};
// Read and set only under startMutex, so that first calls racing from several threads launch a
// single core thread.
bool threadLaunched = false;
// Starts at 1 and is raised by each record's first initGLContext; registration uses it for the
// display name. Example: the first record gets the name ending in 1; after its first frame the
// counter is 2, so the next record registered gets 2.
std::atomic<int> contextCounter {1};

// A function-local static is built on first use, so the load-time constructor that sets the path
// never writes to an unconstructed string.
QString &pluginPath()
{
    static QString path;
    return path;
}

// Rejects empty paths, missing files, directories and files without execute permission.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

OrbelCore::OrbelCore(QObject *parent) : QObject(parent) {}

OrbelCore::~OrbelCore() = default;

QString OrbelCore::pluginFilePath()
{
    return pluginPath();
}

void OrbelCore::setPluginFilePath(const QString &path)
{
    pluginPath() = path;
}

bool OrbelCore::isUsableProjectId(const QString &id)
{
    return isSafeNamedObjectKey(id);
}

// Only the first call launches the thread. Every caller waits on the same condition, and the
// predicate covers both spurious wakeups and a core that was published before the wait began.
// After a timeout the thread stays launched, so a later call waits for that same thread instead of
// starting another.
OrbelCore *OrbelCore::instance()
{
    if (OrbelCore *core = corePointer.load())
        return core;
    std::unique_lock<std::mutex> lock(startMutex);
    if (!threadLaunched) {
        threadLaunched = true;
        LOG2("Start thread of Orbel core. Host thread:%1",
             QString::number(quintptr(QThread::currentThreadId()), 16));
        std::thread(&OrbelCore::threadEntry).detach();
    }
    if (!started.wait_for(lock, startLimit, [] { return corePointer.load() != nullptr; })) {
        LOG("The Orbel core thread did not start in time");
        return nullptr;
    }
    return corePointer.load();
}

void OrbelCore::threadEntry()
{
    // A host that is no Qt program has no application object: the core
    // makes its own here, on its thread.
    static int argc = 1;
    static char name[] = "Orbel2";
    static char *argv[] = {name, nullptr};
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        application = new QCoreApplication(argc, argv);
    // The core lives on the thread that created it, so queued work runs in the loop below. It
    // takes the application as parent only when the application lives on this thread, because a
    // QObject and its parent must share a thread.
    auto *core = new OrbelCore(application->thread() == QThread::currentThread() ? application : nullptr);
    core->findEditor();
    QEventLoop loop;
    LOG2("Orbel core thread id:%1", QString::number(quintptr(QThread::currentThreadId()), 16));
    {
        std::lock_guard<std::mutex> lock(startMutex);
        // The store happens under the mutex, so a waiter cannot test the predicate between the
        // store and the notify and then sleep through the wakeup.
        corePointer = core;
    }
    started.notify_all();
    // The loop runs for the life of the process; the library is pinned.
    loop.exec();
}

void OrbelCore::runBlocking(const std::function<void()> &work)
{
    // On the core thread itself, a blocking queued call would wait on its own loop forever, so the
    // work runs directly.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void OrbelCore::runQueued(const std::function<void()> &work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::QueuedConnection);
}

// Searches the folder above the plug-in's folder for the two editor programs, in the order shown,
// and then the editor setting of each application. Example: a plug-in at /a/b/lib.so makes /a the
// folder searched. When nothing is found, the editor path stays empty.
void OrbelCore::findEditor()
{
    const QFileInfo plugin(pluginFilePath());
    // canonicalFilePath is empty for a folder that does not exist, which the checks below test
    // before building on it.
    const QString folder = QFileInfo(plugin.absolutePath() + QStringLiteral("/..")).canonicalFilePath();
    const QString lite = folder + QStringLiteral("/Orbel2Lite");
    const QString pro = folder + QStringLiteral("/Orbel2Pro");
    if (!folder.isEmpty() && isExecutableFile(lite)) {
        m_editorPath = lite;
        LOG2("Orbel2Lite Editor is found: %1", m_editorPath);
        return;
    }
    if (!folder.isEmpty() && isExecutableFile(pro)) {
        m_editorPath = pro;
        LOG2("Orbel2Pro Editor is found: %1", m_editorPath);
        return;
    }
    for (const char *application : {"Orbel2Pro", "Orbel2Lite"}) {
        QSettings settings(QStringLiteral("KORDALIN"), QLatin1String(application));
        const QString path = settings.value(QStringLiteral("editor")).toString();
        // The settings are the editor's own, but they are a file anyone may
        // edit: only an existing program is taken.
        if (isExecutableFile(path)) {
            m_editorPath = path;
            LOG2("Editor from the settings: %1", m_editorPath);
            return;
        }
    }
    LOG("Orbel2 Editor not found");
}

OrbelInstance *OrbelCore::registerFFGL(const QString &projectId, FFGLOrbel *)
{
    if (!isUsableProjectId(projectId)) {
        LOG(QStringLiteral("Refused project id ") + projectId);
        return nullptr;
    }
    OrbelInstance *record = nullptr;
    // The record and its server, renderer and editor are created on the core thread, so these
    // objects, parented to the core, live on that thread.
    runBlocking([&] {
        record = new OrbelInstance;
        record->projectId = projectId;
        record->agentKey = agenttable::newAgentId();
        record->name = QStringLiteral("Orbel %1").arg(contextCounter.load());
        record->server = new AgentDescriptionServer(projectId, record->agentKey, this);
        record->renderer = new FFGLRender(this);
        // operator[] inserts a null entry for a new project id, which the next line fills. One
        // editor thus serves every instance of a project, counted by references.
        EditorInstance *&editor = m_editors[projectId];
        if (!editor)
            editor = new EditorInstance(projectId, this);
        editor->addReference();
        record->editor = editor;
        m_instances.insert(record->agentKey, record);
    });
    return record;
}

void OrbelCore::unregisterFFGL(OrbelInstance *record)
{
    if (!record)
        return;
    // Framebuffers belong to the host's context: they go here, not on the
    // core's thread.
    record->renderer->releaseGL();
    // When the last reference goes, the editor is closed and dropped from the table before it is
    // deleted, so a later registration of the same id creates a fresh one.
    runBlocking([this, record] {
        EditorInstance *editor = record->editor;
        if (editor->removeReference() == 0) {
            editor->closeEditor();
            m_editors.remove(record->projectId);
            delete editor;
        }
        record->server->close();
        delete record->server;
        delete record->renderer;
        m_instances.remove(record->agentKey);
        delete record;
    });
}

void OrbelCore::initGLContext(OrbelInstance *record, const QRect &)
{
    // glReady turns every later frame's call into a no-op for this record.
    if (record->glReady)
        return;
    ++contextCounter;
    LOG("initGLContext in host thread...");
    // The shared context is made once, from the host context current at a record's first frame,
    // and later records reuse it. If creation fails, it stays null and is tried again at another
    // record's first frame.
    if (!m_sharedContext) {
        QString error;
        m_sharedContext = SharedGLContext::shareCurrent(&error);
        if (!m_sharedContext)
            LOG(QStringLiteral("Create shared context is failed: ") + error);
    }
    // Making the context current has to happen on the core thread, so that step blocks. If it
    // fails, it is tried again by the next record that sets up.
    if (m_sharedContext && !m_sharedCurrent) {
        runBlocking([this] {
            LOG2("initGLContext for loading thread:%1", QString::number(quintptr(QThread::currentThreadId()), 16));
            m_sharedCurrent = m_sharedContext->makeCurrent();
            if (!m_sharedCurrent)
                LOG("The shared context cannot be made current on the core thread");
        });
    }
    record->renderer->initializeGL();
    record->glReady = true;
}

void OrbelCore::openEditor(OrbelInstance *record, bool load)
{
    const quint32 key = record->agentKey;
    // The lambda captures the key by value, not the record, because the record may be unregistered
    // before the queued work runs.
    runQueued([this, key, load] {
        // The record may be gone by now: it is looked up, not trusted.
        OrbelInstance *target = m_instances.value(key);
        if (target && target->ready)
            target->editor->startEditor(load);
    });
}

void OrbelCore::setAgentInfo(OrbelInstance *record, const AgentInfo &info)
{
    const quint32 key = record->agentKey;
    runQueued([this, key, info] {
        if (OrbelInstance *target = m_instances.value(key))
            target->server->publish(info);
    });
}

void OrbelCore::releasePendingGL()
{
    FFGLRender::releasePendingGL();
}
