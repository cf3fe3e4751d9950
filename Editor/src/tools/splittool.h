#pragma once

#include "tools/basetool.h"

#include <memory>

class SplitAgent;

// The Split tool: a line dragged across the canvas cuts the slices it
// crosses (slice editing) or the vector masks of the current slice (mask
// editing).
class SplitTool : public BaseTool
{
    Q_OBJECT

public:
    SplitTool();
    ~SplitTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;

    SplitAgent *agent() const { return m_agent.get(); }

private:
    std::unique_ptr<SplitAgent> m_agent;
};
