/*
 * Qt Test suite for the Area slice primitive. It checks the raw layout of the slice's render
 * descriptor and blend record, how colour parameters are written into them, the effective opacity
 * and visibility rules, and binding to sources with use counts and fallback to the factory's
 * default source. It also covers copying, locking, auto perspective and geometry rebuilds. Small
 * TestSource subclasses control what the slice reads from its source, and the byte helpers read
 * record fields by offset. Slots run in declared order, and only the first one runs before the
 * process-wide mesh indices exist. Every later geometry test relies on them being built.
 */
#include "primitives/area.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include "primitivefixture.h"
#include "sourcesfixture.h"
#include "testsource.h"
#include "testsupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <cstring>
#include <memory>

using orbeltest::SourcesFixture;
using orbeltest::TestPrimitive;
using orbeltest::TestSource;

namespace {

// The default source's use count as the tests observe it. Slices bound to and unbound from the
// default source leave its count at exactly this value.
constexpr int PinnedUses = 0x0FFFFFFF;

// A playlist as a slice sees it through the source interface: type 9, with
// the suppression, current item and opacity a test sets.
class TestPlaylist : public TestSource
{
public:
    // Constructed with the PLAYLIST type and an empty second string, so the slice treats it as a
    // playlist rather than a plain source.
    explicit TestPlaylist(WorkContext *context)
        : TestSource(context, QStringLiteral("playlist"), QString(), PLAYLIST)
    {
    }
    // Each override returns a public field, so a test decides suppression, current item and
    // opacity directly.
    bool isSuppressed() override { return suppressed; }
    AreaSource *currentItem() override { return item; }
    float opacity() override { return playlistOpacity; }
    // Records each forwarded source and gives it a use. addSourceOntoPlaylist uses the list to
    // tell forwarding apart from rebinding.
    void addSource(AreaSource *source) override
    {
        added.append(source);
        source->acquire();
    }

    bool suppressed = false;
    AreaSource *item = nullptr;
    float playlistOpacity = 1.0f;
    QList<AreaSource *> added;
};

// A source that tells how many connections its signals have.
class WatchedSource : public TestSource
{
public:
    using TestSource::TestSource;
    // receivers() counts live connections to the signal. This shows that a repeated bind adds no
    // second connection and that self-removal disconnects needInvalidate.
    int selfRemoveReceivers() const { return receivers(SIGNAL(selfRemove())); }
    int needInvalidateReceivers() const { return receivers(SIGNAL(needInvalidate())); }
};

// A source without GL resources until initGL runs; records where it ran.
class LateSource : public TestSource
{
public:
    // Frame size and texture target are set here, but the source is not ready until initGL runs.
    // The GL test can then see these values reach the descriptor only after initialisation.
    explicit LateSource(WorkContext *context)
        : TestSource(context, QStringLiteral("late"))
    {
        m_frameSize = QSize(640, 360);
        m_textureTarget = 0x0DE1;
    }
    // Records the call count, the context passed in and the context current during the call, then
    // marks the source ready.
    void initGL(QOpenGLContext *context) override
    {
        ++initCalls;
        initContext = context;
        currentAtInit = QOpenGLContext::currentContext();
        ready = true;
    }
    int initCalls = 0;
    QOpenGLContext *initContext = nullptr;
    QOpenGLContext *currentAtInit = nullptr;
};

// memcpy reads a native-order float at any byte offset without alignment or aliasing concerns. For
// example, floatAt(d, 80) reads bytes 80 to 83.
float floatAt(const void *record, int offset)
{
    float value;
    std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
    return value;
}

// Same as floatAt, for a 32-bit signed integer.
qint32 intAt(const void *record, int offset)
{
    qint32 value;
    std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
    return value;
}

// Concatenates the raw bytes of the descriptor and then the blend record. One comparison then
// catches any byte that differs between two slices or two moments.
QByteArray bytesOf(const Area &slice)
{
    QByteArray bytes(reinterpret_cast<const char *>(&slice.renderDescriptor), sizeof slice.renderDescriptor);
    bytes.append(reinterpret_cast<const char *>(&slice.blendRecord), sizeof slice.blendRecord);
    return bytes;
}

} // namespace

// Qt Test runs private slots in declaration order, which the first slot depends on.
class TestArea : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the shared index buffers are process-wide and stay built.
    void updateGeometryWaitsForIndices();

    // Record layout, colour mapping, opacity and visibility.
    void newSliceRecords();
    void colorParameterReachesRecords_data();
    void colorParameterReachesRecords();
    void defaultsMapToResetRecords();
    void effectiveOpacity_data();
    void effectiveOpacity();
    void hideSliceRestoresOpacity();
    void visibility_data();
    void visibility();

    // Source binding, use counts, fallback and signal wiring.
    void newSliceIsOnDefaultSource();
    void bindingKeepsUseCounts();
    void bindingBoundSourceChangesNothing();
    void selfRemoveFallsBackOnDefault();
    void sourceDeletedByItsLastRelease();
    void addSourceOntoPlaylist();
    void sourceAsksForRebuild();
    void withoutFactoryNoSource();

    // Copying, parameters, locking, perspective, mesh building and GL initialisation.
    void copyConstructor();
    void meshQualityParameter();
    void rectangleInputParameter();
    void parameterList();
    void setLocked_data();
    void setLocked();
    void autoPerspective();
    void updateGeometryBuildsMesh();
    void triangleRepeatsThirdCorner();
    void sourceGLCreatedOnceInCanvasContext();
};

// A new slice starts dirty. Without indices, updateGeometry returns false and leaves the slice
// dirty even though the grid is ready, and textureScaleX keeps its initial -1. Once the indices
// exist, the same call returns true and clears dirty.
void TestArea::updateGeometryWaitsForIndices()
{
    SourcesFixture fx;
    // Holds only if no earlier slot has built the indices.
    QVERIFY(!MapPrimitive::indicesReady());
    Area slice(&fx.context, 4);
    QVERIFY(slice.dirty);
    QVERIFY(!slice.updateGeometry());
    QVERIFY(slice.dirty);
    QVERIFY(slice.gridReady);
    QCOMPARE(slice.renderDescriptor.textureScaleX, -1.0);

    // Builds the indices for the whole process; updateGeometryBuildsMesh later asserts they exist.
    MapPrimitive::initMeshIndices(false);
    QVERIFY(slice.updateGeometry());
    QVERIFY(!slice.dirty);
}

void TestArea::newSliceRecords()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    // renderState() hands out the descriptor itself, so offsets read here are offsets into
    // renderDescriptor.
    const void *d = slice.renderState();
    QCOMPARE(d, static_cast<const void *>(&slice.renderDescriptor));
    QCOMPARE(intAt(d, 0), 1); // mesh quality level
    QCOMPARE(intAt(d, 24), 0); // no input texture yet
    QCOMPARE(intAt(d, 48), -1);
    QCOMPARE(intAt(d, 52), -1);
    QCOMPARE(slice.renderDescriptor.textureScaleX, -1.0);
    QCOMPARE(slice.renderDescriptor.textureScaleY, -1.0);
    // Twelve floats from offset 72 to 116. From the colour rows, offsets 80 to 116 hold opacity 1,
    // gamma 1, the three inverse gammas 1, saturation 1, contrast 0, brightness 0, white level 1
    // and black level 0.
    const float expected[] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 12; ++i)
        QCOMPARE(floatAt(d, 72 + 4 * i), expected[i]);
    QCOMPARE(intAt(d, 120), 0);
    QCOMPARE(intAt(d, 124), 0);

    const void *b = &slice.blendRecord;
    // Bytes 0 to 271 of the blend record start at zero, and bytes 272 to 279 are not checked.
    // Offsets 280, 284 and 288 hold blend gamma, centre offset and curvature, matching the blend
    // rows of colorParameterReachesRecords.
    for (int offset = 0; offset < 272; offset += 4)
        QCOMPARE(intAt(b, offset), 0);
    QCOMPARE(floatAt(b, 280), 2.0f);
    QCOMPARE(floatAt(b, 284), 0.5f);
    QCOMPARE(floatAt(b, 288), 2.0f);
    QCOMPARE(intAt(b, 292), 0);
    QCOMPARE(slice.maskMeshRecord.smooth, 1.0f);

    // A new slice has the slice category and area type, no slice index and an empty target size.
    QCOMPARE(slice.category, int(MapPrimitive::CategorySlice));
    QCOMPARE(slice.objectType, int(MapPrimitive::ObjectArea));
    QCOMPARE(slice.sliceIndex, -1);
    QCOMPARE(slice.targetSize, QSize(0, 0));
}

void TestArea::colorParameterReachesRecords_data()
{
    QTest::addColumn<int>("index"); // in colorParameters()
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("blend"); // blend record rather than descriptor
    QTest::addColumn<int>("offset");
    QTest::addColumn<float>("expected");

    QTest::newRow("opacity") << 0 << 0.8 << false << 80 << 0.8f;
    QTest::newRow("gamma") << 1 << 2.0 << false << 84 << 2.0f;
    QTest::newRow("red 1/gamma") << 2 << 2.0 << false << 88 << 0.5f;
    QTest::newRow("green 1/gamma") << 3 << 0.5 << false << 92 << 2.0f;
    QTest::newRow("blue 1/gamma") << 4 << 4.0 << false << 96 << 0.25f;
    QTest::newRow("saturation") << 5 << 3.0 << false << 100 << 3.0f;
    QTest::newRow("contrast high") << 6 << 1.0 << false << 104 << 5.0f;
    QTest::newRow("contrast low") << 6 << 0.0 << false << 104 << -5.0f;
    QTest::newRow("bright high") << 7 << 0.75 << false << 108 << 0.5f;
    QTest::newRow("bright low") << 7 << 0.25 << false << 108 << -0.5f;
    QTest::newRow("white level") << 8 << 0.75 << false << 112 << 0.75f;
    QTest::newRow("black level") << 9 << 0.25 << false << 116 << 0.25f;
    QTest::newRow("blend gamma") << 10 << 2.5 << true << 280 << 2.5f;
    QTest::newRow("curvature") << 11 << 1.5 << true << 288 << 1.5f;
    QTest::newRow("center offset") << 12 << 0.25 << true << 284 << 0.25f;
}

// dirty is cleared first so the final check proves that this one change set it.
void TestArea::colorParameterReachesRecords()
{
    QFETCH(int, index);
    QFETCH(double, value);
    QFETCH(bool, blend);
    QFETCH(int, offset);
    QFETCH(float, expected);

    SourcesFixture fx;
    Area slice(&fx.context, 4);
    slice.dirty = false;
    Parameter *p = slice.colorParameters().at(index);
    QSignalSpy changes(p, &Parameter::valueChange);
    p->setValue(value);
    // Exactly one valueChange per setValue; a second emission would mean a duplicate update path.
    QCOMPARE(changes.count(), 1);
    // Blend rows read blendRecord, the others read the descriptor through renderState().
    const void *record = blend ? static_cast<const void *>(&slice.blendRecord) : slice.renderState();
    QCOMPARE(floatAt(record, offset), expected);
    // Every colour step also asks for a rebuild.
    QVERIFY(slice.dirty);
}

// Moves each colour parameter to 90% of its maximum and back, then compares every record byte with
// the fresh snapshot. The records must depend on current values alone, and each default must equal
// the initial value.
void TestArea::defaultsMapToResetRecords()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    const QByteArray fresh = bytesOf(slice);
    for (Parameter *p : slice.colorParameters()) {
        const double original = p->toDouble();
        p->setValue(p->maximum().toDouble() * 0.9);
        p->setValue(original);
        QVERIFY2(p->defaultValue().toDouble() == original, qPrintable(p->name()));
    }
    QCOMPARE(bytesOf(slice), fresh);
}

// Expected opacity is value times global opacity times the factor from the source, or zero when
// the slice is hidden or the playlist is suppressed. For example, "playlist, global and value"
// gives 0.8 × 0.5 × 0.5 (item fade) = 0.2. "plain, global 0.5" gives 0.8 × 0.5 = 0.4, because the
// plain source's own 0.5 fade is ignored. "itemless" gives 1 × 1 × 0.75 (playlist opacity).
void TestArea::effectiveOpacity_data()
{
    QTest::addColumn<QString>("source"); // plain, playlist, solo, itemless, hiddenplaylist
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<float>("global");
    QTest::addColumn<double>("value");
    QTest::addColumn<float>("expected");

    QTest::newRow("plain") << "plain" << false << 1.0f << 0.8 << 0.8f;
    QTest::newRow("plain, global 0.5") << "plain" << false << 0.5f << 0.8 << 0.4f;
    QTest::newRow("plain, hidden") << "plain" << true << 1.0f << 0.8 << 0.0f;
    QTest::newRow("playlist item fading at 0.5") << "playlist" << false << 1.0f << 1.0 << 0.5f;
    QTest::newRow("playlist, global and value") << "playlist" << false << 0.5f << 0.8 << 0.2f;
    QTest::newRow("playlist, another solo") << "solo" << false << 1.0f << 1.0 << 0.0f;
    QTest::newRow("playlist, hidden") << "playlist" << true << 1.0f << 1.0 << 0.0f;
    QTest::newRow("playlist without item") << "itemless" << false << 1.0f << 1.0 << 0.75f;
}

void TestArea::effectiveOpacity()
{
    QFETCH(QString, source);
    QFETCH(bool, hidden);
    QFETCH(float, global);
    QFETCH(double, value);
    QFETCH(float, expected);

    SourcesFixture fx;
    fx.project.globalOpacity = global;
    // A directly bound source's own fade never reaches the slice.
    auto *plain = new TestSource(&fx.context, QStringLiteral("plain"));
    auto *item = new TestSource(&fx.context, QStringLiteral("item"));
    // Both sources get the same half-way fade, so only the binding path decides whether the fade
    // counts.
    for (TestSource *s : {plain, item}) {
        s->durationParameter()->setValue(10.0);
        s->fadeInParameter()->setValue(4.0);
        s->fixPosition(2000000); // halfway into the fade-in
        s->updateFade();
        QCOMPARE(s->fadeFactor(), 0.5f);
    }
    // The playlist's current item is the fading source. "solo" suppresses the playlist, and
    // "itemless" drops the item and makes the playlist report 0.75 instead.
    auto *playlist = new TestPlaylist(&fx.context);
    playlist->item = item;
    playlist->suppressed = source == QLatin1String("solo");
    if (source == QLatin1String("itemless")) {
        playlist->item = nullptr;
        playlist->playlistOpacity = 0.75f;
    }

    auto slice = std::make_unique<Area>(&fx.context, 4);
    // Only "plain" binds a source directly; every other row binds the playlist.
    slice->setSource(source == QLatin1String("plain") ? static_cast<AreaSource *>(plain) : playlist);
    slice->hideSlice->setValue(hidden);
    slice->opacity->setValue(value);
    // Fades move between paints: each render-state update takes them in.
    slice->updateRenderState();
    QCOMPARE(slice->renderDescriptor.opacity, expected);
}

void TestArea::hideSliceRestoresOpacity()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    slice.opacity->setValue(0.6);
    slice.dirty = false;
    slice.hideSlice->setValue(true);
    QCOMPARE(slice.renderDescriptor.opacity, 0.0f);
    QVERIFY(!slice.dirty); // opacity only: no rebuild asked for
    slice.hideSlice->setValue(false);
    QCOMPARE(slice.renderDescriptor.opacity, 0.6f);
}

// isShown is false when the slice is hidden or its geometry is invalid. isShownForCurrent ignores
// invalid geometry but is false when the slice is hidden or when the current primitive is a slice
// on a different source. No current, the slice itself, a same-source slice, a group and a sensor
// all leave it shown.
void TestArea::visibility_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<QString>("current"); // none, self, same, other, group, sensor
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("shownForCurrent");

    QTest::newRow("plain, no current") << false << false << "none" << true << true;
    QTest::newRow("hidden") << true << false << "none" << false << false;
    QTest::newRow("invalid geometry") << false << true << "none" << false << true;
    QTest::newRow("current is itself") << false << false << "self" << true << true;
    QTest::newRow("current slice on same source") << false << false << "same" << true << true;
    QTest::newRow("current slice on other source") << false << false << "other" << true << false;
    QTest::newRow("hidden, current on same source") << true << false << "same" << false << false;
    QTest::newRow("current is a group") << false << false << "group" << true << true;
    QTest::newRow("hidden, current is a group") << true << false << "group" << false << false;
    QTest::newRow("current is a sensor") << false << false << "sensor" << true << true;
}

void TestArea::visibility()
{
    QFETCH(bool, hidden);
    QFETCH(bool, invalid);
    QFETCH(QString, current);
    QFETCH(bool, shown);
    QFETCH(bool, shownForCurrent);

    SourcesFixture fx;
    auto *picture = new TestSource(&fx.context, QStringLiteral("picture"));
    auto *other = new TestSource(&fx.context, QStringLiteral("other"));
    Area slice(&fx.context, 4);
    Area sameSource(&fx.context, 4);
    Area otherSource(&fx.context, 4);
    // Non-slice primitives with their category overwritten, used as the current primitive in the
    // group and sensor rows.
    TestPrimitive group(&fx.context, 4);
    group.category = MapPrimitive::CategoryGroup;
    TestPrimitive sensor(&fx.context, 4);
    sensor.category = MapPrimitive::CategorySensor;
    slice.setSource(picture);
    sameSource.setSource(picture);
    otherSource.setSource(other);

    const QHash<QString, MapPrimitive *> currents{{QStringLiteral("none"), nullptr},
                                                  {QStringLiteral("self"), &slice},
                                                  {QStringLiteral("same"), &sameSource},
                                                  {QStringLiteral("other"), &otherSource},
                                                  {QStringLiteral("group"), &group},
                                                  {QStringLiteral("sensor"), &sensor}};
    fx.project.currentPrimitive = currents.value(current);
    slice.hideSlice->setValue(hidden);
    slice.geometryInvalid = invalid;

    QCOMPARE(slice.isShown(), shown);
    QCOMPARE(slice.isShownForCurrent(), shownForCurrent);
    // Cleared before the local primitives it may point at are destroyed.
    fx.project.currentPrimitive = nullptr;
}

// A new slice binds the factory's default source, and its count reads PinnedUses while the slice
// is bound. A second slice, even a three-corner one, gets the same instance.
void TestArea::newSliceIsOnDefaultSource()
{
    SourcesFixture fx;
    Area first(&fx.context, 4);
    AreaSource *fallback = fx.factory->defaultSource();
    QVERIFY(fallback);
    QCOMPARE(first.source(), fallback);
    QCOMPARE(fallback->refCount(), PinnedUses);
    // The default source is made once and shared.
    Area second(&fx.context, 3);
    QCOMPARE(second.source(), fallback);
    QCOMPARE(fx.factory->defaultSource(), fallback);
}

// Use counts traced step by step. Movie is bound by first and added to second, giving 2. First
// moves to image, leaving movie 1 and image 1. First unbinds, so image drops to 0 and becomes a
// ghost while first falls back to default. Rebinding image revives it at 1. Destroying each slice
// releases its remaining use.
void TestArea::bindingKeepsUseCounts()
{
    SourcesFixture fx;
    auto *movie = new TestSource(&fx.context, QStringLiteral("movie"));
    auto *image = new TestSource(&fx.context, QStringLiteral("image"));
    auto first = std::make_unique<Area>(&fx.context, 4);
    auto second = std::make_unique<Area>(&fx.context, 4);
    AreaSource *fallback = first->source();

    first->setSource(movie);
    // second is on the default source, not a playlist, so addSource binds movie in its place.
    second->addSource(movie);
    QCOMPARE(second->source(), movie);
    QCOMPARE(movie->refCount(), 2);

    first->setSource(image);
    QCOMPARE(movie->refCount(), 1);
    QCOMPARE(image->refCount(), 1);

    first->setSource(nullptr);
    QCOMPARE(first->source(), fallback);
    QCOMPARE(image->refCount(), 0);
    QVERIFY(image->isGhost()); // kept for an undo, not deleted
    QCOMPARE(fallback->refCount(), PinnedUses);

    // Binding a source brings a ghost back into use.
    first->setSource(image);
    QVERIFY(!image->isGhost());
    QCOMPARE(image->refCount(), 1);

    // Destruction releases the slice's use.
    second.reset();
    QCOMPARE(movie->refCount(), 0);
    first.reset();
    QCOMPARE(image->refCount(), 0);
}

// Rebinding the bound source adds no use, no rebuild request and no extra connection.
void TestArea::bindingBoundSourceChangesNothing()
{
    SourcesFixture fx;
    auto *movie = new WatchedSource(&fx.context, QStringLiteral("movie"));
    Area slice(&fx.context, 4);
    slice.setSource(movie);
    slice.dirty = false;
    slice.setSource(movie);
    QCOMPARE(movie->refCount(), 1);
    QVERIFY(!slice.dirty);
    // One connection each: a second bind must not add a second removal.
    QCOMPARE(movie->selfRemoveReceivers(), 1);

    // A different source does invalidate.
    slice.setSource(nullptr);
    QVERIFY(slice.dirty);
}

// A source's selfRemove moves every slice bound to it onto the default source, releases all its
// uses and drops their needInvalidate connections. A selfRemove from the default source itself
// changes nothing.
void TestArea::selfRemoveFallsBackOnDefault()
{
    SourcesFixture fx;
    auto *movie = new WatchedSource(&fx.context, QStringLiteral("movie"));
    Area first(&fx.context, 4);
    Area second(&fx.context, 4);
    first.setSource(movie);
    second.setSource(movie);

    emit movie->selfRemove();
    QCOMPARE(first.source(), fx.factory->defaultSource());
    QCOMPARE(second.source(), fx.factory->defaultSource());
    QCOMPARE(movie->refCount(), 0);
    QCOMPARE(movie->needInvalidateReceivers(), 0);

    // The default source withdrawing leaves the slice on the default source.
    emit fx.factory->defaultSource()->selfRemove();
    QCOMPARE(first.source(), fx.factory->defaultSource());
}

// With ghosts disabled, the last release deletes the source. QPointer turns null once the QObject
// is destroyed, which shows the deletion happened during selfRemove. The two calls afterwards run
// against the default source.
void TestArea::sourceDeletedByItsLastRelease()
{
    SourcesFixture fx;
    auto *sketch = new TestSource(&fx.context, QStringLiteral("sketch"));
    sketch->setKeepAsGhost(false);
    QPointer<AreaSource> watch(sketch);
    Area slice(&fx.context, 4);
    slice.setSource(sketch);

    // The source goes away inside its own signal; the slice must not touch it.
    emit sketch->selfRemove();
    QVERIFY(watch.isNull());
    QCOMPARE(slice.source(), fx.factory->defaultSource());
    QVERIFY(slice.parameters()); // walks the bound source's parameters
    slice.updateRenderState();
}

// With a playlist bound, addSource forwards the clip to the playlist instead of rebinding. The
// slice keeps the playlist with a single use.
void TestArea::addSourceOntoPlaylist()
{
    SourcesFixture fx;
    auto *playlist = new TestPlaylist(&fx.context);
    auto *clip = new TestSource(&fx.context, QStringLiteral("clip"));
    Area slice(&fx.context, 4);
    slice.addSource(playlist);
    QCOMPARE(slice.source(), playlist);
    slice.addSource(clip);
    QCOMPARE(slice.source(), playlist);
    QCOMPARE(playlist->added, QList<AreaSource *>{clip});
    QCOMPARE(playlist->refCount(), 1);
}

// needInvalidate marks the slice dirty only while the source is bound; after unbinding, the
// connection is gone.
void TestArea::sourceAsksForRebuild()
{
    SourcesFixture fx;
    auto *movie = new TestSource(&fx.context, QStringLiteral("movie"));
    Area slice(&fx.context, 4);
    slice.setSource(movie);
    slice.dirty = false;
    emit movie->needInvalidate();
    QVERIFY(slice.dirty);

    // A released source no longer reaches the slice.
    slice.setSource(nullptr);
    slice.dirty = false;
    emit movie->needInvalidate();
    QVERIFY(!slice.dirty);
}

// PrimitiveFixture provides no sources factory, so construction warns and leaves the source null.
// The slice then has only its six own parameters, is not flipped, and both update paths still run.
void TestArea::withoutFactoryNoSource()
{
    orbeltest::PrimitiveFixture fx;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no sources factory"));
    Area slice(fx.context.get(), 4);
    QCOMPARE(slice.source(), nullptr);
    QVERIFY(!slice.isSourceFlipped());
    QCOMPARE(slice.parameters()->size(), 6);
    slice.updateRenderState();
    QVERIFY(slice.updateGeometry());
}

// Fills the original with non-default state, then checks what a copy takes over. A copy gets a new
// id, an extra use on the same source, mesh quality, rectangle input, target size, colour values,
// hide state, record bytes and contours. It gets a reset slice index, no mask vertices, no mask
// buffer, no blend zones, and its own perspective corrector, and it starts dirty.
void TestArea::copyConstructor()
{
    SourcesFixture fx;
    auto *movie = new TestSource(&fx.context, QStringLiteral("movie"));
    Area original(&fx.context, 4);
    original.setSource(movie);
    original.setMeshQuality(2);
    // meshQualityChanged(true) carries the primitive-side quality into the parameter, as
    // meshQualityParameter shows.
    original.meshQualityChanged(true);
    original.rectangleInputParameter->setValue(true);
    original.targetSize = QSize(1920, 1080);
    original.sliceIndex = 3;
    for (int i = 0; i < original.colorParameters().size(); ++i) {
        Parameter *p = original.colorParameters().at(i);
        // Gives each parameter a distinct value just above its minimum: index 0 gets minimum +
        // 0.01, and index 12 gets minimum + 0.13.
        p->setValue(p->minimum().toDouble() + 0.01 * (i + 1));
    }
    original.hideSlice->setValue(true);
    original.outContours.append(MeshData{{QPointF(0.1, 0.1), QPointF(0.9, 0.1)}, {0, 0}, {0, 1}, true});
    original.blendZones[AreaBlendRecord::Top] = QPolygonF(QVector<QPointF>{QPointF(0, 1), QPointF(1, 1)});
    original.blendRecord.adjustingPattern = 1;
    original.outMaskBuffer = 0; // no GL here; a copy never takes buffers anyway
    original.outMaskVertices = QByteArray(24, '\1');
    original.maskMeshRecord.outputVertexBytes = 24;
    // Set directly so the byte comparison also covers this descriptor field.
    original.renderDescriptor.agentId = 77;

    Area copy(original);
    QVERIFY(copy.id() != original.id());
    QCOMPARE(copy.source(), movie);
    QCOMPARE(movie->refCount(), 2);
    QCOMPARE(copy.meshQuality(), 2);
    QCOMPARE(copy.meshQualityParameter->toInt(), 2);
    QVERIFY(copy.rectangleInput);
    QVERIFY(copy.rectangleInputParameter->toBool());
    QCOMPARE(copy.targetSize, QSize(1920, 1080));
    // The slice index is not carried into a copy.
    QCOMPARE(copy.sliceIndex, -1);
    for (int i = 0; i < copy.colorParameters().size(); ++i)
        QCOMPARE(copy.colorParameters().at(i)->toDouble(), original.colorParameters().at(i)->toDouble());
    QVERIFY(copy.hideSlice->toBool());
    QVERIFY(!copy.isShown());
    QCOMPARE(bytesOf(copy), bytesOf(original));
    QCOMPARE(copy.maskMeshRecord.outputVertexBytes, 24);
    QCOMPARE(copy.outContours.size(), 1);
    QCOMPARE(copy.outContours.first().points, original.outContours.first().points);
    QVERIFY(copy.outMaskVertices.isEmpty());
    QCOMPARE(copy.outMaskBuffer, 0u);
    QVERIFY(copy.blendZones[AreaBlendRecord::Top].isEmpty());

    QVERIFY(copy.perspectiveCorrector);
    QVERIFY(copy.perspectiveCorrector != original.perspectiveCorrector);
    QCOMPARE(copy.chain.processorByName(PerspectiveCorrector::TypeId), copy.perspectiveCorrector);
    QCOMPARE(copy.perspectiveCorrector->primitive(), &copy);
    QVERIFY(copy.dirty);

    // The copy's parameters drive the copy only.
    copy.opacity->setValue(0.9);
    QVERIFY(original.opacity->toDouble() != 0.9);
}

// Default quality 1 with three named levels. Setting the current value again emits no
// qualityChanged and requests no rebuild. Setting 2 emits one qualityChanged and one valueChange
// and marks the slice dirty. A primitive-side change reaches the parameter without emitting
// another qualityChanged.
void TestArea::meshQualityParameter()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    QCOMPARE(slice.meshQualityParameter->toInt(), 1);
    QCOMPARE(slice.meshQualityParameter->items,
             QStringList({QStringLiteral("Low"), QStringLiteral("Middle"), QStringLiteral("High")}));
    QSignalSpy quality(&slice, &MapPrimitive::qualityChanged);
    QSignalSpy changes(slice.meshQualityParameter, &Parameter::valueChange);

    slice.dirty = false;
    slice.meshQualityParameter->setValue(1);
    QCOMPARE(quality.count(), 0);
    QVERIFY(!slice.dirty);

    slice.meshQualityParameter->setValue(2);
    QCOMPARE(slice.meshQuality(), 2);
    QCOMPARE(quality.count(), 1);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(slice.meshQualityParameter->toInt(), 2);
    QVERIFY(slice.dirty);

    // A change made on the primitive shows in the parameter.
    slice.setMeshQuality(0);
    slice.meshQualityChanged(true);
    QCOMPARE(slice.meshQualityParameter->toInt(), 0);
    QCOMPARE(quality.count(), 1);
}

// Turning rectangle input on sets the field, requests a rebuild and asks the context to refresh
// icons exactly once.
void TestArea::rectangleInputParameter()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    QSignalSpy icons(&fx.context, &WorkContext::refreshIcons);
    slice.dirty = false;
    slice.rectangleInputParameter->setValue(true);
    QVERIFY(slice.rectangleInput);
    QVERIFY(slice.dirty);
    QCOMPARE(icons.count(), 1);
}

// The slice lists six parameters of its own in fixed order, and two of them open captioned groups.
// A bound source's parameters are appended: 6 + 2 = 8 with the two-parameter source, and back to 6
// after switching to a source without any.
void TestArea::parameterList()
{
    SourcesFixture fx;
    auto *movie = new TestSource(&fx.context, QStringLiteral("movie"));
    Area slice(&fx.context, 4);
    QStringList names;
    for (Parameter *p : *slice.parameters())
        names << p->name();
    QCOMPARE(names, QStringList({"Hide slice", "Rectangle input", "Auto perspective", "Auto perspective adjust X",
                                 "Auto perspective adjust Y", "Mesh quality"}));
    QVERIFY(slice.hideSlice->groupStart);
    QCOMPARE(slice.hideSlice->groupCaption, QStringLiteral("Slice settings"));
    QVERIFY(slice.blendCenterOffset->groupStart);
    QCOMPARE(slice.blendCenterOffset->groupCaption, QStringLiteral("Blend adj."));

    // A source with parameters of its own adds them at the end.
    class SourceWithSettings : public TestSource
    {
    public:
        using TestSource::TestSource;
        QList<Parameter *> parameters() override { return {durationParameter(), fadeInParameter()}; }
    };
    auto *withSettings = new SourceWithSettings(&fx.context, QStringLiteral("settings"));
    slice.setSource(withSettings);
    QCOMPARE(slice.parameters()->size(), 8);
    QCOMPARE(slice.parameters()->last(), withSettings->fadeInParameter());
    slice.setSource(movie);
    QCOMPARE(slice.parameters()->size(), 6);
}

// Each corner contributes two input corner parameters, so 4 corners give 8 and 3 give 6.
void TestArea::setLocked_data()
{
    QTest::addColumn<int>("corners");
    QTest::addColumn<int>("cornerParameters");
    QTest::newRow("quad") << 4 << 8;
    QTest::newRow("triangle") << 3 << 6;
}

// The 16 counts the colour list, which the colour rows index up to 12, together with the
// corrector's parameters. A quad totals 16 + 3 + 16 = 35, and a triangle totals 16 + 3 + 12 = 31.
// Locking and then unlocking must set readOnly on every one of them.
void TestArea::setLocked()
{
    QFETCH(int, corners);
    QFETCH(int, cornerParameters);

    SourcesFixture fx;
    Area slice(&fx.context, corners);
    QCOMPARE(slice.inputCornerParameters().size(), cornerParameters);
    QList<Parameter *> all = slice.colorParameters() + slice.perspectiveCorrector->parameters
                             + slice.inputCornerParameters() + slice.outputCornerParameters();
    all << slice.hideSlice << slice.meshQualityParameter << slice.rectangleInputParameter;
    QCOMPARE(all.size(), 16 + 3 + 2 * cornerParameters);

    for (bool value : {true, false}) {
        slice.setLocked(value);
        QCOMPARE(slice.locked, value);
        for (Parameter *p : qAsConst(all))
            QVERIFY2(p->readOnly == value, qPrintable(p->name()));
    }
}

// Each slice owns a corrector that points back at it, comes first in its chain and is bypassed
// until auto perspective is turned on.
void TestArea::autoPerspective()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    QVERIFY(slice.perspectiveCorrector);
    QCOMPARE(slice.perspectiveCorrector->primitive(), &slice);
    QVERIFY(slice.perspectiveCorrector->isBypassed());
    QCOMPARE(slice.chain.orderedProcessors.first(), slice.perspectiveCorrector);
    slice.setAutoPerspective(true);
    QVERIFY(!slice.perspectiveCorrector->isBypassed());
    slice.setAutoPerspective(false);
    QVERIFY(slice.perspectiveCorrector->isBypassed());
}

// Relies on the indices built by the first slot. Quality 2 gives a 65 × 65 vertex grid at 16 bytes
// per vertex, and a rebuild clears blend zones. The 1024 × 1024 default source gives texture
// scales of 1.
void TestArea::updateGeometryBuildsMesh()
{
    SourcesFixture fx;
    QVERIFY(MapPrimitive::indicesReady());
    Area slice(&fx.context, 4);
    slice.setMeshQuality(2);
    slice.meshQualityChanged(true);
    slice.blendZones[AreaBlendRecord::Left] = QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(0, 1)});

    QVERIFY(slice.updateGeometry());
    QVERIFY(!slice.dirty);
    QVERIFY(slice.geometryUpdated);
    QVERIFY(slice.blendZones[AreaBlendRecord::Left].isEmpty());
    const AreaRenderDescriptor &d = slice.renderDescriptor;
    QCOMPARE(d.mesh.quality, 2);
    QCOMPARE(d.mesh.indexCount, MapPrimitive::meshIndexCount(2));
    QCOMPARE(d.mesh.vertexBytes, 65 * 65 * 16);
    // The default picture source: 1024 x 1024.
    QCOMPARE(d.sourceWidth, 1024);
    QCOMPARE(d.sourceHeight, 1024);
    QCOMPARE(d.textureScaleX, 1.0);
    QCOMPARE(d.textureScaleY, 1.0);
    QCOMPARE(slice.maskMeshRecord.outputVertexBytes, 0);

    // Unchanged: nothing rebuilt, the source fields still refreshed.
    slice.renderDescriptor.sourceWidth = 5;
    QVERIFY(!slice.updateGeometry());
    QVERIFY(!slice.geometryUpdated);
    QCOMPARE(d.sourceWidth, 1024);

    // A grid out of the sane range keeps the slice dirty and hidden.
    slice.setOutputPolygon(QPolygonF(QVector<QPointF>{QPointF(0, 1), QPointF(1e9, 1), QPointF(1, 0), QPointF(0, 0)}));
    slice.invalidate();
    QVERIFY(slice.updateGeometry());
    QVERIFY(slice.dirty);
    QVERIFY(!slice.isShown());
}

// A three-corner slice builds a four-point input contour whose last point repeats the third.
void TestArea::triangleRepeatsThirdCorner()
{
    SourcesFixture fx;
    Area slice(&fx.context, 3);
    QVERIFY(slice.updateGeometry());
    QCOMPARE(slice.inputContour.size(), 4);
    QCOMPARE(slice.inputContour[3], slice.inputContour[2]);
    // The mesh's bottom row runs along P2..P3 = P2: all its points coincide.
    QCOMPARE(slice.grid[0][0], slice.grid[slice.gridColumns() - 1][0]);
}

// Needs a real GL context to use as the canvas context. The first updateGeometry calls initGL
// once, with the canvas context both passed and current, then marks the slice dirty and copies the
// source's 640 width and texture target into the descriptor. Later calls do not initialise again.
void TestArea::sourceGLCreatedOnceInCanvasContext()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    SourcesFixture fx;
    fx.context.canvasContext = gl.context();
    auto *late = new LateSource(&fx.context);
    Area slice(&fx.context, 4);
    slice.setSource(late);

    QVERIFY(slice.updateGeometry());
    QCOMPARE(late->initCalls, 1);
    QCOMPARE(late->initContext, gl.context());
    QCOMPARE(late->currentAtInit, gl.context());
    QVERIFY(slice.dirty); // made ready: the next paint rebuilds
    QCOMPARE(slice.renderDescriptor.sourceWidth, 640);
    QCOMPARE(slice.renderDescriptor.textureTarget, 0x0DE1u);

    slice.updateGeometry();
    slice.updateGeometry();
    QCOMPARE(late->initCalls, 1);
    // Cleared so the fixture holds no pointer to the test context after this slot.
    fx.context.canvasContext = nullptr;
}

ORBEL_TEST_MAIN(TestArea)
#include "tst_area.moc"
