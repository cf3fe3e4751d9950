/*
 * Precomputes the prefix's UTF-8 bytes, whether they decode back to the text, and the last eight
 * bytes that matches compares first.
 */
#include "oscaddressprefix.h"

OSCAddressPrefix::OSCAddressPrefix(const QString &text)
    : m_text(text)
    , m_utf8(text.toUtf8())
    , m_bytes(m_utf8.constData())
    , m_length(size_t(m_utf8.size()))
    , m_byBytes(QString::fromUtf8(m_utf8) == text)
{
    if (m_utf8.size() >= int(sizeof m_tail))
        std::memcpy(&m_tail, m_utf8.constData() + m_utf8.size() - sizeof m_tail, sizeof m_tail);
}
