#include "fbxshapecheck.h"

#include "fbxrecordcheck.h"

#include <cmath>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace meshgate {

namespace {

// The id the reader takes from a value: numbers as they stand, texts by
// their leading digits; nothing for a negative number or a text that does
// not begin with a digit (the reader fails on those).
bool idOf(const FbxValue &value, uint64_t &id)
{
    if (value.isText) {
        if (value.text.empty() || value.text[0] < '0' || value.text[0] > '9')
            return false;
        id = 0;
        for (const char c : value.text) {
            if (c < '0' || c > '9')
                break;
            id = id * 10 + uint64_t(c - '0');
        }
        return true;
    }
    if (value.integer != 0 || value.number == 0.0) {
        if (value.integer < 0)
            return false;
        id = uint64_t(value.integer);
        return true;
    }
    if (!std::isfinite(value.number) || value.number < 0.0 || value.number >= 18446744073709551616.0)
        return false;
    id = uint64_t(value.number);
    return true;
}

// A read-only view of a whole file; empty when it cannot be had.
class MappedFile
{
public:
    explicit MappedFile(const std::string &fileName)
    {
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void *mapped = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                m_data = static_cast<const char *>(mapped);
                m_size = std::size_t(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<char *>(m_data), m_size);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    const char *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace

bool FbxShapeCheck::sound(const std::string &fileName, std::string &why)
{
    const MappedFile file(fileName);
    if (!file.data())
        return true;
    FbxShapeCheck check;
    if (check.check(file.data(), file.size()))
        return true;
    why = check.why();
    return false;
}

bool FbxShapeCheck::check(const char *data, std::size_t size)
{
    FbxRecordCheck records;
    if (!records.check(data, size)) {
        m_why = records.why();
        return false;
    }
    // The reader may go on where the scan stops at damage; the connections
    // up to there are judged all the same.
    FbxElementScanner::scan(data, size, *this);
    if (m_layerWithoutIndex) {
        m_why = "a geometry layer without its index";
        return false;
    }
    if (m_tooMany) {
        m_why = "the scene has more connections than can be checked";
        return false;
    }
    return findRing();
}

void FbxShapeCheck::begin(const std::string &name, const std::vector<FbxValue> &values)
{
    if (m_open.size() == 1 && m_open[0] == "Connections" && name == "C")
        connection(values);
    else if (m_open.size() == 2 && m_open[0] == "Objects" && m_open[1] == "Geometry" && name == "Layer"
             && values.empty())
        m_layerWithoutIndex = true;
    m_open.push_back(name);
}

void FbxShapeCheck::end()
{
    if (!m_open.empty())
        m_open.pop_back();
}

// C: "OO", child, parent[, property]; the kind does not matter to the walk.
void FbxShapeCheck::connection(const std::vector<FbxValue> &values)
{
    uint64_t child = 0;
    uint64_t parent = 0;
    if (values.size() < 3 || !idOf(values[1], child) || !idOf(values[2], parent))
        return;
    if (m_count >= kMaxConnections) {
        m_tooMany = true;
        return;
    }
    ++m_count;
    m_parents[child].push_back(parent);
}

// A depth-first walk from child to parent without recursion: a connection
// that leads back to an object on the current path closes a ring.
bool FbxShapeCheck::findRing()
{
    std::unordered_set<uint64_t> done;
    std::unordered_set<uint64_t> onPath;
    std::vector<std::pair<uint64_t, std::size_t>> path;
    for (const auto &start : m_parents) {
        if (done.count(start.first))
            continue;
        path.emplace_back(start.first, 0);
        onPath.insert(start.first);
        while (!path.empty()) {
            const uint64_t id = path.back().first;
            const auto found = m_parents.find(id);
            const std::size_t next = path.back().second++;
            if (found == m_parents.end() || next >= found->second.size()) {
                onPath.erase(id);
                done.insert(id);
                path.pop_back();
                continue;
            }
            const uint64_t parent = found->second[next];
            if (onPath.count(parent)) {
                m_why = "the scene's objects are connected in a ring (object " + std::to_string(parent)
                    + " is its own ancestor)";
                return false;
            }
            if (!done.count(parent)) {
                path.emplace_back(parent, 0);
                onPath.insert(parent);
            }
        }
    }
    return true;
}

} // namespace meshgate
