#pragma once

// Enters every source type of the editor into the factory's type table.
// A new kind of source adds its line in sourcetypes.cpp; the factory itself
// does not change. Repeated calls do nothing more.
void registerStandardSourceTypes();
