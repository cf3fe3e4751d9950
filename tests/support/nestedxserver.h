#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <sys/types.h>

namespace orbeltest {

// An X server of several screens side by side, nested in the X server of
// $DISPLAY: Xephyr with one head per screen, Xinerama on and RandR off, so
// that Qt's xcb platform sees one QScreen per head at its place on the
// desktop. Without oneDesktop each screen is an X screen of its own (no
// Xinerama), each with its own coordinates from 0, 0, as an X server set up
// with several screens has them. Started with plain fork and exec, so it can
// run before the application object exists; stopped (by its own process
// id) on destruction.
class NestedXServer
{
public:
    // The screens' rectangles on the desktop.
    explicit NestedXServer(const QList<QRect> &screens, bool oneDesktop = true);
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
// A desk with a monitor and a projector beside it (1024 x 768, 1280 x 720).
QList<QRect> twoScreens();

// Starts the nested server and points $DISPLAY at it; the server lives to
// the end of the process. False, with the reason, when it cannot start.
bool useNestedScreens(const QList<QRect> &screens, QString *error, bool oneDesktop = true);

} // namespace orbeltest

// ORBEL_EDITOR_TEST_MAIN on a desktop of three screens (threeScreens()).
#define ORBEL_EDITOR_MULTISCREEN_TEST_MAIN(TestObject) \
    ORBEL_EDITOR_NESTED_TEST_MAIN(TestObject, orbeltest::threeScreens(), true)

// ORBEL_EDITOR_TEST_MAIN on a nested desktop of the screens given.
#define ORBEL_EDITOR_SCREENS_TEST_MAIN(TestObject, screens) \
    ORBEL_EDITOR_NESTED_TEST_MAIN(TestObject, screens, true)

// ORBEL_EDITOR_TEST_MAIN on a nested X server whose screens are X screens of
// their own.
#define ORBEL_EDITOR_XSCREENS_TEST_MAIN(TestObject, screens) \
    ORBEL_EDITOR_NESTED_TEST_MAIN(TestObject, screens, false)

#define ORBEL_EDITOR_NESTED_TEST_MAIN(TestObject, screens, oneDesktop)              \
    int main(int argc, char *argv[])                                                \
    {                                                                               \
        QString nestedError;                                                        \
        if (!orbeltest::useNestedScreens(screens, &nestedError, oneDesktop)) {      \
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
