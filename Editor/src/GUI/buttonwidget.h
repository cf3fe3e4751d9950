#pragma once

#include "iparameterwidget.h"

#include <QImage>
#include <QKeySequence>
#include <QWidget>

// The painted image button of the whole editor: plain (pushed while held),
// checkable, or a member of an exclusive group that always keeps one member
// pushed. It is also the editor of action parameters.
class ButtonWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    explicit ButtonWidget(const QString &text, QWidget *parent = nullptr, const QImage &image = QImage(),
                          const QImage &pushedImage = QImage());
    ~ButtonWidget() override;

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_BUTTON; }
    void setReadOnly(bool readOnly) override { setEnabled(!readOnly); }
    bool isReadOnly() const override { return !isEnabled(); }

    void setCheckable(bool checkable) { m_checkable = checkable; }
    bool isCheckable() const { return m_checkable; }
    void setStateIndicator(bool stateIndicator) { m_stateIndicator = stateIndicator; }
    void setSmallFont(bool smallFont) { m_smallFont = smallFont; }
    void setTextAlignment(Qt::Alignment alignment) { m_textAlignment = alignment; }
    void setImageAlignment(Qt::Alignment alignment) { m_imageAlignment = alignment; }
    bool isPushed() const { return m_pushed; }
    bool isHovered() const { return m_hovered; }
    int group() const { return m_group; }
    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        update();
    }
    QImage image() const { return m_image; }
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }

    // Exclusive groups: one process-wide table from group number to buttons.
    void setGroup(int group);
    void leaveGroup();
    static int freeGroup();

    void setShortcut(const QKeySequence &sequence);
    QKeySequence shortcut() const { return m_shortcut; }
    // What the button's key does where Qt's shortcut map takes it: a click,
    // the button shown pushed a moment.
    void triggerShortcut();

signals:
    void toggled(bool pushed);
    void clicked();
    void hovered(bool hovered);

public slots:
    void click();
    void push();
    void unpush();
    void toggle();
    void hover(bool hovered);
    void setPushed(bool pushed);

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // Shows the pushed state of a plain button for at most `ms`.
    void startReleaseTimer(int ms);
    void releasePlain();
    void fitText(QFont *font, int room) const;

    QImage m_image;
    QImage m_pushedImage;
    QString m_text;
    bool m_stateIndicator = false;
    bool m_checkable = false;
    qint32 m_group = -1;
    QKeySequence m_shortcut;
    int m_shortcutId = 0;
    Qt::Alignment m_textAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    Qt::Alignment m_imageAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    int m_timerId = -1;
    bool m_smallFont = false;
    bool m_popupMarker = false;
    bool m_pushed = false;
    bool m_hovered = false;
    // Hover answers a pointer that moves onto the button. A button that
    // appears under a pointer at rest (a window that opens, a panel that
    // is rebuilt) gets an enter event all the same: it is hovered only
    // once the pointer leaves the place where it rested when the button
    // appeared, or presses on it.
    bool m_pointerEntered = false;
    bool m_waitForMotion = false;
    QPoint m_restingPointer;
    void startHover();
};
