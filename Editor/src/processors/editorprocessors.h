#pragma once

// Registers one prototype of each geometry processor of the editor, in the
// order the chains expect; before any chain asks for one. Once per process.
void registerEditorProcessors();
