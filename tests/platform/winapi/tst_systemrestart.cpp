/*
 * Checks the remote restart settings and the command runner against a private settings store.
 * initTestCase points native user-scope settings at a temporary folder for the whole run, and
 * writeSettings rewrites the remoteRestart group before each case. cleanup empties that group
 * after every test function so that no row sees an earlier one's values. The cases cover how the
 * enabled flag is read, which commands make runRestartCommand fail, and that a usable command's
 * words are split without a shell.
 */
#include "testsupport.h"
#include "winapi/systemrestart.h"

#include <QFile>
#include <QSettings>

namespace {

// Removes the whole remoteRestart group first so nothing from an earlier row is left behind; an
// invalid QVariant leaves its key absent, which is how the "absent" rows are made.
void writeSettings(const QVariant &enabled, const QVariant &command)
{
    QSettings settings(QStringLiteral("KORDALIN"), QStringLiteral("Orbel2Pro"));
    settings.remove(QStringLiteral("remoteRestart"));
    if (enabled.isValid())
        settings.setValue(QStringLiteral("remoteRestart/enabled"), enabled);
    if (command.isValid())
        settings.setValue(QStringLiteral("remoteRestart/command"), command);
    // Flushes the values to the store before the code under test reads them.
    settings.sync();
}

} // namespace

class TestSystemRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Two invalid variants write nothing, so this only clears the group after each test function.
    void cleanup() { writeSettings(QVariant(), QVariant()); }
    void enabledSetting_data();
    void enabledSetting();
    void unusableCommands_data();
    void unusableCommands();
    void commandRunsWithoutShell();

private:
    orbeltest::TempFolder m_settingsFolder;
};

// each other's restart commands.
void TestSystemRestart::initTestCase()
{
    QVERIFY(m_settingsFolder.isValid());
    // The redirection holds for every test function, so the user's real settings are never read or
    // written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
}

void TestSystemRestart::enabledSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    // Stored text must count as enabled as well as a real bool.
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
}

void TestSystemRestart::enabledSetting()
{
    QFETCH(QVariant, stored);
    writeSettings(stored, QVariant());
    QTEST(remoteRestartEnabled(), "enabled");
}

void TestSystemRestart::unusableCommands_data()
{
    QTest::addColumn<QVariant>("command");
    QTest::newRow("absent") << QVariant();
    QTest::newRow("empty") << QVariant(QString());
    QTest::newRow("blanks") << QVariant(QStringLiteral("   "));
    QTest::newRow("missing program") << QVariant(QStringLiteral("/nonexistent/orbel-restart -r"));
}

void TestSystemRestart::unusableCommands()
{
    QFETCH(QVariant, command);
    // Restart is enabled, so only the command itself can make runRestartCommand return false.
    writeSettings(true, command);
    QVERIFY(!runRestartCommand());
}

void TestSystemRestart::commandRunsWithoutShell()
{
    orbeltest::TempFolder folder;
    QVERIFY(folder.isValid());
    // Quoting keeps the blank inside one argument; without a shell the ';'
    // is part of a file name, where a shell would have ended a command there.
    const QString quoted = folder.file(QStringLiteral("restart requested"));
    const QString plain = folder.file(QStringLiteral("a"));
    // Worked example: the stored command is touch "<folder>/restart requested" <folder>/a;touch,
    // which must make exactly the files "restart requested" and "a;touch".
    writeSettings(true, QStringLiteral("touch \"%1\" %2;touch").arg(quoted, plain));

    QVERIFY(runRestartCommand());
    // The files may appear only after runRestartCommand has returned, so the check polls for up to
    // 20000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(quoted) && QFile::exists(plain + QStringLiteral(";touch")), 20000);
    // A shell would have made "a" and then run a second touch.
    QVERIFY(!QFile::exists(plain));
}

ORBEL_TEST_MAIN(TestSystemRestart)
#include "tst_systemrestart.moc"
