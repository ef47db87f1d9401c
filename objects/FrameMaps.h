// Frame maps and slot access. A frame's slot names live in a chain of maps (arrays whose class word is
// the map flags, slot 0 the supermap, then the map's own tags); a slot's offset is the number of tags
// before it, root map first. A direct-mapped cache answers (map, tag) lookups between collections.
#pragma once

#include <cstdint>

#include "objects/Ref.h"

class RefVar;

// Map flags: an integer in the map's class word.
constexpr long kMapSorted = 1;
constexpr long kMapShared = 2;
constexpr long kMapProto = 4;  // the map or a supermap holds the tag `_proto`

// The number of tags in the whole chain.
long ComputeMapSize(const RefVar& map);
// The tag's offset in frames of this map, or -1; a tag that is not a symbol throws -48410.
long FindOffset(Ref map, Ref tag);
// The uncached search: holder receives the map that holds the tag (NIL when none, and then the
// answer is the chain's tag count).
long FindOffset1(Ref map, Ref tag, Ref* holder);
// Invalidates the whole map offset cache (each collection, and whenever offsets change in place).
void FindOffsetCacheClear();

// Slot access. `GetFrameSlotRef` and `FrameHasSlotRef` never allocate unless the frame is a fault
// block that must be read in.
Ref GetFrameSlotRef(Ref frame, Ref tag);
int FrameHasSlotRef(Ref frame, Ref tag);
void SetFrameSlot(const RefVar& frame, const RefVar& tag, const RefVar& value);
// Adds the tag (which the frame lacks) as a new last slot; answers its offset.
long AddSlot(const RefVar& frame, const RefVar& tag);
