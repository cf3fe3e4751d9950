#pragma once

#include "GUI/buttonwidget.h"
#include "tools/basetool.h"

#include <QPointer>

#include <memory>

class ImageMaskAgent;

// The Bitmap tool of mask editing: adds an image mask (from a file the user
// picks) or a depth mask to the current slice, deletes the current mask,
// puts it back to its plain placement (the fit button, which also switches
// between keeping the picture's aspect and filling the frame), and shows
// the current mask's parameters. Its agent selects, moves, scales and
// turns the masks of the side the project shows.
class ImageMaskTool : public BaseTool
{
    Q_OBJECT

public:
    ImageMaskTool();
    ~ImageMaskTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<QWidget *> createWidgets() override;
    // The current mask's panel parameters, then the base list.
    QList<Parameter *> parameters() override;

    ImageMaskAgent *agent() const { return m_agent.get(); }
    // The buttons of this activation; null while the tool is not current.
    ButtonWidget *addButton() const { return m_addButton.data(); }
    ButtonWidget *kinectButton() const { return m_kinectButton.data(); }
    ButtonWidget *deleteButton() const { return m_deleteButton.data(); }
    ButtonWidget *fitButton() const { return m_fitButton.data(); }

    // The filter of the image file dialog.
    static const char *const ImageFilter;

private slots:
    void agentReset();
    void agentBuildHandles();
    void addImageMask(bool on);
    void addKinectMask(bool on);
    void delImageMask(bool on);
    void switchImageMask(bool on);

private:
    // After the set of masks changed: an undo point, the parameters view
    // and the canvas follow.
    void finish();

    std::unique_ptr<ImageMaskAgent> m_agent;
    QPointer<ButtonWidget> m_addButton;
    QPointer<ButtonWidget> m_kinectButton;
    QPointer<ButtonWidget> m_deleteButton;
    QPointer<ButtonWidget> m_fitButton;
};
