/*
 * Provides the Bitmap tool: it owns the ImageMaskAgent that does the canvas work, offers buttons
 * to add an image or depth mask, delete the current mask and switch its fill, and lists the
 * current mask's parameters. Activation connects project signals that rebuild the agent's handle
 * sets, and deactivation drops them. Each button action changes the primitive's mask list,
 * rebuilds the sets, picks the current index and calls finish, which records an undo state, tells
 * the controller the focus changed and repaints; switchImageMask does the rebuild and repaint
 * without finish.
 */
#include "tools/imagemasktool.h"

#include "GUI/buttonwidget.h"
#include "history.h"
#include "kinect/kinectdriver.h"
#include "kinect/kinectmask.h"
#include "primitives/imagemask.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/imagesource.h"
#include "tools/imagemaskagent.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QDebug>

namespace {

constexpr int OptionButtonSize = 46;

ButtonWidget *optionButton(const char *image)
{
    // Each option button is a fixed 46 by 46 square with an icon and no text.
    auto *button = new ButtonWidget(QString(), nullptr, resourceImage(QLatin1String(image)), QImage());
    button->setMinimumSize(OptionButtonSize, OptionButtonSize);
    button->setMaximumSize(OptionButtonSize, OptionButtonSize);
    return button;
}

} // namespace

// A Qt file-dialog filter: entries are separated by double semicolons.
const char *const ImageMaskTool::ImageFilter =
    "Images files (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.gif *.xbm *.xpm);;All files(*.*)";

ImageMaskTool::ImageMaskTool()
    : BaseTool(tr("Bitmap"), QStringLiteral("IMAGEMASK"), resourceImage(QStringLiteral(":/img/images/imageMaskTool.png")))
{
}

ImageMaskTool::~ImageMaskTool() = default;

void ImageMaskTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    // The agent is made once the base tool holds the controller, and from the work context that
    // then gives.
    m_agent = std::make_unique<ImageMaskAgent>(controller, workContext(), this);
}

IToolAgent *ImageMaskTool::currentAgent()
{
    return m_agent.get();
}

QString ImageMaskTool::statusHint() const
{
    return tr("Bitmap masks: add one with the buttons; drag a mask to move it, a square handle to scale it, the round "
              "one to turn it; the arrow keys move it.");
}

int ImageMaskTool::flags() const
{
    return OutputMasks | InputMasks;
}

bool ImageMaskTool::isApplicable(MapPrimitive *primitive)
{
    return primitive && primitive->objectType == MapPrimitive::ObjectArea;
}

void ImageMaskTool::activate()
{
    Project *project = this->project();
    if (!project || !m_agent)
        return;
    // Changes of the current primitive, of the areas or of the target size change which masks have
    // sets or where they lie.
    connect(project, &Project::currentPrimitiveChanged, this, &ImageMaskTool::agentBuildHandles);
    connect(project, &Project::areasChanged, this, &ImageMaskTool::agentBuildHandles);
    connect(project, &Project::targetSizeChanged, this, &ImageMaskTool::agentBuildHandles);
    // A switch between input and output shows another side's masks, so hover and current index are
    // reset as well.
    connect(project, &Project::inputModeChanged, this, &ImageMaskTool::agentReset);
    m_agent->rebuildHandleSets();
}

void ImageMaskTool::deactivate()
{
    // Every connection from the project to this tool is dropped, those made in activate among
    // them.
    if (Project *project = this->project())
        disconnect(project, nullptr, this, nullptr);
}

QList<QWidget *> ImageMaskTool::createWidgets()
{
    m_addButton = optionButton(":/img/images/addImage.png");
    connect(m_addButton, &ButtonWidget::toggled, this, &ImageMaskTool::addImageMask);
    m_kinectButton = optionButton(":/img/images/addKinectMask.png");
    // Without a depth camera the button stays but is disabled and unconnected.
    if (isKinectAvailable()) {
        connect(m_kinectButton, &ButtonWidget::toggled, this, &ImageMaskTool::addKinectMask);
        m_kinectButton->setToolTip(tr("Add a mask from the depth camera (Kinect)."));
    } else {
        // A disabled button that does not say why looks broken.
        m_kinectButton->setEnabled(false);
        m_kinectButton->setToolTip(tr("No depth camera (Kinect) is connected: a depth mask needs one."));
    }
    m_deleteButton = optionButton(":/img/images/delImage.png");
    connect(m_deleteButton, &ButtonWidget::toggled, this, &ImageMaskTool::delImageMask);
    m_fitButton = optionButton(":/img/images/fitImage.png");
    connect(m_fitButton, &ButtonWidget::toggled, this, &ImageMaskTool::switchImageMask);
    return {m_addButton, m_kinectButton, m_deleteButton, nullptr, m_fitButton};
}

QList<Parameter *> ImageMaskTool::parameters()
{
    QList<Parameter *> list;
    if (m_agent) {
        // The sets are rebuilt first so the current index is looked up among sets that match the
        // present masks.
        m_agent->rebuildHandleSets();
        if (MaskBase *mask = m_agent->currentMask())
            list = mask->parameters();
    }
    // The mask's parameters tell the mask, which tells the agent.
    return list + BaseTool::parameters();
}

void ImageMaskTool::finish()
{
    // One undo state per button action, then the controller refreshes what depends on the focus,
    // such as the parameters view.
    HistoryStack::demandState();
    if (ToolsController *controller = this->controller())
        controller->focusChanged();
    workContext()->updateCanvas();
}

void ImageMaskTool::agentBuildHandles()
{
    m_agent->rebuildHandleSets();
}

void ImageMaskTool::agentReset()
{
    m_agent->hovered = false;
    m_agent->rebuildHandleSets();
    // The first set of the new side becomes current, or none when it has no masks.
    m_agent->currentIndex = m_agent->handles().isEmpty() ? -1 : 0;
}

void ImageMaskTool::addImageMask(bool on)
{
    if (!on)
        return;
    // An empty name means the dialog was cancelled, and nothing changes.
    const QString file = askImageFile(workContext()->mainWindow, QString(), QLatin1String(ImageFilter));
    if (file.isEmpty())
        return;
    Project *project = this->project();
    MapPrimitive *current = project->currentPrimitive;
    // Only an area gets the mask, though the sets are rebuilt and the last one made current either
    // way.
    if (current && current->objectType == MapPrimitive::ObjectArea) {
        auto *mask = new ImageMask(workContext(), file);
        // The new mask belongs to the side now shown, so a set is made for it.
        mask->inputSide = project->inputMode;
        // The record carries the side.
        mask->updateTransform();
        current->masks.append(mask);
        current->invalidate();
    }
    m_agent->rebuildHandleSets();
    // The last set in the list becomes current.
    m_agent->currentIndex = m_agent->handles().size() - 1;
    finish();
}

void ImageMaskTool::addKinectMask(bool on)
{
    const MapPrimitive *current = project()->currentPrimitive;
    // A toggle off, no current primitive, or one that is no area leaves everything as is.
    if (!on || !current || current->objectType != MapPrimitive::ObjectArea)
        return;
    Project *project = this->project();
    MapPrimitive *slice = project->currentPrimitive;
    auto *mask = new KinectMask(workContext());
    mask->inputSide = project->inputMode;
    mask->maskMode->setValue(int(KinectMask::DepthMask));
    mask->updateTransform();
    slice->masks.append(mask);
    slice->invalidate();
    m_agent->rebuildHandleSets();
    m_agent->currentIndex = m_agent->handles().size() - 1;
    finish();
}

void ImageMaskTool::delImageMask(bool on)
{
    const MaskHandleSet *set = m_agent->currentSet();
    if (!on || !set)
        return;
    if (MapPrimitive *primitive = project()->primitives.value(set->primitive)) {
        if (set->maskIndex >= 0 && set->maskIndex < primitive->masks.size())
            delete primitive->masks.takeAt(set->maskIndex);
        primitive->invalidate();
    }
    // The set before the deleted one becomes current; deleting set 0 leaves the index at -1, so no
    // set is current.
    --m_agent->currentIndex;
    m_agent->rebuildHandleSets();
    finish();
}

void ImageMaskTool::switchImageMask(bool on)
{
    MapPrimitive *owner = nullptr;
    MaskBase *mask = on ? m_agent->currentMask(&owner) : nullptr;
    if (!mask)
        return;
    // Fill is toggled and the placement reset to no move, unit scale and no rotation, with the
    // transform recomputed after each group of changes.
    mask->fillTarget = !mask->fillTarget;
    mask->moveX->setValue(0.0);
    mask->moveY->setValue(0.0);
    mask->updateTransform();
    mask->scaleX->setValue(1.0);
    mask->scaleY->setValue(1.0);
    mask->updateTransform();
    mask->rotate->setValue(0.0);
    mask->updateTransform();
    m_agent->rebuildHandleSets();
    // The owner is set by currentMask whenever a mask is found, so it is not null here.
    owner->invalidate();
    workContext()->updateCanvas();
}
