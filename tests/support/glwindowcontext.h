#pragma once

#include <QOpenGLContext>
#include <QWindow>

namespace orbeltest {

// A created (never shown) GL window with its own compatibility-profile
// context in the process's share group, as the canvas has them.
struct GLWindowContext
{
    GLWindowContext();

    bool isValid() const { return context.isValid(); }

    QWindow window;
    QOpenGLContext context;
};

} // namespace orbeltest
