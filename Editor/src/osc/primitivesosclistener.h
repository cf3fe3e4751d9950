#pragma once

#include "osc/osclistener.h"
#include "utils/coalescingmailbox.h"

#include <QObject>
#include <QString>
#include <QVariant>

class Area;
class MapPrimitive;
class Project;

// Remote control of the mapping primitives: corners and lock of every kind,
// and the mesh quality, visibility, perspective and colour settings of
// slices. Addresses are a family prefix, a selector and a sub-address, for
// example "/orbel/slice2/opacity" or "/orbel/elementcurrent/lock".
//
// The OSC thread only copies the address and the first argument into a
// call of the family's slot, posted to the GUI thread through a mailbox: a
// later message to the same address replaces one that has not run yet, so a
// stream of any rate costs the GUI thread one call per address and turn. The
// slot finds the primitive by its number in the project's lists as they are
// then, and changes it through its own operations and parameters; every
// value from the network is checked first.
class PrimitivesOSCListener : public QObject, public OSCListener
{
    Q_OBJECT

public:
    enum class Family { Slices, Groups, Sensors, Elements };

    explicit PrimitivesOSCListener(WorkContext *context, QObject *parent = nullptr);
    ~PrimitivesOSCListener() override;

public slots:
    // address: the whole OSC address; value: the message's first argument,
    // invalid when it has none (then the command is refused).
    void slicesHandler(const QString &address, const QVariant &value);
    void groupHandler(const QString &address, const QVariant &value);
    void sensorHandler(const QString &address, const QVariant &value);
    void elementsHandler(const QString &address, const QVariant &value);

signals:
    // On the GUI thread, after a command changed the primitive (its corners,
    // lock or a setting), so that views that keep copies of its geometry
    // build them again; lockChanged follows primitiveChanged for a lock.
    void primitiveChanged(MapPrimitive *primitive);
    void lockChanged(MapPrimitive *primitive);

private:
    using Slot = void (PrimitivesOSCListener::*)(const QString &, const QVariant &);

    void addFamily(Family family, Slot slot);
    static const QString &prefix(Family family);
    void handle(Family family, const QString &address, const QVariant &value);
    MapPrimitive *primitiveFor(const Project &project, Family family, int index) const;
    // True when the sub-address is a lock or corner command, applied or not;
    // *applied tells whether its value was taken.
    bool applyGeometryCommand(MapPrimitive *primitive, const QString &subAddress, const QString &address,
                              const QVariant &value, bool *applied);
    static int countOf(const Project &project, Family family);
    // True when a slice command took its value; *known tells whether the
    // sub-address names a slice command at all.
    bool applySliceCommand(Area *slice, const QString &subAddress, const QString &address,
                           const QVariant &value, bool *known);
    void appendHelp();

    CoalescingMailbox m_mailbox;
};
