/*
 * Each COLORS getter returns the matching theme value when read, so QML bindings pick up current
 * values whenever styleChanged is emitted.
 */
#include "colors.h"

#include "theme.h"

COLORS *const appColors = new COLORS;

COLORS::COLORS(QObject *parent)
    : QObject(parent)
{
}

QColor COLORS::selected() const
{
    return themeSelected;
}

QColor COLORS::hovered() const
{
    return themeHovered;
}

QColor COLORS::control() const
{
    return themeControl;
}

QColor COLORS::activepoint() const
{
    return themeActivePoint;
}

QColor COLORS::uiText() const
{
    return themeText;
}

QFont COLORS::font() const
{
    return themeFont;
}
