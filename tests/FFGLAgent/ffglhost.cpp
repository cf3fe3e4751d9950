// A small FFGL host for the tests: it loads a plug-in with dlopen and drives
// it as a host does, in an offscreen GL context of its own (GLX pbuffer, a
// compatibility context), with an input texture and a framebuffer it draws
// into. It is no Qt program, like the hosts the plug-in meets.
//
// Commands, one a line on standard input; one answer a line on standard
// output, "ok ..." or "err ...":
//   load PATH | unload | mapped NAME | info | extinfo
//   call CODE VALUE         plugMain(CODE, VALUE) on the current instance
//   callnull CODE VALUE     the same without an instance
//   paramname I | paramdefault I
//   input W H HW HH         the input frame W x H in a texture of HW x HH
//   inputcolor W H HW HH R G B   the same, all one colour
//   output W H              the framebuffer drawn into
//   viewport X Y W H
//   instantiate | deinstantiate | use N (select an instance)
//   set I float V | set I text TEXT | set I null
//   frame | frame-noinput | clear R G B A
//   pixel X Y | dump PATH
//   quit

#define GL_GLEXT_PROTOTYPES 1
#include "ffgl.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds all the state of the one host process, shared by every command: the GL context made once
// at start, the loaded library's entry point, the instances in creation order, and the textures
// and framebuffer that frames use.
struct Host
{
    Display *display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
    void *library = nullptr;
    FF_Main_FuncPtr plugMain = nullptr;
    // A deinstantiated entry stays here as null, so the indices that "use" takes keep naming the
    // same instances.
    std::vector<FFInstanceID> instances;
    // Set by "instantiate" and "use"; an index past the end makes instance() return null.
    size_t currentInstance = 0;
    GLuint inputTexture = 0;
    // Filled by makeInput and passed to the plug-in by pointer in every frame.
    FFGLTextureStruct input = {};
    GLuint outputTexture = 0;
    GLuint framebuffer = 0;
    int outputWidth = 0, outputHeight = 0;
    // Holds x, y, width and height for glViewport. makeOutput resets it to the whole output, and
    // "viewport" overrides it until the next output.
    int viewport[4] = {0, 0, 0, 0};
    std::vector<std::string> texts; // keeps set texts alive
};

Host host;

void answer(const std::string &text)
{
    // std::endl flushes, so the test reading the pipe gets each answer as soon as it is written.
    std::cout << text << std::endl;
}

// Makes a GL context current on a 16 x 16 pbuffer, only to have a drawable; all drawing goes to
// the framebuffer object that makeOutput builds.
bool makeContext()
{
    host.display = XOpenDisplay(nullptr);
    if (!host.display)
        return false;
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(host.display, DefaultScreen(host.display), attributes, &count);
    // If no config has 8 bits per channel and pbuffer support, main answers "err no GL context"
    // and exits with 1.
    if (!configs || count == 0)
        return false;
    const int size[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
    host.pbuffer = glXCreatePbuffer(host.display, configs[0], size);
    host.context = glXCreateNewContext(host.display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XFree(configs);
    return host.context && glXMakeContextCurrent(host.display, host.pbuffer, host.pbuffer, host.context);
}

// The input frame's pixel (x, y), row 0 at the bottom; the test computes
// the same picture.
void inputPixel(int x, int y, int width, int height, unsigned char *rgba)
{
    // Red rises across and green rises up. For 64 x 48, pixel (32, 24) gives 32*255/63 = 129 red
    // and 24*255/47 = 130 green. A one-pixel dimension gives 0 rather than dividing by zero.
    rgba[0] = (unsigned char)(width > 1 ? x * 255 / (width - 1) : 0);
    rgba[1] = (unsigned char)(height > 1 ? y * 255 / (height - 1) : 0);
    rgba[2] = 96;
    rgba[3] = 255;
}

// With solid set, every frame pixel is that colour.
bool solidInput = false;
unsigned char solidColour[4] = {0, 0, 0, 255};

// Fills a texture of the hardware size whose lower-left width x height area holds the frame; the
// padding beyond it is magenta, so sampling outside the frame shows up in the output.
void makeInput(int width, int height, int hardwareWidth, int hardwareHeight)
{
    std::vector<unsigned char> pixels(size_t(hardwareWidth) * hardwareHeight * 4);
    for (int y = 0; y < hardwareHeight; ++y) {
        for (int x = 0; x < hardwareWidth; ++x) {
            unsigned char *p = &pixels[(size_t(y) * hardwareWidth + x) * 4];
            // Checked before the gradient, so a solid colour replaces the whole frame area but
            // never the padding.
            if (x < width && y < height && solidInput) {
                std::memcpy(p, solidColour, 4);
            } else if (x < width && y < height) {
                inputPixel(x, y, width, height, p);
            } else {
                p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
            }
        }
    }
    // The texture name is made once; each call replaces its storage and contents.
    if (!host.inputTexture)
        glGenTextures(1, &host.inputTexture);
    glBindTexture(GL_TEXTURE_2D, host.inputTexture);
    // Nearest filtering keeps sampled values exact enough for the tests' pixel comparisons.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareWidth, hardwareHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Both sizes are reported, so a plug-in can scale coordinates: 64 x 48 in 64 x 64 uses 48/64 =
    // 0.75 of the texture's height.
    host.input.Width = FFUInt32(width);
    host.input.Height = FFUInt32(height);
    host.input.HardwareWidth = FFUInt32(hardwareWidth);
    host.input.HardwareHeight = FFUInt32(hardwareHeight);
    host.input.Handle = host.inputTexture;
}

// Gives the framebuffer a fresh colour texture of the output size and leaves it bound. False when
// GL reports it incomplete, for example at zero size.
bool makeOutput(int width, int height)
{
    if (!host.outputTexture)
        glGenTextures(1, &host.outputTexture);
    glBindTexture(GL_TEXTURE_2D, host.outputTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!host.framebuffer)
        glGenFramebuffers(1, &host.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, host.outputTexture, 0);
    host.outputWidth = width;
    host.outputHeight = height;
    host.viewport[0] = host.viewport[1] = 0;
    host.viewport[2] = width;
    host.viewport[3] = height;
    // The check runs with the framebuffer still bound from the attachment above.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

FFInstanceID instance()
{
    // Null when no instance exists, when "use" chose an index past the end, or when the slot was
    // deinstantiated.
    return host.currentInstance < host.instances.size() ? host.instances[host.currentInstance] : nullptr;
}

FFMixed call(FFUInt32 code, FFMixed value, FFInstanceID id)
{
    // Unchecked here: run refuses every calling command while plugMain is null, that is, before
    // load and after unload.
    return host.plugMain(code, value, id);
}



std::string hex(FFUInt32 value)
{
    char text[16];
    // Lowercase and unpadded, e.g. 5 gives 0x5; the tests match these strings exactly.
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Binds the host framebuffer and viewport before the call, as a host does, and names it in
// HostFBO. glFinish lets the drawing end before the answer, so the next pixel or dump read sees
// it.
std::string processFrame(bool withInput)
{
    FFGLTextureStruct *textures[1] = {&host.input};
    ProcessOpenGLStruct frame = {};
    // frame-noinput sends zero textures and a null array, which the tests expect to fail.
    frame.numInputTextures = withInput ? 1 : 0;
    frame.inputTextures = withInput ? textures : nullptr;
    frame.HostFBO = host.framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(host.viewport[0], host.viewport[1], host.viewport[2], host.viewport[3]);
    const FFMixed result = call(FF_PROCESSOPENGL, ffPointer(&frame), instance());
    glFinish();
    return "ok " + hex(result.UIntValue);
}

// Parses one command line and returns exactly one answer line. A missing or malformed number reads
// as 0, since failed stream extraction stores zero.
std::string run(const std::string &line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "load") {
        std::string path;
        in >> path;
        // RTLD_NOW reports unresolved symbols here rather than at the first call; RTLD_LOCAL keeps
        // the plug-in's symbols out of the global namespace.
        host.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!host.library)
            return std::string("err ") + dlerror();
        host.plugMain = reinterpret_cast<FF_Main_FuncPtr>(dlsym(host.library, "plugMain"));
        return host.plugMain ? "ok" : "err no plugMain";
    }
    // Without a loaded entry point, only the commands that never call the plug-in are served.
    if (!host.plugMain && command != "quit" && command != "input" && command != "output" && command != "mapped")
        return "err not loaded";
    if (command == "mapped") {
        // Whether a file of that name is still mapped into the process.
        std::string name;
        in >> name;
        // Any line containing the name as a substring counts, so a partial path such as a folder
        // plus file name matches.
        FILE *maps = std::fopen("/proc/self/maps", "r");
        if (!maps)
            return "err no maps";
        char row[4096];
        bool found = false;
        while (std::fgets(row, sizeof row, maps))
            found = found || std::strstr(row, name.c_str()) != nullptr;
        std::fclose(maps);
        return found ? "ok yes" : "ok no";
    }
    if (command == "unload") {
        // Cleared before dlclose, so later commands answer "err not loaded" instead of calling
        // into the closed library.
        host.plugMain = nullptr;
        return dlclose(host.library) == 0 ? "ok" : "err dlclose";
    }
    if (command == "info") {
        const auto *info = static_cast<const PluginInfoStruct *>(call(FF_GETINFO, ffUInt(0), nullptr).PointerValue);
        if (!info)
            return "err null";
        // The info fields are fixed-size and may lack a terminator: the id is read as exactly 4
        // bytes and the name as at most 16.
        return "ok " + std::string(info->PluginUniqueID, 4) + " " + std::to_string(info->PluginType) + " " +
               std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion) + " " +
               std::string(info->PluginName, strnlen(info->PluginName, 16));
    }
    if (command == "extinfo") {
        const auto *info =
            static_cast<const PluginExtendedInfoStruct *>(call(FF_GETEXTENDEDINFO, ffUInt(0), nullptr).PointerValue);
        if (!info)
            return "err null";
        return "ok " + std::to_string(info->PluginMajorVersion) + "." + std::to_string(info->PluginMinorVersion) + " " +
               std::to_string(info->FreeFrameExtendedDataSize) + " " + info->Description;
    }
    if (command == "call" || command == "callnull") {
        FFUInt32 code = 0, value = 0;
        in >> code >> value;
        // callnull passes a null instance for global calls. The answer also reports the result
        // read as a pointer, since some codes return pointers.
        const FFMixed result = call(code, ffUInt(value), command == "call" ? instance() : nullptr);
        return "ok " + hex(result.UIntValue) + (result.PointerValue ? " nonnull" : " null");
    }
    if (command == "paramname") {
        FFUInt32 index = 0;
        in >> index;
        const char *name = static_cast<const char *>(call(FF_GETPARAMETERNAME, ffUInt(index), nullptr).PointerValue);
        // Read as at most 16 bytes, since a name may fill its field without a terminator.
        return name ? "ok " + std::string(name, strnlen(name, 16)) : "ok (null)";
    }
    if (command == "paramdefault") {
        FFUInt32 index = 0;
        in >> index;
        const FFMixed value = call(FF_GETPARAMETERDEFAULT, ffUInt(index), nullptr);
        const FFMixed type = call(FF_GETPARAMETERTYPE, ffUInt(index), nullptr);
        // The parameter's type decides how its default is read: text defaults are pointers to
        // strings, and the others are shown as a raw hex value.
        if (type.UIntValue == FF_TYPE_TEXT)
            return value.PointerValue ? "ok text " + std::string(static_cast<const char *>(value.PointerValue))
                                      : "ok (null)";
        return "ok " + hex(value.UIntValue);
    }
    if (command == "input" || command == "inputcolor") {
        int w = 0, h = 0, hw = 0, hh = 0;
        in >> w >> h >> hw >> hh;
        // Plain "input" turns the solid mode off again, so it returns to the gradient.
        solidInput = command == "inputcolor";
        if (solidInput) {
            int r = 0, g = 0, b = 0;
            in >> r >> g >> b;
            // Each channel is truncated to a byte, e.g. 300 becomes 44; alpha stays as set at
            // start, 255.
            solidColour[0] = (unsigned char)r, solidColour[1] = (unsigned char)g, solidColour[2] = (unsigned char)b;
        }
        makeInput(w, h, hw, hh);
        return "ok";
    }
    if (command == "output") {
        int w = 0, h = 0;
        in >> w >> h;
        return makeOutput(w, h) ? "ok" : "err incomplete framebuffer";
    }
    if (command == "viewport") {
        in >> host.viewport[0] >> host.viewport[1] >> host.viewport[2] >> host.viewport[3];
        return "ok";
    }
    if (command == "instantiate") {
        // The instance gets the current output size, so "output" must come before "instantiate";
        // without it the instance gets 0 x 0.
        FFGLViewportStruct viewport = {0, 0, FFUInt32(host.outputWidth), FFUInt32(host.outputHeight)};
        const FFMixed result = call(FF_INSTANTIATEGL, ffPointer(&viewport), nullptr);
        // Both a null result and one equal to FF_FAIL count as failure.
        if (reinterpret_cast<uintptr_t>(result.PointerValue) == FF_FAIL || !result.PointerValue)
            return "err fail";
        host.instances.push_back(result.PointerValue);
        // The new instance becomes current, and its index is the answer that later "use" commands
        // name.
        host.currentInstance = host.instances.size() - 1;
        return "ok " + std::to_string(host.currentInstance);
    }
    if (command == "use") {
        in >> host.currentInstance;
        return instance() ? "ok" : "err no instance";
    }
    if (command == "deinstantiate") {
        const FFMixed result = call(FF_DEINSTANTIATEGL, ffUInt(0), instance());
        // The slot is nulled, not erased, so other indices stay valid and main does not
        // deinstantiate it again.
        if (host.currentInstance < host.instances.size())
            host.instances[host.currentInstance] = nullptr;
        return "ok " + hex(result.UIntValue);
    }
    if (command == "set") {
        SetParameterStruct parameter = {};
        std::string kind;
        in >> parameter.ParameterNumber >> kind;
        if (kind == "float") {
            float value = 0;
            in >> value;
            // A float travels as its 32-bit pattern in the integer field, the way FFGL passes
            // float values.
            std::memcpy(&parameter.NewParameterValue.UIntValue, &value, sizeof value);
        } else if (kind == "text") {
            std::string text;
            // The rest of the line is the text, inner spaces included; only the single space after
            // the kind is dropped.
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ')
                text.erase(0, 1);
            host.texts.push_back(text);
            parameter.NewParameterValue.PointerValue = const_cast<char *>(host.texts.back().c_str());
        } else if (kind == "repeat") {
            // A long text: a character repeated.
            char c = 'x';
            size_t count = 0;
            in >> c >> count;
            host.texts.push_back(std::string(count, c));
            parameter.NewParameterValue.PointerValue = const_cast<char *>(host.texts.back().c_str());
        } else {
            // Any other kind, such as "null", passes a null pointer.
            parameter.NewParameterValue.PointerValue = nullptr;
        }
        const FFMixed result = call(FF_SETPARAMETER, ffPointer(&parameter), instance());
        return "ok " + hex(result.UIntValue);
    }
    if (command == "frame")
        return processFrame(true);
    if (command == "frame-noinput")
        return processFrame(false);
    if (command == "clear") {
        float r = 0, g = 0, b = 0, a = 0;
        in >> r >> g >> b >> a;
        glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
        // Gives the framebuffer a known colour, so a frame that draws nothing is visible: clear
        // 0.2 0.4 0.6 1 reads back as 51 102 153 255.
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        return "ok";
    }
    if (command == "pixel") {
        int x = 0, y = 0;
        in >> x >> y;
        unsigned char p[4] = {};
        glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
        // Reads one RGBA pixel of the output framebuffer, origin at the bottom left.
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return "ok " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
               std::to_string(p[3]);
    }
    if (command == "dump") {
        std::string path;
        in >> path;
        std::vector<unsigned char> pixels(size_t(host.outputWidth) * host.outputHeight * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
        // The file holds raw RGBA rows with no padding, bottom row first, width x height x 4
        // bytes; 64 x 48 gives 12288 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, host.outputWidth, host.outputHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        FILE *file = std::fopen(path.c_str(), "wb");
        if (!file)
            return "err cannot write";
        const bool whole = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
        std::fclose(file);
        return whole ? "ok" : "err short write";
    }
    return "err unknown command " + command;
}

} // namespace

int main()
{
    // Nothing is served without a context: one error line, exit status 1.
    if (!makeContext()) {
        answer("err no GL context");
        return 1;
    }
    answer("ok ready");
    std::string line;
    // One answer per line until "quit" or end of input; both lead to the same cleanup.
    while (std::getline(std::cin, line)) {
        if (line == "quit") {
            answer("ok bye");
            break;
        }
        answer(run(line));
    }
    // Instances left by the test go the way a host closing would take them.
    for (FFInstanceID id : host.instances) {
        // Entries nulled by "deinstantiate" are skipped, and nothing is called after "unload".
        if (id && host.plugMain)
            host.plugMain(FF_DEINSTANTIATEGL, ffUInt(0), id);
    }
    if (host.plugMain)
        host.plugMain(FF_DEINITIALISE, ffUInt(0), nullptr);
    // _Exit below does not flush stdio buffers, so pending output is flushed here.
    std::fflush(stdout);
    // The plug-in's thread runs to the end of the process, as in a host.
    std::_Exit(0);
}
