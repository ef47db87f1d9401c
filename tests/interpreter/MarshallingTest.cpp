// Marshalling by type specs: buffers byte for byte, the words values stand for, buffers that are too
// small or end early, and a randomised round trip through the handheld's byte order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "interpreter/Marshalling.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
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
  static std::vector<uint8_t> Marshalled(const RefVar& values, const RefVar& specs) {
    long size = 0;
    EXPECT_EQ(MarshalArgumentSize(values, specs, &size), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(MarshalArguments(values, specs, bytes.data(), size), 0);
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
    EXPECT_EQ(MarshalArgumentSize(values, specs, &size), c.error);
  }
  RefVar frame(Array({AllocateFrame()}));
  RefVar specs(Array({Int(1)}));
  EXPECT_EQ(MarshalArgumentSize(frame, specs, &size), kMarshalErrNoWord);
  // A negative count is refused, not walked backwards.
  RefVar negative(Array({Int(11), Int(4), Int(-1)}));
  EXPECT_EQ(MarshalArgumentSize(values, negative, &size), kMarshalErrNotAggregate);
}

// A caller's buffer smaller than the data is refused, nothing written; a larger one is zeroed beyond.
TEST_F(MarshallingTest, TheCallersBufferIsSizedFirst) {
  RefVar values(Array({Int(66051), Int(9)}));
  RefVar specs(Array({Int(1), Int(4)}));
  uint8_t buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(MarshalArguments(values, specs, buffer, 4), kMarshalErrBufferTooSmall);
  for (uint8_t byte : buffer)
    EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(MarshalArguments(values, specs, buffer, sizeof buffer), 0);
  const uint8_t expected[8] = {0, 1, 2, 3, 9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
  void* own = nullptr;
  EXPECT_EQ(MarshalArguments(values, specs, &own), 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::memcmp(own, expected, 5), 0);
  std::free(own);
}

TEST_F(MarshallingTest, ReturnValues) {
  long error = 1;
  RefVar five(Int(5)), four(Int(4)), six(Int(6)), seven(Int(7)), three(Int(3));
  EXPECT_EQ(ConstructReturnValue(1, five, &error), TRUEREF);
  EXPECT_EQ(error, 0);
  // In device order the word's low byte is its last byte in memory.
  EXPECT_EQ(ConstructReturnValueFromDevice(0x44332211, four, &error), Int(0x44));
  EXPECT_EQ(ConstructReturnValue(0x1FF, four, &error), Int(0xFF));
  EXPECT_EQ(ConstructReturnValue(20, six, &error), Int(5));
  EXPECT_EQ(ConstructReturnValue(0xFFFF, three, &error), Int(0xFFFF));
  RefVar text(ConstructReturnValue(42, seven, &error));
  uint32_t word = 0;
  EXPECT_EQ(RefToULong(text, &word), 0);
  EXPECT_EQ(word, 42u);
  RefVar twelve(Array({Int(12), Int(1)}));
  EXPECT_EQ(ConstructReturnValue(0, twelve, &error), NILREF);
  EXPECT_EQ(error, kMarshalErrUnknownType);
}

// A random spec of codes that read back, and random values for it.
struct Generated {
  Ref spec;
  Ref value;
};

Generated Generate(std::mt19937& random, int depth) {
  std::uniform_int_distribution<int> pick(0, depth > 0 ? 7 : 5);
  switch (pick(random)) {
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
  Ref value = UnmarshalValue(cursor, end, spec, false, error);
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
    ASSERT_EQ(MarshalArgumentSize(values, specs, &size), 0);
    // Exactly the sized length on the heap, so that the sanitizer sees any write beyond it.
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    ASSERT_EQ(MarshalArguments(values, specs, buffer, size), 0);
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
