// The changed marks of a soup and the unsaved-changes test of entries.
#include <string>
#include <unordered_set>
#include <vector>

#include "objects/Cloning.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

class PlainSoupsTest : public SoupLayerTest {
 protected:
  Ref NewSoup() {
    RefVar name(MakeString("Marks"));
    RefVar indexes(ArrayOf({IndexSpec("n", "int")}));
    return StoreCreateSoup(Frame(), name, indexes);
  }
};

// The entry with key n, through a query of its own.
Ref EntryKeyed(const RefVar& soup, long n) {
  RefVar query(AllocateFrame());
  SetSlot(query, "indexPath", Intern("n"));
  SetSlot(query, "beginKey", MAKEINT(n));
  SetSlot(query, "endKey", MAKEINT(n));
  RefVar cursor(CommonSoupQuery(soup, query));
  return CursorEntry(cursor);
}

TEST_F(PlainSoupsTest, AWalkReadsWhatChangedInTheStoreBetweenItsSteps) {
  RefVar soup(NewSoup());
  for (long n = 1; n <= 6; ++n) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(n));
    RefVar text(MakeString(("entry " + std::to_string(n)).c_str()));
    SetSlot(frame, "s", text);
    RefVar real(MakeReal(double(n) / 4));
    SetSlot(frame, "r", real);
    PlainSoupAdd(soup, frame);
  }
  // Every entry is then read from the store as the walk reaches it.
  GC();
  RefVar query(AllocateFrame());
  SetSlot(query, "indexPath", Intern("n"));
  RefVar cursor(CommonSoupQuery(soup, query));
  std::vector<std::string> walked;
  for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor)) {
    const long n = RINT(GetSlot(entry, "n"));
    RefVar text(GetSlot(entry, "s"));
    walked.push_back(std::to_string(n) + ":" + Text(text.Get()));
    if (n != 2) continue;
    // Between two steps: the next entry's text changed, the one after it removed, one added at the end.
    {
      RefVar third(EntryKeyed(soup, 3));
      RefVar changed(MakeString("changed"));
      SetSlot(third, "s", changed);
      EntryChange(third);
      RefVar fourth(EntryKeyed(soup, 4));
      EntryRemoveFromSoup(fourth);
      RefVar frame(AllocateFrame());
      SetSlot(frame, "n", MAKEINT(7));
      RefVar added(MakeString("added"));
      SetSlot(frame, "s", added);
      PlainSoupAdd(soup, frame);
    }
    GC();
  }
  const std::vector<std::string> expected = {"1:entry 1", "2:entry 2", "3:changed",
                                             "5:entry 5", "6:entry 6", "7:added"};
  EXPECT_EQ(walked, expected);
}

TEST_F(PlainSoupsTest, SoupChangedWritesOnlyWhileAMarkIsClear) {
  RefVar soup(NewSoup());
  RefVar persistent(SoupPersistent(soup));
  struct SCase {
    Ref flags;
    Ref after;
    bool written;
  };
  for (const SCase& c : {SCase{NILREF, MAKEINT(3), true}, SCase{MAKEINT(4), MAKEINT(7), true},
                         SCase{MAKEINT(1), MAKEINT(3), true}, SCase{MAKEINT(3), MAKEINT(3), false},
                         SCase{MAKEINT(11), MAKEINT(11), false}}) {
    SetSlot(persistent, "flags", c.flags);
    WriteFaultBlock(persistent);
    // A change in memory alone shows whether the frame was written.
    SetSlot(persistent, "signature", MAKEINT(99));
    auto before = StoreContents(fStore.get());
    SoupChanged(persistent, true);
    EXPECT_EQ(GetSlot(persistent, "flags"), c.after);
    EXPECT_EQ(StoreContents(fStore.get()) != before, c.written) << RINT(c.after);
  }
  RefVar notInteger(MakeString("x"));
  SetSlot(persistent, "flags", notInteger);
  EXPECT_EQ(CatchError([&] { SoupChanged(persistent, true); }).error, kFramesErrNotAnInteger);
}

// Clears the changed flag of every object reachable from the root, as a graph read from a store has.
void MarkClean(Ref root) {
  std::unordered_set<ObjHeader*> visited;
  std::vector<Ref> pending{root};
  while (!pending.empty()) {
    Ref next = pending.back();
    pending.pop_back();
    if (!ISREALPTR(next)) continue;
    ObjHeader* header = ObjectPtr(next);
    if (!visited.insert(header).second) continue;
    header->sizeAndFlags &= ~kObjDirty;
    if (!header->IsSlotted()) continue;
    if (header->Is(kObjFrame)) pending.push_back(header->objClass);
    for (long k = 0; k < UnsafeArrayLength(header); ++k)
      pending.push_back(header->Slots()[k]);
  }
}

TEST_F(PlainSoupsTest, EntryDirtyVisitsSharedAndLongGraphsOnce) {
  RefVar soup(NewSoup());
  RefVar frame(AllocateFrame());
  SetSlot(frame, "n", MAKEINT(1));
  RefVar entry(PlainSoupAdd(soup, frame));
  RefVar loaded(FollowFaultBlock(entry));
  // A long chain, which a recursive walk would need a C stack frame per link for, and a ladder of
  // shared parts that a walk per path would take 2^60 steps over.
  RefVar chain(MakeArrayOfClassArray(1));
  RefVar link(chain);
  for (int k = 0; k < 20000; ++k) {
    RefVar next(MakeArrayOfClassArray(1));
    SetArraySlotRef(link.Get(), 0, next.Get());
    link = next;
  }
  RefVar ladder(MakeArrayOfClassArray(2));
  for (int k = 0; k < 60; ++k) {
    RefVar rung(MakeArrayOfClassArray(2));
    SetArraySlotRef(rung.Get(), 0, ladder.Get());
    SetArraySlotRef(rung.Get(), 1, ladder.Get());
    ladder = rung;
  }
  SetSlot(loaded, "chain", chain);
  SetSlot(loaded, "ladder", ladder);
  MarkClean(loaded.Get());
  EXPECT_FALSE(EntryDirty(entry.Get()));
  SetArraySlotRef(link.Get(), 0, MAKEINT(5));
  ObjectPtr(link.Get())->sizeAndFlags |= kObjDirty;
  EXPECT_TRUE(EntryDirty(entry.Get()));
  EntryUndoChanges(entry);
  EXPECT_FALSE(EntryDirty(entry.Get()));
  EXPECT_FALSE(EntryDirty(MAKEINT(3)));
}

}  // namespace
