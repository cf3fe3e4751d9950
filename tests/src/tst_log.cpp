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
};

void TestLog::lineFormats_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString tail = QStringLiteral("\n                       in (src/area.cpp:42 void Area::setLocked(bool))\n");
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
    QTest::newRow("placeholders stay literal") << int(QtWarningMsg) << "%1 and %2"
                                               << "12:34:56.789:0x    1f2e|     WRN: %1 and %2" + tail;
}

void TestLog::lineFormats()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QMessageLogContext context("src/area.cpp", 42, "void Area::setLocked(bool)", "default");
    QCOMPARE(formatLogLine(QtMsgType(type), context, text, QStringLiteral("12:34:56.789"), 0x1f2e), expected);
}

void TestLog::fileReceivesAppendedLinesAndNothingAfterClose()
{
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).first();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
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
    qDebug() << "after close";
    qInstallMessageHandler(nullptr);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5); // earlier, debug, warning (two lines), trailing empty
    QCOMPARE(lines.at(0), QStringLiteral("earlier run"));
    const QRegularExpression debugLine(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d:0x[ 0-9a-f]{8,}\|        : first "text"$)"));
    QVERIFY2(debugLine.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    QVERIFY(lines.at(2).endsWith(QStringLiteral("|     WRN: second 2")));
    QVERIFY(lines.at(3).startsWith(QString(23, QLatin1Char(' ')) + QStringLiteral("in (")));
    QVERIFY(lines.at(3).contains(QStringLiteral("tst_log.cpp:")));
    QVERIFY(lines.at(3).endsWith(QLatin1Char(')')));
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
    QVERIFY(logFilePath().isEmpty());
    QtMessageHandler current = qInstallMessageHandler(nullptr);
    QVERIFY(current != logMessageHandler);
    closeLog();
    QDir(folder).removeRecursively();
}

ORBEL_TEST_MAIN(TestLog)
#include "tst_log.moc"
