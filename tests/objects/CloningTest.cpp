// Copies at three depths, internalising structures, and classes. Copies of random graphs (shared
// objects, cycles, frames, arrays and binaries) are checked structurally against their originals: one
// copy per original, the same shape, and no original reachable from the copy.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "objects/Paths.h"
#include "tests/objects/ObjectBuilders.h"

using CloningTest = CollectingHeapTest;
using ClassesTest = CollectingHeapTest;

namespace {

// Selects what TCopyChecker expects of frame maps: after DeepClone a copied frame still uses the
// original's map, after TotalClone it has a copied map that is checked like any other object.
enum class Depth { kDeep, kTotal };

// Checks that copy is a faithful copy of original at the given depth: each original object reached has
// exactly one copy, distinct originals have distinct copies, and the two graphs have the same shape.
// Reads only; nothing here allocates.
class TCopyChecker {
 public:
  explicit TCopyChecker(Depth depth) : fDepth(depth) {}

  // Walks both graphs in step with an explicit list of pairs, so neither depth nor cycles can
  // exhaust the stack. The pairs and the tables hold raw Refs, which nothing updates if an object
  // moves; that is why the walk must not allocate. A failing ASSERT leaves this method only, with
  // the remaining pairs unchecked.
  void Check(Ref original, Ref copy) {
    std::vector<std::pair<Ref, Ref>> pending{{original, copy}};
    while (!pending.empty()) {
      auto [o, c] = pending.back();
      pending.pop_back();
      if (!ISREALPTR(o)) {
        EXPECT_EQ(o, c);
        continue;
      }
      // Symbols are compared by name because a copy may hold the interned symbol in place of an
      // outside one. They stay out of the tables, since a symbol that stands for itself would fail
      // the check that original and copy differ.
      if (IsSymbol(o)) {
        EXPECT_TRUE(IsSymbol(c));
        EXPECT_EQ(symcmp(SymbolName(o), SymbolName(c)), 0);
        continue;
      }
      // An original met again, through a shared slot or a cycle, must lead to the copy recorded
      // the first time. Its slots are already queued, so skipping it here is what ends the walk on
      // a cyclic graph.
      auto found = fCopies.find(o);
      if (found != fCopies.end()) {
        EXPECT_EQ(found->second, c) << "an original copied twice";
        continue;
      }
      EXPECT_TRUE(fCopyObjects.insert(c).second) << "two originals share a copy";
      fCopies[o] = c;
      // These have to be ASSERTs: the lines below read through c and compare slots by index, so c
      // must be a heap object of the same kind and size first.
      ASSERT_NE(o, c);
      ASSERT_TRUE(gHeap->ContainsRef(c));
      ObjHeader* ob = ObjectPtr(o);
      ObjHeader* cb = ObjectPtr(c);
      ASSERT_EQ(ob->Kind(), cb->Kind());
      ASSERT_EQ(ob->Size(), cb->Size());
      EXPECT_FALSE(cb->Is(kObjReadOnly));
      // Objects without slots are compared byte for byte over their data, and their class must be
      // the very same Ref.
      if (!ob->IsSlotted()) {
        EXPECT_EQ(std::memcmp(ob->Data(), cb->Data(), UnsafeBinaryLength(ob)), 0);
        EXPECT_EQ(ob->objClass, cb->objClass);
        continue;
      }
      // A frame's class word is its map. For a total copy the two maps are queued as a pair, so
      // they pass through the same tables: two frames that shared one map must again share one
      // copied map.
      if (ob->IsFrame()) {
        if (fDepth == Depth::kDeep) {
          EXPECT_EQ(ob->objClass, cb->objClass) << "a deep copy shares the map";
        } else {
          EXPECT_NE(ob->objClass, cb->objClass) << "a total copy has a map of its own";
          pending.emplace_back(ob->objClass, cb->objClass);
        }
      } else {
        // For arrays this is the class, which copies share. Maps queued by a total copy arrive
        // here too, so their class word must also be unchanged.
        EXPECT_EQ(ob->objClass, cb->objClass);
      }
      for (long k = 0; k < UnsafeArrayLength(ob); ++k)
        pending.emplace_back(ob->Slots()[k], cb->Slots()[k]);
    }
  }
  // No object of the original graph is an object of the copy.
  void ExpectDisjoint() const {
    // Looks each original up among the copies. It says something only after Check has filled the
    // tables; before that it passes with nothing compared.
    for (const auto& [o, c] : fCopies)
      EXPECT_EQ(fCopyObjects.count(o), 0u);
  }
  // Counts the distinct originals recorded, maps of a total copy included, symbols and immediate
  // values not. A test uses it to show that the walk was not empty.
  size_t Copied() const { return fCopies.size(); }

 private:
  Depth fDepth;
  // Original to copy, entered before the original's slots are visited. The tables are kept between
  // calls of Check, so a second copy of the same graph needs a new checker.
  std::map<Ref, Ref> fCopies;
  std::set<Ref> fCopyObjects;
};

// A random graph of frames, arrays and binaries held in one array (the roots): slots point at random
// nodes (itself included), at integers, at NIL and at a few symbols.
Ref MakeRandomGraph(std::mt19937& random, long nodes) {
  // Built in two passes: all nodes are made first and their slots filled afterwards, so that a
  // slot can point to a later node or to its own node. The same generator state gives the same
  // graph.
  RefVar all(AllocateArray(NILREF, nodes));
  RefVar node;
  RefVar tag;
  for (long k = 0; k < nodes; ++k) {
    switch (random() % 3) {
      case 0: {
        // Frames get 0 to 3 slots tagged s0, s1, s2. The integers stored here only create the
        // slots; the second pass overwrites them.
        node = AllocateFrame();
        long slots = static_cast<long>(random() % 4);
        for (long s = 0; s < slots; ++s) {
          tag = Intern(("s" + std::to_string(s)).c_str());
          SetFrameSlot(node, tag, MAKEINT(s));
        }
        break;
      }
      case 1:
        node = AllocateArray(NILREF, static_cast<long>(random() % 4));
        break;
      default: {
        RefVar cls(Intern("bytes"));
        node = AllocateBinary(cls, static_cast<long>(random() % 12));
        // data points straight into the object, so nothing that could move the object may run
        // between this line and the last write.
        char* data = BinaryData(node);
        for (long b = 0; b < Length(node); ++b)
          data[b] = static_cast<char>(random());
        break;
      }
    }
    SetArraySlotRef(all, k, node);
  }
  RefVar value;
  for (long k = 0; k < nodes; ++k) {
    node = GetArraySlotRef(all, k);
    // Binaries have no slots to fill. Frames and arrays both pass, and a frame's values are then
    // set by index, which leaves its map as it is.
    if (!(ObjectFlags(node) & kObjSlotted)) continue;
    for (long s = 0; s < Length(node); ++s) {
      // A quarter of the slots get an integer, a quarter a symbol, and the remaining half a node,
      // which makes shared objects and cycles common.
      switch (random() % 4) {
        case 0:
          value = MAKEINT(static_cast<long>(random() % 100));
          break;
        case 1:
          value = Intern(random() % 2 ? "alpha" : "beta");
          break;
        default:
          value = GetArraySlotRef(all, static_cast<long>(random() % nodes));
          break;
      }
      SetArraySlotRef(node, s, value);
    }
  }
  return all;
}

}  // namespace

TEST_F(CloningTest, CloneCopiesOneLevelAndSharesTheMap) {
  RefVar inner(MakeIntArray({1}));
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", inner);
  RefVar copy(Clone(frame));
  EXPECT_NE(copy.Get(), frame.Get());
  EXPECT_EQ(SlotNamed(copy, "a"), inner.Get());
  EXPECT_EQ(ObjectPtr(copy)->objClass, ObjectPtr(frame)->objClass);
  // A map's own class word is an integer of flags. Once the clone uses the same map, the shared
  // bit must be set in it.
  EXPECT_TRUE(RINT(ObjectPtr(ObjectPtr(frame)->objClass)->objClass) & kMapShared);
  RefVar symbol(Intern("a"));
  EXPECT_EQ(Clone(symbol), symbol.Get());
  EXPECT_EQ(Clone(MAKEINT(3)), MAKEINT(3));
}

// Slots a and b hold one array, so the copy must hold one new array in both, and the copy's self
// slot must lead to the copy instead of back to the original.
TEST_F(CloningTest, DeepCloneKeepsSharedStructureAndCycles) {
  RefVar array(MakeIntArray({1, 2}));
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", array);
  SetSlot(frame, "b", array);
  SetSlot(frame, "self", frame);
  RefVar copy(DeepClone(frame));
  RefVar a(SlotNamed(copy, "a"));
  EXPECT_NE(a.Get(), array.Get());
  EXPECT_EQ(SlotNamed(copy, "b"), a.Get());
  EXPECT_EQ(SlotNamed(copy, "self"), copy.Get());
  EXPECT_EQ(GetArraySlotRef(a, 1), MAKEINT(2));
  EXPECT_EQ(ObjectPtr(copy)->objClass, ObjectPtr(frame)->objClass);
  ExpectSoundHeap();
}

TEST_F(CloningTest, TotalCloneGivesTheCopyItsOwnMap) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  SetSlot(frame, "self", frame);
  RefVar copy(TotalClone(frame));
  EXPECT_NE(ObjectPtr(copy)->objClass, ObjectPtr(frame)->objClass);
  EXPECT_EQ(SlotNamed(copy, "a"), MAKEINT(1));
  EXPECT_EQ(SlotNamed(copy, "self"), copy.Get());
  // Adding a slot to the copy leaves the original's map alone.
  SetSlot(copy, "b", MAKEINT(2));
  RefVar b(Intern("b"));
  // The original's map has no tag b, because the slot was added over the copy's own map.
  EXPECT_EQ(FrameHasSlotRef(frame, b), 0);
}

TEST_F(CloningTest, AFrameOfSymbolsAndNumbersIsCopiedOverACopyOfItsMap) {
  THostObjects outside;
  RefVar a(Intern("a"));
  RefVar b(Intern("b"));
  RefVar value(Intern("value"));
  // Read-only, as the ROM's are: the collector passes over them.
  Ref map = outside.Array(MAKEINT(0), {NILREF, a.Get(), b.Get()}, true);
  // Two frames with the same content, a = 1 and b = value: one built in the heap, one outside it
  // over the read-only map. The map's first slot is NIL and the tags follow, so three map slots
  // describe two frame slots.
  RefVar frames[] = {RefVar(AllocateFrame()), RefVar(outside.Frame(map, {MAKEINT(1), value.Get()}, true))};
  SetSlot(frames[0], "a", MAKEINT(1));
  SetSlot(frames[0], "b", value);
  for (RefVar& frame : frames) {
    RefVar copy(TotalClone(frame));
    ASSERT_TRUE(gHeap->ContainsRef(copy));
    Ref copyMap = ObjectPtr(copy)->objClass;
    Ref originalMap = ObjectPtr(frame)->objClass;
    ASSERT_NE(copyMap, originalMap);
    EXPECT_TRUE(gHeap->ContainsRef(copyMap));
    EXPECT_FALSE(ObjectPtr(copy)->Is(kObjReadOnly));
    EXPECT_FALSE(ObjectPtr(copyMap)->Is(kObjReadOnly));
    ASSERT_EQ(Length(RefVar(copyMap)), Length(RefVar(originalMap)));
    EXPECT_EQ(ObjectPtr(copyMap)->objClass, ObjectPtr(originalMap)->objClass);
    // The map's slots must be identical Refs, first slot included: the tags are interned symbols
    // already, so copying the map must not replace them.
    for (long k = 0; k < Length(RefVar(copyMap)); ++k)
      EXPECT_EQ(ObjectPtr(copyMap)->Slots()[k], ObjectPtr(originalMap)->Slots()[k]) << k;
    EXPECT_EQ(SlotNamed(copy, "a"), MAKEINT(1));
    EXPECT_EQ(SlotNamed(copy, "b"), value.Get());
    // The copy grows over its own map.
    SetSlot(copy, "c", MAKEINT(3));
    RefVar c(Intern("c"));
    EXPECT_EQ(FrameHasSlotRef(frame, c), 0);
    EXPECT_EQ(Length(frame), 2);
  }
  ExpectSoundHeap();
}

TEST_F(CloningTest, AFrameWithAnOutsideSymbolOrAStringIsCopiedThroughout) {
  THostObjects outside;
  // Read-only, as a package's are: the collector passes over them.
  Ref outsideValue = outside.Symbol("outsidevalue", true);
  RefVar withValue(AllocateFrame());
  SetSlot(withValue, "a", outsideValue);
  RefVar withString(AllocateFrame());
  RefVar text(MakeString("text"));
  SetSlot(withString, "a", text);

  RefVar valueCopy(TotalClone(withValue));
  EXPECT_TRUE(gHeap->ContainsRef(SlotNamed(valueCopy, "a")));
  // The outside symbol is spelled "outsidevalue" and the lookup "outsideValue": symbol names match
  // without regard to case, so both give the one interned symbol.
  EXPECT_EQ(SlotNamed(valueCopy, "a"), Intern("outsideValue"));
  RefVar stringCopy(TotalClone(withString));
  EXPECT_NE(SlotNamed(stringCopy, "a"), text.Get());
  EXPECT_TRUE(IsString(SlotNamed(stringCopy, "a")));
  ExpectSoundHeap();
}

TEST_F(CloningTest, RandomGraphsCopyFaithfully) {
  // Fixed seeds make a failure repeatable, and the seed is printed with the last check.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    RefVar graph(MakeRandomGraph(random, 30));
    for (Depth depth : {Depth::kDeep, Depth::kTotal}) {
      RefVar copy(depth == Depth::kDeep ? DeepClone(graph) : TotalClone(graph));
      // A new checker for each copy: with the tables of the deep copy still in place, the total
      // copy would be reported as a second copy of every original.
      TCopyChecker checker(depth);
      checker.Check(graph, copy);
      checker.ExpectDisjoint();
      EXPECT_GE(checker.Copied(), 1u) << seed;
    }
  }
  ExpectSoundHeap();
}

TEST_F(CloningTest, ValuesWithoutObjectsAnswerThemselves) {
  for (Ref r : {MAKEINT(3), NILREF, TRUEREF, MAKECHAR('x')}) {
    EXPECT_EQ(DeepClone(r), r);
    EXPECT_EQ(TotalClone(r), r);
    EXPECT_EQ(EnsureInternal(r), r);
  }
}

TEST_F(CloningTest, MagicPointersAnswerThemselvesToTotalCloneOnly) {
  THostObjects rom;
  Ref contents[] = {rom.Array(NILREF, {MAKEINT(7), MAKEINT(8)}, true)};
  gMagicPointerTables[0] = contents;
  gMagicPointerTableCounts[0] = 1;
  Ref magic = MAKEMAGICPTR(0, 0);
  EXPECT_EQ(TotalClone(magic), magic);
  // DeepClone follows the pointer through table 0, entry 0, to the read-only array and copies
  // that, so the result has its two elements and can be written.
  RefVar copy(DeepClone(magic));
  ASSERT_TRUE(gHeap->ContainsRef(copy));
  EXPECT_EQ(Length(copy), 2);
  EXPECT_EQ(GetArraySlotRef(copy, 1), MAKEINT(8));
  EXPECT_FALSE(ObjectPtr(copy)->Is(kObjReadOnly));
}

TEST_F(CloningTest, ExternalSymbolsAreInterned) {
  THostObjects package;
  Ref outside = package.Symbol("Outside");
  RefVar interned(TotalClone(outside));
  EXPECT_TRUE(gHeap->ContainsRef(interned));
  // Interning the name in lower case finds the symbol made from "Outside", so the total copy went
  // into the same symbol table that Intern uses.
  EXPECT_EQ(Intern("outside"), interned.Get());
  RefVar again(EnsureInternal(outside));
  EXPECT_EQ(again.Get(), interned.Get());
  RefVar itself(TotalClone(interned));
  EXPECT_EQ(itself.Get(), interned.Get());
}

TEST_F(CloningTest, EnsureInternalCopiesExternalPartsInPlace) {
  THostObjects package;
  Ref tag = package.Symbol("x");
  Ref map = package.Map({tag});
  Ref outside = package.Frame(map, {MAKEINT(5)});
  RefVar frame(AllocateFrame());
  SetSlot(frame, "ext", outside);
  SetSlot(frame, "self", frame);

  // The heap frame keeps its identity; only its ext slot is rewritten to point at a heap copy. The
  // self slot makes the frame reach itself, so the walk must also cope with cycles.
  RefVar result(EnsureInternal(frame));
  EXPECT_EQ(result.Get(), frame.Get());
  RefVar copy(SlotNamed(frame, "ext"));
  EXPECT_NE(copy.Get(), outside);
  EXPECT_TRUE(gHeap->ContainsRef(copy));
  EXPECT_TRUE(gHeap->ContainsRef(ObjectPtr(copy)->objClass)) << "the map is copied too";
  EXPECT_EQ(SlotNamed(copy, "x"), MAKEINT(5));
  EXPECT_EQ(SlotNamed(frame, "self"), frame.Get());

  // A read-only heap object stands for itself: its slots are not visited.
  RefVar locked(AllocateFrame());
  SetSlot(locked, "ext", outside);
  MakeReadOnly(locked);
  RefVar same(EnsureInternal(locked));
  EXPECT_EQ(same.Get(), locked.Get());
  EXPECT_EQ(SlotNamed(locked, "ext"), outside);

  // An external object itself is answered by its copy.
  RefVar copied(EnsureInternal(outside));
  EXPECT_TRUE(gHeap->ContainsRef(copied));
  EXPECT_EQ(SlotNamed(copied, "x"), MAKEINT(5));
  ExpectSoundHeap();
}

TEST_F(ClassesTest, ClassOfEveryKindOfValue) {
  RefVar frame(AllocateFrame());
  RefVar fooClass(Intern("foo"));
  RefVar binary(AllocateBinary(fooClass, 4));
  RefVar array(AllocateArray(fooClass, 1));
  RefVar weak(AllocateArray(kWeakArrayClass, 1));
  RefVar symbol(Intern("sym"));
  struct Case {
    Ref value;
    const char* cls;
  } cases[] = {
      {MAKEINT(3), "int"},         {MAKECHAR('c'), "char"},           {TRUEREF, "boolean"},
      {NILREF, "weird_immediate"}, {kDeclawedRef, "weird_immediate"},
  };
  // Immediate values have no class word, so ClassOf answers a symbol chosen by the kind of value.
  // NIL and the declawed Ref share one.
  for (const Case& c : cases) {
    RefVar cls(ClassOf(c.value));
    EXPECT_TRUE(IsNamedSymbol(cls, c.cls)) << c.cls;
  }
  EXPECT_TRUE(IsNamedSymbol(ClassOf(symbol), "symbol"));
  EXPECT_EQ(ClassOf(binary), fooClass.Get());
  EXPECT_EQ(ClassOf(array), fooClass.Get());
  EXPECT_TRUE(IsNamedSymbol(ClassOf(weak), "_weakarray"));
  EXPECT_TRUE(IsNamedSymbol(ClassOf(frame), "frame"));

  struct FrameCase {
    Ref cls;
    const char* expected;
  } frameCases[] = {
      {NILREF, "frame"},
      {kPlainCodeBlockClass, "_function"},
      {kPlainCFunctionClass, "_function.native"},
      {kBinCFunctionClass, "_function.native"},
  };
  // The same frame's class slot is overwritten in each round. A NIL class counts as no class and
  // gives "frame"; the special function classes are answered as symbols.
  for (const FrameCase& c : frameCases) {
    SetSlot(frame, "class", c.cls);
    EXPECT_TRUE(IsNamedSymbol(ClassOf(frame), c.expected)) << c.expected;
  }

  // The class slot is found along `_proto`.
  RefVar proto(AllocateFrame());
  SetSlot(proto, "class", fooClass);
  RefVar child(AllocateFrame());
  SetSlot(child, "_proto", proto);
  RefVar inherited(ClassOf(child));
  EXPECT_EQ(inherited.Get(), fooClass.Get());
}

TEST_F(ClassesTest, DottedNamesAreSubclassesByPrefix) {
  // The superclass must match whole dotted parts: "string.foo" is under "string", but "stringfoo"
  // is not, because no dot follows the prefix. The empty name is above "a.b", and case is ignored.
  struct Case {
    const char* sub;
    const char* super;
    int expected;
  } cases[] = {
      {"string.foo", "string", 1},
      {"stringfoo", "string", 0},
      {"a.b.c", "a", 1},
      {"a.b.c", "a.b", 1},
      {"a.b.c", "a.b.cd", 0},
      {"a.b.c", "a.bc", 0},
      {"A.B.c", "a.b", 1},
      {"a.b", "a.b.c", 0},
      {"a.b", "", 1},
      {"a", "a", 1},
      {"A", "a", 1},
      {"a", "b", 0},
  };
  for (const Case& c : cases) {
    RefVar sub(Intern(c.sub));
    RefVar super(Intern(c.super));
    EXPECT_EQ(IsSubclassRef(sub, super), c.expected) << c.sub << " / " << c.super;
  }
  RefVar a(Intern("a"));
  // Values that are not symbols have no name to compare: identical ones count as subclasses, and a
  // symbol against an integer does not.
  EXPECT_EQ(IsSubclassRef(MAKEINT(1), MAKEINT(1)), 1);
  EXPECT_EQ(IsSubclassRef(a, MAKEINT(1)), 0);

  RefVar stringClass(Intern("string"));
  RefVar string(AllocateBinary(stringClass, 2));
  EXPECT_TRUE(IsInstance(string, stringClass));
  RefVar untyped(AllocateBinary(NILREF, 2));
  EXPECT_FALSE(IsInstance(untyped, stringClass));
}

TEST_F(ClassesTest, TheInheritanceFrameGivesSuperclasses) {
  InitClasses();
  RefVar classes(gInheritanceFrame);
  RefVar a(Intern("a"));
  RefVar b(Intern("b"));
  RefVar c(Intern("c"));
  RefVar object(Intern("object"));
  // Each slot is named after a class and holds its superclass, so these two lines make the chain
  // b, a, object. Finding object from b takes two steps.
  SetSlot(classes, "b", a);
  SetSlot(classes, "a", object);
  EXPECT_EQ(IsSubclassRef(b, object), 1);
  EXPECT_EQ(IsSubclassRef(b, a), 1);
  EXPECT_EQ(IsSubclassRef(b, c), 0);
  EXPECT_EQ(IsSubclassRef(object, a), 0);

  // Scripts may write nonsense into the frame: a loop or a value that is no symbol ends the walk.
  SetSlot(classes, "object", b);
  // The chain now runs b, a, object and back to b. Asking for c, which is not on it, must still
  // end with 0.
  EXPECT_EQ(IsSubclassRef(b, c), 0);
  SetSlot(classes, "a", MAKEINT(5));
  // The superclass of a is now the integer 5, so the walk from b stops there and no longer reaches
  // object.
  EXPECT_EQ(IsSubclassRef(b, object), 0);

  // It survives collections as a root.
  GC();
  EXPECT_EQ(SlotNamed(gInheritanceFrame, "b"), a.Get());
}

TEST_F(ClassesTest, SetClassSetsTheWordOrTheSlot) {
  RefVar fooClass(Intern("foo"));
  RefVar frame(AllocateFrame());
  SetClass(frame, fooClass);
  EXPECT_EQ(SlotNamed(frame, "class"), fooClass.Get());
  RefVar cls(ClassOf(frame));
  EXPECT_EQ(cls.Get(), fooClass.Get());
  RefVar barClass(Intern("bar"));
  SetClass(frame, barClass);
  cls = ClassOf(frame);
  EXPECT_EQ(cls.Get(), barClass.Get());
  // The second SetClass replaced the value of the existing class slot and added no other.
  EXPECT_EQ(Length(frame), 1);

  RefVar binary(AllocateBinary(NILREF, 4));
  RefVar array(AllocateArray(NILREF, 1));
  for (const RefVar* object : {&binary, &array}) {
    // The dirty flag is cleared by hand so that finding it set afterwards proves that SetClass
    // itself set it.
    ObjectPtr(*object)->sizeAndFlags &= ~kObjDirty;
    SetClass(*object, fooClass);
    EXPECT_EQ(ClassOf(*object), fooClass.Get());
    EXPECT_TRUE(ObjectPtr(*object)->Is(kObjDirty));
  }

  MakeReadOnly(array);
  // The error carries the refused object as its value, and the class is still foo afterwards: the
  // check comes before the write.
  CaughtError caught = CatchError([&] { SetClass(array, barClass); });
  EXPECT_EQ(caught.error, kFramesErrReadOnly);
  EXPECT_EQ(caught.value, array.Get());
  EXPECT_EQ(ClassOf(array), fooClass.Get());
}

TEST_F(CloningTest, TheROMsObjectsAreInternalYetTotalCopiesCopyThem) {
  TSmallROM rom;
  RefVar frame(rom.Frame());
  RefVar symbol(rom.Symbol());
  // EnsureInternal leaves a ROM object where it is, whether it is passed directly or, as below,
  // found in the slot of a heap frame.
  RefVar kept(EnsureInternal(frame));
  EXPECT_EQ(kept.Get(), frame.Get());
  RefVar sameSymbol(TotalClone(symbol));
  EXPECT_EQ(sameSymbol.Get(), symbol.Get());

  RefVar holder(AllocateFrame());
  SetSlot(holder, "rom", frame);
  RefVar result(EnsureInternal(holder));
  EXPECT_EQ(result.Get(), holder.Get());
  EXPECT_EQ(SlotNamed(holder, "rom"), frame.Get());

  RefVar total(TotalClone(frame));
  ASSERT_TRUE(gHeap->ContainsRef(total));
  EXPECT_TRUE(gHeap->ContainsRef(ObjectPtr(total)->objClass));
  RefVar array(SlotNamed(total, "x"));
  ASSERT_TRUE(gHeap->ContainsRef(array));
  EXPECT_EQ(GetArraySlotRef(array, 1), MAKEINT(2));
  EXPECT_EQ(GetTag(ObjectPtr(total)->objClass, 0), symbol.Get()) << "symbols of the ROM stay themselves";

  RefVar deep(DeepClone(frame));
  EXPECT_TRUE(gHeap->ContainsRef(deep));
  // The deep copy lies in the heap but still uses the ROM's map, whereas the total copy above has
  // its map in the heap as well.
  EXPECT_EQ(ObjectPtr(deep)->objClass, ObjectPtr(frame)->objClass);
  RefVar deepArray(SlotNamed(deep, "x"));
  EXPECT_TRUE(gHeap->ContainsRef(deepArray));
  EXPECT_FALSE(ObjectPtr(deepArray)->Is(kObjReadOnly));
}
