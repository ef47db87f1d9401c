// Variable lookup and assignment along lexical, `_proto` and `_parent` chains, with the lookup caches
// kept right as frames change and as collections move objects.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "interpreter/InterpreterErrors.h"
#include "interpreter/VariableLookup.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

class VariableLookupTest : public InterpreterTest {
 protected:
  // x read from frame, through the interpreter's cached read (receiver chain only).
  static Ref Read(const RefVar& frame, const char* name, long* found = nullptr) {
    RefVar tag(Intern(name));
    long here = -1;
    Ref value = XGetVariable(frame, tag, &here, false);
    if (found != nullptr) *found = here;
    return value;
  }
  static void Assign(const RefVar& frame, const char* name, Ref value) {
    RefVar tag(Intern(name));
    RefVar held(value);
    EXPECT_EQ(SetVariable(frame, tag, held), 1);
  }
  static Ref Own(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    return FrameHasSlotRef(frame, tag) ? GetFrameSlotRef(frame, tag) : kDeclawedRef;
  }
};

TEST_F(VariableLookupTest, PrototypesAreInheritedAndAssignmentMakesAnOwnSlot) {
  RefVar proto(MakeFrame({{"x", MAKEINT(1)}}));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_proto", proto);
  RefVar tag(Intern("x"));
  long found = -1;
  EXPECT_EQ(GetVariable(frame, tag, &found, false), MAKEINT(1));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(Read(frame, "x", &found), MAKEINT(1));
  EXPECT_EQ(Read(frame, "x", &found), MAKEINT(1));  // from the cache
  Assign(frame, "x", MAKEINT(5));
  EXPECT_EQ(Own(frame, "x"), MAKEINT(5));
  EXPECT_EQ(Own(proto, "x"), MAKEINT(1));
  EXPECT_EQ(Read(frame, "x"), MAKEINT(5));
  EXPECT_EQ(GetProtoVariable(frame, tag, &found), MAKEINT(5));
  EXPECT_EQ(FindProtoImplementor(frame, tag), frame.Get());
  RefVar impl;
  RefVar value;
  EXPECT_TRUE(XFindProtoImplementor(frame, tag, &impl, &value));  // from the prototype on
  EXPECT_EQ(impl.Get(), proto.Get());
  EXPECT_EQ(value.Get(), MAKEINT(1));
}

TEST_F(VariableLookupTest, ParentsAreSearchedAfterPrototypesAndAssignedInPlace) {
  RefVar parent(MakeFrame({{"x", MAKEINT(1)}, {"y", MAKEINT(2)}}));
  RefVar parentProto(MakeFrame({{"z", MAKEINT(3)}}));
  SetSlot(parent, "_proto", parentProto);
  RefVar proto(MakeFrame({{"y", MAKEINT(20)}}));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_proto", proto);
  SetSlot(frame, "_parent", parent);
  EXPECT_EQ(Read(frame, "x"), MAKEINT(1));
  EXPECT_EQ(Read(frame, "y"), MAKEINT(20));  // the prototype before the parent
  EXPECT_EQ(Read(frame, "z"), MAKEINT(3));   // the parent's prototypes too
  RefVar tag(Intern("z"));
  EXPECT_EQ(FindImplementor(frame, tag), parentProto.Get());
  EXPECT_EQ(FindProtoImplementor(frame, tag), NILREF);  // no `_parent` inheritance

  Assign(frame, "x", MAKEINT(5));
  EXPECT_EQ(Own(parent, "x"), MAKEINT(5));
  EXPECT_EQ(Own(frame, "x"), kDeclawedRef);  // no own slot made
  EXPECT_EQ(Read(frame, "x"), MAKEINT(5));
  Assign(frame, "z", MAKEINT(6));  // found in the parent's prototype: a new slot of the parent
  EXPECT_EQ(Own(parent, "z"), MAKEINT(6));
  EXPECT_EQ(Own(parentProto, "z"), MAKEINT(3));
  Assign(frame, "w", MAKEINT(7));  // nowhere: a new slot of the frame
  EXPECT_EQ(Own(frame, "w"), MAKEINT(7));
}

TEST_F(VariableLookupTest, ChangingAPrototypeEmptiesTheCaches) {
  RefVar first(MakeFrame({{"x", MAKEINT(1)}}));
  RefVar second(MakeFrame({{"x", MAKEINT(2)}}));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_proto", first);
  EXPECT_EQ(Read(frame, "x"), MAKEINT(1));
  SetSlot(frame, "_proto", second);
  EXPECT_EQ(Read(frame, "x"), MAKEINT(2));
  // An assignment in place into `_proto` changes inheritance just the same.
  Assign(frame, "_proto", first);
  EXPECT_EQ(Read(frame, "x"), MAKEINT(1));
  RefVar tag(Intern("x"));
  RefVar impl;
  EXPECT_TRUE(XFindImplementor(frame, tag, &impl, nullptr));
  EXPECT_EQ(impl.Get(), first.Get());
  Assign(frame, "_proto", second);
  EXPECT_TRUE(XFindImplementor(frame, tag, &impl, nullptr));
  EXPECT_EQ(impl.Get(), second.Get());
}

TEST_F(VariableLookupTest, LexicalScopesComeFirstAndEndAtAnEmptyFrame) {
  RefVar outer(MakeFrame(
      {{"_nextArgFrame", NILREF}, {"_parent", NILREF}, {"_implementor", NILREF}, {"y", MAKEINT(9)}}));
  RefVar receiver(MakeFrame({{"y", MAKEINT(1)}, {"r", MAKEINT(2)}}));
  RefVar inner(MakeFrame({{"_nextArgFrame", NILREF}, {"_parent", NILREF}, {"_implementor", NILREF}}));
  SetSlot(inner, "_nextArgFrame", outer);
  SetSlot(inner, "_parent", receiver);
  RefVar y(Intern("y"));
  RefVar r(Intern("r"));
  long found = -1;
  EXPECT_EQ(XGetVariable(inner, y, &found, true), MAKEINT(9));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(XGetVariable(inner, r, &found, true), MAKEINT(2));  // then the receiver
  EXPECT_EQ(GetVariable(inner, y, &found, true), MAKEINT(9));

  RefVar middle(AllocateFrame());  // an empty frame ends the lexical search
  SetSlot(inner, "_nextArgFrame", middle);
  SetSlot(middle, "_nextArgFrame", outer);  // gives it one slot ...
  RefVar empty(AllocateFrame());
  SetSlot(inner, "_nextArgFrame", empty);
  // Relinking a live argument frame is no change of inheritance: the interpreter never does it, and
  // the caches hold positions found along the old chain until they are emptied.
  ICacheClear();
  EXPECT_EQ(XGetVariable(inner, y, &found, true), MAKEINT(1));  // ... the empty one hides outer
}

TEST_F(VariableLookupTest, MissesAreCachedUntilTheNameIsAddedAnywhere) {
  RefVar parent(MakeFrame({{"a", MAKEINT(1)}}));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_parent", parent);
  long found = -1;
  EXPECT_EQ(Read(frame, "unknown", &found), NILREF);
  EXPECT_EQ(found, 0);
  bool recorded = false;
  for (long k = 0; k < gGetVarCache->Count(); ++k) {
    const TICache::Entry& entry = gGetVarCache->EntryAt(k);
    if (entry.key == frame.Get() && entry.holder == 0) recorded = true;
  }
  EXPECT_TRUE(recorded);
  SetSlot(parent, "unknown", MAKEINT(8));
  EXPECT_EQ(Read(frame, "unknown", &found), MAKEINT(8));
  EXPECT_EQ(found, 1);
}

TEST_F(VariableLookupTest, AssignmentsOrGlobalsFollowTheirFlags) {
  RefVar context(MakeFrame({{"_nextArgFrame", NILREF}, {"_parent", NILREF}, {"local", MAKEINT(1)}}));
  RefVar receiver(MakeFrame({{"field", MAKEINT(2)}}));
  SetSlot(context, "_parent", receiver);
  SetSlot(RefVar(gVarFrame), "existing", MAKEINT(3));
  auto assign = [&](const char* name, Ref value, long flags) {
    RefVar tag(Intern(name));
    RefVar held(value);
    return SetVariableOrGlobal(context, tag, held, flags);
  };
  EXPECT_EQ(assign("local", MAKEINT(10), kSetVarLexical), 1);
  EXPECT_EQ(Own(context, "local"), MAKEINT(10));
  EXPECT_EQ(assign("field", MAKEINT(20), kSetVarLexical), 1);  // the receiver after the scopes
  EXPECT_EQ(Own(receiver, "field"), MAKEINT(20));
  EXPECT_EQ(assign("existing", MAKEINT(30), kSetVarExistingGlobal), 1);
  EXPECT_EQ(Own(RefVar(gVarFrame), "existing"), MAKEINT(30));
  EXPECT_EQ(assign("fresh", MAKEINT(1), 0), 0);  // mask 0: nothing stored
  EXPECT_EQ(Own(context, "fresh"), kDeclawedRef);
  EXPECT_EQ(Own(RefVar(gVarFrame), "fresh"), kDeclawedRef);
  EXPECT_EQ(assign("fresh", MAKEINT(40), kSetVarExistingGlobal), 0);
  EXPECT_EQ(assign("fresh", MAKEINT(40), kSetVarCreateGlobal), 1);
  EXPECT_EQ(Own(RefVar(gVarFrame), "fresh"), MAKEINT(40));
  EXPECT_EQ(assign("made", MAKEINT(50), kSetVarCreateLocal | kSetVarCreateGlobal), 1);
  EXPECT_EQ(Own(context, "made"), MAKEINT(50));
  EXPECT_EQ(Own(RefVar(gVarFrame), "made"), kDeclawedRef);
  RefVar tag(Intern("other"));
  RefVar value(MAKEINT(60));
  EXPECT_EQ(SetVariableOrGlobal(context, tag, value, 0, 0), 1);  // the mask 7
  EXPECT_EQ(Own(context, "other"), MAKEINT(60));
}

TEST_F(VariableLookupTest, LookupsInNilThrowWithTheName) {
  RefVar tag(Intern("missing"));
  long found = 1;
  for (int which = 0; which < 2; ++which) {
    CaughtError caught = CatchError([&] {
      if (which == 0) GetVariable(gNoRef, tag, &found, true);
      if (which == 1) GetProtoVariable(gNoRef, tag, &found);
    });
    EXPECT_EQ(caught.name, exInterpreterWithFrameData);
    EXPECT_EQ(caught.error, kInterpErrNilContext);
  }
  EXPECT_EQ(XGetVariable(gNoRef, tag, &found, true), NILREF);
  EXPECT_EQ(found, 0);
  EXPECT_FALSE(XFindImplementor(gNoRef, tag, nullptr, nullptr));
  EXPECT_FALSE(XFindProtoImplementor(gNoRef, tag, nullptr, nullptr));
  EXPECT_EQ(FindProtoImplementor(gNoRef, tag), NILREF);
}

TEST_F(VariableLookupTest, AChainThroughANonFrameIsABadType) {
  RefVar frame(MakeFrame({{"_proto", MAKEINT(3)}}));
  CaughtError caught = CatchError([&] { Read(frame, "x"); });
  EXPECT_EQ(caught.error, kFramesErrNotAFrame);
}

TEST_F(VariableLookupTest, ReadOnlyFramesRefuseAssignmentInPlace) {
  RefVar shared(MakeFrame({{"x", MAKEINT(1)}}));
  ObjectPtr(shared)->SetFlags(ObjectPtr(shared)->Flags() | kObjReadOnly);
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_parent", shared);
  RefVar tag(Intern("x"));
  RefVar value(MAKEINT(5));
  for (int which = 0; which < 2; ++which) {
    CaughtError caught = CatchError([&] {
      if (which == 0) SetVariable(frame, tag, value);
      if (which == 1) SetVariableOrGlobal(frame, tag, value, kSetVarCreateLocal);
    });
    EXPECT_EQ(caught.name, exFramesWithFrameData);
    EXPECT_EQ(caught.error, kFramesErrReadOnly);
    EXPECT_EQ(caught.value, shared.Get());
  }
  EXPECT_EQ(Own(shared, "x"), MAKEINT(1));
  EXPECT_EQ(Own(frame, "x"), kDeclawedRef);
}

TEST_F(VariableLookupTest, APrototypeEndingInNilEndsTheChain) {
  RefVar proto(MakeFrame({{"_proto", NILREF}, {"m", MAKEINT(1)}}));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_proto", proto);
  RefVar tag(Intern("absent"));
  RefVar value;
  EXPECT_FALSE(XFindProtoImplementor(frame, tag, nullptr, &value));
  EXPECT_EQ(value.Get(), NILREF);
  RefVar m(Intern("m"));
  RefVar impl;
  EXPECT_TRUE(XFindProtoImplementor(frame, m, &impl, &value));
  EXPECT_EQ(impl.Get(), proto.Get());
}

// Frames of the ROM's object area share one read-only cache entry for their part of a chain.
TEST_F(VariableLookupTest, ROMPrototypesShareAReadOnlyCacheEntry) {
  RefVar rom(MakeFrame({{"x", MAKEINT(7)}}));
  LockRef(rom);  // it must not move while it stands for the ROM area
  uintptr_t start = static_cast<uintptr_t>(rom.Get());
  SetROMObjectAreaBounds(start, start + 1);
  RefVar a(MakeFrame({}));
  RefVar b(MakeFrame({}));
  SetSlot(a, "_proto", rom);
  SetSlot(b, "_proto", rom);
  EXPECT_EQ(Read(a, "x"), MAKEINT(7));
  long entries = 0;
  for (long k = 0; k < gROProtoCache->Count(); ++k) {
    const TICache::Entry& entry = gROProtoCache->EntryAt(k);
    if (entry.key == rom.Get()) {
      ++entries;
      EXPECT_EQ(entry.holder, rom.Get());
    }
  }
  EXPECT_EQ(entries, 1);
  Slots(rom)[0] = MAKEINT(8);  // a hit reads the value afresh
  EXPECT_EQ(Read(b, "x"), MAKEINT(8));
  EXPECT_EQ(Read(b, "none"), NILREF);
  UnlockRef(rom);
}

TEST_F(VariableLookupTest, CollectionsMoveCacheEntriesAndDropDeadOnes) {
  RefVar garbage(AllocateArray(gNoRef, 50));
  RefVar holder(MakeFrame({{"x", MAKEINT(1)}}));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_proto", holder);
  RefVar dying(MakeFrame({{"y", MAKEINT(2)}}));
  EXPECT_EQ(Read(frame, "x"), MAKEINT(1));
  EXPECT_EQ(Read(dying, "y"), MAKEINT(2));
  Ref before = frame.Get();
  garbage = NILREF;
  dying = NILREF;
  GC();
  ASSERT_NE(frame.Get(), before);
  bool moved = false;
  for (long k = 0; k < gGetVarCache->Count(); ++k) {
    const TICache::Entry& entry = gGetVarCache->EntryAt(k);
    if (entry.key == 0) continue;
    EXPECT_TRUE(gHeap->InHeap(entry.key));
    if (entry.key == frame.Get()) {
      moved = true;
      EXPECT_EQ(entry.holder, holder.Get());
    }
  }
  EXPECT_TRUE(moved);
  Slots(holder)[0] = MAKEINT(3);
  EXPECT_EQ(Read(frame, "x"), MAKEINT(3));
  ExpectSoundHeap();
}

// A seeded random forest of frames linked by `_proto` and `_parent`, read through the caches after
// random changes, against a plain walk of the chains.
TEST_F(VariableLookupTest, CachedReadsAgreeWithAPlainWalkThroughRandomChanges) {
  std::mt19937 random(20261213);
  constexpr long kFrames = 24;
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  RefVar frames(AllocateArray(gNoRef, kFrames));
  for (long k = 0; k < kFrames; ++k) {
    Ref frame = AllocateFrame();
    Slots(frames)[k] = frame;
  }
  auto frameAt = [&](long k) { return Slots(frames)[k]; };
  // Links go to lower-numbered frames only, so the chains never loop.
  auto model = [&](long start, const char* name, Ref* value) {
    RefVar tag(Intern(name));
    RefVar protoTag(Intern("_proto"));
    RefVar parentTag(Intern("_parent"));
    for (Ref level = frameAt(start); NOTNIL(level); level = GetFrameSlotRef(level, parentTag)) {
      for (Ref p = level; NOTNIL(p); p = GetFrameSlotRef(p, protoTag)) {
        if (FrameHasSlotRef(p, tag)) {
          *value = GetFrameSlotRef(p, tag);
          return true;
        }
      }
    }
    return false;
  };
  for (int step = 0; step < 3000; ++step) {
    long k = static_cast<long>(random() % kFrames);
    const char* name = names[random() % 6];
    RefVar frame(frameAt(k));
    switch (random() % 6) {
      case 0:
      case 1: {
        Ref expected = NILREF;
        bool present = model(k, name, &expected);
        long found = -1;
        Ref value = Read(frame, name, &found);
        ASSERT_EQ(found, present ? 1 : 0) << "step " << step;
        ASSERT_EQ(value, expected) << "step " << step;
        RefVar tag(Intern(name));
        RefVar impl;
        ASSERT_EQ(XFindImplementor(frame, tag, &impl, nullptr), present);
        break;
      }
      case 2:
        SetSlot(frame, name, MAKEINT(step));
        break;
      case 3:
        if (k > 0) SetSlot(frame, random() % 2 ? "_proto" : "_parent", RefVar(frameAt(random() % k)));
        break;
      case 4:
        Assign(frame, name, MAKEINT(-step));
        break;
      case 5:
        if (random() % 20 == 0) GC();
        break;
    }
  }
  ExpectSoundHeap();
}

// A cached holder that grew by moving is read through its old reference: the value is the moved
// frame's, for reads and for sends.
TEST_F(VariableLookupTest, AHolderThatMovedIsReadWhereItIsNow) {
  RefVar proto(MakeFrame({{"x", MAKEINT(1)}}));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_proto", proto);
  RefVar tag(Intern("x"));
  RefVar impl;
  RefVar method;
  EXPECT_EQ(Read(frame, "x"), MAKEINT(1));
  EXPECT_TRUE(XFindImplementor(frame, tag, &impl, &method));
  Ref before = proto.Get();
  for (int k = 0; k < 40; ++k)  // the holder grows and moves; x keeps its offset
    SetSlot(proto, ("y" + std::to_string(k)).c_str(), MAKEINT(k));
  ASSERT_EQ(proto.Get(), before);
  ASSERT_TRUE(PointerRefAddress(before)->Is(kObjForward));
  SetSlot(proto, "x", MAKEINT(2));  // written to the moved frame
  // The first look records the old reference as the holder; the second reads through it.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(Read(frame, "x"), MAKEINT(2));
    EXPECT_TRUE(XFindImplementor(frame, tag, &impl, &method));
    EXPECT_EQ(method.Get(), MAKEINT(2));
    EXPECT_EQ(impl.Get(), before);
  }
  long found = -1;
  EXPECT_EQ(Read(frame, "absent", &found), NILREF);  // a recorded miss
  EXPECT_EQ(Read(frame, "absent", &found), NILREF);
  EXPECT_EQ(found, 0);
  GC();
  EXPECT_EQ(Read(frame, "x"), MAKEINT(2));
  ExpectSoundHeap();
}

TEST_F(VariableLookupTest, ClearingAFrameOrASymbolEmptiesOnlyItsEntries) {
  RefVar holder(MakeFrame({{"x", MAKEINT(1)}, {"y", MAKEINT(2)}}));
  RefVar other(MakeFrame({{"x", MAKEINT(3)}}));
  EXPECT_EQ(Read(holder, "x"), MAKEINT(1));
  EXPECT_EQ(Read(holder, "y"), MAKEINT(2));
  EXPECT_EQ(Read(other, "x"), MAKEINT(3));
  auto live = [](Ref key, const char* name) {
    RefVar tag(Intern(name));
    Ref value;
    long found;
    return gGetVarCache->LookupValue(key, tag, &value, &found);
  };
  ICacheClearFrame(holder);
  EXPECT_FALSE(live(holder, "x"));
  EXPECT_FALSE(live(holder, "y"));
  EXPECT_TRUE(live(other, "x"));
  EXPECT_EQ(Read(holder, "y"), MAKEINT(2));
  RefVar x(Intern("x"));
  ICacheClearSymbol(x, SymbolHash(x));
  EXPECT_FALSE(live(other, "x"));
  EXPECT_TRUE(live(holder, "y"));
  ICacheClear();
  EXPECT_FALSE(live(holder, "y"));
}

long sEntriesRead = 0;

// Reads an entry in: a frame {x: 11} made with collections on, stored in the fault block's slot 3.
Ref ReadEntryIn(const RefVar& faultBlock) {
  ++sEntriesRead;
  RefVar entry(AllocateFrame());
  RefVar tag(Intern("x"));
  RefVar value(MAKEINT(11));
  SetFrameSlot(entry, tag, value);
  NoFaultObjectPtr(faultBlock)->Slots()[kFaultBlockObjectSlot] = entry;
  return entry;
}

// An entry not yet read from its store is read in where a chain reaches it, and the search goes on.
TEST_F(VariableLookupTest, EntriesOnAChainAreReadInOnce) {
  gFollowFaultBlockProc = ReadEntryIn;
  sEntriesRead = 0;
  RefVar faultBlock(AllocateArray(RefVar(kFaultBlockClass), 4));
  RefVar frame(MakeFrame({}));
  SetSlot(frame, "_parent", faultBlock);
  gHeap->SetCollectOnEveryAllocation(true);
  EXPECT_EQ(Read(frame, "x"), MAKEINT(11));
  EXPECT_EQ(sEntriesRead, 1);
  RefVar tag(Intern("x"));
  RefVar impl;
  EXPECT_TRUE(XFindImplementor(frame, tag, &impl, nullptr));
  EXPECT_EQ(impl.Get(), NoFaultObjectPtr(faultBlock)->Slots()[kFaultBlockObjectSlot]);
  Assign(frame, "x", MAKEINT(12));
  EXPECT_EQ(GetFrameSlotRef(impl, tag), MAKEINT(12));
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(sEntriesRead, 1);
}

}  // namespace
