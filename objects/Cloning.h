// Copying objects at three depths, bringing external parts of a structure into the heap, and classes:
// the class of any value, the subclass test over dotted names and the inheritance frame, the instance
// test and the setting of a class.
#pragma once

#include "objects/Ref.h"

class RefVar;

// One level: `gHeap`'s `Clone` (integers, immediates and symbols answer themselves; a frame's copy
// shares its map, which becomes shared).
Ref Clone(const RefVar& object);

// A frame's values and its map's tags, in slot order, when the map is of one piece (no supermap) and
// names each slot; false otherwise. Reads only: valid until something allocates.
struct SFrameSlots {
  const Ref* tags = nullptr;
  const Ref* values = nullptr;
  long count = 0;
};
bool OnePieceFrameSlots(Ref frame, SFrameSlots* slots);

// Whether frame holds every slot of the frame original, under the same tag objects and in the same
// order, each with the same value (the same object), others between or beside them allowed: what a
// `Clone` of original held when made and has kept. Both frames must have maps of one piece that name
// each slot (false otherwise). Reads only.
bool HoldsSlotsInOrder(Ref frame, Ref original);
// Whether frame has every slot of the frame part, under the same tag object and with the same value,
// in any order; both must have maps of one piece (false otherwise). Reads only.
bool HoldsSlotsOf(Ref frame, Ref part);
// Whether a map's own tags are sorted and cannot change: a read-only map that says it is sorted (the
// ROM's; a map that can change may hold a tail out of order).
bool IsFixedSortedMap(const ObjHeader* map);
// Where the sorted tags [0, count) begin to have a stored hash not below hash.
long FirstTagNotBelow(const Ref* tags, long count, uint32_t hash);
// The object and every object reachable through its slots, each copied once (shared structure and
// cycles are kept). Binaries are copied one level; class and map words are shared.
Ref DeepClone(const RefVar& object);
// The object and everything reachable through its class or map word and its slots: maps, classes and
// objects of the ROM are copied too. Symbols outside the heap and the ROM become interned symbols.
Ref TotalClone(const RefVar& object);
// The object with every part reachable from it that lives outside the heap and the ROM replaced by an
// internal copy; writable internal objects are changed in place, read-only ones are left alone.
Ref EnsureInternal(const RefVar& object);

// The class of a value: `int`, `char`, `boolean`, `weird_immediate`, `symbol`, a binary's or array's
// class word (`_weakarray` for weak arrays), a frame's `class` slot along `_proto` (`frame` when absent
// or NIL; `_function` for code blocks and `_function.native` for native functions).
Ref ClassOf(const RefVar& object);
// 1 when sub is super or a subclass of it: a dotted name counts by prefix (a.b.c is a subclass of a
// and of a.b); a name without a dot follows the inheritance frame. Never allocates or throws.
int IsSubclassRef(Ref sub, Ref super);
// False for a value without a class, else whether its class is a subclass of cls.
bool IsInstance(const RefVar& object, const RefVar& cls);
// Sets a binary's or array's class word, or a frame's `class` slot, and marks the object dirty.
// Read-only objects: the bad-value exception -48214.
void SetClass(const RefVar& object, const RefVar& cls);

// The frame from class symbols (without a dot) to their superclass symbols; a collector root. Scripts
// see it as the global `classes` and may change it.
extern Ref gInheritanceFrame;
// Makes `gInheritanceFrame` empty and registers it as a root.
void InitClasses();
