#pragma once

#include "fbxelementscanner.h"

#include <string>
#include <vector>

namespace meshgate {

// Reads the name of the camera an FBX file's global settings view the scene
// through ("DefaultCamera"), which the scene importer does not hand over.
class FbxDefaultCameraReader : public FbxElementSink
{
public:
    // The name the format takes when a file states none.
    static constexpr const char *kFormatDefault = "Producer Perspective";
    // Files larger than this are not read for the setting.
    static constexpr std::size_t kMaxFileSize = std::size_t(1) << 30;

    // Reads the file; false when it cannot be read or is damaged (a name
    // read before the damage is kept).
    bool readFile(const std::string &fileName);
    bool read(const char *data, std::size_t size);

    // The stated name, or the format's default.
    const std::string &name() const { return m_name; }

    void begin(const std::string &name, const std::vector<FbxValue> &values) override;
    void end() override;

private:
    enum class Role { Other, GlobalSettings, Properties };

    std::vector<Role> m_roles;
    std::string m_name = kFormatDefault;
};

} // namespace meshgate
