#pragma once

#include "tools/blendhandle.h"
#include "tools/itoolagent.h"

#include <QList>
#include <QPointF>

class Area;
class BlendTool;
class Canvas;
class Project;
class ToolsController;

// The Blend tool's agent: a handle for each edge of the current slice,
// where that edge's fade ends in the middle of the edge, on the side shown;
// dragging it sets the width whose fade ends under the pointer (shared, with
// both edges overlapping, for a linked edge). In input mode it also shows
// the blend zones of every slice on the current slice's source.
class BlendAgent : public IToolAgent
{
public:
    enum DragMode { NoHandle = 0, Unlinked = 1, Linked = 2 };

    BlendAgent(ToolsController *controller, BlendTool *tool);
    ~BlendAgent() override;

    void paintTopLayer(QPainter *painter) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    void buildHandles();
    // Links the handle to the first slice, in draw order, whose input
    // contour passes within tolerance (canvas units) of the midpoint of the
    // handle's edge on the input side.
    void findNeighbour(BlendHandle &handle, double tolerance);

    const QList<BlendHandle> &handles() const { return m_handles; }
    int hoveredHandle() const { return m_hovered; }
    int dragMode() const { return m_dragMode; }

private:
    Canvas *canvas() const;
    Project *project() const;
    // The slice of that id while it is still in the project: an undo or a
    // load between the hover and the press replaces every slice.
    Area *liveSlice(int id) const;
    void setWidthTowards(const QPointF &point);
    void setWidth(double width);
    void drawZones(QPainter *painter, Area *current);
    void drawHandle(QPainter *painter, int index);

    ToolsController *m_controller;
    BlendTool *m_tool;
    int m_dragMode = NoHandle;
    int m_sliceId = -1;
    int m_neighbourId = -1;
    int m_edge = 0;
    int m_neighbourEdge = -1;
    QPointF m_pressPosition;
    // From the pointer to the middle of the hovered handle, canvas units:
    // the handle keeps that offset while dragged.
    QPointF m_grabbed;
    QList<BlendHandle> m_handles;
    int m_hovered = -1;
};
