#pragma once

#include "tools/basetool.h"

#include <memory>

class AreaBezierAgent;

// The Bezier tool of slices: bends slice edges into cubic curves by the
// handles of their corners, which the slices' spline edge processors keep.
// A slice gets such a processor when a handle of it is first dragged; a
// Reset button
// returns the handles of the selected corners to their straight places.
class AreaBezierTool : public BaseTool
{
    Q_OBJECT

public:
    AreaBezierTool();
    ~AreaBezierTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    void activate() override;
    QList<QWidget *> createWidgets() override;

    // Puts the handles of every untouched corner of every slice back on its
    // edges.
    void resetUntouchedHandles();

    AreaBezierAgent *agent() const { return m_agent.get(); }

public slots:
    // The Reset button: the selected corners become untouched again.
    void resetToggle(bool);

private:
    std::unique_ptr<AreaBezierAgent> m_agent;
};
