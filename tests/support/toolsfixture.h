#pragma once

#include "sourcesfixture.h"

#include "primitives/vectorfigure.h"

#include <QByteArray>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

class Canvas;
class MapPrimitive;
class ParametersView;
class QHBoxLayout;
class ToolsController;
class ToolsPanelWidget;

namespace orbeltest {

// The canvas with the editing tools around it, wired as the main window
// wires them (tools panel, tool options row, the three parameter views),
// without the rest of the window. The canvas is fitted into 600 x 500
// pixels; no tool is current until selectDefaultTool.
class ToolsFixture : public SourcesFixture
{
public:
    ToolsFixture();
    ~ToolsFixture();

    // A slice with those output corners; current when asked (adding makes a
    // slice current, the one asked for stays current).
    MapPrimitive *addSlice(const QString &name, const QPolygonF &corners, bool current = false);
    // The default tool made current, its queued button toggles delivered.
    void selectDefaultTool();
    // Pushes the tool's button on the page shown; waits for the toggles.
    bool chooseTool(const QString &id);
    // Builds the canvas items for the side shown.
    void rebuildItems();
    // Widget pixel of a canvas point.
    QPoint at(const QPointF &canvasPoint) const;

    QWidget window;
    Canvas *canvas = nullptr;
    ToolsPanelWidget *panel = nullptr;
    QHBoxLayout *optionsLayout = nullptr;
    ParametersView *toolView = nullptr;
    ParametersView *inputView = nullptr;
    ParametersView *outputView = nullptr;
    ToolsController *tools = nullptr;

private:
    MapPrimitive *m_current = nullptr;
};

// Whether two points agree within the tolerance in each coordinate (by
// default what corners stored in single precision keep), and both as a text
// for a failure message.
bool closeTo(const QPointF &a, const QPointF &b, double tolerance = 1e-6);
QByteArray pointsText(const QPointF &got, const QPointF &expected);

// A vector mask through the points (a slice's (u, v) space), straight or
// with its bezier handles 0.05 to the left and right of each point.
VectorFigure maskThrough(const QList<QPointF> &points, bool bezier = false);

// A square of side size with its left bottom corner at (x, y), corners in
// slice order (left top, right top, right bottom, left bottom).
QPolygonF square(double x, double y, double size);

// The box of canvas points in the canvas's widget pixels, whether two boxes
// agree to a pixel and a half on every side (a tool's frame drawn around
// points), and a box as a text for a failure message.
QRectF widgetBox(const Canvas *canvas, const QVector<QPointF> &points);
bool sameBox(const QRectF &a, const QRectF &b);
QString boxText(const QRectF &r);

} // namespace orbeltest
