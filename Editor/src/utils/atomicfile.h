#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Replaces a file whole or not at all: the bytes go to a temporary file in
// the same folder, are synced to disk and then renamed over the file, so that
// a crash, a kill or a full disk leaves the previous file as it was.
//
// The temporary file is named ".<file name>.saving-XXXXXX" (six letters or
// digits); where that is longer than a file name may be, <file name> is its
// fitted form (fittedFileName), so that every name that can be written has a
// temporary name that can. It is locked (flock) by its writer for as long as
// the name exists.
// A writer killed between its write and its rename leaves the name behind;
// removeLeftovers() takes away only such names that no running process holds.
class AtomicFile
{
public:
    // False, with the reason in *error, when the bytes could not all reach
    // the disk; the file at path is then unchanged. A symbolic link is
    // followed: its target is replaced and the link stays.
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // Whether fileName (a name without folder) is one of the temporary names
    // of a write of targetName, or, with targetName empty, of any write.
    static bool isTemporaryName(const QString &fileName, const QString &targetName = QString());

    // Removes the temporary files that killed writes of path left in its
    // folder; the number removed.
    static int removeLeftovers(const QString &path);
    // The same for several files, each folder read once.
    static int removeLeftovers(const QStringList &paths);
    // The same for the writes of every file of the folder.
    static int removeLeftoversIn(const QString &folder);

private:
    // targetNames empty: the writes of any file.
    static int removeMatching(const QString &folder, const QStringList &targetNames);
};
