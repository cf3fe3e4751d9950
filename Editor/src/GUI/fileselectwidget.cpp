/*
 * Provides the file-parameter editor. The button asks for a file through a replaceable
 * process-wide function, and a chosen path is shown by its base name and written to the parameter.
 * That write is made with the widget's own signals blocked, which parameterChanged takes as its
 * cue to ignore the echo. Changes made elsewhere replace the stored path and the label.
 */
#include "fileselectwidget.h"

#include "processors/parameter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Empty: the standard dialog.
FileSelectWidget::OpenFileFunction &openFileFunction()
{
    // One function for the whole process, shared by every FileSelectWidget and created on first
    // call.
    static FileSelectWidget::OpenFileFunction function;
    return function;
}

QString askForFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    // An empty std::function tests false, so the standard dialog is used.
    if (const auto &function = openFileFunction())
        return function(parent, title, folder, filter);
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

} // namespace

FileSelectWidget::FileSelectWidget(QWidget *parent, Parameter *parameter, const QString &filter)
    : QWidget(parent)
    , m_parameter(parameter)
    , m_filter(filter)
{
    m_button = new QPushButton(QStringLiteral("Select file"), this);
    m_button->setFixedHeight(24);
    m_label = new QLabel(this);
    m_label->setMargin(0);
    m_label->setWordWrap(true);
    m_label->setMaximumWidth(220);
    QFont labelFont = m_label->font();
    labelFont.setPixelSize(10);
    m_label->setFont(labelFont);
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(96, 96, 96));
    m_label->setPalette(labelPalette);
    // Only the label is filled here; m_path stays empty until a pick or a parameter change, so the
    // first dialog opens in '.'.
    showBaseName(parameter->toString());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addWidget(m_label);
    layout->addSpacing(2);
    setFocusPolicy(Qt::NoFocus);

    connect(m_button, &QPushButton::clicked, this, &FileSelectWidget::onButtonClick);
    connect(parameter, &Parameter::valueChange, this, &FileSelectWidget::parameterChanged);
}

void FileSelectWidget::setOpenFileFunction(OpenFileFunction function)
{
    openFileFunction() = std::move(function);
}

void FileSelectWidget::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_button->setEnabled(!readOnly);
}

bool FileSelectWidget::isReadOnly() const
{
    return m_readOnly || (m_parameter && m_parameter->readOnly);
}

void FileSelectWidget::showBaseName(const QString &path)
{
    // baseName drops the folder and everything from the first dot, so /a/b/clip.final.mov shows as
    // clip.
    m_label->setText(QFileInfo(path).baseName());
}

void FileSelectWidget::onButtonClick()
{
    // The current folder until a file was picked or the parameter changed.
    const QString folder = m_path.isEmpty() ? QStringLiteral(".") : QFileInfo(m_path).path();
    const QString chosen = askForFile(this, tr("Open file..."), folder, m_filter);
    // A cancelled dialog returns an empty string and leaves the path, label and parameter
    // unchanged.
    if (chosen.isEmpty())
        return;
    m_path = chosen;
    showBaseName(chosen);
    if (m_parameter) {
        // parameterChanged checks signalsBlocked() to recognise this widget's own write.
        const QSignalBlocker blocker(this);
        m_parameter->setValue(chosen);
    }
}

void FileSelectWidget::parameterChanged()
{
    if (signalsBlocked() || !m_parameter)
        return;
    m_path = m_parameter->toString();
    showBaseName(m_path);
}
