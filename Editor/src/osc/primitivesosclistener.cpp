#include "primitivesosclistener.h"

#include "osc/oscmessage.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QDebug>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

const QString SlicePrefix = QStringLiteral("/orbel/slice");
const QString GroupPrefix = QStringLiteral("/orbel/group");
const QString SensorPrefix = QStringLiteral("/orbel/sensor");
const QString ElementPrefix = QStringLiteral("/orbel/element");

// In the order of the corner parameter lists: x and y of each corner.
const char *const CornerNames[] = {"topleft/x",     "topleft/y",     "topright/x",   "topright/y",
                                   "bottomright/x", "bottomright/y", "bottomleft/x", "bottomleft/y"};

struct ColourCommand
{
    const char *subAddress;
    Parameter *Area::*parameter;
};

// Two parameters are named "Gamma": they are told apart by member.
const ColourCommand ColourCommands[] = {
    {"opacity", &Area::opacity},
    {"gamma", &Area::gamma},
    {"gammaR", &Area::redGamma},
    {"gammaG", &Area::greenGamma},
    {"gammaB", &Area::blueGamma},
    {"saturation", &Area::saturation},
    {"contrast", &Area::contrast},
    {"bright", &Area::bright},
    {"whiteLevel", &Area::whiteLevel},
    {"blackLevel", &Area::blackLevel},
    {"blend/gamma", &Area::blendGamma},
    {"blend/offset", &Area::blendCenterOffset},
    {"blend/power", &Area::blendCurvature},
};

constexpr int MaxMeshQuality = 2;

// What an address names below its family prefix.
struct Target
{
    // Counted from 0; below 0 for the current primitive.
    int index = -1;
    QString subAddress;
    // The selector is a whole number beyond what a number of a primitive
    // can be, read as the current primitive like any other non-number.
    bool tooLarge = false;
};

// Digits alone, after an optional "+": a number as a sender means it.
bool isPositiveNumeral(const QStringRef &text)
{
    const QStringRef digits = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    return !digits.isEmpty()
        && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The selector runs from the prefix to the next "/": "current", or a number
// counted from 1. Anything that is not a positive number (0, negative, empty,
// not a number) also names the current primitive, as peers use it. Without
// a "/" the sub-address is the whole address, which names no command.
Target readTarget(const QString &address, int prefixLength)
{
    Target target;
    const int slash = address.indexOf(QLatin1Char('/'), prefixLength);
    target.subAddress = slash < 0 ? address : address.mid(slash + 1);
    const QStringRef selector = address.midRef(prefixLength, slash < 0 ? -1 : slash - prefixLength);
    if (selector != QLatin1String("current")) {
        bool ok = false;
        const int number = selector.toInt(&ok);
        // number - 1 only for positive numbers: INT_MIN - 1 would overflow.
        if (number > 0)
            target.index = number - 1;
        target.tooLarge = !ok && isPositiveNumeral(selector);
    }
    return target;
}

void refuse(const QString &address, const QVariant &value, const char *reason)
{
    OSCListener::refuseCommand(address, QStringLiteral("the value \"%1\" is refused: %2")
                                            .arg(value.toString().left(40), QLatin1String(reason)));
}

// What a family's addresses name, for log lines.
const char *memberName(PrimitivesOSCListener::Family family)
{
    switch (family) {
    case PrimitivesOSCListener::Family::Slices: return "slice";
    case PrimitivesOSCListener::Family::Groups: return "group";
    case PrimitivesOSCListener::Family::Sensors: return "sensor";
    case PrimitivesOSCListener::Family::Elements: return "element";
    }
    return "element";
}

bool readFlag(const QString &address, const QVariant &value, bool *flag)
{
    *flag = false;
    if (OSCListener::flagValue(value, flag))
        return true;
    refuse(address, value, "not a flag or a finite number");
    return false;
}

// A normalised value, clamped into 0..1: the parameter's whole range.
bool readNormalized(const QString &address, const QVariant &value, double *x)
{
    *x = 0.0;
    if (!OSCListener::finiteNumber(value, x)) {
        refuse(address, value, "not a finite number");
        return false;
    }
    const double given = *x;
    *x = qBound(0.0, *x, 1.0);
    if (*x != given)
        OSCListener::tellClamped(address, value, QString::number(*x));
    return true;
}

// The quality indexes the segment table, so only 0..2 is taken.
bool readMeshQuality(const QString &address, const QVariant &value, int *quality)
{
    *quality = 0;
    if (!OSCListener::intNumber(value, quality)) {
        refuse(address, value, "not a finite whole number");
        return false;
    }
    if (*quality < 0 || *quality > MaxMeshQuality) {
        refuse(address, value, "no mesh quality (0, 1 or 2)");
        return false;
    }
    return true;
}

// The position of a corner command's name in the corner lists, or -1.
int cornerIndex(const QString &name)
{
    for (int i = 0; i < int(std::size(CornerNames)); ++i) {
        if (name == QLatin1String(CornerNames[i]))
            return i;
    }
    return -1;
}

QString shortNumber(double x)
{
    return QString::number(x, 'g', 4);
}

// The command with the range the panel shows and the neutral value, both as
// the parameters are made, so that a desk sends the numbers meant.
QString colourHelpLine(const ColourCommand &command)
{
    QString line = QStringLiteral(".../%1 f , [0.0-1.0]").arg(QLatin1String(command.subAddress));
    Area::ColorRange range;
    if (!Area::colorRange(command.parameter, &range) || range.maximum == range.minimum)
        return line;
    const double neutral = (range.neutral - range.minimum) / (range.maximum - range.minimum);
    line += QStringLiteral(" = %1 to %2 in the panel, neutral %3")
                .arg(shortNumber(range.minimum), shortNumber(range.maximum), shortNumber(neutral));
    if (neutral != range.neutral)
        line += QStringLiteral(" = %1").arg(shortNumber(range.neutral));
    return line;
}

void refuseLocked(const QString &address)
{
    OSCListener::refuseCommand(address, QStringLiteral("it is locked; the value is refused (unlock it with .../lock 0)"));
}

bool setNormalized(Parameter *parameter, const QString &address, const QVariant &value)
{
    double x = 0;
    if (!parameter || !readNormalized(address, value, &x))
        return false;
    // A locked slice's parameter keeps its value: nothing changes then.
    if (parameter->readOnly) {
        refuseLocked(address);
        return false;
    }
    parameter->setNormalizedValue(x);
    return true;
}

} // namespace

PrimitivesOSCListener::PrimitivesOSCListener(WorkContext *context, QObject *parent)
    : QObject(parent)
    , OSCListener(context)
    , m_mailbox(QStringLiteral("OSC"), CoalescingMailbox::DefaultCapacity, this)
{
    addFamily(Family::Slices, &PrimitivesOSCListener::slicesHandler);
    addFamily(Family::Groups, &PrimitivesOSCListener::groupHandler);
    addFamily(Family::Elements, &PrimitivesOSCListener::elementsHandler);
    addFamily(Family::Sensors, &PrimitivesOSCListener::sensorHandler);
    appendHelp();
}

PrimitivesOSCListener::~PrimitivesOSCListener()
{
    // Before anything of this object goes: no handler may run on it after.
    detachFromPort();
}

void PrimitivesOSCListener::addFamily(Family family, Slot slot)
{
    // On the OSC thread: copy what the slot needs and post it. The mailbox
    // goes with this object, and its call with it.
    addPrefixHandler(prefix(family), [this, slot](OSCMessage *message) {
        const QVariant value = message->argument(0);
        const QString address = message->address();
        m_mailbox.post(address, [this, slot, address, value] { (this->*slot)(address, value); });
    });
}

void PrimitivesOSCListener::slicesHandler(const QString &address, const QVariant &value)
{
    handle(Family::Slices, address, value);
}

void PrimitivesOSCListener::groupHandler(const QString &address, const QVariant &value)
{
    handle(Family::Groups, address, value);
}

void PrimitivesOSCListener::sensorHandler(const QString &address, const QVariant &value)
{
    handle(Family::Sensors, address, value);
}

void PrimitivesOSCListener::elementsHandler(const QString &address, const QVariant &value)
{
    handle(Family::Elements, address, value);
}

void PrimitivesOSCListener::handle(Family family, const QString &address, const QVariant &value)
{
    Project *project = context() ? context()->project : nullptr;
    // A load or undo that lets events through (a prompt) has the document
    // half built: its lists are not to be walked then.
    if (!project || project->restoring)
        return;
    // Every command sets something to its value: one that carries none (no
    // argument, or only types without a value such as nil or a MIDI
    // message) would otherwise act as 0 or off.
    if (!value.isValid()) {
        OSCListener::refuseMissingValue(address);
        return;
    }

    const Target target = readTarget(address, prefix(family).size());
    if (target.tooLarge) {
        tellTaken(address, QStringLiteral("the number is too large for a %1 number (at most %2); it names the "
                                          "current primitive, as any selector that is no number from 1 up does")
                               .arg(QLatin1String(memberName(family)))
                               .arg(std::numeric_limits<int>::max()));
    }
    MapPrimitive *primitive = primitiveFor(*project, family, target.index);
    if (!primitive) {
        refuseCommand(address, target.index < 0
                                   ? QStringLiteral("there is no current %1").arg(QLatin1String(memberName(family)))
                                   : QStringLiteral("there is no %1 %2 (the project has %3)")
                                         .arg(QLatin1String(memberName(family)))
                                         .arg(qint64(target.index) + 1)
                                         .arg(countOf(*project, family)));
        return;
    }
    bool applied = false;
    bool known = applyGeometryCommand(primitive, target.subAddress, address, value, &applied);
    if (!known && family == Family::Slices) {
        if (Area *slice = qobject_cast<Area *>(primitive))
            applied = applySliceCommand(slice, target.subAddress, address, value, &known);
    }
    if (!known)
        refuseUnknownAddress(address);
    if (!applied)
        return;
    // No undo point is asked for each message of a stream; the project
    // gathers them into one and keeps them in its autosave.
    project->markChanged();
    emit primitiveChanged(primitive);
    if (target.subAddress == QLatin1String("lock"))
        emit lockChanged(primitive);
}

const QString &PrimitivesOSCListener::prefix(Family family)
{
    switch (family) {
    case Family::Slices: return SlicePrefix;
    case Family::Groups: return GroupPrefix;
    case Family::Sensors: return SensorPrefix;
    case Family::Elements: return ElementPrefix;
    }
    return SlicePrefix;
}

MapPrimitive *PrimitivesOSCListener::primitiveFor(const Project &project, Family family, int index) const
{
    if (index < 0) {
        MapPrimitive *current = project.currentPrimitive;
        if (family == Family::Slices && current && current->category != MapPrimitive::CategorySlice)
            return nullptr;
        return current;
    }
    switch (family) {
    case Family::Slices: return project.slices(true).value(index);
    case Family::Groups: return project.primitivesByCategory(MapPrimitive::CategoryGroup).value(index);
    case Family::Sensors: return project.primitivesByCategory(MapPrimitive::CategorySensor).value(index);
    case Family::Elements: return project.orderedPrimitives(true).value(index);
    }
    return nullptr;
}

bool PrimitivesOSCListener::applyGeometryCommand(MapPrimitive *primitive, const QString &subAddress,
                                                 const QString &address, const QVariant &value, bool *applied)
{
    *applied = false;
    if (subAddress == QLatin1String("lock")) {
        bool locked = false;
        if (readFlag(address, value, &locked)) {
            primitive->setLocked(locked);
            primitive->refresh();
            *applied = true;
        }
        return true;
    }

    const QList<Parameter *> *corners = nullptr;
    QString name;
    if (subAddress.startsWith(QLatin1String("input/"))) {
        corners = &primitive->inputCornerParameters();
        name = subAddress.mid(6);
    } else if (subAddress.startsWith(QLatin1String("output/"))) {
        corners = &primitive->outputCornerParameters();
        name = subAddress.mid(7);
    }
    const int index = corners ? cornerIndex(name) : -1;
    if (index < 0)
        return false;
    // A three-corner primitive has no bottom-left pair: accepted, no effect.
    *applied = setNormalized(corners->value(index), address, value);
    return true;
}

bool PrimitivesOSCListener::applySliceCommand(Area *slice, const QString &subAddress, const QString &address,
                                              const QVariant &value, bool *known)
{
    *known = true;
    bool flag = false;
    // A locked slice keeps every setting. Most are parameters that the lock
    // makes read-only; the mesh quality and the perspective switch are
    // guarded here. A malformed value is still reported first.
    if (subAddress == QLatin1String("quality")) {
        int quality = 0;
        if (!readMeshQuality(address, value, &quality))
            return false;
        if (slice->locked) {
            refuseLocked(address);
            return false;
        }
        slice->setMeshQuality(quality);
        slice->meshQualityChanged(false);
        return true;
    }
    if (subAddress == QLatin1String("hide")) {
        if (!readFlag(address, value, &flag))
            return false;
        if (slice->hideSlice->readOnly) {
            refuseLocked(address);
            return false;
        }
        slice->hideSlice->setValue(flag);
        slice->refresh();
        return true;
    }
    if (subAddress == QLatin1String("input/onlyrect")) {
        if (!readFlag(address, value, &flag))
            return false;
        if (slice->rectangleInputParameter->readOnly) {
            refuseLocked(address);
            return false;
        }
        slice->rectangleInputParameter->setValue(flag);
        return true;
    }
    if (subAddress == QLatin1String("perspective")) {
        if (!readFlag(address, value, &flag) || !slice->perspectiveCorrector)
            return false;
        if (slice->locked || slice->perspectiveCorrector->bypass->readOnly) {
            refuseLocked(address);
            return false;
        }
        slice->perspectiveCorrector->bypass->setValue(!flag);
        slice->refresh();
        return true;
    }
    for (const ColourCommand &command : ColourCommands) {
        if (subAddress == QLatin1String(command.subAddress))
            return setNormalized(slice->*command.parameter, address, value);
    }
    *known = false;
    return false;
}

int PrimitivesOSCListener::countOf(const Project &project, Family family)
{
    switch (family) {
    case Family::Slices: return project.slices(true).size();
    case Family::Groups: return project.primitivesByCategory(MapPrimitive::CategoryGroup).size();
    case Family::Sensors: return project.primitivesByCategory(MapPrimitive::CategorySensor).size();
    case Family::Elements: return project.orderedPrimitives(true).size();
    }
    return 0;
}

void PrimitivesOSCListener::appendHelp()
{
    appendHelpLine(QStringLiteral("/orbel/sliceN/... , where N is the number of a slice outside the groups or "
                                  "'current' (a slice in a group is reached as 'current')"));
    appendHelpLine(QStringLiteral("/orbel/groupN/... where N is the number of a group, groups in groups counted, "
                                  "or 'current'"));
    appendHelpLine(QStringLiteral("/orbel/sensorN/... where N is the number of a sensor, those in groups counted, "
                                  "or 'current'"));
    appendHelpLine(QStringLiteral("/orbel/elementN/... where N is the number of an element outside the groups "
                                  "(slice, sensor or group) or 'current'"));
    appendHelpLine(QStringLiteral("N from 1 up names that one; a number past the last one is refused with a line "
                                  "in the log. Every other selector names the current primitive (the slice "
                                  "addresses only when it is a slice), as 'current' does: 0, a negative "
                                  "number, none (/orbel/slice/hide), one that is no whole number (slice1.5, "
                                  "sliceabc) and one too large for a number of a primitive "
                                  "(beyond %1, with a line in the log).")
                       .arg(std::numeric_limits<int>::max()));
    appendHelpLine(QStringLiteral("Corners: fractions of the frame (input: of the source), x from the left, "
                                  "y from the bottom. A group member's corners are fractions of its group, as "
                                  "the project stores them: 0.0 to 1.0 runs across the group's own corners, so "
                                  "x 0.5 in a group over the left half of the frame is a quarter of the frame."));
    for (const char *side : {"input", "output"}) {
        for (const char *corner : CornerNames) {
            const bool y = QByteArray(corner).endsWith("/y");
            appendHelpLine(QStringLiteral(".../%1/%2 f , [0.0-1.0] from the %3")
                               .arg(QLatin1String(side), QLatin1String(corner),
                                    QLatin1String(y ? "bottom" : "left")));
        }
    }
    for (const char *line : {".../lock i , [0;1]", ".../quality i , [0;1;2]", ".../hide i , [0;1]",
                             ".../input/onlyrect i , [0;1]", ".../perspective i , [0;1]"})
        appendHelpLine(QLatin1String(line));
    appendHelpLine(QStringLiteral("Slice colours: 0.0 to 1.0 spans the range the panel shows; "
                                  "a new slice has the neutral value."));
    for (const ColourCommand &command : ColourCommands)
        appendHelpLine(colourHelpLine(command));
}
