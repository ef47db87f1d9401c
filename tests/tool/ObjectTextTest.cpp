// The text of simple objects, the string formats, and the stringers with their script functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "tests/objects/RichStringTestSupport.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/ObjectText.h"

namespace {

// These tests check the text that StringObject, SPrintObject and the stringers make of objects,
// and how the last units of a string tell its format. A test builds its elements on the heap, puts
// them in an array and reads the joined string back as plain characters through TextOf, or as
// units where ink is involved. Array takes raw Refs, so heap objects are not passed to it: their
// places are filled with NILREF and Put stores the objects afterwards. Two tests steer gHeap
// itself, one to choose where a result lands and one to collect during the calls.
class ObjectTextTest : public ToolTest {
 protected:
  // Units of 128 and above become '?', so an unexpected character shows up as a difference in the
  // comparison. A 0 unit is kept as a '\0' character.
  static std::string Narrow(const UniChar* units, long count) {
    std::string text;
    for (long k = 0; k < count; ++k)
      text.push_back(units[k] < 128 ? static_cast<char>(units[k]) : '?');
    return text;
  }
  // The text of a plain string object (up to its 0 unit).
  static std::string TextOf(const RefVar& string) {
    EXPECT_TRUE(IsString(string));
    const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(string));
    // The scan also stops at the byte length, so a string without a 0 unit is not read past its
    // end.
    long count = 0;
    while (count < Length(string) / 2 && units[count] != 0)
      ++count;
    return Narrow(units, count);
  }
  // The Refs in the list are not held while MakeArray and AddArraySlot allocate; only the one
  // being added is, through held. Pass immediates such as NILREF or MAKEINT here, and add heap
  // objects with Put.
  static Ref Array(std::initializer_list<Ref> elements) {
    RefVar array(MakeArray(0));
    for (Ref element : elements) {
      RefVar held(element);
      AddArraySlot(array, held);
    }
    return array;
  }
  static void Put(const RefVar& array, long index, const RefVar& value) {
    SetArraySlotRef(array, index, value);
  }
};

TEST_F(ObjectTextTest, SimpleObjectsHaveTheirTextAndOthersNone) {
  RefVar real(MakeReal(2.0));
  RefVar fraction(MakeReal(0.1));
  RefVar string(MakeString("abc"));
  RefVar symbol(Intern("Foo"));
  RefVar frame(AllocateFrame());
  struct Case {
    Ref object;
    bool hasText;
    const char* text;
  } cases[] = {
      {string, true, "abc"},       {NILREF, true, ""}, {MAKECHAR('x'), true, "x"},
      {MAKEINT(-42), true, "-42"}, {real, true, "2"},  {fraction, true, "0.1"},
      {symbol, true, "Foo"},       {frame, false, ""}, {TRUEREF, false, ""},
  };
  for (const Case& c : cases) {
    RefVar object(c.object);
    UniChar buffer[128];
    long length = -1;
    // A limit of -1 asks for the whole text. Objects without text give false and a length of 0,
    // while nil gives true with an empty text.
    EXPECT_EQ(StringObject(object, buffer, &length, -1), c.hasText) << c.text;
    EXPECT_EQ(Narrow(buffer, length), c.text);
    if (length > 0) {
      EXPECT_EQ(buffer[length], 0);
    }
    RefVar printed(SPrintObject(object));
    EXPECT_EQ(TextOf(printed), c.text);
    // The printed string holds two bytes a character and a closing 0 unit: "abc" takes 2 * (3 + 1)
    // = 8 bytes, and an object without text still gives a 2-byte string.
    EXPECT_EQ(Length(printed), 2 * (static_cast<long>(std::string(c.text).size()) + 1));
  }
}

TEST_F(ObjectTextTest, TheLengthIsCutToTheLimitAndLongNamesToSixtyThree) {
  RefVar string(MakeString("abcdef"));
  UniChar buffer[16] = {};
  long length = 0;
  EXPECT_TRUE(StringObject(string, buffer, &length, 3));
  EXPECT_EQ(length, 3);
  // The buffer began as zeros, so a 0 in the fourth place shows that 'd' was not written beyond
  // the limit of 3.
  EXPECT_EQ(Narrow(buffer, 4), std::string("abc") + '\0');
  // With no buffer the call only measures.
  EXPECT_TRUE(StringObject(string, nullptr, &length, 0));
  EXPECT_EQ(length, 0);
  std::string name(80, 'n');
  RefVar symbol(Intern(name.c_str()));
  EXPECT_TRUE(StringObject(symbol, nullptr, &length, -1));
  EXPECT_EQ(length, kObjectTextScratchLength);
}

TEST_F(ObjectTextTest, StringFormats) {
  RefVar plain(MakeString("ab"));
  EXPECT_EQ(GetStringFormat(plain), 0u);
  EXPECT_FALSE(IsRichString(plain));
  RefVar symbol(Intern("rich"));
  EXPECT_FALSE(IsRichString(symbol));
  EXPECT_FALSE(IsRichString(MAKEINT(1)));
  // A rich layout: text, 0, padding, ink, then the length word (1 << 4 | 1) as two units.
  RefVar stringClass(RSSYMstring);
  // Units 1 to 5 stay unset, since the format is read from the end of the object alone.
  RefVar rich(AllocateBinary(stringClass, 16));
  UniChar* units = reinterpret_cast<UniChar*>(BinaryData(rich));
  units[0] = 0xF700;
  units[6] = 0;
  units[7] = 0x11;
  EXPECT_EQ(GetStringFormat(rich), 1u);
  EXPECT_TRUE(IsRichString(rich));
  // The same buffer is judged by the length passed: over 8 bytes it ends in 0, 3 and has format 3;
  // over 4 bytes it ends in 'a', 0 and is plain; 1 byte is too short to hold a format.
  const UniChar buffer[] = {'a', 0, 0, 3};
  EXPECT_EQ(GetCStringFormat(buffer, 8), 3u);
  EXPECT_TRUE(IsRichCString(buffer, 8));
  EXPECT_FALSE(IsRichCString(buffer, 4));
  EXPECT_EQ(GetCStringFormat(buffer, 1), 0u);
}

TEST_F(ObjectTextTest, StringerJoinsTheTextsOfTheElements) {
  RefVar zero(MakeReal(0.0));
  RefVar half(MakeReal(2.5));
  RefVar reals(Array({NILREF, NILREF}));
  Put(reals, 0, zero);
  Put(reals, 1, half);
  RefVar joined(Stringer(reals));
  EXPECT_EQ(TextOf(joined), "0.02.5");
  // "0.0" and "2.5" are six characters, and the closing 0 makes seven units, or 14 bytes.
  EXPECT_EQ(Length(joined), 2 * 7);

  RefVar text(MakeString("ab"));
  RefVar name(Intern("sym"));
  RefVar frame(AllocateFrame());
  RefVar mixed(Array({NILREF, MAKECHAR('x'), MAKEINT(12), NILREF, NILREF, NILREF, TRUEREF}));
  Put(mixed, 0, text);
  Put(mixed, 3, name);
  Put(mixed, 5, frame);
  // The nil at index 4, the frame and TRUEREF add nothing, and they do not stop the join.
  EXPECT_EQ(TextOf(Stringer(mixed)), "abx12sym");
  RefVar empty(MakeArray(0));
  EXPECT_EQ(TextOf(Stringer(empty)), "");
  RefVar fromScript(FFramesStringer(gNoRef, mixed));
  EXPECT_EQ(TextOf(fromScript), "abx12sym");
}

// A joined string that lands on a dead binary's bytes has its final 0 unit and padding cleared.
TEST_F(ObjectTextTest, StringerClearsWhatTheTextsDoNotWrite) {
  RefVar parts(Array({NILREF, MAKECHAR('c'), MAKECHAR('d')}));
  RefVar text(MakeString("ab"));
  Put(parts, 0, text);
  RefVar dirty(AllocateBinary(NILREF, 40));
  std::memset(BinaryData(dirty), 0xAB, 40);
  ObjHeader* place = ObjectPtr(dirty.Get());
  // The killed block keeps its 0xAB bytes. With the rover set to it, the next fitting allocation
  // starts there, so bytes that Stringer forgets to clear would show.
  gHeap->KillBlock(place);
  dirty = NILREF;
  gHeap->fRover = reinterpret_cast<uintptr_t>(place);
  RefVar joined(Stringer(parts));
  // If the result landed elsewhere, the zeros checked below would prove nothing.
  ASSERT_EQ(ObjectPtr(joined.Get()), place);
  // Four characters and the 0 unit make 10 bytes: the 0 unit is bytes 8 and 9, the padding bytes
  // 10 to 15.
  EXPECT_EQ(Length(joined), 10);
  EXPECT_EQ(TextOf(joined), "abcd");
  // The 0 unit, then the padding up to the 8-byte end of the block.
  const auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(joined));
  for (long k = 8; k < 16; ++k)
    EXPECT_EQ(bytes[k], 0) << k;
}

// Every string joins with the text its view reads, whatever its last unit says: plain strings, odd
// and too short lengths, the formats with no layout of their own, a rich mark on too few bytes, and a
// rich string.
TEST_F(ObjectTextTest, StringerJoinsEachStringsTextAsItsViewReadsIt) {
  using namespace string_test;
  struct Case {
    const char* name;
    std::vector<UniChar> units;
    long byteLength;
  } cases[] = {
      {"plain", {'a', 'b', 0}, 6},
      {"odd length", {'a', 'b', 0}, 5},
      {"one byte", {'a'}, 1},
      {"no bytes", {}, 0},
      {"format 2", {'a', 'b', 2}, 6},
      {"format 3", {'a', 3}, 4},
      {"rich mark on six bytes", {'a', 'b', 1}, 6},
      {"rich", {}, 0},
  };
  RefVar stringClass(Intern("string"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefVar element;
    if (std::strcmp(c.name, "rich") == 0) {
      element = MakeRich(U(u"c\uF700d"), {Bytes{1, 2, 3}});
    } else {
      element = AllocateBinary(stringClass, c.byteLength);
      if (c.byteLength > 0)
        std::memcpy(BinaryData(element), c.units.data(), static_cast<size_t>(c.byteLength));
    }
    // The view supplies the expected text, so the test demands agreement between Stringer and
    // TRichString rather than fixed results for the malformed strings.
    TRichString view(element);
    bool rich = view.Format() == kRichStringFormat;
    std::vector<UniChar> expected(view.Data(), view.Data() + view.TextCount());
    // The "z" that follows shows where the element's text ended: a unit too many or too few would
    // shift it.
    expected.push_back('z');
    RefVar tail(MakeString("z"));
    RefVar parts(Array({NILREF, NILREF}));
    Put(parts, 0, element);
    Put(parts, 1, tail);
    RefVar joined(Stringer(parts));
    EXPECT_EQ(IsRichString(joined), rich);
    TRichString result(joined);
    std::vector<UniChar> text(result.Data(), result.Data() + result.TextCount());
    EXPECT_EQ(text, expected);
    if (!rich) {
      // A plain result is exactly its text and one 0 unit, with no trace of the element's odd
      // length: "abz" takes 2 * 3 + 2 = 8 bytes.
      EXPECT_EQ(Length(joined), static_cast<long>(2 * expected.size() + 2));
    }
  }
}

TEST_F(ObjectTextTest, StringerOfARichStringAmongPlainOnesIsRich) {
  using namespace string_test;
  RefVar plain(MakePlain(u"ab"));
  RefVar rich(MakeRich(U(u"c\uF700"), {Bytes{1, 2, 3}}));
  RefVar otherRich(MakeRich(U(u"\uF700"), {Bytes{9, 8, 7, 6, 5}}));
  RefVar parts(Array({NILREF, NILREF, MAKEINT(7), NILREF}));
  Put(parts, 0, plain);
  Put(parts, 1, rich);
  Put(parts, 3, otherRich);
  RefVar joined(Stringer(parts));
  EXPECT_TRUE(IsRichString(joined));
  // The texts, then the ink items of the elements in order after the padded text area.
  EXPECT_EQ(ObjectBytes(joined), RichLayout(U(u"abc\uF7007\uF700"), {Bytes{1, 2, 3}, Bytes{9, 8, 7, 6, 5}}));
  EXPECT_EQ(ParseObject(joined).text, U(u"abc\uF7007\uF700"));
}

TEST_F(ObjectTextTest, SPrintObjectFromScriptsKeepsAThousandCharacters) {
  std::string text(1500, 'k');
  RefVar string(MakeString(text.c_str()));
  RefVar printed(FSPrintObject(gNoRef, string));
  // The 1500 characters exceed kSPrintObjectLimit, so only the leading part comes back.
  EXPECT_EQ(TextOf(printed), text.substr(0, kSPrintObjectLimit));
  RefVar number(FSPrintObject(gNoRef, MAKEINT(7)));
  EXPECT_EQ(TextOf(number), "7");
  RefVar frame(AllocateFrame());
  EXPECT_EQ(TextOf(FSPrintObject(gNoRef, frame)), "");
}

TEST_F(ObjectTextTest, ARichStringFromScriptsIsCopiedAsAString) {
  RefVar richClass(Intern("string.rich"));
  RefVar rich(AllocateBinary(richClass, 16));
  UniChar* units = reinterpret_cast<UniChar*>(BinaryData(rich));
  units[0] = 0xF700;
  units[7] = 0x11;
  RefVar copy(FSPrintObject(gNoRef, rich));
  EXPECT_NE(copy.Get(), rich.Get());
  // The copy has the plain string class in place of string.rich, but keeps all 16 bytes, including
  // the last unit that marks it as rich.
  EXPECT_TRUE(EQRef(ObjectPtr(copy)->objClass, RSSYMstring));
  EXPECT_EQ(Length(copy), 16);
  EXPECT_EQ(reinterpret_cast<UniChar*>(BinaryData(copy))[7], 0x11);
}

TEST_F(ObjectTextTest, EvalStringerReplacesSymbolsByTheirValues) {
  RefVar frame(MakeFrame({{"who", NILREF}, {"count", MAKEINT(3)}}));
  RefVar who(MakeString("world"));
  SetSlot(frame, "who", who);
  RefVar hello(MakeString("hello "));
  RefVar whoName(Intern("who"));
  RefVar countName(Intern("count"));
  RefVar parts(Array({NILREF, NILREF, MAKECHAR(' '), NILREF}));
  Put(parts, 0, hello);
  Put(parts, 1, whoName);
  Put(parts, 3, countName);
  // The symbols who and count are looked up as slots of frame, giving "world" and 3; the string
  // and the character go in as they are.
  RefVar joined(FEvalStringer(gNoRef, frame, parts));
  EXPECT_EQ(TextOf(joined), "hello world 3");
  // The array itself is left as it was.
  EXPECT_TRUE(EQRef(GetArraySlotRef(parts, 1), whoName));
}

TEST_F(ObjectTextTest, TheStringersSurviveACollectionAtEveryAllocation) {
  RefVar text(MakeString("ab"));
  RefVar real(MakeReal(1.5));
  RefVar parts(Array({NILREF, NILREF, MAKEINT(4)}));
  Put(parts, 0, text);
  Put(parts, 1, real);
  // Collecting at each allocation exposes a Ref or data pointer that Stringer or SPrintObject
  // keeps unprotected across one. The switch goes off again before the results are read.
  gHeap->SetCollectOnEveryAllocation(true);
  RefVar joined(Stringer(parts));
  RefVar printed(SPrintObject(real));
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(TextOf(joined), "ab1.54");
  EXPECT_EQ(TextOf(printed), "1.5");
  ExpectSoundHeap();
}

}  // namespace
