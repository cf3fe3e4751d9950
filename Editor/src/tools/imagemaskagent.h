#pragma once

#include "tools/itoolagent.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QTransform>

class Canvas;
class ImageMaskTool;
class MapPrimitive;
class MaskBase;
class Project;
class ToolsController;
class WorkContext;

// The outline and handles of one bitmap mask, in normalised coordinates.
// The mask is named by its primitive's id and its place in the primitive's
// mask list and looked up when used.
struct MaskHandleSet
{
    enum Part { Body = 0, Corner = 1, Horizontal = 2, Vertical = 3, Rotation = 4 };

    int primitive = -1;
    int maskIndex = -1;
    QPointF centre;
    QPointF cornerHandle;
    QPointF horizontalHandle;
    QPointF verticalHandle;
    QPointF rotationHandle;
    // The unit square's corners (0, 1), (1, 1), (1, 0), (0, 0) placed.
    QPointF outline[4];
    QTransform pressTransform;
    double pressMoveX = 0;
    double pressMoveY = 0;
    double pressScaleX = 0;
    double pressScaleY = 0;
    double pressRotate = 0;

    // The handle point of part 1 to 4.
    QPointF handle(int part) const;
};

// The Bitmap tool's work on the canvas: one handle set per mask of the side
// the project shows (of the current primitive alone under solo edit), the
// outlines with their handles drawn over the canvas, the mask or handle
// under the pointer, and drags and arrow keys that move, scale and turn a
// mask. Every drag step starts again from the values at the press.
class ImageMaskAgent : public IToolAgent
{
public:
    ImageMaskAgent(ToolsController *controller, WorkContext *context, ImageMaskTool *tool);
    ~ImageMaskAgent() override;

    void paintTopLayer(QPainter *painter) override;
    void keyPress(QKeyEvent *event, bool *handled) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    // The sets anew; the current index and the hover stay.
    void rebuildHandleSets();
    void updateHandleGeometry();

    const QList<MaskHandleSet> &handles() const { return m_handles; }
    // The mask of a set and the primitive that holds it; null when gone.
    MaskBase *maskOf(const MaskHandleSet &set, MapPrimitive **owner = nullptr) const;
    // The current set's mask; null when the index names no set.
    MaskBase *currentMask(MapPrimitive **owner = nullptr) const;
    const MaskHandleSet *currentSet() const;

    int currentIndex = -1;
    bool hovered = false;
    int hoveredIndex = -1;
    int hoveredPart = 0;

private:
    Canvas *canvas() const;
    Project *project() const;
    void addHandleSets(MapPrimitive *primitive);
    void watch(MaskBase *mask);
    void refreshMask(MaskBase *mask);
    void dragScale(const MaskHandleSet &set, MaskBase *mask, const QPointF &displacement);
    void placementChanged(MaskBase *mask, MapPrimitive *owner);

    ToolsController *m_controller;
    WorkContext *m_context;
    ImageMaskTool *m_tool;
    QPointF m_pressPos;
    QList<MaskHandleSet> m_handles;
    // Receives the masks' change signals for the agent (which is no
    // QObject); the masks it listens to, each once.
    QObject m_listener;
    QSet<const MaskBase *> m_watched;
};
