#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class AreaSource;
class QDrag;
class QMimeData;
class QVBoxLayout;

// One item of a playlist panel's list: a 46-pixel header with the source's
// preview, name and information line, marks for the selection, the current
// item and a drop in front of it, and an arrow strip that opens the source's
// parameter editors below the header. A click selects, a double click asks
// to make it current, a drag onto another item or the list's end asks to
// move it there (itemMoved, with source keys: moved, before, after).
class PlaylistItem : public QWidget
{
    Q_OBJECT

public:
    // The drag format of items; its bytes are the item's key in UTF-8.
    static const QString MimeType;
    static QMimeData *mimeData(const QString &key);
    // The key a drag carries (bytes up to the first zero byte); empty
    // without the format.
    static QString draggedKey(const QMimeData *data);
    // Runs an item's drag to its end. The window system's drag loop by
    // default; tests put a runner of their own that delivers the drop.
    using DragRunner = std::function<void(QDrag *drag)>;
    static void setDragRunner(DragRunner runner);

    PlaylistItem(const QString &key, const QString &name, QWidget *content, const QString &info,
                 const QPixmap &preview);
    ~PlaylistItem() override;

    QWidget *contentWidget() const { return content; }
    // True while the item's drag runs (the drag loop is on the stack).
    bool isInDragLoop() const { return inDragLoop; }
    bool isOpen() const;

    bool selected = false;
    bool current = false;
    bool hoverState = false;
    QPixmap preview;
    QString key;
    QString name;
    QString info;
    AreaSource *source = nullptr;
    bool dragging = false;
    bool pressed = false;
    QPoint pressPos;
    bool dropBefore = false;

signals:
    void click(PlaylistItem *item, bool additive);
    void doubleClick(PlaylistItem *item);
    void itemMoved(QString moved, QString before, QString after);

public slots:
    void hovered(bool hover);
    void toggle();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void startDrag();

    QWidget *content = nullptr;
    QVBoxLayout *contentLayout = nullptr;
    QImage arrowImage;
    bool inDragLoop = false;
};
