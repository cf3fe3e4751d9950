/*
 * Checks the filter that decides which libvlc media options may pass. isAllowed judges one option
 * and fills the reason string exactly when it refuses. allowed() filters a whole list, keeps the
 * order of what passes and logs a warning for each option it drops.
 */
#include "player/mediaoptions.h"

#include <QtTest>

class TestMediaOptions : public QObject
{
    Q_OBJECT

private slots:
    void allowList_data();
    void allowList();
    void refusedOptionsAreDroppedAndLogged();
};

void TestMediaOptions::allowList_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("caching") << ":network-caching=300" << true;
    QTest::newRow("dashes") << "--live-caching=100" << true;
    QTest::newRow("negated") << ":no-audio" << true;
    QTest::newRow("loop") << ":input-repeat=3" << true;
    QTest::newRow("capture family") << ":v4l2-width=640" << true;
    QTest::newRow("screen family") << ":screen-fps=25" << true;
    // Matching ignores letter case.
    QTest::newRow("upper case") << ":Network-Caching=300" << true;
    QTest::newRow("stream output") << ":sout=#file{dst=/tmp/x.ts}" << false;
    QTest::newRow("stream output keep") << ":sout-keep" << false;
    // The "no-" form of a refused option is refused as well.
    QTest::newRow("negated stream output") << ":no-sout-keep" << false;
    QTest::newRow("dump demuxer") << ":demux=dump" << false;
    QTest::newRow("dump file") << ":demuxdump-file=/tmp/x" << false;
    QTest::newRow("recording") << ":input-record-path=/tmp" << false;
    QTest::newRow("snapshots") << ":snapshot-path=/tmp" << false;
    QTest::newRow("video output") << ":vout=yuv" << false;
    QTest::newRow("video filter") << ":video-filter=scene" << false;
    QTest::newRow("interface") << ":extraintf=http" << false;
    QTest::newRow("lua") << ":lua-config=x" << false;
    // A family prefix with nothing after it is refused.
    QTest::newRow("bare prefix") << ":v4l2-" << false;
    QTest::newRow("no name") << ":=1" << false;
    // A line break makes the whole string refused, even though its first line alone would pass.
    QTest::newRow("line feed") << ":network-caching=300\n:sout=#file" << false;
    // The prefix adds 17 characters to MaxLength, so the option is longer than the limit.
    QTest::newRow("too long") << ":network-caching=" + QString(MediaOptions::MaxLength, QLatin1Char('1')) << false;
}

void TestMediaOptions::allowList()
{
    QFETCH(QString, option);
    QFETCH(bool, allowed);
    QString reason;
    QCOMPARE(MediaOptions::isAllowed(option, &reason), allowed);
    // A reason is given exactly when the option is refused.
    QCOMPARE(reason.isEmpty(), allowed);
}

void TestMediaOptions::refusedOptionsAreDroppedAndLogged()
{
    // QTest::ignoreMessage fails the test unless this warning arrives, and keeps it out of the
    // output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Media option dropped: \":sout=")));
    const QStringList kept =
        MediaOptions::allowed({QStringLiteral(" :network-caching=300 "), QStringLiteral(":sout=#display"),
                               QString(), QStringLiteral(":no-audio")});
    // The spaces around the first option are trimmed, the empty string is dropped without a
    // warning, and the order is kept.
    QCOMPARE(kept, QStringList({QStringLiteral(":network-caching=300"), QStringLiteral(":no-audio")}));
}

QTEST_GUILESS_MAIN(TestMediaOptions)
#include "tst_mediaoptions.moc"
