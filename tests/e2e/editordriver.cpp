// A second process for the end-to-end tests: the editor's main window, made
// as the program makes it and with the program's own folders (no test-mode
// paths), given one change through its widgets. Once the change is in the
// autosave file it says so on its output and waits to be killed; the test
// then starts the real program, which must offer the work back.
//
//   editordriver parameter|binding|device
#include "editorwindow.h"
#include "userchanges.h"

#include "project.h"

#include <QFile>
#include <QTest>

#include <cstdio>

namespace {

constexpr int WaitMs = 60000;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The autosave file holds the document as it is now, named blocks included.
bool settled(Project *project)
{
    return QTest::qWaitFor(
        [project] {
            return !project->hasUnsettledChange() && !project->autosaveFile.isEmpty()
                   && fileBytes(project->autosaveFile) == project->autosaveBytes(project->snapshot());
        },
        WaitMs);
}

bool makeChange(orbeltest::EditorWindow &editor, const QString &kind)
{
    // The colour is bound first, and its binding settles: what follows is
    // the parameter's own change.
    if (kind == QLatin1String("parameter"))
        return orbeltest::typeColourBrightness(editor, QStringLiteral("0")) && settled(editor.project())
               && orbeltest::typeColourBrightness(editor, QStringLiteral("1"));
    if (kind == QLatin1String("binding"))
        return orbeltest::bindSensorPixels(editor);
    if (kind == QLatin1String("device"))
        return orbeltest::addArtNetDevice(editor);
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    OrbelApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORDALIN"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbel2Pro"));
    orbeltest::prepareEditorApplication(app);

    orbeltest::EditorWindow editor;
    if (!editor.waitStarted() || !makeChange(editor, app.arguments().value(1))) {
        std::fprintf(stdout, "FAILED\n");
        return 1;
    }
    Project *project = editor.project();
    if (!settled(project)) {
        std::fprintf(stdout, "FAILED\n");
        return 1;
    }
    std::fprintf(stdout, "CHANGED %s\n", qPrintable(project->autosaveFile));
    std::fflush(stdout);
    return app.exec();
}
