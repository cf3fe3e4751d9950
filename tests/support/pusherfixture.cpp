/*
 * Runs the editor's LED-controller output against separate processes on the loopback. An OSC port
 * bound to a free UDP port is placed in the work context, and a second free port is given to the
 * device registry for discovery. Simulated controllers run as programs of their own; addPusher
 * repeats announcements until the active controller lists the device by its MAC. Destruction
 * removes the controller before the simulated devices and stops the port before clearing it from
 * the context.
 */
#include "pusherfixture.h"

#include "testsupport.h"

#include "osc/oscport.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "pixMapDevices/pusherdeviceentry.h"

#include <QProcess>

namespace orbeltest {

namespace {

// Limit for every wait here: binding, discovery and oscsend.
constexpr int WaitMs = 30000;

} // namespace

PusherFixture::PusherFixture()
{
    port = std::make_unique<OSCPort>(QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost),
                                     freeUdpPort());
    fx.context.oscPort = port.get();
    port->startListening();
    // A port that does not bind in time only gives a warning, and construction goes on.
    if (!QTest::qWaitFor([this] { return port->isBound(); }, WaitMs))
        qWarning("PusherFixture: the OSC port did not bind");
    discoveryPort = freeUdpPort();
    // Set in the constructor, before createController or addPusher can run.
    DeviceRegistry::setDiscoveryPort(discoveryPort);
}

PusherFixture::~PusherFixture()
{
    // The controller goes first, while the devices it tracks still run and the port is still in
    // the context.
    m_controller.reset();
    pushers.clear();
    port->stopListening();
    fx.context.oscPort = nullptr;
}

PixelPusherDevicesController *PusherFixture::createController()
{
    m_controller = std::make_unique<PixelPusherDevicesController>(&fx.context);
    m_controller->initUI();
    return m_controller.get();
}

SimulatedPusher *PusherFixture::addPusher(const QStringList &options)
{
    auto pusher = std::make_unique<SimulatedPusher>(discoveryPort, options);
    if (!pusher->start())
        return nullptr;
    // The MAC to look for: this default, unless the options carry --mac followed by a value.
    QString mac = QStringLiteral("00-04-a3-1b-2c-ff");
    const int at = options.indexOf(QStringLiteral("--mac"));
    if (at >= 0)
        mac = options.value(at + 1);
    // Announcements that come before the listener is bound are lost, as on
    // a network: announce again until the controller has it.
    const bool found = QTest::qWaitFor(
        [&] {
            pusher->announce();
            // Each round announces once, then polls for 200 ms for an entry that has a device; the
            // outer wait repeats rounds for up to 30 s.
            return QTest::qWaitFor([&] { return entryOf(mac) && entryOf(mac)->device; }, 200);
        },
        WaitMs);
    // On failure the process object is destroyed here and never kept in pushers.
    if (!found)
        return nullptr;
    pushers.push_back(std::move(pusher));
    return pushers.back().get();
}

PusherDeviceEntry *PusherFixture::entryOf(const QString &mac) const
{
    // Null when no controller is active, neither an external one nor an owned one.
    return active() ? active()->entry(PixelPusherDevicesController::deviceKey(mac)) : nullptr;
}

bool PusherFixture::oscsend(const QString &address, const QString &type, const QString &value) const
{
    QProcess process;
    process.start(QStringLiteral("oscsend"),
                  {QStringLiteral("127.0.0.1"), QString::number(port->port()), address, type, value});
    return process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace orbeltest
