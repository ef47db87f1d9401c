// The cursive recognizer's two domains: the parameter codes of both blocks, the 'STXR' unit's own
// fields and disposal, and the 'XRWR' word unit made from a recognized 'STXR' unit with its scores,
// labels, geometry and learning handle, also with a script's word dictionary in the lexical chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/BigEndian.h"
#include "recognition/cursive-words/TrajectoryLinks.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/StrokeGrouping.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/DictionaryNatives.h"
#include "recognition/dictionaries/natives/FlyLearning.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/dictionaries/natives/StrXrGrouping.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/TabletBuffer.h"
#include "recognition/framework/Units.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/dictionaries/CursiveDataTestSupport.h"
#include "tests/support/RomBugsSwitch.h"

namespace {

using CursiveDataTestSupport::CursiveDataTest;

// The parameter functions take their argument as an unsigned long pointer whatever it means, so
// numbers and addresses are both cast to that type. The overload is picked by the argument's type:
// a variable or a nonzero number lands here, a pointer in the one below. A literal 0 would fit
// both equally and not compile.
unsigned long* Arg(long long value) {
  return reinterpret_cast<unsigned long*>(static_cast<uintptr_t>(value));
}
unsigned long* Arg(const void* pointer) {
  return reinterpret_cast<unsigned long*>(const_cast<void*>(pointer));
}

// A block for tests that need no letter prototypes. With false as the last argument the spacing
// word starts as plain 5, with none of the upper bits that a block gets when words are kept open,
// so the values expected below can be worked out from 5.
STRXRPARAM DefaultStrXr() {
  STRXRPARAM param;
  InitStrXrParam(&param, 2, false);
  return param;
}

// ----- Strokes to xrs -----

TEST(StrXrParameters, SupportedCodesAreThoseTheDomainKnows) {
  // Code 2 asks whether the code in the argument is known and needs no block, hence the null. The
  // answer is 0 for a known code and -1 for another. The cases lie on both sides of gaps in the
  // numbering, such as 0x20014 known and 0x20015 not.
  struct Case {
    long code;
    long expected;
  } cases[] = {{0, 0},       {3, 0},        {4, -1},       {0x20005, 0}, {0x20007, -1}, {0x2000B, 0},
               {0x2000E, 0}, {0x20014, 0},  {0x20015, -1}, {0x20025, 0}, {0x20028, 0},  {0x20029, -1},
               {0x20032, 0}, {0x20040, -1}, {0x20041, 0},  {0x20047, 0}, {0x20048, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(StrXrParameter(2, Arg(c.code), nullptr), c.expected) << std::hex << c.code;
}

TEST(StrXrParameters, SizeIsTheBlocksInMemory) {
  // Code 0 needs no block either: the caller asks for the size first, makes a block of that size
  // and only then initialises it with code 1.
  unsigned long size = 0;
  EXPECT_EQ(StrXrParameter(0, &size, nullptr), 0);
  EXPECT_EQ(size, sizeof(STRXRPARAM));
}

TEST(StrXrParameters, SampleTextSetsFlagsFromItsCharacters) {
  // The starting flags are 50, which is 0x32. Digits alone take the bit 0x10 away and leave 34;
  // the comma in the second text adds 0x8000 and gives 32818; a plain letter leaves 50 as it was.
  // An empty text is refused, and the flags keep their value.
  struct Case {
    const char* text;
    long result;
    uint16_t flags;
  } cases[] = {{"123", 0, 34}, {"ab,", 0, 32818}, {"x", 0, 50}, {"", -1, 50}};
  for (const Case& c : cases) {
    STRXRPARAM param = DefaultStrXr();
    EXPECT_EQ(StrXrParameter(kStrXrSampleText, Arg(c.text), &param), c.result) << c.text;
    EXPECT_EQ(param.flags, c.flags) << c.text;
  }
}

TEST(StrXrParameters, FieldTypeWithoutKnownBitsIsRefusedAndChangesNothing) {
  STRXRPARAM param = DefaultStrXr();
  // The copy taken before the call lets the comparison cover the entire block, so a refused call
  // that had changed any field before giving up would be noticed.
  STRXRPARAM before = param;
  EXPECT_EQ(StrXrParameter(kStrXrSetFieldType, Arg(0x80), &param), -1);
  EXPECT_EQ(std::memcmp(&param, &before, sizeof(param)), 0);
  // A type with a known bit is stored as given, and the segmentation mode for 16 is 2. The getter
  // returns the same number through the pointer passed as its argument.
  EXPECT_EQ(StrXrParameter(kStrXrSetFieldType, Arg(16), &param), 0);
  EXPECT_EQ(param.field_type, 16u);
  EXPECT_EQ(param.seg_mode, 2);
  unsigned long out = 0;
  EXPECT_EQ(StrXrParameter(kStrXrGetFieldType, &out, &param), 0);
  EXPECT_EQ(out, 16u);
}

TEST(StrXrParameters, SpacingKeepsTheUpperBitsAndRefusesAboveNine) {
  STRXRPARAM param = DefaultStrXr();
  // One word holds two settings: the letter spacing at the bottom and flags above it. Setting one
  // word turns 5 into 0x10005, and a new spacing of 7 replaces only the lower part, giving
  // 0x10007. A spacing of 10 is refused and leaves that value. The getter returns 7 without the
  // flag, and clearing one word leaves plain 7.
  EXPECT_EQ(StrXrParameter(kStrXrSetOneWord, nullptr, &param), 0);
  EXPECT_EQ(param.spacing_word, 0x10005u);
  EXPECT_EQ(StrXrParameter(kStrXrSetSpacing, Arg(7), &param), 0);
  EXPECT_EQ(param.spacing_word, 0x10007u);
  EXPECT_EQ(StrXrParameter(kStrXrSetSpacing, Arg(10), &param), -1);
  EXPECT_EQ(param.spacing_word, 0x10007u);
  unsigned long out = 0;
  EXPECT_EQ(StrXrParameter(kStrXrGetSpacing, &out, &param), 0);
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(StrXrParameter(kStrXrClearOneWord, nullptr, &param), 0);
  EXPECT_EQ(param.spacing_word, 7u);
}

TEST(StrXrParameters, GeometryAndGridRoundTrip) {
  STRXRPARAM param = DefaultStrXr();
  // Seven numbers describe a word's geometry, four a grid. Both come back exactly as they went in,
  // and a getter without a place to write to answers -1.
  int32_t geometry[7] = {10, 90, 200, 204, 150, 152, 3};
  int32_t grid[4] = {1, 2, 3, 4};
  EXPECT_EQ(StrXrParameter(kStrXrSetWordGeometry, Arg(geometry), &param), 0);
  EXPECT_EQ(StrXrParameter(kStrXrSetGrid, Arg(grid), &param), 0);
  int32_t back[7] = {};
  int32_t gridBack[4] = {};
  EXPECT_EQ(StrXrParameter(kStrXrGetWordGeometry, Arg(back), &param), 0);
  EXPECT_EQ(StrXrParameter(kStrXrGetGrid, Arg(gridBack), &param), 0);
  EXPECT_EQ(std::memcmp(back, geometry, sizeof(back)), 0);
  EXPECT_EQ(std::memcmp(gridBack, grid, sizeof(grid)), 0);
  EXPECT_EQ(StrXrParameter(kStrXrGetWordGeometry, nullptr, &param), -1);
}

TEST(StrXrParameters, PreviousBaseComesFromAUnitsGeometry) {
  STRXRPARAM param = DefaultStrXr();
  int32_t geometry[7] = {10, 90, 200, 204, 150, 40, 41};
  EXPECT_EQ(StrXrParameter(kStrXrPrevBase, Arg(geometry), &param), 0);
  EXPECT_EQ(param.prev_base[0], 50);
  EXPECT_EQ(param.prev_base[1], 200);
  EXPECT_EQ(param.prev_base[2], 40);
  EXPECT_EQ(param.prev_base[3], 41);
}

TEST(StrXrParameters, LanguageKeepsBitsZeroAndThree) {
  STRXRPARAM param = DefaultStrXr();
  // Of the four bits in 0xF only bits 0 and 3 are kept, 1 + 8 = 9. The rest are dropped without an
  // error.
  EXPECT_EQ(StrXrParameter(kStrXrLanguage, Arg(0xF), &param), 0);
  EXPECT_EQ(param.language, 9);
  unsigned long out = 0;
  EXPECT_EQ(StrXrParameter(kStrXrGetLanguage, &out, &param), 0);
  EXPECT_EQ(out, 9u);
  // The field type is written straight into the block here because its setter would refuse 0x80.
  // With such a type in place a language that is otherwise valid is refused too, so the language
  // code depends on a field type with a known bit.
  param.field_type = 0x80;
  EXPECT_EQ(StrXrParameter(kStrXrLanguage, Arg(1), &param), -1);
}

TEST(StrXrParameters, NumbersEnabledReappliesTheFieldType) {
  STRXRPARAM param = DefaultStrXr();
  // Two fields are involved: numbers_enabled is the switch, and numbers_on is what results from
  // the switch and the field type. Type 2 turns numbers_on to 1 while the switch is on. Switching
  // off with a null argument has to work the result out again, or numbers_on would keep its old 1.
  EXPECT_EQ(StrXrParameter(kStrXrSetFieldType, Arg(2), &param), 0);
  EXPECT_EQ(param.numbers_on, 1u);
  EXPECT_EQ(StrXrParameter(kStrXrNumbersEnabled, nullptr, &param), 0);
  EXPECT_EQ(param.numbers_enabled, 0u);
  EXPECT_EQ(param.numbers_on, 0u);
}

TEST(StrXrParameters, UnknownCodesRefuseAndChangeNothing) {
  for (long code : {4L, 0x20001L, 0x20010L, 0x20029L, 0x20048L}) {
    STRXRPARAM param = DefaultStrXr();
    STRXRPARAM before = param;
    EXPECT_EQ(StrXrParameter(code, Arg(1), &param), -1) << std::hex << code;
    EXPECT_EQ(std::memcmp(&param, &before, sizeof(param)), 0);
  }
  // A call without a block is refused with -1 as well.
  EXPECT_EQ(StrXrParameter(0x20043, nullptr, nullptr), -1);
}

class StrXrDomainTest : public CursiveDataTest {};

TEST_F(StrXrDomainTest, InitialisationLoadsPrototypesAndLearningData) {
  // The last two arguments are the letter set selection and whether words are kept open while a
  // line is written. The second shows in the spacing word: 4 shifted left by 17 is 0x80000, and
  // with the letter spacing 5 that makes 0x80005.
  STRXRPARAM param{};
  ASSERT_EQ(StrXrParameter(1, nullptr, &param, 2, true), 0);
  EXPECT_NE(param.dte, nullptr);
  EXPECT_EQ(param.flags, 50);
  EXPECT_EQ(param.spacing_word, 0x80005u);
  EXPECT_EQ(param.current_box, 0xFFFFFFFFu);
  EXPECT_EQ(param.field_type, 1u);
  EXPECT_EQ(param.numbers_enabled, 1u);
  // Selection 3 has the same letter_set value, 4, as selection 2. What tells them apart is the
  // flag 0x0800, so code that looks at letter_set alone cannot distinguish the two.
  EXPECT_EQ(StrXrParameter(kStrXrLetterSet, Arg(3), &param), 0);
  EXPECT_EQ(param.letter_set, 4);
  EXPECT_NE(param.flags & 0x0800, 0);
  // Code 3 gives back what code 1 loaded and clears the pointer, so the block no longer refers to
  // the released data.
  EXPECT_EQ(StrXrParameter(3, nullptr, &param), 0);
  EXPECT_EQ(param.dte, nullptr);
}

TEST_F(StrXrDomainTest, DomainIsNamedAndTakesStrokeUnits) {
  TStrXrDomain* domain = TStrXrDomain::Make(nullptr);
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(domain->fUnitType, kCursiveStrokeGroupUnitType);
  EXPECT_STREQ(domain->fName, "Strokes to Xrs Domain");
  EXPECT_EQ(domain->fDelay, kStrXrDefaultDelay);
  EXPECT_TRUE(domain->HasPieceType(kStrokeUnitType));

  // The block is a cleared handle that the caller makes and owns; the domain only fills it. Code 1
  // has to come before the other codes, which work on an initialised block, and code 3 has to come
  // before the handle is disposed, while the loaded data can still be reached through it.
  Handle block = NewHandleClear(sizeof(STRXRPARAM));
  ASSERT_NE(block, nullptr);
  unsigned long size = 0;
  EXPECT_EQ(domain->DomainParameter(0, &size, nullptr), 0);
  EXPECT_EQ(size, sizeof(STRXRPARAM));
  ASSERT_EQ(domain->DomainParameter(1, nullptr, block), 0);
  EXPECT_EQ(domain->DomainParameter(kStrXrSampleText, Arg("123"), block), 0);
  // Changing the block alone does not change the domain. SetParameters brings the values over to
  // fParam, where the flags 34 for digits can then be seen.
  EXPECT_TRUE(domain->SetParameters(block));
  EXPECT_EQ(domain->fParam.flags, 34);
  EXPECT_EQ(domain->DomainParameter(kStrXrSampleText, Arg("1"), nullptr), -1);
  EXPECT_EQ(domain->DomainParameter(3, nullptr, block), 0);
  DisposHandle(block);
  domain->TDomain::Dispose();
}

// A new block made through the domain keeps four trailing words open only while line-at-a-time
// recognition is on, and takes the letter set of the current selection.
TEST_F(StrXrDomainTest, NewBlocksFollowLineAtATimeAndTheLetterSetSelection) {
  // Two globals decide how the domain fills a new block. The spacing word depends on the first,
  // 0x80005 or plain 5, and the letter set on the second: selection 0 gives 2, selection 1 gives 8
  // and selection 2 gives 4.
  struct Case {
    bool groupAndClassify;
    unsigned long selection;
    uint32_t spacingWord;
    int letterSet;
  } cases[] = {{true, 2, 0x80005u, 4}, {false, 2, 5u, 4}, {true, 1, 0x80005u, 8}, {false, 0, 5u, 2}};
  TStrXrDomain* domain = TStrXrDomain::Make(nullptr);
  ASSERT_NE(domain, nullptr);
  // Both globals are shared with the other tests in the process, so their values are saved here
  // and put back after the loop.
  bool savedGroup = gUSE_GROUP_AND_CLASSIFY;
  unsigned long savedSelection = gLetterSetSelection;
  for (const Case& c : cases) {
    gUSE_GROUP_AND_CLASSIFY = c.groupAndClassify;
    gLetterSetSelection = c.selection;
    Handle block = NewHandleClear(sizeof(STRXRPARAM));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(domain->DomainParameter(1, nullptr, block), 0);
    auto* param = reinterpret_cast<STRXRPARAM*>(*block);
    EXPECT_EQ(param->spacing_word, c.spacingWord) << c.groupAndClassify << " " << c.selection;
    EXPECT_EQ(param->letter_set, c.letterSet) << c.selection;
    EXPECT_EQ(domain->DomainParameter(3, nullptr, block), 0);
    DisposHandle(block);
  }
  gUSE_GROUP_AND_CLASSIFY = savedGroup;
  gLetterSetSelection = savedSelection;
  domain->TDomain::Dispose();
}

TEST_F(StrXrDomainTest, UnitIsMadeNeedingWorkAndDisposesWhatItHolds) {
  TStrXrUnit* unit = TStrXrUnit::Make(nullptr, 3, nullptr);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->fType, kCursiveStrokeGroupUnitType);
  EXPECT_EQ(unit->fLevel, 3);
  EXPECT_TRUE(unit->needs_work);
  EXPECT_FALSE(unit->reuse);
  EXPECT_EQ(unit->n_answers, 0);
  // The size is measured before anything is attached. Two answers, a learning handle and a segment
  // then have to add more than the answers alone, which shows that the unit counts the blocks it
  // holds as well as itself.
  unsigned long bare = unit->SizeInBytes();
  rec_w_type answers[2]{};
  // Three bytes are copied without a terminator; the zeros the array starts with end the word.
  std::memcpy(answers[0].word, "cat", 3);
  ASSERT_EQ(unit->SetAnswers(answers, 2), 0);
  EXPECT_EQ(unit->n_answers, 2);
  unit->learn_handle = HWRMemoryAllocHandle(40);
  ASSERT_NE(unit->learn_handle, nullptr);
  unit->segment = GCNewRecSegment();
  EXPECT_GT(unit->SizeInBytes(), bare + 2 * sizeof(rec_w_type));
  // Two answers have the indexes 0 and 1. The index just past them gives null, and AnswerWord
  // further down relies on this.
  EXPECT_EQ(unit->Answer(2), nullptr);
  unit->Dispose();  // the sanitizer build finds anything left behind
}

// ----- Xrs to word -----

TEST(XrWordScores, ScoreFollowsTheWeight) {
  // A score is ten times the distance of the weight from 100, on either side: 40 gives 60 * 10 =
  // 600, 130 gives 30 * 10 = 300 and 1 gives 990. A weight of 100 gives the best score, 0.
  struct Case {
    long weight;
    long score;
  } cases[] = {{100, 0}, {40, 600}, {130, 300}, {1, 990}};
  for (const Case& c : cases)
    EXPECT_EQ(XrWordScore(c.weight), c.score) << c.weight;
}

// The word block for tests without prototypes. Selection 2 is used, as in the stroke block, and
// the vocabulary flag starts out set, which the test of the empty chains counts on.
XRWORDPARAM DefaultXrWord() {
  XRWORDPARAM param;
  InitXrWordParam(&param, 2);
  return param;
}

TEST(XrWordParameters, SupportedCodes) {
  // This answer does not say what a call with the code would do. 0x20018 is reported as -1 here
  // although it is the code that verifies symbols, and 0x2001A is reported as -1 although a call
  // with it returns 0 in a later test. Keep the two in mind separately when a code is added.
  struct Case {
    long code;
    long expected;
  } cases[] = {{3, 0},        {4, -1},      {0x2000A, 0},  {0x2000B, -1}, {0x20012, 0},  {0x20013, -1},
               {0x20018, -1}, {0x20019, 0}, {0x2001A, -1}, {0x20020, 0},  {0x20024, 0},  {0x20025, -1},
               {0x2002A, -1}, {0x20030, 0}, {0x2003A, -1}, {0x20040, 0},  {0x20042, -1}, {0x20047, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(XrWordParameter(2, Arg(c.code), nullptr), c.expected) << std::hex << c.code;
}

TEST(XrWordParameters, PunctuationUpToTwentyCharactersIsTaken) {
  XRWORDPARAM param = DefaultXrWord();
  std::string twenty(20, '(');
  std::string twentyOne(21, '(');
  // The argument is a pair of strings, the leading and the ending punctuation. The pair with 21
  // characters is tried first, so the values read back afterwards can only come from the pair that
  // was accepted.
  const char* taken[2] = {twenty.c_str(), ")"};
  const char* refused[2] = {twentyOne.c_str(), ")"};
  EXPECT_EQ(XrWordParameter(kXrWordSetPunctuation, Arg(refused), &param), -1);
  EXPECT_EQ(XrWordParameter(kXrWordSetPunctuation, Arg(taken), &param), 0);
  // Twenty characters and a terminator need 21 bytes. The caller provides both buffers, and a null
  // in place of either makes the getter answer -1.
  char lead[21] = {};
  char end[21] = {};
  char* buffers[2] = {lead, end};
  EXPECT_EQ(XrWordParameter(kXrWordGetPunctuation, Arg(buffers), &param), 0);
  EXPECT_EQ(std::string(lead), twenty);
  EXPECT_EQ(std::string(end), ")");
  char* missing[2] = {lead, nullptr};
  EXPECT_EQ(XrWordParameter(kXrWordGetPunctuation, Arg(missing), &param), -1);
}

TEST(XrWordParameters, NoChainsClearTheVocabularyFlag) {
  XRWORDPARAM param = DefaultXrWord();
  // Bit 1 of the halfword at offset 8 asks for the vocabulary search. It has to be set at the
  // start, or the check that two null chains clear it would prove nothing.
  ASSERT_NE(RCGetH(&param.rc, 8) & 1, 0);
  void* chains[2] = {nullptr, nullptr};
  EXPECT_EQ(XrWordParameter(kXrWordSetChains, Arg(chains), &param), 0);
  EXPECT_EQ(RCGetH(&param.rc, 8) & 1, 0);
  // The pair is filled with addresses that are not null beforehand, so the nulls found afterwards
  // were written by the getter.
  void* back[2] = {&param, &param};
  EXPECT_EQ(XrWordParameter(kXrWordGetChains, Arg(back), &param), 0);
  EXPECT_EQ(back[0], nullptr);
  EXPECT_EQ(back[1], nullptr);
}

TEST(XrWordParameters, LexicalChainSetsTheSearchFlag) {
  XRWORDPARAM param = DefaultXrWord();
  int chain = 0;
  // The lexical setting takes three pointers, with the chain in the first. Setting a chain stores
  // its address and turns on bit 8 of the search flags; a null chain turns the bit off again, so
  // the flag and the pointer stay in step. The test looks at the address only, not at what it
  // points to.
  void* record[3] = {&chain, nullptr, nullptr};
  EXPECT_EQ(XrWordParameter(kXrWordSetLexical, Arg(record), &param), 0);
  EXPECT_EQ(param.rc.lex_chain, &chain);
  EXPECT_NE(RCGetH(&param.rc, 8) & 8, 0);
  void* none[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(XrWordParameter(kXrWordSetLexical, Arg(none), &param), 0);
  EXPECT_EQ(RCGetH(&param.rc, 8) & 8, 0);
}

TEST(XrWordParameters, SpeedAboveNineIsRefused) {
  XRWORDPARAM param = DefaultXrWord();
  // Speeds run up to 9. The refused 10 comes before the accepted 4, and the getter then returns 4.
  EXPECT_EQ(XrWordParameter(kXrWordSetSpeed, Arg(10), &param), -1);
  EXPECT_EQ(XrWordParameter(kXrWordSetSpeed, Arg(4), &param), 0);
  unsigned long out = 0;
  EXPECT_EQ(XrWordParameter(kXrWordGetSpeed, &out, &param), 0);
  EXPECT_EQ(out, 4u);
  // The refused type leaves the field type a new block starts with, 1, and the getter shows it.
  EXPECT_EQ(XrWordParameter(kXrWordSetFieldType, Arg(0x80), &param), -1);
  EXPECT_EQ(XrWordParameter(kXrWordGetFieldType, &out, &param), 0);
  EXPECT_EQ(out, 1u);
}

TEST(XrWordParameters, ScoreLettersAndSampleText) {
  XRWORDPARAM param = DefaultXrWord();
  EXPECT_EQ(XrWordParameter(kXrWordNoScoreLetters, nullptr, &param), 0);
  // The setting is a single byte at offset 268, switched to 0 by one code and to 1 by the other.
  // Neither looks at its argument, which is null in both calls.
  EXPECT_EQ(*XRWByte(&param, 268), 0);
  EXPECT_EQ(XrWordParameter(kXrWordScoreLetters, nullptr, &param), 0);
  EXPECT_EQ(*XRWByte(&param, 268), 1);
  EXPECT_EQ(XrWordParameter(kXrWordSampleText, Arg(""), &param), -1);
  EXPECT_EQ(XrWordParameter(kXrWordSampleText, Arg("a"), &param), 0);
  EXPECT_EQ(XrWordParameter(0x2001A, Arg(1), &param), 0);
}

class XrWordDomainTest : public CursiveDataTest {};

TEST_F(XrWordDomainTest, InitialisationGivesFieldTypeOneAndSpeedZero) {
  XRWORDPARAM param{};
  ASSERT_EQ(XrWordParameter(1, nullptr, &param, 2), 0);
  EXPECT_NE(param.rc.dte, nullptr);
  // The field type at 272 and the speed at 276 are read with ReadBig32 at fixed byte offsets, so
  // they lie in the block in big-endian order whatever the machine's own order is. Reading them
  // through an ordinary integer would give swapped bytes on a little-endian machine.
  EXPECT_EQ(ReadBig32(XRWByte(&param, 272)), 1u);
  EXPECT_EQ(ReadBig32(XRWByte(&param, 276)), 0u);
  EXPECT_EQ(*XRWByte(&param, 268), 1);
  EXPECT_EQ(*XRWByte(&param, 350), 0);
  EXPECT_EQ(*XRWByte(&param, 351), 1);
  EXPECT_EQ(param.removed_dict, nullptr);
  EXPECT_EQ(RCGetH(&param.rc, 144), 0);
  EXPECT_EQ(XrWordParameter(3, nullptr, &param), 0);
  EXPECT_EQ(param.rc.dte, nullptr);
}

TEST_F(XrWordDomainTest, SelectionThreeSetsLowFlagsUnlessTheRomBugIsOn) {
  // Each round initialises a fresh block under one setting of the switch. With the fix on,
  // selection 3 puts 0x0800 into the halfword at offset 144; with it off the halfword stays 0, the
  // same as for selection 2 in the test above.
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    XRWORDPARAM param{};
    ASSERT_EQ(XrWordParameter(1, nullptr, &param, 3), 0);
    EXPECT_EQ(RCGetH(&param.rc, 144), fixed ? 0x0800 : 0);
    XrWordParameter(3, nullptr, &param);
  }
}

TEST_F(XrWordDomainTest, NewBlocksTakeTheLetterSetOfTheCurrentSelection) {
  TXrWordDomain* domain = TXrWordDomain::Make(nullptr);
  ASSERT_NE(domain, nullptr);
  // The selection is a global that the domain reads when it initialises a block, so it is set
  // before code 1 in each round and restored when the loop is done.
  unsigned long saved = gLetterSetSelection;
  for (unsigned long selection : {0ul, 1ul, 2ul, 3ul}) {
    gLetterSetSelection = selection;
    Handle block = NewHandleClear(sizeof(XRWORDPARAM));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(domain->DomainParameter(1, nullptr, block), 0);
    auto* param = reinterpret_cast<XRWORDPARAM*>(*block);
    EXPECT_EQ(RCGetH(&param->rc, 4), LetterSetCode(static_cast<long>(selection))) << selection;
    EXPECT_EQ(domain->DomainParameter(3, nullptr, block), 0);
    DisposHandle(block);
  }
  gLetterSetSelection = saved;
  domain->TDomain::Dispose();
}

// The structure starts as zeros, so the copied word is terminated as long as it is shorter than
// its field. Weight and dictionary go in through their setters. The dictionary may be negative,
// and the tests use such numbers to check that the sign survives.
rec_w_type Answer(const char* word, long weight, long dictionary) {
  rec_w_type answer{};
  std::memcpy(answer.word, word, std::strlen(word));
  SetRecWordWeight(&answer, weight);
  SetRecWordDictionary(&answer, dictionary);
  return answer;
}

// Each 16-bit character is cut down to a char, which keeps the value for the plain letters these
// tests use. An index without text gives an empty string, so a missing reading shows as a
// difference and not as a crash.
std::string Word(TXrWordUnit* unit, long index) {
  Handle text = unit->GetString(index);
  if (text == nullptr) return "";
  std::string word;
  for (auto* c = reinterpret_cast<const UniChar*>(*text); *c != 0; ++c)
    word.push_back(static_cast<char>(*c));
  return word;
}

TEST_F(XrWordDomainTest, ReadingsAreTheAnswersWithScoresLabelsAndGeometry) {
  TXrWordDomain* domain = TXrWordDomain::Make(nullptr);
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(domain->fUnitType, kCursiveWordUnitType);
  EXPECT_STREQ(domain->fName, "Xrs to Word Domain");
  EXPECT_TRUE(domain->HasPieceType(kCursiveStrokeGroupUnitType));

  TStrXrUnit* stxr = TStrXrUnit::Make(nullptr, 3, nullptr);
  ASSERT_NE(stxr, nullptr);
  // The fourth answer has weight 0 and does not become a reading, so four answers give three
  // interpretations. Their order stays that of the answers: "clean" remains third although its
  // weight of 130 is the largest.
  rec_w_type answers[4] = {Answer("clear", 100, 2), Answer("dear", 40, -3), Answer("clean", 130, 7),
                           Answer("lost", 0, 1)};
  ASSERT_EQ(stxr->SetAnswers(answers, 4), 0);
  stxr->left_x = 100;
  stxr->right_x = 500;
  stxr->base_left = 300;
  stxr->base_right = 310;
  stxr->top_left = 200;
  stxr->top_right = 230;
  stxr->slant = 5;
  // The learning handle changes owner when the readings are taken. The word unit ends up with the
  // very same handle and the stroke unit with null, so the two disposals at the end do not free it
  // twice.
  stxr->learn_handle = HWRMemoryAllocHandle(16);
  Handle learning = stxr->learn_handle;
  // A new stroke unit is marked as needing work. Without clearing the mark no readings would be
  // taken from it, which is what the next test checks.
  stxr->needs_work = false;

  TXrWordUnit* unit = TXrWordUnit::Make(domain, 4, nullptr);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->AddSub(stxr), 0);
  TakeReadings(domain, unit);
  ASSERT_EQ(unit->InterpretationCount(), 3);
  EXPECT_EQ(Word(unit, 0), "clear");
  EXPECT_EQ(Word(unit, 1), "dear");
  EXPECT_EQ(Word(unit, 2), "clean");
  EXPECT_EQ(unit->GetScore(0), 0);
  EXPECT_EQ(unit->GetScore(1), 600);
  EXPECT_EQ(unit->GetScore(2), 300);
  EXPECT_EQ(unit->GetLabel(0), 2);
  // Dictionary numbers from 0 up are used as labels unchanged, as with 2 and 7, while the negative
  // one is moved down by one, from -3 to -4.
  EXPECT_EQ(unit->GetLabel(1), -4);
  EXPECT_EQ(unit->GetLabel(2), 7);
  EXPECT_EQ(unit->learn_handle, learning);
  EXPECT_EQ(stxr->learn_handle, nullptr);
  // The slant is handed out in 16.16 fixed point, so 5 becomes 5 * 65536.
  EXPECT_EQ(unit->GetWordSlant(0), 5 << 16);
  // Heights of 100 and 80 tablet units: the size is their mean over the vertical tablet scale.
  FPoint scale{};
  xGetTabScale(&scale);
  ASSERT_NE(scale.x, 0);
  ASSERT_NE(scale.y, 0);
  // The heights are 300 - 200 = 100 at the left and 310 - 230 = 80 at the right. Shifting by 32
  // puts a number into 16.16 and adds the 16 bits that dividing by a 16.16 scale takes away again.
  // With a scale of 8, 100 units would give 12.5. The 64-bit type is needed because the shifted
  // value does not fit in 32 bits.
  EXPECT_EQ(unit->GetWordSize(0), ((int64_t{100} << 32) / scale.y + (int64_t{80} << 32) / scale.y) / 2);
  FPoint left{};
  FPoint right{};
  unit->GetWordBase(&left, &right, 0);
  EXPECT_EQ(left.x, (int64_t{100} << 32) / scale.x);
  EXPECT_EQ(right.y, (int64_t{310} << 32) / scale.y);

  // The training data are a copy made for the caller, who returns them with DisposeTrainingData.
  // The unit keeps its own handle.
  void* copy = unit->GetTrainingData(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, learning);
  unit->DisposeTrainingData(copy);

  // The word unit does not dispose the stroke unit added to it, so the test disposes both, the one
  // that refers to the other first.
  unit->Dispose();
  stxr->Dispose();
  domain->TDomain::Dispose();
}

TEST_F(XrWordDomainTest, AUnitStillBeingGroupedGivesNoReadings) {
  TXrWordDomain* domain = TXrWordDomain::Make(nullptr);
  TStrXrUnit* stxr = TStrXrUnit::Make(nullptr, 3, nullptr);
  // The unit has an answer but still carries the mark of a new unit, so the missing readings come
  // from the mark and not from a lack of answers.
  rec_w_type answer = Answer("word", 90, 1);
  ASSERT_EQ(stxr->SetAnswers(&answer, 1), 0);
  TXrWordUnit* unit = TXrWordUnit::Make(domain, 4, nullptr);
  ASSERT_EQ(unit->AddSub(stxr), 0);
  TakeReadings(domain, unit);
  EXPECT_EQ(unit->InterpretationCount(), 0);
  unit->Dispose();
  stxr->Dispose();
  domain->TDomain::Dispose();
}

// ----- Word results -----

// Results of one group of strokes: the answers, and a split record when the words are given.
struct SResults {
  std::vector<rec_w_type> answers;
  std::vector<uint8_t> split;
  GCRecResults record{};
  // The record only points into the two vectors, so it is filled anew at each call. Calling Get
  // again after changing a vector is necessary, because the old pointers and counts may no longer
  // fit. An empty split vector becomes a null pointer, which means that the answers have not been
  // divided into words.
  GCRecResults* Get() {
    record.answers = answers.data();
    record.num_answers = static_cast<uint16_t>(answers.size());
    record.split_record = split.empty() ? nullptr : split.data();
    record.split_length = static_cast<uint16_t>(split.size());
    return &record;
  }
};

// Past the last answer the unit returns null, and the empty string given for it makes a missing
// answer fail a comparison with a readable message.
std::string AnswerWord(const TStrXrUnit* unit, long index) {
  const rec_w_type* answer = unit->Answer(index);
  return answer == nullptr ? "" : reinterpret_cast<const char*>(answer->word);
}

class WordResults : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fUnit != nullptr) fUnit->Dispose();
  }
  // Two answers read as the words before and after letter `end`, with the given dictionary bytes.
  void SplitAfter(long end, const char* first, const char* second, int8_t ids[2][2]) {
    fResults.answers = {Answer(first, 90, 1), Answer(second, 70, 1)};
    fResults.split.assign(kSplitStrokesByte + 8, 0);
    fResults.split[kSplitWordCountByte] = 2;
    for (long a = 0; a < 2; ++a) {
      // Every answer has its own row of mask bytes, one bit for each letter, and a set bit marks
      // the last letter of a word. An end of 1 sets bit 1 of the first byte, value 2: letters 0
      // and 1 are the first word and the second begins at letter 2.
      fResults.split[kSplitMaskBytes * a + end / 8] = static_cast<uint8_t>(1u << (end % 8));
      for (long w = 0; w < 2; ++w)
        fResults.split[kSplitDictionaryBytes + kSplitWords * a + w] = static_cast<uint8_t>(ids[a][w]);
    }
  }
  TStrXrUnit* fUnit = TStrXrUnit::Make(nullptr, 3, nullptr);
  SResults fResults;
};

TEST_F(WordResults, OneWordTakesTheAnswerListAsItIs) {
  fResults.answers = {Answer("dear", 90, 1), Answer("clear", 60, 2)};
  ASSERT_EQ(GCWriteRW(fUnit, fResults.Get(), 0), 0);
  ASSERT_EQ(fUnit->n_answers, 2);
  EXPECT_EQ(AnswerWord(fUnit, 1), "clear");
  // Without a split record there is just word 0. Asking for word 1 gives -6, the same result as a
  // missing unit or missing results.
  EXPECT_EQ(GCWriteRW(fUnit, fResults.Get(), 1), -6);
  EXPECT_EQ(GCWriteRW(nullptr, fResults.Get(), 0), -6);
  EXPECT_EQ(GCWriteRW(fUnit, nullptr, 0), -6);
}

TEST_F(WordResults, SplitAnswersGiveEachWordItsLettersAndDictionary) {
  int8_t ids[2][2] = {{3, 5}, {-2, 6}};
  SplitAfter(1, "abcd", "abce", ids);
  ASSERT_EQ(GCWriteRW(fUnit, fResults.Get(), 1), 0);
  ASSERT_EQ(fUnit->n_answers, 2);
  // Word 1 begins after letter 1, so "abcd" gives "cd" and "abce" gives "ce". The dictionary comes
  // from the split record, 5 for this word of the first answer, and not from the answer itself,
  // whose number is 1. The weight is that of the full answer.
  EXPECT_EQ(AnswerWord(fUnit, 0), "cd");
  EXPECT_EQ(AnswerWord(fUnit, 1), "ce");
  EXPECT_EQ(RecWordDictionary(fUnit->Answer(0)), 5);
  EXPECT_EQ(RecWordWeight(fUnit->Answer(1)), 70);
  // Both answers begin with ab: that word's unit lists it once.
  ASSERT_EQ(GCWriteRW(fUnit, fResults.Get(), 0), 0);
  ASSERT_EQ(fUnit->n_answers, 1);
  EXPECT_EQ(AnswerWord(fUnit, 0), "ab");
  // When equal words are merged the first answer's entry stays, so the dictionary is 3 and not the
  // -2 of the second answer.
  EXPECT_EQ(RecWordDictionary(fUnit->Answer(0)), 3);
  EXPECT_EQ(GCWriteRW(fUnit, fResults.Get(), 2), -6);
}

TEST_F(WordResults, ABlankAfterAWordEndIsPassedOver) {
  int8_t ids[2][2] = {{1, 1}, {1, -3}};
  SplitAfter(1, "ab cd", "ab ce", ids);
  ASSERT_EQ(GCWriteRW(fUnit, fResults.Get(), 1), 0);
  ASSERT_EQ(fUnit->n_answers, 2);
  // The mark is on letter 1 and a blank follows at letter 2. The second word has to start at
  // letter 3, or it would read " cd".
  EXPECT_EQ(AnswerWord(fUnit, 0), "cd");
  EXPECT_EQ(AnswerWord(fUnit, 1), "ce");
  // The dictionary byte -3 has to stay negative on its way through the record. The cast to 16 bits
  // compares it as a signed number whatever type the getter returns.
  EXPECT_EQ(static_cast<int16_t>(RecWordDictionary(fUnit->Answer(1))), -3);
}

// ----- Jittered words from ink to word units -----

int StrokesOf(const std::vector<PS_point_type>& trace) {
  // A trace opens with a pen-up point, which has a negative y, and every stroke is closed by
  // another. Counting from index 1 leaves out the opening mark, so the number of marks is the
  // number of strokes.
  int strokes = 0;
  for (size_t k = 1; k < trace.size(); ++k)
    if (trace[k].y < 0) ++strokes;
  return strokes;
}

class CursiveWordsThroughDomains : public CursiveDataTest {
 protected:
  void SetUp() override {
    CursiveDataTest::SetUp();
    using cursive_words_test::ReadCursiveResource;
    // The four vectors hold the resource bytes for the entire test, because the ROM record set up
    // below keeps pointers into them behind their headers. They must not be resized or cleared
    // while that record is in use.
    fRealHeader = ReadCursiveResource("dte-header.bin");
    fRealMain = ReadCursiveResource("dte-main.bin");
    fRealTrigrams = ReadCursiveResource("dte-trigrams.bin");
    fRealRules = ReadCursiveResource("ppd-main.bin");
    // With the resources missing the set-up stops here. The main pointer of the ROM record stays
    // null, which is what the tests look at to skip themselves, and the vocabulary and chain stay
    // null, which TearDown allows for.
    if (fRealMain.size() <= static_cast<size_t>(kQuilDataHeaderSize) || fRealHeader.size() < 4) return;
    auto after = [](const std::vector<uint8_t>& v) { return v.data() + kQuilDataHeaderSize; };
    auto size = [](const std::vector<uint8_t>& v) {
      return static_cast<long>(v.size()) - kQuilDataHeaderSize;
    };
    fRealROM =
        SCursiveROMData{after(fRealHeader),   size(fRealHeader),   after(fRealMain),  size(fRealMain),
                        after(fRealTrigrams), size(fRealTrigrams), after(fRealRules), size(fRealRules)};
    // This comes after the base class's set-up so that the real prototypes are the ones in force
    // when a test initialises its parameter block.
    SetCursiveROMDataForTesting(&fRealROM);
    std::string path = cursive_words_test::kCursiveResources + "/driver-traces.txt";
    fWords = WordTraces::Read(path);
    fVocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    // Some words resemble each other, such as "he", "she" and "the", or "line" and "lime", so
    // putting the written word first takes more than finding any word in the vocabulary.
    for (const char* w : {"the", "and", "word", "line", "to", "be", "she", "he", "tide", "lime"})
      AddWord(fVocabulary, 0, w, 0);
    ZerithBlock(fVocabulary)->dictionaryId = 0;
    fChain = TDictChain::Make(0, -1);
    fChain->AddDictToChain(fVocabulary);
  }
  void TearDown() override {
    // The chain refers to the dictionary without owning it, so it goes first and the dictionary is
    // disposed separately.
    if (fChain != nullptr) fChain->Dispose();
    if (fVocabulary != nullptr) DisposDictionary(&fVocabulary);
    CursiveDataTest::TearDown();
  }

  // The word's strokes as one descriptor, read with the control block that the stroke domain fills
  // for a new 'STXR' unit (in *unit, for the caller to dispose): the driver's result, or -1 when the
  // unit or its block cannot be made.
  long ReadWord(TStrXrDomain* strokeDomain, WordTraces::Word& w, TStrXrUnit** unit, rc_type* rc,
                GCWordDescrType* d) {
    *unit = TStrXrUnit::Make(strokeDomain, 3, nullptr);
    // The stroke domain can fill the control block only when its controller also has a word
    // domain; without one the call fails and the word is not read.
    if (*unit == nullptr || GCFillRecParmStruct(strokeDomain, *unit, rc) != 0) return -1;
    GCGroupParmStruct group{};
    int count = StrokesOf(w.trace);
    for (int s = 0; s < count; ++s)
      GCSetStrokePresent(group.stroke_bits, s, true);
    // One descriptor covers the whole trace, from stroke 0 to the last, and has no neighbours on
    // either side. With three strokes it holds 0 and 2. The stroke bits set above have to name the
    // same strokes.
    d->first = 0;
    d->last = static_cast<uint8_t>(count - 1);
    d->prev = d->next = kGCNoDescriptor;
    return GCTryToRecognize(w.trace.data(), d, rc, &group);
  }

  std::vector<uint8_t> fRealHeader, fRealMain, fRealTrigrams, fRealRules;
  SCursiveROMData fRealROM{};
  std::vector<WordTraces::Word> fWords;
  ZerithDictionary fVocabulary = nullptr;
  TDictChain* fChain = nullptr;
};

TEST_F(CursiveWordsThroughDomains, JitteredWordsBecomeWordUnitsWithTheWrittenWordFirst) {
  if (fRealROM.main == nullptr || fWords.empty()) GTEST_SKIP() << "no letter prototypes or no word traces";
  XRWORDPARAM param{};
  ASSERT_EQ(XrWordParameter(1, nullptr, &param, 2), 0);
  void* chains[2] = {fChain, nullptr};
  ASSERT_EQ(XrWordParameter(kXrWordSetChains, Arg(chains), &param), 0);
  TController* controller = TController::Make();
  TStrXrDomain* strokeDomain = TStrXrDomain::Make(controller);
  TXrWordDomain* domain = TXrWordDomain::Make(controller);
  ASSERT_NE(domain, nullptr);
  // A Handle is a pointer to a pointer, so the address of a local pointer to the block can serve
  // as one. Pointer and block both have to live as long as the domains may read them.
  char* block = reinterpret_cast<char*>(&param);
  domain->SetParameters(&block);
  STRXRPARAM strokes = DefaultStrXr();
  char* strokeBlock = reinterpret_cast<char*>(&strokes);
  strokeDomain->SetParameters(&strokeBlock);

  long read = 0;
  long right = 0;
  for (WordTraces::Word& w : fWords) {
    // A trace with a blank in its text holds more than one word, and this test reads each trace as
    // a single word.
    if (w.text.find(' ') != std::string::npos) continue;
    TStrXrUnit* stxr = nullptr;
    rc_type rc{};
    GCWordDescrType d{};
    ASSERT_EQ(ReadWord(strokeDomain, w, &stxr, &rc, &d), 0) << w.text;

    GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
    ASSERT_NE(results, nullptr) << w.text;
    // The answers go into the unit while the results are locked, and the unit keeps its own copy:
    // the results are freed a few lines on, before the readings are taken from the unit. The work
    // mark has to be cleared before that as well, or there would be no readings.
    EXPECT_EQ(GCWriteRW(stxr, results, 0), 0);
    GCUnlockRecResultsHandle(d.rec_results);
    GCWriteSingleWordGeometry(stxr, &d);
    stxr->needs_work = false;
    HWRMemoryFreeHandle(d.rec_results);

    TXrWordUnit* unit = TXrWordUnit::Make(domain, 4, nullptr);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->AddSub(stxr), 0);
    TakeReadings(domain, unit);
    ++read;
    if (unit->InterpretationCount() > 0 && Word(unit, 0) == w.text) ++right;
    // The word unit carries the word's geometry: its ink's left and right, its slant.
    EXPECT_LT(unit->geometry.left_x, unit->geometry.right_x) << w.text;
    EXPECT_EQ(unit->geometry.slant, d.slant) << w.text;
    EXPECT_EQ(unit->GetWordSlant(0), static_cast<long>(d.slant) * 65536) << w.text;
    // The answers chunk went into the learning handle for learning.
    ASSERT_NE(unit->learn_handle, nullptr) << w.text;
    const uint8_t* at = nullptr;
    long size = 0;
    // The handle is searched by tag and version, entry 0. The pointer found leads into the locked
    // block, so it is of use only until the unlock below.
    EXPECT_EQ(LHFindEntry(LHLock(unit->learn_handle), LHSize(unit->learn_handle), kLearnAnswersTag,
                          kLearnVersionTag, 0, &at, &size),
              0);
    LHUnLock(unit->learn_handle);
    unit->Dispose();
    stxr->Dispose();
  }
  std::printf("domain words: %ld read, %ld with the written word first\n", read, right);
  ASSERT_GT(read, 0);
  // At least 70 in 100 words must have the written word first. Multiplying both sides avoids the
  // rounding of an integer division: with 20 words read, 14 have to be right.
  EXPECT_GE(right * 100, read * 70);
  XrWordParameter(3, nullptr, &param);
  controller->Dispose();
}

// A script's dictionary frame of the lexical type holding a plain word dictionary: registered and named
// by a view's configuration, the chains put it in the lexical chain, the area's chains are set up for
// the word domain, and words are read with it there. The lexical search passes over it; the words are
// read as without it.
TEST_F(CursiveWordsThroughDomains, AScriptsWordDictionaryOfTheLexicalTypeIsPassedOverByTheLexicalSearch) {
  if (fRealROM.main == nullptr || fWords.empty()) GTEST_SKIP() << "no letter prototypes or no word traces";
  RefVar dictionary(AllocateFrame());
  FZerithNew(dictionary, RefVar(MAKEINT(kZerithTrie8 | kZerithModifiable)), RefVar(MAKEINT(1)));
  for (const char* w : {"the", "and", "word", "line", "to", "be"})
    FZerithAddWord(dictionary, RefVar(MakeString(w)), RefVar(MAKEINT(0)));
  // The type 4 in the frame is what sends the dictionary to the lexical chain, the third of the
  // area's chains. It is set before the dictionary is registered.
  SetFrameSlot(dictionary, RefVar(Intern("dictType")), RefVar(MAKEINT(4)));
  Ref id = FAddDictionary(RefVar(NILREF), dictionary, RefVar(Intern("custom")));
  ASSERT_TRUE(ISINT(id));
  RefVar configuration(AllocateFrame());
  SetFrameSlot(configuration, RefVar(Intern("inputmask")), RefVar(MAKEINT(0)));
  SetFrameSlot(configuration, RefVar(Intern("dictionaries")), RefVar(id));
  SetFrameSlot(configuration, RefVar(Intern("inhibitSymbolsDictionary")), RefVar(TRUEREF));
  TDictChains chains = {};
  BuildChains(chains, configuration);
  ASSERT_NE(chains[2], nullptr);
  // The count of 1 shows that the chain holds this dictionary and nothing besides, so the words
  // read later are searched with exactly the case the test is about.
  ASSERT_EQ(chains[2]->Count(), 1u);

  TController* controller = TController::Make();
  TStrXrDomain* strokeDomain = TStrXrDomain::Make(controller);
  TXrWordDomain* domain = TXrWordDomain::Make(controller);
  ASSERT_NE(domain, nullptr);
  Handle block = NewHandleClear(sizeof(XRWORDPARAM));
  ASSERT_EQ(domain->DomainParameter(1, nullptr, block), 0);
  // The chain has to reach the search in three steps: SetUpChains stores it in the block, the
  // domain takes the block's values, and filling a word's control block copies them on. The checks
  // here and inside the loop look at the first and the last step.
  SetUpChains(domain, block, fChain, nullptr, chains[2]);
  EXPECT_EQ(reinterpret_cast<XRWORDPARAM*>(*block)->rc.lex_chain, chains[2]);
  STRXRPARAM strokes = DefaultStrXr();
  char* strokeBlock = reinterpret_cast<char*>(&strokes);
  strokeDomain->SetParameters(&strokeBlock);

  long read = 0;
  long right = 0;
  for (WordTraces::Word& w : fWords) {
    if (w.text.find(' ') != std::string::npos) continue;
    TStrXrUnit* stxr = nullptr;
    rc_type rc{};
    GCWordDescrType d{};
    ASSERT_EQ(ReadWord(strokeDomain, w, &stxr, &rc, &d), 0) << w.text;
    EXPECT_EQ(rc.lex_chain, chains[2]);
    EXPECT_NE(RCGetH(&rc, kRCSearchFlags) & kSearchLexical, 0);
    GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
    ASSERT_NE(results, nullptr) << w.text;
    ++read;
    if (results->num_answers > 0 && reinterpret_cast<const char*>(results->answers[0].word) == w.text)
      ++right;
    GCUnlockRecResultsHandle(d.rec_results);
    // No word unit takes over the learning data here, so they are freed by hand along with the
    // results.
    HWRMemoryFreeHandle(d.rec_results);
    HWRMemoryFreeHandle(d.learn_data);
    stxr->Dispose();
  }
  std::printf(
      "words with a word dictionary in the lexical chain: %ld read, %ld with the written word first\n", read,
      right);
  ASSERT_GT(read, 0);
  EXPECT_GE(right * 100, read * 70);
  // The data loaded by code 1 are released while the block still exists. The area's chains go
  // after the controller whose domain refers to them, and the dictionaries last of all, after the
  // chains that name them.
  domain->DomainParameter(3, nullptr, block);
  DisposHandle(block);
  controller->Dispose();
  DoneChains(chains);
  DisposeScriptDictionaries();
  DoneDictionaries();
}

// ----- Learning and dictionary codes -----

class XrWordLearningCodes : public CursiveDataTest {
 protected:
  // The prototypes are put in place before code 1, which loads whatever is set at that moment.
  // Letters other than a and b have no prototypes, and the tests use z and c for that case.
  void SetUp() override {
    CursiveDataTest::SetUp();
    // Letter a: one group whose lowest state is 3; letter b: one whose lowest is 7.
    SetROMPrototypes(
        {{'a', CursiveDataTestSupport::Variants(2, 3, 0)}, {'b', CursiveDataTestSupport::Variants(1, 7, 0)}});
    ASSERT_EQ(XrWordParameter(1, nullptr, &fParam, 0), 0);
  }
  void TearDown() override {
    XrWordParameter(3, nullptr, &fParam);
    CursiveDataTest::TearDown();
  }
  // The record takes the letter in its first field and receives the index in its last. That field
  // starts at -1, and a refused call also gives -1, so an unknown letter cannot be mistaken for
  // one with index 0.
  long StateIndex(long letter) {
    SXrWordVariantRecord record{letter, 0, -1};
    if (XrWordParameter(kXrWordGetVariantState, Arg(&record), &fParam) != 0) return -1;
    return record.state_index;
  }
  XRWORDPARAM fParam{};
};

TEST_F(XrWordLearningCodes, StateIndexFollowsTheLowestActiveState) {
  // The states are turned into three steps: a lowest state of 3 gives index 1 and a lowest state
  // of 7 gives index 2. The letter z has no variants and is refused.
  EXPECT_EQ(StateIndex('a'), 1);
  EXPECT_EQ(StateIndex('b'), 2);
  EXPECT_EQ(StateIndex('z'), -1);
}

TEST_F(XrWordLearningCodes, SettingAStateIndexAndResettingLearning) {
  SXrWordVariantRecord record{'b', 0, 0};
  ASSERT_EQ(XrWordParameter(kXrWordSetVariantState, Arg(&record), &fParam), 0);
  EXPECT_EQ(StateIndex('b'), 0);
  // Index 3 is one past the largest and is refused, and so is a letter without variants. Resetting
  // the learning data then brings b back from 0 to its first index, 2.
  record.state_index = 3;
  EXPECT_EQ(XrWordParameter(kXrWordSetVariantState, Arg(&record), &fParam), -1);
  SXrWordVariantRecord missing{'z', 0, 1};
  EXPECT_EQ(XrWordParameter(kXrWordSetVariantState, Arg(&missing), &fParam), -1);
  ASSERT_EQ(XrWordParameter(kXrWordResetLearning, nullptr, &fParam), 0);
  EXPECT_EQ(StateIndex('b'), 2);
}

TEST_F(XrWordLearningCodes, LearningDataAndOrthographyHandles) {
  unsigned long size = 0;
  EXPECT_EQ(XrWordParameter(kXrWordLearnInfoSize, &size, &fParam), 0);
  EXPECT_EQ(size, kXrWordLearnInfoHandleSize);
  Handle handle = nullptr;
  EXPECT_EQ(XrWordParameter(kXrWordLearnInfoHandle, Arg(&handle), &fParam), 0);
  EXPECT_NE(handle, nullptr);
  // The variable still holds the learning size from the call above. It becomes 0 although the call
  // fails, so a caller that ignores the result does not go on with a stale size.
  EXPECT_EQ(XrWordParameter(kXrWordOrthographySize, &size, &fParam), -1);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(XrWordParameter(kXrWordUseOrthography, nullptr, &fParam), 0);
  // Using orthography sets the two lowest bits of byte 185, and after that the size is available.
  EXPECT_EQ(*RCByte(&fParam.rc, 185) & 3, 3);
  EXPECT_EQ(XrWordParameter(kXrWordOrthographySize, &size, &fParam), 0);
  EXPECT_EQ(size, kXrWordOrthographyHandleSize);
  ASSERT_EQ(XrWordParameter(kXrWordTrainOrthography, nullptr, &fParam), 0);
  // Training turns on two separate bits, 8 in byte 185 and 0x40 in the learning flags at offset
  // 178. Turning training off is checked on the second of them.
  EXPECT_NE(*RCByte(&fParam.rc, 185) & 8, 0);
  EXPECT_NE(RCGetH(&fParam.rc, 178) & 0x40, 0);
  ASSERT_EQ(XrWordParameter(kXrWordNoOrthographyTraining, nullptr, &fParam), 0);
  EXPECT_EQ(RCGetH(&fParam.rc, 178) & 0x40, 0);
  EXPECT_EQ(XrWordParameter(kXrWordResetLearning, nullptr, &fParam), 0);
}

// Code 0x20018 answers whether every character of a text has letter variants: here only a and b
// have them.
TEST_F(XrWordLearningCodes, VerifyingSymbolsAsksTheLetterPrototypes) {
  // An empty text passes because no character in it fails. The capital B is refused although b is
  // known, so case matters, and the blank counts as a character like the others.
  struct Case {
    const char* text;
    long expected;
  } cases[] = {{"ab", 0}, {"baba", 0}, {"", 0}, {"abc", -1}, {"a b", -1}, {"B", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(XrWordParameter(kXrWordVerifySymbols, Arg(c.text), &fParam), c.expected) << c.text;
  EXPECT_EQ(XrWordParameter(kXrWordVerifySymbols, nullptr, &fParam), -1);
  // A block of zeros has no prototypes loaded, so even letters that are known elsewhere cannot be
  // confirmed.
  XRWORDPARAM unloaded{};
  EXPECT_EQ(XrWordParameter(kXrWordVerifySymbols, Arg("ab"), &unloaded), -1);
}

TEST(XrWordLearningCodesWithoutData, RefuseAndChangeNothing) {
  XRWORDPARAM param = DefaultXrWord();
  // The halfword is cleared first so that the check below can tell whether the refused call
  // switched the use of learning data on. The size starts at 7 for a similar reason: the 0 found
  // later was written by the failing call.
  RCSetH(&param.rc, 36, 0);
  unsigned long size = 7;
  EXPECT_EQ(XrWordParameter(kXrWordLearnInfoSize, &size, &param), -1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(XrWordParameter(kXrWordUseLearnInfo, nullptr, &param), -1);
  EXPECT_EQ(RCGetH(&param.rc, 36), 0);
  EXPECT_EQ(XrWordParameter(kXrWordResetLearning, nullptr, &param), -1);
  SXrWordVariantRecord record{'a', 0, 0};
  EXPECT_EQ(XrWordParameter(kXrWordGetVariantState, Arg(&record), &param), -1);
}

TEST(XrWordDictionaryCodes, ADictionaryTakenOutOfTheMainChainIsHeldAndPutBack) {
  ZerithDictionary first = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  ZerithDictionary second = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  TDictChain* chain = TDictChain::Make(0, -1);
  chain->AddDictToChain(first);
  chain->AddDictToChain(second);
  XRWORDPARAM param = DefaultXrWord();
  param.main_chain = chain;
  // With a null argument the first dictionary of the main chain is taken. The block keeps both the
  // dictionary and its position, 0, at offset 292.
  EXPECT_EQ(XrWordParameter(kXrWordRemoveDictionary, nullptr, &param), 0);
  EXPECT_EQ(param.removed_dict, first);
  EXPECT_EQ(ReadBig16(XRWByte(&param, 292)), 0);
  // For a dictionary that is not in the chain HandleToPosition answers the number of entries.
  // After the removal one entry is left, so "not found" is 1 and a valid position is below that.
  EXPECT_EQ(chain->HandleToPosition(first), chain->Count());
  // While one is held another is not taken.
  EXPECT_EQ(XrWordParameter(kXrWordRemoveDictionary, nullptr, &param), 0);
  EXPECT_EQ(param.removed_dict, first);
  EXPECT_EQ(XrWordParameter(kXrWordRestoreDictionary, nullptr, &param), 0);
  // Restoring empties the holder again, so another removal becomes possible. The position of the
  // first dictionary is once more below the count.
  EXPECT_EQ(param.removed_dict, nullptr);
  EXPECT_LT(chain->HandleToPosition(first), chain->Count());
  // The chain does not own its dictionaries, so they are disposed one by one after it.
  chain->Dispose();
  DisposDictionary(&first);
  DisposDictionary(&second);
}

// ----- Chains, per-word adjustments and the sub-domain -----

class XrWordWordSettings : public CursiveDataTest {
 protected:
  // Two chains are prepared, one with a dictionary and one without, because the code under test
  // treats an empty chain like a missing one. The dictionary itself has no words, so what counts
  // is that the chain has an entry.
  void SetUp() override {
    CursiveDataTest::SetUp();
    fDomain = TXrWordDomain::Make(nullptr);
    fBlock = NewHandleClear(sizeof(XRWORDPARAM));
    ASSERT_EQ(fDomain->DomainParameter(1, nullptr, fBlock), 0);
    fDictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    fMain = TDictChain::Make(0, -1);
    fMain->AddDictToChain(fDictionary);
    fEmpty = TDictChain::Make(0, -1);
  }
  void TearDown() override {
    fDomain->DomainParameter(3, nullptr, fBlock);
    DisposHandle(fBlock);
    fMain->Dispose();
    fEmpty->Dispose();
    DisposDictionary(&fDictionary);
    fDomain->TDomain::Dispose();
    CursiveDataTest::TearDown();
  }
  // Gives a changed copy of the domain's control block, as one word would get it; the domain's own
  // stays as it is. The mode goes to offset 0 and the free symbols to offset 2, with all six lower
  // bits set so that any bit taken away can be seen.
  rc_type WordBlock(long mode) {
    rc_type rc = fDomain->fRC;
    RCSetH(&rc, 0, mode);
    RCSetH(&rc, 2, 0x3F);
    return rc;
  }
  TXrWordDomain* fDomain = nullptr;
  Handle fBlock = nullptr;
  ZerithDictionary fDictionary = nullptr;
  TDictChain* fMain = nullptr;
  TDictChain* fEmpty = nullptr;
};

TEST_F(XrWordWordSettings, ChainsWithoutDictionariesAreLeftOut) {
  SetUpChains(fDomain, fBlock, fMain, fEmpty, fEmpty);
  EXPECT_EQ(fDomain->fMainChain, fMain);
  // A chain without entries is stored as null and not as a pointer to an empty chain. Later code
  // can then ask for the pointer alone.
  EXPECT_EQ(fDomain->fUserChain, nullptr);
  EXPECT_EQ(fDomain->fRC.lex_chain, nullptr);
  rc_type rc = WordBlock(2);
  AdjustRecParmStruct(fDomain, &rc);
  EXPECT_NE(RCGetH(&rc, 8) & 1, 0);
}

TEST_F(XrWordWordSettings, WithoutChainsAWordSearchesNoVocabulary) {
  SetUpChains(fDomain, fBlock, fEmpty, fEmpty, nullptr);
  // The chains code cleared the block's own flag; a word block that still asks for vocabularies
  // loses it too.
  EXPECT_EQ(RCGetH(&fDomain->fRC, 8) & 1, 0);
  rc_type rc = WordBlock(1);
  RCSetH(&rc, 8, RCGetH(&rc, 8) | 1);
  AdjustRecParmStruct(fDomain, &rc);
  EXPECT_EQ(RCGetH(&rc, 8) & 1, 0);
  // Losing the vocabulary does not touch the free symbols: all six bits are still there.
  EXPECT_EQ(RCGetH(&rc, 2), 0x3F);
}

TEST_F(XrWordWordSettings, ALexicalChainNarrowsTheFreeSymbols) {
  // The narrowing depends on field type and mode together. With type 2 in mode 1 no symbols are
  // left. With type 1 in mode 1 the bits 0x26 go, and 0x3F becomes 0x19. In mode 2 the symbols
  // stay complete in spite of the lexical chain.
  struct Case {
    uint32_t fieldType;
    long mode;
    unsigned expected;
  } cases[] = {{2, 1, 0}, {1, 1, 0x3F & ~0x26u}, {1, 2, 0x3F}};
  for (const Case& c : cases) {
    ASSERT_EQ(fDomain->DomainParameter(kXrWordSetFieldType, Arg(c.fieldType), fBlock), 0);
    SetUpChains(fDomain, fBlock, fMain, nullptr, fMain);
    rc_type rc = WordBlock(c.mode);
    AdjustRecParmStruct(fDomain, &rc);
    EXPECT_EQ(RCGetH(&rc, 2), c.expected) << c.fieldType << " " << c.mode;
  }
}

TEST_F(XrWordWordSettings, LetterModesAddLettersAndTriads) {
  SetUpChains(fDomain, fBlock, fMain, nullptr, nullptr);
  rc_type rc = WordBlock(4);
  // Both halfwords are emptied first, so the values found afterwards are exactly the bits that
  // mode 4 adds: 1 among the symbols and 4 among the search flags.
  RCSetH(&rc, 2, 0);
  RCSetH(&rc, 8, 0);
  AdjustRecParmStruct(fDomain, &rc);
  EXPECT_EQ(RCGetH(&rc, 2), 1);
  EXPECT_EQ(RCGetH(&rc, 8), 4);
  *XRWByte(reinterpret_cast<XRWORDPARAM*>(*fBlock), 350) = 1;
  // The byte at 350 was changed in the block behind the handle, and the domain sees it only after
  // SetParameters. With that byte set, mode 4 no longer adds the letters and the symbols stay 0.
  fDomain->SetParameters(fBlock);
  rc = WordBlock(4);
  RCSetH(&rc, 2, 0);
  AdjustRecParmStruct(fDomain, &rc);
  EXPECT_EQ(RCGetH(&rc, 2), 0);
}

TEST_F(XrWordWordSettings, TheSubDomainTakesTheWordDomainsFieldType) {
  TStrXrDomain* strokes = TStrXrDomain::Make(nullptr);
  TRecArea* area = TRecArea::Make(0, 0);
  ASSERT_NE(area, nullptr);
  // An association is entered under the type of piece a domain takes, while GetInfoFor asks by the
  // type of unit the domain makes. So the word domain is listed under stroke groups, and its block
  // is asked for with the word type.
  Assoc words{kCursiveStrokeGroupUnitType, fDomain, nullptr, nullptr, nullptr, 0, 0};
  Assoc groups{kStrokeUnitType, strokes, nullptr, nullptr, nullptr, 0, 0};
  ASSERT_GE(area->fGroupTypes->AddAssoc(&words), 0);
  ASSERT_GE(area->fGroupTypes->AddAssoc(&groups), 0);
  Handle wordBlock = area->GetInfoFor(kCursiveWordUnitType, true);
  ASSERT_NE(wordBlock, nullptr);
  ASSERT_EQ(fDomain->DomainParameter(kXrWordSetFieldType, Arg(16), wordBlock), 0);
  fDomain->ConfigureSubDomain(area);
  // The false asks only for a block that exists already. Finding one shows that ConfigureSubDomain
  // made it, and its field type 16 is the one set in the word block, not the 1 of a new block.
  Handle strokeBlock = area->GetInfoFor(kCursiveStrokeGroupUnitType, false);
  ASSERT_NE(strokeBlock, nullptr);
  EXPECT_EQ(reinterpret_cast<STRXRPARAM*>(*strokeBlock)->field_type, 16u);
  EXPECT_EQ(reinterpret_cast<STRXRPARAM*>(*strokeBlock)->seg_mode, 2);
  area->Dispose();
  strokes->TDomain::Dispose();
}

TEST_F(XrWordWordSettings, AWordsGeometryBecomesItsAreasPreviousBaseLine) {
  TStrXrDomain* strokes = TStrXrDomain::Make(nullptr);
  TRecArea* area = TRecArea::Make(0, 0);
  Assoc groups{kStrokeUnitType, strokes, nullptr, nullptr, nullptr, 0, 0};
  ASSERT_GE(area->fGroupTypes->AddAssoc(&groups), 0);
  TStrXrUnit* unit = TStrXrUnit::Make(strokes, 3, nullptr);
  unit->left_x = 10;
  unit->base_left = 200;
  unit->top_left = 150;
  unit->base_line2 = 40;
  unit->base_line3 = 41;
  // Without an area, or before the area has made its block, nothing is stored.
  EXPECT_EQ(WritePrevBaseLineToStrXrDomain(strokes, unit), -1);
  // The list is given up as soon as the unit has it; the unit can still reach the area afterwards.
  // The second attempt fails because the area has no block for stroke groups until GetInfoFor is
  // called with true.
  TAreaList* areas = TAreaList::Make();
  ASSERT_EQ(areas->AddArea(area), 0);
  unit->SetAreas(areas);
  areas->Dispose();
  EXPECT_EQ(WritePrevBaseLineToStrXrDomain(strokes, unit), -1);
  Handle block = area->GetInfoFor(kCursiveStrokeGroupUnitType, true);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(WritePrevBaseLineToStrXrDomain(strokes, unit), 0);
  const int16_t expected[4] = {50, 200, 40, 41};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(reinterpret_cast<STRXRPARAM*>(*block)->prev_base[k], expected[k]) << k;
    EXPECT_EQ(strokes->fParam.prev_base[k], expected[k]) << k;
  }
  unit->Dispose();
  area->Dispose();
  strokes->TDomain::Dispose();
}

// ----- On-the-fly learning -----

CursiveDataTestSupport::SVariant Variant(uint8_t state, uint8_t group) {
  // The group number goes into the flags from bit 1 up, beside the fixed 0x20: group 2 gives 0x24.
  // The state is kept in its own field, and lower states are the better ones in the tests below.
  CursiveDataTestSupport::SVariant variant;
  variant.state = state;
  variant.flags = static_cast<uint8_t>(0x20 | (group << 1));
  return variant;
}

// An answer as if each letter had been matched by the given variant. The element count in linp is
// set to 1, because an answer whose letter has no elements teaches nothing.
rec_w_type Used(const char* word, long weight, uint8_t variant) {
  rec_w_type answer = Answer(word, weight, 0);
  for (size_t k = 0; k < std::strlen(word); ++k) {
    answer.nvar[k] = variant;
    answer.linp[k] = 1;
  }
  return answer;
}

class FlyLearning : public CursiveDataTest {
 protected:
  void SetUp() override {
    CursiveDataTest::SetUp();
    // The letter a has two variants in one group, with states 0 and 1. The letter b has two in
    // group 1, with states 1 and 0, and a third in group 2, so a test can use one group and watch
    // the other age.
    CursiveDataTestSupport::SDescriptor a;
    a.variants = {Variant(0, 0), Variant(1, 0)};
    CursiveDataTestSupport::SDescriptor b;
    b.variants = {Variant(1, 1), Variant(0, 1), Variant(0, 2)};
    SetROMPrototypes({{'a', a}, {'b', b}});
    ASSERT_EQ(XrWordParameter(1, nullptr, &fParam, 0), 0);
    ASSERT_EQ(XrWordParameter(kXrWordLearningOn, nullptr, &fParam), 0);
  }
  void TearDown() override {
    Unlock();
    XrWordParameter(3, nullptr, &fParam);
    CursiveDataTest::TearDown();
  }
  // Repeated calls take a single lock, which makes one Unlock enough. TearDown unlocks before it
  // releases the block, so a test may end with the lock held. The pointer returned is meant for
  // use until the unlock.
  DTIHeader* Lock() {
    if (!fLocked) fLocked = GCLockDTEAndLearningData(&fParam.rc, &fSaved) != 0;
    return static_cast<DTIHeader*>(fParam.rc.dte);
  }
  void Unlock() {
    if (fLocked) GCUnlockDTEAndLearningData(&fParam.rc, &fSaved);
    fLocked = false;
  }
  // A learning handle whose answers entry holds the answers.
  Handle HandleWith(const std::vector<rec_w_type>& answers) {
    // The handle starts as null and the first entry creates it. The caller frees it.
    Handle handle = nullptr;
    EXPECT_EQ(LHAddEntry(&handle, kLearnAnswersTag, kLearnVersionTag, 0, answers.data(),
                         static_cast<long>(answers.size() * sizeof(rec_w_type))),
              0);
    return handle;
  }
  XRWORDPARAM fParam{};
  SGCSavedHandles fSaved{};
  bool fLocked = false;
};

TEST_F(FlyLearning, AnswersBelowSixtyTeachNothing) {
  // FlyLearn answers 0 when it learned and 1 when it left the data alone. The limit is inclusive:
  // 59 teaches nothing, 60 does.
  struct Case {
    long weight;
    int result;
  } cases[] = {{59, 1}, {60, 0}, {100, 0}};
  for (const Case& c : cases) {
    rec_w_type answer = Used("a", c.weight, 1);
    Lock();
    EXPECT_EQ(FlyLearn(&fParam.rc, &answer), c.result) << c.weight;
    Unlock();
  }
  rec_w_type noElements = Used("a", 90, 1);
  // A good weight of 90 is not enough: with no elements recorded for its only letter the answer is
  // passed over as well.
  noElements.linp[0] = 0;
  Lock();
  EXPECT_EQ(FlyLearn(&fParam.rc, &noElements), 1);
}

TEST_F(FlyLearning, AnUnusedVariantAgesToTheWorstState) {
  DTIHeader* dti = Lock();
  ASSERT_NE(dti, nullptr);
  rec_w_type first = Used("a", 90, 0);
  ASSERT_EQ(FlyLearn(&fParam.rc, &first), 0);
  // Using a variant sets its counter to 0. Each later word that contains the letter but uses
  // another variant adds one, so after 31 words the counter is 31 and the state has gone from 0 to
  // 7. The variant used all the time stays at its own state, 1, and does not improve to 0.
  EXPECT_EQ(GetVarCounter('a', 0, dti), 0);
  EXPECT_EQ(GetVarVex('a', 0, dti), 0);
  rec_w_type other = Used("a", 90, 1);
  for (int word = 0; word < 31; ++word)
    ASSERT_EQ(FlyLearn(&fParam.rc, &other), 0);
  EXPECT_EQ(GetVarCounter('a', 0, dti), 31);
  EXPECT_EQ(GetVarVex('a', 0, dti), 7);
  EXPECT_EQ(GetVarCounter('a', 1, dti), 0);
  EXPECT_EQ(GetVarVex('a', 1, dti), 1);
}

TEST_F(FlyLearning, AVariantIsPulledToWithinThreeOfItsGroupsBest) {
  DTIHeader* dti = Lock();
  ASSERT_NE(dti, nullptr);
  ASSERT_EQ(SetVarVex('b', 0, 6, dti), 0);
  ASSERT_EQ(SetVarCounter('b', 0, 5, dti), 0);
  ASSERT_EQ(SetVarVex('b', 1, 1, dti), 0);
  // The answer uses variant 2, which is in the other group, so variants 0 and 1 are both unused.
  // The best state in their group is 1, so variant 0 may be at most 1 + 3 = 4 and comes down from
  // 6. Its counter still goes up, from 5 to 6.
  rec_w_type answer = Used("b", 90, 2);
  ASSERT_EQ(FlyLearn(&fParam.rc, &answer), 0);
  EXPECT_EQ(GetVarVex('b', 0, dti), 4);
  EXPECT_EQ(GetVarCounter('b', 0, dti), 6);
}

TEST_F(FlyLearning, LearningTakesTheChosenAnswerFromTheHandle) {
  Handle handle = HandleWith({Used("a", 90, 1), Used("a", 90, 0)});
  // The last field picks the answer, here index 1, which used variant 0. So variant 0 has counter
  // 0 and variant 1 has aged to 1. Had the first answer been taken, the two numbers would be the
  // other way round.
  SXrWordLearningRecord record{handle, nullptr, 0, 1};
  ASSERT_EQ(XrWordParameter(kXrWordLearn, Arg(&record), &fParam), 0);
  DTIHeader* dti = Lock();
  EXPECT_EQ(GetVarCounter('a', 0, dti), 0);
  EXPECT_EQ(GetVarCounter('a', 1, dti), 1);
  Unlock();
  HWRMemoryFreeHandle(handle);
}

TEST_F(FlyLearning, AHandleShorterThanTheAnswerIndexIsRefused) {
  Handle handle = HandleWith({Used("a", 90, 1)});
  // The handle holds one answer, so 0 is the only valid index. An index past the end, a negative
  // one and a missing handle are all refused with -1.
  struct Case {
    Handle handle;
    long index;
    long result;
  } cases[] = {{handle, 0, 0}, {handle, 1, -1}, {handle, -1, -1}, {nullptr, 0, -1}};
  for (const Case& c : cases) {
    SXrWordLearningRecord record{c.handle, nullptr, 0, c.index};
    EXPECT_EQ(XRWDoLearning(&record, &fParam), c.result) << c.index;
  }
  // This handle is well formed but contains a trace entry and no answers. Learning needs the
  // answers and is refused.
  Handle noAnswers = nullptr;
  uint8_t bytes[8] = {};
  ASSERT_EQ(LHAddEntry(&noAnswers, kLearnTraceTag, kLearnVersionTag, 0, bytes, sizeof(bytes)), 0);
  SXrWordLearningRecord record{noAnswers, nullptr, 0, 0};
  EXPECT_EQ(XRWDoLearning(&record, &fParam), -1);
  HWRMemoryFreeHandle(noAnswers);
  HWRMemoryFreeHandle(handle);
}

// ----- Word units through the controller -----

// The word units the controller holds as new groups.
std::vector<TUnit*> WordUnitsOf(TController* controller) {
  std::vector<TUnit*> units;
  for (long i = 0; i < static_cast<long>(controller->fUnitList->Count()); ++i)
    if (TUnit* unit = controller->fUnitList->GetUnit(i);
        unit != nullptr && unit->fType == kCursiveWordUnitType)
      units.push_back(unit);
  return units;
}

TEST_F(XrWordDomainTest, AFinishedStrokeGroupIsPassedOverAndAnotherBecomesAClassifiedWordUnit) {
  TController* controller = TController::Make();
  ASSERT_NE(controller, nullptr);
  TStrXrDomain* strokes = TStrXrDomain::Make(controller);
  TXrWordDomain* words = TXrWordDomain::Make(controller);
  ASSERT_NE(strokes, nullptr);
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(controller->GetTypedDomain(kCursiveWordUnitType), words);

  TStrXrUnit* finished = TStrXrUnit::Make(strokes, 3, nullptr);
  // Group answers 1 both for a unit it passes over and for one it takes, so the result cannot tell
  // the cases apart. The list of word units does.
  finished->SetFlags(kStrXrUnitFinished);
  EXPECT_EQ(words->Group(finished, nullptr), 1);
  EXPECT_TRUE(WordUnitsOf(controller).empty());

  TStrXrUnit* stxr = TStrXrUnit::Make(strokes, 3, nullptr);
  rec_w_type answers[2] = {Answer("line", 95, 0), Answer("lime", 70, 0)};
  ASSERT_EQ(stxr->SetAnswers(answers, 2), 0);
  stxr->needs_work = false;
  EXPECT_EQ(words->Group(stxr, nullptr), 1);
  std::vector<TUnit*> made = WordUnitsOf(controller);
  ASSERT_EQ(made.size(), 1u);
  auto* unit = dynamic_cast<TXrWordUnit*>(made[0]);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->fLevel, 4);
  EXPECT_EQ(unit->GetSub(0), stxr);
  words->Classify(unit);
  EXPECT_TRUE(unit->TestFlags(kUnitClassified));
  EXPECT_FALSE(unit->TestFlags(kStrXrUnitNoReadings));
  ASSERT_EQ(unit->InterpretationCount(), 2);
  EXPECT_EQ(Word(unit, 0), "line");
  // The second answer has weight 70, thus a score of (100 - 70) * 10 = 300.
  EXPECT_EQ(unit->GetScore(1), 300);

  // Reclassifying reads the answers again from the start.
  words->Reclassify(unit);
  // The count stays at 2: the old readings are removed before the answers are taken again,
  // otherwise there would be four.
  EXPECT_EQ(unit->InterpretationCount(), 2);

  // The controller disposes the word unit it holds. The stroke units were not handed to it and are
  // not disposed with the word unit, so the test disposes them, after the units that refer to them
  // are gone.
  controller->Dispose();
  finished->Dispose();
  stxr->Dispose();
}

TEST_F(XrWordDomainTest, AStrokeGroupWithoutReadingsGivesAWordUnitFlaggedSo) {
  TController* controller = TController::Make();
  TStrXrDomain* strokes = TStrXrDomain::Make(controller);
  TXrWordDomain* words = TXrWordDomain::Make(controller);
  TStrXrUnit* stxr = TStrXrUnit::Make(strokes, 3, nullptr);
  // The unit counts as done but has no answers. A word unit is still made, and the flag for
  // missing readings is what tells later code that there is nothing in it.
  stxr->needs_work = false;
  EXPECT_EQ(words->Group(stxr, nullptr), 1);
  std::vector<TUnit*> made = WordUnitsOf(controller);
  ASSERT_EQ(made.size(), 1u);
  TUnit* unit = made[0];
  words->Classify(unit);
  EXPECT_TRUE(unit->TestFlags(kStrXrUnitNoReadings));
  EXPECT_EQ(unit->InterpretationCount(), 0);
  controller->Dispose();
  stxr->Dispose();
}

TEST_F(XrWordDomainTest, AWordsControlBlockJoinsBothDomainsSettings) {
  TController* controller = TController::Make();
  TStrXrDomain* strokes = TStrXrDomain::Make(controller);
  TStrXrUnit* stxr = TStrXrUnit::Make(strokes, 3, nullptr);
  rc_type rc{};
  // Filling the block needs the word domain as well as the stroke domain, and it is looked up
  // through the shared controller. Until one has been made the result is -5, the same as for a
  // missing unit.
  EXPECT_EQ(GCFillRecParmStruct(strokes, stxr, &rc), -5);  // no xrs-to-word domain yet
  TXrWordDomain* words = TXrWordDomain::Make(controller);
  XRWORDPARAM param{};
  ASSERT_EQ(XrWordParameter(1, nullptr, &param, 2), 0);
  char* block = reinterpret_cast<char*>(&param);
  words->SetParameters(&block);
  STRXRPARAM strokeParam = DefaultStrXr();
  ASSERT_EQ(StrXrParameter(kStrXrSetFieldType, Arg(2), &strokeParam), 0);
  int32_t geometry[7] = {10, 90, 200, 204, 150, 152, -4};
  ASSERT_EQ(StrXrParameter(kStrXrSetWordGeometry, Arg(geometry), &strokeParam), 0);
  char* strokeBlock = reinterpret_cast<char*>(&strokeParam);
  strokes->SetParameters(&strokeBlock);
  ASSERT_EQ(GCFillRecParmStruct(strokes, stxr, &rc), 0);
  EXPECT_EQ(RCGetH(&rc, 144), strokeParam.flags);
  EXPECT_EQ(RCGetH(&rc, 146), strokeParam.seg_mode);
  EXPECT_EQ(*RCByte(&rc, 182), 1);
  EXPECT_EQ(static_cast<int16_t>(RCGetH(&rc, 172)), -4);
  EXPECT_EQ(RCGetH(&rc, 244), 50);
  EXPECT_EQ(RCGetH(&rc, 246), 200);
  // The prototypes are shared with the word block and not loaded a second time, so the word block
  // has to be released after the last use of the control block.
  EXPECT_EQ(rc.dte, param.rc.dte);
  EXPECT_EQ(GCFillRecParmStruct(strokes, nullptr, &rc), -5);
  XrWordParameter(3, nullptr, &param);
  controller->Dispose();
  stxr->Dispose();
}

// ----- Boxed input -----

TEST(StrXrBoxes, APointFallsInTheBoxOfItsCentre) {
  constexpr Fixed kOne = 0x10000;
  STRXRPARAM param = DefaultStrXr();
  // The first box starts at (100, 50) and the next ones at 140 across and 110 down, so a box is 40
  // wide and 60 high. For the point (221, 171), 121 / 40 gives column 3 and 121 / 60 gives row 2.
  // The row goes into the upper half of the result and the column into the lower, 0x00020003. A
  // point left of and above the grid counts as box 0.
  param.grid_geom[0] = 100 * kOne;
  param.grid_geom[1] = 50 * kOne;
  param.grid_geom[2] = 140 * kOne;
  param.grid_geom[3] = 110 * kOne;
  struct Case {
    Fixed x, y;
    uint32_t box;
  } cases[] = {{100 * kOne, 50 * kOne, 0x00000000},  // exactly on the left and top edges
               {139 * kOne, 60 * kOne, 0x00000000},
               {140 * kOne, 60 * kOne, 0x00000001},
               {221 * kOne, 171 * kOne, 0x00020003},
               {20 * kOne, 10 * kOne, 0x00000000}};
  for (const Case& c : cases)
    EXPECT_EQ(BoxHitAt(param, c.x, c.y), c.box) << (c.x >> 16) << "," << (c.y >> 16);
}

TEST(StrXrBoxes, AnAxisWithoutAGridIsAllOnes) {
  constexpr Fixed kOne = 0x10000;
  STRXRPARAM param = DefaultStrXr();
  // The first and next left round to the same integer: no columns.
  param.grid_geom[0] = 100 * kOne + 0x2000;
  // The two lefts are an eighth above and an eighth below 100, so they differ as fixed-point
  // numbers but not once rounded. A width of 0 would otherwise be divided by. The column becomes
  // 0xFFFF, while the row is worked out as usual: (120 - 50) / 60 gives 1.
  param.grid_geom[2] = 100 * kOne - 0x2000;
  param.grid_geom[1] = 50 * kOne;
  param.grid_geom[3] = 110 * kOne;
  EXPECT_EQ(BoxHitAt(param, 300 * kOne, 120 * kOne), 0x0001FFFFu);
  // A first top of 0 switches the rows off too, although the next top still differs from it. With
  // neither axis in use the result is all ones, the value a new block has as its current box.
  param.grid_geom[1] = 0;
  EXPECT_EQ(BoxHitAt(param, 300 * kOne, 120 * kOne), 0xFFFFFFFFu);
}

// ----- Window traces -----

TStroke* StrokeThrough(long x, long points) {
  TStroke* stroke = TStroke::Make(0);
  for (long k = 0; k < points; ++k) {
    TabPt tab{static_cast<Fixed>((x + k) << 16), static_cast<Fixed>((10 + k) << 16), 0, 0};
    stroke->AddPoint(&tab);
  }
  stroke->EndStroke();
  return stroke;
}

class WindowTraces : public ::testing::Test {
 protected:
  void SetUp() override {
    fUnit = TStrXrUnit::Make(nullptr, 3, nullptr);
    // The three strokes start at 0, 100 and 200 and have 4, 5 and 6 points, so both the start and
    // the length show which stroke a trace contains.
    for (long s = 0; s < 3; ++s) {
      TStrokeUnit* stroke = TStrokeUnit::Make(nullptr, 2, StrokeThrough(100 * s, 4 + s), nullptr);
      fStrokes.push_back(stroke);
      fUnit->AddSub(stroke);
    }
  }
  void TearDown() override {
    // The unit refers to the strokes without disposing them. It goes first, then the strokes.
    fUnit->Dispose();
    for (TStrokeUnit* stroke : fStrokes)
      stroke->Dispose();
  }
  // The x of the first point of each stroke of a trace, in screen pixels (traces are in tablet units,
  // eight to a pixel).
  static std::vector<long> FirstXs(const PS_point_type* trace, short count) {
    std::vector<long> xs;
    // A stroke begins where a point with a valid y follows a pen-up mark. The division by 8
    // returns from tablet units to the pixels the strokes were made with.
    for (short k = 1; k < count; ++k)
      if (trace[k - 1].y < 0 && trace[k].y >= 0) xs.push_back(trace[k].x / 8);
    return xs;
  }
  TStrXrUnit* fUnit = nullptr;
  std::vector<TStrokeUnit*> fStrokes;
};

TEST_F(WindowTraces, AnUnmappedUnitsPositionsAreItsStrokeIndexes) {
  uint8_t bits[kGCStrokeBitsBytes] = {};
  GCSetStrokePresent(bits, 0, true);
  GCSetStrokePresent(bits, 2, true);
  PS_point_type* trace = nullptr;
  short count = 0;
  ASSERT_EQ(GCAllocRecTrace(fUnit, nullptr, bits, 0, &trace, &count), 0);
  ASSERT_NE(trace, nullptr);
  // One opening mark, the 4 points of stroke 0, a pen-up, the 6 points of stroke 2 and a last
  // pen-up make 13. No window positions are marked in the unit, so the bits are taken directly as
  // stroke indexes.
  EXPECT_EQ(count, 1 + 4 + 1 + 6 + 1);
  EXPECT_EQ(FirstXs(trace, count), (std::vector<long>{0, 200}));
  HWRMemoryFree(trace);
}

TEST_F(WindowTraces, AMappedUnitCountsItsMarkedPositions) {
  // The unit holds the strokes of positions 5, 7 and 9.
  for (long p : {5L, 7L, 9L})
    GCSetStrokePresent(fUnit->window_bits, p, true);
  // The index of a position is the number of marked positions before it: one for 7, two for 9. For
  // 250, past all the marks, it is 3, the number of strokes, which is not a valid index.
  EXPECT_EQ(GCGetUnitRealStrokeIndex(fUnit, 7), 1);
  EXPECT_EQ(GCGetUnitRealStrokeIndex(fUnit, 9), 2);
  EXPECT_EQ(GCGetUnitRealStrokeIndex(fUnit, 250), 3);
  uint8_t bits[kGCStrokeBitsBytes] = {};
  GCSetStrokePresent(bits, 4, true);  // position 9 with the base of 5
  PS_point_type* trace = nullptr;
  short count = 0;
  // The bits are relative to the base. Bit 4 with base 5 means position 9, the third marked one,
  // so the trace holds the stroke that starts at 200.
  ASSERT_EQ(GCAllocRecTrace(fUnit, nullptr, bits, 5, &trace, &count), 0);
  EXPECT_EQ(FirstXs(trace, count), (std::vector<long>{200}));
  HWRMemoryFree(trace);
}

TEST_F(WindowTraces, TheNewStrokeFollowsAndAPositionPastTheStrokesBuildsNothing) {
  uint8_t bits[kGCStrokeBitsBytes] = {};
  GCSetStrokePresent(bits, 1, true);
  GCSetStrokePresent(bits, 3, true);
  TStroke* added = StrokeThrough(300, 5);
  PS_point_type* trace = nullptr;
  short count = 0;
  // The stroke not yet in the unit counts as the position right after the unit's three, which is
  // 3. The trace therefore has stroke 1 and then the new one.
  ASSERT_EQ(GCAllocRecTrace(fUnit, added, bits, 0, &trace, &count), 0);
  EXPECT_EQ(FirstXs(trace, count), (std::vector<long>{100, 300}));
  HWRMemoryFree(trace);
  // Without the new stroke position 3 points past the unit's strokes.
  EXPECT_EQ(GCAllocRecTrace(fUnit, nullptr, bits, 0, &trace, &count), -1);
  // A failed call clears both outputs. This matters here because the pointer still held the trace
  // that was just freed. Asking for no strokes at all is a failure too.
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(count, 0);
  uint8_t none[kGCStrokeBitsBytes] = {};
  EXPECT_EQ(GCAllocRecTrace(fUnit, added, none, 0, &trace, &count), -1);
  added->Dispose();
}

// ----- Lines of words through grouping -----

// A line of jittered words laid out left to right as the pen wrote them, with the strokes of each.
class GroupedLines : public CursiveWordsThroughDomains {
 public:
  // How the strokes reach the domain: grouped as each is written (each the last stroke the
  // controller has seen), appended until the pen rests, or all held by one unit made for them.
  enum class EFeed { kGroupEach, kAppend, kOneUnit };

 protected:
  // What was written, kept to compare with what the units report: the word's first stroke and
  // number of strokes in fStrokes, and the bounds of its ink on the line.
  struct SWrittenWord {
    std::string text;
    long firstStroke;
    long strokes;
    long left, right, top, bottom;  // tablet units
  };

  void SetUp() override {
    CursiveWordsThroughDomains::SetUp();
    if (fRealROM.main == nullptr || fWords.empty()) return;
    ASSERT_EQ(XrWordParameter(1, nullptr, &fParam, 2), 0);
    void* chains[2] = {fChain, nullptr};
    ASSERT_EQ(XrWordParameter(kXrWordSetChains, Arg(chains), &fParam), 0);
    fController = TController::Make();
    fStrokeDomain = TStrXrDomain::Make(fController);
    fWordDomain = TXrWordDomain::Make(fController);
    // The domains keep the blocks' handles: they stay valid for the test.
    fBlock = reinterpret_cast<char*>(&fParam);
    fWordDomain->SetParameters(&fBlock);
    fStrokeParam = DefaultStrXr();
    fStrokeBlock = reinterpret_cast<char*>(&fStrokeParam);
    fStrokeDomain->SetParameters(&fStrokeBlock);
  }
  void TearDown() override {
    // The controller goes first, since its units refer to the strokes and its domains to the two
    // blocks. It may be null already, when the data were missing or the test disposed it. The
    // block's loaded data are released after it, and the base class removes the chain after that.
    if (fController != nullptr) fController->Dispose();
    for (TStrokeUnit* stroke : fStrokes)
      stroke->Dispose();
    XrWordParameter(3, nullptr, &fParam);
    CursiveWordsThroughDomains::TearDown();
  }
  bool HaveData() const { return fRealROM.main != nullptr && !fWords.empty(); }

  // The same text can occur several times with different jitter. The counter goes down only for
  // entries whose text matches, because the second condition is not evaluated for the others; so a
  // jitter of 1 gives the second trace of that word. Null means there are not that many.
  const WordTraces::Word* Written(const std::string& text, size_t jitter = 0) {
    for (const WordTraces::Word& w : fWords)
      if (w.text == text && jitter-- == 0) return &w;
    return nullptr;
  }

  // Appends the word's strokes to the line, its left edge a gap to the right of the last word.
  void Write(const WordTraces::Word& word, long gap = 160) {
    long minX = 32767, maxX = 0, minY = 32767, maxY = 0;
    for (const PS_point_type& p : word.trace) {
      if (p.y < 0) continue;
      minX = std::min<long>(minX, p.x);
      maxX = std::max<long>(maxX, p.x);
      minY = std::min<long>(minY, p.y);
      maxY = std::max<long>(maxY, p.y);
    }
    // A line ends where the tablet's line positions do; the next one starts well below it.
    if (fLineEnd != 0 && fLineEnd + gap + (maxX - minX) > kLineWidth) {
      // The test for 0 before this keeps a word that is wider than the line from moving down again
      // and again: a word at the start of a line is written there whatever its width.
      fLineEnd = 0;
      fLineY += kLineSpacing;
    }
    minY += fLineY;
    maxY += fLineY;
    // The shift moves the word's left edge to 40 on a new line, or to the gap behind the last
    // word. With a line end at 500, a gap of 160 and a left edge at 30 it is 630, which puts the
    // word's left at 660.
    long shift = fLineEnd + (fLineEnd == 0 ? 40 : gap) - minX;
    SWrittenWord written{word.text, static_cast<long>(fStrokes.size()), 0, minX + shift, maxX + shift, minY,
                         maxY};
    TStroke* stroke = nullptr;
    for (size_t k = 1; k < word.trace.size(); ++k) {
      const PS_point_type& p = word.trace[k];
      // A pen-up closes the stroke in progress and makes a unit of it. Two marks in a row create
      // nothing, because a stroke is only started by a real point.
      if (p.y < 0) {
        if (stroke != nullptr) {
          stroke->EndStroke();
          fStrokes.push_back(TStrokeUnit::Make(nullptr, 2, stroke, nullptr));
          ++written.strokes;
        }
        stroke = nullptr;
        continue;
      }
      if (stroke == nullptr) stroke = TStroke::Make(0);
      // Strokes hold screen pixels in 16.16; the tablet has eight units to a pixel.
      TabPt tab{static_cast<Fixed>(((p.x + shift) << 16) / 8), static_cast<Fixed>(((p.y + fLineY) << 16) / 8),
                0, 0};
      stroke->AddPoint(&tab);
    }
    // Points that no pen-up followed do not become a stroke unit; the unfinished stroke is
    // disposed here so that nothing is left over.
    if (stroke != nullptr) stroke->Dispose();
    fLineEnd = written.right;
    fWritten.push_back(written);
  }

  // Appends a stroke that has no points; its index among the strokes.
  size_t WriteStrokeWithoutPoints() {
    // The stroke is ended like the others and differs only in having no points. It belongs to no
    // entry in fWritten, so WordsOfStrokes gives -1 for it.
    TStroke* empty = TStroke::Make(0);
    empty->EndStroke();
    fStrokes.push_back(TStrokeUnit::Make(nullptr, 2, empty, nullptr));
    return fStrokes.size() - 1;
  }

  void Feed(EFeed how) {
    if (how == EFeed::kOneUnit) {
      // Here the strokes go into the unit directly and the unit is handed to the controller. Group
      // is not called at all; the work is done when the unit is classified.
      TStrXrUnit* unit = TStrXrUnit::Make(fStrokeDomain, 3, nullptr);
      for (TStrokeUnit* stroke : fStrokes)
        ASSERT_GE(unit->AddSub(stroke), 0);
      fController->NewGroup(unit);
      return;
    }
    for (TStrokeUnit* stroke : fStrokes) {
      // Numbering a stroke with the controller's counter makes it the latest the controller knows
      // of. Without this the domain only appends, since it can tell that the stroke is not the
      // last one.
      if (how == EFeed::kGroupEach)
        stroke->fFirstStroke = stroke->fLastStroke = fController->fStrokeCounter++;
      EXPECT_EQ(fStrokeDomain->Group(stroke, nullptr), 1);
    }
  }

  std::vector<TStrXrUnit*> StrokeGroups(bool pending) {
    std::vector<TStrXrUnit*> units;
    for (TUnitList* list : {fController->fUnitList, fController->fPieceList})
      for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
        auto* unit = dynamic_cast<TStrXrUnit*>(list->GetUnit(i));
        // Finished units are left out, and the work mark separates units still to be read from
        // those with results. A unit can be in both lists, so it is looked up before it is added.
        if (unit == nullptr || unit->TestFlags(kStrXrUnitFinished) || unit->needs_work != pending) continue;
        if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
      }
    return units;
  }

  // Classifies the units still pending (the pen rested) and gives the word units, left to right. A unit
  // the controller holds as classified (a remainder without readings) is not classified again.
  std::vector<TStrXrUnit*> Rest() {
    // Classifying a unit can leave a remainder that needs work itself, so the lists are read again
    // in each round. Eight rounds are the limit, so units that stay pending cannot keep the loop
    // going for ever.
    for (int round = 0; round < 8; ++round) {
      std::vector<TStrXrUnit*> pending = StrokeGroups(true);
      pending.erase(std::remove_if(pending.begin(), pending.end(),
                                   [](TStrXrUnit* unit) { return unit->TestFlags(kUnitClassified); }),
                    pending.end());
      if (pending.empty()) break;
      for (TStrXrUnit* unit : pending)
        fStrokeDomain->Classify(unit);
    }
    std::vector<TStrXrUnit*> words = StrokeGroups(false);
    // Sorting by the left edge gives the order of writing for a single line. When the words fill
    // several lines, the lines are mixed, and such tests have to identify a word by its strokes.
    std::sort(words.begin(), words.end(), [](TStrXrUnit* a, TStrXrUnit* b) { return a->left_x < b->left_x; });
    return words;
  }

  // The written word's index of each stroke of the unit, or -1 for a stroke of no written word.
  std::vector<long> WordsOfStrokes(TStrXrUnit* unit) {
    std::vector<long> words;
    for (long s = 0; s < unit->SubCount(); ++s) {
      // A sub-unit that is not among the strokes gives the index past the end, which lies in no
      // word's range and so becomes -1.
      long at = std::find(fStrokes.begin(), fStrokes.end(), unit->GetSub(s)) - fStrokes.begin();
      long word = -1;
      for (size_t w = 0; w < fWritten.size(); ++w)
        if (at >= fWritten[w].firstStroke && at < fWritten[w].firstStroke + fWritten[w].strokes)
          word = static_cast<long>(w);
      words.push_back(word);
    }
    return words;
  }

  XRWORDPARAM fParam{};
  STRXRPARAM fStrokeParam{};
  char* fBlock = nullptr;
  char* fStrokeBlock = nullptr;
  TController* fController = nullptr;
  TStrXrDomain* fStrokeDomain = nullptr;
  TXrWordDomain* fWordDomain = nullptr;
  std::vector<TStrokeUnit*> fStrokes;
  std::vector<SWrittenWord> fWritten;
  long fLineEnd = 0;
  long fLineY = 0;
  static constexpr long kLineWidth = 7600;
  static constexpr long kLineSpacing = 320;
};

// The strokes of every unit still in the controller's lists that is not finished (units in both lists
// counted once), counted per stroke; `strangers` counts the sub-units that are none of the strokes.
std::vector<int> StrokesHeld(TController* controller, const std::vector<TStrokeUnit*>& strokes,
                             long* strangers = nullptr) {
  if (strangers != nullptr) *strangers = 0;
  std::vector<TStrXrUnit*> units;
  for (TUnitList* list : {controller->fUnitList, controller->fPieceList})
    for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
      auto* unit = dynamic_cast<TStrXrUnit*>(list->GetUnit(i));
      if (unit != nullptr && !unit->TestFlags(kStrXrUnitFinished) &&
          std::find(units.begin(), units.end(), unit) == units.end())
        units.push_back(unit);
    }
  // A count of 1 means that a stroke is in one unit, 0 that it was lost or left out, and 2 or more
  // that it would be read more than once.
  std::vector<int> held(strokes.size(), 0);
  for (TStrXrUnit* unit : units)
    for (long s = 0; s < unit->SubCount(); ++s) {
      auto at = std::find(strokes.begin(), strokes.end(), unit->GetSub(s));
      if (at != strokes.end()) {
        ++held[static_cast<size_t>(at - strokes.begin())];
      } else if (strangers != nullptr) {
        ++*strangers;
      }
    }
  return held;
}

// A stroke without points that reaches grouping is fed to the segmenter and put into no word. When
// the pen rests, the words grouped before it are read and written as units of their own; the strokes
// they did not take, the empty one among them, stay behind in a remainder, each in exactly one unit.
TEST_F(GroupedLines, StrokesNoWordTookStayInTheRemainderWhenThePenRests) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  Write(*Written("the"));
  WriteStrokeWithoutPoints();
  Write(*Written("word"));
  // The plain grouping call, which takes any stroke, each the last one the controller has seen.
  for (TStrokeUnit* stroke : fStrokes) {
    stroke->fFirstStroke = stroke->fLastStroke = fController->fStrokeCounter++;
    EXPECT_EQ(GCPregroupAndGroup(fStrokeDomain, stroke, false), 0);
  }
  std::vector<TStrXrUnit*> words = Rest();
  // The strokes of "the" all belong to word 0, so its unit must give a list of that many zeros,
  // with no stroke of the next word and not the empty one.
  const std::vector<long> first(static_cast<size_t>(fWritten[0].strokes), 0);
  auto the = std::find_if(words.begin(), words.end(),
                          [&](TStrXrUnit* unit) { return WordsOfStrokes(unit) == first; });
  ASSERT_NE(the, words.end());
  EXPECT_EQ(AnswerWord(*the, 0), "the");
  EXPECT_EQ(StrokesHeld(fController, fStrokes), std::vector<int>(fStrokes.size(), 1));
}

// With four trailing words kept open (as the area's default spacing has it when the recognizer groups
// and classifies) and a learning handle carrying the trace, open words are recognized while the line
// goes on; some are taken back at the window's limit, and some are still pending when the controller
// goes. Their learning data go with their descriptors: a line of more than a window of strokes leaves
// no recognizer block behind, whether the pen rested or not.
TEST_F(GroupedLines, OpenWordsTakenBackOrLeftPendingFreeTheirLearningData) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  constexpr uint32_t kKeepFourOpen = 4u << 17;
  constexpr unsigned long kLearnHandleFlags = 178;
  constexpr unsigned kTraceChunk = 0x02;
  // The value 4 shifted left by 17 is 0x80000. Together with the spacing 5 already in the word
  // this is the 0x80005 of a block made for line-at-a-time recognition.
  fStrokeParam.spacing_word |= kKeepFourOpen;
  RCSetH(&fParam.rc, kLearnHandleFlags, RCGetH(&fParam.rc, kLearnHandleFlags) | kTraceChunk);
  std::vector<const WordTraces::Word*> single;
  for (const WordTraces::Word& w : fWords)
    if (w.text.find(' ') == std::string::npos) single.push_back(&w);
  // The controller from the set-up is disposed before the count is taken, because each round makes
  // and disposes one of its own between the two counts.
  fController->Dispose();
  for (bool rest : {true, false}) {
    const long blocks = HWRMemoryBlocksInUse();
    fController = TController::Make();
    fStrokeDomain = TStrXrDomain::Make(fController);
    fWordDomain = TXrWordDomain::Make(fController);
    fWordDomain->SetParameters(&fBlock);
    fStrokeDomain->SetParameters(&fStrokeBlock);
    fLineEnd = fLineY = 0;
    fWritten.clear();
    // The words are repeated in turn until there are more than ten strokes beyond a window, so the
    // window's limit is certain to be reached while the line is being written.
    for (size_t k = 0; fStrokes.size() <= kStrXrWindowStrokes + 10; ++k)
      Write(*single[k % single.size()], 120);
    Feed(EFeed::kGroupEach);
    if (rest) {
      EXPECT_EQ(Rest().size(), fWritten.size());
    }
    fController->Dispose();
    // Null and the emptied list below tell TearDown that there is nothing left to dispose here. In
    // the first round they also make room for the second round's objects.
    fController = nullptr;
    for (TStrokeUnit* stroke : fStrokes)
      stroke->Dispose();
    fStrokes.clear();
    // The block count has to be back at its value from the start of the round. The second round
    // never lets the pen rest, so there it is the controller's own disposal that must free the
    // learning data of the open words.
    EXPECT_EQ(HWRMemoryBlocksInUse(), blocks) << (rest ? "at rest" : "still writing");
  }
}

class GroupedAroundAnEmptyStroke : public GroupedLines,
                                   public ::testing::WithParamInterface<GroupedLines::EFeed> {};

// A stroke without points carries no ink: the domain does not take it, and the words written before
// and after it are both read, each with exactly its own strokes.
TEST_P(GroupedAroundAnEmptyStroke, TheStrokeIsLeftOutAndTheWordsAroundItAreRead) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  Write(*Written("the"));
  const size_t emptyAt = WriteStrokeWithoutPoints();
  Write(*Written("word"));
  if (GetParam() == EFeed::kGroupEach) {
    // Each stroke is pre-grouped while it is written, then grouped as the last one seen.
    for (TStrokeUnit* stroke : fStrokes) {
      // Pre-grouping comes before the stroke gets its number, which is the order while the pen is
      // still down. It answers 0 for the empty stroke as for the others, and Group answers 1 for
      // it, so the results do not show that it was left out; the counts at the end do.
      EXPECT_EQ(fStrokeDomain->PreGroup(stroke), 0);
      stroke->fFirstStroke = stroke->fLastStroke = fController->fStrokeCounter++;
      EXPECT_EQ(fStrokeDomain->Group(stroke, nullptr), 1);
    }
  } else {
    Feed(GetParam());
  }
  std::vector<TStrXrUnit*> words = Rest();
  ASSERT_EQ(words.size(), 2u);
  for (size_t w = 0; w < words.size(); ++w) {
    EXPECT_EQ(AnswerWord(words[w], 0), fWritten[w].text) << w;
    EXPECT_EQ(WordsOfStrokes(words[w]),
              std::vector<long>(static_cast<size_t>(fWritten[w].strokes), static_cast<long>(w)));
  }
  std::vector<int> expected(fStrokes.size(), 1);
  // Every stroke is expected in one unit except the empty one, which must be in none. Nothing may
  // stay pending on its account either.
  expected[emptyAt] = 0;
  EXPECT_EQ(StrokesHeld(fController, fStrokes), expected);
  EXPECT_TRUE(StrokeGroups(true).empty());
}

// The single-unit way is not among these, because it puts the strokes into the unit without
// passing them through the domain's grouping.
INSTANTIATE_TEST_SUITE_P(GroupingEachStrokeOrAtRest, GroupedAroundAnEmptyStroke,
                         ::testing::Values(GroupedLines::EFeed::kGroupEach, GroupedLines::EFeed::kAppend));

class GroupedLineOfFive : public GroupedLines, public ::testing::WithParamInterface<GroupedLines::EFeed> {};

TEST_P(GroupedLineOfFive, FiveWordUnitsWithTheWrittenWordsFirstInOrder) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  for (const char* text : {"the", "word", "and", "line", "be"})
    Write(*Written(text));
  Feed(GetParam());
  std::vector<TStrXrUnit*> units = Rest();
  // Exactly five units are needed before they are compared one by one. All five words fit on one
  // line, so the order from left to right is the order of writing.
  ASSERT_EQ(units.size(), 5u);
  for (size_t w = 0; w < units.size(); ++w) {
    TStrXrUnit* unit = units[w];
    EXPECT_EQ(AnswerWord(unit, 0), fWritten[w].text) << w;
    // The unit holds exactly the word's strokes.
    EXPECT_EQ(WordsOfStrokes(unit),
              std::vector<long>(static_cast<size_t>(fWritten[w].strokes), static_cast<long>(w)));
    // Its box is the word's ink, its base line below the top line.
    EXPECT_NEAR(unit->left_x, fWritten[w].left, 2) << w;
    // Two tablet units of difference are allowed for, a quarter of a pixel, since the ink went
    // from tablet units to pixels in fixed point and back.
    EXPECT_NEAR(unit->right_x, fWritten[w].right, 2) << w;
    EXPECT_GE(unit->base_left, unit->top_left) << w;
    // The line is known from the second word on: its base line lies in the lower half of the ink.
    if (w >= 1) {
      EXPECT_GT(unit->base_left, (fWritten[w].top + fWritten[w].bottom) / 2) << w;
      EXPECT_LE(unit->base_left, fWritten[w].bottom) << w;
      EXPECT_GT(unit->line_height, 0) << w;
    }
  }
  // Every stroke went to exactly one word.
  EXPECT_TRUE(StrokeGroups(true).empty());
  // The xrs-to-word domain makes them five word units with the words first, in order.
  for (TStrXrUnit* unit : units)
    EXPECT_EQ(fWordDomain->Group(unit, nullptr), 1);
  std::vector<TUnit*> words = WordUnitsOf(fController);
  ASSERT_EQ(words.size(), 5u);
  for (size_t w = 0; w < words.size(); ++w) {
    auto* word = dynamic_cast<TXrWordUnit*>(words[w]);
    fWordDomain->Classify(word);
    ASSERT_GT(word->InterpretationCount(), 0) << w;
    EXPECT_EQ(Word(word, 0), fWritten[w].text) << w;
    // The word unit takes the left edge over from the stroke unit it was made from, which also
    // shows that the two lists run in the same order.
    EXPECT_EQ(word->geometry.left_x, units[w]->left_x) << w;
    EXPECT_NE(word->learn_handle, nullptr) << w;
  }
}

INSTANTIATE_TEST_SUITE_P(GroupingEachStrokeAtRestOrInOneUnit, GroupedLineOfFive,
                         ::testing::Values(GroupedLines::EFeed::kGroupEach, GroupedLines::EFeed::kAppend,
                                           GroupedLines::EFeed::kOneUnit));

class GroupedLongLine : public GroupedLines, public ::testing::WithParamInterface<GroupedLines::EFeed> {};

TEST_P(GroupedLongLine, MoreThanAWindowOfStrokesLosesNoneAndRecognizesNoneTwice) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  std::vector<const WordTraces::Word*> single;
  for (const WordTraces::Word& w : fWords)
    if (w.text.find(' ') == std::string::npos) single.push_back(&w);
  for (size_t k = 0; fStrokes.size() <= kStrXrWindowStrokes + 10; ++k)
    Write(*single[k % single.size()], 120);
  // The loop adds whole words, so the total may go beyond its bound. What the test needs is that
  // the strokes do not fit into one window.
  ASSERT_GT(fStrokes.size(), static_cast<size_t>(kStrXrWindowStrokes));
  Feed(GetParam());
  std::vector<TStrXrUnit*> units = Rest();
  EXPECT_TRUE(StrokeGroups(true).empty());
  // Each stroke is in exactly one word unit.
  std::vector<int> seen(fStrokes.size(), 0);
  for (TStrXrUnit* unit : units)
    for (long s = 0; s < unit->SubCount(); ++s) {
      long at = std::find(fStrokes.begin(), fStrokes.end(), unit->GetSub(s)) - fStrokes.begin();
      ASSERT_LT(at, static_cast<long>(fStrokes.size()));
      ++seen[static_cast<size_t>(at)];
    }
  // Counting the ones and comparing with the number of strokes covers both faults at once: a
  // stroke that was lost has 0 and one that was read twice has 2, and either lowers the count.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(fStrokes.size()));
  // The words come out in order, nearly all of them whole and read right.
  long whole = 0, right = 0;
  for (TStrXrUnit* unit : units) {
    std::vector<long> words = WordsOfStrokes(unit);
    // A unit counts as whole when its list of word numbers is the first number repeated once for
    // each stroke of that word. A missing stroke changes the length and a stroke from a neighbour
    // changes a number; either way the unit is passed over.
    long w = words.empty() ? -1 : words[0];
    if (w < 0 || words != std::vector<long>(static_cast<size_t>(fWritten[w].strokes), w)) continue;
    ++whole;
    if (AnswerWord(unit, 0) == fWritten[w].text) ++right;
  }
  std::printf("long line: %zu words, %zu strokes: %zu units, %ld whole, %ld read right\n", fWritten.size(),
              fStrokes.size(), units.size(), whole, right);
  // The limits are shares of the words written, not of the units found: 90 in 100 whole and 80 in
  // 100 read right. For 50 words that is 45 and 40.
  EXPECT_GE(whole * 100, static_cast<long>(fWritten.size()) * 90);
  EXPECT_GE(right * 100, static_cast<long>(fWritten.size()) * 80);
}

INSTANTIATE_TEST_SUITE_P(GroupingEachStrokeAtRestOrInOneUnit, GroupedLongLine,
                         ::testing::Values(GroupedLines::EFeed::kGroupEach, GroupedLines::EFeed::kAppend,
                                           GroupedLines::EFeed::kOneUnit));

// ----- Learning and reclassifying grouped words -----

// The counters of every variant of the letters, as the learning data holds them.
std::vector<int> Counters(rc_type* rc, const char* letters) {
  std::vector<int> counters;
  SGCSavedHandles saved{};
  // If the data cannot be locked the list is empty. Otherwise the counters follow letter by
  // letter, and a negative state means that the letter has no such variant, so that number is
  // skipped. Code that walks the list has to skip the same variants to stay in step.
  if (GCLockDTEAndLearningData(rc, &saved) == 0) return counters;
  auto* dti = static_cast<DTIHeader*>(rc->dte);
  for (const char* c = letters; *c != '\0'; ++c)
    for (int v = 0; v < 16; ++v)
      if (GetVarVex(*c, v, dti) >= 0) counters.push_back(GetVarCounter(*c, v, dti));
  GCUnlockDTEAndLearningData(rc, &saved);
  return counters;
}

class GroupedWordLearning : public GroupedLines {
 protected:
  // Recognizes one written word with a wide answer list; its 'STXR' unit and word unit.
  void Recognize(const char* text, size_t jitter, unsigned learnHandleFlags = 0) {
    // The two extra words differ in one letter from "line" and "word" and provide a plausible
    // second answer. The maximum answer distance is raised to 100 below so that this second answer
    // stays on the list.
    for (const char* extra : {"lino", "worm"})
      AddWord(fVocabulary, 0, extra, 0);
    ASSERT_EQ(XrWordParameter(kXrWordLearningOn, nullptr, &fParam), 0);
    RCSetH(&fParam.rc, kRCMaxAnswerDistance, 100);
    RCSetH(&fParam.rc, kLearnHandleFlags, RCGetH(&fParam.rc, kLearnHandleFlags) | learnHandleFlags);
    // The settings were changed in the block after the domain had taken it, so it has to take them
    // again before the word is written.
    fWordDomain->SetParameters(&fBlock);
    const WordTraces::Word* word = Written(text, jitter);
    ASSERT_NE(word, nullptr);
    Write(*word);
    Feed(EFeed::kAppend);
    std::vector<TStrXrUnit*> units = Rest();
    ASSERT_EQ(units.size(), 1u);
    fUnit = units[0];
    ASSERT_EQ(fWordDomain->Group(fUnit, nullptr), 1);
    std::vector<TUnit*> words = WordUnitsOf(fController);
    ASSERT_EQ(words.size(), 1u);
    // The two pointers are kept for the tests: the stroke unit with the full answers and variants,
    // and the word unit with the readings and the learning handle. The controller owns both.
    fWord = dynamic_cast<TXrWordUnit*>(words[0]);
    fWordDomain->Classify(fWord);
  }
  static constexpr unsigned long kRCMaxAnswerDistance = 26;
  static constexpr unsigned long kLearnHandleFlags = 178;
  TStrXrUnit* fUnit = nullptr;
  TXrWordUnit* fWord = nullptr;
};

TEST_F(GroupedWordLearning, AcceptingTheSecondAnswerMovesTheVariantsOfItsLetters) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  Recognize("line", 1);
  ASSERT_GE(fWord->InterpretationCount(), 2);
  EXPECT_EQ(Word(fWord, 0), "line");
  ASSERT_EQ(Word(fWord, 1), "lino");
  // Both lists are taken before learning. The letters of "lino" should change, while e, which is
  // in the first answer but not in the accepted one, should not.
  std::vector<int> before = Counters(&fParam.rc, "lino");
  std::vector<int> untouched = Counters(&fParam.rc, "e");
  // The user accepts the second answer: the training data reach the learning code.
  auto data = static_cast<Handle>(fWord->GetTrainingData(1));
  ASSERT_NE(data, nullptr);
  SXrWordLearningRecord record{data, nullptr, 0, 1};
  ASSERT_EQ(XrWordParameter(kXrWordLearn, Arg(&record), &fParam), 0);
  fWord->DisposeTrainingData(data);
  // Each letter's variant that the answer used is counted as just used, the others age by one.
  const rec_w_type* lino = fUnit->Answer(1);
  std::vector<int> after = Counters(&fParam.rc, "lino");
  ASSERT_EQ(after.size(), before.size());
  size_t at = 0;
  SGCSavedHandles saved{};
  ASSERT_NE(GCLockDTEAndLearningData(&fParam.rc, &saved), 0);
  auto* dti = static_cast<DTIHeader*>(fParam.rc.dte);
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 16; ++v) {
      // This skips the same numbers as Counters did, so the position in the old list always
      // belongs to the variant being looked at.
      if (GetVarVex(lino->word[k], v, dti) < 0) continue;
      int used = lino->nvar[k] & 0x0F;
      // The lower four bits of nvar name the variant used; its counter becomes 0. The others go up
      // by one and stop at 31. The four letters are all different, so no counter is changed twice
      // by this one word.
      EXPECT_EQ(GetVarCounter(lino->word[k], v, dti), v == used ? 0 : std::min(before[at] + 1, 31))
          << lino->word[k] << v;
      ++at;
    }
  // The lock is given back before Counters is called, as that takes a lock of its own.
  GCUnlockDTEAndLearningData(&fParam.rc, &saved);
  // A letter the answer does not have keeps its counters.
  EXPECT_EQ(Counters(&fParam.rc, "e"), untouched);
}

TEST_F(GroupedWordLearning, AReclassifiedUnitReceivesItsWordsAnswersItself) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  Recognize("word", 1);
  size_t groups = StrokeGroups(false).size();
  long strokes = fUnit->SubCount();
  fStrokeDomain->Reclassify(fUnit);
  // The word's answers go into the unit that is already there. The number of units, the strokes in
  // it and its marks are all as before, so a word unit that refers to it remains valid.
  EXPECT_EQ(StrokeGroups(false).size(), groups);
  EXPECT_TRUE(StrokeGroups(true).empty());
  EXPECT_FALSE(fUnit->reuse);
  EXPECT_FALSE(fUnit->needs_work);
  EXPECT_EQ(fUnit->SubCount(), strokes);
  ASSERT_GT(fUnit->n_answers, 0);
  EXPECT_EQ(AnswerWord(fUnit, 0), "word");
}

TEST_F(GroupedWordLearning, WithTraceBitTheLearningHandleCarriesTheWordsTrace) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  Recognize("be", 0, 0x02);
  ASSERT_NE(fWord->learn_handle, nullptr);
  // The expected trace is built anew from all strokes of the unit and compared byte for byte with
  // the one in the handle, pen-up marks included. The bit 0x02 in the learning flags asked for it
  // when the word was read.
  uint8_t all[kGCStrokeBitsBytes] = {};
  for (long s = 0; s < fUnit->SubCount(); ++s)
    GCSetStrokePresent(all, s, true);
  PS_point_type* trace = nullptr;
  short points = 0;
  ASSERT_EQ(GCAllocRecTrace(fUnit, nullptr, all, 0, &trace, &points), 0);
  const uint8_t* at = nullptr;
  long size = 0;
  ASSERT_EQ(LHFindEntry(LHLock(fWord->learn_handle), LHSize(fWord->learn_handle), kLearnTraceTag,
                        kLearnVersionTag, 0, &at, &size),
            0);
  EXPECT_EQ(size, static_cast<long>(points * sizeof(PS_point_type)));
  if (size == static_cast<long>(points * sizeof(PS_point_type))) {
    EXPECT_EQ(std::memcmp(at, trace, static_cast<size_t>(size)), 0);
  }
  LHUnLock(fWord->learn_handle);
  HWRMemoryFree(trace);
}

// ----- Grouping without recognition -----

class StrXrGroupingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fController = TController::Make();
    fDomain = TStrXrDomain::Make(fController);
    fParam = DefaultStrXr();
    // The prepared block is given to the domain at once. A test that changes fParam afterwards has
    // to call Apply again, because the domain works with the values it took over.
    Apply();
  }
  void TearDown() override {
    fController->Dispose();
    for (TStrokeUnit* stroke : fStrokes)
      stroke->Dispose();
  }
  // The domain keeps the block's handle: it stays valid for the test.
  void Apply() {
    fBlock = reinterpret_cast<char*>(&fParam);
    fDomain->SetParameters(&fBlock);
  }
  // Making the word domain is left to the tests, since some of them check what happens without it.
  void AddWordDomain() { fWords = TXrWordDomain::Make(fController); }
  // The fixture keeps the stroke and disposes it after the controller, so a test may pass it on
  // without thinking about its owner.
  TStrokeUnit* Stroke(long x, long points = 4) {
    fStrokes.push_back(TStrokeUnit::Make(nullptr, 2, StrokeThrough(x, points), nullptr));
    return fStrokes.back();
  }
  // Looks at the controller's list of new units only and includes finished ones, unlike
  // StrokeGroups, which searches both lists and filters.
  std::vector<TStrXrUnit*> Groups() {
    std::vector<TStrXrUnit*> units;
    for (long i = 0; i < static_cast<long>(fController->fUnitList->Count()); ++i)
      if (auto* unit = dynamic_cast<TStrXrUnit*>(fController->fUnitList->GetUnit(i))) units.push_back(unit);
    return units;
  }
  TController* fController = nullptr;
  TStrXrDomain* fDomain = nullptr;
  TXrWordDomain* fWords = nullptr;
  STRXRPARAM fParam{};
  char* fBlock = nullptr;
  std::vector<TStrokeUnit*> fStrokes;
};

TEST_F(StrXrGroupingTest, PreGroupWithTheOneWordBitLeavesTheStrokeToGroup) {
  // Only a missing stroke gives 1. For a real stroke pre-grouping answers 0 with or without the
  // one-word bit, and no unit comes into being until Group is called.
  EXPECT_EQ(fDomain->PreGroup(nullptr), 1);
  TStrokeUnit* stroke = Stroke(10);
  // Without a pending unit pre-grouping starts none.
  EXPECT_EQ(fDomain->PreGroup(stroke), 0);
  EXPECT_TRUE(Groups().empty());
  ASSERT_EQ(StrXrParameter(kStrXrSetOneWord, nullptr, &fParam), 0);
  Apply();
  EXPECT_EQ(fDomain->PreGroup(stroke), 0);
  EXPECT_TRUE(Groups().empty());
  EXPECT_EQ(fDomain->Group(stroke, nullptr), 1);
  std::vector<TStrXrUnit*> groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->GetSub(0), stroke);
  EXPECT_EQ(groups[0]->fLevel, 3);
  // The new unit is delayed, so it waits for further strokes, and it is marked as needing work
  // until its window has been read.
  EXPECT_TRUE(groups[0]->TestFlags(kUnitDelayed));
  EXPECT_TRUE(groups[0]->needs_work);
}

TEST_F(StrXrGroupingTest, StrokesAreAppendedUntilTheWindowHoldsTwoHundredFortyNine) {
  AddWordDomain();
  EXPECT_EQ(fDomain->Group(Stroke(0), nullptr), 1);
  TStrXrUnit* unit = Groups().at(0);
  // One stroke came through Group, and this loop adds 248, which makes 249. The three counts
  // below, of sub-units, of window positions and of marked bits, have to agree.
  for (long s = 1; s < 249; ++s)
    EXPECT_EQ(CallGroupAndClassify(fDomain, unit, Stroke(3 * s), false, false, false), 0);
  // Appending marks the positions and grows the window; nothing is grouped yet.
  EXPECT_EQ(unit->SubCount(), 249);
  EXPECT_EQ(unit->window_count, 249);
  EXPECT_EQ(GCGetNumOfStrokesInList(unit->window_bits), 249);
  EXPECT_EQ(unit->segment, nullptr);
  EXPECT_EQ(unit->strokes_done, 0);
  // The next stroke goes through grouping.
  CallGroupAndClassify(fDomain, unit, Stroke(3 * 249), false, false, false);
  // Any one of these signs is enough: a segment was made, strokes were counted as done, or the
  // unit was finished. Before this stroke all of the first two were still untouched.
  EXPECT_TRUE(unit->segment != nullptr || unit->strokes_done > 0 || unit->TestFlags(kStrXrUnitFinished));
}

TEST_F(StrXrGroupingTest, AWindowPointingPastTheStrokesEndsWithoutRecognition) {
  AddWordDomain();
  TStrXrUnit* unit = TStrXrUnit::Make(fDomain, 3, nullptr);
  ASSERT_GE(unit->AddSub(Stroke(10)), 0);
  ASSERT_GE(unit->AddSub(Stroke(60)), 0);
  // Five positions are marked while the unit has two strokes, so positions 2 to 4 have nothing
  // behind them and no trace can be built. The unit has to end as classified without readings and
  // stay the only one, and no segment may be left in it.
  for (long p = 0; p < 5; ++p)
    GCSetStrokePresent(unit->window_bits, p, true);
  unit->window_count = 5;
  fController->NewGroup(unit);
  fDomain->Classify(unit);
  EXPECT_EQ(unit->segment, nullptr);
  EXPECT_TRUE(unit->TestFlags(kUnitClassified));
  EXPECT_TRUE(unit->TestFlags(kStrXrUnitNoReadings));
  EXPECT_EQ(Groups().size(), 1u);
}

TEST_F(StrXrGroupingTest, WithoutTheWordDomainNothingIsGroupedAndChainsAreMissing) {
  TStrXrUnit* unit = TStrXrUnit::Make(fDomain, 3, nullptr);
  ASSERT_GE(unit->AddSub(Stroke(10)), 0);
  // Clearing the chains needs the word domain's settings, so without that domain the answer is -5.
  // Grouping does nothing either: it answers 0 and leaves the unit unclassified, so it can still
  // be read later.
  EXPECT_EQ(GCClearChains(fDomain, unit), -5);
  EXPECT_EQ(CallGroupAndClassify(fDomain, unit, nullptr, true, false, false), 0);
  EXPECT_FALSE(unit->TestFlags(kUnitClassified));
  AddWordDomain();
  EXPECT_EQ(GCClearChains(fDomain, unit), 0);
  // A unit with nothing to do is handed on as classified.
  unit->needs_work = false;
  EXPECT_EQ(CallGroupAndClassify(fDomain, unit, nullptr, true, false, false), 1);
  EXPECT_TRUE(unit->TestFlags(kUnitClassified));  // the controller's piece list holds it now
}

// The words "guarantor merriment" as the cursive trace tool writes them, one array a stroke, in its
// units (a quarter of a pixel) from the line's left end and the base line, the words 18 pixels apart.
// The a of guarantor begins at its top right after a pen lift about one letter pitch from the u; in a
// notepad's line the segmenter reads that gap as a weak break (confidence 1 to 19), which the control
// block's word-break threshold, 92, does not take.
const std::vector<std::vector<std::pair<int, int>>> kCursiveLineStrokes = {
    {{39, -24}, {37, -28}, {35, -31}, {30, -33}, {27, -35}, {23, -36}, {19, -35}, {15, -35}, {12, -33},
     {8, -32},  {6, -29},  {3, -26},  {1, -22},  {1, -17},  {1, -13},  {2, -9},   {4, -6},   {8, -3},
     {12, -1},  {16, 0},   {20, 0},   {25, -1},  {30, -3},  {33, -5},  {36, -8}},
    {{42, -36}, {42, -31},  {41, -27},  {39, -21}, {38, -17}, {37, -13}, {36, -9},  {35, -5},  {34, 0},
     {32, 4},   {30, 7},    {30, 11},   {29, 16},  {27, 20},  {26, 24},  {24, 28},  {23, 32},  {22, 36},
     {20, 40},  {18, 44},   {14, 45},   {10, 48},  {7, 45},   {5, 41},   {5, 37},   {5, 33},   {7, 29},
     {8, 25},   {10, 21},   {14, 18},   {17, 15},  {20, 12},  {23, 10},  {27, 7},   {31, 5},   {34, 3},
     {37, 1},   {42, 0},    {45, -3},   {48, -5},  {53, -8},  {57, -12}, {60, -15}, {63, -18}, {65, -22},
     {68, -25}, {69, -29},  {71, -33},  {71, -29}, {69, -25}, {68, -21}, {67, -17}, {66, -13}, {66, -8},
     {67, -4},  {70, -2},   {74, -1},   {78, 0},   {82, -2},  {86, -4},  {89, -6},  {92, -9},  {95, -12},
     {98, -15}, {100, -19}, {103, -22}, {104, -24}},
    {{107, -36},
     {106, -32},
     {105, -28},
     {104, -24},
     {103, -19},
     {101, -16},
     {101, -11},
     {100, -7},
     {102, -4},
     {105, -1},
     {110, 0},
     {114, -2},
     {117, -4},
     {120, -7},
     {123, -11},
     {126, -13},
     {128, -18},
     {130, -20}},
    {{169, -25}, {166, -29}, {164, -32}, {161, -34}, {157, -36}, {152, -37}, {148, -36}, {144, -35},
     {140, -34}, {136, -32}, {133, -28}, {131, -23}, {131, -19}, {130, -14}, {132, -10}, {134, -7},
     {138, -4},  {142, -3},  {146, -1},  {150, -1},  {155, -2},  {160, -4},  {163, -7},  {164, -11},
     {166, -15}, {167, -19}, {168, -23}, {169, -27}, {170, -31}, {172, -35}, {170, -30}, {171, -26},
     {169, -21}, {169, -17}, {169, -12}, {170, -8},  {170, -4},  {174, -1},  {178, -1},  {182, -2},
     {186, -5},  {191, -9},  {193, -12}, {195, -15}, {198, -19}, {201, -23}, {203, -26}, {205, -30},
     {207, -34}, {209, -37}, {211, -34}, {214, -32}, {219, -33}, {223, -33}, {226, -30}, {228, -27},
     {229, -23}, {228, -19}, {228, -15}, {226, -11}, {226, -7},  {228, -3},  {232, -1},  {236, -2},
     {240, -4},  {244, -5},  {247, -8},  {249, -12}, {251, -15}, {253, -19}, {255, -21}},
    {{294, -26}, {291, -29}, {289, -32}, {286, -35}, {281, -37}, {275, -37}, {271, -37}, {267, -35},
     {263, -33}, {261, -30}, {258, -27}, {256, -23}, {255, -19}, {255, -15}, {257, -11}, {260, -7},
     {262, -4},  {266, -3},  {270, -1},  {275, -1},  {279, -1},  {283, -3},  {286, -5},  {289, -9},
     {291, -13}, {291, -18}, {292, -22}, {294, -26}, {296, -32}, {296, -36}, {296, -32}, {295, -28},
     {295, -23}, {295, -17}, {295, -13}, {295, -9},  {296, -5},  {299, -2},  {303, -1},  {307, -3},
     {311, -5},  {314, -7},  {318, -11}, {320, -14}, {322, -18}, {324, -22}, {327, -25}, {330, -30},
     {333, -34}, {336, -36}, {340, -37}, {344, -35}, {345, -31}, {345, -26}, {344, -21}, {342, -17},
     {342, -12}, {341, -8},  {339, -4},  {339, -2}},
    {{342, -13}, {344, -18}, {346, -22}, {348, -25}, {351, -28}, {353, -32}, {356, -35},
     {360, -36}, {364, -38}, {368, -37}, {372, -36}, {375, -33}, {376, -27}, {375, -23},
     {373, -19}, {372, -15}, {373, -10}, {375, -5},  {377, -2},  {382, -2},  {386, -3},
     {389, -6},  {393, -8},  {395, -12}, {398, -15}, {400, -19}, {402, -23}, {404, -26},
     {407, -30}, {409, -33}, {411, -36}, {413, -41}, {415, -45}, {416, -49}},
    {{427, -85}, {426, -81}, {424, -78}, {424, -73}, {423, -69}, {422, -64}, {420, -61}, {419, -56},
     {418, -50}, {416, -46}, {414, -40}, {413, -36}, {412, -32}, {411, -28}, {410, -23}, {408, -20},
     {407, -16}, {407, -12}, {407, -7},  {409, -4},  {413, -2},  {417, -2},  {422, -3},  {426, -5},
     {430, -7},  {433, -10}, {435, -13}, {437, -17}, {440, -21}, {440, -22}},
    {{465, -38}, {461, -39}, {457, -38}, {453, -36}, {449, -34}, {446, -31}, {444, -28}, {442, -25},
     {441, -20}, {441, -16}, {442, -12}, {445, -8},  {448, -6},  {452, -4},  {455, -2},  {460, -3},
     {464, -3},  {468, -4},  {472, -6},  {475, -10}, {477, -13}, {480, -17}, {479, -21}, {480, -25},
     {477, -29}, {475, -33}, {472, -35}, {468, -37}, {464, -38}, {462, -34}, {462, -30}, {462, -26},
     {465, -22}, {467, -19}, {470, -16}, {475, -15}, {481, -14}, {485, -14}, {489, -15}, {493, -17},
     {497, -18}, {500, -22}, {503, -25}, {505, -28}, {507, -32}, {509, -35}, {511, -40}, {513, -36},
     {517, -35}, {521, -34}, {525, -34}, {529, -32}, {531, -29}, {532, -24}, {531, -20}, {529, -16},
     {529, -11}, {528, -7},  {531, -4},  {537, -3},  {540, -5},  {544, -7},  {547, -9},  {550, -12},
     {553, -16}, {555, -19}, {558, -22}},
    {{404, -53}, {408, -54}, {413, -53}, {419, -54}, {423, -54}, {428, -53}, {432, -54}, {434, -54}},
    {{630, -25},
     {632, -28},
     {635, -31},
     {637, -37},
     {642, -41},
     {645, -44},
     {650, -42},
     {653, -40},
     {653, -36},
     {652, -29},
     {653, -25},
     {651, -18},
     {652, -12},
     {651, -7},
     {650, -2}},
    {{651, -16},
     {653, -22},
     {655, -25},
     {656, -29},
     {659, -35},
     {661, -38},
     {663, -41},
     {667, -42},
     {672, -46},
     {679, -46},
     {686, -42},
     {687, -35},
     {686, -28},
     {687, -22},
     {686, -18},
     {685, -11},
     {683, -8},
     {684, -4},
     {683, -2}},
    {{685, -15}, {687, -20}, {689, -27}, {691, -30}, {693, -36}, {696, -41}, {700, -43},
     {703, -45}, {708, -46}, {713, -47}, {716, -45}, {719, -43}, {720, -36}, {720, -30},
     {720, -26}, {720, -19}, {719, -12}, {723, -7},  {726, -3},  {732, -4},  {737, -6},
     {743, -10}, {745, -13}, {745, -17}, {748, -21}, {751, -27}, {751, -27}},
    {{758, -13}, {761, -16}, {765, -16}, {767, -19}, {769, -22}, {772, -25}, {773, -31}, {774, -38},
     {772, -41}, {769, -46}, {765, -49}, {760, -46}, {756, -45}, {754, -42}, {752, -36}, {751, -30},
     {753, -25}, {752, -19}, {754, -16}, {756, -13}, {758, -10}, {762, -7},  {767, -6},  {770, -4},
     {777, -4},  {783, -6},  {788, -9},  {792, -13}, {793, -17}, {796, -19}, {797, -23}, {799, -28},
     {801, -33}, {803, -36}, {805, -41}, {806, -45}, {808, -48}, {808, -52}, {811, -50}, {811, -46},
     {817, -44}, {822, -44}, {827, -45}, {832, -41}, {833, -37}, {833, -33}, {833, -26}, {831, -19},
     {831, -12}, {833, -9},  {836, -7},  {842, -6},  {845, -8},  {848, -10}, {853, -14}, {856, -16},
     {856, -21}, {860, -26}, {861, -30}, {863, -36}, {866, -40}, {868, -46}, {871, -48}, {870, -52},
     {873, -54}, {873, -50}, {877, -46}, {884, -47}, {888, -47}, {891, -45}, {894, -40}, {896, -32},
     {894, -26}, {893, -20}, {894, -15}, {897, -9},  {900, -7},  {904, -9},  {909, -11}, {913, -12},
     {915, -15}, {918, -18}, {921, -24}, {923, -30}, {925, -34}, {927, -41}, {930, -47}, {931, -52},
     {930, -48}, {929, -42}, {928, -35}, {928, -28}, {926, -21}, {928, -18}, {930, -12}, {933, -9},
     {939, -9},  {942, -12}, {948, -14}, {950, -18}, {954, -24}, {956, -31}, {958, -34}, {960, -40},
     {963, -43}, {965, -48}, {968, -51}, {972, -52}, {978, -53}, {980, -50}, {981, -43}, {980, -39},
     {980, -32}, {980, -26}, {978, -23}, {978, -18}, {979, -14}, {976, -10}},
    {{979, -24},  {980, -28},  {982, -31},  {985, -38},  {986, -42},  {988, -47},  {990, -50},
     {993, -53},  {996, -55},  {1001, -55}, {1007, -56}, {1012, -53}, {1016, -46}, {1014, -41},
     {1014, -35}, {1013, -31}, {1014, -25}, {1012, -21}, {1012, -15}, {1010, -11}},
    {{1014, -26}, {1016, -33}, {1017, -37}, {1020, -41}, {1021, -46}, {1024, -51}, {1028, -54},
     {1033, -56}, {1038, -56}, {1044, -55}, {1048, -51}, {1048, -47}, {1049, -43}, {1049, -39},
     {1048, -32}, {1046, -26}, {1048, -23}, {1049, -19}, {1051, -15}, {1056, -13}, {1060, -13},
     {1065, -17}, {1070, -21}, {1074, -27}, {1077, -32}, {1077, -36}, {1079, -38}},
    {{1086, -23}, {1090, -25}, {1096, -28}, {1098, -31}, {1100, -35}, {1101, -42}, {1103, -45}, {1102, -52},
     {1096, -56}, {1090, -58}, {1086, -57}, {1084, -54}, {1081, -52}, {1079, -46}, {1078, -39}, {1080, -32},
     {1081, -28}, {1083, -23}, {1086, -21}, {1089, -18}, {1092, -16}, {1098, -14}, {1102, -14}, {1109, -14},
     {1112, -17}, {1117, -21}, {1122, -26}, {1124, -32}, {1126, -36}, {1128, -42}, {1130, -45}, {1132, -48},
     {1133, -52}, {1137, -56}, {1141, -57}, {1147, -57}, {1149, -54}, {1150, -48}, {1149, -44}, {1149, -40},
     {1149, -36}, {1149, -31}, {1148, -27}, {1147, -23}, {1147, -19}, {1146, -16}},
    {{1148, -30}, {1150, -37}, {1153, -43}, {1154, -47}, {1157, -52}, {1158, -56}, {1163, -57},
     {1169, -60}, {1173, -61}, {1178, -60}, {1181, -56}, {1183, -53}, {1185, -47}, {1185, -43},
     {1182, -36}, {1182, -29}, {1183, -23}, {1185, -20}, {1191, -17}, {1198, -18}, {1203, -22},
     {1206, -24}, {1207, -28}, {1209, -31}, {1211, -36}, {1214, -41}, {1217, -46}, {1218, -50},
     {1220, -55}, {1222, -59}, {1222, -63}, {1224, -66}, {1224, -70}, {1227, -75}},
    {{1233, -122}, {1234, -118}, {1232, -115}, {1232, -111}, {1232, -107}, {1231, -100}, {1229, -94},
     {1229, -89},  {1228, -83},  {1228, -76},  {1227, -69},  {1225, -63},  {1225, -59},  {1224, -52},
     {1222, -45},  {1222, -39},  {1220, -35},  {1221, -28},  {1223, -22},  {1226, -20},  {1233, -18},
     {1239, -19},  {1243, -20},  {1248, -24},  {1251, -30},  {1253, -33},  {1255, -40},  {1256, -43}},
    {{931, -78}, {933, -74}, {937, -76}, {933, -77}, {931, -77}},
    {{1211, -82}, {1216, -82}, {1222, -82}, {1229, -83}, {1233, -82}, {1240, -81}, {1244, -82}, {1247, -83}},
};

TEST_F(StrXrGroupingTest, AWeakGapInsideACursiveWordDoesNotBreakItAtTheControlBlocksThreshold) {
  // Letter spacing 5 and four words kept open, as a notepad that groups a line at a time has them.
  fParam.spacing_word = 0x80005u;
  // The value holds the letter spacing 5 in its lower part and 4 shifted left by 17 above it; the
  // record filled below gives them back as 5 and 4.
  Apply();
  AddWordDomain();
  // The word domain's control block as a new block has it.
  XRWORDPARAM words = DefaultXrWord();
  char* block = reinterpret_cast<char*>(&words);
  fWords->SetParameters(&block);
  // The unit is needed only for filling the control block. The strokes of the two words do not
  // pass through it; they are grouped directly from the trace.
  TStrXrUnit* unit = TStrXrUnit::Make(fDomain, 3, nullptr);
  ASSERT_GE(unit->AddSub(Stroke(10)), 0);
  rc_type rc{};
  ASSERT_EQ(GCFillRecParmStruct(fDomain, unit, &rc), 0);
  GCGroupParmStruct record{};
  GCFillGroupParmStruct(&record, fDomain, &rc);
  // These checks make sure the grouping runs with the threshold and spacing the test is about. If
  // the defaults changed, the failure would show here and not as an unexplained word break.
  EXPECT_EQ(record.break_threshold, 92);
  EXPECT_EQ(record.letter_spacing, 5);
  EXPECT_EQ(record.keep_open, 4);
  record.restart_stroke = kGCSessionStrokes;

  // The strokes in tablet units (eight a pixel), grouped one after the other as they are written.
  Handle segment_handle = GCNewRecSegment();
  // The segment stays locked while it is grouped and walked, since the descriptors are reached
  // through this pointer. The unlock comes before the disposal.
  auto* segment = static_cast<GCWordDescrType*>(HWRMemoryLockHandle(segment_handle));
  ASSERT_NE(segment, nullptr);
  std::vector<PS_point_type> trace{{0, -1}};
  const long count = static_cast<long>(kCursiveLineStrokes.size());
  for (long s = 0; s < count; ++s) {
    for (const auto& [x, y] : kCursiveLineStrokes[s])
      trace.push_back({static_cast<int16_t>(2 * (160 + x)), static_cast<int16_t>(2 * (240 + y))});
    trace.push_back({0, -1});
    GCSetStrokePresent(record.stroke_bits, s, true);
    // The trace is passed complete from its beginning each time, one stroke longer than before,
    // and the new stroke's bit is set first. The vector may move its points as it grows, so the
    // pointer is fetched again for every call.
    GCGroupStrokes(segment, trace.data(), static_cast<short>(trace.size()), 0, 0, &record);
  }
  // The 1 in place of the 0 tells grouping that no more strokes follow, so the words still open
  // are closed.
  ASSERT_EQ(GCGroupStrokes(segment, trace.data(), static_cast<short>(trace.size()), 1, 0, &record), 0);
  std::vector<std::pair<int, int>> grouped;
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;
       d = GCGetNextWordDescriptor(segment, d))
    grouped.emplace_back(d->first, d->last);
  // The first nine strokes, 0 to 8, are the first word, whose last stroke is the cross of its t.
  // The other eleven, 9 to 19, are the second, with its dot and cross at the end. A break at the
  // weak gap would give a third pair.
  EXPECT_EQ(grouped, (std::vector<std::pair<int, int>>{{0, 8}, {9, 19}}));
  GCDisposeGResHandle(&record.group_results);
  HWRMemoryUnlockHandle(segment_handle);
  GCDisposeRecSegment(segment_handle);
}

TEST_F(StrXrGroupingTest, ATraceOfTwoPointsIsRefused) {
  PS_point_type trace[3] = {{0, -1}, {10, 10}, {0, -1}};
  rc_type rc{};
  GCGroupParmStruct record{};
  Handle segment = nullptr;
  long recognized = 0;
  // Each call has one unusable argument: a count of 2, no trace, or no control block. All give -6
  // before anything is made, so the segment stays null and the counter 0. Classifying without a
  // segment gives -5.
  EXPECT_EQ(GroupAndClassifyStrokes(trace, 2, &rc, &record, &segment, false, false, true, &recognized), -6);
  EXPECT_EQ(GroupAndClassifyStrokes(nullptr, 3, &rc, &record, &segment, false, false, true, &recognized), -6);
  EXPECT_EQ(GroupAndClassifyStrokes(trace, 3, nullptr, &record, &segment, false, false, true, &recognized),
            -6);
  EXPECT_EQ(segment, nullptr);
  EXPECT_EQ(recognized, 0);
  EXPECT_EQ(GCClassifyStrokes(nullptr, trace, &rc, &record, &recognized), -5);
}

TEST_F(StrXrGroupingTest, BoxedInputEndsTheWordWhenAStrokeFallsInAnotherBox) {
  // Columns of 50 pixels from x = 10; no rows.
  int32_t grid[4] = {10 << 16, 0, 60 << 16, 0};
  ASSERT_EQ(StrXrParameter(kStrXrSetGrid, Arg(grid), &fParam), 0);
  Apply();
  // The tops in the grid are both 0, so there are no rows, but the columns alone are enough for
  // the domain to work with boxes.
  ASSERT_TRUE(HasBoxGrid(fDomain));
  EXPECT_EQ(fDomain->Group(Stroke(20), nullptr), 1);
  // The stroke at 20 is in column (20 - 10) / 50 = 0, and the missing rows show as 0xFFFF in the
  // upper half. The one at 30 has the same box and joins the same word; the one at 80 is in column
  // 70 / 50 = 1 and starts another.
  EXPECT_EQ(fDomain->fParam.current_box, 0xFFFF0000u);
  EXPECT_EQ(fDomain->Group(Stroke(30), nullptr), 1);
  std::vector<TStrXrUnit*> groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->SubCount(), 2);
  // This stroke is in the word already. The call answers 1 because the box is the same, and the
  // count of 2 checked further on shows that it was not added a second time.
  EXPECT_EQ(AddStrokeToBoxedWord(fDomain, fStrokes[1]), 1);
  EXPECT_EQ(fDomain->Group(Stroke(80), nullptr), 1);
  EXPECT_EQ(fDomain->fParam.current_box, 0xFFFF0001u);
  groups = Groups();
  ASSERT_EQ(groups.size(), 2u);
  // The first word was ended: its delay is over.
  EXPECT_FALSE(groups[0]->TestFlags(kUnitDelayed));
  EXPECT_EQ(groups[0]->SubCount(), 2);
  EXPECT_EQ(groups[1]->SubCount(), 1);
  EXPECT_EQ(groups[1]->GetSub(0), fStrokes[2]);
  // The current box is now that of the third stroke, so a stroke from the first box is no longer
  // accepted.
  EXPECT_EQ(AddStrokeToBoxedWord(fDomain, fStrokes[0]), 0);
}

TEST_F(StrXrGroupingTest, AResultSplitIntoTwoWordsGivesTwoUnitsWithTheirStrokesAndAnswers) {
  AddWordDomain();
  TStrXrUnit* unit = TStrXrUnit::Make(fDomain, 3, nullptr);
  ASSERT_GE(unit->AddSub(Stroke(100)), 0);
  ASSERT_GE(unit->AddSub(Stroke(140)), 0);
  // Two answers read as ab + cd and ab + ce; word 1 is stroke 1, word 2 stroke 2.
  rec_w_type answers[3] = {Answer("abcd", 90, 0), Answer("abce", 70, 0), rec_w_type{}};
  std::vector<uint8_t> split(kSplitStrokesByte + 8, 0);
  split[kSplitWordCountByte] = 2;
  const int8_t ids[2][2] = {{3, 5}, {3, -2}};
  for (long a = 0; a < 2; ++a) {
    // Bit 1 marks letter 1 as the end of the first word in both answers. The words are then "ab"
    // and "cd" for the first, and "ab" and "ce" for the second.
    split[kSplitMaskBytes * a] = 0x02;
    for (long w = 0; w < 2; ++w)
      split[kSplitDictionaryBytes + kSplitWords * a + w] = static_cast<uint8_t>(ids[a][w]);
  }
  // Each word has one stroke. The list that follows names the strokes counted from 1, so the
  // entries 1 and 2 mean the unit's strokes 0 and 1.
  split[kSplitStrokeCountsByte] = 1;
  split[kSplitStrokeCountsByte + 1] = 1;
  split[kSplitStrokesByte] = 1;
  split[kSplitStrokesByte + 1] = 2;
  GCWordDescrType d{};
  d.first = 0;
  d.last = 1;
  d.prev = d.next = kGCNoDescriptor;
  d.base_line[0] = 30;
  d.base_line[1] = 200;
  ASSERT_EQ(GCWDWriteRecResults(&d, nullptr, answers, nullptr, 0, split.data(), 0), 0);
  bool created = false;
  TStrXrUnit* out = nullptr;
  ASSERT_EQ(WriteRecResults(fDomain, unit, nullptr, &out, &d, 0, false, &created), 0);
  EXPECT_TRUE(created);
  std::vector<TStrXrUnit*> words = Groups();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(out, words[1]);
  for (size_t w = 0; w < 2; ++w) {
    EXPECT_FALSE(words[w]->needs_work);
    ASSERT_EQ(words[w]->SubCount(), 1);
    EXPECT_EQ(words[w]->GetSub(0), fStrokes[w]);
    // The x positions are the stroke's bounds in tablet units, the line the descriptor's.
    EXPECT_EQ(words[w]->left_x, (w == 0 ? 100 : 140) * 8);
    EXPECT_EQ(words[w]->right_x, (w == 0 ? 103 : 143) * 8);
    EXPECT_EQ(words[w]->base_left, 200);
    EXPECT_EQ(words[w]->top_left, 170);
  }
  // Both answers read the first word as "ab", so its unit lists it once, with dictionary 3. The
  // second word differs between them and keeps two answers.
  ASSERT_EQ(words[0]->n_answers, 1);
  EXPECT_EQ(AnswerWord(words[0], 0), "ab");
  EXPECT_EQ(RecWordDictionary(words[0]->Answer(0)), 3);
  ASSERT_EQ(words[1]->n_answers, 2);
  EXPECT_EQ(AnswerWord(words[1], 0), "cd");
  EXPECT_EQ(AnswerWord(words[1], 1), "ce");
  EXPECT_EQ(static_cast<int16_t>(RecWordDictionary(words[1]->Answer(1))), -2);
  // Both words went into units of their own, so the unit they came from is not in the controller's
  // list and is disposed here, as are the descriptor's results.
  HWRMemoryFreeHandle(d.rec_results);
  unit->Dispose();
}

// ----- Random writing through grouping -----

// Seeded random writing: words with random gaps over several lines, each stroke perhaps pre-grouped
// while written, perhaps the last the controller has seen, and now and then a rest of the pen that
// classifies the pending units. Whatever the order, every stroke ends in exactly one word unit.
class GroupedRandomWriting : public GroupedLines, public ::testing::WithParamInterface<unsigned> {};

TEST_P(GroupedRandomWriting, EveryStrokeEndsInExactlyOneWordUnit) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  // All choices come from this one generator, so a seed that fails can be run again with the same
  // writing in the same build. Adding or moving a call to it changes everything that follows for
  // every seed.
  std::mt19937 random(GetParam());
  std::vector<const WordTraces::Word*> single;
  for (const WordTraces::Word& w : fWords)
    if (w.text.find(' ') == std::string::npos) single.push_back(&w);
  // Forty words with gaps of 60 to 259 tablet units. Small gaps invite joining two words and wide
  // ones breaking, and the words spread over several lines.
  for (int k = 0; k < 40; ++k)
    Write(*single[random() % single.size()], 60 + static_cast<long>(random() % 200));
  for (TStrokeUnit* stroke : fStrokes) {
    // About one stroke in four is pre-grouped, half are numbered as the latest, and after about
    // one in ten the pending units are classified. The draws are made for each stroke separately,
    // so all combinations can follow one another.
    if (random() % 4 == 0) fStrokeDomain->PreGroup(stroke);
    if (random() % 2 == 0) stroke->fFirstStroke = stroke->fLastStroke = fController->fStrokeCounter++;
    ASSERT_EQ(fStrokeDomain->Group(stroke, nullptr), 1);
    if (random() % 10 == 0) {
      for (TStrXrUnit* unit : StrokeGroups(true))
        fStrokeDomain->Classify(unit);
    }
  }
  std::vector<TStrXrUnit*> units = Rest();
  EXPECT_TRUE(StrokeGroups(true).empty());
  std::vector<int> seen(fStrokes.size(), 0);
  long right = 0;
  for (TStrXrUnit* unit : units) {
    for (long s = 0; s < unit->SubCount(); ++s) {
      long at = std::find(fStrokes.begin(), fStrokes.end(), unit->GetSub(s)) - fStrokes.begin();
      ASSERT_LT(at, static_cast<long>(fStrokes.size()));
      ++seen[static_cast<size_t>(at)];
    }
    std::vector<long> words = WordsOfStrokes(unit);
    // The number read right is only printed and not checked, because random gaps may well join or
    // divide words. What must hold for every seed is the count of 1 for each stroke.
    if (!words.empty() && AnswerWord(unit, 0) == fWritten[static_cast<size_t>(words[0])].text) ++right;
  }
  for (size_t k = 0; k < seen.size(); ++k)
    EXPECT_EQ(seen[k], 1) << "stroke " << k;
  std::printf("seed %u: %zu words, %zu units, %ld read right\n", GetParam(), fWritten.size(), units.size(),
              right);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GroupedRandomWriting, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// The learning data of the current letter set, byte for byte.
std::vector<uint8_t> LearningBytes(rc_type* rc) {
  std::vector<uint8_t> bytes;
  SGCSavedHandles saved{};
  if (GCLockDTEAndLearningData(rc, &saved) == 0) return bytes;
  auto* dti = static_cast<DTIHeader*>(rc->dte);
  // The bytes are copied while the lock is held, so the result can be compared after further
  // learning. Missing learning data give an empty list, which the test has to rule out before it
  // compares.
  if (dti->learnData != nullptr) bytes.assign(dti->learnData, dti->learnData + kLearnInfoSize);
  GCUnlockDTEAndLearningData(rc, &saved);
  return bytes;
}

// A unit's answers as word and weight.
std::vector<std::pair<std::string, long>> Readings(TStrXrUnit* unit) {
  // Pairs of word and weight compare both the order of the answers and their values, and they stay
  // usable when a new reading replaces the unit's answers.
  std::vector<std::pair<std::string, long>> readings;
  for (long a = 0; a < unit->n_answers; ++a)
    readings.emplace_back(AnswerWord(unit, a), RecWordWeight(unit->Answer(a)));
  return readings;
}

// On-the-fly learning never lowers a variant's state below its default, so an answer gains nothing
// from being accepted: the variants it used keep their states, and only variants it did not use age.
// Accepting an answer below the weight of 60 teaches nothing at all: the learning data stay as they
// were, and the same ink, read again, gives what a second reading gives without learning.
TEST_F(GroupedWordLearning, AcceptingASecondAnswerBelowSixtyLeavesTheReadingOfTheSameInk) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  Recognize("word", 1);
  ASSERT_GE(fUnit->n_answers, 2);
  ASSERT_EQ(AnswerWord(fUnit, 1), "worm");
  long first = RecWordWeight(fUnit->Answer(1));
  // The weight has to be below the limit for this test to say anything. If a change in recognition
  // raised it, learning would take place and the failure is better reported here.
  EXPECT_LT(first, kFlyLearnLowestWeight);
  // The ink is read again once before learning. A second reading may weigh the answers differently
  // from the first, so the comparison is between two repeated readings, with learning as the only
  // difference.
  fStrokeDomain->Reclassify(fUnit);
  std::vector<std::pair<std::string, long>> unlearnt = Readings(fUnit);
  std::vector<uint8_t> before = LearningBytes(&fParam.rc);
  ASSERT_FALSE(before.empty());
  SXrWordLearningRecord record{fWord->learn_handle, nullptr, 0, 1};
  ASSERT_EQ(XrWordParameter(kXrWordLearn, Arg(&record), &fParam), 0);
  EXPECT_EQ(LearningBytes(&fParam.rc), before);
  fStrokeDomain->Reclassify(fUnit);
  EXPECT_EQ(Readings(fUnit), unlearnt);
  ASSERT_GE(fUnit->n_answers, 2);
  EXPECT_EQ(AnswerWord(fUnit, 0), "word");
  std::printf("worm: weight %ld read first, %ld read again with or without learning; word %ld\n", first,
              unlearnt[1].second, unlearnt[0].second);
}

// The second answer accepted again and again: after 31 words its letters' variants that it did not use
// are switched off (state 7, counter 31), the variants it used keep their defaults, and the letter it
// lacks is untouched. The two answers use the same variants of the letters they share, so the first
// loses nothing: the same ink reads as before, the first answer first.
TEST_F(GroupedWordLearning, AcceptingTheSecondAnswerThirtyOneTimesLeavesItSecondOnTheSameInk) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  Recognize("line", 0);
  ASSERT_GE(fUnit->n_answers, 2);
  ASSERT_EQ(AnswerWord(fUnit, 1), "lino");
  ASSERT_GE(RecWordWeight(fUnit->Answer(1)), kFlyLearnLowestWeight);
  // The answer is copied, because Reclassify below replaces the unit's answers and a pointer to
  // the old one could no longer be used.
  const rec_w_type lino = *fUnit->Answer(1);
  fStrokeDomain->Reclassify(fUnit);
  std::vector<std::pair<std::string, long>> unlearnt = Readings(fUnit);
  std::vector<int> untouched = Counters(&fParam.rc, "e");
  SXrWordLearningRecord record{fWord->learn_handle, nullptr, 0, 1};
  // The counter stops at 31, so this many words take an unused variant exactly to the end of its
  // range.
  for (int word = 0; word < 31; ++word)
    ASSERT_EQ(XrWordParameter(kXrWordLearn, Arg(&record), &fParam), 0);
  SGCSavedHandles saved{};
  ASSERT_NE(GCLockDTEAndLearningData(&fParam.rc, &saved), 0);
  auto* dti = static_cast<DTIHeader*>(fParam.rc.dte);
  long off = 0;
  for (int k = 0; k < 4; ++k) {
    int letter = lino.word[k];
    int used = lino.nvar[k] & 0x0F;
    for (int v = 0; v < 16; ++v) {
      if (GetVarVex(letter, v, dti) < 0) continue;
      const uint8_t* descriptor = nullptr;
      int index = GetSymDescriptor(letter, v, &descriptor, dti);
      ASSERT_GE(index, 0);
      // The descriptor holds a byte for each variant from offset 20 on, and its lower three bits
      // are the state the variant starts with. That is the value a used variant must still have,
      // since learning does not improve it.
      int defaultState = descriptor[20 + index] & 7;
      if (v == used) {
        EXPECT_EQ(GetVarCounter(letter, v, dti), 0) << static_cast<char>(letter) << v;
        EXPECT_EQ(GetVarVex(letter, v, dti), defaultState) << static_cast<char>(letter) << v;
      } else {
        EXPECT_EQ(GetVarCounter(letter, v, dti), 31) << static_cast<char>(letter) << v;
        EXPECT_EQ(GetVarVex(letter, v, dti), 7) << static_cast<char>(letter) << v;
        ++off;
      }
    }
  }
  GCUnlockDTEAndLearningData(&fParam.rc, &saved);
  // If every variant had been used there would be nothing to switch off, and the test would pass
  // without showing any effect of learning.
  EXPECT_GT(off, 0);
  EXPECT_EQ(Counters(&fParam.rc, "e"), untouched);
  fStrokeDomain->Reclassify(fUnit);
  // The whole list is compared with the repeated reading from before learning, so neither the
  // order nor a single weight may have moved.
  EXPECT_EQ(Readings(fUnit), unlearnt);
  ASSERT_GE(fUnit->n_answers, 2);
  EXPECT_EQ(AnswerWord(fUnit, 0), "line");
  EXPECT_EQ(AnswerWord(fUnit, 1), "lino");
  std::printf("lino accepted 31 times: %ld variants off; line %ld, lino %ld before and after\n", off,
              unlearnt[0].second, unlearnt[1].second);
}

// Without letter prototypes every word fails recognition: the window ends at the first failed word,
// and the strokes its units did not take go on in one remainder, none of them twice.
TEST_F(StrXrGroupingTest, AWindowEndingOnAFailedWordKeepsEveryStrokeOnce) {
  AddWordDomain();
  // The positions form two close pairs and a stroke by itself, so grouping finds several words and
  // a failure at the first leaves strokes behind for the remainder.
  for (long x : {10L, 14L, 200L, 204L, 400L})
    EXPECT_EQ(fDomain->Group(Stroke(x, 6), nullptr), 1);
  // A classified window can leave a new unit with the remaining strokes, so the list is read again
  // for each round. Units that are finished or classified are passed over, as their work is done.
  for (int round = 0; round < 6; ++round)
    for (TStrXrUnit* unit : Groups())
      if (unit->needs_work && !unit->TestFlags(kStrXrUnitFinished | kUnitClassified)) fDomain->Classify(unit);
  long strangers = 0;
  EXPECT_EQ(StrokesHeld(fController, fStrokes, &strangers), std::vector<int>(fStrokes.size(), 1));
  // No unit may hold anything besides the five strokes, so a remainder has to refer to the
  // original stroke units and not to copies.
  EXPECT_EQ(strangers, 0);
}

}  // namespace
