/*
 * Builds the editing tools around a canvas inside a plain window and gives tests helpers to add
 * slices, switch tools through their buttons and map canvas points to widget pixels. The project
 * and the tools panel are kept in step through signals in both directions: the panel's mode
 * signals set the project's modes, and the project's mode signals make the panel follow.
 * ToolsController receives the panel, the options row and the three parameter views, and is
 * reachable through context.tools, before it creates the tools. Free functions compare points and
 * boxes within tolerances, format them for failure messages, and build masks and squares.
 */
#include "toolsfixture.h"

#include "GUI/buttonwidget.h"
#include "GUI/parametersview.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "primitives/area.h"
#include "tools/basetool.h"
#include "tools/toolscontroller.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace orbeltest {

ToolsFixture::ToolsFixture()
{
    auto *layout = new QVBoxLayout(&window);
    canvas = new Canvas(&context, &window);
    panel = new ToolsPanelWidget(project.inputMode, project.editMode);
    QObject::connect(panel, &ToolsPanelWidget::inputModeChanged, &project, &Project::setInputMode);
    QObject::connect(panel, &ToolsPanelWidget::editModeChanged, &project, [this](bool sliceEditing) {
        // The panel's bool maps to the project's int: slice editing is 0, otherwise 1. The project
        // signals only on a real change, so the panel's follow slot answering back does not loop.
        const int mode = sliceEditing ? 0 : 1;
        if (project.editMode != mode) {
            project.editMode = mode;
            emit project.editModeChanged(sliceEditing);
        }
    });
    QObject::connect(&project, &Project::inputModeChanged, panel, &ToolsPanelWidget::followInputMode);
    QObject::connect(&project, &Project::editModeChanged, panel, &ToolsPanelWidget::followEditMode);
    optionsLayout = new QHBoxLayout;
    toolView = new ParametersView(&window);
    inputView = new ParametersView(&window);
    outputView = new ParametersView(&window);
    tools = new ToolsController(&context, panel, optionsLayout, toolView, inputView, outputView);
    context.tools = tools;
    tools->createTools();
    layout->addWidget(panel);
    layout->addLayout(optionsLayout);
    // The canvas is sized first, so fitToView fits the project into 600 x 500 pixels.
    canvas->resize(600, 500);
    canvas->fitToView();
}

ToolsFixture::~ToolsFixture()
{
    project.clear();
}

MapPrimitive *ToolsFixture::addSlice(const QString &name, const QPolygonF &corners, bool current)
{
    MapPrimitive *slice = project.createArea();
    slice->name = name;
    slice->setOutputCornerValues(corners);
    project.addPrimitive(slice);
    // m_current keeps the slice that was asked for current. For example, addSlice("a", ..., true)
    // followed by addSlice("b") sets currentPrimitive to a again and re-emits the signal. When no
    // slice has been asked for, nothing is set here.
    if (current)
        m_current = slice;
    if (m_current) {
        project.currentPrimitive = m_current;
        emit project.currentPrimitiveChanged();
    }
    return slice;
}

void ToolsFixture::selectDefaultTool()
{
    tools->selectDefaultTool();
    // Processing events delivers the queued button toggles, so the default tool is active on
    // return.
    QCoreApplication::processEvents();
}

bool ToolsFixture::chooseTool(const QString &id)
{
    BaseTool *tool = tools->tool(id);
    // The button is looked up in the group for the current input and edit modes. A tool with no
    // button on that page, or an unknown id, returns false.
    const int group = ToolsController::groupFor(project.inputMode, project.editMode);
    ButtonWidget *button = tool ? tools->button(tool, group) : nullptr;
    if (!button)
        return false;
    // The buttons reach the tools queued: the old tool goes, then the new one
    // comes.
    button->click();
    QCoreApplication::processEvents();
    // True only when the controller has made this tool active and the tool itself reports active.
    return tools->activeTool() == tool && tool->isActive();
}

void ToolsFixture::rebuildItems()
{
    canvas->updateItems(project.inputMode);
}

QPoint ToolsFixture::at(const QPointF &canvasPoint) const
{
    // Rounded to the nearest widget pixel.
    return canvas->toWidget(canvasPoint).toPoint();
}

bool closeTo(const QPointF &a, const QPointF &b, double tolerance)
{
    // Each coordinate is checked on its own, against a square rather than a circle, with strict
    // less-than. With tolerance 1e-6, (0, 0) against (5e-7, 9e-7) passes, while a difference of
    // exactly 1e-6 fails.
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

QByteArray pointsText(const QPointF &got, const QPointF &expected)
{
    // Seven fixed decimals, so differences near the default 1e-6 tolerance show in the message.
    return QStringLiteral("got (%1, %2), expected (%3, %4)")
        .arg(got.x(), 0, 'f', 7)
        .arg(got.y(), 0, 'f', 7)
        .arg(expected.x(), 0, 'f', 7)
        .arg(expected.y(), 0, 'f', 7)
        .toUtf8();
}

VectorFigure maskThrough(const QList<QPointF> &points, bool bezier)
{
    VectorFigure figure;
    for (const QPointF &p : points) {
        PathPoint point;
        point.x = p.x();
        point.y = p.y();
        // The handles sit 0.05 left and right at the point's own y, so the curve runs horizontally
        // through each point. Each point goes both into the path and, through append, into the
        // figure itself.
        if (bezier) {
            point.type = PathPoint::Bezier;
            point.inX = p.x() - 0.05;
            point.inY = p.y();
            point.outX = p.x() + 0.05;
            point.outY = p.y();
        }
        figure.path.append(point);
        figure.append(p);
    }
    return figure;
}

QPolygonF square(double x, double y, double size)
{
    // For example, square(0, 0, 1) gives (0, 1), (1, 1), (1, 0), (0, 0).
    return QPolygonF({QPointF(x, y + size), QPointF(x + size, y + size), QPointF(x + size, y), QPointF(x, y)});
}

QRectF widgetBox(const Canvas *canvas, const QVector<QPointF> &points)
{
    QPolygonF widget;
    for (const QPointF &p : points)
        widget << canvas->toWidget(p);
    // The bounding box of the mapped points, so a rotated or flipped mapping still gives an
    // axis-aligned box.
    return widget.boundingRect();
}

bool sameBox(const QRectF &a, const QRectF &b)
{
    // Every edge must differ by strictly less than 1.5 pixels.
    constexpr double Pixel = 1.5;
    return std::abs(a.left() - b.left()) < Pixel && std::abs(a.top() - b.top()) < Pixel
        && std::abs(a.right() - b.right()) < Pixel && std::abs(a.bottom() - b.bottom()) < Pixel;
}

QString boxText(const QRectF &r)
{
    // Default number formatting: up to six significant digits, with no fixed decimals.
    return QStringLiteral("(%1, %2)-(%3, %4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

} // namespace orbeltest
