#pragma once

#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <memory>

namespace orbeltest {

// A work context with its project and an installed sources factory, wired
// as the main window wires them; the factory goes first on destruction.
// The factory's clock and undo position are the fixture's, set by the test.
class SourcesFixture
{
public:
    explicit SourcesFixture(const QString &instanceName = QString());
    ~SourcesFixture();

    WorkContext context;
    Project project;
    std::unique_ptr<SourcesFactory> factory;
    qint64 clockMs = 0;
    int historyPosition = 0;
};

} // namespace orbeltest
