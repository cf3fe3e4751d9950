#pragma once

#include <QString>

class MapPrimitive;
class Processor;

// The processor of that type id in the primitive's chain; when the chain has
// none, a clone of the registered prototype is entered, bound to the
// primitive. Null only when no prototype of that id is registered.
Processor *chainProcessor(MapPrimitive *primitive, const QString &typeId);
