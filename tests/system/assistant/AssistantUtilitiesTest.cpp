// The assistant's list and string utilities: appending to lists and unions that never change a
// read-only list, word runs, in-place cleaning, shortening and annotating names, the previous word
// start (also from positions past the end), dicing and trimming, and the blank-or-punctuation test.
#include <gtest/gtest.h>

#include "base/RomBugs.h"
#include "tests/system/assistant/AssistantTestSupport.h"

namespace AssistantUtilitiesTest {

using namespace assistant_test_support;

class AssistantUtilities : public AssistantTest {};

TEST_F(AssistantUtilities, AppendMakesAListForNilAndGrowsAnArrayInPlace) {
  RefVar item(Str("x"));
  RefVar made(UMAppend(RefVar(NILREF), item));
  ASSERT_TRUE(IsArray(made));
  EXPECT_EQ(Texts(made), (std::vector<std::string>{"x"}));
  RefVar list(Strings({"a"}));
  RefVar grown(UMAppend(list, item));
  EXPECT_EQ(grown.Get(), list.Get());
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "x"}));
}

TEST_F(AssistantUtilities, UniqueAppendListComparesStringsAndKeepsANilListNil) {
  RefVar list(Strings({"a", "b"}));
  RefVar items(Strings({"b", "c"}));
  RefVar five(MAKEINT(5));
  AddArraySlot(items, five);
  AddArraySlot(items, five);
  RefVar equalCopy(Str("a"));
  AddArraySlot(items, equalCopy);
  EXPECT_EQ(UniqueAppendList(list, items), list.Get());
  ASSERT_EQ(Length(list), 5);
  EXPECT_EQ(Text(GetArraySlotRef(list, 2)), "c");
  EXPECT_EQ(GetArraySlotRef(list, 3), MAKEINT(5));
  EXPECT_EQ(GetArraySlotRef(list, 4), MAKEINT(5));
  EXPECT_EQ(UniqueAppendList(RefVar(NILREF), items), NILREF);
}

TEST_F(AssistantUtilities, UniqueAppendListGenCopiesAReadOnlyListAndAppendsByIdentity) {
  RefVar rom(AssistantROMObject(kROMIndex_umplacehints));
  ASSERT_TRUE(IsArray(rom));
  ASSERT_TRUE(IsReadOnly(rom));
  long romLength = Length(rom);
  RefVar extra(Strings({"beside"}));
  RefVar union_(UniqueAppendListGen(rom, extra));
  EXPECT_NE(union_.Get(), rom.Get());
  EXPECT_EQ(Length(rom), romLength);
  EXPECT_EQ(Length(union_), romLength + 1);
  // A writable list grows itself; identical elements are skipped, NIL is always appended, and an equal
  // but distinct string is not identical.
  RefVar shared(Str("s"));
  RefVar a(Refs({shared.Get()}));
  RefVar b(Refs({shared.Get(), NILREF, NILREF, Str("s")}));
  EXPECT_EQ(UniqueAppendListGen(a, b), a.Get());
  EXPECT_EQ(Length(a), 4);
  EXPECT_EQ(UniqueAppendListGen(RefVar(NILREF), b), b.Get());
  EXPECT_EQ(UniqueAppendListGen(a, RefVar(NILREF)), a.Get());
}

TEST_F(AssistantUtilities, UniqueAppendItemAndStringAndMemberP) {
  RefVar x(Str("x"));
  RefVar list(Refs({x.Get()}));
  UniqueAppendItem(list, x);
  EXPECT_EQ(Length(list), 1);
  RefVar other(Str("x"));
  UniqueAppendItem(list, other);
  EXPECT_EQ(Length(list), 2);
  UniqueAppendString(list, RefVar(Str("x")));
  EXPECT_EQ(Length(list), 2);
  UniqueAppendString(list, RefVar(Str("y")));
  EXPECT_EQ(Length(list), 3);
  EXPECT_EQ(member_p(list, x), x.Get());
  EXPECT_EQ(member_p(RefVar(MakeArray(0)), x), NILREF);
  EXPECT_EQ(member_p(list, RefVar(NILREF)), NILREF);
}

TEST_F(AssistantUtilities, GlueStringsAndGenerateSubstrings) {
  EXPECT_EQ(Text(GlueStrings(RefVar(MakeArray(0)))), "");
  EXPECT_EQ(Text(GlueStrings(RefVar(Strings({"a", "b", "c"})))), "a b c");
  EXPECT_EQ(Texts(GenerateSubstrings(RefVar(Str("a b  c")))),
            (std::vector<std::string>{"a b c", "a b", "b c", "a", "b", "c"}));
  RefVar empty(GenerateSubstrings(RefVar(Str(""))));
  ASSERT_TRUE(IsArray(empty));
  EXPECT_EQ(Length(empty), 0);
  RefVar four(GenerateSubstrings(RefVar(Str("w x y z"))));
  EXPECT_EQ(Length(four), 10);
}

TEST_F(AssistantUtilities, CleanStringTurnsControlsToBlanksInPlace) {
  RefVar s(Str("a\tb\nc\rd"));
  EXPECT_EQ(CleanString(s), s.Get());
  EXPECT_EQ(Text(s), "a b c d");
  RefVar empty(Str(""));
  EXPECT_EQ(CleanString(empty), empty.Get());
  RefVar lower(Str("MeET"));
  EXPECT_EQ(MakeLowerCase(lower), lower.Get());
  EXPECT_EQ(Text(lower), "meet");
}

TEST_F(AssistantUtilities, StringShortenCutsTheNoteInParentheses) {
  struct Case {
    const char* text;
    const char* expected;  // null: NIL
  };
  const Case cases[] = {{"Anna Smith (work)", "Anna Smith"},
                        {"(x)", nullptr},
                        {"Anna work)", nullptr},
                        {"a(b)", ""},
                        {"x ()", "x"}};
  for (const Case& c : cases) {
    Ref result = StringShorten(RefVar(Str(c.text)));
    if (c.expected == nullptr)
      EXPECT_EQ(result, NILREF) << c.text;
    else
      EXPECT_EQ(Text(result), c.expected) << c.text;
  }
  RefVar plain(Str("Anna"));
  EXPECT_EQ(StringShorten(plain), plain.Get());
  EXPECT_EQ(StringShorten(RefVar(NILREF)), NILREF);
  EXPECT_EQ(Text(StringAnnotate(RefVar(Str("Anna")), RefVar(Str("work")))), "Anna (work)");
}

TEST_F(AssistantUtilities, PrevSubStrFindsTheWordStartAndClampsPositionsPastTheEnd) {
  struct Case {
    const char* text;
    long position;
    long expected;
  };
  const Case cases[] = {{"ab cd", 0, 0}, {"ab cd", -3, 0}, {"ab cd", 2, 3},  {"ab cd", 4, 3},
                        {"abcd", 3, 0},  {"ab cd", 5, 3},  {"ab cd", 99, 3}, {"ab ", 10, 3},
                        {"", 5, 0},      {"a b c", 1, 2},  {"a b c", 4, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(UMPrevSubStr(RefVar(Str(c.text)), c.position), c.expected) << c.text << " at " << c.position;
  EXPECT_EQ(FUMPrevSubStr(gNoRef, RefVar(Str("ab cd")), RefVar(MAKEINT(2))), MAKEINT(3));
}

TEST_F(AssistantUtilities, StringDicerCutsAtMostMaxWordsAndGivesNilForNone) {
  EXPECT_EQ(Texts(StringDicer(RefVar(Str("  hello  big\tworld ")), 2)),
            (std::vector<std::string>{"hello", "big"}));
  EXPECT_EQ(Texts(StringDicer(RefVar(Str("one\ntwo\rthree")), 9)),
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Texts(StringDicer(RefVar(Str("   ")), 3)), (std::vector<std::string>{"<nil>"}));
  EXPECT_EQ(Texts(StringDicer(RefVar(Str("")), 3)), (std::vector<std::string>{"<nil>"}));
}

TEST_F(AssistantUtilities, TrimBlanksAndPunctDropsBothEnds) {
  RefVar word(Str("word"));
  EXPECT_EQ(TrimBlanksAndPunct(word), word.Get());
  EXPECT_EQ(Text(TrimBlanksAndPunct(RefVar(Str("(word)")))), "word");
  EXPECT_EQ(Text(TrimBlanksAndPunct(RefVar(Str(" 'it's', ")))), "it's");
  EXPECT_EQ(TrimBlanksAndPunct(RefVar(Str("!?.,;:"))), NILREF);
  EXPECT_EQ(TrimBlanksAndPunct(RefVar(Str(""))), NILREF);
  const UniChar quoted[] = {0x201C, 'h', 'i', 0x201D, 0};
  EXPECT_EQ(Text(TrimBlanksAndPunct(RefVar(MakeString(quoted)))), "hi");
}

TEST_F(AssistantUtilities, IsBlankOrPunctTable) {
  for (UniChar c : std::initializer_list<UniChar>{9, 10, 13, 32, '!', '"', '\'', '(', ')', ',', '-', '.', ':',
                                                  ';', '?', 0x2018, 0x2019, 0x201C, 0x201D})
    EXPECT_TRUE(IsBlankOrPunct(c)) << c;
  for (UniChar c : std::initializer_list<UniChar>{'a', 'Z', '0', '/', '_', 0, 0x2014, 0x201A})
    EXPECT_FALSE(IsBlankOrPunct(c)) << c;
}

// Run once more under VELTOR_ROM_BUGS=1 by CTest.
TEST_F(AssistantUtilities, GuillemetsRomBehaviour) {
  bool fixed = RomBugFixed();
  EXPECT_EQ(IsBlankOrPunct(171), fixed);
  EXPECT_EQ(IsBlankOrPunct(187), fixed);
  EXPECT_EQ(IsBlankOrPunct(199), !fixed);
  EXPECT_EQ(IsBlankOrPunct(200), !fixed);
}

TEST_F(AssistantUtilities, WordMatchesIgnoreCaseAndStopWordsAreShortWordsOfTheROMList) {
  EXPECT_EQ(UMStringEQ(RefVar(Str("Anna")), RefVar(Str("aNNA"))), TRUEREF);
  EXPECT_EQ(UMStringEQ(RefVar(Str("Anna")), RefVar(Str("Ann"))), NILREF);
  RefVar some(Strings({"anna"}));
  RefVar all(Refs({NILREF, Str("ANNA"), Str("bob")}));
  EXPECT_EQ(UMPartialStrMatch(some, all), TRUEREF);
  EXPECT_EQ(UMPartialStrMatch(all, some), NILREF);
  EXPECT_EQ(UMPartialStrMatch(RefVar(MakeArray(0)), some), TRUEREF);
  EXPECT_EQ(UMPartialStrMatch(RefVar(Strings({"carl"})), all), NILREF);
  EXPECT_EQ(UMHasStopString(RefVar(Strings({"meet", "AT", "noon"}))), TRUEREF);
  EXPECT_EQ(UMHasStopString(RefVar(Strings({"call", "anna"}))), NILREF);
  EXPECT_EQ(UMHasStopString(RefVar(MakeArray(0))), NILREF);
  EXPECT_EQ(UMHasStopString(RefVar(NILREF)), NILREF);
}

TEST_F(AssistantUtilities, StringAssocFindsThePairAndStopsAtANonArray) {
  RefVar pairs(Refs({Strings({"home", "1"}), Strings({"work", "2"})}));
  EXPECT_EQ(Texts(StringAssoc(RefVar(Str("work")), pairs)), (std::vector<std::string>{"work", "2"}));
  EXPECT_EQ(StringAssoc(RefVar(Str("cell")), pairs), NILREF);
  EXPECT_EQ(StringAssoc(RefVar(MAKEINT(1)), pairs), NILREF);
  RefVar broken(Refs({MAKEINT(3), Strings({"work", "2"})}));
  EXPECT_EQ(StringAssoc(RefVar(Str("work")), broken), NILREF);
}

TEST_F(AssistantUtilities, WrongKindsThrowTheObjectErrorsInsteadOfCrashing) {
  RefVar number(MAKEINT(4));
  RefVar text(Str("a b"));
  RefVar letter(Str("x"));
  EXPECT_EQ(CatchError([&] { CleanString(number); }).error, kFramesErrNotAString);
  EXPECT_EQ(CatchError([&] { UMAppend(number, number); }).error, kFramesErrNotAnArray);
  EXPECT_EQ(CatchError([&] { UMPrevSubStr(number, 1); }).error, kFramesErrNotAString);
  EXPECT_EQ(CatchError([&] { FUMPrevSubStr(gNoRef, text, letter); }).error, kFramesErrNotAnInteger);
  RefVar rom(AssistantROMObject(kROMIndex_umplacehints));
  RefVar romWord(GetArraySlotRef(rom, 0));
  EXPECT_EQ(CatchError([&] { CleanString(romWord); }).error, kFramesErrReadOnly);
  EXPECT_EQ(Text(romWord), "at");
}

}  // namespace AssistantUtilitiesTest
