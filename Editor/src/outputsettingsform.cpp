/*
 * Dialog for the project's output resolution and its always-on-top flag. The widgets are built in
 * code. The spin boxes start from the project's target size, and a click on a size link fills them
 * in. Only Save writes the size to the project, while the check box takes effect the moment it is
 * clicked. A project with an instance name gets a read-only form, with only Cancel still usable.
 */
#include "outputsettingsform.h"

#include "destinations/areadestination.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString link(const QString &text)
{
    // The size is both the link target and its label, since linkActivated hands the target to
    // presetSelect.
    return QStringLiteral("<a href='%1' style='color:#B0B0B0'>%1</a>").arg(text);
}

QSpinBox *sideBox(const char *name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range makes every setValue clamp, so a preset or project size beyond
    // Project::MaxTargetSide shows as that maximum.
    box->setRange(1, Project::MaxTargetSide);
    box->setFixedHeight(32);
    return box;
}

} // namespace

// "1690x1050" stands as the list has always had it.
const QStringList OutputSettingsForm::Presets = {
    QStringLiteral("320x240"),   QStringLiteral("640x480"),   QStringLiteral("800x600"),
    QStringLiteral("1024x768"),  QStringLiteral("1280x720"),  QStringLiteral("1280x800"),
    QStringLiteral("1360x768"),  QStringLiteral("1600x900"),  QStringLiteral("1690x1050"),
    QStringLiteral("1920x1080"), QStringLiteral("1920x1200"),
};

OutputSettingsForm::OutputSettingsForm(WorkContext *context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
{
    const QString presets = presetsText();
    buildForm();
    // The preset links can be set only once buildForm has created the label.
    m_resolutions->setText(presets);

    Project *project = context->project;
    m_width->setValue(project->targetSize.width());
    m_height->setValue(project->targetSize.height());

    connect(m_resolutions, &QLabel::linkActivated, this, &OutputSettingsForm::presetSelect);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Width and height edits stay in the dialog until Save; Cancel or closing leaves the project's
    // size as it was.
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_context->project->setTargetSize(QSize(m_width->value(), m_height->value()));
        accept();
    });

    m_alwaysTop->setChecked(project->alwaysOnTop);
    // clicked comes only from the user, so the setChecked above does not fire it.
    connect(m_alwaysTop, &QCheckBox::clicked, this, [this] {
        Project *project = m_context->project;
        const bool on = m_alwaysTop->isChecked();
        // The project is changed, and its signal emitted, only when the state really differs.
        if (on != project->alwaysOnTop) {
            project->alwaysOnTop = on;
            emit project->alwaysTopChanged();
        }
    });

    // Cancel stays enabled, so the read-only form can still be closed.
    if (!project->instanceName.isEmpty()) {
        m_alwaysTop->setEnabled(false);
        m_resolutions->setEnabled(false);
        m_save->setEnabled(false);
        m_width->setReadOnly(true);
        m_height->setReadOnly(true);
    }
}

QSize OutputSettingsForm::preferredSize(const WorkContext *context)
{
    AreaDestination *current = context->currentOutput;
    // With no current output, the invalid QSize of -1 by -1 makes presetsText leave out the
    // preferred link.
    if (!current)
        return QSize();
    // The display output's window may be a window of any size: what suits
    // it is the screen it shows on, where it goes full screen.
    if (current->type() == AreaDestination::Display && context->outputWindow && context->outputWindow->screen())
        return context->outputWindow->screen()->size();
    // For other outputs, or a display window that has no screen yet, the output's own size is
    // used.
    return current->outputSize();
}

QString OutputSettingsForm::presetsText() const
{
    QString text = QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
                                  "<body style=\"font-size:9pt;line-heigth:15pt;\"><p>");
    QString preferredText;
    const QSize preferred = preferredSize(m_context);
    // The preferred size is listed first and labelled; for example, 1920x1080 there drops the
    // preset of the same text from the list below.
    if (preferred.width() > 0 && preferred.height() > 0) {
        preferredText = QStringLiteral("%1x%2").arg(preferred.width()).arg(preferred.height());
        text += link(preferredText) + QStringLiteral("&nbsp;(preferred)&nbsp;&nbsp;&nbsp;");
    }
    // Each size once: the preferred one is not offered again.
    for (const QString &preset : Presets) {
        if (preset != preferredText)
            text += link(preset) + QStringLiteral("&nbsp;&nbsp;&nbsp;");
    }
    return text + QStringLiteral("</p></body></html>");
}

void OutputSettingsForm::presetSelect(const QString &preset)
{
    // "1920x1080" splits into 1920 and 1080; a malformed target gives 0 for a missing part, which
    // the range then clamps to 1.
    const QStringList parts = preset.split(QLatin1Char('x'));
    m_width->setValue(parts.value(0).toInt());
    m_height->setValue(parts.value(1).toInt());
}

void OutputSettingsForm::buildForm()
{
    setObjectName(QStringLiteral("OutputSettingsForm"));
    setWindowTitle(QStringLiteral("Output settings"));
    resize(346, 270);

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *top = new QVBoxLayout();
    top->setObjectName(QStringLiteral("verticalLayout"));
    top->setSpacing(2);
    auto *caption = new QLabel(QStringLiteral("Output resolution:"), this);
    caption->setObjectName(QStringLiteral("label"));
    caption->setMaximumHeight(22);
    auto *sizeRow = new QWidget(this);
    sizeRow->setObjectName(QStringLiteral("widget"));
    sizeRow->setMaximumHeight(34);
    auto *sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    m_width = sideBox("spinBoxWidth", sizeRow);
    m_height = sideBox("spinBoxHeight", sizeRow);
    sizeLayout->addWidget(m_width);
    sizeLayout->addWidget(m_height);
    top->addWidget(caption);
    top->addWidget(sizeRow);
    outer->addLayout(top);

    m_resolutions = new QLabel(this);
    m_resolutions->setObjectName(QStringLiteral("labelResolutions"));
    m_resolutions->setTextFormat(Qt::RichText);
    m_resolutions->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_resolutions->setWordWrap(true);
    // A stretch of 1 gives this label all the dialog's spare height.
    outer->addWidget(m_resolutions, 1);

    auto *checkRow = new QWidget(this);
    checkRow->setObjectName(QStringLiteral("widget_3"));
    checkRow->setMinimumHeight(60);
    m_alwaysTop = new QCheckBox(QStringLiteral("The window always on top"), checkRow);
    m_alwaysTop->setObjectName(QStringLiteral("checkBoxAlwayTop"));
    // The check box sits in the row by fixed geometry, without a layout, so the row's minimum
    // height of 60 reserves its room.
    m_alwaysTop->setGeometry(10, 20, 300, 36);
    outer->addWidget(checkRow);

    auto *buttonRow = new QWidget(this);
    buttonRow->setObjectName(QStringLiteral("widget_2"));
    auto *buttonOuter = new QHBoxLayout(buttonRow);
    buttonOuter->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonOuter->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(8);
    m_save = new QPushButton(QStringLiteral("Save"), buttonRow);
    m_save->setObjectName(QStringLiteral("pushButtonSave"));
    m_save->setFixedHeight(46);
    // As the default button, Save answers the Enter key.
    m_save->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), buttonRow);
    m_cancel->setObjectName(QStringLiteral("pushButtonCancel"));
    m_cancel->setFixedHeight(46);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    buttonOuter->addLayout(buttons);
    outer->addWidget(buttonRow);
}
