#pragma once

#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QByteArray>

#include <memory>

class Parameter;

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

// The source's parameter of that name; null when it has none.
Parameter *parameterNamed(AreaSource *source, const QString &name);

// The factory's sources section, as a project body would carry it.
QByteArray savedSection(SourcesFactory &factory);

} // namespace orbeltest
