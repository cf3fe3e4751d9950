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
    SplitAgent::resetProcessorWarning();
}

IToolAgent *SplitTool::currentAgent()
{
    return m_agent.get();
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
