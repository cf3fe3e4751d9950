#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class PlaylistItem;
class PlaylistSpacer;
class QMimeData;
class QVBoxLayout;

// The item list of a playlist panel: the items from top to bottom, closed by
// a spacer that takes drops after the last item. It moves nothing itself:
// its items report wanted moves, and media dropped on the spacer goes out
// as dropedNewMedia.
class PlaylistWidget : public QWidget
{
    Q_OBJECT

public:
    using MediaPredicate = std::function<bool(const QMimeData *)>;

    explicit PlaylistWidget(QWidget *parent = nullptr);
    ~PlaylistWidget() override;

    void addItem(PlaylistItem *item);
    void clear();
    QList<PlaylistItem *> selectedItems() const;
    const QList<PlaylistItem *> &items() const { return m_items; }
    PlaylistSpacer *spacer() const { return m_spacer; }

    // Whether a drop holds media files; accepts nothing until the panel sets it.
    void setAcceptMedia(MediaPredicate predicate) { m_acceptMedia = std::move(predicate); }
    bool acceptsMedia(const QMimeData *data) const { return m_acceptMedia && m_acceptMedia(data); }

signals:
    void dropedNewMedia(const QMimeData *data);

public slots:
    void itemClick(PlaylistItem *item, bool additive);

private:
    friend class PlaylistSpacer;

    QList<PlaylistItem *> m_items;
    // Items of the last rebuild but one, kept until nothing of theirs can
    // still be running (a drag loop of one of them, a signal it emitted).
    QList<PlaylistItem *> m_cleared;
    QVBoxLayout *m_layout = nullptr;
    PlaylistSpacer *m_spacer = nullptr;
    MediaPredicate m_acceptMedia;
};
