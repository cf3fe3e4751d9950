#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <sys/types.h>

namespace orbeltest {

// An X server of several screens side by side, nested in the X server of
// $DISPLAY: Xephyr with one head per screen, Xinerama on and RandR off, so
// that Qt's xcb platform sees one QScreen per head at its place on the
// desktop. Started with plain fork and exec, so it can run before the
// application object exists; stopped (by its own process id) on
// destruction.
class NestedXServer
{
public:
    // The screens' rectangles on the desktop.
    explicit NestedXServer(const QList<QRect> &screens);
    ~NestedXServer();
    NestedXServer(const NestedXServer &) = delete;
    NestedXServer &operator=(const NestedXServer &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    // ":N", empty when the server did not start.
    QString display() const { return m_display; }
    QString error() const { return m_error; }
    QList<QRect> screens() const { return m_screens; }

private:
    QList<QRect> m_screens;
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};

// The desktop of the output tests: three screens, the middle one largest.
QList<QRect> threeScreens();

// Starts the nested server and points $DISPLAY at it; the server lives to
// the end of the process. False, with the reason, when it cannot start.
bool useNestedScreens(const QList<QRect> &screens, QString *error);

} // namespace orbeltest

// ORBEL_EDITOR_TEST_MAIN on a desktop of three screens (threeScreens()).
#define ORBEL_EDITOR_MULTISCREEN_TEST_MAIN(TestObject)                              \
    int main(int argc, char *argv[])                                                \
    {                                                                               \
        QString nestedError;                                                        \
        if (!orbeltest::useNestedScreens(orbeltest::threeScreens(), &nestedError)) { \
            qCritical("No desktop of several screens: %s", qPrintable(nestedError)); \
            return 1;                                                               \
        }                                                                           \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                 \
        orbeltest::prepareApplication();                                            \
        OrbelApplication app(argc, argv);                                           \
        orbeltest::prepareEditorApplication(app);                                   \
        TestObject tc;                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                  \
        return QTest::qExec(&tc, argc, argv);                                       \
    }
