/*
 * Switches the cursor between I-beam and arrow as the mouse enters and leaves, repainting each
 * time.
 */
#include "lineeditwidget.h"

LineEditWidget::LineEditWidget(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    setMouseTracking(true);
}

void LineEditWidget::enterEvent(QEvent *)
{
    update();
    setCursor(Qt::IBeamCursor);
}

void LineEditWidget::leaveEvent(QEvent *)
{
    update();
    setCursor(Qt::ArrowCursor);
}
