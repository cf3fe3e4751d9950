#pragma once

#include "osc/oscpacket.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <string_view>

// One OSC message: an address pattern and its typed arguments. Arguments are
// QVariants (bool, int, qlonglong, double, QString, QByteArray; an OSC float
// arrives as a double), so handlers read them with QVariant's conversions.
//
// A received message is a view over the datagram it came in: its address and
// arguments are decoded only when asked for, so that delivering it to
// handlers that read one number makes no heap objects. Such a message lives
// while its datagram is delivered, no longer.
class OSCMessage : public OSCPacket
{
public:
    // Where a checked message lies in its datagram, as byte offsets.
    struct Layout
    {
        int begin = 0;
        // The address's terminating zero.
        int addressEnd = 0;
        // The first type tag after ',' and the tags' terminating zero; both
        // 0 for a message without type tags.
        int tagsBegin = 0;
        int tagsEnd = 0;
        int argumentsBegin = 0;
        // Tags that add an argument (see OSCParser).
        int argumentCount = 0;
        bool asciiAddress = true;
    };

    explicit OSCMessage(QString address);
    // Null values among the arguments are left out, as addArgument would.
    OSCMessage(QString address, QList<QVariant> arguments);
    // A view over wire bytes that OSCParser has checked against layout; the
    // bytes must outlive the message.
    OSCMessage(const uchar *wire, const Layout &layout);

    // The message lives only while it is dispatched: copy what you keep.
    const QString &address() const;
    // The address as UTF-8 bytes, valid while the message lives.
    std::string_view addressUtf8() const
    {
        if (m_wire && m_layout.asciiAddress) {
            return std::string_view(reinterpret_cast<const char *>(m_wire + m_layout.begin),
                                    size_t(m_layout.addressEnd - m_layout.begin));
        }
        return encodedAddress();
    }
    bool addressIsEmpty() const;
    // Case-sensitive; the last character is compared first, since prefixes
    // that differ mostly differ near their end ("/orbel/slice", "/orbel/group").
    bool addressStartsWith(const QString &prefix) const
    {
        const QString &own = address();
        const int length = prefix.size();
        return length == 0
               || (length <= own.size() && own.at(length - 1) == prefix.at(length - 1)
                   && own.startsWith(prefix));
    }
    // Reading one argument decodes only that one; prefer these in handlers.
    int argumentCount() const;
    // The argument at index, or an invalid QVariant when there is none.
    QVariant argument(int index) const;
    QList<QVariant> arguments() const;

    // A null QVariant is not an argument and is ignored.
    void addArgument(const QVariant &value);

    // Set by a listener that called a handler for the message: one that no
    // handler took is told as an address nothing answers.
    void markTaken() const { m_taken = true; }
    bool wasTaken() const { return m_taken; }

    void encode(OSCWriter &writer) const override;

    // Addresses and most strings are ASCII, which Latin-1 decoding reads
    // faster; anything else is UTF-8.
    static QString decodeText(const char *bytes, int length);

private:
    // Turns a view into an owned message (for changes).
    void takeOwnership();
    // The UTF-8 form of the decoded address, made once.
    std::string_view encodedAddress() const;

    // Null for a message made in code.
    const uchar *m_wire = nullptr;
    Layout m_layout;
    mutable bool m_addressDecoded = false;
    mutable bool m_argumentsDecoded = false;
    mutable bool m_taken = false;
    mutable QList<QVariant> m_arguments;
    mutable QString m_address;
    mutable QByteArray m_addressUtf8;
};
