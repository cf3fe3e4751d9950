// A stand-in for the DE USB DMX vendor library: the four entry points the
// driver calls (and the six it only looks up), over a serial list the test
// sets, recording every call.
#include <cstring>
#include <string>

namespace {

// Holds the serial list that the test sets. Both interface queries copy out all 512 bytes, so a
// caller's buffer must hold at least 512.
char serials[512];
// Each recorded call is appended as text ending in ';'. Resetting the serial list clears it.
std::string calls;
unsigned char *lastOutput = nullptr;

std::string serialText(const char *serial)
{
    // Reads exactly 16 bytes, even past a NUL, so each serial is taken as 16 characters.
    return std::string(serial, 16);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void FakeUsbDmxSetSerials(const char *list, int length)
{
    // Filling with '0' first means bytes past the given length read as '0' characters, not as an
    // earlier list. A length over 512 is cut to 512.
    std::memset(serials, '0', sizeof serials);
    std::memcpy(serials, list, size_t(length < 512 ? length : 512));
    calls.clear();
    lastOutput = nullptr;
}

__attribute__((visibility("default"))) const char *FakeUsbDmxCalls()
{
    return calls.c_str();
}

__attribute__((visibility("default"))) unsigned char *FakeUsbDmxOutput()
{
    return lastOutput;
}

__attribute__((visibility("default"))) int GetAllConnectedInterfaces(char *list)
{
    std::memcpy(list, serials, sizeof serials);
    return 1;
}

__attribute__((visibility("default"))) int GetAllOpenedInterfaces(char *list)
{
    std::memcpy(list, serials, sizeof serials);
    return 1;
}

__attribute__((visibility("default"))) int SetInterfaceMode(char *serial, unsigned char mode)
{
    // For mode 3 on serial S this records "mode S 3;".
    calls += "mode " + serialText(serial) + " " + std::to_string(mode) + ";";
    return 1;
}

__attribute__((visibility("default"))) int OpenLink(char *serial, unsigned char *output, unsigned char *)
{
    calls += "open " + serialText(serial) + ";";
    // Keeps the driver's output buffer so the test can read it back through FakeUsbDmxOutput. It
    // stays null until the first open, and a reset sets it back to null.
    lastOutput = output;
    return 1;
}

#ifndef FAKE_WITHOUT_CLOSELINK
__attribute__((visibility("default"))) int CloseLink(char *serial)
{
    calls += "close " + serialText(serial) + ";";
    return 1;
}
#endif

__attribute__((visibility("default"))) int CloseAllLinks()
{
    return 1;
}

__attribute__((visibility("default"))) int RegisterInterfaceChangeNotification(void *)
{
    return 1;
}

__attribute__((visibility("default"))) int UnregisterInterfaceChangeNotification()
{
    return 1;
}

__attribute__((visibility("default"))) int RegisterInputChangeNotification(void *)
{
    return 1;
}

__attribute__((visibility("default"))) int UnregisterInputChangeNotification()
{
    return 1;
}
}
