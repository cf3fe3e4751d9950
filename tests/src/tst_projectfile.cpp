// The bytes of a saved project: every kind of record, parameter value and
// block a document holds, against a file written by an earlier build, so
// that a change in how the body is written cannot change the format.
#include "kinect/kinectgroupprimitives.h"
#include "kinect/kinectmask.h"
#include "kinect/kinectslice.h"
#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/groupprimitives.h"
#include "primitives/imagemask.h"
#include "primitives/matrixsensor.h"
#include "processors/blendprocessor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "processors/splineedgefx.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "project.h"
#include "projectfixture.h"
#include "recordbytes.h"
#include "sources/areasource.h"
#include "testsupport.h"
#include "tools/chainprocessor.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

using orbeltest::ProjectFixture;
using orbeltest::PromptRecorder;

namespace {

QString goldenPath(const char *name)
{
    return qEnvironmentVariable("ORBEL_TEST_DATA") + QStringLiteral("/projectfile/") + QLatin1String(name);
}

QPolygonF square(double x0, double y0, double x1, double y1)
{
    QPolygonF p;
    p << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
    return p;
}

VectorFigure figure(double shift)
{
    VectorFigure made;
    for (int i = 0; i < 4; ++i) {
        PathPoint point;
        point.x = 0.1 + 0.2 * i + shift;
        point.y = i % 2 ? 0.8 : 0.2;
        point.inX = point.x - 0.05;
        point.outX = point.x + 0.05;
        point.inY = point.outY = point.y;
        made.path.append(point);
    }
    made.invert.setValue(true);
    made.edgeSmooth.setValue(0.25);
    return made;
}

Area *slice(Project &project, const QPolygonF &output)
{
    Area *made = project.createArea();
    made->setOutputCornerValues(output);
    project.addPrimitive(made);
    return made;
}

// Every kind of record and value a document saves: slices with vector
// masks on both sides, image and depth masks, every processor (a moved
// warp grid, blends, spline edges), changed colour values, a hidden and a
// locked slice, a triangle, a group, sensors, a depth-camera group with its
// slice, sources bound to slices, named blocks, flags and a target size.
void buildEveryKind(Project &project, WorkContext *context)
{
    project.newProject();
    project.setTargetSize(QSize(1920, 1080));

    Area *masked = slice(project, square(0.1, 0.2, 0.6, 0.9));
    masked->name = QStringLiteral("Masked \u00e9\u4e2d");
    masked->outFigures.append(figure(0.0));
    masked->inFigures.append(figure(0.05));
    auto *image = new ImageMask(context, QStringLiteral("masks/missing.png"));
    image->moveX->setValue(0.125);
    image->invert->setValue(true);
    masked->masks.append(image);
    masked->masks.append(new KinectMask(context));

    Area *warped = slice(project, square(0.5, 0.0, 1.0, 0.5));
    auto *warp = static_cast<WarpProcessor *>(chainProcessor(warped, WarpProcessor::TypeId));
    warp->matrix->currentGrid().fill(0.015625f, -0.03125f);
    warp->matrix->currentGrid().offsets[3] = WarpOffset{0.1f, 1.0f / 3.0f};
    warp->matrix->markCurrentLevelEdited();
    auto *blend = static_cast<BlendProcessor *>(chainProcessor(warped, BlendProcessor::TypeId));
    blend->width(BlendProcessor::Side(1))->setValue(0.2);
    blend->autoOverlap(BlendProcessor::Side(2))->setValue(true);
    auto *spline = static_cast<SplineEdgeFx *>(chainProcessor(warped, SplineEdgeFx::TypeId));
    spline->handles[5]->setValue(0.7);
    spline->touched[1]->setValue(true);

    Area *coloured = slice(project, square(0.0, 0.5, 0.5, 1.0));
    const QList<Parameter *> colours = coloured->colorParameters();
    for (int i = 0; i < colours.size(); ++i)
        colours[i]->setValue(0.1 * (i + 1));
    coloured->hideSlice->setValue(true);
    AreaSource *colourSource = context->sources->create(
        AreaSource::COLOR_GEN, QStringLiteral("{6f1c2d3e-0000-4a5b-9c8d-112233445566}"), QVariant());
    coloured->setSource(colourSource);

    Area *still = slice(project, square(0.25, 0.25, 0.75, 0.75));
    still->setSource(context->sources->create(AreaSource::IMAGE, QStringLiteral("clips/still.png"), QVariant()));
    still->setLocked(true);

    project.addPrimitive(project.createTriangleArea());

    orbeltest::addGroupAndSensors(project, context);

    auto *player = new KinectGroupPrimitives(context, 1);
    // The name a load gives a player's group.
    player->name = QStringLiteral("Kinect P2");
    auto *tracked = new KinectSlice(context, 4);
    tracked->key = 0x0A0B;
    tracked->setGroupId(player->id());
    player->setChildIds({tracked->id()});
    project.addPrimitives({player, tracked});

    orbeltest::setUncommonDocumentSettings(project);
}

// The id counter in the file header: after the magic (4 + 10 bytes), the
// version (4), the header's length (4) and its own length field (4).
constexpr int IdCounterOffset = 26;

QByteArray savedBytes(Project &project)
{
    QBuffer buffer;
    if (!project.saveProject(&buffer, false))
        return QByteArray();
    return buffer.data();
}

} // namespace

class TestProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyKindSavesTheKnownBytes();
    void knownFileSavesAsItWasRead();
};

void TestProjectFile::initTestCase()
{
    SplineEdgeFx::initBernsteinTable();
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new WarpProcessor);
    Computer::registerProcessor(new BlendProcessor);
    Computer::registerProcessor(new SplineEdgeFx);
}

void TestProjectFile::everyKindSavesTheKnownBytes()
{
    const QByteArray golden = orbeltest::fileBytes(goldenPath("everykind.orb"));
    QVERIFY(!golden.isEmpty());

    ProjectFixture fx;
    buildEveryKind(*fx.project, &fx.context);
    const QByteArray saved = savedBytes(*fx.project);
    QVERIFY2(saved == golden, orbeltest::difference(saved, golden).constData());

    // The same body reaches a file through the atomic write.
    orbeltest::TempFolder folder;
    QFile file(folder.file("everykind.orb"));
    QVERIFY(fx.project->saveProject(&file, false));
    QCOMPARE(orbeltest::fileBytes(folder.file("everykind.orb")), golden);
}

void TestProjectFile::knownFileSavesAsItWasRead()
{
    orbeltest::TempFolder folder;
    const QString path = folder.file("copy.orb");
    const QByteArray golden = orbeltest::fileBytes(goldenPath("everykind.orb"));
    QVERIFY(orbeltest::writeFileBytes(path, golden));

    PromptRecorder prompts;
    ProjectFixture fx;
    fx.project->disableRestore = true;
    QVERIFY(fx.project->loadProject(path, false));
    // The picture the file names is not beside it: that alone is told.
    QCOMPARE(prompts.titles, QStringList{"Loading..."});
    QCOMPARE(prompts.texts.first().split('\n').mid(1),
             QStringList{"- The slice \"Slice 5\" (id 6) shows the picture \"clips/still.png\", which cannot be read "
                         "(there is no such file); the slice is black until the picture is back. The link to it is "
                         "kept."});
    // Sources read from the file take serials from the id counter after the
    // header set it; that count is no part of what this compares.
    fx.project->idCounter = qFromLittleEndian<qint32>(golden.constData() + IdCounterOffset);
    const QByteArray saved = savedBytes(*fx.project);
    QVERIFY2(saved == golden, orbeltest::difference(saved, golden).constData());
}

ORBEL_TEST_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
