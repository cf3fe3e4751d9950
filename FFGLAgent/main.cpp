// The plug-in's entry point: what a host asks through plugMain, and the
// instances it creates.

#include "ffgl.h"
#include "ffglorbel.h"
#include "orbelcore.h"
#include "pluginlog.h"

#include <QString>

#include <cstring>
#include <dlfcn.h>

namespace {

// Answered for FF_GETINFO by address, so it must stay valid after plugMain returns, which a
// namespace-scope constant does.
const PluginInfoStruct pluginInfo = {
    1, 0, {'K', 'O', 'B', '2'}, "Kordalin ORBEL2", FF_EFFECT,
};

const PluginExtendedInfoStruct extendedInfo = {
    1, 0, "Kordalin ORBEL PRO/LITE 2.1.2",
    "Kordalin ORBEL 2: projection mapping from the ORBEL 2 editor into FFGL hosts.", 0, nullptr,
};

// The instance of FF_INITIALISE lives until the next call; the one that
// answers parameter queries until FF_DEINITIALISE.
FFGLOrbel *transientInstance = nullptr;
// Created on the first query by queries() and freed only by FF_DEINITIALISE. The next query after
// that creates it again.
FFGLOrbel *queryInstance = nullptr;



// Returns the shared query instance and creates it on first use. An instance that is not valid is
// deleted and null is returned, so every later query tries again and answers FF_FAIL while
// creation keeps failing.
FFGLOrbel *queries()
{
    if (!queryInstance) {
        queryInstance = new FFGLOrbel;
        if (!queryInstance->isValid()) {
            delete queryInstance;
            queryInstance = nullptr;
        }
    }
    return queryInstance;
}

// Reports one for OpenGL processing and for both the minimum and maximum input-frame counts, so
// the host supplies exactly one input frame. Every other capability gets zero.
FFUInt32 pluginCaps(FFUInt32 capability)
{
    switch (capability) {
    case FF_CAP_PROCESSOPENGL:
    case FF_CAP_MINIMUMINPUTFRAMES:
    case FF_CAP_MAXIMUMINPUTFRAMES:
        return 1;
    default:
        return 0;
    }
}

// Handles FF_INSTANTIATEGL. Parameters are set before InitGL, and on any failure the instance is
// freed and FF_FAIL is returned instead of a pointer.
FFMixed instantiate(const FFGLViewportStruct *viewport)
{
    auto *instance = new FFGLOrbel;
    if (!instance->isValid()) {
        delete instance;
        return ffUInt(FF_FAIL);
    }
    // Every parameter starts at its own default, as hosts expect.
    for (FFUInt32 i = 0; i < FFGLOrbel::ParameterCount; ++i) {
        SetParameterStruct parameter;
        parameter.ParameterNumber = i;
        parameter.NewParameterValue = instance->parameterDefault(i);
        if (FFGLOrbel::parameterType(i) == FF_TYPE_TEXT) {
            // The default is the instance's own buffer: pass a copy.
            const QByteArray text(static_cast<const char *>(parameter.NewParameterValue.PointerValue));
            // text lives until the end of this branch, so the pointer stays valid only for the
            // SetParameter call just below.
            parameter.NewParameterValue.PointerValue = const_cast<char *>(text.constData());
            instance->SetParameter(&parameter);
        } else {
            instance->SetParameter(&parameter);
        }
    }
    // A failed InitGL is still followed by DeInitGL and then delete, the same order
    // FF_DEINSTANTIATEGL uses.
    if (instance->InitGL(viewport) != FF_SUCCESS) {
        instance->DeInitGL();
        delete instance;
        return ffUInt(FF_FAIL);
    }
    return ffPointer(instance);
}

} // namespace

// Pins the library when it is loaded: the core thread outlives any unload by
// the host, so its code must stay mapped.
__attribute__((constructor)) static void pinPluginLibrary()
{
    // dladdr on this function's own address gives the path of the shared object that contains it.
    // Without a path, nothing is recorded or pinned.
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&pinPluginLibrary), &info) || !info.dli_fname)
        return;
    OrbelCore::setPluginFilePath(QString::fromLocal8Bit(info.dli_fname));
    // A second open with RTLD_NODELETE keeps the object mapped after the host's matching dlclose.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
}

extern "C" __attribute__((visibility("default"))) FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                                                   FFInstanceID instanceID)
{
    // The FF_INITIALISE instance is deleted at the very next call, whatever that call's code is.
    // Its only use is to report whether an instance can be built.
    if (transientInstance) {
        delete transientInstance;
        transientInstance = nullptr;
    }
    // Null for calls that need no instance. Each case that uses it tests it first.
    auto *instance = static_cast<FFGLOrbel *>(instanceID);
    switch (functionCode) {
    case FF_GETINFO:
        return ffPointer(&pluginInfo);
    case FF_INITIALISE:
        transientInstance = new FFGLOrbel;
        return ffUInt(transientInstance->isValid() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE:
        delete queryInstance;
        queryInstance = nullptr;
        LOG("FFGL::deInitialise\n");
        return ffUInt(FF_SUCCESS);
    case FF_GETNUMPARAMETERS:
        return ffUInt(queries() ? FFUInt32(FFGLOrbel::ParameterCount) : FF_FAIL);
    case FF_GETPARAMETERNAME:
        // parameterName is static, but the query instance must still exist. A plug-in that cannot
        // build an instance therefore reports no names.
        return ffPointer(queries() ? FFGLOrbel::parameterName(inputValue.UIntValue) : nullptr);
    case FF_GETPARAMETERDEFAULT:
        return queries() ? queries()->parameterDefault(inputValue.UIntValue) : ffUInt(FF_FAIL);
    case FF_GETPARAMETERDISPLAY:
        return instance ? ffPointer(nullptr) : ffUInt(FF_FAIL);
    case FF_SETPARAMETER:
        if (!instance)
            return ffUInt(FF_FAIL);
        return ffUInt(instance->SetParameter(static_cast<const SetParameterStruct *>(inputValue.PointerValue)));
    case FF_GETPARAMETER:
        // Parameter values are never reported back to the host.
        return ffUInt(FF_FAIL);
    case FF_GETPLUGINCAPS:
        return ffUInt(queries() ? pluginCaps(inputValue.UIntValue) : FF_FAIL);
    case FF_GETEXTENDEDINFO:
        return ffPointer(&extendedInfo);
    case FF_GETPARAMETERTYPE:
        return ffUInt(queries() ? FFGLOrbel::parameterType(inputValue.UIntValue) : FF_FAIL);
    case FF_GETINPUTSTATUS:
        return ffUInt(instance ? instance->GetInputStatus(inputValue.UIntValue) : FF_FAIL);
    case FF_PROCESSOPENGL:
        if (!instance || !inputValue.PointerValue)
            return ffUInt(FF_FAIL);
        return ffUInt(instance->ProcessOpenGL(static_cast<const ProcessOpenGLStruct *>(inputValue.PointerValue)));
    case FF_INSTANTIATEGL:
        return instantiate(static_cast<const FFGLViewportStruct *>(inputValue.PointerValue));
    case FF_DEINSTANTIATEGL:
        if (!instance)
            return ffUInt(FF_FAIL);
        instance->DeInitGL();
        delete instance;
        return ffUInt(FF_SUCCESS);
    default:
        return ffUInt(FF_FAIL);
    }
}
