/*
 * Sets the label to small grey 9-pixel text, 18 pixels high.
 */
#include "helplabel.h"

HelpLabel::HelpLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel{font-size:9px;color:#888888;}"));
    setFixedHeight(18);
}
