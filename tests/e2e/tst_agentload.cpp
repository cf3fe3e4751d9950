// The headless agent load of the real program: "Orbel2Pro --agent-load KEY"
// loads the agent's project without a window, publishes it once to the
// plug-in side (the tests' agentpeer process) and ends with exit code 0.

#include "../src/external/packetparser.h"
#include "agentpeerprocess.h"
#include "editorenvironment.h"
#include "primitives/area.h"
#include "processors/editorprocessors.h"
#include "processors/splineedgefx.h"
#include "projectfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

using orbeltest::AgentPeerProcess;
using orbeltest::ownAgentKey;

namespace {

// Two minutes for one headless load. When it runs longer, the process is killed and the run keeps
// exitCode -1 with empty output.
constexpr int RunTimeoutMs = 120000;

struct LoadRun
{
    int exitCode = -1;
    QByteArray output;
};

// Starts the editor with its folders under root and merged output channels, so output holds stdout
// and stderr together. It waits for the process to end, then keeps its exit code and everything it
// printed.
LoadRun runAgentLoad(const QString &root, const QString &key)
{
    QProcess process;
    process.setProcessEnvironment(orbeltest::editorEnvironment(root));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ORBEL_EDITOR_PROGRAM), {QStringLiteral("--agent-load"), key});
    LoadRun run;
    // A run that outlasts the limit is killed and waited for, so the QProcess is not destroyed
    // while its process still runs.
    if (!process.waitForFinished(RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash counts as -1, so it can never pass the comparison with exit code 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll();
    return run;
}

// For example, root "/tmp/r" and key "k" give "/tmp/r/data/KORDALIN/Orbel2Pro/project_k". The
// folder is made first so the fixture can write the file into it.
QString agentProjectPath(const QString &root, const QString &key)
{
    const QString folder = root + QStringLiteral("/data/KORDALIN/Orbel2Pro");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/project_") + key;
}

} // namespace

class TestAgentLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theProjectReachesThePublishedAgentAndTheRunEnds();
    void withoutProjectOrAgentANewProjectIsWritten();
};

// The reference project read later in this process needs the processors and the spline table
// registered first.
void TestAgentLoad::initTestCase()
{
    orbeltest::prepareApplication();
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();
}

void TestAgentLoad::theProjectReachesThePublishedAgentAndTheRunEnds()
{
    orbeltest::TempFolder root;
    const QString key = ownAgentKey();
    const QString path = agentProjectPath(root.path(), key);
    // saveProjectFile answers the path it wrote. A 2 x 2 grid gives the four slices checked below.
    QCOMPARE(orbeltest::saveProjectFile(path, 2, 2), path);

    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    // The peer must already receive and hold a published slot before the load starts. The last two
    // numbers of the publish line, 1024 and 768, are what the packet's target must equal at the
    // end.
    QCOMPARE(peer.ask("receive"), QByteArray("ok"));
    QCOMPARE(peer.ask("publish 31 Main 0 0 1023 767 1024 1024 1024 768"), QByteArray("slot 0"));

    const LoadRun run = runAgentLoad(root.path(), key);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains("Silent load is complete"), run.output.right(2000).constData());
    QVERIFY(run.output.contains("Silent load ffgl for:"));

    // One packet is expected. On failure, the message shows the peer's answer and the end of the
    // editor's output.
    const QByteArray got = peer.ask("wait 1");
    QVERIFY2(got.startsWith("got 1 "), (got + '\n' + run.output.right(3000)).constData());
    const QJsonObject packet = QJsonDocument::fromJson(peer.ask("parse")).object();
    QCOMPARE(packet.value(QStringLiteral("error")).toString(), QString());
    QCOMPARE(packet.value(QStringLiteral("flags")).toInt(), 0);

    // The slices the peer parsed are those of the project file, in order.
    orbeltest::ProjectFixture reference;
    QVERIFY(reference.project->loadProject(path, false));
    const QList<MapPrimitive *> slices = reference.project->slices(false);
    const QJsonArray parsed = packet.value(QStringLiteral("slices")).toArray();
    QCOMPARE(parsed.size(), slices.size());
    QCOMPARE(parsed.size(), 4);
    MapPrimitive::initMeshIndices(false);
    for (int i = 0; i < slices.size(); ++i) {
        auto *slice = qobject_cast<Area *>(slices.at(i));
        // updateGeometry fills inputContour. The quad is flat: x0, y0, x1, y1 and so on, so corner
        // c sits at indices 2c and 2c+1.
        slice->updateGeometry();
        const QJsonArray quad = parsed.at(i).toObject().value(QStringLiteral("quad")).toArray();
        for (int corner = 0; corner < 4; ++corner) {
            QCOMPARE(quad.at(2 * corner).toDouble(), slice->inputContour.at(corner).x());
            QCOMPARE(quad.at(2 * corner + 1).toDouble(), slice->inputContour.at(corner).y());
        }
    }
    // The agent's viewport became the project's target size.
    QCOMPARE(packet.value(QStringLiteral("target")).toArray(), QJsonArray({1024, 768}));
}

void TestAgentLoad::withoutProjectOrAgentANewProjectIsWritten()
{
    orbeltest::TempFolder root;
    const QString key = ownAgentKey();
    const QString path = agentProjectPath(root.path(), key);
    // The whole agent folder is removed, so there is neither a project file nor its folder. The
    // path existing afterwards shows the load wrote a new project.
    QDir(QFileInfo(path).path()).removeRecursively();
    const LoadRun run = runAgentLoad(root.path(), key);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.trimmed().endsWith("Silent load is complete") ||
                 run.output.contains("Silent load is complete"),
             run.output.right(2000).constData());
    QVERIFY(QFile::exists(path));

    // A key that may not name a file or a segment loads nothing.
    const LoadRun refused = runAgentLoad(root.path(), QStringLiteral("../escape"));
    QCOMPARE(refused.exitCode, 0);
    QVERIFY(!refused.output.contains("Silent load is complete"));
    QVERIFY(!QFile::exists(root.path() + QStringLiteral("/data/KORDALIN/project_../escape")));
}

QTEST_MAIN(TestAgentLoad)
#include "tst_agentload.moc"
