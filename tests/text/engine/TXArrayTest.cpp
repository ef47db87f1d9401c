// The element arrays: growth and shrinking, insertion without a source, replacement, nested locking,
// the tag searches, the range lookups and span descriptions, attribute value lists and the attribute
// objects' reference counting and bulk updates.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/text/engine/EngineTestSupport.h"
#include "text/engine/TXArray.h"
#include "text/engine/TXAttrObject.h"
#include "text/engine/TXErrors.h"

namespace tx_array_test {

using engine_test_support::kFont;
using engine_test_support::kSize;
using engine_test_support::LiveAttrs;
using engine_test_support::TTestAttr;

// Checks the engine's arrays and attribute objects through their public calls, from raw storage up
// to the classes that build on it. MakeRanges supplies the tag and range tests with a list of
// ascending end offsets, each appended by passing -1 as the position; ends of 10, 20 and 30
// describe the ranges 0-10, 10-20 and 20-30. The array tests compare counts, allocated room and
// contents, with a vector as the model for random edits. The attribute tests use TTestAttr and
// TOwned, whose counters show when objects are deleted.
std::unique_ptr<TXRanges> MakeRanges(std::initializer_list<long> ends) {
  auto ranges = std::make_unique<TXRanges>(8, 1);
  for (long end : ends)
    ranges->Insert(&end, 1, -1);
  return ranges;
}

TEST(TXArray, AGrowthStepBelowTwoIsStoredAsOne) {
  for (int step : {0, 1, -5}) {
    TXArray array(4, step);
    EXPECT_EQ(array.GrowthStep(), 1) << step;
  }
  EXPECT_EQ(TXArray(4, 7).GrowthStep(), 7);
}

TEST(TXArray, InsertAllocatesUpToTheGrowthStepAheadOrExactlyWhatIsNeeded) {
  // The first argument is the element size in bytes, the second the growth step.
  TXArray array(2, 5);
  ASSERT_NE(array.Insert(nullptr, 1, -1), nullptr);
  EXPECT_EQ(array.Count(), 1);
  EXPECT_EQ(array.PhysicalCount(), 5);  // count before (0) + step
  ASSERT_NE(array.Insert(nullptr, 4, -1), nullptr);
  EXPECT_EQ(array.PhysicalCount(), 5);  // fitted
  // Seven elements do not fit in the full block, and the step of 5 is smaller than 7, so the room
  // becomes 5 + 7 = 12.
  ASSERT_NE(array.Insert(nullptr, 7, -1), nullptr);
  EXPECT_EQ(array.PhysicalCount(), 12);  // step not above n: exactly count + n
  // The block is full again, and now the step is larger than the one element asked for: 12 + 5 =
  // 17.
  ASSERT_NE(array.Insert(nullptr, 1, -1), nullptr);
  EXPECT_EQ(array.PhysicalCount(), 17);
}

TEST(TXArray, WhenTheRoomAheadCannotBeHadAnExactSizeIsTried) {
  // Elements of 255 bytes times this step would take about 548 billion bytes, so only the fallback
  // to exactly three elements can succeed.
  TXArray array(255, 0x7FFFFFFF);  // the step's room is far beyond any heap
  ASSERT_NE(array.Insert(nullptr, 3, -1), nullptr);
  EXPECT_EQ(array.Count(), 3);
  EXPECT_EQ(array.PhysicalCount(), 3);
}

TEST(TXArray, InsertWithoutSourceLeavesTheElementsUnsetAndAnswersThem) {
  TXArray array(4, 1);
  const int32_t values[] = {1, 2, 3};
  array.Insert(values, 3, -1);
  // The gap opens at index 1, so the old 2 and 3 move to indexes 3 and 4. out[1] and out[2] are
  // not checked, because their contents are unset.
  char* inserted = array.Insert(nullptr, 2, 1);
  ASSERT_EQ(inserted, array.GetElementPtr(1));
  EXPECT_EQ(array.Count(), 5);
  int32_t out[5];
  array.CopyTo(0, 5, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 2);
  EXPECT_EQ(out[4], 3);
}

TEST(TXArray, RemoveShrinksBackToCountPlusTheGrowthStep) {
  TXArray array(1, 3);
  array.Insert(nullptr, 20, -1);
  EXPECT_EQ(array.PhysicalCount(), 20);
  // Remove answers the count that is left, 20 - 15 = 5, and the room shrinks to 5 + 3 = 8.
  // SetCount and Compact answer 0 for success instead; SetCount(2) leaves 2 + 3 = 5, and Compact
  // drops the spare room as well.
  EXPECT_EQ(array.Remove(0, 15), 5);
  EXPECT_EQ(array.PhysicalCount(), 8);
  EXPECT_EQ(array.SetCount(2), 0);
  EXPECT_EQ(array.PhysicalCount(), 5);
  EXPECT_EQ(array.Compact(), 0);
  EXPECT_EQ(array.PhysicalCount(), 2);
}

TEST(TXArray, ReplaceTurnsElementsIntoMoreOrFewer) {
  TXArray array(1, 1);
  array.Insert("abcdef", 6, -1);
  EXPECT_EQ(array.Replace(1, 2, "XYZW", 4), 0);
  EXPECT_EQ(std::string(array.GetElementPtr(0), static_cast<size_t>(array.Count())), "aXYZWdef");
  EXPECT_EQ(array.Replace(0, 5, "Q", 1), 0);
  EXPECT_EQ(std::string(array.GetElementPtr(0), static_cast<size_t>(array.Count())), "Qdef");
  // A null source with equal counts keeps the old element, so the text does not change.
  EXPECT_EQ(array.Replace(1, 1, nullptr, 1), 0);
  EXPECT_EQ(std::string(array.GetElementPtr(0), static_cast<size_t>(array.Count())), "Qdef");
  // The huge count must fail before anything is moved; the next check shows the contents intact.
  EXPECT_EQ(array.Replace(0, 0, "x", 0x7FFFFFFFFFFF), kTXErrOutOfMemory);
  EXPECT_EQ(std::string(array.GetElementPtr(0), static_cast<size_t>(array.Count())), "Qdef");
}

TEST(TXArray, ReserveMakesRoomWithoutChangingTheCount) {
  TXArray array(2, 1);
  array.Insert(nullptr, 3, -1);
  // The room asked for is on top of the present count, so at least 3 + 10 = 13 elements must fit.
  EXPECT_EQ(array.Reserve(10), 0);
  EXPECT_EQ(array.Count(), 3);
  EXPECT_GE(array.PhysicalCount(), 13);
  EXPECT_EQ(array.Reserve(0x7FFFFFFFFFFF), kTXErrOutOfMemory);
  EXPECT_EQ(array.Count(), 3);
}

TEST(TXArray, LocksNestAndOnlyTheLastUnlockReleasesTheBlock) {
  TXArray array(4, 1);
  array.Insert(nullptr, 4, -1);
  // An unlock without a lock must leave the count at 0; at -1, the next lock would not register.
  array.Unlock();  // not locked: nothing
  EXPECT_EQ(array.LockCount(), 0);
  char* base = array.Lock(1);
  EXPECT_EQ(array.Lock(0), base);
  EXPECT_EQ(array.LockCount(), 2);
  array.Unlock();
  EXPECT_EQ(array.LockCount(), 1);
  // One lock is still held, so the address from the first Lock must still be valid.
  EXPECT_EQ(array.GetElementPtr(0), base);
  array.Unlock();
  EXPECT_EQ(array.LockCount(), 0);
}

TEST(TXArray, RandomEditsMatchAVector) {
  // The fixed seed makes each run repeat the same edits, and the failure messages give the step to
  // stop at.
  const uint32_t seed = 1702;
  std::mt19937 random(seed);
  TXArray array(4, 3);
  std::vector<int32_t> model;
  for (int step = 0; step < 2000; ++step) {
    // The modulus is the size plus one, so the position may also be the end, where inserting means
    // appending.
    long at = static_cast<long>(random() % (model.size() + 1));
    long n = static_cast<long>(random() % 6);
    std::vector<int32_t> values(static_cast<size_t>(n));
    for (auto& v : values)
      v = static_cast<int32_t>(random());
    switch (random() % 3) {
      case 0:
        array.Insert(values.data(), n, at);
        model.insert(model.begin() + at, values.begin(), values.end());
        break;
      case 1: {
        // Cuts the number to the elements after the position, since erasing past the vector's end
        // would be undefined.
        long k = std::min<long>(n, static_cast<long>(model.size()) - at);
        array.Remove(at, k);
        model.erase(model.begin() + at, model.begin() + at + k);
        break;
      }
      default: {
        long k = std::min<long>(n, static_cast<long>(model.size()) - at);
        long m = static_cast<long>(random() % 4);
        // m can be 3 while fewer values were made, so the smaller of m and n keeps the read inside
        // values. The model below uses the same limit.
        ASSERT_EQ(array.Replace(at, k, values.data(), std::min(m, n)), 0);
        model.erase(model.begin() + at, model.begin() + at + k);
        model.insert(model.begin() + at, values.begin(), values.begin() + std::min(m, n));
      }
    }
    ASSERT_EQ(array.Count(), static_cast<long>(model.size())) << "seed " << seed << " step " << step;
    // Whatever the mix of edits, the spare room may not exceed one growth step.
    ASSERT_LE(array.PhysicalCount(), array.Count() + array.GrowthStep()) << "seed " << seed;
    std::vector<int32_t> contents(model.size());
    array.CopyTo(0, array.Count(), contents.data());
    ASSERT_EQ(contents, model) << "seed " << seed << " step " << step;
  }
}

TEST(TXLongTagArray, SearchFindsTheFirstTagAtLeastTheOneAsked) {
  TXRanges empty(8, 1);
  long found = 0;
  // On an empty list Search answers index 0 with found set to -1, while SearchBigger answers -1.
  EXPECT_EQ(empty.Search(5, &found), 0);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(empty.SearchBigger(5), -1);
  auto tagsOwner = MakeRanges({10, 20, 30});
  TXRanges& tags = *tagsOwner;
  struct Case {
    long tag, index, found;
  };
  // A tag above them all answers the count as its index, so 35 gives 3, which is not a valid
  // element; found then holds the last tag, 30.
  for (Case c : {Case{5, 0, 10}, Case{10, 0, 10}, Case{11, 1, 20}, Case{30, 2, 30}, Case{35, 3, 30}}) {
    EXPECT_EQ(tags.Search(c.tag, &found), c.index) << c.tag;
    EXPECT_EQ(found, c.found) << c.tag;
  }
  // SearchBigger wants a strictly larger tag, so 10 gives index 1 and 20 gives 2. With no larger
  // tag it stays on the last index, as 30 and 40 show.
  for (auto [tag, index] : {std::pair{20L, 2L}, {30L, 2L}, {5L, 0L}, {40L, 2L}, {10L, 1L}})
    EXPECT_EQ(tags.SearchBigger(tag), index) << tag;
}

TEST(TXLongTagArray, AddToElementsShiftsTheTagsFromAnIndex) {
  auto tagsOwner = MakeRanges({10, 20, 30, 40});
  TXRanges& tags = *tagsOwner;
  // Starting at index 1, two elements grow by 5: 20 becomes 25 and 30 becomes 35, while 40 stays.
  tags.AddToElements(1, 5, 2);
  EXPECT_EQ(tags.GetTag(0), 10);
  EXPECT_EQ(tags.GetTag(1), 25);
  EXPECT_EQ(tags.GetTag(2), 35);
  EXPECT_EQ(tags.GetTag(3), 40);
  // A count of -1 means up to the end of the list: 35 becomes 34 and 40 becomes 39.
  tags.AddToElements(2, -1, -1);
  EXPECT_EQ(tags.GetTag(2), 34);
  EXPECT_EQ(tags.GetTag(3), 39);
}

TEST(TXRanges, OffsetToRangeIndexGivesABoundaryToTheFollowingRangeUnlessSeenFromTheLeft) {
  auto rangesOwner = MakeRanges({10, 20, 30});
  TXRanges& ranges = *rangesOwner;
  struct Case {
    long offset;
    unsigned char left;
    long index;
  };
  // Offset 10 ends range 0 and starts range 1, so the left flag decides between them. At 30 and
  // beyond there is no following range, and the last index is given either way.
  for (Case c : {Case{0, 0, 0}, Case{9, 0, 0}, Case{9, 1, 0}, Case{10, 0, 1}, Case{10, 1, 0}, Case{20, 1, 1},
                 Case{35, 0, 2}, Case{35, 1, 2}, Case{30, 0, 2}, Case{30, 1, 2}})
    EXPECT_EQ(ranges.OffsetToRangeIndex(c.offset, c.left), c.index) << c.offset << " left " << int(c.left);
  EXPECT_EQ(TXRanges(8, 1).OffsetToRangeIndex(3, 0), -1);
  EXPECT_EQ(MakeRanges({10})->OffsetToRangeIndex(50, 0), 0);
}

TEST(TXRanges, RangeStartsAndBounds) {
  auto rangesOwner = MakeRanges({10, 20, 30});
  TXRanges& ranges = *rangesOwner;
  EXPECT_TRUE(ranges.IsRangeStart(0, -1));
  EXPECT_TRUE(ranges.IsRangeStart(10, -1));
  EXPECT_FALSE(ranges.IsRangeStart(15, -1));
  // The second argument names the range that must start at the offset, and -1 accepts any. Range 2
  // starts at 20, range 1 only ends there.
  EXPECT_TRUE(ranges.IsRangeStart(20, 2));
  EXPECT_FALSE(ranges.IsRangeStart(20, 1));
  auto oneOwner = MakeRanges({10});
  TXRanges& one = *oneOwner;
  EXPECT_TRUE(one.IsRangeStart(0, -1));
  // The end of the last range is not a start, as no range follows it.
  EXPECT_FALSE(one.IsRangeStart(10, -1));
  EXPECT_TRUE(TXRanges(8, 1).IsRangeStart(0, -1));
  TXOffsetPair bounds;
  ranges.GetRangeBounds(1, &bounds);
  EXPECT_EQ(bounds.start, 10);
  EXPECT_EQ(bounds.end, 20);
  EXPECT_EQ(ranges.GetRangeStart(0), 0);
  // Index -1 is allowed and gives 0, the end of an imaginary range before the first.
  EXPECT_EQ(ranges.GetRangeEnd(-1), 0);
  EXPECT_EQ(ranges.GetLastRangeEnd(), 30);
  EXPECT_EQ(ranges.FreeData(1), 0);
  EXPECT_EQ(ranges.Count(), 0);
  EXPECT_EQ(ranges.PhysicalCount(), 0);
  EXPECT_EQ(ranges.GetLastRangeEnd(), 0);
}

TEST(TXRanges, SectRangesDescribesHowASpanCutsTheRanges) {
  auto rangesOwner = MakeRanges({10, 20, 30});
  TXRanges& ranges = *rangesOwner;
  struct Case {
    long start, len;
    TXSectRanges expected;
    long touched;
  };
  // The first case covers 10 to 25: it takes 10 characters of range 1 from offset 0, contains one
  // whole range (index 1), and ends in range 2 with 5 left over and 5 covered. The last length
  // counts from the range's start, not the span's: 12+3 gives 5, because it ends at 15 in a range
  // that starts at 10.
  const Case cases[] = {
      {10, 15, {1, 0, 10, 1, 1, 2, 5, 5}, 2},  {0, 30, {0, 0, 10, 0, 3, 2, 0, 10}, 3},
      {5, 20, {0, 5, 5, 1, 1, 2, 5, 5}, 3},    {12, 3, {1, 2, 3, 2, 0, 1, 5, 5}, 1},
      {10, 10, {1, 0, 10, 1, 1, 1, 0, 10}, 1}, {5, 5, {0, 5, 5, 1, 0, 0, 0, 10}, 1},
  };
  for (const Case& c : cases) {
    TXSectRanges sect;
    EXPECT_EQ(ranges.SectRanges(c.start, c.len, &sect), c.touched) << c.start << "+" << c.len;
    const long got[] = {sect.firstIndex, sect.firstOffset, sect.firstLength,   sect.wholeFirstIndex,
                        sect.wholeCount, sect.lastIndex,   sect.lastRemaining, sect.lastLength};
    const long want[] = {c.expected.firstIndex,      c.expected.firstOffset, c.expected.firstLength,
                         c.expected.wholeFirstIndex, c.expected.wholeCount,  c.expected.lastIndex,
                         c.expected.lastRemaining,   c.expected.lastLength};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(got[i], want[i]) << c.start << "+" << c.len << " field " << i;
  }
  // Filled with ones beforehand, so that the zeros found afterwards show that the call on an empty
  // list cleared the fields.
  TXSectRanges sect{1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(TXRanges(8, 1).SectRanges(3, 4, &sect), 0);
  EXPECT_EQ(sect.lastLength, 0);
  EXPECT_EQ(sect.firstIndex, 0);
}

// An owned value's object, which reports its deletion.
class TOwned : public TXVirtualObject {
 public:
  // The counter belongs to the test and must outlive the object, whose destructor writes to it.
  explicit TOwned(int* deleted) : fDeleted(deleted) {}
  ~TOwned() override { ++*fDeleted; }
  int* fDeleted;
};

TEST(TXAttrValues, ValuesAreFoundByCodeAndOwnedObjectsGoWithTheirElement) {
  // Declared outside the block, so that it can still be read after the list has been destroyed.
  int deleted = 0;
  {
    TXAttrValues values;
    long font = 7;
    EXPECT_EQ(values.Add(kFont, &font, sizeof font, 0), 0);
    // The stored value is the pointer itself, so Add receives the pointer's address and size; the
    // last argument, 1, hands the object to the list.
    TXVirtualObject* owned = new TOwned(&deleted);
    EXPECT_EQ(values.Add(TXCode("ownd"), &owned, sizeof owned, 1), 0);
    TXVirtualObject* null = nullptr;
    EXPECT_EQ(values.Add(TXCode("null"), &null, sizeof null, 1), 0);
    char big[33] = {};
    // One element holds at most 32 bytes. The refused 33-byte value adds no element, which is why
    // the count below is 4.
    EXPECT_EQ(values.Add(kSize, big, 33, 0), kTXErrNotHeld);
    EXPECT_EQ(values.Add(kSize, big, 32, 0), 0);
    EXPECT_EQ(values.Count(), 4);
    long out = 0;
    EXPECT_EQ(values.GetValue(kFont, &out), 1);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(values.GetValue(TXCode("none"), &out), 0);
    // Takes out the owned object and the null entry: only the first counts as a deletion, and the
    // null must do no harm. The size value moves from index 3 to index 1.
    values.Remove(1, 2);
    EXPECT_EQ(deleted, 1);
    unsigned long code = 0;
    int length = 0;
    values.GetIndAttrData(1, &code, big, &length);
    EXPECT_EQ(code, kSize);
    EXPECT_EQ(length, 32);
    long nine = 9;
    values.SetIndAttrData(0, kFont, &nine, sizeof nine);
    EXPECT_EQ(values.GetValue(kFont, &out), 1);
    EXPECT_EQ(out, 9);
    // This object is left in the list on purpose, so that its deletion can only come from the
    // list's destructor.
    owned = new TOwned(&deleted);
    values.Add(TXCode("ownd"), &owned, sizeof owned, 1);
  }
  EXPECT_EQ(deleted, 2);  // the list's destructor deletes what it owns
}

TEST(TXAttrObject, TheLastFreeDeletesTheObject) {
  long before = LiveAttrs();
  auto* object = new TTestAttr(3);
  // A new object already holds one reference, its creator's, so after Reference two calls to Free
  // are needed. Free answers the references left.
  EXPECT_EQ(object->GetCountReferences(), 1);
  object->Reference();
  EXPECT_EQ(object->Free(), 1);
  EXPECT_EQ(LiveAttrs(), before + 1);
  EXPECT_EQ(object->Free(), 0);
  EXPECT_EQ(LiveAttrs(), before);
}

TEST(TXAttrObject, UpdateAppliesTheValuesLastToFirstAndOrsTheirEffects) {
  TTestAttr object(1);
  TXAttrValues values;
  EXPECT_EQ(object.Update(&values, 0), 0u);
  long first = 5;
  long second = 6;
  values.Add(kFont, &first, sizeof first, 0);
  values.Add(kFont, &second, sizeof second, 0);
  EXPECT_EQ(object.Update(&values, 0), 1u);
  EXPECT_EQ(object.fFont, 5);  // the first element is applied last
  // TTestAttr has no size value but still reports the effect 4 for it, so the result is 1 | 1 | 4
  // = 5.
  values.Add(kSize, &first, sizeof first, 0);
  EXPECT_EQ(object.Update(&values, 0), 5u);
}

TEST(TXAttrObject, CommonValuesNarrowAListAcrossObjects) {
  TXAttrValues values;
  // The call only narrows a list: an empty one stays empty and is not filled from the object.
  TTestAttr(1).GetCommonAttrValues(&values);  // nothing on an empty list
  EXPECT_EQ(values.Count(), 0);
  long font = 4;
  values.Add(kFont, &font, sizeof font, 0);
  values.Add(kSize, &font, sizeof font, 0);
  TTestAttr(4).GetCommonAttrValues(&values);
  ASSERT_EQ(values.Count(), 1);  // the size is not held
  TTestAttr(4).GetCommonAttrValues(&values);
  EXPECT_EQ(values.Count(), 1);
  // The list still holds font 4, which differs from 5, so its last entry is removed.
  TTestAttr(5).GetCommonAttrValues(&values);
  EXPECT_EQ(values.Count(), 0);
  TTestAttr a(1);
  TTestAttr b(2);
  // The qualified call skips TTestAttr's override, so the fonts 1 and 2 are not compared.
  EXPECT_TRUE(a.TXAttrObject::IsEqual(&b));  // the base compares class ids only
  EXPECT_FALSE(a.IsEqual(&b));
}

}  // namespace tx_array_test
