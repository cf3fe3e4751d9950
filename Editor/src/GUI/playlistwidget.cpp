#include "GUI/playlistwidget.h"

#include "GUI/playlistitem.h"
#include "GUI/playlistspacer.h"

#include <QVBoxLayout>

PlaylistWidget::PlaylistWidget(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_spacer = new PlaylistSpacer(this);
    m_layout->addWidget(m_spacer, 1000);
}

PlaylistWidget::~PlaylistWidget() = default;

void PlaylistWidget::addItem(PlaylistItem *item)
{
    m_items.append(item);
    m_layout->insertWidget(m_layout->count() - 1, item, 0);
    connect(item, &PlaylistItem::click, this, &PlaylistWidget::itemClick);
}

void PlaylistWidget::clear()
{
    // A rebuild can run while a cleared item's own code is on the stack (its
    // drag loop, the signal that led here), so cleared items go one rebuild
    // later, and one still in its drag loop later still.
    QList<PlaylistItem *> keep;
    for (PlaylistItem *item : qAsConst(m_cleared)) {
        if (item->isInDragLoop())
            keep.append(item);
        else
            delete item;
    }
    m_cleared = keep;
    while (!m_items.isEmpty()) {
        PlaylistItem *item = m_items.takeFirst();
        item->disconnect();
        disconnect(item, nullptr, this, nullptr);
        item->hide();
        m_layout->removeWidget(item);
        m_cleared.append(item);
    }
}

QList<PlaylistItem *> PlaylistWidget::selectedItems() const
{
    QList<PlaylistItem *> result;
    for (PlaylistItem *item : m_items) {
        if (item->selected)
            result.append(item);
    }
    return result;
}

void PlaylistWidget::itemClick(PlaylistItem *item, bool additive)
{
    if (additive) {
        item->selected = !item->selected;
    } else {
        for (PlaylistItem *other : qAsConst(m_items)) {
            other->selected = false;
            other->hovered(other->hoverState);
            other->update();
        }
        item->selected = true;
    }
    item->hovered(item->hoverState);
    item->update();
}
