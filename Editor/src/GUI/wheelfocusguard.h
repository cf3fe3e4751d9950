#pragma once

#include <QObject>

class QWidget;

// The editor's value boxes (spin boxes and combo boxes) take the mouse
// wheel only while they have the keyboard focus: a wheel turned over a
// panel scrolls the panel, even when a box passes under the pointer, and
// never changes a value the user did not click into. The wheel no longer
// gives them the focus either. The editor's style installs it on every
// such box as it is polished. GUI thread.
class WheelFocusGuard : public QObject
{
    Q_OBJECT

public:
    static bool isValueBox(const QWidget *widget);
    // For a value box; anything else is left alone. Idempotent.
    static void install(QWidget *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static WheelFocusGuard *instance();
};
