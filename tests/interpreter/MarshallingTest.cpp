// Marshalling by type specs: buffers byte for byte, the words values stand for, buffers that are too
// small or end early, and a randomised round trip through the handheld's byte order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "base/UnicodeText.h"
#include "interpreter/Marshalling.h"
#include "objects/ArraySlots.h"
#include "objects/GarbageCollector.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

class MarshallingTest : public InterpreterTest {
 protected:
  static Ref Array(std::initializer_list<Ref> elements) {
    RefVar array(MakeArray(static_cast<long>(elements.size())));
    long k = 0;
    for (Ref element : elements)
      Slots(array.Get())[k++] = element;
    return array.Get();
  }
  static Ref Int(long value) { return MAKEINT(value); }
  static std::u16string Text(const RefVar& string) {
    const UniChar* characters = GetCString(string);
    return std::u16string(characters, characters + Ustrlen(characters));
  }
  // Where a consumer would map the buffers: pointer words hold it plus the data's offset.
  static constexpr uint32_t kBase = 0x10000;
  static std::vector<uint8_t> Marshalled(const RefVar& values, const RefVar& specs) {
    long size = 0;
    EXPECT_EQ(MarshalArgumentSize(values, specs, &size, kSystemEncoding), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(MarshalArguments(values, specs, bytes.data(), size, kSystemEncoding, kBase), 0);
    return bytes;
  }
};

TEST_F(MarshallingTest, BuffersByteForByte) {
  struct Case {
    Ref values;
    Ref specs;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {Array({Int(66051), Int(-2), Int(7)}), Array({Int(1), Int(3), Int(4)}), {0, 1, 2, 3, 0xFF, 0xFE, 7}},
      {Array({Int(1), Int(2), Int(3)}), Array({Int(11), Int(4), Int(3)}), {1, 2, 3}},
      {Array({Int(1), Int(2)}), Array({Int(10), Int(4), Int(1)}), {1, 0, 0, 0, 0, 0, 0, 2}},
      {Array({Int(5)}), Array({Int(6)}), {0, 0, 0, 20}},
      {Array({TRUEREF, NILREF}), Array({Int(5), Int(5)}), {1, 0}},
      {Array({Int(1)}), Array({Int(18)}), {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {NILREF, Array({Int(4), Int(1)}), {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    RefVar values(c.values);
    RefVar specs(c.specs);
    EXPECT_EQ(Marshalled(values, specs), c.bytes);
  }
}

// Characters and strings: by pointer into the variable part, in line in array fields, one by one.
TEST_F(MarshallingTest, CharactersAndStringsByteForByte) {
  RefVar abc(MakeString("abc"));
  RefVar hi(MakeString("hi"));
  RefVar hello(MakeString("hello world"));
  struct Case {
    Ref values;
    Ref specs;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      // A pointer word (base plus the offset of the variable part), then the text and its terminator.
      {Array({abc.Get()}), Array({Int(14)}), {0, 1, 0, 4, 'a', 'b', 'c', 0}},
      {Array({Int(7), abc.Get()}),
       Array({Int(4), Array({Int(14), Int(1)})}),
       {7, 0, 0, 0, 0, 1, 0, 8, 'a', 'b', 'c', 0}},
      // Code 16: the characters themselves, two bytes each, padded to 4 in the variable part.
      {Array({hi.Get()}), Array({Int(16)}), {0, 1, 0, 4, 0, 'h', 0, 'i', 0, 0, 0, 0}},
      // A value that is not a string is the pointer's own word.
      {Array({Int(0x1234)}), Array({Int(14)}), {0, 0, 0x12, 0x34}},
      // Character fields in line: cut to the count, or the whole text and zeros after it.
      {Array({hello.Get()}), Array({Array({Int(11), Int(4), Int(5)})}), {'h', 'e', 'l', 'l', 'o'}},
      {Array({hi.Get(), Int(9)}), Array({Array({Int(11), Int(13), Int(4)}), Int(4)}), {'h', 'i', 0, 0, 9}},
      {Array({hi.Get()}), Array({Array({Int(11), Int(15), Int(3)})}), {0, 'h', 0, 'i', 0, 0}},
      {Array({hi.Get()}), Array({Array({Int(11), Int(3), Int(1)})}), {0, 'h'}},
      // Count 0: the whole text with its terminator, then on to a multiple of 4.
      {Array({hello.Get(), Int(1)}),
       Array({Array({Int(11), Int(4), Int(0)}), Int(4)}),
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0, 1}},
      // Code 13: a character's byte; the character 0 is two zero bytes at an even place; a number is a byte.
      {Array({Int(1), MAKECHAR('A'), MAKECHAR(0), Int(66)}),
       Array({Int(4), Int(13), Int(13), Int(13)}),
       {1, 'A', 0, 0, 66}},
  };
  for (const Case& c : cases) {
    RefVar values(c.values);
    RefVar specs(c.specs);
    EXPECT_EQ(Marshalled(values, specs), c.bytes);
  }
  // A string for an array of other than characters, and a pointer spec with no encoding.
  long size = 0;
  RefVar values(Array({hi.Get()}));
  RefVar numbers(Array({Array({Int(11), Int(1), Int(2)})}));
  EXPECT_EQ(MarshalArgumentSize(values, numbers, &size, kSystemEncoding), kMarshalErrNotAggregate);
  RefVar bare(Array({Array({Int(14)})}));
  EXPECT_EQ(MarshalArgumentSize(values, bare, &size, kSystemEncoding), kMarshalErrNotAggregate);
  // Three characters in an 8-bit encoding: four bytes of fixed part and four of variable part.
  RefVar three(Array({abc.Get()}));
  RefVar pointer(Array({Int(14)}));
  EXPECT_EQ(MarshalArgumentSize(three, pointer, &size, kSystemEncoding), 0);
  EXPECT_EQ(size, 8);
}

// The alternative layout: every scalar in a whole big-endian word, doubles in eight bytes, strings by
// pointer or in line as ever; the sizing pass agrees with the filling pass.
TEST_F(MarshallingTest, WordScalarsTakeAWholeWordEach) {
  RefVar abc(MakeString("abc"));
  RefVar hello(MakeString("hello"));
  struct Case {
    Ref values;
    Ref specs;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {Array({Int(66051), Int(-2), Int(7)}),
       Array({Int(1), Int(3), Int(4)}),
       {0, 1, 2, 3, 0, 0, 0xFF, 0xFE, 0, 0, 0, 7}},
      {Array({TRUEREF, MAKECHAR('A'), MAKECHAR(0)}),
       Array({Int(5), Int(13), Int(13)}),
       {0, 0, 0, 1, 0, 0, 0, 'A', 0, 0, 0, 0}},
      {Array({Int(7), Int(1)}), Array({Int(4), Int(18)}), {0, 0, 0, 7, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {Array({Int(1), Int(2), Int(3)}),
       Array({Int(11), Int(4), Int(3)}),
       {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
      {Array({Int(1), Int(2)}), Array({Int(10), Int(4), Int(1)}), {0, 0, 0, 1, 0, 0, 0, 2}},
      {Array({hello.Get(), Int(9)}),
       Array({Array({Int(11), Int(4), Int(5)}), Int(4)}),
       {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 9}},
      {Array({abc.Get()}), Array({Int(14)}), {0, 1, 0, 4, 'a', 'b', 'c', 0}},
  };
  SMarshalOptions options;
  options.base = kBase;
  options.wordScalars = true;
  for (const Case& c : cases) {
    RefVar values(c.values);
    RefVar specs(c.specs);
    long size = 0;
    EXPECT_EQ(MarshalArgumentSize(values, specs, &size, kSystemEncoding, options), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(MarshalArguments(values, specs, bytes.data(), size, kSystemEncoding, options), 0);
    EXPECT_EQ(bytes, c.bytes);
  }
}

// Code 17 marshals a number as a double and locks its value for the caller: once, and only when it is
// not locked already; the caller's list unlocks what it locked.
TEST_F(MarshallingTest, Code17LocksItsValueOnceForTheCaller) {
  RefVar real(MakeReal(1.5));
  RefVar locked(MakeReal(2.0));
  LockRef(locked.Get());
  RefVar values(Array({real.Get(), real.Get(), locked.Get(), Int(3)}));
  RefVar specs(Array({Int(17), Int(17), Int(17), Int(17)}));
  const uint8_t expected[32] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0,
                                0x40, 0,    0, 0, 0, 0, 0, 0, 0x40, 0x08, 0, 0, 0, 0, 0, 0};
  {
    TMarshalLocks locks;
    SMarshalOptions options;
    options.locks = &locks;
    void* own = nullptr;
    ASSERT_EQ(MarshalArguments(values, specs, &own, kSystemEncoding, options), 0);
    EXPECT_EQ(std::memcmp(own, expected, sizeof expected), 0);
    std::free(own);
    ASSERT_EQ(locks.Count(), 1);
    EXPECT_EQ(locks.At(0), real.Get());
    EXPECT_EQ(ObjectPtr(real.Get())->LockCount(), 1u);
    EXPECT_EQ(ObjectPtr(locked.Get())->LockCount(), 1u);
    ObjHeader* place = ObjectPtr(real.Get());
    GC();
    EXPECT_EQ(ObjectPtr(real.Get()), place);
    locks.UnlockAll();
    EXPECT_EQ(locks.Count(), 0);
    EXPECT_EQ(ObjectPtr(real.Get())->LockCount(), 0u);
    EXPECT_EQ(ObjectPtr(locked.Get())->LockCount(), 1u);
    // The list's end unlocks what is still on it.
    long size = 0;
    EXPECT_EQ(MarshalArgumentSize(values, specs, &size, kSystemEncoding, options), 0);
    EXPECT_EQ(size, 32);
    EXPECT_EQ(ObjectPtr(real.Get())->LockCount(), 1u);
  }
  EXPECT_EQ(ObjectPtr(real.Get())->LockCount(), 0u);
  UnlockRef(locked.Get());
  // Without a list, nothing is locked.
  uint8_t buffer[32];
  EXPECT_EQ(MarshalArguments(values, specs, buffer, sizeof buffer, kSystemEncoding), 0);
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
  EXPECT_EQ(ObjectPtr(real.Get())->LockCount(), 0u);
  // Unmarshalled, code 17 reads nothing.
  long error = 1;
  RefVar code17(Int(17));
  EXPECT_EQ(ConstructReturnValue(5, code17, &error, kSystemEncoding), NILREF);
  EXPECT_EQ(error, 0);
}

TEST_F(MarshallingTest, StringsAndCharactersReadBack) {
  long error = 1;
  const uint8_t bytes[] = {'a', 'b', 'c', 0, 'x', 'y', 'z', 0};
  RefVar terminated(Array({Int(11), Int(13), Int(0)}));
  const uint8_t* cursor = bytes;
  RefVar text(UnmarshalValue(&cursor, bytes + sizeof bytes, terminated, false, &error, kSystemEncoding));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(cursor, bytes + 4);
  EXPECT_EQ(Text(text), u"abc");
  // With a count: the characters before the first 0, the cursor moving by the count.
  RefVar counted(Array({Int(11), Int(13), Int(6)}));
  cursor = bytes;
  text = UnmarshalValue(&cursor, bytes + sizeof bytes, counted, false, &error, kSystemEncoding);
  EXPECT_EQ(cursor, bytes + 6);
  EXPECT_EQ(Text(text), u"abc");
  // No terminator before the end: an error, nothing read beyond.
  cursor = bytes + 4;
  const uint8_t* end = bytes + 7;
  EXPECT_EQ(UnmarshalValue(&cursor, end, terminated, false, &error, kSystemEncoding), NILREF);
  EXPECT_EQ(error, kMarshalErrBufferTooSmall);
  // Wide characters in device order, and a character from a word.
  const uint8_t wide[] = {0, 'o', 0, 'k', 0, 0, 0xEE, 0xEE};
  RefVar wideSpec(Array({Int(11), Int(15), Int(0)}));
  cursor = wide;
  bool previous = SetMarshalDeviceOrder(true);
  text = UnmarshalValue(&cursor, wide + sizeof wide, wideSpec, false, &error, kSystemEncoding);
  SetMarshalDeviceOrder(previous);
  EXPECT_EQ(cursor, wide + 8);
  EXPECT_EQ(Text(text), u"ok");
  RefVar characterSpec(Int(13));
  EXPECT_EQ(ConstructReturnValue(0x4142, characterSpec, &error, kSystemEncoding), MAKECHAR('B'));
  RefVar pointerSpec(Int(14));
  EXPECT_EQ(ConstructReturnValue(0x4142, pointerSpec, &error, kSystemEncoding), NILREF);
  EXPECT_EQ(error, 0);
}

TEST_F(MarshallingTest, AggregateSizeCountsTheFixedPartFromNil) {
  struct Case {
    Ref spec;
    long added;
  };
  const Case cases[] = {
      {Array({Int(10), Int(1), Int(4), Array({Int(11), Int(3), Int(3)})}), 12},
      {Array({Int(10), Int(4), Int(14)}), 8},
      {Array({Int(11), Int(13), Int(5)}), 5},
      {Int(1), 0},
      {Array({Int(1), Int(4)}), 0},
  };
  for (const Case& c : cases) {
    RefVar spec(c.spec);
    long size = 100;
    EXPECT_EQ(AggregateSize(spec, &size), 0);
    EXPECT_EQ(size, 100 + c.added);
  }
}

TEST_F(MarshallingTest, RefToULong) {
  RefVar address(Array({Int(192), Int(168), Int(1), Int(2)}));
  uint32_t word = 0;
  EXPECT_EQ(RefToULong(address, &word), 0);
  EXPECT_EQ(word, 0xC0A80102u);
  RefVar pair(Array({Int(3), Int(0x12345)}));
  EXPECT_EQ(RefToULong(pair, &word), 0);
  EXPECT_EQ(word, 0x32345u);
  RefVar three(Array({Int(1), Int(2), Int(3)}));
  EXPECT_EQ(RefToULong(three, &word), kMarshalErrNoWord);
  RefVar hex(MakeString("0000002a"));
  EXPECT_EQ(RefToULong(hex, &word), 0);
  EXPECT_EQ(word, 42u);
  RefVar notHex(MakeString("12g"));
  EXPECT_EQ(RefToULong(notHex, &word), kMarshalErrNoWord);
  RefVar frame(AllocateFrame());
  EXPECT_EQ(RefToULong(frame, nullptr), kMarshalErrNoWord);
  RefVar character(MAKECHAR(0x263A));
  EXPECT_EQ(RefToULong(character, &word), 0);
  EXPECT_EQ(word, 0x263Au);
}

TEST_F(MarshallingTest, ErrorsAreResults) {
  RefVar values(Array({Int(1), Int(1)}));
  long size = 0;
  struct Case {
    Ref spec;
    long error;
  };
  const Case cases[] = {
      {Int(0), kMarshalErrUnknownType},
      {Int(10), kMarshalErrUnknownType},
      {Int(19), kMarshalErrUnknownType},
      {Array({Int(12), Int(1)}), kMarshalErrNotAggregate},
  };
  for (const Case& c : cases) {
    RefVar specs(Array({Int(1), c.spec}));
    EXPECT_EQ(MarshalArgumentSize(values, specs, &size, kSystemEncoding), c.error);
  }
  RefVar frame(Array({AllocateFrame()}));
  RefVar specs(Array({Int(1)}));
  EXPECT_EQ(MarshalArgumentSize(frame, specs, &size, kSystemEncoding), kMarshalErrNoWord);
  // A negative count is refused, not walked backwards.
  RefVar negative(Array({Int(11), Int(4), Int(-1)}));
  EXPECT_EQ(MarshalArgumentSize(values, negative, &size, kSystemEncoding), kMarshalErrNotAggregate);
}

// A caller's buffer smaller than the data is refused, nothing written; a larger one is zeroed beyond.
TEST_F(MarshallingTest, TheCallersBufferIsSizedFirst) {
  RefVar values(Array({Int(66051), Int(9)}));
  RefVar specs(Array({Int(1), Int(4)}));
  uint8_t buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(MarshalArguments(values, specs, buffer, 4, kSystemEncoding), kMarshalErrBufferTooSmall);
  for (uint8_t byte : buffer)
    EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(MarshalArguments(values, specs, buffer, sizeof buffer, kSystemEncoding), 0);
  const uint8_t expected[8] = {0, 1, 2, 3, 9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
  void* own = nullptr;
  EXPECT_EQ(MarshalArguments(values, specs, &own, kSystemEncoding), 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::memcmp(own, expected, 5), 0);
  std::free(own);
}

TEST_F(MarshallingTest, ReturnValues) {
  long error = 1;
  RefVar five(Int(5)), four(Int(4)), six(Int(6)), seven(Int(7)), three(Int(3));
  EXPECT_EQ(ConstructReturnValue(1, five, &error, kSystemEncoding), TRUEREF);
  EXPECT_EQ(error, 0);
  // In device order the word's low byte is its last byte in memory.
  EXPECT_EQ(ConstructReturnValueFromDevice(0x44332211, four, &error, kSystemEncoding), Int(0x44));
  EXPECT_EQ(ConstructReturnValue(0x1FF, four, &error, kSystemEncoding), Int(0xFF));
  EXPECT_EQ(ConstructReturnValue(20, six, &error, kSystemEncoding), Int(5));
  EXPECT_EQ(ConstructReturnValue(0xFFFF, three, &error, kSystemEncoding), Int(0xFFFF));
  RefVar text(ConstructReturnValue(42, seven, &error, kSystemEncoding));
  uint32_t word = 0;
  EXPECT_EQ(RefToULong(text, &word), 0);
  EXPECT_EQ(word, 42u);
  RefVar twelve(Array({Int(12), Int(1)}));
  EXPECT_EQ(ConstructReturnValue(0, twelve, &error, kSystemEncoding), NILREF);
  EXPECT_EQ(error, kMarshalErrUnknownType);
}

// A random spec of codes that read back, and random values for it.
struct Generated {
  Ref spec;
  Ref value;
};

Generated Generate(std::mt19937& random, int depth) {
  std::uniform_int_distribution<int> pick(0, depth > 0 ? 8 : 5);
  switch (pick(random)) {
    case 8: {
      // A string in line: wide or 8-bit characters, with a count that holds it or with count 0.
      long count = static_cast<long>(random() % 6);
      long length = count == 0 ? static_cast<long>(random() % 7) : static_cast<long>(random() % count);
      std::string letters;
      for (long k = 0; k < length; ++k)
        letters += static_cast<char>('a' + random() % 26);
      RefVar spec(MakeArray(3));
      Slots(spec.Get())[0] = MAKEINT(kMarshalArray);
      Slots(spec.Get())[1] = MAKEINT(random() % 2 ? 15 : 13);
      Slots(spec.Get())[2] = MAKEINT(count);
      RefVar value(MakeString(letters.c_str()));
      return {spec.Get(), value.Get()};
    }
    case 0:
      return {MAKEINT(1), MAKEINT(static_cast<int32_t>(random() % 0x20000000) - 0x10000000)};
    case 1:
      return {MAKEINT(3), MAKEINT(static_cast<int16_t>(random()))};
    case 2:
      return {MAKEINT(4), MAKEINT(random() % 256)};
    case 3:
      return {MAKEINT(5), random() % 2 ? TRUEREF : NILREF};
    case 4:
      return {MAKEINT(6), MAKEINT(static_cast<int32_t>(random() % 0x1000000) - 0x800000)};
    case 5:
      return {MAKEINT(18), MakeReal(static_cast<double>(random()) / 7.0)};
    case 6: {
      long fields = 1 + static_cast<long>(random() % 4);
      RefVar spec(MakeArray(fields + 1));
      RefVar value(MakeArray(fields));
      Slots(spec.Get())[0] = MAKEINT(kMarshalStructure);
      for (long k = 0; k < fields; ++k) {
        Generated field = Generate(random, depth - 1);
        Slots(spec.Get())[k + 1] = field.spec;
        Slots(value.Get())[k] = field.value;
      }
      return {spec.Get(), value.Get()};
    }
    default: {
      long count = static_cast<long>(random() % 4);
      Generated element = Generate(random, 0);
      RefVar elementSpec(element.spec);
      RefVar value(MakeArray(count));
      for (long k = 0; k < count; ++k) {
        // Same scalar code, a fresh value.
        Generated again = Generate(random, 0);
        while (again.spec != elementSpec.Get())
          again = Generate(random, 0);
        Slots(value.Get())[k] = again.value;
      }
      RefVar spec(MakeArray(3));
      Slots(spec.Get())[0] = MAKEINT(kMarshalArray);
      Slots(spec.Get())[1] = elementSpec.Get();
      Slots(spec.Get())[2] = MAKEINT(count);
      return {spec.Get(), value.Get()};
    }
  }
}

bool SameValue(Ref a, Ref b) {
  if (a == b) return true;
  if (IsString(a) && IsString(b))
    return Length(a) == Length(b) &&
           std::memcmp(BinaryData(a), BinaryData(b), static_cast<size_t>(Length(a))) == 0;
  if (IsReal(a) && IsReal(b)) {
    RefVar x(a), y(b);
    return CoerceToDouble(x) == CoerceToDouble(y);
  }
  if (!IsArray(a) || !IsArray(b) || Length(a) != Length(b)) return false;
  for (long k = 0; k < Length(a); ++k)
    if (!SameValue(Slots(a)[k], Slots(b)[k])) return false;
  return true;
}

Ref FromDevice(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error) {
  bool previous = SetMarshalDeviceOrder(true);
  Ref value = UnmarshalValue(cursor, end, spec, false, error, kSystemEncoding);
  SetMarshalDeviceOrder(previous);
  return value;
}

TEST_F(MarshallingTest, RandomRoundTripsAndPrefixes) {
  std::mt19937 random(2026);
  for (int trial = 0; trial < 300; ++trial) {
    long fields = 1 + trial % 5;
    RefVar specs(MakeArray(fields + 1));
    RefVar values(MakeArray(fields));
    Slots(specs.Get())[0] = MAKEINT(kMarshalStructure);
    for (long k = 0; k < fields; ++k) {
      Generated g = Generate(random, 2);
      Slots(specs.Get())[k + 1] = g.spec;
      Slots(values.Get())[k] = g.value;
    }
    long size = 0;
    ASSERT_EQ(MarshalArgumentSize(values, specs, &size, kSystemEncoding), 0);
    // Exactly the sized length on the heap, so that the sanitizer sees any write beyond it.
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    ASSERT_EQ(MarshalArguments(values, specs, buffer, size, kSystemEncoding), 0);
    const uint8_t* cursor = buffer;
    long error = 1;
    RefVar back(FromDevice(&cursor, buffer + size, specs, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(SameValue(back.Get(), values.Get())) << "trial " << trial;
    // Every prefix, copied to a block of its own length: never read beyond it.
    for (long length = 0; length < size; ++length) {
      auto* prefix = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length > 0 ? length : 1)));
      std::memcpy(prefix, buffer, static_cast<size_t>(length));
      const uint8_t* at = prefix;
      FromDevice(&at, prefix + length, specs, &error);
      EXPECT_LE(at, prefix + length);
      std::free(prefix);
    }
    std::free(buffer);
  }
}

}  // namespace
