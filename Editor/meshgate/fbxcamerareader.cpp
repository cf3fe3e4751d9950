/*
 * Extracts camera settings from an FBX file through the element scanner's begin and end callbacks.
 * A stack of roles says what each open element means by its place under Definitions, Objects or
 * Connections. Properties of camera NodeAttributes and of the FbxCamera template are gathered into
 * maps, and models and "OO" connections are recorded. After the scan, resolve links each attribute
 * to the first model connected to it and indexes its settings by that model's name. A value falls
 * back from the attribute's own property to the template, then to these defaults, then to zero.
 */
#include "fbxcamerareader.h"

#include "boundedfile.h"

namespace meshgate {

namespace {

// Properties kept at most per camera and for the template.
constexpr std::size_t kMaxProperties = 4096;

// The format's defaults for what a camera and its file's template leave
// out: a 35 mm lens on film of 0.816 by 0.612 inches, the field of view
// given vertically.
const std::map<std::string, double> &formatDefaults()
{
    // Consulted last, after the camera's own properties and its template; FilmAspectRatio is 0.816
    // / 0.612, about 1.333.
    static const std::map<std::string, double> defaults = {
        {"ApertureMode", 2},
        {"CameraProjectionType", 0},
        {"FarPlane", 4000},
        {"FieldOfView", 25.114999771118164},
        {"FieldOfViewX", 40},
        {"FieldOfViewY", 40},
        {"FilmAspectRatio", 0.816 / 0.612},
        {"FilmHeight", 0.612},
        {"FilmOffsetX", 0},
        {"FilmOffsetY", 0},
        {"FilmSqueezeRatio", 1},
        {"FilmWidth", 0.816},
        {"FocalLength", 34.89327621672628},
        {"NearPlane", 10},
        {"PixelAspectRatio", 1},
        {"Roll", 0},
    };
    return defaults;
}

bool textIs(const std::vector<FbxValue> &values, std::size_t index, const char *text)
{
    // Checking the size first makes a short value list fail the test instead of being read past
    // its end.
    return values.size() > index && values[index].isText && values[index].text == text;
}

bool numberAt(const std::vector<FbxValue> &values, std::size_t index)
{
    return values.size() > index && !values[index].isText;
}

// Objects are named "Model::Name" in text files and "Name", a zero and a
// one byte, then "Model" in binary files; the scene importer names its
// nodes by the part after the class.
std::string modelName(const std::string &stored)
{
    static const std::string prefix = "Model::";
    // Text form: "Model::Cam1" gives "Cam1".
    if (stored.compare(0, prefix.size(), prefix) == 0)
        return stored.substr(prefix.size());
    // Binary form: "Cam1", zero, one, "Model" gives "Cam1". The length-2 constructor is needed
    // because a plain literal would end at the zero byte.
    const std::size_t split = stored.find(std::string("\0\1", 2));
    if (split != std::string::npos)
        return stored.substr(0, split);
    return stored;
}

} // namespace

double FbxCameraSettings::value(const std::string &property) const
{
    auto found = own.find(property);
    if (found != own.end())
        return found->second;
    if (templateValues) {
        found = templateValues->find(property);
        if (found != templateValues->end())
            return found->second;
    }
    found = formatDefaults().find(property);
    // A property unknown to every level reads as zero.
    return found != formatDefaults().end() ? found->second : 0.0;
}

bool FbxCameraSettings::states(const std::string &property) const
{
    // Defaults are not consulted, so a stated FilmAspectRatio counts only when the file itself
    // gives one.
    return own.count(property) || (templateValues && templateValues->count(property));
}

bool FbxCameraReader::readFile(const std::string &fileName)
{
    std::vector<char> data;
    // The size is judged before any memory is taken for the file.
    return readBoundedFile(fileName, kMaxFileSize, data) && read(data.data(), data.size());
}

bool FbxCameraReader::read(const char *data, std::size_t size)
{
    // resolve runs even when the scan fails, so cameras read before the damage stay findable.
    const bool sound = FbxElementScanner::scan(data, size, *this);
    resolve();
    return sound;
}

const FbxCameraSettings *FbxCameraReader::find(const std::string &modelName) const
{
    const auto found = m_byModelName.find(modelName);
    return found == m_byModelName.end() ? nullptr : found->second;
}

FbxCameraReader::Role FbxCameraReader::roleOf(const std::string &name, const std::vector<FbxValue> &values)
{
    const Role parent = m_roles.empty() ? Role::Other : m_roles.back();
    // Only the three top-level sections start a role; all other top-level elements are Other.
    if (m_roles.empty()) {
        if (name == "Definitions")
            return Role::Definitions;
        if (name == "Objects")
            return Role::Objects;
        if (name == "Connections")
            return Role::Connections;
        return Role::Other;
    }
    switch (parent) {
    case Role::Definitions:
        // The template is reached as Definitions, ObjectType "NodeAttribute", PropertyTemplate
        // "FbxCamera", Properties70, then its P elements.
        return name == "ObjectType" && textIs(values, 0, "NodeAttribute") ? Role::AttributeType : Role::Other;
    case Role::AttributeType:
        return name == "PropertyTemplate" && textIs(values, 0, "FbxCamera") ? Role::CameraTemplate : Role::Other;
    case Role::CameraTemplate:
        return name == "Properties70" ? Role::TemplateProperties : Role::Other;
    case Role::CameraAttribute:
        return name == "Properties70" ? Role::AttributeProperties : Role::Other;
    case Role::TemplateProperties:
        if (name == "P")
            property(values, m_template);
        return Role::Other;
    case Role::AttributeProperties:
        // m_attributeId was set by object when the enclosing NodeAttribute began, so its entry
        // already exists here.
        if (name == "P")
            property(values, m_attributes[m_attributeId].settings.own);
        return Role::Other;
    case Role::Objects:
        // Only a camera NodeAttribute opens a role whose Properties70 is read.
        return object(name, values) ? Role::CameraAttribute : Role::Other;
    case Role::Connections:
        if (name == "C")
            connection(values);
        return Role::Other;
    case Role::Other:
        break;
    }
    return Role::Other;
}

void FbxCameraReader::begin(const std::string &name, const std::vector<FbxValue> &values)
{
    m_roles.push_back(roleOf(name, values));
}

void FbxCameraReader::end()
{
    if (!m_roles.empty())
        m_roles.pop_back();
}

// P: "Name", "type", "label", "flags", number...
void FbxCameraReader::property(const std::vector<FbxValue> &values, std::map<std::string, double> &into) const
{
    // The value sits at index 4; a P with fewer values or text there is skipped, and each map
    // stops at kMaxProperties entries.
    if (values.empty() || !values[0].isText || !numberAt(values, 4) || into.size() >= kMaxProperties)
        return;
    // emplace keeps the first of repeated property names.
    into.emplace(values[0].text, values[4].number);
}

// NodeAttribute: id, "name", "Camera"; Model: id, "Model::name", "class".
// True for a camera attribute, whose properties follow.
bool FbxCameraReader::object(const std::string &name, const std::vector<FbxValue> &values)
{
    if (!numberAt(values, 0))
        return false;
    const int64_t id = values[0].integer;
    if (name == "NodeAttribute" && textIs(values, 2, "Camera") && m_attributes.size() < kMaxObjects) {
        // For a repeated id, emplace keeps the old entry, but m_attributeId still points at it, so
        // new properties are added to that entry.
        m_attributes.emplace(id, Attribute());
        m_attributeId = id;
        return true;
    }
    if (name == "Model" && values.size() > 1 && values[1].isText && m_models.size() < kMaxObjects) {
        // m_modelOrder keeps models in the order they first appear, which resolve follows.
        if (m_models.emplace(id, modelName(values[1].text)).second)
            m_modelOrder.push_back(id);
    }
    return false;
}

// C: "OO", child, parent: an attribute belongs to the model it is
// connected to.
void FbxCameraReader::connection(const std::vector<FbxValue> &values)
{
    // Each "OO" connection is kept as a child and parent pair, in file order.
    if (textIs(values, 0, "OO") && numberAt(values, 1) && numberAt(values, 2) && m_connections.size() < kMaxObjects)
        m_connections.emplace_back(values[1].integer, values[2].integer);
}

void FbxCameraReader::resolve()
{
    std::map<int64_t, const FbxCameraSettings *> ofModel;
    for (const auto &[child, parent] : m_connections) {
        const auto attribute = m_attributes.find(child);
        // An attribute counts only for its first connection to a known model; connections to other
        // parents are skipped.
        if (attribute == m_attributes.end() || attribute->second.connected || !m_models.count(parent))
            continue;
        attribute->second.connected = true;
        ofModel.emplace(parent, &attribute->second.settings);
    }
    // The template is complete by now, so every attribute can point at it.
    for (auto &entry : m_attributes)
        entry.second.settings.templateValues = &m_template;
    m_byModelName.clear();
    // When two models share a name, emplace keeps the earlier one in file order; models without a
    // camera are left out.
    for (const int64_t model : m_modelOrder) {
        const auto settings = ofModel.find(model);
        if (settings != ofModel.end())
            m_byModelName.emplace(m_models[model], settings->second);
    }
}

} // namespace meshgate
