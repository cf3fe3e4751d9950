#pragma once

#include "baserender.h"

#include <QRect>
#include <QSize>

class RenderData;
struct OrbelInstance;

// Draws one plug-in instance's frame in the host: the editor's slices,
// textured with the host's input frame through their meshes, with their
// masks and edge blends drawn first into two offscreen buffers (input side
// and output side). Runs on the host's thread with the host's context
// current; its buffers belong to that context.
class FFGLRender : public BaseRender
{
public:
    explicit FFGLRender(QObject *parent = nullptr);
    ~FFGLRender() override;

    // Once, with the host's context current.
    void initializeGL();
    void setInputSize(int width, int height);
    void setViewport(const QRect &viewport);
    void render(OrbelInstance *record, GLuint hostTexture, GLuint hostFramebuffer, double s, double t);

    // Frees the buffers now when their context is current, else leaves them
    // for releasePendingGL in that context.
    void releaseGL();
    static void releasePendingGL();

    float scale() const { return m_scale; }
    QSize inputSize() const { return m_inputSize; }

private:
    struct Buffer
    {
        GLuint framebuffer = 0;
        GLuint texture = 0;
        void *context = nullptr;
    };
    void rebuild(Buffer &buffer, int width, int height);
    void release(Buffer &buffer);
    void renderInputTexture(GLuint texture, double s, double t);
    void renderAreaOutlines(const RenderData &data, int current);
    void drawMasks(const QVector<QByteArray> &masks, bool inputSide);
    void checkError(const char *label);

    QSize m_inputSize {-1, -1};
    QRect m_viewport {0, 0, 0, 0};
    float m_scale = 2.0f;
    Buffer m_output;
    Buffer m_input;
};
