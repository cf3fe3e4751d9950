#pragma once

#include "tools/basetool.h"

#include <memory>

class BoxSelectingAgent;
class PolySelectingAgent;

// The Select tool, the editor's default: on every panel page, for every
// primitive. In its normal mode it has no agent and the canvas picks,
// selects and drags points itself; its rectangle and polygon modes select
// the points inside a rubber band drawn from empty canvas or from a slice's
// label (a corner under the mouse is still dragged).
class MoveTool : public BaseTool
{
    Q_OBJECT

public:
    enum Mode { NormalMode = 0, RectangleMode = 1, PolygonMode = 2 };

    MoveTool();
    ~MoveTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    QList<QWidget *> createWidgets() override;

    int mode() const { return m_mode; }

public slots:
    void normalToggle(bool on);
    void selectToggle(bool on);
    void select2Toggle(bool on);

private:
    std::unique_ptr<BoxSelectingAgent> m_rectangleAgent;
    std::unique_ptr<PolySelectingAgent> m_polygonAgent;
    int m_mode = NormalMode;
};
