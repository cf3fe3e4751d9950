/*
 * Checks a text FBX file for damaged base64 in the quoted strings after a "Content:" key with a
 * state machine that steps one character at a time. The state is kept between pieces, so a key or
 * string split across two reads is still judged whole. sound reads 64 KiB pieces, passes binary
 * files by their header and feeds the rest to one checker. closeString judges each string's length
 * at its closing quote. The first damage is stored in m_why and ends all further feeding.
 */
#include "embeddedcontentcheck.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace meshgate {

namespace {

constexpr char kKey[] = "Content:";
constexpr std::size_t kKeyLength = sizeof kKey - 1;
constexpr char kBinaryMagic[] = "Kaydara FBX Binary";
constexpr std::size_t kBinaryMagicLength = sizeof kBinaryMagic - 1;
constexpr std::size_t kChunk = 1 << 16;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool base64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

bool EmbeddedContentCheck::sound(const std::string &fileName, std::string &why)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return true; // the reader reports what cannot be opened
    std::vector<char> chunk(kChunk);
    in.read(chunk.data(), std::streamsize(chunk.size()));
    std::size_t got = std::size_t(in.gcount());
    // The binary header begins the file, so only the first piece is tested for it.
    if (got >= kBinaryMagicLength && std::memcmp(chunk.data(), kBinaryMagic, kBinaryMagicLength) == 0)
        return true;
    EmbeddedContentCheck check;
    // got is zero at end of file or after a read error; either ends the loop with true.
    while (got > 0) {
        if (!check.feed(chunk.data(), got)) {
            why = check.why();
            return false;
        }
        in.read(chunk.data(), std::streamsize(chunk.size()));
        got = std::size_t(in.gcount());
    }
    return true;
}

bool EmbeddedContentCheck::feed(const char *data, std::size_t size)
{
    // Damage is sticky: later pieces are refused without being scanned.
    if (!m_why.empty())
        return false;
    for (std::size_t i = 0; i < size; ++i)
        if (!step(data[i]))
            return false;
    return true;
}

bool EmbeddedContentCheck::closeString()
{
    // Four letters make three bytes: a padded string fills its last four,
    // and one letter alone makes no byte.
    if (m_padding > 0 ? m_length % 4 != 0 : m_length % 4 == 1) {
        m_why = "damaged embedded content (a base64 text cut short)";
        return false;
    }
    m_state = State::BetweenStrings;
    m_newLine = false;
    return true;
}

bool EmbeddedContentCheck::step(char c)
{
    switch (m_state) {
    case State::LineStart:
        // Blanks at a line's start are skipped, so an indented key still matches.
        if (blank(c))
            return true;
        m_keyLength = 0;
        m_state = State::Key;
        // The same character is stepped again, so it is matched as the key's first letter.
        return step(c);
    case State::Key:
        if (c == kKey[m_keyLength]) {
            if (++m_keyLength == kKeyLength) {
                m_state = State::BetweenStrings;
                m_newLine = false;
            }
            return true;
        }
        // A mismatch ends the key, so "Content :" with a blank is no key; a newline goes straight
        // to the next line's start.
        m_state = c == '\n' ? State::LineStart : State::Rest;
        return true;
    case State::Rest:
        if (c == '\n')
            m_state = State::LineStart;
        return true;
    case State::BetweenStrings:
        if (c == '"') {
            m_state = State::InString;
            m_padding = 0;
            m_length = 0;
            return true;
        }
        // A newline seen here is kept, so the element that ends the content is judged from a line
        // start.
        if (blank(c) || c == ',') {
            m_newLine = m_newLine || c == '\n';
            return true;
        }
        // The content has ended: the letter begins the next element.
        m_state = m_newLine ? State::LineStart : State::Rest;
        // The character is stepped again in its new state, so a key that follows on a new line is
        // still caught.
        return step(c);
    case State::InString:
        if (c == '"')
            return closeString();
        ++m_length;
        // At most two '=' are taken. After one, only another '=' may follow, so a letter after
        // padding or a third '=' is damage.
        if (c == '=' && m_padding < 2) {
            ++m_padding;
            return true;
        }
        if (m_padding == 0 && base64Letter(c))
            return true;
        m_why = "damaged embedded content (a letter that is not base64)";
        return false;
    }
    return true;
}

} // namespace meshgate
