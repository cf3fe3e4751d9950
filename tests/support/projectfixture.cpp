/*
 * Builds the test scaffolding around a document: a fixture that wires a work context, a document
 * and a sources factory together, a recorder that takes the place of message boxes, and helpers
 * that write, alter and reread project files. saveProjectWithUnshownMedia saves two slices with
 * playlists to memory, then rewrites both playlists' keys inside the saved bytes, so the slices
 * name lists the file does not hold. storedName gives the byte form that this search and replace
 * needs. firstSliceTopLeftX loads a copy of a file in a document that neither restores nor
 * autosaves, with every prompt answered.
 */
#include "projectfixture.h"

#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"

#include "history.h"
#include "sources/areasource.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace orbeltest {

ProjectFixture::ProjectFixture(const QString &instanceName)
    : project(std::make_unique<Project>(&context, instanceName))
{
    context.project = project.get();
    factory = std::make_unique<SourcesFactory>(&context, nullptr);
    context.sources = factory.get();
    // Each read of the clock adds 1000 to clockMs, so successive reads give 1000, 2000, 3000.
    project->history->setClock([this] { return clockMs += 1000; });
}

ProjectFixture::~ProjectFixture()
{
    // Each context pointer is cleared right after its object is destroyed, so the context never
    // points at a dead document or factory.
    project.reset();
    context.project = nullptr;
    factory.reset();
    context.sources = nullptr;
}

PromptRecorder::PromptRecorder(QMessageBox::StandardButton answer)
    : answer(answer)
{
    // Records the title and text, runs whileAsked if it is set, and returns the answer as it
    // stands at that moment, so a test may change answer between prompts.
    Prompt::setMessageFunction([this](Prompt::Kind, QWidget *, const QString &title, const QString &text,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        titles.append(title);
        texts.append(text);
        if (whileAsked)
            whileAsked();
        return this->answer;
    });
}

PromptRecorder::~PromptRecorder()
{
    // The installed function captures this, so it is removed before the recorder is gone.
    Prompt::setMessageFunction(nullptr);
}

void stepHistoryClock(Project *project)
{
    // The counter is shared with the lambda and outlives this call; the first read gives 1000, the
    // next 2000.
    auto clock = std::make_shared<qint64>(0);
    project->history->setClock([clock] { return *clock += 1000; });
}

QString saveProjectFile(const QString &path, int columns, int rows)
{
    ProjectFixture fixture;
    fixture.project->newGrid(columns, rows, 0);
    QFile file(path);
    // An empty string marks a failed save; the fixture and its document end with this function.
    return fixture.project->saveProject(&file, false) ? path : QString();
}

bool saveProjectWithUnshownMedia(const QString &path, const QString &picture, QStringList *keys)
{
    const QString pictureList = QStringLiteral("{2b7e1516-28ae-42a6-abf7-158809cf4f3c}");
    const QString colourList = QStringLiteral("{6bc1bee2-2e40-4f96-a93d-7e117393172a}");
    const QString colour = QStringLiteral("{ae2d8a57-1e03-4ac9-9cb7-6fac45af8e51}");
    QByteArray bytes;
    {
        // The fixture is scoped so that the document and its sources are destroyed before the
        // bytes are edited, including on the early return below.
        ProjectFixture fx;
        fx.project->newProject();
        auto *left = qobject_cast<Area *>(fx.project->currentPrimitive);
        auto *right = fx.project->createArea();
        fx.project->addPrimitive(right);
        // The left slice spans x from 0 to 0.5 and the right slice from 0.5 to 1.
        left->setOutputCornerValues(QPolygonF({QPointF(0, 1), QPointF(0.5, 1), QPointF(0.5, 0), QPointF(0, 0)}));
        right->setOutputCornerValues(QPolygonF({QPointF(0.5, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0.5, 0)}));
        // Wraps one source in a new playlist stored under the given key.
        const auto listOf = [&fx](const QString &key, AreaSource *item) {
            AreaSource *list = fx.factory->create(AreaSource::PLAYLIST, key, QVariant());
            list->addSource(item);
            return list;
        };
        left->setSource(listOf(pictureList, fx.factory->createAndLoad(AreaSource::IMAGE, picture, QVariant())));
        right->setSource(listOf(colourList, fx.factory->createAndLoad(AreaSource::COLOR_GEN, colour, QVariant())));
        QBuffer buffer;
        if (!fx.project->saveProject(&buffer, false))
            return false;
        bytes = buffer.data();
    }
    QStringList held;
    for (const QString &key : {pictureList, colourList}) {
        QString damaged = key;
        // Only the character after the brace changes, to '9', or to '8' when it already is '9':
        // "{2b7e…" becomes "{9b7e…", so the length and form stay the same.
        damaged[1] = damaged[1] == QLatin1Char('9') ? QLatin1Char('8') : QLatin1Char('9');
        // Each key must occur exactly once in the saved bytes; otherwise the replacement could hit
        // the wrong place or nothing, and the helper gives up.
        if (bytes.count(storedName(key)) != 1)
            return false;
        // Both names have the same number of characters, so the stored bytes keep their length.
        bytes.replace(storedName(key), storedName(damaged));
        held << damaged;
    }
    if (keys)
        *keys = held << colour << picture;
    return writeFileBytes(path, bytes);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray storedName(const QString &text)
{
    QByteArray encoded;
    for (const QChar c : text) {
        // Each UTF-16 code unit becomes two bytes, high byte first: "A" gives 00 41.
        encoded += char(c.unicode() >> 8);
        encoded += char(c.unicode() & 0xFF);
    }
    return encoded;
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written; a short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

double firstSliceTopLeftX(const QString &path)
{
    // The load reads a copy in a temporary folder, which is removed on return, so the given file
    // is never opened by the document.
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
    // -1 also when there is no slice, since value(0) then gives null.
    const auto *slice = qobject_cast<const Area *>(fx.project->slices(true).value(0));
    return slice ? slice->storedOutputPolygon().value(0).x() : -1;
}

void addGroupAndSensors(Project &project, WorkContext *context)
{
    const auto half = [](double x0, double x1) {
        return QPolygonF({QPointF(x0, 1), QPointF(x1, 1), QPointF(x1, 0), QPointF(x0, 0)});
    };
    auto *group = new GroupPrimitives(context);
    Area *memberA = project.createArea();
    Area *memberB = project.createArea();
    // Both members carry the group's id and the group lists both of theirs, so both sides of the
    // link are set before the three are added together.
    memberA->setGroupId(group->id());
    memberB->setGroupId(group->id());
    memberA->setOutputCornerValues(half(0, 0.5));
    memberB->setOutputCornerValues(half(0.5, 1));
    group->setChildIds({memberA->id(), memberB->id()});
    project.addPrimitives({group, memberA, memberB});

    auto *matrix = new MatrixSensor(context);
    matrix->name = QStringLiteral("Matrix");
    project.addPrimitive(matrix);
    auto *automap = new AutoMapSensor(context);
    automap->name = QStringLiteral("Auto");
    project.addPrimitive(automap);
}

void setUncommonDocumentSettings(Project &project)
{
    project.setFlags(0x2A55);
    project.backgroundImage = QStringLiteral("/images/background.png");
    project.properties.insert(QStringLiteral("CURDST"), QByteArray("current output"));
    project.properties.insert(QStringLiteral("MDISP"), QByteArray(3, '\0'));
    project.globalVolume = 0.5f;
    project.globalOpacity = 0.75f;
}

} // namespace orbeltest
