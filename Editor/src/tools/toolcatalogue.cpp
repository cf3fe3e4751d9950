// The editing tools and their places in the tools panel. A new tool is one
// line in the table below, in the paragraph of its place (the paragraphs
// keep tools added side by side apart); its buttons then appear on the
// panel pages its flags() name, in the order of the places.
#include "tools/toolcatalogue.h"

#include "tools/colortool.h"
#include "tools/movetool.h"
#include "tools/transformtool.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Places in the panel, fixed so that tools added later keep the order.
enum ToolPlace {
    SelectPlace = 1,
    MaskNewPlace = 2,
    ImageMaskPlace = 3,
    TransformPlace = 4,
    SplitPlace = 5,
    AreaBezierPlace = 6,
    MaskBezierPlace = 7,
    WarpPlace = 8,
    BlendPlace = 9,
    ColorPlace = 10,
};

struct ToolEntry
{
    ToolPlace place;
    std::function<BaseTool *()> create;
};

const std::vector<ToolEntry> &catalogue()
{
    static const std::vector<ToolEntry> entries = {
        {SelectPlace, [] { return new MoveTool; }},

        // MaskNewPlace

        // ImageMaskPlace

        {TransformPlace, [] { return new TransformTool; }},

        // SplitPlace

        // AreaBezierPlace

        // MaskBezierPlace

        // WarpPlace

        // BlendPlace

        {ColorPlace, [] { return new ColorTool; }},
    };
    return entries;
}

} // namespace

QList<BaseTool *> createEditingTools()
{
    std::vector<ToolEntry> entries = catalogue();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ToolEntry &a, const ToolEntry &b) { return a.place < b.place; });
    QList<BaseTool *> tools;
    for (const ToolEntry &entry : entries)
        tools.append(entry.create());
    return tools;
}
