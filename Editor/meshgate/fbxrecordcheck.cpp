/*
 * Walks the records of binary FBX data with one cursor, m_at, and measures every offset and length
 * against what is left of the file or the parent record before stepping past it. check reads the
 * version to choose 32- or 64-bit words, then hands each top-level record to record. record reads
 * the properties through properties and property, and recurses for nested records. The first
 * broken rule stops the walk and leaves its reason in m_why.
 */
#include "fbxrecordcheck.h"

#include <cstring>

namespace meshgate {

namespace {

// The reader takes a file as binary by these letters alone.
constexpr char kBinarySignature[] = "Kaydara FBX Binary";
// The terminating zero is left out, so only the 18 letters are compared.
constexpr std::size_t kBinarySignatureLength = sizeof kBinarySignature - 1;
constexpr std::size_t kVersionAt = 23;
constexpr std::size_t kFirstRecord = 27;
constexpr uint64_t kWideVersion = 7500;

} // namespace

bool FbxRecordCheck::check(const char *data, std::size_t size)
{
    m_why.clear();
    // Data that is not binary FBX passes unchecked, and why stays empty.
    if (!data || size < kBinarySignatureLength || std::memcmp(data, kBinarySignature, kBinarySignatureLength) != 0)
        return true;
    m_data = reinterpret_cast<const unsigned char *>(data);
    m_size = size;
    if (size < kFirstRecord)
        return damaged("the file ends inside its header", size);
    m_at = kVersionAt;
    uint64_t version = 0;
    // The result can be ignored: size is at least 27, so the four version bytes at 23 lie whole
    // within it.
    field(4, size, version);
    m_wide = version >= kWideVersion;
    m_at = kFirstRecord;
    // A record that returns Record leaves m_at at its end offset, which lies past its first field,
    // so each pass advances.
    while (m_at < m_size) {
        const Read read = record(m_size, 1);
        if (read == Read::Damaged)
            return false;
        if (read == Read::Null)
            break;
    }
    return true;
}

// The little-endian number of bytes bytes at the cursor, which moves past
// it; false when it does not lie whole before limit.
bool FbxRecordCheck::field(std::size_t bytes, std::size_t limit, uint64_t &out)
{
    // Comparing m_at with limit first keeps limit - m_at from wrapping below zero.
    if (m_at > limit || limit - m_at < bytes)
        return false;
    out = 0;
    // Bytes are read from the last down, so the bytes 10 27 00 00 (hex) give 0x2710, that is
    // 10000.
    for (std::size_t i = bytes; i-- > 0;)
        out = (out << 8) | m_data[m_at + i];
    m_at += bytes;
    return true;
}

bool FbxRecordCheck::damaged(const char *what, std::size_t at)
{
    m_why = std::string("damaged binary FBX file: ") + what + " (at byte " + std::to_string(at) + ")";
    return false;
}

FbxRecordCheck::Read FbxRecordCheck::broken(const char *what, std::size_t at)
{
    damaged(what, at);
    return Read::Damaged;
}

FbxRecordCheck::Read FbxRecordCheck::record(std::size_t limit, int depth)
{
    const std::size_t start = m_at;
    const std::size_t wordBytes = m_wide ? 8 : 4;
    uint64_t end = 0;
    if (!field(wordBytes, limit, end))
        return broken("a record is cut short", start);
    // A zero end offset marks a null record, and only its first word has been consumed.
    if (end == 0)
        return Read::Null;
    if (end > limit)
        return broken("a record ends beyond the file or its parent record", start);
    if (end < m_at)
        return broken("a record ends before it begins", start);
    uint64_t count = 0, listLength = 0, nameLength = 0;
    if (!field(wordBytes, limit, count) || !field(wordBytes, limit, listLength) || !field(1, limit, nameLength)
        || nameLength > limit - m_at)
        return broken("a record is cut short", start);
    m_at += std::size_t(nameLength);
    // Here the reader adds the length to its pointer unchecked: a length
    // past the rest of the file is what stops it.
    if (listLength > limit - m_at)
        return broken("a record's properties run past the file or its parent record", start);
    // listLength fits within what is left, so this sum cannot overflow and the list end stays
    // within limit.
    if (!properties(count, m_at + std::size_t(listLength)))
        return Read::Damaged;

    // Nested records, then the null record that closes them.
    if (m_at < end) {
        const std::size_t nullRecord = 3 * wordBytes + 1;
        if (end - m_at < nullRecord)
            return broken("a record's nested records have no closing null record", start);
        if (depth >= kMaxDepth)
            return broken("records nested too deep", start);
        // Nested records are bounded by nestedEnd, so none can reach into the closing null record.
        const std::size_t nestedEnd = std::size_t(end) - nullRecord;
        // The reader reads on after a null record among the nested ones.
        while (m_at < nestedEnd) {
            if (record(nestedEnd, depth + 1) == Read::Damaged)
                return Read::Damaged;
        }
        // m_at stops exactly at nestedEnd because nested reads never pass their limit, so these
        // bytes end at end.
        for (std::size_t i = 0; i < nullRecord; ++i) {
            if (m_data[m_at + i] != 0)
                return broken("a record's closing null record is not zero", m_at);
        }
        m_at += nullRecord;
    }
    if (m_at != end)
        return broken("a record does not end where its offset says", start);
    return Read::Record;
}

bool FbxRecordCheck::properties(uint64_t count, std::size_t listEnd)
{
    const std::size_t listStart = m_at;
    // Each property takes a byte at least, so the count is bounded by the
    // list's length.
    for (uint64_t i = 0; i < count; ++i) {
        if (!property(listEnd))
            return false;
    }
    // A list that is longer than its counted properties leaves bytes unread and is refused.
    if (m_at != listEnd)
        return damaged("a record's properties do not fill their list", listStart);
    return true;
}

bool FbxRecordCheck::property(std::size_t listEnd)
{
    const std::size_t start = m_at;
    if (m_at >= listEnd)
        return damaged("a record has fewer properties than it counts", start);
    const char type = char(m_data[m_at++]);
    uint64_t skip = 0;
    switch (type) {
    case 'C':
        skip = 1;
        break;
    case 'Y':
        skip = 2;
        break;
    case 'I':
    case 'F':
        skip = 4;
        break;
    case 'D':
    case 'L':
        skip = 8;
        break;
    case 'S':
    case 'R':
        if (!field(4, listEnd, skip))
            return damaged("a property is cut short", start);
        break;
    case 'b':
        // The reader takes the rest of the list as this property.
        m_at = listEnd;
        // Any property counted after this one then finds no bytes left and fails as too few.
        return true;
    case 'f':
    case 'd':
    case 'l':
    case 'i':
    case 'c': {
        uint64_t length = 0, encoding = 0;
        // Each array has an element count, an encoding and a stored byte length, 32 bits each, and
        // skip takes the last of these.
        if (!field(4, listEnd, length) || !field(4, listEnd, encoding) || !field(4, listEnd, skip))
            return damaged("a property is cut short", start);
        const uint32_t stride = type == 'd' || type == 'l' ? 8 : type == 'c' ? 1 : 4;
        // Only raw arrays (encoding 0) must store count times width; for example, three doubles
        // need 24 bytes. Both sides are cut to 32 bits.
        if (encoding == 0 && uint32_t(length * stride) != uint32_t(skip))
            return damaged("an array's length and byte count disagree", start);
        if (encoding > 1)
            return damaged("an array of an unknown encoding", start);
        break;
    }
    default:
        return damaged("a property of an unknown type", start);
    }
    // Each case that reaches here has left m_at at or below listEnd, so the subtraction does not
    // wrap.
    if (skip > listEnd - m_at)
        return damaged("a property runs past its record's properties", start);
    m_at += std::size_t(skip);
    return true;
}

} // namespace meshgate
