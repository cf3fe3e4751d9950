#pragma once

#include "GUI/buttonwidget.h"
#include "tools/basetool.h"

#include <QPointer>

#include <memory>

class MaskBezierAgent;

// The Bezier tool of mask editing: three mode buttons make the selected
// mask points corners, bezier points with free handles, or smooth points
// whose handles stay on one line; the agent drags the handles of every
// bezier point on the canvas. The buttons show the type of the focused
// mask point.
class MaskBezierTool : public BaseTool
{
    Q_OBJECT

public:
    MaskBezierTool();
    ~MaskBezierTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<QWidget *> createWidgets() override;

    MaskBezierAgent *agent() const { return m_agent.get(); }
    // The mode buttons of this activation (null while the tool is not
    // current), by point type.
    ButtonWidget *typeButton(int type) const;
    // Gives the selected mask points (or the focused one) that type.
    void setSelectedPointsType(int type);

public slots:
    void linearToggle(bool on);
    void bezierToggle(bool on);
    void bezier2Toggle(bool on);
    void focusChanged();

private:
    std::unique_ptr<MaskBezierAgent> m_agent;
    QPointer<ButtonWidget> m_buttons[3];
};
