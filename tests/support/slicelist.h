#pragma once

namespace orbeltest {

struct EditorWindow;

// The primitive's row in the window's slice list clicked with the real
// mouse; true once the project has made it the current primitive. A click
// on the row of the primitive that is current already changes nothing, the
// canvas's selection included.
bool clickSliceListRow(EditorWindow &editor, int id, int timeoutMs = 30000);

} // namespace orbeltest
