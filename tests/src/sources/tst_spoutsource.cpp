/*
 * Tests SpoutSource against frames from a separate sender process started in
 * TextureShareRegistry's namespace. Sources are created through the fixture's factory, with the
 * sender's name as key, and are shown on a SliceScene slice. A frame reaches the picture only
 * after the test sends a command, calls updateFrame and renders, in that order. The tests cover
 * the sender list, size changes, a killed sender, the frame-rate choice and its saving, and the
 * source's lifetime as slices drop it.
 */
#include "senderprocess.h"
#include "slicescene.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include "primitives/area.h"
#include "processors/parameter.h"
#include "sources/spoutsource.h"
#include "textureshare/textureshareregistry.h"
#include "textureshare/texturesharesender.h"

using orbeltest::SenderProcess;
using orbeltest::SliceScene;

namespace {

const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);

bool near(const QColor &c, const QColor &expected)
{
    // Red, green and blue may each differ by up to 3; alpha is not compared.
    return qAbs(c.red() - expected.red()) <= 3 && qAbs(c.green() - expected.green()) <= 3
        && qAbs(c.blue() - expected.blue()) <= 3;
}

QByteArray describe(const QColor &c)
{
    // Formats a sampled colour for QVERIFY2 failure messages.
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toLatin1();
}

SpoutSource *spoutSource(orbeltest::SourcesFixture &fx, const QString &name)
{
    // The key is the sender's name, and the factory returns the existing source for a name already
    // used.
    return static_cast<SpoutSource *>(fx.factory->createAndLoad(AreaSource::SPOUT, name, QVariant()));
}

} // namespace

class TestSpoutSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void framesOfAnotherProgramShowOnASlice();
    void senderSizeChangeMakesNewTextures();
    void killedSenderLeavesTheLastFrame();
    void frameRateChoice_data();
    void frameRateChoice();
    void sharedPerSenderAndGoneWithItsLastSlice();
};

void TestSpoutSource::initTestCase()
{
    SliceScene::prepareGL();
}

void TestSpoutSource::init()
{
    // Runs before every test in this class.
    orbeltest::useOwnSenderList();
}

void TestSpoutSource::framesOfAnotherProgramShowOnASlice()
{
    SenderProcess sender;
    // The sender must publish in the registry's namespace for senderNames to list it.
    QVERIFY(sender.start(TextureShareRegistry::namespaceName(), QStringLiteral("Cam A"), QSize(32, 16)));
    QCOMPARE(SpoutSource::senderNames(), QStringList{QStringLiteral("Cam A")});

    SliceScene scene;
    SpoutSource *source = spoutSource(scene.fx, QStringLiteral("Cam A"));
    QCOMPARE(source->displayName(), QStringLiteral("Spout:Cam A"));
    // The Resolution text is the sender's size, written as width x height.
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Resolution"))->toString(), QStringLiteral("32x16"));
    QCOMPARE(source->frameSize(), QSize(32, 16));
    QVERIFY(source->isPlaying());
    scene.bind(source);
    QVERIFY(source->isReady());

    QVERIFY(sender.command(QStringLiteral("split ff0000 0000ff")));
    // The new frame reaches the texture only through updateFrame, which must come before render.
    source->updateFrame();
    scene.render();
    QVERIFY2(near(scene.at(0.5, 0.9), Red), describe(scene.at(0.5, 0.9)));
    QVERIFY2(near(scene.at(0.5, 0.1), Blue), describe(scene.at(0.5, 0.1)));

    QVERIFY(sender.command(QStringLiteral("fill 00ff00")));
    source->updateFrame();
    scene.render();
    QVERIFY2(near(scene.at(0.5, 0.5), Green), describe(scene.at(0.5, 0.5)));
}

void TestSpoutSource::senderSizeChangeMakesNewTextures()
{
    SenderProcess sender;
    QVERIFY(sender.start(TextureShareRegistry::namespaceName(), QStringLiteral("Growing"), QSize(16, 12)));
    SliceScene scene;
    SpoutSource *source = spoutSource(scene.fx, QStringLiteral("Growing"));
    scene.bind(source);
    QVERIFY(sender.command(QStringLiteral("fill ff0000")));
    source->updateFrame();

    QVERIFY(sender.command(QStringLiteral("size 48 24")));
    QVERIFY(sender.command(QStringLiteral("fill 0000ff")));
    source->updateFrame();
    // After the sender grows, both the sender size and the frame size follow it.
    QCOMPARE(source->senderSize(), QSize(48, 24));
    QCOMPARE(source->frameSize(), QSize(48, 24));
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Resolution"))->toString(), QStringLiteral("48x24"));
    // The text is the sender's to tell: the user cannot edit it.
    orbeltest::parameterNamed(source, QStringLiteral("Resolution"))->setValue(QStringLiteral("1x1"));
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Resolution"))->toString(), QStringLiteral("48x24"));

    source->updateFrame();
    scene.render();
    QVERIFY2(near(scene.at(0.5, 0.5), Blue), describe(scene.at(0.5, 0.5)));
}

void TestSpoutSource::killedSenderLeavesTheLastFrame()
{
    auto sender = std::make_unique<SenderProcess>();
    QVERIFY(sender->start(TextureShareRegistry::namespaceName(), QStringLiteral("Crashing"), QSize(16, 16)));
    SliceScene scene;
    SpoutSource *source = spoutSource(scene.fx, QStringLiteral("Crashing"));
    scene.bind(source);
    scene.render();
    // Before the first frame: the default picture, never an empty texture.
    QVERIFY(!near(scene.at(0.5, 0.5), QColor(0, 0, 0)));

    // Two frames, so that an earlier red frame exists, which the checks after the kill must never
    // show.
    for (const char *colour : {"ff0000", "00ff00"}) {
        QVERIFY(sender->command(QStringLiteral("fill ") + colour));
        source->updateFrame();
        scene.render();
    }
    QVERIFY2(near(scene.at(0.5, 0.5), Green), describe(scene.at(0.5, 0.5)));

    sender->kill();
    sender.reset();
    // Once the process is gone, its name leaves the sender list.
    QVERIFY(SpoutSource::senderNames().isEmpty());
    // Ticks go on; the last frame stays, without flickering back to the one
    // before it.
    for (int tick = 0; tick < 3; ++tick) {
        source->updateFrame();
        scene.render();
        QVERIFY2(near(scene.at(0.5, 0.5), Green), describe(scene.at(0.5, 0.5)));
    }
    // The last known sender size is kept as well.
    QCOMPARE(source->senderSize(), QSize(16, 16));
}

void TestSpoutSource::frameRateChoice_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("interval");
    // Choices 0 to 3 select 60, 30, 25 and 15 frames per second; the intervals fit 1000 / rate
    // rounded, so 1000 / 60 = 16.7 gives 17.
    QTest::newRow("60") << 0 << 17;
    QTest::newRow("30") << 1 << 33;
    QTest::newRow("25") << 2 << 40;
    QTest::newRow("15") << 3 << 67;
}

void TestSpoutSource::frameRateChoice()
{
    QFETCH(int, choice);
    QFETCH(int, interval);
    orbeltest::SourcesFixture fx;
    SpoutSource *source = spoutSource(fx, QStringLiteral("Nobody"));
    // Before any FPS change the interval is 16, not the 17 that choice 0 gives once it is set.
    QCOMPARE(source->updateInterval(), 16);
    Parameter *fps = orbeltest::parameterNamed(source, QStringLiteral("FPS"));
    fps->setValue(3 - choice); // a change, whatever the row
    fps->setValue(choice);
    QCOMPARE(source->updateInterval(), interval);

    // Saved and read back into a source of a project being opened.
    QByteArray record;
    {
        QDataStream out(&record, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        source->save(out);
    }
    orbeltest::SourcesFixture other;
    SpoutSource *restored = spoutSource(other, QStringLiteral("Nobody"));
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    restored->restore(in, 0x20102);
    QCOMPARE(in.status(), QDataStream::Ok);
    // For choice 0 the restored source keeps the 16 it starts with; every other choice gives the
    // row's interval.
    QCOMPARE(restored->updateInterval(), choice == 0 ? 16 : interval);

    // A choice from a damaged file that names no rate keeps the interval.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no frame rate"));
    // 9 is past the four choices, so a warning is logged and the interval stays.
    fps->setValue(9);
    QCOMPARE(source->updateInterval(), interval);
}

void TestSpoutSource::sharedPerSenderAndGoneWithItsLastSlice()
{
    SliceScene scene;
    SpoutSource *source = spoutSource(scene.fx, QStringLiteral("Shared"));
    QCOMPARE(spoutSource(scene.fx, QStringLiteral("Shared")), source);
    scene.bind(source);
    Area *second = scene.fx.project.createArea();
    scene.fx.project.addPrimitive(second);
    second->setSource(source);
    // Both slices hold the one shared source.
    QCOMPARE(source->refCount(), 2);

    // QPointer turns null once the source object is destroyed.
    QPointer<AreaSource> watch(source);
    scene.slice->setSource(nullptr);
    QVERIFY(watch);
    second->setSource(nullptr);
    // Unlike a ghost, the source is destroyed when its last slice drops it, and it leaves the
    // factory's list.
    QVERIFY(!watch);
    QVERIFY(scene.fx.factory->sources(AreaSource::SPOUT).isEmpty());
}

ORBEL_TEST_MAIN(TestSpoutSource)
#include "tst_spoutsource.moc"
