#pragma once

#include <QObject>
#include <QSize>

#include <memory>

class QOpenGLContext;
class QOpenGLFramebufferObject;
class WorkContext;

// An output: a place where every finished frame of the project goes. The
// main window makes one of each kind at start, switches the current one and
// switches additional ones on beside it; after every canvas paint the
// current output, then each additional one, receives the frame.
//
// Until initializeGL the outputs have no GL objects; an output started
// before then starts for real when its GL set-up runs.
class AreaDestination : public QObject
{
    Q_OBJECT

public:
    // The type codes stored in the project ("CURDST", "SLAVEDST").
    enum Type {
        Agent = 1,
        Display = 3,
        MultiDisplay = 4,
        Pixel = 5,
        Spout = 6,
    };

    AreaDestination(int type, WorkContext *context);

    int type() const { return m_type; }
    WorkContext *workContext() const { return m_context; }

    virtual bool flag() const { return false; }
    virtual bool isActive() const { return false; }
    virtual void bringToFront() {}
    virtual void start() {}
    virtual void stop() {}
    virtual void initializeGL(QOpenGLContext *canvasContext) { Q_UNUSED(canvasContext) }
    // (-1, -1): the output has no preferred size.
    virtual QSize outputSize() const { return QSize(-1, -1); }
    virtual void saveSettings() {}
    virtual void loadSettings() {}
    // One frame. current is the current output, null when this output is
    // the current one.
    virtual void sendToDestination(AreaDestination *current) = 0;
    // The framebuffer holding this output's last frame, for an additional
    // output to sample instead of rendering the project again; null when
    // the output offers none.
    virtual QOpenGLFramebufferObject *outputFramebuffer() const { return nullptr; }

protected:
    // Frees a framebuffer of the output's own with the canvas context
    // current, the context that made it.
    void dropFramebuffer(std::unique_ptr<QOpenGLFramebufferObject> &framebuffer);

private:
    const int m_type;
    WorkContext *const m_context;
};
