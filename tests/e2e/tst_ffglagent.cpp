// The plug-in in a host, end to end: the test host loads the plug-in as
// built beside the real editor program; the plug-in starts that editor for
// its project id, receives the editor's slices and draws them over the
// host's frame, as the editor's own master render draws the same project.

#include "editorenvironment.h"
#include "ffglhostprocess.h"
#include "glrendertarget.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include "masterrender.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "primitives/vectorfigure.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "processors/warpprocessor.h"
#include "project.h"
#include "sources/colorgensource.h"
#include "utils/glloader.h"
#include "utils/workcontext.h"

#include <QDir>
#include <QFile>

#include <signal.h>

namespace {

const QSize frameSize(160, 120);

// Editors started for key, by their command line in /proc.
QList<qint64> editorsFor(const QString &mode, const QString &key)
{
    QList<qint64> pids;
    const QByteArray wanted = mode.toLatin1() + '\0' + key.toLatin1();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray line = cmdline.readAll();
            if (line.contains("Orbel2Pro") && line.contains(wanted))
                pids << pid;
        }
    }
    return pids;
}

// With ORBEL_SCREENSHOT_DIR set, the master render and the host's frame are
// kept there as PNG files (scripts/screenshot-ffglagent.sh).
void savePictures(const QImage &master, const QByteArray &plugin)
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    master.mirrored().save(folder + QStringLiteral("/ffglagent-master.png"));
    QImage frame(reinterpret_cast<const uchar *>(plugin.constData()), frameSize.width(), frameSize.height(),
                 QImage::Format_RGBA8888);
    // GL rows run from the bottom.
    frame.mirrored().save(folder + QStringLiteral("/ffglagent-host.png"));
}

struct Comparison
{
    int differing = 0; // pixels off by more than the tolerance in a channel
    int covered = 0;   // pixels the master render filled
};

} // namespace

class TestFFGLAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hostDrawsTheEditorsSlices();

private:
    // The project: a keystone slice and a small one in a corner, on grey.
    QImage masterPicture(const QString &projectPath);
    Comparison compare(const QImage &master, const QByteArray &plugin) const;

    std::unique_ptr<orbeltest::GLTestContext> m_gl;
};

void TestFFGLAgent::initTestCase()
{
    initOrbelResources();
    m_gl = std::make_unique<orbeltest::GLTestContext>();
    QVERIFY(m_gl->isValid());
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new WarpProcessor);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

void TestFFGLAgent::cleanupTestCase()
{
    m_gl.reset();
}

QImage TestFFGLAgent::masterPicture(const QString &projectPath)
{
    orbeltest::SourcesFixture fx;
    fx.context.canvasContext = QOpenGLContext::currentContext();
    fx.project.targetSize = frameSize;
    const QList<QPolygonF> quads = {
        QPolygonF({QPointF(0.3, 0.8), QPointF(0.7, 0.8), QPointF(0.9, 0.2), QPointF(0.1, 0.2)}),
        QPolygonF({QPointF(0.02, 0.98), QPointF(0.2, 0.98), QPointF(0.2, 0.85), QPointF(0.02, 0.85)}),
    };
    for (const QPolygonF &quad : quads) {
        Area *slice = fx.project.createArea();
        if (quad == quads.first()) {
            // A hole cut by a vector mask.
            VectorFigure hole;
            for (const QPointF &p : {QPointF(0.4, 0.6), QPointF(0.6, 0.6), QPointF(0.6, 0.4), QPointF(0.4, 0.4)}) {
                hole << p;
                PathPoint point;
                point.x = p.x();
                point.y = p.y();
                hole.path << point;
            }
            slice->outFigures << hole;
        }
        fx.project.addPrimitive(slice);
        slice->setOutputCorners(quad[0], quad[1], quad[2], quad[3]);
        slice->setAutoPerspective(true);
        auto *source = new ColorGenSource(&fx.context, QStringLiteral("grey"));
        orbeltest::parameterNamed(source, QStringLiteral("Brightness"))->setValue(0.5);
        slice->setSource(source);
        slice->updateGeometry();
        source->swapFrame();
        slice->invalidate();
        slice->updateGeometry();
    }
    QDir().mkpath(QFileInfo(projectPath).absolutePath());
    QFile file(projectPath);
    if (!fx.project.saveProject(&file, false))
        return QImage();

    orbeltest::GLRenderTarget target(frameSize);
    MasterRender master(&fx.project);
    master.initializeGL(true);
    target.bind();
    master.render(target.size(), target.framebufferId(), MasterRender::NoOverlay);
    QImage picture(frameSize, QImage::Format_RGBA8888);
    for (int y = 0; y < frameSize.height(); ++y) {
        for (int x = 0; x < frameSize.width(); ++x)
            picture.setPixelColor(x, y, target.pixel(x, y));
    }
    fx.project.clear();
    fx.context.canvasContext = nullptr;
    return picture;
}

Comparison TestFFGLAgent::compare(const QImage &master, const QByteArray &plugin) const
{
    Comparison result;
    for (int y = 0; y < frameSize.height(); ++y) {
        for (int x = 0; x < frameSize.width(); ++x) {
            const QColor m = master.pixelColor(x, y);
            const auto *p = reinterpret_cast<const uchar *>(plugin.constData()) + (y * frameSize.width() + x) * 4;
            if (m.red() > 32)
                ++result.covered;
            const int off = std::max({std::abs(m.red() - p[0]), std::abs(m.green() - p[1]), std::abs(m.blue() - p[2])});
            if (off > 24)
                ++result.differing;
        }
    }
    return result;
}

void TestFFGLAgent::hostDrawsTheEditorsSlices()
{
    orbeltest::TempFolder root;
    const QProcessEnvironment env = orbeltest::editorEnvironment(root.path());
    const QString key = QStringLiteral("E2E_%1").arg(QCoreApplication::applicationPid());
    const QString projectPath =
        env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/KORDALIN/Orbel2Pro/project_") + key;
    const QImage master = masterPicture(projectPath);
    QVERIFY(!master.isNull());

    FFGLHostProcess host;
    QVERIFY(host.start(env));
    QCOMPARE(host.command(QStringLiteral("load ") + FFGLHostProcess::pluginPath()), QStringLiteral("ok"));
    QCOMPARE(host.command(QStringLiteral("inputcolor 160 120 256 128 128 128 128")), QStringLiteral("ok"));
    QCOMPARE(host.command(QStringLiteral("output 160 120")), QStringLiteral("ok"));
    QVERIFY(host.command(QStringLiteral("instantiate")).startsWith("ok"));
    QCOMPARE(host.value(QStringLiteral("set 1 text ") + key), QStringLiteral("0x0"));
    QCOMPARE(host.value(QStringLiteral("set 4 float 1")), QStringLiteral("0x0"));

    // The first frame starts the editor headless; it loads the project,
    // sends it and ends. The frames after it show the slices.
    const QString dump = root.file(QStringLiteral("frame.rgba"));
    const auto frame = [&] {
        host.command(QStringLiteral("frame"));
        host.command(QStringLiteral("dump ") + dump);
        QFile file(dump);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto matches = [&](const QByteArray &picture) {
        const Comparison c = compare(master, picture);
        return picture.size() == frameSize.width() * frameSize.height() * 4 && c.covered > 1000 &&
               c.differing <= frameSize.width() * frameSize.height() / 100;
    };
    host.command(QStringLiteral("frame"));
    QByteArray picture;
    // The plug-in's log says what became of the editor's data; a failed wait
    // keeps it.
    if (!QTest::qWaitFor([&] { return matches(picture = frame()); }, 240000)) {
        qWarning().noquote() << "The host's log:\n" << host.standardError();
        QFile editorLog(env.value(QStringLiteral("XDG_DATA_HOME")) +
                        QStringLiteral("/KORDALIN/Orbel2Pro/orbel2_log.txt"));
        if (editorLog.open(QIODevice::ReadOnly))
            qWarning().noquote() << "The editor's log:\n" << editorLog.readAll();
        QFAIL("The host never showed the editor's slices");
    }
    const Comparison first = compare(master, picture);
    qDebug() << "Pixels the slices cover:" << first.covered << "differing from the master render:" << first.differing;
    savePictures(master, picture);
    QTRY_VERIFY_WITH_TIMEOUT(editorsFor(QStringLiteral("--agent-load"), key).isEmpty(), 60000);
    // Gone from the process table is not yet noticed by the plug-in, which
    // takes no "Open editor" while it still counts the headless load as
    // running (it has no window to show).
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += host.standardError()).contains("Editor finished"), 60000);
    // The headless editor has ended; its slices stay.
    QVERIFY(matches(frame()));

    // "Open editor" starts the editor with its window for the key; it keeps
    // sending the same slices.
    host.command(QStringLiteral("set 0 float 1"));
    QTRY_COMPARE_WITH_TIMEOUT(editorsFor(QStringLiteral("--agent"), key).size(), 1, 240000);
    const qint64 editor = editorsFor(QStringLiteral("--agent"), key).at(0);
    QVERIFY(matches(frame()));

    // Killed, it is noticed; the slices stay, and the next request starts a
    // new editor.
    QCOMPARE(::kill(pid_t(editor), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(editorsFor(QStringLiteral("--agent"), key).isEmpty(), 60000);
    log.clear();
    QTRY_VERIFY_WITH_TIMEOUT((log += host.standardError()).contains("Editor finished"), 60000);
    QVERIFY(matches(frame()));
    host.command(QStringLiteral("set 0 float 0"));
    host.command(QStringLiteral("set 0 float 1"));
    QTRY_COMPARE_WITH_TIMEOUT(editorsFor(QStringLiteral("--agent"), key).size(), 1, 240000);
    QVERIFY(editorsFor(QStringLiteral("--agent"), key).at(0) != editor);

    // The last instance going ends the editor.
    QCOMPARE(host.value(QStringLiteral("deinstantiate")), QStringLiteral("0x0"));
    QTRY_VERIFY_WITH_TIMEOUT(editorsFor(QStringLiteral("--agent"), key).isEmpty(), 60000);
}

ORBEL_TEST_MAIN(TestFFGLAgent)
#include "tst_ffglagent.moc"
