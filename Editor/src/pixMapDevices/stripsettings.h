#pragma once

#include <QDialog>

class PixelPusherDevicesController;
class QComboBox;
class QSpinBox;
class Slider;
struct PusherDeviceEntry;

// The settings of one strip of an LED controller: channel order, length,
// start pixel, white level and gamma, applied as they are taken (a typed
// value at Return or when its field is left, a slider's as it moves). One
// window per output controller, on top of the others and not modal; it
// edits the strip it was last shown for.
class StripSettings : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxShownPixels = 480;

    explicit StripSettings(PixelPusherDevicesController *controller);
    ~StripSettings() override;

    // Fills the dialog from strip `strip` of the entry and shows it.
    void showFor(PusherDeviceEntry *entry, int strip);
    bool shows(const PusherDeviceEntry *entry, int strip) const;
    // Moves the sliders to the strip's values without reporting a change.
    void refreshSliders();

    PusherDeviceEntry *entry() const { return m_entry; }
    int strip() const { return m_strip; }
    QComboBox *pixelTypeBox() const { return m_pixelTypeBox; }
    QSpinBox *lengthBox() const { return m_lengthBox; }
    QSpinBox *startBox() const { return m_startBox; }
    Slider *whiteSlider() const { return m_whiteSlider; }
    Slider *gammaSlider() const { return m_gammaSlider; }

private:
    void takePixelType();

    int m_strip = 0;
    PusherDeviceEntry *m_entry = nullptr;
    Slider *m_whiteSlider = nullptr;
    Slider *m_gammaSlider = nullptr;
    QSpinBox *m_lengthBox = nullptr;
    QSpinBox *m_startBox = nullptr;
    QComboBox *m_pixelTypeBox = nullptr;
    // The channel order as last shown or taken.
    QString m_takenPixelType;
    PixelPusherDevicesController *const m_controller;
};
