/*
 * Fetches a free group number once, then returns the cached one.
 */
#include "pixMapDevices/deviceselectiongroup.h"

#include "GUI/buttonwidget.h"

int deviceSelectionGroup()
{
    static int group = -1;
    if (group == -1)
        group = ButtonWidget::freeGroup();
    return group;
}
