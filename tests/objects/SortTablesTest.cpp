// Sort tables: reading the format in place, refusing malformed tables, the comparison by a table at
// both levels, the lowest-sorting form, and the cache with its default table.
#include "objects/SortTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "tests/objects/SortTableFixture.h"

using namespace sort_test;

namespace {

// ---------------------------------------------------------------------------------------------------
// The format

TEST(SortingTable, FixtureIsWellFormedAndItsSizeIsItsLength) {
  std::vector<uint8_t> bytes = LatinTable(7);
  ASSERT_TRUE(TSortingTable::IsWellFormed(bytes.data(), bytes.size()));
  EXPECT_EQ(AsTable(bytes)->CalcSize(), bytes.size());
  EXPECT_EQ(AsTable(bytes)->Id(), 7);
  EXPECT_EQ(TSortingTable::Half(AsTable(bytes), 2), 0xBEEF);
}

TEST(SortingTable, ProjectionEntriesOfRangesAndSingles) {
  std::vector<uint8_t> bytes = LatinTable();
  const TSortingTable* table = AsTable(bytes);
  struct Case {
    UniChar c;
    bool found;
    Weights weights;
  } cases[] = {
      {'a', true, {kLetterBase, 1}},
      {'Z', true, {kLetterBase + 25, 2}},
      {0x00, true, {1, 1}},
      {'-', true, {0, 1}},
      {0x7F, true, {0x80, 1}},
      {0xC0, true, {kLatinBase, 1}},
      {0xE9, true, {kLetterBase + 4, 3}},
      {0xFF, true, {kLatinBase + 63, 1}},
      {0xE6, true, {0xFFFF, 0}},
      {0x00AD, true, {0, 1}},
      {0x0152, true, {0xFFFF, 0}},
      {0x0153, true, {0xFFFF, 0}},
      {0x2010, true, {0, 2}},
      {0x0080, false, {}},
      {0x00BF, false, {}},
      {0x0151, false, {}},
      {0x0154, false, {}},
      {0x00AC, false, {}},
      {0x4E00, false, {}},
      {0xFFFF, false, {}},
  };
  for (const Case& c : cases) {
    const uint8_t* entry = table->GetProjectionEntry(c.c);
    ASSERT_EQ(entry != nullptr, c.found) << std::hex << c.c;
    if (!c.found) continue;
    EXPECT_GE(entry, bytes.data());
    EXPECT_LE(entry + TSortingTable::kProjectionEntrySize, bytes.data() + bytes.size());
    EXPECT_EQ(entry[0] << 8 | entry[1], c.weights.primary) << std::hex << c.c;
    EXPECT_EQ(entry[2] << 8 | entry[3], c.weights.secondary) << std::hex << c.c;
  }
}

TEST(SortingTable, LigatureEntriesAreFoundByTheirCharacter) {
  std::vector<uint8_t> bytes = LatinTable();
  const uint8_t* entry = AsTable(bytes)->GetLigatureEntry(0x0152);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry[3], 'O');
  EXPECT_EQ(entry[5], 'E');
  EXPECT_EQ(entry[7], 'o');
  EXPECT_EQ(AsTable(bytes)->GetLigatureEntry('a'), nullptr);
}

TEST(SortingTable, LowestSortFormReplacesEachCharacterByTheFirstOfItsWeight) {
  std::vector<uint8_t> bytes = LatinTable();
  UString text = U(u"A\u00C9-\u00E6\u0152z#\u00C0\u4E00\u00AD");
  AsTable(bytes)->ConvertTextToLowestSort(text.data(), static_cast<long>(text.size()));
  // The soft hyphen weighs 0, whose lowest-sorting character is '-'.
  EXPECT_EQ(text, U(u"ae-aoz#\u00C0\u4E00-"));

  UString partial = U(u"ABC");
  AsTable(bytes)->ConvertTextToLowestSort(partial.data(), 2);
  EXPECT_EQ(partial, U(u"abC"));
}

TEST(SortingTable, MalformedTablesAreRefused) {
  using T = TSortingTable;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
  } cases[] = {
      {"shorter than the header", [](auto& b) { b.resize(T::kHeaderSize - 1); }},
      {"one byte short", [](auto& b) { b.pop_back(); }},
      {"seven ranges",
       [](auto& b) {
         // Ranges 3 to 6 are [0, 0], and the seventh would be the single count and the field after
         // it: make that a sound range of one character and give the table room for five entries.
         PutHalf(b, T::kRangeCountOffset, 7);
         PutHalf(b, T::kSingleCountOffset + 2, GetHalf(b, T::kSingleCountOffset));
         b.resize(b.size() + 5 * T::kProjectionEntrySize);
       }},
      {"no ranges", [](auto& b) { PutHalf(b, T::kRangeCountOffset, 0); }},
      {"negative range count", [](auto& b) { PutHalf(b, T::kRangeCountOffset, 0xFFFF); }},
      // The second range grows by the character that the first loses, so that the sizes still fit.
      {"first range not at 0",
       [](auto& b) {
         PutHalf(b, T::kRangesOffset, 1);
         PutHalf(b, T::kRangesOffset + 4, 0xBF);
       }},
      {"first range short of 0x7F",
       [](auto& b) {
         PutHalf(b, T::kRangesOffset + 2, 0x7E);
         PutHalf(b, T::kRangesOffset + 4, 0xBF);
       }},
      {"falling range", [](auto& b) { PutHalf(b, T::kRangesOffset + 6, 0xBF); }},
      {"huge range", [](auto& b) { PutHalf(b, T::kRangesOffset + 6, 0xFFFF); }},
      {"too many singles", [](auto& b) { PutHalf(b, T::kSingleCountOffset, 0x7FFF); }},
      {"too many ligatures", [](auto& b) { PutHalf(b, T::kLigatureCountOffset, 0xFFFF); }},
      {"too many lowest-sort entries", [](auto& b) { PutHalf(b, T::kLowestSortCountOffset, 0xFFFF); }},
      {"negative ligature offset", [](auto& b) { PutHalf(b, T::kLigatureOffsetOffset, 0xFFF0); }},
      {"ligatures past the end",
       [](auto& b) {
         PutHalf(b, T::kLigatureOffsetOffset,
                 static_cast<uint16_t>(b.size() - T::kHeaderSize - 4 * T::kLigatureEntrySize + 2));
       }},
      {"lowest-sort table past the end",
       [](auto& b) { PutHalf(b, T::kLowestSortOffsetOffset, GetHalf(b, T::kLowestSortOffsetOffset) + 2); }},
      {"negative lowest-sort offset", [](auto& b) { PutHalf(b, T::kLowestSortOffsetOffset, 0x8000); }},
      {"ligatures in spare bytes after the table's size",
       [](auto& b) {
         PutHalf(b, T::kLigatureOffsetOffset, static_cast<uint16_t>(b.size() - T::kHeaderSize));
         b.resize(b.size() + 4 * T::kLigatureEntrySize);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = LatinTable();
    c.mutate(bytes);
    EXPECT_FALSE(T::IsWellFormed(bytes.data(), bytes.size())) << c.what;
    TSortTables cache;
    EXPECT_FALSE(cache.AddSortTable(bytes.data(), bytes.size(), false)) << c.what;
    EXPECT_EQ(cache.GetTableEntry(1), nullptr) << c.what;
  }
  EXPECT_FALSE(T::IsWellFormed(nullptr, 1000));
}

TEST(SortingTable, TablesWithoutOptionalPartsAndWithSpareBytesAreAccepted) {
  TableSpec spec = LatinSpec();
  spec.singles.clear();
  spec.ligatures.clear();
  spec.lowest.clear();
  std::vector<uint8_t> bytes = Build(spec);
  // Offsets of empty parts are not looked at.
  PutHalf(bytes, TSortingTable::kLigatureOffsetOffset, 0x8000);
  bytes.resize(bytes.size() + 10, 0xEE);
  ASSERT_TRUE(TSortingTable::IsWellFormed(bytes.data(), bytes.size()));
  EXPECT_EQ(AsTable(bytes)->CalcSize(), bytes.size() - 10);
  // A ligature character without a ligature entry stays in the lowest-sort form and sorts by itself.
  EXPECT_EQ(AsTable(bytes)->GetLigatureEntry(0xE6), nullptr);
  UString text = U(u"\u00E6a");
  AsTable(bytes)->ConvertTextToLowestSort(text.data(), 2);
  EXPECT_EQ(text, U(u"\u00E6a"));
  EXPECT_GT(CompareUnicodeText(text.data(), 1, U(u"z").data(), 1, AsTable(bytes), 0, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------------------------------
// Comparison by a table

struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  int strict0;  // expected result with strict 0
  int strict1;  // and with strict 1
};

int Sign(int32_t v) {
  return (v > 0) - (v < 0);
}

int32_t Compare(const UString& a, const UString& b, const TSortingTable* table, uint8_t strict,
                InkCompareProc ink = nullptr, void* refCon = nullptr) {
  return CompareUnicodeText(a.data(), static_cast<long>(a.size()), b.data(), static_cast<long>(b.size()),
                            table, strict, ink, refCon);
}

TEST(CompareUnicodeText, TableOfCases) {
  std::vector<uint8_t> bytes = LatinTable();
  const TSortingTable* table = AsTable(bytes);
  const CompareCase cases[] = {
      // Case and marks count only at the second level.
      {u"abc", u"ABC", 0, -1},
      {u"ABC", u"abc", 0, 1},
      {u"abc", u"abc", 0, 0},
      {u"\u00E9", u"e", 0, 1},
      {u"\u00C9", u"\u00E9", 0, 1},
      {u"\u00E9t\u00E9", u"ETE", 0, 1},  // the first differing pair decides: é (3) against E (2)
      {u"e", u"f", -1, -1},
      {u"\u00E9", u"f", -1, -1},
      {u"abc", u"abd", -1, -1},
      {u"b", u"abc", 1, 1},
      // A shorter text with no difference before its end sorts first, even before an ignorable tail.
      {u"abc", u"abcd", -1, -1},
      {u"abcd", u"abc", 1, 1},
      {u"abc", u"abc-", -1, -1},
      {u"abc\u00AD", u"abc", 1, 1},
      // After a difference an ignorable tail does not count.
      {u"abC", u"abc-", 0, 1},
      {u"Ab", u"ab-\u00AD\u2010", 0, 1},
      {u"Ab", u"ab-x", -1, -1},
      // Ignorable characters are skipped while the other side keeps its character.
      {u"a-b", u"ab", 0, 0},
      {u"ab", u"a\u2010b", 0, -1},  // b (secondary 1) met the hyphen (2)
      {u"a-c", u"ab", 1, 1},
      {u"a-", u"ab", -1, -1},
      {u"a\u00ADb", u"a-b", 0, 0},  // two ignorables of equal secondary weight
      {u"a\u2010b", u"a-b", 0, 1},  // the hyphen's secondary weight is the larger
      // Ligatures sort as their expansions; at the second level the ligature side sorts after.
      {u"\u00E6", u"ae", 0, 1},
      {u"ae", u"\u00E6", 0, -1},
      {u"\u00C6", u"ae", 0, 1},
      {u"\u0153uvre", u"oeuvre", 0, 1},
      {u"\u0152", u"oe", 0, 1},
      {u"\u00E6", u"af", -1, -1},
      {u"\u00E6", u"a", 1, 1},
      {u"a\u00E6", u"aae", 0, 1},
      // Characters the table does not know sort by their code.
      {u"\u4E00", u"a", 1, 1},
      {u"\u4E00", u"\u4E01", -1, -1},
      {u"\u0151", u"\u0154", -1, -1},
      // Empty texts give the difference of the lengths.
      {u"", u"abc", -3, -3},
      {u"abc", u"", 3, 3},
      {u"", u"", 0, 0},
  };
  for (const CompareCase& c : cases) {
    UString a = U(c.a);
    UString b = U(c.b);
    int32_t r0 = Compare(a, b, table, 0);
    int32_t r1 = Compare(a, b, table, 1);
    if (a.empty() || b.empty()) {
      EXPECT_EQ(r0, c.strict0);
      EXPECT_EQ(r1, c.strict1);
    } else {
      EXPECT_EQ(r0, c.strict0) << "strict 0: " << a.size() << " / " << b.size() << " case " << (&c - cases);
      EXPECT_EQ(r1, c.strict1) << "strict 1: case " << (&c - cases);
    }
    // The order is antisymmetric in sign.
    EXPECT_EQ(Sign(Compare(b, a, table, 0)), -Sign(r0)) << "case " << (&c - cases);
    EXPECT_EQ(Sign(Compare(b, a, table, 1)), -Sign(r1)) << "case " << (&c - cases);
  }
}

TEST(CompareUnicodeText, LengthsBoundTheTextsRead) {
  std::vector<uint8_t> bytes = LatinTable();
  UString a = U(u"abcX");
  UString b = U(u"abcY");
  EXPECT_EQ(CompareUnicodeText(a.data(), 3, b.data(), 3, AsTable(bytes), 1, nullptr, nullptr), 0);
  EXPECT_EQ(CompareUnicodeText(a.data(), 4, b.data(), 4, AsTable(bytes), 1, nullptr, nullptr), -1);
  // Negative lengths read nothing.
  EXPECT_EQ(CompareUnicodeText(a.data(), -2, b.data(), 4, AsTable(bytes), 1, nullptr, nullptr), -1);
}

TEST(CompareUnicodeText, LigatureLoopsEndAndUnknownLigaturesSortByThemselves) {
  TableSpec spec = LatinSpec();
  // æ expands to itself and Æ to æ: an endless chain. Œ is marked a ligature but has no entry.
  spec.ligatures = {{0xE6, 0xE6, 'e', 'a'}, {0xC6, 0xE6, 'E', 'a'}, {0x0153, 'o', 'e', 'o'}};
  std::vector<uint8_t> bytes = Build(spec);
  ASSERT_TRUE(TSortingTable::IsWellFormed(bytes.data(), bytes.size()));
  const TSortingTable* table = AsTable(bytes);
  for (uint8_t strict : {0, 1}) {
    // The walk stops after as many expansions as there are ligature entries, on æ (0xE6 > 200).
    EXPECT_EQ(Compare(U(u"\u00E6"), U(u"a"), table, strict), 1);
    EXPECT_EQ(Compare(U(u"\u00C6x"), U(u"\u00E6y"), table, strict), -1);
    EXPECT_EQ(Compare(U(u"\u0152"), U(u"z"), table, strict), 1);  // 0x0152 against 225
    EXPECT_EQ(Compare(U(u"\u0152"), U(u"\u0152"), table, strict), 0);
  }
}

// Records the positions of the ink words that meet and answers a fixed result.
struct InkLog {
  std::vector<std::pair<long, long>> calls;
  long answer = 0;
};

long LogInk(long index1, long index2, void* refCon) {
  InkLog* log = static_cast<InkLog*>(refCon);
  log->calls.emplace_back(index1, index2);
  return log->answer;
}

TEST(CompareUnicodeText, InkWordsAreDecidedByTheCallback) {
  std::vector<uint8_t> bytes = LatinTable();
  const TSortingTable* table = AsTable(bytes);
  InkLog log;
  EXPECT_EQ(Compare(U(u"a\uF700"), U(u"ab"), table, 0, LogInk, &log), 1);
  EXPECT_EQ(Compare(U(u"ab"), U(u"a\uF700"), table, 0, LogInk, &log), -1);
  EXPECT_TRUE(log.calls.empty());

  // Equal only when the callback answers 0 for every pair; positions count in the texts as passed.
  EXPECT_EQ(Compare(U(u"a\uF700b\uF700"), U(u"-a\uF700B\uF700"), table, 0, LogInk, &log), 0);
  EXPECT_EQ(log.calls, (std::vector<std::pair<long, long>>{{1, 2}, {3, 4}}));
  log.calls.clear();
  log.answer = 0x100000007;  // only the low 32 bits count
  EXPECT_EQ(Compare(U(u"\uF700"), U(u"\uF700"), table, 1, LogInk, &log), 7);
  log.answer = 0x100000000;
  EXPECT_EQ(Compare(U(u"\uF700a"), U(u"\uF700b"), table, 1, LogInk, &log), -1);

  // Without a callback the ink character is just a character the table does not know.
  EXPECT_EQ(Compare(U(u"\uF700"), U(u"z"), table, 0), 1);
}

// ---------------------------------------------------------------------------------------------------
// The cache

TEST(SortTables, AddFindAndRefuseDuplicates) {
  TSortTables cache;
  std::vector<uint8_t> t3 = LatinTable(3);
  std::vector<uint8_t> t3again = LatinTable(3);
  ASSERT_TRUE(cache.AddSortTable(t3.data(), t3.size(), false));
  EXPECT_FALSE(cache.AddSortTable(t3again.data(), t3again.size(), false));
  size_t size = 99;
  EXPECT_EQ(cache.GetSortTable(3, &size), AsTable(t3));
  EXPECT_EQ(size, t3.size());
  SSortTableSlot* slot = cache.GetTableEntry(3);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->useCount, 1);
  EXPECT_EQ(slot->owned, 0);
  // Adding does not make a table the default; an unknown id leaves size alone.
  EXPECT_EQ(cache.DefaultTable(), nullptr);
  size = 99;
  EXPECT_EQ(cache.GetSortTable(4, &size), nullptr);
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(cache.GetSortTable(3, nullptr), AsTable(t3));
}

TEST(SortTables, SixthDistinctTableThrowsOutOfMemory) {
  TSortTables cache;
  std::vector<std::vector<uint8_t>> tables;
  for (int16_t id = 10; id < 16; ++id)
    tables.push_back(LatinTable(id));
  for (int i = 0; i < TSortTables::kSlotCount; ++i)
    ASSERT_TRUE(cache.AddSortTable(tables[i].data(), tables[i].size(), false));
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { cache.AddSortTable(tables[5].data(), tables[5].size(), false); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, exOutOfMemory);
  EXPECT_EQ(reinterpret_cast<long>(e->data), kOSErrOutOfMemory);
  EXPECT_EQ(cache.GetTableEntry(15), nullptr);
  // A duplicate is refused before the full cache is noticed.
  std::vector<uint8_t> again = LatinTable(12);
  EXPECT_FALSE(cache.AddSortTable(again.data(), again.size(), false));
}

TEST(SortTables, UseCountsFreeTheSlotAtZero) {
  TSortTables cache;
  std::vector<uint8_t> t = LatinTable(5);
  ASSERT_TRUE(cache.AddSortTable(t.data(), t.size(), false));
  cache.Subscribe(5);
  cache.Subscribe(6);  // unknown ids do nothing
  cache.Unsubscribe(6);
  EXPECT_EQ(cache.GetTableEntry(5)->useCount, 2);
  cache.Unsubscribe(5);
  EXPECT_EQ(cache.GetTableEntry(5)->useCount, 1);
  cache.Unsubscribe(5);
  EXPECT_EQ(cache.GetTableEntry(5), nullptr);
  // The slot can be taken again.
  EXPECT_TRUE(cache.AddSortTable(t.data(), t.size(), false));
}

TEST(SortTables, FreeingTheDefaultTableClearsTheDefault) {
  TSortTables cache;
  std::vector<uint8_t> t = LatinTable(5);
  ASSERT_TRUE(cache.AddSortTable(t.data(), t.size(), false));
  ASSERT_TRUE(cache.SetDefaultTableId(5));
  EXPECT_EQ(cache.DefaultTable(), AsTable(t));
  cache.Unsubscribe(5);
  EXPECT_EQ(cache.DefaultTable(), nullptr);
  EXPECT_EQ(cache.DefaultTableId(), 0);
  size_t size = 99;
  EXPECT_EQ(cache.GetSortTable(5, &size), nullptr);
  // The id can be cached and made the default again.
  ASSERT_TRUE(cache.AddSortTable(t.data(), t.size(), false));
  EXPECT_TRUE(cache.SetDefaultTableId(5));
}

TEST(SortTables, OwnedTablesAreReleasedWithTheirSlot) {
  TSortTables cache;
  std::vector<uint8_t> source = LatinTable(8);
  Size before = gPtrsUsed;
  Ptr block = NewPtr(source.size());
  ASSERT_NE(block, nullptr);
  std::copy(source.begin(), source.end(), block);
  ASSERT_TRUE(cache.AddSortTable(block, source.size(), true));
  EXPECT_EQ(cache.GetTableEntry(8)->owned, 1);
  EXPECT_GT(gPtrsUsed, before);
  cache.Unsubscribe(8);
  EXPECT_EQ(gPtrsUsed, before);
}

TEST(SortTables, DefaultTableIdRules) {
  TSortTables cache;
  std::vector<uint8_t> t4 = LatinTable(4);
  std::vector<uint8_t> t9 = LatinTable(9);
  ASSERT_TRUE(cache.AddSortTable(t4.data(), t4.size(), false));
  ASSERT_TRUE(cache.AddSortTable(t9.data(), t9.size(), false));

  // The default id without a default table: size 0.
  size_t size = 99;
  EXPECT_EQ(cache.GetSortTable(0, &size), nullptr);
  EXPECT_EQ(size, 0u);

  EXPECT_FALSE(cache.SetDefaultTableId(7));
  EXPECT_EQ(cache.DefaultTableId(), 0);
  EXPECT_TRUE(cache.SetDefaultTableId(0));  // already the default id
  EXPECT_TRUE(cache.SetDefaultTableId(9));
  EXPECT_EQ(cache.DefaultTableId(), 9);
  EXPECT_EQ(cache.DefaultTable(), AsTable(t9));
  EXPECT_TRUE(cache.SetDefaultTableId(9));
  EXPECT_FALSE(cache.SetDefaultTableId(7));
  EXPECT_EQ(cache.DefaultTableId(), 9);
  EXPECT_EQ(cache.GetSortTable(9, &size), AsTable(t9));
  EXPECT_EQ(size, t9.size());
  EXPECT_TRUE(cache.SetDefaultTableId(0));  // accepted without a table
  EXPECT_EQ(cache.DefaultTable(), nullptr);
  EXPECT_TRUE(cache.SetDefaultTableId(4));
  EXPECT_EQ(cache.DefaultTable(), AsTable(t4));
}

TEST(SortTables, ATableWithIdZeroIsCachedOnceAndStaysReachable) {
  TSortTables cache;
  std::vector<uint8_t> t0 = LatinTable(0);
  std::vector<uint8_t> t0again = LatinTable(0);
  ASSERT_TRUE(cache.AddSortTable(t0.data(), t0.size(), false));
  // Id 0 is also the default id while there is no default: it is still refused twice and found.
  EXPECT_FALSE(cache.AddSortTable(t0again.data(), t0again.size(), false));
  size_t size = 0;
  EXPECT_EQ(cache.GetSortTable(0, &size), AsTable(t0));
  EXPECT_EQ(size, t0.size());
  // Asking for id 0 from another default makes the cached table with id 0 the default.
  std::vector<uint8_t> t2 = LatinTable(2);
  ASSERT_TRUE(cache.AddSortTable(t2.data(), t2.size(), false));
  ASSERT_TRUE(cache.SetDefaultTableId(2));
  EXPECT_TRUE(cache.SetDefaultTableId(0));
  EXPECT_EQ(cache.DefaultTable(), AsTable(t0));
}

// ---------------------------------------------------------------------------------------------------
// The global cache: the default table and the host side of the script functions

class DefaultSortTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gSortTables.AddSortTable(table.data(), table.size(), false));
    ASSERT_TRUE(gSortTables.AddSortTable(other.data(), other.size(), false));
  }
  void TearDown() override {
    gSortTables.SetDefaultTableId(0);
    gSortTables.Unsubscribe(21);
    gSortTables.Unsubscribe(22);
  }
  std::vector<uint8_t> table = LatinTable(21);
  std::vector<uint8_t> other = LatinTable(22);
};

TEST_F(DefaultSortTable, NoCaseComparisonsUseTheDefaultTable) {
  UString a = U(u"\u00C6bc");
  UString b = U(u"aebc");
  // Without a default table the comparison is the table-free one.
  EXPECT_NE(CompareTextNoCase(a.data(), 3, b.data(), 4), 0);
  ASSERT_TRUE(gSortTables.SetDefaultTableId(21));
  EXPECT_EQ(CompareTextNoCase(a.data(), 3, b.data(), 4), 0);
  EXPECT_EQ(CompareStringNoCase(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(CompareStringNoCase(U(u"abc").c_str(), U(u"ABCD").c_str()), -1);
  EXPECT_EQ(Compare(a, b, kDefaultSortTable, 1), 1);
}

TEST_F(DefaultSortTable, GetAndSetSortID) {
  EXPECT_EQ(GetSortID(), 0);
  EXPECT_TRUE(SetSortID(0));
  EXPECT_EQ(gSortTables.DefaultTable(), nullptr);
  EXPECT_TRUE(SetSortID(21));
  EXPECT_EQ(GetSortID(), 21);
  EXPECT_TRUE(SetSortID(21));
  EXPECT_FALSE(SetSortID(23));
  EXPECT_EQ(GetSortID(), 21);
  EXPECT_TRUE(SetSortID(22));
  EXPECT_EQ(gSortTables.DefaultTable(), AsTable(other));
  EXPECT_TRUE(SetSortID(0));
  EXPECT_EQ(GetSortID(), 0);
  EXPECT_EQ(gSortTables.DefaultTable(), nullptr);
}

}  // namespace
