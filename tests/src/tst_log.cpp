/*
 * Qt Test checks for the log module. They cover the layout of one formatted line; that initLog
 * appends to a file in the app data folder and installs a handler; that a failed open leaves the
 * previous handler in place; per-source-line rate limiting with a summary line; and a size cap
 * with one rotated file. Most tests set a fake clock and limits, call initLog, log, then call
 * closeLog and restore Qt's default handler. They also reset the clock and limits, so later tests
 * start from defaults. The tests use the three limits as messages per window, window length in ms
 * and file size cap in bytes.
 */
#include "log.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void lineFormats_data();
    void lineFormats();
    void fileReceivesAppendedLinesAndNothingAfterClose();
    void unwritableFileLeavesDefaultOutput();
    void repeatedMessagesAreLimitedAndCounted();
    void summaryNamesTheAddressesItFolded_data();
    void summaryNamesTheAddressesItFolded();
    void fileIsCappedWithOneRotation();
};

namespace {

// Fake time read by the log through setLogClock; tests set it, then advance it to move inside or
// past a rate-limit window.
qint64 testClockMs = 0;
qint64 testClock()
{
    return testClockMs;
}

// Empties and recreates the first app data location, so no log file from an earlier test is
// appended to, rotated or counted.
QString freshLogFolder()
{
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).first();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// Yields an empty list when the file cannot be opened. Removing empty entries drops the split's
// trailing blank, so only written lines count.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// Every call comes from this one qWarning line, so the limiter sees a single source even though
// the text differs by i.
void warnFromOneLine(int times)
{
    for (int i = 0; i < times; ++i)
        qWarning() << "flooded" << i;
}

// One source line refusing OSC messages, as the listeners write them.
void refuseFromOneLine(const QStringList &addresses)
{
    for (const QString &address : addresses)
        qWarning().nospace().noquote() << "OSC " << address << ": the value 2 is refused";
}

} // namespace

void TestLog::lineFormats_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The 23 spaces match the width of the prefix: 12 for the time, 3 for ":0x" and 8 for the
    // padded thread id. The continuation therefore starts under the "|".
    const QString tail = QStringLiteral("\n                       in (src/area.cpp:42 void Area::setLocked(bool))\n");
    // Debug lines get no source continuation. The level field is 8 wide and right-aligned, left
    // blank for debug, while info has an empty level but keeps the continuation.
    QTest::newRow("debug") << int(QtDebugMsg) << "hello"
                           << "12:34:56.789:0x    1f2e|        : hello\n";
    QTest::newRow("warning") << int(QtWarningMsg) << "careful"
                             << "12:34:56.789:0x    1f2e|     WRN: careful" + tail;
    QTest::newRow("critical") << int(QtCriticalMsg) << "bad"
                              << "12:34:56.789:0x    1f2e|CRITICAL: bad" + tail;
    QTest::newRow("fatal") << int(QtFatalMsg) << "worse"
                           << "12:34:56.789:0x    1f2e|   FATAL: worse" + tail;
    QTest::newRow("info has no level") << int(QtInfoMsg) << "note"
                                       << "12:34:56.789:0x    1f2e|: note" + tail;
    // The text is passed through as given; no argument substitution is applied to it.
    QTest::newRow("placeholders stay literal") << int(QtWarningMsg) << "%1 and %2"
                                               << "12:34:56.789:0x    1f2e|     WRN: %1 and %2" + tail;
}

void TestLog::lineFormats()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QMessageLogContext context("src/area.cpp", 42, "void Area::setLocked(bool)", "default");
    // A fixed time string and thread id make the output exact; the context's file name appears
    // unchanged.
    QCOMPARE(formatLogLine(QtMsgType(type), context, text, QStringLiteral("12:34:56.789"), 0x1f2e), expected);
}

void TestLog::fileReceivesAppendedLinesAndNothingAfterClose()
{
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).first();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Content written before initLog shows that the log appends instead of truncating.
    const QString path = folder + QStringLiteral("/orbel2_log.txt");
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\n");
    }

    initLog();
    QCOMPARE(logFilePath(), path);
    qDebug() << "first" << QStringLiteral("text");
    qWarning("second %d", 2);
    closeLog();
    // Logged after closeLog; the file must not receive it.
    qDebug() << "after close";
    // Puts Qt's default handler back so later tests do not log through this module.
    qInstallMessageHandler(nullptr);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5); // earlier, debug, warning (two lines), trailing empty
    QCOMPARE(lines.at(0), QStringLiteral("earlier run"));
    // Requires at least 8 characters of padded hex for the thread id, then the blank debug level.
    const QRegularExpression debugLine(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d:0x[ 0-9a-f]{8,}\|        : first "text"$)"));
    QVERIFY2(debugLine.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    // The printf-style arguments of qWarning are already resolved in the written text.
    QVERIFY(lines.at(2).endsWith(QStringLiteral("|     WRN: second 2")));
    QVERIFY(lines.at(3).startsWith(QString(23, QLatin1Char(' ')) + QStringLiteral("in (")));
    // The source line from the source tree's root, without the folder the
    // program was built in.
    QVERIFY2(lines.at(3).contains(QStringLiteral("in (tests/src/tst_log.cpp:")), qPrintable(lines.at(3)));
    QVERIFY(lines.at(3).contains(QStringLiteral("tst_log.cpp:")));
    QVERIFY(lines.at(3).endsWith(QLatin1Char(')')));
    // Joining all lines finds the text wherever it might have landed.
    QVERIFY(!lines.join(QString()).contains(QStringLiteral("after close")));
}

void TestLog::unwritableFileLeavesDefaultOutput()
{
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).first();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // A folder in place of the file: the open fails whoever runs the test,
    // root included.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/orbel2_log.txt")));

    initLog();
    // An empty path signals that no log file is in use.
    QVERIFY(logFilePath().isEmpty());
    // qInstallMessageHandler returns the handler it replaces, which shows whether initLog
    // installed its own.
    QtMessageHandler current = qInstallMessageHandler(nullptr);
    QVERIFY(current != logMessageHandler);
    closeLog();
    // Removes the blocking directory so later tests can create the log file.
    QDir(folder).removeRecursively();
}

// Of one source line, the first messages of each window are written; the
// rest become one line that counts them, once the window is over (or when the
// log closes). Other lines are not held back meanwhile.
void TestLog::repeatedMessagesAreLimitedAndCounted()
{
    const QString path = freshLogFolder() + QStringLiteral("/orbel2_log.txt");
    testClockMs = 5000;
    setLogClock(testClock);
    // Three messages per 1000 ms window, with a cap high enough never to rotate.
    setLogLimits({3, 1000, 1 << 30});
    initLog();

    warnFromOneLine(10);
    qDebug() << "another line";
    // At 5999 the window that began at 5000 is still open: one more is held, making 8 held
    // messages.
    testClockMs += 999;
    warnFromOneLine(1);
    // At 6000 the window is over. The next warning first flushes "8 more ...", quoting the last
    // held text ("flooded 0"), then starts a new window.
    testClockMs += 1;
    warnFromOneLine(2);
    // Window at 6000: flooded 0 is this window's third and is written; flooded 1 to 3 are held,
    // and closeLog writes their count of 3.
    warnFromOneLine(4);
    closeLog();
    qInstallMessageHandler(nullptr);
    setLogClock(nullptr);
    setLogLimits({});

    QStringList texts;
    for (const QString &line : fileLines(path)) {
        if (!line.startsWith(QLatin1Char(' ')))
            texts << line.section(QStringLiteral(": "), 1);
    }
    QCOMPARE(texts, QStringList({"flooded 0", "flooded 1", "flooded 2", "another line",
                                 "8 more messages like this were not written: flooded 0", "flooded 0", "flooded 1",
                                 "flooded 0", "3 more messages like this were not written: flooded 3"}));
}

void TestLog::summaryNamesTheAddressesItFolded_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("summary");

    const auto times = [](const QString &address, int n) {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << address;
        return list;
    };
    // The first two of each burst are written; the rest is counted.
    QTest::newRow("one address: its last text")
        << times("/a", 12) << "10 more messages like this were not written: OSC /a: the value 2 is refused";
    // The two /w messages fill the window. The remaining 46 are listed by count, largest first,
    // followed by the last message's text.
    QTest::newRow("three addresses, most first")
        << QStringList{"/w", "/w"} + times("/b", 3) + times("/c", 30) + times("/a", 13)
        << "46 more messages like this were not written: OSC /c (30), OSC /a (13), OSC /b (3); "
           "the last: OSC /a: the value 2 is refused";
    QStringList many{"/w", "/w"};
    for (int i = 0; i < 100; ++i)
        many << times(QStringLiteral("/s%1").arg(i, 3, 10, QLatin1Char('0')), i < 3 ? 5 : 1);
    // Only three addresses are named; the other 97 messages are given as one count, keeping the
    // summary's length bounded.
    QTest::newRow("many addresses: bounded")
        << many
        << "112 more messages like this were not written: OSC /s000 (5), OSC /s001 (5), OSC /s002 (5) and 97 of "
           "more than 61 other kinds; the last: OSC /s099: the value 2 is refused";
}

// A flood from one source line: the line that counts what was not written
// says how many of which address, the first few by their counts.
void TestLog::summaryNamesTheAddressesItFolded()
{
    QFETCH(QStringList, sent);
    QFETCH(QString, summary);

    const QString path = freshLogFolder() + QStringLiteral("/orbel2_log.txt");
    testClockMs = 5000;
    setLogClock(testClock);
    setLogLimits({2, 1000, 1 << 30});
    initLog();
    refuseFromOneLine(sent);
    closeLog();
    qInstallMessageHandler(nullptr);
    setLogClock(nullptr);
    setLogLimits({});

    QStringList summaries;
    for (const QString &line : fileLines(path)) {
        // Keeps only summary lines; exactly one is expected per row.
        if (line.contains(QLatin1String("more messages like this")))
            summaries << line.section(QStringLiteral("WRN: "), 1);
    }
    QCOMPARE(summaries, QStringList{summary});
}

void TestLog::fileIsCappedWithOneRotation()
{
    const QString folder = freshLogFolder();
    // A window limit too large to trigger rate limiting, and a 2000-byte cap.
    setLogLimits({1 << 30, 1000, 2000});
    initLog();
    for (int i = 0; i < 200; ++i)
        qDebug() << "line number" << i << "of a long run that would fill the disk";
    closeLog();
    qInstallMessageHandler(nullptr);
    setLogLimits({});

    // Exactly one rotated file exists beside the current one.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"orbel2_log.old.txt", "orbel2_log.txt"}));
    const QStringList current = fileLines(folder + QStringLiteral("/orbel2_log.txt"));
    const QStringList old = fileLines(folder + QStringLiteral("/orbel2_log.old.txt"));
    // The 200-byte margin allows a file to end slightly past the cap.
    QVERIFY(QFileInfo(folder + QStringLiteral("/orbel2_log.old.txt")).size() <= 2000 + 200);
    QVERIFY(QFileInfo(folder + QStringLiteral("/orbel2_log.txt")).size() <= 2000 + 200);
    // The two files hold the newest lines, without a gap between them.
    QVERIFY(current.last().endsWith(QStringLiteral("line number 199 of a long run that would fill the disk")));
    // Number of the oldest surviving line. With the last line being 199, a total of 200 - first
    // lines means none are missing between the two files.
    const int first = (old + current).first().section(QStringLiteral("number "), 1).section(' ', 0, 0).toInt();
    QCOMPARE((old + current).size(), 200 - first);
}

ORBEL_TEST_MAIN(TestLog)
#include "tst_log.moc"
