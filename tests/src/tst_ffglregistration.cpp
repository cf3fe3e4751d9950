/*
 * Tests how the plug-in folder is registered in a host's XML configuration. rewrite copies a
 * fixture into a temporary config file, answers the confirmation question through a replaced
 * message function, runs initResolumeConfig, and compares the file with an expected fixture and
 * its .bak copy. hostsFolderDrivesWhichHostsAreTried runs initFFGLAgents, with the editor settings
 * deciding which hosts folder is searched and recording which folder was registered. cleanup
 * removes the prompt override and clears the settings after each test, so neither carries into the
 * next.
 */
#include "editorsettings.h"
#include "ffglregistration.h"
#include "testsupport.h"
#include "utils/prompt.h"

#include <QDir>
#include <QFile>

namespace {

// The folder each test registers; the expected fixtures contain this exact path.
const QString pluginFolder = QStringLiteral("/opt/orbel2/ffgl");
// Earlier folders of ours: their entries count as stale and are removed when the current folder is
// written.
const QStringList previousFolders = {QStringLiteral("/opt/old-orbel/ffgl")};

QString fixture(const QString &name)
{
    // Fixtures are found under ORBEL_TEST_DATA. If it is unset the reads fail and return empty,
    // which rewrite catches with its isEmpty check.
    return qEnvironmentVariable("ORBEL_TEST_DATA") + QStringLiteral("/ffglregistration/") + name;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unopenable file yields an empty array rather than an error, so callers test for
    // emptiness.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first (for example preferences/ under the temp folder), because
    // QFile does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write also counts as failure, not only a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestFFGLRegistration : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void rewrite_data();
    void rewrite();
    void hostsFolderDrivesWhichHostsAreTried();

private:
    // Answers every question with answer and counts the questions.
    void answerWith(QMessageBox::StandardButton answer)
    {
        m_questions = 0;
        // Keeps the title, text and buttons of the latest question so rewrite can check its
        // wording. The lambda captures this, and cleanup clears it after each test.
        Prompt::setMessageFunction([this, answer](Prompt::Kind, QWidget *, const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
            ++m_questions;
            m_lastTitle = title;
            m_lastText = text;
            m_lastButtons = buttons;
            return answer;
        });
    }

    int m_questions = 0;
    QString m_lastTitle;
    QString m_lastText;
    QMessageBox::StandardButtons m_lastButtons;
};

void TestFFGLRegistration::cleanup()
{
    Prompt::setMessageFunction(nullptr);
    editorSettings().clear();
}

void TestFFGLRegistration::rewrite_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("initMode");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("expected"); // empty: the file stays as it was

    // Stored as int in the data rows and converted back to StandardButton in rewrite.
    const int ok = QMessageBox::Ok;
    const int ignore = QMessageBox::Ignore;
    QTest::newRow("missing folder is appended last") << "append.xml" << false << ok << true << 1
                                                     << "append.expected.xml";
    // Answering Ignore leaves the file byte for byte as it was, and no .bak is made.
    QTest::newRow("declined") << "append.xml" << false << ignore << false << 1 << "";
    QTest::newRow("init mode writes without asking") << "append.xml" << true << ignore << true << 0
                                                     << "append.expected.xml";
    // Only entries of our own earlier folders go, whatever their spelling
    // of a trailing separator; other folders with the word in them stay,
    // and an entry outside the video settings is not examined.
    QTest::newRow("stale entries of ours are dropped") << "stale.xml" << false << ok << true << 1
                                                       << "stale.expected.xml";
    QTest::newRow("present and stale: still asked") << "present-and-stale.xml" << false << ok << true << 1
                                                    << "present-and-stale.expected.xml";
    QTest::newRow("present and stale, declined") << "present-and-stale.xml" << false << ignore << false << 1 << "";
    // Paths are case-sensitive here: the other spelling is another folder.
    QTest::newRow("already present: untouched, no question") << "present.xml" << false << ok << false << 0 << "";
    // Here initMode is set and yet nothing is written: a file without a plug-in list is reported
    // as failure without a question.
    QTest::newRow("no plug-in list is a failure") << "no-list.xml" << true << ok << false << 0 << "";
    QTest::newRow("truncated file is left alone") << "truncated.xml" << true << ok << false << 0 << "";
    QTest::newRow("doctype, entities, instructions, namespaces kept")
        << "doctype.xml" << true << ok << true << 0 << "doctype.expected.xml";
    QTest::newRow("self-closing list is opened") << "empty-list.xml" << true << ok << true << 0
                                                 << "empty-list.expected.xml";
}

void TestFFGLRegistration::rewrite()
{
    QFETCH(QString, input);
    QFETCH(bool, initMode);
    QFETCH(int, answer);
    QFETCH(bool, written);
    QFETCH(int, questions);
    QFETCH(QString, expected);

    orbeltest::TempFolder temp;
    const QString config = temp.file(QStringLiteral("preferences/config.xml"));
    const QByteArray original = readAll(fixture(input));
    QVERIFY(!original.isEmpty());
    QVERIFY(writeAll(config, original));
    answerWith(QMessageBox::StandardButton(answer));

    // The return value is true only when the file was rewritten. "Host X" is the name the question
    // text quotes.
    QCOMPARE(initResolumeConfig(QStringLiteral("Host X"), config, pluginFolder, previousFolders, initMode), written);
    QCOMPARE(m_questions, questions);
    // The wording is checked only when a question was expected; otherwise the m_last fields were
    // never set.
    if (questions > 0) {
        QCOMPARE(m_lastTitle, QStringLiteral("Initialization..."));
        QCOMPARE(m_lastText,
                 QStringLiteral("Found Host X. \nDo you want to register ORBEL 2 FFGL plug-in for this application?"));
        QCOMPARE(m_lastButtons, QMessageBox::Ok | QMessageBox::Ignore);
    }
    const QByteArray after = readAll(config);
    // An empty expected name means the original bytes must stay untouched and no backup may
    // appear.
    if (expected.isEmpty()) {
        QCOMPARE(after, original);
        QVERIFY(!QFile::exists(config + QStringLiteral(".bak")));
    } else {
        // Compared as QString so that a failure prints readable XML rather than bytes.
        QCOMPARE(QString::fromUtf8(after), QString::fromUtf8(readAll(fixture(expected))));
        // The file as it was stays beside it.
        QCOMPARE(readAll(config + QStringLiteral(".bak")), original);
    }
}

void TestFFGLRegistration::hostsFolderDrivesWhichHostsAreTried()
{
    orbeltest::TempFolder hostsFolder;
    // Only the Arena host's config exists under the hosts folder; the other host must not be
    // created.
    const QString arena = hostsFolder.path() + QStringLiteral("/Resolume Arena 4/preferences/config.xml");
    const QByteArray original = readAll(fixture(QStringLiteral("append.xml")));
    QVERIFY(writeAll(arena, original));
    answerWith(QMessageBox::Ok);

    // Without a configured hosts folder no host is tried at all.
    initFFGLAgents(pluginFolder, true);
    QCOMPARE(readAll(arena), original);

    // Only once ffglHostsFolder points at the temp folder is the Arena config found and rewritten.
    editorSettings().setValue(QStringLiteral("ffglHostsFolder"), hostsFolder.path());
    initFFGLAgents(pluginFolder, true);
    QCOMPARE(readAll(arena), readAll(fixture(QStringLiteral("append.expected.xml"))));
    // The registered folder is recorded, and a later install uses this record to find the entry it
    // must replace.
    QCOMPARE(editorSettings().value(QStringLiteral("ffglRegisteredFolders")).toStringList(),
             QStringList{pluginFolder});
    QVERIFY(!QFile::exists(hostsFolder.path() + QStringLiteral("/Resolume Avenue 4")));

    // A later installation elsewhere replaces the entry it recorded.
    const QString moved = QStringLiteral("/srv/orbel2-new/ffgl");
    // A different folder in init mode replaces the recorded entry, keeps the foreign
    // /opt/vj/effects entry, and asks nothing.
    initFFGLAgents(moved, true);
    const QString text = QString::fromUtf8(readAll(arena));
    QVERIFY2(!text.contains(pluginFolder), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("<directory path=\"/srv/orbel2-new/ffgl\"/>")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("/opt/vj/effects")));
    QCOMPARE(m_questions, 0);
}

ORBEL_TEST_MAIN(TestFFGLRegistration)
#include "tst_ffglregistration.moc"
