/*
 * A zero-width cosmetic dashed pen, one pixel wide at any zoom.
 */
#include "tools/selectionpen.h"

#include "theme.h"

QPen selectionPen()
{
    QPen pen(themeText, 0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}
