#pragma once

#include "pixMapDevices/pixelmappingelement.h"

#include <QPoint>
#include <QVector>

// What a camera scan found of one element: per LED, in LED order, its
// position in camera picture pixels (y down), or (-1, -1) when unseen.
struct PixelScanResult
{
    PixelMappingElement element;
    QVector<QPoint> positions;
};
