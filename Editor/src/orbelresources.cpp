#include "orbelresources.h"

#include "adjustingpattern.h"

#include <QDebug>
#include <QFontDatabase>
#include <QString>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initRenderResource()
{
    Q_INIT_RESOURCE(render);
}

void initOrbelResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initRenderResource();
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(adjustingPatternFontFile)) < 0)
        qWarning() << "The pattern label font could not be loaded.";
}
