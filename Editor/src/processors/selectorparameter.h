#pragma once

#include "parameter.h"

#include <QMap>
#include <QStringList>

// An index into a fixed list of item texts ("Low", "Middle", "High"). Only the
// index is saved; the items come from the code that creates the parameter.
class SelectorParameter : public Parameter
{
public:
    SelectorParameter(const QString &name, bool shown, int index, const QStringList &items, Callback onChange);

    int type() const override;
    QString toString() const override;

    QStringList items;
    // Items that cannot be chosen here, with the reason shown as their
    // tooltip (the editor keeps them in the list, disabled).
    QMap<int, QString> unavailableItems;
};
