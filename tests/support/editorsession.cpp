/*
 * Drives a started editor as a user would, through QTest events on widgets and through the real
 * pointer. It reads back what the canvas shows on screen. The constructor waits for start-up, then
 * gives the history a clock that advances clockMs by a second on each reading. at and the canvas's
 * own mappings convert between canvas space and widget pixels.
 */
#include "editorsession.h"

#include "movieclips.h"
#include "widgetevents.h"
#include "xinput.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "project.h"
#include "tools/basetool.h"
#include "tools/toolscontroller.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace orbeltest {

EditorSession::EditorSession()
{
    // The Select tool comes with the new project, through its button.
    started = waitStarted() && QTest::qWaitFor([this] { return tools()->activeTool(); }, 20000);
    // The start's own snapshots settle first, on the real clock.
    started = started && QTest::qWaitFor([this] { return !project()->history->hasPending(); }, 20000);
    project()->history->setClock([this] { return clockMs += 1000; });
    slice = qobject_cast<Area *>(project()->slices(true).value(0));
    project()->showLabels = false;
    canvas()->updateItems(false);
}

ToolsController *EditorSession::tools() const
{
    return toolsOf(&context);
}

QPoint EditorSession::at(const QPointF &p) const
{
    return canvas()->toWidget(p).toPoint();
}

QPointF EditorSession::corner(MapPrimitive *primitive, int i) const
{
    return primitive->outputPolygon().at(i);
}

QPointF EditorSession::followed(const QPointF &from, const QPoint &offset) const
{
    const QPoint start = at(from);
    // Adds to from the canvas-space difference between the widget point and that point moved by
    // offset. At 2 widget pixels per canvas unit, an offset of (10, 0) moves from by (5, 0).
    return from + canvas()->toCanvas(start + offset) - canvas()->toCanvas(start);
}

bool EditorSession::clickTool(const QString &id)
{
    BaseTool *tool = tools()->tool(id);
    const Project *project = this->project();
    // Looks only in the button group for the project's current input mode and edit mode.
    ButtonWidget *button = tools()->button(tool, ToolsController::groupFor(project->inputMode, project->editMode));
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor([&] { return tools()->activeTool() == tool; }, 20000);
}

void EditorSession::drag(const QPoint &from, const QList<QPoint> &steps, Qt::KeyboardModifiers modifiers)
{
    QList<QPoint> points = {from};
    for (const QPoint &step : steps)
        points << from + step;
    gesture(canvas(), points, modifiers);
}

bool EditorSession::handDrag(const QPoint &from, const QPoint &by)
{
    constexpr int WaitMs = 30000;
    Canvas *canvas = this->canvas();
    // Moving a pixel to the side first means the second move always changes the position, even
    // when the pointer already stood at from.
    if (!pointerTo(canvas, from + QPoint(1, 0)) || !pointerTo(canvas, from))
        return false;
    if (!xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    QSignalSpy painted(canvas, &Canvas::endPaint);
    for (int step = 1; step <= 6; ++step) {
        painted.clear();
        // Step six lands exactly on from + by, since by * 6 / 6 is by. A paint that arrived while
        // the pointer moved counts; otherwise the step waits for one.
        if (!pointerTo(canvas, from + by * step / 6) || !(painted.count() > 0 || painted.wait(WaitMs)))
            return false;
    }
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")})
        && QTest::qWaitFor([this] { return !project()->history->isHeld(); }, WaitMs);
}

namespace {

bool paintedAFew(EditorWindow &editor)
{
    QSignalSpy painted(editor.canvas(), &Canvas::endPaint);
    for (int i = 0; i < 3; ++i) {
        editor.canvas()->update();
        if (!painted.wait(20000))
            return false;
    }
    QCoreApplication::processEvents();
    return true;
}

} // namespace

QImage EditorSession::shownCanvas()
{
    if (!paintedAFew(*this))
        return {};
    const Canvas *view = canvas();
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    return view->screen()->grabWindow(0, origin.x(), origin.y(), view->width(), view->height()).toImage();
}

int EditorSession::counterFrame(const QRectF &area)
{
    const QImage screen = shownCanvas();
    if (screen.isNull())
        return -1;
    int frame = 0;
    for (int bit = 0; bit < MovieClips::CounterBits; ++bit) {
        // Samples the centre of each of CounterBits equal cells across the middle row of area,
        // with the lowest bit at the left. Were CounterBits 4 and area 0 to 40 wide, the bits
        // would be read at x 5, 15, 25 and 35.
        const QPoint pixel =
            at(QPointF(area.left() + area.width() * (bit + 0.5) / MovieClips::CounterBits, area.center().y()));
        if (!screen.rect().contains(pixel))
            return -1;
        // Grey 128 and above reads as a set bit; anything darker reads as clear.
        if (qGray(screen.pixel(pixel)) >= 128)
            frame |= 1 << bit;
    }
    return frame;
}

bool shootWindow(EditorWindow &editor, const QString &file)
{
    return paintedAFew(editor) && editor.window->screen()->grabWindow(editor.window->winId()).save(file);
}

} // namespace orbeltest
