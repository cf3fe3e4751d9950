#pragma once

#include <QObject>

class MainWindow;
class QWidget;
class QWindow;

// Qt matches a key with the shortcuts of the active window only. With no
// window manager the main window becomes active only once it is clicked (and
// no window is active after a dialog closed), while the X server already
// sends it the keys pressed over it: there Ctrl+L went on to the key map as
// L (lock the slice) and Ctrl+S to nothing. Installed on the application,
// this gives such keys to the main window's shortcuts first and then to its
// focus, as the active window gives them.
class InactiveWindowKeys : public QObject
{
    Q_OBJECT

public:
    explicit InactiveWindowKeys(MainWindow *window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isInactiveMainWindow(const QWindow *window) const;
    QWidget *keyboardWidget() const;

    MainWindow *m_window;
};
