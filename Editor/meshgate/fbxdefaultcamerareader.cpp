/*
 * Finds the name of the default camera. A stack of roles gets one push per begin and one pop per
 * end, and it marks a top-level GlobalSettings element and its Properties70 or Properties60 child.
 * Inside that child, a property whose first value is the text "DefaultCamera" sets m_name, and a
 * later such property overwrites an earlier one.
 */
#include "fbxdefaultcamerareader.h"

#include "boundedfile.h"

#include <cstdint>

namespace meshgate {

namespace {

// Where the value stands after the property's name: "P" (version 7) has
// name, type, label, flags, value; "Property" (version 6) name, type,
// flags, value.
std::size_t valueIndex(const std::string &element)
{
    if (element == "P")
        return 4;
    if (element == "Property")
        return 3;
    return 0;
}

} // namespace

bool FbxDefaultCameraReader::readFile(const std::string &fileName)
{
    std::vector<char> data;
    return readBoundedFile(fileName, kMaxFileSize, data) && read(data.data(), data.size());
}

bool FbxDefaultCameraReader::read(const char *data, std::size_t size)
{
    m_roles.clear();
    return FbxElementScanner::scan(data, size, *this);
}

void FbxDefaultCameraReader::begin(const std::string &name, const std::vector<FbxValue> &values)
{
    Role role = Role::Other;
    if (m_roles.empty()) {
        if (name == "GlobalSettings")
            role = Role::GlobalSettings;
    } else if (m_roles.back() == Role::GlobalSettings) {
        if (name == "Properties70" || name == "Properties60")
            role = Role::Properties;
    } else if (m_roles.back() == Role::Properties) {
        const std::size_t at = valueIndex(name);
        // The scanner keeps up to eight values, so index 4 can be present; for example P:
        // "DefaultCamera", "KString", "", "", "Camera01" sets the name to Camera01.
        if (at > 0 && values.size() > at && values[0].isText && values[0].text == "DefaultCamera"
            && values[at].isText)
            m_name = values[at].text;
    }
    m_roles.push_back(role);
}

void FbxDefaultCameraReader::end()
{
    if (!m_roles.empty())
        m_roles.pop_back();
}

} // namespace meshgate
