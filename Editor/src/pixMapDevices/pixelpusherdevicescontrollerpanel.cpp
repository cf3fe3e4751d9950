// The panel of the LED controllers' output in the devices column: common
// settings, the count of controllers, and one box per present controller
// with a button per strip, grouped by the controllers' group numbers.
#include "pixMapDevices/pixelpusherdevicescontroller.h"

#include "GUI/buttonwidget.h"
#include "GUI/mydoublespinbox.h"
#include "GUI/slidebox.h"
#include "GUI/slider.h"
#include "processors/parameter.h"
#include "pixMapDevices/deviceselectiongroup.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"
#include "pixMapDevices/pusherdeviceentry.h"
#include "pixMapDevices/stripsettings.h"
#include "theme.h"
#include "utils/resourceimages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Used for the margins and spacing of the panel, the common settings and each controller's box.
constexpr int Margin = 8;
// Each strip takes two grid columns (its buttons and a gap) and three rows (strip button, settings
// button, gap).
constexpr int StripsPerBand = 4;

// Two points smaller, but never below 1 point; a font sized in pixels reports a point size of -1
// and so also ends at 1.
QFont smallerFont(QFont font)
{
    font.setPointSizeF(qMax(1.0, font.pointSizeF() - 2));
    return font;
}

} // namespace

// Built once: later calls return the same panel, so the global OSC addresses are registered only
// once. The layout holds the count label, the common settings and the collapse button; group boxes
// come after them, added by groupBoxFor.
QWidget *PixelPusherDevicesController::initUI()
{
    if (m_panel)
        return m_panel;
    m_panel = new QWidget;
    m_panel->setBackgroundRole(QPalette::Mid);
    m_panel->setAutoFillBackground(true);

    // Shows "..." until updateDeviceCount finds an entry that has both a device and a box.
    m_countLabel = new QLabel(QStringLiteral("PixelPusher devices: ..."), m_panel);
    m_countLabel->setFont(smallerFont(m_countLabel->font()));
    m_countLabel->setFixedHeight(28);
    m_countLabel->setStyleSheet(QStringLiteral("QLabel { color: #AAAAAA }"));

    m_collapseButton = new ButtonWidget(QStringLiteral("Collapse all"), m_panel);
    m_collapseButton->setMinimumSize(80, 24);
    m_collapseButton->setMaximumSize(400, 24);
    connect(m_collapseButton, &ButtonWidget::clicked, this, &PixelPusherDevicesController::collapseAll);

    m_commonBox = new SlideBox(m_panel, createCommonSettings(), QStringLiteral("Common settings:"), false);
    registerGlobalAddresses();

    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(Margin, Margin, Margin, Margin);
    m_panelLayout->setSpacing(Margin);
    m_panelLayout->addWidget(m_countLabel);
    m_panelLayout->addWidget(m_commonBox);
    m_panelLayout->addWidget(m_collapseButton);

    // Controllers the registry already knows get their boxes now; later ones are added as they
    // appear.
    for (const std::shared_ptr<PixelPusher> &device : m_registry->pushers())
        createPPDeviceItem(device);
    // Also reapplies the power limit from the slider.
    updateDeviceCount();
    return m_panel;
}

// The starting value is also the slider's default value.
Slider *PixelPusherDevicesController::createSlider(QWidget *parent, const QString &caption, float minimum,
                                                   float maximum, float value)
{
    auto *slider = new Slider(parent, nullptr, caption);
    slider->setMinimum(minimum);
    slider->setMaximum(maximum);
    slider->setValue(value);
    slider->setDefaultValue(value);
    slider->updateSingleStep();
    // A typed value reaches the LEDs once taken (Return, leaving the
    // field), not digit by digit: "1" on the way to "128" would be seen.
    slider->valueEditor()->setKeyboardTracking(false);
    return slider;
}

// Builds the common settings, hidden until its SlideBox opens. Controls react to clicked and
// value_change, and their setters get true; the OSC addresses call the same setters with false.
QWidget *PixelPusherDevicesController::createCommonSettings()
{
    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Window);
    content->setAutoFillBackground(true);
    content->hide();

    m_autoThrottleBox = new QCheckBox(QStringLiteral("Enable autothrottle"), content);
    m_autoThrottleBox->setChecked(m_autoThrottle);
    // QCheckBox::clicked fires only on user action, not on setChecked, so setting the box from
    // code does not send the value back. Autothrottle is written to the field and the registry
    // directly rather than through setAutoThrottle.
    connect(m_autoThrottleBox, &QCheckBox::clicked, this, [this](bool on) {
        m_autoThrottle = on;
        m_registry->setAutoThrottle(on);
    });
    m_logCorrectionBox = new QCheckBox(QStringLiteral("Logarithmic correction"), content);
    m_logCorrectionBox->setChecked(m_logCorrection);
    connect(m_logCorrectionBox, &QCheckBox::clicked, this, [this](bool on) {
        // Log correction and white level changes are ignored while a project loads; the power and
        // gamma sliders still act.
        if (!projectLoading())
            setLogCorrection(on);
    });

    // Percent on screen, a fraction for the setter: 75 becomes 0.75. The slider stays hidden but
    // still holds the value updateDeviceCount reads.
    m_powerSlider = createSlider(content, QStringLiteral("Total power limit, %"), 0, 100, 100);
    m_powerSlider->hide();
    connect(m_powerSlider, &Slider::value_change, this,
            [this](Slider *s) { setPowerLimit(double(s->value()) / 100.0, true); });
    m_whiteSlider = createSlider(content, QStringLiteral("White level"), 0, 255, m_whiteLevel);
    m_whiteSlider->setIntegerMode(true);
    connect(m_whiteSlider, &Slider::value_change, this, [this](Slider *s) {
        if (!projectLoading())
            setWhiteLevel(int(s->value()), true);
    });
    // The same 0.001 to 10 bounds the OSC gamma addresses hold to; the channel sliders below offer
    // only 0.1 to 3.
    m_gammaSlider = createSlider(content, QStringLiteral("Gamma value"), 0.001f, 10, float(m_gamma));
    connect(m_gammaSlider, &Slider::value_change, this, [this](Slider *s) { setGamma(s->value(), true); });
    m_redSlider = createSlider(content, QStringLiteral("RED channel gamma"), 0.1f, 3, float(m_redGamma));
    connect(m_redSlider, &Slider::value_change, this, [this](Slider *s) { setRedGamma(s->value(), true); });
    m_greenSlider = createSlider(content, QStringLiteral("GREEN channel gamma"), 0.1f, 3, float(m_greenGamma));
    connect(m_greenSlider, &Slider::value_change, this, [this](Slider *s) { setGreenGamma(s->value(), true); });
    m_blueSlider = createSlider(content, QStringLiteral("BLUE channel gamma"), 0.1f, 3, float(m_blueGamma));
    connect(m_blueSlider, &Slider::value_change, this, [this](Slider *s) { setBlueGamma(s->value(), true); });

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->setSpacing(Margin);
    // The order here is the order of the controls in the box.
    for (QWidget *w : {static_cast<QWidget *>(m_autoThrottleBox), static_cast<QWidget *>(m_logCorrectionBox),
                       static_cast<QWidget *>(m_powerSlider), static_cast<QWidget *>(m_whiteSlider),
                       static_cast<QWidget *>(m_gammaSlider), static_cast<QWidget *>(m_redSlider),
                       static_cast<QWidget *>(m_greenSlider), static_cast<QWidget *>(m_blueSlider)})
        layout->addWidget(w);
    return content;
}

QWidget *PixelPusherDevicesController::panel() const
{
    return m_panel;
}

QLabel *PixelPusherDevicesController::countLabel() const
{
    return m_countLabel;
}

SlideBox *PixelPusherDevicesController::commonBox() const
{
    return m_commonBox;
}

ButtonWidget *PixelPusherDevicesController::collapseButton() const
{
    return m_collapseButton;
}

QCheckBox *PixelPusherDevicesController::autoThrottleBox() const
{
    return m_autoThrottleBox;
}

QCheckBox *PixelPusherDevicesController::logCorrectionBox() const
{
    return m_logCorrectionBox;
}

Slider *PixelPusherDevicesController::powerSlider() const
{
    return m_powerSlider;
}

Slider *PixelPusherDevicesController::whiteSlider() const
{
    return m_whiteSlider;
}

Slider *PixelPusherDevicesController::gammaSlider() const
{
    return m_gammaSlider;
}

Slider *PixelPusherDevicesController::redSlider() const
{
    return m_redSlider;
}

Slider *PixelPusherDevicesController::greenSlider() const
{
    return m_greenSlider;
}

Slider *PixelPusherDevicesController::blueSlider() const
{
    return m_blueSlider;
}

// Null when the group has no box.
SlideBox *PixelPusherDevicesController::groupBox(int group) const
{
    return m_groupBoxes.value(group);
}

// Null when there is no such box or it has been deleted (QPointer); value() adds nothing to the
// maps.
QWidget *PixelPusherDevicesController::deviceBox(int group, int controller) const
{
    return m_deviceBoxes.value(group).value(controller);
}

// Returns the group's box, making it if needed, so that groups stay in ascending order in the
// panel: with groups 1 and 5 shown, a new group 3 goes in at the layout index of group 5. Boxes
// already deleted are skipped, and with no higher group the box goes at the end.
SlideBox *PixelPusherDevicesController::groupBoxFor(int group)
{
    if (SlideBox *box = m_groupBoxes.value(group))
        return box;
    auto *box = new SlideBox(m_panel, nullptr, QStringLiteral("Group №%1").arg(group), true);
    int index = -1;
    for (auto it = m_groupBoxes.upperBound(group); it != m_groupBoxes.end() && index < 0; ++it) {
        if (it.value())
            index = m_panelLayout->indexOf(it.value());
    }
    m_groupBoxes.insert(group, box);
    // Starts the group with an empty map of controller boxes, dropping any stale one left under
    // that key.
    m_deviceBoxes.insert(group, {});
    if (index < 0)
        m_panelLayout->addWidget(box);
    else
        m_panelLayout->insertWidget(index, box);
    return box;
}

// Builds one controller's box: an info label over a grid of strip buttons, capped at
// MaxStripsServed like the OSC strip addresses. The label, buttons and box are stored in the
// entry, and the box goes into its group in ascending controller order.
void PixelPusherDevicesController::createDeviceBox(PusherDeviceEntry *entry)
{
    const std::shared_ptr<PixelPusher> &device = entry->device;
    auto *widget = new QWidget;
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(Margin, Margin, Margin, Margin);
    column->setSpacing(0);

    auto *info = new QLabel(widget);
    info->setFont(smallerFont(themeFont));
    info->setFixedHeight(90);
    info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    info->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    entry->infoLabel = info;

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    const int strips = qMin(device->stripCount(), MaxStripsServed);
    const int group = deviceSelectionGroup();
    for (int i = 0; i < strips; ++i) {
        auto *button = new ButtonWidget(QString::number(i + 1), widget);
        button->setMinimumWidth(46);
        button->leaveGroup();
        button->setGroup(group);
        entry->strips[i].button = button;
        auto *settings = new ButtonWidget(QString(), widget, resourceImage(QStringLiteral(":/img/images/settings.png")));
        settings->setFixedHeight(24);
        settings->setMinimumWidth(46);
        // The element is copied under m_lock and the signal is sent after the lock is released, so
        // no slot connected to it runs with m_lock held.
        connect(button, &ButtonWidget::clicked, this, [this, entry, i] {
            PixelMappingElement element;
            {
                QMutexLocker locker(&m_lock);
                element = stripElement(*entry, i);
            }
            emit choicedDevice(element);
        });
        connect(button, &ButtonWidget::hovered, this, [this, entry, i](bool in) {
            PixelMappingElement element;
            {
                QMutexLocker locker(&m_lock);
                element = stripElement(*entry, i);
            }
            if (in)
                highlight(element, -1);
            else
                // The pointer leaving ends the highlight: the lit LEDs show
                // the picture beneath it at once.
                endHighlight();
        });
        connect(settings, &ButtonWidget::clicked, this, [this, entry, i] { showStripSettings(entry, i); });
        // Strip i = 5 goes to row 3, column 2, with its settings button on row 4.
        const int row = (i / StripsPerBand) * 3;
        const int col = (i % StripsPerBand) * 2;
        grid->addWidget(button, row, col);
        grid->addWidget(settings, row + 1, col);
        // Odd columns are 3-pixel gaps between strips, with none after the last strip of a band.
        if (i % StripsPerBand != StripsPerBand - 1)
            grid->setColumnMinimumWidth(col + 1, 3);
        // Row 2 is the 3-pixel gap under the first band.
        if (i < StripsPerBand)
            grid->setRowMinimumHeight(2, 3);
    }
    column->addWidget(info);
    column->addLayout(grid);
    column->addStretch();

    const int groupNumber = device->groupOrdinal;
    const int controller = device->controllerOrdinal;
    SlideBox *parentBox = groupBoxFor(groupNumber);
    auto *box = new SlideBox(parentBox, widget, QStringLiteral("  Controller №%1").arg(controller), true);
    entry->deviceBox = box;
    QMap<int, QPointer<QWidget>> &boxes = m_deviceBoxes[groupNumber];
    // Same scheme as groupBoxFor: before the first live box with a higher controller number; index
    // stays -1 when there is none.
    int index = -1;
    for (auto it = boxes.upperBound(controller); it != boxes.end() && index < 0; ++it) {
        if (it.value())
            index = parentBox->contentLayout()->indexOf(it.value());
    }
    parentBox->addWidget(box, index);
    // Recorded only after the search above, so the search never finds this box.
    boxes.insert(controller, box);
    updateDeviceInfo(entry);
    m_panel->updateGeometry();
}

// Removes a deleted controller box from the maps. Each group is scanned until one holds the box;
// dead pointers found on the way are erased too. When that group is left empty, its box is deleted
// later and the group is removed from both maps: a group {1: dead, 3: box} empties and goes.
void PixelPusherDevicesController::forgetDeviceBox(SlideBox *box)
{
    for (auto group = m_deviceBoxes.begin(); group != m_deviceBoxes.end(); ++group) {
        QMap<int, QPointer<QWidget>> &boxes = group.value();
        bool found = false;
        for (auto it = boxes.begin(); it != boxes.end();) {
            found = found || it.value() == box;
            if (!it.value() || it.value() == box)
                it = boxes.erase(it);
            else
                ++it;
        }
        if (!found)
            continue;
        if (boxes.isEmpty()) {
            if (QPointer<SlideBox> groupBox = m_groupBoxes.take(group.key()))
                groupBox->deleteLater();
            // erase invalidates the iterator, so the return right after it is needed.
            m_deviceBoxes.erase(group);
        }
        return;
    }
}

// Refreshes the label text and box title under m_lock, and does nothing for a null entry or
// device. With several arguments, arg fills the placeholders in number order, so %4 gets the strip
// length though it appears later in the text. A software revision of 123 shows as "1.23"; the
// strip length is that of strip 0.
void PixelPusherDevicesController::updateDeviceInfo(PusherDeviceEntry *entry)
{
    QMutexLocker locker(&m_lock);
    if (!entry || !entry->device)
        return;
    const PixelPusher &device = *entry->device;
    const DeviceHeader header = device.header();
    if (entry->infoLabel) {
        entry->infoLabel->setText(
            QStringLiteral("MAC: %1\nIP: %2:%3\nSW ver.%5 / HW rev. %6\nLength of strips: %4\nSend FPS: %7")
                .arg(device.macText(), header.ipText(), QString::number(device.effectivePort()),
                     QString::number(device.pixelsInStrip(0)),
                     QStringLiteral("%1").arg(header.softwareRevision / 100.0, 4, 'f', 2),
                     QStringLiteral("%1").arg(double(header.hardwareRevision), 4, 'f', 2),
                     QStringLiteral("%1").arg(device.sendFps(), 4, 'f', 2)));
    }
    if (entry->deviceBox) {
        entry->deviceBox->setTitle(QStringLiteral("  Controller №%1").arg(device.controllerOrdinal));
    }
}

void PixelPusherDevicesController::updateDeviceCount()
{
    if (m_countLabel) {
        QMutexLocker locker(&m_lock);
        bool present = false;
        for (const PusherDeviceEntry *entry : qAsConst(m_entries))
            present = present || (entry->device && entry->deviceBox);
        // The number counts every entry, including those without a box, once at least one box is
        // shown.
        m_countLabel->setText(present ? QStringLiteral("PixelPusher devices: %1").arg(m_entries.size())
                                      : QStringLiteral("PixelPusher devices: ..."));
    }
    // Before the panel exists, the full limit 1.0 is applied.
    const double fraction = m_powerSlider ? double(m_powerSlider->value()) / 100.0 : 1.0;
    setPowerLimit(fraction, false);
}

void PixelPusherDevicesController::collapseAll()
{
    QMutexLocker locker(&m_lock);
    // Only controller boxes are touched; group boxes keep their state.
    for (PusherDeviceEntry *entry : qAsConst(m_entries)) {
        if (entry->deviceBox)
            entry->deviceBox->updateCollapsedState();
    }
}

void PixelPusherDevicesController::showStripSettings(PusherDeviceEntry *entry, int strip)
{
    m_stripSettings->showFor(entry, strip);
}
