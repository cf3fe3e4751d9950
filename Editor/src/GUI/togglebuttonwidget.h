#pragma once

#include <QImage>
#include <QKeySequence>
#include <QWidget>

// A two-part switch: one of two halves (for example INPUT and OUTPUT) is
// selected; a click or a shortcut selects the other one.
class ToggleButtonWidget : public QWidget
{
    Q_OBJECT

public:
    ToggleButtonWidget(const QString &first, const QString &second, QWidget *parent = nullptr,
                       const QImage &image = QImage());

    bool isFirst() const { return m_first; }
    bool isHovered() const { return m_hovered; }
    void setFirstShortcut(const QKeySequence &sequence);
    void setSecondShortcut(const QKeySequence &sequence);

    // Wide enough for each text in its half, clear of the image between the
    // halves (within the maximum width).
    QSize sizeHint() const override;
    // The texts as drawn, without their mnemonic marks.
    QString firstLabel() const;
    QString secondLabel() const;
    // Room between the text and the image or the edge, on each side.
    static constexpr int TextMargin = 6;
    // The bar that marks the selected half along its bottom edge.
    static constexpr int MarkerHeight = 3;

signals:
    void toggled(bool first);

public slots:
    void setFirst(bool first);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool inFirstHalf(int x) const;
    void select(bool first);

    bool m_first = true;
    bool m_hovered = false;
    QString m_firstText;
    QString m_secondText;
    QImage m_image;
    int m_firstShortcutId = 0;
    int m_secondShortcutId = 0;
};
