#pragma once

#include <QString>
#include <QStringList>

// Registers the plug-in folder with the FFGL host applications, which list
// the folders they load plug-ins from in their preferences file config.xml.
//
// On this platform no host installs itself where the editor could find it:
// the hosts are tried below a folder named by the settings value
// "ffglHostsFolder" (the hosts' documents folder), and nothing happens while
// it is empty. The folders written into hosts' files are remembered in the
// settings value "ffglRegisteredFolders"; only those count as entries of an
// earlier installation that a rewrite may remove.

// The plug-in folder: "ffgl" below the editor's own folder.
QString ffglPluginFolder();

// Tries every known host below the configured hosts folder. initMode writes
// without asking.
void initFFGLAgents(const QString &pluginFolder, bool initMode);

// Updates one host's config.xml: appends pluginFolder to its plug-in list
// unless it is listed, and drops the entries that equal one of
// previousFolders. Everything else in the file stays as it was, byte for
// byte. Unless initMode is set, the user is asked first. A copy of the file
// as it was is kept beside it (".bak") before it is replaced. True when the
// file was written; false when it was left as it was (nothing to do, the
// user declined, no plug-in list, a file that does not parse to its end, or
// a failed write).
bool initResolumeConfig(const QString &hostName, const QString &configPath, const QString &pluginFolder,
                        const QStringList &previousFolders, bool initMode);
