#pragma once

#include "osc/oscmessage.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string_view>

// An address prefix as the dispatcher and the listeners test it against
// every message: on the address's UTF-8 bytes, the prefix's last eight bytes
// first (prefixes of one family differ near their end), the rest only then.
// A prefix without an exact UTF-8 form (a lone surrogate) is compared as
// text.
class OSCAddressPrefix
{
public:
    explicit OSCAddressPrefix(const QString &text);

    const QString &text() const { return m_text; }

    bool matches(const OSCMessage &message) const
    {
        if (!m_byBytes)
            return message.addressStartsWith(m_text);
        const std::string_view address = message.addressUtf8();
        const size_t length = m_length;
        if (length > address.size())
            return false;
        if (length < sizeof(quint64))
            return std::memcmp(address.data(), m_bytes, length) == 0;
        if (word(address.data() + length - sizeof(quint64)) != m_tail)
            return false;
        // The rest a word at a time, the last word overlapping the tail.
        for (size_t at = 0; at + sizeof(quint64) < length; at += sizeof(quint64)) {
            if (word(address.data() + at) != word(m_bytes + at))
                return false;
        }
        return true;
    }

private:
    static quint64 word(const char *bytes)
    {
        quint64 value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    QString m_text;
    QByteArray m_utf8;
    // m_utf8's bytes and size, read without going through its header.
    const char *m_bytes;
    size_t m_length;
    bool m_byBytes;
    // The last eight bytes, when there are that many.
    quint64 m_tail = 0;
};
