// What the string tests share: string objects built byte by byte from the documented layouts (so the
// tests do not depend on the code they check), a reader that takes a well-formed layout apart again,
// and a fixture with a heap and a default sort table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/RichStrings.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/objects/SortTableFixture.h"

namespace string_test {

using sort_test::U;
using sort_test::UString;
using Bytes = std::vector<uint8_t>;

constexpr UniChar kInk = 0xF700;

inline void Put16(Bytes& bytes, size_t offset, uint16_t unit) {
  std::memcpy(bytes.data() + offset, &unit, 2);
}
inline uint16_t Get16(const uint8_t* bytes, size_t offset) {
  uint16_t unit;
  std::memcpy(&unit, bytes + offset, 2);
  return unit;
}

// The plain layout: the characters and a 0 terminator.
inline Bytes PlainLayout(const UString& text) {
  Bytes bytes(2 * text.size() + 2, 0);
  std::memcpy(bytes.data(), text.data(), 2 * text.size());
  return bytes;
}

// The rich layout: text, terminator, padding to 4, one item per ink word (16-bit length, data, padding
// to 4), then the length word (n << 4 | 1, high half first).
inline Bytes RichLayout(const UString& text, const std::vector<Bytes>& inks) {
  size_t n = text.size();
  size_t textArea = (2 * n + 5) & ~size_t{3};
  Bytes bytes(textArea, 0);
  std::memcpy(bytes.data(), text.data(), 2 * n);
  for (const Bytes& ink : inks) {
    size_t at = bytes.size();
    bytes.resize(at + ((ink.size() + 5) & ~size_t{3}), 0);
    Put16(bytes, at, static_cast<uint16_t>(ink.size()));
    if (!ink.empty()) std::memcpy(bytes.data() + at + 2, ink.data(), ink.size());
  }
  uint32_t word = static_cast<uint32_t>(n) << 4 | 1;
  size_t at = bytes.size();
  bytes.resize(at + 4, 0);
  Put16(bytes, at, static_cast<uint16_t>(word >> 16));
  Put16(bytes, at + 2, static_cast<uint16_t>(word));
  return bytes;
}

// A new binary of the class holding the bytes.
inline Ref MakeBinary(const Bytes& bytes, const char* className = "string") {
  RefVar objClass(Intern(className));
  RefVar object(AllocateBinary(objClass, static_cast<long>(bytes.size())));
  if (!bytes.empty()) std::memcpy(BinaryData(object), bytes.data(), bytes.size());
  return object;
}
inline Ref MakePlain(const char16_t* text) {
  return MakeBinary(PlainLayout(U(text)));
}
inline Ref MakeRich(const UString& text, const std::vector<Bytes>& inks) {
  return MakeBinary(RichLayout(text, inks));
}
inline Ref MakeInkWord(const Bytes& data) {
  return MakeBinary(data, "inkWord");
}

inline bool HasClass(Ref object, const char* name) {
  Ref objClass = ObjectPtr(object)->objClass;
  return IsSymbol(objClass) && symcmp(SymbolName(objClass), name) == 0;
}

inline Bytes ObjectBytes(Ref object) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(BinaryData(object));
  return Bytes(data, data + Length(object));
}

// A well-formed string taken apart: its format, its text and, for a rich string, its ink items.
struct Parsed {
  int format = -1;
  UString text;
  std::vector<Bytes> inks;
  bool operator==(const Parsed&) const = default;
};

inline Parsed Parse(const Bytes& bytes) {
  Parsed p;
  size_t units = bytes.size() / 2;
  uint16_t last = Get16(bytes.data(), 2 * (units - 1));
  p.format = last & 3;
  if (p.format == 0) {
    for (size_t i = 0; i + 1 < units; ++i)
      p.text.push_back(Get16(bytes.data(), 2 * i));
    return p;
  }
  uint32_t word = static_cast<uint32_t>(Get16(bytes.data(), 2 * (units - 2))) << 16 | last;
  size_t n = word >> 4;
  for (size_t i = 0; i < n; ++i)
    p.text.push_back(Get16(bytes.data(), 2 * i));
  size_t at = (2 * n + 5) & ~size_t{3};
  while (at + 4 < bytes.size()) {
    size_t length = Get16(bytes.data(), at);
    p.inks.emplace_back(bytes.begin() + at + 2, bytes.begin() + at + 2 + length);
    at += (length + 5) & ~size_t{3};
  }
  return p;
}
inline Parsed ParseObject(Ref object) {
  return Parse(ObjectBytes(object));
}

// A heap with symbols and a default sort table (letters ignore case at the first level).
class StringTest : public ObjectHeapTest {
 protected:
  static constexpr int16_t kTableId = 31;
  void SetUp() override {
    ObjectHeapTest::SetUp();
    ASSERT_TRUE(gSortTables.AddSortTable(fTable.data(), fTable.size(), false));
    ASSERT_TRUE(gSortTables.SetDefaultTableId(kTableId));
    // A value held outside a handle across an allocation shows at once.
    gHeap->SetCollectOnEveryAllocation(true);
  }
  void TearDown() override {
    gHeap->SetCollectOnEveryAllocation(false);
    gSortTables.SetDefaultTableId(0);
    gSortTables.Unsubscribe(kTableId);
    ObjectHeapTest::TearDown();
  }
  std::vector<uint8_t> fTable = sort_test::LatinTable(kTableId);
};

}  // namespace string_test
