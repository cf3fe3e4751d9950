#pragma once

#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orbeltest {

// A work context with a document and an installed sources factory, wired as
// the main window wires them. The history's clock steps a second per read,
// so that every snapshot is an undo point of its own. The document goes
// before the factory, since its slices release their sources.
class ProjectFixture
{
public:
    explicit ProjectFixture(const QString &instanceName = QString());
    ~ProjectFixture();

    WorkContext context;
    std::unique_ptr<Project> project;
    std::unique_ptr<SourcesFactory> factory;
    qint64 clockMs = 0;
};

// Answers every message box and records what was asked.
class PromptRecorder
{
public:
    explicit PromptRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~PromptRecorder();

    QMessageBox::StandardButton answer;
    QStringList titles;
    QStringList texts;
    // Called while each message waits for its answer.
    std::function<void()> whileAsked;
};

// A document's history clock that steps a second per read: every snapshot
// is an undo point of its own.
void stepHistoryClock(Project *project);

// Adds a group of two member slices (the left and right halves), then a
// matrix sensor "Matrix" and an auto-map sensor "Auto".
void addGroupAndSensors(Project &project, WorkContext *context);

// Gives the document settings that differ from a new one's: flags, a
// background image, two named blocks, volume and opacity.
void setUncommonDocumentSettings(Project &project);

// Saves a new project of a columns x rows grid to path; the path, or empty
// when it cannot be written.
QString saveProjectFile(const QString &path, int columns, int rows);

// Saves a project of two slices, the left one showing a playlist of the
// picture, the right one a playlist of a colour, with one digit of each
// playlist's key damaged: the slices name lists the file does not hold, and
// nothing of the file shows its two lists, the picture or the colour. The
// keys as the file holds them go to *keys (the two lists', the colour's,
// the picture's); false when it cannot be written.
bool saveProjectWithUnshownMedia(const QString &path, const QString &picture, QStringList *keys = nullptr);

QByteArray fileBytes(const QString &path);
bool writeFileBytes(const QString &path, const QByteArray &bytes);
// A name (a block's key, a type id) as a project file stores it: UTF-16,
// big-endian, without its length.
QByteArray storedName(const QString &text);

// The x of the first slice's top-left output corner in a project file, read
// from a copy by a document of its own (no prompt, no autosave); -1 when the
// file does not load. For files that another process writes.
double firstSliceTopLeftX(const QString &path);

} // namespace orbeltest
