#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWindow>

class QOpenGLContext;
class QScreen;
class QOpenGLFramebufferObject;
class WorkContext;

// The output window: what a projector or a second screen shows. The display
// and the multi-display outputs share this one window; they show, hide,
// place and repaint it. Each paint renders the project at the target size
// into a framebuffer, stretches it over the window and swaps with vertical
// sync in the window's own context, so the editing canvas, which never
// waits for vertical sync, is not slowed down by the output.
//
// Other outputs take that framebuffer as the rendered project (the pixel
// output samples the LEDs from it), so it holds the project's picture
// alone. What is drawn for the person at the window, the output overlay
// (mouse cross, vertices, grid) and the caption strip, is laid over the
// picture on the window only.
//
// States: windowed (title bar; on top when the project asks), full screen
// (frameless over one screen; a double-click enters and leaves it) and
// placed (frameless over the multi-display rectangle; a double-click hides
// it).
class ScreenWindow : public QWindow
{
    Q_OBJECT

public:
    // The caption strip's height in window pixels.
    static constexpr int CaptionHeight = 60;

    ScreenWindow(WorkContext *context, QScreen *screen, QOpenGLContext *shareContext);
    ~ScreenWindow() override;

    QOpenGLContext *glContext() const { return m_glContext; }
    // The framebuffer of the last paint, the project's picture alone; null
    // before the first paint and after each size change.
    QOpenGLFramebufferObject *mainFramebuffer() const { return m_frameBuffer; }
    QString caption() const { return m_caption; }
    void updateCaption();

    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool on) { m_fullScreen = on; }
    bool isPlaced() const { return m_placed; }
    void setPlaced(bool on) { m_placed = on; }
    QRect windowedGeometry() const { return m_windowedGeometry; }
    // Paints so far.
    int frameCount() const { return m_frameCount; }

    // Frameless and on top over the rectangle (desktop coordinates), shown.
    void place(const QRect &rect);
    // On top, as raise puts it, but under the editor's windows that stand
    // above a full-screen output (followEditorWindows).
    void bringForward();
    // While one output hands the window over to another (the old stopped,
    // the new started), a full-screen window counts as covering its screen
    // still: what opens meanwhile opens over it. Calls nest.
    // The windows kept above stay so when the window is to show again (the
    // new output drives it), and are let go otherwise.
    void beginHandover();
    void endHandover(bool windowKept);

public slots:
    // Queues one paint; several requests give several paints.
    void update();
    void updateScene();
    // Queues dropping the framebuffers (they follow the new size).
    void refreshBuffers();
    void setScreenFlags();

protected slots:
    void resizeGl();
    void paintGl();
    void activeChanged();

signals:
    void justClosed();
    // A paint has rendered the project into mainFramebuffer: what borrows
    // that framebuffer finds the frame there from now on. The canvas paint
    // that asked for this paint came before it, so until now the
    // framebuffer held the frame before.
    void framePainted();

protected:
    void showEvent(QShowEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Textures laid over the picture on the window alone; 0 for each that
    // is not shown.
    struct WindowAids
    {
        unsigned int overlay = 0;
        unsigned int caption = 0;
    };

    // Whether the window is a top level of the editor's that can stand
    // above the output (not the output, the main window, a menu or a tip).
    bool isEditorWindow(const QWindow *window) const;
    // Full screen over the window's screen, shown (or handed over).
    bool coversScreenOf(const QWindow *window) const;
    void keepAbove(QWindow *window);
    // Whether the full-screen output is to stand under the editor's windows
    // now: a modal window shows, or a window kept above it does.
    bool goesUnder();
    void followEditorWindows();
    // Under the editor's windows when goesUnder, on top otherwise (the
    // keyboard then to the main window, when the output came up from under
    // them).
    void takeStackingPlace();
    // On top, the keyboard with the main window (when shown).
    void standOnTop();
    // The keyboard to the main window when it is in no window the user
    // sees.
    void takeKeyboardToEditor();
    // The paint under the GL mutex; whether the project was rendered.
    bool renderAndShow();
    // The project's picture into mainFramebuffer, and the aids for the
    // window into textures of their own; whether the project was rendered.
    bool renderProject(WindowAids *aids);
    unsigned int drawCaption();
    void deleteBuffers();
    void blitToWindow(const WindowAids &aids);

    WorkContext *m_context;
    QOpenGLContext *m_shareContext;
    QString m_caption;
    QString m_drawnCaption;
    QOpenGLFramebufferObject *m_frameBuffer = nullptr;
    QOpenGLFramebufferObject *m_captionBuffer = nullptr;
    float m_renderScale = 1.0f;
    bool m_fullScreen = false;
    bool m_placed = false;
    QRect m_windowedGeometry;
    QOpenGLContext *m_glContext = nullptr;
    int m_frameCount = 0;
    // Whether a modal window of the editor was shown at the last look.
    bool m_underModal = false;
    // Whether the full-screen window stood under the editor's windows at
    // the last look.
    bool m_under = false;
    // The editor's windows opened or raised while the full-screen window
    // covered their screen: they stand above it until they hide.
    QList<QPointer<QWindow>> m_windowsAbove;
    int m_handovers = 0;
    bool m_coveredAtHandover = false;
};

// The work context's output window; null in an agent or before the canvas's
// GL set-up.
ScreenWindow *screenWindowOf(const WorkContext *context);

// The screen the editor's main window stands on (its middle).
QScreen *editorScreenOf(const WorkContext *context);
// The screen the output is meant for: the first screen other than the
// editor's that the output window can reach (one of the same X screen), or
// the editor's screen when there is no other.
QScreen *outputScreenOf(const WorkContext *context);
