// Clipboard bytes come from any program that sets our formats. The first
// input byte picks the format (even: slices, odd: masks), the rest are the
// bytes under it. A paste either takes them or refuses them without
// changing the document; nothing may crash, run away or allocate from an
// unchecked size.

#include "primitives/area.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sliceclipboard.h"
#include "sources/sourcesfactory.h"
#include "utils/bernsteintable.h"
#include "utils/workcontext.h"

#include <QGuiApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    initBernsteinTable();
    MapPrimitive::initMeshIndices(false);
    Computer::registerProcessor(new PerspectiveCorrector);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool masks = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));

    WorkContext context;
    SourcesFactory factory(&context, nullptr);
    context.sources = &factory;
    {
        Project project(&context, QString());
        context.project = &project;
        project.autosaveEnabled = false;
        project.newProject();
        Area *slice = qobject_cast<Area *>(project.slices(true).value(0));
        const QByteArray before = project.snapshot();

        SliceClipboard clipboard(&context);
        QString error;
        const bool taken = masks ? clipboard.pasteMasks(bytes, slice, false, QPointF(0.01, -0.01), &error)
                                 : clipboard.pasteSlices(bytes, &error);
        if (!taken && (error.isEmpty() || project.snapshot() != before))
            std::abort();
        if (taken) {
            for (MapPrimitive *primitive : project.primitives)
                primitive->updateGeometry();
        }
        project.clear();
        context.project = nullptr;
    }
    context.sources = nullptr;
    return 0;
}
