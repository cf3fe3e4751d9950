#pragma once

#include "tools/itoolagent.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QVector>

class Area;
class Canvas;
class Project;
class SliceCut;
class ToolsController;

// The Split tool's agent: a press starts the cut line, the drag moves its
// end with the pointer and the release cuts along it. It takes every press
// and release while its tool is current, so the canvas neither picks nor
// moves points meanwhile.
//
// A slice is cut on the side the canvas shows; the other side is cut at the
// same fractions of the same edges, whatever its shape, so both sides of
// every new slice describe the same share. A slice is left whole when the
// line does not cross its outline exactly twice, when a processor of its
// chain is at work (the first such slice of a run brings a warning), when
// it takes its input as a rectangle (a warning once per cut) and when a
// share would have no area.
class SplitAgent : public IToolAgent
{
public:
    explicit SplitAgent(ToolsController *controller);
    ~SplitAgent() override;

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    // Cuts along the line from start to end: the slices in slice editing,
    // the current slice's masks in mask editing.
    void cut();
    void splitSlices();
    void trySplitSlice(Area *slice);
    // Cuts slice along line (canvas coordinates) on the given side and the
    // other side with it; the new slices go to the new-pieces list. Whether
    // the slice was cut.
    bool splitSlice(Area *slice, const QLineF &line, bool inputSide);
    void warnProcessors(Area *slice);
    void splitCurrentMasks();

    // The processor warning is shown once a run: from the tool's start on.
    static void resetProcessorWarning();

    bool isDragging() const { return m_dragging; }
    QLineF line() const { return QLineF(m_start, m_end); }
    const QList<Area *> &newPieces() const { return m_newPieces; }

private:
    Canvas *canvas() const;
    Project *project() const;
    QList<Area *> slicesUnderLine() const;
    // One side of a cut: the line that cuts its masks and the shares'
    // outlines, canvas coordinates.
    struct SideCut
    {
        QLineF line;
        QVector<QPolygonF> outlines;
    };
    void applyCut(Area *slice, const SliceCut &cut, const SideCut &cutSide, const SideCut &otherSide,
                  bool inputSide);

    ToolsController *m_controller;
    bool m_dragging = false;
    QPointF m_start;
    QPointF m_end;
    bool m_rectangleWarningShown = false;
    QList<Area *> m_newPieces;
};
