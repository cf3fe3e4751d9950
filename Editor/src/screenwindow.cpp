#include "screenwindow.h"

#include "mainformeventfilter.h"
#include "mainwindow.h"
#include "masterrender.h"
#include "project.h"
#include "theme.h"
#include "utils/glloader.h"
#include "utils/performancecounter.h"
#include "utils/workcontext.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr Qt::WindowFlags FullScreenFlags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                            | Qt::WindowDoesNotAcceptFocus | Qt::CustomizeWindowHint
                                            | Qt::BypassGraphicsProxyWidget | Qt::NoDropShadowWindowHint;
constexpr Qt::WindowFlags WindowedFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                          | Qt::WindowDoesNotAcceptFocus | Qt::WindowCloseButtonHint
                                          | Qt::BypassGraphicsProxyWidget | Qt::NoDropShadowWindowHint;

// The whole bound texture stretched over the rectangle, its origin at the
// rectangle's lower left corner.
void drawStretchedQuad(float left, float bottom, float right, float top)
{
    glBegin(GL_QUADS);
    glTexCoord2f(1, 1);
    glVertex2f(right, top);
    glTexCoord2f(0, 1);
    glVertex2f(left, top);
    glTexCoord2f(0, 0);
    glVertex2f(left, bottom);
    glTexCoord2f(1, 0);
    glVertex2f(right, bottom);
    glEnd();
}

void bindLinear(GLuint texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void orthoOver(int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace

ScreenWindow::ScreenWindow(WorkContext *context, QScreen *screen, QOpenGLContext *shareContext)
    : QWindow(screen)
    , m_context(context)
    , m_shareContext(shareContext)
{
    if (mainWindowInstance && mainWindowInstance->keyForwarder())
        installEventFilter(mainWindowInstance->keyForwarder());
    setSurfaceType(QSurface::OpenGLSurface);
    QSurfaceFormat format = shareContext ? shareContext->format() : QSurfaceFormat::defaultFormat();
    format.setSwapInterval(1);
    setFormat(format);
    create();

    m_glContext = new QOpenGLContext(this);
    m_glContext->setFormat(format);
    m_glContext->setShareContext(shareContext);
    m_glContext->create();

    setScreenFlags();
    setTitle(QStringLiteral("Double-click to turn a full screen mode"));
    resize(640, 480);
    m_windowedGeometry = QRect(framePosition(), size());

    connect(this, &QWindow::widthChanged, this, &ScreenWindow::resizeGl, Qt::QueuedConnection);
    connect(this, &QWindow::heightChanged, this, &ScreenWindow::resizeGl, Qt::QueuedConnection);
    connect(this, &QWindow::screenChanged, this, &ScreenWindow::resizeGl, Qt::QueuedConnection);
    if (Project *project = context->project) {
        connect(project, &Project::alwaysTopChanged, this, &ScreenWindow::setScreenFlags);
        connect(project, &Project::targetSizeChanged, this, &ScreenWindow::resizeGl, Qt::QueuedConnection);
    }
    connect(this, &QWindow::activeChanged, this, &ScreenWindow::activeChanged, Qt::QueuedConnection);
    updateCaption();
    // Watches the editor's modal windows come and go.
    QGuiApplication::instance()->installEventFilter(this);
}

ScreenWindow::~ScreenWindow()
{
    QGuiApplication::instance()->removeEventFilter(this);
    disconnect(this, nullptr, this, nullptr);
    deleteBuffers();
}

void ScreenWindow::deleteBuffers()
{
    if (!m_frameBuffer && !m_captionBuffer)
        return;
    // Both were made by the canvas context, which must be current to free them.
    m_context->toCanvasGLContext();
    delete m_captionBuffer;
    m_captionBuffer = nullptr;
    delete m_frameBuffer;
    m_frameBuffer = nullptr;
}

void ScreenWindow::setScreenFlags()
{
    Qt::WindowFlags wanted = WindowedFlags;
    if (m_fullScreen)
        wanted = FullScreenFlags;
    else if (m_context->project && m_context->project->alwaysOnTop && !m_underModal)
        wanted |= Qt::WindowStaysOnTopHint;
    if (flags() == wanted)
        return;
    // Only the stays-on-top hint: the manager takes it on a mapped window,
    // which keeps showing the picture meanwhile.
    if (isVisible() && (flags() ^ wanted) == Qt::WindowStaysOnTopHint) {
        setFlags(wanted);
        return;
    }
    // X applies a change of the override-redirect kind (full screen) at the
    // next mapping only, so a shown window is mapped again. A change of that
    // kind also takes a new native window: a window manager lets go of a
    // window it managed only some time after the window went, and openbox
    // then unmaps it, whatever it has become meanwhile; the full-screen
    // window mapped again at once would be left hidden (and its geometry set
    // back) while the editor takes it for shown. A window of a new id was
    // never the manager's.
    const bool newKind = (flags() & Qt::WindowType_Mask) != (wanted & Qt::WindowType_Mask);
    const bool shown = isVisible();
    const QRect kept = geometry();
    if (shown)
        setVisible(false);
    if (newKind && handle())
        destroy();
    setFlags(wanted);
    // The new native window takes the place and size the old one had.
    if (geometry() != kept)
        setGeometry(kept);
    if (shown)
        setVisible(true);
    else if (!handle())
        create();
}

void ScreenWindow::updateCaption()
{
    const QSize target = m_context->project ? m_context->project->targetSize : QSize();
    m_caption = QStringLiteral("[%1x%2] -> [%3x%4]").arg(target.width()).arg(target.height()).arg(width()).arg(height());
}

void ScreenWindow::place(const QRect &rect)
{
    m_fullScreen = true;
    setScreenFlags();
    setFramePosition(rect.topLeft());
    resize(rect.size());
    m_placed = true;
    show();
    bringForward();
}

void ScreenWindow::bringForward()
{
    if (m_fullScreen)
        takeStackingPlace();
    else
        raise();
}

void ScreenWindow::beginHandover()
{
    if (m_handovers++ == 0)
        m_coveredAtHandover = m_fullScreen && isVisible();
}

void ScreenWindow::endHandover(bool windowKept)
{
    if (m_handovers == 0 || --m_handovers > 0)
        return;
    m_coveredAtHandover = false;
    if (!windowKept && !isVisible())
        m_windowsAbove.clear();
}

void ScreenWindow::update()
{
    QMetaObject::invokeMethod(this, "updateScene", Qt::QueuedConnection);
}

void ScreenWindow::updateScene()
{
    if (isVisible())
        paintGl();
}

void ScreenWindow::refreshBuffers()
{
    QMetaObject::invokeMethod(this, "resizeGl", Qt::QueuedConnection);
}

void ScreenWindow::resizeGl()
{
    deleteBuffers();
    updateCaption();
    update();
}

void ScreenWindow::activeChanged()
{
}

void ScreenWindow::paintGl()
{
    bool rendered = false;
    {
        QMutexLocker lock(m_context->glMutex);
        rendered = renderAndShow();
    }
    // Outside the GL mutex, which whoever takes the frame takes itself.
    if (rendered)
        emit framePainted();
}

bool ScreenWindow::renderAndShow()
{
    if (!handle() || !m_shareContext || !m_shareContext->makeCurrent(this))
        return false;
    if (!m_frameBuffer) {
        const QSize target = m_context->project ? m_context->project->targetSize : size();
        m_frameBuffer = new QOpenGLFramebufferObject(int(m_renderScale * target.width()),
                                                     int(m_renderScale * target.height()),
                                                     QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
    }
    WindowAids aids;
    const bool rendered = renderProject(&aids);
    // The window's context samples what the canvas context wrote.
    glFlush();

    if (!m_glContext->makeCurrent(this))
        return rendered;
    blitToWindow(aids);
    ++m_frameCount;
    m_context->screenWaitVSync->start();
    m_glContext->swapBuffers(this);
    m_context->screenWaitVSync->stop();
    m_context->toCanvasGLContext();
    return rendered;
}

void ScreenWindow::blitToWindow(const WindowAids &aids)
{
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, m_glContext->defaultFramebufferObject());
    const int w = width();
    const int h = height();
    orthoOver(w, h);
    const qreal ratio = devicePixelRatio();
    glViewport(0, 0, int(ratio * w), int(ratio * h));
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFunctions.glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    bindLinear(m_frameBuffer->texture());
    glColor4f(1, 1, 1, 1);
    drawStretchedQuad(0, 0, float(w), float(h));
    if (aids.overlay || aids.caption)
        glEnable(GL_BLEND);
    if (aids.overlay) {
        // Over the picture as the master render lays it over a frame.
        glBindTexture(GL_TEXTURE_2D, aids.overlay);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawStretchedQuad(0, 0, float(w), float(h));
    }
    if (aids.caption) {
        bindLinear(aids.caption);
        glFunctions.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        drawStretchedQuad(0, float(h - CaptionHeight), float(w), float(h));
    }
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

bool ScreenWindow::renderProject(WindowAids *aids)
{
    MasterRender *render = m_context->masterRender;
    if (!m_context->glReady || !render)
        return false;
    m_frameBuffer->bind();
    render->render(m_frameBuffer->size(), m_frameBuffer->handle(), MasterRender::NoOverlay);
    aids->overlay = render->outputOverlay();
    if (!render->isShowMode() && render->isShowInfo())
        aids->caption = drawCaption();
    m_frameBuffer->release();
    return true;
}

// The strip is painted again only when its text changed.
GLuint ScreenWindow::drawCaption()
{
    const qreal ratio = devicePixelRatio();
    if (!m_captionBuffer) {
        m_captionBuffer = new QOpenGLFramebufferObject(int(ratio * width() * m_renderScale),
                                                       int(ratio * CaptionHeight * m_renderScale),
                                                       QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
        m_drawnCaption.clear();
    }
    if (m_caption != m_drawnCaption) {
        m_drawnCaption = m_caption;
        m_captionBuffer->bind();
        QOpenGLPaintDevice device(m_captionBuffer->size());
        QPainter painter(&device);
        const QRect area(QPoint(0, 0), m_captionBuffer->size());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        QFont font = themeTitleFont;
        font.setPixelSize(int(ratio * 18 * m_renderScale));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.setBrush(Qt::NoBrush);
        const int alignment = Qt::AlignHCenter | Qt::TextWordWrap;
        const QRect bounds = painter.boundingRect(area, alignment, m_caption);
        painter.fillRect(bounds, QColor(0, 0, 0, 66));
        painter.drawText(area, alignment, m_caption);
        painter.end();
        m_captionBuffer->release();
    }
    return m_captionBuffer->texture();
}

void ScreenWindow::showEvent(QShowEvent *event)
{
    QWindow::showEvent(event);
    setScreenFlags();
    refreshBuffers();
    // Shown (and raised) while a dialog is open: it stays under it. Which
    // windows show is judged once the show is through, not by the last
    // look: the question whether the output is to cover the screen has
    // gone just before the output shows, and the look that follows its
    // close may come first or after this one.
    if (m_fullScreen)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_fullScreen || !isVisible())
                    return;
                if (goesUnder())
                    takeStackingPlace();
                else
                    standOnTop();
            },
            Qt::QueuedConnection);
}

void ScreenWindow::exposeEvent(QExposeEvent *)
{
    // A window the server mapped again (entering or leaving full screen
    // maps it anew) or uncovered shows nothing until it is painted, and a
    // still picture asks for no paint by itself; a paint that ran before
    // the server had mapped it was lost.
    if (isExposed())
        update();
}

void ScreenWindow::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_placed) {
        hide();
        if (m_context->mainWindow)
            m_context->mainWindow->update();
        return;
    }
    const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
    QScreen *target = screen();
    if (target) {
        for (QScreen *sibling : target->virtualSiblings()) {
            if (sibling->geometry().contains(centre)) {
                target = sibling;
                break;
            }
        }
        setScreen(target);
    }
    if (m_fullScreen) {
        m_fullScreen = false;
        setScreenFlags();
        resize(m_windowedGeometry.size());
        setFramePosition(m_windowedGeometry.topLeft());
    } else {
        m_windowedGeometry = QRect(framePosition(), size());
        m_fullScreen = true;
        setScreenFlags();
        if (target)
            setGeometry(target->geometry());
    }
    updateScene();
}

bool ScreenWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    QWindow *window = nullptr;
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::FocusIn) && watched->isWindowType())
        window = static_cast<QWindow *>(watched);
    else if (type == QEvent::ZOrderChange && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        window = static_cast<QWidget *>(watched)->windowHandle();
    const bool mainWindow = window && m_context->mainWindow && m_context->mainWindow->windowHandle() == window;
    if (window && type == QEvent::FocusIn && mainWindow) {
        QMetaObject::invokeMethod(this, &ScreenWindow::followEditorWindows, Qt::QueuedConnection);
    } else if (window && isEditorWindow(window)) {
        // A raise of a hidden window shows nothing.
        const bool cameUp = type == QEvent::Show || (type == QEvent::ZOrderChange && window->isVisible());
        if (cameUp && coversScreenOf(window))
            keepAbove(window);
        // Once the window's show or hide is through, when the application
        // knows which modal windows are left. A window that takes the
        // keyboard has been restacked by the window manager.
        QMetaObject::invokeMethod(this, &ScreenWindow::followEditorWindows, Qt::QueuedConnection);
    }
    return QWindow::eventFilter(watched, event);
}

bool ScreenWindow::isEditorWindow(const QWindow *window) const
{
    if (window == this || !window->isTopLevel())
        return false;
    const Qt::WindowType kind = window->type();
    if (kind != Qt::Window && kind != Qt::Dialog && kind != Qt::Tool)
        return false;
    const QWidget *editor = m_context->mainWindow;
    return !editor || editor->windowHandle() != window;
}

bool ScreenWindow::coversScreenOf(const QWindow *window) const
{
    if (!m_fullScreen || !(isVisible() || m_coveredAtHandover))
        return false;
    const QScreen *screen = window->screen();
    return screen && geometry().intersects(screen->geometry());
}

void ScreenWindow::keepAbove(QWindow *window)
{
    for (const QPointer<QWindow> &kept : qAsConst(m_windowsAbove)) {
        if (kept == window)
            return;
    }
    m_windowsAbove.append(window);
}

bool ScreenWindow::goesUnder()
{
    const auto gone = [](const QPointer<QWindow> &window) { return !window || !window->isVisible(); };
    m_windowsAbove.erase(std::remove_if(m_windowsAbove.begin(), m_windowsAbove.end(), gone), m_windowsAbove.end());
    return QGuiApplication::modalWindow() || !m_windowsAbove.isEmpty();
}

// A window manager stacks the windows it manages (every dialog, question
// and tool window) under the windows it does not, as the full-screen
// output is one, and under windows that stay on top, as the windowed output
// does by default: a question would open hidden behind the output and the
// editor wait for an answer nobody sees, a window opened to be worked in
// would be worked in unseen. While a modal window shows, the output stands
// under the editor's windows (the windowed one drops its stays-on-top
// hint); the full-screen one also while a window shows that was opened or
// raised over it. It comes back on top once the last one is gone.
void ScreenWindow::followEditorWindows()
{
    const bool modal = QGuiApplication::modalWindow() != nullptr;
    if (modal != m_underModal) {
        m_underModal = modal;
        if (!m_fullScreen)
            setScreenFlags();
    }
    // Taken again at every look, not only when it changes: the window
    // manager restacks its windows as the keyboard moves between them.
    if (m_fullScreen && isVisible())
        takeStackingPlace();
    else
        m_under = goesUnder();
}

void ScreenWindow::takeStackingPlace()
{
    const bool wasUnder = m_under;
    m_under = goesUnder();
    if (m_under) {
        lower();
        return;
    }
    raise();
    if (wasUnder)
        takeKeyboardToEditor();
}

void ScreenWindow::standOnTop()
{
    m_under = false;
    raise();
    takeKeyboardToEditor();
}

void ScreenWindow::takeKeyboardToEditor()
{
    // Keys over the output act as over the editor's main window, which has
    // them when the output is turned full screen. A window the output now
    // covers (the one a window manager gave the keyboard to when the last
    // window above the output closed) would take them unseen.
    QWidget *editor = m_context->mainWindow;
    QWindow *main = editor ? editor->windowHandle() : nullptr;
    if (!main || !coversScreenOf(main))
        return;
    QWindow *focus = QGuiApplication::focusWindow();
    if (focus != main && (!focus || !focus->isVisible() || coversScreenOf(focus)))
        editor->activateWindow();
}

bool ScreenWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Close)
        emit justClosed();
    // Hidden, the window covers nothing: what was kept above it is let go,
    // unless another output takes the window over.
    if (event->type() == QEvent::Hide && m_handovers == 0)
        m_windowsAbove.clear();
    return QWindow::event(event);
}

ScreenWindow *screenWindowOf(const WorkContext *context)
{
    return qobject_cast<ScreenWindow *>(context->outputWindow);
}

QScreen *editorScreenOf(const WorkContext *context)
{
    const QWidget *editor = context->mainWindow;
    const QWindow *window = editor ? editor->windowHandle() : nullptr;
    QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return nullptr;
    // Within the editor's X screen, the screen its middle is on.
    const QPoint middle = editor ? editor->frameGeometry().center() : QPoint();
    for (QScreen *sibling : screen->virtualSiblings()) {
        if (editor && sibling->geometry().contains(middle))
            return sibling;
    }
    return screen;
}

QScreen *outputScreenOf(const WorkContext *context)
{
    QScreen *editorScreen = editorScreenOf(context);
    if (!editorScreen)
        return nullptr;
    // The output window shares the editor's GL objects, so it lives on the
    // editor's X screen: the screens of another X screen are out of reach.
    for (QScreen *screen : editorScreen->virtualSiblings()) {
        if (screen != editorScreen)
            return screen;
    }
    return editorScreen;
}
