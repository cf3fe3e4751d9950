#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace meshgate {

// The optics of one COLLADA camera as its file states them; a value the
// file leaves out is not a number.
struct ColladaOptics
{
    bool orthographic = false;
    // Perspective: the whole angles in degrees. Orthographic: the half
    // width and half height of the view.
    double x;
    double y;
    double aspectRatio;
    double zNear;
    double zFar;

    ColladaOptics();
};

// Reads what the scene importer does not hand over about COLLADA cameras
// (orthographic cameras, and fields of view given vertically or both ways):
// each camera's optics, found by the name the importer gives its node (the
// node's id, else its scoped id).
class ColladaCameraReader
{
public:
    // Cameras, nodes and the length of a kept text are bounded.
    static constexpr std::size_t kMaxObjects = std::size_t(1) << 20;
    static constexpr std::size_t kMaxText = 64;

    // Reads the file; false when it cannot be read or is no well-formed
    // document (what was read up to the fault is kept).
    bool readFile(const std::string &fileName);
    bool read(const char *data, std::size_t size);

    const ColladaOptics *find(const std::string &nodeName) const;

    // The parser's callbacks.
    void startElement(const char *name, const char **attributes);
    void endElement();
    void characters(const char *text, int length);

private:
    // The element's name without its namespace prefix.
    static std::string localName(const char *name);
    static const char *attribute(const char **attributes, const char *name);
    void finishParameter();

    std::vector<std::string> m_path;
    // The camera whose optics are being read, and the names of the open
    // nodes (empty for a node without a name).
    std::string m_camera;
    std::vector<std::string> m_openNodes;
    std::string m_text;

    std::map<std::string, ColladaOptics> m_cameras;
    // Node name -> camera id (the first camera instance of the node).
    std::map<std::string, std::string> m_nodeCameras;
};

} // namespace meshgate
