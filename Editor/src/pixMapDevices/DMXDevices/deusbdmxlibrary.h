#pragma once

#include <QLibrary>
#include <QStringList>

#include <memory>

// The vendor library of the DE USB DMX interfaces, loaded by name from the
// application's folder or the system's library folders only (never the
// working folder), once per process. Absent library or entry points: no
// interface is ever reported.
class DEUSBDMXLibrary
{
public:
    using GetAllConnectedInterfacesFn = int (*)(char *serials);
    using GetAllOpenedInterfacesFn = int (*)(char *serials);
    using SetInterfaceModeFn = int (*)(char *serial, unsigned char mode);
    using OpenLinkFn = int (*)(char *serial, unsigned char *output, unsigned char *input);
    using CloseLinkFn = int (*)(char *serial);
    using CloseAllLinksFn = int (*)();
    using NotificationFn = int (*)(void *callback);
    using UnregisterFn = int (*)();

    static constexpr const char *FileName = "libusbdmx.so";

    static DEUSBDMXLibrary *instance();

    // Loads the library on the first call; later calls do nothing.
    void load();
    // True when the library and the four entry points in use are there.
    bool isUsable() const;

    // Where the library is looked for, in order (the application's folder,
    // then the system's library folders). Tests point it elsewhere; a
    // change takes effect at the next load after unload().
    static void setSearchFolders(const QStringList &folders);
    static QStringList searchFolders();
    void unload();

    GetAllConnectedInterfacesFn getAllConnectedInterfaces = nullptr;
    GetAllOpenedInterfacesFn getAllOpenedInterfaces = nullptr;
    SetInterfaceModeFn setInterfaceMode = nullptr;
    OpenLinkFn openLink = nullptr;
    CloseLinkFn closeLink = nullptr;
    CloseAllLinksFn closeAllLinks = nullptr;
    NotificationFn registerInterfaceChangeNotification = nullptr;
    UnregisterFn unregisterInterfaceChangeNotification = nullptr;
    NotificationFn registerInputChangeNotification = nullptr;
    UnregisterFn unregisterInputChangeNotification = nullptr;

private:
    DEUSBDMXLibrary() = default;

    std::unique_ptr<QLibrary> m_library;
    bool m_tried = false;
};
