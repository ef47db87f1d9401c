// Options, option arrays and iterators on the host heap: the record's flag fields and packing, the
// array's inserts, removals, merges and sub-arrays, the iterators' bounds and their adjustment, a grow
// that runs out of memory, and a block from elsewhere that lies about its count or lengths.
#include "comms/tools/OptionArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/DaveHeap.h"
#include "base/HeapSetup.h"
#include "base/RomBugs.h"
#include "comms/tools/CommErrors.h"
#include "kernel/host/KernelErrors.h"

namespace option_array_test {

// An option of `length` data bytes, each byte `fill`, in storage of its own.
struct TestOption {
  // The array parameter of five takes a label of exactly four characters and the terminator.
  TestOption(const char (&label)[5], unsigned long length, unsigned char fill)
      : bytes(PackedOptionSize(length) + 8) {
    // The constructor leaves label and length at zero, so both are set afterwards.
    option = new (bytes.data()) TOption(kPlainOption);
    option->fLabel = OptionLabel(label);
    option->fLength = length;
    std::memset(option->Data(), fill, length);
  }
  std::vector<unsigned long> bytes;  // words, so that the option is aligned
  // Points into `bytes`, so a copy of the struct would still refer to the original's storage.
  TOption* option;
};

// The corrected behaviour for the test, whatever the environment says; the switch as it was after.
class CorrectedBehaviour {
 public:
  // The initializer saves the old value before the body sets the switch; the other order would
  // save the 1.
  CorrectedBehaviour() : fSaved(RomBugFixedState()) { RomBugFixedState() = 1; }
  ~CorrectedBehaviour() { RomBugFixedState() = fSaved; }

 private:
  int32_t fSaved;
};

// Gives four characters and a space for each option, so a label that ends in a space shows two:
// "one " appears as "one  ".
std::string Labels(TOptionArray& array) {
  std::string text;
  for (long i = 0; i < array.GetArrayCount(); ++i) {
    unsigned long label = array.OptionAt(i)->fLabel;
    // The first character sits in the highest of the low four bytes: 0x73696420 reads as "sid ".
    // Bits above the low 32 do not show.
    for (int shift = 24; shift >= 0; shift -= 8)
      text += static_cast<char>(label >> shift);
    text += ' ';
  }
  return text;
}

}  // namespace option_array_test

namespace {

using option_array_test::CorrectedBehaviour;
using option_array_test::Labels;
using option_array_test::TestOption;

TEST(OptionTest, FlagFieldsAndKindSetters) {
  TOption option(kServiceOption);
  EXPECT_EQ(option.fLabel, 0u);
  EXPECT_EQ(option.fLength, 0u);
  // The kind is 0x04000000, and 0x100 is the opcode a new option starts with.
  EXPECT_EQ(option.fFlags, 0x04000100u);
  // The status is a signed value in the lowest byte: -4 is stored as 0xFC and has to come back
  // with its sign.
  option.SetStatus(kOptionNotMine);
  EXPECT_EQ(option.fFlags & kOptionStatusMask, 0xFCu);
  EXPECT_EQ(option.Status(), -4);
  option.SetStatus(-1);
  EXPECT_EQ(option.fFlags & 0xFF, 0xFFu);
  option.SetOpCode(kOptionOpGetCurrent);
  EXPECT_EQ(option.OpCode(), 0x400u);
  option.SetProcessed();
  EXPECT_TRUE(option.IsProcessed());
  EXPECT_FALSE(option.IsUnprocessedService());
  // Reset clears the status byte and the processed bit but keeps kind and opcode, so the 0x400 set
  // above remains.
  option.Reset();
  EXPECT_EQ(option.fFlags, 0x04000400u);
  EXPECT_TRUE(option.IsUnprocessedService());
  // Bit 30 does not hide a service.
  option.fFlags |= 0x40000000;
  EXPECT_TRUE(option.IsUnprocessedService());
  option.fFlags &= ~0x40000000ul;

  struct Case {
    void (*set)(TOption&);
    unsigned long kind;
  };
  const Case cases[] = {
      {[](TOption& o) { o.SetAsService(OptionLabel("sid ")); }, kServiceOption},
      {[](TOption& o) { o.SetAsOption(OptionLabel("sid ")); }, kPlainOption},
      {[](TOption& o) { o.SetAsConfig(OptionLabel("sid ")); }, kConfigOption},
      {[](TOption& o) { o.SetAsAddress(OptionLabel("sid ")); }, kAddressOption},
  };
  for (const Case& c : cases) {
    TOption each(kConfigOption);
    // These leave 0xFD in the status byte and set the top bit; with the initial opcode 0x100 that
    // makes the 0x800001FD expected below.
    each.SetStatus(-3);
    each.SetProcessed();
    c.set(each);
    EXPECT_EQ(each.fLabel, 0x73696420u);
    EXPECT_EQ(each.Kind(), c.kind);
    // Status, opcode and processed bit stay.
    EXPECT_EQ(each.fFlags & ~kOptionKindMask, 0x800001FDu);
  }
  // The plain kind 0x0C000000 contains the service bit 0x04000000, so the setter has to clear the
  // old kind; merely adding bits would leave the option plain.
  TOption service(kPlainOption);
  service.SetAsService();
  EXPECT_EQ(service.fFlags, 0x04000100u);

  TOptionExtended extended;
  extended.SetAsServiceSpecific(OptionLabel("mods"));
  EXPECT_EQ(extended.Kind(), kServiceSpecificOption);
  EXPECT_EQ(extended.fServiceId, OptionLabel("mods"));
  // The service id comes straight after the 24-byte header, as the first word of the data.
  EXPECT_EQ(reinterpret_cast<char*>(&extended.fServiceId) - reinterpret_cast<char*>(&extended), 24);

  // The length also covers the 8-byte count in front of the inner options: 40 + 8 = 48.
  TSubArrayOption sub(40, 2);
  EXPECT_EQ(sub.fLabel, OptionLabel("suba"));
  EXPECT_EQ(sub.fFlags, 0x0C000100u);
  EXPECT_EQ(sub.fLength, 48u);
  EXPECT_EQ(sub.fCount, 2);
}

TEST(OptionTest, PackingRule) {
  // The data is rounded up to a multiple of 8 and the 24-byte header added: 9 bytes become 16 + 24
  // = 40, and 17 become 24 + 24 = 48.
  const unsigned long cases[][2] = {{0, 24}, {1, 32},  {7, 32},  {8, 32},
                                    {9, 40}, {16, 40}, {17, 48}, {80, 104}};
  for (const auto& c : cases)
    EXPECT_EQ(PackedOptionSize(c[0]), c[1]) << c[0];
}

TEST(OptionTest, CopyDataFromReportsShorterAndLongerSources) {
  TestOption eight("abcd", 8, 0x11);
  TestOption sixteen("abcd", 16, 0x22);
  // The shorter of the two lengths is copied and the destination keeps its own length. Byte 7 is
  // the last one replaced and byte 8 the first left alone.
  EXPECT_EQ(sixteen.option->CopyDataFrom(eight.option), kOptionSourceShorter);
  EXPECT_EQ(sixteen.option->fLength, 16u);
  EXPECT_EQ(sixteen.option->Data()[7], 0x11);
  EXPECT_EQ(sixteen.option->Data()[8], 0x22);

  TestOption longer("abcd", 16, 0x33);
  // Here the destination is the shorter one: it is filled to its 8 bytes and the rest of the
  // source is dropped.
  EXPECT_EQ(eight.option->CopyDataFrom(longer.option), kOptionDataTruncated);
  EXPECT_EQ(eight.option->fLength, 8u);
  EXPECT_EQ(eight.option->Data()[7], 0x33);
  TestOption same("abcd", 8, 0x44);
  EXPECT_EQ(eight.option->CopyDataFrom(same.option), 0);
  EXPECT_EQ(eight.option->Data()[0], 0x44);
}

TEST(OptionArrayTest, EmptyArrayAndItsIterators) {
  TOptionArray array;
  EXPECT_EQ(array.OptionAt(0), nullptr);
  // Removing an index that does not exist counts as success, on an empty array too.
  EXPECT_EQ(array.RemoveOptionAt(0), 0);
  EXPECT_EQ(array.GetArrayCount(), 0);
  TOptionIterator iterator(&array);
  EXPECT_EQ(iterator.FirstBound(), -1);
  EXPECT_EQ(iterator.LastBound(), -1);
  EXPECT_EQ(iterator.CurrentIndex(), -1);
  EXPECT_FALSE(iterator.More());
  EXPECT_EQ(iterator.FirstOption(), nullptr);
  EXPECT_EQ(iterator.NextOption(), nullptr);
  EXPECT_EQ(iterator.NextIndex(), -1);
  EXPECT_EQ(iterator.FindOption(OptionLabel("abcd")), nullptr);
  TestOption destination("xxxx", 8, 0);
  EXPECT_EQ(array.CopyOptionAt(0, destination.option), kOptionNoBlock);
}

TEST(OptionArrayTest, InsertsAreClampedAndPacked) {
  TOptionArray array;
  TestOption zero("zero", 0, 0), one("one ", 1, 0xA1), nine("nine", 9, 0xB2);
  // The sizes add up as 24, then 24 + 32 = 56, then 56 + 40 = 96. Index 5 is clamped to the end
  // and -3 to the front.
  ASSERT_EQ(array.InsertOptionAt(0, zero.option), 0);
  EXPECT_EQ(array.PackedSize(), 24u);
  ASSERT_EQ(array.InsertOptionAt(5, one.option), 0);
  EXPECT_EQ(array.PackedSize(), 56u);
  ASSERT_EQ(array.InsertOptionAt(-3, nine.option), 0);
  EXPECT_EQ(array.PackedSize(), 96u);
  EXPECT_EQ(Labels(array), "nine zero one  ");
  ASSERT_EQ(array.InsertOptionAt(100, zero.option), 0);
  EXPECT_EQ(array.GetArrayCount(), 4);
  EXPECT_EQ(Labels(array), "nine zero one  zero ");
  // The padding after data is zero.
  const unsigned char* block = reinterpret_cast<const unsigned char*>(array.Block());
  // "nine" comes first in the block: header in bytes 0 to 23, data in 24 to 32, padding in 33 to
  // 39.
  EXPECT_EQ(block[24 + 8], 0xB2);
  for (int k = 24 + 9; k < 40; ++k)
    EXPECT_EQ(block[k], 0) << k;
  // The two ends differ for a lookup: a negative index means the first option, one past the end
  // gives null. A removal ignores both.
  EXPECT_EQ(array.OptionAt(-5), array.OptionAt(0));
  EXPECT_EQ(array.OptionAt(4), nullptr);
  EXPECT_EQ(array.RemoveOptionAt(4), 0);
  EXPECT_EQ(array.RemoveOptionAt(-1), 0);
  EXPECT_EQ(array.GetArrayCount(), 4);

  // On entry the destination's length tells how much room it has. With room for 4 of the 9 bytes
  // the label is taken over and the length stays 4.
  TestOption copy("xxxx", 4, 0);
  EXPECT_EQ(array.CopyOptionAt(0, copy.option), kOptionDataTruncated);
  EXPECT_EQ(copy.option->fLabel, OptionLabel("nine"));
  EXPECT_EQ(copy.option->fLength, 4u);
  EXPECT_EQ(copy.option->Data()[3], 0xB2);
  TestOption roomy("xxxx", 16, 0);
  EXPECT_EQ(array.CopyOptionAt(2, roomy.option), 0);
  // When everything fits, the length becomes the source's: 1, although there was room for 16.
  EXPECT_EQ(roomy.option->fLength, 1u);

  ASSERT_EQ(array.RemoveAllOptions(), 0);
  EXPECT_EQ(array.GetArrayCount(), 0);
  EXPECT_EQ(array.PackedSize(), 0u);
}

TEST(OptionArrayTest, VariableOptionsTakeTheirTailFromTheData) {
  TOptionArray array;
  TestOption header("vari", 12, 0x55);  // 4 fixed bytes and 8 from the data
  const unsigned char tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The header's length of 12 is the total, so 12 - 8 = 4 bytes come from the header's own data.
  // Data()[3] is the last of these and Data()[4] the first of the tail.
  ASSERT_EQ(array.InsertVarOptionAt(0, header.option, tail, sizeof tail), 0);
  const TOption* stored = array.OptionAt(0);
  EXPECT_EQ(stored->fLength, 12u);
  EXPECT_EQ(stored->Data()[3], 0x55);
  EXPECT_EQ(stored->Data()[4], 1);
  EXPECT_EQ(stored->Data()[11], 8);
  // A tail of 13 is longer than the whole option of 12, which would make the fixed part negative;
  // the call is refused and the array keeps its one option.
  EXPECT_EQ(array.InsertVarOptionAt(0, header.option, tail, 13), kOSErrBadParameter);
  EXPECT_EQ(array.GetArrayCount(), 1);
}

TEST(OptionArrayTest, SubArrayRoundTrip) {
  TOptionArray inner;
  TestOption a("aaaa", 3, 0x0A), b("bbbb", 17, 0x0B);
  ASSERT_EQ(inner.InsertOptionAt(0, a.option), 0);
  ASSERT_EQ(inner.InsertOptionAt(1, b.option), 0);
  TOptionArray outer;
  ASSERT_EQ(outer.InsertOptionAt(0, a.option), 0);
  ASSERT_EQ(outer.InsertSubArrayAt(1, &inner), 0);
  auto* sub = reinterpret_cast<TSubArrayOption*>(outer.OptionAt(1));
  EXPECT_EQ(sub->fLabel, kSubArrayLabel);
  EXPECT_EQ(sub->fFlags, 0x0C000100u);
  // The inner options pack to 32 and 48 bytes, so the length is 80 + 8 = 88.
  EXPECT_EQ(sub->fLength, inner.PackedSize() + 8);
  EXPECT_EQ(sub->fCount, 2);
  TOptionArray back;
  ASSERT_EQ(back.Init(sub), 0);
  ASSERT_EQ(back.GetArrayCount(), 2);
  ASSERT_EQ(back.PackedSize(), inner.PackedSize());
  EXPECT_EQ(std::memcmp(back.Block(), inner.Block(), inner.PackedSize()), 0);
  // An array into itself.
  ASSERT_EQ(inner.InsertSubArrayAt(0, &inner), 0);
  EXPECT_EQ(Labels(inner), "suba aaaa bbbb ");
  // The source grows along with the destination, so a merge has to stop after the options that
  // were there at the start: three become six.
  ASSERT_EQ(inner.Merge(&inner), 0);
  EXPECT_EQ(Labels(inner), "suba aaaa bbbb suba aaaa bbbb ");
  // The source option lies in the very block that has to grow, so its bytes must survive a move of
  // that block.
  ASSERT_EQ(inner.InsertOptionAt(6, inner.OptionAt(1)), 0);
  EXPECT_EQ(Labels(inner), "suba aaaa bbbb suba aaaa bbbb aaaa ");
}

// A sub-array option whose inner count or lengths run past its length builds nothing.
TEST(OptionArrayTest, SubArrayThatLiesIsRefused) {
  TOptionArray inner;
  // 10 data bytes pack to 40, so the two options fill 80 bytes and the sub-array's length is 88.
  TestOption a("aaaa", 10, 0x0A);
  ASSERT_EQ(inner.InsertOptionAt(0, a.option), 0);
  ASSERT_EQ(inner.InsertOptionAt(0, a.option), 0);
  TOptionArray outer;
  ASSERT_EQ(outer.InsertSubArrayAt(0, &inner), 0);
  auto* sub = reinterpret_cast<TSubArrayOption*>(outer.OptionAt(0));
  TOptionArray built;
  // An option of its own shows later that a refused Init leaves the array's old contents in place.
  ASSERT_EQ(built.InsertOptionAt(0, a.option), 0);

  sub->fCount = 3;
  EXPECT_EQ(built.Init(sub), kOSErrSizeTooLargeError);
  sub->fCount = -1;
  EXPECT_EQ(built.Init(sub), kOSErrSizeTooLargeError);
  sub->fCount = 2;
  // Points into the outer array's block, 40 bytes after the start of the inner options, so the
  // writes below change what `sub` holds.
  auto* second = reinterpret_cast<TOption*>(sub->InnerBlock() + PackedOptionSize(10));
  // 16 still fits the second option's 40 bytes; these do not.
  for (unsigned long length : {17ul, 40ul, ~0ul, ~0ul - 30}) {
    // 17 needs 48 bytes where 40 are left. The huge values wrap in 64-bit arithmetic when rounded
    // and added to the header: ~0ul comes out as 24 and ~0ul - 30 as 0, both of which would seem
    // to fit.
    second->fLength = length;
    EXPECT_EQ(built.Init(sub), kOSErrSizeTooLargeError) << length;
  }
  second->fLength = 10;
  // Less than the 8-byte count itself, so taking the count off the length would wrap to a huge
  // size.
  sub->fLength = 7;
  EXPECT_EQ(built.Init(sub), kOSErrSizeTooLargeError);
  // Nothing was built over the array's own option.
  EXPECT_EQ(built.GetArrayCount(), 1);
  EXPECT_EQ(Labels(built), "aaaa ");
  // A block longer than its options keeps only the options.
  sub->fLength = inner.PackedSize() + 8;
  // One option in a block with room for two is valid, and the size kept is that option's 40 bytes,
  // not 80.
  sub->fCount = 1;
  ASSERT_EQ(built.Init(sub), 0);
  EXPECT_EQ(built.GetArrayCount(), 1);
  EXPECT_EQ(built.PackedSize(), PackedOptionSize(10));
}

TEST(OptionIteratorTest, BoundsAreClamped) {
  CorrectedBehaviour corrected;
  TOptionArray array;
  TestOption a("aaaa", 1, 1), b("bbbb", 2, 2), c("cccc", 3, 3);
  for (TestOption* each : {&a, &b, &c})
    ASSERT_EQ(array.InsertOptionAt(100, each->option), 0);
  struct Case {
    long first, last;
    long wantFirst, wantLast;
  };
  // `last` is clamped to the array first and `first` then to `last`, which is why 2..1 ends as
  // 1..1 and 5..7 as 2..2.
  const Case cases[] = {{0, 2, 0, 2}, {1, 1, 1, 1}, {0, -1, 0, 0}, {-5, 9, 0, 2}, {2, 1, 1, 1}, {5, 7, 2, 2}};
  for (const Case& k : cases) {
    TOptionIterator iterator(&array, k.first, k.last);
    EXPECT_EQ(iterator.FirstBound(), k.wantFirst) << k.first << ".." << k.last;
    EXPECT_EQ(iterator.LastBound(), k.wantLast) << k.first << ".." << k.last;
    EXPECT_EQ(iterator.CurrentIndex(), k.wantFirst);
    EXPECT_EQ(iterator.CurrentOption(), array.OptionAt(k.wantFirst));
    // More() has to turn false right after the last bound, so 0..2 gives three visits and 1..1
    // gives one.
    std::vector<long> visited;
    for (; iterator.More(); iterator.Advance())
      visited.push_back(iterator.CurrentIndex());
    EXPECT_EQ(visited.size(), static_cast<size_t>(k.wantLast - k.wantFirst + 1));
  }
  // One option only: from 1 to 1 visits the option at index 1.
  TOptionIterator middle(&array, 1, 1);
  EXPECT_EQ(middle.CurrentOption()->fLabel, OptionLabel("bbbb"));
  EXPECT_EQ(middle.NextOption(), nullptr);
  EXPECT_FALSE(middle.More());
}

TEST(OptionIteratorTest, RemovingTheCurrentOptionBacksUpOne) {
  CorrectedBehaviour corrected;
  TOptionArray array;
  TestOption a("aaaa", 1, 1), b("bbbb", 2, 2), c("cccc", 3, 3);
  for (TestOption* each : {&a, &b, &c})
    ASSERT_EQ(array.InsertOptionAt(100, each->option), 0);
  TOptionIterator iterator(&array);
  EXPECT_EQ(iterator.NextOption()->fLabel, OptionLabel("bbbb"));
  // The iterator stands at 1 of 0..2. The removal takes it to 0 and its end to 1, so the next step
  // reaches "cccc", which slid into index 1, and a loop that removes as it goes skips nothing.
  ASSERT_EQ(array.RemoveOptionAt(1), 0);
  EXPECT_EQ(iterator.CurrentIndex(), 0);
  EXPECT_EQ(iterator.LastBound(), 1);
  EXPECT_EQ(iterator.NextOption()->fLabel, OptionLabel("cccc"));
  // Removing the first option while on it: no current option, the next advance goes to index 0.
  iterator.Reset();
  ASSERT_EQ(array.RemoveOptionAt(0), 0);
  EXPECT_EQ(iterator.CurrentIndex(), -1);
  EXPECT_EQ(iterator.CurrentOption(), nullptr);
  EXPECT_EQ(iterator.NextOption()->fLabel, OptionLabel("cccc"));
  // An option appended past the last index lies outside the range.
  ASSERT_EQ(array.InsertOptionAt(100, a.option), 0);
  EXPECT_EQ(iterator.LastBound(), 0);
  EXPECT_EQ(iterator.NextOption(), nullptr);
}

TEST(OptionIteratorTest, FindOptionComparesTheWholeLabelWord) {
  CorrectedBehaviour corrected;
  TOptionArray array;
  TestOption a("aaaa", 1, 1), b("bbbb", 2, 2), c("bbbb", 3, 3);
  for (TestOption* each : {&a, &b, &c})
    ASSERT_EQ(array.InsertOptionAt(100, each->option), 0);
  // Sets a bit above the four label characters. The low 32 bits still read "bbbb", yet the search
  // has to pass over index 1 and stop at 2.
  array.OptionAt(1)->fLabel |= 1ul << 32;
  TOptionIterator iterator(&array);
  EXPECT_EQ(iterator.FindOption(OptionLabel("bbbb")), array.OptionAt(2));
  EXPECT_EQ(iterator.CurrentIndex(), 2);
  // A failed search uses up the iterator: it ends with no current option, not back where it was.
  EXPECT_EQ(iterator.FindOption(OptionLabel("none")), nullptr);
  EXPECT_FALSE(iterator.More());
  // Only within the bounds.
  TOptionIterator first(&array, 0, 1);
  EXPECT_EQ(first.FindOption(OptionLabel("bbbb")), nullptr);
}

TEST(OptionIteratorTest, DestroyedArrayDetachesItsIterators) {
  auto* array = new TOptionArray;
  TestOption a("aaaa", 1, 1);
  ASSERT_EQ(array->InsertOptionAt(0, a.option), 0);
  TOptionIterator one(array), two(array);
  { TOptionIterator three(array); }
  // The third iterator is already gone, so the array must have unlinked it and now detaches the
  // two that are left. They outlive the array and must answer as if empty.
  delete array;
  EXPECT_FALSE(one.More());
  EXPECT_EQ(one.CurrentOption(), nullptr);
  EXPECT_EQ(two.NextIndex(), -1);
  EXPECT_EQ(two.FirstIndex(), -1);
  TOptionArray other;
  ASSERT_EQ(other.InsertOptionAt(0, a.option), 0);
  // A detached iterator can be attached to another array with Init.
  one.Init(&other, 0, 0);
  EXPECT_EQ(one.CurrentOption(), other.OptionAt(0));
}

// An iterator's own adjustment reaches it and its predecessors up to the array's ring head; the
// array's changes reach every iterator. Made in the order a, b, c, the ring runs c, b, a.
TEST(OptionIteratorTest, IteratorAdjustmentStopsAtTheRingHead) {
  CorrectedBehaviour corrected;
  TOptionArray array;
  TestOption x("xxxx", 1, 1);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(array.InsertOptionAt(0, x.option), 0);
  TOptionIterator a(&array, 1, 2), b(&array, 1, 2), c(&array, 1, 2);
  // The call takes an index and no option, so it moves bounds alone: b goes from 1..2 to 2..3.
  b.InsertOptionAt(0);  // b alone: its predecessor is the head
  EXPECT_EQ(a.FirstBound(), 1);
  EXPECT_EQ(b.FirstBound(), 2);
  EXPECT_EQ(c.FirstBound(), 1);
  // Starts at a and goes on to its predecessor b, then stops before the head c. The first bound of
  // a falls from 1 to 0 and that of b from 2 to 1.
  a.RemoveOptionAt(0);  // a, then b
  EXPECT_EQ(a.FirstBound(), 0);
  EXPECT_EQ(b.FirstBound(), 1);
  EXPECT_EQ(c.FirstBound(), 1);
  // Starting at the head reaches the whole ring. The first bound of a is already 0 and stays,
  // since it moves only for removals before it.
  c.RemoveOptionAt(0);  // the head: all three
  EXPECT_EQ(a.FirstBound(), 0);
  EXPECT_EQ(b.FirstBound(), 0);
  EXPECT_EQ(c.FirstBound(), 0);
  EXPECT_EQ(b.CurrentOption(), array.OptionAt(b.CurrentIndex()));
}

// Iterators keep no address into a block that a merge moved or that emptying freed.
TEST(OptionIteratorTest, CurrentOptionFollowsTheBlock) {
  CorrectedBehaviour corrected;
  TOptionArray array, other;
  // Each merge adds 4024 bytes, so the block grows to over 32,000 in eight rounds and may move on
  // the way; the iterator is compared with a fresh lookup after each one.
  TestOption a("aaaa", 1, 1), big("bigg", 4000, 2);
  ASSERT_EQ(array.InsertOptionAt(0, a.option), 0);
  ASSERT_EQ(other.InsertOptionAt(0, big.option), 0);
  TOptionIterator iterator(&array);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(array.Merge(&other), 0);
    EXPECT_EQ(iterator.CurrentOption(), array.OptionAt(0));
  }
  // Merged options come after the last bound and do not widen the range.
  EXPECT_EQ(iterator.LastBound(), 0);
  ASSERT_EQ(array.RemoveAllOptions(), 0);
  EXPECT_EQ(iterator.CurrentOption(), nullptr);
  EXPECT_EQ(iterator.NextOption(), nullptr);
  EXPECT_FALSE(iterator.More());
}

// A grow that finds no memory leaves the array as it was.
TEST(OptionArrayTest, FailedGrowLeavesTheArrayUnchanged) {
  constexpr size_t kHeapBytes = 256 * 1024;
  std::vector<char> memory(kHeapBytes + 64);
  Heap small = nullptr;
  ASSERT_EQ(NewHeapAt(memory.data(), kHeapBytes, &small), 0);
  Heap previous = GetHeap();
  SetHeap(small);
  {
    // The inner scope ends the array's life while the small heap is still current and in place.
    TOptionArray array;
    TestOption big("bigg", 100 * 1024, 7);
    ASSERT_EQ(array.InsertOptionAt(0, big.option), 0);
    TOptionIterator iterator(&array);
    std::string before(array.Block(), array.PackedSize());
    long failed = 0;
    // One packed option takes 102,424 bytes. Three would need 307,272, more than the heap's
    // 262,144, so an insert fails by the second round at the latest, before the loop runs out.
    for (int i = 0; i < 4 && failed == 0; ++i)
      failed = array.InsertOptionAt(0, big.option);
    EXPECT_LT(failed, 0);
    long count = array.GetArrayCount();
    std::string kept(array.Block(), array.PackedSize());
    // Both calls need room for at least twice the present block and must fail with the same error
    // as the insert, again changing nothing.
    EXPECT_EQ(array.Merge(&array), failed);
    EXPECT_EQ(array.InsertSubArrayAt(0, &array), failed);
    EXPECT_EQ(array.GetArrayCount(), count);
    EXPECT_EQ(std::string(array.Block(), array.PackedSize()), kept);
    // One insert may have succeeded before the failure, which leaves the iterator at 0 or 1, so
    // the lookup uses the index it reports.
    EXPECT_EQ(iterator.CurrentOption(), array.OptionAt(iterator.CurrentIndex()));
    // Inserts at index 0 push the first option to the end, so its original bytes are the tail of
    // the block.
    EXPECT_EQ(kept.substr(kept.size() - before.size()), before);
  }
  // The previous heap is made current again before the small one is removed, so the current heap
  // is never one that is gone.
  SetHeap(previous);
  RemoveHeapFromTree(static_cast<DaveHeap*>(small));
}

TEST(OptionArrayTest, ResetClearsStatusesAndProcessedBits) {
  TOptionArray array;
  TestOption a("aaaa", 1, 1);
  a.option->SetStatus(-5);
  a.option->SetProcessed();
  a.option->SetOpCode(kOptionOpGetDefault);
  ASSERT_EQ(array.InsertOptionAt(0, a.option), 0);
  ASSERT_EQ(array.InsertOptionAt(0, a.option), 0);
  // Status and processed bit go from both options, while the kind 0x0C000000 and the opcode 0x300
  // stay, which gives 0x0C000300.
  ASSERT_EQ(array.Reset(), 0);
  for (long i = 0; i < 2; ++i)
    EXPECT_EQ(array.OptionAt(i)->fFlags, 0x0C000300u);
}

}  // namespace
