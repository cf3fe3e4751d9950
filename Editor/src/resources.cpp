#include "resources.h"

#include <QDebug>
#include <QFontDatabase>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initGuiResource()
{
    Q_INIT_RESOURCE(gui);
}

void initOrbelResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initGuiResource();
    // The shipped free font: families the theme names that this system lacks
    // fall back to it (or another installed font) through fontconfig.
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/res/DejaVuSans.ttf")) < 0)
        qWarning() << "The application font could not be loaded.";
}
