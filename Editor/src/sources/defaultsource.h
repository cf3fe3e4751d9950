#pragma once

#include "sources/areasource.h"

// What a slice shows when no source is bound to it: a grey checkerboard
// with two white diagonals. Every default-family source (this one and the
// agent-bound source) shows one process-wide texture, made at the first
// initGL with a context and deleted when the last source naming it goes.
class DefaultSource : public AreaSource
{
    Q_OBJECT

public:
    DefaultSource(WorkContext *context, const QString &key);
    ~DefaultSource() override;

    int type() const override;
    QString displayName() override;
    void initGL(QOpenGLContext *context) override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;

    // The shared texture's name; 0 while it does not exist.
    static GLuint sharedTexture();
    // Draws the default picture and stores it as the shared texture; needs a
    // current context.
    static void generateDefTexture();

private:
    // This source points its textures at the shared texture and keeps it
    // alive until it is destroyed.
    bool m_holdsSharedTexture = false;
};
