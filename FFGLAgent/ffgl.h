#pragma once

// The FFGL 1.5 plug-in interface as this plug-in speaks it: the function
// codes, answers and records that a host and a plug-in exchange through the
// one entry point plugMain.
//
// The interface was defined for 32-bit hosts and passes pointers in 32-bit
// words. Here every value, result and instance that may carry a pointer is
// pointer-sized (FFMixed, FFInstanceID), as later revisions of the
// interface do, so the same entry point serves 64-bit hosts. Plain numbers
// (codes, indices, sizes, texture names) stay 32-bit.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t FFUInt32;

// One argument or result: a 32-bit number or a pointer, pointer-sized.
typedef union FFMixed
{
    FFUInt32 UIntValue;
    void *PointerValue;
} FFMixed;

typedef void *FFInstanceID;

// Function codes.
enum {
    FF_GETINFO = 0,
    FF_INITIALISE = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,
    FF_GETNUMPARAMETERS = 4,
    FF_GETPARAMETERNAME = 5,
    FF_GETPARAMETERDEFAULT = 6,
    FF_GETPARAMETERDISPLAY = 7,
    FF_SETPARAMETER = 8,
    FF_GETPARAMETER = 9,
    FF_GETPLUGINCAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GETEXTENDEDINFO = 13,
    FF_PROCESSFRAMECOPY = 14,
    FF_GETPARAMETERTYPE = 15,
    FF_GETINPUTSTATUS = 16,
    FF_PROCESSOPENGL = 17,
    FF_INSTANTIATEGL = 18,
    FF_DEINSTANTIATEGL = 19,
    FF_SETTIME = 20
};

#define FF_SUCCESS 0u
#define FF_FAIL 0xFFFFFFFFu

// Capabilities asked with FF_GETPLUGINCAPS.
enum {
    FF_CAP_16BITVIDEO = 0,
    FF_CAP_24BITVIDEO = 1,
    FF_CAP_32BITVIDEO = 2,
    FF_CAP_PROCESSFRAMECOPY = 3,
    FF_CAP_PROCESSOPENGL = 4,
    FF_CAP_SETTIME = 5,
    FF_CAP_MINIMUMINPUTFRAMES = 10,
    FF_CAP_MAXIMUMINPUTFRAMES = 11
};

// Parameter types.
enum {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_TEXT = 100
};

enum { FF_EFFECT = 0, FF_SOURCE = 1 };

enum { FF_INPUT_NOTINUSE = 0, FF_INPUT_INUSE = 1 };

// FF_GETINFO.
typedef struct PluginInfoStruct
{
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4]; // not zero-terminated
    char PluginName[16];    // zero-filled
    FFUInt32 PluginType;
} PluginInfoStruct;

// FF_GETEXTENDEDINFO.
typedef struct PluginExtendedInfoStruct
{
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char *Description;
    const char *About;
    FFUInt32 FreeFrameExtendedDataSize;
    void *FreeFrameExtendedDataBlock;
} PluginExtendedInfoStruct;

// FF_SETPARAMETER: the value is the bit pattern of a float in UIntValue, or
// a zero-terminated text in PointerValue for text parameters.
typedef struct SetParameterStruct
{
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
} SetParameterStruct;

// FF_INSTANTIATEGL.
typedef struct FFGLViewportStruct
{
    FFUInt32 x, y, width, height;
} FFGLViewportStruct;

typedef struct FFGLTextureStruct
{
    FFUInt32 Width, Height;
    FFUInt32 HardwareWidth, HardwareHeight;
    FFUInt32 Handle; // the GL texture name
} FFGLTextureStruct;

// FF_PROCESSOPENGL.
typedef struct ProcessOpenGLStruct
{
    FFUInt32 numInputTextures;
    FFGLTextureStruct **inputTextures;
    FFUInt32 HostFBO; // the framebuffer the host draws into
} ProcessOpenGLStruct;

typedef FFMixed (*FF_Main_FuncPtr)(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

#ifdef __cplusplus
}

// A number as a value: the pointer-sized rest is zero.
inline FFMixed ffUInt(FFUInt32 value)
{
    FFMixed mixed;
    mixed.PointerValue = nullptr;
    mixed.UIntValue = value;
    return mixed;
}

inline FFMixed ffPointer(const void *pointer)
{
    FFMixed mixed;
    mixed.PointerValue = const_cast<void *>(pointer);
    return mixed;
}
#endif
