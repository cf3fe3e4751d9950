/*
 * Builds the capture settings dialog in code, fills it from one device entry and reads the user's
 * choice back as a CaptureChoice. The location and options come from the CaptureOptions Linux
 * form. The constructor builds every widget first and fills them afterwards, because
 * fillFromDevice touches each of them. The autodetect box enables or disables the manual fields
 * through setManualEnabled. Size links in the resolutions label feed presetSelect, which sets the
 * spin boxes. The widgets are public, and each object name matches its member name.
 */
#include "sources/capturesettingsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int FieldHeight = 32;
constexpr int ButtonHeight = 46;
// The largest side the size boxes accept. Offsets range from -MaxSide to MaxSide.
constexpr int MaxSide = 16384;
// How far a device's rate may be from a listed rate and still select it.
constexpr double RateTolerance = 0.03;

// Sets the object name and returns the same widget, so creating and naming fit in one expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox *spinBox(const char *name, int minimum, int maximum)
{
    auto *box = named(new QSpinBox, name);
    box->setRange(minimum, maximum);
    box->setFixedHeight(FieldHeight);
    return box;
}

QComboBox *comboBox(const char *name)
{
    auto *box = named(new QComboBox, name);
    box->setFixedHeight(FieldHeight);
    return box;
}

QPushButton *button(const char *name, const QString &text)
{
    auto *b = named(new QPushButton(text), name);
    b->setFixedHeight(ButtonHeight);
    return b;
}

QString link(const QString &size)
{
    // The size text is both the link target and its label, so presetSelect receives it as "WxH".
    return QStringLiteral("<a href='%1' style='color:#B0B0B0'>%1</a>").arg(size);
}

} // namespace

CaptureSettingsForm::CaptureSettingsForm(QWidget *parent, const CaptureDeviceInfo &device)
    : QDialog(parent)
    , m_device(device)
{
    setObjectName(QStringLiteral("CaptureSettingsForm"));
    setWindowTitle(tr("Capture device settings"));
    resize(443, 447);
    // Widgets must exist before fillFromDevice sets their values and visibility.
    buildWidgets();
    fillFromDevice();
}

const QStringList &CaptureSettingsForm::presets()
{
    static const QStringList list{"320x240",  "640x480",  "800x600",   "1024x768",  "1280x720",  "1280x800",
                                  "1360x768", "1600x900", "1690x1050", "1920x1080", "1920x1200"};
    return list;
}

QString CaptureSettingsForm::presetsText(const CaptureDeviceInfo &device)
{
    QString text = QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
                                  "<body style=\"font-size:9pt;line-heigth:15pt;\"><p>");
    // The device's own size leads the links, marked as preferred, only when its width is positive.
    if (device.width > 0 && device.height >= 0)
        text += link(QStringLiteral("%1x%2").arg(device.width).arg(device.height))
                + QStringLiteral("&nbsp;(preferred)&nbsp;&nbsp; ");
    for (const QString &preset : presets())
        // The last blank is a plain one: the links wrap there in a narrow dialog.
        text += link(preset) + QStringLiteral("&nbsp;&nbsp; ");
    return text + QStringLiteral("</p></body></html>");
}

void CaptureSettingsForm::buildWidgets()
{
    checkBoxAutodetect = named(new QCheckBox(tr("Autodetect resolution and frame rate")), "checkBoxAutodetect");
    labelResolution = named(new QLabel(tr("Resolution:")), "labelResolution");
    labelResolution->setMaximumHeight(22);
    spinBoxWidth = spinBox("spinBoxWidth", 1, MaxSide);
    spinBoxHeight = spinBox("spinBoxHeight", 1, MaxSide);
    labelCropLeft = named(new QLabel(tr("Position X")), "labelCropLeft");
    labelCropTop = named(new QLabel(tr("Position Y")), "labelCropTop");
    spinBoxPosX = spinBox("spinBoxPosX", -MaxSide, MaxSide);
    spinBoxPosY = spinBox("spinBoxPosY", -MaxSide, MaxSide);
    labelResolutions = named(new QLabel, "labelResolutions");
    labelResolutions->setTextFormat(Qt::RichText);
    labelResolutions->setWordWrap(true);
    labelResolutions->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    labelFrameRate = named(new QLabel(tr("Frame rate:")), "labelFrameRate");
    labelFrameRate->setMaximumHeight(20);
    comboBoxFrameRate = comboBox("comboBoxFrameRate");
    comboBoxFrameRate->addItem(tr("Auto"), 0);
    // Each item's data is its numeric rate, 0 for Auto. choice() and selectFrameRate read the
    // data, not the text.
    for (const char *rate : {"10", "15", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"})
        comboBoxFrameRate->addItem(QLatin1String(rate), QString::fromLatin1(rate).toDouble());
    labelFPSComment = named(new QLabel, "labelFPSComment");
    labelFPSComment->setWordWrap(true);
    QFont small = labelFPSComment->font();
    small.setPointSize(8);
    labelFPSComment->setFont(small);
    labelFPSComment->setStyleSheet(QStringLiteral("color: rgb(125, 125, 125);"));
    labelSelectInput = named(new QLabel(tr("Input selector/Crossbar:")), "labelSelectInput");
    labelSelectTunerInput = named(new QLabel(tr("Tuner input:")), "labelSelectTunerInput");
    comboBoxCrossbar = comboBox("comboBoxCrossbar");
    comboBoxTuner = comboBox("comboBoxTuner");
    comboBoxTuner->addItem(tr("Default"), QStringLiteral("0"));
    comboBoxTuner->addItem(tr("Cable"), QStringLiteral("1"));
    comboBoxTuner->addItem(tr("Antenna"), QStringLiteral("2"));
    auto *labelCustom = named(new QLabel(tr("Custom VLC parameters:")), "label_7");
    editCustomDShowParameters = named(new QLineEdit, "editCustomDShowParameters");
    editCustomDShowParameters->setFixedHeight(FieldHeight);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setContentsMargins(0, 0, 0, 8);
    grid->addWidget(checkBoxAutodetect, 0, 0, 1, 2);
    grid->addWidget(labelResolution, 1, 0);
    grid->addWidget(spinBoxWidth, 2, 0);
    grid->addWidget(spinBoxHeight, 2, 1);
    grid->addWidget(labelCropLeft, 3, 0);
    grid->addWidget(labelCropTop, 3, 1);
    grid->addWidget(spinBoxPosX, 4, 0);
    grid->addWidget(spinBoxPosY, 4, 1);
    grid->addWidget(labelResolutions, 5, 0, 1, 2);
    grid->addWidget(labelFrameRate, 6, 0);
    grid->addWidget(comboBoxFrameRate, 7, 0);
    grid->addWidget(labelFPSComment, 7, 1);
    grid->addWidget(labelSelectInput, 9, 0);
    grid->addWidget(labelSelectTunerInput, 9, 1);
    grid->addWidget(comboBoxCrossbar, 10, 0);
    grid->addWidget(comboBoxTuner, 10, 1);
    // The expanding spacer takes the spare height, so the custom field and the buttons stay at the
    // bottom.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 11, 0);
    grid->addWidget(labelCustom, 12, 0);
    grid->addWidget(editCustomDShowParameters, 13, 0, 1, 2);

    pushButtonSave = button("pushButtonSave", tr("Add"));
    pushButtonSave->setDefault(true);
    pushButtonCancel = button("pushButtonCancel", tr("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(pushButtonSave);
    buttons->addWidget(pushButtonCancel);

    auto *page = new QVBoxLayout(this);
    page->addLayout(grid);
    page->addLayout(buttons);

    // Checking autodetect disables the manual fields, and unchecking enables them.
    connect(checkBoxAutodetect, &QCheckBox::toggled, this, [this](bool on) { setManualEnabled(!on); });
    connect(labelResolutions, &QLabel::linkActivated, this, &CaptureSettingsForm::presetSelect);
    // Add only accepts the dialog. The caller then reads choice, vlcMrl or vlcParameters.
    connect(pushButtonSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CaptureSettingsForm::fillFromDevice()
{
    // The size boxes start at 1, so a device width or height of 0 shows as 1.
    spinBoxWidth->setValue(m_device.width);
    spinBoxHeight->setValue(m_device.height);
    spinBoxPosX->setValue(0);
    spinBoxPosY->setValue(0);

    const bool screen = m_device.kind == CaptureDeviceInfo::Screen;
    const bool device = m_device.kind == CaptureDeviceInfo::Device;
    // The offset fields show only for a screen, and the size links only for anything that is not a
    // screen.
    for (QWidget *w : {static_cast<QWidget *>(labelCropLeft), static_cast<QWidget *>(labelCropTop),
                       static_cast<QWidget *>(spinBoxPosX), static_cast<QWidget *>(spinBoxPosY)})
        w->setVisible(screen);
    labelResolutions->setVisible(!screen);
    // The input selector shows only for a Device entry.
    labelSelectInput->setVisible(device);
    comboBoxCrossbar->setVisible(device);
    // Video4Linux has no choice of tuner source.
    labelSelectTunerInput->setVisible(false);
    comboBoxTuner->setVisible(false);

    // The inputs the device names; the plain numbers when it names none.
    comboBoxCrossbar->addItem(tr("Default"), QStringLiteral("-1"));
    if (m_device.inputs.isEmpty()) {
        for (int i = 0; i <= 4; ++i)
            comboBoxCrossbar->addItem(QString::number(i), QString::number(i));
    } else {
        for (int i = 0; i < m_device.inputs.size(); ++i)
            comboBoxCrossbar->addItem(QStringLiteral("%1: %2").arg(i).arg(m_device.inputs.at(i)), QString::number(i));
    }

    labelResolutions->setText(presetsText(m_device));
    selectFrameRate(double(m_device.frameRate));
    // The dialog opens with autodetect on and the manual fields disabled.
    checkBoxAutodetect->setChecked(true);
    setManualEnabled(false);
}

void CaptureSettingsForm::selectFrameRate(double rate)
{
    // The nearest item within the tolerance: 29.98 is 29.97, not 30.
    comboBoxFrameRate->setCurrentIndex(comboBoxFrameRate->findText(QStringLiteral("25")));
    double nearest = RateTolerance;
    for (int i = 0; i < comboBoxFrameRate->count(); ++i) {
        const double distance = std::fabs(comboBoxFrameRate->itemData(i).toDouble() - rate);
        // The strict "<" rejects an item exactly at the tolerance, and "<=" lets a later, equally
        // near item win. For example, with rate 29.98, 29.97 is 0.01 away and 30 is 0.02 away, so
        // 29.97 is selected. A rate of 0 selects Auto.
        if (distance < RateTolerance && distance <= nearest) {
            nearest = distance;
            comboBoxFrameRate->setCurrentIndex(i);
        }
    }
}

void CaptureSettingsForm::setManualEnabled(bool enabled)
{
    // The offset fields are switched along with the rest, even while they are hidden.
    for (QWidget *w : std::initializer_list<QWidget *>{labelFrameRate, labelResolution, spinBoxWidth, spinBoxHeight,
                                                        comboBoxFrameRate, labelResolutions, spinBoxPosX, spinBoxPosY,
                                                        labelCropLeft, labelCropTop})
        w->setEnabled(enabled);
}

void CaptureSettingsForm::presetSelect(const QString &link)
{
    // A link that does not split into exactly two parts is ignored. A side that is not a number
    // reads as 0, which the spin box raises to 1.
    const QStringList sides = link.split(QLatin1Char('x'));
    if (sides.size() != 2)
        return;
    spinBoxWidth->setValue(sides.at(0).toInt());
    spinBoxHeight->setValue(sides.at(1).toInt());
}

CaptureChoice CaptureSettingsForm::choice() const
{
    CaptureChoice c;
    // Every field is read whatever the autodetect state. The option builders decide which fields
    // to use.
    c.autodetect = checkBoxAutodetect->isChecked();
    c.size = QSize(spinBoxWidth->value(), spinBoxHeight->value());
    c.frameRate = comboBoxFrameRate->currentData().toDouble();
    c.offset = QPoint(spinBoxPosX->value(), spinBoxPosY->value());
    // The item's data, not its text: "-1" for Default, otherwise the input's index.
    c.input = comboBoxCrossbar->currentData().toString();
    c.tuner = comboBoxTuner->currentData().toString();
    c.custom = editCustomDShowParameters->text();
    return c;
}

QString CaptureSettingsForm::vlcMrl() const
{
    // The Linux form is used whatever the entry's kind.
    return CaptureOptions::linuxMrl(m_device);
}

QStringList CaptureSettingsForm::vlcParameters() const
{
    // The options reflect the widgets at the time of the call, so read them after the dialog is
    // accepted.
    return CaptureOptions::linuxOptions(m_device, choice());
}
