// The repeating meetings over soups on a host store: one-time meetings merged with generated
// instances in time order, moved and deleted occurrences, the unique listing, the bounds' checks,
// damaged repeating entries repaired and written back (not on a read-only store), and a seeded run of
// damaged entries through the query that never throws.
#include "soups/MeetingSoupServices.h"

#include <random>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/RepeatingMeetings.h"
#include "objects/ObjectErrors.h"
#include "soups/EntryChanges.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "tests/interpreter/MeetingTestSupport.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Drives the meeting functions over two soups, one for one-time meetings and one for repeating
// entries, and compares the start times they list. The fixture creates both soups and installs the
// services, and AddMeeting, AddRepeating and Exception build their contents. Tests of damaged
// entries first write the damage to the store with EntryChange, then run a query, and then call
// EntryUndoChanges, so that what they read next is what the store holds and not the frame in
// memory.
constexpr long kMonday = 1024;
// Day bits for the mtgInfo of a weekly meeting. 1024 + 256 + 31, as used below, lists both Mondays
// and Wednesdays.
constexpr long kWednesday = 256;

class MeetingSoupsTest : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    InstallMeetingSoupServices();
    InitMeetingPrototypes();
    // The members are plain Refs, so they are made roots before they are assigned; otherwise a
    // collection could free the soups or leave the members stale.
    AddGCRoot(fMeetings);
    AddGCRoot(fRepeating);
    RefVar store(Frame());
    fMeetings = StoreCreateSoup(store, RefVar(String("Meetings")),
                                RefVar(ArrayOf({IndexSpec("mtgStartDate", "int")})));
    fRepeating = StoreCreateSoup(store, RefVar(String("Repeat Meetings")),
                                 RefVar(ArrayOf({IndexSpec("mtgStopDate", "int")})));
  }
  void TearDown() override {
    fMeetings = NILREF;
    fRepeating = NILREF;
    // The services are global, so they are emptied here to keep them from reaching the next test.
    gMeetingSoupServices = SMeetingSoupServices{};
    SoupLayerTest::TearDown();
  }

  Ref AddMeeting(long start) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "mtgStartDate", MAKEINT(start));
    return PlainSoupAdd(RefVar(fMeetings), frame);
  }
  Ref AddRepeating(long start, long kind, long info, long stop = kLargestMeetingTime,
                   Ref exceptions = NILREF) {
    RefVar frame(AllocateFrame());
    RefVar held(exceptions);
    SetSlot(frame, "mtgStartDate", MAKEINT(start));
    SetSlot(frame, "mtgDuration", MAKEINT(60));
    SetSlot(frame, "repeatType", MAKEINT(kind));
    SetSlot(frame, "mtgInfo", MAKEINT(info));
    SetSlot(frame, "mtgStopDate", MAKEINT(stop));
    if (NOTNIL(held.Get())) SetSlot(frame, "exceptions", held);
    return PlainSoupAdd(RefVar(fRepeating), frame);
  }
  // An exception is a pair: the start of the occurrence it replaces, and the meeting that stands
  // in for it. A negative `moved` gives nil in the second place, which marks the occurrence as
  // deleted.
  static Ref Exception(long replaced, long moved) {
    RefVar meeting(AllocateFrame());
    SetSlot(meeting, "mtgStartDate", MAKEINT(moved));
    return ArrayOf({MAKEINT(replaced), moved >= 0 ? meeting.Get() : NILREF});
  }
  // The starts of what the script function lists, or {-1} for nil.
  std::vector<long> Starts(Ref (*function)(const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                                           const RefVar&),
                           long start, Ref end) {
    RefVar nil;
    RefVar endValue(end);
    RefVar meetings(function(nil, RefVar(fMeetings), RefVar(fRepeating), RefVar(MAKEINT(start)), endValue));
    // The functions give nil, not an empty array, when they find nothing; the -1 keeps these two
    // results apart.
    if (ISNIL(meetings.Get())) return {-1};
    std::vector<long> starts;
    for (long k = 0; k < Length(meetings); ++k) {
      RefVar meeting(GetArraySlotRef(meetings.Get(), k));
      starts.push_back(RINT(GetSlot(meeting, "mtgStartDate")));
    }
    return starts;
  }

  Ref fMeetings = NILREF;
  Ref fRepeating = NILREF;
};

TEST_F(MeetingSoupsTest, OneTimeAndRepeatingMeetingsAreListedInTimeOrder) {
  AddRepeating(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday + kWednesday + 31);
  AddMeeting(Minutes(2026, 12, 17, 12));
  AddMeeting(Minutes(2026, 12, 30, 12));
  // The range runs from Tuesday the 15th at 9:00 to Tuesday the 22nd at 9:00. It holds Wednesday
  // the 16th, the one-time meeting on the 17th and Monday the 21st, and leaves out the 30th.
  long from = Minutes(2026, 12, 15, 9);
  EXPECT_EQ(
      Starts(FGetAllMeetings, from, MAKEINT(from + 7 * kMinutesInDay)),
      (std::vector<long>{Minutes(2026, 12, 16, 10), Minutes(2026, 12, 17, 12), Minutes(2026, 12, 21, 10)}));
  // A nil end is one day on.
  EXPECT_EQ(Starts(FGetAllMeetings, from, NILREF), (std::vector<long>{-1}));
  // One hour decides it: a day from the 15th at 9:00 ends before the meeting on the 16th at 10:00,
  // while a day from the 16th at 9:00 includes it.
  from = Minutes(2026, 12, 16, 9);
  EXPECT_EQ(Starts(FGetAllMeetings, from, NILREF), (std::vector<long>{Minutes(2026, 12, 16, 10)}));
  EXPECT_EQ(Starts(FGetAllMeetings, Minutes(2026, 12, 1), MAKEINT(Minutes(2026, 12, 2))),
            (std::vector<long>{-1}));
  RefVar nil;
  RefVar meetings(FGetAllMeetings(nil, RefVar(fMeetings), RefVar(fRepeating), RefVar(MAKEINT(from)), nil));
  // A generated instance is not itself the entry: it leads back to its soup entry through
  // repeatTemplate.
  RefVar instance(GetArraySlotRef(meetings.Get(), 0));
  EXPECT_TRUE(IsSymbolNamed(GetSlot(instance, "viewStationery"), "RepeatingMeeting"));
  EXPECT_TRUE(IsSoupEntry(GetSlot(instance, "repeatTemplate")));
}

TEST_F(MeetingSoupsTest, MovedOccurrencesAreListedAtTheirNewStartAndDeletedOnesNotAtAll) {
  // Every Monday; the 14th moved to Tuesday the 15th at 16:00, the 21st deleted, and the 4 January
  // occurrence moved into the range.
  RefVar exceptions(ArrayOf({Exception(Minutes(2026, 12, 21, 10), -1),
                             Exception(Minutes(2026, 12, 14, 10), Minutes(2026, 12, 15, 16)),
                             Exception(Minutes(2027, 1, 4, 10), Minutes(2026, 12, 29, 8))}));
  RefVar entry(AddRepeating(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday + 31, kLargestMeetingTime,
                            exceptions.Get()));
  long from = Minutes(2026, 12, 8);
  long to = Minutes(2027, 1, 1);
  EXPECT_EQ(
      Starts(FGetAllMeetings, from, MAKEINT(to)),
      (std::vector<long>{Minutes(2026, 12, 15, 16), Minutes(2026, 12, 28, 10), Minutes(2026, 12, 29, 8)}));
  // The unique listing: one generated instance, every replacement.
  EXPECT_EQ(Starts(FGetAllMeetingsUnique, from, MAKEINT(to)),
            (std::vector<long>{Minutes(2026, 12, 15, 16), Minutes(2026, 12, 29, 8)}));
  // From the 8th, the first occurrence is the 14th, which is itself moved, and no later one is
  // listed in its place, so the 28th is absent above. From the 22nd the first occurrence is the
  // 28th, and it is listed.
  EXPECT_EQ(Starts(FGetAllMeetingsUnique, Minutes(2026, 12, 22), MAKEINT(to)),
            (std::vector<long>{Minutes(2026, 12, 28, 10), Minutes(2026, 12, 29, 8)}));
  // Pair 1 is the meeting moved to the 15th. Exception gave it no repeatTemplate, so it was the
  // listing that set the slot to the entry.
  RefVar replacement(GetArraySlotRef(GetArraySlotRef(GetSlot(entry, "exceptions"), 1), 1));
  EXPECT_EQ(GetSlot(replacement, "repeatTemplate"), entry.Get());
}

TEST_F(MeetingSoupsTest, AnOtherKindListsEveryDayUpToTheStopDate) {
  // The stop date is inclusive: it equals the start of the occurrence on the 9th, and that one is
  // still listed.
  AddRepeating(Minutes(2026, 12, 7, 10), 5, 0, Minutes(2026, 12, 9, 10));
  EXPECT_EQ(
      Starts(FGetAllMeetings, Minutes(2026, 12, 1), MAKEINT(Minutes(2027, 1, 1))),
      (std::vector<long>{Minutes(2026, 12, 7, 10), Minutes(2026, 12, 8, 10), Minutes(2026, 12, 9, 10)}));
}

TEST_F(MeetingSoupsTest, BoundsMustBeIntegersBeforeAnyWork) {
  RefVar nil;
  for (Ref start : {MakeReal(1.0), NILREF, String("x")}) {
    RefVar startValue(start);
    // The meetings argument is the integer 3, which is no soup. Getting kFramesErrNotAnInteger
    // therefore shows that the start was checked before the soups were touched.
    TExceptionHandler handler;
    ::Exception* caught =
        handler.Run([&] { FGetAllMeetings(nil, RefVar(MAKEINT(3)), nil, startValue, nil); });
    ASSERT_NE(caught, nullptr);
    RefVar data(static_cast<RefStruct*>(caught->data)->Get());
    EXPECT_EQ(GetSlot(data, "errorCode"), MAKEINT(kFramesErrNotAnInteger));
  }
  TExceptionHandler handler;
  ::Exception* caught = handler.Run([&] {
    // The start is valid here, so the real number given as the end is what gets refused. A nil end
    // would be accepted, unlike a nil start.
    FGetAllMeetingsUnique(nil, RefVar(MAKEINT(3)), nil, RefVar(MAKEINT(0)), RefVar(MakeReal(2.0)));
  });
  ASSERT_NE(caught, nullptr);
}

TEST_F(MeetingSoupsTest, ADamagedEntryIsRepairedAndWrittenBackAndTheListKeepsWhatWasFound) {
  long from = Minutes(2026, 12, 15, 9);
  // Ends at 10:30 so that the daily entry at 11:00 has one occurrence in the range, on the 15th,
  // and the weekly entry one, on the 16th at 10:00.
  long to = Minutes(2026, 12, 16, 10, 30);
  AddRepeating(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday + kWednesday + 31, Minutes(2027, 6, 1));
  RefVar damaged(AddRepeating(Minutes(2026, 12, 7, 11), 5, 0, Minutes(2028, 1, 1)));
  SetSlot(damaged, "mtgInfo", NILREF);
  EntryChange(damaged);
  // The damaged entry adds nothing to this listing, but the other entry's meeting is kept. The
  // entry is repaired on the way, so the same call below also lists the 15th at 11:00.
  EXPECT_EQ(Starts(FGetAllMeetings, from, MAKEINT(to)), (std::vector<long>{Minutes(2026, 12, 16, 10)}));
  // What the store holds now is the repaired entry.
  EntryUndoChanges(damaged);
  EXPECT_EQ(GetSlot(damaged, "mtgInfo"), MAKEINT(0));
  EXPECT_EQ(Starts(FGetAllMeetings, from, MAKEINT(to)),
            (std::vector<long>{Minutes(2026, 12, 15, 11), Minutes(2026, 12, 16, 10)}));
}

TEST_F(MeetingSoupsTest, NothingIsWrittenToAReadOnlyStore) {
  RefVar damaged(AddRepeating(Minutes(2026, 12, 7, 11), 5, 0));
  SetSlot(damaged, "mtgInfo", MakeReal(1.0));
  EntryChange(damaged);
  ASSERT_EQ(fStore->LockReadOnly(), 0);
  RefVar nil;
  EXPECT_EQ(FNextMeeting(nil, RefVar(MAKEINT(Minutes(2026, 12, 8))), damaged), MAKEINT(0));
  // The frame in memory is repaired even though the store is locked. Once it is unlocked and the
  // changes are undone, the real number is back, so nothing was written.
  EXPECT_EQ(GetSlot(damaged, "mtgInfo"), MAKEINT(0));
  ASSERT_EQ(fStore->UnlockReadOnly(1), 0);
  EntryUndoChanges(damaged);
  EXPECT_TRUE(IsReal(GetSlot(damaged, "mtgInfo")));
}

TEST_F(MeetingSoupsTest, DamagedEntriesThroughTheQueryNeverThrowAndAreWrittenBack) {
  std::mt19937 random(0x534F5550);
  // mtgStopDate, the key of the soup's index, is not among the damaged slots.
  const char* const slots[] = {"mtgStartDate", "mtgDuration", "repeatType", "mtgInfo"};
  for (int round = 0; round < 40; ++round) {
    // Days stop at 28 so that the date exists in every month.
    long start = Minutes(2000 + static_cast<long>(random() % 50), 1 + random() % 12, 1 + random() % 28, 9);
    RefVar entry(AddRepeating(start, static_cast<long>(random() % 9), static_cast<long>(random() % 65536),
                              start + static_cast<long>(random() % 5000000)));
    const char* slot = slots[random() % 4];
    // Three values of the wrong type, and one integer that stands for no time at all, which a test
    // of the type alone would let through.
    Ref values[] = {NILREF, MakeReal(2.5), String("x"), MAKEINT(kNoMeetingTime)};
    SetSlot(entry, slot, values[random() % 4]);
    // Neither element has the shape Exception builds: the first is no pair, and the second has nil
    // where the replaced start belongs.
    if (random() % 3 == 0) SetSlot(entry, "exceptions", ArrayOf({MAKEINT(1), ArrayOf({NILREF, NILREF})}));
    EntryChange(entry);
    long from = start + static_cast<long>(random() % 1000000);
    TExceptionHandler handler;
    ::Exception* escaped = handler.Run([&] {
      Starts(FGetAllMeetings, from, MAKEINT(from + 30 * kMinutesInDay));
      Starts(FGetAllMeetingsUnique, from, MAKEINT(from + 400 * kMinutesInDay));
      RefVar nil;
      FNextMeeting(nil, RefVar(MAKEINT(from)), entry);
      FPrevMeeting(nil, RefVar(MAKEINT(from)), entry);
    });
    ASSERT_EQ(escaped, nullptr) << "round " << round;
    // The repaired entry is what the store holds.
    EntryUndoChanges(entry);
    // The four slots are checked, not just the damaged one, so a repair that spoils another slot
    // is noticed too.
    for (const char* name : slots)
      EXPECT_TRUE(ISINT(GetSlot(entry, name))) << "round " << round << " " << name;
    // Leaves the soup empty, so that the next round's listings depend on its own entry alone.
    PlainSoupRemoveAllEntries(RefVar(fRepeating));
  }
}

}  // namespace
