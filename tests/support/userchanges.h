#pragma once

#include <QString>

class PixelMappingForm;
struct PixelMappingElement;

namespace orbeltest {

struct EditorWindow;

// Changes a user makes in a started editor window, each through the
// editor's own widgets (mouse and key events), for tests that follow them
// into the history, the autosave file and a restart.

// The pixel-mapping window, shown as its entry in the Destination menu shows
// it; null when it cannot be found.
PixelMappingForm *showPixelMapping(EditorWindow &editor);

// DMX on (the window's DMX button) and one Art-Net device added (the DMX
// panel's "+ArtNet" button): a device with its one default fixture.
bool addArtNetDevice(EditorWindow &editor);

// A matrix sensor added (its menu command), and its first column bound to the
// first DMX fixture: the fixture clicked in the DMX panel, then a drag over
// the sensor's cells in the pixel-mapping window. Adds the device first
// when there is none.
bool bindSensorPixels(EditorWindow &editor);

// The element chosen in its controller's panel (as its button chooses it),
// then dragged down the sensor's matrix from the top of the column on: its
// LEDs run down the columns, one column after the other. Whether the sensor
// then binds the element with all of its LEDs.
bool bindDownColumn(PixelMappingForm *form, const PixelMappingElement &element, int sensorId, int column);

// F4 gives the selected slices a colour source; its Brightness is then typed
// into its slider in the media manager (double click, the value, Return).
bool typeColourBrightness(EditorWindow &editor, const QString &value);

} // namespace orbeltest
