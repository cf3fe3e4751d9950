/*
 * Defines the Split tool with its name, id and button image, owning a SplitAgent made anew each
 * time the tool gets a controller; that moment also clears the processor warning for the run. It
 * asks for buttons in all groups and applies only to slice-category ObjectArea primitives.
 */
#include "tools/splittool.h"

#include "primitives/mapprimitive.h"
#include "tools/splitagent.h"
#include "utils/resourceimages.h"

SplitTool::SplitTool()
    : BaseTool(tr("Split"), QStringLiteral("SPLIT"), resourceImage(QStringLiteral(":/img/split_btn_icon.png")))
{
}

SplitTool::~SplitTool() = default;

void SplitTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    m_agent = std::make_unique<SplitAgent>(controller);
    // Reset after the new agent exists, so the first blocked slice of this run warns again.
    SplitAgent::resetProcessorWarning();
}

IToolAgent *SplitTool::currentAgent()
{
    return m_agent.get();
}

QString SplitTool::statusHint() const
{
    return tr("Split: drag a line across the canvas; every slice it crosses is cut in two along it (in mask editing, the "
              "current slice's masks).");
}

int SplitTool::flags() const
{
    return AllGroups;
}

bool SplitTool::isApplicable(MapPrimitive *primitive)
{
    return primitive && primitive->objectType == MapPrimitive::ObjectArea
           && primitive->category == MapPrimitive::CategorySlice;
}
