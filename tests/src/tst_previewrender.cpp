// The preview window: the project letterboxed into the window on a dark
// grey ground.
#include "glwindowcontext.h"
#include "outputcapture.h"
#include "previewrender.h"
#include "project.h"
#include "projectfixture.h"
#include "testsupport.h"

using namespace orbeltest;

class TestPreviewRender : public QObject
{
    Q_OBJECT

private slots:
    void letterboxesToProjectAspect_data();
    void letterboxesToProjectAspect();
    void paintsBarsAroundBlackFrame();
};

void TestPreviewRender::letterboxesToProjectAspect_data()
{
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRectF>("fit");
    QTest::newRow("16:9 in 5:4: bars above and below") << QSize(1600, 900) << QSize(500, 400)
                                                    << QRectF(0, 59, 500, 500 / (1600.f / 900.f));
    QTest::newRow("4:3 in 16:9: bars left and right") << QSize(1024, 768) << QSize(640, 360)
                                                   << QRectF(80, 0, 360 * (1024.f / 768.f), 360);
}

void TestPreviewRender::letterboxesToProjectAspect()
{
    QFETCH(QSize, target);
    QFETCH(QSize, window);
    QFETCH(QRectF, fit);
    ProjectFixture fx;
    fx.project->targetSize = target;
    PreviewRender preview(true, {}, &fx.context);
    preview.resize(window);
    preview.initBuffers();
    QCOMPARE(preview.fitRect(), fit);
}

void TestPreviewRender::paintsBarsAroundBlackFrame()
{
    ProjectFixture fx;
    GLWindowContext gl;
    fx.context.canvasContext = &gl.context;
    fx.context.canvasWindow = &gl.window;
    fx.context.glReady = true;
    fx.project->targetSize = QSize(1600, 900);
    PreviewRender preview(false, {}, &fx.context);
    preview.resize(200, 160);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    preview.initBuffers();
    QImage shown;
    // The wait checks its condition once more when it is met: a grab that
    // has been seen right stays seen, rather than being taken again. A grab
    // can come while a frame is being drawn, so the whole frame is waited
    // for: black in the middle, the same light bar above and below.
    bool painted = false;
    QTRY_VERIFY(painted || (painted = [&] {
        preview.update();
        shown = grabWindow(&preview);
        return !shown.isNull() && qGray(shown.pixel(100, 80)) == 0 && qGray(shown.pixel(100, 5)) > 10
               && shown.pixel(100, 5) == shown.pixel(100, 154);
    }()));
}

ORBEL_TEST_MAIN(TestPreviewRender)
#include "tst_previewrender.moc"
