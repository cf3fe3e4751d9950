#include "atomicfile.h"

#include "utils/filenamefit.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String Marker(".saving-");
constexpr int SuffixLength = 6;
// Names are random: a clash means another write of the same file right now.
constexpr int MaxNameAttempts = 64;
// Links to follow before giving up on a chain (or a loop) of them.
constexpr int MaxLinkDepth = 128;

QString randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < SuffixLength; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return suffix;
}

// What a temporary name tells of its target: the target's name, or, where
// that would make the temporary name too long for the file system, its
// fitted form (a name that could be saved must find room for its copy).
QString temporaryStem(const QString &targetName)
{
    return fittedFileName(targetName, FileNameMaxBytes - 1 - Marker.size() - SuffixLength);
}

QString temporaryPrefix(const QString &targetName)
{
    return QLatin1Char('.') + temporaryStem(targetName) + Marker;
}

// The file a write of path replaces: the end of a chain of links.
QString resolvedTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < MaxLinkDepth && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.absoluteFilePath();
}

// Removes the file when no process holds its lock: a writer that is still
// running keeps it locked from before its content until after its rename.
bool removeIfUnheld(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status = {};
    bool removed = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

bool AtomicFile::isTemporaryName(const QString &fileName, const QString &targetName)
{
    if (!fileName.startsWith(QLatin1Char('.')))
        return false;
    const int markerAt = fileName.size() - SuffixLength - Marker.size();
    if (markerAt < 2 || fileName.midRef(markerAt, Marker.size()) != Marker)
        return false;
    if (!targetName.isEmpty() && fileName.midRef(1, markerAt - 1) != temporaryStem(targetName))
        return false;
    for (int i = fileName.size() - SuffixLength; i < fileName.size(); ++i) {
        const QChar c = fileName.at(i);
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why no file can be made beside the target: the folder is missing, is no
// folder, refuses (the system's reason), or the path is longer than the
// system takes.
QString folderProblem(const QFileInfo &target, int error)
{
    const QString folder = QDir::toNativeSeparators(target.absolutePath());
    const QFileInfo info(target.absolutePath());
    if (!info.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    if (!info.isDir())
        return QStringLiteral("%1 is no folder").arg(folder);
    if (error == ENAMETOOLONG)
        return QStringLiteral("the path %1 is too long (%2)")
            .arg(QDir::toNativeSeparators(target.absoluteFilePath()), systemReason(error));
    return QStringLiteral("the folder %1 cannot be written (%2)").arg(folder, systemReason(error));
}

// Creates the file, which must not exist yet, for writing, opened in file
// (which then knows no name); the system's error number when it cannot,
// else 0.
int createNew(const QString &name, QFile &file)
{
    const QByteArray native = QFile::encodeName(name);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(native.constData());
        return EIO;
    }
    return 0;
}

// Writes every byte; the system's error number when it could not, else 0.
// (A write that stops short, at a file-size limit, tells its reason only at
// the next attempt.)
int writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        done += written;
    }
    return 0;
}

} // namespace

bool AtomicFile::write(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString target = resolvedTarget(path);
    const QFileInfo info(target);
    const QByteArray nativeTarget = QFile::encodeName(target);
    if (info.isDir())
        return failed(QStringLiteral("%1 is a folder").arg(QDir::toNativeSeparators(target)));
    if (info.exists() && !info.isFile())
        return failed(QStringLiteral("%1 is no regular file").arg(QDir::toNativeSeparators(target)));
    // A file that may not be written is not replaced behind its owner's back,
    // even where its folder would allow the rename.
    if (info.exists() && ::access(nativeTarget.constData(), W_OK) != 0) {
        const int why = errno;
        return failed(QStringLiteral("%1 cannot be written (%2)").arg(QDir::toNativeSeparators(target), systemReason(why)));
    }

    const int nameBytes = fileNameBytes(info.fileName());
    if (nameBytes > FileNameMaxBytes)
        return failed(QStringLiteral("the name %1 is %2 bytes long, and a file name may take at most %3")
                          .arg(info.fileName())
                          .arg(nameBytes)
                          .arg(FileNameMaxBytes));

    QFile temp;
    QString tempName;
    for (int attempt = 0;; ++attempt) {
        tempName = info.absolutePath() + QLatin1Char('/') + temporaryPrefix(info.fileName()) + randomSuffix();
        const int why = createNew(tempName, temp);
        if (why == 0)
            break;
        if (why != EEXIST || attempt + 1 >= MaxNameAttempts)
            return failed(folderProblem(info, why));
    }
    // A sweep by another editor in the moment between the creation and this
    // lock would make the rename below fail: reported, the old file intact.
    ::flock(temp.handle(), LOCK_EX | LOCK_NB);

    const auto discard = [&](const QString &why) {
        temp.close();
        QFile::remove(tempName);
        return failed(why);
    };
    if (info.exists())
        QFile::setPermissions(tempName, info.permissions());
    if (const int why = writeAll(temp.handle(), bytes))
        return discard(QStringLiteral("not all of it could be written (%1)").arg(systemReason(why)));
    if (::fdatasync(temp.handle()) != 0) {
        const int why = errno;
        return discard(QStringLiteral("it did not reach the disk (%1)").arg(systemReason(why)));
    }
    if (::rename(QFile::encodeName(tempName).constData(), nativeTarget.constData()) != 0) {
        const int why = errno;
        return discard(QStringLiteral("the written copy could not take the place of %1 (%2)")
                           .arg(QDir::toNativeSeparators(target), systemReason(why)));
    }
    temp.close();
    return true;
}

int AtomicFile::removeLeftovers(const QString &path)
{
    return removeLeftovers(QStringList{path});
}

int AtomicFile::removeLeftovers(const QStringList &paths)
{
    QMap<QString, QStringList> namesByFolder;
    for (const QString &path : paths) {
        const QFileInfo info(resolvedTarget(path));
        namesByFolder[info.absolutePath()].append(info.fileName());
    }
    int removed = 0;
    for (auto folder = namesByFolder.cbegin(); folder != namesByFolder.cend(); ++folder)
        removed += removeMatching(folder.key(), folder.value());
    return removed;
}

int AtomicFile::removeLeftoversIn(const QString &folder)
{
    return removeMatching(folder, QStringList());
}

int AtomicFile::removeMatching(const QString &folder, const QStringList &targetNames)
{
    // Runs before every save: the folder's names are read as they stand,
    // without the status of each entry, and only the few that carry the
    // marker are decoded and looked at.
    QStringList candidates;
    if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' && std::strstr(entry->d_name, Marker.data()))
                candidates.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(dir);
    }
    std::sort(candidates.begin(), candidates.end());
    const QDir dir(folder);
    int removed = 0;
    for (const QString &name : qAsConst(candidates)) {
        const bool ours = targetNames.isEmpty()
                          ? isTemporaryName(name)
                          : std::any_of(targetNames.cbegin(), targetNames.cend(),
                                        [&](const QString &target) { return isTemporaryName(name, target); });
        if (!ours)
            continue;
        if (removeIfUnheld(dir.filePath(name))) {
            qWarning() << "Removed" << dir.filePath(name) << "left by a save that did not finish";
            ++removed;
        }
    }
    return removed;
}
