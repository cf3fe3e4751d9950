/*
 * Implements the painted button. A press pushes it and emits clicked; a plain button springs back
 * on release or when a timer ends, a checkable one toggles, and a group member pushes itself and
 * unpushes the other pushed members found in a process-wide table from group number to buttons.
 * Shortcuts grabbed through ButtonEvents arrive as Shortcut events and act as a click with a short
 * pushed flash. Hover waits for pointer motion after the button is shown, and paintEvent draws
 * background, image, fitted text, a disabled hatch, the state tab and the popup marker, in that
 * order.
 */
#include "buttonwidget.h"

#include "buttonevents.h"
#include "theme.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QMultiHash>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcutEvent>
#include <QTimerEvent>

namespace {

QMultiHash<int, ButtonWidget *> &groupTable()
{
    static QMultiHash<int, ButtonWidget *> table;
    return table;
}

// Longest time a plain button stays pushed after a press when no release arrives.
constexpr int heldLimitMs = 3000;
constexpr int shortcutFlashMs = 100;
constexpr int lastGroupNumber = 64534;

} // namespace

ButtonWidget::ButtonWidget(const QString &text, QWidget *parent, const QImage &image,
                           const QImage &pushedImage)
    : QWidget(parent)
    , m_image(image)
    , m_pushedImage(pushedImage)
    , m_text(text)
{
    setFont(themeFont);
    setMinimumSize(100, 46);
    setMaximumSize(120, 46);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

ButtonWidget::~ButtonWidget()
{
    if (m_timerId != -1)
        killTimer(m_timerId);
    // Removing the button from the group table keeps a later click of another member from reaching
    // a deleted button.
    leaveGroup();
}

void ButtonWidget::setGroup(int group)
{
    // Joining a group makes the button checkable; -1 leaves it checkable with no group. leaveGroup
    // first drops any earlier entry, so the button sits in at most one group.
    m_checkable = true;
    m_group = group;
    leaveGroup();
    if (group != -1)
        groupTable().insert(group, this);
}

void ButtonWidget::leaveGroup()
{
    auto &table = groupTable();
    for (auto it = table.begin(); it != table.end();) {
        if (it.value() == this)
            it = table.erase(it);
        else
            ++it;
    }
}

int ButtonWidget::freeGroup()
{
    const auto &table = groupTable();
    // The first number from 1 upward with no buttons, e.g. 3 while 1 and 2 are in use; -1 when
    // every number up to lastGroupNumber is taken.
    for (int number = 1; number <= lastGroupNumber; ++number) {
        if (!table.contains(number))
            return number;
    }
    return -1;
}

void ButtonWidget::setShortcut(const QKeySequence &sequence)
{
    m_shortcut = sequence;
    m_shortcutId = ButtonEvents::regrabShortcut(this, m_shortcutId, sequence);
}

void ButtonWidget::triggerShortcut()
{
    if (!isEnabled())
        return;
    click();
    // click pushed a plain button; the timer unpushes it after 100 ms. Checkable buttons start no
    // timer.
    startReleaseTimer(shortcutFlashMs);
}

void ButtonWidget::click()
{
    if (!isEnabled())
        return;
    if (m_checkable && m_group != -1) {
        // A pushed group member stays pushed when clicked again, so once a member is pushed the
        // group keeps one pushed.
        if (m_pushed) {
            emit clicked();
            return;
        }
        // Copy first: a released member's handlers may delete buttons.
        QList<QPointer<ButtonWidget>> members;
        for (ButtonWidget *member : groupTable().values(m_group))
            members.append(member);
        for (const QPointer<ButtonWidget> &member : members) {
            // A QPointer turns null when its button was deleted by an earlier handler.
            if (member && member != this && member->m_pushed)
                member->unpush();
        }
        push();
    } else if (m_checkable) {
        toggle();
    } else {
        // A plain button is unpushed later by the mouse release or the timer.
        push();
    }
    emit clicked();
}

void ButtonWidget::push()
{
    m_pushed = true;
    emit toggled(true);
    update();
}

void ButtonWidget::unpush()
{
    m_pushed = false;
    emit toggled(false);
    update();
}

void ButtonWidget::toggle()
{
    m_pushed = !m_pushed;
    emit toggled(m_pushed);
    update();
}

void ButtonWidget::hover(bool hovered)
{
    m_hovered = hovered;
    update();
}

// Unlike push, unpush and toggle, this emits no toggled.
void ButtonWidget::setPushed(bool pushed)
{
    m_pushed = pushed;
    update();
}

void ButtonWidget::startReleaseTimer(int ms)
{
    // Only plain buttons, and one timer at a time: a call while one runs keeps the running one.
    if (!m_checkable && m_timerId == -1)
        m_timerId = startTimer(ms, Qt::CoarseTimer);
}

void ButtonWidget::releasePlain()
{
    unpush();
    // The id is reset so that the next press can start a new timer.
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

bool ButtonWidget::event(QEvent *event)
{
    // Returning true keeps these events from the parent as well.
    if (!isEnabled() && ButtonEvents::swallowedWhileDisabled(event->type()))
        return true;
    if (event->type() == QEvent::Shortcut) {
        auto *shortcut = static_cast<QShortcutEvent *>(event);
        // Returning false leaves another button's shortcut, or a disabled button's, unhandled
        // here.
        if (shortcut->shortcutId() != m_shortcutId || !isEnabled())
            return false;
        // Ambiguous means other widgets hold the same sequence in the window; the focus moves
        // instead of clicking.
        if (shortcut->isAmbiguous()) {
            ButtonEvents::takeAmbiguousShortcut(this);
        } else {
            triggerShortcut();
        }
        return true;
    }
    return QWidget::event(event);
}

void ButtonWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId)
        releasePlain();
    else
        QWidget::timerEvent(event);
}

void ButtonWidget::mousePressEvent(QMouseEvent *)
{
    // A press counts as motion, so a button waiting for the pointer to move starts hovering.
    if (m_pointerEntered && !m_hovered)
        startHover();
    // The timer starts before click pushes the button, so a lost release still unpushes it after 3
    // s.
    startReleaseTimer(heldLimitMs);
    click();
}

void ButtonWidget::mouseReleaseEvent(QMouseEvent *)
{
    // Checkable buttons keep their state on release.
    if (!m_checkable)
        releasePlain();
}

void ButtonWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The pointer position when the button appears; hover waits until the pointer leaves it.
    m_restingPointer = QCursor::pos();
    m_waitForMotion = true;
}

void ButtonWidget::enterEvent(QEvent *)
{
    m_pointerEntered = true;
    if (!m_waitForMotion)
        startHover();
}

void ButtonWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pointerEntered && !m_hovered && event->globalPos() != m_restingPointer)
        startHover();
    QWidget::mouseMoveEvent(event);
}

void ButtonWidget::startHover()
{
    m_waitForMotion = false;
    // A disabled button ends its wait but is not shown hovered.
    if (!isEnabled())
        return;
    m_hovered = true;
    emit hovered(true);
    update();
}

void ButtonWidget::leaveEvent(QEvent *)
{
    m_pointerEntered = false;
    m_waitForMotion = false;
    if (!m_hovered)
        return;
    m_hovered = false;
    emit hovered(false);
    update();
}

// A text wider than the room beside the image is set smaller, down to three
// quarters of its size, rather than cut off at the button's edges.
void ButtonWidget::fitText(QFont *font, int room) const
{
    // Empty text or no room leaves the font as it is.
    if (m_text.isEmpty() || room <= 0)
        return;
    QString shown = m_text;
    // Single & mnemonic markers are dropped and a doubled one counts as one: "&Save" measures as
    // "Save", "A&&B" as "A&B".
    shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    // pointSizeF is not positive for a font sized in pixels.
    const bool points = font->pointSizeF() > 0;
    const qreal full = points ? font->pointSizeF() : font->pixelSize();
    // Steps of 0.5: a 12 pt font tries 12, 11.5, … 9 and stays at 9 even if still too wide; pixel
    // sizes are truncated, so 16 px tries 16, 15, 15, 14, … 12.
    for (qreal size = full; size >= full * 0.75; size -= 0.5) {
        if (points)
            font->setPointSizeF(size);
        else
            font->setPixelSize(int(size));
        if (QFontMetrics(*font).horizontalAdvance(shown) <= room)
            return;
    }
}

void ButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), (m_hovered && isEnabled()) ? themeHovered : themeControl);
    // A checkable button with a state indicator shows its state in the tab at the top instead of
    // this fill.
    if (m_pushed && !(m_checkable && m_stateIndicator))
        painter.fillRect(rect(), themeSelected);

    int textStart = 0;
    if (!m_image.isNull()) {
        // With a state indicator the image sits 2 pixels lower, clear of the tab.
        const int y = (h - m_image.height()) / 2 + (m_stateIndicator ? 2 : 0);
        int x = (w - m_image.width()) / 2;
        // Right-aligned images sit 2 pixels from the right edge; left-aligned ones 2 from the
        // left, with the text starting 8 pixels after the image, e.g. at 32 for a 24-pixel image.
        if (m_imageAlignment & Qt::AlignRight) {
            x = w - m_image.width() - 2;
        } else if (m_imageAlignment & Qt::AlignLeft) {
            x = 2;
            textStart = m_image.width() + 8;
        }
        const QImage &shown = (m_pushed && !m_pushedImage.isNull()) ? m_pushedImage : m_image;
        painter.drawImage(x, y, shown);
    }

    QFont textFont = font();
    // A button at most 49 pixels wide, or one set to a small font, gets text 2 sizes smaller and
    // of normal weight; a pixel size never drops below 1.
    if (w <= 49 || m_smallFont) {
        if (textFont.pointSizeF() > 0)
            textFont.setPointSizeF(textFont.pointSizeF() - 2);
        else
            textFont.setPixelSize(qMax(1, textFont.pixelSize() - 2));
        textFont.setWeight(QFont::Normal);
    }
    // Left-aligned text with no image to its left starts 8 pixels in.
    if (textStart == 0 && (m_textAlignment & Qt::AlignLeft))
        textStart = 8;
    // Example: width 100 with a 24-pixel left image leaves 100 - 1 - 32 = 67 pixels for the text.
    fitText(&textFont, w - 1 - textStart);
    painter.setFont(textFont);
    const int textTop = m_stateIndicator ? 4 : 0;
    painter.setPen(themeText);
    painter.drawText(QRect(QPoint(textStart, textTop), QPoint(w - 1, h - 1)),
                     int(m_textAlignment) | Qt::TextShowMnemonic, m_text);

    // The hatch covers everything drawn so far; the tab and the marker drawn after it stay
    // unhatched.
    if (!isEnabled())
        painter.fillRect(rect(), QBrush(Qt::black, Qt::Dense6Pattern));

    if (m_checkable && m_stateIndicator) {
        painter.setRenderHints(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(m_pushed ? themeSelected : (m_hovered ? themeHovered : themeControl));
        // Example: width 100 gives c = qRound(49.5) = 50, a tab from x 41 to 58 and y -1 to 4,
        // hanging from the top edge.
        const int c = qRound((w - 1) * 0.5);
        painter.drawRect(QRect(QPoint(c - 9, -1), QPoint(c + 8, 4)));
    }

    if (m_popupMarker) {
        painter.setRenderHints(QPainter::Antialiasing, false);
        painter.setPen(themeText);
        // Four lines from w - 13 to w - 5, e.g. at y 35, 37, 39 and 41 for a height of 46.
        for (int y = h - 11; y <= h - 5; y += 2)
            painter.drawLine(w - 13, y, w - 5, y);
    }
}
