#pragma once

#include <QList>

class BaseTool;

// The id of the tool the editor returns to (ToolsController::selectDefaultTool).
inline constexpr char DefaultToolId[] = "SELECT";

// Every editing tool, new, in the order of the tools panel.
QList<BaseTool *> createEditingTools();
