// Store frames: start-up, prototypes, method frames, signatures, formatting an empty store, mounting
// stored ones, registering and removing, and the raw wrapper words that scripts can overwrite.
#include "interpreter/Functions.h"
#include "kernel/host/HostMachine.h"
#include "objects/ROMConstants.h"
#include "objects/SlotBatches.h"
#include "soups/EntryChanges.h"
#include "soups/StoreSortTables.h"
#include "stores/BigEndian.h"
#include "stores/PermObjects.h"
#include "stores/StoreErrors.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace store_frames_test {
namespace {

// Folds the outcome to one number, 0 when nothing was thrown, so an expectation of a nonzero code
// also fails when the call simply returns.
long ErrorOf(CaughtError caught) {
  return caught.thrown ? caught.error : 0;
}

// A missing root object gives an empty string here, because the map's subscript makes an empty
// value for an unknown key; the caller's size check then fails.
std::string RootRecord(TStore* store) {
  return StoreContents(store)[kStoreRootObjectId];
}

TEST_F(SoupLayerTest, AnEmptyStoreIsFormattedAtMounting) {
  RefVar frame(Frame());
  EXPECT_EQ(GetSlot(frame, "version"), MAKEINT(4));
  std::string record = RootRecord(fStore.get());
  // An assertion and not an expectation, because the word reads below reach up to byte 19 of the
  // record and must not run on a shorter one.
  ASSERT_EQ(record.size(), 20u);
  // The length is passed because the text holds zero bytes; without it the string would end after
  // the four letters. These eight bytes are the signature word and version 4, both big-endian.
  EXPECT_EQ(record.substr(0, 8), std::string("QUAV\0\0\0\x04", 8));
  // Reads the big-endian 32-bit word at a byte offset. After signature and version come three
  // object ids, at 8, 12 and 16, and the one at 16 is the root frame's.
  auto word = [&](size_t at) { return GetBigEndian32(reinterpret_cast<const uint8_t*>(record.data()) + at); };
  auto contents = StoreContents(fStore.get());
  for (size_t at : {8, 12, 16})
    EXPECT_TRUE(contents.count(word(at))) << "word at " << at;
  EXPECT_EQ(word(16), EntryObjectId(RefVar(Root())));

  RefVar root(Root());
  EXPECT_EQ(Text(GetSlot(root, "name")), "Untitled");
  Ref signature = GetSlot(root, "signature");
  ASSERT_TRUE(ISINT(signature));
  EXPECT_NE(RINT(signature), 0);
  // Signatures from the generator are masked to 28 bits, so the largest possible is 0x0FFFFFFF,
  // one below this bound. Zero is ruled out by the line above.
  EXPECT_LT(RINT(signature), 1L << 28);
  EXPECT_TRUE(ISINT(GetSlot(root, "nameIndex")));
  // This fixture's root has no dirSortID slot at all, whereas under SoupLayerSortTableTest the
  // same slot holds the table's id.
  EXPECT_FALSE(FrameHasSlotRef(root.Get(), RefVar(Intern("dirSortID")).Get()));
  EXPECT_EQ(Length(GetStores()), 1);
  EXPECT_EQ(ToObject(fStore.get()), fStoreFrame);
  EXPECT_TRUE(IsValidStore(fStore.get()));
}

TEST_F(SoupLayerTest, TheInternalStoreIsSignedWithTheSerialNumber) {
  HostStorePtr internal = NewStore();
  // Comes before the registration because registering is what formats an empty store and gives it
  // its signature; a store made internal afterwards would already have been signed.
  SetInternalStore(internal.get());
  RefVar frame(RegisterTStore(internal.get()));
  uint64_t serial[2] = {};
  GetSystemSerialNumber(serial);
  RefVar root(GetSlot(frame, "_proto"));
  // The expected signature is the low 32 bits of the second serial word: the cast to uint32_t
  // drops the upper half, so 0x100000005 would give 5.
  EXPECT_EQ(GetSlot(root, "signature"), MAKEINT(static_cast<long>(static_cast<uint32_t>(serial[1]))));
  // The store is unregistered while the local pointer still holds it, so that the store list keeps
  // no entry for it after the test.
  RemoveTStore(internal.get());
}

TEST_F(SoupLayerTest, AStoredStoreMountsWithItsRootFrame) {
  RefVar root(Root());
  RefVar name(String("Kept"));
  SetSlot(root, "name", name);
  // Setting the slot changes the frame in memory; this write puts it on the store, where the
  // second mounting reads it back.
  WriteFaultBlock(root);
  RemoveTStore(fStore.get());
  RefVar again(RegisterTStore(fStore.get()));
  // Removal killed the frame from the first mounting, so the fixture's member has to follow the
  // new one.
  fStoreFrame = again.Get();
  RefVar reloaded(GetSlot(again, "_proto"));
  RefVar kept(GetSlot(reloaded, "name"));
  EXPECT_EQ(Text(kept.Get()), "Kept");
  EXPECT_EQ(GetSlot(again, "version"), MAKEINT(4));
}

TEST_F(SoupLayerTest, RootRecordsOfAnotherKindOrAFutureVersionAreRefused) {
  // The store is unmounted first so that its root record can be replaced and then read anew by
  // each registration below.
  RemoveTStore(fStore.get());
  // Each case spoils one word and keeps the other good: the right signature with version 5, one
  // above the current 4, then version 4 with the signature's last byte one too high.
  struct Case {
    uint32_t signature;
    uint32_t version;
    long error;
  } cases[] = {{0x51554156, 5, kSoupErrBadRootVersion}, {0x51554157, 4, kSoupErrBadRootSignature}};
  for (const Case& c : cases) {
    // The three object ids stay zero, so the refusals expected here have to come from the first
    // two words.
    uint8_t record[20] = {};
    PutBigEndian32(record, c.signature);
    PutBigEndian32(record + 4, c.version);
    ASSERT_EQ(fStore->ReplaceObject(kStoreRootObjectId, reinterpret_cast<char*>(record), 20), 0);
    // The only registered store was removed above, so the list is empty, and a refused mounting
    // must leave it so.
    long wrappers = 0;
    EXPECT_EQ(ErrorOf(CatchError([&] { RegisterTStore(fStore.get()); })), c.error);
    EXPECT_EQ(Length(GetStores()), wrappers);
    EXPECT_EQ(ToObject(fStore.get()), NILREF);
  }
}

TEST_F(SoupLayerTest, ARemovedStoreFrameIsDead) {
  RefVar frame(Frame());
  TStoreWrapper* wrapper = Wrapper();
  // Found live twice, the second time without a search; once removed, it is dead at once.
  EXPECT_TRUE(IsLiveStoreWrapper(wrapper));
  EXPECT_TRUE(IsLiveStoreWrapper(wrapper));
  RemoveTStore(fStore.get());
  EXPECT_FALSE(IsLiveStoreWrapper(wrapper));
  // Removal also cuts the store frame's link to its root frame, so a script still holding the
  // frame can't reach the root's slots through it.
  EXPECT_EQ(GetSlot(frame, "_proto"), NILREF);
  EXPECT_EQ(ToObject(fStore.get()), NILREF);
  EXPECT_FALSE(IsValidStore(fStore.get()));
  RefVar name(String("Names"));
  EXPECT_EQ(ErrorOf(CatchError([&] { StoreGetSoup(frame, name); })), kSoupErrDeadStoreFrame);
  EXPECT_EQ(ErrorOf(CatchError([&] { StoreGetSoupNames(frame); })), kSoupErrDeadStoreFrame);
  EXPECT_EQ(ErrorOf(CatchError([&] { RemoveTStore(fStore.get()); })), kSoupErrStoreNotRegistered);
}

// The soup's tStore slot decides the answer. Each step changes that slot, the frame's shape or the
// wrapper's life and asks again, so an answer remembered from an earlier lookup and not checked
// against the frame would show up as a wrong wrapper.
TEST_F(SoupLayerTest, ASoupFindsTheStoreItsFrameHoldsNowWhateverItFoundBefore) {
  RefVar frame(Frame());
  RefVar name(String("Names"));
  RefVar soup(StoreCreateSoup(frame, name, gNoRef));
  HostStorePtr other = NewStore();
  RefVar otherFrame(RegisterTStore(other.get()));
  TStoreWrapper* mine = Wrapper();
  TStoreWrapper* theirs = GetStoreWrapper(otherFrame);
  RefVar tag(Intern("tStore"));
  auto found = [&] { return GetSoupStoreWrapper(soup); };
  EXPECT_EQ(found(), mine);
  // Asked again with nothing changed, to cover the repeated lookup as well as the first.
  EXPECT_EQ(found(), mine);
  // Written in place, then after the frame grows, then after a collection.
  SetSlot(soup, tag, WrapperWord(theirs));
  EXPECT_EQ(found(), theirs);
  SetSlot(soup, tag, WrapperWord(mine));
  EXPECT_EQ(found(), mine);
  SetSlot(soup, "addedAfter", MAKEINT(1));
  SetSlot(soup, tag, WrapperWord(theirs));
  EXPECT_EQ(found(), theirs);
  GC();
  // The wrapper is compared as a plain pointer taken before the collection, so this also relies on
  // wrappers staying at their address when the collector runs.
  EXPECT_EQ(found(), theirs);
  SetSlot(soup, tag, WrapperWord(mine));
  EXPECT_EQ(found(), mine);
  // Another soup frame asked in between, then the first one again.
  RefVar copy(Clone(soup));
  // The clone has the same slots in the same layout and differs in this one value, so an answer
  // remembered by layout alone would give the wrong store.
  SetSlot(copy, tag, WrapperWord(theirs));
  EXPECT_EQ(GetSoupStoreWrapper(copy), theirs);
  EXPECT_EQ(found(), mine);
  EXPECT_EQ(GetSoupStoreWrapper(copy), theirs);
  // The store taken away, and the slot taken away.
  RemoveTStore(other.get());
  // The copy's slot still holds the old word, but its wrapper died with the removal, so the lookup
  // throws and does not hand out a stale pointer.
  EXPECT_EQ(ErrorOf(CatchError([&] { GetSoupStoreWrapper(copy); })), kSoupErrInvalidSoup);
  EXPECT_EQ(found(), mine);
  RemoveSlot(soup, tag);
  EXPECT_EQ(ErrorOf(CatchError(found)), kSoupErrInvalidSoup);
  SetSlot(soup, tag, WrapperWord(mine));
  EXPECT_EQ(found(), mine);
  RemoveTStore(fStore.get());
  EXPECT_EQ(ErrorOf(CatchError(found)), kSoupErrInvalidSoup);
}

// The same steps as for the store wrapper, applied to the cache slot. The difference is in the
// failure: a soup without a cache slot gives nil, while one without a valid tStore throws.
TEST_F(SoupLayerTest, ASoupFindsTheEntryCacheItsFrameHoldsNowWhateverItFoundBefore) {
  RefVar frame(Frame());
  RefVar name(String("Names"));
  RefVar soup(StoreCreateSoup(frame, name, gNoRef));
  RefVar tag(Intern("cache"));
  RefVar first(GetSlot(soup, tag));
  // A second, empty cache array to swap in. Both arrays are held in RefVars and read through Get()
  // at each comparison, so the checks still hold after a collection has moved them.
  RefVar second(MakeArray(2));
  auto found = [&] { return GetSoupEntryCache(soup); };
  EXPECT_EQ(found(), first.Get());
  EXPECT_EQ(found(), first.Get());
  // Written in place, then after the frame grows, then after a collection.
  SetSlot(soup, tag, second);
  EXPECT_EQ(found(), second.Get());
  SetSlot(soup, tag, first);
  EXPECT_EQ(found(), first.Get());
  SetSlot(soup, "addedAfter", MAKEINT(1));
  SetSlot(soup, tag, second);
  EXPECT_EQ(found(), second.Get());
  GC();
  EXPECT_EQ(found(), second.Get());
  SetSlot(soup, tag, first);
  EXPECT_EQ(found(), first.Get());
  // Another soup frame asked in between, then the first one again.
  RefVar copy(Clone(soup));
  SetSlot(copy, tag, second);
  EXPECT_EQ(GetSoupEntryCache(copy), second.Get());
  EXPECT_EQ(found(), first.Get());
  EXPECT_EQ(GetSoupEntryCache(copy), second.Get());
  // The slot taken away and put back, and a slot taken away before it, which moves its offset.
  RemoveSlot(soup, tag);
  EXPECT_EQ(found(), NILREF);
  SetSlot(soup, tag, second);
  EXPECT_EQ(found(), second.Get());
  RemoveSlot(soup, RefVar(Intern("addedAfter")));
  SetSlot(soup, tag, first);
  EXPECT_EQ(found(), first.Get());
  // The entry found by id goes into the cache the frame holds now.
  SetSlot(soup, tag, second);
  RefVar entry(GetEntry(soup, 7));
  // The array was empty, so the entry just looked up lands in its first slot.
  EXPECT_EQ(GetArraySlotRef(second.Get(), 0), entry.Get());
  SetSlot(soup, tag, first);
  // With the first cache back in the frame, the same id gives a different object: the lookup does
  // not see the entry that went into the second array.
  EXPECT_EQ(GetEntry(soup, 7) == entry.Get(), false);
}

TEST_F(SoupLayerTest, WrapperWordsThatScriptsOverwriteAreNeverUsed) {
  RefVar frame(Frame());
  RefVar name(String("Names"));
  RefVar soup(StoreCreateSoup(frame, name, gNoRef));
  // Two integers, nil, and a word eight past the real wrapper's. The last looks much like a good
  // one, so it is refused only if the word is matched against wrappers that are really live.
  for (Ref word : {MAKEINT(4), MAKEINT(0), NILREF, WrapperWord(Wrapper()) + 8}) {
    // Each word goes into a fresh clone, which leaves the registered store frame and the soup
    // intact for the next round.
    RefVar copy(Clone(frame));
    SetSlot(copy, "store", word);
    EXPECT_EQ(ErrorOf(CatchError([&] { StoreGetSoupNames(copy); })), kSoupErrDeadStoreFrame);
    // This lookup reports a bad word with a null result, where the store methods throw.
    EXPECT_EQ(StoreFrameWrapper(copy.Get()), nullptr);
    RefVar soupCopy(Clone(soup));
    SetSlot(soupCopy, "tStore", word);
    EXPECT_EQ(ErrorOf(CatchError([&] { GetSoupStoreWrapper(soupCopy); })), kSoupErrInvalidSoup);
  }
  // The store list as scripts can change it: what is not a store frame is passed over.
  RefVar stores(GetStores());
  // These additions go into the registered list itself and not a copy, as the count at the end of
  // the test shows.
  AddArraySlot(stores, RefVar(MAKEINT(4)));
  RefVar plain(AllocateFrame());
  AddArraySlot(stores, plain);
  EXPECT_TRUE(IsValidStore(fStore.get()));
  HostStorePtr other = NewStore();
  EXPECT_FALSE(IsValidStore(other.get()));
  EXPECT_EQ(ToObject(other.get()), NILREF);
  RemoveTStore(fStore.get());
  // One store frame plus the two foreign items made three; removing the store takes out its own
  // frame and leaves the integer and the plain frame.
  EXPECT_EQ(Length(GetStores()), 2);
}

TEST_F(SoupLayerTest, SignaturesFollowTheGeneratorFromTheirSeed) {
  SetRandomSignatureSeed(kSeed);
  uint64_t seed = kSeed;
  for (int k = 0; k < 1000; ++k) {
    unsigned long expected = 0;
    // Steps the seed until the 28 bits taken from it are nonzero, so a zero result costs an extra
    // step and shifts the rest of the sequence.
    while (expected == 0) {
      // The 64-bit product wraps by design. From a seed of 0 the next seed is 12345, and shifting
      // it right by 4 gives the signature 771.
      seed = seed * 1103515245u + 12345u;
      expected = static_cast<unsigned long>((seed >> 4) & 0x0FFFFFFF);
    }
    unsigned long signature = GetRandomSignature();
    ASSERT_EQ(signature, expected);
    ASSERT_NE(signature, 0u);
  }
  SetRandomSignatureSeed(kSeed);
  unsigned long first = GetRandomSignature();
  EXPECT_NE(first, GetRandomSignature());
}

TEST_F(SoupLayerTest, PrototypesAreBuiltOnceSlotBySlot) {
  Ref first = Rstoreprototype;
  InitSoupPrototypes();
  // Compares the Ref itself, so a second build that made an equal but new prototype would fail.
  EXPECT_EQ(Rstoreprototype, first);
  ExpectSoupPrototypesSlotBySlot();
}

// A methods frame as setting its rows' slots into an empty frame in one batch makes it.
Ref MethodsFrameSetInOneBatch(const PrototypeMethod* table) {
  // The table carries no length; a row with a null name ends it.
  long count = 0;
  while (table[count].name != nullptr)
    ++count;
  // Tags and functions are gathered in parallel arrays, index for index, and held in RefVars
  // because interning and making functions can allocate.
  RefVar tags(AllocateArray(NILREF, count));
  RefVar functions(AllocateArray(NILREF, count));
  for (long k = 0; k < count; ++k) {
    SetArraySlotRef(tags.Get(), k, Intern(table[k].name.text));
    SetArraySlotRef(functions.Get(), k, MakeCFunction(table[k].function, table[k].numArgs, nullptr));
  }
  RefVar frame(AllocateFrame());
  SetFrameSlots(frame, tags, functions);
  return frame.Get();
}

// The frame's map flags (those in mask), its map's supermap and tags, and each slot's value, one line a
// slot: a native function's contents (class, function word, argument count, length), any other value
// as it is.
std::vector<std::string> FrameLayout(Ref frame, long mask = ~0L) {
  std::vector<std::string> lines;
  ObjHeader* object = ObjectPtr(frame);
  ObjHeader* map = ObjectPtr(object->objClass);
  // The map's class word holds its flags as an integer. Slot 0 of the map is the supermap and the
  // tags follow from slot 1, which is why one is taken from the length here and added to the index
  // below.
  lines.push_back("flags " + std::to_string(RINT(map->objClass) & mask) + " supermap " +
                  std::to_string(map->Slots()[0]) + " tags " + std::to_string(Length(object->objClass) - 1) +
                  " slots " + std::to_string(Length(frame)));
  for (long k = 0; k < Length(frame); ++k) {
    Ref tag = map->Slots()[1 + k];
    RefVar value(object->Slots()[k]);
    std::string line =
        std::string(IsSymbol(tag) ? SymbolName(tag) : "(not a symbol)") + " " + std::to_string(tag);
    // Two functions made from the same row are separate objects, so their words are printed in
    // place of their Ref. Other values are printed as raw Refs and match only when they are the
    // same object or immediate.
    if (IsArray(value) && IsNativeFunction(value)) {
      line += " native length " + std::to_string(Length(value));
      for (long j = 0; j < Length(value); ++j)
        line += " " + std::to_string(ObjectPtr(value.Get())->Slots()[j]);
    } else {
      line += " " + std::to_string(value.Get());
    }
    lines.push_back(line);
    // Raw pointers into the heap are fetched again for the next slot, in case a call in this round
    // moved the frame.
    object = ObjectPtr(frame);
    map = ObjectPtr(object->objClass);
  }
  return lines;
}

TEST_F(SoupLayerTest, MethodFramesAreLaidOutAsSettingTheirRowsInOneBatch) {
  // The prototype's frame is given by the address of its global, and sorted tells whether the map
  // must carry kMapSorted.
  struct Case {
    const char* name;
    const PrototypeMethod* table;
    Ref* madeAtStart;
    bool sorted;
  };
  const Case cases[] = {
      {"store", gStoreMethods, &Rstoremethods, true},
      {"plain soup", gPlainSoupMethods, &Rplainsoupmethods, true},
      {"cursor", gCursorMethods, &Rcursormethods, false},
      {"union soup", gUnionSoupNativeMethods, &Runionsoupnativemethods, false},
  };
  for (const Case& c : cases) {
    RefVar expected(MethodsFrameSetInOneBatch(c.table));
    // Both frames are made before either is described, since the layouts contain raw Refs that a
    // later allocation could make out of date.
    RefVar made(MakeMethodsFrame(c.table));
    std::vector<std::string> layout = FrameLayout(expected.Get());
    EXPECT_EQ(FrameLayout(made.Get()), layout) << c.name;
    EXPECT_EQ(RINT(ObjectPtr(ObjectPtr(made.Get())->objClass)->objClass), c.sorted ? kMapSorted : 0)
        << c.name;
    // The frame start-up made was copied for its prototype, which marks its map shared.
    layout[0] = "flags " + std::to_string((c.sorted ? kMapSorted : 0) | kMapShared) +
                layout[0].substr(layout[0].find(' ', 6));
    // Just the flags number in the first line was replaced: the search starts at index 6, past
    // "flags ", and finds the space that ends the number. In "flags 4 supermap" that is index 7,
    // and the rest is kept.
    EXPECT_EQ(FrameLayout(*c.madeAtStart), layout) << c.name;
    // Every row is found by its name.
    for (const PrototypeMethod* row = c.table; row->name != nullptr; ++row) {
      RefVar function(GetFrameSlotRef(made.Get(), Intern(row->name.text)));
      EXPECT_EQ(GetFunctionArgCount(function), row->numArgs) << c.name << " " << row->name.text;
    }
  }
}

// A frame as setting the slots into an empty frame in one batch makes it.
Ref FrameSetInOneBatch(const std::vector<RefVar>& tags, const std::vector<RefVar>& values) {
  RefVar frame(AllocateFrame());
  TSlotBatch batch;
  for (size_t k = 0; k < tags.size(); ++k)
    batch.Set(tags[k], values[k]);
  batch.AddTo(frame);
  return frame.Get();
}

TEST_F(SoupLayerTest, FramesMadeInOneGoAreLaidOutAsSetInOneBatch) {
  // From no slots up to twenty, with the special tags in different positions, so that both tiny
  // and larger frames are compared.
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"tcursor"},
      {"_parent", "tcursor"},
      {"_proto", "store", "soups"},
      {"class", "_proto"},
      {"_parent", "_proto", "class", "a1",  "a2",  "a3",  "a4",  "a5",  "a6",  "a7",
       "a8",      "a9",     "a10",   "a11", "a12", "a13", "a14", "a15", "a16", "a17"},
  };
  for (const std::vector<const char*>& names : cases) {
    std::vector<RefVar> tags;
    std::vector<RefVar> values;
    for (const char* name : names) {
      tags.emplace_back(Intern(name));
      // The size is read before the value is added, so each slot holds its own position (0, 1, 2)
      // and a swapped slot shows in the layout.
      values.emplace_back(MAKEINT(static_cast<long>(values.size())));
    }
    RefVar expected(FrameSetInOneBatch(tags, values));
    // For the case without names the vectors are empty and their data pointers may be null, so the
    // count of 0 must be enough to get an empty frame.
    RefVar made(FrameWithSlots(tags.data(), values.data(), static_cast<long>(tags.size())));
    EXPECT_EQ(FrameLayout(made.Get()), FrameLayout(expected.Get())) << names.size() << " slots";
  }
}

TEST_F(SoupLayerTest, PrototypesAreLaidOutAsSetInOneBatch) {
  struct Case {
    const char* name;
    RefVar prototype;
  };
  const Case cases[] = {
      {"store root", RefVar(Rstorepersistent)},
      {"store", RefVar(Rstoreprototype)},
      {"soup stored", RefVar(Rplainsouppersistent)},
      {"soup", RefVar(Rplainsoupprototype)},
      {"index", RefVar(Rindexdescprototype)},
      {"cursor", RefVar(Rcursorprototype)},
      {"union soup", RefVar(Runionsoupprototype)},
      // The natives' slots and the script methods'.
      {"union soup methods", RefVar(GetSlot(RefVar(Runionsoupprototype), "_parent"))},
  };
  for (const Case& c : cases) {
    RefVar prototype(c.prototype);
    ASSERT_TRUE(IsFrame(prototype)) << c.name;
    // The prototype's own tags and values are read back in slot order and set into a new frame.
    // The values are the same objects, so their printed Refs agree, and any difference lies in the
    // map's flags, its supermap or the slot order.
    std::vector<RefVar> tags;
    std::vector<RefVar> values;
    ObjHeader* map = ObjectPtr(ObjectPtr(prototype.Get())->objClass);
    for (long k = 0; k < Length(prototype); ++k) {
      tags.emplace_back(map->Slots()[1 + k]);
      values.emplace_back(ObjectPtr(prototype.Get())->Slots()[k]);
      map = ObjectPtr(ObjectPtr(prototype.Get())->objClass);
    }
    RefVar expected(FrameSetInOneBatch(tags, values));
    // A prototype that has been copied (the store's, for the store registered) has its map marked shared.
    EXPECT_EQ(FrameLayout(prototype.Get(), ~kMapShared), FrameLayout(expected.Get())) << c.name;
  }
}

TEST_F(SoupLayerTest, MethodFramesHoldTheRowsBuiltSoFar) {
  RefVar prototype(Rstoreprototype);
  RefVar methods(GetSlot(prototype, "_parent"));
  std::vector<std::string> names;
  for (const PrototypeMethod* row = gStoreMethods; row->name != nullptr; ++row) {
    names.push_back(row->name.text);
    RefVar tag(Intern(row->name.text));
    RefVar function(GetFrameSlotRef(methods.Get(), tag.Get()));
    EXPECT_EQ(GetFunctionArgCount(function), row->numArgs) << row->name.text;
  }
  // The names are compared in table order, so adding, removing or moving a row of gStoreMethods
  // means changing this list too.
  EXPECT_EQ(names, (std::vector<std::string>{"GetName",
                                             "SetName",
                                             "GetKind",
                                             "GetSignature",
                                             "SetSignature",
                                             "GetInfo",
                                             "SetInfo",
                                             "GetAllInfo",
                                             "SetAllInfo",
                                             "GetSoup",
                                             "HasSoup",
                                             "CreateSoup",
                                             "GetSoupNames",
                                             "TotalSize",
                                             "UsedSize",
                                             "IsReadOnly",
                                             "IsValid",
                                             "Lock",
                                             "Unlock",
                                             "Abort",
                                             "Erase",
                                             "CheckWriteProtect",
                                             "ReadObject",
                                             "WriteObject",
                                             "WriteWholeObject",
                                             "NewObject",
                                             "DeleteObject",
                                             "SetObjectSize",
                                             "GetObjectSize",
                                             "HasPassword",
                                             "SetPassword",
                                             "NewVBO",
                                             "NewCompressedVBO"}));
  // Rules out slots that come from no row, and also a repeated name, which would leave fewer slots
  // than rows.
  EXPECT_EQ(Length(methods), static_cast<long>(names.size()));
  RefVar soupPrototype(Rplainsoupprototype);
  RefVar soupMethods(GetSlot(soupPrototype, "_parent"));
  EXPECT_TRUE(IsFrame(soupMethods));
}

TEST_F(SoupLayerTest, WriteProtectionIsCheckedInItsOrder) {
  RefVar frame(Frame());
  // On a writable store this returns without throwing; the same call is refused once the store is
  // locked.
  CheckWriteProtect(frame);
  fStore->LockReadOnly();
  EXPECT_EQ(ErrorOf(CatchError([&] { CheckWriteProtect(frame); })), kStoreErrReadOnly);
  RefVar name(String("Names"));
  // Creating a soup on the locked store fails with the store's read-only code and not with a soup
  // error.
  EXPECT_EQ(ErrorOf(CatchError([&] { StoreCreateSoup(frame, name, gNoRef); })), kStoreErrReadOnly);
  fStore->UnlockReadOnly(1);
}

TEST_F(SoupLayerSortTableTest, AFormattedStoreKeepsTheDefaultSortTable) {
  RefVar root(Root());
  EXPECT_EQ(GetSlot(root, "dirSortID"), MAKEINT(kTableId));
  RefVar tables(GetSlot(root, "sortTables"));
  ASSERT_TRUE(IsArray(tables));
  ASSERT_EQ(Length(tables), 1);
  // Each stored table is a triple: the table's id, the number of users on this store, and the id
  // of the object holding the table's bytes.
  RefVar triple(GetArraySlotRef(tables.Get(), 0));
  EXPECT_EQ(GetArraySlotRef(triple.Get(), 0), MAKEINT(kTableId));
  EXPECT_EQ(GetArraySlotRef(triple.Get(), 1), MAKEINT(1));
  long stored = static_cast<long>(RINT(GetArraySlotRef(triple.Get(), 2)));
  EXPECT_EQ(StoreContents(fStore.get())[stored], std::string(fTable.begin(), fTable.end()));
  // One use is there without the store and one is the mounted store's. This differs from the count
  // in the triple, which grows with each string index while the store's own use stays one.
  EXPECT_EQ(UseCount(), 2);
  EXPECT_NE(StoreGetDirSortTable(Frame()), nullptr);
  // Unmounting gives the store's use back; mounting again takes it again.
  RemoveTStore(fStore.get());
  EXPECT_EQ(UseCount(), 1);
  fStoreFrame = RegisterTStore(fStore.get());
  EXPECT_EQ(UseCount(), 2);
}

}  // namespace

}  // namespace store_frames_test
