/*
 * A parameter holding an index into a list of item texts, shown as the selected text.
 */
#include "selectorparameter.h"

SelectorParameter::SelectorParameter(const QString &name, bool shown, int index, const QStringList &items,
                                     Callback onChange)
    : Parameter(name, TYPE_SELECTOR, shown, QVariant(index), std::move(onChange))
    , items(items)
{
}

int SelectorParameter::type() const
{
    return TYPE_SELECTOR;
}

QString SelectorParameter::toString() const
{
    const int index = toInt();
    // An index outside the list gives an empty string rather than failing.
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}
