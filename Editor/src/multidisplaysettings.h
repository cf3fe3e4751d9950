#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class Project;
class QLabel;
class QPushButton;
class ScreenAvailableArranger;
class ScreenWindow;

// The panel of the multi-display output: a map of the screens in which the
// user chooses where the output goes. The output window is placed,
// frameless and on top, over the bounding rectangle of the chosen screens;
// the choice is stored in the project block "MDISP".
class MultiDisplaySettings : public QWidget
{
    Q_OBJECT

public:
    explicit MultiDisplaySettings(Project *project);

    void addOutputWindow();
    void showAndRefresh();
    // Shown (where it was, or over the editor if it never showed), raised
    // and active; the choice on it stays as it is.
    void bringUp();
    // The stored choice of screens, taken without opening the panel (a
    // project that opens with this output); the panel opens only when no
    // screen is chosen.
    void restoreQuietly();
    void hideOutput();
    void updateOutput();
    class QOpenGLFramebufferObject *outputFramebuffer() const;
    QSize outputSize() const;
    void saveLayout();
    void loadLayout();
    void refresh();
    void updateInfo();
    void placeOutput();

    // Whether arranging places the output window: only while the
    // multi-display output runs, so that a screen change never moves or
    // hides the window while the display output has it.
    void setDriving(bool on) { m_driving = on; }
    // Whether this output took the place of the display output when it
    // started, which the panel then says; cleared when the panel closes.
    void setReplacedDisplay(bool replaced);

    ScreenAvailableArranger *arranger() const { return m_arranger; }
    QLabel *infoLabel() const { return m_labelInfo; }
    // What the user is to know first: the output this one replaced and
    // that no screen is chosen yet. Hidden when there is nothing to say.
    QLabel *noteLabel() const { return m_labelNote; }
    QPushButton *closeButton() const { return m_closeButton; }

signals:
    void closed();

protected:
    // Closed by its Close button or from its frame (Alt+F4): the choice is
    // kept and the note cleared.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeOverEditor();
    void watchScreen(class QScreen *screen);
    void updateNote();

    Project *m_project;
    QList<ScreenWindow *> m_windows;
    ScreenAvailableArranger *m_arranger = nullptr;
    QLabel *m_labelInfo = nullptr;
    QLabel *m_labelNote = nullptr;
    bool m_replacedDisplay = false;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_windowAdded = false;
    bool m_driving = false;
    bool m_shownOnce = false;
};
