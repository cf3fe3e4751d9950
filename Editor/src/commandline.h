#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// Adds the editor's positional argument and options, in their order; no help
// and no version option. The help page lists the parameters from the same set.
void setupCommandLine(QCommandLineParser *parser);

// What the command line asks of this run.
struct CommandLineOptions
{
    bool initMode = false;       // "init": deploy to the FFGL hosts and end
    bool agentLoadMode = false;  // "agent-load": headless agent load and end
    QString agentKey;            // empty: no agent (also when the key was refused)
    QString projectFile;         // the first positional argument, if any
    bool disableRestore = false; // "disablerestore"
    // The key given with "agent" or "agent-load" was not a valid agent key: it
    // was logged and dropped. With agentLoadMode set there is nothing to load,
    // and the run ends with exit code 0.
    bool agentKeyRefused = false;
};

// Parses the whole argument list (program name first). A list that does not
// parse is ignored as a whole: the result is that of a start without
// arguments. Never shows anything and never ends the process.
CommandLineOptions parseCommandLine(const QStringList &arguments);
