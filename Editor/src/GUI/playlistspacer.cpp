/*
 * Fills the area under a playlist's last item with the theme's hatch brush and takes drops there.
 * A drag that can move is marked with a red bar at the top. A media drop goes out through the
 * owner's dropedNewMedia. An item drop emits itemMoved from the last item, with that item as the
 * after-key.
 */
#include "GUI/playlistspacer.h"

#include "GUI/playlistitem.h"
#include "GUI/playlistwidget.h"
#include "theme.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

PlaylistSpacer::PlaylistSpacer(PlaylistWidget *list)
    : QWidget(list)
    , owner(list)
{
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::Window, themeHatchBrush);
    setPalette(p);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setAcceptDrops(true);
}

void PlaylistSpacer::paintEvent(QPaintEvent *)
{
    if (!highlighted)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width() - 1, 3)));
}

void PlaylistSpacer::dragEnterEvent(QDragEnterEvent *event)
{
    if (!(event->possibleActions() & Qt::MoveAction))
        return;
    if (event->mimeData()->hasFormat(PlaylistItem::MimeType) || owner->acceptsMedia(event->mimeData()))
        event->acceptProposedAction();
    highlighted = true;
    update();
}

void PlaylistSpacer::dragLeaveEvent(QDragLeaveEvent *)
{
    highlighted = false;
    // The owner is repainted as well when the highlight goes.
    owner->update();
    update();
}

void PlaylistSpacer::dropEvent(QDropEvent *event)
{
    if (owner->acceptsMedia(event->mimeData())) {
        emit owner->dropedNewMedia(event->mimeData());
    } else if (!owner->m_items.isEmpty()) {
        // The move names the dragged item by the key its drag carries; a drag
        // of something that is not an item of this program moves nothing.
        PlaylistItem *last = owner->m_items.last();
        const QString moved = PlaylistItem::draggedKey(event->mimeData());
        // A null source means the drag came from outside this application; from inside it, only
        // drags started by a PlaylistItem count.
        const bool fromItem = !event->source() || qobject_cast<PlaylistItem *>(event->source());
        if (fromItem && !moved.isEmpty() && moved != last->key)
            emit last->itemMoved(moved, QString(), last->key);
    }
    highlighted = false;
    update();
    // The drop is accepted in every case, even when nothing moves.
    event->acceptProposedAction();
}
