#include "orbelresources.h"

#include "adjustingpattern.h"

#include <QDebug>
#include <QFontDatabase>
#include <QString>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initLibraryResources()
{
    Q_INIT_RESOURCE(gui);
    Q_INIT_RESOURCE(render);
    Q_INIT_RESOURCE(help);
}

void initOrbelResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initLibraryResources();
    // The shipped free font: families the theme names that this system lacks
    // fall back to it (or another installed font) through fontconfig.
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/res/DejaVuSans.ttf")) < 0)
        qWarning() << "The application font could not be loaded.";
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(adjustingPatternFontFile)) < 0)
        qWarning() << "The pattern label font could not be loaded.";
}
