#pragma once

#include "sources/capturedeviceinfo.h"
#include "sources/captureoptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Capture device settings": the size, rate, screen offset, input and free
// options of one capture device or screen, turned into the location and the
// media options of its source. It opens nothing itself.
class CaptureSettingsForm : public QDialog
{
    Q_OBJECT

public:
    CaptureSettingsForm(QWidget *parent, const CaptureDeviceInfo &device);

    // The location, which is also the source's key; known before the dialog shows.
    QString vlcMrl() const;
    // The media options of the current choice.
    QStringList vlcParameters() const;
    CaptureChoice choice() const;

    // The size links: the device's own size (when it has one) and the presets.
    static QString presetsText(const CaptureDeviceInfo &device);
    static const QStringList &presets();

private slots:
    void presetSelect(const QString &link);

private:
    void buildWidgets();
    void fillFromDevice();
    void selectFrameRate(double rate);
    void setManualEnabled(bool enabled);

    CaptureDeviceInfo m_device;

public:
    // The dialog's widgets, named as their object names.
    QCheckBox *checkBoxAutodetect = nullptr;
    QLabel *labelResolution = nullptr;
    QSpinBox *spinBoxWidth = nullptr;
    QSpinBox *spinBoxHeight = nullptr;
    QLabel *labelCropLeft = nullptr;
    QLabel *labelCropTop = nullptr;
    QSpinBox *spinBoxPosX = nullptr;
    QSpinBox *spinBoxPosY = nullptr;
    QLabel *labelResolutions = nullptr;
    QLabel *labelFrameRate = nullptr;
    QComboBox *comboBoxFrameRate = nullptr;
    QLabel *labelFPSComment = nullptr;
    QLabel *labelSelectInput = nullptr;
    QLabel *labelSelectTunerInput = nullptr;
    QComboBox *comboBoxCrossbar = nullptr;
    QComboBox *comboBoxTuner = nullptr;
    QLineEdit *editCustomDShowParameters = nullptr;
    QPushButton *pushButtonSave = nullptr;
    QPushButton *pushButtonCancel = nullptr;
};
