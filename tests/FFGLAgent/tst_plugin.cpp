#include "external/agentdescriptionclient.h"
#include "external/datastreamsupport.h"
#include "packetbuilder.h"
#include "pluginfixture.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <algorithm>

#include <signal.h>

namespace {

const QString fail = QStringLiteral("0xffffffff");

// The test host's input frame (see ffglhost.cpp): red across, green up.
QList<int> inputPixel(int x, int y, int width, int height)
{
    return {x * 255 / (width - 1), y * 255 / (height - 1), 96, 255};
}

bool near(const QList<int> &a, const QList<int> &b, int tolerance)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

QString describe(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

// A project id of this test process: ids name shared memory, which every
// process of the machine sees, and tests that run at once (other checkouts'
// suites too) must not meet in it.
QString ownKey(const char *name)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
}

bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestPlugin : public QObject
{
    Q_OBJECT

private slots:
    void entryPointAnswers();
    void framesAndParameters();
    void editorProcessControl();
    void instancesOfOneProjectShareTheEditor();
    void editorSearch_data();
    void editorSearch();
    void renderDataFromTheChannel();

private:
    // A host with the plug-in of tree loaded, an input of 64 x 48 in a 64 x 64
    // texture and a 64 x 48 framebuffer.
    bool startHost(FFGLHostProcess &host, const PluginTree &tree)
    {
        return host.start(tree.environment()) && host.command(QStringLiteral("load ") + tree.pluginPath()) == "ok" &&
               host.command(QStringLiteral("input 64 48 64 64")) == "ok" &&
               host.command(QStringLiteral("output 64 48")) == "ok";
    }
};

void TestPlugin::entryPointAnswers()
{
    PluginTree tree;
    tree.addStandIn(QStringLiteral("Orbel2Pro"));
    FFGLHostProcess host;
    QVERIFY(startHost(host, tree));

    QCOMPARE(host.value(QStringLiteral("info")), QStringLiteral("KOB2 0 1.0 Kordalin ORBEL2"));
    QCOMPARE(host.value(QStringLiteral("extinfo")), QStringLiteral("1.0 0 Kordalin ORBEL PRO/LITE 2.1.2"));
    QCOMPARE(host.value(QStringLiteral("callnull 1 0")), QStringLiteral("0x0 null"));

    const QStringList names = {"Open editor", "Project name", "Position name", "Show input", "Black BG"};
    const QStringList types = {"0x1", "0x64", "0x64", "0x0", "0x0"};
    QCOMPARE(host.value(QStringLiteral("callnull 4 0")), QStringLiteral("0x5 nonnull"));
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(host.value(QStringLiteral("paramname %1").arg(i)), names[i]);
        QVERIFY(host.value(QStringLiteral("callnull 15 %1").arg(i)).startsWith(types[i] + QLatin1Char(' ')));
    }
    QCOMPARE(host.value(QStringLiteral("paramname 5")), QStringLiteral("(null)"));
    QVERIFY(host.value(QStringLiteral("callnull 15 5")).startsWith(fail));
    // The query instance's fresh id is the default project name; its agent
    // name the default position name.
    const QString projectDefault = host.value(QStringLiteral("paramdefault 1"));
    QVERIFY2(QRegularExpression(QStringLiteral("^text [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                 .match(projectDefault)
                 .hasMatch(),
             qPrintable(projectDefault));
    QVERIFY2(QRegularExpression(QStringLiteral("^text Orbel \\d+$")).match(host.value("paramdefault 2")).hasMatch(),
             qPrintable(host.value("paramdefault 2")));
    QCOMPARE(host.value(QStringLiteral("paramdefault 3")), QStringLiteral("0x0"));

    // Capabilities: GL processing, one input, no time.
    const QList<QPair<int, QString>> caps = {{4, "0x1"}, {5, "0x0"}, {10, "0x1"}, {11, "0x1"}, {0, "0x0"}, {3, "0x0"}};
    for (const auto &cap : caps)
        QVERIFY2(host.value(QStringLiteral("callnull 10 %1").arg(cap.first)).startsWith(cap.second + " "),
                 qPrintable(QString::number(cap.first)));
    // Calls that need an instance, and codes the plug-in does not serve.
    for (int code : {7, 8, 16, 17, 19, 20, 9, 3, 11, 12, 14, 21, 1000})
        QVERIFY2(host.value(QStringLiteral("callnull %1 0").arg(code)).startsWith(fail), qPrintable(QString::number(code)));
    QCOMPARE(host.value(QStringLiteral("callnull 2 0")), QStringLiteral("0x0 null"));

    // The core thread outlives the host's unloading: the library stays.
    QCOMPARE(host.command(QStringLiteral("unload")), QStringLiteral("ok"));
    QCOMPARE(host.value(QStringLiteral("mapped ffgl/Orbel2.so")), QStringLiteral("yes"));
}

void TestPlugin::framesAndParameters()
{
    PluginTree tree;
    tree.addStandIn(QStringLiteral("Orbel2Pro"));
    FFGLHostProcess host;
    QVERIFY(startHost(host, tree));
    QVERIFY(host.command(QStringLiteral("instantiate")).startsWith("ok"));
    QCOMPARE(host.value(QStringLiteral("call 7 0")), QStringLiteral("0x0 null"));
    QVERIFY(host.value(QStringLiteral("call 16 0")).startsWith("0x1 "));
    QVERIFY(host.value(QStringLiteral("call 16 1")).startsWith(fail));
    QVERIFY(host.value(QStringLiteral("call 9 1")).startsWith(fail));
    QCOMPARE(host.value(QStringLiteral("set 9 float 1")), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("set 1 null")), QStringLiteral("0x0"));

    // Without an input nothing is drawn.
    QCOMPARE(host.command(QStringLiteral("clear 0.2 0.4 0.6 1")), QStringLiteral("ok"));
    QCOMPARE(host.value(QStringLiteral("frame-noinput")), QStringLiteral("0x0").replace("0x0", fail));
    // The first frame sets up GL and starts the editor headless; it draws
    // nothing.
    QCOMPARE(host.value(QStringLiteral("frame")), QStringLiteral("0x0"));
    QCOMPARE(host.numbers(QStringLiteral("pixel 10 10")), (QList<int>{51, 102, 153, 255}));
    QTRY_COMPARE_WITH_TIMEOUT(tree.starts().size(), 1, 30000);
    QCOMPARE(tree.starts().at(0).mid(0, 2), (QStringList{"Orbel2Pro", "load"}));

    // Later frames clear to transparent black while there is no data ...
    QCOMPARE(host.value(QStringLiteral("frame")), QStringLiteral("0x0"));
    QCOMPARE(host.numbers(QStringLiteral("pixel 10 10")), (QList<int>{0, 0, 0, 0}));
    // ... to opaque black with "Black BG" ...
    QCOMPARE(host.value(QStringLiteral("set 4 float 1")), QStringLiteral("0x0"));
    host.command(QStringLiteral("frame"));
    QCOMPARE(host.numbers(QStringLiteral("pixel 10 10")), (QList<int>{0, 0, 0, 255}));
    // ... and "Show input" shows the host's frame as it is.
    QCOMPARE(host.value(QStringLiteral("set 3 float 1")), QStringLiteral("0x0"));
    host.command(QStringLiteral("frame"));
    for (const QPoint &p : {QPoint(0, 0), QPoint(10, 30), QPoint(63, 47), QPoint(40, 5)}) {
        const QList<int> seen = host.numbers(QStringLiteral("pixel %1 %2").arg(p.x()).arg(p.y()));
        QVERIFY2(near(seen, inputPixel(p.x(), p.y(), 64, 48), 2), qPrintable(describe(seen)));
    }
    QCOMPARE(host.value(QStringLiteral("set 3 float 0")), QStringLiteral("0x0"));
    host.command(QStringLiteral("frame"));
    QCOMPARE(host.numbers(QStringLiteral("pixel 10 10")), (QList<int>{0, 0, 0, 255}));

    // Long texts stay inside their fields.
    QCOMPARE(host.value(QStringLiteral("set 2 repeat p 5000")), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("set 1 repeat k 5000")), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("frame")), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("deinstantiate")), QStringLiteral("0x0"));
}

void TestPlugin::editorProcessControl()
{
    PluginTree tree;
    tree.addStandIn(QStringLiteral("Orbel2Pro"));
    FFGLHostProcess host;
    QVERIFY(startHost(host, tree));
    QVERIFY(host.command(QStringLiteral("instantiate")).startsWith("ok"));
    const QString showA = ownKey("Show_A");
    const QString showB = ownKey("Show_B");

    // Before the first frame the instance takes no editor requests.
    host.command(QStringLiteral("set 0 float 1"));
    host.command(QStringLiteral("set 0 float 0"));
    QCOMPARE(host.value(QStringLiteral("set 1 text ") + showA), QStringLiteral("0x0"));
    host.command(QStringLiteral("frame"));
    QTRY_COMPARE_WITH_TIMEOUT(tree.starts().size(), 1, 30000);
    QCOMPARE(tree.starts().at(0).mid(0, 3), (QStringList{"Orbel2Pro", "load", showA}));
    QCOMPARE(tree.starts().at(0).at(4), tree.appFolder());
    // Requests while the headless load still runs have nothing to show.
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += host.standardError()).contains("Editor finished"), 30000);

    // "Open editor" starts a window-mode editor; a second request only asks
    // it to show itself, and starts no process.
    host.command(QStringLiteral("set 0 float 1"));
    QTRY_COMPARE_WITH_TIMEOUT(tree.starts().size(), 2, 30000);
    QCOMPARE(tree.starts().at(1).mid(0, 3), (QStringList{"Orbel2Pro", "agent", showA}));
    const qint64 pid = tree.starts().at(1).at(3).toLongLong();
    QVERIFY(processAlive(pid));
    host.command(QStringLiteral("set 0 float 0"));
    host.command(QStringLiteral("set 0 float 1"));
    QTRY_COMPARE_WITH_TIMEOUT(tree.starts().size(), 3, 30000);
    QCOMPARE(tree.starts().at(2).mid(0, 4), (QStringList{"Orbel2Pro", "raised", showA, QString::number(pid)}));

    // A killed editor is noticed, and the next request starts a new one.
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    log.clear();
    QTRY_VERIFY_WITH_TIMEOUT((log += host.standardError()).contains("Editor finished"), 30000);
    host.command(QStringLiteral("set 0 float 0"));
    host.command(QStringLiteral("set 0 float 1"));
    QTRY_COMPARE_WITH_TIMEOUT(tree.starts().size(), 4, 30000);
    QCOMPARE(tree.starts().last().at(1), QStringLiteral("agent"));
    const qint64 second = tree.starts().last().at(3).toLongLong();
    QVERIFY(second != pid);
    QVERIFY(processAlive(second));

    // Names that may not name files, locks or shared memory are refused;
    // a plain one moves the instance and loads that project.
    const int before = tree.starts().size();
    for (const QString &bad : {QStringLiteral("../escape"), QStringLiteral("a b"), QStringLiteral("x;rm")})
        QCOMPARE(host.value(QStringLiteral("set 1 text ") + bad), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("set 1 repeat k 65")), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("set 1 text ") + showB), QStringLiteral("0x0"));
    QTRY_COMPARE_WITH_TIMEOUT(tree.starts().size(), before + 1, 30000);
    QCOMPARE(tree.starts().last().mid(0, 3), (QStringList{"Orbel2Pro", "load", showB}));
    // The old project's editor was ended with its last instance.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(second), 30000);
}

void TestPlugin::instancesOfOneProjectShareTheEditor()
{
    PluginTree tree;
    tree.addStandIn(QStringLiteral("Orbel2Pro"));
    FFGLHostProcess host;
    QVERIFY(startHost(host, tree));
    const QString shared = ownKey("Shared");
    for (int i = 0; i < 2; ++i) {
        QVERIFY(host.command(QStringLiteral("instantiate")).startsWith("ok"));
        QCOMPARE(host.value(QStringLiteral("set 1 text ") + shared), QStringLiteral("0x0"));
        host.command(QStringLiteral("frame"));
        host.command(QStringLiteral("frame"));
    }
    // While the headless loads of the first frames still run, "Open editor"
    // has nothing to show: it is asked until the window-mode editor runs.
    const auto agentStarts = [&tree] {
        QList<QStringList> agents;
        for (const QStringList &start : tree.starts()) {
            if (start.at(1) == QLatin1String("agent"))
                agents << start;
        }
        return agents;
    };
    host.command(QStringLiteral("use 0"));
    QTRY_VERIFY_WITH_TIMEOUT((host.command(QStringLiteral("set 0 float 0")), host.command(QStringLiteral("set 0 float 1")),
                              !agentStarts().isEmpty()),
                             30000);
    const qint64 pid = agentStarts().at(0).at(3).toLongLong();
    const int before = tree.starts().size();
    host.command(QStringLiteral("use 1"));
    host.command(QStringLiteral("set 0 float 1"));
    QTRY_VERIFY_WITH_TIMEOUT(tree.starts().size() > before, 30000);
    QCOMPARE(agentStarts().size(), 1);

    host.command(QStringLiteral("use 0"));
    QCOMPARE(host.value(QStringLiteral("deinstantiate")), QStringLiteral("0x0"));
    QVERIFY(processAlive(pid));
    host.command(QStringLiteral("use 1"));
    QCOMPARE(host.value(QStringLiteral("deinstantiate")), QStringLiteral("0x0"));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 30000);
}

void TestPlugin::editorSearch_data()
{
    QTest::addColumn<QStringList>("beside");  // stand-ins beside the plug-in's folder
    QTest::addColumn<QString>("proSetting");  // "stub", "missing" or empty
    QTest::addColumn<QString>("liteSetting"); // "stub", "plain" (not executable) or empty
    QTest::addColumn<QString>("expected");    // the stand-in that starts, or empty

    QTest::newRow("Lite before Pro") << QStringList{"Orbel2Pro", "Orbel2Lite"} << "" << "" << "Orbel2Lite";
    QTest::newRow("Pro beside") << QStringList{"Orbel2Pro"} << "stub" << "" << "Orbel2Pro";
    QTest::newRow("Pro setting") << QStringList{} << "stub" << "" << "Elsewhere";
    QTest::newRow("Lite setting after a missing Pro one") << QStringList{} << "missing" << "stub" << "Elsewhere";
    QTest::newRow("nothing usable") << QStringList{} << "missing" << "plain" << "";
}

void TestPlugin::editorSearch()
{
    QFETCH(QStringList, beside);
    QFETCH(QString, proSetting);
    QFETCH(QString, liteSetting);
    QFETCH(QString, expected);

    PluginTree tree;
    for (const QString &name : beside)
        tree.addStandIn(name);
    const QString elsewhere = tree.addStandIn(QStringLiteral("Elsewhere"), tree.file(QStringLiteral("other")));
    const QString plain = tree.file(QStringLiteral("plain"));
    QFile(plain).open(QIODevice::WriteOnly);
    const auto settingValue = [&](const QString &kind) {
        return kind == "stub" ? elsewhere : kind == "missing" ? tree.file(QStringLiteral("gone/Orbel2Pro")) : plain;
    };
    if (!proSetting.isEmpty())
        tree.setEditorSetting(QStringLiteral("Orbel2Pro"), settingValue(proSetting));
    if (!liteSetting.isEmpty())
        tree.setEditorSetting(QStringLiteral("Orbel2Lite"), settingValue(liteSetting));

    FFGLHostProcess host;
    QVERIFY(startHost(host, tree));
    QVERIFY(host.command(QStringLiteral("instantiate")).startsWith("ok"));
    host.command(QStringLiteral("frame"));
    if (expected.isEmpty()) {
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += host.process().readAllStandardError()).contains("Orbel2 Editor not found"),
                                 30000);
        host.command(QStringLiteral("frame"));
        QVERIFY(tree.starts().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(tree.starts().size(), 1, 30000);
    QCOMPARE(tree.starts().at(0).at(0), expected);
    // The editor runs in its own folder, wherever it was found.
    QCOMPARE(tree.starts().at(0).at(4), QFileInfo(expected == "Elsewhere" ? elsewhere : tree.appFolder() + "/x").absolutePath());
}

// The test plays the editor's side of the data channel with packets made
// by hand: the plug-in draws what they describe over its input frame, keeps
// drawing it through hostile packets, and publishes its agent slot. The
// host asks for the editor again while it starts up, as a user pressing
// "Open editor" twice does: the editor the plug-in started keeps the key and
// the channel.
void TestPlugin::renderDataFromTheChannel()
{
    // Each wait follows one event; on a busy machine a process start alone
    // can take many seconds.
    const int eventLimitMs = 60000;
    PluginTree tree;
    tree.addStandIn(QStringLiteral("Orbel2Pro"));
    QVERIFY(tree.holdEditorStart());
    FFGLHostProcess host;
    QVERIFY(startHost(host, tree));
    const QString key = ownKey("Chan");
    QVERIFY(host.command(QStringLiteral("instantiate")).startsWith("ok"));
    QCOMPARE(host.value(QStringLiteral("set 1 text ") + key), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("set 2 text Left wall")), QStringLiteral("0x0"));
    host.command(QStringLiteral("frame"));
    host.command(QStringLiteral("frame"));

    // The agent slot: published on the first drawn frame.
    AgentDescriptionClient agents(key);
    QTRY_COMPARE_WITH_TIMEOUT(agents.readAgents().size(), 1, eventLimitMs);
    const AgentInfo info = agents.readAgents().cbegin().value();
    QCOMPARE(info.nameText(), QStringLiteral("Left wall"));
    QCOMPARE((QList<int>{info.viewportX, info.viewportY, info.viewportLastX, info.viewportLastY}),
             (QList<int>{0, 0, 63, 47}));
    QCOMPARE((QList<int>{info.textureWidth, info.textureHeight, info.frameWidth, info.frameHeight}),
             (QList<int>{64, 64, 64, 48}));
    const quint32 agentId = agents.readAgents().cbegin().key();

    // The headless load of the first frame ends; "Open editor" starts the
    // window-mode editor, held in its start-up, and is pressed again.
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += host.standardError()).contains("Editor finished"), eventLimitMs);
    const auto linesOf = [&tree](const QString &what) {
        QList<QStringList> lines;
        for (const QStringList &line : tree.starts()) {
            if (line.at(1) == what)
                lines << line;
        }
        return lines;
    };
    host.command(QStringLiteral("set 0 float 1"));
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(QStringLiteral("starting")).size(), 1, eventLimitMs);
    const QString started = linesOf(QStringLiteral("starting")).at(0).at(3);
    host.command(QStringLiteral("set 0 float 0"));
    host.command(QStringLiteral("set 0 float 1"));
    // The request has nobody to ask yet (or it has started a rival editor).
    QTRY_VERIFY_WITH_TIMEOUT((log += host.standardError()).contains("does not take raise requests yet") ||
                                 !linesOf(QStringLiteral("agent")).isEmpty(),
                             eventLimitMs);
    QVERIFY(tree.releaseEditorStart());
    QTRY_VERIFY_WITH_TIMEOUT(!linesOf(QStringLiteral("agent")).isEmpty(), eventLimitMs);
    QCOMPARE(linesOf(QStringLiteral("agent")).at(0).at(3), started);
    QVERIFY(linesOf(QStringLiteral("second")).isEmpty());

    DataStreamSupport writer(key);
    writer.startSending();

    // Left half: the whole input frame squeezed in; right half: a slice for
    // another agent, which this instance leaves out.
    PacketBuilder builder;
    builder.addSlice(QRectF(0, 0, 0.5, 1));
    builder.addSlice(QRectF(0.5, 0, 0.5, 1)).record.descriptor.agentId = qint32(agentId + 1);
    // Each packet is sent once; the channel hands it over whole, and the
    // host's frames show it once the core has built it.
    const auto sendAndShow = [&](const QByteArray &packet, const QPoint &at, const QList<int> &wanted) {
        QList<int> seen;
        const auto shown = [&] {
            host.command(QStringLiteral("frame"));
            seen = host.numbers(QStringLiteral("pixel %1 %2").arg(at.x()).arg(at.y()));
            return near(seen, wanted, 8);
        };
        QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), eventLimitMs);
        writer.send(packet);
        QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), eventLimitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(shown(), qPrintable(describe(seen)), eventLimitMs);
    };
    const QList<int> expected = inputPixel(16, 24, 64, 48);
    sendAndShow(builder.bytes(), QPoint(8, 24), expected);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(host.numbers(QStringLiteral("pixel 48 24")), (QList<int>{0, 0, 0, 0}));

    // Hostile packets are dropped with a log line; the last picture stays.
    QByteArray broken = builder.bytes();
    pokeField<qint32>(broken, packetoffset::firstArea + 84, 1000);
    QByteArray cut = builder.bytes();
    cut.chop(10);
    for (const QByteArray &bad : {broken, cut, QByteArray(40, 'x')}) {
        QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), eventLimitMs);
        writer.send(bad);
    }
    QTRY_VERIFY_WITH_TIMEOUT((log += host.standardError()).count("packet dropped") >= 3, eventLimitMs);
    host.command(QStringLiteral("frame"));
    QVERIFY(near(host.numbers(QStringLiteral("pixel 8 24")), expected, 8));

    // The same slice for this agent now fills the right half too.
    builder.areas[1].record.descriptor.agentId = qint32(agentId);
    sendAndShow(builder.bytes(), QPoint(48, 24), inputPixel(32, 24, 64, 48));
    if (QTest::currentTestFailed())
        return;

    // Solo with the editor running: blue ground, only the current slice, in
    // flat yellow.
    builder.header.flags = renderdata::FlagHighlight;
    builder.areas[1].record.current = 1;
    sendAndShow(builder.bytes(), QPoint(48, 24), {255, 255, 0, 255});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(host.numbers(QStringLiteral("pixel 8 24")), (QList<int>{0, 0, 255, 255}));
}

ORBEL_TEST_MAIN(TestPlugin)
#include "tst_plugin.moc"
