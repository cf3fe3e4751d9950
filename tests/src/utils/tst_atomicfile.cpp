/*
 * Tests AtomicFile, which writes a file by way of a hidden temporary copy. The temporary names it
 * claims are a dot, the target's name and ".saving-" followed by six ASCII letters or digits.
 * write must replace a file whole, also through a symbolic link, keep its permission bits, take
 * names up to the file system's byte limit, and on failure give a reason and leave nothing behind.
 * The removal slots check that temporaries are deleted only while no process holds a lock on them,
 * with one warning for each deleted file.
 */
#include "projectfixture.h"
#include "testsupport.h"
#include "utils/atomicfile.h"
#include "utils/filenamefit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void temporaryNames_data();
    void temporaryNames();
    void replacesWholeKeepingModeAndLink();
    void namesUpToTheLimitAreWritten_data();
    void namesUpToTheLimitAreWritten();
    void failureSaysWhy_data();
    void failureSaysWhy();
    void leftoversOfRunningWritesStay();
};

void TestAtomicFile::temporaryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("ours");
    QTest::newRow("of the file") << ".show.orb.saving-Ab12Cd" << "show.orb" << true;
    // An empty target accepts the temporary of any file name.
    QTest::newRow("of any file") << ".show.orb.saving-Ab12Cd" << "" << true;
    // A hidden target keeps its own dot, so its temporary starts with two.
    QTest::newRow("of a hidden file") << "..show.orb.autosave.saving-000000" << ".show.orb.autosave" << true;
    QTest::newRow("of another file") << ".show.orb.saving-Ab12Cd" << "other.orb" << false;
    QTest::newRow("a prefix of the file") << ".show.orb.saving-Ab12Cd" << "show.or" << false;
    QTest::newRow("not hidden") << "show.orb.saving-Ab12Cd" << "" << false;
    // The suffix must be exactly six characters, each an ASCII letter or digit.
    QTest::newRow("five letters") << ".show.orb.saving-Ab12C" << "" << false;
    QTest::newRow("seven letters") << ".show.orb.saving-Ab12Cde" << "" << false;
    QTest::newRow("not a letter") << ".show.orb.saving-Ab12C." << "" << false;
    QTest::newRow("not ascii") << QString::fromUtf8(".show.orb.saving-Ab12C\xc3\xa9") << "" << false;
    QTest::newRow("no file name") << "..saving-Ab12Cd" << "" << false;
    QTest::newRow("a user's copy") << "show.orb.backup" << "show.orb" << false;
    QTest::newRow("a save file's name") << "show.orb.AbCdEf" << "show.orb" << false;
    // A name too long to take the marks whole: its temporary names carry its
    // fitted form, which tells it from another long name of the same start.
    const QString longName = QString(250, 'L') + ".orb";
    // The name is 254 bytes; the dot and ".saving-" suffix add 15, so the whole temporary would be
    // 269, while one fitted to 240 comes to 255.
    const QString otherLongName = QString(250, 'L') + ".orc";
    QTest::newRow("of a long file") << "." + fittedFileName(longName, 240) + ".saving-Ab12Cd" << longName << true;
    QTest::newRow("of another long file") << "." + fittedFileName(otherLongName, 240) + ".saving-Ab12Cd" << longName
                                          << false;
}

void TestAtomicFile::temporaryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, ours);
    QCOMPARE(AtomicFile::isTemporaryName(name, target), ours);
}

void TestAtomicFile::replacesWholeKeepingModeAndLink()
{
    orbeltest::TempFolder folder;
    const QString fresh = folder.file("fresh.orb");
    // A target that does not exist yet is simply created.
    QVERIFY(AtomicFile::write(fresh, "first"));
    QCOMPARE(orbeltest::fileBytes(fresh), QByteArray("first"));

    const QString target = folder.file("show.orb");
    // The old content is longer than the new, so any bytes left past "second" would show.
    QVERIFY(orbeltest::writeFileBytes(target, "a longer previous content"));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(target, mode));
    const QString link = folder.file("link.orb");
    QVERIFY(QFile::link(target, link));

    // Writing through the link must change the file it points at and leave the link a link, not a
    // plain file.
    QVERIFY(AtomicFile::write(link, "second"));
    QCOMPARE(orbeltest::fileBytes(target), QByteArray("second"));
    QVERIFY(QFileInfo(link).isSymLink());
    // Owner, group and others; the "user" bits only say what this process may.
    const QFile::Permissions modeBits(0x7077);
    QCOMPARE(QFileInfo(target).permissions() & modeBits, mode & modeBits);
    // Hidden files are listed too, so a temporary copy left behind would show; QDir sorts the
    // names.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"fresh.orb", "link.orb", "show.orb"}));
}

void TestAtomicFile::namesUpToTheLimitAreWritten_data()
{
    QTest::addColumn<QString>("name");
    // 236 letters and ".orb" make 240 bytes, and 240 plus the 15 bytes of dot and suffix is
    // exactly 255.
    QTest::newRow("240 bytes, the longest with its whole name in the copy's") << QString(236, 'a') + ".orb";
    QTest::newRow("241 bytes") << QString(237, 'b') + ".orb";
    QTest::newRow("255 bytes") << QString(251, 'c') + ".orb";
    // "é" takes two bytes in UTF-8, so 125 of them and "e.orb" make 255; the euro sign takes
    // three, so 83 of them and "abcde" make 254.
    QTest::newRow("255 bytes in two-byte characters") << QString(125, QChar(0xe9)) + "e.orb";
    QTest::newRow("255 bytes in four-byte characters") << QString::fromUtf8("\xf0\x9f\x8e\xa5").repeated(62) + "x.orb";
    QTest::newRow("254 bytes in three-byte characters") << QString(83, QChar(0x20ac)) + "abcde";
}

// Every name the file system takes can be written, and replaced again:
// the copy made first gets a name that fits too.
void TestAtomicFile::namesUpToTheLimitAreWritten()
{
    QFETCH(QString, name);
    // Guards the row itself: a name over the limit would exercise the failure path instead.
    QVERIFY(QFile::encodeName(name).size() <= FileNameMaxBytes);
    orbeltest::TempFolder folder;
    const QString path = folder.file(name);
    QString error;
    QVERIFY2(AtomicFile::write(path, "first", &error), qPrintable(error));
    // The second write replaces a file that already exists, with its temporary beside it.
    QVERIFY2(AtomicFile::write(path, "second", &error), qPrintable(error));
    QCOMPARE(orbeltest::fileBytes(path), QByteArray("second"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({name}));
}

void TestAtomicFile::failureSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // %1 stands for the test's folder.
    QTest::newRow("missing folder") << "missing/show.orb" << "the folder %1/missing does not exist";
    QTest::newRow("a file in the folder's place") << "plain/show.orb" << "%1/plain is no folder";
    QTest::newRow("a folder in the file's place") << "folder.orb" << "%1/folder.orb is a folder";
    // A folder that refuses new files even to root.
    QTest::newRow("a folder that takes no file") << "/sys/show.orb"
                                                 << "the folder /sys cannot be written (Permission denied)";
    // Not the folder's fault: the name itself is more than a file name takes.
    QTest::newRow("a name of 256 bytes") << QString(252, 'n') + ".orb"
                                         << "the name " + QString(252, 'n') + ".orb is 256 bytes long, and a file "
                                            "name may take at most 255";
}

// The reason names what is wrong and says what the system said; nothing is
// left behind.
void TestAtomicFile::failureSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    orbeltest::TempFolder folder;
    // plain is a file and folder.orb a folder, to stand where the other kind is expected.
    QVERIFY(orbeltest::writeFileBytes(folder.file("plain"), "x"));
    QVERIFY(QDir().mkpath(folder.file("folder.orb")));
    // Absolute names are used as given; the rest are placed in the test's folder.
    const QString path = name.startsWith('/') ? name : folder.file(name);
    QString error;
    QVERIFY(!AtomicFile::write(path, "x", &error));
    QCOMPARE(error, reason.contains("%1") ? reason.arg(folder.path()) : reason);
    // Only the two entries made above may remain, so a failed write leaves no temporary.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"folder.orb", "plain"}));
}

// A name that a running writer holds is a save in progress, not a leftover.
void TestAtomicFile::leftoversOfRunningWritesStay()
{
    orbeltest::TempFolder folder;
    const QString running = folder.file(".show.orb.saving-Run123");
    const QString killed = folder.file(".show.orb.saving-Kil123");
    const QString otherFile = folder.file(".other.orb.saving-Kil123");
    for (const QString &path : {running, killed, otherFile})
        QVERIFY(orbeltest::writeFileBytes(path, "x"));
    // An exclusive non-blocking flock stands for a writer still busy with the running name; the
    // lock lasts until the descriptor is closed.
    const int writer = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(writer >= 0);
    QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("saving-Kil123\" left by a save that did not finish$"));
    // Only show.orb's unlocked temporary goes, so the count is 1: the running one is locked and
    // the other.orb one belongs to another file.
    QCOMPARE(AtomicFile::removeLeftovers(folder.file("show.orb")), 1);
    QVERIFY(QFileInfo::exists(running));
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(QFileInfo::exists(otherFile));

    ::close(writer);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left by a save that did not finish$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left by a save that did not finish$"));
    // With the lock gone, clearing the whole folder takes both remaining temporaries, whatever
    // file they belong to, with one warning each.
    QCOMPARE(AtomicFile::removeLeftoversIn(folder.path()), 2);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

ORBEL_TEST_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
