#include "projectfixture.h"

#include "history.h"
#include "primitives/area.h"

#include <QFile>
#include <QTemporaryDir>

namespace orbeltest {

ProjectFixture::ProjectFixture(const QString &instanceName)
    : project(std::make_unique<Project>(&context, instanceName))
{
    context.project = project.get();
    factory = std::make_unique<SourcesFactory>(&context, nullptr);
    context.sources = factory.get();
    project->history->setClock([this] { return clockMs += 1000; });
}

ProjectFixture::~ProjectFixture()
{
    project.reset();
    context.project = nullptr;
    factory.reset();
    context.sources = nullptr;
}

PromptRecorder::PromptRecorder(QMessageBox::StandardButton answer)
    : answer(answer)
{
    Prompt::setMessageFunction([this](Prompt::Kind, QWidget *, const QString &title, const QString &text,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        titles.append(title);
        texts.append(text);
        return this->answer;
    });
}

PromptRecorder::~PromptRecorder()
{
    Prompt::setMessageFunction(nullptr);
}

void stepHistoryClock(Project *project)
{
    auto clock = std::make_shared<qint64>(0);
    project->history->setClock([clock] { return *clock += 1000; });
}

QString saveProjectFile(const QString &path, int columns, int rows)
{
    ProjectFixture fixture;
    fixture.project->newGrid(columns, rows, 0);
    QFile file(path);
    return fixture.project->saveProject(&file, false) ? path : QString();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

double firstSliceTopLeftX(const QString &path)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.orb"));
    if (!writeFileBytes(copy, fileBytes(path)))
        return -1;
    ProjectFixture fx;
    fx.project->disableRestore = true;
    fx.project->autosaveEnabled = false;
    PromptRecorder quiet;
    if (!fx.project->loadProject(copy, false))
        return -1;
    const auto *slice = qobject_cast<const Area *>(fx.project->slices(true).value(0));
    return slice ? slice->storedOutputPolygon().value(0).x() : -1;
}

} // namespace orbeltest
