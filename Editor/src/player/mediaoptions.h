#pragma once

#include <QString>
#include <QStringList>

// The media options a player may take from outside (a project file, a
// capture or stream dialog): an allow-list of what only changes how a media
// is read, decoded or captured. Options that write files, start stream
// outputs, load modules or interfaces are refused, as is anything unknown.
namespace MediaOptions {

// Longest option text taken.
constexpr int MaxLength = 1024;

// The option's name as libvlc reads it: without the leading ":" or "--",
// the value and a "no-" negation.
QString optionName(const QString &option);

// Whether the option may be given to a media; reason tells why not.
bool isAllowed(const QString &option, QString *reason = nullptr);

// The allowed options, in order; every refused one is logged with its reason.
QStringList allowed(const QStringList &options);

} // namespace MediaOptions
