/*
 * Draws and drives a switch of two halves. m_first records which half is selected, and m_hovered
 * whether the pointer is over the other half. select changes the state and emits toggled, while
 * setFirst changes it without a signal, so outside code can mirror a mode without its own update
 * coming back as a toggle. Clicks, the two registered shortcuts and pointer moves all pick a half
 * through inFirstHalf, which matches the split paintEvent draws. Shortcut registration and the
 * filtering of events while disabled go through ButtonEvents.
 */
#include "togglebuttonwidget.h"

#include "buttonevents.h"
#include "theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

ToggleButtonWidget::ToggleButtonWidget(const QString &first, const QString &second, QWidget *parent,
                                       const QImage &image)
    : QWidget(parent)
    , m_firstText(first)
    , m_secondText(second)
    , m_image(image)
{
    setFont(themeTitleFont);
    // Equal minimum and maximum heights fix the height at 46.
    setMinimumSize(120, 46);
    setMaximumSize(260, 46);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void ToggleButtonWidget::setFirstShortcut(const QKeySequence &sequence)
{
    // The returned id is what event() compares shortcut events against.
    m_firstShortcutId = ButtonEvents::regrabShortcut(this, m_firstShortcutId, sequence);
}

void ToggleButtonWidget::setSecondShortcut(const QKeySequence &sequence)
{
    m_secondShortcutId = ButtonEvents::regrabShortcut(this, m_secondShortcutId, sequence);
}

void ToggleButtonWidget::setFirst(bool first)
{
    // Repaints without emitting toggled.
    m_first = first;
    update();
}

void ToggleButtonWidget::select(bool first)
{
    m_first = first;
    // Emits even if the half was already selected, as a shortcut for the current half does.
    emit toggled(m_first);
    update();
}

namespace {

// A text as drawn with Qt::TextShowMnemonic: "&&" shows one '&', a lone '&'
// nothing.
QString withoutMnemonic(const QString &text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        // Example traces: "A&&B" skips the first '&' and keeps the second, giving "A&B". "&OUTPUT"
        // gives "OUTPUT". A trailing lone '&' ends the loop, so "A&" gives "A".
        if (text.at(i) == QLatin1Char('&')) {
            ++i;
            if (i == text.size())
                break;
        }
        shown += text.at(i);
    }
    return shown;
}

} // namespace

QString ToggleButtonWidget::firstLabel() const
{
    return withoutMnemonic(m_firstText);
}

QString ToggleButtonWidget::secondLabel() const
{
    return withoutMnemonic(m_secondText);
}

QSize ToggleButtonWidget::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: the wider text is 80 px and the image is 20 px wide. One half is 80 + 12 + 10 =
    // 102, so the width is 204, which lies within the 120 to 260 bounds.
    const int text = qMax(metrics.horizontalAdvance(firstLabel()), metrics.horizontalAdvance(secondLabel()));
    const int half = text + 2 * TextMargin + m_image.width() / 2;
    return QSize(qBound(minimumWidth(), 2 * half, maximumWidth()), minimumHeight());
}

bool ToggleButtonWidget::inFirstHalf(int x) const
{
    const int w = width();
    // For width 120 the first half is x 0 to 59. For width 121 it is x 0 to 60, so an odd width's
    // middle pixel counts as first.
    return x <= (w - 1) - w / 2;
}

bool ToggleButtonWidget::event(QEvent *event)
{
    // Events ButtonEvents lists are swallowed while disabled.
    if (!isEnabled() && ButtonEvents::swallowedWhileDisabled(event->type()))
        return true;
    if (event->type() == QEvent::Shortcut) {
        auto *shortcut = static_cast<QShortcutEvent *>(event);
        const int id = shortcut->shortcutId();
        // 0 is the id of a shortcut never registered, so it must not match the default zero
        // fields.
        if (!isEnabled() || id == 0 || (id != m_firstShortcutId && id != m_secondShortcutId))
            return false;
        // An ambiguous shortcut is handed to ButtonEvents; otherwise the half whose shortcut fired
        // is selected.
        if (shortcut->isAmbiguous())
            ButtonEvents::takeAmbiguousShortcut(this);
        else
            select(id == m_firstShortcutId);
        return true;
    }
    return QWidget::event(event);
}

void ToggleButtonWidget::mousePressEvent(QMouseEvent *event)
{
    // A click on the already-selected half does nothing.
    const bool first = inFirstHalf(event->pos().x());
    if (first != m_first)
        select(first);
}

void ToggleButtonWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Hover holds only over the unselected half, the half the whole-widget hover fill still shows.
    m_hovered = inFirstHalf(event->pos().x()) != m_first;
    update();
}

void ToggleButtonWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void ToggleButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // Same split as inFirstHalf. For odd widths the middle column is painted in both halves.
    const QRect firstHalf(QPoint(0, 0), QPoint((w - 1) - w / 2, h - 1));
    const QRect secondHalf(QPoint(w / 2, 0), QPoint(w - 1, h - 1));

    painter.fillRect(rect(), m_hovered ? themeHovered : themeControl);
    const QRect selected = m_first ? firstHalf : secondHalf;
    painter.fillRect(selected, themeSelected);
    // The fills alone tell the halves apart by hue, which a grey scheme has
    // not: a white bar marks the selected half in every scheme.
    painter.fillRect(QRect(selected.left() + TextMargin, h - MarkerHeight - 2, selected.width() - 2 * TextMargin,
                           MarkerHeight),
                     Qt::white);
    painter.drawImage(w / 2 - m_image.width() / 2, h / 2 - m_image.height() / 2, m_image);

    // Each text is centred in its half without the part the image covers.
    const int imageHalf = m_image.width() / 2;
    // Example: a 24 px image takes 12 px off the inner side of each text rectangle.
    const QRect firstText = firstHalf.adjusted(0, 0, -imageHalf, 0);
    const QRect secondText = secondHalf.adjusted(imageHalf, 0, 0, 0);
    const QColor dimmed = QColor(128, 128, 128).lighter(120);
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic;
    painter.setFont(font());
    // The selected half's text uses the theme colour and the other half's is dimmed.
    painter.setPen(m_first ? themeText : dimmed);
    painter.drawText(firstText, flags, m_firstText);
    painter.setPen(m_first ? dimmed : themeText);
    painter.drawText(secondText, flags, m_secondText);
}
