// The OSC addresses of the LED controllers' output. A message goes to the
// GUI thread through the controller's mailbox (a later one of the same
// address replaces one that has not run yet); there its value is checked
// (numbers finite, held to the ranges of their controls) and the change is
// made.
#include "pixMapDevices/pixelpusherdevicescontroller.h"

#include "osc/oscmessage.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pusherdeviceentry.h"

#include <QDebug>

#include <cmath>

namespace {

const QString Prefix = QStringLiteral("/orbel/pixelpusher");
// Every gamma that comes from outside is held to the widest range a
// gamma control offers.
constexpr double MinGamma = 0.001;
constexpr double MaxGamma = 10.0;

// A number held to [low, high]; a value held is told once for its address.
bool boundedValue(const QString &address, const QVariant &value, double low, double high, double *number)
{
    double x = 0;
    if (!OSCListener::finiteNumber(value, &x))
        return false;
    *number = qBound(low, x, high);
    if (*number != x)
        OSCListener::tellClamped(address, value, QString::number(*number));
    return true;
}

bool gammaValue(const QString &address, const QVariant &value, double *gamma)
{
    return boundedValue(address, value, MinGamma, MaxGamma, gamma);
}

// A fraction 0.0 .. 1.0 as a level 0 .. 255, truncated.
bool levelValue(const QString &address, const QVariant &value, int *level)
{
    double x = 0;
    if (!boundedValue(address, value, 0.0, 1.0, &x))
        return false;
    *level = int(std::trunc(x * 255.0));
    return true;
}

void refused(const QString &address, const QVariant &value)
{
    qWarning().noquote() << QStringLiteral("OSC %1: the value %2 is refused").arg(address, value.toString());
}

} // namespace

void PixelPusherDevicesController::postChecked(OSCMessage *message, std::function<bool(const QVariant &)> handler)
{
    const QVariant value = message->argument(0);
    const QString address = message->address();
    m_oscMailbox.post(address, [handler, value, address] {
        if (!handler(value))
            refused(address, value);
    });
}

void PixelPusherDevicesController::registerGlobalAddresses()
{
    // handler: the first argument, checked; false drops the message.
    auto add = [this](const QString &name, const QString &help, std::function<bool(const QVariant &)> handler) {
        addLocalHandler(Prefix + name, [this, handler](OSCMessage *message) {
            if (message->argumentCount() == 0) {
                refuseMissingValue(message->address());
                return;
            }
            if (projectLoading())
                return;
            postChecked(message, handler);
        });
        appendHelpLine(Prefix + help);
    };
    add("/autothrottle", "/autothrottle i, [0;1]", [this](const QVariant &v) {
        bool on = false;
        if (!flagValue(v, &on))
            return false;
        onGuiThread([this, on] { setAutoThrottle(on); });
        return true;
    });
    add("/logCorrection", "/logCorrection i, [0;1]", [this](const QVariant &v) {
        bool on = false;
        if (!flagValue(v, &on))
            return false;
        onGuiThread([this, on] { setLogCorrection(on); });
        return true;
    });
    add("/powerlimit", "/powerlimit f, [0.0 - 1.0]", [this](const QVariant &v) {
        double x = 0;
        if (!boundedValue(Prefix + "/powerlimit", v, 0.0, 1.0, &x))
            return false;
        onGuiThread([this, x] { setPowerLimit(x, false); });
        return true;
    });
    add("/whitelevel", "/whitelevel f, [0.0 - 1.0]", [this](const QVariant &v) {
        int level = 0;
        if (!levelValue(Prefix + "/whitelevel", v, &level))
            return false;
        onGuiThread([this, level] { setWhiteLevel(level, false); });
        return true;
    });
    const QList<std::pair<QString, void (PixelPusherDevicesController::*)(float, bool)>> gammas{
        {"/gamma", &PixelPusherDevicesController::setGamma},
        {"/gamma/r", &PixelPusherDevicesController::setRedGamma},
        {"/gamma/g", &PixelPusherDevicesController::setGreenGamma},
        {"/gamma/b", &PixelPusherDevicesController::setBlueGamma}};
    for (const auto &g : gammas) {
        const auto setter = g.second;
        const QString address = Prefix + g.first;
        add(g.first, g.first + " f", [this, setter, address](const QVariant &v) {
            double x = 0;
            if (!gammaValue(address, v, &x))
                return false;
            onGuiThread([this, setter, x] { (this->*setter)(float(x), false); });
            return true;
        });
    }
    add("/readyforreset", "/readyforreset i, i-seconds for restore", [this](const QVariant &v) {
        int seconds = 0;
        if (!intNumber(v, &seconds))
            return false;
        if (seconds < 0 || seconds > MaxResetSeconds) {
            seconds = qBound(0, seconds, MaxResetSeconds);
            tellClamped(Prefix + "/readyforreset", v, QString::number(seconds));
        }
        onGuiThread([this, seconds] {
            holdOutput();
            startHoldTimer(seconds * 1000);
        });
        return true;
    });
    add("/mute", "/mute i, [1;0]", [this](const QVariant &v) {
        bool on = false;
        if (!flagValue(v, &on))
            return false;
        onGuiThread([this, on] {
            if (on)
                holdOutput();
            else
                releaseOutput();
        });
        return true;
    });
}

void PixelPusherDevicesController::registerDeviceAddresses(PusherDeviceEntry *entry)
{
    const QString base = Prefix
                       + QStringLiteral("/group%1/controler%2")
                             .arg(entry->device->groupOrdinal.load())
                             .arg(entry->device->controllerOrdinal.load());
    // Lock order: the controller's lock, then the listener's own (taken by
    // addLocalHandler); deliveries take neither.
    QMutexLocker locker(&m_lock);
    // The ordinals come from the network: addresses and help lines are
    // bounded, and each is made once; a device seen later with the same
    // ordinals takes them over.
    if (!m_addressOwners.contains(base) && m_addressOwners.size() >= MaxDeviceAddressSets) {
        if (!m_addressCapTold) {
            m_addressCapTold = true;
            qWarning().noquote() << QStringLiteral("PixelPusher controllers of %1 pairs of ordinals have OSC addresses; "
                                                   "%2 and those after it get none")
                                        .arg(MaxDeviceAddressSets)
                                        .arg(base);
        }
        return;
    }
    m_addressOwners.insert(base, entry->key);
    // handler: the owner of the address and the message's first argument,
    // checked; false drops the message.
    using Handler = std::function<bool(PusherDeviceEntry *, const QVariant &)>;
    auto add = [this, &base](const QString &address, const QString &help, Handler handler) {
        if (m_deviceAddresses.contains(address))
            return;
        m_deviceAddresses.insert(address);
        // These act also while a project loads.
        addLocalHandler(address, [this, base, handler](OSCMessage *message) {
            if (message->argumentCount() == 0) {
                refuseMissingValue(message->address());
                return;
            }
            // On the GUI thread: the device that owns the address now.
            postChecked(message, [this, base, handler](const QVariant &v) {
                PusherDeviceEntry *owner = addressOwner(base);
                return !owner || handler(owner, v);
            });
        });
        appendHelpLine(help);
    };
    const int strips = qMin(entry->device->stripCount(), MaxStripsServed);
    for (int i = 0; i < strips; ++i) {
        const QString strip = base + QStringLiteral("/strip%1").arg(i + 1);
        add(strip + "/gamma", strip + "/gamma f", [this, i, strip](PusherDeviceEntry *owner, const QVariant &v) {
            double x = 0;
            if (!gammaValue(strip + "/gamma", v, &x))
                return false;
            setStripGamma(owner, i, x);
            return true;
        });
        add(strip + "/whitelevel", strip + "/whitelevel f , [0.0 - 1.0]",
            [this, i, strip](PusherDeviceEntry *owner, const QVariant &v) {
                int level = 0;
                if (!levelValue(strip + "/whitelevel", v, &level))
                    return false;
                setStripWhiteLevel(owner, i, level);
                return true;
            });
    }
    add(base + "/whitelevel", base + "/whitelevel f , [0.0 - 1.0]", [this, base](PusherDeviceEntry *owner, const QVariant &v) {
        int level = 0;
        if (!levelValue(base + "/whitelevel", v, &level))
            return false;
        setDeviceWhiteLevel(owner, level);
        return true;
    });
}

PusherDeviceEntry *PixelPusherDevicesController::addressOwner(const QString &base) const
{
    QMutexLocker locker(&m_lock);
    const auto owner = m_addressOwners.constFind(base);
    return owner == m_addressOwners.cend() ? nullptr : m_entries.value(*owner);
}
