// The agent output against a real plug-in side: the tests' agentpeer
// process publishes agents and receives the render-data packets, which it
// parses with a reader of its own written from the packet's byte tables.

#include "../external/packetparser.h"
#include "agentpeerprocess.h"
#include "destinations/agentdestination.h"
#include "destinations/agentscontroller.h"
#include "primitives/area.h"
#include "primitives/imagemask.h"
#include "processors/editorprocessors.h"
#include "processors/splineedgefx.h"
#include "sources/agentbindsource.h"
#include "projectfixture.h"
#include "testsupport.h"

#include <QImage>
#include <QJsonDocument>
#include <QTest>

using orbeltest::AgentPeerProcess;
using orbeltest::ownAgentKey;

namespace {

constexpr int WaitMs = 60000;

// An agent project of two quads and a triangle; the second quad carries two
// image masks and a blend zone on its right edge.
struct AgentScene
{
    explicit AgentScene(const QString &key)
        : fx(key)
    {
        fx.context.agentKey = key;
        fx.factory->createDefaultSource();
        MapPrimitive::initMeshIndices(false);
        quadA = new Area(&fx.context, 4);
        quadB = new Area(&fx.context, 4);
        triangle = new Area(&fx.context, 3);
        quadB->setInputCorners({0.5, 1}, {1, 1}, {1, 0}, {0.5, 0});
        fx.project->addPrimitives({quadA, quadB, triangle});
        fx.project->currentPrimitive = quadB;
        QImage picture(8, 4, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QString path = folder.file(QStringLiteral("mask.png"));
        picture.save(path);
        for (int i = 0; i < 2; ++i) {
            auto *mask = new ImageMask(&fx.context, path);
            mask->updateTransform();
            quadB->masks.append(mask);
        }
        for (MapPrimitive *slice : fx.project->slices(false))
            slice->updateGeometry();
        quadB->blendZones[AreaBlendRecord::Right] = QPolygonF({{0.9, 1}, {1, 1}, {1, 0}, {0.9, 0}});
        output = std::make_unique<AgentDestination>(&fx.context, true);
        output->initializeGL(nullptr);
    }

    orbeltest::TempFolder folder;
    orbeltest::ProjectFixture fx;
    Area *quadA = nullptr;
    Area *quadB = nullptr;
    Area *triangle = nullptr;
    std::unique_ptr<AgentDestination> output;
};

packetparser::Packet packOf(AgentDestination &output)
{
    QByteArray packet;
    output.packRenderData(packet);
    return packetparser::parse(packet);
}

} // namespace

class TestAgentDestination : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aPublishedAgentGetsItsSourceAndThePacketParsesToTheProject();
    void packetLayoutCases();
    void marksSurviveUntilAPacketCarriesThem();
    void agentViewportsSetTheTargetSize();
    void aRestoredSourceIsAdoptedAndARenameReKeys();
};

void TestAgentDestination::initTestCase()
{
    orbeltest::prepareApplication();
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();
}

void TestAgentDestination::aPublishedAgentGetsItsSourceAndThePacketParsesToTheProject()
{
    const QString key = ownAgentKey();
    AgentScene scene(key);
    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("receive"), QByteArray("ok"));
    // Before any agent exists nothing is sent.
    scene.output->startCommunications();
    QVERIFY(!scene.output->sendAndWait());

    QCOMPARE(peer.ask("publish 11 Left 0 0 799 599 1024 1024 800 600"), QByteArray("slot 0"));
    QTRY_VERIFY_WITH_TIMEOUT(AgentBindSource::findByKey(scene.fx.factory.get(), key + QStringLiteral("Left")), WaitMs);
    auto *agentSource = qobject_cast<AgentBindSource *>(AgentBindSource::findByKey(scene.fx.factory.get(), key + QStringLiteral("Left")));
    QVERIFY(agentSource);
    QCOMPARE(agentSource->agentId(), 11u);
    QTRY_COMPARE_WITH_TIMEOUT(scene.fx.project->targetSize, QSize(800, 600), WaitMs);
    scene.quadA->setSource(agentSource);
    for (MapPrimitive *slice : scene.fx.project->slices(false)) {
        slice->invalidate();
        slice->updateGeometry();
    }
    // The blend processor is not in these slices' chains: the zone is set as it would leave it.
    scene.quadB->blendZones[AreaBlendRecord::Right] = QPolygonF({{0.9, 1}, {1, 1}, {1, 0}, {0.9, 0}});

    QVERIFY(scene.output->sendAndWait());
    QVERIFY(peer.ask("wait 1").startsWith("got 1 "));
    const QJsonObject received = QJsonDocument::fromJson(peer.ask("parse")).object();
    // The same project packed again reads the same, but for the one-shot
    // marks that the sent packet carried and cleared.
    QJsonObject again = packetparser::summary(packOf(*scene.output));
    QJsonObject sent = received;
    for (const QString &mark : {QStringLiteral("orderChanged"), QStringLiteral("imagesChanged")}) {
        again.remove(mark);
        sent.remove(mark);
    }
    QCOMPARE(sent, again);
    QCOMPARE(received.value(QStringLiteral("error")).toString(), QString());

    const QJsonArray slices = received.value(QStringLiteral("slices")).toArray();
    QCOMPARE(slices.size(), 3);
    const QList<MapPrimitive *> order = scene.fx.project->slices(false);
    for (int i = 0; i < 3; ++i) {
        const auto *slice = qobject_cast<Area *>(order.at(i));
        const QJsonObject s = slices.at(i).toObject();
        QCOMPARE(s.value(QStringLiteral("current")).toInt(), slice == scene.quadB ? 1 : 0);
        QCOMPARE(s.value(QStringLiteral("agentId")).toInt(), slice == scene.quadA ? 11 : 0);
        QCOMPARE(s.value(QStringLiteral("meshSide")).toInt(), 17);
        QCOMPARE(s.value(QStringLiteral("masks")).toArray().size(), slice->masks.size());
        const QJsonArray quad = s.value(QStringLiteral("quad")).toArray();
        const QPolygonF input = slice->inputContour;
        QCOMPARE(quad.at(0).toDouble(), input.at(0).x());
        QCOMPARE(quad.at(5).toDouble(), input.at(2).y());
        QCOMPARE(s.value(QStringLiteral("blendPresent")).toArray().at(1).toInt(), slice == scene.quadB ? 1 : 0);
    }
    // Blobs: the three index arrays, then per slice its vertices and two
    // mask meshes, and the second quad's two mask pictures.
    QCOMPARE(received.value(QStringLiteral("blobCount")).toInt(), 3 + 3 * 3 + 2);
    const QJsonArray blobs = received.value(QStringLiteral("blobs")).toArray();
    for (int i = 0; i < blobs.size(); ++i)
        QCOMPARE(blobs.at(i).toArray().at(0).toInt(), i);
    QCOMPARE(blobs.at(0).toArray().at(1).toInt(), MapPrimitive::meshIndices(0).size());
    QCOMPARE(received.value(QStringLiteral("target")).toArray(), QJsonArray({800, 600}));
}

void TestAgentDestination::packetLayoutCases()
{
    const QString key = ownAgentKey();
    AgentScene scene(key);
    const packetparser::Packet packet = packOf(*scene.output);
    QCOMPARE(packet.error, QString());
    QCOMPARE(packet.headerSize, 136);
    QCOMPARE(packet.version, 0x20102);
    // Headless: no canvas, so no flags, no cursor, no vertices.
    QCOMPARE(packet.flags, 0u);
    QCOMPARE(packet.vertices[0], 0.0);

    const packetparser::Slice &triangle = packet.slices.at(2);
    QCOMPARE(triangle.quad[6], triangle.quad[4]);
    QCOMPARE(triangle.quad[7], triangle.quad[5]);

    // The masks of the second quad name the blobs right after its vertex and
    // mask-mesh blobs; their pictures are 8 x 4.
    const packetparser::Slice &quadB = packet.slices.at(1);
    QCOMPARE(quadB.masks.size(), 2);
    QCOMPARE(quadB.masks.at(0).blob, quadB.vertexBlob + 3);
    QCOMPARE(quadB.masks.at(1).blob, quadB.vertexBlob + 4);
    QCOMPARE(quadB.maskMeshValue, 1.0f);
    QCOMPARE(quadB.maskMeshBlob[0], quadB.vertexBlob + 1);
    QCOMPARE(quadB.blendPresent[AreaBlendRecord::Right], 1);
    QCOMPARE(quadB.blendQuads[AreaBlendRecord::Right][0], 0.9);
    QCOMPARE(quadB.imageBlob, 0);
    QCOMPARE(packet.blobs.at(quadB.vertexBlob).size(), scene.quadB->vertexBytes().size());
    QVERIFY(!scene.quadB->vertexBytes().isEmpty());
}

void TestAgentDestination::marksSurviveUntilAPacketCarriesThem()
{
    const QString key = ownAgentKey();
    AgentScene scene(key);
    scene.fx.context.rebuildMark = true;
    scene.fx.context.blendMark = true;
    scene.output->startCommunications();
    // No agent: nothing is packed and the marks stay.
    scene.output->sendToDestination(nullptr);
    QVERIFY(scene.fx.context.rebuildMark);
    QVERIFY(scene.fx.context.blendMark);

    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("receive"), QByteArray("ok"));
    QCOMPARE(peer.ask("publish 4 Top 0 0 99 99 100 100 100 100"), QByteArray("slot 0"));
    QVERIFY(scene.output->sendAndWait());
    QVERIFY(!scene.fx.context.rebuildMark);
    QVERIFY(!scene.fx.context.blendMark);
    QVERIFY(peer.ask("wait 1").startsWith("got 1"));
    QJsonObject first = QJsonDocument::fromJson(peer.ask("parse")).object();
    QCOMPARE(first.value(QStringLiteral("orderChanged")).toInt(), 1);
    QCOMPARE(first.value(QStringLiteral("imagesChanged")).toInt(), 1);
    QVERIFY(scene.output->sendAndWait());
    QVERIFY(peer.ask("wait 2").startsWith("got 2"));
    QJsonObject second = QJsonDocument::fromJson(peer.ask("parse")).object();
    QCOMPARE(second.value(QStringLiteral("orderChanged")).toInt(), 0);
}

void TestAgentDestination::agentViewportsSetTheTargetSize()
{
    const QString key = ownAgentKey();
    AgentScene scene(key);
    WorkContext *context = &scene.fx.context;
    const auto agent = [](const char *name, int width, int height) {
        AgentInfo info = AgentInfo::empty();
        info.setName(QString::fromLatin1(name));
        info.viewportX = 10;
        info.viewportY = 20;
        info.viewportLastX = 10 + width - 1;
        info.viewportLastY = 20 + height - 1;
        return info;
    };
    AgentsController::applyAgents(context, {{1, agent("Big", 1920, 1080)}, {2, agent("Small", 1280, 720)}});
    QCOMPARE(scene.fx.project->targetSize, QSize(1920, 1080));
    // The larger agent leaves: its source is let go, the next poll sizes by the other.
    AgentsController::applyAgents(context, {{2, agent("Small", 1280, 720)}});
    QCOMPARE(scene.fx.project->targetSize, QSize(1280, 720));
    // An empty viewport sets nothing; a huge one is bounded.
    AgentsController::applyAgents(context, {{2, agent("Small", 0, 720)}});
    QCOMPARE(scene.fx.project->targetSize, QSize(1280, 720));
    AgentsController::applyAgents(context, {{2, agent("Small", 2000000000, 100000)}});
    // Held to the largest side, then to the largest frame area, keeping
    // the shape of the side-bounded square.
    QCOMPARE(scene.fx.project->targetSize, QSize(8192, 8192));
}

void TestAgentDestination::aRestoredSourceIsAdoptedAndARenameReKeys()
{
    const QString key = ownAgentKey();
    AgentScene scene(key);
    WorkContext *context = &scene.fx.context;
    // As if restored with the project: key agent key + "Left", no agent yet.
    AreaSource *restored = scene.fx.factory->create(AreaSource::AGENT_BIND, key + QStringLiteral("Left"), {});
    QCOMPARE(restored->agentId(), AgentBindSource::Unbound);
    AgentInfo info = AgentInfo::empty();
    info.setName(QStringLiteral("Left"));
    info.textureWidth = 64;
    AgentsController::applyAgents(context, {{21, info}});
    QCOMPARE(restored->agentId(), 21u);
    QCOMPARE(AgentsController::agentBindings(context).value(21), restored);

    // A second agent of the same name gets no binding of its own.
    AgentsController::applyAgents(context, {{21, info}, {22, info}});
    QCOMPARE(AgentsController::agentBindings(context).size(), 1);

    // The same name again changes nothing; a new name re-keys.
    info.textureWidth = 128;
    AgentsController::applyAgents(context, {{21, info}});
    QCOMPARE(qobject_cast<AgentBindSource *>(restored)->agentInfo().textureWidth, 64);
    info.setName(QStringLiteral("Right"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Changed source key from .*Left.* to .*Right"));
    AgentsController::applyAgents(context, {{21, info}});
    QCOMPARE(restored->key(), key + QStringLiteral("Right"));
    QCOMPARE(AgentBindSource::findByKey(scene.fx.factory.get(), key + QStringLiteral("Right")), restored);

    auto *agentSource = qobject_cast<AgentBindSource *>(restored);
    QCOMPARE(agentSource->positionList(), QStringList({QStringLiteral("All"), QStringLiteral("Right")}));
    QCOMPARE(agentSource->displayName(), QStringLiteral("External FFGL source"));
}

QTEST_MAIN(TestAgentDestination)
#include "tst_agentdestination.moc"
