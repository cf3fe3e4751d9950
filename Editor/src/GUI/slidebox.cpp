/*
 * Stacks a title button over a column of content widgets; a click on the title shows or hides all
 * of them, and hovering it tints the box's background. Whether the box is expanded is never
 * stored: it is read from the first content widget's visibility. The content margins follow each
 * change: 1 px on the sides and bottom while shown, none while hidden.
 */
#include "slidebox.h"

#include "buttonwidget.h"
#include "utils/resourceimages.h"

#include <QBoxLayout>

SlideBox::SlideBox(QWidget *parent, QWidget *content, const QString &title, bool expanded)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    // Without this, the change of background role on hover would not be painted.
    setAutoFillBackground(true);

    m_titleButton = new ButtonWidget(title, nullptr, resourceImage(QStringLiteral(":/img/images/slideDown.png")));
    m_titleButton->setMaximumWidth(400);
    m_titleButton->setFixedHeight(32);
    m_titleButton->setSmallFont(true);
    m_titleButton->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleButton->setImageAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_titleButton, &ButtonWidget::clicked, this, &SlideBox::toggle);
    connect(m_titleButton, &ButtonWidget::hovered, this, &SlideBox::hovered);

    auto *header = new QHBoxLayout;
    header->addWidget(m_titleButton);
    m_contentLayout = new QVBoxLayout;
    if (content)
        m_contentLayout->addWidget(content);
    if (expanded) {
        m_contentLayout->setContentsMargins(1, 0, 1, 1);
    } else {
        m_contentLayout->setContentsMargins(0, 0, 0, 0);
        // The content is hidden here so that isExpanded reads the box as collapsed.
        if (content)
            content->hide();
    }
    m_contentLayout->setSpacing(0);

    auto *box = new QVBoxLayout(this);
    box->addLayout(header);
    box->addLayout(m_contentLayout);
    box->setSpacing(0);
    box->setContentsMargins(0, 0, 0, 0);
    updateGeometry();
}

void SlideBox::addWidget(QWidget *widget, int index)
{
    if (index < 0)
        m_contentLayout->addWidget(widget);
    else
        m_contentLayout->insertWidget(index, widget);
}

void SlideBox::setTitle(const QString &title)
{
    m_titleButton->setText(title);
}

bool SlideBox::isExpanded() const
{
    if (m_contentLayout->count() == 0)
        return false;
    const QWidget *first = m_contentLayout->itemAt(0)->widget();
    // isVisible is also false while the box itself is not shown, and a first item that is not a
    // widget reads as collapsed.
    return first && first->isVisible();
}

void SlideBox::setContentVisible(bool visible)
{
    for (int i = 0; i < m_contentLayout->count(); ++i) {
        if (QWidget *w = m_contentLayout->itemAt(i)->widget())
            w->setVisible(visible);
    }
    if (visible)
        m_contentLayout->setContentsMargins(1, 0, 1, 1);
    else
        m_contentLayout->setContentsMargins(0, 0, 0, 0);
}

void SlideBox::toggle()
{
    if (m_contentLayout->count() == 0)
        return;
    setContentVisible(!isExpanded());
    // Lets the enclosing layout take the new height.
    updateGeometry();
}

void SlideBox::updateCollapsedState()
{
    // This only ever collapses; a collapsed box stays collapsed.
    if (isExpanded())
        setContentVisible(false);
    updateGeometry();
}

void SlideBox::hovered(bool hovered)
{
    setBackgroundRole(hovered ? QPalette::Highlight : QPalette::Base);
    update();
}
