#pragma once

#include "player/syncplayer.h"

typedef unsigned int GLuint;

class WorkContext;

// The texture and the two pixel-unpack buffers that a libvlc player's
// pictures land in: libvlc writes into one buffer while the other is copied
// into the texture at a canvas paint.
class PlayerTexture
{
public:
    // libvlc's video thread, the decoder's context (shared with the canvas)
    // current; false when the picture or the context cannot carry them.
    bool create(const SyncPlayer::PictureFormat &picture);
    // GUI thread: copies the buffer into the texture.
    void upload(const SyncPlayer::PictureFormat &picture, GLuint buffer) const;
    // Frees the objects in the context current, else in the canvas context.
    void destroy(WorkContext *context);

    bool isMade() const { return m_texture != 0; }
    GLuint texture() const { return m_texture; }
    GLuint buffer(int index) const { return m_buffers[index & 1]; }
    bool hasBuffers() const { return m_buffers[0] != 0 && m_buffers[1] != 0; }

private:
    GLuint m_texture = 0;
    GLuint m_buffers[2] = {0, 0};
};
