#pragma once

#include <QObject>

class MainWindow;

// Installed by the editor's other windows so that the main window's keyboard
// map acts on keys pressed there too; the watched window still receives them.
class MainFormEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit MainFormEventFilter(MainWindow *window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainWindow *m_window;
};
