#pragma once

#include <QPen>

// The dashed cosmetic outline of a selection being drawn.
QPen selectionPen();
