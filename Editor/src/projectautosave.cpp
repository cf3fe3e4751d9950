// Autosave files of the project and their recovery.

#include "project.h"

#include "GUI/projectrestoreform.h"
#include "utils/atomicfile.h"
#include "utils/filenamefit.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString Project::autosaveFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    const QString base = locations.isEmpty() ? QDir::homePath() : locations.first();
    return base + QStringLiteral("/autosave/");
}

QString Project::lockFileName(const QString &autosavePath)
{
    return autosavePath + QStringLiteral(".lock");
}

namespace {

const QLatin1String AutosaveSuffix(".autosave");
// QLockFile makes "<lock>.rmlock" beside a stale lock to take it over: the
// autosave's name leaves room for ".lock.rmlock", or a lock left by a killed
// editor could never be taken and its work never offered.
constexpr int LockMarksBytes = 12;

// The autosave file beside a project file: show.orb keeps .show.orb.autosave.
// A name too long for that keeps the fitted form of ".<name>" instead; every
// name that editors before could keep an autosave for is kept as it was, so
// that their work is still found.
QString autosaveBeside(const QFileInfo &project)
{
    const int room = FileNameMaxBytes - LockMarksBytes - AutosaveSuffix.size();
    const QString name = fittedFileName(QLatin1Char('.') + project.fileName(), room) + AutosaveSuffix;
    return project.absolutePath() + QLatin1Char('/') + name;
}

// Takes the lock unless a running editor holds it. Only an owner that is gone
// makes a lock stale, never its age: an editor may keep one autosave file for
// days. An owner that cannot be read (an empty lock, left by a kill between
// creating the file and writing it) is gone too, unless a running process
// still holds the file's own lock, as a writer does from creating the file on.
bool takeLock(QLockFile &lock)
{
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application))
        return false;
    if (!lock.removeStaleLockFile())
        return false;
    qWarning() << "Project: a lock without a readable owner was removed";
    return lock.tryLock(0);
}

} // namespace

// A running editor holds a lock file beside the autosave file it writes; a
// lock left by an editor that is gone is stale and taken over (and so
// removed) here.
bool Project::isAutosaveInUse(const QString &path)
{
    QLockFile lock(lockFileName(path));
    if (takeLock(lock)) {
        lock.unlock();
        return false;
    }
    return lock.error() == QLockFile::LockFailedError;
}

QString Project::autosaveFileName(const QString &path, bool untitled) const
{
    const QFileInfo info(path);
    if (!untitled && info.isFile())
        return autosaveBeside(info);

    const QString folder = autosaveFolder();
    QDir().mkpath(folder);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    QString name = QStringLiteral("%1%2.orb.autosave").arg(folder, stamp);
    // Two editors that became untitled in the same second must not share a
    // file, and an autosave left behind in that second is someone's work.
    for (int n = 1; name != autosaveFile && (QFileInfo::exists(name) || isAutosaveInUse(name)); ++n)
        name = QStringLiteral("%1%2-%3.orb.autosave").arg(folder, stamp).arg(n);
    return name;
}

void Project::removeAutosaveFile()
{
    if (!autosaveFile.isEmpty())
        QFile::remove(autosaveFile);
    const QString next = autosaveFileName(loadedFileName, untitled);
    // Saving again to the same file keeps the name and its lock: taking a
    // lock afresh writes and syncs a new lock file, a second disk flush per
    // save.
    if (next == autosaveFile && m_autosaveLock)
        return;
    m_autosaveLock.reset();
    autosaveFile = next;
    holdAutosaveLock();
}

void Project::holdAutosaveLock()
{
    if (autosaveFile.isEmpty())
        return;
    auto lock = std::make_unique<QLockFile>(lockFileName(autosaveFile));
    if (takeLock(*lock))
        m_autosaveLock = std::move(lock);
    else
        qWarning() << "Project: the autosave file" << autosaveFile << "is held by another editor";
}

void Project::keepAutosave(const QByteArray &state)
{
    if (!autosaveEnabled || autosaveFile.isEmpty())
        return;
    // Work is what the file does not hold. A document that matches its file
    // (or a new one never changed) leaves none to offer after a crash, and
    // an autosave file that still holds an edit undone since would offer it.
    if (saved) {
        if (QFileInfo::exists(autosaveFile))
            QFile::remove(autosaveFile);
        return;
    }
    writeAutosave(state);
}

bool Project::writeAutosave(const QByteArray &state)
{
    QString why;
    if (AtomicFile::write(autosaveFile, autosaveBytes(state), &why)) {
        m_autosaveFailureTold.clear();
        return true;
    }
    // Once for each failing file, not at every edit: the work is in no file
    // that a crash would leave.
    if (m_autosaveFailureTold != autosaveFile) {
        m_autosaveFailureTold = autosaveFile;
        qWarning().noquote() << QStringLiteral("Project: the autosave file %1 cannot be written (%2); unsaved work "
                                               "is kept only by a save")
                                    .arg(QDir::toNativeSeparators(autosaveFile), why);
    }
    return false;
}

void Project::removeSaveLeftovers(const QString &path) const
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    AtomicFile::removeLeftovers(QStringList{path, autosaveBeside(QFileInfo(path))});
}

std::unique_ptr<Project::Backup> Project::findBackup(const QString &path)
{
    if (disableRestore)
        return nullptr;
    const QString name = autosaveFileName(path, false);
    if (name == autosaveFile || !QFileInfo(name).isFile())
        return nullptr;
    auto backup = std::make_unique<Backup>();
    backup->path = name;
    backup->lock = std::make_unique<QLockFile>(lockFileName(name));
    // Held from here on, so that a second editor opening the same project
    // meanwhile takes it for what it is: another editor's autosave file.
    if (!takeLock(*backup->lock)) {
        if (backup->lock->error() == QLockFile::LockFailedError)
            return nullptr;
        // A folder that takes no lock file still lets the backup be read.
        backup->lock.reset();
    }
    qDebug() << "Found an auto-saved backup file:" << name;
    backup->written = QFileInfo(name).lastModified();
    QString problem;
    if (!readFileImage(name, &backup->image, &problem)) {
        qWarning().noquote() << QStringLiteral("Project: the backup %1 cannot be opened (%2); it is not offered")
                                    .arg(QDir::toNativeSeparators(name), problem);
        return nullptr;
    }
    return backup;
}

bool Project::backupMatchesDocument(const Backup &backup)
{
    const QByteArray &kept = backup.image.bytes;
    const QByteArray written = autosaveBytes(snapshot());
    const int bodyStart = int(backup.image.bodyStart);
    // The envelope, then the body: its id counter only ever grows with what
    // the editor made and let go again, and tells nothing of the work.
    const bool same = kept.left(bodyStart) == written.left(bodyStart)
                      && sameDocument(kept.mid(bodyStart), written.mid(bodyStart));
    if (same)
        qDebug() << "Project: the backup holds what the project file holds; it is not offered";
    return same;
}

Project::BackupAnswer Project::checkBackupFile(const QString &path, const Backup &backup, const QString &problem)
{
    const QString name = QFileInfo(path).fileName();
    const QString when = backup.written.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString text = problem.isEmpty()
                             ? tr("The editor did not end cleanly while %1 was open. There is unsaved work from %2 "
                                  "that the project file does not hold.\nLoad the unsaved work?")
                                   .arg(name, when)
                             : tr("The project file %1 cannot be opened: %2. There is unsaved work on it from %3, "
                                  "kept when the editor did not end cleanly.\nLoad the unsaved work?")
                                   .arg(name, problem, when);
    const QMessageBox::StandardButton answer =
        Prompt::message(Prompt::Question, m_context ? m_context->mainWindow : nullptr, tr("Orbel restore system"), text,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // A signal closed the question, not the user: the backup holds work that
    // is in no file and stays as it is for the next start.
    if (m_ending) {
        qWarning() << "Project: the editor ends while the backup question is open;" << path << "and" << backup.path
                   << "stay as they are";
        return BackupAnswer::Ending;
    }
    return answer == QMessageBox::Yes ? BackupAnswer::Load : BackupAnswer::KeepFile;
}

void Project::dropAutosaveFile()
{
    if (!autosaveFile.isEmpty())
        QFile::remove(autosaveFile);
    autosaveFile.clear();
    m_autosaveLock.reset();
}

void Project::adoptBackup(std::unique_ptr<Backup> backup)
{
    autosaveFile = backup->path;
    m_autosaveLock = std::move(backup->lock);
    if (!m_autosaveLock)
        holdAutosaveLock();
}

QFileInfoList Project::recoverableAutosaves()
{
    QFileInfoList result;
    const QDir folder(autosaveFolder());
    AtomicFile::removeLeftoversIn(folder.path());
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // The lock files (and the links QLockFile leaves while it replaces a
        // stale one) belong to the autosave files beside them.
        if (name.endsWith(QLatin1String(".lock")) || name.endsWith(QLatin1String(".rmlink")))
            continue;
        // A write of a running editor, not yet in its place.
        if (AtomicFile::isTemporaryName(name))
            continue;
        if (isAutosaveInUse(entry.absoluteFilePath()))
            continue;
        result.append(entry);
    }
    return result;
}

bool Project::checkAutosaves()
{
    if (disableRestore)
        return false;
    const QFileInfoList files = recoverableAutosaves();
    if (files.isEmpty())
        return false;

    ProjectRestoreForm form(files, m_context ? m_context->mainWindow : nullptr);
    if (Prompt::exec(&form) != QDialog::Accepted || m_ending)
        return false;

    const QString selected = form.selectedFile();
    if (!loadProject(selected, false))
        return false;
    untitled = true;
    loadedFileName = projectFolder + QLatin1Char('/');
    setCaptionIfChanged(QStringLiteral("new"));
    // Recovered work is in no project file yet: closing must offer to save it.
    m_fileState.clear();
    setSaved(false);
    removeAutosaveFile();
    // The recovered work is in its new autosave file before the old one goes.
    if (autosaveEnabled && !autosaveFile.isEmpty() && !writeAutosave(snapshot())) {
        qWarning() << "Project::checkAutosaves - the new autosave file cannot be written; keeping" << selected;
        return true;
    }
    QFile::remove(selected);
    return true;
}

bool Project::preserveUnsavedWork()
{
    m_ending = true;
    if (saved || autosaveFile.isEmpty() || primitives.isEmpty())
        return true;
    if (!writeAutosave(snapshot())) {
        qWarning() << "Project: unsaved work could not be written to" << autosaveFile;
        return false;
    }
    qDebug() << "Project: unsaved work kept in" << autosaveFile;
    // Neither the lock nor the file may go with this document now.
    m_autosaveLock.reset();
    autosaveFile.clear();
    return true;
}
