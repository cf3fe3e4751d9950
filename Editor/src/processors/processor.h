#pragma once

#include "primitives/meshgrid.h"
#include "processors/controlitem.h"

#include <QList>
#include <QObject>
#include <QString>

class MapPrimitive;
class Parameter;

// Reshapes the point grid of a primitive: perspective correction, spline
// edges, a warp grid, edge blending. A primitive's chain (Computer) runs its
// processors in ascending order.
class Processor : public QObject
{
    Q_OBJECT

public:
    Processor(const QString &name, const QString &typeId, int order);
    ~Processor() override;

    virtual bool isBypassed() const;
    virtual void setPrimitive(MapPrimitive *primitive);
    // (-1, -1) asks for every handle; other selections are the processor's own.
    virtual QList<ControlItem> controlItems(int corner, int sub);
    virtual void moveControlItem(const ControlItem &item, double x, double y);
    virtual void editControlItem(quintptr a, quintptr b, quintptr c, quintptr d);
    // Recompute the processor's own data from its primitive and parameters;
    // runs before the grid is built.
    virtual void update() = 0;
    // Runs after the grid is built and processed, while the primitive is visible.
    virtual void afterUpdate() = 0;
    // Reshape the primitive's grid in place.
    virtual void apply(GridPoints &grid) = 0;
    // A new processor of the same class with the same order, type id, bypass
    // state and parameter values, bound to no primitive.
    virtual Processor *clone() = 0;

    MapPrimitive *primitive() const { return m_primitive; }

    // Sort key within a chain.
    int order;
    // Registry type id, stored in project files and compared letter for letter.
    QString typeId;
    // "ByPass": true switches the processor off. Not part of parameters.
    Parameter *const bypass;
    QString name;
    // The settings in saving order; owned.
    QList<Parameter *> parameters;

protected:
    // For clone: the bypass state and the parameter values, index by index,
    // without notifying.
    void copyValuesFrom(const Processor &other);
    void deleteParameters();

private:
    MapPrimitive *m_primitive = nullptr;
};
