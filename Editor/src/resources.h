#pragma once

// Registers the compiled-in resources of the editor's library (images and the
// application font). The resources live in a static library, so nothing
// registers them by itself: the program and every test that shows widgets
// call this once after the application object exists. Repeated calls are
// harmless.
void initOrbelResources();
