/*
 * Loads the vendor DMX library into a process-wide singleton and exposes its entry points as
 * function pointers. load() walks searchFolders() in order and takes the first absolute folder
 * that holds FileName and loads. It then resolves each entry point by name. isUsable() checks only
 * the library and the four entry points the device calls. unload() clears the pointers and the
 * tried flag, so the next load() searches again; that is how a changed folder list takes effect.
 */
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// A function-local static is built on first use, so setSearchFolders works no matter when static
// initialisation runs.
QStringList &configuredFolders()
{
    static QStringList folders;
    return folders;
}

template<typename T>
T entry(QLibrary *library, const char *name)
{
    // resolve gives null for a missing symbol and the cast keeps it null, so isUsable sees the
    // entry point as absent.
    return reinterpret_cast<T>(library->resolve(name));
}

} // namespace

DEUSBDMXLibrary *DEUSBDMXLibrary::instance()
{
    // A function-local static is built once and only on the first call.
    static DEUSBDMXLibrary library;
    return &library;
}

void DEUSBDMXLibrary::setSearchFolders(const QStringList &folders)
{
    configuredFolders() = folders;
}

QStringList DEUSBDMXLibrary::searchFolders()
{
    // An empty configured list falls back to the defaults, so setting an empty list restores them.
    if (!configuredFolders().isEmpty())
        return configuredFolders();
    // Absolute folders only: a bare name would let the loader's own search
    // reach folders we do not choose.
    return {QCoreApplication::applicationDirPath(),
            QStringLiteral("/usr/local/lib"),
            QStringLiteral("/usr/lib/x86_64-linux-gnu"),
            QStringLiteral("/usr/lib"),
            QStringLiteral("/lib/x86_64-linux-gnu"),
            QStringLiteral("/lib")};
}

void DEUSBDMXLibrary::load()
{
    if (m_tried)
        return;
    // The flag is set before the search, so a failed search is not repeated until unload().
    m_tried = true;
    for (const QString &folder : searchFolders()) {
        // Relative entries in a configured list are skipped as well.
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString path = QDir(folder).filePath(QLatin1String(FileName));
        if (!QFileInfo(path).isFile())
            continue;
        auto library = std::make_unique<QLibrary>(path);
        // A file that exists but fails to load is logged and the search moves on to the next
        // folder.
        if (!library->load()) {
            qDebug() << "DE USB DMX library could not be loaded:" << library->errorString();
            continue;
        }
        m_library = std::move(library);
        break;
    }
    // With no library every pointer stays null and isUsable() is false.
    if (!m_library)
        return;
    QLibrary *l = m_library.get();
    getAllConnectedInterfaces = entry<GetAllConnectedInterfacesFn>(l, "GetAllConnectedInterfaces");
    getAllOpenedInterfaces = entry<GetAllOpenedInterfacesFn>(l, "GetAllOpenedInterfaces");
    setInterfaceMode = entry<SetInterfaceModeFn>(l, "SetInterfaceMode");
    openLink = entry<OpenLinkFn>(l, "OpenLink");
    closeLink = entry<CloseLinkFn>(l, "CloseLink");
    closeAllLinks = entry<CloseAllLinksFn>(l, "CloseAllLinks");
    registerInterfaceChangeNotification = entry<NotificationFn>(l, "RegisterInterfaceChangeNotification");
    unregisterInterfaceChangeNotification = entry<UnregisterFn>(l, "UnregisterInterfaceChangeNotification");
    registerInputChangeNotification = entry<NotificationFn>(l, "RegisterInputChangeNotification");
    unregisterInputChangeNotification = entry<UnregisterFn>(l, "UnregisterInputChangeNotification");
    // Only a missing required entry point logs here; the optional ones may stay null.
    if (!isUsable())
        qDebug() << "DE USB DMX library" << l->fileName() << "lacks an entry point";
}

bool DEUSBDMXLibrary::isUsable() const
{
    return m_library && getAllConnectedInterfaces && setInterfaceMode && openLink && closeLink;
}

void DEUSBDMXLibrary::unload()
{
    // The pointers are cleared before the library is unloaded, so none of them points into code
    // that has been unmapped.
    getAllConnectedInterfaces = nullptr;
    getAllOpenedInterfaces = nullptr;
    setInterfaceMode = nullptr;
    openLink = nullptr;
    closeLink = nullptr;
    closeAllLinks = nullptr;
    registerInterfaceChangeNotification = nullptr;
    unregisterInterfaceChangeNotification = nullptr;
    registerInputChangeNotification = nullptr;
    unregisterInputChangeNotification = nullptr;
    if (m_library)
        m_library->unload();
    m_library.reset();
    m_tried = false;
}
