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
    explicit OSCMessage(QString address);
    // Null values among the arguments are left out, as addArgument would.
    OSCMessage(QString address, QList<QVariant> arguments);

    // The message lives only while it is dispatched: copy what you keep.
    const QString &address() const { return m_address; }
    // Case-sensitive; the last character is compared first, since prefixes
    // that differ mostly differ near their end ("/orbel/slice", "/orbel/group").
    bool addressStartsWith(const QString &prefix) const
    {
        const int length = prefix.size();
        return length == 0
               || (length <= m_address.size() && m_address.at(length - 1) == prefix.at(length - 1)
                   && m_address.startsWith(prefix));
    }
    QList<QVariant> arguments() const { return m_arguments; }

    // A null QVariant is not an argument and is ignored.
    void addArgument(const QVariant &value);

    void encode(OSCWriter &writer) const override;

private:
    QList<QVariant> m_arguments;
    QString m_address;
};
