/*
 * Streams a COLLADA document through the expat parser, whose callbacks hand each event to the
 * reader, and collects camera optics and links from nodes to cameras. startElement pushes each
 * element's local name onto a path stack that endElement pops, so a parameter is recognised by the
 * names above it. Character data is buffered and cleared at every start and end. Camera ids are
 * taken from library_cameras, and each named node's first local camera instance is mapped to one;
 * find joins the two maps by node name. Both readers feed one parser in 64 KiB pieces and stop at
 * the first parse error.
 */
#include "colladacamerareader.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

namespace meshgate {

namespace {

// The parser takes each piece's length as an int, so pieces of 65536 bytes keep it small.
constexpr std::size_t kChunk = 1 << 16;

// makeParser sets the reader as user data, so each callback casts it back and forwards the event.
void XMLCALL onStart(void *reader, const XML_Char *name, const XML_Char **attributes)
{
    static_cast<ColladaCameraReader *>(reader)->startElement(name, attributes);
}

// The end tag's name is not needed: endElement takes it from the top of the path.
void XMLCALL onEnd(void *reader, const XML_Char *)
{
    static_cast<ColladaCameraReader *>(reader)->endElement();
}

// One element's text may arrive split over several calls; characters appends each part.
void XMLCALL onText(void *reader, const XML_Char *text, int length)
{
    static_cast<ColladaCameraReader *>(reader)->characters(text, length);
}

// Frees the parser when the owning pointer goes out of scope, which covers each early return of
// readFile and read.
struct ParserDeleter
{
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

Parser makeParser(ColladaCameraReader *reader)
{
    // A null encoding lets expat take the encoding from the document itself.
    Parser parser(XML_ParserCreate(nullptr));
    if (!parser)
        return parser;
    XML_SetUserData(parser.get(), reader);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    return parser;
}

// A number as the file writes it, blanks around it allowed; not a number
// otherwise. The same in every locale.
double number(const std::string &text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    while (begin < end && std::strchr(" \t\r\n", *begin))
        ++begin;
    while (end > begin && std::strchr(" \t\r\n", end[-1]))
        --end;
    double value = std::numeric_limits<double>::quiet_NaN();
    // from_chars ignores the locale, so "0.5" reads the same everywhere.
    const auto result = std::from_chars(begin, end, value);
    // Characters left after the number, empty text or a value out of range give NaN: " 45 " gives
    // 45, "45deg" gives NaN.
    if (result.ec != std::errc() || result.ptr != end || begin == end)
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

bool isProjection(const std::string &name)
{
    return name == "perspective" || name == "orthographic";
}

} // namespace

ColladaOptics::ColladaOptics()
    : x(std::numeric_limits<double>::quiet_NaN())
    , y(std::numeric_limits<double>::quiet_NaN())
    , aspectRatio(std::numeric_limits<double>::quiet_NaN())
    , zNear(std::numeric_limits<double>::quiet_NaN())
    , zFar(std::numeric_limits<double>::quiet_NaN())
{
}

bool ColladaCameraReader::readFile(const std::string &fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    Parser parser = makeParser(this);
    if (!parser)
        return false;
    std::vector<char> chunk(kChunk);
    for (;;) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const std::streamsize got = in.gcount();
        // A short read marks the last piece. A file of exactly 65536 bytes gives one full piece,
        // then a read of zero bytes that is passed as final.
        const bool last = got < std::streamsize(chunk.size());
        if (XML_Parse(parser.get(), chunk.data(), int(got), last) != XML_STATUS_OK)
            return false;
        if (last)
            return !in.bad();
    }
}

bool ColladaCameraReader::read(const char *data, std::size_t size)
{
    Parser parser = makeParser(this);
    if (!parser)
        return false;
    // The test is strictly greater, so the last piece is always passed as final, even when it
    // holds exactly kChunk or zero bytes.
    while (size > kChunk) {
        if (XML_Parse(parser.get(), data, int(kChunk), false) != XML_STATUS_OK)
            return false;
        data += kChunk;
        size -= kChunk;
    }
    return XML_Parse(parser.get(), data, int(size), true) == XML_STATUS_OK;
}

const ColladaOptics *ColladaCameraReader::find(const std::string &nodeName) const
{
    // Two lookups, node name to camera id and then camera id to optics; a miss in either gives
    // null.
    const auto node = m_nodeCameras.find(nodeName);
    if (node == m_nodeCameras.end())
        return nullptr;
    const auto camera = m_cameras.find(node->second);
    return camera == m_cameras.end() ? nullptr : &camera->second;
}

std::string ColladaCameraReader::localName(const char *name)
{
    // The text after the last colon is kept: "c:camera" gives "camera".
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

const char *ColladaCameraReader::attribute(const char **attributes, const char *name)
{
    // Expat passes attributes as a null-ended list of name and value pairs.
    for (; attributes && attributes[0] && attributes[1]; attributes += 2)
        if (std::strcmp(attributes[0], name) == 0)
            return attributes[1];
    return nullptr;
}

void ColladaCameraReader::startElement(const char *qualified, const char **attributes)
{
    const std::string name = localName(qualified);
    // The parent is taken before the push, so it is the enclosing element.
    const std::string parent = m_path.empty() ? std::string() : m_path.back();
    m_path.push_back(name);
    // Text of an enclosing element is dropped at each child's start, so finishParameter sees only
    // the parameter's own text.
    m_text.clear();

    if (name == "camera" && parent == "library_cameras") {
        const char *id = attribute(attributes, "id");
        m_camera = id ? id : "";
        // With no id, m_camera is empty and the camera's parameters find no entry. A repeated id
        // keeps its first entry, but later parameters still write to it.
        if (!m_camera.empty() && m_cameras.size() < kMaxObjects)
            m_cameras.emplace(m_camera, ColladaOptics());
    } else if (isProjection(name) && parent == "technique_common" && m_path.size() >= 4
               && m_path[m_path.size() - 3] == "optics" && m_path[m_path.size() - 4] == "camera") {
        const auto camera = m_cameras.find(m_camera);
        if (camera != m_cameras.end())
            camera->second.orthographic = name == "orthographic";
    } else if (name == "node") {
        const char *id = attribute(attributes, "id");
        const char *sid = attribute(attributes, "sid");
        // The id is preferred, then the sid. An unnamed node still pushes an empty name, so each
        // node end pops its own entry.
        m_openNodes.push_back(id && *id ? id : sid && *sid ? sid : "");
    } else if (name == "instance_camera" && parent == "node" && !m_openNodes.empty()) {
        const char *url = attribute(attributes, "url");
        // Cameras of this document only ("#id").
        if (url && url[0] == '#' && !m_openNodes.back().empty() && m_nodeCameras.size() < kMaxObjects)
            m_nodeCameras.emplace(m_openNodes.back(), url + 1);
    }
}

void ColladaCameraReader::endElement()
{
    if (m_path.empty())
        return;
    const std::string name = m_path.back();
    // An element directly inside perspective or orthographic is a parameter, and its text is
    // complete only at its end.
    if (m_path.size() >= 2 && isProjection(m_path[m_path.size() - 2]))
        finishParameter();
    // Clearing m_camera at a camera's end leaves later parameters outside any camera without an
    // entry.
    if (name == "node" && !m_openNodes.empty())
        m_openNodes.pop_back();
    else if (name == "camera")
        m_camera.clear();
    m_path.pop_back();
    m_text.clear();
}

void ColladaCameraReader::characters(const char *text, int length)
{
    if (length > 0 && m_text.size() < kMaxText)
        m_text.append(text, std::min(std::size_t(length), kMaxText - m_text.size()));
}

// xfov, yfov (perspective), xmag, ymag (orthographic), aspect_ratio, znear,
// zfar, each of the camera being read.
void ColladaCameraReader::finishParameter()
{
    // The path must end camera, optics, technique_common, projection, parameter, counted back from
    // the parameter at n - 1.
    const std::size_t n = m_path.size();
    if (n < 5 || m_path[n - 3] != "technique_common" || m_path[n - 4] != "optics" || m_path[n - 5] != "camera")
        return;
    const auto camera = m_cameras.find(m_camera);
    if (camera == m_cameras.end())
        return;
    ColladaOptics &optics = camera->second;
    const std::string &name = m_path[n - 1];
    const double value = number(m_text);
    // xfov and xmag share x, and the projection element has already set the kind that says how x
    // is read. Text that does not parse stores NaN.
    if (name == "xfov" || name == "xmag")
        optics.x = value;
    else if (name == "yfov" || name == "ymag")
        optics.y = value;
    else if (name == "aspect_ratio")
        optics.aspectRatio = value;
    else if (name == "znear")
        optics.zNear = value;
    else if (name == "zfar")
        optics.zFar = value;
}

} // namespace meshgate
