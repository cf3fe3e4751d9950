#pragma once

#include <QLineEdit>

// A line edit that shows a text cursor while the mouse is over it.
class LineEditWidget : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEditWidget(const QString &text, QWidget *parent = nullptr);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
