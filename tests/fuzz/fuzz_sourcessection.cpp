// The sources section of a project file or undo snapshot, as the sources
// factory reads it. The input's first four bytes are the format version.
// A refused section must leave the registered sources exactly as they were.
#include "processors/parameter.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QtEndian>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    static QGuiApplication app(*argc, *argv);
    // A sketch source of a file that does not exist warns the user.
    Prompt::setMessageFunction([](Prompt::Kind, QWidget *, const QString &, const QString &,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::Ok;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const quint32 version = qFromBigEndian<quint32>(data);

    WorkContext context;
    Project project(&context, QString());
    context.project = &project;
    SourcesFactory factory(&context, nullptr);
    context.sources = &factory;

    AreaSource *held = factory.create(AreaSource::COLOR_GEN, QStringLiteral("{held}"), QVariant());
    held->acquire();
    Parameter *hue = held->parameters().first();
    hue->setValue(0.25);
    const QList<AreaSource *> before = factory.allSources();

    const QByteArray section = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 4, int(size - 4));
    QDataStream in(section);
    in.setVersion(QDataStream::Qt_5_3);
    if (!factory.restore(in, version)) {
        if (factory.allSources() != before || hue->toDouble() != 0.25)
            std::abort();
    }
    context.sources = nullptr;
    return 0;
}
