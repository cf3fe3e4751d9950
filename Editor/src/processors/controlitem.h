#pragma once

class Processor;

// A handle that a processor offers to the editing tools. x and y are in the
// coordinates of the primitive's contours; id and index mean what the owning
// processor makes of them.
struct ControlItem
{
    Processor *owner = nullptr;
    double x = 0.0;
    double y = 0.0;
    int id = 0;
    int index = 0;
};
