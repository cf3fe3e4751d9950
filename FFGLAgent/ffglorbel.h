#pragma once

#include "external/agentdescription.h"
#include "ffgl.h"

#include <QString>

struct OrbelInstance;

// One use of the effect in a host's composition. It meets the editor that
// serves its project id, publishes where and how large it draws, and draws
// that editor's slices over the host's input frame. Runs on the host's
// thread only; everything else goes through the core.
class FFGLOrbel
{
public:
    enum Parameter { OpenEditor, ProjectName, PositionName, ShowInput, BlackBackground, ParameterCount };
    static constexpr int NameFieldBytes = 16;
    static constexpr int ProjectTextBytes = 200;

    FFGLOrbel();
    ~FFGLOrbel();
    FFGLOrbel(const FFGLOrbel &) = delete;
    FFGLOrbel &operator=(const FFGLOrbel &) = delete;

    // False when the core could not take the instance on.
    bool isValid() const { return m_record != nullptr; }

    FFUInt32 InitGL(const FFGLViewportStruct *viewport);
    FFUInt32 DeInitGL();
    FFUInt32 SetParameter(const SetParameterStruct *parameter);
    FFUInt32 ProcessOpenGL(const ProcessOpenGLStruct *frame);
    FFUInt32 GetInputStatus(FFUInt32 input) const;

    // The parameter table: names in 16-byte fields, FFGL types, defaults
    // (the float's bit pattern, or a text for text parameters).
    static const char *parameterName(FFUInt32 index);
    static FFUInt32 parameterType(FFUInt32 index);
    FFMixed parameterDefault(FFUInt32 index) const;

    const AgentInfo &agentInfo() const { return m_agentInfo; }
    QString projectId() const { return m_projectId; }
    OrbelInstance *record() const { return m_record; }

private:
    void setProjectId(const char *text);
    void fillProjectText();

    int m_frameCounter = 0;
    AgentInfo m_agentInfo;
    bool m_editorRequested = false;
    bool m_firstFrame = true;
    OrbelInstance *m_record = nullptr;
    QString m_projectId;
    char m_projectText[ProjectTextBytes] = {};
};
