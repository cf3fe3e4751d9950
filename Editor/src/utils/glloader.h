#pragma once

// The process-wide table of OpenGL entry points beyond 1.1. Every GL call of
// the editor past 1.1 goes through it: glFunctions.glBindBuffer(...).
// The entries are looked up through QOpenGLContext::getProcAddress once, while
// the first context is current; all contexts share that one, so the pointers
// serve every context of the process.
//
// The swap interval is no entry here: on X11 it belongs to each window's
// QSurfaceFormat (setSwapInterval before the window is created), which Qt
// applies through GLX_EXT_swap_control or GLX_MESA_swap_control, whichever the
// driver offers, without linking anything beyond the GL library.

#include <QByteArray>
#include <QtGlobal>
#include <QSet>
#include <QStringList>
#include <QtGui/qopengl.h>

#include <functional>

// The entry lists, in the order in which they are resolved. Each entry names
// its function type, its name and the requirement that judges it present.

// Multitexture. The system GL header declares these, and only these carry
// no function type of their own there.
#define ORBEL_GL_MULTITEXTURE(X) \
    X(decltype(&::glActiveTexture), glActiveTexture, needMultitexture) \
    X(decltype(&::glClientActiveTexture), glClientActiveTexture, needMultitexture) \
    X(decltype(&::glMultiTexCoord1d), glMultiTexCoord1d, needMultitexture) \
    X(decltype(&::glMultiTexCoord1dv), glMultiTexCoord1dv, needMultitexture) \
    X(decltype(&::glMultiTexCoord1f), glMultiTexCoord1f, needMultitexture) \
    X(decltype(&::glMultiTexCoord1fv), glMultiTexCoord1fv, needMultitexture) \
    X(decltype(&::glMultiTexCoord1i), glMultiTexCoord1i, needMultitexture) \
    X(decltype(&::glMultiTexCoord1iv), glMultiTexCoord1iv, needMultitexture) \
    X(decltype(&::glMultiTexCoord1s), glMultiTexCoord1s, needMultitexture) \
    X(decltype(&::glMultiTexCoord1sv), glMultiTexCoord1sv, needMultitexture) \
    X(decltype(&::glMultiTexCoord2d), glMultiTexCoord2d, needMultitexture) \
    X(decltype(&::glMultiTexCoord2dv), glMultiTexCoord2dv, needMultitexture) \
    X(decltype(&::glMultiTexCoord2f), glMultiTexCoord2f, needMultitexture) \
    X(decltype(&::glMultiTexCoord2fv), glMultiTexCoord2fv, needMultitexture) \
    X(decltype(&::glMultiTexCoord2i), glMultiTexCoord2i, needMultitexture) \
    X(decltype(&::glMultiTexCoord2iv), glMultiTexCoord2iv, needMultitexture) \
    X(decltype(&::glMultiTexCoord2s), glMultiTexCoord2s, needMultitexture) \
    X(decltype(&::glMultiTexCoord2sv), glMultiTexCoord2sv, needMultitexture) \
    X(decltype(&::glMultiTexCoord3d), glMultiTexCoord3d, needMultitexture) \
    X(decltype(&::glMultiTexCoord3dv), glMultiTexCoord3dv, needMultitexture) \
    X(decltype(&::glMultiTexCoord3f), glMultiTexCoord3f, needMultitexture) \
    X(decltype(&::glMultiTexCoord3fv), glMultiTexCoord3fv, needMultitexture) \
    X(decltype(&::glMultiTexCoord3i), glMultiTexCoord3i, needMultitexture) \
    X(decltype(&::glMultiTexCoord3iv), glMultiTexCoord3iv, needMultitexture) \
    X(decltype(&::glMultiTexCoord3s), glMultiTexCoord3s, needMultitexture) \
    X(decltype(&::glMultiTexCoord3sv), glMultiTexCoord3sv, needMultitexture) \
    X(decltype(&::glMultiTexCoord4d), glMultiTexCoord4d, needMultitexture) \
    X(decltype(&::glMultiTexCoord4dv), glMultiTexCoord4dv, needMultitexture) \
    X(decltype(&::glMultiTexCoord4f), glMultiTexCoord4f, needMultitexture) \
    X(decltype(&::glMultiTexCoord4fv), glMultiTexCoord4fv, needMultitexture) \
    X(decltype(&::glMultiTexCoord4i), glMultiTexCoord4i, needMultitexture) \
    X(decltype(&::glMultiTexCoord4iv), glMultiTexCoord4iv, needMultitexture) \
    X(decltype(&::glMultiTexCoord4s), glMultiTexCoord4s, needMultitexture) \
    X(decltype(&::glMultiTexCoord4sv), glMultiTexCoord4sv, needMultitexture)

// Framebuffer objects: the core names, or the same names with the suffix EXT
// when asked (the second requirement judges those).
#define ORBEL_GL_FRAMEBUFFER(X) \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer, needFramebuffer, needFramebufferExt) \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer, needFramebuffer, needFramebufferExt) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus, needFramebuffer, needFramebufferExt) \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers, needFramebuffer, needFramebufferExt) \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers, needFramebuffer, needFramebufferExt) \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer, needFramebuffer, needFramebufferExt) \
    X(PFNGLFRAMEBUFFERTEXTURE1DPROC, glFramebufferTexture1D, needFramebuffer, needFramebufferExt) \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D, needFramebuffer, needFramebufferExt) \
    X(PFNGLFRAMEBUFFERTEXTURE3DPROC, glFramebufferTexture3D, needFramebuffer, needFramebufferExt) \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers, needFramebuffer, needFramebufferExt) \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers, needFramebuffer, needFramebufferExt) \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap, needFramebuffer, needFramebufferExt) \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv, needFramebuffer, needFramebufferExt) \
    X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, glGetRenderbufferParameteriv, needFramebuffer, needFramebufferExt) \
    X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer, needFramebuffer, needFramebufferExt) \
    X(PFNGLISRENDERBUFFERPROC, glIsRenderbuffer, needFramebuffer, needFramebufferExt) \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage, needFramebuffer, needFramebufferExt) \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer, needFramebuffer, needFramebufferBlitExt) \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample, needFramebuffer, needFramebufferMultisampleExt)

// Buffer objects.
#define ORBEL_GL_BUFFERS(X) \
    X(PFNGLBINDBUFFERPROC, glBindBuffer, needBuffers) \
    X(PFNGLGENBUFFERSPROC, glGenBuffers, needBuffers) \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers, needBuffers) \
    X(PFNGLBUFFERDATAPROC, glBufferData, needBuffers) \
    X(PFNGLMAPBUFFERPROC, glMapBuffer, needBuffers) \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer, needBuffers)

// Blending.
#define ORBEL_GL_BLENDING(X) \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate, needBlending)

// Shaders and vertex attributes.
#define ORBEL_GL_SHADERS(X) \
    X(PFNGLATTACHSHADERPROC, glAttachShader, needShaders) \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation, needShaders) \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate, needShaders) \
    X(PFNGLCOMPILESHADERPROC, glCompileShader, needShaders) \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram, needShaders) \
    X(PFNGLCREATESHADERPROC, glCreateShader, needShaders) \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram, needShaders) \
    X(PFNGLDELETESHADERPROC, glDeleteShader, needShaders) \
    X(PFNGLDETACHSHADERPROC, glDetachShader, needShaders) \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray, needShaders) \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers, needShaders) \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray, needShaders) \
    X(PFNGLGETACTIVEATTRIBPROC, glGetActiveAttrib, needShaders) \
    X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform, needShaders) \
    X(PFNGLGETATTACHEDSHADERSPROC, glGetAttachedShaders, needShaders) \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation, needShaders) \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog, needShaders) \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv, needShaders) \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog, needShaders) \
    X(PFNGLGETSHADERSOURCEPROC, glGetShaderSource, needShaders) \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv, needShaders) \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation, needShaders) \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv, needShaders) \
    X(PFNGLGETUNIFORMIVPROC, glGetUniformiv, needShaders) \
    X(PFNGLGETVERTEXATTRIBPOINTERVPROC, glGetVertexAttribPointerv, needShaders) \
    X(PFNGLGETVERTEXATTRIBDVPROC, glGetVertexAttribdv, needShaders) \
    X(PFNGLGETVERTEXATTRIBFVPROC, glGetVertexAttribfv, needShaders) \
    X(PFNGLGETVERTEXATTRIBIVPROC, glGetVertexAttribiv, needShaders) \
    X(PFNGLISPROGRAMPROC, glIsProgram, needShaders) \
    X(PFNGLISSHADERPROC, glIsShader, needShaders) \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram, needShaders) \
    X(PFNGLSHADERSOURCEPROC, glShaderSource, needShaders) \
    X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate, needShaders) \
    X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate, needShaders) \
    X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate, needShaders) \
    X(PFNGLUNIFORM1FPROC, glUniform1f, needShaders) \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv, needShaders) \
    X(PFNGLUNIFORM1IPROC, glUniform1i, needShaders) \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv, needShaders) \
    X(PFNGLUNIFORM2FPROC, glUniform2f, needShaders) \
    X(PFNGLUNIFORM2FVPROC, glUniform2fv, needShaders) \
    X(PFNGLUNIFORM2IPROC, glUniform2i, needShaders) \
    X(PFNGLUNIFORM2IVPROC, glUniform2iv, needShaders) \
    X(PFNGLUNIFORM3FPROC, glUniform3f, needShaders) \
    X(PFNGLUNIFORM3FVPROC, glUniform3fv, needShaders) \
    X(PFNGLUNIFORM3IPROC, glUniform3i, needShaders) \
    X(PFNGLUNIFORM3IVPROC, glUniform3iv, needShaders) \
    X(PFNGLUNIFORM4FPROC, glUniform4f, needShaders) \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv, needShaders) \
    X(PFNGLUNIFORM4IPROC, glUniform4i, needShaders) \
    X(PFNGLUNIFORM4IVPROC, glUniform4iv, needShaders) \
    X(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv, needShaders) \
    X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv, needShaders) \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv, needShaders) \
    X(PFNGLUSEPROGRAMPROC, glUseProgram, needShaders) \
    X(PFNGLVALIDATEPROGRAMPROC, glValidateProgram, needShaders) \
    X(PFNGLVERTEXATTRIB1DPROC, glVertexAttrib1d, needShaders) \
    X(PFNGLVERTEXATTRIB1DVPROC, glVertexAttrib1dv, needShaders) \
    X(PFNGLVERTEXATTRIB1FPROC, glVertexAttrib1f, needShaders) \
    X(PFNGLVERTEXATTRIB1FVPROC, glVertexAttrib1fv, needShaders) \
    X(PFNGLVERTEXATTRIB1SPROC, glVertexAttrib1s, needShaders) \
    X(PFNGLVERTEXATTRIB1SVPROC, glVertexAttrib1sv, needShaders) \
    X(PFNGLVERTEXATTRIB2DPROC, glVertexAttrib2d, needShaders) \
    X(PFNGLVERTEXATTRIB2DVPROC, glVertexAttrib2dv, needShaders) \
    X(PFNGLVERTEXATTRIB2FPROC, glVertexAttrib2f, needShaders) \
    X(PFNGLVERTEXATTRIB2FVPROC, glVertexAttrib2fv, needShaders) \
    X(PFNGLVERTEXATTRIB2SPROC, glVertexAttrib2s, needShaders) \
    X(PFNGLVERTEXATTRIB2SVPROC, glVertexAttrib2sv, needShaders) \
    X(PFNGLVERTEXATTRIB3DPROC, glVertexAttrib3d, needShaders) \
    X(PFNGLVERTEXATTRIB3DVPROC, glVertexAttrib3dv, needShaders) \
    X(PFNGLVERTEXATTRIB3FPROC, glVertexAttrib3f, needShaders) \
    X(PFNGLVERTEXATTRIB3FVPROC, glVertexAttrib3fv, needShaders) \
    X(PFNGLVERTEXATTRIB3SPROC, glVertexAttrib3s, needShaders) \
    X(PFNGLVERTEXATTRIB3SVPROC, glVertexAttrib3sv, needShaders) \
    X(PFNGLVERTEXATTRIB4NBVPROC, glVertexAttrib4Nbv, needShaders) \
    X(PFNGLVERTEXATTRIB4NIVPROC, glVertexAttrib4Niv, needShaders) \
    X(PFNGLVERTEXATTRIB4NSVPROC, glVertexAttrib4Nsv, needShaders) \
    X(PFNGLVERTEXATTRIB4NUBPROC, glVertexAttrib4Nub, needShaders) \
    X(PFNGLVERTEXATTRIB4NUBVPROC, glVertexAttrib4Nubv, needShaders) \
    X(PFNGLVERTEXATTRIB4NUIVPROC, glVertexAttrib4Nuiv, needShaders) \
    X(PFNGLVERTEXATTRIB4NUSVPROC, glVertexAttrib4Nusv, needShaders) \
    X(PFNGLVERTEXATTRIB4BVPROC, glVertexAttrib4bv, needShaders) \
    X(PFNGLVERTEXATTRIB4DPROC, glVertexAttrib4d, needShaders) \
    X(PFNGLVERTEXATTRIB4DVPROC, glVertexAttrib4dv, needShaders) \
    X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f, needShaders) \
    X(PFNGLVERTEXATTRIB4FVPROC, glVertexAttrib4fv, needShaders) \
    X(PFNGLVERTEXATTRIB4IVPROC, glVertexAttrib4iv, needShaders) \
    X(PFNGLVERTEXATTRIB4SPROC, glVertexAttrib4s, needShaders) \
    X(PFNGLVERTEXATTRIB4SVPROC, glVertexAttrib4sv, needShaders) \
    X(PFNGLVERTEXATTRIB4UBVPROC, glVertexAttrib4ubv, needShaders) \
    X(PFNGLVERTEXATTRIB4UIVPROC, glVertexAttrib4uiv, needShaders) \
    X(PFNGLVERTEXATTRIB4USVPROC, glVertexAttrib4usv, needShaders) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer, needShaders)

// Sync objects.
#define ORBEL_GL_SYNC(X) \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync, needSync) \
    X(PFNGLDELETESYNCPROC, glDeleteSync, needSync) \
    X(PFNGLFENCESYNCPROC, glFenceSync, needSync) \
    X(PFNGLGETINTEGER64VPROC, glGetInteger64v, needSync) \
    X(PFNGLGETSYNCIVPROC, glGetSynciv, needSync) \
    X(PFNGLISSYNCPROC, glIsSync, needSync) \
    X(PFNGLWAITSYNCPROC, glWaitSync, needSync)

// Textures and others.
#define ORBEL_GL_TEXTURES_AND_OTHERS(X) \
    X(PFNGLTEXSTORAGE2DPROC, glTexStorage2D, needTextureStorage) \
    X(PFNGLTEXTURESTORAGE2DEXTPROC, glTextureStorage2DEXT, needTextureStorageDsa) \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D, needTexture3D) \
    X(PFNGLTEXSUBIMAGE3DPROC, glTexSubImage3D, needTexture3D) \
    X(PFNGLBINDFRAGDATALOCATIONPROC, glBindFragDataLocation, needFragDataLocation) \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB, needShaderObjects)

struct GLFunctionTable
{
#define ORBEL_GL_DECLARE(type, name, ...) type name = nullptr;
    ORBEL_GL_MULTITEXTURE(ORBEL_GL_DECLARE)
    ORBEL_GL_FRAMEBUFFER(ORBEL_GL_DECLARE)
    ORBEL_GL_BUFFERS(ORBEL_GL_DECLARE)
    ORBEL_GL_BLENDING(ORBEL_GL_DECLARE)
    ORBEL_GL_SHADERS(ORBEL_GL_DECLARE)
    ORBEL_GL_SYNC(ORBEL_GL_DECLARE)
    ORBEL_GL_TEXTURES_AND_OTHERS(ORBEL_GL_DECLARE)
#undef ORBEL_GL_DECLARE
};

// What a context offers: its GL version and its extension names.
struct GLCapabilities
{
    int major = 0;
    int minor = 0;
    QSet<QByteArray> extensions;

    // Read from the context current on the calling thread; all empty when
    // there is none.
    static GLCapabilities ofCurrentContext();

    bool atLeast(int wantedMajor, int wantedMinor) const;
    bool has(const char *extension) const { return extensions.contains(extension); }
};

using GLProcResolver = std::function<QFunctionPointer(const char *name)>;

// Fills table from resolve, judging each entry by capabilities rather than by
// the address: GLX hands out addresses even for names it does not know. An
// entry judged missing stays null. Returns the looked-up names of the missing
// entries, in table order.
QStringList resolveGLFunctions(GLFunctionTable &table, bool useExt, const GLCapabilities &capabilities,
                               const GLProcResolver &resolve);

// Fills the process-wide table once, from the context current on the calling
// thread; later calls, with either argument, change nothing. With useExt the
// framebuffer entries hold the GL_EXT_framebuffer_object functions. Every
// missing entry is logged by name.
void loadGLFunctions(bool useExt);
bool glFunctionsLoaded();

// Code that runs in a context Qt did not make (the plug-in inside a host)
// sets a resolver of the GL library's own; loadGLFunctions then uses it, and
// the version and extension strings of the current context, whenever no Qt
// context is current.
void setNativeGLResolver(const GLProcResolver &resolve);

// The process-wide table, read-only outside the loader.
extern const GLFunctionTable &glFunctions;
