/*
 * Registers the editor's four geometry processor prototypes with Computer, at most once per
 * process.
 */
#include "processors/editorprocessors.h"

#include "processors/blendprocessor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "processors/splineedgefx.h"
#include "processors/warpprocessor.h"

void registerEditorProcessors()
{
    // The static flag makes repeated calls do nothing, so no type id is registered a second time.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The prototypes live until the process ends.
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new SplineEdgeFx);
    Computer::registerProcessor(new WarpProcessor);
    Computer::registerProcessor(new BlendProcessor);
}
