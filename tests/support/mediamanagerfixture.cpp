#include "mediamanagerfixture.h"

#include "osc/oscmessage.h"
#include "primitives/area.h"
#include "sources/areasourcesgroup.h"
#include "sources/mediaitem.h"
#include "sources/mediamanagerform.h"
#include "sources/videomediaitemwidget.h"
#include "testsource.h"

#include <QLayout>
#include <QScrollArea>
#include <QProcess>
#include <QUdpSocket>

#include <atomic>

namespace orbeltest {

namespace {

// A function-local static, built on first use and shared by the port, send and oscsend.
const QHostAddress &localHost()
{
    static const QHostAddress address(QHostAddress::LocalHost);
    return address;
}

} // namespace

// Answers a marker address on the OSC thread by posting to the GUI thread,
// behind whatever the playlist handlers posted before it.
class MarkerListener : public OSCListener
{
public:
    explicit MarkerListener(OSCPort *port)
        : OSCListener(port)
    {
        // The handler captures its own copy of the shared counter, and so does the queued call.
        // The counter therefore outlives the listener if a posted call is still pending.
        addHandler(QStringLiteral("/test/marker"), [noted = seen](OSCMessage *message) {
            const int number = message->arguments().value(0).toInt();
            // Queued to qApp, so the store runs on the GUI thread, after every event posted before
            // it.
            QMetaObject::invokeMethod(
                qApp, [noted, number] { *noted = number; }, Qt::QueuedConnection);
        });
    }
    ~MarkerListener() override { detachFromPort(); }
    std::shared_ptr<std::atomic<int>> seen = std::make_shared<std::atomic<int>>(0);
};

// Members are built in declaration order: port, then marker (which needs port.get()), then canvas.
MediaManagerFixture::MediaManagerFixture()
    : port(std::make_unique<OSCPort>(localHost(), localHost(), freeUdpPort()))
    , marker(std::make_unique<MarkerListener>(port.get()))
    , canvas(&context)
{
    context.oscPort = port.get();
    project.setTargetSize(QSize(64, 48));
    canvas.resize(320, 240);
    canvas.show();
    // A failed wait only warns; the fixture goes on and the test's own checks decide.
    if (!QTest::qWaitForWindowExposed(&canvas))
        qWarning() << "The canvas of the media manager fixture was not shown";
    // As the main window says once the canvas context is set up: the
    // previews draw from then on.
    context.glReady = true;
    // Created without a parent, so the destructor deletes it explicitly.
    manager = new MediaManagerForm(&context, nullptr);
    context.mediaManager = manager;
    manager->resize(1076, 700);
    manager->show();
    if (!QTest::qWaitForWindowExposed(manager))
        qWarning() << "The media manager of the fixture was not shown";
    // send and drainOSC need a bound port; the wait gives up after 10 s with a warning.
    port->startListening();
    if (!QTest::qWaitFor([this] { return port->isBound(); }, 10000))
        qWarning() << "The OSC port of the media manager fixture is not bound";
}

// The manager goes first and is cleared from the context. Then the project is emptied and the
// factory unloads its sources. Deferred deletes they queued run while the port still listens; only
// then does listening stop and the marker go.
MediaManagerFixture::~MediaManagerFixture()
{
    delete manager;
    context.mediaManager = nullptr;
    project.clear();
    factory->unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    port->stopListening();
    marker.reset();
}

Area *MediaManagerFixture::addSlice(AreaSource *source)
{
    Area *slice = project.createArea();
    // The unit square, so the slice covers the whole output frame.
    slice->setOutputPolygon(QPolygonF({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)}));
    project.addPrimitive(slice);
    // A null source leaves the slice with whatever source createArea gave it.
    if (source)
        slice->setSource(source);
    slices << slice;
    return slice;
}

AreaSource *MediaManagerFixture::addTestSource(const QString &key)
{
    return new TestSource(&context, key);
}

void MediaManagerFixture::bindingsChanged()
{
    emit factory->attachedChanged();
}

AreaSourcesGroup *MediaManagerFixture::playlistOf(Area *slice) const
{
    AreaSource *source = slice->source();
    // The static_cast relies on a PLAYLIST-typed source being an AreaSourcesGroup.
    return source && source->type() == AreaSource::PLAYLIST ? static_cast<AreaSourcesGroup *>(source) : nullptr;
}

VideoMediaItemWidget *MediaManagerFixture::panelOf(Area *slice) const
{
    AreaSourcesGroup *playlist = playlistOf(slice);
    MediaItem *item = playlist ? manager->mediaItems().value(playlist->key()) : nullptr;
    return item ? item->widget : nullptr;
}

QList<VideoMediaItemWidget *> MediaManagerFixture::panels() const
{
    QList<VideoMediaItemWidget *> result;
    QLayout *row = manager->scrollArea()->widget()->layout();
    // Layout items that are not panels (a spacer's widget() is null) and panels without a media
    // item are skipped.
    for (int i = 0; row && i < row->count(); ++i) {
        if (auto *panel = qobject_cast<VideoMediaItemWidget *>(row->itemAt(i)->widget()); panel && panel->mediaItem())
            result << panel;
    }
    return result;
}

bool MediaManagerFixture::send(const QString &address, const QList<QVariant> &arguments)
{
    QUdpSocket socket;
    const QByteArray bytes = OSCMessage(address, arguments).encoded();
    // True only when the whole datagram was written; delivery is not checked.
    return socket.writeDatagram(bytes, localHost(), port->port()) == bytes.size();
}

bool MediaManagerFixture::oscsend(const QString &address, const QString &types, const QStringList &values)
{
    QProcess process;
    process.start(QStringLiteral("oscsend"),
                  QStringList{QStringLiteral("127.0.0.1"), QString::number(port->port()), address, types} + values);
    // False when oscsend cannot start, times out after 30 s, crashes or exits non-zero.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool MediaManagerFixture::drainOSC()
{
    // Static across fixtures, so each marker number is new and a marker left from an earlier drain
    // cannot match.
    static int counter = 0;
    const int number = ++counter;
    MarkerListener *listener = marker.get();
    if (!send(QStringLiteral("/test/marker"), {number}))
        return false;
    // The marker's posted call runs after the commands posted before it; one
    // more pass lets what those queued in turn run too.
    const bool seen = QTest::qWaitFor([noted = listener->seen, number] { return noted->load() == number; }, 10000);
    // One more pass, so that events queued by the commands' handlers also run.
    QCoreApplication::processEvents();
    return seen;
}

} // namespace orbeltest
