#include "sourcesfixture.h"

namespace orbeltest {

SourcesFixture::SourcesFixture(const QString &instanceName)
    : project(&context, instanceName)
{
    context.project = &project;
    factory = std::make_unique<SourcesFactory>(&context, nullptr);
    context.sources = factory.get();
    factory->setClock([this] { return clockMs; });
    factory->setHistoryPosition([this] { return historyPosition; });
}

SourcesFixture::~SourcesFixture()
{
    factory.reset();
    context.sources = nullptr;
}

} // namespace orbeltest
