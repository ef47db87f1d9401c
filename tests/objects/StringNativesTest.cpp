// The string natives that measure, compare and search, the rich-string natives and the sort-id
// natives: results, the errors they throw and in which order, and the frame search's word starts,
// levels and paths.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/ObjectIterator.h"
#include "objects/StringNatives.h"
#include "tests/objects/RichStringTestSupport.h"

namespace {

using namespace string_test;

using StringNatives = StringTest;

// The result is a bare Ref, so callers put it in a RefVar before the next allocation.
Ref Str(const char16_t* text) {
  return MakePlain(text);
}

// A frame with the given slots, and an array of the given elements. The values are rooted before
// anything allocates; callers build the lists without allocating.
Ref MakeFrame(std::initializer_list<std::pair<const char*, Ref>> slots) {
  std::vector<RefStruct> values;
  // Room for all values is set aside first, so the vector does not reallocate and copy its
  // RefStructs while it fills.
  values.reserve(slots.size());
  for (const auto& slot : slots)
    values.emplace_back(slot.second);
  RefVar frame(AllocateFrame());
  // The second pass takes just the tag names from the list. The values come from the rooted
  // copies, with k in step with the list, because AllocateFrame, Intern and SetFrameSlot may
  // allocate and the bare Refs in the list are not rooted.
  size_t k = 0;
  for (const auto& slot : slots) {
    RefVar tag(Intern(slot.first));
    SetFrameSlot(frame, tag, values[k++]);
  }
  return frame;
}

// Copies the elements into RefStructs before MakeArray allocates, then grows an empty array one
// element at a time, so indexes follow the order of the list.
Ref MakeArrayOf(std::initializer_list<Ref> elements) {
  std::vector<RefStruct> values(elements.begin(), elements.end());
  RefVar array(MakeArray(0));
  for (const RefStruct& value : values)
    AddArraySlot(array, value);
  return array;
}

// Reduces an integer Ref to -1, 0 or 1, for natives whose result has a meaningful sign but a size
// that varies: -3 gives 0 - 1 = -1.
int Sign(Ref r) {
  long v = static_cast<long>(RINT(r));
  return (v > 0) - (v < 0);
}

// ---------------------------------------------------------------------------------------------------
// Length and emptiness

TEST_F(StringNatives, LengthAndFilled) {
  RefVar blank(Str(u" "));
  RefVar empty(Str(u""));
  // U+F700 takes the place of one piece of ink in the text. It counts as one character and the ink
  // bytes {1, 2} are not counted, so the length is 3.
  RefVar rich(MakeRich(U(u"ab\uF700"), {{1, 2}}));
  EXPECT_EQ(FStrLen(gNoRef, blank), MAKEINT(1));
  EXPECT_EQ(FStrLen(gNoRef, rich), MAKEINT(3));
  // Filled means that there is at least one character; a lone blank is enough, since nothing is
  // trimmed.
  EXPECT_EQ(FStrFilled(gNoRef, blank), TRUEREF);
  EXPECT_EQ(FStrFilled(gNoRef, empty), NILREF);
  // Nil counts as an empty string here and in StrEmpty, whereas FStrLen throws for a value that is
  // not a string.
  EXPECT_EQ(FStrFilled(gNoRef, gNoRef), NILREF);
  EXPECT_TRUE(StrEmpty(gNoRef));
  EXPECT_TRUE(StrEmpty(empty));
  EXPECT_FALSE(StrEmpty(rich));
  EXPECT_EQ(CatchError([&] { FStrLen(gNoRef, RefVar(MAKEINT(1))); }).error, kFramesErrNotAString);
  // A string binary of no bytes at all has no characters.
  RefVar none(MakeBinary(Bytes{}));
  EXPECT_EQ(FStrLen(gNoRef, none), MAKEINT(0));
}

// ---------------------------------------------------------------------------------------------------
// Equality and order

TEST_F(StringNatives, StrEqual) {
  RefVar abc(Str(u"abc"));
  RefVar ABC(Str(u"ABC"));
  RefVar abHyphen(Str(u"ab-c"));
  RefVar rich(MakeRich(U(u"abc"), {{}}));
  EXPECT_EQ(FStrEqual(gNoRef, abc, ABC), TRUEREF);
  EXPECT_EQ(FStrEqual(gNoRef, abc, abc), TRUEREF);
  // Different byte lengths are never equal, though the texts differ only by an ignorable character.
  EXPECT_EQ(FStrEqual(gNoRef, abc, abHyphen), NILREF);
  // The text is the same, but one string has the rich layout and the other the plain one, and that
  // is enough to make them unequal.
  EXPECT_EQ(FStrEqual(gNoRef, abc, rich), NILREF);
  RefVar abd(Str(u"abd"));
  EXPECT_EQ(FStrEqual(gNoRef, abc, abd), NILREF);

  // Two different errors can come out. Nil and integers, on either side, fail when the length is
  // asked for; an ink word is an object with a length, so it gets past that point and is refused
  // as not being a string.
  EXPECT_EQ(CatchError([&] { FStrEqual(gNoRef, abc, gNoRef); }).error, kFramesErrNotAnObjectForLength);
  EXPECT_EQ(CatchError([&] { FStrEqual(gNoRef, RefVar(MAKEINT(2)), abc); }).error,
            kFramesErrNotAnObjectForLength);
  RefVar ink(MakeInkWord({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(CatchError([&] { FStrEqual(gNoRef, abc, ink); }).error, kFramesErrNotAString);
}

// Both natives run over one table. The plain compare treats case and accents as equal, and the
// exact compare uses them to break the tie: U+00E9 against "e" gives 0 and 1. A difference of base
// letter decides both, so U+00E9 against "f" gives -1 twice. The hyphen is ignored by both, which
// is why "a-b" equals "ab" even in the exact compare.
TEST_F(StringNatives, StrCompareAndStrExactCompare) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int compare;
    int exact;
  } cases[] = {
      {u"abc", u"ABC", 0, -1},  // lower case sorts first at the second level
      {u"ABC", u"abc", 0, 1},  {u"abc", u"abd", -1, -1}, {u"b", u"a", 1, 1},      {u"abc", u"abcd", -1, -1},
      {u"", u"", 0, 0},        {u"a-b", u"ab", 0, 0},    {u"\u00E9", u"e", 0, 1}, {u"\u00E9", u"f", -1, -1},
  };
  for (const Case& c : cases) {
    RefVar a(Str(c.a));
    RefVar b(Str(c.b));
    // The message prints the first code unit of the left string as a number; for the empty string
    // that is its terminator, 0.
    EXPECT_EQ(Sign(FStrCompare(gNoRef, a, b)), c.compare) << static_cast<int>(c.a[0]);
    EXPECT_EQ(Sign(FStrExactCompare(gNoRef, a, b)), c.exact) << static_cast<int>(c.a[0]);
  }
  RefVar a(Str(u""));
  RefVar b(Str(u"xyz"));
  // With one string empty the size of the result is pinned as well as its sign: 0 - 3 characters
  // gives -3.
  EXPECT_EQ(FStrCompare(gNoRef, a, b), MAKEINT(-3));
  EXPECT_EQ(FStrCompare(gNoRef, a, a), MAKEINT(0));
  EXPECT_EQ(CatchError([&] { FStrCompare(gNoRef, a, RefVar(MAKEINT(0))); }).error, kFramesErrNotAString);
}

TEST_F(StringNatives, SymbolCompareLex) {
  RefVar apple(Intern("apple"));
  RefVar Banana(Intern("Banana"));
  // By character code "B" (0x42) comes before "a" (0x61), so a negative result here shows that the
  // order is alphabetical without regard to case.
  EXPECT_LT(RINT(FSymbolCompareLex(gNoRef, apple, Banana)), 0);
  EXPECT_GT(RINT(FSymbolCompareLex(gNoRef, Banana, apple)), 0);
  EXPECT_EQ(FSymbolCompareLex(gNoRef, apple, apple), MAKEINT(0));
  RefVar str(Str(u"apple"));
  CaughtError caught = CatchError([&] { FSymbolCompareLex(gNoRef, str, apple); });
  EXPECT_EQ(caught.error, kFramesErrNotASymbol);
  // The error carries the offending argument itself, so the test compares identity and not just
  // the code.
  EXPECT_EQ(caught.value, str.Get());
}

// Both natives ignore case. An affix longer than the string fails at both ends, and an empty affix
// matches at both ends, even of an empty string.
TEST_F(StringNatives, BeginsWithAndEndsWith) {
  struct Case {
    const char16_t* str;
    const char16_t* affix;
    bool begins;
    bool ends;
  } cases[] = {
      {u"Hello World", u"hello", true, false},
      {u"Hello World", u"WORLD", false, true},
      {u"ab", u"abc", false, false},
      {u"", u"", true, true},
      {u"abc", u"", true, true},
      {u"abc", u"abc", true, true},
  };
  for (const Case& c : cases) {
    RefVar str(Str(c.str));
    RefVar affix(Str(c.affix));
    EXPECT_EQ(FBeginsWith(gNoRef, str, affix), MAKEBOOLEAN(c.begins));
    EXPECT_EQ(FEndsWith(gNoRef, str, affix), MAKEBOOLEAN(c.ends));
  }
  RefVar str(Str(u"x"));
  EXPECT_EQ(CatchError([&] { FBeginsWith(gNoRef, str, gNoRef); }).error, kFramesErrNotAString);
}

// ---------------------------------------------------------------------------------------------------
// Positions

TEST_F(StringNatives, StrPos) {
  // A position of -1 stands for nil. The rows cover the limits of the start: -3 is taken as 0, so
  // "o" is found at 4. "hello world" has 11 characters, so 11 - 2 = 9 is the last place where "ld"
  // fits and a start of 10 finds nothing. An empty pattern is found at the start itself up to the
  // length, 3 for "abc", but not at 4.
  struct Case {
    const char16_t* str;
    const char16_t* sub;
    long start;
    long position;
  } cases[] = {
      {u"hello world", u"WOR", 0, 6},
      {u"hello world", u"o", 5, 7},
      {u"hello world", u"o", -3, 4},
      {u"hello world", u"ld", 9, 9},
      {u"hello world", u"ld", 10, -1},
      {u"abc", u"abcd", 0, -1},
      {u"abc", u"", 3, 3},
      {u"abc", u"", 4, -1},
      {u"abc", u"x", 0, -1},
  };
  for (const Case& c : cases) {
    RefVar str(Str(c.str));
    RefVar sub(Str(c.sub));
    // The native answers nil when nothing is found, so the table's -1 must be turned into NILREF
    // and not into the integer -1.
    Ref expected = c.position < 0 ? NILREF : MAKEINT(c.position);
    EXPECT_EQ(FStrPos(gNoRef, str, sub, RefVar(MAKEINT(c.start))), expected)
        << static_cast<int>(c.sub[0]) << " from " << c.start;
  }
  RefVar str(Str(u"abc"));
  EXPECT_EQ(CatchError([&] { FStrPos(gNoRef, str, str, gNoRef); }).error, kFramesErrNotAnInteger);
}

TEST_F(StringNatives, CharPos) {
  RefVar str(Str(u"hello"));
  RefVar l(MAKECHAR('l'));
  // "hello" has an l at 2 and at 3, and the start is inclusive: starting at 3 finds the one at 3.
  // A start of 4 leaves just the o, and 5 is the length of the string; both give nil without an
  // error.
  EXPECT_EQ(FCharPos(gNoRef, str, l, RefVar(MAKEINT(0))), MAKEINT(2));
  EXPECT_EQ(FCharPos(gNoRef, str, l, RefVar(MAKEINT(3))), MAKEINT(3));
  EXPECT_EQ(FCharPos(gNoRef, str, l, RefVar(MAKEINT(4))), NILREF);
  EXPECT_EQ(FCharPos(gNoRef, str, l, RefVar(MAKEINT(5))), NILREF);
  // Codes, not the sort order: upper case L is not found.
  EXPECT_EQ(FCharPos(gNoRef, str, RefVar(MAKECHAR('L')), RefVar(MAKEINT(0))), NILREF);
  // A negative start is taken as 0, as in FStrPos.
  EXPECT_EQ(FCharPos(gNoRef, str, l, RefVar(MAKEINT(-7))), MAKEINT(2));
  // The character is checked first, then the start, then the string.
  EXPECT_EQ(CatchError([&] { FCharPos(gNoRef, gNoRef, gNoRef, gNoRef); }).error, kFramesErrNotACharacter);
  EXPECT_EQ(CatchError([&] { FCharPos(gNoRef, gNoRef, l, gNoRef); }).error, kFramesErrNotAnInteger);
  EXPECT_EQ(CatchError([&] { FCharPos(gNoRef, gNoRef, l, RefVar(MAKEINT(0))); }).error, kFramesErrNotAString);
}

// ---------------------------------------------------------------------------------------------------
// Searching arrays and frames

TEST_F(StringNatives, FindStringInArray) {
  RefVar abc(Str(u"abc"));
  RefVar ABC(Str(u"ABC"));
  RefVar array(MakeArrayOf({abc, ABC}));
  // The strict flag is set: case counts.
  EXPECT_EQ(FFindStringInArray(gNoRef, array, ABC), MAKEINT(1));
  RefVar x(Str(u"x"));
  EXPECT_EQ(FFindStringInArray(gNoRef, array, x), NILREF);
  // Something other than an array to search, or something other than a string to look for, gives
  // nil and no error.
  EXPECT_EQ(FFindStringInArray(gNoRef, abc, abc), NILREF);
  EXPECT_EQ(FFindStringInArray(gNoRef, array, RefVar(MAKEINT(1))), NILREF);
  // Elements are examined in order and a non-string throws when it is reached. Here the integer
  // comes before the match, so the search fails with that element as the error's value; in
  // matchFirst below, the match at 0 ends the search before the integer is looked at.
  RefVar mixed(MakeArrayOf({MAKEINT(4), abc}));
  CaughtError caught = CatchError([&] { FFindStringInArray(gNoRef, mixed, abc); });
  EXPECT_EQ(caught.error, kFramesErrNotAString);
  EXPECT_EQ(caught.value, MAKEINT(4));
  RefVar matchFirst(MakeArrayOf({abc, MAKEINT(4)}));
  EXPECT_EQ(FFindStringInArray(gNoRef, matchFirst, abc), MAKEINT(0));
}

// Drives FFindStringInFrame through Find, which builds the pattern array and the option. With a
// nil option the answer is just true or nil. With "all" or "first" it is nil or a flat array with
// three slots for each match: the string found, the path to it and the position within it. The
// tests therefore read slots 3k, 3k + 1 and 3k + 2.
class FrameSearch : public StringTest {
 protected:
  // how names the symbol of the third argument; null stands for nil.
  Ref Find(const RefVar& object, std::initializer_list<const char16_t*> patterns, const char* how) {
    RefVar strings(MakeArray(0));
    for (const char16_t* p : patterns) {
      RefVar pattern(Str(p));
      AddArraySlot(strings, pattern);
    }
    RefVar howValue(how == nullptr ? NILREF : Intern(how));
    return FFindStringInFrame(gNoRef, object, strings, howValue);
  }
  static constexpr const char* fAll = "all";
  static constexpr const char* fFirst = "first";
};

TEST_F(FrameSearch, WordStartsOnly) {
  RefVar hello(Str(u"hello world"));
  RefVar frame(MakeFrame({{"a", hello}}));
  RefVar found(Find(frame, {u"wor"}, fAll));
  ASSERT_TRUE(IsArray(found));
  // One match fills three slots. The path has a single step here, so it is the bare symbol and not
  // an array.
  ASSERT_EQ(Length(found), 3);
  EXPECT_EQ(GetArraySlotRef(found, 0), hello.Get());
  EXPECT_EQ(GetArraySlotRef(found, 1), Intern("a"));
  EXPECT_EQ(GetArraySlotRef(found, 2), MAKEINT(6));
  // "orld" does occur, at 7, but in the middle of a word, so it does not count.
  EXPECT_EQ(Find(frame, {u"orld"}, fAll), NILREF);
  EXPECT_EQ(Find(frame, {u"WOR"}, nullptr), TRUEREF);
  EXPECT_EQ(Find(frame, {u"orld"}, nullptr), NILREF);
  // Every pattern must be found somewhere.
  EXPECT_EQ(Find(frame, {u"hello", u"xyz"}, fAll), NILREF);
  EXPECT_EQ(Find(frame, {u"hello", u"world"}, nullptr), TRUEREF);
  RefVar two(Find(frame, {u"hello", u"world"}, fAll));
  // Two patterns with one match each give 2 * 3 slots; slot 5 is the position in the second
  // triple, where "world" begins.
  ASSERT_EQ(Length(two), 6);
  EXPECT_EQ(GetArraySlotRef(two, 5), MAKEINT(6));
}

TEST_F(FrameSearch, APatternBeginningWithABlankIsFoundAtTheBlank) {
  RefVar text(Str(u"one two"));
  RefVar frame(MakeFrame({{"t", text}}));
  RefVar found(Find(frame, {u" two"}, fAll));
  ASSERT_TRUE(IsArray(found));
  // The blank at 3 is the place of the match, not the letter after it at 4. The text has no blank
  // before "one", so " one" fails below.
  EXPECT_EQ(GetArraySlotRef(found, 2), MAKEINT(3));
  EXPECT_EQ(Find(frame, {u" one"}, fAll), NILREF);
}

TEST_F(FrameSearch, EveryMatchOrTheFirstOfEachString) {
  // "ab" stands at 0, 3, 7 and 10. The one at 7 follows the x and is no word start, so three
  // matches remain.
  RefVar text(Str(u"ab ab xab ab"));
  RefVar ab(Str(u"ab"));
  RefVar frame(MakeFrame({{"t", text}, {"u", ab}}));
  RefVar all(Find(frame, {u"ab"}, fAll));
  // Three matches in slot t and one in slot u, three slots each. The path of the fourth triple is
  // at 3 * 3 + 1 = 10.
  ASSERT_EQ(Length(all), 4 * 3);
  long positions[] = {0, 3, 10};
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(GetArraySlotRef(all, 3 * k + 2), MAKEINT(positions[k]));
  EXPECT_EQ(GetArraySlotRef(all, 3 * 3 + 1), Intern("u"));
  RefVar first(Find(frame, {u"ab"}, fFirst));
  // "first" keeps one match for each string, not one for the whole search, so t and u both give a
  // triple, and their positions are in slots 2 and 5.
  ASSERT_EQ(Length(first), 2 * 3);
  EXPECT_EQ(GetArraySlotRef(first, 2), MAKEINT(0));
  EXPECT_EQ(GetArraySlotRef(first, 5), MAKEINT(0));
  // After a match the next place tried is not a word start: "abab" holds one match.
  RefVar joined(Str(u"abab"));
  RefVar holder(MakeFrame({{"j", joined}}));
  EXPECT_EQ(Length(RefVar(Find(holder, {u"ab"}, fAll))), 3);
}

// The object searched may be a string itself. There is no step to reach it, so the path slot is
// nil while the string and position are filled as usual.
TEST_F(FrameSearch, TheSearchedStringItselfHasNoPath) {
  RefVar text(Str(u"find me"));
  RefVar found(Find(text, {u"me"}, fAll));
  ASSERT_EQ(Length(found), 3);
  EXPECT_EQ(GetArraySlotRef(found, 0), text.Get());
  EXPECT_EQ(GetArraySlotRef(found, 1), NILREF);
  EXPECT_EQ(GetArraySlotRef(found, 2), MAKEINT(5));
}

TEST_F(FrameSearch, PathsThroughFramesAndArrays) {
  RefVar deep(Str(u"needle"));
  RefVar hay(Str(u"hay"));
  RefVar list(MakeArrayOf({hay, deep}));
  RefVar inner(MakeFrame({{"items", list}}));
  // The integer in slot x is passed over without an error; values that are not strings, frames or
  // arrays are not an error inside the searched object.
  RefVar outer(MakeFrame({{"x", MAKEINT(1)}, {"inner", inner}}));
  RefVar found(Find(outer, {u"needle"}, fAll));
  ASSERT_EQ(Length(found), 3);
  EXPECT_EQ(GetArraySlotRef(found, 0), deep.Get());
  RefVar path(GetArraySlotRef(found, 1));
  ASSERT_TRUE(IsArray(path));
  // A path of several steps is an array of class pathExpr, outermost step first. A frame
  // contributes the slot's symbol and an array the element's index, so the needle is at inner,
  // items, 1.
  EXPECT_TRUE(HasClass(path, "pathExpr"));
  ASSERT_EQ(Length(path), 3);
  EXPECT_EQ(GetArraySlotRef(path, 0), Intern("inner"));
  EXPECT_EQ(GetArraySlotRef(path, 1), Intern("items"));
  EXPECT_EQ(GetArraySlotRef(path, 2), MAKEINT(1));
}

TEST_F(FrameSearch, NineLevelsDownAreSearchedTenAreNot) {
  // level[k] is k levels below the searched frame; each holds the next under `next`.
  auto chain = [&](long levels) {
    RefVar target(Str(u"target"));
    RefVar bottom(MakeFrame({{"s", target}}));
    for (long k = 0; k < levels; ++k) {
      RefVar up(MakeFrame({{"next", bottom}}));
      bottom = up;
    }
    return Ref(bottom);
  };
  RefVar nine(chain(9));
  RefVar found(Find(nine, {u"target"}, fAll));
  ASSERT_TRUE(IsArray(found));
  RefVar path(GetArraySlotRef(found, 1));
  // Nine steps named next and the final s make ten path entries, which is exactly
  // kFrameSearchPathSlots; s is therefore at index 9. One more wrapper puts the target out of
  // reach, and the search answers nil rather than throwing.
  EXPECT_EQ(Length(path), kFrameSearchPathSlots);
  EXPECT_EQ(GetArraySlotRef(path, 9), Intern("s"));
  RefVar ten(chain(10));
  EXPECT_EQ(Find(ten, {u"target"}, fAll), NILREF);
  EXPECT_EQ(Find(ten, {u"target"}, nullptr), NILREF);
}

TEST_F(FrameSearch, PrototypesAreNotFollowedAndSelfReferenceEnds) {
  RefVar inherited(Str(u"inherited"));
  RefVar proto(MakeFrame({{"s", inherited}}));
  // The inherited string can be reached through _proto alone, so nil shows that the search does
  // not enter that slot.
  RefVar frame(MakeFrame({{"_proto", proto}}));
  EXPECT_EQ(Find(frame, {u"inherited"}, nullptr), NILREF);
  RefVar zzz(Str(u"zzz"));
  RefVar loop(MakeFrame({{"s", zzz}}));
  RefVar tag(Intern("self"));
  // The frame now contains itself, and nothing marks it as visited: the depth limit is what ends
  // the search. The same string is found again at each level from 0 to kMaxFrameSearchDepth, which
  // gives kMaxFrameSearchDepth + 1 triples.
  SetFrameSlot(loop, tag, loop);
  RefVar found(Find(loop, {u"zzz"}, fAll));
  EXPECT_EQ(Length(found), 3 * (kMaxFrameSearchDepth + 1));
}

TEST_F(FrameSearch, Errors) {
  RefVar x(Str(u"x"));
  RefVar frame(MakeFrame({{"a", x}}));
  // A pattern that is not a string throws. So does a searched object that is an integer, though
  // the same integer inside a frame would be skipped.
  RefVar strings(MakeArrayOf({MAKEINT(5)}));
  EXPECT_EQ(CatchError([&] { FFindStringInFrame(gNoRef, frame, strings, gNoRef); }).error,
            kFramesErrNotAString);
  RefVar patterns(MakeArrayOf({x}));
  EXPECT_EQ(CatchError([&] { FFindStringInFrame(gNoRef, RefVar(MAKEINT(3)), patterns, gNoRef); }).error,
            kFramesErrNotAFrameOrArray);
}

TEST_F(StringNatives, FindStringAndFindWordOnRawText) {
  UString text = U(u"The quick brownfox");
  const UniChar* base = text.c_str();
  // Expected offsets into the text, whose words start at 0, 4 and 10. "fox" at 15 is inside
  // "brownfox", so FindString finds it and FindWord does not. "the" at 0 is a word only when the
  // last argument lets the start of the text count as a word start.
  struct Case {
    const char16_t* pattern;
    long string;      // FindString's position, -1 for none
    long word;        // FindWord's position with the text's start counting as a word start
    long notAtStart;  // and without
  } cases[] = {
      {u"QUICK", 4, 4, 4},  {u"the", 0, 0, -1}, {u"fox", 15, -1, -1},
      {u"uick", 5, -1, -1}, {u" b", 9, 9, 9},   {u"zzz", -1, -1, -1},
  };
  for (const Case& c : cases) {
    UString pattern = U(c.pattern);
    // Both searches return a pointer into the text or null; the offset from base makes it
    // comparable with the table.
    auto position = [&](const UniChar* found) { return found == nullptr ? -1 : found - base; };
    EXPECT_EQ(position(FindString(base, static_cast<long>(text.size()), pattern.c_str())), c.string);
    EXPECT_EQ(position(FindWord(base, static_cast<long>(text.size()), pattern.c_str(), true)), c.word);
    EXPECT_EQ(position(FindWord(base, static_cast<long>(text.size()), pattern.c_str(), false)), c.notAtStart);
  }
  // Only whole places inside the length count.
  EXPECT_EQ(FindString(base, 5, U(u"quick").c_str()), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Rich strings

TEST_F(StringNatives, DecodeRichString) {
  RefVar style(Intern("plain"));
  RefVar plain(Str(u"abcde"));
  RefVar decoded(FDecodeRichString(gNoRef, plain, style));
  ASSERT_TRUE(IsFrame(decoded));
  RefVar text(SlotNamed(decoded, "text"));
  // The decoded text is a new object with the same bytes, so changing it leaves the original
  // string alone.
  EXPECT_NE(text.Get(), plain.Get());
  EXPECT_EQ(ObjectBytes(text), ObjectBytes(plain));
  RefVar styles(SlotNamed(decoded, "styles"));
  // The styles array holds pairs of a run length and a style. A plain string is one run, here 5
  // characters in the style passed in.
  ASSERT_EQ(Length(styles), 2);
  EXPECT_EQ(GetArraySlotRef(styles, 0), MAKEINT(5));
  EXPECT_EQ(GetArraySlotRef(styles, 1), style.Get());
  // The slots were added text first.
  TObjectIterator slots(decoded);
  EXPECT_EQ(slots.Tag(), Intern("text"));

  RefVar rich(MakeRich(U(u"a\uF700"), {{4, 5}}));
  RefVar decodedRich(FDecodeRichString(gNoRef, rich, style));
  // Decoding moves the ink out into the styles and puts U+F701 in the text where the rich layout
  // has U+F700. FMakeRichString reverses both steps, so the round trip below must give the same
  // bytes.
  EXPECT_EQ(ObjectBytes(SlotNamed(decodedRich, "text")), PlainLayout(U(u"a\uF701")));
  // And back.
  RefVar richText(SlotNamed(decodedRich, "text"));
  RefVar richStyles(SlotNamed(decodedRich, "styles"));
  RefVar again(FMakeRichString(gNoRef, richText, richStyles));
  EXPECT_EQ(ObjectBytes(again), ObjectBytes(rich));
  EXPECT_EQ(CatchError([&] { FDecodeRichString(gNoRef, style, style); }).error, kFramesErrNotAString);
}

TEST_F(StringNatives, GetRichStringReadsTheReceiversTextAndStylesAlongItsPrototypes) {
  RefVar ink(MakeInkWord({7, 7, 7}));
  RefVar style(Intern("s"));
  // Two runs of one character: the x in style s, then the ink word, which serves as the style of
  // its own run.
  RefVar styles(AllocateArray(RefVar(Intern("styles")), 4));
  Slots(styles)[0] = MAKEINT(1);
  Slots(styles)[1] = style;
  Slots(styles)[2] = MAKEINT(1);
  Slots(styles)[3] = ink;
  RefVar proto(MakeFrame({{"styles", styles}}));
  RefVar viewText(Str(u"x\uF701"));
  // The view has text of its own but no styles, which must be found through _proto. In the result
  // the U+F701 has become U+F700 and the ink's bytes follow the text.
  RefVar view(MakeFrame({{"text", viewText}, {"_proto", proto}}));
  RefVar rich(FGetRichString(view));
  EXPECT_EQ(ObjectBytes(rich), RichLayout(U(u"x\uF700"), {{7, 7, 7}}));
  RefVar x(Str(u"x"));
  // With no styles anywhere along the chain the result is a plain string.
  RefVar bare(MakeFrame({{"text", x}}));
  RefVar copy(FGetRichString(bare));
  EXPECT_EQ(ObjectBytes(copy), PlainLayout(U(u"x")));
}

TEST_F(StringNatives, StripInk) {
  RefVar str(MakeRich(U(u"a\uF700b\uF700"), {{1}, {2}}));
  // The string is changed in place and returned, hence the comparison with the argument itself. A
  // nil replacement drops the ink characters, and the result has the plain layout.
  EXPECT_EQ(FStripInk(gNoRef, str, gNoRef), str.Get());
  EXPECT_EQ(ObjectBytes(str), PlainLayout(U(u"ab")));

  RefVar other(MakeRich(U(u"\uF700-\uF700"), {{1}, {2}}));
  // A character replacement is put in for each ink character, so the length stays 3.
  EXPECT_EQ(FStripInk(gNoRef, other, RefVar(MAKECHAR('?'))), other.Get());
  EXPECT_EQ(ObjectBytes(other), PlainLayout(U(u"?-?")));

  RefVar kept(MakeRich(U(u"\uF700"), {{1}}));
  Bytes before = ObjectBytes(kept);
  // A replacement that is neither nil nor a character leaves the string as it was, ink included,
  // and throws nothing.
  EXPECT_EQ(FStripInk(gNoRef, kept, RefVar(MAKEINT(5))), kept.Get());
  EXPECT_EQ(ObjectBytes(kept), before);
  RefVar empty(Str(u""));
  EXPECT_EQ(FStripInk(gNoRef, empty, RefVar(MAKECHAR('x'))), empty.Get());
  EXPECT_EQ(CatchError([&] { FStripInk(gNoRef, gNoRef, gNoRef); }).error, kFramesErrNotAString);
}

TEST_F(StringNatives, IsValidString) {
  RefVar good(MakeRich(U(u"\uF700"), {{1}}));
  EXPECT_EQ(FIsValidString(gNoRef, good), TRUEREF);
  Bytes notTerminated = PlainLayout(U(u"a"));
  // The text "a" takes bytes 0 and 1, so offset 2 is the terminator; overwriting it leaves the
  // string without an end.
  Put16(notTerminated, 2, 0x0040);
  RefVar bad(MakeBinary(notTerminated));
  EXPECT_EQ(FIsValidString(gNoRef, bad), NILREF);
  // Three bytes cannot be a whole number of two-byte characters.
  RefVar odd(MakeBinary(Bytes{'a', 0, 0}));
  EXPECT_EQ(FIsValidString(gNoRef, odd), NILREF);
  EXPECT_EQ(FIsValidString(gNoRef, RefVar(MAKEINT(1))), NILREF);
}

// ---------------------------------------------------------------------------------------------------
// The default sort table id

TEST_F(StringNatives, GetAndSetSortID) {
  EXPECT_EQ(FGetSortID(gNoRef, gNoRef), MAKEINT(kTableId));
  EXPECT_EQ(FGetSortID(gNoRef, RefVar(MAKEINT(0))), NILREF);
  EXPECT_EQ(FSetSortID(gNoRef, RefVar(MAKEINT(kTableId))), TRUEREF);
  // An unknown id or a value of the wrong type is refused with nil, and the default stays as it
  // was, which the FGetSortID call below confirms.
  EXPECT_EQ(FSetSortID(gNoRef, RefVar(MAKEINT(99))), NILREF);
  EXPECT_EQ(FSetSortID(gNoRef, RefVar(Intern("x"))), NILREF);
  EXPECT_EQ(FGetSortID(gNoRef, gNoRef), MAKEINT(kTableId));
  // Nil is a valid argument that clears the default, after which FGetSortID gives nil. Clearing it
  // twice succeeds too.
  EXPECT_EQ(FSetSortID(gNoRef, gNoRef), TRUEREF);
  EXPECT_EQ(FGetSortID(gNoRef, gNoRef), NILREF);
  EXPECT_EQ(FSetSortID(gNoRef, gNoRef), TRUEREF);
  // Puts back the id that was in force when the test began.
  EXPECT_EQ(FSetSortID(gNoRef, RefVar(MAKEINT(kTableId))), TRUEREF);
  EXPECT_EQ(FGetSortID(gNoRef, gNoRef), MAKEINT(kTableId));
}

}  // namespace

namespace {

using namespace string_test;

// The natives over malformed strings: whatever the bytes, nothing is read outside the objects (the
// sanitizer build checks that) and the answers are of the documented kinds.
TEST_F(StringNatives, MalformedStringsAreSearchedWithinTheirBytes) {
  // The fixed seed repeats the same sequence of strings on each run with the same library, so a
  // failure can be reproduced.
  std::mt19937 random(777);
  // Gives a number from 0 to n - 1, so n must be at least 1. That is why the resize below passes
  // size + 1 and the byte change is skipped when nothing is left.
  auto below = [&](long n) { return std::uniform_int_distribution<long>(0, n - 1)(random); };
  const Bytes seeds[] = {RichLayout(U(u"ab \uF700cd"), {{1, 2, 3}}), PlainLayout(U(u"ab cd ab")),
                         RichLayout(U(u"\uF700\uF700 x"), {{}, {9}})};
  RefVar pattern(MakePlain(u"ab"));
  RefVar blankPattern(MakePlain(u" c"));
  for (int round = 0; round < 1000; ++round) {
    Bytes bytes = seeds[below(3)];
    // One to three changes for each string. About one in four cuts it to a length from 0 up to its
    // present size, odd lengths included; the others overwrite one byte with a random value.
    for (long k = 0, mutations = 1 + below(3); k < mutations; ++k) {
      if (below(4) == 0)
        bytes.resize(below(static_cast<long>(bytes.size()) + 1));
      else if (!bytes.empty())
        bytes[below(static_cast<long>(bytes.size()))] = static_cast<uint8_t>(below(256));
    }
    RefVar str(MakeBinary(bytes));
    RefVar good(MakePlain(u"ab"));
    FStrLen(gNoRef, str);
    FStrFilled(gNoRef, str);
    StrEqual(str, good);
    FStrCompare(gNoRef, str, good);
    FStrExactCompare(gNoRef, good, str);
    FBeginsWith(gNoRef, str, pattern);
    FEndsWith(gNoRef, str, pattern);
    // The start runs from -1 to 3, so negative starts and starts beyond a shortened string both
    // occur.
    FStrPos(gNoRef, str, pattern, RefVar(MAKEINT(below(5) - 1)));
    // The malformed string also serves as the pattern, since its length is read on that side too.
    FStrPos(gNoRef, pattern, str, RefVar(MAKEINT(0)));
    FCharPos(gNoRef, str, RefVar(MAKECHAR(' ')), RefVar(MAKEINT(below(5))));
    FIsValidString(gNoRef, str);
    RefVar array(MakeArray(0));
    AddArraySlot(array, str);
    FFindStringInArray(gNoRef, array, pattern);
    RefVar patterns(MakeArray(0));
    AddArraySlot(patterns, below(2) ? pattern : blankPattern);
    RefVar all(Intern("all"));
    Ref found = FFindStringInFrame(gNoRef, array, patterns, all);
    EXPECT_TRUE(found == NILREF || IsArray(found));
    FDecodeRichString(gNoRef, str, gNoRef);
    // FStripInk edits its argument in place, so it gets a clone.
    RefVar copy(gHeap->Clone(str));
    FStripInk(gNoRef, copy, below(2) ? gNoRef : RefVar(MAKECHAR('z')));
  }
}

}  // namespace
