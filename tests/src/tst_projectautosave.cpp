#include "GUI/projectrestoreform.h"
#include "history.h"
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

#include <cstdio>
#include <cstdlib>
#include <iostream>

using orbeltest::ProjectFixture;
using orbeltest::PromptRecorder;

namespace {

const char *const CrashChild = "--edit-and-crash";
const char *const HoldingChild = "--hold-autosave";

// The body of the autosave file: the envelope, then the snapshot.
QByteArray autosaveOf(Project &project)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << Project::FileMagic << qint32(Project::FileVersion);
    return bytes + project.snapshot();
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

} // namespace

class TestProjectAutosave : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void besideAndDatedNames();
    void snapshotWritesAutosave();
    void cleanExitRemovesAutosave();
    void backupOffer_data();
    void backupOffer();
    void disableRestoreOffersNothing();
    void restoreFormLayout();
    void startupRecovery();
    void deleteAllAndSkip();
    void recoveryAfterCrash();
    void liveAutosaveOfAnotherEditorIsLeftAlone();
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

void TestProjectAutosave::snapshotWritesAutosave()
{
    ProjectFixture fx;
    fx.project->newProject();
    const QString file = fx.project->autosaveFile;
    QVERIFY(file.startsWith(Project::autosaveFolder()));
    QCOMPARE(orbeltest::fileBytes(file), autosaveOf(*fx.project));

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

void TestProjectAutosave::backupOffer_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("load the backup") << true;
    QTest::newRow("decline") << false;
}

void TestProjectAutosave::backupOffer()
{
    QFETCH(bool, accept);
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    const QString backup = folder.file(".show.orb.autosave");

    ProjectFixture writer;
    writer.project->newProject();
    QFile out(show);
    QVERIFY(writer.project->saveProject(&out, false));
    writer.project->addPrimitive(writer.project->createArea());
    writer.project->addPrimitive(writer.project->createArea());
    QCOMPARE(orbeltest::fileBytes(backup), autosaveOf(*writer.project));
    // The writer crashes here: its autosave stays, its lock is gone.
    const QByteArray crashed = orbeltest::fileBytes(backup);
    writer.project->autosaveFile.clear();
    writer.project.reset();
    writer.context.project = nullptr;
    QVERIFY(orbeltest::writeFileBytes(backup, crashed));

    ProjectFixture fx;
    PromptRecorder prompt(accept ? QMessageBox::Yes : QMessageBox::No);
    QVERIFY(fx.project->loadProject(show, false));
    QCOMPARE(prompt.titles, QStringList({"Orbel restore system"}));
    QCOMPARE(prompt.texts, QStringList({"The selected file is not saved properly.\nLoad the backup?"}));
    QCOMPARE(fx.project->primitives.size(), accept ? 3 : 1);
    QCOMPARE(fx.project->loadedFileName, show);
    // The load's own snapshot rewrote the autosave with what is open now.
    QCOMPARE(orbeltest::fileBytes(backup), autosaveOf(*fx.project));
    if (accept)
        QCOMPARE(orbeltest::fileBytes(show), crashed);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({".show.orb.autosave", ".show.orb.autosave.lock", "show.orb"}));
}

void TestProjectAutosave::disableRestoreOffersNothing()
{
    orbeltest::TempFolder folder;
    const QString show = folder.file("show.orb");
    {
        ProjectFixture writer;
        writer.project->newProject();
        QFile out(show);
        QVERIFY(writer.project->saveProject(&out, false));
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
    QVERIFY(fx.project->properties.isEmpty());
    QCOMPARE(fx.project->globalVolume, 0.3f);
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
std::unique_ptr<QProcess> startChild(const char *role)
{
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(role)});
    return child;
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

// An editor that keeps running, holding its autosave, until its input closes.
int holdAutosave()
{
    ProjectFixture fx;
    fx.project->newProject();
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
    TestProjectAutosave tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_projectautosave.moc"
