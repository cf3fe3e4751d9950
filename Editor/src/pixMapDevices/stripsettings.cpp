/*
 * Builds the window for one strip's channel order, length, start pixel, white level and gamma, and
 * passes each taken value to the controller together with the entry and strip last given to
 * showFor. showFor fills the spin boxes and the combo box with their signals blocked, and it also
 * remembers the shown channel order. That way, merely showing a strip writes nothing back to it.
 */
#include "pixMapDevices/stripsettings.h"

#include "GUI/mydoublespinbox.h"
#include "GUI/slider.h"
#include "processors/parameter.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "pixMapDevices/pusherdeviceentry.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int RowHeight = 24;

QSpinBox *spinBox(QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    // The boxes count from 1, and they reach up to MaxShownPixels (480); a larger stored value
    // shows clamped to 480.
    box->setRange(1, StripSettings::MaxShownPixels);
    box->setMaximumHeight(RowHeight);
    return box;
}

Slider *slider(QWidget *parent, const QString &caption, float minimum, float maximum, float value)
{
    auto *s = new Slider(parent, nullptr, caption);
    s->setMinimum(minimum);
    s->setMaximum(maximum);
    s->setValue(value);
    s->setDefaultValue(value);
    s->updateSingleStep();
    // A typed value reaches the LEDs once taken (Return, leaving the
    // field), not digit by digit: "1" on the way to "128" would be seen.
    s->valueEditor()->setKeyboardTracking(false);
    return s;
}

} // namespace

StripSettings::StripSettings(PixelPusherDevicesController *controller)
    : QDialog(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_controller(controller)
{
    setModal(false);
    resize(500, 160);

    m_pixelTypeBox = new QComboBox(this);
    m_pixelTypeBox->setEditable(true);
    // Typed orders apply to the strip; they do not join the list.
    m_pixelTypeBox->setInsertPolicy(QComboBox::NoInsert);
    m_pixelTypeBox->addItems({"RGB", "BGR", "RGBW", "R", "G", "B", "L", "W", "A", "-"});
    // Six letters, as PixelType keeps at most MaxLetters of them.
    m_pixelTypeBox->lineEdit()->setMaxLength(6);
    m_pixelTypeBox->setMaximumHeight(RowHeight);
    m_lengthBox = spinBox(this);
    m_startBox = spinBox(this);
    // White level runs 0 to 255 and starts at 255; gamma runs 0.5 to 3 and starts at 1.
    m_whiteSlider = slider(this, QStringLiteral("White level"), 0, 255, 255);
    m_whiteSlider->setIntegerMode(true);
    m_gammaSlider = slider(this, QStringLiteral("Gamma value"), 0.5f, 3, 1);

    auto *form = new QFormLayout;
    form->setVerticalSpacing(4);
    form->addRow(QStringLiteral("Pixel type:"), m_pixelTypeBox);
    form->addRow(QStringLiteral("Custom strip length:"), m_lengthBox);
    form->addRow(QStringLiteral("Custom start pixel:"), m_startBox);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addLayout(form);
    layout->addWidget(m_whiteSlider);
    layout->addWidget(m_gammaSlider);
    layout->addStretch();

    // A typed channel order is taken at Return or when the field is left,
    // a listed one when it is chosen: the letters on the way never reach
    // the strip.
    connect(m_pixelTypeBox->lineEdit(), &QLineEdit::editingFinished, this, &StripSettings::takePixelType);
    connect(m_pixelTypeBox, qOverload<int>(&QComboBox::activated), this, &StripSettings::takePixelType);
    connect(m_lengthBox, &QSpinBox::editingFinished, this,
            [this] { m_controller->setStripPixelCount(m_entry, m_strip, m_lengthBox->value()); });
    connect(m_startBox, &QSpinBox::editingFinished, this,
            [this] { m_controller->setStripStartPixel(m_entry, m_strip, m_startBox->value() - 1); });
    connect(m_whiteSlider, &Slider::value_change, this,
            [this](Slider *s) { m_controller->setStripWhiteLevel(m_entry, m_strip, int(s->value())); });
    connect(m_gammaSlider, &Slider::value_change, this,
            [this](Slider *s) { m_controller->setStripGamma(m_entry, m_strip, double(s->value())); });
}

StripSettings::~StripSettings() = default;

bool StripSettings::shows(const PusherDeviceEntry *entry, int strip) const
{
    // False while hidden, so a closed window no longer claims the strip it last edited; a null
    // entry never matches.
    return isVisible() && entry && entry == m_entry && strip == m_strip;
}

void StripSettings::takePixelType()
{
    // Both signals may come for one choice, and leaving the field takes
    // what Return took already.
    const QString text = m_pixelTypeBox->currentText();
    if (text == m_takenPixelType)
        return;
    // Remembered before the controller call, so a repeated signal with the same text does nothing.
    m_takenPixelType = text;
    m_controller->setStripPixelType(m_entry, m_strip, PixelType(text));
}

void StripSettings::refreshSliders()
{
    // Before the first showFor there is no strip to read.
    if (!m_entry)
        return;
    const PusherStripEntry &s = m_entry->strips[m_strip];
    m_whiteSlider->setValue(s.whiteLevel);
    m_gammaSlider->setValue(float(s.gamma));
    m_whiteSlider->update();
    m_gammaSlider->update();
}

void StripSettings::showFor(PusherDeviceEntry *entry, int strip)
{
    // A null entry or a strip outside 0 to 7 leaves the dialog showing what it showed before.
    if (!entry || strip < 0 || strip >= PusherDeviceEntry::MaxStrips)
        return;
    m_strip = strip;
    m_entry = entry;
    // Without a device the title stays as it was.
    if (entry->device)
        setWindowTitle(QStringLiteral("Settings of PP: %1 / Strip №%2").arg(entry->device->macText()).arg(strip + 1));
    refreshSliders();
    const PusherStripEntry &s = entry->strips[strip];
    {
        const QSignalBlocker length(m_lengthBox);
        const QSignalBlocker start(m_startBox);
        const QSignalBlocker type(m_pixelTypeBox);
        m_lengthBox->setValue(s.pixelCount);
        m_startBox->setValue(s.startPixel + 1);
        // Taken as the current order: leaving the field without changing it then sets nothing.
        m_takenPixelType = s.pixelType.toString();
        m_pixelTypeBox->setEditText(m_takenPixelType);
    }
    // A window that is already open is brought to the front for the newly chosen strip.
    show();
    raise();
    activateWindow();
}
