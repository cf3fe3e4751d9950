#pragma once

#include <QLabel>

// A label that reports every mouse press as clicked().
class ClikedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClikedLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
