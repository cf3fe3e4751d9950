// The least a Qt 5 program does to show a GL picture: a main window of the
// editor's first size with a GL widget inside that paints once. The start-up
// benchmark starts it as it starts the editor and reads the same kind of line,
// so the editor's start is seen beside what Qt, X and the driver cost alone.
#include <QApplication>
#include <QMainWindow>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <cstdio>

namespace {

class PaintOnce : public QOpenGLWidget
{
protected:
    void paintGL() override
    {
        QOpenGLFunctions *gl = context()->functions();
        gl->glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        if (m_painted)
            return;
        m_painted = true;
        const QSurfaceFormat format = context()->format();
        std::printf("OpenGL version: %d.%d\n", format.majorVersion(), format.minorVersion());
        std::fflush(stdout);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new PaintOnce);
    window.resize(800, 600);
    window.show();
    return app.exec();
}
