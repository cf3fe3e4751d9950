#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace meshgate {

// One value of an FBX element: a text, or a number (kept both as a double
// and, for ids, as an integer when it is one).
struct FbxValue
{
    bool isText = false;
    std::string text;
    double number = 0.0;
    int64_t integer = 0;
};

// Receives the elements of a document in their order: begin for each
// element, with its name and its first values, and end after its children.
class FbxElementSink
{
public:
    virtual ~FbxElementSink() = default;
    virtual void begin(const std::string &name, const std::vector<FbxValue> &values) = 0;
    virtual void end() = 0;
};

// Walks the element tree of an FBX document, text or binary, as far as
// objects and their properties go: arrays (points, indices, embedded
// files) are stepped over, never decoded. What it keeps of outside input
// is bounded: the nesting depth, the values kept per element and the
// length kept of a text.
class FbxElementScanner
{
public:
    static constexpr int kMaxDepth = 64;
    static constexpr std::size_t kMaxValues = 8;
    static constexpr std::size_t kMaxText = 1024;

    // Delivers the elements of data to sink; false when the document is
    // damaged (the elements before the damage have been delivered, each
    // begun element ended).
    static bool scan(const char *data, std::size_t size, FbxElementSink &sink);

private:
    static bool scanText(const char *data, std::size_t size, FbxElementSink &sink);
    static bool scanBinary(const unsigned char *data, std::size_t size, FbxElementSink &sink);
};

} // namespace meshgate
