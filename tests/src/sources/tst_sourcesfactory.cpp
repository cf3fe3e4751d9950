#include "processors/parameter.h"
#include "sources/colorgensource.h"
#include "sources/defaultsource.h"
#include "sources/sourcetypes.h"
#include "sourcesfixture.h"
#include "testsource.h"
#include "testsupport.h"

#include <QBuffer>

using orbeltest::parameterNamed;
using orbeltest::savedSection;
using orbeltest::SourcesFixture;
using orbeltest::TestSource;

namespace {

// A format version that carries every field of the records read here.
constexpr quint32 FormatVersion = 0x20004;
// A type number with no registered creator, so creating a source of it fails.
constexpr int UnknownType = 77;

SourcesFactory::Creator testCreator(int type)
{
    return [type](WorkContext *context, const QString &path, const QString &suffix, const QVariant &) {
        return new TestSource(context, path, suffix, type);
    };
}

TestSource *testSource(AreaSource *source)
{
    return dynamic_cast<TestSource *>(source);
}

// Reads with the Qt_5_3 stream version that the sections here are written with; the optional
// status lets a caller see whether restore left the stream in an error state.
bool restored(SourcesFactory &factory, const QByteArray &bytes, QDataStream::Status *status = nullptr)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    const bool ok = factory.restore(in, FormatVersion);
    if (status)
        *status = in.status();
    return ok;
}

// Writes a colour source's record: fourteen values, hue first.
void writeColourRecord(QDataStream &out, double hue)
{
    // The count and order must match what the colour source reads; sectionRoundTrip skips exactly
    // fourteen values after the colour entry's key.
    out << QVariant(hue) << QVariant(1.0) << QVariant(0.5) << QVariant(1.0) << QVariant(false) << QVariant(0)
        << QVariant(0.5) << QVariant(0.0) << QVariant(0.0) << QVariant(0.0) << QVariant(1.0) << QVariant(0.0)
        << QVariant(0.0) << QVariant(0.0);
}

} // namespace

class TestSourcesFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyHash_data();
    void keyHash();
    void createSharesOneSourcePerKey();
    void keysWithSuffix_data();
    void keysWithSuffix();
    void defaultSource();
    void defaultSourceOfAnAgentEditor();
    void ghostUnloading_data();
    void ghostUnloading();
    void newSourceClearsOldGhosts();
    void sectionRoundTrip();
    void restoreReusesAndReloadsGhosts();
    void refusedSection_data();
    void refusedSection();
    void playlistsAndTypeQueries();
};

void TestSourcesFactory::initTestCase()
{
    // The editor's own types first, so that the stand-ins below replace them.
    registerStandardSourceTypes();
    SourcesFactory::registerType(AreaSource::AGENT_BIND, testCreator(AreaSource::AGENT_BIND));
    SourcesFactory::registerType(AreaSource::IMAGE, testCreator(AreaSource::IMAGE));
    SourcesFactory::registerType(AreaSource::PLAYLIST, testCreator(AreaSource::PLAYLIST));
    SourcesFactory::registerType(AreaSource::QML_EDITOR, testCreator(AreaSource::QML_EDITOR), true);
}

void TestSourcesFactory::keyHash_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<uint>("id");
    // The empty key hashes to 0.
    QTest::newRow("empty") << QString() << 0u;
    QTest::newRow("one unit") << QStringLiteral("a") << 97u;
    // The two short rows fit h = h * 31 + unit: "a" gives 97, and "ab" gives 97 * 31 + 98 = 3105.
    QTest::newRow("two units") << QStringLiteral("ab") << 3105u;
    QTest::newRow("wraps at 32 bits") << QStringLiteral("/media/clips/intro.mp4") << 2383037321u;
    QTest::newRow("colour source uuid") << QStringLiteral("{6f1c2d3e-0000-4a5b-9c8d-112233445566}") << 792614904u;
    // The emoji is one character but two UTF-16 surrogate units, and each unit enters the hash.
    QTest::newRow("UTF-16 units, surrogates")
        << QString::fromUtf8("\xd0\x9a\xd0\xb0\xd0\xb4\xd1\x80 \xf0\x9f\x98\x80.png") << 642631836u;
}

void TestSourcesFactory::keyHash()
{
    QFETCH(QString, key);
    QFETCH(uint, id);
    QCOMPARE(SourcesFactory::keyHash(key), id);

    SourcesFixture fx;
    // The created source's id must equal the key's hash, and findById must map that hash back to
    // the source.
    AreaSource *source = fx.factory->create(AreaSource::IMAGE, key, QVariant());
    QCOMPARE(SourcesFactory::sourceId(source), id);
    QCOMPARE(fx.factory->findById(id), source);
}

void TestSourcesFactory::createSharesOneSourcePerKey()
{
    SourcesFixture fx;
    SourcesFactory &factory = *fx.factory;
    AreaSource *first = factory.createAndLoad(AreaSource::IMAGE, QStringLiteral("a.png"), QVariant());
    QVERIFY(first);
    QCOMPARE(factory.createAndLoad(AreaSource::IMAGE, QStringLiteral("a.png"), QVariant()), first);
    // Each createAndLoad call loads the source, even when it returns the existing one.
    QCOMPARE(testSource(first)->loads, 2);
    // Whatever the type asked for, the key's source is returned unchanged.
    QCOMPARE(factory.create(AreaSource::COLOR_GEN, QStringLiteral("a.png"), QVariant()), first);
    QCOMPARE(first->type(), int(AreaSource::IMAGE));

    QSignalSpy changed(&factory, &SourcesFactory::sourcesChanged);
    // The expected text must match the factory's debug output character for character.
    QTest::ignoreMessage(QtDebugMsg, "Creating is failed. Unknow source type: 77");
    QCOMPARE(factory.createAndLoad(UnknownType, QStringLiteral("b"), QVariant()), nullptr);
    // A refused type registers nothing and emits no sourcesChanged.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(factory.allSources().size(), 1);

    AreaSource *colour = factory.create(AreaSource::COLOR_GEN, QStringLiteral("{c}"), QVariant());
    QCOMPARE(colour->type(), int(AreaSource::COLOR_GEN));
    QCOMPARE(changed.count(), 1);
    // Serials grow with creation order, and allSources lists sources in that order.
    QVERIFY(first->serial() < colour->serial());
    QCOMPARE(factory.allSources(), QList<AreaSource *>() << first << colour);
}

void TestSourcesFactory::keysWithSuffix_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    // Only sketch keys split at '#', so an image key is its own path.
    QTest::newRow("image path with #") << int(AreaSource::IMAGE) << "clips/#1.png" << "clips/#1.png";
    // The path is the part before the first '#', here "a.qml", while the key keeps the suffix.
    QTest::newRow("sketch with suffix") << int(AreaSource::QML_EDITOR) << "a.qml#2#3" << "a.qml";
    // A '#' at the very start does not split, so the whole key is the path.
    QTest::newRow("sketch, # first") << int(AreaSource::QML_EDITOR) << "#a.qml" << "#a.qml";
}

void TestSourcesFactory::keysWithSuffix()
{
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(QString, path);
    SourcesFixture fx;
    AreaSource *source = fx.factory->create(type, key, QVariant());
    QCOMPARE(source->path(), path);
    QCOMPARE(source->key(), key);
    // Repeating create with the full key, suffix included, returns the same source.
    QCOMPARE(fx.factory->create(type, key, QVariant()), source);
}

void TestSourcesFactory::defaultSource()
{
    SourcesFixture fx;
    AreaSource *source = fx.factory->createDefaultSource();
    QCOMPARE(fx.factory->defaultSource(), source);
    QCOMPARE(source->key(), QStringLiteral("_DEFAULT_TEXTURE_"));
    QCOMPARE(source->type(), int(AreaSource::IMAGE));
    QCOMPARE(source->displayName(), QStringLiteral("No source"));
    QCOMPARE(source->frameSize(), QSize(1024, 1024));
    // The default source's id comes from its key like any other source's.
    QCOMPARE(SourcesFactory::sourceId(source), SourcesFactory::keyHash(QStringLiteral("_DEFAULT_TEXTURE_")));

    // Slices pin it; it is never written to the section.
    source->setRefCount(268435455);
    QDataStream in(savedSection(*fx.factory));
    in.setVersion(QDataStream::Qt_5_3);
    qint32 count = -1;
    in >> count;
    // The count is the first value of a section, so zero entries means the pinned default source
    // was left out.
    QCOMPARE(count, 0);
}

void TestSourcesFactory::defaultSourceOfAnAgentEditor()
{
    // With this argument the fixture's factory builds an agent-bind default source under its own
    // key.
    SourcesFixture fx(QStringLiteral("agent-7"));
    AreaSource *source = fx.factory->createDefaultSource();
    QCOMPARE(source->key(), QStringLiteral("_DEFAULT_AGENT_BIND_"));
    QCOMPARE(source->type(), int(AreaSource::AGENT_BIND));
}

void TestSourcesFactory::ghostUnloading_data()
{
    QTest::addColumn<int>("historySteps");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("unloaded");
    // Each ghost is released at history position 10 and clock 5000, and the rows then add steps
    // and time. Six steps and 60000 ms still keep it, so neither limit is passed at exactly those
    // values.
    QTest::newRow("3 steps, 10 s: kept") << 3 << qint64(10000) << false;
    QTest::newRow("6 steps, 60 s: kept") << 6 << qint64(60000) << false;
    // Either limit alone unloads: 7 steps moves the position to 17 with no time passing, and 60001
    // ms passes the time limit with no steps.
    QTest::newRow("7 steps") << 7 << qint64(0) << true;
    QTest::newRow("more than 60 s") << 0 << qint64(60001) << true;
}

void TestSourcesFactory::ghostUnloading()
{
    QFETCH(int, historySteps);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, unloaded);

    SourcesFixture fx;
    auto *ghost = testSource(fx.factory->createAndLoad(AreaSource::IMAGE, QStringLiteral("a.png"), QVariant()));
    auto *held = testSource(fx.factory->createAndLoad(AreaSource::IMAGE, QStringLiteral("b.png"), QVariant()));
    // The held source stays acquired and never becomes a ghost, so it must never be unloaded.
    held->acquire();
    ghost->acquire();
    fx.historyPosition = 10;
    fx.clockMs = 5000;
    // Dropping the last reference makes the source a ghost; the position and clock at this moment
    // are the base the row's values are added to.
    ghost->release();
    QVERIFY(ghost->isGhost());

    fx.historyPosition += historySteps;
    fx.clockMs += elapsedMs;
    if (unloaded)
        QTest::ignoreMessage(QtDebugMsg, "Unload ghost sources: \"Test a.png\"");
    fx.factory->clearOldGhosts();
    QCOMPARE(ghost->unloads, unloaded ? 1 : 0);
    QCOMPARE(held->unloads, 0);

    // An unloaded ghost stays registered and a ghost; it is unloaded once.
    fx.factory->clearOldGhosts();
    QCOMPARE(ghost->unloads, unloaded ? 1 : 0);
    QVERIFY(ghost->isGhost());
    QCOMPARE(fx.factory->findById(SourcesFactory::sourceId(ghost)), ghost);
}

void TestSourcesFactory::newSourceClearsOldGhosts()
{
    SourcesFixture fx;
    auto *ghost = testSource(fx.factory->createAndLoad(AreaSource::IMAGE, QStringLiteral("a.png"), QVariant()));
    ghost->acquire();
    ghost->release();
    fx.clockMs = 61000;
    QTest::ignoreMessage(QtDebugMsg, "Unload ghost sources: \"Test a.png\"");
    // Creating any new source runs the ghost sweep, so the old ghost is unloaded without a call to
    // clearOldGhosts.
    fx.factory->create(AreaSource::IMAGE, QStringLiteral("b.png"), QVariant());
    QCOMPARE(ghost->unloads, 1);
}

void TestSourcesFactory::sectionRoundTrip()
{
    QByteArray bytes;
    {
        SourcesFixture fx;
        SourcesFactory &factory = *fx.factory;
        // The playlist is made first; it is still written last.
        factory.create(AreaSource::PLAYLIST, QStringLiteral("list"), QVariant())->acquire();
        AreaSource *colour = factory.create(AreaSource::COLOR_GEN, QStringLiteral("{colour}"), QVariant());
        parameterNamed(colour, QStringLiteral("Hue"))->setValue(0.3);
        parameterNamed(colour, QStringLiteral("Gradient"))->setValue(true);
        parameterNamed(colour, QStringLiteral("Fade Out, sec"))->setValue(4.5);
        colour->acquire();
        auto *image = testSource(factory.create(AreaSource::IMAGE, QStringLiteral("b.png"), QVariant()));
        image->value = 7;
        image->acquire();
        image->acquire();
        factory.create(AreaSource::IMAGE, QStringLiteral("unused.png"), QVariant());
        AreaSource *ghost = factory.create(AreaSource::IMAGE, QStringLiteral("gone.png"), QVariant());
        ghost->acquire();
        ghost->release();
        factory.createDefaultSource()->setRefCount(268435455);
        bytes = savedSection(factory);
    }

    // Entry order: the sources in serial order, then the playlists.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    qint32 count = 0;
    qint32 type = 0;
    QString key;
    in >> count >> type >> key;
    // Three entries: the colour source, "b.png" and the playlist.
    QCOMPARE(count, 3);
    QCOMPARE(type, qint32(AreaSource::COLOR_GEN));
    QCOMPARE(key, QStringLiteral("{colour}"));
    // The colour record is fourteen variants, as in writeColourRecord; they are read and dropped.
    for (int i = 0; i < 14; ++i) {
        QVariant value;
        in >> value;
    }
    qint32 value = 0;
    in >> type >> key >> value;
    QCOMPARE(type, qint32(AreaSource::IMAGE));
    QCOMPARE(key, QStringLiteral("b.png"));
    QCOMPARE(value, 7);
    in >> type >> key >> value;
    QCOMPARE(type, qint32(AreaSource::PLAYLIST));
    QCOMPARE(key, QStringLiteral("list"));
    // Nothing may follow the playlist, so the omitted sources wrote nothing at all.
    QVERIFY(in.atEnd());

    SourcesFixture fx;
    // Restoring into an empty factory creates each source from its record.
    QVERIFY(restored(*fx.factory, bytes));
    const QList<AreaSource *> sources = fx.factory->allSources();
    QCOMPARE(sources.size(), 3);
    AreaSource *colour = fx.factory->findById(SourcesFactory::keyHash(QStringLiteral("{colour}")));
    QVERIFY(colour);
    QCOMPARE(colour->type(), int(AreaSource::COLOR_GEN));
    QCOMPARE(parameterNamed(colour, QStringLiteral("Hue"))->toDouble(), 0.3);
    QCOMPARE(parameterNamed(colour, QStringLiteral("Gradient"))->toBool(), true);
    QCOMPARE(parameterNamed(colour, QStringLiteral("Fade Out, sec"))->toDouble(), 4.5);
    auto *image = testSource(fx.factory->findById(SourcesFactory::keyHash(QStringLiteral("b.png"))));
    QVERIFY(image);
    QCOMPARE(image->value, 7);
    // A restored source is loaded exactly once.
    QCOMPARE(image->loads, 1);
    QVERIFY(fx.factory->findById(SourcesFactory::keyHash(QStringLiteral("list"))));
    // Nothing of the trial read is left behind.
    QCOMPARE(fx.context.sources, fx.factory.get());
}

void TestSourcesFactory::restoreReusesAndReloadsGhosts()
{
    SourcesFixture fx;
    auto *image = testSource(fx.factory->createAndLoad(AreaSource::IMAGE, QStringLiteral("b.png"), QVariant()));
    image->value = 3;
    image->acquire();
    // Taken while the image is acquired, so the snapshot holds its record with value 3.
    const QByteArray snapshot = savedSection(*fx.factory);

    // The slice goes; the ghost is unloaded later.
    image->release();
    image->value = 9;
    // Seven steps past the release position is enough for the sweep to unload the ghost.
    fx.historyPosition = 7;
    QTest::ignoreMessage(QtDebugMsg, "Unload ghost sources: \"Test b.png\"");
    fx.factory->clearOldGhosts();
    QVERIFY(!image->isLoaded());

    // The undo reads the snapshot: the same source, its record, loaded again.
    QVERIFY(restored(*fx.factory, snapshot));
    // The existing object is reused rather than replaced: it is the only source, its record
    // overwrites the value 9 with 3, and it is loaded again.
    QCOMPARE(fx.factory->allSources(), QList<AreaSource *>() << image);
    QCOMPARE(image->value, 3);
    QVERIFY(image->isLoaded());
    QCOMPARE(fx.factory->findById(SourcesFactory::keyHash(QStringLiteral("b.png"))), image);
}

void TestSourcesFactory::refusedSection_data()
{
    QTest::addColumn<QByteArray>("section");

    // Every section starts with entries that would change the registered
    // sources: "a.png" to 99 and the colour source "{c}" to hue 0.9.
    const auto section = [](qint32 count, const std::function<void(QDataStream &)> &tail) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << count;
        out << qint32(AreaSource::IMAGE) << QStringLiteral("a.png") << qint32(99);
        out << qint32(AreaSource::COLOR_GEN) << QStringLiteral("{c}");
        writeColourRecord(out, 0.9);
        tail(out);
        return bytes;
    };

    // The unknown type is the third entry; the valid fourth entry must not be created either.
    QTest::newRow("unknown type") << section(4, [](QDataStream &out) {
        out << qint32(UnknownType) << QStringLiteral("x") << qint32(1);
        out << qint32(AreaSource::IMAGE) << QStringLiteral("new.png") << qint32(5);
    });
    // A colour record of one variant where fourteen are read.
    QTest::newRow("record cut short") << section(3, [](QDataStream &out) {
        out << qint32(AreaSource::COLOR_GEN) << QStringLiteral("{new}") << QVariant(0.1);
    });
    QTest::newRow("value of a list kind") << section(3, [](QDataStream &out) {
        // A list where a single value is read.
        out << qint32(AreaSource::COLOR_GEN) << QStringLiteral("{new}") << QVariant(QVariantList {1.0, 2.0});
    });
    // The type is written but the key is missing.
    QTest::newRow("entry cut short") << section(3, [](QDataStream &out) { out << qint32(AreaSource::IMAGE); });
    // The count claims far more entries than the two the bytes hold.
    QTest::newRow("more entries than bytes") << section(1000000, [](QDataStream &) {});
    QTest::newRow("negative count") << section(-1, [](QDataStream &) {});
    // "{c}" is registered as a colour source, so an image entry under that key conflicts with it.
    QTest::newRow("key of a source of another type") << section(3, [](QDataStream &out) {
        out << qint32(AreaSource::IMAGE) << QStringLiteral("{c}") << qint32(1);
    });
    // The default source's key may not be restored as an ordinary entry.
    QTest::newRow("the default source's key") << section(3, [](QDataStream &out) {
        out << qint32(AreaSource::IMAGE) << QStringLiteral("_DEFAULT_TEXTURE_") << qint32(1);
    });
}

void TestSourcesFactory::refusedSection()
{
    QFETCH(QByteArray, section);

    SourcesFixture fx;
    SourcesFactory &factory = *fx.factory;
    auto *image = testSource(factory.createAndLoad(AreaSource::IMAGE, QStringLiteral("a.png"), QVariant()));
    image->value = 1;
    image->acquire();
    AreaSource *colour = factory.create(AreaSource::COLOR_GEN, QStringLiteral("{c}"), QVariant());
    parameterNamed(colour, QStringLiteral("Hue"))->setValue(0.2);
    colour->acquire();
    factory.createDefaultSource()->setRefCount(268435455);
    const QList<AreaSource *> before = factory.allSources();
    const QByteArray savedBefore = savedSection(factory);
    QSignalSpy changed(&factory, &SourcesFactory::sourcesChanged);

    QDataStream::Status status = QDataStream::Ok;
    // Each refusal both returns false and leaves the stream status set to an error.
    QVERIFY(!restored(factory, section, &status));
    QVERIFY(status != QDataStream::Ok);

    // All or nothing: the two valid leading entries were not applied either, so values, loads,
    // parameters, the saved section, signals and the context's factory are as before.
    QCOMPARE(factory.allSources(), before);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(image->value, 1);
    QCOMPARE(image->loads, 1);
    QCOMPARE(parameterNamed(colour, QStringLiteral("Hue"))->toDouble(), 0.2);
    QCOMPARE(savedSection(factory), savedBefore);
    QCOMPARE(fx.context.sources, &factory);
}

void TestSourcesFactory::playlistsAndTypeQueries()
{
    SourcesFixture fx;
    SourcesFactory &factory = *fx.factory;
    AreaSource *playing = factory.create(AreaSource::PLAYLIST, QStringLiteral("one"), QVariant());
    AreaSource *ghost = factory.create(AreaSource::PLAYLIST, QStringLiteral("two"), QVariant());
    AreaSource *image = factory.create(AreaSource::IMAGE, QStringLiteral("a.png"), QVariant());
    playing->acquire();
    ghost->acquire();
    ghost->release();

    // playlists() lists only acquired playlists, while sources(type) also includes the ghost.
    QCOMPARE(factory.playlists(), QList<AreaSource *>() << playing);
    QCOMPARE(factory.sources(AreaSource::PLAYLIST).size(), 2);
    QCOMPARE(factory.sources(AreaSource::IMAGE), QList<AreaSource *>() << image);

    // unloadAll unloads every source, including one that was never acquired.
    factory.unloadAll();
    QCOMPARE(testSource(image)->unloads, 1);
}

ORBEL_TEST_MAIN(TestSourcesFactory)
#include "tst_sourcesfactory.moc"
