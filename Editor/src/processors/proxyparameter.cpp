/*
 * Forwards nearly every parameter operation to an inner parameter so one setting can appear under
 * a second name. The constructor stores its own name, visibility, value and callback in the base,
 * takes the inner parameter's type, and re-emits the inner valueChange as its own. The inverted
 * flag flips booleans on the way in and out, which lets a processor show its ByPass switch as a
 * positive "on" setting.
 */
#include "proxyparameter.h"

#include "utils/recordwriter.h"

ProxyParameter::ProxyParameter(Parameter *inner, const QString &name, bool shown, const QVariant &value,
                               Callback onChange)
    : Parameter(name, TYPE_DOUBLE, shown, value, std::move(onChange))
    , inner(inner)
{
    m_type = inner->type();
    connect(inner, &Parameter::valueChange, this, &ProxyParameter::innerParamChaged);
}

void ProxyParameter::innerParamChaged()
{
    emit valueChange();
}

void ProxyParameter::saveTo(RecordWriter &out) { inner->saveTo(out); }
void ProxyParameter::restore(QDataStream &stream, quint32 version) { inner->restore(stream, version); }
int ProxyParameter::type() const { return inner->type(); }
void ProxyParameter::setValue(double x) { inner->setValue(x); }
// With inverted set, setValue(true) stores false in the inner parameter, and toBool flips it back,
// so the two round-trip.
void ProxyParameter::setValue(bool b) { inner->setValue(bool(b != inverted)); }
void ProxyParameter::setValue(const QString &s) { inner->setValue(s); }
QVariant ProxyParameter::value() const { return inner->value(); }
double ProxyParameter::toDouble() const { return inner->toDouble(); }
bool ProxyParameter::toBool() const { return inner->toBool() != inverted; }
QString ProxyParameter::toString() const { return inner->toString(); }
QVariant ProxyParameter::defaultValue() const { return inner->defaultValue(); }
void ProxyParameter::setDefaultValue(const QVariant &v) { inner->setDefaultValue(v); }
void ProxyParameter::resetToDefault() { inner->resetToDefault(); }
bool ProxyParameter::isNormalized() const { return inner->isNormalized(); }
void ProxyParameter::setNormalized(bool normalized) { inner->setNormalized(normalized); }
double ProxyParameter::normalizedValue() const { return inner->normalizedValue(); }
void ProxyParameter::setNormalizedValue(double x) { inner->setNormalizedValue(x); }
void ProxyParameter::setMaximum(const QVariant &v) { inner->setMaximum(v); }
QVariant ProxyParameter::maximum() const { return inner->maximum(); }
void ProxyParameter::setMinimum(const QVariant &v) { inner->setMinimum(v); }
QVariant ProxyParameter::minimum() const { return inner->minimum(); }
