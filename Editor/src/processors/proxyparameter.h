#pragma once

#include "parameter.h"

// Shows another parameter under a name of its own, optionally inverting a
// boolean: a processor's "ByPass" switch can so appear as a positive setting.
// Most operations reach the inner parameter; the rest act on the proxy's own
// fields, as the table of overrides below shows.
class ProxyParameter : public Parameter
{
    Q_OBJECT

public:
    ProxyParameter(Parameter *inner, const QString &name, bool shown, const QVariant &value, Callback onChange);

    using Parameter::setValue;

    void saveTo(RecordWriter &out) override;
    void restore(QDataStream &stream, quint32 version) override;
    int type() const override;
    void setValue(double x) override;
    void setValue(bool b) override;
    void setValue(const QString &s) override;
    QVariant value() const override;
    double toDouble() const override;
    bool toBool() const override;
    QString toString() const override;
    QVariant defaultValue() const override;
    void setDefaultValue(const QVariant &v) override;
    void resetToDefault() override;
    bool isNormalized() const override;
    void setNormalized(bool normalized) override;
    double normalizedValue() const override;
    void setNormalizedValue(double x) override;
    void setMaximum(const QVariant &v) override;
    QVariant maximum() const override;
    void setMinimum(const QVariant &v) override;
    QVariant minimum() const override;

    Parameter *innerParameter() const { return inner; }

    bool inverted = false;

private slots:
    void innerParamChaged();

private:
    Parameter *inner;
};
