#pragma once

#include "primitives/mapprimitive.h"
#include "project.h"
#include "utils/workcontext.h"

#include <memory>

namespace orbeltest {

// The base primitive with a record writer that writes nothing, for tests of
// what all primitives share.
class TestPrimitive : public MapPrimitive
{
public:
    using MapPrimitive::MapPrimitive;
    TestPrimitive(const TestPrimitive &other) = default;
    void save(QDataStream &) override {}
};

// A work context with a document, in which primitives made through it are
// kept by id (as the document keeps them) and deleted with the fixture.
class PrimitiveFixture
{
public:
    PrimitiveFixture()
        : context(std::make_unique<WorkContext>())
        , project(std::make_unique<Project>(context.get(), QString()))
    {
        context->project = project.get();
    }

    ~PrimitiveFixture()
    {
        qDeleteAll(project->primitives);
        project->primitives.clear();
    }

    // A new primitive, registered in the document.
    TestPrimitive *add(int corners = 4)
    {
        return adopt(new TestPrimitive(context.get(), corners));
    }

    TestPrimitive *adopt(TestPrimitive *primitive)
    {
        project->primitives.insert(primitive->id(), primitive);
        return primitive;
    }

    std::unique_ptr<WorkContext> context;
    std::unique_ptr<Project> project;
};

} // namespace orbeltest
