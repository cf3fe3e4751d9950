#pragma once

#include "fbxelementscanner.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace meshgate {

// Shapes of an FBX document on which the FBX reader does not fail but
// takes the process down; such files are refused before the reader sees
// them:
// - the reader builds the node tree by following the connections from the
//   root, recursively and without noting where it has been: a model
//   connected to itself, or a ring of connections, recurses until the stack
//   runs out;
// - a geometry's "Layer" without its index is read through a null pointer;
// - a binary file's node records that lie about their lengths (see
//   FbxRecordCheck).
//
// The connections are read as the reader reads their ids: an id is the
// number of the value (a text's leading digits); a value that is no id
// makes no connection.
class FbxShapeCheck : public FbxElementSink
{
public:
    // More connections than this are not followed: the file is refused.
    static constexpr std::size_t kMaxConnections = std::size_t(1) << 22;

    // True when the file holds none of those shapes (or is no FBX file, or
    // cannot be opened: the reader reports that). Otherwise false, with the
    // reason in why.
    static bool sound(const std::string &fileName, std::string &why);

    // The same for a document in memory.
    bool check(const char *data, std::size_t size);
    const std::string &why() const { return m_why; }

    void begin(const std::string &name, const std::vector<FbxValue> &values) override;
    void end() override;

private:
    void connection(const std::vector<FbxValue> &values);
    bool findRing();

    // The names of the open elements, from the outermost.
    std::vector<std::string> m_open;
    bool m_layerWithoutIndex = false;
    std::size_t m_count = 0;
    bool m_tooMany = false;
    // Child to parents.
    std::unordered_map<uint64_t, std::vector<uint64_t>> m_parents;
    std::string m_why;
};

} // namespace meshgate
