// Entry keys and index descriptions: the encoding of every key type, the decoding of stored keys with
// their lengths bounded, and the index info records made from descriptions.
#include <cstring>
#include <random>

#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Checks KeyToSKey and SKeyToKey against each other and against exact bytes, and then the index
// info records that IndexDescToIndexInfo and IndexInfoToStore make. Encode turns a key and its
// type into hexadecimal text, so an expected key can be read as its header followed by its data.
// Refusals are checked through CatchError and Error, by the error code thrown. Stored keys are
// also built by hand and at random, because decoding must bound the lengths it finds in the bytes.
// The last test covers the comparison of index paths.
class EntryKeysTest : public SoupLayerTest {
 protected:
  // The key's bytes in hexadecimal: the fixed form's size, else the header and the data.
  static std::string Hex(const SKey& key, long size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (long k = 0; k < size; ++k) {
      text.push_back(digits[key.bytes[k] >> 4]);
      text.push_back(digits[key.bytes[k] & 15]);
    }
    return text;
  }
  // The size that KeyToSKey reports decides how many bytes are shown, so a wrong size fails a
  // comparison just as a wrong byte does.
  static std::string Encode(const RefVar& key, const RefVar& type, bool* truncatable = nullptr) {
    SKey skey;
    short size = 0;
    bool cut = false;
    KeyToSKey(key, type, &skey, &size, &cut);
    if (truncatable != nullptr) *truncatable = cut;
    return Hex(skey, size);
  }
  static Ref Repeated(char c, long count) {
    return MakeString(std::string(static_cast<size_t>(count), c).c_str());
  }
  // Gives 0 when nothing was thrown, which lets a table list accepted and refused keys in one
  // column.
  static long Error(CaughtError caught) { return caught.thrown ? caught.error : 0; }
  static Ref Types(std::initializer_list<const char*> names) {
    RefVar types(MakeArrayOfClassArray(0));
    for (const char* name : names) {
      RefVar symbol(Intern(name));
      AddArraySlot(types, symbol);
    }
    return types.Get();
  }
};

TEST_F(EntryKeysTest, EveryKeyTypeEncodes) {
  UniChar withZero[] = {'a', 'b', 0, 'c', 0};
  // 0xF700 is the ink character here. KeyToSKey with type `string` keeps it as F700, while
  // RichStringToSKey, in the next test, writes F702 for the same text.
  UniChar withInk[] = {'a', 'b', 0xF700, 'c', 0};
  struct Case {
    const char* what;
    Ref key;
    const char* type;
    // A string's header is its data length in bytes, two for each character: "ab" gives 0004,
    // 0061, 0062. A symbol takes one byte for each character and keeps its case, so Foo gives 0003
    // and 46 6F 6F.
    std::string bytes;
    bool truncatable;
  } cases[] = {
      {"int", MAKEINT(5), "int", "00000005", false},
      {"negative int", MAKEINT(-2), "int", "FFFFFFFE", false},
      {"int as real", MAKEINT(3), "real", "4008000000000000", false},
      {"real", MakeReal(0.5), "real", "3FE0000000000000", false},
      {"char", MAKECHAR(0x263A), "char", "263A", false},
      {"string", MakeString("ab"), "string", "000400610062", true},
      {"string cut at a 0", MakeString(withZero), "string", "000400610062", true},
      {"ink in a plain string", MakeString(withInk), "string", "000800610062F7000063", true},
      {"symbol", Intern("Foo"), "symbol", "0003466F6F", true},
  };
  for (const Case& c : cases) {
    RefVar key(c.key);
    RefVar type(Intern(c.type));
    // Starts as the opposite of what is expected, so a match can only come from the value Encode
    // stored.
    bool truncatable = !c.truncatable;
    EXPECT_EQ(Encode(key, type, &truncatable), c.bytes) << c.what;
    EXPECT_EQ(truncatable, c.truncatable) << c.what;
  }
}

TEST_F(EntryKeysTest, LongStringsAndSymbolsAreCut) {
  RefVar string(Repeated('x', 50));
  RefVar stringType(RSSYMstring);
  std::string encoded = Encode(string, stringType);
  // A key holds 80 bytes, two of them the header, which leaves 78 (004E) for data. The 50
  // characters need 100 bytes and are cut to 39; the symbol's 100 one-byte characters are cut to
  // 78. The factor 2 is for two hexadecimal digits a byte.
  EXPECT_EQ(encoded.size(), 2u * 80);
  EXPECT_EQ(encoded.substr(0, 4), "004E");
  RefVar symbol(Intern(std::string(100, 's').c_str()));
  RefVar symbolType(RSSYMsymbol);
  encoded = Encode(symbol, symbolType);
  EXPECT_EQ(encoded.size(), 2u * 80);
  EXPECT_EQ(encoded.substr(0, 4), "004E");

  UniChar withInk[] = {'a', 'b', 0xF700, 'c', 0};
  RefVar rich(MakeString(withInk));
  SKey key;
  RichStringToSKey(rich, &key);
  EXPECT_EQ(Hex(key, 10), "000800610062F7020063");
}

TEST_F(EntryKeysTest, MultiSlotKeysMarkMissingSlotsAndCutTheLast) {
  RefVar types(Types({"string", "int"}));
  RefVar missing(ArrayOf({NILREF, MAKEINT(5)}));
  // The first byte flags missing slots and the second is the total length of the data. Slot 0 is
  // nil, so its bit gives 01, it takes no data, and the total is the integer's 4 bytes.
  EXPECT_EQ(Encode(missing, types), "010400000005");
  RefVar both(ArrayOf({MakeString("ab"), MAKEINT(7)}));
  // The total 0A is 10: the string's own 2-byte header, its 4 bytes of text and the integer's 4
  // bytes.
  EXPECT_EQ(Encode(both, types), "000A00040061006200000007");

  // 39 characters are 78 bytes and would fit a single key, but here the sub-key's own header takes
  // 2 of the 78. The string is cut to 76 bytes, 38 characters, and nothing is left for the
  // integer.
  RefVar longString(Repeated('y', 39));
  RefVar full(ArrayOf({longString.Get(), MAKEINT(7)}));
  SKey key;
  KeyToSKey(full, types, &key, nullptr, nullptr);
  // The integer that found no room is not flagged as missing; the flags are for nil slots.
  EXPECT_EQ(key.Flags(), 0);
  EXPECT_EQ(key.Length(), 78);
  EXPECT_EQ(key.bytes[2], 0);
  EXPECT_EQ(key.bytes[3], 76);
  // The sub-key's text starts at byte 4, after both headers, so its last character is in bytes 78
  // and 79, the end of the key.
  EXPECT_EQ(key.bytes[4 + 74], 0);
  EXPECT_EQ(key.bytes[4 + 75], 'y');

  RefVar symbols(Types({"symbol", "int"}));
  RefVar odd(ArrayOf({Intern("abc"), MAKEINT(1)}));
  // A symbol of odd length is followed by a 0 byte, so that the next sub-key starts at an even
  // offset. The total counts it: 2 + 3 + 1 + 4 = 10.
  EXPECT_EQ(Encode(odd, symbols),
            "000A0003616263"
            "0000000001");
}

TEST_F(EntryKeysTest, KeysOfTheWrongKindAreRefused) {
  RefVar intType(RSSYMint);
  RefVar string(MakeString("12"));
  EXPECT_EQ(Error(CatchError([&] { Encode(string, intType); })), kSoupErrKeyClass);
  RefVar realType(RSSYMreal);
  EXPECT_EQ(Error(CatchError([&] { Encode(string, realType); })), kSoupErrKeyClass);
  RefVar charType(RSSYMchar);
  RefVar number(MAKEINT(3));
  EXPECT_EQ(Error(CatchError([&] { Encode(number, charType); })), kSoupErrKeyClass);
  // No index keys on `date`, yet the error is the one for the key's class, because an integer is
  // no instance of `date` and the class test comes first.
  RefVar date(Intern("date"));
  EXPECT_EQ(Error(CatchError([&] { Encode(number, date); })), kSoupErrKeyClass);
  // A key that is an instance of a type no index keys on.
  RefVar frameType(RSSYMframe);
  // This key passes the class test, so it gets as far as the choice of an encoding and fails there
  // with the other error.
  RefVar frame(AllocateFrame());
  EXPECT_EQ(Error(CatchError([&] { Encode(frame, frameType); })), kSoupErrUnknownKeyType);
}

// An integer key skips the class test only where the index's type is `int`: a key of another class
// for an `int` index, and an integer for a string, character or symbol index, are refused as before.
TEST_F(EntryKeysTest, OnlyAnIntegerForAnIntegerIndexSkipsTheClassTest) {
  struct Case {
    Ref key;
    const char* type;
    // The expected error, 0 for a key that is accepted. An integer is taken for a `real` index and
    // converted, but the real 5.0 is refused for an `int` index, so the conversion goes one way.
    long error;
  };
  RefVar string(MakeString("5"));
  RefVar real(MakeReal(5.0));
  const Case cases[] = {
      {MAKEINT(5), "int", 0},
      {MAKEINT(-5), "int", 0},
      {MAKEINT(5), "real", 0},
      {MAKEINT(5), "string", kSoupErrKeyClass},
      {MAKEINT(5), "char", kSoupErrKeyClass},
      {MAKEINT(5), "symbol", kSoupErrKeyClass},
      {real.Get(), "int", kSoupErrKeyClass},
      {string.Get(), "int", kSoupErrKeyClass},
      {MAKECHAR('5'), "int", kSoupErrKeyClass},
      {Intern("five"), "int", kSoupErrKeyClass},
  };
  for (const Case& c : cases) {
    RefVar key(c.key);
    RefVar type(Intern(c.type));
    EXPECT_EQ(Error(CatchError([&] { Encode(key, type); })), c.error) << c.type;
  }
  RefVar five(MAKEINT(5));
  RefVar intType(RSSYMint);
  EXPECT_EQ(Encode(five, intType), "00000005");
}

TEST_F(EntryKeysTest, StoredKeysDecodeToTheirValues) {
  struct Case {
    Ref key;
    const char* type;
  } cases[] = {{MAKEINT(-7), "int"},
               {MakeReal(2.5), "real"},
               {MAKECHAR('q'), "char"},
               {MakeString("Names"), "string"},
               {Intern("aSymbol"), "symbol"}};
  for (const Case& c : cases) {
    RefVar key(c.key);
    RefVar type(Intern(c.type));
    SKey skey;
    short size = 0;
    KeyToSKey(key, type, &skey, &size, nullptr);
    short length = 0;
    RefVar back(SKeyToKey(skey, type, &length));
    // The length found while decoding must equal the size reported by the encoding, header
    // included where the type has one.
    EXPECT_EQ(length, size) << c.type;
    EXPECT_TRUE(EQRef(ClassOf(back), ClassOf(key))) << c.type;
    // Decoding makes a new string or real, so these are compared by content; integers, characters
    // and symbols can be compared as references.
    if (IsString(key)) {
      EXPECT_EQ(Text(back.Get()), Text(key.Get()));
    } else if (IsReal(key)) {
      EXPECT_EQ(CDouble(back), CDouble(key));
    } else {
      EXPECT_TRUE(EQRef(back.Get(), key.Get())) << c.type;
    }
  }
  RefVar types(Types({"string", "int", "symbol"}));
  RefVar multi(ArrayOf({NILREF, MAKEINT(12), Intern("z")}));
  SKey skey;
  KeyToSKey(multi, types, &skey, nullptr, nullptr);
  RefVar back(SKeyToKey(skey, types, nullptr));
  ASSERT_EQ(Length(back), 3);
  EXPECT_EQ(GetArraySlotRef(back.Get(), 0), NILREF);
  EXPECT_EQ(GetArraySlotRef(back.Get(), 1), MAKEINT(12));
  EXPECT_TRUE(IsSymbolNamed(GetArraySlotRef(back.Get(), 2), "z"));
  // A key with nothing stored in it decodes to one nil for each type and is not refused.
  SKey empty;
  RefVar nils(SKeyToKey(empty, types, nullptr));
  EXPECT_EQ(Length(nils), 3);
  EXPECT_EQ(GetArraySlotRef(nils.Get(), 2), NILREF);
}

TEST_F(EntryKeysTest, MalformedStoredKeysAreRefused) {
  RefVar stringType(RSSYMstring);
  RefVar types(Types({"string", "int"}));
  struct Case {
    const char* what;
    // Each row breaks one bound. 79 and 80 exceed the 78 data bytes of a key. A string length of
    // 70 does not fit a total of 6. In the last row flag 1 drops the string, and the integer then
    // needs 4 bytes where the total leaves 2.
    std::vector<uint8_t> bytes;
    bool multi;
  } cases[] = {
      {"a string longer than a key", {0, 79}, false},
      {"a total longer than a key", {0, 80, 0, 2, 0, 'a'}, true},
      {"a sub-key past the total", {0, 6, 0, 70, 0, 'a', 0, 'b'}, true},
      {"a fixed sub-key past the total", {1, 2, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SKey key;
    std::memcpy(key.bytes, c.bytes.data(), c.bytes.size());
    CaughtError caught = CatchError([&] { SKeyToKey(key, c.multi ? types : stringType, nullptr); });
    EXPECT_EQ(caught.error, kSoupErrBadIndexDesc) << c.what;
    EXPECT_EQ(caught.name, "evt.ex.fr.store") << c.what;
  }
  SKey key;
  RefVar date(Intern("date"));
  EXPECT_EQ(Error(CatchError([&] { SKeyToKey(key, date, nullptr); })), kSoupErrUnknownKeyType);
}

// Keys of random bytes, as a damaged store could hold them: each decodes into one value per type or is
// refused with -48012, and none is read past its 80 bytes (the sanitizer build watches).
TEST_F(EntryKeysTest, RandomStoredKeysDecodeOrAreRefused) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a round that
  // fails can be run again with the same bytes.
  std::mt19937 random(20261214);
  RefVar types(Types({"string", "int", "symbol", "char", "real", "string"}));
  long decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    SKey key;
    for (uint8_t& byte : key.bytes)
      byte = static_cast<uint8_t>(random());
    // Clears the bits of the first byte that lie outside the missing-slot mask, so that the random
    // bytes get past the header more often.
    key.bytes[0] &= SKey::kMissingSubKeyMask;
    if (round % 2 == 0) key.bytes[1] %= 40;  // short totals reach the sub-keys' own lengths more often
    RefVar back;
    CaughtError caught = CatchError([&] { back = SKeyToKey(key, types, nullptr); });
    if (caught.thrown) {
      ASSERT_EQ(caught.error, kSoupErrBadIndexDesc) << "round " << round;
      continue;
    }
    ++decoded;
    ASSERT_EQ(Length(back), 6);
  }
  // Without this the test would also pass if every key were refused.
  EXPECT_GT(decoded, 0);
}

TEST_F(EntryKeysTest, IndexInfosOfTheDescriptions) {
  RefVar single(IndexSpec("name", "string"));
  SetSlot(single, "order", Intern("descending"));
  IndexInfo info;
  IndexDescToIndexInfo(single, &info);
  uint8_t bytes[kIndexInfoSize];
  IndexInfoToStore(info, bytes);
  // An SKey serves here just as a buffer for Hex, so that the 28 bytes of the record can be
  // compared as text.
  SKey view;
  std::memcpy(view.bytes, bytes, kIndexInfoSize);
  EXPECT_EQ(Hex(view, kIndexInfoSize),
            "00000000"
            "00000000"
            "00000000"
            "00000001"
            "00000002"
            "FFFFFFFF"
            "FF010000");

  RefVar multi(AllocateFrame());
  SetSlot(multi, "structure", Intern("multiSlot"));
  // The arrays under `path`, `type` and `order` run in parallel: slot 0 is an ascending string at
  // `name`, slot 1 a descending integer at `age`.
  RefVar paths(ArrayOf({Intern("name"), Intern("age")}));
  SetSlot(multi, "path", paths);
  RefVar types(Types({"string", "int"}));
  SetSlot(multi, "type", types);
  RefVar order(ArrayOf({Intern("ascending"), Intern("descending")}));
  SetSlot(multi, "order", order);
  IndexInfo multiInfo;
  IndexDescToIndexInfo(multi, &multiInfo);
  IndexInfoToStore(multiInfo, bytes);
  std::memcpy(view.bytes, bytes, kIndexInfoSize);
  EXPECT_EQ(Hex(view, kIndexInfoSize),
            "00000000"
            "00000000"
            "00000006"
            "00000001"
            "00000002"
            "FFFFFF10"
            "FD000000");

  RefVar uniqueIds(Rindexdescprototype);
  IndexInfo unique;
  IndexDescToIndexInfo(uniqueIds, &unique);
  EXPECT_EQ(unique.keyType, kLongKey);
  EXPECT_EQ(unique.duplicates, 0);
  // A tags index is keyed by a long and holds raw data, where the `string` index above is keyed by
  // its values; like the unique id index it allows no duplicates.
  RefVar tags(IndexSpec("tags", "tags"));
  IndexInfo tagInfo;
  IndexDescToIndexInfo(tags, &tagInfo);
  EXPECT_EQ(tagInfo.keyType, kLongKey);
  EXPECT_EQ(tagInfo.dataType, kRawKey);
  EXPECT_EQ(tagInfo.duplicates, 0);
  RefVar date(IndexSpec("when", "date"));
  EXPECT_EQ(Error(CatchError([&] { IndexDescToIndexInfo(date, &info); })), kSoupErrUnknownKeyType);
}

TEST_F(EntryKeysTest, PathsCompareByValueAndShape) {
  RefVar a(ArrayOf({Intern("x"), Intern("y")}));
  RefVar b(ArrayOf({Intern("X"), Intern("y")}));
  RefVar c(ArrayOf({Intern("x")}));
  EXPECT_TRUE(PathsEqual(Intern("name"), Intern("NAME")));
  // Symbols compare without regard to case, inside an array as well as alone.
  EXPECT_TRUE(IndexPathsEqual(a.Get(), b.Get()));
  EXPECT_FALSE(IndexPathsEqual(a.Get(), c.Get()));
  // An array of one path is not the same as the bare path.
  EXPECT_FALSE(IndexPathsEqual(a.Get(), Intern("x")));
  RefVar pathExpression(AllocateArray(RefVar(Intern("pathExpr")), 2));
  SetArraySlotRef(pathExpression.Get(), 0, Intern("x"));
  SetArraySlotRef(pathExpression.Get(), 1, Intern("y"));
  // The elements are the same x and y, but the class differs: a pathExpr is one path through two
  // slots, and a plain array is a list of paths. The clone below is equal, so identity does not
  // matter.
  EXPECT_FALSE(PathsEqual(pathExpression.Get(), a.Get()));
  RefVar sameExpression(Clone(pathExpression));
  EXPECT_TRUE(IndexPathsEqual(pathExpression.Get(), sameExpression.Get()));
}

}  // namespace
