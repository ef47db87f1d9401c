// Soup index keys: the `SKey` operations, one table of comparisons over every key type (strings with
// and without a sort table, total order of reals, the multi-slot rules, descending indexes), and the
// info object with the descriptions an index refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stores/StoreErrors.h"
#include "tests/objects/SortTableFixture.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace {

TEST(SoupIndexKey, SetKeepsAtMost78BytesAndLeavesTheFlags) {
  std::string bytes(100, 'x');
  SKey key;
  key.SetFlags(0x81);
  key.Set(100, bytes.data());
  EXPECT_EQ(key.Length(), 78);
  EXPECT_EQ(key.Flags(), 0x81);
  // The value starts at byte 2, after the length and flag bytes, so 78 value bytes end at index
  // 79, the last of the key's 80.
  EXPECT_EQ(key.bytes[79], 'x');
  // A negative length counts as zero and must not turn into a huge unsigned copy size.
  key.Set(-3, bytes.data());
  EXPECT_EQ(key.Length(), 0);
}

TEST(SoupIndexKey, SetSizeOrsItsHighByteIntoTheFlags) {
  SKey key;
  key.SetFlags(0x01);
  // The low byte 0x05 becomes the length. The high byte 0x82 is ORed with the flags already set,
  // so 0x82 | 0x01 gives 0x83 and the earlier bit survives.
  key.SetSize(short(0x8205));
  EXPECT_EQ(key.Length(), 5);
  EXPECT_EQ(key.Flags(), 0x83);
  // The flags go from 0x83 to 0x93, so sub-key index 4 sets bit 4 (0x10) and leaves the other flag
  // bits alone.
  key.SetMissingKey(4);
  EXPECT_EQ(key.Flags(), 0x93);
}

TEST(SoupIndexKey, EqualsLooksAtFlagsLengthAndValueBytesOnly) {
  SKey a = VariableKey("abc");
  SKey b = VariableKey("abc");
  b.bytes[40] = 7;  // beyond the value
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Equals(VariableKey("abd")));
  // Length and value agree here; the flag byte alone makes the keys unequal.
  EXPECT_FALSE(a.Equals(VariableKey("abc", 0x80)));
  EXPECT_FALSE(a.Equals(VariableKey("ab")));
}

TEST(SoupIndexKey, FixedFormsAreBigEndianAtByteZero) {
  SKey key;
  // Fixed-size values start at byte 0, where variable keys keep their length and flags. A key
  // therefore has to be read in the form it was written in.
  key = -2L;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.bytes), 4), std::string("\xFF\xFF\xFF\xFE", 4));
  EXPECT_EQ(long(key), -2);
  // The cast picks the two-byte assignment; a plain integer literal would not name that overload.
  // The high byte 0xAB comes first.
  key = static_cast<unsigned short>(0xABCD);
  EXPECT_EQ(key.bytes[0], 0xAB);
  EXPECT_EQ(key.bytes[1], 0xCD);
  EXPECT_EQ(static_cast<unsigned short>(key), 0xABCD);
  // In IEEE 754 form 1.0 is 0x3FF0000000000000, so the sign and exponent bytes 3F F0 lead.
  key = 1.0;
  EXPECT_EQ(key.bytes[0], 0x3F);
  EXPECT_EQ(key.bytes[1], 0xF0);
  EXPECT_EQ(double(key), 1.0);
}

// Assignment from a double selects the eight-byte form. Doing it in a function lets the case table
// build such keys inside an initialiser.
SKey DoubleKey(double value) {
  SKey key;
  key = value;
  return key;
}

// The parameter type selects the two-byte form, so callers can pass plain literals such as 0x41.
SKey CharKey(unsigned short value) {
  SKey key;
  key = value;
  return key;
}

class SoupIndexCompare : public IndexTest {};

TEST_F(SoupIndexCompare, EveryTypeAndItsEdgeCases) {
  // Declared outside the loop so that the table outlives the indexes that are handed it.
  std::vector<uint8_t> table = sort_test::LatinTable();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Sub-key types are packed four bits each, first sub-key in the lowest bits, and 0xF marks the
  // end of the list.
  const uint32_t intString = SubKeyTypes({kLongKey, kStringKey});
  const uint32_t asciiInt = SubKeyTypes({kAsciiKey, kLongKey});
  const uint32_t sixLongs = SubKeyTypes({1, 1, 1, 1, 1, 1});
  // Seven big-endian longs, 0 to 6, make 28 bytes: one more long than the six sub-keys a
  // description can hold. The case using it changes the seventh from 6 to 0x63 and still expects
  // equality, because comparing stops after 24 bytes.
  std::string sevenLongs;
  for (int i = 0; i < 7; i++)
    sevenLongs += std::string(3, '\0') + char(i);
  struct Case {
    const char* name;
    IndexInfo info;
    bool sortTable;
    SKey a, b;
    // CompareKeys promises a sign and no particular magnitude, so the loop reduces results to -1,
    // 0 or 1 before comparing.
    long expected;  // its sign
  };
  // In the multi-slot cases, bit n of the order byte makes sub-key n ascending: 0xFE reverses the
  // first, 0xFD the second. A sub-key missing at the tail of one key ignores that bit. Flag 0x80
  // on a key that is a prefix of another moves it from before the longer key to after it: {5}
  // sorts before {5, "a"}, but {5} with 0x80 sorts after {5, "zzz"}. In the case past the key's
  // end, the second sub-key claims 0x32 (50) bytes while one remains, so it counts as absent and
  // the key equals {5}.
  const Case cases[] = {
      {"string less", Description(0, 1), false, StringKey(u"abc"), StringKey(u"abd"), -1},
      {"string without a table ignores case", Description(0, 1), false, StringKey(u"abc"), StringKey(u"ABC"),
       0},
      {"string with a table is strict", Description(0, 1), true, StringKey(u"abc"), StringKey(u"ABC"), -1},
      {"string with a table, first level", Description(0, 1), true, StringKey(u"ABC"), StringKey(u"abd"), -1},
      {"string odd last byte ignored", Description(0, 1), false, VariableKey(Utf16(u"ab") + "x"),
       StringKey(u"ab"), 0},
      {"long signed", Description(1, 1), false, LongKey(-5), LongKey(3), -1},
      {"long extremes", Description(1, 1), false, LongKey(0x7FFFFFFF), LongKey(-1), 1},
      {"char unsigned", Description(2, 1), false, CharKey(0xFFFF), CharKey(0x41), 1},
      {"char equal", Description(2, 1), false, CharKey(0x41), CharKey(0x41), 0},
      {"double less", Description(3, 1), false, DoubleKey(1.5), DoubleKey(2.5), -1},
      {"double zeros", Description(3, 1), false, DoubleKey(-0.0), DoubleKey(0.0), 0},
      {"NaN equals NaN", Description(3, 1), false, DoubleKey(nan), DoubleKey(-nan), 0},
      {"NaN after infinity", Description(3, 1), false, DoubleKey(nan), DoubleKey(infinity), 1},
      {"minus infinity before NaN", Description(3, 1), false, DoubleKey(-infinity), DoubleKey(nan), -1},
      {"ascii folds A to Z", Description(4, 1), false, VariableKey("abc"), VariableKey("ABC"), 0},
      {"ascii folds only A to Z", Description(4, 1), false, VariableKey("["), VariableKey("{"), -1},
      {"ascii unsigned bytes", Description(4, 1), false, VariableKey("\xE9"), VariableKey("z"), 1},
      {"ascii both empty", Description(4, 1), false, VariableKey(""), VariableKey(""), 0},
      {"ascii first empty", Description(4, 1), false, VariableKey(""), VariableKey("a"), -1},
      {"ascii second empty", Description(4, 1), false, VariableKey("a"), VariableKey(""), 1},
      {"ascii prefix", Description(4, 1), false, VariableKey("AB"), VariableKey("abc"), -1},
      {"raw shorter first", Description(5, 1), false, VariableKey("\1\2"), VariableKey("\1\2\3"), -1},
      {"raw both empty", Description(5, 1), false, VariableKey(""), VariableKey(""), 0},
      {"raw bytes decide", Description(5, 1), false, VariableKey("\2"), VariableKey("\1\x09"), 1},
      {"raw unsigned", Description(5, 1), false, VariableKey("\x80"), VariableKey("\x7F"), 1},
      {"multi missing first, ascending", Description(6, 1, intString, 0xFF), false,
       MultiKey({MissingSub(), VariableSub(Utf16(u"x"))}), MultiKey({FixedSub(5), VariableSub(Utf16(u"x"))}),
       -1},
      {"multi missing first, descending sub-key", Description(6, 1, intString, 0xFE), false,
       MultiKey({MissingSub(), VariableSub(Utf16(u"x"))}), MultiKey({FixedSub(5), VariableSub(Utf16(u"x"))}),
       1},
      {"multi missing in both", Description(6, 1, intString, 0xFF), false,
       MultiKey({MissingSub(), VariableSub(Utf16(u"a"))}), MultiKey({MissingSub(), VariableSub(Utf16(u"b"))}),
       -1},
      {"multi trailing missing, rule 1", Description(6, 1, intString, 0xFF), false,
       MultiKey({FixedSub(5), MissingSub()}), MultiKey({FixedSub(5), VariableSub(Utf16(u"x"))}), -1},
      {"multi trailing missing, order bit ignored", Description(6, 1, intString, 0xFD), false,
       MultiKey({FixedSub(5), MissingSub()}), MultiKey({FixedSub(5), VariableSub(Utf16(u"x"))}), -1},
      {"multi trailing missing, bit 7", Description(6, 1, intString, 0xFF), false,
       MultiKey({FixedSub(5), MissingSub()}, 0x80), MultiKey({FixedSub(5), VariableSub(Utf16(u"x"))}), 1},
      {"multi prefix with bit 7 after longer", Description(6, 1, intString, 0xFF), false,
       MultiKey({FixedSub(5)}, 0x80), MultiKey({FixedSub(5), VariableSub(Utf16(u"zzz"))}), 1},
      {"multi prefix without bit 7 before longer", Description(6, 1, intString, 0xFF), false,
       MultiKey({FixedSub(5)}), MultiKey({FixedSub(5), VariableSub(Utf16(u"a"))}), -1},
      {"multi longer against bit 7 prefix, rule 2", Description(6, 1, intString, 0xFF), false,
       MultiKey({FixedSub(5), VariableSub(Utf16(u"a"))}), MultiKey({FixedSub(5)}, 0x80), -1},
      {"multi longer against plain prefix, rule 2", Description(6, 1, intString, 0xFF), false,
       MultiKey({FixedSub(5), VariableSub(Utf16(u"a"))}), MultiKey({FixedSub(5)}), 1},
      {"multi first sub-key decides", Description(6, 1, intString, 0xFF), false,
       MultiKey({FixedSub(4), VariableSub(Utf16(u"z"))}), MultiKey({FixedSub(5), VariableSub(Utf16(u"a"))}),
       -1},
      {"multi second sub-key, descending bit", Description(6, 1, intString, 0xFD), false,
       MultiKey({FixedSub(5), VariableSub(Utf16(u"a"))}), MultiKey({FixedSub(5), VariableSub(Utf16(u"b"))}),
       1},
      {"multi odd sub-key padded", Description(6, 1, asciiInt, 0xFF), false,
       MultiKey({VariableSub("abc"), FixedSub(1)}), MultiKey({VariableSub("ABC"), FixedSub(2)}), -1},
      {"multi both empty", Description(6, 1, intString, 0xFF), false, VariableKey(""), VariableKey(""), 0},
      {"multi sub-key past the key's end", Description(6, 1, intString, 0xFF), false,
       VariableKey(std::string("\0\0\0\5\0\x32x", 7)), MultiKey({FixedSub(5)}), 0},
      {"multi stops after six sub-keys", Description(6, 1, sixLongs, 0xFF), false, VariableKey(sevenLongs),
       VariableKey(sevenLongs.substr(0, 24) + std::string("\0\0\0\x63", 4)), 0},
      {"descending long index", Description(1, 1, 0xFFFFFFFF, 0xFF, 1), false, LongKey(1), LongKey(2), 1},
      {"descending string index", Description(0, 1, 0xFFFFFFFF, 0xFF, 1), true, StringKey(u"a"),
       StringKey(u"b"), 1},
      {"descending multi index", Description(6, 1, intString, 0xFF, 1), false, MultiKey({FixedSub(1)}),
       MultiKey({FixedSub(2)}), 1},
  };
  for (const Case& c : cases) {
    // Each case gets its own index, since key type, sub-key order and direction belong to the
    // index and not to the keys.
    TSoupIndex* index = MakeIndex(c.info, c.sortTable ? sort_test::AsTable(table) : nullptr);
    long result = index->CompareKeys(c.a, c.b);
    long sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expected) << c.name;
    // Swapping the arguments must negate the sign. This catches a rule applied to one side alone,
    // such as the prefix flag being read from the first key but not from the second.
    long reverse = index->CompareKeys(c.b, c.a);
    EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.expected) << c.name << " (reversed)";
  }
}

// The descending setting reverses keys but leaves a key's data items in ascending comparison, so
// for the same pair 1 and 2 the two functions answer opposite signs.
TEST_F(SoupIndexCompare, DataIsNeverComparedDescending) {
  TSoupIndex* index = MakeIndex(Description(1, 1, 0xFFFFFFFF, 0xFF, 1));
  EXPECT_GT(index->CompareKeys(LongKey(1), LongKey(2)), 0);
  EXPECT_LT(index->CompareData(LongKey(1), LongKey(2)), 0);
}

TEST_F(SoupIndexCompare, KeysWithALengthByteSetByHandStayInsideTheKey) {
  TSoupIndex* index = MakeIndex(Description(5, 1));
  // 78 bytes fill the value completely, so a length above that would run off the key.
  SKey a = VariableKey(std::string(78, 'a'));
  SKey b = a;
  // The raw bytes are the same in both keys. The lengths 255 and 78 still compare equal, which
  // requires the comparison to cap the length at 78; otherwise the first key would rank as the
  // longer one.
  a.SetSize(255);  // a length byte past the key's 80 bytes
  EXPECT_EQ(index->CompareKeys(a, b), 0);
}

class SoupIndexInfo : public IndexTest {};

TEST_F(SoupIndexInfo, ANewIndexHasA28ByteInfoObjectWithRootZero) {
  IndexInfo info = Description(0, 1, 0xFFFFFFFF, 0xFF, 1);
  // Nonzero root and reserved values show that Create replaces them instead of storing what the
  // caller passed.
  info.rootNodeId = 77;
  info.reserved[0] = 9;
  unsigned long id = TSoupIndex::Create(fWrapper.get(), &info);
  EXPECT_EQ(info.rootNodeId, 0u);
  EXPECT_EQ(info.nodeSize, 512u);
  // Six four-byte words and four single bytes make 28. The words are root, node size, key type,
  // data type, duplicates and sub-key types; the bytes are sub-key order, descending and two
  // reserved. The explicit count of 4 keeps the trailing zero bytes, which a plain C string would
  // lose.
  EXPECT_EQ(fStore->Contents(id), Words({0, 512, 0, 1, 2, 0xFFFFFFFF}) + std::string("\xFF\x01\0\0", 4));
}

TEST_F(SoupIndexInfo, AShortInfoObjectStaysShortAndReadsOverTheDescription) {
  // The values are chosen to differ from those written below, so a field that was kept can be told
  // from one that was read.
  TSoupIndex* index = MakeIndex(Description(1, 1, 0x12345678, 0x0F, 1));
  EXPECT_EQ(index->Info().descending, 1);
  // An older, 24-byte info object: root, node size, types, duplicates, sub-key types.
  unsigned long id = index->InfoId();
  // Writing straight to the store leaves the index's copy stale until ReadInfo runs.
  fStore->SetContents(id, Words({40, 512, 4, 1, 0, 0x9ABCDEF0}));
  EXPECT_EQ(index->ReadInfo(), 0);
  EXPECT_EQ(index->Info().rootNodeId, 40u);
  EXPECT_EQ(index->Info().keyType, 4);
  EXPECT_EQ(index->Info().subKeyTypes, 0x9ABCDEF0u);
  EXPECT_EQ(index->Info().subKeyOrder, 0x0F);  // kept: the object lacks it
  EXPECT_EQ(index->Info().descending, 0);      // cleared for a short object
  IndexInfo info = index->Info();
  info.rootNodeId = 41;
  // WriteInfo keeps the object's existing size: a 24-byte object gets the new root in its first
  // word and does not grow to 28 bytes.
  TSoupIndex::WriteInfo(fWrapper.get(), id, info);
  EXPECT_EQ(fStore->Contents(id).size(), 24u);
  EXPECT_EQ(fStore->Contents(id).substr(0, 4), Words({41}));
  // A 28-byte object keeps its descending byte.
  fStore->SetContents(id, Words({0, 512, 1, 1, 0, 0}) + std::string("\xFF\x01\0\0", 4));
  EXPECT_EQ(index->ReadInfo(), 0);
  EXPECT_EQ(index->Info().descending, 1);
}

TEST_F(SoupIndexInfo, DescriptionsTheTablesCannotServeAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Sub-key order 0xFF, not descending, reserved bytes zero. The tail is valid, so a refusal comes
  // from the words before it.
  const std::string tail("\xFF\0\0\0", 4);
  // Sub-key types are read from the lowest four bits up. 0xFFFFFF17 starts with type 7, which does
  // not exist; 0xFFFFFF61 has a multi-slot type as its second sub-key, which cannot nest;
  // 0xFFFFF1F1 lists a type after the end mark; 0xF1111111 lists seven types where six are
  // allowed. The four-byte object holds a root id and nothing else, so it supplies no node size.
  const Case cases[] = {
      {"node size 256", Words({0, 256, 1, 1, 0, 0xFFFFFFFF}) + tail},
      {"node size 0 from a tiny object", Words({0})},
      {"key type 7", Words({0, 512, 7, 1, 0, 0xFFFFFFFF}) + tail},
      {"key type -1", Words({0, 512, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF}) + tail},
      {"data type 9", Words({0, 512, 1, 9, 0, 0xFFFFFFFF}) + tail},
      {"sub-key type 7", Words({0, 512, 6, 1, 0, 0xFFFFFF17}) + tail},
      {"sub-key type 6", Words({0, 512, 6, 1, 0, 0xFFFFFF61}) + tail},
      {"sub-key after the end", Words({0, 512, 6, 1, 0, 0xFFFFF1F1}) + tail},
      {"seven sub-keys", Words({0, 512, 6, 1, 0, 0xF1111111}) + tail},
  };
  for (const Case& c : cases) {
    unsigned long id = 0;
    ASSERT_EQ(fStore->NewObject(const_cast<char*>(c.bytes.data()), long(c.bytes.size()), &id), 0);
    // A fresh index per case keeps a description from an earlier case out of the fields a short
    // object does not supply.
    TSoupIndex index;
    EXPECT_EQ(StoreErrorThrownBy([&] { index.Init(fWrapper.get(), id, nullptr); }), kStoreErrBadIndex)
        << c.name;
  }
  // Sub-key types that do serve: six, and a single one.
  for (uint32_t types : {0xFF555555u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    std::string bytes = Words({0, 512, 6, 1, 0, types}) + tail;
    unsigned long id = 0;
    ASSERT_EQ(fStore->NewObject(bytes.data(), long(bytes.size()), &id), 0);
    TSoupIndex index;
    EXPECT_EQ(StoreErrorThrownBy([&] { index.Init(fWrapper.get(), id, nullptr); }), 0) << std::hex << types;
  }
}

TEST_F(SoupIndexInfo, ReadInfoAnswersStoreErrorsAndChangesNothing) {
  TSoupIndex* index = MakeIndex(Description(1, 1));
  IndexInfo before = index->Info();
  // Node size 128 is refused. Root 5 in the same object shows whether ReadInfo copied fields
  // before it checked them.
  fStore->SetContents(index->InfoId(), Words({5, 128, 1, 1}));
  EXPECT_EQ(index->ReadInfo(), kStoreErrBadIndex);
  EXPECT_EQ(index->Info().rootNodeId, before.rootNodeId);
  // With the object gone the read itself fails. ReadInfo returns that error instead of throwing
  // it, and the test does not fix which code it is.
  EXPECT_EQ(fStore->DeleteObject(index->InfoId()), 0);
  EXPECT_NE(index->ReadInfo(), 0);
}

}  // namespace
