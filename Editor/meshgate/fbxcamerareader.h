#pragma once

#include "fbxelementscanner.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace meshgate {

// The properties of one FBX camera as its file states them, over the
// file's camera template and the format's own defaults: the number of each
// property (its first value).
class FbxCameraSettings
{
public:
    // The property's number: the camera's own, else the template's, else
    // the format's default (0 for a property the format does not name).
    double value(const std::string &property) const;
    // The camera or its template states the property.
    bool states(const std::string &property) const;

    std::map<std::string, double> own;
    const std::map<std::string, double> *templateValues = nullptr;
};

// Reads what the scene importer does not hand over about FBX cameras (how
// their field of view is given, their film, their projection type): each
// camera's properties, found by the name of the model that carries it.
class FbxCameraReader : public FbxElementSink
{
public:
    // Files larger than this are not read for their cameras (their cameras
    // then keep what the importer made of them).
    static constexpr std::size_t kMaxFileSize = std::size_t(1) << 30;
    // Objects and connections kept at most.
    static constexpr std::size_t kMaxObjects = std::size_t(1) << 20;

    FbxCameraReader() = default;
    FbxCameraReader(const FbxCameraReader &) = delete;
    FbxCameraReader &operator=(const FbxCameraReader &) = delete;

    // Reads the file; false when it cannot be read or is damaged (the
    // cameras read up to the damage are kept).
    bool readFile(const std::string &fileName);
    bool read(const char *data, std::size_t size);

    // The camera of the model of that name (the first in the file), or none.
    const FbxCameraSettings *find(const std::string &modelName) const;

    void begin(const std::string &name, const std::vector<FbxValue> &values) override;
    void end() override;

private:
    struct Attribute
    {
        FbxCameraSettings settings;
        bool connected = false;
    };

    void property(const std::vector<FbxValue> &values, std::map<std::string, double> &into) const;
    bool object(const std::string &name, const std::vector<FbxValue> &values);
    void connection(const std::vector<FbxValue> &values);
    void resolve();

    // What each open element is, from the outermost.
    enum class Role {
        Other,
        Definitions,
        Objects,
        Connections,
        AttributeType,
        CameraTemplate,
        TemplateProperties,
        CameraAttribute,
        AttributeProperties
    };
    Role roleOf(const std::string &name, const std::vector<FbxValue> &values);

    std::vector<Role> m_roles;
    int64_t m_attributeId = 0;

    std::map<std::string, double> m_template;
    std::map<int64_t, Attribute> m_attributes;
    std::map<int64_t, std::string> m_models;
    std::vector<int64_t> m_modelOrder;
    std::vector<std::pair<int64_t, int64_t>> m_connections;
    std::map<std::string, const FbxCameraSettings *> m_byModelName;
};

} // namespace meshgate
