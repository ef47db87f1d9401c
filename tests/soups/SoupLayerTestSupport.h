// A fixture with the object system started as the program starts it, the soup layer started, and one
// host store in memory registered as a mounted store. Teardown unregisters it and forgets the layer's
// prototypes, so that each test starts afresh.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/SortTables.h"
#include "soups/CursorNatives.h"
#include "soups/Entries.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "soups/UnionSoups.h"
#include "stores/HostStore.h"
#include "stores/StoreWrapper.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/objects/SortTableFixture.h"
#include "tests/stores/StoreTestSupport.h"

// Unregisters a store registered as mounted and forgets the soup layer's prototypes and internal
// store, then collects once, so that the cursors a test left are gone before the next test's heap.
inline void ForgetSoupLayer(TStore* registered) {
  if (registered != nullptr && ToObject(registered) != NILREF) RemoveTStore(registered);
  for (Ref* prototype : {&Rstoreprototype, &Rstorepersistent, &Rplainsoupprototype, &Rplainsouppersistent,
                         &Rindexdescprototype, &Rcursorprototype, &Runionsoupprototype})
    *prototype = NILREF;
  SetInternalStore(nullptr);
  gFollowFaultBlockProc = nullptr;
  GC();
}

// One of the soup layer's five prototypes and its slots in order, as start-up makes them.
struct SoupPrototypeSlots {
  Ref* frame;
  std::vector<const char*> slots;
};

inline std::vector<SoupPrototypeSlots> SoupPrototypeListing() {
  return {
      {&Rstorepersistent, {"nameIndex", "name", "signature", "ephemerals"}},
      {&Rstoreprototype, {"_parent", "_proto", "store", "soups", "version"}},
      {&Rplainsouppersistent,
       {"class", "lastUID", "signature", "indexes", "flags", "indexesModTime", "infoModTime"}},
      {&Rplainsoupprototype,
       {"_parent", "_proto", "class", "tStore", "storeObj", "theName", "cache", "indexObjects",
        "indexnextuid", "cursors"}},
      {&Rindexdescprototype, {"structure", "path", "type", "index"}},
  };
}

// The five prototypes hold their slots in order, and the values that are not NIL.
inline void ExpectSoupPrototypesSlotBySlot() {
  for (const SoupPrototypeSlots& c : SoupPrototypeListing()) {
    RefVar frame(*c.frame);
    ASSERT_EQ(Length(frame), static_cast<long>(c.slots.size()));
    for (size_t k = 0; k < c.slots.size(); ++k) {
      RefVar tag(Intern(c.slots[k]));
      EXPECT_EQ(FrameSlotPosition(frame.Get(), tag.Get()), static_cast<long>(k)) << c.slots[k];
      bool set = std::string(c.slots[k]) == "_parent" || std::string(c.slots[k]) == "class" ||
                 (c.frame == &Rindexdescprototype && std::string(c.slots[k]) != "index");
      EXPECT_EQ(NOTNIL(GetFrameSlotRef(frame.Get(), tag.Get())), set) << c.slots[k];
    }
  }
  RefVar description(Rindexdescprototype);
  EXPECT_TRUE(IsSymbolNamed(GetSlot(description, "structure"), "slot"));
  EXPECT_TRUE(IsSymbolNamed(GetSlot(description, "path"), "_uniqueID"));
  EXPECT_TRUE(IsSymbolNamed(GetSlot(description, "type"), "int"));
  RefVar soup(Rplainsoupprototype);
  EXPECT_TRUE(IsSymbolNamed(GetSlot(soup, "class"), "PlainSoup"));
  RefVar persistent(Rplainsouppersistent);
  EXPECT_TRUE(IsSymbolNamed(GetSlot(persistent, "class"), "DiskSoup"));
}

class SoupLayerTest : public ObjectSystemTest {
 protected:
  static constexpr uint64_t kSeed = 0x5EED1234;

  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    InitObjects();
    SetRandomSignatureSeed(kSeed);
    InitQueries();
    AddGCRoot(fStoreFrame);
    fStore = NewStore();
    fStoreFrame = RegisterTStore(fStore.get());
  }
  void TearDown() override {
    ForgetSoupLayer(fStore.get());
    fStoreFrame = NILREF;
    fStore.reset();
    ObjectSystemTest::TearDown();
  }

  // A formatted host store in memory, not registered.
  static HostStorePtr NewStore() {
    HostStorePtr store = MakeHostStore();
    store->Format();
    return store;
  }
  // The registered store's frame, held for the caller.
  RefVar Frame() { return RefVar(fStoreFrame); }
  TStoreWrapper* Wrapper() { return GetStoreWrapper(Frame()); }
  Ref Root() { return GetSlot(Frame(), "_proto"); }
  static Ref String(const char* text) { return MakeString(text); }
  // A string's characters before its 0, as 8-bit text.
  static std::string Text(Ref string) {
    if (!IsString(string)) return "(not a string)";
    std::string text;
    RefVar held(string);
    const UniChar* characters = GetCString(held);
    for (long k = 0; k < Length(held) / 2 && characters[k] != 0; ++k)
      text.push_back(static_cast<char>(characters[k]));
    return text;
  }
  static Ref Symbol(const char* name) { return Intern(name); }
  // A frame of the given slots, each a value made by the caller.
  static Ref IndexSpec(const char* path, const char* type) {
    RefVar spec(AllocateFrame());
    SetSlot(spec, "structure", Intern("slot"));
    SetSlot(spec, "path", Intern(path));
    SetSlot(spec, "type", Intern(type));
    return spec.Get();
  }
  static Ref MultiSpec(std::initializer_list<const char*> paths, std::initializer_list<const char*> types) {
    RefVar spec(AllocateFrame());
    SetSlot(spec, "structure", Intern("multiSlot"));
    RefVar pathArray(MakeArrayOfClassArray(0));
    for (const char* path : paths)
      AddArraySlot(pathArray, RefVar(Intern(path)));
    SetSlot(spec, "path", pathArray);
    RefVar typeArray(MakeArrayOfClassArray(0));
    for (const char* type : types)
      AddArraySlot(typeArray, RefVar(Intern(type)));
    SetSlot(spec, "type", typeArray);
    return spec.Get();
  }
  static Ref ArrayOf(std::initializer_list<Ref> values) {
    RefVar array(MakeArrayOfClassArray(0));
    for (Ref value : values) {
      RefVar held(value);
      AddArraySlot(array, held);
    }
    return array.Get();
  }

  HostStorePtr fStore;
  Ref fStoreFrame = NILREF;  // a collector root
};

// The soup layer with a registered default sort table (letters ignore case at the first level).
class SoupLayerSortTableTest : public SoupLayerTest {
 protected:
  static constexpr int16_t kTableId = 31;
  void SetUp() override {
    ASSERT_TRUE(gSortTables.AddSortTable(fTable.data(), fTable.size(), false));
    ASSERT_TRUE(gSortTables.SetDefaultTableId(kTableId));
    SoupLayerTest::SetUp();
  }
  void TearDown() override {
    SoupLayerTest::TearDown();
    gSortTables.SetDefaultTableId(0);
    while (gSortTables.GetTableEntry(kTableId) != nullptr)
      gSortTables.Unsubscribe(kTableId);
  }
  long UseCount() {
    SSortTableSlot* slot = gSortTables.GetTableEntry(kTableId);
    return slot != nullptr ? slot->useCount : 0;
  }
  std::vector<uint8_t> fTable = sort_test::LatinTable(kTableId);
};
