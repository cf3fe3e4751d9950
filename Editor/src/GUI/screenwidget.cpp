/*
 * Draws one display as a clickable rectangle and toggles its selected state on each press,
 * emitting click only after the state has changed. Selecting a widget marked warnBeforeUse first
 * asks a Yes/No question through one asking function shared by every ScreenWidget. Painting
 * follows the selected and hovered flags kept by the press, enter and leave events.
 */
#include "screenwidget.h"

#include "theme.h"

#include <QMessageBox>
#include <QPainter>

namespace {

// Empty: the standard message box.
ScreenWidget::QuestionFunction &questionFunction()
{
    // A function-local static, so all widgets share one function, created on first use and empty
    // until set.
    static ScreenWidget::QuestionFunction function;
    return function;
}

bool askYes(QWidget *parent, const QString &title, const QString &text)
{
    if (const auto &function = questionFunction())
        return function(parent, title, text);
    return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace

ScreenWidget::ScreenWidget(const QString &label, int left, int top, int right, int bottom)
    : QWidget(nullptr)
    , m_label(label)
    , m_left(left)
    , m_top(top)
    , m_right(right)
    , m_bottom(bottom)
{
    // The corners are inclusive: left 0 and right 1919 give a width of 1920.
    resize(right - left + 1, bottom - top + 1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void ScreenWidget::setQuestionFunction(QuestionFunction function)
{
    questionFunction() = std::move(function);
}

void ScreenWidget::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
}

void ScreenWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void ScreenWidget::mousePressEvent(QMouseEvent *)
{
    // Only the step to selected asks; deselecting never does. A No returns before the toggle, so
    // no click is emitted.
    if (m_warnBeforeUse && !m_selected) {
        const bool yes = askYes(
            this, QStringLiteral("Attention"),
            QStringLiteral("Do you really want to use this screen? The screen will hide the main window of the "
                           "application. Use mouse double-click to hide the screen."));
        if (!yes)
            return;
    }
    m_selected = !m_selected;
    emit click();
    update();
}

void ScreenWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame(QPoint(0, 0), QPoint(width() - 1, height() - 1));
    painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(m_selected ? themeSelected : (m_hovered ? themeHovered : themeControl));
    painter.drawRect(frame);

    QFont labelFont = themeFont;
    // A height above 95 gives 16 px; otherwise a sixth of the height, at least 1. Height 60 gives
    // 10 px, and height 4 gives 1.
    labelFont.setPixelSize(height() > 95 ? 16 : qMax(1, height() / 6));
    painter.setFont(labelFont);
    painter.setPen(themeText);
    painter.setBrush(Qt::NoBrush);
    painter.drawText(frame, Qt::AlignHCenter | Qt::AlignVCenter, m_label);
    // A screen that cannot be chosen is hatched over, as disabled buttons are.
    if (!isEnabled())
        painter.fillRect(frame, QBrush(Qt::black, Qt::Dense6Pattern));
}
