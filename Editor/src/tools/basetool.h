#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

class ButtonWidget;
class Canvas;
class IToolAgent;
class MapPrimitive;
class Parameter;
class Project;
class QBoxLayout;
class QWidget;
class ToolsController;
class WorkContext;

// One editing tool: buttons in the tools panel, option widgets in the tool
// options row while it is current, the parameters it shows, and at most one
// agent at a time that gets the canvas's paint hooks and input.
//
// A tool becomes current through its button: the panel's tool buttons form
// one exclusive group and reach buttonToggle queued, so the previous tool is
// always deactivated before the next one is activated.
class BaseTool : public QObject
{
    Q_OBJECT

public:
    // Panel pages that show a button of the tool, as bits of flags().
    enum PanelGroup {
        InputSlices = 1,
        OutputSlices = 2,
        OutputMasks = 4,
        InputMasks = 8,
        AllGroups = -1,
    };
    static constexpr int ButtonMinimumWidth = 116;

    BaseTool(const QString &caption, const QString &id, const QImage &icon);
    ~BaseTool() override;

    // The controller, its work context and its options row; a tool that has
    // agents makes them here.
    virtual void setContext(ToolsController *controller);
    // The agent that gets the canvas's events now; none by default.
    virtual IToolAgent *currentAgent();
    virtual int flags() const;
    virtual bool isApplicable(MapPrimitive *primitive);
    virtual void activate();
    virtual void deactivate();
    // Primitives changed from outside the canvas (an OSC command): what the
    // tool keeps of their places is taken again, as after a change of the
    // view. A gesture under way keeps what it started from.
    virtual void primitivesChangedOutside();
    // New option widgets each time the tool becomes current; a null entry
    // stands for a gap.
    virtual QList<QWidget *> createWidgets();
    // What the tool-parameters view shows while the tool is current: the
    // current primitive's own parameters and, in mask editing, the focused
    // mask's inversion.
    virtual QList<Parameter *> parameters();
    // One line for the status bar while the mouse is over the canvas: what
    // the tool (in its mode now) does with clicks, drags and the modifier
    // keys. Empty: the canvas's own text.
    virtual QString statusHint() const;

    ButtonWidget *createButton();

    const QString &id() const { return m_id; }
    const QString &caption() const { return m_caption; }
    const QImage &icon() const { return m_icon; }
    bool isActive() const { return m_active; }
    ToolsController *controller() const { return m_controller; }
    WorkContext *workContext() const { return m_context; }
    QBoxLayout *optionsLayout() const { return m_optionsLayout; }
    Canvas *canvas() const;
    Project *project() const;

signals:
    // The mode changed, and with it the status hint.
    void statusHintChanged();

public slots:
    void buttonToggle(bool on);
    // A shown parameter changed: the current primitive is rebuilt and drawn.
    void parameterValueChange();

protected:
    // Connects the parameter's changes to parameterValueChange, once however
    // often the list is collected again.
    void watch(Parameter *parameter);

private:
    void showOptions();
    void removeOptions();

    QString m_id;
    QString m_caption;
    QImage m_icon;
    WorkContext *m_context = nullptr;
    QBoxLayout *m_optionsLayout = nullptr;
    ToolsController *m_controller = nullptr;
    bool m_active = false;
};
