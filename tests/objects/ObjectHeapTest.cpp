// The object heap: its layout at birth, the next-fit search with merging, allocation limits, resizing
// and replacing with forwarding objects, cloning, lengths and the exhausted heap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "objects/CodeGeneration.h"
#include "objects/IndirectBinaries.h"
#include "tests/objects/ObjectTestSupport.h"

namespace object_heap_test {
namespace {

int gCollections = 0;
void CountCollection(void*) {
  ++gCollections;
}

}  // namespace

using ObjectHeapLayoutTest = ObjectHeapTest;

TEST_F(ObjectHeapLayoutTest, AFreshHeapIsOneFreeBlockAndTheHandleBlock) {
  DestroyHeap();
  gHeap = new TObjectHeap(1048576);
  unsigned long size;
  unsigned char isFree;
  ObjHeader* first = gHeap->BlockStatistics(nullptr, &size, &isFree);
  EXPECT_EQ(first, gHeap->HeapStart());
  EXPECT_EQ(size, 1044464u);
  EXPECT_EQ(isFree, 1);
  ObjHeader* second = gHeap->BlockStatistics(first, &size, &isFree);
  EXPECT_EQ(second, gHeap->HandleBlock());
  EXPECT_EQ(size, 4112u);
  EXPECT_EQ(isFree, 0);
  EXPECT_EQ(second->Flags(), kObjSlotted);
  EXPECT_EQ(gHeap->BlockStatistics(second, &size, &isFree), nullptr);
  EXPECT_EQ(gHeap->HandleCount(), 256);
  EXPECT_EQ(FreeHandles(), 256);
  EXPECT_EQ(gHeap->Rover(), gHeap->HeapStart());
  unsigned long total, largest;
  gHeap->Statistics(&total, &largest);
  EXPECT_EQ(total, 1044464u);
  EXPECT_EQ(largest, 1044464u);
  ExpectSoundHeap();
}

TEST_F(ObjectHeapLayoutTest, AHeapTooSmallForItsHandleBlockIsRefused) {
  DestroyHeap();
  CaughtError caught = CatchError([] { gHeap = new TObjectHeap(4000); });
  EXPECT_EQ(caught.name, exOutOfMemory);
  EXPECT_EQ(caught.error, -10007);
  gHeap = nullptr;
}

TEST_F(ObjectHeapLayoutTest, ObjectSizesAreExactAndBlocksRounded) {
  RefVar array(AllocateArray(NILREF, 3));
  EXPECT_EQ(Object(array)->Size(), 48u);
  EXPECT_EQ(Object(array)->RoundedSize(), 48u);
  EXPECT_EQ(Object(array)->Flags(), kObjSlotted);
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(Object(array)->Slots()[k], NILREF);
  RefVar binary(AllocateBinary(MAKEINT(9), 5));
  EXPECT_EQ(Object(binary)->Size(), 29u);
  EXPECT_EQ(Object(binary)->RoundedSize(), 32u);
  EXPECT_EQ(Object(binary)->objClass, MAKEINT(9));
  EXPECT_EQ(Length(binary), 5);
  RefVar empty(AllocateBinary(NILREF, 0));
  EXPECT_EQ(Object(empty)->Size(), 24u);
  RefVar frame(AllocateFrame());
  EXPECT_EQ(Object(frame)->Size(), 24u);
  EXPECT_EQ(Object(frame)->Flags(), kFrameObject);
  ObjHeader* map = Object(Object(frame)->objClass);
  EXPECT_EQ(map->Size(), 32u);
  EXPECT_EQ(map->objClass, MAKEINT(0));
  EXPECT_EQ(map->Slots()[0], NILREF);
  EXPECT_TRUE(IsFrame(frame) && IsArray(array) && IsBinary(binary));
  EXPECT_FALSE(IsFrame(array) || IsArray(MAKEINT(1)) || IsBinary(NILREF));
  ExpectSoundHeap();
}

TEST_F(ObjectHeapLayoutTest, SizeLimitsAndNegativeSizes) {
  struct Case {
    bool binary;
    long size;
    long error;
  } cases[] = {
      {true, -1, kFramesErrNegativeSize},
      {true, kMaxBinaryLength, kFramesErrSizeTooLarge},
      {false, -5, kFramesErrNegativeSize},
      {false, kMaxSlotCount, kFramesErrSizeTooLarge},
  };
  for (const Case& c : cases) {
    CaughtError caught = CatchError([&] {
      if (c.binary) {
        AllocateBinary(NILREF, c.size);
      } else {
        AllocateArray(NILREF, c.size);
      }
    });
    EXPECT_EQ(caught.name, exFramesWithFrameData);
    EXPECT_EQ(caught.error, c.error);
    EXPECT_EQ(caught.value, MAKEINT(c.size));
  }
  RemakeHeap(17 * 1024 * 1024);
  RefVar largest(AllocateBinary(NILREF, kMaxBinaryLength - 1));
  EXPECT_EQ(Length(largest), 16777191);
}

TEST_F(ObjectHeapLayoutTest, AFitFoundByMergingThreeFreeBlocksNeedsNoCollection) {
  RefVar a(AllocateBinary(NILREF, 40));
  RefVar b(AllocateBinary(NILREF, 40));
  RefVar c(AllocateBinary(NILREF, 40));
  // Fill the rest of the heap so that only the three blocks can serve the request.
  unsigned long total, largest;
  gHeap->Statistics(&total, &largest);
  RefVar filler(AllocateBinary(NILREF, static_cast<long>(largest) - kObjHeaderSize));
  gHeap->Statistics(&total, &largest);
  EXPECT_EQ(total, 0u);
  ObjHeader* first = Object(a);
  gHeap->KillBlock(Object(a));
  gHeap->KillBlock(Object(b));
  gHeap->KillBlock(Object(c));
  a = NILREF;
  b = NILREF;
  c = NILREF;
  gHeap->fRover = reinterpret_cast<uintptr_t>(Object(filler));
  GCRegister(nullptr, CountCollection);
  gCollections = 0;
  RefVar merged(AllocateBinary(NILREF, 3 * 64 - kObjHeaderSize));
  EXPECT_EQ(gCollections, 0);
  EXPECT_EQ(Object(merged), first);
  ExpectSoundHeap();
}

// A binary allocated to be filled takes the bytes its block held (here a dead binary's) and has only
// its alignment padding cleared; its limits are those of any binary.
TEST_F(ObjectHeapLayoutTest, ABinaryToFillKeepsItsBytesAndClearsItsPadding) {
  RefVar symbol(Intern("fill"));
  ObjHeader* place = DeadBinaryAtRover(40, 0xAB);
  RefVar binary(gHeap->AllocateBinaryToFill(symbol, 37));
  ASSERT_EQ(Object(binary), place);
  EXPECT_EQ(Length(binary), 37);
  EXPECT_EQ(Object(binary)->objClass, symbol.Get());
  const auto* bytes = reinterpret_cast<const unsigned char*>(Object(binary)->Data());
  for (long k = 0; k < 37; ++k)
    EXPECT_EQ(bytes[k], 0xAB) << k;
  for (long k = 37; k < 40; ++k)
    EXPECT_EQ(bytes[k], 0) << k;
  struct Case {
    long length;
    long error;
  } cases[] = {{-1, kFramesErrNegativeSize}, {kMaxBinaryLength, kFramesErrSizeTooLarge}};
  for (const Case& c : cases) {
    CaughtError caught = CatchError([&] { gHeap->AllocateBinaryToFill(symbol, c.length); });
    EXPECT_EQ(caught.error, c.error) << c.length;
  }
  ExpectSoundHeap();
}

TEST_F(ObjectHeapLayoutTest, AllocationIsNextFitFromTheRover) {
  RefVar a(AllocateBinary(NILREF, 8));
  RefVar b(AllocateBinary(NILREF, 8));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Object(b)), reinterpret_cast<uintptr_t>(Object(a)) + 32);
  EXPECT_EQ(gHeap->fRover, reinterpret_cast<uintptr_t>(Object(b)) + 32);
  // A hole behind the rover is not reused while the rover's block has room.
  gHeap->KillBlock(Object(a));
  a = NILREF;
  RefVar c(AllocateBinary(NILREF, 8));
  EXPECT_GT(Object(c), Object(b));
}

// What the rover points at decides whether its block is taken without a search: a live object never,
// a free block only when it holds the request whole, else the search goes on (merging free neighbours).
TEST_F(ObjectHeapLayoutTest, TheRoversBlockIsTakenOnlyWhenItIsFreeAndLargeEnough) {
  struct Case {
    const char* name;
    long holeLength;    // the binary whose block becomes the rover's (-1: the rover stays on a live one)
    bool freeAfter;     // the block after the hole is freed too
    long wanted;        // the new binary's length
    bool takesTheHole;  // the new binary starts where the hole is
  } cases[] = {
      {"a live object", -1, false, 8, false},
      {"a free block 8 bytes short", 8, false, 16, false},
      {"a free block of the exact size", 16, false, 16, true},
      {"a larger free block, split", 40, false, 8, true},
      {"a short free block merged with the next", 8, true, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemakeHeap(65536);
    RefVar hole(AllocateBinary(NILREF, c.holeLength < 0 ? 8 : c.holeLength));
    RefVar neighbour(AllocateBinary(NILREF, 8));
    RefVar after(AllocateBinary(NILREF, 8));
    std::memset(Object(neighbour)->Data(), 0x5A, 8);
    ObjHeader* place = Object(hole);
    const uint64_t neighbourHeader = Object(neighbour)->sizeAndFlags;
    if (c.holeLength >= 0) {
      gHeap->KillBlock(place);
      hole = NILREF;
    }
    if (c.freeAfter) {
      gHeap->KillBlock(Object(neighbour));
      neighbour = NILREF;
    }
    gHeap->fRover = reinterpret_cast<uintptr_t>(place);
    RefVar made(AllocateBinary(NILREF, c.wanted));
    EXPECT_EQ(Object(made) == place, c.takesTheHole);
    EXPECT_EQ(Length(made), c.wanted);
    if (c.holeLength < 0) {
      EXPECT_EQ(Object(hole), place);
    }
    if (!c.freeAfter) {
      EXPECT_EQ(Object(neighbour)->sizeAndFlags, neighbourHeader);
      const auto* bytes = reinterpret_cast<const unsigned char*>(Object(neighbour)->Data());
      for (long k = 0; k < 8; ++k)
        EXPECT_EQ(bytes[k], 0x5A) << k;
    }
    ExpectSoundHeap();
  }
}

TEST_F(ObjectHeapLayoutTest, ResizingInPlaceShrinksAndGrowsIntoFreeSpace) {
  RefVar array(AllocateArray(NILREF, 4));
  ObjHeader* place = Object(array);
  gHeap->ResizeObject(array, 3 * 8 + kObjHeaderSize);
  EXPECT_EQ(Object(array), place);
  EXPECT_EQ(Length(array), 3);
  gHeap->ResizeObject(array, 10 * 8 + kObjHeaderSize);  // the free run after it has room
  EXPECT_EQ(Object(array), place);
  for (long k = 3; k < 10; ++k)
    EXPECT_EQ(Object(array)->Slots()[k], NILREF);
  ExpectSoundHeap();
}

// What a heap looks like after an array grew: every block's offset and header word, the rover's
// offset, the growth records, the array's place, slots and length as read through the length cache,
// its dirty flag and whether the code generation moved.
struct GrownHeap {
  std::vector<std::pair<uintptr_t, uint64_t>> blocks;
  uintptr_t rover = 0;
  std::vector<std::tuple<uintptr_t, long, bool>> records;
  uintptr_t place = 0;
  std::vector<Ref> slots;
  long length = 0;
  bool dirty = false;
  bool generationMoved = false;

  bool operator==(const GrownHeap&) const = default;
};

struct GrowthCase {
  const char* name;
  long holeLength;  // the binary freed right after the array (its bytes left as they were)
  long grownTo;     // the array's new slot count (it has two)
  bool roverAtHole;
  bool recorded;    // the array has a growth record
};

// Grows a two-slot array that has a freed binary after it, by `UnsafeSetArrayLength` or, when
// `general`, by the general resize and the dirtying that it did before the array growth had its own
// way.
GrownHeap GrowArrayBeforeAHole(const GrowthCase& c, bool general) {
  RefVar array(AllocateArray(NILREF, 2));
  Slots(array)[0] = MAKEINT(1);
  Slots(array)[1] = MAKEINT(2);
  RefVar hole(AllocateBinary(NILREF, c.holeLength));
  std::memset(BinaryData(hole), 0x5A, static_cast<size_t>(c.holeLength));
  RefVar blocker(AllocateBinary(NILREF, 8));
  RefVar later(AllocateBinary(NILREF, 8));
  ObjHeader* holePlace = ObjectPtr(hole);
  gHeap->KillBlock(holePlace);
  hole = NILREF;
  uintptr_t start = reinterpret_cast<uintptr_t>(gHeap->HeapStart());
  auto* arrayPlace = ObjectPtr(array);
  gHeap->fGrowingCount = 0;
  gHeap->fGrowing[gHeap->fGrowingCount++] = {start + 8, 64, false};
  if (c.recorded) gHeap->fGrowing[gHeap->fGrowingCount++] = {reinterpret_cast<uintptr_t>(arrayPlace), 32, false};
  gHeap->fRover = c.roverAtHole ? reinterpret_cast<uintptr_t>(holePlace) : reinterpret_cast<uintptr_t>(ObjectPtr(later));
  UndirtyObject(array);
  EXPECT_EQ(Length(array), 2);  // the length cache now holds the array
  unsigned long generation = gCodeGeneration;
  if (general) {
    gHeap->ResizeObject(array, c.grownTo * 8 + kObjHeaderSize);
    DirtyObject(array);
  } else {
    gHeap->UnsafeSetArrayLength(array, c.grownTo);
  }
  GrownHeap seen;
  seen.generationMoved = gCodeGeneration != generation;
  seen.length = Length(array);
  ObjHeader* grown = ObjectPtr(array);
  seen.place = reinterpret_cast<uintptr_t>(grown) - start;
  seen.dirty = grown->Is(kObjDirty);
  for (long k = 0; k < UnsafeArrayLength(grown); ++k)
    seen.slots.push_back(grown->Slots()[k]);
  for (uintptr_t address = start; address < gHeap->fHeapEnd; address += HeapBlockAt(address)->RoundedSize())
    seen.blocks.emplace_back(address - start, HeapBlockAt(address)->sizeAndFlags);
  seen.rover = gHeap->fRover - start;
  for (int k = 0; k < gHeap->fGrowingCount; ++k) {
    const auto& record = gHeap->fGrowing[k];
    seen.records.emplace_back(record.address - start, record.room, record.grew);
  }
  return seen;
}

// An array that grows into the free block after it, as a frame or its map gaining a slot does, leaves
// the heap word for word as the general resize leaves it: the free block split, taken whole or left
// with 8 bytes, the rover moved past the array only when it pointed at that block, the array's growth
// record marked, its new slots NIL over the freed bytes, the length cache and the code generation told.
TEST_F(ObjectHeapLayoutTest, AnArrayGrowingIntoTheFreeBlockAfterItLeavesTheHeapAsTheGeneralResize) {
  const GrowthCase cases[] = {
      {"split, rover at the hole", 40, 4, true, false},
      {"split, rover elsewhere", 40, 4, false, false},
      {"split, recorded", 40, 4, true, true},
      {"taken whole", 40, 10, true, true},
      {"taken whole, rover elsewhere", 40, 10, false, false},
      {"8 bytes left", 40, 9, true, true},
      {"one slot", 8, 3, true, false},
      {"too large: moves", 40, 11, true, true},
      {"no growth", 40, 2, true, true},
      {"shrinks", 40, 1, true, false},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    RemakeHeap(kDefaultHeapSize);
    GrownHeap general = GrowArrayBeforeAHole(c, true);
    ExpectSoundHeap();
    RemakeHeap(kDefaultHeapSize);
    GrownHeap fast = GrowArrayBeforeAHole(c, false);
    ExpectSoundHeap();
    // Blocks, rover, records, slots, length, dirty flag and code generation alike.
    EXPECT_TRUE(fast == general);
    EXPECT_EQ(fast.length, c.grownTo);
    EXPECT_TRUE(fast.dirty);
    for (long k = 2; k < c.grownTo; ++k)
      EXPECT_EQ(fast.slots[static_cast<size_t>(k)], NILREF) << k;
    GC();
    ExpectSoundHeap(true);
  }
}

TEST_F(ObjectHeapLayoutTest, ResizingAnUnlockedObjectMovesItAndLeavesAForwardingObject) {
  RefVar array(AllocateArray(NILREF, 2));
  RefVar blocker(AllocateBinary(NILREF, 8));
  Ref old = array;
  Object(array)->Slots()[0] = MAKEINT(11);
  ObjHeader* oldPlace = Object(array);
  EXPECT_EQ(gCacheObjPtrPtr, oldPlace);
  gHeap->ResizeObject(array, 6 * 8 + kObjHeaderSize);
  EXPECT_EQ(oldPlace->sizeAndFlags, kForwardingHeaderWord);
  ObjHeader* moved = Object(old);
  EXPECT_NE(moved, oldPlace);
  EXPECT_EQ(moved->Slots()[0], MAKEINT(11));
  EXPECT_EQ(moved->Slots()[5], NILREF);
  EXPECT_EQ(gCacheObjPtrPtr, moved);
  ExpectSoundHeap();
  GC();
  ExpectSoundHeap(true);
  EXPECT_EQ(Object(array)->Slots()[0], MAKEINT(11));
  EXPECT_EQ(Length(array), 6);
}

// An object that moves to grow keeps half its old size of free room after it, past the rover, so
// that the next allocations go after that room and its next growths happen in place.
TEST_F(ObjectHeapLayoutTest, AnObjectMovedToGrowKeepsRoomAfterItForItsNextGrowths) {
  RefVar array(AllocateArray(NILREF, 8));  // 88 bytes
  RefVar blocker(AllocateBinary(NILREF, 8));
  Object(array)->Slots()[7] = MAKEINT(7);
  gHeap->ResizeObject(array, 9 * 8 + kObjHeaderSize);
  ObjHeader* moved = Object(array);
  auto end = reinterpret_cast<uintptr_t>(moved) + 96;
  ObjHeader* room = reinterpret_cast<ObjHeader*>(end);
  EXPECT_TRUE(room->Is(kObjFree));
  EXPECT_EQ(room->RoundedSize(), 48u);
  EXPECT_EQ(gHeap->fRover, end + 48);
  RefVar later(AllocateBinary(NILREF, 8));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Object(later)), end + 48);
  gHeap->ResizeObject(array, 15 * 8 + kObjHeaderSize);  // into the room
  EXPECT_EQ(Object(array), moved);
  EXPECT_EQ(Object(array)->Slots()[7], MAKEINT(7));
  for (long k = 8; k < 15; ++k)
    EXPECT_EQ(Object(array)->Slots()[k], NILREF);
  ExpectSoundHeap();
  GC();
  ExpectSoundHeap(true);
  EXPECT_EQ(Length(array), 15);
}

// The room never takes in the object's old place, even where the object moves to the hole right
// before it: the old place stays a forwarding object until the next collection.
TEST_F(ObjectHeapLayoutTest, TheRoomKeptAfterAMovedObjectStopsAtItsOldPlace) {
  for (long spare : {0L, 16L}) {
    RemakeHeap(kDefaultHeapSize);
    RefVar hole(AllocateBinary(NILREF, 4 * 8 + spare));
    RefVar array(AllocateArray(NILREF, 2));
    RefVar blocker(AllocateBinary(NILREF, 8));
    Object(array)->Slots()[1] = MAKEINT(5);
    ObjHeader* oldPlace = Object(array);
    ObjHeader* holePlace = Object(hole);
    gHeap->KillBlock(holePlace);
    hole = NILREF;
    gHeap->fRover = reinterpret_cast<uintptr_t>(holePlace);
    gHeap->ResizeObject(array, 4 * 8 + kObjHeaderSize);
    EXPECT_EQ(Object(array), holePlace) << spare;
    EXPECT_EQ(oldPlace->sizeAndFlags, kForwardingHeaderWord) << spare;
    EXPECT_EQ(Object(array)->Slots()[1], MAKEINT(5));
    ExpectSoundHeap();
    GC();
    ExpectSoundHeap(true);
    EXPECT_EQ(Length(array), 4);
    EXPECT_EQ(Object(array)->Slots()[1], MAKEINT(5));
  }
}

TEST_F(ObjectHeapLayoutTest, ResizingALockedObjectThatCannotGrowInPlaceIsRefused) {
  RefVar array(AllocateArray(NILREF, 2));
  RefVar blocker(AllocateBinary(NILREF, 8));
  LockRef(array);
  CaughtError caught = CatchError([&] { gHeap->ResizeObject(array, 40 * 8 + kObjHeaderSize); });
  EXPECT_EQ(caught.error, kFramesErrObjectLocked);
  EXPECT_EQ(caught.value, array.Get());
  EXPECT_EQ(Length(array), 2);
  gHeap->ResizeObject(array, 1 * 8 + kObjHeaderSize);  // shrinking in place is fine
  EXPECT_EQ(Length(array), 1);
  UnlockRef(array);
  ExpectSoundHeap();
}

TEST_F(ObjectHeapLayoutTest, SetLengthChecksAndFillsNewSpace) {
  RefVar array(AllocateArray(NILREF, 2));
  Object(array)->Slots()[1] = MAKEINT(4);
  UndirtyObject(array);
  SetLength(array, 5);
  EXPECT_EQ(Length(array), 5);
  EXPECT_EQ(Object(array)->Slots()[1], MAKEINT(4));
  for (long k = 2; k < 5; ++k)
    EXPECT_EQ(Object(array)->Slots()[k], NILREF);
  EXPECT_TRUE(Object(array)->Is(kObjDirty));

  RefVar binary(AllocateBinary(NILREF, 3));
  Object(binary)->Data()[2] = 'x';
  SetLength(binary, 1);
  SetLength(binary, 9);
  EXPECT_EQ(Length(binary), 9);
  for (long k = 1; k < 9; ++k)
    EXPECT_EQ(Object(binary)->Data()[k], 0) << k;

  RefVar frame(AllocateFrame());
  RefVar readOnly(AllocateArray(NILREF, 1));
  Object(readOnly)->sizeAndFlags |= kObjReadOnly;
  struct Case {
    const RefVar& object;
    long length;
    const char* name;
    long error;
  } cases[] = {
      {frame, 1, exBadTypeWithFrameData, kFramesErrSetLengthOfFrame},
      {array, -1, exFramesWithFrameData, kFramesErrNegativeSize},
      {readOnly, 2, exFramesWithFrameData, kFramesErrReadOnly},
      {array, kMaxSlotCount, exFramesWithFrameData, kFramesErrSizeTooLarge},
      {binary, kMaxBinaryLength, exFramesWithFrameData, kFramesErrSizeTooLarge},
  };
  for (const Case& c : cases) {
    CaughtError caught = CatchError([&] { SetLength(c.object, c.length); });
    EXPECT_EQ(caught.name, c.name);
    EXPECT_EQ(caught.error, c.error);
  }
  ExpectSoundHeap();
}

TEST_F(ObjectHeapLayoutTest, TheLengthCacheFollowsChanges) {
  RefVar array(AllocateArray(NILREF, 2));
  EXPECT_EQ(Length(array), 2);
  EXPECT_EQ(gCacheLengthObj, array.Get());
  SetLength(array, 7);
  EXPECT_EQ(Length(array), 7);
  CaughtError caught = CatchError([] { Length(MAKEINT(3)); });
  EXPECT_EQ(caught.error, kFramesErrNotAnObjectForLength);
  caught = CatchError([] { Length(NILREF); });
  EXPECT_EQ(caught.error, kFramesErrNotAnObjectForLength);
}

TEST_F(ObjectHeapLayoutTest, ReplaceObjectForwardsEveryReference) {
  RefVar target(AllocateArray(NILREF, 4));
  RefVar replacement(AllocateBinary(MAKEINT(2), 3));
  RefVar holder(AllocateArray(NILREF, 1));
  Object(holder)->Slots()[0] = target;
  Ref old = target;
  ReplaceObjectRef(target, replacement);
  EXPECT_EQ(Object(old), Object(replacement));
  EXPECT_EQ(Object(Object(holder)->Slots()[0]), Object(replacement));
  ExpectSoundHeap();
  GC();
  ExpectSoundHeap(true);
  EXPECT_EQ(Object(holder)->Slots()[0], replacement.Get());
  EXPECT_EQ(target.Get(), replacement.Get());
  ReplaceObjectRef(target, replacement);  // the same reference: nothing happens
  ExpectSoundHeap(true);
}

TEST_F(ObjectHeapLayoutTest, ReplaceObjectRefusals) {
  RefVar object(AllocateArray(NILREF, 1));
  RefVar other(AllocateArray(NILREF, 1));
  RefVar readOnly(AllocateArray(NILREF, 1));
  Object(readOnly)->sizeAndFlags |= kObjReadOnly;
  RefVar locked(AllocateArray(NILREF, 1));
  LockRef(locked);
  struct Case {
    Ref target;
    Ref replacement;
    const char* name;
    long error;
    Ref value;
  } cases[] = {
      {MAKEINT(1), NILREF, exBadTypeWithFrameData, kFramesErrNotAPointer, MAKEINT(1)},  // target first
      {object, NILREF, exBadTypeWithFrameData, kFramesErrNotAPointer, NILREF},
      {readOnly, other, exFramesWithFrameData, kFramesErrReadOnly, readOnly},
      // A locked object's bytes may be in use through a raw pointer: it is not replaced.
      {locked, other, exFramesWithFrameData, kFramesErrObjectLocked, locked},
  };
  for (const Case& c : cases) {
    CaughtError caught = CatchError([&] { ReplaceObjectRef(c.target, c.replacement); });
    EXPECT_EQ(caught.name, c.name);
    EXPECT_EQ(caught.error, c.error);
    EXPECT_EQ(caught.value, c.value);
  }
  EXPECT_EQ(Object(locked)->Size(), 32u);
  EXPECT_FALSE(Object(locked)->Is(kObjForward));
  UnlockRef(locked);
  ExpectSoundHeap();
}

TEST_F(ObjectHeapLayoutTest, CloneCopiesAndSharesFrameMaps) {
  RefVar binary(AllocateBinary(MAKEINT(5), 3));
  Object(binary)->Data()[1] = 'q';
  Object(binary)->sizeAndFlags |= kObjDirty | kObjReadOnly;
  RefVar copy(gHeap->Clone(binary));
  EXPECT_NE(copy.Get(), binary.Get());
  EXPECT_EQ(Object(copy)->Data()[1], 'q');
  EXPECT_EQ(Object(copy)->objClass, MAKEINT(5));
  EXPECT_EQ(Object(copy)->Flags(), kBinaryObject);  // never locked, read-only or dirty
  EXPECT_EQ(gHeap->Clone(MAKEINT(4)), MAKEINT(4));
  RefVar symbol(Intern("cloneMe"));
  EXPECT_EQ(gHeap->Clone(symbol), symbol.Get());

  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, Intern("a"), MAKEINT(1));
  RefVar first(gHeap->Clone(frame));
  Ref map = Object(frame)->objClass;
  EXPECT_EQ(Object(first)->objClass, map);
  EXPECT_EQ(Object(map)->objClass, MAKEINT(kMapShared));
  RefVar second(gHeap->Clone(first));
  EXPECT_EQ(Object(second)->objClass, map);
  EXPECT_EQ(Object(map)->objClass, MAKEINT(kMapShared));
  EXPECT_EQ(SlotNamed(second, "a"), MAKEINT(1));
  ExpectSoundHeap();
}

TEST_F(ObjectHeapLayoutTest, AnExhaustedHeapThrowsAfterOneCollection) {
  RemakeHeap(64 * 1024);
  GCRegister(nullptr, CountCollection);
  gCollections = 0;
  RefVar keep(AllocateArray(NILREF, 200));
  long made = 0;
  CaughtError caught = CatchError([&] {
    for (;; ++made)
      Object(keep)->Slots()[made % 200] = AllocateBinary(NILREF, 1000);
  });
  EXPECT_EQ(caught.name, exOutOfMemory);
  EXPECT_EQ(caught.error, kFramesErrOutOfObjectMemory);
  EXPECT_GT(made, 40);
  EXPECT_GE(gCollections, 1);
  EXPECT_EQ(gHeap->fPendingOldObject, NILREF);
  ExpectSoundHeap(true);
  Object(keep)->Slots()[0] = NILREF;
  RefVar again(AllocateBinary(NILREF, 500));  // room again once something is let go
  ExpectSoundHeap();
}

// A frame gaining slots one at a time, with a little garbage at each, until the heap is full: the
// collections that compact the heap leave room after the frame and its map, so that they are few
// (not one or two at every slot of the last stretch); the heap still runs out only when a full
// compaction leaves no room for the next growth, and the frame keeps every slot it had, sorted.
TEST_F(ObjectHeapLayoutTest, AFrameGrowingInANearlyFullHeapCollectsRarelyAndRunsOutOnlyWhenFull) {
  RemakeHeap(768 * 1024);
  GCRegister(nullptr, CountCollection);
  constexpr long kTags = 12000;
  RefVar tags(AllocateArray(NILREF, kTags));
  for (long k = 0; k < kTags; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "t%ld", k);
    Ref symbol = Intern(name);
    Object(tags)->Slots()[k] = symbol;
  }
  RefVar frame(AllocateFrame());
  gCollections = 0;
  long added = 0;
  CaughtError caught = CatchError([&] {
    for (; added < kTags; ++added) {
      RefVar tag(Object(tags)->Slots()[added]);
      SetFrameSlot(frame, tag, RefVar(MAKEINT(added)));
      AllocateBinary(NILREF, 40);  // garbage, as a script's temporary strings
    }
  });
  ASSERT_EQ(caught.name, exOutOfMemory);
  EXPECT_EQ(caught.error, kFramesErrOutOfObjectMemory);
  EXPECT_GT(added, 2000);
  EXPECT_LT(gCollections, added / 20) << added;
  ExpectSoundHeap();

  // Full: after a collection the largest free run cannot take a copy of the map one slot longer.
  GC();
  ExpectSoundHeap(true);
  unsigned long total = 0;
  unsigned long largest = 0;
  gHeap->Statistics(&total, &largest);
  // The map is read raw below: its newest tags go to their places first (FrameMaps.h).
  SettleFrameMapTail();
  ObjHeader* map = Object(Object(frame)->objClass);
  EXPECT_LT(largest, map->RoundedSize() + 8);

  // The frame holds every slot added, or every one and the last: its own private sorted map.
  long length = Length(frame);
  EXPECT_TRUE(length == added || length == added + 1) << length << " " << added;
  EXPECT_EQ(Length(Object(frame)->objClass), length + 1);
  EXPECT_EQ(map->objClass, MAKEINT(kMapSorted));
  EXPECT_EQ(map->Slots()[0], NILREF);
  for (long k = 2; k <= length; ++k)
    ASSERT_LT(SymbolCompare(map->Slots()[k - 1], map->Slots()[k]), 0) << k;
  for (long k = 0; k < added; ++k)
    ASSERT_EQ(GetFrameSlotRef(frame, Object(tags)->Slots()[k]), MAKEINT(k)) << k;
}

TEST_F(ObjectHeapLayoutTest, InHeapAndDirtyFlags) {
  RefVar array(AllocateArray(NILREF, 1));
  EXPECT_TRUE(gHeap->InHeap(array));
  ObjHeader outside{uint64_t{24} << 8, 0, NILREF};
  EXPECT_FALSE(gHeap->InHeap(AddressPointerRef(&outside)));
  CaughtError caught = CatchError([] { gHeap->InHeap(MAKEINT(2)); });
  EXPECT_EQ(caught.error, kFramesErrNotAPointer);

  DirtyObject(array);
  EXPECT_TRUE(Object(array)->Is(kObjDirty));
  UndirtyObject(array);
  EXPECT_FALSE(Object(array)->Is(kObjDirty));
  Object(array)->sizeAndFlags |= kObjReadOnly;
  DirtyObject(array);
  EXPECT_FALSE(Object(array)->Is(kObjDirty));
}

namespace {

// An indirect binary whose descriptor is one long: its length.
long gDestroyed = 0;
long TestLength(void* descriptor) {
  return *static_cast<long*>(descriptor);
}
void* TestDataPtr(void* descriptor) {
  return descriptor;
}
void TestSetLength(void* descriptor, long length) {
  *static_cast<long*>(descriptor) = length;
}
Ref TestClone(void*, Ref) {
  return NILREF;
}
void TestDestroy(void*) {
  ++gDestroyed;
}
void TestSetClass(void*, const RefVar&) {}
void TestMark(void*, Ref) {}
void TestUpdate(void*) {}
IndirectBinaryProcs gTestProcs = {TestLength,  TestDataPtr,  TestSetLength, TestClone,
                                  TestDestroy, TestSetClass, TestMark,      TestUpdate};

}  // namespace

TEST_F(ObjectHeapLayoutTest, IndirectBinariesWorkThroughTheirOperations) {
  RefVar binary(gHeap->AllocateIndirectBinary(NILREF, 8));
  EXPECT_EQ(Object(binary)->Size(), 40u);
  EXPECT_EQ(Object(binary)->Flags(), kIndirectBinaryObject);
  *reinterpret_cast<IndirectBinaryProcs**>(Object(binary)->Data()) = &gTestProcs;
  TestSetLength(IndirectDescriptor(Object(binary)), 32);
  EXPECT_EQ(Length(binary), 32);
  EXPECT_NE(gCacheLengthObj, binary.Get());  // never cached
  SetLength(binary, 12);
  EXPECT_EQ(Length(binary), 12);
  EXPECT_EQ(BinaryData(binary), static_cast<char*>(IndirectDescriptor(Object(binary))));
  EXPECT_EQ(gHeap->Clone(binary), NILREF);
  gDestroyed = 0;
  binary = NILREF;
  GC();
  EXPECT_EQ(gDestroyed, 1);
}

}  // namespace object_heap_test

namespace object_heap_test {

// A run of blocks taken at once from the rover's free block lies as that many blocks allocated one
// after the other lie: the same places, header words, free block after them and rover; where the
// rover's block is short of the run, or allocations collect, nothing is taken and nothing changes.
TEST_F(ObjectHeapLayoutTest, ARunTakenAtTheRoverLiesAsBlocksAllocatedInTurn) {
  struct SCase {
    long slots;
    long count;
    long deadBlockShort;  // -1: the fresh heap's run; else a dead block this many words short of the run
  };
  const SCase cases[] = {{0, 1, -1}, {1, 2, -1}, {3, 17, -1}, {4, 100, -1}, {7, 33, -1},
                         {3, 5, 0},  {4, 9, 0},  {3, 5, 1},   {1, 1, 1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.count << " blocks, " << c.deadBlockShort);
    long size = kObjHeaderSize + 8 * c.slots;
    long rounded = RoundToObjectAlignment(size);
    // What each way leaves, as offsets from the heap's start and header words.
    auto layout = [&](bool atOnce, bool* taken) {
      RemakeHeap(1048576);
      if (c.deadBlockShort >= 0) {
        DeadBinaryAtRover(rounded * c.count - 8 * c.deadBlockShort - kObjHeaderSize, 0xCD);
      }
      uintptr_t start = reinterpret_cast<uintptr_t>(gHeap->HeapStart());
      std::vector<uint64_t> words;
      words.push_back(gHeap->fRover - start);
      ObjHeader* first = nullptr;
      if (atOnce) {
        first = gHeap->TakeRoverRun(size, kArrayObject, c.count);
      } else if (c.deadBlockShort <= 0) {
        for (long k = 0; k < c.count; ++k) {
          ObjHeader* block = gHeap->AllocateBlock(size, kArrayObject);
          if (k == 0) first = block;
        }
      }
      *taken = first != nullptr;
      if (first != nullptr) {
        for (long k = 0; k < c.count; ++k) {
          auto* object = reinterpret_cast<ObjHeader*>(reinterpret_cast<char*>(first) + k * rounded);
          words.push_back(reinterpret_cast<uintptr_t>(object) - start);
          words.push_back(object->sizeAndFlags);
          words.push_back(object->gc);
          object->objClass = NILREF;
          for (long s = 0; s < c.slots; ++s)
            object->Slots()[s] = NILREF;
        }
      }
      words.push_back(gHeap->fRover - start);
      words.push_back(gHeap->Rover()->sizeAndFlags);
      ExpectSoundHeap();
      return words;
    };
    bool takenAtOnce = false;
    bool takenInTurn = false;
    std::vector<uint64_t> atOnce = layout(true, &takenAtOnce);
    std::vector<uint64_t> inTurn = layout(false, &takenInTurn);
    EXPECT_EQ(takenAtOnce, c.deadBlockShort <= 0);
    if (takenAtOnce) {
      EXPECT_EQ(atOnce, inTurn);
    } else {
      // Nothing taken: the rover and its block as they were.
      ASSERT_EQ(atOnce.size(), 3u);
      EXPECT_EQ(atOnce[0], atOnce[1]);
    }
  }
  // With every allocation collecting, a run is never taken.
  gHeap->SetCollectOnEveryAllocation(true);
  EXPECT_EQ(gHeap->TakeRoverRun(kObjHeaderSize + 24, kArrayObject, 3), nullptr);
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(gHeap->TakeRoverRun(kObjHeaderSize + 24, kArrayObject, 0), nullptr);
}


// After random allocations, deaths, collections and dead blocks placed at the rover, a run taken at
// once leaves the whole heap (every block's place, size and freedom, the run's header words and the
// rover) as the same blocks allocated in turn after the same steps; a run not taken changes nothing.
TEST_F(ObjectHeapLayoutTest, RandomRunsAtTheRoverLieAsBlocksAllocatedInTurn) {
  // Every block's offset from the heap's start, size and freedom, then the rover's offset.
  auto heapWords = [] {
    std::vector<uint64_t> words;
    uintptr_t start = reinterpret_cast<uintptr_t>(gHeap->HeapStart());
    unsigned long size = 0;
    unsigned char isFree = 0;
    for (ObjHeader* block = gHeap->BlockStatistics(nullptr, &size, &isFree); block != nullptr;
         block = gHeap->BlockStatistics(block, &size, &isFree)) {
      words.push_back(reinterpret_cast<uintptr_t>(block) - start);
      words.push_back(size);
      words.push_back(isFree);
      if (!isFree) words.push_back(block->sizeAndFlags);
    }
    words.push_back(gHeap->fRover - start);
    return words;
  };
  int taken = 0;
  for (unsigned trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    std::mt19937 random(trial);
    long slots = static_cast<long>(random() % 6);
    long size = kObjHeaderSize + 8 * slots;
    long count = 1 + static_cast<long>(random() % 40);
    std::vector<uint32_t> steps(1 + random() % 30);
    for (uint32_t& step : steps)
      step = static_cast<uint32_t>(random());
    auto world = [&](bool atOnce, bool* wasTaken) {
      RemakeHeap(262144);
      std::vector<RefVar> kept;
      for (uint32_t step : steps) {
        switch (step % 4) {
          case 0:
          case 1: kept.emplace_back(AllocateBinary(NILREF, static_cast<long>(step >> 8) % 300)); break;
          case 2:
            if (!kept.empty()) kept.erase(kept.begin() + static_cast<long>((step >> 8) % kept.size()));
            break;
          default:
            if ((step >> 8) % 2 == 0) {
              gHeap->GC();
            } else {
              DeadBinaryAtRover(static_cast<long>(step >> 9) % (8 * count * 8 + 64), 0x5A);
            }
        }
      }
      std::vector<uint64_t> before = heapWords();
      ObjHeader* first = atOnce ? gHeap->TakeRoverRun(size, kArrayObject, count) : nullptr;
      if (!atOnce) {
        for (long k = 0; k < count; ++k) {
          ObjHeader* block = gHeap->AllocateBlock(size, kArrayObject);
          if (k == 0) first = block;
        }
      }
      *wasTaken = first != nullptr;
      if (atOnce && first == nullptr) {
        EXPECT_EQ(heapWords(), before);
        return before;
      }
      long rounded = RoundToObjectAlignment(size);
      for (long k = 0; k < count; ++k) {
        auto* object = reinterpret_cast<ObjHeader*>(reinterpret_cast<char*>(first) + k * rounded);
        object->objClass = NILREF;
        for (long s = 0; s < slots; ++s)
          object->Slots()[s] = NILREF;
      }
      ExpectSoundHeap();
      std::vector<uint64_t> words = heapWords();
      for (long k = 0; k < count; ++k)
        words.push_back(reinterpret_cast<ObjHeader*>(reinterpret_cast<char*>(first) + k * rounded)->gc);
      return words;
    };
    bool wasTaken = false;
    bool ignored = false;
    std::vector<uint64_t> atOnce = world(true, &wasTaken);
    if (!wasTaken) continue;
    ++taken;
    EXPECT_EQ(atOnce, world(false, &ignored));
  }
  // Most trials find the rover's block large enough; some do not.
  EXPECT_GT(taken, 50);
  EXPECT_LT(taken, 150);
}

}  // namespace object_heap_test
