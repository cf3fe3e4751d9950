/*
 * Runs a headless load for one agent key and publishes the result once. It logs a banner, turns
 * away an invalid key, sends prompts to the log, and builds a WorkContext with its project and
 * sources. It then loads the key's project file, or creates and saves a new one. After the agent
 * output starts, events are pumped for a settling period. Slice geometry is then refreshed and
 * sent until a send succeeds or the send window runs out. Teardown deletes output, project,
 * sources and context in that order before prompts are restored.
 */
#include "silentloadffgl.h"

#include "destinations/agentdestination.h"
#include "primitives/mapprimitive.h"
#include "processors/editorprocessors.h"
#include "processors/parameter.h"
#include "processors/splineedgefx.h"
#include "productinfo.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/agentkey.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Milliseconds of event processing after communications start and before the first send; the loop
// keeps running while the elapsed time is at most 400.
constexpr qint64 SettleMs = 400;
// The elapsed time is checked after each attempt, so an attempt that starts just under 1000 ms
// still runs before the loop stops.
constexpr qint64 SendWindowMs = 1000;

void writeBanner(const QString &agentKey)
{
    const QString stars(72, QLatin1Char('*'));
    qDebug() << "";
    qDebug() << qPrintable(stars);
    qDebug() << "Starting " << ProductInfo::Name << " v." << ProductInfo::Version << "Silent load ffgl for:"
             << agentKey;
    qDebug() << qPrintable(stars);
}

QString agentProjectFile(const QString &agentKey)
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DataLocation);
    // With no data location the home folder is used, and mkpath makes sure the folder exists
    // before a new project is saved into it.
    const QString folder = locations.isEmpty() ? QDir::homePath() : locations.first();
    QDir().mkpath(folder);
    // For the key "abc" this gives "<folder>/project_abc".
    return QStringLiteral("%1/project_%2").arg(folder, agentKey);
}

void updateSlices(Project *project, bool invalidate)
{
    for (MapPrimitive *slice : project->slices(false)) {
        if (invalidate)
            slice->invalidate();
        slice->updateGeometry();
    }
}

// Nobody is there to answer a question: every message goes to the log and
// takes its default answer.
QMessageBox::StandardButton logMessage(Prompt::Kind, QWidget *, const QString &title, const QString &text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton defaultButton)
{
    qWarning() << "Headless load:" << title << text;
    // A default of NoButton is answered as Ok, so the caller always gets a concrete button.
    return defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : defaultButton;
}

} // namespace

void loadProjectEndLoadFFGL(QString agentKey)
{
    writeBanner(agentKey);
    if (!isValidAgentKey(agentKey)) {
        qWarning() << "Silent load refused: the agent key is not valid";
        return;
    }
    qRegisterMetaType<Parameter *>("Parameter*");
    // From here until the last line, messages go to logMessage; the invalid-key return above
    // leaves before this point, so it has nothing to undo.
    Prompt::setMessageFunction(logMessage);

    auto *context = new WorkContext;
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();
    context->agentKey = agentKey;
    context->headless = true;
    context->project = new Project(context, agentKey);
    context->sources = new SourcesFactory(context, nullptr);
    Project *project = context->project;
    project->autosaveEnabled = false;

    auto *output = new AgentDestination(context);
    output->initializeGL(nullptr);

    const QString path = agentProjectFile(agentKey);
    if (QFile::exists(path)) {
        project->loadProject(path, false);
    } else {
        project->newProject();
        QFile file(path);
        if (!project->saveProject(&file, false))
            qWarning() << "The agent's new project could not be written to" << path;
    }
    MapPrimitive::initMeshIndices(false);
    updateSlices(project, false);
    output->startCommunications();

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= SettleMs) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    clock.restart();
    for (;;) {
        // Geometry is invalidated and rebuilt before every send attempt.
        updateSlices(project, true);
        if (output->sendAndWait())
            break;
        QThread::msleep(5);
        if (clock.elapsed() > SendWindowMs)
            break;
        QCoreApplication::processEvents();
    }

    output->stopCommunications();
    delete output;
    delete project;
    context->project = nullptr;
    delete context->sources;
    context->sources = nullptr;
    qDebug() << "Silent load is complete";
    delete context;
    Prompt::setMessageFunction(nullptr);
}
