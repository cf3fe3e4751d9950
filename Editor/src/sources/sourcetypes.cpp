/*
 * Fills the factory's type table with one creator per standard source type. Every creator ignores
 * the suffix and data arguments and builds its source from the whole key. Only sketch keys are
 * split, by createQmlSource, which looks for an id after the path. A static flag makes later calls
 * return at once.
 */
#include "sources/sourcetypes.h"

#include "sources/agentbindsource.h"
#include "sources/colorgensource.h"
#include "sources/imagesource.h"
#include "sources/moviesource.h"
#include "sources/qmleditorsource.h"
#include "sources/sourcesfactory.h"
#include "sources/spoutsource.h"

#include <QUuid>

namespace {

// A sketch key is the file path, "#" and the source's own id. The path may
// hold "#" itself, so the split is at the last one, and only before an id.
AreaSource *createQmlSource(WorkContext *context, const QString &key)
{
    // The split needs a "#" past the first character and a tail that QUuid parses as an id.
    // "/x#1/s.qml#<uuid>" splits at the last "#", while "/x#1/s.qml" stays whole with an empty id,
    // because "1/s.qml" is no id.
    const int hash = key.lastIndexOf(QLatin1Char('#'));
    if (hash > 0 && !QUuid(key.mid(hash + 1)).isNull())
        return new QMLEditorSource(context, key.left(hash), key.mid(hash + 1));
    return new QMLEditorSource(context, key, QString());
}

} // namespace

void registerStandardSourceTypes()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before any type is entered, so a repeated call returns without registering anything
    // twice.
    registered = true;

    SourcesFactory::registerType(AreaSource::AGENT_BIND,
                                 [](WorkContext *context, const QString &key, const QString &, const QVariant &) {
                                     return new AgentBindSource(context, key);
                                 });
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
    SourcesFactory::registerType(AreaSource::QML_EDITOR,
                                 [](WorkContext *context, const QString &key, const QString &, const QVariant &) {
                                     return createQmlSource(context, key);
                                 });
    SourcesFactory::registerType(AreaSource::SPOUT,
                                 [](WorkContext *context, const QString &path, const QString &, const QVariant &) {
                                     return new SpoutSource(context, path);
                                 });
}
