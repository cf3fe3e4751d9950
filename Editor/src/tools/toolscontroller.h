#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>

class BaseTool;
class ButtonWidget;
class Canvas;
class ParametersView;
class QBoxLayout;
class QKeyEvent;
class QPainter;
class ToolsPanelWidget;
class WorkContext;

// Owns the editing tools, puts their buttons into the pages of the tools
// panel, keeps one tool current, hands the canvas's paint hooks and input
// to the current tool's agent, and fills the three parameter views for the
// current tool and primitive.
//
// No tool is current until the first selectDefaultTool (the main window's
// end of a project load): until then canvas events reach no agent.
class ToolsController : public QObject
{
    Q_OBJECT

public:
    // The panel is also the parent.
    ToolsController(WorkContext *context, ToolsPanelWidget *panel, QBoxLayout *optionsLayout,
                    ParametersView *toolView, ParametersView *inputView, ParametersView *outputView);
    ~ToolsController() override;

    // Makes the tools in their panel order (tools/toolcatalogue.cpp).
    void createTools();
    void addTool(BaseTool *tool);
    // Pads each panel page to eight buttons with disabled blank ones.
    void fillPlaceholders();
    // Called by a tool whose button was pushed.
    void setActiveTool(BaseTool *tool);
    // Output side, slice editing and the Select tool.
    void selectDefaultTool();

    WorkContext *workContext() const { return m_context; }
    QBoxLayout *optionsLayout() const { return m_optionsLayout; }
    ToolsPanelWidget *panel() const { return m_panel; }
    BaseTool *activeTool() const { return m_activeTool; }
    BaseTool *defaultTool() const { return m_defaultTool; }
    const QList<BaseTool *> &tools() const { return m_tools; }
    BaseTool *tool(const QString &id) const;
    // The tool's button on a panel page (by group bit); null when none.
    ButtonWidget *button(BaseTool *tool, int group) const;
    int buttonGroup() const { return m_buttonGroup; }

    // Bit of the panel group for the page shown: input and slices 1, input
    // and masks 8, output and slices 2, output and masks 4.
    static int groupFor(bool inputMode, int editMode);
    static int pageOfGroup(int group);

public slots:
    void focusChanged();
    void projectToolModeChanged(bool);

    void prepare();
    void paintDownLayer(QPainter *painter);
    void paintTopLayer(QPainter *painter);
    void keyPressEventTopLayer(QKeyEvent *event, bool *handled);
    void keyReleaseEventTopLayer(QKeyEvent *event, bool *handled);
    void mousePressEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseDblPressEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseMoveEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseDragEventTopLayer(QPointF displacement, Qt::MouseButtons buttons, bool *handled);
    void mouseReleaseEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled);
    void mouseWheelEventTopLayer(int delta, Qt::MouseButtons buttons, bool *handled);
    void viewChanged();
    // A primitive changed from outside the canvas (OSC).
    void primitivesChangedOutside();

private:
    void connectCanvas(Canvas *canvas);
    void areasChanged();
    void enableButtons(BaseTool *tool, bool enabled);
    // The status hint of the current tool goes to the canvas.
    void showStatusHint();
    QMap<BaseTool *, ButtonWidget *> &buttonsOf(int group);
    const QMap<BaseTool *, ButtonWidget *> &buttonsOf(int group) const;

    WorkContext *m_context;
    ToolsPanelWidget *m_panel;
    int m_buttonGroup = -1;
    QBoxLayout *m_optionsLayout;
    BaseTool *m_activeTool = nullptr;
    BaseTool *m_defaultTool = nullptr;
    ParametersView *m_toolView;
    ParametersView *m_inputView;
    ParametersView *m_outputView;
    // Buttons by tool, one map per panel group (bits 1, 8, 2, 4).
    QMap<BaseTool *, ButtonWidget *> m_buttons[4];
    QList<BaseTool *> m_tools;
};

// The work context's tools controller; null before the main window made it.
ToolsController *toolsOf(const WorkContext *context);
