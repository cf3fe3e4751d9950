/*
 * Sets up a canvas with one square slice in mask-editing mode and the chosen tool, and gives tests
 * mouse actions and coordinates in the slice's own UV space. atUV maps slice coordinates to canvas
 * positions through the slice's output polygon. undoPoints counts the history's requests for a new
 * undo state from the moment the tool is chosen.
 */
#include "maskfixture.h"

#include "widgetevents.h"

#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "tools/basetool.h"
#include "tools/toolscontroller.h"

#include <QCoreApplication>

namespace orbeltest {

MaskFixture::MaskFixture(const QString &toolId)
{
    project.showLabels = false;
    slice = static_cast<Area *>(addSlice(QStringLiteral("a"), square(0.2, 0.2, 0.6), true));
    rebuildItems();
    selectDefaultTool();
    // Mask editing, as the panel's switch chooses it.
    panel->modeToggle(false);
    // Lets the work queued by the mode switch run before the tool is chosen.
    QCoreApplication::processEvents();
    started = chooseTool(toolId);
    // Created after the setup, so the spy counts only the states that the test's own actions ask
    // for.
    undoPoints = std::make_unique<QSignalSpy>(project.history, &HistoryStack::addStateDemand);
}

QPointF MaskFixture::absolute(const Area *slice, const QPointF &uv)
{
    return slice->fromAreaCoords(uv, slice->outputPolygon());
}

QPoint MaskFixture::atUV(const QPointF &uv) const
{
    return at(absolute(slice, uv));
}

void MaskFixture::setFigures(const QList<VectorFigure> &figures)
{
    slice->outFigures = figures;
    // Invalidated and the items rebuilt, so the canvas shows the new figures.
    slice->invalidate();
    rebuildItems();
}

void MaskFixture::move(const QPoint &p, Qt::KeyboardModifiers modifiers)
{
    sendMouse(canvas, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, modifiers);
}

void MaskFixture::click(const QPoint &p, Qt::KeyboardModifiers modifiers)
{
    // The tool sees the pointer arrive before the press, as it would with a real mouse.
    move(p, modifiers);
    sendMouse(canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, modifiers);
    sendMouse(canvas, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
}

const ControlPoint *MaskFixture::focused() const
{
    const CanvasSelection &s = canvas->editSelection;
    // The control point that the canvas's edit selection has focus on, looked up by focused item
    // and point.
    return s.point(PointRef{s.focusedItem, s.focusedPoint});
}

} // namespace orbeltest
