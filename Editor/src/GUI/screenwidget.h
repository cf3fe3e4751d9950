#pragma once

#include <QWidget>

#include <functional>

// One display in the output-screen arranger: a labelled rectangle that a
// click selects or deselects, with a warning first for the display that
// shows the main window.
class ScreenWidget : public QWidget
{
    Q_OBJECT

public:
    ScreenWidget(const QString &label, int left, int top, int right, int bottom);

    QString label() const { return m_label; }
    QRect screenRect() const { return QRect(QPoint(m_left, m_top), QPoint(m_right, m_bottom)); }
    bool warnBeforeUse() const { return m_warnBeforeUse; }
    void setWarnBeforeUse(bool warn) { m_warnBeforeUse = warn; }
    bool isPrimary() const { return m_primary; }
    void setPrimary(bool primary) { m_primary = primary; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    bool isHovered() const { return m_hovered; }

    // The Yes/No warning (parent, title, text) -> true for Yes. Replaceable
    // so that tests can answer it; an empty function restores the standard
    // message box.
    using QuestionFunction = std::function<bool(QWidget *, const QString &, const QString &)>;
    static void setQuestionFunction(QuestionFunction function);

signals:
    void click();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    int m_left = -1;
    int m_top = -1;
    int m_right = -1;
    int m_bottom = -1;
    bool m_warnBeforeUse = false;
    bool m_primary = false;
    bool m_hovered = false;
    bool m_selected = false;
};
