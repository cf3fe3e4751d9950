/*
 * Checks how the command line is read. parseCommandLine turns argument lists into
 * CommandLineOptions, and isValidAgentKey accepts or refuses keys. setupCommandLine fills a
 * QCommandLineParser whose help text lists the options in a fixed order. Each parse_data row pairs
 * an argument list with every expected field, plus a pattern for the warning it must print.
 */
#include "commandline.h"
#include "testsupport.h"
#include "utils/agentkey.h"

#include <QCommandLineParser>
#include <QRegularExpression>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void agentKeys_data();
    void agentKeys();
    void parserListsTheOptionsInOrder();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("initMode");
    QTest::addColumn<bool>("agentLoadMode");
    QTest::addColumn<QString>("agentKey");
    QTest::addColumn<QString>("projectFile");
    QTest::addColumn<bool>("disableRestore");
    QTest::addColumn<bool>("agentKeyRefused");
    QTest::addColumn<QString>("warning"); // a pattern of the expected warning, empty for none

    // The patterns are anchored at the start of the warning; the rest of the message can say
    // anything.
    const QString refused = QStringLiteral("^Refused agent key ");
    const QString ignored = QStringLiteral("^Command line ignored: ");

    QTest::newRow("no arguments") << QStringList{} << false << false << "" << "" << false << false << "";
    QTest::newRow("project file") << QStringList{"show.orb"} << false << false << "" << "show.orb" << false << false
                                  << "";
    // Only the first positional argument becomes the project file; the extra one is dropped
    // without a warning.
    QTest::newRow("two positionals: first wins")
        << QStringList{"a.orb", "b.orb"} << false << false << "" << "a.orb" << false << false << "";
    QTest::newRow("init") << QStringList{"--init"} << true << false << "" << "" << false << false << "";
    QTest::newRow("disablerestore with file")
        << QStringList{"--disablerestore", "x.orb"} << false << false << "" << "x.orb" << true << false << "";
    QTest::newRow("agent") << QStringList{"--agent", "Key_1-a"} << false << false << "Key_1-a" << "" << false << false
                           << "";
    QTest::newRow("agent-load") << QStringList{"--agent-load=L"} << false << true << "L" << "" << false << false << "";
    // With both options, agent-load wins whichever comes first: agentLoadMode is set and the key
    // is L.
    QTest::newRow("agent K and agent-load L") << QStringList{"--agent", "K", "--agent-load", "L"} << false << true << "L"
                                              << "" << false << false << "";
    QTest::newRow("agent-load L before agent K") << QStringList{"--agent-load", "L", "--agent", "K"} << false << true
                                                 << "L" << "" << false << false << "";
    // A command line that does not parse is a start without arguments.
    QTest::newRow("undefined option") << QStringList{"--help", "x.orb", "--init"} << false << false << "" << ""
                                      << false << false << ignored;
    // --version fails like --help because neither is defined, so the whole line is ignored.
    QTest::newRow("version is not defined either")
        << QStringList{"--version"} << false << false << "" << "" << false << false << ignored;
    // An option given without its required value also makes the parse fail.
    QTest::newRow("agent without value") << QStringList{"--agent"} << false << false << "" << "" << false << false
                                         << ignored;
    // A refused key leaves a plain editor, or an agent-load with nothing to load.
    QTest::newRow("agent with a path") << QStringList{"--agent", "../x", "p.orb"} << false << false << "" << "p.orb"
                                       << false << true << refused;
    QTest::newRow("agent-load with a blank")
        << QStringList{"--agent-load", "a b"} << false << true << "" << "" << false << true << refused;
    QTest::newRow("agent with an empty value")
        << QStringList{"--agent="} << false << false << "" << "" << false << true << refused;
    // One refused key empties the key even when the other option's key was valid.
    QTest::newRow("valid agent, refused agent-load")
        << QStringList{"--agent", "K", "--agent-load", "L/"} << false << true << "" << "" << false << true << refused;
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, warning);
    // QCommandLineParser takes the first entry as the program name, so one is prepended to every
    // row.
    arguments.prepend(QStringLiteral("Orbel2Pro"));
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    const CommandLineOptions options = parseCommandLine(arguments);

    QTEST(options.initMode, "initMode");
    QTEST(options.agentLoadMode, "agentLoadMode");
    QTEST(options.agentKey, "agentKey");
    QTEST(options.projectFile, "projectFile");
    QTEST(options.disableRestore, "disableRestore");
    QTEST(options.agentKeyRefused, "agentKeyRefused");
}

void TestCommandLine::agentKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");

    // Accepted keys are 1 to 64 ASCII letters, digits, hyphens or underscores.
    QTest::newRow("letters digits - _") << "aZ09-_" << true;
    QTest::newRow("one character") << "k" << true;
    QTest::newRow("64 characters") << QString(64, QLatin1Char('k')) << true;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('k')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent folder") << "../x" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("percent") << "%1" << false;
    QTest::newRow("non-ASCII letter") << QStringLiteral("k\u00e9y") << false;
    // fromLatin1 with an explicit length keeps the NUL, giving a three-character string.
    QTest::newRow("NUL inside") << QString::fromLatin1("a\0b", 3) << false;
}

void TestCommandLine::agentKeys()
{
    QFETCH(QString, key);
    QTEST(isValidAgentKey(key), "valid");
}

void TestCommandLine::parserListsTheOptionsInOrder()
{
    QCommandLineParser parser;
    setupCommandLine(&parser);
    const QString help = parser.helpText();
    QVERIFY(help.contains(QStringLiteral("[file]")));
    QVERIFY(help.contains(QStringLiteral("To load this project file.")));
    // --help and --version are left out of the parser, which matches the parse rows that reject
    // them.
    QVERIFY(!help.contains(QStringLiteral("--help")));
    QVERIFY(!help.contains(QStringLiteral("--version")));
    // Each name is searched for from the end of the one before, so the help text must list them in
    // this order.
    const QStringList names{"--init", "--disablerestore", "--agent <agentKeyString>",
                            "--agent-load <agentKeyString>"};
    int at = 0;
    for (const QString &name : names) {
        const int found = help.indexOf(name, at);
        QVERIFY2(found >= 0, qPrintable(name));
        at = found + name.size();
    }
}

ORBEL_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
