/*
 * Lets the label handle the press normally, then emits clicked() for it.
 */
#include "clikedlabel.h"

ClikedLabel::ClikedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
}

void ClikedLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    emit clicked();
}
