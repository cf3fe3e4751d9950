/*
 * Declares the program's command-line options and turns an argument list into a CommandLineOptions
 * value. parseCommandLine fills a QCommandLineParser through setupCommandLine. On a parse error it
 * logs a shortened message and returns default options. An agent key from either agent option must
 * pass isValidAgentKey; a refused key is logged, flagged and cleared, so the run continues without
 * one.
 */
#include "commandline.h"

#include "utils/agentkey.h"

#include <QCommandLineParser>
#include <QDebug>

void setupCommandLine(QCommandLineParser *parser)
{
    parser->addPositionalArgument(QStringLiteral("file"), QStringLiteral("To load this project file."),
                                  QStringLiteral("[file]"));
    parser->addOption(
        QCommandLineOption(QStringLiteral("init"), QStringLiteral("Deploy and initialize Orbel to the system.")));
    parser->addOption(QCommandLineOption(QStringLiteral("disablerestore"), QStringLiteral("Disable restore system.")));
    parser->addOption(QCommandLineOption(QStringLiteral("agent"),
                                         QStringLiteral("Connect to a external agent (FFGL plugin)"),
                                         QStringLiteral("agentKeyString")));
    parser->addOption(QCommandLineOption(QStringLiteral("agent-load"),
                                         QStringLiteral("Initialize a external agent (FFGL plugin) and exit"),
                                         QStringLiteral("agentKeyString")));
}

namespace {

// Whatever came on the command line, the log gets a readable, short echo.
QString shortened(const QString &text)
{
    // Texts over 80 characters are cut to 80 followed by "...": a 100-character key logs its first
    // 80.
    constexpr int shown = 80;
    return text.size() > shown ? text.left(shown) + QStringLiteral("...") : text;
}

} // namespace

CommandLineOptions parseCommandLine(const QStringList &arguments)
{
    CommandLineOptions options;
    QCommandLineParser parser;
    setupCommandLine(&parser);
    // parse() rather than process() reports errors without exiting, so a bad command line only
    // costs its options.
    if (!parser.parse(arguments)) {
        qWarning() << "Command line ignored:" << shortened(parser.errorText());
        return options;
    }

    options.initMode = parser.isSet(QStringLiteral("init"));
    QString key;
    if (parser.isSet(QStringLiteral("agent")))
        key = parser.value(QStringLiteral("agent"));
    // When both agent options are given, agent-load's value is read last and wins.
    if (parser.isSet(QStringLiteral("agent-load"))) {
        options.agentLoadMode = true;
        key = parser.value(QStringLiteral("agent-load"));
    }
    const QStringList positional = parser.positionalArguments();
    // Only the first positional argument is used; any further ones are ignored.
    if (!positional.isEmpty())
        options.projectFile = positional.first();
    options.disableRestore = parser.isSet(QStringLiteral("disablerestore"));

    const bool keyGiven = parser.isSet(QStringLiteral("agent")) || options.agentLoadMode;
    if (keyGiven && !isValidAgentKey(key)) {
        qWarning() << "Refused agent key" << shortened(key)
                   << "(allowed: letters, digits, '-' and '_', 1 to 64 characters); running without an agent key";
        options.agentKeyRefused = true;
        key.clear();
    }
    options.agentKey = key;
    return options;
}
