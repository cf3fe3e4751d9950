#pragma once

#include "GUI/buttonwidget.h"
#include "tools/basetool.h"

#include <QPointer>

#include <memory>

class MaskNewAgent;

// The Edit tool of mask editing: draws new vector masks on a slice (points
// clicked with Shift held or with the add button on), inserts points into
// a mask's outline where the mouse presses on it, and deletes the selected
// mask points (the delete button, or a double click on one of them).
class MaskNewTool : public BaseTool
{
    Q_OBJECT

public:
    MaskNewTool();
    ~MaskNewTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<QWidget *> createWidgets() override;

    MaskNewAgent *agent() const { return m_agent.get(); }
    // The add button of this activation; null while the tool is not current.
    ButtonWidget *addButton() const { return m_addButton.data(); }
    // Shows the add button pushed or not and switches add mode with it, as
    // a click on the button does.
    void setAddButton(bool on);
    // Shows the add button pushed or not, and nothing more.
    void showAddButton(bool on);

private slots:
    void deleteToggle(bool on);
    void addToggle(bool on);

private:
    std::unique_ptr<MaskNewAgent> m_agent;
    QPointer<ButtonWidget> m_addButton;
};
