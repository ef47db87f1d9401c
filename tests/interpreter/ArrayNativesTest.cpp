// The mungers, the array helpers and their natives called directly: clamped ranges against a plain
// model, the order of the checks and of the natives' integer arguments, byte order while binaries are
// munged, rich strings with ink words, and the set and search natives.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interpreter/ArrayNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/interpreter/NativeTestSupport.h"
#include "tests/objects/RichStringTestSupport.h"

namespace {

using Ints = std::vector<long>;
using string_test::Bytes;

// Returns a bare Ref, so callers put the result in a RefVar before they allocate again.
Ref MakeIntArray(const Ints& values) {
  RefVar array(MakeArray(static_cast<long>(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    SetArraySlotRef(array, static_cast<long>(i), MAKEINT(values[i]));
  return array;
}

// Usable only where every slot holds an integer; the tests that expect nil slots read those with
// GetArraySlotRef instead.
Ints ArrayInts(Ref array) {
  Ints values;
  for (long i = 0; i < Length(array); ++i)
    values.push_back(static_cast<long>(RINT(GetArraySlotRef(array, i))));
  return values;
}

// What a munge must leave: the receiver's units before the range, the source's chosen units, the
// receiver's units after the range. Counts of -1 reach to the end; other negative counts are 0.
template <typename T>
std::vector<T> ModelMunge(const std::vector<T>& receiver, long start, long count,
                          const std::vector<T>* source, long sourceStart, long sourceCount) {
  auto clamp = [](long v, long low, long high) { return v < low ? low : (v > high ? high : v); };
  long L = static_cast<long>(receiver.size());
  // The start is clamped before the count, because the room left for the count is L - s. With L =
  // 4, start 10 becomes 4 and a count of -1 becomes 0, so the source is appended.
  long s = clamp(start, 0, L);
  // Only the clamped start matters here: start -5 with count 1 removes the first unit, and the
  // count is not shortened by the part of the range before 0.
  long c = count == -1 ? L - s : clamp(count, 0, L - s);
  std::vector<T> result(receiver.begin(), receiver.begin() + s);
  // A null source inserts nothing, which gives the same result as an empty one: the range is
  // simply deleted.
  if (source != nullptr) {
    long M = static_cast<long>(source->size());
    long t = clamp(sourceStart, 0, M);
    long d = sourceCount == -1 ? M - t : clamp(sourceCount, 0, M - t);
    result.insert(result.end(), source->begin() + t, source->begin() + t + d);
  }
  result.insert(result.end(), receiver.begin() + s + c, receiver.end());
  return result;
}

// Every test here starts with a collection on each allocation, so that a helper or native that
// holds an unprotected Ref across an allocation is likely to show it. Tests that allocate a lot or
// fill the heap turn this off again.
class ArrayNativesTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    gHeap->SetCollectOnEveryAllocation(true);
  }
};

// One munge of the receiver {1, 2, 3, 4}, with {10, 20, 30} as the source if withSource is set,
// and the elements the receiver must hold afterwards.
struct MungeCase {
  long start;
  long count;
  bool withSource;
  long sourceStart;
  long sourceCount;
  Ints result;
};

TEST_F(ArrayNativesTest, ArrayMungerClampsItsRanges) {
  // The two ranges are clamped independently. In {1, 2, true, 2, 5} the source has one element
  // from index 2, so the count 5 becomes 1 and 30 replaces 2 and 3. In {1, 1, true, 5, -1} the
  // source start becomes 3 and yields nothing, yet the receiver's element 2 is still removed.
  const std::vector<MungeCase> cases = {
      {1, 2, false, 0, 0, {1, 4}},
      {1, 0, true, 0, -1, {1, 10, 20, 30, 2, 3, 4}},
      {10, -1, true, 0, -1, {1, 2, 3, 4, 10, 20, 30}},
      {-5, 1, false, 0, 0, {2, 3, 4}},
      {2, 100, false, 0, 0, {1, 2}},
      {1, -2, true, 0, 1, {1, 10, 2, 3, 4}},
      {0, -1, true, 1, -1, {20, 30}},
      {1, 2, true, 2, 5, {1, 30, 4}},
      {1, 1, true, -3, 2, {1, 10, 20, 3, 4}},
      {1, 1, true, 5, -1, {1, 3, 4}},
      {1, 1, true, 0, -5, {1, 3, 4}},
      {0, 4, true, 0, 3, {10, 20, 30}},
      {4, 0, false, 0, 0, {1, 2, 3, 4}},
  };
  for (const MungeCase& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " count " + std::to_string(c.count) + " source start " +
                 std::to_string(c.sourceStart) + " source count " + std::to_string(c.sourceCount));
    // The munger changes its receiver in place, so each case needs a new array.
    RefVar array(MakeIntArray({1, 2, 3, 4}));
    RefVar source(c.withSource ? MakeIntArray({10, 20, 30}) : NILREF);
    ArrayMunger(array, c.start, c.count, source, c.sourceStart, c.sourceCount);
    EXPECT_EQ(ArrayInts(array), c.result);
    // Copying out of the source must leave it as it was.
    if (c.withSource) {
      EXPECT_EQ(ArrayInts(source), (Ints{10, 20, 30}));
    }
  }
}

TEST_F(ArrayNativesTest, MungersAgreeWithAPlainModel) {
  gHeap->SetCollectOnEveryAllocation(false);  // many munges: collecting on each would be slow
  // The fixed seed repeats the same sequence of rounds with the same standard library, so the
  // round number in a failure's trace is enough to find the case again.
  std::mt19937 random(20261213);
  auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
  for (int round = 0; round < 400; ++round) {
    // Lengths start at 0, so empty receivers and empty sources are covered too.
    Ints receiver(static_cast<size_t>(pick(0, 12)));
    Ints source(static_cast<size_t>(pick(0, 12)));
    for (long& v : receiver)
      v = pick(-1000, 1000);
    for (long& v : source)
      v = pick(-1000, 1000);
    long L = static_cast<long>(receiver.size());
    long M = static_cast<long>(source.size());
    // Starts and counts run from -3 to three past the length, so that both ends of the clamping
    // are exercised.
    long start = pick(-3, L + 3);
    // One pick in six forces -1, the count that reaches to the end; otherwise it would be as rare
    // as any other value in the range.
    long count = pick(0, 5) == 0 ? -1 : pick(-3, L + 3);
    long sourceStart = pick(-3, M + 3);
    long sourceCount = pick(0, 5) == 0 ? -1 : pick(-3, M + 3);
    bool withSource = pick(0, 4) != 0;
    SCOPED_TRACE("round " + std::to_string(round));

    RefVar array(MakeIntArray(receiver));
    RefVar from(withSource ? MakeIntArray(source) : NILREF);
    ArrayMunger(array, start, count, from, sourceStart, sourceCount);
    EXPECT_EQ(ArrayInts(array),
              ModelMunge(receiver, start, count, withSource ? &source : nullptr, sourceStart, sourceCount));

    // The same lengths, starts and counts are used again for binaries, with each integer cut to
    // its low byte: 1000 becomes 232 and -1000 becomes 24. The model is a template so that it
    // serves both element types.
    Bytes bytes(receiver.size());
    Bytes sourceBytes(source.size());
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(receiver[i]);
    for (size_t i = 0; i < sourceBytes.size(); ++i)
      sourceBytes[i] = static_cast<uint8_t>(source[i]);
    RefVar binary(string_test::MakeBinary(bytes, "binary"));
    RefVar binarySource(withSource ? string_test::MakeBinary(sourceBytes, "binary") : NILREF);
    BinaryMunger(binary, start, count, binarySource, sourceStart, sourceCount);
    EXPECT_EQ(string_test::ObjectBytes(binary),
              ModelMunge(bytes, start, count, withSource ? &sourceBytes : nullptr, sourceStart, sourceCount));
  }
  // Correct contents do not prove that the heap around the objects is intact after so many changes
  // of size, so that is checked separately.
  ExpectSoundHeap();
}

TEST_F(ArrayNativesTest, MungersCheckKindsIdentityAndReadOnlyBeforeChangingAnything) {
  RefVar array(MakeIntArray({1, 2, 3}));
  RefVar frame(AllocateFrame());
  RefVar binary(string_test::MakeBinary({1, 2, 3}, "binary"));
  RefVar string(string_test::MakePlain(u"abc"));

  // The range 0, 1 is valid for the objects used here, so an error can only come from the checks
  // under test. The error also carries the offending object: here the receiver, and below the
  // source when that has the wrong kind.
  CaughtError caught = CatchError([&] { ArrayMunger(frame, 0, 1, gNoRef, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrNotAnArray);
  EXPECT_EQ(caught.value, frame.Get());
  caught = CatchError([&] { ArrayMunger(binary, 0, 1, gNoRef, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrNotAnArray);
  caught = CatchError([&] { ArrayMunger(array, 0, 1, frame, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrSourceNotAnArray);
  EXPECT_EQ(caught.value, frame.Get());
  // The source count is 0, so nothing would be copied, but passing the receiver as its own source
  // is still refused.
  caught = CatchError([&] { ArrayMunger(array, 0, 1, array, 0, 0); });
  EXPECT_EQ(caught.name, exFramesWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrMungeIntoItself);
  EXPECT_EQ(caught.value, array.Get());

  caught = CatchError([&] { BinaryMunger(array, 0, 1, gNoRef, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrNotABinary);
  caught = CatchError([&] { BinaryMunger(binary, 0, 1, array, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrSourceNotABinary);
  caught = CatchError([&] { BinaryMunger(binary, 0, 1, binary, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrMungeIntoItself);

  // A plain binary is not accepted as a string, although BinaryMunger does accept a string as its
  // receiver.
  caught = CatchError([&] { StrMunger(binary, 0, 1, gNoRef, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrNotAString);
  caught = CatchError([&] { StrMunger(string, 0, 1, binary, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrSourceNotAString);
  caught = CatchError([&] { StrMunger(string, 0, 1, string, 0, 0); });
  EXPECT_EQ(caught.error, kFramesErrMungeIntoItself);

  // The objects become read-only only now, so the errors above cannot have come from this check.
  MakeReadOnly(array);
  MakeReadOnly(binary);
  MakeReadOnly(string);
  RefVar other(MakeIntArray({9}));
  caught = CatchError([&] { ArrayMunger(array, 0, 1, other, 0, 1); });
  EXPECT_EQ(caught.name, exFramesWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrReadOnly);
  EXPECT_EQ(caught.value, array.Get());
  // Removing without a source is a change too, so it is refused in the same way.
  EXPECT_EQ(CatchError([&] { BinaryMunger(binary, 0, 1, gNoRef, 0, 0); }).error, kFramesErrReadOnly);
  EXPECT_EQ(CatchError([&] { StrMunger(string, 0, 1, gNoRef, 0, 0); }).error, kFramesErrReadOnly);
  // These contents cover the whole test: none of the refused calls, for kind, identity or
  // read-only, changed a receiver.
  EXPECT_EQ(ArrayInts(array), (Ints{1, 2, 3}));
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{1, 2, 3}));
  EXPECT_EQ(string_test::ParseObject(string).text, string_test::U(u"abc"));
}

TEST_F(ArrayNativesTest, TheMungerNativesReadTheirIntegersInOrderAndNilCountsReachTheEnd) {
  RefVar array(MakeIntArray({1, 2, 3, 4}));
  RefVar source(MakeIntArray({7, 8}));
  // Four distinct strings take the place of integers. The value carried by the error shows which
  // argument was read first, and replacing the arguments one at a time by valid ones uncovers the
  // next in the order.
  RefVar a(MakeString("a"));
  RefVar b(MakeString("b"));
  RefVar c(MakeString("c"));
  RefVar d(MakeString("d"));
  RefVar zero(MAKEINT(0));
  RefVar nil(NILREF);
  // start a, count b, source start c, source count d: the source count is read first.
  EXPECT_EQ(CatchError([&] { FArrayMunger(gNoRef, array, a, b, source, c, d); }).value, d.Get());
  // Nil is a valid source count, so the reading goes on to the source start.
  EXPECT_EQ(CatchError([&] { FArrayMunger(gNoRef, array, a, b, source, c, nil); }).value, c.Get());
  EXPECT_EQ(CatchError([&] { FArrayMunger(gNoRef, array, a, b, source, zero, nil); }).value, b.Get());
  // With a nil count accepted as well, the start is the last argument that can fail.
  CaughtError caught = CatchError([&] { FArrayMunger(gNoRef, array, a, nil, source, zero, nil); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  EXPECT_EQ(caught.value, a.Get());
  // The source start must be an integer even without a source.
  EXPECT_EQ(CatchError([&] { FArrayMunger(gNoRef, array, zero, nil, nil, nil, nil); }).value, NILREF);
  EXPECT_EQ(ArrayInts(array), (Ints{1, 2, 3, 4}));

  RefVar one(MAKEINT(1));
  // Both nil counts reach to the end: slots 1 to 3 are removed and the whole source {7, 8} follows
  // the 1 that stays.
  ExpectAnswers(array, [&] { return FArrayMunger(gNoRef, array, one, nil, source, zero, nil); });
  EXPECT_EQ(ArrayInts(array), (Ints{1, 7, 8}));

  RefVar binary(string_test::MakeBinary({1, 2, 3}, "binary"));
  EXPECT_EQ(CatchError([&] { FBinaryMunger(gNoRef, binary, a, b, nil, c, d); }).value, d.Get());
  // Without a source, a nil count cuts the binary off at the start, which leaves one byte.
  ExpectAnswers(binary, [&] { return FBinaryMunger(gNoRef, binary, one, nil, nil, zero, nil); });
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{1}));

  RefVar string(string_test::MakePlain(u"hello"));
  EXPECT_EQ(CatchError([&] { FStrMunger(gNoRef, string, a, b, nil, c, d); }).value, d.Get());
  ExpectAnswers(string, [&] { return FStrMunger(gNoRef, string, one, nil, nil, zero, nil); });
  EXPECT_EQ(string_test::ParseObject(string).text, string_test::U(u"h"));
}

// A string binary takes two bytes of a real: the real's bytes arrive in the handheld's (big-endian)
// order, and both objects are in host order again afterwards.
TEST_F(ArrayNativesTest, BinaryMungerWorksInTheHandheldsByteOrder) {
  RefVar string(string_test::MakePlain(u"ab"));
  RefVar real(MakeReal(1.0));  // big-endian 3F F0 00 00 00 00 00 00
  // A count of 0 makes this an insertion. The bytes 3F F0 must become the one character 0x3FF0 in
  // front of "ab"; taken unconverted from a little-endian host, the first two bytes of 1.0 would
  // be 00 00 instead.
  BinaryMunger(string, 0, 0, real, 0, 2);
  string_test::Parsed parsed = string_test::ParseObject(string);
  EXPECT_EQ(parsed.text, (string_test::UString{0x3FF0, 'a', 'b'}));
  EXPECT_EQ(CDouble(real), 1.0);

  // A munge that fails while the receiver grows leaves both objects in host order.
  RefVar text(string_test::MakePlain(u"xy"));
  RefVar big(string_test::MakeBinary(Bytes(4096, 7), "binary"));
  // From here on the test needs a full heap, not frequent collections. The filler variable keeps
  // the space occupied during the munge, so there is no room for the 4096 bytes to be inserted.
  gHeap->SetCollectOnEveryAllocation(false);
  RefVar filler(FillHeap());
  CaughtError caught = CatchError([&] { BinaryMunger(text, 0, 0, big, 0, -1); });
  EXPECT_TRUE(caught.thrown);
  // Lets go of the filler, so that its space can be collected before the text is examined.
  filler = NILREF;
  EXPECT_EQ(string_test::ParseObject(text).text, string_test::U(u"xy"));
}

TEST_F(ArrayNativesTest, StrMungerDeletesAndReplacesCharactersWithTheirInk) {
  RefVar plain(string_test::MakePlain(u"hello"));
  // Removes "el", the two characters from index 1.
  StrMunger(plain, 1, 2, gNoRef, 0, 0);
  EXPECT_EQ(string_test::ParseObject(plain).text, string_test::U(u"hlo"));
  RefVar source(string_test::MakePlain(u"XYZ"));
  // Both ranges reach to their ends: "lo" gives way to "YZ", the source from its index 1.
  StrMunger(plain, 1, -1, source, 1, -1);
  EXPECT_EQ(string_test::ParseObject(plain).text, string_test::U(u"hYZ"));
  // The start -4 becomes 0 and nothing is removed, so the X goes in front.
  StrMunger(plain, -4, 0, source, 0, 1);
  EXPECT_EQ(string_test::ParseObject(plain).text, string_test::U(u"XhYZ"));

  using string_test::kInk;
  // Each kInk in the text stands for one ink word, whose bytes are listed in the same order as the
  // marks.
  RefVar rich(string_test::MakeRich({'a', kInk, 'b'}, {Bytes{1, 2, 3}}));
  RefVar inky(string_test::MakeRich({kInk, 'z'}, {Bytes{9, 9}}));
  // The b is replaced by both characters of the source, and the source's ink has to come after the
  // receiver's own to match the order of the marks.
  StrMunger(rich, 2, 1, inky, 0, -1);
  string_test::Parsed parsed = string_test::ParseObject(rich);
  EXPECT_EQ(parsed.text, (string_test::UString{'a', kInk, kInk, 'z'}));
  EXPECT_EQ(parsed.inks, (std::vector<Bytes>{{1, 2, 3}, {9, 9}}));
  // Removes the a and the first ink mark. The bytes {1, 2, 3} must go with that mark, or the
  // remaining one would be paired with the wrong ink.
  StrMunger(rich, 0, 2, gNoRef, 0, 0);
  parsed = string_test::ParseObject(rich);
  EXPECT_EQ(parsed.text, (string_test::UString{kInk, 'z'}));
  EXPECT_EQ(parsed.inks, (std::vector<Bytes>{{9, 9}}));
}

TEST_F(ArrayNativesTest, MungerReplacesBytesFromHostMemory) {
  RefVar binary(string_test::MakeBinary({'a', 'b', 'c', 'd', 'e', 'f'}, "binary"));
  // A writable binary is changed in place and returned, even when it grows, as here from six bytes
  // to seven.
  EXPECT_EQ(Munger(binary, 2, 2, "XYZ", 3), binary.Get());
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{'a', 'b', 'X', 'Y', 'Z', 'e', 'f'}));
  Munger(binary, 1, 100, "", 0);  // the count is cut to the end
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{'a'}));
  Munger(binary, 9, 3, "pq", 2);  // a start beyond the end appends and replaces nothing
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{'a', 'p', 'q'}));
  // The start -2 becomes 0 and the count stays 1, so the Z replaces the a.
  Munger(binary, -2, 1, "Z", 1);
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{'Z', 'p', 'q'}));

  Munger(binary, 1, -3, "ab", 2);  // a negative count replaces nothing
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{'Z', 'a', 'b', 'p', 'q'}));
  // With a null pointer the length 5 is ignored; the p and q at indexes 3 and 4 are removed.
  Munger(binary, 3, 2, nullptr, 5);  // no bytes: the range is removed
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{'Z', 'a', 'b'}));
  RefVar array(MakeArray(1));
  EXPECT_EQ(CatchError([&] { Munger(array, 0, 0, "x", 1); }).error, kFramesErrNotABinary);

  MakeReadOnly(binary);
  // Unlike BinaryMunger, which throws for a read-only receiver, Munger leaves the receiver alone
  // and returns a changed copy, so callers must go on with the returned Ref.
  RefVar changed(Munger(binary, 0, 1, "0", 1));
  EXPECT_NE(changed.Get(), binary.Get());
  EXPECT_EQ(string_test::ObjectBytes(changed), (Bytes{'0', 'a', 'b'}));
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{'Z', 'a', 'b'}));
}

TEST_F(ArrayNativesTest, GrowingInsertingRemovingAndPopping) {
  RefVar array(MakeIntArray({1, 2, 3}));
  // The tail 2, 3 moves up from index 1 to index 3. Slots 1 and 2 are not cleared and still show
  // the old 2, 3.
  ArrayGrowAt(array, 1, 2);
  EXPECT_EQ(ArrayInts(array), (Ints{1, 2, 3, 2, 3}));  // the opened slots keep their values
  ArrayInsertAt(array, 0, MAKEINT(0));
  EXPECT_EQ(ArrayInts(array), (Ints{0, 1, 2, 3, 2, 3}));
  // The length is 6 here, so 7 is the first index that is too large; 6 itself is valid and
  // appends, as shown below.
  for (long index : {7L, -1L}) {
    CaughtError caught = CatchError([&] { ArrayInsertAt(array, index, MAKEINT(5)); });
    EXPECT_EQ(caught.error, kFramesErrOutOfBounds);
    EXPECT_EQ(caught.value, array.Get());
  }
  EXPECT_EQ(ArrayInts(array), (Ints{0, 1, 2, 3, 2, 3}));  // a failed insertion changes nothing
  ArrayInsertAt(array, 6, MAKEINT(4));
  EXPECT_EQ(ArrayInts(array), (Ints{0, 1, 2, 3, 2, 3, 4}));
  SetLength(array, 6);
  ArrayGrowAt(array, 0, -2);  // a count below 1 changes nothing
  EXPECT_EQ(Length(array), 6);
  RefVar notAnArray(AllocateFrame());
  EXPECT_EQ(CatchError([&] { ArrayGrowAt(notAnArray, 0, 1); }).error, kFramesErrNotAnArray);
  ArrayGrowAt(array, 99, 1);  // an index beyond the end grows at the end
  EXPECT_EQ(Length(array), 7);
  // A slot added at the end has no earlier value to keep and holds nil.
  EXPECT_EQ(GetArraySlotRef(array, 6), NILREF);

  RefVar small(MakeIntArray({1, 2}));
  // ArrayInsert takes the value before the index, the reverse of ArrayInsertAt, and its bounds
  // error carries the index instead of the array.
  ArrayInsert(small, MAKEINT(9), 2);
  EXPECT_EQ(ArrayInts(small), (Ints{1, 2, 9}));
  ArrayInsert(small, MAKEINT(8), 0);
  EXPECT_EQ(ArrayInts(small), (Ints{8, 1, 2, 9}));
  for (long index : {5L, -1L}) {
    CaughtError caught = CatchError([&] { ArrayInsert(small, MAKEINT(0), index); });
    EXPECT_EQ(caught.name, exFramesWithFrameData);
    EXPECT_EQ(caught.error, kFramesErrOutOfBounds);
    EXPECT_EQ(caught.value, MAKEINT(index));
  }
  EXPECT_EQ(ArrayInts(small), (Ints{8, 1, 2, 9}));

  EXPECT_TRUE(ArrayRemove(small, MAKEINT(2)));
  // The only 2 is already gone; a missing value is answered with false, not with an error.
  EXPECT_FALSE(ArrayRemove(small, MAKEINT(2)));
  EXPECT_EQ(ArrayInts(small), (Ints{8, 1, 9}));
  EXPECT_EQ(ArrayPop(small), MAKEINT(9));
  EXPECT_EQ(ArrayInts(small), (Ints{8, 1}));
  EXPECT_FALSE(ArrayIsEmpty(small));
  // As in the mungers, a count of -1 removes everything to the end.
  ArrayRemoveCount(small, 0, -1);
  EXPECT_TRUE(ArrayIsEmpty(small));
  // Popping an empty array is an error, while removing from one just answers false.
  EXPECT_EQ(CatchError([&] { ArrayPop(small); }).error, kFramesErrOutOfBounds);
  EXPECT_FALSE(ArrayRemove(small, MAKEINT(1)));

  RefVar frame(AllocateFrame());
  RefVar tag(Intern("items"));
  RefVar one(MakeIntArray({5}));
  SetFrameSlot(frame, tag, one);
  EXPECT_FALSE(ArrayRemove(frame, tag, MAKEINT(6)));
  // Removing the last element empties the array, and the frame's slot is then set to nil. The slot
  // itself stays, and a later removal through the nil slot answers false.
  EXPECT_TRUE(ArrayRemove(frame, tag, MAKEINT(5)));
  EXPECT_TRUE(FrameHasSlotRef(frame, tag));
  EXPECT_EQ(GetFrameSlotRef(frame, tag), NILREF);
  EXPECT_FALSE(ArrayRemove(frame, tag, MAKEINT(5)));
}

TEST_F(ArrayNativesTest, ArrayPositionSearchesFromAClampedStart) {
  RefVar array(MakeIntArray({4, 5, 4, 6}));
  RefVar four(MAKEINT(4));
  EXPECT_EQ(ArrayPosition(array, four, 0, gNoRef), 0);
  // The result is an index into the whole array, not a distance from the start: the search skips
  // index 0 and finds the second 4 at 2.
  EXPECT_EQ(ArrayPosition(array, four, 1, gNoRef), 2);
  EXPECT_EQ(ArrayPosition(array, four, 3, gNoRef), -1);
  EXPECT_EQ(ArrayPosition(array, four, -7, gNoRef), 0);
  // A start beyond the end looks only at the last element.
  EXPECT_EQ(ArrayPosition(array, four, 99, gNoRef), -1);
  RefVar six(MAKEINT(6));
  EXPECT_EQ(ArrayPosition(array, six, 99, gNoRef), 3);
  RefVar empty(MakeArray(0));
  EXPECT_EQ(ArrayPosition(empty, four, 0, gNoRef), -1);

  RefVar nil(NILREF);
  // A nil start searches from 0 and a nil test compares for equality.
  EXPECT_EQ(FArrayPos(gNoRef, array, four, nil, nil), MAKEINT(0));
  RefVar two(MAKEINT(2));
  EXPECT_EQ(FArrayPos(gNoRef, array, six, two, nil), MAKEINT(3));
  RefVar seven(MAKEINT(7));
  // The native answers nil where ArrayPosition returns -1.
  EXPECT_EQ(FArrayPos(gNoRef, array, seven, nil, nil), NILREF);
  RefVar word(MakeString("x"));
  EXPECT_EQ(CatchError([&] { FArrayPos(gNoRef, array, four, word, nil); }).error, kFramesErrNotAnInteger);
}

// A test function: true when the element is greater than the value.
Ref HostGreater(const RefVar&, const RefVar& value, const RefVar& element) {
  // The value searched for comes first and the element second; swapping them would turn the
  // comparison round.
  return RINT(element.Get()) > RINT(value.Get()) ? TRUEREF : NILREF;
}

TEST_F(ArrayNativesTest, ArrayPositionStopsAtTheFirstElementTheTestAccepts) {
  RefVar array(MakeIntArray({1, 5, 3, 7}));
  RefVar test(MakeCFunction(HostGreater, 2, nullptr));
  RefVar four(MAKEINT(4));
  RefVar nil(NILREF);
  // For the value 4 the test rejects 1 and accepts 5, so the search ends at index 1 although 7
  // would be accepted too.
  EXPECT_EQ(FArrayPos(gNoRef, array, four, nil, test), MAKEINT(1));
  RefVar two(MAKEINT(2));
  // From index 2 the 3 is rejected and the 7 at index 3 is accepted.
  EXPECT_EQ(FArrayPos(gNoRef, array, four, two, test), MAKEINT(3));
  RefVar nine(MAKEINT(9));
  EXPECT_EQ(FArrayPos(gNoRef, array, nine, nil, test), NILREF);
}

TEST_F(ArrayNativesTest, SetsAndArraysForScripts) {
  RefVar three(MAKEINT(3));
  RefVar zero(MAKEINT(0));
  RefVar one(MAKEINT(1));
  RefVar nil(NILREF);
  // The arguments are the length and then the value that fills each slot.
  RefVar made(FArray(gNoRef, three, zero));
  EXPECT_EQ(ArrayInts(made), (Ints{0, 0, 0}));
  EXPECT_TRUE(IsInstance(made, RSSYMarray));
  RefVar none(FArray(gNoRef, three, nil));
  EXPECT_EQ(GetArraySlotRef(none, 2), NILREF);
  EXPECT_EQ(Length(FArray(gNoRef, zero, one)), 0);
  RefVar word(MakeString("x"));
  EXPECT_EQ(CatchError([&] { FArray(gNoRef, word, zero); }).error, kFramesErrNotAnInteger);

  RefVar set(MakeIntArray({1, 2}));
  RefVar two(MAKEINT(2));
  RefVar truth(TRUEREF);
  // A true last argument adds only values that are not present yet; for a value already there the
  // answer is nil and the set stays the same.
  EXPECT_EQ(FSetAdd(gNoRef, set, two, truth), NILREF);
  EXPECT_EQ(ArrayInts(set), (Ints{1, 2}));
  // With nil the value is added without that condition, so the array can hold duplicates.
  ExpectAnswers(set, [&] { return FSetAdd(gNoRef, set, two, nil); });
  EXPECT_EQ(ArrayInts(set), (Ints{1, 2, 2}));
  ExpectAnswers(set, [&] { return FSetAdd(gNoRef, set, three, truth); });
  EXPECT_EQ(ArrayInts(set), (Ints{1, 2, 2, 3}));
  // The answer is the index of the first match, not a truth value.
  EXPECT_EQ(FSetContains(gNoRef, set, two), MAKEINT(1));
  // Only one of the two 2s is removed by each call.
  ExpectAnswers(set, [&] { return FSetRemove(gNoRef, set, two); });
  EXPECT_EQ(ArrayInts(set), (Ints{1, 2, 3}));
  RefVar nine(MAKEINT(9));
  EXPECT_EQ(FSetRemove(gNoRef, set, nine), NILREF);
  RefVar empty(MakeArray(0));
  EXPECT_EQ(FSetContains(gNoRef, empty, one), NILREF);

  // Symbols of one name are identical.
  RefVar symbols(MakeArray(0));
  RefVar symbol(Intern("abc"));
  AddArraySlot(symbols, symbol);
  // Interning ignores case, so "ABC" gives the symbol already made for "abc" and is found at index
  // 0.
  RefVar same(Intern("ABC"));
  EXPECT_EQ(FSetContains(gNoRef, symbols, same), MAKEINT(0));
}

TEST_F(ArrayNativesTest, RemoveCountReadsTheCountFirstAndInsertChecksTheIndex) {
  RefVar array(MakeIntArray({1, 2, 3, 4}));
  RefVar a(MakeString("a"));
  RefVar b(MakeString("b"));
  // Both arguments are invalid, and the error carries the count.
  EXPECT_EQ(CatchError([&] { FArrayRemoveCount(gNoRef, array, a, b); }).value, b.Get());
  RefVar one(MAKEINT(1));
  RefVar two(MAKEINT(2));
  RefVar nil(NILREF);
  EXPECT_EQ(FArrayRemoveCount(gNoRef, array, one, two), NILREF);
  EXPECT_EQ(ArrayInts(array), (Ints{1, 4}));
  // A nil count removes everything from index 1, here the 4.
  EXPECT_EQ(FArrayRemoveCount(gNoRef, array, one, nil), NILREF);
  EXPECT_EQ(ArrayInts(array), (Ints{1}));

  RefVar value(MAKEINT(7));
  // Index 1 equals the length, so the value is appended.
  ExpectAnswers(array, [&] { return FArrayInsert(gNoRef, array, value, one); });
  EXPECT_EQ(ArrayInts(array), (Ints{1, 7}));
  RefVar three(MAKEINT(3));
  // The length is now 2, so index 3 is out of bounds, and the error carries the index as it does
  // for ArrayInsert.
  CaughtError caught = CatchError([&] { FArrayInsert(gNoRef, array, value, three); });
  EXPECT_EQ(caught.error, kFramesErrOutOfBounds);
  EXPECT_EQ(caught.value, MAKEINT(3));
  EXPECT_EQ(CatchError([&] { FArrayInsert(gNoRef, array, value, a); }).error, kFramesErrNotAnInteger);
}

}  // namespace
