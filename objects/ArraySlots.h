// Slots by position: an array's elements and a frame's values in slot order. Every function here checks
// its arguments before it changes anything.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The value at index i of an array or frame. A value that is no object throws the bad-value exception
// -48200; a binary the bad-type exception -48401; an index outside 0 <= i < length the out-of-bounds
// exception (-48205, with the object and the index). Never allocates unless it throws.
Ref GetArraySlotRef(Ref object, long index);
// Stores the value at index i and marks the object dirty. Failures are checked in this order: not
// slotted (-48401), index out of range (-48205), read-only (-48214).
void SetArraySlotRef(Ref object, long index, Ref value);
// Appends the value to an array. Not an array (fault blocks and frames included): -48401; read-only or
// outside the heap: -48214.
void AddArraySlot(const RefVar& array, const RefVar& value);
// Removes the slot at index i (which the caller has checked): the later slots move down one place, the
// object shrinks by one slot, is marked dirty and the length cache is emptied. For a frame the caller
// changes the map to match.
void ShrinkArray(const RefVar& object, long index);
