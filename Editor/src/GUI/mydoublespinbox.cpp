#include "mydoublespinbox.h"

#include <QKeyEvent>

void MyDoubleSpinBox::keyReleaseEvent(QKeyEvent *event)
{
    QDoubleSpinBox::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Escape)
        hide();
}
