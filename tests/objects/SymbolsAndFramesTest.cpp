// The first forms of symbols and frame slots that object exceptions are built from: hashing,
// interning across case, the heap table's sizing, and slot lookup, addition and extension maps.
#include <gtest/gtest.h>

#include <string>

#include "tests/objects/ObjectTestSupport.h"

using SymbolsTest = ObjectHeapTest;

TEST_F(SymbolsTest, HashesFoldAsciiCase) {
  struct Case {
    const char* name;
    uint32_t hash;
  } cases[] = {
      {"*", 0xF519F85A}, {"array", 0xB4FF1BC7}, {"frame", 0x58A99953}, {"Frame", 0x58A99953}, {"", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(SymbolHashFunction(c.name), c.hash) << c.name;
  // symcmp folds case as the hash does, so names that compare equal also hash alike. A prefix
  // sorts before the longer name.
  EXPECT_EQ(symcmp("abc", "ABC"), 0);
  EXPECT_EQ(symcmp("ab", "abc"), -1);
  EXPECT_EQ(symcmp("b", "A"), 1);
}

TEST_F(SymbolsTest, InterningKeepsOneSymbolPerNameAndTheFirstSpelling) {
  RefVar frame(Intern("Frame"));
  // Interning any other spelling returns the same object, so symbols can be compared by Ref; the
  // name stays as first written.
  EXPECT_EQ(Intern("frame"), frame.Get());
  EXPECT_EQ(Intern("FRAME"), frame.Get());
  EXPECT_STREQ(SymbolName(frame), "Frame");
  EXPECT_EQ(SymbolHash(frame), 0x58A99953u);
  EXPECT_TRUE(IsSymbol(frame));
  EXPECT_FALSE(IsSymbol(MAKEINT(1)));
  EXPECT_EQ(Object(frame)->Size(), static_cast<uint64_t>(29 + 5));
  RefVar other(Intern("other"));
  EXPECT_EQ(SymbolCompare(frame, frame), 0);
  // Different symbols are ordered by hash, not alphabetically, so the expected sign is worked out
  // from the hashes.
  EXPECT_EQ(SymbolCompare(frame, other), SymbolHash(frame) < SymbolHash(other) ? -1 : 1);
  EXPECT_TRUE(UnsafeSymbolEqual(frame, frame, SymbolHash(frame)));
  EXPECT_FALSE(UnsafeSymbolEqual(frame, other, SymbolHash(other)));
  CaughtError caught = CatchError([&] { UnsafeSymbolEqual(kDeclawedRef, frame, 0); });
  EXPECT_EQ(caught.error, kFramesErrDeclawedRef);
}

TEST_F(SymbolsTest, TheHeapTableShrinksAtFirstAndGrowsWithItsSymbols) {
  EXPECT_EQ(gSymbolTableSize, 128);
  RefVar first(Intern("first"));
  // The first symbol makes the table shrink from 128 to 32 entries. A shift of 27 leaves 5 bits of
  // a 32-bit hash, which is the index range 0 to 31.
  EXPECT_EQ(gSymbolTableSize, 32);
  EXPECT_EQ(gSymbolTableHashShift, 27u);
  Ref keep = AllocateArray(NILREF, 200);
  // The array is a registered root, so the symbols stored in it survive collections until
  // RemoveGCRoot below.
  AddGCRoot(keep);
  for (long k = 0; k < 200; ++k) {
    std::string name = "symbol" + std::to_string(k);
    Ref symbol = Intern(name.c_str());
    // Object(keep) is looked up after Intern has returned, so no object pointer is held across an
    // allocation.
    Object(keep)->Slots()[k] = symbol;
  }
  // The 200 symbols and "first". At 85 percent a table of 128 entries would take 108 and one of
  // 256 takes 217, so 256 is the least that will do.
  EXPECT_EQ(gNumSymbols, 201);
  EXPECT_GE(gSymbolTableSize, 256);
  EXPECT_LE(gNumSlotsTaken, gSymbolTableSize * 85 / 100);
  for (long k = 0; k < 200; ++k) {
    std::string name = "SYMBOL" + std::to_string(k);
    // The upper-case spelling must lead to the stored symbol, which shows that the entries were
    // placed correctly when the table grew.
    EXPECT_EQ(Intern(name.c_str()), Object(keep)->Slots()[k]) << name;
  }
  GC();
  EXPECT_EQ(gNumSymbols, 201);
  RemoveGCRoot(keep);
  GC();
  // With the array no longer a root, just "first" is left, held by its RefVar; the table does not
  // keep its symbols alive.
  EXPECT_EQ(gNumSymbols, 1);
  RefVar again(Intern("again"));
  EXPECT_EQ(gSymbolTableSize, 32);  // few symbols left: back to the smallest table
  EXPECT_EQ(Intern("FIRST"), first.Get());
  ExpectSoundHeap();
}

using FrameSlotsTest = ObjectHeapTest;

TEST_F(FrameSlotsTest, SlotsKeepTheOrderTheyWereAddedIn) {
  RefVar frame(AllocateFrame());
  const char* names[] = {"c", "a", "b"};
  for (long k = 0; k < 3; ++k)
    SetFrameSlot(frame, Intern(names[k]), MAKEINT(k));
  EXPECT_EQ(Length(frame), 3);
  for (long k = 0; k < 3; ++k) {
    // Each value equals its position in the order of adding, so "c" at index 0 shows that the
    // slots are not sorted by name.
    EXPECT_EQ(Object(frame)->Slots()[k], MAKEINT(k));
    EXPECT_EQ(SlotNamed(frame, names[k]), MAKEINT(k));
  }
  RefVar c(Intern("C"));
  EXPECT_EQ(FindOffset(Object(frame)->objClass, c), 0);
  // Setting an existing slot to nil keeps the slot. Reading it gives nil, so FrameHasSlotRef is
  // what tells it from a missing one.
  SetFrameSlot(frame, c, NILREF);
  EXPECT_EQ(Length(frame), 3);
  EXPECT_EQ(GetFrameSlotRef(frame, c), NILREF);
  EXPECT_EQ(FrameHasSlotRef(frame, c), 1);
  RefVar missing(Intern("missing"));
  EXPECT_EQ(FrameHasSlotRef(frame, missing), 0);
  EXPECT_TRUE(Object(frame)->Is(kObjDirty));
  ExpectSoundHeap();
}

TEST_F(FrameSlotsTest, AddingToACloneGivesItAnExtensionMap) {
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, Intern("a"), MAKEINT(1));
  SetFrameSlot(frame, Intern("b"), MAKEINT(2));
  RefVar clone(gHeap->Clone(frame));
  // The clone shares its map with the original, so a new tag must not go into that map or the
  // original would gain a slot too.
  Ref shared = Object(frame)->objClass;
  SetFrameSlot(clone, Intern("c"), MAKEINT(3));
  EXPECT_EQ(Object(frame)->objClass, shared);
  EXPECT_EQ(Length(frame), 2);
  Ref extension = Object(clone)->objClass;
  EXPECT_NE(extension, shared);
  // Slot 0 links to the map being extended and the tags begin at 1, so an extension with one tag
  // has length 2. ComputeMapSize follows the link: 2 shared tags and 1 new one make 3.
  EXPECT_EQ(Length(extension), 2);
  EXPECT_EQ(Object(extension)->Slots()[0], shared);
  EXPECT_EQ(Object(extension)->objClass, MAKEINT(0));
  RefVar extensionMap(extension);
  EXPECT_EQ(ComputeMapSize(extensionMap), 3);
  EXPECT_EQ(SlotNamed(clone, "a"), MAKEINT(1));
  EXPECT_EQ(SlotNamed(clone, "c"), MAKEINT(3));
  EXPECT_EQ(SlotNamed(frame, "c"), NILREF);
  RefVar frameWithMap(AllocateFrameWithMap(extensionMap));
  EXPECT_EQ(Length(frameWithMap), 3);
  // A map that is both sorted and private takes new tags in order.
  RefVar sorted(AllocateFrame());
  SetFrameSlot(sorted, Intern("proto"), MAKEINT(5));
  Ref map = Object(sorted)->objClass;
  // The flag is set by hand on a map that no other frame uses, so the next tag is inserted in
  // place.
  Object(map)->objClass = MAKEINT(kMapSorted);
  RefVar other(Intern("other"));
  SetFrameSlot(sorted, other, MAKEINT(6));
  EXPECT_EQ(SlotNamed(sorted, "proto"), MAKEINT(5));
  EXPECT_EQ(SlotNamed(sorted, "other"), MAKEINT(6));
  Ref* tags = Object(Object(sorted)->objClass)->Slots() + 1;
  // Sorted means in SymbolCompare order, which goes by hash. The values must move along with their
  // tags, as the two lookups above check.
  EXPECT_LT(SymbolCompare(tags[0], tags[1]), 0);
  SetFrameSlot(frame, Intern("_proto"), sorted);
  // Adding a _proto tag also sets the kMapProto bit in the flags held in the map's class slot.
  EXPECT_TRUE(RINT(Object(Object(frame)->objClass)->objClass) & kMapProto);
  ExpectSoundHeap();
}

TEST_F(FrameSlotsTest, SlotAccessRefusesWhatIsNotAFrameOrASymbol) {
  RefVar frame(AllocateFrame());
  RefVar array(AllocateArray(NILREF, 1));
  RefVar tag(Intern("x"));
  CaughtError caught = CatchError([&] { GetFrameSlotRef(frame, MAKEINT(3)); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotASymbol);
  caught = CatchError([&] { GetFrameSlotRef(array, tag); });
  EXPECT_EQ(caught.error, kFramesErrNotAFrame);
  Object(frame)->sizeAndFlags |= kObjReadOnly;
  caught = CatchError([&] { SetFrameSlot(frame, tag, NILREF); });
  EXPECT_EQ(caught.name, exFramesWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrReadOnly);
}

TEST_F(FrameSlotsTest, ErrorFramesHoldTheirValuesEvenWhenEveryAllocationCollects) {
  // Building an error frame allocates repeatedly; nothing it holds may be lost on the way.
  RefVar value(AllocateArray(MAKEINT(42), 3));
  // Switched on after the value exists, so that collections strike while the error frame is built.
  // It is switched off before ASSERT_NE, which would leave the test early on a failure.
  gHeap->SetCollectOnEveryAllocation(true);
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { ThrowOutOfBounds(value, 2); });
  gHeap->SetCollectOnEveryAllocation(false);
  ASSERT_NE(e, nullptr);
  RefVar frame(*static_cast<RefStruct*>(e->data));
  EXPECT_EQ(SlotNamed(frame, "value"), value.Get());
  // The class 42 shows that the array is still intact, not merely that the Refs match.
  EXPECT_EQ(Object(SlotNamed(frame, "value"))->objClass, MAKEINT(42));
  EXPECT_EQ(SlotNamed(frame, "index"), MAKEINT(2));
  EXPECT_EQ(GetExceptionErr(e), kFramesErrOutOfBounds);
  GC();
  ExpectSoundHeap(true);
}
