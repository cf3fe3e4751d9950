#pragma once

#include <QLabel>

// A small grey hint under a control.
class HelpLabel : public QLabel
{
    Q_OBJECT

public:
    explicit HelpLabel(const QString &text, QWidget *parent = nullptr);
};
