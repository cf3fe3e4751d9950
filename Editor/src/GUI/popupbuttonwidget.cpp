/*
 * Builds a Qt::Popup window that holds the given widgets in a vertical or horizontal box, and
 * opens or closes it on each press of the button. The popup's size is fixed once, from the
 * widgets' sizes at construction. showPopup places it 3 pixels below the button. It moves the
 * popup above the button (vertical) or to its left (horizontal) when it would run past the
 * screen's available area.
 */
#include "popupbuttonwidget.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int popupGap = 3;
constexpr int spacing = 2;
} // namespace

PopupButtonWidget::PopupButtonWidget(const QString &text, const QList<QWidget *> &widgets, bool vertical,
                                     QWidget *parent, const QImage &image, const QImage &pushedImage)
    : ButtonWidget(text, parent, image, pushedImage)
    , m_vertical(vertical)
{
    m_popupMarker = true;
    m_popup = new QWidget(this, Qt::Popup);
    m_popup->setBackgroundRole(QPalette::Button);
    m_popup->setAutoFillBackground(true);
    auto *inner = new QWidget(m_popup);
    inner->setBackgroundRole(QPalette::Window);
    inner->setAutoFillBackground(true);

    int widest = 0;
    int tallest = 0;
    int sumWidth = 0;
    int sumHeight = 0;
    for (QWidget *w : widgets) {
        widest = qMax(widest, w->width());
        tallest = qMax(tallest, w->height());
        sumWidth += w->width();
        sumHeight += w->height();
    }
    // Two pixels go between each pair of neighbours, and none for zero or one widget.
    const int gaps = spacing * qMax(0, int(widgets.size()) - 1);

    QBoxLayout *layout = nullptr;
    QSize content;
    if (vertical) {
        layout = new QVBoxLayout(inner);
        for (QWidget *w : widgets)
            w->setMaximumSize(widest, 46);
        content = QSize(widest, sumHeight + gaps);
    } else {
        layout = new QHBoxLayout(inner);
        for (QWidget *w : widgets)
            w->setMaximumHeight(tallest);
        content = QSize(sumWidth + gaps, tallest);
    }
    layout->setContentsMargins(spacing, spacing, spacing, spacing);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w);

    auto *outer = new QVBoxLayout(m_popup);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(inner);
    // The extra 12 pixels are the outer margins (4 per side) plus the inner margins (2 per side).
    // Example: vertical widgets of 80x40, 60x30 and 100x20 give content of 100 by 94 and a popup
    // of 112 by 106.
    m_popup->setFixedSize(content + QSize(12, 12));
}

void PopupButtonWidget::hidePopup()
{
    m_popup->hide();
    m_pushed = false;
    update();
}

void PopupButtonWidget::mousePressEvent(QMouseEvent *)
{
    if (m_popup->isVisible())
        hidePopup();
    else
        showPopup();
}

void PopupButtonWidget::showPopup()
{
    const QPoint buttonTopLeft = mapToGlobal(QPoint(0, 0));
    QPoint position = mapToGlobal(QPoint(0, height() - 1)) + QPoint(0, popupGap);
    QScreen *screen = QGuiApplication::screenAt(position);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen a huge area is assumed, so the popup never flips.
    const QRect available = screen ? screen->availableGeometry() : QRect(position, QSize(1 << 20, 1 << 20));

    if (m_vertical) {
        // Example: with popup height 106, available bottom 1079 and position y 1000, 105 is at
        // least 79, so the popup opens above the button.
        if (m_popup->height() - 1 >= available.bottom() - position.y())
            position.setY(buttonTopLeft.y() - popupGap - m_popup->height());
    } else if (m_popup->width() - 1 >= available.right() - position.x()) {
        // The horizontal popup moves to the left of the button, with its top level with the
        // button's top.
        position = QPoint(buttonTopLeft.x() - popupGap - m_popup->width(), buttonTopLeft.y());
    }
    m_popup->move(position);
    m_popup->show();
}

void PopupButtonWidget::leaveEvent(QEvent *event)
{
    ButtonWidget::leaveEvent(event);
    m_pushed = false;
}
