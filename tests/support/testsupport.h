#pragma once

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace orbeltest {

// Identity and test mode of every test process: settings and data folders go
// to the test locations, never to the user's own. The editor's processors are
// registered, as at the editor's start.
void prepareApplication();

// A compatibility-profile GL context on an offscreen surface, current from
// construction to destruction. Under Xvfb, Mesa's llvmpipe provides it.
class GLTestContext
{
public:
    GLTestContext();
    ~GLTestContext();

    bool isValid() const { return m_valid; }
    QOpenGLContext *context() const { return m_context.get(); }
    QOffscreenSurface *surface() const { return m_surface.get(); }
    bool makeCurrent();

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    bool m_valid = false;
};

// A UDP port on 127.0.0.1 that was free a moment ago: bound, read and
// released, for a server under test to bind next.
quint16 freeUdpPort();

// Moves the X server's pointer to a point of the screen with xdotool, as a
// user's mouse moves it: the windows under it get real crossing and motion
// events. False when xdotool is missing or fails.
bool movePointer(const QPoint &globalPos);

// Whether any of Qt's image-format plug-ins (JPEG, TIFF, WebP, ...) is loaded
// into this process, read from its memory map.
bool imageFormatPluginLoaded();

// A scratch folder removed with the test, with a helper to name files in it.
class TempFolder
{
public:
    TempFolder() = default;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace orbeltest

// Like QTEST_MAIN, with the process-wide set-up the editor makes before its
// application object exists (one GL share group) and the test-mode paths.
// The application class is a QApplication or a subclass of it.
#define ORBEL_TEST_MAIN_WITH_APP(ApplicationClass, TestObject)         \
    int main(int argc, char *argv[])                                  \
    {                                                                 \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);   \
        orbeltest::prepareApplication();                              \
        ApplicationClass app(argc, argv);                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                      \
        TestObject tc;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                    \
        return QTest::qExec(&tc, argc, argv);                         \
    }

#define ORBEL_TEST_MAIN(TestObject) ORBEL_TEST_MAIN_WITH_APP(QApplication, TestObject)
