#pragma once

#include "toolsfixture.h"

#include <QList>
#include <QPoint>
#include <QSignalSpy>

#include <memory>

class Area;
struct ControlPoint;

namespace orbeltest {

// The tools around the canvas in mask editing: a slice over [0.2, 0.8]
// squared, current, and the mask tool of the id made current. Its undo
// points are counted as they are asked for.
class MaskFixture : public ToolsFixture
{
public:
    explicit MaskFixture(const QString &toolId);

    // The canvas point of a point of a slice's (u, v) space, output side.
    static QPointF absolute(const Area *slice, const QPointF &uv);
    QPoint atUV(const QPointF &uv) const;
    // The slice's output masks, its outlines and the canvas items rebuilt.
    void setFigures(const QList<VectorFigure> &figures);

    void move(const QPoint &p, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void click(const QPoint &p, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The canvas's focused point; null when none.
    const ControlPoint *focused() const;

    Area *slice = nullptr;
    bool started = false;
    std::unique_ptr<QSignalSpy> undoPoints;
};

} // namespace orbeltest
