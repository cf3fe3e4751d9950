// A playlist's block in a project, as the playlist reads it, with three
// sources registered to refer to ("a", "b", "c"). Whatever the bytes, the
// playlist must come out consistent, hold only what it may hold, write back
// what it read, and give every reference back when it goes.
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QDataStream>
#include <QGuiApplication>

#include <cmath>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray saved(AreaSourcesGroup *playlist)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    playlist->save(out);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    WorkContext context;
    Project project(&context, QString());
    context.project = &project;
    SourcesFactory factory(&context, nullptr);
    context.sources = &factory;

    QList<AreaSource *> sources;
    for (const char *key : {"a", "b", "c"}) {
        AreaSource *source = factory.create(AreaSource::COLOR_GEN, QLatin1String(key), QVariant());
        source->acquire();
        sources << source;
    }
    auto *other = static_cast<AreaSourcesGroup *>(factory.create(AreaSource::PLAYLIST, QStringLiteral("d"), QVariant()));
    other->acquire();

    auto *playlist = static_cast<AreaSourcesGroup *>(factory.create(AreaSource::PLAYLIST, QStringLiteral("p"), QVariant()));
    playlist->acquire();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    playlist->restore(in, 0x20102);

    const QList<AreaSource *> items = playlist->items();
    check(playlist->currentIndex() >= -1 && playlist->currentIndex() < items.size());
    check(!items.isEmpty() || playlist->currentIndex() == -1);
    for (AreaSource *item : items)
        check(sources.contains(item) && item->playlist() == playlist);
    check(std::isfinite(playlist->volume()) && playlist->volume() >= 0.0f
          && playlist->volume() <= AreaSourcesGroup::MaxVolume);
    check(std::isfinite(playlist->opacity()) && playlist->opacity() >= 0.0f && playlist->opacity() <= 1.0f);

    // What it read, it writes; and that reads back to the same bytes.
    const QByteArray first = saved(playlist);
    auto *copy = static_cast<AreaSourcesGroup *>(factory.create(AreaSource::PLAYLIST, QStringLiteral("q"), QVariant()));
    copy->acquire();
    QDataStream again(first);
    again.setVersion(QDataStream::Qt_5_3);
    copy->restore(again, 0x20102);
    check(saved(copy) == first);

    copy->release();
    playlist->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (AreaSource *source : sources)
        check(source->refCount() == 1 && !source->playlist());
    context.sources = nullptr;
    return 0;
}
