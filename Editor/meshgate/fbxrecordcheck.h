#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meshgate {

// The FBX reader splits a binary file into tokens trusting the lengths of
// its node records. Where they lie it mostly fails with an error, but a
// property list longer than what is left of the file (a 64-bit length that
// wraps its pointer arithmetic) stops the process on the reader's internal
// assertion. The records are walked here by the reader's own rules before
// it sees them, and a file that breaks one is refused:
// - each record is its end offset, property count, property list length
//   (32-bit before version 7500, 64-bit from it), name length and name, then
//   the properties, then its nested records closed by a null record;
// - the end offset lies within the file and past its own field (within the
//   parent for a nested record), the name and the property list within what
//   is left of the parent, every property within the list and the list
//   whole, the nested records before the closing null record, which is all
//   zeros, and the record ends where its offset says.
// A null record at the top ends the walk (a footer follows).
class FbxRecordCheck
{
public:
    // Deeper nesting is refused: no writer nests records so deep, and the
    // reader descends into them recursively.
    static constexpr int kMaxDepth = 64;

    // True when data is no binary FBX file (its first bytes are not the
    // binary signature) or all its records are whole. Otherwise false, with
    // the reason in why.
    bool check(const char *data, std::size_t size);
    const std::string &why() const { return m_why; }

private:
    enum class Read { Record, Null, Damaged };

    Read record(std::size_t limit, int depth);
    bool properties(uint64_t count, std::size_t listEnd);
    bool property(std::size_t listEnd);
    bool field(std::size_t bytes, std::size_t limit, uint64_t &out);
    bool damaged(const char *what, std::size_t at);
    Read broken(const char *what, std::size_t at);

    const unsigned char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
    bool m_wide = false;
    std::string m_why;
};

} // namespace meshgate
