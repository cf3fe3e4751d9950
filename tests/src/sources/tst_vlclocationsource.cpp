// The live libvlc source: keys and options, its record, and a real stream
// served on 127.0.0.1 that plays in a slice.
#include "player/syncplayer.h"
#include "processors/parameter.h"
#include "project.h"
#include "projectfixture.h"
#include "slicescene.h"
#include "sources/vlclocationsource.h"
#include "sourcesfixture.h"
#include "streamserver.h"
#include "testsupport.h"

#include <QBuffer>

using namespace orbeltest;

namespace {

// Upper bound in milliseconds for every wait on the live stream and on libvlc's failure report.
constexpr int TimeoutMs = 90000;
// Passed to restore as the version the record is read under; the records here are all written by
// the current save.
constexpr quint32 CurrentVersion = 0x20102;

// Each channel may differ by at most 24, so (230, 10, 20) counts as near (254, 0, 0): the
// differences 24, 10 and 20 are all within bounds.
bool near(const QColor &c, const QColor &wanted)
{
    return qAbs(c.red() - wanted.red()) <= 24 && qAbs(c.green() - wanted.green()) <= 24
           && qAbs(c.blue() - wanted.blue()) <= 24;
}

// Builds the source through the fixture's factory as a VLC_LOCATION with the given key;
// qobject_cast yields null if the factory makes no VlcLocationSource, and options are set only on
// a real one.
VlcLocationSource *liveSource(SourcesFixture &fx, const QString &key, const QStringList &options = {})
{
    auto *source = qobject_cast<VlcLocationSource *>(fx.factory->create(AreaSource::VLC_LOCATION, key, QVariant()));
    if (source)
        source->options = options;
    return source;
}

// Writes the source's save output at stream version Qt_5_3; every reader in this file sets the
// same version before restore, or the bytes would be read differently.
QByteArray record(VlcLocationSource *source)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    source->save(out);
    return bytes;
}

} // namespace

// QtTest runs these slots in the order they are declared, with initTestCase first.
class TestVlcLocationSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void locationOfKey_data();
    void locationOfKey();
    void deinterlaceMode_data();
    void deinterlaceMode();
    void streamPlaysInASlice();
    void linkThatCannotConnectSaysWhyOnce();
    void stopWithoutUsersUnloads();
    void recordRoundTripsAndDropsUnsafeOptions();
    void badOptionCountsAreRefused_data();
    void badOptionCountsAreRefused();
    void volumeFollowsTheProject_data();
    void volumeFollowsTheProject();
};

void TestVlcLocationSource::initTestCase()
{
    SliceScene::prepareGL(); // the thumbnail's picture too
}

void TestVlcLocationSource::locationOfKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("location");
    QTest::newRow("device") << "v4l2://&&&/dev/video0" << "v4l2://";
    QTest::newRow("no separator") << "udp://@127.0.0.1:1234" << "udp://@127.0.0.1:1234";
    QTest::newRow("separator first") << "&&&dshow://" << "&&&dshow://";
    QTest::newRow("two separators") << "screen://&&&a&&&b" << "screen://";
}

void TestVlcLocationSource::locationOfKey()
{
    QFETCH(QString, key);
    QTEST(VlcLocationSource::locationOf(key), "location");
    SourcesFixture fx;
    // The instance's location() must agree with the static splitter for the same key.
    QCOMPARE(liveSource(fx, key)->location(), VlcLocationSource::locationOf(key));
}

void TestVlcLocationSource::deinterlaceMode_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("mode");
    // The option is matched in any case and with either prefix; when several are given the last
    // one counts, and without any the mode is "yadif".
    QTest::newRow("later wins") << QStringList{"--Deinterlace-Mode=Blend", ":deinterlace-mode=x"} << "x";
    QTest::newRow("any case") << QStringList{"--DEINTERLACE-MODE=Linear"} << "Linear";
    QTest::newRow("empty mode") << QStringList{":deinterlace-mode="} << "";
    QTest::newRow("none") << QStringList{":network-caching=300"} << "yadif";
}

void TestVlcLocationSource::deinterlaceMode()
{
    QFETCH(QStringList, options);
    SourcesFixture fx;
    VlcLocationSource *source = liveSource(fx, QStringLiteral("udp://@127.0.0.1:9"), options);
    source->parseParams();
    QTEST(source->deinterlaceMode(), "mode");
}

// The Done-when of the live inputs: a stream from another process plays in a
// slice, and stopping a shown source only freezes it.
void TestVlcLocationSource::streamPlaysInASlice()
{
    StreamServer server;
    // The server streams a red picture from another process; a failed start is put down to a
    // missing ffmpeg.
    QVERIFY2(server.start(QStringLiteral("red")), "ffmpeg is missing (scripts/install-deps.sh)");
    SliceScene scene;
    VlcLocationSource *source = liveSource(scene.fx, server.mrl());
    CaptureDeviceInfo link;
    // The link's name is what displayName shows between "Capture:" and " [VLC]", as checked below.
    link.name = server.mrl();
    source->setCapDevice(link);
    source->options = QStringList{QStringLiteral(":network-caching=300"), QString()};
    source->load();
    scene.bind(source);
    QVERIFY(source->isReady());
    QColor seen;
    // The comma expression renders a frame before each sample, and seen keeps the last colour so
    // that a timeout reports it.
    QTRY_VERIFY2_WITH_TIMEOUT((scene.render(), near(seen = scene.at(0.5, 0.5), QColor(254, 0, 0))),
                              qPrintable(seen.name()), TimeoutMs);
    // A point near a corner is red too, so the picture fills the slice instead of appearing only
    // in its middle.
    QVERIFY(near(scene.at(0.1, 0.9), QColor(254, 0, 0)));
    QCOMPARE(source->displayName(), QStringLiteral("Capture:") + server.mrl() + QStringLiteral(" [VLC]"));

    QTRY_VERIFY_WITH_TIMEOUT(source->isPlaying(), TimeoutMs);
    // The source is bound to a scene here, so stop only pauses it; compare
    // stopWithoutUsersUnloads, where nothing is bound.
    source->stop();
    QVERIFY(!source->isPlaying());
    QVERIFY(source->isLoaded());
    QVERIFY(source->player()->isPlaying()); // the input keeps running
    source->start();
    QVERIFY(source->isPlaying());
}

// Nothing listens at the link's port: the log and the user hear that the
// link failed and libvlc's reason, once; before, the slice just turned
// transparent without a word.
void TestVlcLocationSource::linkThatCannotConnectSaysWhyOnce()
{
    const QString link = QStringLiteral("http://127.0.0.1:9/none.ts");
    PromptRecorder prompts;
    // The expectation has to be registered before load, because the warning can come as soon as
    // libvlc tries the link; the link is escaped because it contains regex characters.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Media link %1 failed: ").arg(QRegularExpression::escape(link))));
    SliceScene scene;
    VlcLocationSource *source = liveSource(scene.fx, link);
    source->load();
    scene.bind(source);
    QSignalSpy failed(source->player(), &SyncPlayer::playbackFailed);
    // Waits for exactly one prompt; a second would fail the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.texts.size(), 1, TimeoutMs);
    QCOMPARE(prompts.titles, QStringList{QStringLiteral("Media link")});
    const QString prefix = QStringLiteral("The link [%1] failed: ").arg(link);
    QVERIFY2(prompts.texts.first().startsWith(prefix), qPrintable(prompts.texts.first()));
    // libvlc's own words, not a stand-in.
    const QString reason = prompts.texts.first().mid(prefix.size());
    // The fallback text would show that libvlc reported nothing.
    QVERIFY2(!reason.isEmpty() && reason != QStringLiteral("libvlc gave no reason"), qPrintable(reason));
    QCOMPARE(source->player()->failureReason(), reason);
    qInfo().noquote() << "libvlc says:" << reason;
    // However often libvlc tries again, it is said once.
    QVERIFY(!QTest::qWaitFor([&] { return prompts.texts.size() > 1 || failed.count() > 1; }, 3000));
}

void TestVlcLocationSource::stopWithoutUsersUnloads()
{
    SourcesFixture fx;
    VlcLocationSource *source = liveSource(fx, QStringLiteral("udp://@127.0.0.1:9"));
    source->load();
    QVERIFY(source->isLoaded());
    // With no scene using the source, stop unloads it, so it is no longer ready either.
    source->stop();
    QVERIFY(!source->isLoaded());
    QVERIFY(!source->isReady());
}

void TestVlcLocationSource::recordRoundTripsAndDropsUnsafeOptions()
{
    SourcesFixture fx;
    // Of these four options, restore keeps all but the ":sout=" one, in their original order.
    VlcLocationSource *saved = liveSource(fx, QStringLiteral("v4l2://&&&/dev/video0"),
                                          {QStringLiteral(":v4l2-dev=/dev/video0"), QStringLiteral(":deinterlace-mode=blend"),
                                           QStringLiteral(":sout=#file{dst=/tmp/x.ts}"), QStringLiteral(":no-audio")});
    saved->volumeParameter()->setValue(40.0);
    saved->deinterlaceParameter()->setValue(true);
    // The volume and deinterlace values are set first, so the record carries them.
    const QByteArray bytes = record(saved);

    SourcesFixture other;
    VlcLocationSource *restored = liveSource(other, saved->key());
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // The warning is expected before restore runs, since restore is what emits it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Media option dropped: \":sout=")));
    restored->restore(in, CurrentVersion);
    QCOMPARE(in.status(), QDataStream::Ok);
    // atEnd shows that restore consumed the whole record, the option list included.
    QVERIFY(in.atEnd());
    QCOMPARE(restored->options, QStringList({":v4l2-dev=/dev/video0", ":deinterlace-mode=blend", ":no-audio"}));
    QCOMPARE(restored->deinterlaceMode(), QStringLiteral("blend"));
    QCOMPARE(restored->volumeParameter()->toDouble(), 40.0);
    QVERIFY(restored->deinterlaceParameter()->toBool());
    // A reloaded source has no device name of its own.
    QCOMPARE(restored->displayName(), QStringLiteral("Capture: [VLC]"));

    // A source without options ends its record with the count 0.
    VlcLocationSource *empty = liveSource(fx, QStringLiteral("udp://@127.0.0.1:9"));
    // QDataStream writes a qint32 as four bytes, so a count of 0 is four zero bytes.
    QVERIFY(record(empty).endsWith(QByteArray(4, '\0')));
}

void TestVlcLocationSource::badOptionCountsAreRefused_data()
{
    QTest::addColumn<qint32>("count");
    QTest::newRow("negative") << qint32(-1);
    QTest::newRow("huge") << qint32(0x7fffffff);
    // It passes the bound check, but only one string follows it, so the stream runs short.
    QTest::newRow("more than written") << qint32(3);
}

void TestVlcLocationSource::badOptionCountsAreRefused()
{
    QFETCH(qint32, count);
    SourcesFixture fx;
    VlcLocationSource *source = liveSource(fx, QStringLiteral("udp://@127.0.0.1:9"), {QStringLiteral(":no-audio")});
    QByteArray bytes = record(source);
    // A QString is written as a 4-byte length plus 2 bytes per UTF-16 unit: ":no-audio" has 9
    // units, so 4 + 18 bytes, plus 4 for the count, makes 26 bytes cut.
    bytes.chop(4 + 4 + 2 * QStringLiteral(":no-audio").size()); // the count and the one option
    // Append mode puts the new count and option where the cut ones stood.
    QDataStream patch(&bytes, QIODevice::Append);
    patch.setVersion(QDataStream::Qt_5_3);
    patch << count << QStringLiteral(":no-video");

    VlcLocationSource *restored = liveSource(fx, QStringLiteral("udp://@127.0.0.1:10"), {QStringLiteral(":live-caching=80")});
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // Only counts outside 0..MaxOptions are refused up front with a warning; 3 fails later, when
    // the stream runs out.
    if (count < 0 || count > VlcLocationSource::MaxOptions)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("bad count")));
    restored->restore(in, CurrentVersion);
    QVERIFY(in.status() != QDataStream::Ok);
    // A refused record leaves the options the source had before restore.
    QCOMPARE(restored->options, QStringList{QStringLiteral(":live-caching=80")});
}

void TestVlcLocationSource::volumeFollowsTheProject_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("global");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<int>("expected");
    // The expected value is the volume times the project's global volume, truncated to an int, and
    // 0 when muted: 50 × 0.5 = 25, and 33.3 becomes 33.
    QTest::newRow("half of half") << 50.0 << 0.5 << false << 25;
    QTest::newRow("truncated") << 33.3 << 1.0 << false << 33;
    QTest::newRow("muted") << 80.0 << 1.0 << true << 0;
}

void TestVlcLocationSource::volumeFollowsTheProject()
{
    QFETCH(double, volume);
    QFETCH(double, global);
    QFETCH(bool, mute);
    SourcesFixture fx;
    // globalVolume is a float, hence the narrowing of the column's double.
    fx.project.globalVolume = float(global);
    fx.project.mute = mute;
    VlcLocationSource *source = liveSource(fx, QStringLiteral("udp://@127.0.0.1:9"));
    source->volumeParameter()->setValue(volume);
    QTEST(source->effectiveVolume(), "expected");
}

ORBEL_TEST_MAIN(TestVlcLocationSource)
#include "tst_vlclocationsource.moc"
