#pragma once

// Registers the compiled-in resources of the editor's library (images, GLSL
// programs, the application font, the pattern label font and the help page).
// The resources live in a static library, so nothing registers them by
// itself: the program and every test that shows widgets, loads programs or
// paints patterns call this once after the application object exists.
// Repeated calls are harmless.
void initOrbelResources();
