#pragma once

#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <memory>

// A work context with its document and sources factory, wired as the main
// window wires them. Derived scenes release their slices before this goes:
// the document's primitives are cleared before the factory.
struct EditorScene
{
    EditorScene()
        : project(&context, QString())
    {
        context.project = &project;
        factory = std::make_unique<SourcesFactory>(&context, nullptr);
        context.sources = factory.get();
    }

    ~EditorScene()
    {
        project.clear();
        factory.reset();
        context.sources = nullptr;
    }

    WorkContext context;
    Project project;
    std::unique_ptr<SourcesFactory> factory;
};
