// Where the ROM's imported objects lie, as the interpreter asks it: the lookup caches share entries
// for the read-only part of prototype chains. The object-file importer owns the real area; until it
// exists this small layer keeps the bounds that an importer (or a test) sets.
#pragma once

#include <cstdint>

#include "objects/Ref.h"

// True when the reference's value lies in the ROM's object area.
bool InROMObjectArea(Ref r);

// Sets the bounds of the ROM's object area ([start, end); both 0 when no ROM objects are loaded).
void SetROMObjectAreaBounds(uintptr_t start, uintptr_t end);
