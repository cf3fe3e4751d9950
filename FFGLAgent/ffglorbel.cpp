/*
 * Implements one FFGL instance of the effect. The constructor gives it a fresh random project id
 * and registers it with the core, which returns the OrbelInstance record the other methods work
 * through. The static parameter table answers name and type queries, and SetParameter routes host
 * values into the record or re-registers under a new id. ProcessOpenGL reads the host's viewport
 * each frame. Its first call with GL not ready sets GL up and opens the editor. Later calls
 * publish the agent info on every tenth frame and hand the frame to the record's renderer.
 */
#include "ffglorbel.h"

#include "editorinstance.h"
#include "ffglrender.h"
#include "orbelcore.h"
#include "orbelinstance.h"
#include "pluginlog.h"

#include <QRect>
#include <QUuid>
#include <QtGui/qopengl.h>

#include <algorithm>
#include <cstring>

namespace {

// Each name sits in a fixed NameFieldBytes array, so a literal may hold at most 15 characters plus
// its terminator.
struct ParameterDefinition
{
    char name[FFGLOrbel::NameFieldBytes];
    FFUInt32 type;
};

// parameterName and parameterType index this table by Parameter value, so the entries must stay in
// the enum's order.
const ParameterDefinition parameters[FFGLOrbel::ParameterCount] = {
    {"Open editor", FF_TYPE_EVENT},
    {"Project name", FF_TYPE_TEXT},
    {"Position name", FF_TYPE_TEXT},
    {"Show input", FF_TYPE_BOOLEAN},
    {"Black BG", FF_TYPE_BOOLEAN},
};



// A text from the host, read no further than limit bytes: its pointer
// says nothing about how much memory lies behind it.
QByteArray boundedText(const void *pointer, int limit)
{
    if (!pointer)
        return QByteArray();
    const char *text = static_cast<const char *>(pointer);
    // strnlen stops at limit: with limit 200 and no terminator in the first 200 bytes, exactly 200
    // bytes are copied.
    return QByteArray(text, int(strnlen(text, size_t(limit))));
}

} // namespace

FFGLOrbel::FFGLOrbel()
{
    m_agentInfo = AgentInfo::empty();
    m_agentInfo.viewportX = 0;
    m_agentInfo.viewportY = 0;
    // -1 marks the viewport end and the sizes as unknown until a frame supplies them.
    m_agentInfo.viewportLastX = -1;
    m_agentInfo.viewportLastY = -1;
    m_agentInfo.textureWidth = m_agentInfo.textureHeight = -1;
    m_agentInfo.frameWidth = m_agentInfo.frameHeight = -1;

    // A new instance starts under its own key until the host sets the ProjectName parameter.
    m_projectId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    LOG(QStringLiteral("Orbel constructor for ") + m_projectId);
    OrbelCore *core = OrbelCore::instance();
    // Without a core or a registration, m_record stays null: isValid answers false, SetParameter
    // ignores values and ProcessOpenGL fails.
    m_record = core ? core->registerFFGL(m_projectId, this) : nullptr;
    if (m_record)
        m_agentInfo.setName(m_record->name);
    fillProjectText();
    m_frameCounter = 0;
    m_firstFrame = true;
    m_editorRequested = false;
}

FFGLOrbel::~FFGLOrbel()
{
    LOG(QStringLiteral("Orbel destructor for ") + m_projectId);
    if (m_record)
        OrbelCore::instance()->unregisterFFGL(m_record);
}

void FFGLOrbel::fillProjectText()
{
    // Keeping at most ProjectTextBytes - 1 bytes leaves the last byte zero, so m_projectText is
    // always terminated.
    const QByteArray latin = m_projectId.toLatin1().left(ProjectTextBytes - 1);
    std::memset(m_projectText, 0, sizeof m_projectText);
    std::memcpy(m_projectText, latin.constData(), size_t(latin.size()));
}

FFUInt32 FFGLOrbel::InitGL(const FFGLViewportStruct *)
{
    // The host's viewport is read from GL at every frame instead.
    m_agentInfo.viewportX = 0;
    m_agentInfo.viewportY = 0;
    // These are inclusive last pixels, as in ProcessOpenGL: 639 is the last column of a viewport
    // 640 wide.
    m_agentInfo.viewportLastX = 639;
    m_agentInfo.viewportLastY = 479;
    return FF_SUCCESS;
}

FFUInt32 FFGLOrbel::DeInitGL()
{
    return FF_SUCCESS;
}

FFUInt32 FFGLOrbel::GetInputStatus(FFUInt32 input) const
{
    // Only input 0 exists; any other index answers FF_FAIL.
    return input == 0 ? FFUInt32(FF_INPUT_INUSE) : FF_FAIL;
}

const char *FFGLOrbel::parameterName(FFUInt32 index)
{
    return index < ParameterCount ? parameters[index].name : nullptr;
}

FFUInt32 FFGLOrbel::parameterType(FFUInt32 index)
{
    return index < ParameterCount ? parameters[index].type : FF_FAIL;
}

FFMixed FFGLOrbel::parameterDefault(FFUInt32 index) const
{
    switch (index) {
    case ProjectName:
        // This points into the instance's own buffer, so the text stays valid while the instance
        // lives.
        return ffPointer(m_projectText);
    case PositionName:
        return ffPointer(m_agentInfo.name);
    case ShowInput:
    case BlackBackground: {
        // The flags start false; the default is their float's bit pattern.
        const float value = 0.0f;
        // Zero's float bit pattern is copied with memcpy instead of a pointer cast.
        FFUInt32 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return ffUInt(bits);
    }
    case OpenEditor:
        return ffUInt(0);
    default:
        return ffUInt(FF_FAIL);
    }
}

FFUInt32 FFGLOrbel::SetParameter(const SetParameterStruct *parameter)
{
    // A missing parameter or record is accepted and ignored; the call still reports success.
    if (!parameter || !m_record)
        return FF_SUCCESS;
    const FFMixed value = parameter->NewParameterValue;
    switch (parameter->ParameterNumber) {
    case OpenEditor:
        // A nonzero value fires the event and opens the editor; a zero value only clears
        // m_editorRequested.
        if (value.UIntValue != 0) {
            LOG("Edit mode toggle");
            OrbelCore::instance()->openEditor(m_record, false);
        }
        m_editorRequested = value.UIntValue != 0;
        break;
    case ProjectName: {
        const QByteArray text = boundedText(value.PointerValue, ProjectTextBytes);
        // Resending the current name neither re-registers the instance nor reopens the editor.
        if (text == QByteArray(m_projectText))
            break;
        // A null pointer becomes an empty id, which setProjectId passes to isUsableProjectId.
        setProjectId(value.PointerValue ? text.constData() : nullptr);
        break;
    }
    case PositionName: {
        const QByteArray text = boundedText(value.PointerValue, int(sizeof m_agentInfo.name));
        // The stored name is compared only up to its field size, and setName runs only when the
        // text differs.
        if (text != QByteArray(m_agentInfo.name, int(strnlen(m_agentInfo.name, sizeof m_agentInfo.name))))
            m_agentInfo.setName(QString::fromUtf8(text));
        break;
    }
    case ShowInput:
        m_record->showInput = value.UIntValue != 0;
        break;
    case BlackBackground:
        m_record->blackBackground = value.UIntValue != 0;
        break;
    default:
        break;
    }
    return FF_SUCCESS;
}

void FFGLOrbel::setProjectId(const char *text)
{
    OrbelCore *core = OrbelCore::instance();
    const QString oldId = m_projectId;
    const QString newId = text ? QString::fromLatin1(text) : QString();
    if (!OrbelCore::isUsableProjectId(newId)) {
        // The id names shared memory, a lock, a path and the editor's
        // arguments: only plain keys may do that.
        LOG(QStringLiteral("Refused project name ") + newId);
        return;
    }
    // The old registration is dropped first. If the core refuses the new id, the instance
    // registers again under the old one. If that also fails, m_record stays null and the instance
    // becomes invalid.
    core->unregisterFFGL(m_record);
    m_projectId = newId;
    m_record = core->registerFFGL(m_projectId, this);
    if (!m_record) {
        m_projectId = oldId;
        m_record = core->registerFFGL(m_projectId, this);
    }
    // The text is refreshed even after a fallback, so the ProjectName default always matches
    // m_projectId.
    fillProjectText();
    if (!m_record)
        return;
    m_record->ready = true;
    // Before the first frame, ProcessOpenGL opens the editor itself; after it, the editor for the
    // new id is opened here.
    if (!m_firstFrame)
        core->openEditor(m_record, true);
    LOG(QStringLiteral("Change instance id ") + oldId + QStringLiteral(" to ") + m_projectId);
}

FFUInt32 FFGLOrbel::ProcessOpenGL(const ProcessOpenGLStruct *frame)
{
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0] || !m_record)
        return FF_FAIL;
    const FFGLTextureStruct &input = *frame->inputTextures[0];
    OrbelCore *core = OrbelCore::instance();
    // This frees GL objects that renderers left behind while this context was not current.
    core->releasePendingGL();

    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    m_agentInfo.viewportX = viewport[0];
    m_agentInfo.viewportY = viewport[1];
    // The last pixel is inclusive: a viewport of 0, 0, 1920, 1080 gives 1919 and 1079.
    m_agentInfo.viewportLastX = viewport[0] + viewport[2] - 1;
    m_agentInfo.viewportLastY = viewport[1] + viewport[3] - 1;
    const QRect rect(viewport[0], viewport[1], viewport[2], viewport[3]);

    // The call that sets GL up returns without drawing anything for that frame.
    if (!m_record->glReady) {
        core->initGLContext(m_record, rect);
        m_record->ready = true;
        if (m_firstFrame) {
            core->openEditor(m_record, true);
            m_firstFrame = false;
        }
        return FF_SUCCESS;
    }

    m_agentInfo.textureWidth = qint32(input.HardwareWidth);
    m_agentInfo.textureHeight = qint32(input.HardwareHeight);
    m_agentInfo.frameWidth = qint32(input.Width);
    m_agentInfo.frameHeight = qint32(input.Height);

    // The counter stays in 0..9, so the agent info goes to the core on the first ready frame and
    // on every tenth one after it.
    m_frameCounter %= 10;
    if (m_frameCounter == 0)
        core->setAgentInfo(m_record, m_agentInfo);
    ++m_frameCounter;

    // A zero hardware size would divide by zero in the ratios below.
    if (input.HardwareWidth == 0 || input.HardwareHeight == 0)
        return FF_FAIL;
    // The used part of the host's texture, which is never more than the
    // whole: sizes it names beyond that would scale the viewports past
    // what an int holds.
    const double s = std::min(1.0, double(input.Width) / double(input.HardwareWidth));
    const double t = std::min(1.0, double(input.Height) / double(input.HardwareHeight));
    FFGLRender *renderer = m_record->renderer;
    // The input size is set before the viewport, because setViewport sizes its buffer by the scale
    // that setInputSize chooses.
    renderer->setInputSize(int(input.HardwareWidth), int(input.HardwareHeight));
    renderer->setViewport(rect);
    renderer->render(m_record, input.Handle, frame->HostFBO, s, t);
    return FF_SUCCESS;
}
