#pragma once

#include "osc/oscpacket.h"

#include <QList>
#include <QString>
#include <QVariant>

// One OSC message: an address pattern and its typed arguments. Arguments are
// QVariants (bool, int, qlonglong, double, QString, QByteArray; an OSC float
// arrives as a double), so handlers read them with QVariant's conversions.
class OSCMessage : public OSCPacket
{
public:
    explicit OSCMessage(const QString &address);
    OSCMessage(const QString &address, const QList<QVariant> &arguments);

    QString address() const { return m_address; }
    QList<QVariant> arguments() const { return m_arguments; }

    // A null QVariant is not an argument and is ignored.
    void addArgument(const QVariant &value);

    void encode(OSCWriter &writer) const override;

private:
    QList<QVariant> m_arguments;
    QString m_address;
};
