#pragma once

#include "sources/areasource.h"

#include <QColor>
#include <QMetaObject>
#include <QPixmap>

class QOpenGLFramebufferObject;
class SelectorParameter;

// A solid colour or a linear, radial or conical gradient between two
// colours, painted into two framebuffer objects that form the double buffer.
// Everything runs on the GUI thread; the mutex only keeps the buffers
// consistent with swapFrame.
class ColorGenSource : public AreaSource
{
    Q_OBJECT

public:
    ColorGenSource(WorkContext *context, const QString &key);
    ~ColorGenSource() override;

    int type() const override;
    QString displayName() override;
    void initGL(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString info() override;
    QPixmap *preview() override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;

    // Size of the framebuffers as they are now; empty before initGL.
    QSize framebufferSize() const;

private:
    void createParameters();
    void parameterChanged(bool gradientSwitched);
    void followTargetSize();
    void makeFramebuffers();
    // Draws the named framebuffer, or the back buffer when index is -1.
    void drawFramebuffer(int index = -1);
    void paintPicture(QOpenGLFramebufferObject *framebuffer);
    QList<Parameter *> ownParameters() const;
    QColor firstColor() const;
    QColor secondColor() const;

    Parameter *hue = nullptr;
    Parameter *saturation = nullptr;
    Parameter *brightness = nullptr;
    Parameter *alpha = nullptr;
    Parameter *gradient = nullptr;
    SelectorParameter *gradientType = nullptr;
    Parameter *angleRadius = nullptr;
    Parameter *hue2 = nullptr;
    Parameter *saturation2 = nullptr;
    Parameter *brightness2 = nullptr;
    Parameter *alpha2 = nullptr;
    QColor color1;
    QColor color2;
    QOpenGLContext *glContext = nullptr;
    QOpenGLFramebufferObject *framebuffers[2] = {nullptr, nullptr};
    QPixmap colorPreview;
    bool rebuildPending = true;
    bool restoring = false;
    QMetaObject::Connection m_targetSizeConnection;
};

// Adds a new, independent colour source (a fresh key each time) to the slices
// selected on the canvas, as assignSourceToSelection binds it. Returns the
// source; null without a sources factory.
AreaSource *addColorSource(WorkContext *context, bool replace);
