#pragma once

#include "tools/basetool.h"

#include <memory>

class TransformAgent;

// The Transform tool: moves, scales and rotates the selected points as one
// group inside a frame with handles. While it is current the canvas's
// selection is locked and the canvas neither draws nor picks its own point
// handles.
class TransformTool : public BaseTool
{
    Q_OBJECT

public:
    TransformTool();
    ~TransformTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;

    TransformAgent *agent() const { return m_agent.get(); }

public slots:
    void changeCurPrim();

private:
    // Two points or more to frame: the focused mask, else the current
    // primitive's corners.
    void chooseSelection();

    std::unique_ptr<TransformAgent> m_agent;
};
