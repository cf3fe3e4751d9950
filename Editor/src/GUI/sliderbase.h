#pragma once

#include "iparameterwidget.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class Parameter;

// What the horizontal and the vertical slider share: the bound parameter (or
// none), the range, the committed value and the uncommitted drag, the single
// step, the icon, the undo hold while dragging, and the read-only state.
class SliderBase : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    ~SliderBase() override;

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_SLIDER; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() const override;

    Parameter *parameter() const { return m_parameter; }
    const QString &name() const { return m_name; }
    bool integerMode() const { return m_integerMode; }
    void setIntegerMode(bool integerMode) { m_integerMode = integerMode; }
    float minimum() const { return m_minimum; }
    void setMinimum(float minimum) { m_minimum = minimum; }
    float maximum() const { return m_maximum; }
    void setMaximum(float maximum) { m_maximum = maximum; }
    float singleStep() const { return m_singleStep; }
    // The committed value; owners read value() + dragOffset().
    float value() const { return m_value; }
    float dragOffset() const { return m_dragOffset; }
    // Sets the committed value and drops a running drag's offset; no signal.
    void setValue(float value);
    bool isDragging() const { return m_dragging; }
    // The value shown: value + drag offset kept within the range.
    float shownValue() const;
    bool isHovered() const { return m_hovered; }

    // The single step from the range: the largest entry of a fixed table that
    // does not exceed a 500th of the range.
    void updateSingleStep();

    // The width the name and a value text take side by side, as drawn.
    int textsWidth(const QString &valueText) const;

public slots:
    virtual void parameterChanged() = 0;

protected:
    SliderBase(QWidget *parent, Parameter *parameter, const QString &text, const QString &iconPath);

    // Writes value + drag offset to the parameter without echo, then emits
    // the slider's value_change.
    virtual void apply() = 0;

    // Fraction of the range that the shown value covers, 0 when the range is
    // empty.
    float shownFraction() const;
    float clampToRange(float v) const;
    void readRange();
    void beginDrag(const QPoint &pos);
    void endDrag();
    // Steps the value by the wheel when the slider takes it (see
    // takesWheel); otherwise the event is ignored and goes on to the panel
    // that holds the slider, which scrolls.
    void wheelBy(QWheelEvent *event, float step);
    // A slider takes the wheel only when the user chose it: while it has
    // the keyboard focus or, in windows where no widget keeps the focus
    // (the main window's keys drive the canvas), after a press on it until
    // the pointer leaves it. A wheel turned to scroll a panel never changes
    // the slider that scrolls under the pointer.
    bool takesWheel() const;
    // A press chooses the slider for the wheel.
    void chooseForWheel() { m_wheelChosen = true; }
    // Background, hover frame and icon; returns the area left for text and bar.
    QRect paintFrame(QPainter &painter, const QRect &area);
    // The name (faint, left) and the value (right), both at the top of rect.
    void paintTexts(QPainter &painter, const QRect &rect, const QString &valueText);
    void paintBar(QPainter &painter, const QRect &bar, const QPolygon &pointer);

    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

    QPointer<Parameter> m_parameter;
    bool m_integerMode = false;
    float m_value = 0;
    float m_dragOffset = 0;
    QString m_name;
    QImage m_icon;
    float m_minimum = 0;
    float m_maximum = 1;
    float m_singleStep = 0.001f;
    bool m_dragging = false;
    int m_pressX = 0;
    int m_pressY = 0;
    float m_dragStartValue = 0;
    bool m_readOnly = false;
    bool m_hovered = false;
    bool m_wheelChosen = false;

private:
    void setUndoHold(bool hold);
};
