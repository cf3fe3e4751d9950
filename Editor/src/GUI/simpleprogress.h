#pragma once

#include <QWidget>

// A thin two-colour bar showing a percentage (under movie and playlist
// items). The owner writes `progress` and calls update().
class SimpleProgress : public QWidget
{
    Q_OBJECT

public:
    explicit SimpleProgress(QWidget *parent = nullptr);

    double progress = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};
