// Mouse, wheel, keys, enter and leave, and files dragged onto the canvas.
// Every mouse, wheel and key event is offered to the editing tools first
// through the top-layer signals; the canvas handles only what no tool took.
#include "canvas.h"

#include "history.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "sources/imagesource.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double NearPixels = 12;

// What may be dropped onto the canvas: images, movies and project files,
// matched by the lower-cased suffix of the first file.
const QString DropSuffixes = QStringLiteral("*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.avi *.asf *.mov *.mp4 "
                                            "*.m4v *.wmv *.divx *.mp2 *.mpeg *.mpg *.flv *.mkv *.gif *.webm *.ts orb");
const QString ImageSuffixes = QStringLiteral("jpg png bmp jpeg gif tif tiff");

// The mouse buttons with the keyboard modifiers merged in: the tools test
// Shift, Ctrl and Alt in the same word.
Qt::MouseButtons withModifiers(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    return Qt::MouseButtons(QFlag(int(buttons) | int(modifiers)));
}

bool hasControl(const QInputEvent *event)
{
    return event->modifiers() & Qt::ControlModifier;
}

int arrowOf(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return Canvas::ArrowLeft;
    case Qt::Key_Right:
        return Canvas::ArrowRight;
    case Qt::Key_Up:
        return Canvas::ArrowUp;
    case Qt::Key_Down:
        return Canvas::ArrowDown;
    default:
        return -1;
    }
}

// Even-odd rule: an edge counts when the point's y lies above its lower end
// and at or below its upper end and the point lies strictly left of it.
bool insidePolygon(const QPointF &p, const QPolygonF &polygon)
{
    bool inside = false;
    const int n = polygon.size();
    for (int i = 0; i < n; ++i) {
        QPointF lower = polygon.at(i);
        QPointF upper = polygon.at((i + 1) % n);
        if (lower.y() > upper.y() || (lower.y() == upper.y() && lower.x() > upper.x()))
            std::swap(lower, upper);
        if (!(lower.y() < p.y() && p.y() <= upper.y()))
            continue;
        const QPointF edge = upper - lower;
        const QPointF toPoint = p - lower;
        if ((edge.x() * toPoint.y() - edge.y() * toPoint.x()) / 2 > 1e-9)
            inside = !inside;
    }
    return inside;
}

} // namespace

void Canvas::setHistoryHold(bool hold)
{
    if (m_project->history)
        m_project->history->setHold(hold);
}

void Canvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (firstPaintPending) {
        fitToView();
        update();
    }
}

void Canvas::enterEvent(QEvent *)
{
    m_mouseInside = true;
    setFocus(Qt::OtherFocusReason);
}

void Canvas::leaveEvent(QEvent *)
{
    m_mouseInside = false;
    setCursorType(0);
}

// --- mouse ---

void Canvas::mousePressEvent(QMouseEvent *event)
{
    // A run of the arrows ends before the mouse starts something else.
    letHeldReleaseGo();
    if (m_project->liveShow || busy)
        return;
    moved = false;
    pressPos = mousePos = eventPosition(event->localPos());
    dragging = !m_project->readOnly;
    // Every drag starts free, with the points under the cursor.
    snapped = false;
    dragLag = QPointF();
    if (!hasControl(event)) {
        bool handled = false;
        emit mousePressEventTopLayer(pressPos, withModifiers(event->buttons(), event->modifiers()), &handled);
        if (handled)
            return;
    }
    // One undo point per gesture: the edits of the drag take none until the
    // release announces them.
    setHistoryHold(true);
    if (event->button() != Qt::LeftButton)
        return;
    pickPoint();
    const bool keep = (event->modifiers() & Qt::ShiftModifier) || selectionLocked;
    if (editSelection.hovered.isEmpty()) {
        if (!keep)
            editSelection.clear();
        update();
        return;
    }
    // A press on a selected point keeps the selection, so that a drag from
    // there moves all of it.
    const ControlPoint *first = editSelection.point(editSelection.hovered.first());
    if (!keep && first && !first->selected)
        editSelection.clear();
    const int current = currentItemIndex();
    if (current >= 0) {
        for (const PointRef &ref : editSelection.hovered) {
            if (ref.item == current) {
                setFocusPoint(ref.item, ref.point);
                emit focusChanged();
                update();
                break;
            }
        }
    }
    if (m_project->editMode == 1)
        focusMaskOutlineAt();
}

// Mask editing: a press near the outline of another slice's mask moves the
// focus to that mask.
void Canvas::focusMaskOutlineAt()
{
    QVector<CanvasItem> &items = editSelection.items;
    if (editSelection.focusedItem == -1) {
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i).points.size() > items.at(i).ownCount) {
                setFocusPoint(i, items.at(i).ownCount);
                emit focusChanged();
                update();
            }
        }
        return;
    }
    const ControlPoint *focus = editSelection.point(PointRef{editSelection.focusedItem, editSelection.focusedPoint});
    const int focusGroup = focus ? focus->group : -2;
    const double tolerance = NearPixels / pixelScale();
    for (int i = 0; i < items.size(); ++i) {
        const auto *slice = qobject_cast<const Area *>(items.at(i).primitive);
        if (!slice)
            continue;
        const QList<MeshData> &outlines = m_project->inputMode ? slice->inContours : slice->outContours;
        for (int j = 0; j < outlines.size(); ++j) {
            const QVector<QPointF> &samples = outlines.at(j).points;
            const bool near = std::any_of(samples.cbegin(), samples.cend(), [&](const QPointF &s) {
                return std::hypot(s.x() - mousePos.x(), s.y() - mousePos.y()) < tolerance;
            });
            if (!near)
                continue;
            const QVector<ControlPoint> &points = items.at(i).points;
            int vertex = -1;
            for (int k = items.at(i).ownCount; k < points.size() && vertex < 0; ++k) {
                if (points.at(k).group == j)
                    vertex = k;
            }
            if (vertex < 0)
                continue;
            if (i != editSelection.focusedItem && focusGroup != j) {
                setFocusPoint(i, vertex);
                emit focusChanged();
                update();
            }
            return;
        }
    }
}

void Canvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_project->liveShow || busy)
        return;
    mousePos = eventPosition(event->localPos());
    const bool control = hasControl(event);
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        QPointF d = mousePos - pressPos;
        if (lockY)
            d.setY(0);
        if (lockX)
            d.setX(0);
        if (!d.isNull() && !control) {
            bool handled = false;
            emit mouseDragEventTopLayer(d, withModifiers(event->buttons(), event->modifiers()), &handled);
            if (handled) {
                update();
                return;
            }
        }
        dragStep(d, control, event->modifiers() & Qt::AltModifier);
        update();
        return;
    }
    setHistoryHold(false);
    if (!control) {
        bool handled = false;
        emit mouseMoveEventTopLayer(mousePos, withModifiers(event->buttons(), event->modifiers()), &handled);
        if (handled) {
            update();
            return;
        }
    }
    setCursorType(9);
    pickPoint();
    if (!editSelection.hovered.isEmpty())
        setCursorType(Qt::PointingHandCursor);
    update();
}

void Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_project->liveShow || busy)
        return;
    if (!dragging) {
        update();
        return;
    }
    dragging = false;
    setHistoryHold(false);
    bool handled = false;
    if (!hasControl(event))
        emit mouseReleaseEventTopLayer(mousePos, withModifiers(event->buttons(), event->modifiers()), &handled);
    if (handled) {
        // The tool's edit of this gesture ends here.
        HistoryStack::demandState();
    } else if (!moved) {
        // A click: it toggles the points under the mouse, or clears the
        // selection on empty canvas.
        if (editSelection.hovered.isEmpty()) {
            clearSelection();
        } else {
            for (const PointRef &ref : editSelection.hovered) {
                if (editSelection.selected.contains(ref))
                    editSelection.selected.removeAll(ref);
                else
                    editSelection.selected.append(ref);
            }
            editSelection.refreshSelectionFlags();
            takeLabelledAsCurrent();
        }
    } else {
        // A primitive dragged by its label is the one worked on, as one
        // clicked there is: the keys and tools that follow, and an undo or
        // redo of the drag, take it as the selection the canvas shows.
        if (labelHovered) {
            for (const PointRef &ref : editSelection.hovered) {
                if (!editSelection.selected.contains(ref))
                    editSelection.selected.append(ref);
            }
            editSelection.refreshSelectionFlags();
        }
        notifyItemsChanged(draggedPoints());
        dirty = true;
        takeLabelledAsCurrent();
    }
    mouseMoveEvent(event);
    update();
}

void Canvas::takeLabelledAsCurrent()
{
    if (!labelHovered)
        return;
    const PointRef ref = editSelection.hovered.value(0, PointRef{-1, 0});
    const ControlPoint *point = editSelection.point(ref);
    // A click that took the primitive out of the selection leaves the
    // current one as it was.
    if (!point || !point->selected)
        return;
    MapPrimitive *primitive = editSelection.items.at(ref.item).primitive;
    if (!primitive || primitive == m_project->currentPrimitive)
        return;
    m_project->currentPrimitive = primitive;
    emit m_project->currentPrimitiveChanged();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_project->liveShow || busy)
        return;
    pressPos = eventPosition(event->localPos());
    if (!hasControl(event)) {
        bool handled = false;
        emit mouseDblPressEventTopLayer(pressPos, withModifiers(event->buttons(), event->modifiers()), &handled);
        if (handled)
            return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    selectByDoubleClick(QPointF(std::floor(event->localPos().x() + 0.5), std::floor(event->localPos().y() + 0.5)));
}

// The first primitive in draw order whose label disc (labels shown) or
// else whose own outline holds the position becomes current.
bool Canvas::selectByDoubleClick(const QPointF &widgetPosition)
{
    const auto eligible = [this](const CanvasItem &item) { return !m_project->inputMode || item.shownForCurrent; };
    const auto select = [this](const CanvasItem &item) {
        emit areaSelect(item.primitive->id());
        return true;
    };
    if (m_project->showLabels) {
        for (const CanvasItem &item : qAsConst(editSelection.items)) {
            const QPointF d = widgetPosition - item.centre;
            if (eligible(item) && std::hypot(d.x(), d.y()) <= item.handleRadius)
                return select(item);
        }
    }
    for (const CanvasItem &item : qAsConst(editSelection.items)) {
        if (!eligible(item))
            continue;
        QPolygonF own;
        for (int k = 0; k < item.ownCount && k < item.points.size(); ++k)
            own << item.points.at(k).position;
        if (own.size() >= 3 && insidePolygon(pressPos, own))
            return select(item);
    }
    return false;
}

void Canvas::wheelEvent(QWheelEvent *event)
{
    if (m_project->liveShow)
        return;
    const int delta = event->angleDelta().y();
    bool handled = false;
    emit mouseWheelEventTopLayer(delta, withModifiers(event->buttons(), event->modifiers()), &handled);
    if (handled) {
        update();
        return;
    }
    mousePos = eventPosition(event->position());
    zoomAt(delta / 120.0, true);
}

// --- keys ---

namespace {

// The event as the auto-repeat it is.
QKeyEvent repeatOf(const QKeyEvent &event)
{
    QKeyEvent repeat(event.type(), event.key(), event.modifiers(), event.nativeScanCode(), event.nativeVirtualKey(),
                     event.nativeModifiers(), event.text(), true, event.count());
    repeat.setTimestamp(event.timestamp());
    return repeat;
}

} // namespace

void Canvas::keyPressEvent(QKeyEvent *event)
{
    if (heldRelease) {
        // A press of the held key at the release's own instant (a real
        // one: 0 is no time) is the key's auto-repeat: the run goes on.
        if (event->key() == heldRelease->key() && event->timestamp() != 0
            && event->timestamp() == heldRelease->timestamp()) {
            const std::unique_ptr<QKeyEvent> held = std::move(heldRelease);
            heldReleaseTimer.stop();
            QKeyEvent release = repeatOf(*held);
            releaseKey(&release);
            QKeyEvent press = repeatOf(*event);
            pressKey(&press);
            event->setAccepted(press.isAccepted());
            return;
        }
        // A new press: the run ended with the held release, and its undo
        // step, asked for on a queued call, is taken before this key acts.
        letHeldReleaseGo();
        QCoreApplication::sendPostedEvents(m_project, QEvent::MetaCall);
    }
    pressKey(event);
}

void Canvas::letHeldReleaseGo()
{
    heldReleaseTimer.stop();
    if (const std::unique_ptr<QKeyEvent> held = std::move(heldRelease))
        releaseKey(held.get());
}

void Canvas::pressKey(QKeyEvent *event)
{
    followArrowRun(event, true);
    if (m_project->liveShow) {
        event->ignore();
        return;
    }
    bool handled = false;
    emit keyPressEventTopLayer(event, &handled);
    const bool newNudge = !anyArrowHeld();
    if (handled) {
        update();
        return;
    }
    if (!handleKey(event)) {
        event->ignore();
        return;
    }
    const int key = event->key();
    const bool arrow = arrowOf(key) >= 0;
    if (arrow && editSelection.focusedItem != -1)
        nudge(newNudge, event->modifiers() & Qt::ShiftModifier, hasControl(event));
    if ((arrow && hasControl(event)) || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        if (m_project->currentPrimitive)
            m_project->currentPrimitive->invalidate();
        if (!busy)
            dirty = true;
        update();
        pickPoint();
    }
    update();
}

void Canvas::scaleCurrentByPage(bool larger)
{
    if (m_project->liveShow)
        return;
    // Six decimals: one Page Up and one Page Down leave the primitive
    // 1.0000001 times its size.
    scaleCurrentArea(larger ? 0.1 : -0.090909);
    if (m_project->currentPrimitive)
        m_project->currentPrimitive->invalidate();
}

bool Canvas::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    if (const int arrow = arrowOf(key); arrow >= 0) {
        if (!hasControl(event)) {
            arrowHeld[arrow] = true;
            return true;
        }
        // Ctrl with an arrow pans the view by 4 pixels.
        offsetX += key == Qt::Key_Left ? 4 : key == Qt::Key_Right ? -4 : 0;
        offsetY += key == Qt::Key_Up ? 4 : key == Qt::Key_Down ? -4 : 0;
        m_fitted = false;
        afterViewChange();
        return true;
    }
    switch (key) {
    case Qt::Key_Control:
        hoverAtMouse(event->modifiers());
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        scaleCurrentByPage(key == Qt::Key_PageUp);
        return true;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        zoomAt(1, true);
        return true;
    case Qt::Key_Minus:
        zoomAt(-1, true);
        return true;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        stepFocusPoint(-1);
        return true;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        stepFocusPoint(1);
        return true;
    case Qt::Key_Space:
        if (!selectionLocked)
            editSelection.toggleFocused();
        return true;
    case Qt::Key_Escape:
        editSelection.clear();
        return true;
    case Qt::Key_X:
        lockY = true;
        return true;
    case Qt::Key_Y:
        lockX = true;
        return true;
    default:
        break;
    }
    if (event->matches(QKeySequence::ZoomIn)) {
        zoomAt(1, true);
        return true;
    }
    if (event->matches(QKeySequence::ZoomOut)) {
        zoomAt(-1, true);
        return true;
    }
    return false;
}

// One arrow step more for the held arrows: the points move by the whole
// offset of the nudge so far, so a held arrow moves them one step, then
// two, then three ...
void Canvas::nudge(bool newNudge, bool shift, bool currentOnly)
{
    if (newNudge) {
        nudgeOffset = QPointF();
        // A run goes on from the corners as the last one left them stored,
        // whether or not a paint has rebuilt the handles since.
        if (dirty && !busy)
            updateItems(m_project->inputMode);
    }
    const double step = (shift ? 8.0 : 1.0) / pixelScale();
    if (arrowHeld[ArrowLeft])
        nudgeOffset.rx() -= step;
    if (arrowHeld[ArrowRight])
        nudgeOffset.rx() += step;
    if (arrowHeld[ArrowUp])
        nudgeOffset.ry() += step;
    if (arrowHeld[ArrowDown])
        nudgeOffset.ry() -= step;
    if (editSelection.selected.isEmpty())
        editSelection.selectFocused();
    applyPointOffset(editSelection.selected, nudgeOffset, currentOnly);
}

void Canvas::stepFocusPoint(int step)
{
    if (editSelection.focusedItem < 0 || editSelection.focusedItem >= editSelection.items.size())
        return;
    const CanvasItem &item = editSelection.items.at(editSelection.focusedItem);
    const int count = std::min(item.ownCount, int(item.points.size()));
    if (count <= 0)
        return;
    int point = editSelection.focusedPoint + step;
    if (point < 0)
        point = count - 1;
    else if (point >= count)
        point = 0;
    setFocusPoint(editSelection.focusedItem, point);
    editSelection.hovered.clear();
    editSelection.refreshHoverFlags();
}

// Hover and cursor follow the Ctrl key at once, without a mouse move.
void Canvas::hoverAtMouse(Qt::KeyboardModifiers modifiers)
{
    const QPointF at = toWidget(mousePos);
    QMouseEvent move(QEvent::MouseMove, at, mapToGlobal(at.toPoint()), Qt::NoButton, Qt::NoButton, modifiers);
    mouseMoveEvent(&move);
}

// Whatever an arrow key moves (points, a mask of a tool), one run of the
// keys is one undo step: from the first arrow going down to the last one
// coming up, auto-repeats included, however fast the next run follows.
void Canvas::followArrowRun(const QKeyEvent *event, bool press)
{
    const int arrow = arrowOf(event->key());
    if (arrow < 0 || event->isAutoRepeat())
        return;
    const auto anyDown = [this] { return std::any_of(std::begin(arrowRun), std::end(arrowRun), [](bool down) { return down; }); };
    if (press) {
        // The history takes nothing while the run lasts, however long a
        // key is held (a change noted meanwhile waits for its end too).
        if (!anyDown())
            setHistoryHold(true);
        arrowRun[arrow] = true;
        return;
    }
    if (!arrowRun[arrow])
        return;
    arrowRun[arrow] = false;
    if (!anyDown()) {
        setHistoryHold(false);
        HistoryStack::demandStep();
    }
}

void Canvas::keyReleaseEvent(QKeyEvent *event)
{
    letHeldReleaseGo();
    // The release that may end a run of an arrow waits for the press that
    // would make it half of a repeat. Only events of a real time can be
    // told apart so.
    const int arrow = arrowOf(event->key());
    if (arrow >= 0 && arrowRun[arrow] && !event->isAutoRepeat() && event->timestamp() != 0) {
        heldRelease = std::make_unique<QKeyEvent>(*event);
        heldReleaseTimer.start();
        return;
    }
    releaseKey(event);
}

void Canvas::releaseKey(QKeyEvent *event)
{
    followArrowRun(event, false);
    if (m_project->liveShow) {
        event->ignore();
        return;
    }
    bool handled = false;
    emit keyReleaseEventTopLayer(event, &handled);
    if (handled) {
        update();
        return;
    }
    const int key = event->key();
    if (const int arrow = arrowOf(key); arrow >= 0) {
        // Held keys repeat as release and press pairs: the nudge goes on.
        if (!event->isAutoRepeat() && arrowHeld[arrow]) {
            arrowHeld[arrow] = false;
            if (!anyArrowHeld())
                endNudge();
        }
    } else if (key == Qt::Key_Control) {
        hoverAtMouse(event->modifiers());
    } else if (key == Qt::Key_X) {
        lockY = false;
    } else if (key == Qt::Key_Y) {
        lockX = false;
    } else {
        event->ignore();
        return;
    }
    update();
}

void Canvas::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    letHeldReleaseGo();
    // The releases of keys held now go elsewhere: the nudge and the axis
    // locks end here, or the next arrow would go on from this nudge.
    const bool nudging = anyArrowHeld();
    std::fill(std::begin(arrowHeld), std::end(arrowHeld), false);
    if (std::any_of(std::begin(arrowRun), std::end(arrowRun), [](bool down) { return down; })) {
        std::fill(std::begin(arrowRun), std::end(arrowRun), false);
        setHistoryHold(false);
        HistoryStack::demandStep();
    }
    lockX = lockY = false;
    if (nudging)
        endNudge();
}

bool Canvas::anyArrowHeld() const
{
    return std::any_of(std::begin(arrowHeld), std::end(arrowHeld), [](bool held) { return held; });
}

// The last held arrow went up: the nudge's change is announced once. The
// announcement may clamp corners back into the frame, so the handles are
// built again from the stored corners, as after a drag.
void Canvas::endNudge()
{
    notifyItemsChanged(editSelection.selected);
    nudgeOffset = QPointF();
    dirty = true;
}

// --- files dragged onto the canvas ---

void Canvas::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return;
    const QString suffix = QFileInfo(data->urls().first().toLocalFile()).suffix().toLower();
    if (DropSuffixes.contains(suffix))
        event->acceptProposedAction();
}

void Canvas::dragMoveEvent(QDragMoveEvent *)
{
    // The decision of the drag's entry stands.
}

void Canvas::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return;
    qDebug() << "drop data:" << data->urls();
    const QString path = QFileInfo(data->urls().first().toLocalFile()).absoluteFilePath();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (ImageSuffixes.contains(suffix)) {
        addImageSource(path, m_work, false);
    } else if (suffix == QLatin1String("orb")) {
        // After the drop has ended: the open asks whether to save the
        // project it replaces.
        if (m_work->mainWindow)
            QMetaObject::invokeMethod(m_work->mainWindow, "openProjectFile", Qt::QueuedConnection, Q_ARG(QString, path));
    } else {
        qDebug() << "No source for the dropped file" << path;
    }
    event->acceptProposedAction();
}
