#include "GUI/projectrestoreform.h"
#include "history.h"
#include "osc/oscmessage.h"
#include "osc/oscport.h"
#include "osc/primitivesosclistener.h"
#include "primitives/area.h"
#include "project.h"
#include "projectfixture.h"
#include "testsupport.h"
#include "utils/prompt.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUdpSocket>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using orbeltest::ProjectFixture;
using DocumentWork = std::function<void(Project &)>;
Q_DECLARE_METATYPE(DocumentWork)
using orbeltest::PromptRecorder;

namespace {

const char *const CrashChild = "--edit-and-crash";
const char *const HoldingChild = "--hold-autosave";
const char *const OscChild = "--edit-over-osc";

// The autosave file of the project as it is: the project file it would save,
// named blocks included.
QByteArray autosaveOf(Project &project)
{
    return project.fileBytes();
}

void clearAutosaveFolder()
{
    QDir folder(Project::autosaveFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
}

QStringList autosaveFolderEntries()
{
    return QDir(Project::autosaveFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Runs the restore form through one button instead of a person.
class FormAnswer
{
public:
    explicit FormAnswer(std::function<void(ProjectRestoreForm *)> press)
    {
        Prompt::setDialogFunction([this, press](QDialog *dialog) {
            auto *form = qobject_cast<ProjectRestoreForm *>(dialog);
            ++shown;
            for (int row = 0; row < form->listViewFiles->model()->rowCount(); ++row)
                listed.append(form->listViewFiles->model()->index(row, 0).data().toString());
            QSignalSpy finished(form, &QDialog::finished);
            press(form);
            return finished.isEmpty() ? int(QDialog::Rejected) : finished.first().first().toInt();
        });
    }
    ~FormAnswer() { Prompt::setDialogFunction(nullptr); }

    int shown = 0;
    QStringList listed;
};

// Selects the row that names the file, then presses Restore.
void restoreRow(ProjectRestoreForm *form, const QString &fileName)
{
    const QAbstractItemModel *model = form->listViewFiles->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == fileName)
            form->listViewFiles->setCurrentIndex(model->index(row, 0));
    }
    form->restoreBtn->click();
}

// A new project, saved to path.
bool startSaved(Project &project, const QString &path)
{
    project.newProject();
    QFile out(path);
    return project.saveProject(&out, false);
}

// Delivers an OSC message as the port does, on this thread.
void deliver(PrimitivesOSCListener &listener, const QString &address, const QVariant &value)
{
    OSCMessage message(address, {value});
    listener.dispatchOSC(QDateTime(), &message);
}

Area *firstSlice(const Project &project)
{
    return qobject_cast<Area *>(project.slices(true).value(0));
}

// Holds a file's flock as a running writer does, until it goes.
class FileHold
{
public:
    explicit FileHold(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

class TestProjectAutosave : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void besideAndDatedNames();
    void savesKeepTheLockOfTheirAutosave();
    void snapshotWritesAutosave();
    void cleanExitRemovesAutosave();
    void backupOffer_data();
    void backupOffer();
    void backupOfTheSavedDocument_data();
    void backupOfTheSavedDocument();
    void unreadableFileOffersItsBackup_data();
    void unreadableFileOffersItsBackup();
    void unreadableBackupIsNotOffered();
    void disableRestoreOffersNothing();
    void restoreFormLayout();
    void startupRecovery();
    void deleteAllAndSkip();
    void recoveryAfterCrash();
    void liveAutosaveOfAnotherEditorIsLeftAlone();
    void backupKeepsNamedBlocks();
    void unreadableLockIsStale_data();
    void unreadableLockIsStale();
    void oscEditsSettleIntoOneUndoPointAndTheAutosave();
    void oscEditSurvivesAKill_data();
    void oscEditSurvivesAKill();
    void leftoversOfKilledSavesGo_data();
    void leftoversOfKilledSavesGo();
    void leftoversInTheAutosaveFolderGo();
};

void TestProjectAutosave::init()
{
    clearAutosaveFolder();
}

void TestProjectAutosave::cleanup()
{
    clearAutosaveFolder();
}

void TestProjectAutosave::besideAndDatedNames()
{
    orbeltest::TempFolder folder;
    ProjectFixture fx;
    const QString show = folder.file("show.orb");
    // No file there yet: a dated name in the autosave folder.
    QVERIFY(fx.project->autosaveFileName(show, false).startsWith(Project::autosaveFolder()));
    QVERIFY(orbeltest::writeFileBytes(show, "x"));
    QCOMPARE(fx.project->autosaveFileName(show, false), folder.path() + "/.show.orb.autosave");
    const QString dated = fx.project->autosaveFileName(show, true);
    QVERIFY(dated.startsWith(Project::autosaveFolder()));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.orb\\.autosave$")
                .match(QFileInfo(dated).fileName())
                .hasMatch());
    QVERIFY(QFileInfo(Project::autosaveFolder()).isDir());

    // A lost autosave of this very second is not taken over.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 3; ++s) {
        const QString stamp = now.addSecs(s).toString("yyyy-MM-dd-hh-mm-ss");
        QVERIFY(orbeltest::writeFileBytes(Project::autosaveFolder() + stamp + ".orb.autosave", "lost"));
    }
    const QString next = fx.project->autosaveFileName(QString(), true);
    QVERIFY2(!QFileInfo::exists(next), qPrintable(next));
    QVERIFY(next.endsWith("-1.orb.autosave"));
}

// A lock is the editor's claim on an autosave name: held from the first save
// of a file through the saves after it, given up when the name moves.
void TestProjectAutosave::savesKeepTheLockOfTheirAutosave()
{
    orbeltest::TempFolder folder;
    ProjectFixture fx;
    fx.project->newProject();
    const QString show = folder.file("show.orb");
    QFile first(show);
    QVERIFY(fx.project->saveProject(&first, false));
    const QString autosave = folder.path() + "/.show.orb.autosave";
    QCOMPARE(fx.project->autosaveFile, autosave);
    const QString lock = Project::lockFileName(autosave);
    const QByteArray owner = orbeltest::fileBytes(lock);
    QVERIFY(!owner.isEmpty());
    QVERIFY(orbeltest::writeFileBytes(autosave, "unsaved work"));

    QFile again(show);
    QVERIFY(fx.project->saveProject(&again, false));
    QCOMPARE(fx.project->autosaveFile, autosave);
    QVERIFY(!QFileInfo::exists(autosave));
    QCOMPARE(orbeltest::fileBytes(lock), owner);
    QVERIFY(Project::isAutosaveInUse(autosave));

    QFile other(folder.file("other.orb"));
    QVERIFY(fx.project->saveProject(&other, false));
    QCOMPARE(fx.project->autosaveFile, folder.path() + "/.other.orb.autosave");
    QVERIFY(!QFileInfo::exists(lock));
    QVERIFY(QFileInfo::exists(Project::lockFileName(fx.project->autosaveFile)));
}

void TestProjectAutosave::snapshotWritesAutosave()
{
    ProjectFixture fx;
    fx.project->newProject();
    const QString file = fx.project->autosaveFile;
    QVERIFY(file.startsWith(Project::autosaveFolder()));
    // A new project holds no work yet: nothing to offer after a crash.
    QVERIFY(!QFileInfo::exists(file));

    fx.project->addPrimitive(fx.project->createArea());
    QCOMPARE(orbeltest::fileBytes(file), autosaveOf(*fx.project));
    QVERIFY(!fx.project->saved);

    // Written through a save file: no temporary files are left beside it.
    QCOMPARE(autosaveFolderEntries(), QStringList({QFileInfo(file).fileName(), QFileInfo(file).fileName() + ".lock"}));

    // Disabled, the file keeps the last bytes written.
    const QByteArray before = orbeltest::fileBytes(file);
    fx.project->autosaveEnabled = false;
    fx.project->addPrimitive(fx.project->createArea());
    QCOMPARE(orbeltest::fileBytes(file), before);
}

void TestProjectAutosave::cleanExitRemovesAutosave()
{
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    QByteArray saved;
    {
        ProjectFixture fx;
        fx.project->newProject();
        const QString dated = fx.project->autosaveFile;
        QFile out(show);
        QVERIFY(fx.project->saveProject(&out, true));
        QVERIFY(!QFileInfo::exists(dated));
        QCOMPARE(fx.project->autosaveFile, folder.path() + "/.show.orb.autosave");
        QCOMPARE(fx.context.parameters.value("projectfolder"), folder.path());
        fx.project->addPrimitive(fx.project->createArea());
        QVERIFY(QFileInfo::exists(fx.project->autosaveFile));
        saved = orbeltest::fileBytes(show);
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"show.orb"}));
    QCOMPARE(orbeltest::fileBytes(show), saved);
}

namespace {

// The backup question as it reads for a backup written at that time.
QString backupQuestion(const QString &backup)
{
    return QStringLiteral("The editor did not end cleanly while show.orb was open. There is unsaved work from %1 that "
                          "the project file does not hold.\nLoad the unsaved work?")
        .arg(QFileInfo(backup).lastModified().toString("yyyy-MM-dd hh:mm:ss"));
}

// An editor opens the project, does what it is given, and is killed: its
// autosave file stays beside the project, its lock is gone.
void killedAfter(const QString &show, const DocumentWork &work)
{
    ProjectFixture writer;
    writer.project->disableRestore = true;
    orbeltest::stepHistoryClock(writer.project.get());
    QVERIFY(writer.project->loadProject(show, false));
    work(*writer.project);
    writer.project->autosaveFile.clear();
}

} // namespace

void TestProjectAutosave::backupOffer_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("load the backup") << true;
    QTest::newRow("decline") << false;
}

// Yes opens the backup's work under the project's name as unsaved work; the
// project file keeps what was saved, and the backup stays as the autosave
// file. No opens the project file, whose first undo point then takes the
// backup's place.
void TestProjectAutosave::backupOffer()
{
    QFETCH(bool, accept);
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    const QString backup = folder.file(".show.orb.autosave");
    {
        ProjectFixture writer;
        QVERIFY(startSaved(*writer.project, show));
    }
    const QByteArray saved = orbeltest::fileBytes(show);
    killedAfter(show, [](Project &project) {
        project.addPrimitive(project.createArea());
        project.addPrimitive(project.createArea());
    });
    const QByteArray crashed = orbeltest::fileBytes(backup);
    QVERIFY(!crashed.isEmpty());

    // Asked before the load writes the autosave file again.
    const QString question = backupQuestion(backup);
    ProjectFixture fx;
    PromptRecorder prompt(accept ? QMessageBox::Yes : QMessageBox::No);
    QSignalSpy loaded(fx.project.get(), &Project::newProjectLoaded);
    QVERIFY(fx.project->loadProject(show, false));
    QCOMPARE(prompt.titles, QStringList({"Orbel restore system"}));
    QCOMPARE(prompt.texts, QStringList({question}));
    QCOMPARE(fx.project->primitives.size(), accept ? 3 : 1);
    QCOMPARE(fx.project->loadedFileName, show);
    QCOMPARE(fx.project->caption, show);
    QVERIFY(!fx.project->untitled);
    QCOMPARE(fx.project->saved, !accept);
    // The history starts with what is open; nothing before it to undo.
    QCOMPARE(fx.project->history->count(), 1);
    QVERIFY(loaded.count() >= 1);
    // What was saved stays until the user saves.
    QCOMPARE(orbeltest::fileBytes(show), saved);
    // The autosave holds the backup's work; the file's own holds none.
    QCOMPARE(fx.project->autosaveFile, backup);
    QCOMPARE(QFileInfo::exists(backup), accept);
    if (accept)
        QCOMPARE(orbeltest::fileBytes(backup), autosaveOf(*fx.project));
    QVERIFY(Project::isAutosaveInUse(backup));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             accept ? QStringList({".show.orb.autosave", ".show.orb.autosave.lock", "show.orb"})
                    : QStringList({".show.orb.autosave.lock", "show.orb"}));

    if (!accept)
        return;
    // The same work again after a second kill, until a save takes it.
    fx.project->autosaveFile.clear();
    fx.project.reset();
    fx.context.project = nullptr;
    ProjectFixture again;
    PromptRecorder yes(QMessageBox::Yes);
    QVERIFY(again.project->loadProject(show, false));
    QCOMPARE(yes.texts.size(), 1);
    QCOMPARE(again.project->primitives.size(), 3);
    QCOMPARE(orbeltest::fileBytes(show), saved);
    QFile out(show);
    QVERIFY(again.project->saveProject(&out, false));
    QVERIFY(again.project->saved);
    QVERIFY(!QFileInfo::exists(backup));
    ProjectFixture reader;
    reader.project->disableRestore = true;
    QVERIFY(reader.project->loadProject(show, false));
    QCOMPARE(reader.project->primitives.size(), 3);
}

void TestProjectAutosave::backupOfTheSavedDocument_data()
{
    QTest::addColumn<DocumentWork>("work");
    QTest::addColumn<bool>("offered");
    QTest::newRow("opened, nothing done") << DocumentWork([](Project &) {}) << false;
    QTest::newRow("a slice added and undone") << DocumentWork([](Project &project) {
        project.addPrimitive(project.createArea());
        project.undo();
    }) << false;
    QTest::newRow("a slice added") << DocumentWork([](Project &project) {
        project.addPrimitive(project.createArea());
    }) << true;
    // The named blocks are no part of the undo states, but of the work.
    QTest::newRow("pixel mapping changed") << DocumentWork([](Project &project) {
        project.properties.insert("PIXMAP_CONF", QByteArray("pixel mapping of the work"));
        project.checkSettings();
        project.addHistoryState();
    }) << true;
    QTest::newRow("volume changed") << DocumentWork([](Project &project) {
        project.globalVolume = 0.25f;
        project.addHistoryState();
    }) << true;
}

// A backup is offered only when it holds work that the project file does not.
void TestProjectAutosave::backupOfTheSavedDocument()
{
    QFETCH(DocumentWork, work);
    QFETCH(bool, offered);
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    const QString backup = folder.file(".show.orb.autosave");
    {
        ProjectFixture writer;
        writer.project->newProject();
        writer.project->properties.insert("PIXMAP_CONF", QByteArray("pixel mapping"));
        writer.project->properties.insert("CURDST", QByteArray("display"));
        QFile out(show);
        QVERIFY(writer.project->saveProject(&out, false));
    }
    const QByteArray saved = orbeltest::fileBytes(show);
    killedAfter(show, work);
    // Only work leaves an autosave file behind.
    QCOMPARE(QFileInfo::exists(backup), offered);

    ProjectFixture fx;
    PromptRecorder yes(QMessageBox::Yes);
    QVERIFY(fx.project->loadProject(show, false));
    QCOMPARE(yes.texts.size(), offered ? 1 : 0);
    QCOMPARE(fx.project->saved, !offered);
    QCOMPARE(orbeltest::fileBytes(show), saved);
    QCOMPARE(QFileInfo::exists(backup), offered);
    if (offered)
        QCOMPARE(orbeltest::fileBytes(backup), autosaveOf(*fx.project));
}

void TestProjectAutosave::unreadableFileOffersItsBackup_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("load the backup") << true;
    QTest::newRow("decline") << false;
}

// A project file cut short cannot be compared with: its backup is all the
// work there is, and stays until it is taken.
void TestProjectAutosave::unreadableFileOffersItsBackup()
{
    QFETCH(bool, accept);
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    const QString backup = folder.file(".show.orb.autosave");
    QVERIFY(!orbeltest::saveProjectFile(show, 2, 2).isEmpty());
    killedAfter(show, [](Project &project) { project.addPrimitive(project.createArea()); });
    const QByteArray whole = orbeltest::fileBytes(show);
    const QByteArray cut = whole.left(whole.size() / 2);
    QVERIFY(orbeltest::writeFileBytes(show, cut));
    const QByteArray kept = orbeltest::fileBytes(backup);
    const QString written = QFileInfo(backup).lastModified().toString("yyyy-MM-dd hh:mm:ss");

    ProjectFixture fx;
    fx.project->newProject();
    PromptRecorder prompt(accept ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(fx.project->loadProject(show, false), accept);
    QCOMPARE(prompt.texts.value(0),
             QStringLiteral("The project file show.orb cannot be opened: it is cut short or damaged. There is unsaved "
                            "work on it from %1, kept when the editor did not end cleanly.\nLoad the unsaved work?")
                 .arg(written));
    QCOMPARE(orbeltest::fileBytes(show), cut);
    if (!accept) {
        // The load fails as it would without a backup, which stays as it was.
        QCOMPARE(prompt.titles, QStringList({"Orbel restore system", "Project not opened"}));
        QCOMPARE(fx.project->primitives.size(), 1);
        QVERIFY(fx.project->untitled);
        QCOMPARE(orbeltest::fileBytes(backup), kept);
        QVERIFY(!Project::isAutosaveInUse(backup));
        return;
    }
    QCOMPARE(fx.project->primitives.size(), 5);
    QCOMPARE(fx.project->loadedFileName, show);
    QVERIFY(!fx.project->saved);
    QCOMPARE(fx.project->autosaveFile, backup);
    QCOMPARE(orbeltest::fileBytes(backup), autosaveOf(*fx.project));
}

// A backup this editor cannot read offers nothing to load: the project file
// opens, and the log says why the backup was passed over.
void TestProjectAutosave::unreadableBackupIsNotOffered()
{
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    const QString backup = folder.file(".show.orb.autosave");
    QVERIFY(!orbeltest::saveProjectFile(show, 2, 1).isEmpty());
    killedAfter(show, [](Project &project) { project.addPrimitive(project.createArea()); });
    const QByteArray whole = orbeltest::fileBytes(backup);
    QVERIFY(orbeltest::writeFileBytes(backup, whole.left(whole.size() - 40)));

    ProjectFixture fx;
    PromptRecorder prompt(QMessageBox::Yes);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is cut short or damaged; the open project stays$"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Project: the backup .*\\.show\\.orb\\.autosave cannot be opened \\(it is "
                                            "cut short or damaged\\); it is not offered$"));
    QVERIFY(fx.project->loadProject(show, false));
    QVERIFY(prompt.texts.isEmpty());
    QCOMPARE(fx.project->primitives.size(), 2);
}

void TestProjectAutosave::disableRestoreOffersNothing()
{
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    {
        ProjectFixture writer;
        QVERIFY(startSaved(*writer.project, show));
        writer.project->addHistoryState();
        writer.project->autosaveFile.clear(); // left behind as by a crash
    }
    QVERIFY(orbeltest::writeFileBytes(Project::autosaveFolder() + "2020-01-01-00-00-00.orb.autosave", "x"));

    ProjectFixture fx;
    fx.project->disableRestore = true;
    PromptRecorder prompt;
    FormAnswer form([](ProjectRestoreForm *f) { f->restoreBtn->click(); });
    QVERIFY(!fx.project->checkAutosaves());
    QVERIFY(fx.project->loadProject(show, false));
    QVERIFY(prompt.texts.isEmpty());
    QCOMPARE(form.shown, 0);
    fx.project->addPrimitive(fx.project->createArea());
    QVERIFY(QFileInfo::exists(fx.project->autosaveFile)); // still written
}

void TestProjectAutosave::restoreFormLayout()
{
    QVERIFY(orbeltest::writeFileBytes(Project::autosaveFolder() + "a.orb.autosave", "a"));
    ProjectRestoreForm form(Project::recoverableAutosaves());
    QCOMPARE(form.windowTitle(), QStringLiteral("Autosave backup restoring"));
    QCOMPARE(form.size(), QSize(561, 309));
    QCOMPARE(form.label_2->text(), QStringLiteral("Found backups of unsaved projects:"));
    QCOMPARE(form.restoreBtn->text(), QStringLiteral("Restore"));
    QVERIFY(form.restoreBtn->isDefault());
    QCOMPARE(form.deleteBtn->text(), QStringLiteral("Delete"));
    QCOMPARE(form.deleteAllBtn->text(), QStringLiteral("Delete all"));
    QCOMPARE(form.closeBtn->text(), QStringLiteral("Skip"));
    QCOMPARE(form.closeBtn->minimumHeight(), 32);
    QCOMPARE(form.findChild<QWidget *>("widget")->maximumWidth(), 200);
    const QString folder = QFileInfo(Project::autosaveFolder() + "a.orb.autosave").absolutePath();
    QCOMPARE(form.label->text(), "Autosave folder: " + folder);
    // The folder note reads as the dialog's other texts: as large, in the
    // same colour.
    form.ensurePolished();
    form.label->ensurePolished();
    QCOMPARE(QFontInfo(form.label->font()).pixelSize(), QFontInfo(form.label_2->font()).pixelSize());
    QCOMPARE(form.label->palette().color(QPalette::WindowText), form.label_2->palette().color(QPalette::WindowText));
    QCOMPARE(form.selectedFile(), folder + "/a.orb.autosave");

    // Delete removes the row and the file; Restore then has nothing to name.
    form.deleteBtn->click();
    QVERIFY(!QFileInfo::exists(folder + "/a.orb.autosave"));
    QCOMPARE(form.listViewFiles->model()->rowCount(), 0);
    QVERIFY(!form.restoreBtn->isEnabled());
}

void TestProjectAutosave::startupRecovery()
{
    QString lost;
    {
        ProjectFixture crashed;
        crashed.project->newProject();
        crashed.project->addPrimitive(crashed.project->createArea());
        crashed.project->setTargetSize(QSize(1600, 900));
        crashed.project->properties.insert("CURDST", "recovered");
        crashed.project->globalVolume = 0.6f;
        crashed.project->addHistoryState();
        lost = crashed.project->autosaveFile;
        crashed.project->autosaveFile.clear();
    }
    QVERIFY(QFileInfo::exists(lost));
    QVERIFY(orbeltest::writeFileBytes(Project::autosaveFolder() + "0000-other.orb.autosave", "not a project"));

    ProjectFixture fx;
    fx.project->properties.insert("CURDST", "kept?");
    fx.project->globalVolume = 0.3f;
    FormAnswer form([&](ProjectRestoreForm *f) { restoreRow(f, QFileInfo(lost).fileName()); });
    QSignalSpy caption(fx.project.get(), &Project::captionChanged);
    QVERIFY(fx.project->checkAutosaves());
    QCOMPARE(form.shown, 1);
    QCOMPARE(form.listed.size(), 2);
    QCOMPARE(fx.project->primitives.size(), 2);
    QCOMPARE(fx.project->targetSize, QSize(1600, 900));
    QVERIFY(fx.project->untitled);
    // The recovered work is in no project file: closing offers to save it.
    QVERIFY(!fx.project->saved);
    QCOMPARE(fx.project->caption, QStringLiteral("new"));
    QCOMPARE(fx.project->loadedFileName, fx.project->projectFolder + "/");
    // The autosave carries the named blocks and the volume of the lost work.
    QCOMPARE(fx.project->properties.value("CURDST"), QByteArray("recovered"));
    QCOMPARE(fx.project->globalVolume, 0.6f);
    QVERIFY(!QFileInfo::exists(lost));
    // The recovered work is already in its new autosave file.
    QVERIFY(fx.project->autosaveFile.startsWith(Project::autosaveFolder()));
    QCOMPARE(orbeltest::fileBytes(fx.project->autosaveFile), autosaveOf(*fx.project));
    QVERIFY(QFileInfo::exists(Project::autosaveFolder() + "0000-other.orb.autosave"));
    QVERIFY(!autosaveFolderEntries().contains(QStringLiteral(".%1.autosave").arg(QFileInfo(lost).fileName())));
}

void TestProjectAutosave::deleteAllAndSkip()
{
    ProjectFixture fx;
    QVERIFY(!fx.project->checkAutosaves()); // an empty folder offers nothing

    const QString a = Project::autosaveFolder() + "a.orb.autosave";
    const QString b = Project::autosaveFolder() + "b.orb.autosave";
    QVERIFY(orbeltest::writeFileBytes(a, "a"));
    QVERIFY(orbeltest::writeFileBytes(b, "b"));
    {
        FormAnswer skip([](ProjectRestoreForm *f) { f->closeBtn->click(); });
        QVERIFY(!fx.project->checkAutosaves());
        QVERIFY(QFileInfo::exists(a) && QFileInfo::exists(b));
    }
    FormAnswer deleteAll([](ProjectRestoreForm *f) { f->deleteAllBtn->click(); });
    QVERIFY(!fx.project->checkAutosaves());
    QVERIFY(!QFileInfo::exists(a) && !QFileInfo::exists(b));
    QVERIFY(fx.project->primitives.isEmpty()); // the start-up makes a new project next
}

namespace {

// Starts this test program again in one of its child roles.
std::unique_ptr<QProcess> startChild(const char *role, const QStringList &arguments = {})
{
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(role)} + arguments);
    return child;
}

// The first lines the child writes.
QStringList linesOf(QProcess &child, int count)
{
    QByteArray output;
    while (output.count('\n') < count && child.waitForReadyRead(120000))
        output += child.readAllStandardOutput();
    QStringList lines = QString::fromUtf8(output).split('\n');
    for (QString &line : lines)
        line = line.trimmed();
    return lines.mid(0, count);
}

} // namespace

void TestProjectAutosave::recoveryAfterCrash()
{
    auto child = startChild(CrashChild);
    QVERIFY(child->waitForFinished(120000));
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);
    const QString autosave = QString::fromUtf8(child->readAllStandardOutput()).trimmed().split('\n').last();
    QVERIFY2(QFileInfo::exists(autosave), qPrintable(autosave));
    QVERIFY(!Project::isAutosaveInUse(autosave)); // its editor is gone

    ProjectFixture fx;
    FormAnswer form([&](ProjectRestoreForm *f) { restoreRow(f, QFileInfo(autosave).fileName()); });
    QVERIFY(fx.project->checkAutosaves());
    QCOMPARE(form.listed, QStringList({QFileInfo(autosave).fileName()}));
    QCOMPARE(fx.project->primitives.size(), 3);
    QCOMPARE(fx.project->targetSize, QSize(1280, 720));
    QCOMPARE(fx.project->slices(true).last()->name, QStringLiteral("Slice 3"));
    QVERIFY(!QFileInfo::exists(autosave));
}

void TestProjectAutosave::liveAutosaveOfAnotherEditorIsLeftAlone()
{
    const QString stale = Project::autosaveFolder() + "stale.orb.autosave";
    QVERIFY(orbeltest::writeFileBytes(stale, "s"));
    auto child = startChild(HoldingChild);
    QVERIFY(child->waitForStarted(30000));
    QString live;
    while (live.isEmpty() && child->waitForReadyRead(120000))
        live = QString::fromUtf8(child->readAllStandardOutput()).trimmed();
    QVERIFY2(QFileInfo::exists(live), qPrintable(live));
    QVERIFY(Project::isAutosaveInUse(live));

    ProjectFixture fx;
    FormAnswer form([](ProjectRestoreForm *f) { f->deleteAllBtn->click(); });
    QVERIFY(!fx.project->checkAutosaves());
    QCOMPARE(form.listed, QStringList({"stale.orb.autosave"}));
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(live));

    // The other editor ends normally and takes its autosave with it.
    child->closeWriteChannel();
    QVERIFY(child->waitForFinished(120000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFileInfo::exists(live));
}

// The backup is a whole project file: the named blocks, volume and opacity
// of the work come back with it, while the project file keeps its own.
void TestProjectAutosave::backupKeepsNamedBlocks()
{
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    const QString backup = folder.file(".show.orb.autosave");
    {
        ProjectFixture writer;
        writer.project->newProject();
        writer.project->properties.insert("PIXMAP_CONF", QByteArray("saved pixel mapping"));
        QFile out(show);
        QVERIFY(writer.project->saveProject(&out, false));
        writer.project->properties.insert("PIXMAP_CONF", QByteArray("pixel mapping"));
        writer.project->properties.insert("CURDST", QByteArray("display"));
        writer.project->globalVolume = 0.5f;
        writer.project->globalOpacity = 0.8f;
        writer.project->addPrimitive(writer.project->createArea());
        writer.project->autosaveFile.clear(); // the editor is killed here
    }
    QVERIFY(QFileInfo::exists(backup));

    {
        ProjectFixture fx;
        PromptRecorder yes(QMessageBox::Yes);
        QVERIFY(fx.project->loadProject(show, false));
        QCOMPARE(yes.texts.size(), 1);
        QCOMPARE(fx.project->primitives.size(), 2);
        QCOMPARE(fx.project->properties.value("PIXMAP_CONF"), QByteArray("pixel mapping"));
        QCOMPARE(fx.project->properties.value("CURDST"), QByteArray("display"));
        QCOMPARE(fx.project->globalVolume, 0.5f);
        QCOMPARE(fx.project->globalOpacity, 0.8f);
    }
    ProjectFixture reader;
    reader.project->disableRestore = true;
    QVERIFY(reader.project->loadProject(show, false));
    QCOMPARE(reader.project->primitives.size(), 1);
    QCOMPARE(reader.project->properties.value("PIXMAP_CONF"), QByteArray("saved pixel mapping"));
    QVERIFY(!reader.project->properties.contains("CURDST"));
    QCOMPARE(reader.project->globalVolume, 1.0f);
}

void TestProjectAutosave::unreadableLockIsStale_data()
{
    QTest::addColumn<QByteArray>("owner");
    QTest::addColumn<bool>("stillOpen");
    QTest::addColumn<bool>("offered");
    // A kill between creating the lock and writing its owner.
    QTest::newRow("empty lock of a killed editor") << QByteArray() << false << true;
    QTest::newRow("owner that is no process") << QByteArray("editor\nOrbel2Pro\nhost\n") << false << true;
    // An editor is between the two steps right now.
    QTest::newRow("empty lock of a running editor") << QByteArray() << true << false;
}

void TestProjectAutosave::unreadableLockIsStale()
{
    QFETCH(QByteArray, owner);
    QFETCH(bool, stillOpen);
    QFETCH(bool, offered);
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    const QString backup = folder.file(".show.orb.autosave");
    {
        ProjectFixture writer;
        QVERIFY(startSaved(*writer.project, show));
        for (int i = 0; i < 9; ++i)
            writer.project->addPrimitive(writer.project->createArea());
        writer.project->autosaveFile.clear(); // killed: its work is in the autosave only
    }
    const QString lock = Project::lockFileName(backup);
    QVERIFY(orbeltest::writeFileBytes(lock, owner));
    std::unique_ptr<FileHold> hold;
    if (stillOpen) {
        hold = std::make_unique<FileHold>(lock);
        QVERIFY(hold->isHeld());
    }

    ProjectFixture fx;
    PromptRecorder yes(QMessageBox::Yes);
    QVERIFY(fx.project->loadProject(show, false));
    QCOMPARE(yes.texts.size(), offered ? 1 : 0);
    if (!offered)
        return;
    QCOMPARE(fx.project->primitives.size(), 10);
    // The lock is this editor's now.
    hold = std::make_unique<FileHold>(lock);
    QVERIFY(!hold->isHeld());
    QVERIFY(Project::isAutosaveInUse(backup));
}

// An edit over OSC asks for no undo point of its own: the project is unsaved
// at once, and the burst becomes one undo point, written to the autosave, a
// moment later.
void TestProjectAutosave::oscEditsSettleIntoOneUndoPointAndTheAutosave()
{
    orbeltest::TempFolder folder;
    ProjectFixture fx;
    QVERIFY(startSaved(*fx.project, folder.file("show.orb")));
    PrimitivesOSCListener listener(&fx.context);
    const int points = fx.project->history->count();
    Area *slice = firstSlice(*fx.project);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OSC .* is refused: "));
    deliver(listener, "/orbel/slice1/opacity", QStringLiteral("bright"));
    QCoreApplication::sendPostedEvents();
    QVERIFY(fx.project->saved);
    QVERIFY(!fx.project->hasUnsettledChange());

    for (double value : {0.9, 0.7, 0.5})
        deliver(listener, "/orbel/slice1/opacity", value);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(slice->opacity->toDouble(), 0.5);
    QVERIFY(!fx.project->saved);
    QVERIFY(fx.project->hasUnsettledChange());
    QVERIFY(!QFileInfo::exists(fx.project->autosaveFile));

    QTRY_VERIFY_WITH_TIMEOUT(!fx.project->hasUnsettledChange(), 30000);
    QCOMPARE(fx.project->history->count(), points + 1);
    QCOMPARE(orbeltest::fileBytes(fx.project->autosaveFile), autosaveOf(*fx.project));
    QVERIFY(!fx.project->saved);

    // One undo takes the whole burst back.
    fx.project->undo();
    QCOMPARE(firstSlice(*fx.project)->opacity->toDouble(), 1.0);
}

void TestProjectAutosave::oscEditSurvivesAKill_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("backupName");
    // An ordinary name keeps the autosave name editors have always used, so
    // that work left by an editor before still comes back.
    QTest::newRow("an ordinary name") << "show.orb" << ".show.orb.autosave";
    QTest::newRow("the longest name with its autosave beside it")
        << QString(229, 'a') + ".orb" << "." + QString(229, 'a') + ".orb.autosave";
    // Longer names, up to the 255 bytes a file name takes, get autosave and
    // temporary names that fit (the backup name, empty here, is checked to
    // fit and to be the project's own).
    QTest::newRow("240 characters") << QString(236, 'b') + ".orb" << QString();
    QTest::newRow("250 characters") << QString(246, 'c') + ".orb" << QString();
    QTest::newRow("255 characters") << QString(251, 'd') + ".orb" << QString();
    QTest::newRow("255 bytes in two-byte characters")
        << QString(125, QChar(0xe9)) + "e.orb" << QString();
    QTest::newRow("255 bytes in four-byte characters")
        << QString::fromUtf8("\xf0\x9f\x8e\xa5").repeated(62) + "x.orb" << QString();
}

// A real editor process edited over real UDP and killed without warning:
// the next opening of its project offers the edit back, whatever the
// length of the project's name.
void TestProjectAutosave::oscEditSurvivesAKill()
{
    QFETCH(QString, name);
    QFETCH(QString, backupName);
    orbeltest::TempFolder folder;
    const QString show = folder.file(name);
    auto child = startChild(OscChild, {show});
    const QStringList lines = linesOf(*child, 2);
    const quint16 port = lines.value(0).toUShort();
    QVERIFY2(port > 0, child->readAllStandardError().right(2000).constData());
    const QString backup = lines.value(1);
    QCOMPARE(QFileInfo(backup).absolutePath(), QFileInfo(show).absolutePath());
    if (!backupName.isEmpty())
        QCOMPARE(QFileInfo(backup).fileName(), backupName);
    QVERIFY2(QFile::encodeName(QFileInfo(backup).fileName()).size() <= 255 - 12, qPrintable(backup));
    const double before = orbeltest::firstSliceTopLeftX(show);
    QVERIFY(before >= 0 && before != 0.25);

    QUdpSocket sender;
    const QByteArray edit = OSCMessage("/orbel/slice1/output/topleft/x", {0.25f}).encoded();
    // Sent again until it shows: a datagram may be lost on its way.
    const auto editShows = [&] {
        sender.writeDatagram(edit, QHostAddress::LocalHost, port);
        return orbeltest::firstSliceTopLeftX(backup) == 0.25;
    };
    QTRY_VERIFY_WITH_TIMEOUT(editShows(), 60000);
    ::kill(pid_t(child->processId()), SIGKILL);
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);
    QCOMPARE(orbeltest::firstSliceTopLeftX(show), before); // the edit never reached the project file

    ProjectFixture fx;
    PromptRecorder yes(QMessageBox::Yes);
    QVERIFY(fx.project->loadProject(show, false));
    QCOMPARE(yes.titles, QStringList({"Orbel restore system"}));
    QCOMPARE(firstSlice(*fx.project)->storedOutputPolygon().value(0).x(), 0.25);
    QCOMPARE(fx.project->autosaveFile, backup);
    // Saved again, under its name, the work is in the file and the backup goes.
    QFile out(show);
    QVERIFY(fx.project->saveProject(&out, false));
    QCOMPARE(orbeltest::firstSliceTopLeftX(show), 0.25);
    QVERIFY(!QFileInfo::exists(backup));
}

void TestProjectAutosave::leftoversOfKilledSavesGo_data()
{
    QTest::addColumn<bool>("atOpen");
    QTest::newRow("at the next open") << true;
    QTest::newRow("at the next save") << false;
}

// Only our own temporary names, and only those no running writer holds.
void TestProjectAutosave::leftoversOfKilledSavesGo()
{
    QFETCH(bool, atOpen);
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    ProjectFixture fx;
    QVERIFY(startSaved(*fx.project, show));

    const QStringList leftovers{".show.orb.saving-Ab12Cd", "..show.orb.autosave.saving-x9Y8z7"};
    const QStringList kept{"show.orb.backup", "show.orb.AbCdEf", ".show.orb.saving-toolong", ".other.orb.saving-Ab12Cd",
                           ".show.orb.saving-Held01"};
    for (const QString &name : leftovers + kept)
        QVERIFY(orbeltest::writeFileBytes(folder.file(name), "bytes of a save"));
    FileHold writing(folder.file(".show.orb.saving-Held01"));
    QVERIFY(writing.isHeld());

    if (atOpen) {
        ProjectFixture other;
        other.project->disableRestore = true;
        QVERIFY(other.project->loadProject(show, false));
    } else {
        QFile again(show);
        QVERIFY(fx.project->saveProject(&again, false));
    }
    const QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : leftovers)
        QVERIFY2(!entries.contains(name), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(entries.contains(name), qPrintable(name));
}

void TestProjectAutosave::leftoversInTheAutosaveFolderGo()
{
    const QString lost = Project::autosaveFolder() + "2020-01-01-00-00-00.orb.autosave";
    const QString leftover = Project::autosaveFolder() + ".2020-01-01-00-00-00.orb.autosave.saving-Ab12Cd";
    QVERIFY(orbeltest::writeFileBytes(lost, "x"));
    QVERIFY(orbeltest::writeFileBytes(leftover, "x"));
    const QFileInfoList listed = Project::recoverableAutosaves();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().absoluteFilePath(), QFileInfo(lost).absoluteFilePath());
    QVERIFY(!QFileInfo::exists(leftover));
}

namespace {

// An editor that edits, takes its snapshots and dies without cleaning up.
int editAndCrash()
{
    ProjectFixture fx;
    fx.project->newProject();
    fx.project->addPrimitive(fx.project->createArea());
    fx.project->setTargetSize(QSize(1280, 720));
    fx.project->addPrimitive(fx.project->createArea());
    std::cout << fx.project->autosaveFile.toStdString() << std::endl;
    std::abort();
}

// An editor with a saved project that listens for OSC on 127.0.0.1 until it
// is killed; it writes its port first, then its autosave file.
int editOverOsc(const QString &path)
{
    ProjectFixture fx;
    if (!startSaved(*fx.project, path))
        return 2;
    const QHostAddress localHost(QHostAddress::LocalHost);
    OSCPort port(localHost, localHost, orbeltest::freeUdpPort());
    fx.context.oscPort = &port;
    PrimitivesOSCListener listener(&fx.context);
    port.startListening();
    if (!QTest::qWaitFor([&port] { return port.isBound(); }, 60000))
        return 3;
    std::cout << port.port() << std::endl;
    std::cout << fx.project->autosaveFile.toStdString() << std::endl;
    return QCoreApplication::exec();
}

// An editor that keeps running, holding its autosave, until its input closes.
int holdAutosave()
{
    ProjectFixture fx;
    fx.project->newProject();
    // Unsaved work: the autosave file is written.
    fx.project->addPrimitive(fx.project->createArea());
    std::cout << fx.project->autosaveFile.toStdString() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orbeltest::prepareApplication();
    // An autosave folder of its own, apart from other tests' editors.
    QCoreApplication::setApplicationName(QStringLiteral("tst_projectautosave"));
    QApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], CrashChild) == 0)
        return editAndCrash();
    if (argc == 2 && qstrcmp(argv[1], HoldingChild) == 0)
        return holdAutosave();
    if (argc == 3 && qstrcmp(argv[1], OscChild) == 0)
        return editOverOsc(QString::fromLocal8Bit(argv[2]));
    TestProjectAutosave tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_projectautosave.moc"
