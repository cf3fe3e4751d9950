/*
 * Paints the widget as a bar split at progress percent.
 */
#include "simpleprogress.h"

#include "theme.h"

#include <QPainter>

SimpleProgress::SimpleProgress(QWidget *parent)
    : QWidget(parent)
{
}

void SimpleProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // With width 200 and progress 25, p is 50: columns 0–49 get the selected colour and 50–199 the
    // control colour.
    const int p = int(w * progress / 100.0);
    painter.fillRect(QRect(QPoint(p, 0), QPoint(w - 1, h - 1)), themeControl);
    painter.fillRect(QRect(QPoint(0, 0), QPoint(p - 1, h - 1)), themeSelected);
}
