#include "fbxelementscanner.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace meshgate {

namespace {

constexpr char kBinaryMagic[] = "Kaydara FBX Binary  "; // and a zero byte
constexpr std::size_t kBinaryMagicLength = sizeof kBinaryMagic; // with the zero
constexpr std::size_t kBinaryVersionAt = 23;
constexpr std::size_t kBinaryFirstElement = 27;
// From this version on the offsets and counts of a binary element are 64-bit.
constexpr uint32_t kWideVersion = 7500;

FbxValue textValue(const char *text, std::size_t length)
{
    FbxValue value;
    value.isText = true;
    value.text.assign(text, std::min(length, FbxElementScanner::kMaxText));
    return value;
}

// Numbers are read the same in every locale (the editor's may write 1,5).
FbxValue wordValue(const char *word, std::size_t length)
{
    FbxValue value;
    const char *end = word + length;
    const auto asInteger = std::from_chars(word, end, value.integer);
    if (asInteger.ec == std::errc() && asInteger.ptr == end) {
        value.number = double(value.integer);
        return value;
    }
    value.integer = 0;
    const auto asNumber = std::from_chars(word, end, value.number);
    if (asNumber.ec == std::errc() && asNumber.ptr == end)
        return value;
    return textValue(word, length);
}

// The text form: "Name: value, value {" opens an element with children,
// "}" closes it; an element without braces ends where the next name or
// brace begins. Texts are quoted; ";" begins a comment.
class TextScan
{
public:
    TextScan(const char *data, std::size_t size, FbxElementSink &sink)
        : m_at(data)
        , m_end(data + size)
        , m_sink(sink)
    {
    }

    bool run()
    {
        while (m_at < m_end) {
            const char c = *m_at;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
                ++m_at;
            } else if (c == ';') {
                const void *line = std::memchr(m_at, '\n', std::size_t(m_end - m_at));
                m_at = line ? static_cast<const char *>(line) + 1 : m_end;
            } else if (c == '{') {
                if (!m_pending || m_depth >= FbxElementScanner::kMaxDepth)
                    return fail();
                m_sink.begin(m_name, m_values);
                m_pending = false;
                ++m_depth;
                ++m_at;
            } else if (c == '}') {
                flush();
                if (m_depth == 0)
                    return fail();
                --m_depth;
                m_sink.end();
                ++m_at;
            } else if (c == '"') {
                if (!quoted())
                    return fail();
            } else if (!word()) {
                return fail();
            }
        }
        const bool closed = m_depth == 0;
        return closed ? (flush(), true) : fail();
    }

private:
    static bool separator(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '{' || c == '}' || c == ';'
            || c == '"' || c == ':';
    }

    bool quoted()
    {
        const char *begin = m_at + 1;
        const void *close = std::memchr(begin, '"', std::size_t(m_end - begin));
        if (!close || !m_pending)
            return false;
        const char *stop = static_cast<const char *>(close);
        add(textValue(begin, std::size_t(stop - begin)));
        m_at = stop + 1;
        return true;
    }

    bool word()
    {
        const char *begin = m_at;
        while (m_at < m_end && !separator(*m_at))
            ++m_at;
        const std::size_t length = std::size_t(m_at - begin);
        if (m_at < m_end && *m_at == ':') {
            flush();
            m_name.assign(begin, std::min(length, FbxElementScanner::kMaxText));
            m_values.clear();
            m_pending = true;
            ++m_at;
            return true;
        }
        if (!m_pending)
            return false;
        add(wordValue(begin, length));
        return true;
    }

    void add(FbxValue value)
    {
        if (m_values.size() < FbxElementScanner::kMaxValues)
            m_values.push_back(std::move(value));
    }

    // An element without children is whole once the next one begins.
    void flush()
    {
        if (!m_pending)
            return;
        m_pending = false;
        m_sink.begin(m_name, m_values);
        m_sink.end();
    }

    bool fail()
    {
        flush();
        for (; m_depth > 0; --m_depth)
            m_sink.end();
        return false;
    }

    const char *m_at;
    const char *m_end;
    FbxElementSink &m_sink;
    bool m_pending = false;
    std::string m_name;
    std::vector<FbxValue> m_values;
    int m_depth = 0;
};

// The binary form: each element is a record of its end offset (from the
// start of the file), its value count, the byte length of its values and
// its name, then the values, then its children up to the end offset. A
// record of zeros closes a list of children.
class BinaryScan
{
public:
    BinaryScan(const unsigned char *data, std::size_t size, bool wide, FbxElementSink &sink)
        : m_data(data)
        , m_size(size)
        , m_wide(wide)
        , m_sink(sink)
    {
    }

    bool run() { return list(kBinaryFirstElement, m_size, 1); }

private:
    // The unsigned little-endian number of bytes bytes at at, within limit.
    // Every limit comes from the file at last; none may reach past the data.
    bool unsignedAt(std::size_t at, std::size_t bytes, std::size_t limit, uint64_t &out) const
    {
        if (limit > m_size || at > limit || limit - at < bytes)
            return false;
        out = 0;
        for (std::size_t i = bytes; i-- > 0;)
            out = (out << 8) | m_data[at + i];
        return true;
    }

    bool list(std::size_t at, std::size_t limit, int depth)
    {
        const std::size_t field = m_wide ? 8 : 4;
        while (at < limit) {
            uint64_t end = 0, count = 0, valuesLength = 0, nameLength = 0;
            if (!unsignedAt(at, field, limit, end) || !unsignedAt(at + field, field, limit, count)
                || !unsignedAt(at + 2 * field, field, limit, valuesLength)
                || !unsignedAt(at + 3 * field, 1, limit, nameLength))
                return false;
            if (end == 0)
                return true;
            // The end offset is the file's word: it must lie past this
            // record's own fields, within its parent (and so within the
            // data), before any length is measured against it.
            const std::size_t nameAt = at + 3 * field + 1;
            if (end < nameAt || end > limit || nameLength > end - nameAt)
                return false;
            const std::size_t valuesAt = nameAt + std::size_t(nameLength);
            if (valuesLength > end - valuesAt)
                return false;
            const std::size_t childrenAt = valuesAt + std::size_t(valuesLength);
            std::vector<FbxValue> values;
            if (!readValues(valuesAt, childrenAt, count, values))
                return false;
            m_sink.begin(std::string(reinterpret_cast<const char *>(m_data + nameAt), std::size_t(nameLength)),
                         values);
            bool sound = true;
            if (childrenAt < end)
                sound = depth < FbxElementScanner::kMaxDepth && list(childrenAt, std::size_t(end), depth + 1);
            m_sink.end();
            if (!sound)
                return false;
            at = std::size_t(end);
        }
        return true;
    }

    bool readValues(std::size_t at, std::size_t end, uint64_t count, std::vector<FbxValue> &values) const
    {
        for (uint64_t i = 0; i < count; ++i) {
            if (at >= end)
                return false;
            FbxValue value;
            if (!readValue(at, end, value))
                return false;
            if (values.size() < FbxElementScanner::kMaxValues)
                values.push_back(std::move(value));
        }
        return true;
    }

    bool readValue(std::size_t &at, std::size_t end, FbxValue &value) const
    {
        const char type = char(m_data[at++]);
        uint64_t bits = 0;
        switch (type) {
        case 'C':
        case 'Y':
        case 'I':
        case 'L': {
            const std::size_t bytes = type == 'C' ? 1 : type == 'Y' ? 2 : type == 'I' ? 4 : 8;
            if (!unsignedAt(at, bytes, end, bits))
                return false;
            // Sign-extended from its width.
            const unsigned shift = unsigned(64 - 8 * bytes);
            value.integer = type == 'C' ? int64_t(bits) : int64_t(bits << shift) >> shift;
            value.number = double(value.integer);
            at += bytes;
            return true;
        }
        case 'F': {
            if (!unsignedAt(at, 4, end, bits))
                return false;
            const uint32_t narrow = uint32_t(bits);
            float f = 0.0f;
            std::memcpy(&f, &narrow, sizeof f);
            value.number = f;
            at += 4;
            return true;
        }
        case 'D': {
            if (!unsignedAt(at, 8, end, bits))
                return false;
            std::memcpy(&value.number, &bits, sizeof value.number);
            at += 8;
            return true;
        }
        case 'f':
        case 'd':
        case 'l':
        case 'i':
        case 'b': {
            // Length, encoding, stored byte length: only the last matters
            // to step over the array.
            uint64_t stored = 0;
            if (!unsignedAt(at + 8, 4, end, stored) || stored > end - (at + 12))
                return false;
            value.isText = true;
            at += 12 + std::size_t(stored);
            return true;
        }
        case 'S':
        case 'R': {
            uint64_t length = 0;
            if (!unsignedAt(at, 4, end, length) || length > end - (at + 4))
                return false;
            value.isText = true;
            if (type == 'S')
                value.text.assign(reinterpret_cast<const char *>(m_data + at + 4),
                                  std::min(std::size_t(length), FbxElementScanner::kMaxText));
            at += 4 + std::size_t(length);
            return true;
        }
        default:
            return false;
        }
    }

    const unsigned char *m_data;
    std::size_t m_size;
    bool m_wide;
    FbxElementSink &m_sink;
};

} // namespace

bool FbxElementScanner::scan(const char *data, std::size_t size, FbxElementSink &sink)
{
    if (!data)
        return false;
    if (size >= kBinaryMagicLength && std::memcmp(data, kBinaryMagic, kBinaryMagicLength) == 0)
        return scanBinary(reinterpret_cast<const unsigned char *>(data), size, sink);
    return scanText(data, size, sink);
}

bool FbxElementScanner::scanText(const char *data, std::size_t size, FbxElementSink &sink)
{
    return TextScan(data, size, sink).run();
}

bool FbxElementScanner::scanBinary(const unsigned char *data, std::size_t size, FbxElementSink &sink)
{
    if (size < kBinaryFirstElement)
        return false;
    const uint32_t version = uint32_t(data[kBinaryVersionAt]) | uint32_t(data[kBinaryVersionAt + 1]) << 8
        | uint32_t(data[kBinaryVersionAt + 2]) << 16 | uint32_t(data[kBinaryVersionAt + 3]) << 24;
    return BinaryScan(data, size, version >= kWideVersion, sink).run();
}

} // namespace meshgate
