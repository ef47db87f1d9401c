// The ink grouper over long streams of expired strokes written as words on lines: every stroke unit is
// handed to compression exactly once, in groups of fewer than 40, words wait across calls while the
// writing goes on, and an idle call hands over everything and leaves no grouping data.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "interpreter/Locale.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/natives/IncrementalGrouping.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/TabletBuffer.h"
#include "recognition/framework/Units.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace incremental_grouping_test {
namespace {

struct SCompressed {
  std::vector<std::vector<TStrokeUnit*>> groups;
  long errors = 0;
};
SCompressed gCompressed;

// The list handed to `Compress` ends with a null, so 40 places hold at most 39 units, the largest
// group the tests accept.
unsigned long BufferSize(StrokeCentral*) {
  return 40;
}
// Walks the list up to its null and keeps a copy of the pointers, since the list itself belongs to
// the caller. An empty list would be recorded as an empty group, which the first test rejects.
void Compress(StrokeCentral*, TStrokeUnit** units) {
  std::vector<TStrokeUnit*> group;
  for (; *units != nullptr; ++units)
    group.push_back(*units);
  gCompressed.groups.push_back(group);
}
void MemoryError() {
  ++gCompressed.errors;
}

// A letter-sized zigzag of a word's j-th stroke.
TStroke* Letter(long left, long top) {
  TStroke* stroke = TStroke::Make(0);
  for (long k = 0; k < 12; ++k) {
    long x = left + k;
    // The height runs 0, 6, 12, then 18, 12, 6, and starts again every six points, so a letter is
    // 11 wide and 18 high.
    long y = top + ((k / 3) % 2 == 0 ? (k % 3) * 6 : 18 - (k % 3) * 6);
    // The coordinates are 16.16 fixed point, hence the shift by 16.
    TabPt tab{static_cast<Fixed>(x << 16), static_cast<Fixed>(y << 16), 0, 0};
    stroke->AddPoint(&tab);
  }
  stroke->EndStroke();
  return stroke;
}

class IncrementalGrouping : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    // Each test starts with an empty configuration, so a preference set by one test does not reach
    // the next.
    RefVar configuration(AllocateFrame());
    SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("userConfiguration")), configuration);
    fSaved = gIGCompression;
    gIGCompression = SIGCompression{BufferSize, Compress, MemoryError};
    gCompressed = SCompressed{};
  }
  void TearDown() override {
    // The grouping data goes first, because its queue may still hold pointers to the units
    // disposed below.
    IGDisposeGroupData(&fData);
    for (TStrokeUnit* unit : fUnits)
      unit->Dispose();
    gIGCompression = fSaved;
    ObjectSystemTest::TearDown();
  }
  // Words of `strokes` letters, eight words a line.
  void Write(long words, long strokes) {
    for (long w = 0; w < words; ++w) {
      long line = (fWords / 8);
      long column = fWords % 8;
      ++fWords;
      for (long j = 0; j < strokes; ++j) {
        // Letters start 16 apart and are 11 wide, which leaves gaps of 5 inside a word. A word of
        // three strokes spans 43 of its 90 column units, so the gap to the next word is 47.
        TStrokeUnit* unit =
            TStrokeUnit::Make(nullptr, 2, Letter(20 + 90 * column + 16 * j, 40 + 70 * line), nullptr);
        // The fixture owns the units; they must outlive the grouping, which only passes their
        // pointers on.
        fUnits.push_back(unit);
        IGGroupAndCompressStrokes(nullptr, unit, 4, 0, &fData);
      }
    }
  }
  // Counts how often each unit was handed over. A map as large as `fUnits` means that none was
  // missed, and a count of 1 that none came twice.
  std::map<TStrokeUnit*, long> HandedOver() {
    std::map<TStrokeUnit*, long> times;
    for (const auto& group : gCompressed.groups)
      for (TStrokeUnit* unit : group)
        ++times[unit];
    return times;
  }

  // Null until the grouper has something to keep, and null again after a flush.
  Handle fData = nullptr;
  std::vector<TStrokeUnit*> fUnits;
  long fWords = 0;
  SIGCompression fSaved{};
};

TEST_F(IncrementalGrouping, EveryStrokeIsHandedOverOnceInGroupsUnderForty) {
  Write(40, 3);
  size_t before = gCompressed.groups.size();
  EXPECT_GT(before, 0u) << "words are handed over while the writing goes on";
  ASSERT_NE(fData, nullptr) << "the last words wait";
  // The pointer is for use only between lock and unlock.
  GroupDataStruct* data = IGLockGroupData(fData);
  EXPECT_GT(IGGetNumOfSrokes(data), 0u);
  IGUnlockGroupData(fData);
  EXPECT_EQ(IGGroupAndCompressStrokes(nullptr, nullptr, 4, 1, &fData), 1);
  EXPECT_EQ(fData, nullptr);
  std::map<TStrokeUnit*, long> times = HandedOver();
  EXPECT_EQ(times.size(), fUnits.size());
  for (const auto& [unit, count] : times)
    EXPECT_EQ(count, 1);
  for (const auto& group : gCompressed.groups) {
    EXPECT_FALSE(group.empty());
    EXPECT_LT(group.size(), 40u);
  }
  EXPECT_EQ(gCompressed.errors, 0);
}

// The words that the grouping takes back at 250 strokes begin the next session and are handed over
// with it.
TEST_F(IncrementalGrouping, MoreThanOneSessionOfStrokesIsGroupedInSeveralSessions) {
  // 300 strokes, which is more than one session takes.
  Write(100, 3);
  EXPECT_EQ(IGGroupAndCompressStrokes(nullptr, nullptr, 4, 1, &fData), 1);
  EXPECT_EQ(fData, nullptr);
  std::map<TStrokeUnit*, long> times = HandedOver();
  EXPECT_EQ(times.size(), fUnits.size());
  for (const auto& [unit, count] : times)
    EXPECT_EQ(count, 1);
}

TEST_F(IncrementalGrouping, AWordLongerThanAGroupIsHandedOverInPieces) {
  // 90 strokes at no more than 39 a group need at least three groups.
  Write(1, 90);
  EXPECT_EQ(IGGroupAndCompressStrokes(nullptr, nullptr, 4, 1, &fData), 1);
  std::map<TStrokeUnit*, long> times = HandedOver();
  EXPECT_EQ(times.size(), fUnits.size());
  for (const auto& group : gCompressed.groups)
    EXPECT_LE(group.size(), 39u);
}

TEST_F(IncrementalGrouping, WithLineAtATimeTheLastWordsWait) {
  SetPreference(RefVar(Intern("lineatatime")), RefVar(TRUEREF));
  // Six words stay on the first line, which has room for eight, so no change of line releases
  // them.
  Write(6, 3);
  std::map<TStrokeUnit*, long> early = HandedOver();
  Write(0, 0);
  // Of 18 strokes at most 6 may have been handed over, so at least the last four words are still
  // waiting.
  EXPECT_LE(early.size(), fUnits.size() - 4 * 3);
  IGGroupAndCompressStrokes(nullptr, nullptr, 4, 1, &fData);
  EXPECT_EQ(HandedOver().size(), fUnits.size());
}

TEST_F(IncrementalGrouping, AnIdleCallWithNothingQueuedDoesNothing) {
  EXPECT_EQ(IGGroupAndCompressStrokes(nullptr, nullptr, 4, 0, &fData), 0);
  EXPECT_EQ(gCompressed.errors, 0);
  IGDisposeGroupData(&fData);
  EXPECT_EQ(IGNewGroupData(&fData), 1);
  GroupDataStruct* data = IGLockGroupData(fData);
  EXPECT_EQ(data->capacity, kIGQueueStep);
  TStrokeUnit** queue = nullptr;
  // Starts at 7 so that the 0 expected below proves the call wrote it.
  unsigned long count = 7;
  IGGetStrokesQueue(data, &queue, &count);
  EXPECT_EQ(count, 0u);
  IGUnlockGroupData(fData);
  for (long k = 0; k < 45; ++k)
    ASSERT_EQ(IGAddSroke(&fData, nullptr, nullptr), 0);
  // The additions were given the address of the handle and may have enlarged the data, so the
  // pointer from the earlier lock is not used again.
  data = IGLockGroupData(fData);
  EXPECT_EQ(data->count, 45u);
  EXPECT_EQ(data->capacity, 60u);
  IGUnlockGroupData(fData);
  // Adding to a null handle is an error and does not create the data.
  Handle none = nullptr;
  EXPECT_EQ(IGAddSroke(&none, nullptr, nullptr), -2);
}

}  // namespace
}  // namespace incremental_grouping_test
