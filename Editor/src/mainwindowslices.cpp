// Commands that create, remove, reorder and reshape slices, the grids, the
// zoom and the canvas's edit notifications.

#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "ui_formcustomgrid.h"

#include "GUI/areasselectorwidget.h"
#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "kinect/kinectgroupprimitives.h"
#include "history.h"
#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/matrixsensor.h"
#include "primitives/vectorfigure.h"
#include "project.h"
#include "sliceclipboard.h"
#include "tools/masknewagent.h"
#include "tools/masknewtool.h"
#include "tools/toolscontroller.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

// Add-slice commands refuse beyond this many primitives; the grid dialogs
// allow no more slices either.
constexpr int MaxPrimitives = 1024;

QList<MapPrimitive *> selectedUnlocked(WorkContext *context)
{
    QList<MapPrimitive *> result;
    if (Canvas *canvas = canvasOf(context)) {
        for (MapPrimitive *primitive : canvas->selectedPrimitives(false)) {
            if (!primitive->locked)
                result.append(primitive);
        }
    }
    return result;
}

QPointF cornerOf(const QList<Parameter *> &values, int corner)
{
    // Corner n reads its x from entry 2n and its y from entry 2n+1, so corner 2 reads entries 4
    // and 5. QList::value gives a null pointer past the end, and a missing or null entry reads as
    // 0.0, so a short list never faults.
    return QPointF(values.value(2 * corner) ? values[2 * corner]->toDouble() : 0.0,
                   values.value(2 * corner + 1) ? values[2 * corner + 1]->toDouble() : 0.0);
}

// Every corner value of one side takes the matching value of the other.
void copySide(MapPrimitive *primitive, bool toInput)
{
    const QList<Parameter *> &from = toInput ? primitive->outputCornerParameters() : primitive->inputCornerParameters();
    const QList<Parameter *> &to = toInput ? primitive->inputCornerParameters() : primitive->outputCornerParameters();
    // A three-corner primitive copies 6 values (three x,y pairs) and any other copies 8. The loop
    // also stops at the shorter list, so a side holding fewer parameters is filled only as far as
    // both go.
    const int n = primitive->cornerCount() == 3 ? 6 : 8;
    for (int i = 0; i < n && i < from.size() && i < to.size(); ++i)
        to[i]->setNormalizedValue(from[i]->toDouble());
}

// Path points of a regular outline: the first point, then every step
// degrees around the centre, turned in single precision like a QLineF.
QVector<QPointF> turnedPoints(QPointF centre, QPointF first, int count, float step)
{
    QVector<QPointF> points;
    // The line's length stays fixed while only its angle turns, so every point lies at the
    // distance of first from centre. QLineF counts angles counter-clockwise with y pointing down.
    QLineF line(centre, first);
    // The angle is kept in float and step is added once per point, so rounding builds up over the
    // points. For the hexagon, centre (0.5,0.5) and first (0,0) give 135°, then 195°, 255° and so
    // on.
    float angle = float(line.angle());
    for (int i = 0; i < count; ++i) {
        line.setAngle(angle);
        points.append(line.p2());
        angle += step;
    }
    return points;
}

// The canvas drops its edit items and their selection and builds them anew.
void rebuildCanvasItems(WorkContext *context)
{
    if (Canvas *canvas = canvasOf(context)) {
        // The selection, the items, and then the snap points are cleared before updateItems, so no
        // selection entry outlives the items it pointed to.
        canvas->editSelection.clear();
        canvas->editSelection.clearItems();
        canvas->editSelection.resetSnapPoints();
        canvas->updateItems(context->project->inputMode);
    }
}

} // namespace

void MainWindow::newGrid(int columns, int rows)
{
    if (!askSaveProject())
        return;
    // The third argument is 1 for grids of at most nine cells and 0 above that: a 3x3 grid passes
    // 1 and a 4x3 grid passes 0. When the save question is cancelled, the project stays as it was.
    context->project->newGrid(columns, rows, columns * rows <= 9 ? 1 : 0);
}

void MainWindow::newGrid1x2()
{
    // Two columns and one row.
    newGrid(2, 1);
}

void MainWindow::newGrid1x3()
{
    newGrid(3, 1);
    // This grid command also rebuilds the canvas's edit items after the new grid.
    rebuildCanvasItems(context);
}

void MainWindow::newGrid2x2()
{
    newGrid(2, 2);
}

void MainWindow::newCustomGrid()
{
    QApplication::setActiveWindow(this);
    QDialog dialog(this);
    Ui::formCustomGrid form;
    form.setupUi(&dialog);
    form.label_3->setText(tr("Total max. 1024 slices"));
    dialog.setPalette(palette());
    connect(form.btnOk, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(form.btnCancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // The product may not pass the limit: each spin box bounds the other.
    auto bound = [&form] {
        form.spinX->setMaximum(qMin(32, MaxPrimitives / qMax(1, form.spinY->value())));
        form.spinY->setMaximum(qMin(32, MaxPrimitives / qMax(1, form.spinX->value())));
    };
    connect(form.spinX, QOverload<int>::of(&QSpinBox::valueChanged), &dialog, bound);
    connect(form.spinY, QOverload<int>::of(&QSpinBox::valueChanged), &dialog, bound);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    newGrid(form.spinX->value(), form.spinY->value());
}

void MainWindow::newCustomRadGrid()
{
    QApplication::setActiveWindow(this);
    QDialog dialog(this);
    Ui::formCustomGrid form;
    form.setupUi(&dialog);
    form.label->setText(tr("sectors:"));
    form.label_2->setText(tr("rings:"));
    form.label_3->setText(tr("Total max. 1024 slices"));
    form.spinX->setMaximum(64);
    form.spinX->setMinimum(4);
    form.spinY->setMaximum(32);
    form.spinY->setMinimum(1);
    dialog.setPalette(palette());
    connect(form.btnOk, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(form.btnCancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // The dialog opens again with the values it had, so Retry lets the user lower them. For
    // example, 64 sectors by 32 rings (2048) is refused, while 64 by 16 (1024) passes. Any answer
    // other than Retry ends the command.
    for (;;) {
        if (Prompt::exec(&dialog) != QDialog::Accepted)
            return;
        if (form.spinX->value() * form.spinY->value() <= MaxPrimitives)
            break;
        if (Prompt::message(Prompt::Warning, this, tr("Error"), tr("The total number of slices more than 1024."),
                            QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Retry)
            return;
    }
    // The save question comes only after valid sizes are chosen, so cancelling it leaves the
    // current project untouched.
    if (!askSaveProject())
        return;
    context->project->newRadialGrid(form.spinX->value(), form.spinY->value());
    rebuildCanvasItems(context);
}

void MainWindow::addArea()
{
    Project *project = context->project;
    // At the limit the command does nothing and gives no message.
    if (project->primitives.size() >= MaxPrimitives)
        return;
    project->addPrimitive(project->createArea());
}

void MainWindow::addTriArea()
{
    Project *project = context->project;
    if (project->primitives.size() >= MaxPrimitives)
        return;
    project->addPrimitive(project->createTriangleArea());
}

void MainWindow::addMaskedSlice(const QVector<QPointF> &points)
{
    Project *project = context->project;
    Area *slice = project->createArea();
    const QSize target = project->targetSize;
    // r is half the slice's output height in target units, chosen so the slice is square in
    // pixels. For a 1920x1080 target, r = 0.125 * 1920/1080 ≈ 0.222, so the slice spans 0.25 *
    // 1920 = 480 pixels across and 0.444 * 1080 ≈ 480 down. A zero height is treated as 1.
    const double r = 0.125 * target.width() / qMax(1, target.height());
    slice->setOutputCorners(QPointF(0.375, 0.5 + r), QPointF(0.625, 0.5 + r), QPointF(0.625, 0.5 - r),
                            QPointF(0.375, 0.5 - r));
    slice->setAutoPerspective(true);
    slice->rectangleInputParameter->setValue(true);

    VectorFigure figure;
    // Each point goes into the figure twice: once as a plain point and once as a path point with
    // the same coordinates.
    for (const QPointF &point : points) {
        PathPoint pathPoint;
        pathPoint.x = point.x();
        pathPoint.y = point.y();
        figure.append(point);
        figure.path.append(pathPoint);
    }
    // The figure is inverted, and it is set on the input side.
    figure.invert.setValue(true);
    slice->inFigures.append(figure);
    project->addPrimitive(slice);
}

void MainWindow::addTriMaskArea()
{
    addMaskedSlice({QPointF(0.5, 1.0), QPointF(1.0, 0.0), QPointF(0.0, 0.0)});
}

void MainWindow::addPentagonMaskArea()
{
    // The first point stands straight above the centre in QLineF terms (270°), and each of the
    // five points follows 72° on.
    addMaskedSlice(turnedPoints(QPointF(0.5, 0.475), QPointF(0.5, 1.0), 5, 72.0f));
}

void MainWindow::addHexagonMaskArea()
{
    addMaskedSlice(turnedPoints(QPointF(0.5, 0.5), QPointF(0.0, 0.0), 6, 60.0f));
}

void MainWindow::addCircleMaskArea()
{
    // Sixty points 6° apart approximate the circle.
    addMaskedSlice(turnedPoints(QPointF(0.5, 0.5), QPointF(0.0, 0.0), 60, 6.0f));
}

void MainWindow::addKinectGroup()
{
    addKinectGroupFor(0);
}

void MainWindow::addKinectGroup2()
{
    addKinectGroupFor(1);
}

// One undo point for the group and all its slices.
void MainWindow::addKinectGroupFor(int player)
{
    Project *project = context->project;
    // While history is suspended, neither adding the group nor building its slices records a
    // state. The single addHistoryState afterwards then covers both, so one undo removes the whole
    // group.
    project->historySuspended = true;
    auto *group = new KinectGroupPrimitives(context, player);
    project->addPrimitive(group);
    group->build();
    project->historySuspended = false;
    project->addHistoryState();
}

void MainWindow::addSensorMatrix()
{
    context->project->addPrimitive(new MatrixSensor(context));
    HistoryStack::demandState();
}

void MainWindow::addSensorAuto()
{
    context->project->addPrimitive(new AutoMapSensor(context));
    HistoryStack::demandState();
}

void MainWindow::delArea()
{
    Project *project = context->project;
    // Removal is refused while input mode is read-only. With no current primitive, -1 is passed as
    // the id.
    if (project->inputMode && project->readOnly)
        return;
    project->removePrimitive(project->currentPrimitive ? project->currentPrimitive->id() : -1);
}

void MainWindow::setupDeleteAction()
{
    auto *action = new QAction(tr("Delete"), this);
    action->setObjectName(QStringLiteral("actionDelete"));
    // A text field that has the keyboard keeps both keys for its text: it
    // takes them as shortcut overrides.
    action->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    action->setStatusTip(tr("Delete the selected slices, or the selected mask points in mask editing, shortkey 'Delete'."));
    connect(action, &QAction::triggered, this, &MainWindow::deleteSelection);
    // The entry sits in the Edit menu just before Select All.
    ui->menuEdit->insertAction(ui->actionSelect_All, action);
}

void MainWindow::deleteSelection()
{
    Project *project = context->project;
    Canvas *canvas = canvasOf(context);
    // Nothing is deleted without a canvas, during a live show, or while input mode is read-only.
    if (!canvas || project->liveShow || (project->inputMode && project->readOnly))
        return;
    // Edit mode 1 deletes mask points and never slices, even when the MASKNEW tool is missing.
    if (project->editMode == 1) {
        // The Edit tool's own delete, whichever mask tool is current.
        if (auto *tool = qobject_cast<MaskNewTool *>(toolsOf(context)->tool(QStringLiteral("MASKNEW"))))
            tool->agent()->deleteSelectedPoints();
        return;
    }
    // By id: a group takes its members along, which may be listed too.
    QList<int> ids;
    for (MapPrimitive *primitive : canvas->selectedPrimitives(false)) {
        // Locked and non-deletable primitives stay in place, even when they are selected.
        if (!primitive->locked && primitive->deletable)
            ids.append(primitive->id());
    }
    if (ids.isEmpty())
        return;
    std::sort(ids.begin(), ids.end());
    project->historySuspended = true;
    for (int id : qAsConst(ids)) {
        // Removing a group can already take away members that appear later in the list, so each id
        // is checked before it is removed.
        if (project->primitives.contains(id))
            project->removePrimitive(id);
    }
    project->historySuspended = false;
    // All removals together make one undo step.
    project->addHistoryState();
}

void MainWindow::rotateAreaC()
{
    rotateSelection(1);
}

void MainWindow::rotateAreaCC()
{
    rotateSelection(-1);
}

void MainWindow::rotateSelection(int direction)
{
    Canvas *canvas = canvasOf(context);
    const QSet<MapPrimitive *> selection = canvas ? canvas->selectedPrimitives(false) : QSet<MapPrimitive *>();
    if (selection.isEmpty())
        return;
    for (MapPrimitive *primitive : selection) {
        // Locked primitives are skipped, but a history state is still requested for the command as
        // a whole.
        if (!primitive->locked)
            primitive->rotateCorners(direction);
    }
    HistoryStack::demandState();
    refreshCanvas();
}

void MainWindow::flipSelection(bool horizontal)
{
    for (MapPrimitive *primitive : selectedUnlocked(context)) {
        const QList<Parameter *> &values = primitive->inputCornerParameters();
        const QPointF c0 = cornerOf(values, 0), c1 = cornerOf(values, 1), c2 = cornerOf(values, 2),
                      c3 = cornerOf(values, 3);
        // A triangle flipped horizontally swaps its first two corners and repeats the third as the
        // fourth. Flipped vertically, its y values are mirrored as 1 - y and the fourth corner is
        // a zero point.
        if (primitive->cornerCount() == 3) {
            if (horizontal)
                primitive->setInputCorners(c1, c0, c2, c2);
            else
                primitive->setInputCorners(QPointF(c0.x(), 1.0 - c0.y()), QPointF(c1.x(), 1.0 - c1.y()),
                                           QPointF(c2.x(), 1.0 - c2.y()), QPointF());
        } else if (horizontal) {
            // A four-corner shape flipped horizontally swaps corners 0 with 1 and 2 with 3;
            // flipped vertically, the corner order is reversed. Only the input corners change.
            primitive->setInputCorners(c1, c0, c3, c2);
        } else {
            primitive->setInputCorners(c3, c2, c1, c0);
        }
    }
    HistoryStack::demandState();
}

void MainWindow::copyAreaTo()
{
    // In input mode the output corners are copied onto the input ones; in output mode it works the
    // other way round.
    const bool toInput = context->project->inputMode;
    for (MapPrimitive *primitive : selectedUnlocked(context))
        copySide(primitive, toInput);
    HistoryStack::demandState();
    refreshCanvas();
}

void MainWindow::areaMoveUp()
{
    Project *project = context->project;
    project->moveUp(project->currentPrimitive ? project->currentPrimitive->id() : -1);
    refreshCanvas();
}

void MainWindow::areaMoveDown()
{
    Project *project = context->project;
    project->moveDown(project->currentPrimitive ? project->currentPrimitive->id() : -1);
    refreshCanvas();
}

void MainWindow::lockChecked(bool)
{
    Project *project = context->project;
    Canvas *canvas = canvasOf(context);
    const QSet<MapPrimitive *> selection = canvas ? canvas->selectedPrimitives(false) : QSet<MapPrimitive *>();
    // The checked argument is ignored and the state is toggled. With nothing selected, only the
    // current primitive is toggled, and nothing happens if there is none either.
    if (selection.isEmpty()) {
        if (!project->currentPrimitive)
            return;
        MapPrimitive *current = project->currentPrimitive;
        current->setLocked(!current->locked);
        applyLockState(current->locked);
    } else {
        // The new state is the inverse of the first primitive in the set, and every selected
        // primitive takes it. For example, if the first is unlocked, all of them become locked.
        const bool state = !(*selection.begin())->locked;
        for (MapPrimitive *primitive : selection)
            primitive->setLocked(state);
        applyLockState(state);
    }
    // The lock travels in the project like any edit: undo takes it back
    // alone, rather than with the edit before it.
    HistoryStack::demandState();
    context->toolsFocusChanged();
    context->updateCanvas();
}

void MainWindow::applyLockState(bool locked)
{
    MapPrimitive *current = context->project->currentPrimitive;
    if (!current)
        return;
    // The delete button is enabled only for a current primitive that is both unlocked and
    // deletable.
    deleteSliceButton->setEnabled(!locked && current->deletable);
    for (QAction *action : {ui->actionRotate_CC, ui->actionRotate_CCW, ui->actionMake_equal_IO,
                            ui->actionFlip_Horizontal, ui->actionFlip_Vertical})
        action->setEnabled(!locked);
}

void MainWindow::currentAreaChangeApply()
{
    if (MapPrimitive *current = context->project->currentPrimitive)
        applyLockState(current->locked);
}

void MainWindow::zoomIn()
{
    if (Canvas *canvas = canvasOf(context))
        canvas->zoomAt(1.0, false);
}

void MainWindow::zoomOut()
{
    if (Canvas *canvas = canvasOf(context))
        canvas->zoomAt(-1.0, false);
}

void MainWindow::zoomNormal()
{
    if (Canvas *canvas = canvasOf(context))
        canvas->fitToView();
}

void MainWindow::areaSelectByCanvas(int id)
{
    if (areasSelector)
        areasSelector->setCurrentArea(id);
}

void MainWindow::areaChangingByCanvas(QVector<MapPrimitive *> primitives)
{
    if (!context->project->syncEditing)
        return;
    // The side being edited is copied onto the other one.
    const bool toInput = !context->project->inputMode;
    for (MapPrimitive *primitive : primitives)
        copySide(primitive, toInput);
}

void MainWindow::areaChangedByCanvas(QVector<MapPrimitive *> primitives)
{
    // The same sync copy as during the drag runs once more before the history state is requested.
    areaChangingByCanvas(primitives);
    HistoryStack::demandState();
}

// The canvas draws handles and labels from its own copy of the corners:
// built again from the primitives, as after an edit by mouse, they stand
// where the primitive now is and the next drag starts from there.
void MainWindow::areaChangedByOSC()
{
    if (Canvas *canvas = canvasOf(context))
        canvas->requestRepaint();
    if (ToolsController *tools = toolsOf(context))
        tools->primitivesChangedOutside();
}

// What the lock command of the window updates, for a lock set from outside.
void MainWindow::lockChangedByOSC(MapPrimitive *primitive)
{
    // A lock on any primitive other than the current one leaves the controls as they are.
    if (primitive != context->project->currentPrimitive)
        return;
    applyLockState(primitive->locked);
    context->toolsFocusChanged();
}

void MainWindow::copySelection()
{
    SliceClipboard(context).copy(canvasOf(context));
}

void MainWindow::pasteClipboard()
{
    QString error;
    // A failed paste names the reason that paste gave in a warning box.
    if (!SliceClipboard(context).paste(canvasOf(context), &error)) {
        QApplication::setActiveWindow(this);
        Prompt::message(Prompt::Warning, this, tr("Paste"),
                        tr("The clipboard's contents cannot be pasted: %1.").arg(error));
    }
}
