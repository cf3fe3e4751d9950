#include "sources/sourcetypes.h"

#include "sources/colorgensource.h"
#include "sources/imagesource.h"
#include "sources/moviesource.h"
#include "sources/sourcesfactory.h"

void registerStandardSourceTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    SourcesFactory::registerType(AreaSource::COLOR_GEN,
                                 [](WorkContext *context, const QString &path, const QString &, const QVariant &) {
                                     return new ColorGenSource(context, path);
                                 });
    SourcesFactory::registerType(AreaSource::IMAGE,
                                 [](WorkContext *context, const QString &path, const QString &, const QVariant &) {
                                     return new ImageSource(context, path);
                                 });
    SourcesFactory::registerType(AreaSource::MOVIE,
                                 [](WorkContext *context, const QString &path, const QString &, const QVariant &) {
                                     return new MovieSource2(context, path);
                                 });
}
