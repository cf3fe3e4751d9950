#include "projectfixture.h"

#include "history.h"

#include <QFile>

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

} // namespace orbeltest
