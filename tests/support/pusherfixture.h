#pragma once

#include "projectfixture.h"
#include "simulatedpusher.h"

#include <QStringList>

#include <memory>
#include <vector>

class OSCPort;
class PixelPusherDevicesController;
struct PusherDeviceEntry;

namespace orbeltest {

// The LED controllers' output as the editor runs it, on this machine
// only: an OSC port on a free port of 127.0.0.1 in the work context, the
// discovery on a free port, and stand-in controllers in processes of their
// own that announce themselves there.
class PusherFixture
{
public:
    PusherFixture();
    ~PusherFixture();

    // The output controller with its panel (the devices column makes it so).
    PixelPusherDevicesController *createController();
    PixelPusherDevicesController *controller() const { return m_controller.get(); }
    // Takes a controller made elsewhere (the pixel-mapping window's).
    void useController(PixelPusherDevicesController *controller) { m_external = controller; }
    PixelPusherDevicesController *active() const { return m_external ? m_external : m_controller.get(); }

    // Starts a stand-in controller with further program options, announces
    // it and waits until the output controller shows it; null on failure.
    SimulatedPusher *addPusher(const QStringList &options = {});
    PusherDeviceEntry *entryOf(const QString &mac) const;
    // Sends one OSC message with liblo's oscsend and waits for it to end.
    bool oscsend(const QString &address, const QString &type, const QString &value) const;

    ProjectFixture fx;
    std::unique_ptr<OSCPort> port;
    quint16 discoveryPort = 0;
    std::vector<std::unique_ptr<SimulatedPusher>> pushers;

private:
    std::unique_ptr<PixelPusherDevicesController> m_controller;
    PixelPusherDevicesController *m_external = nullptr;
};

} // namespace orbeltest
