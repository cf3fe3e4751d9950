/*
 * Implements the image-parameter editor. buildForm lays out a file-name button, a centred
 * thumbnail label and a Change/Remove row, and refresh copies the parameter's thumbnail and file
 * name into them. The two buttons take no action of their own; they emit the parameter's
 * changeImage and deleteImage signals for whatever is connected. Each slot checks the QPointer, so
 * a destroyed parameter leaves the widget inert.
 */
#include "GUI/imageparameterwidget.h"

#include "sources/imageparameter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ImageParameterWidget::ImageParameterWidget(QWidget *parent, ImageParameter *parameter)
    : QWidget(parent)
    , m_parameter(parameter)
{
    // buildForm must run before refresh and the connections, which use the widgets it creates.
    buildForm();
    refresh();
    connect(m_change, &QPushButton::clicked, this, &ImageParameterWidget::changeClicked);
    connect(m_delete, &QPushButton::clicked, this, &ImageParameterWidget::deleteClicked);
    // Each valueChange of the parameter redraws the thumbnail and name through imageChanged.
    connect(parameter, &Parameter::valueChange, this, &ImageParameterWidget::imageChanged);
    setFocusPolicy(Qt::NoFocus);
}

void ImageParameterWidget::buildForm()
{
    setObjectName(QStringLiteral("ImageParameterWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(187, 200);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_labelText = new QPushButton(this);
    m_labelText->setObjectName(QStringLiteral("labelText"));
    m_labelText->setFocusPolicy(Qt::NoFocus);
    verticalLayout->addWidget(m_labelText);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFrameShape(QFrame::NoFrame);
    m_label->setFrameShadow(QFrame::Plain);
    m_label->setLineWidth(0);
    m_label->setScaledContents(false);
    m_label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(m_label);

    m_buttonRow = new QWidget(this);
    m_buttonRow->setObjectName(QStringLiteral("widget"));
    m_buttonRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *horizontalLayout = new QHBoxLayout(m_buttonRow);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(2);
    horizontalLayout->setContentsMargins(0, 2, 0, 0);
    m_change = new QPushButton(QStringLiteral("Change"), m_buttonRow);
    m_change->setObjectName(QStringLiteral("pushButtonChange"));
    m_change->setMinimumHeight(24);
    horizontalLayout->addWidget(m_change);
    m_delete = new QPushButton(QStringLiteral("Remove"), m_buttonRow);
    m_delete->setObjectName(QStringLiteral("pushButtonDelete"));
    m_delete->setMinimumHeight(24);
    horizontalLayout->addWidget(m_delete);
    verticalLayout->addWidget(m_buttonRow);
}

void ImageParameterWidget::setReadOnly(bool readOnly)
{
    // Read-only disables only the Change/Remove row; the name button stays enabled.
    m_buttonRow->setEnabled(!readOnly);
}

bool ImageParameterWidget::isReadOnly() const
{
    return !m_buttonRow->isEnabled();
}

void ImageParameterWidget::refresh()
{
    if (!m_parameter)
        return;
    m_label->setPixmap(m_parameter->thumbnail());
    // fileName keeps the extension, unlike the base name that FileSelectWidget shows.
    m_labelText->setText(QFileInfo(m_parameter->path()).fileName());
    // repaint draws at once instead of queuing an update.
    repaint();
}

void ImageParameterWidget::imageChanged()
{
    refresh();
}

void ImageParameterWidget::changeClicked()
{
    if (m_parameter)
        emit m_parameter->changeImage();
}

void ImageParameterWidget::deleteClicked()
{
    if (m_parameter)
        emit m_parameter->deleteImage();
}
