/*
 * Draws a playlist entry's 46-pixel header and turns its mouse gestures into selection clicks, the
 * opening and closing of the content editors, and drags that carry the item's key. A left press
 * grabs the mouse and records pressPos. Moving more than DragDistance from there starts a drag,
 * which the shared drag runner carries out. A release without a drag either clicks or toggles,
 * depending on where it lands. An item under such a drag shows a red bar at its top and, on drop,
 * emits itemMoved with the dragged key placed before its own.
 */
#include "GUI/playlistitem.h"

#include "theme.h"
#include "utils/resourceimages.h"

#include <QApplication>
#include <QDebug>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Height of the painted header; the constructor reserves it as layout spacing so the content
// editors start below it.
constexpr int HeaderHeight = 46;
// Width of the arrow strip at the right edge: a release there toggles the content instead of
// clicking.
constexpr int ArrowStrip = 23;
// Measured as |dx| + |dy| from the press: a move of (6, 5) sums to 11 and starts a drag, while (5,
// 5) sums to 10 and does not.
constexpr int DragDistance = 10;

// One function-local runner shared by every item; while it is empty, startDrag falls back to
// QDrag::exec.
PlaylistItem::DragRunner &dragRunner()
{
    static PlaylistItem::DragRunner runner;
    return runner;
}

// Rounds each coordinate to the nearest integer, halves away from zero, so 10.5 becomes 11.
QPoint rounded(const QPointF &point)
{
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

// Taken at the first paint of any item and kept: the theme font's sizes of
// the two text lines.
const QFont &nameFont()
{
    static const QFont font = [] {
        QFont f = themeFont;
        f.setPixelSize(14);
        return f;
    }();
    return font;
}

const QFont &infoFont()
{
    static const QFont font = [] {
        QFont f = themeFont;
        f.setPixelSize(8);
        return f;
    }();
    return font;
}

// Builds a rectangle from two inclusive corners, so corners(0, 0, w - 1, 45) covers w by 46
// pixels.
QRect corners(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

} // namespace

const QString PlaylistItem::MimeType = QStringLiteral("orbel/playlistitem");

QMimeData *PlaylistItem::mimeData(const QString &key)
{
    auto *data = new QMimeData;
    data->setData(MimeType, key.toUtf8());
    return data;
}

QString PlaylistItem::draggedKey(const QMimeData *data)
{
    if (!data || !data->hasFormat(MimeType))
        return QString();
    QByteArray bytes = data->data(MimeType);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

void PlaylistItem::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

PlaylistItem::PlaylistItem(const QString &itemKey, const QString &itemName, QWidget *itemContent,
                           const QString &itemInfo, const QPixmap &itemPreview)
    : preview(itemPreview)
    , key(itemKey)
    , name(itemName)
    , info(itemInfo)
    , content(itemContent)
    , arrowImage(resourceImage(QStringLiteral(":/img/images/slideDown.png")))
{
    setAutoFillBackground(false);
    contentLayout = new QVBoxLayout;
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        contentLayout->addWidget(content);
        content->setBackgroundRole(QPalette::Window);
        content->setAutoFillBackground(true);
        content->setPalette(QApplication::palette());
        // The 38-pixel left margin indents the editors under the header; they stay hidden until
        // toggle shows them.
        content->setContentsMargins(38, 0, 0, 0);
        content->hide();
    }
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // Empty space where paintEvent draws the header; the two pixels added after the content are
    // left out of the open-state fill, which stops at height - 3.
    layout->addSpacing(HeaderHeight);
    layout->addLayout(contentLayout);
    layout->addSpacing(2);
    setAcceptDrops(true);
    setMaximumWidth(1000);
    setMinimumWidth(92);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
}

PlaylistItem::~PlaylistItem() = default;

bool PlaylistItem::isOpen() const
{
    // Visibility is judged relative to this item, so a hidden item whose content was shown still
    // counts as open.
    return content && content->isVisibleTo(const_cast<PlaylistItem *>(this));
}

void PlaylistItem::hovered(bool hover)
{
    hoverState = hover;
    setBackgroundRole(selected ? QPalette::Link : hover ? QPalette::Highlight : QPalette::Base);
    update();
}

void PlaylistItem::toggle()
{
    if (!content)
        return;
    if (isOpen()) {
        content->hide();
        contentLayout->setContentsMargins(0, 0, 0, 0);
    } else {
        content->show();
        // Open content gets a 2-pixel border; updateGeometry lets the list lay the item out again
        // at its new height.
        contentLayout->setContentsMargins(2, 0, 2, 2);
    }
    updateGeometry();
}

void PlaylistItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressed = true;
        pressPos = rounded(event->localPos());
        // The grab makes the release and later moves reach this item even when the pointer is
        // outside it.
        grabMouse();
    }
    update();
}

void PlaylistItem::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = rounded(event->localPos());
    if (!dragging) {
        // Any modifier, not only Ctrl or Shift, makes the click additive. Example at width 200: a
        // release at (180, 20) lies in the arrow strip (180 is not below 177, and 20 is not above
        // 45), so it toggles; (100, 20) or (180, 60) emit click instead.
        const bool additive = event->modifiers() != Qt::NoModifier;
        if (p.x() < width() - ArrowStrip || p.y() > HeaderHeight - 1)
            emit click(this, additive);
        else
            toggle();
    }
    dragging = false;
    pressed = false;
    releaseMouse();
    update();
}

void PlaylistItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint p = rounded(event->localPos());
    // Only the header left of the arrow strip counts, one pixel narrower than the release test: at
    // width 200, x up to 175.
    if (p.x() < width() - ArrowStrip - 1 && p.y() <= HeaderHeight - 1)
        emit doubleClick(this);
}

void PlaylistItem::mouseMoveEvent(QMouseEvent *event)
{
    // Moves after startDrag do nothing, because it clears pressed.
    if (!pressed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint d = rounded(event->localPos()) - pressPos;
    if (std::abs(d.x()) + std::abs(d.y()) > DragDistance)
        startDrag();
}

void PlaylistItem::startDrag()
{
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData(key));
    // The drag image is a snapshot of the whole item, taken before dragging darkens the header.
    drag->setPixmap(grab());
    if (parentWidget())
        parentWidget()->updateGeometry();
    update();
    pressed = false;
    // dragging dims the header at the next paint and makes the release that follows skip both
    // click and toggle.
    dragging = true;
    // The press grab is dropped before the drag loop starts.
    releaseMouse();
    // inDragLoop stays set while the runner or exec blocks, so PlaylistWidget::clear keeps this
    // item alive even when the drop rebuilds the list.
    inDragLoop = true;
    if (dragRunner())
        dragRunner()(drag);
    else
        drag->exec(Qt::MoveAction);
    inDragLoop = false;
    drag->deleteLater();
    qDebug() << "drag exit";
}

void PlaylistItem::enterEvent(QEvent *)
{
    hovered(true);
}

void PlaylistItem::leaveEvent(QEvent *)
{
    hovered(false);
}

void PlaylistItem::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Selection outranks hover when the fill colour is chosen.
    const QColor background = selected ? themeSelected : hoverState ? themeHovered : themeControl;
    painter.fillRect(corners(0, 0, w - 1, HeaderHeight - 1), background);
    if (isOpen())
        painter.fillRect(corners(0, HeaderHeight, w - 1, h - 3), background);

    painter.drawPixmap(QRect(2, 2, 42, 42), preview);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The black disc is drawn for every item; only the current item gets the triangle on top of
    // it.
    painter.drawEllipse(QRectF(32, 11, 24, 24));
    if (current) {
        painter.setBrush(themeSelected);
        const QPointF triangle[] = {QPointF(42, 15), QPointF(42, 31), QPointF(50, 23)};
        painter.drawPolygon(triangle, 3);
    }

    painter.setPen(themeText);
    painter.setFont(nameFont());
    // Both text rectangles start at x 59 and reach past the arrow strip; the refill from w - 26
    // below paints over any text that runs that far.
    painter.drawText(QRect(59, 2, w - 58, 19), name);
    painter.setFont(infoFont());
    painter.setOpacity(0.75);
    painter.drawText(QRect(59, 18, w - 58, 25), info);
    painter.setOpacity(1.0);

    painter.fillRect(corners(w - 26, 0, w - 1, HeaderHeight - 1), background);
    painter.drawImage(QPoint(w - 23, 12), arrowImage);
    painter.setPen(QPen(themeText, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPoint(w - 26, 0), QPoint(w - 26, HeaderHeight));

    // The header of the item being dragged is darkened twice: first with half-transparent black,
    // then with a dotted pattern.
    if (dragging) {
        painter.fillRect(corners(0, 0, w - 1, HeaderHeight - 1), QColor(0, 0, 0, 128));
        painter.fillRect(corners(0, 0, w - 1, HeaderHeight - 1), QBrush(Qt::black, Qt::Dense6Pattern));
    }
    // The 4-pixel red bar marks the place where a dropped item would land.
    if (dropBefore)
        painter.fillRect(corners(0, 0, w - 1, 3), QColor(255, 0, 0));
}

void PlaylistItem::dragEnterEvent(QDragEnterEvent *event)
{
    // The item's own drag, or a drag that cannot move, is left unaccepted, so no drop marker
    // appears.
    if (event->source() == this || !(event->possibleActions() & Qt::MoveAction))
        return;
    if (event->mimeData()->hasFormat(MimeType))
        event->acceptProposedAction();
    dropBefore = false;
    update();
}

void PlaylistItem::dragMoveEvent(QDragMoveEvent *event)
{
    // Each move inside the item sets dropBefore, which dropEvent requires before it emits a move.
    dropBefore = rect().contains(event->pos());
    event->acceptProposedAction();
    update();
}

void PlaylistItem::dragLeaveEvent(QDragLeaveEvent *)
{
    dropBefore = false;
    updateGeometry();
    update();
}

void PlaylistItem::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(MimeType))
        return;
    const QString moved = draggedKey(event->mimeData());
    updateGeometry();
    update();
    event->acceptProposedAction();
    // A drop of the item onto itself emits nothing; the empty third argument means no after-item.
    if (dropBefore && moved != key)
        emit itemMoved(moved, key, QString());
    dropBefore = false;
}
