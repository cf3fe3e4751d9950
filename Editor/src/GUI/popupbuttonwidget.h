#pragma once

#include "buttonwidget.h"

#include <QList>

// A button that opens a pop-up panel holding other widgets, stacked
// vertically or side by side, below the button (or above or beside it when
// the screen ends there).
class PopupButtonWidget : public ButtonWidget
{
    Q_OBJECT

public:
    PopupButtonWidget(const QString &text, const QList<QWidget *> &widgets, bool vertical,
                      QWidget *parent = nullptr, const QImage &image = QImage(),
                      const QImage &pushedImage = QImage());

    void hidePopup();
    QWidget *popupWidget() const { return m_popup; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showPopup();

    QWidget *m_popup = nullptr;
    bool m_vertical = true;
};
