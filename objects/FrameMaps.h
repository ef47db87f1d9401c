// Frame maps and slot access. A frame's slot names live in a chain of maps: arrays whose class word is
// the map flags, slot 0 the supermap (NIL at the root), then the map's own tags. A slot's offset is
// the number of tags before it, root map first. Shared and read-only maps never change: a frame that
// grows past one gets an extension map on top of it, and a frame that loses one of its tags gets a
// private copy. A direct-mapped cache answers (map, tag) lookups until the generation moves on.
#pragma once

#include <cstdint>

#include "objects/Ref.h"

class RefVar;

// Map flags: an integer in the map's class word.
constexpr long kMapSorted = 1;  // the own tags are in `SymbolCompare` order
constexpr long kMapShared = 2;  // more than one frame uses the map: never changed in place
constexpr long kMapProto = 4;   // the map or a supermap holds the tag `_proto`

// A map that reaches this many own tags is sorted.
constexpr long kMapSortThreshold = 21;

// One tag of a frame and its offset.
struct SortedMapTag {
  Ref tag;
  long index;
};

// The map offset cache: 1024 entries of (map, tag) to offset (-1 for absent), each valid while its
// generation is the current one; the last-hit pointer designates the entry that answered or was
// written last. An entry is 24 bytes, so that the table spans 6 pages (a start touches them all):
// a slot's offset in a frame fits 32 bits, since a frame of 2^31 slots would be 16 GB.
struct FindOffsetCacheEntry {
  Ref map;
  Ref tag;
  int32_t offset;
  uint32_t generation;
};
static_assert(sizeof(FindOffsetCacheEntry) == 24);
constexpr long kFindOffsetCacheSize = 1024;
extern FindOffsetCacheEntry gFindOffsetCache[kFindOffsetCacheSize];
extern uint32_t gFindOffsetCacheGeneration;
extern FindOffsetCacheEntry* gFindOffsetCacheLastHit;

// Maps.
// The tag's offset in frames of this map, or -1; a tag that is not a symbol throws the bad-type
// exception -48410 with it. A magic pointer that names a symbol is taken as that symbol.
long FindOffset(Ref map, Ref tag);
// The uncached search: *holder receives the map of the chain that holds the tag (then the answer is
// its offset), or NIL (then the answer is the chain's tag count).
long FindOffset1(Ref map, Ref tag, Ref* holder);
// Invalidates the whole cache: each collection, and whenever offsets change in place.
void FindOffsetCacheClear();
// Binary search of the map's first count own tags: the tag's position among them, or -1.
long SearchSortedMap(Ref map, long count, Ref tag);
// The number of tags in the whole chain (0 for NIL).
long ComputeMapSize(const RefVar& map);
// The tag at an offset of the chain, or NIL when the chain is shorter; *before (when given) receives
// -1 when the tag was found, else the chain's tag count.
Ref GetTag(const RefVar& map, long index, long* before = nullptr);
// One entry per tag of the chain, in slot order (index = offset); answers the count. The caller
// provides `ComputeMapSize` entries.
long GetMapTags(Ref map, SortedMapTag* out);
// `GetMapTags` of the frame's map, then sorted by `SymbolCompare` when sort is not 0.
long GetFrameMapTags(Ref frame, SortedMapTag* out, unsigned char sort);
// Sorts tags that `GetMapTags` gave by `SymbolCompare`, stably.
void SortMapTags(SortedMapTag* out, long count);
// A new array of class `array` holding the frame's tags in slot order.
Ref CollectFrameTags(const RefVar& frame);
// A new shared map over supermap (or NIL) whose own tags are the elements of the array tags, in order.
Ref AllocateMapWithTags(const RefVar& supermap, const RefVar& tags);
// The frame's map, marked shared unless it is read-only or shared already.
Ref SharedFrameMap(const RefVar& frame);
// A new map with room for count own tags (all NIL) over map (NIL when its chain holds no tags), with
// map's flag 4 alone.
Ref ExtendSharedMap(const RefVar& map, long count);
// Sorts the own tags of the frame's private map in place, moving the frame's values with them, and
// answers the new position of the tag that was at own position i.
long ConvertToSortedMap(const RefVar& frame, long i);

// A large sorted map that a frame is growing keeps its newest tags in an unsorted tail (FrameMaps.cpp
// says how); these merge it into order. Anything that reads a map's tags in order or copies a frame
// or a map other than through the functions here settles the tail of that object first.
void SettleFrameMapTail();
void SettleFrameMapTailOf(Ref frameOrMap);
// Drops the tail of a frame of a heap that is going away, without touching its objects.
class TObjectHeap;
void ForgetFrameMapTailIn(const TObjectHeap* heap);

// Slot access. The getters never allocate unless the frame is a fault block that must be read in.
// The global functions frame answers through `GlobalFunctionLookup`. Not a frame: -48200 for a value
// that is no object, the bad-type exception -48400 for another object; a tag that is not a symbol:
// -48410.
Ref GetFrameSlotRef(Ref frame, Ref tag);
// 1 when the frame has the slot (even holding NIL), else 0.
int FrameHasSlotRef(Ref frame, Ref tag);
// Adds or replaces. A read-only frame: the bad-value exception -48214.
void SetFrameSlot(const RefVar& frame, const RefVar& tag, const RefVar& value);
// `SetFrameSlot` of every tag of the array tags with the value at the same index of the array values
// (as long as tags), in one step: the frame and its map grow once, not once a slot.
void SetFrameSlots(const RefVar& frame, const RefVar& tags, const RefVar& values);
// Whether `SetFrameSlots` of total distinct symbols, none `_proto` or `_parent`, leaves frame with every
// slot where its map's order puts it (a private sorted map of the frame's own), whatever order the batch
// names them in: then a batch given in map order is set as given, without sorting.
bool SetsSlotsInMapOrder(const RefVar& frame, long total);
// What `SetFrameSlots` does to a frame that holds slots before setting any: one that shares a large
// sorted map (tags added over it merged in) takes a private sorted copy of its tags. Setting slots
// that the frame holds already, to the values they hold, comes to this alone.
void PrepareFrameForSlots(const RefVar& frame);
// The value or NIL, *found 1 or 0; the caller guarantees a frame.
Ref UnsafeGetFrameSlot(Ref frame, Ref tag, int* found);
// The tag's offset in the frame, or -1.
long FrameSlotPosition(Ref frame, Ref tag);
// The global function of that name: the global functions frame's own slot, else the ROM's built-in
// function, else NIL.
Ref GlobalFunctionLookup(Ref symbol);
// As `GlobalFunctionLookup` for a symbol; NIL for any other value.
Ref GlobalFunctionOrNil(Ref value);
// Adds the tag, which the frame lacks, and answers its offset; the slot there is the caller's to
// fill. On failure (no room) the frame is left as it was.
long AddSlot(const RefVar& frame, const RefVar& tag);
// `AddSlot` of the first tag and then of the second, which must differ, the frame lacking both:
// *first and *second receive their offsets afterwards. A frame over a shared map, or over a private
// unsorted map that stays below `kMapSortThreshold`, grows once and its map once, and on failure is
// left as it was; any other frame takes the two calls.
void AddSlots(const RefVar& frame, const RefVar& firstTag, const RefVar& secondTag, long* first,
              long* second);
// `SetFrameSlot` of the first tag and value and then of the second, the frame and its map growing
// once when both tags are new (and neither is `_proto` nor `_parent`).
void SetFrameSlotPair(const RefVar& frame, const RefVar& firstTag, const RefVar& firstValue,
                      const RefVar& secondTag, const RefVar& secondValue);
// Removes the slot; an absent tag is no error.
void RemoveSlot(const RefVar& frame, const RefVar& tag);
