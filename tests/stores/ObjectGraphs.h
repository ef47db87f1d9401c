// What the object-format tests share: a fixture with a store wrapper over a counting host store, a
// seeded generator of object graphs (every value kind, shared parts, cycles, nesting) and a checker
// that walks an original graph and the one read back side by side, node for node.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "stores/LargeObjects.h"
#include "stores/StoreWrapper.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/stores/CountingStore.h"
#include "tests/stores/GraphMatcher.h"

class StoreObjectTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    // Comes after the base class has set up, replacing its heap with one of 4 MB for the graphs
    // these tests build.
    RemakeHeap(4 * 1024 * 1024);
    fStore = MakeCountingStore();
    fWrapper = MakeWrapper(fStore.get());
  }
  void TearDown() override {
    // The wrapper was made over the store's raw pointer, so it goes before the store, and the
    // object heap goes last.
    fWrapper.reset();
    fStore.reset();
    ObjectHeapTest::TearDown();
  }
  // Takes any store, so a test can wrap a second one as a copy target. Each call creates two new
  // tables in the store, so two wrappers do not share map or symbol references, even over the same
  // store.
  static std::unique_ptr<TStoreWrapper> MakeWrapper(TStore* store) {
    auto wrapper = std::make_unique<TStoreWrapper>(store);
    wrapper->SetMapTable(new TStoreHashTable(store, TStoreHashTable::Create(store)));
    wrapper->SetSymbolTable(new TStoreHashTable(store, TStoreHashTable::Create(store)));
    return wrapper;
  }

  CountingStorePtr fStore;
  std::unique_ptr<TStoreWrapper> fWrapper;
};

// Large objects that do nothing, for tests that override the calls they watch.
class TNullLargeObjects : public PLargeObjects {
 public:
  bool IsLargeBinary(Ref) override { return false; }
  unsigned long LargeObjectId(const RefVar&) override { return 0; }
  TStoreWrapper* GetStore(const RefVar&) override { return nullptr; }
  bool IsFreeOrSameEntry(const RefVar&, const RefVar&) override { return true; }
  void SetEntry(const RefVar&, const RefVar&) override {}
  // Hands back the same object, not a copy, so a change to the result is a change to the original.
  Ref DuplicateLargeBinary(const RefVar& binary, TStoreWrapper*) override { return binary; }
  void CommitLargeBinary(const RefVar&) override {}
  Ref LoadLargeBinary(TStoreWrapper*, unsigned long, long) override { return NILREF; }
  void DeleteLargeBinary(TStoreWrapper*, unsigned long) override {}
  void FinalizeLargeObjectWrites(TStoreWrapper*, CDynamicArray*, CDynamicArray*) override {}
  void GetStreamInfo(const RefVar&, bool, long*, std::string*, std::string*) override {}
  void WriteStream(const RefVar&, CPipe&, bool) override {}
  Ref CreateFromStream(const RefVar&, CPipe&, const RefVar&, long, const std::string&, const std::string&,
                       bool) override {
    return NILREF;
  }
  Ref AllocateLargeBinary(const RefVar&, const RefVar&, long) override { return NILREF; }
};

inline Ref Sym(const char* name) {
  return Intern(name);
}

// A frame of the named slots and values, in that order.
inline Ref FrameOf(std::initializer_list<std::pair<const char*, Ref>> slots) {
  RefVar frame(AllocateFrame());
  std::vector<std::pair<RefVar, RefVar>> held;
  for (const auto& slot : slots)
    held.emplace_back(RefVar(slot.second), RefVar());
  // `k` walks `held` in step with `slots`, so each name gets the value listed beside it.
  long k = 0;
  for (const auto& slot : slots) {
    RefVar tag(Intern(slot.first));
    SetFrameSlot(frame, tag, held[static_cast<size_t>(k++)].first);
  }
  return frame;
}

// Nested one-element arrays, depth levels deep.
inline Ref Nested(long depth) {
  RefVar inner(MakeArray(0));
  for (long k = 0; k < depth; ++k) {
    RefVar outer(MakeArray(1));
    SetArraySlotRef(outer, 0, inner);
    inner = outer;
  }
  return inner;
}

// A seeded generator of graphs. Objects made are kept in a registered array so that later parts can
// share them and refer back to their ancestors (cycles).
class GraphGenerator {
 public:
  explicit GraphGenerator(uint32_t seed) : fRandom(seed), fMade(MakeArray(0)) {}

  Ref Make(int depth) {
    std::uniform_int_distribution<int> kind(0, 17);
    // At depth 0 or below, the remainder leaves kinds 0 to 7, none of which calls `Make` again,
    // and this ends the recursion. Kinds 0 and 1 are then a little more frequent, with three of
    // the 18 draws each against two for the others.
    int k = depth <= 0 ? kind(fRandom) % 8 : kind(fRandom);
    switch (k) {
      case 0:
        return MAKEINT(Pick(-600, 600) * (Pick(0, 3) == 0 ? 1000000 : 1));
      case 1:
        return MAKECHAR(static_cast<UniChar>(Pick(0, 3) == 0 ? Pick(0x100, 0xFFFF) : Pick(0, 0xFF)));
      case 2:
        return Pick(0, 1) ? TRUEREF : NILREF;
      case 3:
        // Unless the number divides by 7, the quotient has no finite binary form, so the low bits
        // of the real matter in a comparison too.
        return MakeReal(Pick(-1000, 1000) / 7.0);
      case 4:
        return Word("string");
      case 5:
        return Symbol();
      case 6: {
        RefVar binary(AllocateBinary(RefVar(Sym(Pick(0, 1) ? "bits" : "samples")), Pick(0, 40)));
        for (long i = 0; i < Length(binary); ++i)
          BinaryData(binary)[i] = static_cast<char>(Pick(0, 255));
        return Keep(binary);
      }
      case 7:
        // Shares an object already made. The length test is needed because `Pick(0, -1)` would be
        // an invalid range.
        if (Length(fMade) > 0) return GetArraySlotRef(fMade, Pick(0, Length(fMade) - 1));
        return NILREF;
      case 8:
        return Word(Pick(0, 1) ? "string.nohint" : "string.custom");
      case 9:
      case 10: {
        long count = Pick(0, 5);
        bool plain = Pick(0, 2) != 0;
        RefVar array(plain ? MakeArray(count) : AllocateArray(RefVar(Sym("things")), count));
        // Kept before its elements are made, so that a nested `Make` can pick this array and close
        // a cycle. The frame below is kept early for the same reason.
        Keep(array);
        for (long i = 0; i < count; ++i) {
          Ref element = Make(depth - 1);
          SetArraySlotRef(array, i, element);
        }
        return array;
      }
      case 11:
      case 12:
      case 13: {
        RefVar frame(AllocateFrame());
        Keep(frame);
        long count = Pick(0, 5);
        for (long i = 0; i < count; ++i) {
          // Held in a `RefVar` because interning the tag on the next line can allocate. With eight
          // names to draw from, a name may come twice; the later value then replaces the earlier
          // one, and the frame has fewer than `count` slots.
          RefVar value(Make(depth - 1));
          RefVar tag(Sym(kSlotNames[Pick(0, 7)]));
          SetFrameSlot(frame, tag, value);
        }
        return frame;
      }
      case 14: {
        // `bottom` may reach 300 while the other three stay within a byte, so rectangles that fit
        // in four bytes and some that do not are both made.
        RefVar rect(FrameOf({{"top", MAKEINT(Pick(0, 255))},
                             {"left", MAKEINT(Pick(0, 255))},
                             {"bottom", MAKEINT(Pick(0, 300))},
                             {"right", MAKEINT(Pick(0, 255))}}));
        return Keep(rect);
      }
      // Takes one of the last three objects kept. The remainder keeps the index in range while
      // there are fewer: with two kept, a draw of 2 becomes 0 and gives the last one.
      case 15:
        // A cycle: one of the objects made so far, ancestors included.
        if (Length(fMade) > 0) return GetArraySlotRef(fMade, Length(fMade) - 1 - Pick(0, 2) % Length(fMade));
        return NILREF;
      default:
        return MAKEINT(Pick(0, 254));
    }
  }
  // Both ends are included, so an index into n things needs `n - 1` as its upper end.
  long Pick(long low, long high) { return std::uniform_int_distribution<long>(low, high)(fRandom); }

 private:
  static constexpr const char* kSlotNames[8] = {"name", "age", "list", "x", "y", "_proto", "text", "misc"};
  // What passes through here can be drawn again by kinds 7 and 15. Numbers, characters and symbols
  // are returned without it.
  Ref Keep(const RefVar& object) {
    AddArraySlot(fMade, object);
    return object;
  }
  Ref Word(const char* cls) {
    static const char* const kWords[] = {"melon", "apple", "an", "pen-based", "hand held", "", "Zürich"};
    std::string text = kWords[Pick(0, 6)];
    // One string in five gets the long ending, which takes even the empty word past 32 characters.
    if (Pick(0, 4) == 0) text += " and more words beyond thirty two characters of text";
    RefVar string(MakeString(text.c_str()));
    RefVar symbol(Sym(cls));
    SetClass(string, symbol);
    return Keep(string);
  }
  Ref Symbol() {
    static const char* const kNames[] = {"alpha", "beta", "Gamma", "delta.epsilon", "x"};
    return Sym(kNames[Pick(0, 4)]);
  }

  std::mt19937 fRandom;
  RefVar fMade;
};
