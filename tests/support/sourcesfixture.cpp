/*
 * Wires a work context, its project and a sources factory together. The factory's clock and
 * history position are lambdas that read the fixture's fields, so a test moves time or undo state
 * just by assigning them.
 */
#include "sourcesfixture.h"

#include "processors/parameter.h"

#include <QDataStream>

namespace orbeltest {

SourcesFixture::SourcesFixture(const QString &instanceName)
    : project(&context, instanceName)
{
    context.project = &project;
    factory = std::make_unique<SourcesFactory>(&context, nullptr);
    context.sources = factory.get();
    // The lambdas capture this and read the fields at each call, so later assignments take effect.
    factory->setClock([this] { return clockMs; });
    factory->setHistoryPosition([this] { return historyPosition; });
}

SourcesFixture::~SourcesFixture()
{
    // The factory is destroyed before context.sources is cleared and before the project and
    // context members go.
    factory.reset();
    context.sources = nullptr;
}

Parameter *parameterNamed(AreaSource *source, const QString &name)
{
    for (Parameter *p : source->parameters()) {
        if (p->name() == name)
            return p;
    }
    return nullptr;
}

QByteArray savedSection(SourcesFactory &factory)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is fixed, so the saved bytes do not depend on the Qt version the tests
    // run with.
    out.setVersion(QDataStream::Qt_5_3);
    factory.save(out);
    return bytes;
}

} // namespace orbeltest
