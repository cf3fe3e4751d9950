#pragma once

#include <QString>

// The longest file name (one path component) the system takes, in bytes of
// its encoded form: Linux's NAME_MAX, the limit of ext4, tmpfs, XFS and
// Btrfs alike.
constexpr int FileNameMaxBytes = 255;

// The bytes the name takes on the disk (its encoded form, UTF-8 here).
int fileNameBytes(const QString &name);

// The name itself when it takes at most maxBytes, else its start, cut
// between two characters, followed by '~' and eight hex digits of a hash of
// the whole name: the same name always gives the same result, and two long
// names that share their start still give two. maxBytes must leave room for
// the mark (at least 10).
QString fittedFileName(const QString &name, int maxBytes);
