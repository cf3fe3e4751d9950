#include "parameter.h"

#include "utils/variantreader.h"

#include <QDebug>

namespace {

Parameter::Callback orNothing(Parameter::Callback callback)
{
    if (callback)
        return callback;
    return [](const QVariant &) {};
}

} // namespace

Parameter::Parameter(const QString &name, Callback onChange)
    : m_name(name)
    , m_oscKey(oscKeyFromName(name))
    , m_onChange(orNothing(std::move(onChange)))
{
}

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
    m_onChange(QVariant(m_value));
    emit valueChange();
}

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

void Parameter::save(QDataStream &stream)
{
    stream << m_value;
}

void Parameter::restore(QDataStream &stream, quint32 version)
{
    Q_UNUSED(version)
    QVariant v;
    readBoundedVariant(stream, v);
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "Parameter" << m_name << "could not be read; it keeps its value";
        return;
    }
    if (v != m_value) {
        m_value = v;
        notifyValueChange();
    }
}

int Parameter::type() const
{
    return m_type;
}

void Parameter::setValue(int v)
{
    if (readOnly)
        return;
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

void Parameter::setValue(uint v)
{
    if (readOnly)
        return;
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

void Parameter::setValue(const QVariant &v)
{
    if (m_value != v) {
        m_value = v;
        notifyValueChange();
    }
}

void Parameter::setValueQuietly(const QVariant &v)
{
    m_value = v;
}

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

int Parameter::toInt() const
{
    return m_value.toInt();
}

uint Parameter::toUInt() const
{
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

double Parameter::normalizedValue() const
{
    const double v = m_value.toDouble();
    return m_normalized ? v : toNormalized(v);
}

double Parameter::realValue() const
{
    const double v = m_value.toDouble();
    return m_normalized ? fromNormalized(v) : v;
}

void Parameter::setNormalizedValue(double x)
{
    if (readOnly)
        return;
    m_value = QVariant(m_normalized ? x : fromNormalized(x));
    notifyValueChange();
}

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

IParameterWidget *Parameter::createWidget(QWidget *view)
{
    Q_UNUSED(view)
    return nullptr;
}
