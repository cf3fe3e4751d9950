/*
 * Implements a parameter's value handling and its OSC intake. The setters change m_value and then
 * call notifyValueChange, which runs the owner's callback and emits valueChange unless signals are
 * blocked. readOnly stops the typed setters, setNormalizedValue and resetToDefault, but not
 * setValue(QVariant), setValueQuietly or restore. OSC messages reach parseOSCCommand on the
 * listener's thread, which matches the key and queues applyOSCValues or applyOSCValue onto the
 * parameter's thread; those check, clamp and log each value before passing it to a setter. A
 * normalised parameter stores its 0..1 position between minimum and maximum, converted by
 * toNormalized and fromNormalized.
 */
#include "parameter.h"

#include "osc/osclistener.h"
#include "processors/selectorparameter.h"
#include "utils/boundedinteger.h"
#include "utils/loadreport.h"
#include "utils/recordwriter.h"
#include "utils/variantreader.h"

#include <QColor>
#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>

#include <climits>
#include <cmath>

namespace {

// Replaces an empty callback with one that does nothing, so notifyValueChange can call m_onChange
// without testing it.
Parameter::Callback orNothing(Parameter::Callback callback)
{
    if (callback)
        return callback;
    return [](const QVariant &) {};
}

// An index past the end yields an invalid QVariant, which applyOSCColour reads as an absent
// component and skips.
QVariant argumentAt(const QVariantList &arguments, int i)
{
    return i < arguments.size() ? arguments.at(i) : QVariant();
}

// Only double and float count as real; integers, strings and booleans do not, so a colour sent as
// integers is read on the 0..255 scale.
bool isReal(const QVariant &v)
{
    const int t = v.userType();
    return t == QMetaType::Double || t == QMetaType::Float;
}

// x clamped to the range between the two ends, in whichever order they are
// given; an end that is not a finite number bounds nothing.
double clampToRange(double x, const QVariant &oneEnd, const QVariant &otherEnd)
{
    double a = 0;
    double b = 0;
    if (!OSCListener::finiteNumber(oneEnd, &a) || !OSCListener::finiteNumber(otherEnd, &b))
        return x;
    // Example: with ends 10 and 2, x = 12 gives qBound(2, 12, 10) = 10.
    return qBound(qMin(a, b), x, qMax(a, b));
}

// A colour channel: a real value is a fraction of 255 (truncated), any other
// number the channel itself; both are clamped to 0..255.
// *clamped tells whether the value lay beyond 0..1 (real) or 0..255.
bool colourChannel(const QVariant &v, bool real, uint *channel, bool *clamped)
{
    // Real example: 0.5 gives 127.5, truncated to 127; 1.2 gives 306, held to 255 with *clamped
    // set.
    if (real) {
        double x = 0;
        if (!OSCListener::finiteNumber(v, &x))
            return false;
        *clamped = x < 0.0 || x > 1.0;
        *channel = uint(qBound(0.0, x * 255.0, 255.0));
        return true;
    }
    // Integer example: 300 becomes 255 and -4 becomes 0, both marked clamped; a value intNumber
    // rejects returns false and leaves both outputs untouched.
    int n = 0;
    if (!OSCListener::intNumber(v, &n))
        return false;
    *clamped = n < 0 || n > 255;
    *channel = uint(qBound(0, n, 255));
    return true;
}

// Clears the byte at shift and puts channel there; channel must be at most 255 or it spills into
// the next byte. Example: 0xFF102030 with shift 16 and 0x80 gives 0xFF802030.
uint withChannel(uint colour, int shift, uint channel)
{
    return (colour & ~(0xFFu << shift)) | (channel << shift);
}

// Blobs are reported by size only and other values are cut to 40 characters, so a log line stays
// bounded whatever a sender puts in a message.
QString describedForLog(const QVariant &v)
{
    if (v.userType() == QMetaType::QByteArray)
        return QStringLiteral("a blob of %1 bytes").arg(v.toByteArray().size());
    const QString text = v.toString();
    const QString shown = text.size() > 40 ? text.left(40) + QStringLiteral("...") : text;
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(v.typeName() ? v.typeName() : "invalid"), shown);
}

} // namespace

// Type, value and range keep their member defaults here: a real parameter at 0.0 with range 0..1.
Parameter::Parameter(const QString &name, Callback onChange)
    : m_name(name)
    , m_oscKey(oscKeyFromName(name))
    , m_onChange(orNothing(std::move(onChange)))
{
}

// The initial value also becomes the default that resetToDefault returns to.
Parameter::Parameter(const QString &name, int type, bool shown, const QVariant &value, Callback onChange)
    : shown(shown)
    , m_type(type)
    , m_value(value)
    , m_defaultValue(value)
    , m_name(name)
    , m_oscKey(oscKeyFromName(name))
    , m_onChange(orNothing(std::move(onChange)))
{
}

// An unnamed parameter has an empty OSC key, so parseOSCCommand claims no message for it.
Parameter::Parameter()
    : m_defaultValue(QVariant())
    , m_onChange(orNothing(nullptr))
{
}

Parameter::~Parameter()
{
    // Listeners must not hear from a half-destroyed parameter, and the
    // callback may capture its owner, which is going away too.
    disconnect();
    m_onChange = nullptr;
}

// Example: "Blend Width, px" gives "blendwidth": the text before the first comma, lower-cased,
// with spaces removed; other whitespace stays.
QString Parameter::oscKeyFromName(const QString &name)
{
    const int comma = name.indexOf(QLatin1Char(','));
    QString key = comma >= 0 ? name.left(comma) : name;
    return key.toLower().remove(QLatin1Char(' '));
}

void Parameter::notifyValueChange()
{
    if (signalsBlocked())
        return;
    // The callback receives its own copy of the value, so a callback that sets the parameter again
    // does not change the argument it is reading.
    m_onChange(QVariant(m_value));
    emit valueChange();
}

// Example: range 10..20 maps 15 to 0.5; with minimum 20 and maximum 10, 15 gives 1 - (15 - 10) /
// 10 = 0.5 and 10 gives 1. Values outside the range fall outside 0..1; nothing here clamps them.
double Parameter::toNormalized(double real) const
{
    const double min = m_minimum.toDouble();
    const double max = m_maximum.toDouble();
    if (max > min)
        return (real - min) / (max - min);
    if (min > max)
        return 1.0 - (real - max) / (min - max);
    return 0.0; // an empty range has no position within it
}

// Inverse of toNormalized: 0 gives the minimum and 1 the maximum, in either direction; an empty
// range gives the minimum for any input.
double Parameter::fromNormalized(double normalized) const
{
    const double min = m_minimum.toDouble();
    const double max = m_maximum.toDouble();
    if (max > min)
        return min + normalized * (max - min);
    if (min > max)
        return max + (min - max) * (1.0 - normalized);
    return min;
}

// Builds a writer over the stream for this one call, so kinds that save more only override saveTo.
void Parameter::save(QDataStream &stream)
{
    RecordWriter out(stream);
    saveTo(out);
}

void Parameter::saveTo(RecordWriter &out)
{
    out << m_value;
}

void Parameter::restore(QDataStream &stream, quint32 version)
{
    Q_UNUSED(version)
    QVariant v;
    if (!readPlainVariant(stream, v)) {
        qWarning() << "Parameter" << m_name << "could not be read; it keeps its value";
        LoadReport::note(tr("The saved value of \"%1\" could not be read; it keeps its value.").arg(m_name));
        return;
    }
    // Geometry and blend values feed straight into point arithmetic, where
    // a NaN or an infinity would spread through the whole mesh.
    if ((v.userType() == QMetaType::Double || v.userType() == QMetaType::Float) && !std::isfinite(v.toDouble())) {
        qWarning() << "Parameter" << m_name << "saved value" << v.toDouble()
                   << "is not a finite number; it keeps its value";
        LoadReport::note(tr("The saved value of \"%1\" is not a finite number; it keeps its value.").arg(m_name));
        return;
    }
    // The callback and listeners fire only when the read value differs. restore ignores readOnly
    // and leaves m_type as it was, so a read-only parameter still takes its saved value.
    if (v != m_value) {
        m_value = v;
        notifyValueChange();
    }
}

int Parameter::type() const
{
    return m_type;
}

// For any type other than real, the integer is stored as a QVariant of its own type, int or uint,
// and m_type is left as it was.
template<typename Integer>
void Parameter::setIntegerValue(Integer v)
{
    if (readOnly)
        return;
    // A real parameter takes whole numbers through its own path, so that
    // normalisation applies.
    if (m_type == TYPE_DOUBLE) {
        setValue(double(v));
        return;
    }
    const QVariant next(v);
    if (m_value != next) {
        m_value = next;
        notifyValueChange();
    }
}

void Parameter::setValue(int v)
{
    setIntegerValue(v);
}

void Parameter::setValue(uint v)
{
    setIntegerValue(v);
}

// Any call of this overload makes the parameter real, whatever type it had. A normalised parameter
// takes x in real units and stores its position: with range 0..200, 50 is stored as 0.25. An
// unchanged stored value sends no notification.
void Parameter::setValue(double x)
{
    if (readOnly)
        return;
    m_type = TYPE_DOUBLE;
    const QVariant next(m_normalized ? toNormalized(x) : x);
    if (m_value == next)
        return;
    m_value = next;
    notifyValueChange();
}

// Like the double overload, this retypes the parameter, here to a flag.
void Parameter::setValue(bool b)
{
    if (readOnly)
        return;
    m_type = TYPE_BOOL;
    const QVariant next(b);
    if (m_value != next) {
        m_value = next;
        notifyValueChange();
    }
}

// Stores the variant as given: no readOnly check, no type change and no normalisation, so callers
// pass values already in stored units.
void Parameter::setValue(const QVariant &v)
{
    if (m_value != v) {
        m_value = v;
        notifyValueChange();
    }
}

// No callback and no signal; a caller that wants them afterwards calls notifyValueChange itself.
void Parameter::setValueQuietly(const QVariant &v)
{
    m_value = v;
}

// Unlike the other setters, this one notifies even when the text is unchanged.
void Parameter::setValue(const QString &s)
{
    if (readOnly)
        return;
    // A file path stays a file path: its editor is the file chooser, which a
    // text type would replace after the first pick.
    if (m_type != TYPE_FILE)
        m_type = TYPE_TEXT;
    m_value = s;
    notifyValueChange();
}

QVariant Parameter::value() const
{
    return m_value;
}

double Parameter::toDouble() const
{
    return m_value.toDouble();
}

// A real value (from a file or OSC) is rounded as QVariant rounds it, but
// held to the integer's range: QVariant's own conversion of a value beyond
// it is undefined.
int Parameter::toInt() const
{
    if (isReal(m_value))
        return boundedRound<int>(m_value.toDouble());
    // Non-real values (int, uint, strings, booleans) go through QVariant's own conversion.
    return m_value.toInt();
}

uint Parameter::toUInt() const
{
    if (isReal(m_value))
        return boundedRound<uint>(m_value.toDouble());
    return m_value.toUInt();
}

bool Parameter::toBool() const
{
    return m_value.toBool();
}

QString Parameter::toString() const
{
    return m_value.toString();
}

QVariant Parameter::defaultValue() const
{
    return m_defaultValue;
}

void Parameter::setDefaultValue(const QVariant &v)
{
    m_defaultValue = v;
}

// Notifies even when the value already equals the default, so the owner's callback runs again.
void Parameter::resetToDefault()
{
    if (readOnly)
        return;
    m_value = m_defaultValue;
    notifyValueChange();
}

bool Parameter::isNormalized() const
{
    return m_normalized;
}

void Parameter::setNormalized(bool normalized)
{
    m_normalized = normalized;
}

// The stored value is read as a double, so a non-numeric value counts as 0; for a plain parameter
// the position is worked out from minimum and maximum at each call.
double Parameter::normalizedValue() const
{
    const double v = m_value.toDouble();
    return m_normalized ? v : toNormalized(v);
}

// Mirror of normalizedValue: a normalised parameter maps its stored position back to real units,
// so 0.25 on range 0..200 gives 50.
double Parameter::realValue() const
{
    const double v = m_value.toDouble();
    return m_normalized ? fromNormalized(v) : v;
}

// Always notifies, even when the stored value does not change, and unlike setValue(double) it
// leaves m_type as it is.
void Parameter::setNormalizedValue(double x)
{
    if (readOnly)
        return;
    m_value = QVariant(m_normalized ? x : fromNormalized(x));
    notifyValueChange();
}

// Changing the range does not rescale the stored value; for a normalised parameter the same stored
// position then means a different real value.
void Parameter::setMaximum(const QVariant &v)
{
    m_maximum = v;
}

QVariant Parameter::maximum() const
{
    return m_maximum;
}

void Parameter::setMinimum(const QVariant &v)
{
    m_minimum = v;
}

QVariant Parameter::minimum() const
{
    return m_minimum;
}

// Returns null: the base parameter builds no editor of its own.
IParameterWidget *Parameter::createWidget(QWidget *view)
{
    Q_UNUSED(view)
    return nullptr;
}

bool Parameter::parseOSCCommand(const QString &address, const QVariantList &arguments)
{
    // A parameter without a key is not addressable: an empty head would
    // otherwise match it.
    if (m_oscKey.isEmpty())
        return false;
    // Only the head before the first slash is compared with the key, case-sensitively; keys are
    // lower-case, so "Width" does not match "width". Example: "blendwidth/x" has head "blendwidth"
    // and component "x".
    const int slash = address.indexOf(QLatin1Char('/'));
    if (QStringRef(&address, 0, slash >= 0 ? slash : address.size()) != m_oscKey)
        return false;
    // Nothing to apply: a missing value must not read as 0 or off.
    if (arguments.isEmpty()) {
        qWarning().nospace().noquote() << "OSC message for parameter \"" << m_name
                                       << "\" carries no value; refused";
        return false;
    }
    // A colour has four components; a fifth value would be lost unseen.
    if (slash < 0 && type() == TYPE_COLOR && arguments.size() > MaxColourValues) {
        qWarning().nospace().noquote() << "OSC message for parameter \"" << m_name << "\" carries "
                                       << arguments.size() << " values; a colour takes one to " << MaxColourValues
                                       << " (red, green, blue, alpha); refused";
        // Returns true although the values are refused: the key is this parameter's.
        return true;
    }
    // Posted to this object, so the call runs on its thread in arrival order
    // and is dropped with the pending event if the parameter is deleted first.
    if (slash >= 0) {
        // A component message passes only its first value; any further values are dropped.
        QMetaObject::invokeMethod(this, "applyOSCValue", Qt::QueuedConnection,
                                  Q_ARG(QString, address.mid(slash + 1)), Q_ARG(QVariant, arguments.at(0)));
    } else {
        // The whole-value form passes four arguments, padding with invalid QVariants, to fit the
        // fixed signature of applyOSCValues.
        QMetaObject::invokeMethod(this, "applyOSCValues", Qt::QueuedConnection,
                                  Q_ARG(QVariant, argumentAt(arguments, 0)), Q_ARG(QVariant, argumentAt(arguments, 1)),
                                  Q_ARG(QVariant, argumentAt(arguments, 2)), Q_ARG(QVariant, argumentAt(arguments, 3)));
    }
    return true;
}

// Only a colour uses the second to fourth values; any other type reads only the first.
void Parameter::applyOSCValues(const QVariant &first, const QVariant &second, const QVariant &third,
                               const QVariant &fourth)
{
    if (type() == TYPE_COLOR)
        applyOSCColour({first, second, third, fourth});
    else
        applyOSCWholeValue(first);
}

// For types other than colour the component is ignored and the value is applied whole, so
// "key/anything" sets the whole value.
void Parameter::applyOSCValue(const QString &component, const QVariant &v)
{
    if (type() == TYPE_COLOR)
        applyOSCColourComponent(component, v);
    else
        applyOSCWholeValue(v);
}

void Parameter::applyOSCWholeValue(const QVariant &v)
{
    switch (type()) {
    case TYPE_DOUBLE: {
        double x = 0;
        if (clampedOSCReal(v, &x))
            setValue(x);
        break;
    }
    // Integer and selector parameters share the index path; clampedOSCIndex tells a selector apart
    // by its class.
    case TYPE_INT:
    case TYPE_SELECTOR: {
        int index = 0;
        if (clampedOSCIndex(v, &index))
            setValue(index);
        break;
    }
    case TYPE_BOOL: {
        bool flag = false;
        if (OSCListener::flagValue(v, &flag))
            setValue(flag);
        else
            refuseOSCValue(v, "not a flag or a finite number");
        break;
    }
    // The path must name an existing file when the queued call runs; a directory is refused too.
    case TYPE_FILE: {
        QString path;
        if (!checkedOSCText(v, &path))
            break;
        if (!QFileInfo(path).isFile())
            refuseOSCValue(v, "not an existing file");
        else
            setValue(path);
        break;
    }
    case TYPE_TEXT: {
        QString text;
        if (checkedOSCText(v, &text))
            setValue(text);
        break;
    }
    default: // own editors and buttons take no value from outside
        break;
    }
}

void Parameter::applyOSCColour(const QVariant (&components)[4])
{
    // Whether red arrives as a real number decides the scale of all four.
    const bool real = isReal(components[0]);
    // Absent components keep these starting values, so a colour sent as three values is opaque.
    // Example: integers 255, 128, 0 give 0xFFFF8000.
    uint channels[4] = {0, 0, 0, 255};
    for (int i = 0; i < 4; ++i) {
        if (!components[i].isValid())
            continue;
        bool clamped = false;
        // One unusable component refuses the whole message; the colour is set only after all four
        // pass.
        if (!colourChannel(components[i], real, &channels[i], &clamped)) {
            refuseOSCValue(components[i], "not a finite colour component");
            return;
        }
        if (clamped)
            tellOSCClamped(components[i], QString::number(channels[i]));
    }
    // Packed as ARGB, the layout QColor::fromRgba reads in applyOSCColourComponent.
    setValue(uint(channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2]));
}

void Parameter::applyOSCColourComponent(const QString &component, const QVariant &v)
{
    uint channel = 0;
    bool clamped = false;
    // Each component message judges the scale of its own value, unlike applyOSCColour, where red
    // sets it for all four: 0.5 and the integer 127 both give 127.
    if (!colourChannel(v, isReal(v), &channel, &clamped)) {
        refuseOSCValue(v, "not a finite colour component");
        return;
    }
    if (clamped)
        tellOSCClamped(v, QString::number(channel));
    // The change is made to the current packed colour, so the other channels keep their values.
    const uint current = toUInt();
    const QChar letter = component.isEmpty() ? QChar() : component.at(0);
    if (letter == QLatin1Char('r')) {
        setValue(withChannel(current, 16, channel));
    } else if (letter == QLatin1Char('g')) {
        setValue(withChannel(current, 8, channel));
    } else if (letter == QLatin1Char('b')) {
        setValue(withChannel(current, 0, channel));
    } else if (letter == QLatin1Char('a')) {
        setValue(withChannel(current, 24, channel));
    } else if (letter == QLatin1Char('h') || letter == QLatin1Char('s') || letter == QLatin1Char('l')) {
        const QColor hsl = QColor::fromRgba(current).toHsl();
        int hue = qMax(hsl.hslHue(), 0); // a grey has no hue
        int saturation = hsl.hslSaturation();
        int lightness = hsl.lightness();
        if (letter == QLatin1Char('h'))
            hue = int(channel * 360 / 255) % 360;
        else if (letter == QLatin1Char('s'))
            saturation = int(channel);
        else
            lightness = int(channel);
        // Alpha is kept from the current colour; a new hue on a grey leaves it grey, as its
        // saturation is 0.
        setValue(uint(QColor::fromHsl(hue, saturation, lightness, hsl.alpha()).rgba()));
    } else {
        // Only the first letter counts, so "red" and "rx" both set red; an empty or unknown
        // component is only logged, after any clamp has already been told.
        qWarning().nospace().noquote() << "OSC colour component \"" << component.left(40) << "\" for parameter \""
                             << m_name << "\" is unknown; the colour is kept";
    }
}

bool Parameter::clampedOSCReal(const QVariant &v, double *x) const
{
    if (!OSCListener::finiteNumber(v, x)) {
        refuseOSCValue(v, "not a finite number");
        return false;
    }
    // Real units: a normalised parameter normalises what it is given.
    const double given = *x;
    *x = clampToRange(*x, minimum(), maximum());
    if (*x != given)
        tellOSCClamped(v, QString::number(*x, 'g', 6));
    return true;
}

bool Parameter::clampedOSCIndex(const QVariant &v, int *index) const
{
    int n = 0;
    if (!OSCListener::intNumber(v, &n)) {
        refuseOSCValue(v, "not a finite integer");
        return false;
    }
    // A selector's range is its item list, not the numeric range every
    // parameter carries.
    if (const auto *selector = dynamic_cast<const SelectorParameter *>(this)) {
        if (selector->items.isEmpty()) {
            refuseOSCValue(v, "the selector has no items");
            return false;
        }
        *index = qBound(0, n, selector->items.size() - 1);
    } else {
        // Other integers are clamped as doubles and rounded back: range 0..10 turns 15 into 10.
        // The bound to the int range keeps the conversion defined.
        const double clamped = clampToRange(double(n), minimum(), maximum());
        *index = int(qBound(double(INT_MIN), std::round(clamped), double(INT_MAX)));
    }
    if (*index != n)
        tellOSCClamped(v, QString::number(*index));
    return true;
}

bool Parameter::checkedOSCText(const QVariant &v, QString *text) const
{
    double x = 0;
    // Strings pass as they are; any other value must be a finite number and is turned into text,
    // so 42 becomes "42".
    if (v.userType() != QMetaType::QString && !OSCListener::finiteNumber(v, &x)) {
        refuseOSCValue(v, "not a text");
        return false;
    }
    *text = v.toString();
    // The limit counts UTF-16 code units, as QString::size does.
    if (text->size() > MaxOSCTextLength) {
        refuseOSCValue(v, "longer than the text limit");
        return false;
    }
    return true;
}

void Parameter::tellOSCClamped(const QVariant &v, const QString &taken) const
{
    // The flag is mutable so const checks can set it; nothing in Parameter clears it, so only the
    // first clamp in the parameter's life is logged.
    if (m_oscClampTold)
        return;
    m_oscClampTold = true;
    qWarning().nospace().noquote() << "OSC value " << describedForLog(v) << " for parameter \"" << m_name
                                   << "\" is out of its range and was taken as " << taken
                                   << " (told once for each parameter)";
}

void Parameter::refuseOSCValue(const QVariant &v, const char *reason) const
{
    // Refusals are logged each time, unlike clamps.
    qWarning().nospace().noquote() << "OSC value " << describedForLog(v) << " for parameter \"" << m_name
                                   << "\" refused: " << reason;
}
