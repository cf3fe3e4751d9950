// The outline export from the main window's menu: the wizard and the save
// dialog answered as a user answers them, the SVG judged by an independent
// renderer (rsvg-convert) and the PNG by its pixels.
#include "editorsession.h"
#include "projectfixture.h"
#include "testsupport.h"

#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "exportsvgwizard.h"
#include "primitives/area.h"
#include "project.h"
#include "theme.h"
#include "tools/toolscontroller.h"
#include "ui_exportsvgwizard.h"
#include "ui_mainwindow.h"
#include "utils/imageconversion.h"

#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>

#include <functional>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 60000;

QPolygonF square(double x0, double y0, double x1, double y1)
{
    QPolygonF p;
    p << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
    return p;
}

VectorFigure squareMask(double x0, double y0, double x1, double y1, bool inverted)
{
    VectorFigure figure;
    for (const QPointF &c : square(x0, y0, x1, y1)) {
        PathPoint point;
        point.x = point.inX = point.outX = c.x();
        point.y = point.inY = point.outY = c.y();
        figure.path.append(point);
        figure.append(c);
    }
    figure.invert.setValue(inverted);
    return figure;
}

// Answers the wizard with the choices (after setChoices) and the save
// dialog with a path; records the save dialogs' titles.
struct ExportAnswers
{
    ExportAnswers(std::function<void(Ui::WizardExportSVG *)> setChoices, const QString &path, bool accept = true)
    {
        Prompt::setDialogFunction([=](QDialog *dialog) {
            if (auto *wizard = qobject_cast<ExportSVGWizard *>(dialog)) {
                setChoices(wizard->form());
                return int(accept ? QDialog::Accepted : QDialog::Rejected);
            }
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (!files)
                return int(QDialog::Rejected);
            titles.append(files->windowTitle());
            files->selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    ~ExportAnswers() { Prompt::setDialogFunction(nullptr); }

    QStringList titles;
};

// The picture an independent SVG renderer makes of the file.
QImage renderedSvg(const QString &svg, const QString &png)
{
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"), {QStringLiteral("-o"), png, svg});
    if (!rsvg.waitForFinished(WaitMs) || rsvg.exitCode() != 0)
        return QImage();
    return ImageConversion::converted(QImage(png), QImage::Format_ARGB32);
}

// Drawn at p or within reach of it: a one-pixel line on a pixel border
// covers two pixels at half strength, a corner a pixel at a third or so.
bool inked(const QImage &image, QPoint p, int reach = 1)
{
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q) && qAlpha(image.pixel(q)) > 60 && qGray(image.pixel(q)) < 60)
                return true;
        }
    }
    return false;
}

bool clear(const QImage &image, QPoint p)
{
    return qAlpha(image.pixel(p)) == 0;
}

QPoint pixel(QPointF normalised, QSize target)
{
    return QPoint(qRound((target.width() - 1) * normalised.x()), qRound((1 - normalised.y()) * (target.height() - 1)));
}

} // namespace

class TestMainWindowExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { resetEditorState(); }
    void svgOutlinesFollowTheCorners();
    void pngFillsMasksAndKeepsTheRestTransparent();
    void selectedExportsWholeSlicesOnly();
    void selectedAfterADigitKey_data();
    void selectedAfterADigitKey();
    void exportDrawsTheEditedSide_data();
    void exportDrawsTheEditedSide();
    void cancelAndFailure();
    void wizardRowsKeepTheirHeight();
    void screenshotWizard();
};

void TestMainWindowExport::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty())
        QFAIL("rsvg-convert (Debian package librsvg2-bin) is needed to judge the SVG files");
}

void TestMainWindowExport::svgOutlinesFollowTheCorners()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    Area *tilted = project->createArea();
    const QPolygonF corners = QPolygonF() << QPointF(0.2, 0.8) << QPointF(0.7, 0.9) << QPointF(0.6, 0.3)
                                          << QPointF(0.1, 0.2);
    tilted->setOutputCornerValues(corners);
    project->addPrimitive(tilted);
    Area *triangle = project->createTriangleArea();
    triangle->setOutputCornerValues(QPolygonF() << QPointF(0.75, 0.5) << QPointF(0.95, 0.5) << QPointF(0.85, 0.1));
    project->addPrimitive(triangle);

    TempFolder folder;
    const QString svg = folder.file(QStringLiteral("outlines.svg"));
    ExportAnswers answers([](Ui::WizardExportSVG *form) { form->radioAll->setChecked(true); }, svg);
    s.ui()->actionImgExport->trigger();
    QCOMPARE(answers.titles, QStringList{QStringLiteral("Save SVG file")});

    const QImage picture = renderedSvg(svg, folder.file(QStringLiteral("outlines.png")));
    QCOMPARE(picture.size(), project->targetSize);
    // The whole-frame slice's edges lie on the picture's first and last
    // pixel rows and columns: a line centred on x = 0 inks column 0 alone,
    // one centred on x = 1023 inks columns 1022 and 1023 half each.
    QVERIFY(inked(picture, QPoint(0, 384), 0) && clear(picture, QPoint(1, 384)));
    QVERIFY(inked(picture, QPoint(1022, 384), 0) && inked(picture, QPoint(1023, 384), 0));
    QVERIFY(inked(picture, QPoint(512, 0), 0) && clear(picture, QPoint(512, 1)));
    QVERIFY(inked(picture, QPoint(512, 766), 0) && inked(picture, QPoint(512, 767), 0));
    QVERIFY(inked(picture, QPoint(0, 0)) && inked(picture, QPoint(1023, 767)));
    // Every corner and the middle of every edge of the others are drawn;
    // inside them nothing is.
    for (MapPrimitive *slice : {static_cast<MapPrimitive *>(tilted), static_cast<MapPrimitive *>(triangle)}) {
        const QPolygonF outline = slice->outputPolygon();
        const int n = slice->cornerCount();
        QPointF centre;
        for (int i = 0; i < n; ++i) {
            const QPointF a = outline.at(i);
            const QPointF b = outline.at((i + 1) % n);
            QVERIFY2(inked(picture, pixel(a, project->targetSize)), qPrintable(QStringLiteral("corner %1").arg(i)));
            QVERIFY2(inked(picture, pixel((a + b) / 2, project->targetSize)),
                     qPrintable(QStringLiteral("edge %1").arg(i)));
            centre += a / n;
        }
        QVERIFY(clear(picture, pixel(centre, project->targetSize)));
    }
}

void TestMainWindowExport::pngFillsMasksAndKeepsTheRestTransparent()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    project->setTargetSize(QSize(400, 300));
    s.slice->setOutputCornerValues(square(0.0, 0.0, 0.5, 1.0));
    s.slice->outFigures.append(squareMask(0.25, 0.25, 0.75, 0.75, false));
    s.slice->invalidate();
    Area *inverted = project->createArea();
    inverted->setOutputCornerValues(square(0.5, 0.0, 1.0, 1.0));
    inverted->outFigures.append(squareMask(0.25, 0.25, 0.75, 0.75, true));
    project->addPrimitive(inverted);

    TempFolder folder;
    const QString png = folder.file(QStringLiteral("outlines.png"));
    {
        ExportAnswers answers([](Ui::WizardExportSVG *form) { form->radioPNG->setChecked(true); }, png);
        s.ui()->actionImgExport->trigger();
        QCOMPARE(answers.titles, QStringList{QStringLiteral("Save PNG file")});
    }
    QImage picture(png);
    QCOMPARE(picture.size(), QSize(400, 300));
    picture = ImageConversion::converted(picture, QImage::Format_ARGB32);
    const QSize size = picture.size();
    // Left slice: its mask is filled, the rest of it is not.
    QVERIFY(inked(picture, pixel(QPointF(0.25, 0.5), size), 0));
    QVERIFY(clear(picture, pixel(QPointF(0.05, 0.1), size)));
    // Right slice: an inverted mask fills the slice outside the mask.
    QVERIFY(clear(picture, pixel(QPointF(0.75, 0.5), size)));
    QVERIFY(inked(picture, pixel(QPointF(0.55, 0.1), size), 0));

    // Neither contours nor masks: a picture of the full size with nothing drawn.
    {
        ExportAnswers answers(
            [](Ui::WizardExportSVG *form) {
                form->radioPNG->setChecked(true);
                form->checkRenderAreas->setChecked(false);
                form->checkRenderMasks->setChecked(false);
            },
            png);
        s.ui()->actionImgExport->trigger();
    }
    picture = ImageConversion::converted(QImage(png), QImage::Format_ARGB32);
    QCOMPARE(picture.size(), QSize(400, 300));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            QVERIFY(clear(picture, QPoint(x, y)));
    }
}

void TestMainWindowExport::selectedExportsWholeSlicesOnly()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    s.slice->setOutputCornerValues(square(0.05, 0.05, 0.45, 0.45));
    Area *triangle = project->createTriangleArea();
    triangle->setOutputCornerValues(QPolygonF() << QPointF(0.6, 0.9) << QPointF(0.9, 0.9) << QPointF(0.75, 0.6));
    project->addPrimitive(triangle);
    s.canvas()->updateItems(false);
    TempFolder folder;
    const QString png = folder.file(QStringLiteral("selected.png"));
    const auto exportSelected = [&] {
        ExportAnswers answers([](Ui::WizardExportSVG *form) {
            form->radioSelected->setChecked(true);
            form->radioPNG->setChecked(true);
        }, png);
        s.ui()->actionImgExport->trigger();
        return ImageConversion::converted(QImage(png), QImage::Format_ARGB32);
    };

    // Three corners of each: the triangle is whole, the four-corner slice is not.
    s.canvas()->clearSelection();
    s.canvas()->selectInRect(QRectF(QPointF(0.5, 0.95), QPointF(0.95, 0.55)));
    s.canvas()->selectInRect(QRectF(QPointF(0.0, 0.5), QPointF(0.5, 0.3)));
    s.canvas()->selectInRect(QRectF(QPointF(0.0, 0.0), QPointF(0.1, 0.1)));
    QCOMPARE(s.canvas()->selectedPoints().size(), 6);
    QImage picture = exportSelected();
    const QSize size = picture.size();
    QVERIFY(inked(picture, pixel(QPointF(0.75, 0.9), size)));
    QVERIFY(!inked(picture, pixel(QPointF(0.25, 0.45), size), 3));
}

void TestMainWindowExport::selectedAfterADigitKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("picked");
    QTest::addColumn<bool>("alreadyCurrent");
    QTest::newRow("2: the second slice") << int(Qt::Key_2) << 1 << false;
    QTest::newRow("1: the first slice") << int(Qt::Key_1) << 0 << false;
    QTest::newRow("2: the second slice, already current") << int(Qt::Key_2) << 1 << true;
    QTest::newRow("1: the first slice, already current") << int(Qt::Key_1) << 0 << true;
}

// A slice picked by its number key is the selection "Selected" exports: the
// SVG, drawn by an independent renderer, shows its outline and no other.
void TestMainWindowExport::selectedAfterADigitKey()
{
    QFETCH(int, key);
    QFETCH(int, picked);
    QFETCH(bool, alreadyCurrent);
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    s.slice->setOutputCornerValues(square(0.05, 0.05, 0.45, 0.45));
    Area *second = project->createArea();
    second->setOutputCornerValues(square(0.55, 0.55, 0.95, 0.95));
    project->addPrimitive(second);
    // Nothing selected, the slice of the key current or the other one.
    const bool firstCurrent = (picked == 0) == alreadyCurrent;
    project->currentPrimitive = firstCurrent ? static_cast<MapPrimitive *>(s.slice) : second;
    emit project->currentPrimitiveChanged();
    s.canvas()->clearSelection();
    QApplication::setActiveWindow(s.window.get());
    // Typed over the canvas, which takes the keys while the pointer is on it.
    QTest::keyClick(s.canvas(), Qt::Key(key));
    Area *chosen = picked == 0 ? s.slice : second;
    Area *other = picked == 0 ? second : s.slice;
    QCOMPARE(project->currentPrimitive, static_cast<MapPrimitive *>(chosen));

    TempFolder folder;
    const QString svg = folder.file(QStringLiteral("picked.svg"));
    ExportAnswers answers([](Ui::WizardExportSVG *form) { form->radioSelected->setChecked(true); }, svg);
    s.ui()->actionImgExport->trigger();
    const QImage picture = renderedSvg(svg, folder.file(QStringLiteral("picked.png")));
    QVERIFY(!picture.isNull());
    for (int i = 0; i < 4; ++i) {
        const QPolygonF mine = chosen->outputPolygon();
        const QPolygonF theirs = other->outputPolygon();
        const QPointF middle = (mine.at(i) + mine.at((i + 1) % 4)) / 2;
        const QPointF otherMiddle = (theirs.at(i) + theirs.at((i + 1) % 4)) / 2;
        QVERIFY2(inked(picture, pixel(middle, picture.size())), qPrintable(QStringLiteral("edge %1").arg(i)));
        QVERIFY2(!inked(picture, pixel(otherMiddle, picture.size()), 3),
                 qPrintable(QStringLiteral("other edge %1").arg(i)));
    }
}

void TestMainWindowExport::exportDrawsTheEditedSide_data()
{
    QTest::addColumn<bool>("inputMode");
    QTest::newRow("output side") << false;
    QTest::newRow("input side") << true;
}

// The slice's input side is the left half of the frame, its output side the
// right half; each side has a mask of its own. What is exported is the side
// the canvas edits, and in "Selected" the mask whose points the user
// selected on that side.
void TestMainWindowExport::exportDrawsTheEditedSide()
{
    QFETCH(bool, inputMode);
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    project->setTargetSize(QSize(400, 300));
    s.slice->setInputCornerValues(square(0.0, 0.0, 0.5, 1.0));
    s.slice->setOutputCornerValues(square(0.5, 0.0, 1.0, 1.0));
    s.slice->inFigures.append(squareMask(0.25, 0.25, 0.75, 0.75, false));
    s.slice->outFigures.append(squareMask(0.1, 0.1, 0.4, 0.4, false));
    s.slice->invalidate();
    s.tools()->panel()->inputToggle(inputMode);
    QTRY_COMPARE_WITH_TIMEOUT(project->inputMode, inputMode, WaitMs);

    // Where each side's mask and contour lie in the frame.
    const QPointF inputMask(0.25, 0.5);     // the input mask spans x 0.125..0.375, y 0.25..0.75
    const QPointF outputMask(0.625, 0.25);  // the output mask spans x 0.55..0.7, y 0.1..0.4
    const QPointF inputEdge(0.25, 1.0);     // the top edge of the input contour
    const QPointF outputEdge(0.75, 1.0);    // the top edge of the output contour
    const QPointF editedMask = inputMode ? inputMask : outputMask;
    const QPointF otherMask = inputMode ? outputMask : inputMask;
    const QPointF editedEdge = inputMode ? inputEdge : outputEdge;
    const QPointF otherEdge = inputMode ? outputEdge : inputEdge;

    TempFolder folder;
    const QString png = folder.file(QStringLiteral("side.png"));
    const auto exportScope = [&](QRadioButton *Ui::WizardExportSVG::*scope) {
        ExportAnswers answers([scope](Ui::WizardExportSVG *form) {
            (form->*scope)->setChecked(true);
            form->radioPNG->setChecked(true);
        }, png);
        s.ui()->actionImgExport->trigger();
        return ImageConversion::converted(QImage(png), QImage::Format_ARGB32);
    };

    QImage picture = exportScope(&Ui::WizardExportSVG::radioAll);
    QSize size = picture.size();
    QCOMPARE(size, QSize(400, 300));
    QVERIFY(inked(picture, pixel(editedMask, size), 0));
    QVERIFY(inked(picture, pixel(editedEdge, size)));
    QVERIFY(clear(picture, pixel(otherMask, size)));
    QVERIFY(!inked(picture, pixel(otherEdge, size), 2));

    // Mask editing: the points of the edited side's mask, and only those,
    // selected by a rectangle around each side's mask.
    s.tools()->panel()->modeToggle(false);
    QTRY_COMPARE_WITH_TIMEOUT(project->editMode, 1, WaitMs);
    // The masks were put in by hand: the canvas learns of their points.
    s.canvas()->updateItems(inputMode);
    s.canvas()->clearSelection();
    s.canvas()->selectInRect(QRectF(QPointF(0.1, 0.8), QPointF(0.4, 0.2)));
    s.canvas()->selectInRect(QRectF(QPointF(0.5, 0.45), QPointF(0.75, 0.05)));
    QCOMPARE(s.canvas()->selectedPoints().size(), 4);
    picture = exportScope(&Ui::WizardExportSVG::radioSelected);
    size = picture.size();
    QVERIFY(inked(picture, pixel(editedMask, size), 0));
    QVERIFY(clear(picture, pixel(otherMask, size)));
}

void TestMainWindowExport::cancelAndFailure()
{
    EditorSession s;
    QVERIFY(s.started);
    TempFolder folder;
    const QString kept = folder.file(QStringLiteral("never.svg"));
    {
        ExportAnswers answers([](Ui::WizardExportSVG *) {}, kept, false);
        s.ui()->actionImgExport->trigger();
        QVERIFY(answers.titles.isEmpty());
        QVERIFY(!QFile::exists(kept));
    }
    for (bool svg : {true, false}) {
        PromptRecorder prompts;
        const QString unwritable = folder.file(QStringLiteral("missing/outlines.") + (svg ? "svg" : "png"));
        ExportAnswers answers([svg](Ui::WizardExportSVG *form) { (svg ? form->radioSVG : form->radioPNG)->setChecked(true); },
                              unwritable);
        s.ui()->actionImgExport->trigger();
        QCOMPARE(prompts.titles, QStringList{QStringLiteral("Export...")});
        QVERIFY(prompts.texts.value(0).contains(unwritable));
    }
}

// Every row of the wizard gets the height it asks for, and no two rows
// overlap.
void TestMainWindowExport::wizardRowsKeepTheirHeight()
{
    // The program's own font, as its start sets it.
    const QFont testFont = QApplication::font();
    QApplication::setFont(themeFont);
    const auto restoreFont = qScopeGuard([&testFont] { QApplication::setFont(testFont); });
    EditorSession s;
    QVERIFY(s.started);
    ExportSVGWizard wizard(s.window.get());
    wizard.setWorkContext(&s.context);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    Ui::WizardExportSVG *form = wizard.form();
    const QList<QWidget *> rows = {form->groupBox, form->checkRenderAreas, form->checkRenderMasks, form->groupBox_2,
                                   form->radioSVG, form->radioPNG};
    QList<QRect> placed;
    for (QWidget *row : rows) {
        QVERIFY2(row->height() >= row->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels").arg(row->objectName()).arg(row->height())
                                .arg(row->minimumSizeHint().height())));
        placed << QRect(row->mapTo(&wizard, QPoint(0, 0)), row->size());
    }
    // The two format rows lie inside their box, one below the other.
    QVERIFY(placed.at(4).bottom() < placed.at(5).top());
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j)
            QVERIFY2(!placed.at(i).intersects(placed.at(j)), qPrintable(rows.at(i)->objectName() + " " + rows.at(j)->objectName()));
    }
}

void TestMainWindowExport::screenshotWizard()
{
    const QString out = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    project->newGrid(2, 2, 1);
    Area *masked = qobject_cast<Area *>(project->slices(true).value(3));
    masked->outFigures.append(squareMask(0.2, 0.2, 0.8, 0.8, false));
    masked->invalidate();

    ExportSVGWizard wizard(s.window.get());
    wizard.setWorkContext(&s.context);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QVERIFY(wizard.grab().save(QDir(out).filePath(QStringLiteral("export-wizard.png"))));
    wizard.form()->radioPNG->setChecked(true);
    // The drawing itself, on white so that the black outlines show.
    const QString drawing = QDir(out).filePath(QStringLiteral("export-outlines.png"));
    QVERIFY(wizard.writePng(drawing));
    QImage picture(drawing);
    QImage onWhite(picture.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, picture);
    QVERIFY(onWhite.save(drawing));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowExport)
#include "tst_mainwindowexport.moc"
