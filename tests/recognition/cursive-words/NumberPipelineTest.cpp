// The number recognizer end to end: written numbers made of lines and arcs and jittered Hershey
// numbers through the pipeline and the answer steps, compared with the written text; mixed words and
// the control block tuned for their letters; the cutting into digit groups; the second looks' final
// list; and the lexical correction of answer lists through the ROM's lexicons of dates and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/AnswerEvaluation.h"
#include "recognition/cursive-words/DigitSearchK.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/DigitSearchV.h"
#include "recognition/cursive-words/DigitsDriver.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberAnswers.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "recognition/cursive-words/NumberPipeline.h"
#include "recognition/cursive-words/SecondLooks.h"
#include "recognition/cursive-words/SymbolSets.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/LearningData.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace number_pipeline_test {
namespace {

using cursive_words_test::TRomBugs;
using number_test::Arc;
using number_test::Join;
using number_test::Line;
using number_test::Points;
using number_test::TChunks;
using number_test::Trace;

#ifdef VELTOR_DICTIONARY_ROWS_DIRECTORY
const std::string kRows = VELTOR_DICTIONARY_ROWS_DIRECTORY;
#else
const std::string kRows;
#endif

// ----- Written numbers: glyphs of lines and arcs, 60 units tall -----

std::vector<Points> Glyph(char c, int x) {
  const int t = 20;
  const int b = 80;
  switch (c) {
    case '1':
      return {Line(x + 10, t, x + 10, b, 12)};
    case '/':
      return {Line(x + 25, t - 5, x, b + 5, 12)};
    case '7':
      return {Join(Line(x, t, x + 30, t, 6), Line(x + 30, t, x + 10, b, 12))};
    case '2':
      return {Join(Join(Arc(x + 15, t + 15, 15, 180, 405, 12), Line(x + 26, t + 26, x, b, 8)),
                   Line(x, b, x + 32, b, 6))};
    case '3':
      return {Join(Arc(x + 14, t + 14, 15, 200, 450, 12), Arc(x + 14, t + 44, 16, 270, 520, 12))};
    case '9':
      return {Join(Arc(x + 15, t + 15, 15, 0, -360, 18), Line(x + 30, t + 15, x + 28, b, 10))};
    case '0':
      return {Arc(x + 15, 50, 30, 270, -90, 24)};
    case '5':
      return {Join(Line(x + 5, t, x + 3, t + 25, 5), Arc(x + 14, t + 42, 18, 220, 500, 14)),
              Line(x + 5, t, x + 30, t, 6)};
    case '4':
      return {Join(Line(x + 20, t, x, t + 40, 8), Line(x, t + 40, x + 32, t + 40, 6)),
              Line(x + 24, t + 20, x + 24, b, 10)};
    case '8':
      return {Join(Arc(x + 15, t + 14, 14, 90, -180, 16), Arc(x + 15, t + 44, 16, 270, 630, 18))};
    case '-':
      return {Line(x, 50, x + 25, 50, 6)};
    case ':':
      return {Line(x + 5, 38, x + 7, 40, 2), Line(x + 5, 68, x + 7, 70, 2)};
    case '.':
      return {Line(x + 5, 78, x + 7, 80, 2)};
    case '(':
      return {Arc(x + 30, 50, 35, 240, 120, 14)};
    case ')':
      return {Arc(x - 10, 50, 35, -60, 60, 14)};
    case 'a':
      return {Join(Arc(x + 12, 65, 12, 0, -360, 14), Line(x + 24, 65, x + 26, b, 4))};
    case 'b':
      return {Join(Line(x + 2, t, x + 2, b, 10), Arc(x + 14, 66, 12, 180, 540, 14))};
    default:
      return {};
  }
}

long Advance(char c) {
  return c == '1' || c == '-' || c == '/' || c == ':' || c == '.' || c == '(' || c == ')' ? 32 : 48;
}

// The trace of a written text, drawn `height` units tall (the glyphs are 60 units tall).
std::vector<PS_point_type> Written(const std::string& text, int height = 60) {
  std::vector<PS_point_type> trace = {{0, -1}};
  int x = 10;
  for (char c : text) {
    for (const Points& stroke : Glyph(c, x)) {
      for (auto [px, py] : stroke)
        trace.push_back(
            {static_cast<int16_t>(px * height / 60), static_cast<int16_t>(20 + (py - 20) * height / 60)});
      trace.push_back({0, -1});
    }
    x += static_cast<int>(Advance(c));
  }
  return trace;
}

// One word through the pipeline and the answer steps, as the word driver calls them.
class TWord {
 public:
  TWord() {
    std::memset(fAnswers, 0, sizeof fAnswers);
    *RCByte(&fRC, kRCNumbersOn) = 1;
  }
  ~TWord() { ChunkCleanUp(&fContext); }
  TWord(const TWord&) = delete;
  TWord& operator=(const TWord&) = delete;
  rc_type* rc() { return &fRC; }
  ChunkCtx* context() { return AsChunkCtx(fContext); }
  rec_w_type* answers() { return fAnswers; }
  void Process(std::vector<PS_point_type> trace) {
    ChunkAllocCtx(&fContext, &fRC);
    ASSERT_NE(fContext, nullptr);
    ChunkProcessor(fContext, trace.data(), static_cast<long>(trace.size()));
  }
  void Answer() {
    ChunkWriteParamCtx(fContext, &fRC, nullptr, fAnswers);
    ChunkPatchXrdata(fContext);
    ChunkSortAnswers(fContext);
    ChunkCorrectByLexDB(fContext);
  }
  std::string Reading() {
    std::string read;
    ChunkCtx* c = context();
    for (long k = 0; c != nullptr && c->boxes != nullptr && k < kMaxNumBoxes && c->boxes[k].ch != 0; ++k)
      read += static_cast<char>(c->boxes[k].ch);
    return read;
  }
  std::string Word(long k) const { return reinterpret_cast<const char*>(fAnswers[k].word); }

 private:
  rc_type fRC{};
  void* fContext = nullptr;
  rec_w_type fAnswers[kRecWordsInList];
};

TEST(NumberPipeline, WrittenNumbersReadAsTheirTextEndToEnd) {
  struct SCase {
    const char* text;
    const char* first;
  };
  // A bracketed number is taken without the number search; the rest by it.
  for (SCase c : {SCase{"2", "2"}, SCase{"3", "3"}, SCase{"4", "4"}, SCase{"5", "5"}, SCase{"7", "7"},
                  SCase{"8", "8"}, SCase{"9", "9"}, SCase{"12", "12"}, SCase{"42", "42"}, SCase{"123", "123"},
                  SCase{"905", "905"}, SCase{"-2", "-2"}, SCase{"12-", "12-"}, SCase{"(555)", "(555)"}}) {
    TWord word;
    word.Process(Written(c.text));
    EXPECT_EQ(IsChunkNumbers(word.context()), 1) << c.text;
    EXPECT_EQ(word.context()->pureNumber, 1) << c.text;
    EXPECT_EQ(word.context()->nPieces, 0) << c.text;
    EXPECT_EQ(word.Reading(), c.text);
    word.Answer();
    EXPECT_EQ(word.Word(0), c.first);
    EXPECT_EQ(RecWordWeight(&word.answers()[0]), 100) << c.text;
    // Without a lexical database the answer is from no dictionary and stands alone.
    EXPECT_EQ(RecWordDictionary(&word.answers()[0]), -3) << c.text;
    EXPECT_EQ(word.Word(1), "") << c.text;
  }
}

TEST(NumberPipeline, ASingleOneAndATraceTooShortAreNoNumber) {
  TWord one;
  one.Process(Written("1"));
  EXPECT_EQ(IsChunkNumbers(one.context()), 0);
  TWord shortTrace;
  shortTrace.Process({{0, -1}, {5, 5}, {0, -1}});
  EXPECT_EQ(IsChunkNumbers(shortTrace.context()), 0);
  ASSERT_NE(shortTrace.context()->boxes, nullptr);
  EXPECT_EQ(shortTrace.context()->boxes[0].ch, 0);
}

TEST(NumberPipeline, NothingHappensWithoutAContextOrWithNumbersOff) {
  ChunkProcessor(nullptr, nullptr, 0);
  EXPECT_EQ(IsChunkNumbers(nullptr), 0);
  ChunkModifyRC(nullptr, nullptr);
  ChunkRestoreRC(nullptr, nullptr);
  ChunkWriteParamCtx(nullptr, nullptr, nullptr, nullptr);
  ChunkPatchXrdata(nullptr);
  EXPECT_EQ(ChunkSortAnswers(nullptr), 1);
  ChunkCorrectByLexDB(nullptr);
  void* none = nullptr;
  ChunkCleanUp(&none);
  TWord word;
  *RCByte(word.rc(), kRCNumbersOn) = 0;
  word.Process(Written("42"));
  EXPECT_EQ(IsChunkNumbers(word.context()), 0);
  EXPECT_EQ(word.context()->boxes, nullptr);
  long blocks = HWRMemoryBlocksInUse();
  void* ctx = nullptr;
  ASSERT_EQ(ChunkAllocCtx(&ctx, word.rc()), ctx);
  EXPECT_EQ(AsChunkCtx(ctx)->rc, word.rc());
  ChunkCleanUp(&ctx);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

TEST(NumberPipeline, ATallWordIsShrunkAndAShortOneIsNot) {
  struct SCase {
    int height;
    long scale;
  };
  for (SCase c : {SCase{1000, 5}, SCase{399, 1}, SCase{400, 2}}) {
    TWord word;
    word.Process(Written("42", c.height));
    EXPECT_EQ(word.context()->scale, c.scale) << c.height;
    EXPECT_EQ(word.Reading(), "42") << c.height;
    // The symbols' boxes are in the shrunk coordinates.
    int32_t bottom = word.context()->boxes[0].box.bottom;
    EXPECT_LE(bottom, 20 + c.height / (c.height >= 400 ? c.height / 200 : 1)) << c.height;
  }
}

TEST(NumberPipeline, TheTraceLeavesNoBlockBehindButTheReading) {
  long blocks = HWRMemoryBlocksInUse();
  {
    TWord word;
    word.Process(Written("1234ab"));
    EXPECT_EQ(HWRMemoryBlocksInUse(), blocks + 3);  // the context, its reading and its letter parts
  }
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

// ----- Mixed words -----

TEST(NumberPipeline, AMixedWordGivesItsLetterPartsAndTunesTheControlBlockForTheLetters) {
  for (const char* text : {"1234ab", "2345a", "12349a"}) {
    TWord word;
    std::vector<PS_point_type> trace = Written(text);
    word.Process(trace);
    ChunkCtx* c = word.context();
    EXPECT_EQ(IsChunkNumbers(c), 1) << text;
    EXPECT_EQ(c->pureNumber, 0) << text;
    ASSERT_EQ(c->nPieces, 1) << text;
    // The letter part runs from the first point of the letters to the trace's last drawn point.
    long digits = static_cast<long>(std::string(text).find_first_of("ab"));
    long firstLetterPoint = static_cast<long>(Written(std::string(text, static_cast<size_t>(digits))).size());
    EXPECT_EQ(c->pieces[0], firstLetterPoint) << text;
    EXPECT_EQ(c->pieces[1], static_cast<long>(trace.size()) - 2) << text;
    rc_type* rc = word.rc();
    RCSetH(rc, kRCCharClasses, 0x0001);
    RCSetH(rc, kRCLowFlags, 0x0800);
    RCSetH(rc, kRCSearchFlags, 0x000F);
    RCSetH(rc, kRCMatchFlags, 0x0001);
    RCSetH(rc, kRCRecMode, 2);
    RCSetH(rc, kRCSegMode, 3);
    ChunkModifyRC(c, rc);
    EXPECT_EQ(c->rcModified, 1);
    EXPECT_EQ(RCGetH(rc, kRCCharClasses), 0x003F);
    EXPECT_EQ(RCGetH(rc, kRCLowFlags), 0x0422);
    EXPECT_EQ(RCGetH(rc, kRCSearchFlags), 0x000A);  // vocabularies and triads off
    EXPECT_EQ(RCGetH(rc, kRCMatchFlags), 0x0002);
    EXPECT_EQ(RCGetH(rc, kRCSegMode), 3);
    ChunkRestoreRC(c, rc);
    EXPECT_EQ(c->rcModified, 0);
    EXPECT_EQ(RCGetH(rc, kRCCharClasses), 0x0001);
    EXPECT_EQ(RCGetH(rc, kRCLowFlags), 0x0800);
    EXPECT_EQ(RCGetH(rc, kRCSearchFlags), 0x000F);
    EXPECT_EQ(RCGetH(rc, kRCMatchFlags), 0x0001);
    EXPECT_EQ(RCGetH(rc, kRCRecMode), 2);
    // Restored exactly once.
    RCSetH(rc, kRCSearchFlags, 0x0003);
    ChunkRestoreRC(c, rc);
    EXPECT_EQ(RCGetH(rc, kRCSearchFlags), 0x0003);
  }
}

TEST(NumberPipeline, APureNumberFindsOnlyTheBaseLineAndGetsItsSegmentationModeBack) {
  for (bool romBugs : {false, true}) {
    TRomBugs bugs(!romBugs);
    TWord word;
    word.Process(Written("42"));
    rc_type* rc = word.rc();
    RCSetH(rc, kRCLowFlags, 0x0800);
    RCSetH(rc, kRCSegMode, 3);
    RCSetH(rc, kRCSearchFlags, 0x000F);
    ChunkModifyRC(word.context(), rc);
    EXPECT_EQ(RCGetH(rc, kRCLowFlags), 0x0062);
    EXPECT_EQ(RCGetH(rc, kRCSegMode), 1);
    EXPECT_EQ(RCGetH(rc, kRCSearchFlags), 0x000F);
    ChunkRestoreRC(word.context(), rc);
    EXPECT_EQ(RCGetH(rc, kRCLowFlags), 0x0800);
    // The handheld neither saved nor restored the segmentation mode.
    EXPECT_EQ(RCGetH(rc, kRCSegMode), romBugs ? 1 : 3) << romBugs;
  }
}

// With the letter set of code 1 every digit must be written in its usual way: a zero of one stroke (it
// is usually written in two) is dropped from the reading, the others stay.
TEST(NumberPipeline, WithUsualDigitsOnlyADigitWrittenOtherwiseIsDropped) {
  struct SCase {
    const char* text;
    uint16_t letterSet;
    const char* reading;
  };
  for (SCase c : {SCase{"905", 2, "905"}, SCase{"905", 1, "95"}, SCase{"42", 1, "42"}, SCase{"8", 1, "8"}}) {
    TWord word;
    RCSetH(word.rc(), kRCLetterSet, c.letterSet);
    word.Process(Written(c.text));
    EXPECT_EQ(IsChunkNumbers(word.context()), 1) << c.text << c.letterSet;
    EXPECT_EQ(word.Reading(), c.reading) << c.text << c.letterSet;
  }
}

// With learned states in use, a digit's variant group is allowed only while the prototypes hold an
// active variant of it that is not switched off; a digit written in a disallowed way is dropped.
TEST(NumberPipeline, TheWritersPrototypesChooseTheDigitsVariantGroups) {
  cursive_words_test::TPrototypes prototypes;
  auto variant = [](int group, uint8_t state) {
    cursive_words_test::SVariant v;
    v.elements.push_back(cursive_words_test::MakeElement(10, 15, 0));
    v.state = state;
    v.flags = static_cast<uint8_t>(0xF0 | group << 1);
    return v;
  };
  // The seven: group 0 on, group 1 on, group 2 only switched off, group 3 missing. The two: only group
  // 0. No other digit has a record.
  prototypes.letters['7'] = {variant(0, 0), variant(2, 7), variant(1, 1)};
  prototypes.letters['2'] = {variant(0, 0)};
  DTIHeader* header = prototypes.Header();
  std::vector<uint8_t> learned(kLearnInfoSize, 0);
  header->learnData = learned.data();
  ASSERT_EQ(SetDefVexes(header), 0);
  rc_type rc{};
  rc.dte = header;
  RCSetH(&rc, kRCLetterSet, 2);
  tag_CHUNK_STAFF staff{};
  ChunkDigitVariants(&rc, &staff);
  for (int d = 0; d < 10; ++d)
    EXPECT_EQ(staff.variants[d], 0xFF) << d;  // learned states not used
  RCSetH(&rc, kRCUseLearnInfo, 1);
  ChunkDigitVariants(&rc, &staff);
  EXPECT_EQ(staff.variants[7], 0xF3);
  EXPECT_EQ(staff.variants[2], 0xF1);
  EXPECT_EQ(staff.variants[0], 0xF0);
  EXPECT_EQ(staff.usualOnly, 0);
  // The written seven and two (a stick after their tallest chunk) are of style 1, group 0, and stay;
  // the four has no group allowed and goes.
  TWord word;
  word.rc()->dte = rc.dte;
  RCSetH(word.rc(), kRCLetterSet, 2);
  RCSetH(word.rc(), kRCUseLearnInfo, 1);
  word.Process(Written("742"));
  EXPECT_EQ(word.Reading(), "72");
}

TEST(NumberPipeline, AFieldOfOneDigitTakesOnlyASingleDigit) {
  struct SCase {
    const char* text;
    long isNumber;
  };
  for (SCase c : {SCase{"4", 1}, SCase{"42", 0}, SCase{"-2", 0}}) {
    TWord word;
    RCSetH(word.rc(), kRCLocationsMode, 1);
    RCSetH(word.rc(), kRCCharClasses, 2);
    word.Process(Written(c.text));
    EXPECT_EQ(IsChunkNumbers(word.context()), c.isNumber) << c.text;
    EXPECT_EQ(word.context()->pureNumber, 0) << c.text;
  }
}

TEST(NumberPipeline, AMixedWordsXrElementsAreCutToItsLetterParts) {
  TWord word;
  word.Process(Written("1234ab"));
  ChunkCtx* c = word.context();
  ASSERT_EQ(c->nPieces, 1);
  int32_t f = c->pieces[0];
  int32_t l = c->pieces[1];
  // Elements: the opening break, two over the digits, three over the letters, the closing break.
  std::vector<xrd_el_type> elements(10);
  auto make = [](uint8_t type, int16_t begin, int16_t end, uint8_t feature) {
    xrd_el_type e{};
    e.type = type;
    e.height = feature;
    e.shift = feature;
    e.orient = feature;
    e.link = feature;
    SetXrIBeg(&e, begin);
    SetXrIEnd(&e, end);
    return e;
  };
  elements[0] = make(1, 0, 0, 1);
  elements[1] = make(10, 1, 10, 2);
  elements[2] = make(11, 11, static_cast<int16_t>(f - 2), 3);
  elements[3] = make(12, static_cast<int16_t>(f), static_cast<int16_t>(f + 5), 4);
  elements[4] = make(13, static_cast<int16_t>(f + 6), static_cast<int16_t>(l - 3), 5);
  elements[5] = make(14, static_cast<int16_t>(l - 2), static_cast<int16_t>(l), 6);
  elements[6] = make(1, static_cast<int16_t>(l), static_cast<int16_t>(l), 7);
  xrdata_type xr{7, 10, elements.data()};
  ChunkWriteParamCtx(c, word.rc(), &xr, word.answers());
  ChunkPatchXrdata(c);
  ASSERT_EQ(xr.len, 5);
  std::vector<int> types;
  for (long k = 0; k < xr.len; ++k)
    types.push_back(elements[k].type);
  EXPECT_EQ(types, (std::vector<int>{1, 12, 13, 14, 1}));
  // The separator after the part: the first element with the features of the element after the last
  // taken, and the marks of its break neighbours.
  EXPECT_EQ(elements[4].height, 7);
  EXPECT_EQ(elements[4].orient, 7);
  EXPECT_EQ(elements[4].link, 6);
  EXPECT_NE(elements[1].attrib & kXrNextToBreak, 0);
  EXPECT_NE(elements[3].attrib & kXrNextToBreak, 0);
  EXPECT_EQ(elements[5].type, 0);
}

TEST(NumberPipeline, APureNumbersXrElementsAreTwoBreaks) {
  TWord word;
  word.Process(Written("42"));
  std::vector<xrd_el_type> elements(6);
  for (int k = 0; k < 5; ++k) {
    elements[k].type = static_cast<uint8_t>(10 + k);
    elements[k].attrib = 0x21;
    SetXrIBeg(&elements[k], static_cast<int16_t>(k));
  }
  xrdata_type xr{5, 6, elements.data()};
  ChunkWriteParamCtx(word.context(), word.rc(), &xr, word.answers());
  ChunkPatchXrdata(word.context());
  EXPECT_EQ(xr.len, 5);
  EXPECT_EQ(elements[0].type, 1);
  EXPECT_EQ(elements[0].height, 7);
  EXPECT_EQ(elements[0].attrib, 0x21);
  EXPECT_EQ(elements[1].type, 1);
  EXPECT_EQ(XrIBeg(&elements[1]), 0);
  EXPECT_EQ(elements[2].type, 0);
}

// ----- Jittered Hershey numbers -----

// Over the jittered traces of both hands: the readings equal to the written text, each text at least
// as often as the floor says (the one of both Hershey hands is written with a lead-in the searches read
// as a seven, so numbers with a 1 have no floor). The rate is printed.
TEST(NumberPipeline, JitteredHersheyNumbersReadAsWritten) {
  struct SFloor {
    const char* text;
    long floor;
  };
  const SFloor floors[] = {{"2", 6}, {"3", 6},   {"4", 6},  {"6", 6}, {"8", 6},
                           {"9", 6}, {"305", 6}, {"42", 6}, {"-2", 6}};
  std::vector<WordTraces::Word> words =
      WordTraces::Read(cursive_words_test::kCursiveResources + "/number-traces-cursive.txt");
  if (words.empty()) GTEST_SKIP() << "no number traces";
  long right = 0;
  long total = 0;
  std::vector<long> counts(std::size(floors), 0);
  for (const WordTraces::Word& w : words) {
    TWord word;
    word.Process(w.trace);
    word.Answer();
    bool same = IsChunkNumbers(word.context()) != 0 && word.Word(0) == w.text;
    ++total;
    if (!same) continue;
    ++right;
    for (size_t k = 0; k < std::size(floors); ++k)
      if (w.text == floors[k].text) ++counts[k];
  }
  for (size_t k = 0; k < std::size(floors); ++k)
    EXPECT_GE(counts[k], floors[k].floor) << floors[k].text;
  std::printf("[numbers] %ld of %ld jittered numbers read as written\n", right, total);
}

// ----- The digits driver and the cutting -----

TEST(DigitsDriver, ANumberIsCutIntoGroupsOfItsDigits) {
  struct SCase {
    const char* text;
    long groups;
  };
  for (SCase c : {SCase{"1", 1}, SCase{"12", 2}, SCase{"5", 1}, SCase{"4", 1}, SCase{"42", 2},
                  SCase{"123", 3}, SCase{"(555)", 5}}) {
    std::vector<PS_point_type> trace = Written(c.text);
    TChunks chunks(trace);
    ASSERT_GT(chunks.result(), 0) << c.text;
    DefHeightsForNumber(chunks.edit());
    EXPECT_EQ(CutNumberInDigits(chunks.edit()), c.groups) << c.text;
    long pieces = 0;
    for (long k = 0; k < chunks.staff().lo->count; ++k)
      if (chunks.staff().lo->objects[k].cls == kClassPieces) ++pieces;
    EXPECT_EQ(pieces, c.groups) << c.text;
  }
  tag_CHUNK_STAFF empty{};
  EXPECT_EQ(CutNumberInDigits(&empty), 0);
}

TEST(DigitsDriver, TheVerdictsOfNumbersNumbersWithLettersAndNoNumbers) {
  struct SCase {
    const char* text;
    int verdict;
    long pieces;
  };
  for (SCase c :
       {SCase{"42", kPureNumber, 0}, SCase{"(555)", kPureNumber, 0}, SCase{"1234ab", kNumberWithLetters, 1},
        SCase{"12ab", kNoNumber, 1}, SCase{"1", kNoNumber, 0}}) {
    std::vector<PS_point_type> trace = Written(c.text);
    TChunks chunks(trace);
    ASSERT_GT(chunks.result(), 0) << c.text;
    tag_CHUNK_STAFF* staff = chunks.edit();
    std::memset(staff->variants, 0xFF, sizeof staff->variants);
    tagNumBox boxes[kMaxNumBoxes] = {};
    int32_t* pieces = nullptr;
    long nPieces = -1;
    EXPECT_EQ(Digits(staff, number_test::StrokesBox(*staff), 40, boxes, &pieces, &nPieces), c.verdict)
        << c.text;
    EXPECT_EQ(nPieces, c.pieces) << c.text;
    EXPECT_EQ(pieces == nullptr, c.pieces == 0) << c.text;
    HWRMemoryFree(pieces);
    // Every stroke is used by a symbol or lies in a letter part.
    long used = 0;
    long parts = 0;
    for (long k = 0; k < staff->lo->count; ++k) {
      if (staff->lo->objects[k].cls == kClassUsedStrokes) ++used;
      if (staff->lo->objects[k].cls == kClassLetterParts) ++parts;
    }
    EXPECT_EQ(parts, c.pieces) << c.text;
    EXPECT_LE(used, staff->nStrokes) << c.text;
  }
}

// The driver rejects the readings that are more likely letters (9, 0, 0 with letters after it or 9, 0,
// 0, 9 alone; a seven with a dot or dash; a dot before a seven), and any reading with a colon.
// A digit between brackets (the brackets a fifth to a half of the whole width) is a number without the
// number search, which takes no lone zero of one stroke; with two brackets of a kind it is not, unless
// the handheld's count of the brackets, which never counted them, is asked for.
TEST(DigitsDriver, ABracketedNumberIsTakenWithoutTheNumberSearch) {
  struct SCase {
    const char* text;
    bool fixed;
    long isNumber;
  };
  for (SCase c : {SCase{"(0)", true, 1}, SCase{"(00)", true, 1}, SCase{"0", true, 0}, SCase{"((0))", true, 0},
                  SCase{"((0))", false, 1}, SCase{"(0)", false, 1}}) {
    TRomBugs bugs(c.fixed);
    TWord word;
    word.Process(Written(c.text));
    EXPECT_EQ(IsChunkNumbers(word.context()), c.isNumber) << c.text << c.fixed;
    if (c.isNumber != 0) {
      EXPECT_EQ(word.Reading(), c.text);
    }
  }
}

TEST(DigitsDriver, SequencesMoreLikelyLettersAndColonsAreNoNumber) {
  struct SCase {
    const char* text;
    long isNumber;
  };
  for (SCase c : {SCase{"900", 1}, SCase{"9009", 0}, SCase{"9004", 0}, SCase{"900ab", 0}, SCase{".7", 0},
                  SCase{"7.", 0}, SCase{"7-", 0}, SCase{"7", 1}, SCase{"12:30", 0}, SCase{"3:5", 0},
                  SCase{"12.5", 1}, SCase{"3.25", 1}, SCase{"5.", 1}}) {
    TWord word;
    word.Process(Written(c.text));
    EXPECT_EQ(IsChunkNumbers(word.context()), c.isNumber) << c.text;
    std::string text = c.text;
    EXPECT_EQ(word.Reading(), text.substr(0, text.find_first_of("ab"))) << c.text;
  }
}

TEST(DigitsDriver, ADigitWrittenInAStyleTheWriterDoesNotUseIsDropped) {
  std::vector<PS_point_type> trace = Written("42");
  TChunks chunks(trace);
  tag_CHUNK_STAFF* staff = chunks.edit();
  std::memset(staff->variants, 0xFF, sizeof staff->variants);
  staff->variants[4] = 0;
  tagNumBox boxes[kMaxNumBoxes] = {};
  int32_t* pieces = nullptr;
  long nPieces = 0;
  Digits(staff, number_test::StrokesBox(*staff), 40, boxes, &pieces, &nPieces);
  HWRMemoryFree(pieces);
  for (long k = 0; k < kMaxNumBoxes && boxes[k].ch != 0; ++k)
    EXPECT_NE(boxes[k].ch, '4');
  EXPECT_EQ(boxes[0].ch, '2');
}

// The reading and verdict of the digits driver over a staff, every digit style allowed.
std::string ReadByTheDriver(tag_CHUNK_STAFF* staff, int* verdict) {
  std::memset(staff->variants, 0xFF, sizeof staff->variants);
  tagNumBox boxes[kMaxNumBoxes] = {};
  int32_t* pieces = nullptr;
  long nPieces = -1;
  *verdict = Digits(staff, number_test::StrokesBox(*staff), 40, boxes, &pieces, &nPieces);
  HWRMemoryFree(pieces);
  std::string read;
  for (long k = 0; k < kMaxNumBoxes && boxes[k].ch != 0; ++k)
    read += static_cast<char>(boxes[k].ch);
  return read;
}

// The searches L and K and the four search reached through the driver on written symbols: each chunk
// filed once with its shape class, its zones marked, loops found only in the closed counter-clockwise
// bows as tall as the number (not in an eight's halves or a percent sign's rings), and the symbol the
// search proposed (code and rule) is the final one, read as written.
TEST(DigitsDriver, TheFirstSearchesSymbolsAreReadThroughTheDriver) {
  const Points sevenSagging = Join(Arc(30, -10, 25, 140, 60, 8), Line(42, 12, 25, 90, 16));
  struct SCase {
    const char* name;
    std::vector<Points> strokes;
    int32_t code;
    int32_t rule;
    const char* reading;
    int verdict;
    bool loops;
  };
  const std::vector<SCase> cases = {
      {"seven of a sagging bar (L)", {sevenSagging}, 1407, 1, "7", kPureNumber, false},
      {"seven and a one", {sevenSagging, Line(80, 10, 80, 90, 12)}, 1407, 1, "71", kPureNumber, false},
      {"hash (K)",
       {Line(10, 35, 90, 35, 10), Line(10, 65, 90, 65, 10), Line(35, 10, 35, 90, 10),
        Line(65, 10, 65, 90, 10)},
       1571,
       -1,
       "#",
       kPureNumber,
       false},
      {"x (K)", {Line(10, 10, 60, 90, 10), Line(60, 10, 10, 90, 10)}, 1569, 9, "x", kNoNumber, false},
      // A seven of two chunks is not the single chunk a usual seven is.
      {"stick under a rising bar (K)",
       {Join(Line(10, 25, 50, 10, 8), Line(50, 10, 40, 90, 16))},
       1507,
       6,
       "7",
       kNoNumber,
       false},
      {"percent sign (K)",
       {Arc(20, 20, 8, -90, 270, 16), Line(50, 10, 20, 90, 16), Arc(50, 80, 8, -90, 270, 16)},
       1517,
       7,
       "%",
       kNoNumber,
       false},
      {"eight of two halves (K)",
       {Join(Arc(45, 24, 14, 90, -180, 16), Arc(45, 54, 16, 270, 630, 18))},
       1508,
       5,
       "8",
       kPureNumber,
       false},
      // A bow drawn counter-clockwise from the top, as tall as the number, is a loop, read as a zero of
      // the stroke search; a lone zero of one stroke is no number.
      {"zero", {Arc(45, 50, 30, 270, -90, 24)}, 1300, 25, "0", kNoNumber, true},
      {"four in two strokes (four search)",
       {Join(Line(30, 10, 10, 60, 10), Line(10, 60, 60, 60, 10)), Line(45, 10, 45, 100, 18)},
       1504,
       1,
       "4",
       kPureNumber,
       false},
  };
  for (const SCase& c : cases) {
    TChunks chunks(c.strokes);
    ASSERT_GT(chunks.result(), 0) << c.name;
    tag_CHUNK_STAFF* staff = chunks.edit();
    int verdict = -1;
    EXPECT_EQ(ReadByTheDriver(staff, &verdict), c.reading) << c.name;
    EXPECT_EQ(verdict, c.verdict) << c.name;
    const LOBlock* lo = staff->lo;
    for (long k = 0; k < staff->nChunks; ++k) {
      const tag_CHUNK& chunk = staff->chunks[k];
      if (chunk.type == kChunkPenUp) continue;
      ASSERT_GE(chunk.lo, 0) << c.name;
      const tag_LOWOBJ& shape = lo->objects[chunk.lo];
      EXPECT_EQ(shape.cls, chunk.cls) << c.name << k;
      EXPECT_EQ(shape.code, chunk.subCls) << c.name << k;
      EXPECT_EQ(shape.first, chunk.first) << c.name << k;
      EXPECT_EQ(shape.last, chunk.last) << c.name << k;
      EXPECT_EQ(shape.param, -1) << c.name << k;
      EXPECT_TRUE(chunk.zoneEnd == 30 || chunk.zoneEnd == 45 || chunk.zoneEnd == 60) << c.name << k;
      if (chunk.prev < 0) {
        EXPECT_TRUE(chunk.zoneBeg == 30 || chunk.zoneBeg == 45 || chunk.zoneBeg == 60) << c.name << k;
      }
    }
    long shapes = 0;
    long loops = 0;
    std::vector<std::pair<int32_t, int32_t>> finals;
    for (long k = 0; k < lo->count; ++k) {
      const tag_LOWOBJ& o = lo->objects[k];
      if (o.cls == kClassLoop) ++loops;
      if (o.cls >= 300 && o.cls <= 700 && o.cls % 100 == 0) ++shapes;
      if (o.cls == kClassFinalSymbols && o.code != kLowObjectDiscarded) finals.emplace_back(o.code, o.param);
    }
    long drawn = 0;
    for (auto [cls, subCls] : chunks.Classes())
      if (cls != 1400) ++drawn;
    EXPECT_EQ(shapes, drawn) << c.name;
    EXPECT_EQ(loops > 0, c.loops) << c.name;
    ASSERT_FALSE(finals.empty()) << c.name;
    EXPECT_EQ(finals.front(), std::make_pair(c.code, c.rule)) << c.name;
  }
}

// A symbol of the searches' class 2200 goes into the reading with its own trace points: nothing of the
// record that moved up stays in its slot.
TEST(DigitsDriver, ASymbolInsertedFromTheSearchesClaimsOnlyItsOwnTracePoints) {
  std::vector<PS_point_type> trace = Written("123");
  TChunks chunks(trace);
  ASSERT_GT(chunks.result(), 0);
  tag_CHUNK_STAFF* staff = chunks.edit();
  ASSERT_EQ(staff->nStrokes, 3);
  const tag_STK& middle = staff->strokes[1];
  const tag_CHUNK& first = staff->chunks[middle.firstChunk];
  const tag_CHUNK& last = staff->chunks[middle.lastChunk];
  ASSERT_GE(LO_Add(staff->lo, staff->apx, kClassEightArcs, first.first, last.last, 1602, 0), 0);
  tagNumBox boxes[kMaxNumBoxes] = {};
  auto record = [&](uint8_t ch, long stroke) {
    tagNumBox b{};
    b.ch = ch;
    b.alt = '&';
    b.h[1] = 77;
    b.firstPt[1] = 99;
    b.lastPt[1] = 99;
    const tag_STK& s = staff->strokes[stroke];
    b.box = tag_BOX{s.left, s.top, s.right, s.bottom};
    return b;
  };
  boxes[0] = record('1', 0);
  boxes[1] = record('3', 2);
  ASSERT_EQ(InsertSearchSymbols(staff, boxes, 2), 3);
  EXPECT_EQ(boxes[1].ch, '2');
  EXPECT_EQ(boxes[1].alt, 0);
  EXPECT_EQ(boxes[1].h[0] << 8 | boxes[1].h[1], 0);
  EXPECT_EQ(boxes[1].firstPt[0] << 8 | boxes[1].firstPt[1], staff->apx[first.first].ind);
  EXPECT_EQ(boxes[1].lastPt[0] << 8 | boxes[1].lastPt[1], staff->apx[last.last].ind);
  EXPECT_EQ(boxes[2].ch, '3');
  EXPECT_EQ(boxes[2].alt, '&');
  // A left edge equal to a record's is not inserted.
  staff->lo->objects[staff->lo->count - 1].left = boxes[1].box.left;
  EXPECT_EQ(InsertSearchSymbols(staff, boxes, 3), 3);
}

// ----- The second looks -----

class SecondLooksTest : public ::testing::Test {
 protected:
  void Build(const std::string& text) {
    fTrace = Written(text);
    fChunks = std::make_unique<TChunks>(fTrace);
    ASSERT_GT(fChunks->result(), 0);
    std::memset(fVariants, 0xFF, sizeof fVariants);
  }
  long Looks(const tag_BOX& box) {
    tag_CHUNK_STAFF* s = fChunks->edit();
    return DigitsSecondLooks(s->lo, s->chunks, s->realInd, s->strokes, s->nStrokes, s->apx, fVariants, box);
  }
  std::vector<int32_t> Finals() {
    std::vector<int32_t> codes;
    const LOBlock* lo = fChunks->staff().lo;
    for (long k = 0; k < lo->count; ++k)
      if (lo->objects[k].cls == kClassFinalSymbols) codes.push_back(lo->objects[k].code);
    return codes;
  }
  tag_CHUNK_STAFF* staff() { return fChunks->edit(); }
  std::vector<PS_point_type> fTrace;
  std::unique_ptr<TChunks> fChunks;
  uint8_t fVariants[10];
};

TEST_F(SecondLooksTest, WithoutAnswersNothingIsListed) {
  Build("42");
  EXPECT_EQ(Looks(number_test::StrokesBox(*staff())), 0);
  EXPECT_TRUE(Finals().empty());
}

TEST_F(SecondLooksTest, ACommaThatIsTheOnlyAnswerStaysAComma) {
  Build("1");
  const tag_CHUNK& c = staff()->chunks[0];
  ASSERT_GE(LO_Add(staff()->lo, staff()->apx, kClassCandidate, c.first, c.last, 1319, 0), 0);
  EXPECT_EQ(Looks(number_test::StrokesBox(*staff())), 1);
  EXPECT_EQ(Finals(), std::vector<int32_t>{1319});
}

TEST_F(SecondLooksTest, TheAnswersAreListedInTheirWritingOrder) {
  Build("12");
  tag_CHUNK_STAFF* s = staff();
  const tag_STK& one = s->strokes[0];
  const tag_STK& two = s->strokes[1];
  LO_Add(s->lo, s->apx, kClassCandidate, s->chunks[two.firstChunk].first, s->chunks[two.lastChunk].last, 1302,
         0);
  LO_Add(s->lo, s->apx, kClassCandidate, s->chunks[one.firstChunk].first, s->chunks[one.lastChunk].last, 1301,
         0);
  EXPECT_EQ(Looks(number_test::StrokesBox(*s)), 2);
  EXPECT_EQ(Finals(), (std::vector<int32_t>{1301, 1302}));
}

// Pieces in the gaps between answers become placeholders; a piece in no gap is not listed, and only
// the first 33 placed pieces are.
TEST_F(SecondLooksTest, PiecesInTheGapsBecomePlaceholdersUpToThirtyThree) {
  Build("1");
  tag_CHUNK_STAFF* s = staff();
  const tag_CHUNK& c = s->chunks[0];
  ASSERT_GE(LO_Add(s->lo, s->apx, kClassCandidate, c.first, c.last, 1301, 0), 0);
  // Zero-width pieces at x 0, left of the answer: in gap 0 of a box that starts at -100.
  for (int k = 0; k < 40; ++k)
    ASSERT_GE(LO_Add(s->lo, nullptr, kClassPieces, 0, 0, 0, -1), 0);
  long backwards = LO_Add(s->lo, nullptr, kClassPieces, 0, 0, 0, -1);
  s->lo->objects[backwards].left = 5;
  s->lo->objects[backwards].right = 4;
  tag_BOX box = number_test::StrokesBox(*s);
  box.left = -100;
  EXPECT_EQ(Looks(box), 34);
  std::vector<int32_t> finals = Finals();
  ASSERT_EQ(finals.size(), 34u);
  for (size_t k = 0; k < 33; ++k)
    EXPECT_EQ(finals[k], 65535);
  EXPECT_EQ(finals[33], 1301);
  EXPECT_EQ(s->lo->objects[backwards].code, 0);
}

TEST_F(SecondLooksTest, TwoAngleBracketsInARowBecomeAGuillemet) {
  Build("12");
  tag_CHUNK_STAFF* s = staff();
  for (long t : {0L, 1L}) {
    const tag_STK& st = s->strokes[t];
    LO_Add(s->lo, s->apx, kClassCandidate, s->chunks[st.firstChunk].first, s->chunks[st.lastChunk].last, 1324,
           0);
  }
  EXPECT_EQ(Looks(number_test::StrokesBox(*s)), 1);
  ASSERT_EQ(Finals(), std::vector<int32_t>{1325});
  const tag_LOWOBJ& g = s->lo->objects[s->lo->count - 1];
  EXPECT_EQ(g.first, s->chunks[s->strokes[0].firstChunk].first);
  EXPECT_EQ(g.left, s->strokes[0].left);
  EXPECT_EQ(g.right, s->strokes[1].right);
}

TEST_F(SecondLooksTest, AZeroWhoseInkGaveAnEightFromThreeArcsBecomesThatEight) {
  Build("12");
  tag_CHUNK_STAFF* s = staff();
  const tag_STK& st = s->strokes[1];
  long e1 = s->chunks[st.firstChunk].first;
  long e2 = s->chunks[st.lastChunk].last;
  LO_Add(s->lo, s->apx, kClassCandidate, e1, e2, 1600, 0);
  long eight = LO_Add(s->lo, s->apx, kClassEightArcs, e1, e2, 1608, 0);
  EXPECT_EQ(Looks(number_test::StrokesBox(*s)), 1);
  EXPECT_EQ(Finals(), std::vector<int32_t>{1608});
  // It is no live object of its class any more: the driver does not insert it again.
  EXPECT_EQ(s->lo->objects[eight].code, kLowObjectDiscarded);
  tagNumBox boxes[kMaxNumBoxes] = {};
  boxes[0].ch = '8';
  boxes[0].box = tag_BOX{s->strokes[1].left, 0, 0, 0};
  EXPECT_EQ(InsertSearchSymbols(s, boxes, 1), 1);
}

// ----- The lexical correction -----

ZerithDictionary Lexicon(const char* name) {
  return cursive_words_test::ReadDictionaryRow(kRows + "/" + name + ".bin");
}

// The context of a pure number's reading, as the pipeline leaves it, over the caller's records.
ChunkCtx PureNumber(tagNumBox* boxes, rec_w_type* answers, rc_type* rc = nullptr) {
  ChunkCtx c{};
  c.isNumber = 1;
  c.pureNumber = 1;
  c.scale = 1;
  c.boxes = boxes;
  c.rc = rc;
  c.answers = answers;
  return c;
}

class LexicalCorrectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kRows.empty()) GTEST_SKIP() << "the dictionary rows were not built";
    for (const char* name : {"gLex8date", "gLex8time", "gLex8numbers", "gLex8money", "gLex8phone"}) {
      ZerithDictionary d = Lexicon(name);
      if (d == nullptr) GTEST_SKIP() << "no lexicon " << name;
      fLexicons.push_back(d);
    }
    fChain = TDictChain::Make(0, -1);
    for (ZerithDictionary d : fLexicons)
      fChain->AddDictToChain(d);
    fRC.lex_chain = fChain;
    RCSetH(&fRC, kRCSearchFlags, 0x0008);
  }
  void TearDown() override {
    if (fChain != nullptr) fChain->Dispose();
    for (ZerithDictionary& d : fLexicons)
      DisposDictionary(&d);
  }
  // A pure number's reading as the sorting left it, one record per character, and the answers given;
  // then the correction.
  std::vector<std::string> Correct(const std::string& reading, const std::vector<std::string>& others = {},
                                   std::vector<long>* weights = nullptr) {
    ChunkCtx c{};
    tagNumBox boxes[kMaxNumBoxes] = {};
    for (size_t k = 0; k < reading.size(); ++k)
      boxes[k].ch = static_cast<uint8_t>(reading[k]);
    rec_w_type answers[kRecWordsInList] = {};
    std::snprintf(reinterpret_cast<char*>(answers[0].word), sizeof answers[0].word, "%s", reading.c_str());
    SetRecWordWeight(&answers[0], 100);
    for (size_t k = 0; k < others.size(); ++k) {
      std::snprintf(reinterpret_cast<char*>(answers[k + 1].word), sizeof answers[0].word, "%s",
                    others[k].c_str());
      SetRecWordWeight(&answers[k + 1], 80 - 10 * static_cast<long>(k));
    }
    c = PureNumber(boxes, answers, &fRC);
    ChunkCorrectByLexDB(&c);
    std::vector<std::string> words;
    for (long k = 0; k < kRecWordsInList && answers[k].word[0] != 0; ++k) {
      words.emplace_back(reinterpret_cast<const char*>(answers[k].word));
      if (weights != nullptr) weights->push_back(RecWordWeight(&answers[k]));
    }
    return words;
  }
  std::vector<ZerithDictionary> fLexicons;
  TDictChain* fChain = nullptr;
  rc_type fRC{};
};

// Written dates, fractions and telephone numbers through the pipeline and every answer step, with the
// lexicons as the lexical database: a slash read as a "1" comes back as a date or a fraction.
TEST_F(LexicalCorrectionTest, WrittenDatesAndNumbersEndToEnd) {
  struct SCase {
    const char* text;
    const char* reading;
    const char* first;
    const char* second;
  };
  const SCase cases[] = {
      {"12/3/97", "1213197", "12/3/97", "1213197"},
      {"12/31/97", "12131197", "12/31/97", "12131197"},
      {"1/31", "1131", "1131", "1/31"},
      {"10/12", "10112", "10112", "10/12"},
      {"1/3", "113", "113", "1/3"},
      {"555-1234", "555-1234", "555-1234", ""},
      {"(555)", "(555)", "(555)", ""},
      {"1905", "1905", "1905", ""},
  };
  for (const SCase& c : cases) {
    TWord word;
    word.rc()->lex_chain = fChain;
    RCSetH(word.rc(), kRCSearchFlags, 0x0008);
    word.Process(Written(c.text));
    EXPECT_EQ(IsChunkNumbers(word.context()), 1) << c.text;
    EXPECT_EQ(word.Reading(), c.reading) << c.text;
    word.Answer();
    EXPECT_EQ(word.Word(0), c.first) << c.text;
    EXPECT_EQ(word.Word(1), c.second) << c.text;
    EXPECT_EQ(RecWordWeight(&word.answers()[0]), 100) << c.text;
    if (c.second[0] != 0) {
      EXPECT_EQ(RecWordWeight(&word.answers()[1]), 90) << c.text;
    }
  }
}

// Jittered dates, times, money, telephone numbers and numbers with letters in the Hershey cursive hand,
// through the pipeline and every answer step with the lexicons: the money reads as written and the
// telephone number keeps its bracketed area code (this hand's 1 has a lead-in the searches read as a
// seven); times hold a colon and are left to the letters. The rate is printed.
TEST_F(LexicalCorrectionTest, JitteredDatesMoneyAndTelephoneNumbers) {
  std::vector<WordTraces::Word> words =
      WordTraces::Read(cursive_words_test::kCursiveResources + "/number-readings-cursive.txt");
  if (words.empty()) GTEST_SKIP() << "no number traces";
  long right = 0;
  long money = 0;
  long areaCodes = 0;
  long times = 0;
  for (const WordTraces::Word& w : words) {
    TWord word;
    word.rc()->lex_chain = fChain;
    RCSetH(word.rc(), kRCSearchFlags, 0x0008);
    word.Process(w.trace);
    word.Answer();
    bool number = IsChunkNumbers(word.context()) != 0;
    if (number && word.Word(0) == w.text) ++right;
    if (w.text == "$5" && number && word.Word(0) == "$5") ++money;
    if (w.text == "(555)1234" && number && word.Word(0).rfind("(555)", 0) == 0 && word.Word(0).size() == 9)
      ++areaCodes;
    if (w.text.find(':') != std::string::npos && !number) ++times;
  }
  EXPECT_EQ(money, 6);
  EXPECT_EQ(areaCodes, 6);
  EXPECT_GE(times, 6);
  std::printf("[numbers] %ld of %zu jittered dates, times, money and telephone numbers read as written\n",
              right, words.size());
}

// The objects the digit search V adds, run after the stages the driver runs before it.
std::vector<const tag_LOWOBJ*> SearchVInTheDriversOrder(tag_CHUNK_STAFF* staff) {
  DefHeightsForNumber(staff);
  GetCircles(staff);
  SearchDigit_L(staff);
  SearchDigit_K(staff);
  long before = staff->lo->count;
  New_SearchDigit_V(staff, number_test::StrokesBox(*staff), 40);
  std::vector<const tag_LOWOBJ*> added;
  for (long k = before; k < staff->lo->count; ++k)
    added.push_back(&staff->lo->objects[k]);
  return added;
}

// The digit search V runs in the driver's order after the searches L and K; a written nine (a closed
// bow and its stem in one stroke) reaches its nine of rule 13, and the driver reads it as a 9.
TEST(DigitsDriver, TheSearchVReachesItsNineOfRuleThirteenOnAWrittenNine) {
  for (const char* text : {"9", "905", "12/3/97"}) {
    std::vector<PS_point_type> trace = Written(text);
    TChunks chunks(trace);
    ASSERT_GT(chunks.result(), 0);
    long nines = 0;
    for (const tag_LOWOBJ* o : SearchVInTheDriversOrder(chunks.edit()))
      if (o->code == 1309 && o->param == 13) ++nines;
    EXPECT_EQ(nines, 1) << text;
  }
  TWord word;
  word.Process(Written("9"));
  EXPECT_EQ(word.Reading(), "9");
}

// The digit search V in the driver's order reaches its eights of a closed loop (rule 5: an eight
// drawn from its foot, up one side and down the other back to where it began; rule 9: a down stroke
// between a clockwise and a counter-clockwise arc, its ends close; rule 22: a clockwise bow closed by
// a stick), its nine of a loop with a stem (rule 24: a closed counter-clockwise bow as tall
// as the number, its stem going on far below), its four of one stroke (a bow, a bar and a stem, the
// bow's first step most of its height) and its seven of two brackets turning opposite ways (rule 7),
// and the driver reads them.
TEST(DigitsDriver, TheSearchVReachesItsEightsNinesFourAndSevenOfSingleStrokes) {
  const Points eight = Join(
      Join(Join(Arc(50, 70, 20, 90, -90, 14), Arc(50, 30, 20, 90, 270, 14)), Arc(50, 30, 20, 270, 450, 14)),
      Arc(50, 70, 20, 270, 90, 14));
  const std::vector<Points> ones = {Line(80, 10, 80, 50, 8), Line(110, 10, 110, 50, 8)};
  struct SCase {
    const char* name;
    std::vector<Points> strokes;
    std::vector<std::pair<int32_t, int32_t>> answers;
    const char* reading;
    int verdict = kPureNumber;
  };
  const std::vector<SCase> cases = {
      {"eight from its foot", {eight}, {{1308, 5}}, "8"},
      {"nine of a loop from its top",
       {Join(Arc(30, 30, 20, -90, -450, 24), Line(30, 10, 50, 90, 12)), ones[0], ones[1]},
       {{1309, 24}, {1301, 26}, {1301, 26}},
       "911"},
      // A four in one stroke: a steep bow down whose first step is most of its height, the bar rising
      // to the top and the stem drawn down from there; a four is usually written in two strokes, so
      // the word is no number.
      {"four in one stroke",
       {Trace({40, 10, 30, 48, 34, 60, 46, 56, 52, 44, 54, 30, 54, 10, 54, 100})},
       {{1304, 0}},
       "4",
       kNoNumber},
      // A clockwise bow down and a stick back up that ends near the bow's start: a closed shape.
      {"eight of a bow closed by a stick",
       {Trace({50, 10, 62, 20, 68, 40, 66, 60, 58, 78, 45, 90, 52, 60, 60, 26})},
       {{1308, 22}},
       "8"},
      // An eight begun on the upper bow's left: up over the top, down through the waist round the
      // lower bow and up its right side to beside the start.
      {"eight between two arcs",
       {Join(Join(Join(Trace({40, 38, 33, 36}), Arc(50, 30, 20, 160, 275, 14)),
                  Join(Arc(50, 30, 20, 275, 450, 14), Arc(50, 70, 20, 270, 90, 14))),
             Arc(50, 70, 20, 90, -60, 14))},
       {{1308, 9}},
       "8"},
      // A seven whose bar turns clockwise into the stem and whose stem curls counter-clockwise to the
      // right at its foot, less than half the bar's width.
      {"seven with a curled foot",
       {Join(Join(Line(10, 10, 50, 10, 8), Line(50, 10, 35, 78, 14)),
             Trace({35, 78, 36, 84, 40, 88, 46, 90, 52, 91}))},
       {{1307, 7}},
       "7"},
      {"nine of a loop from its side",
       {Join(Arc(30, 30, 20, 0, -360, 24), Line(50, 30, 50, 80, 12)), ones[0], ones[1]},
       {{1309, 30}, {1309, 24}, {1301, 26}, {1301, 26}},
       "911"},
  };
  for (const SCase& c : cases) {
    {
      TChunks chunks(c.strokes);
      ASSERT_GT(chunks.result(), 0) << c.name;
      std::vector<const tag_LOWOBJ*> added = SearchVInTheDriversOrder(chunks.edit());
      std::vector<std::pair<int32_t, int32_t>> answers;
      for (const tag_LOWOBJ* o : added)
        if (o->cls == kClassCandidate) answers.emplace_back(o->code, o->param);
      EXPECT_EQ(answers, c.answers) << c.name;
    }
    TChunks chunks(c.strokes);
    tag_CHUNK_STAFF* staff = chunks.edit();
    int verdict = -1;
    EXPECT_EQ(ReadByTheDriver(staff, &verdict), c.reading) << c.name;
    EXPECT_EQ(verdict, c.verdict) << c.name;
  }
}

// A bow drawn counter-clockwise over its top and down its side, then on down in a second
// counter-clockwise arc after a corner: the search V offers the bow as a nine among the further
// symbols (class 2200, rule 0), not as a candidate.
TEST(DigitsDriver, TheSearchVOffersTheBowOfAHookedStrokeAsAFurtherNine) {
  const Points stroke =
      Trace({50, 30, 44, 16, 30, 10, 16, 16, 10, 30, 16, 44, 30, 50, 20, 65, 16, 80, 20, 92, 30, 100});
  TChunks chunks({stroke});
  ASSERT_GT(chunks.result(), 0);
  EXPECT_EQ(chunks.Classes(), (std::vector<std::pair<int, int>>{{400, 402}, {700, 701}}));
  tag_CHUNK_STAFF* staff = chunks.edit();
  std::vector<std::pair<int32_t, int32_t>> further;
  long candidates = 0;
  for (const tag_LOWOBJ* added : SearchVInTheDriversOrder(staff)) {
    const tag_LOWOBJ& o = *added;
    if (o.cls == kClassCandidate) ++candidates;
    if (o.cls == kClassEightArcs) {
      further.emplace_back(o.code, o.param);
      const tag_CHUNK& bow = staff->chunks[0];
      EXPECT_EQ(o.first, bow.first);
      EXPECT_EQ(o.last, bow.last);
    }
  }
  EXPECT_EQ(candidates, 0);
  EXPECT_EQ(further, (std::vector<std::pair<int32_t, int32_t>>{{1309, 0}}));
}

// A seven written as one small arc by a trembling hand: a clockwise arc of radius 23 from 50 degrees
// above its centre's level to 47 below, its radius one unit more and one unit less in turns every five
// points. The tremor is as large as the approximation's tolerance on so small an arc, so it keeps many
// elements; the merging makes them one clockwise arc bracket of more than 18 elements, and the search
// V reads the stroke as its seven of rule 20 (a smooth arc keeps far fewer elements at any size).
TEST(DigitsDriver, TheSearchVReadsATremblingArcOfManyElementsAsItsSevenOfRuleTwenty) {
  Points stroke;
  for (int k = 0; k <= 100; ++k) {
    double angle = (-50 + 97.0 * k / 100) * 3.14159265358979 / 180;
    double radius = 23 + ((k / 5) % 2 != 0 ? 1 : -1);
    stroke.emplace_back(static_cast<int>(std::lround(100 + radius * std::cos(angle))),
                        static_cast<int>(std::lround(100 + radius * std::sin(angle))));
  }
  TChunks chunks({stroke});
  ASSERT_GT(chunks.result(), 0);
  EXPECT_EQ(chunks.Classes(), (std::vector<std::pair<int, int>>{{400, 401}}));
  const tag_CHUNK_STAFF& staff = chunks.staff();
  const brack_type& bracket = staff.brackets[staff.chunks[0].firstBr];
  EXPECT_GT(bracket.last - bracket.first + 1, 18);
  std::vector<std::pair<int32_t, int32_t>> answers;
  for (const tag_LOWOBJ* o : SearchVInTheDriversOrder(chunks.edit()))
    if (o->cls == kClassCandidate) answers.emplace_back(o->code, o->param);
  EXPECT_EQ(answers, (std::vector<std::pair<int32_t, int32_t>>{{1307, 20}}));
  TChunks again({stroke});
  int verdict = -1;
  EXPECT_EQ(ReadByTheDriver(again.edit(), &verdict), "7");
  EXPECT_EQ(verdict, kPureNumber);
}

// A nine begun at the right of its bowl's top: down the bowl's left side (q, beginning the stroke and
// heading down-left), back up to the right to close it (p), then the stem: out to the right and down
// across to the left of where the stroke began (c, of two brackets). Through the driver's stages the
// search V reaches its nine of rule 0 over the whole stroke, from q's first point, and the driver
// reads a 9.
TEST(DigitsDriver, TheSearchVReachesItsNineOfRuleZeroOverABowlClosedFromItsTop) {
  const std::vector<std::pair<int, int>> corners = {{79, 4},  {16, 33}, {13, 66}, {46, 29},
                                                    {72, 39}, {10, 69}, {18, 108}};
  Points stroke;
  for (size_t k = 0; k + 1 < corners.size(); ++k) {
    Points piece = Line(corners[k].first, corners[k].second, corners[k + 1].first, corners[k + 1].second, 6);
    stroke = stroke.empty() ? piece : Join(stroke, piece);
  }
  TChunks chunks({stroke});
  ASSERT_GT(chunks.result(), 0);
  EXPECT_EQ(chunks.Classes(), (std::vector<std::pair<int, int>>{{400, 402}, {300, 301}, {500, 502}}));
  std::vector<std::pair<int32_t, int32_t>> answers;
  long first = -1;
  for (const tag_LOWOBJ* o : SearchVInTheDriversOrder(chunks.edit()))
    if (o->cls == kClassCandidate) {
      answers.emplace_back(o->code, o->param);
      first = o->first;
    }
  EXPECT_EQ(answers, (std::vector<std::pair<int32_t, int32_t>>{{1309, 0}}));
  EXPECT_EQ(first, chunks.chunk(0).first);
  TChunks again({stroke});
  int verdict = -1;
  EXPECT_EQ(ReadByTheDriver(again.edit(), &verdict), "9");
  EXPECT_EQ(verdict, kPureNumber);
}

// A lone eight whose first bow runs upward may be an ampersand: the reading offers it second, and the
// lexical correction keeps it after the number (weight 50); without the lexical database only the
// number stays.
TEST_F(LexicalCorrectionTest, AnEightThatMayBeAnAmpersandKeepsItSecond) {
  std::vector<PS_point_type> trace = {{0, -1}};
  for (auto [x, y] : Join(Arc(30, 34, 14, 90, -180, 16), Arc(30, 64, 16, 270, 630, 18)))
    trace.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
  trace.push_back({0, -1});
  for (bool lexical : {true, false}) {
    TWord word;
    if (lexical) word.rc()->lex_chain = fChain;
    RCSetH(word.rc(), kRCSearchFlags, 0x0008);
    word.Process(trace);
    EXPECT_EQ(word.context()->ampersand, 1);
    ChunkWriteParamCtx(word.context(), word.rc(), nullptr, word.answers());
    ChunkSortAnswers(word.context());
    EXPECT_EQ(word.Word(0), "8");
    EXPECT_EQ(word.Word(1), "&");
    EXPECT_EQ(RecWordWeight(&word.answers()[1]), 90);
    ChunkCorrectByLexDB(word.context());
    EXPECT_EQ(word.Word(0), "8") << lexical;
    EXPECT_EQ(word.Word(1), lexical ? "&" : "") << lexical;
    if (lexical) {
      EXPECT_EQ(RecWordWeight(&word.answers()[1]), 50);
    }
  }
}

TEST_F(LexicalCorrectionTest, AnswerListsAndTheirCorrections) {
  struct SCase {
    const char* reading;
    std::vector<std::string> corrected;
  };
  const SCase cases[] = {
      // Dates where a "1" is a slash, offered second or put first.
      {"1131", {"1131", "1/31"}},
      {"1231", {"1231"}},
      {"2301", {"2301"}},
      {"12131", {"12131", "12/31"}},
      {"13131", {"13131"}},
      {"111", {"111", "1/1"}},
      {"113197", {"1/3/97", "113197"}},
      {"1213197", {"12/3/97", "1213197"}},
      {"12131197", {"12/31/97", "12131197"}},
      // A multiplication sign is spaced out when it is the only one and not first.
      {"3x5", {"3 x5"}},
      {"x5", {"x5"}},
      {"3x5x", {"3x5x"}},
      // An answer ending in a comma is left alone.
      {"12,", {"12,"}},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(Correct(c.reading), c.corrected) << c.reading;
}

TEST_F(LexicalCorrectionTest, ANumberOfTheLexiconsKeepsItsWeightAndOneOutsideThemIsLowered) {
  std::vector<long> weights;
  EXPECT_EQ(Correct("42", {"4z"}, &weights), std::vector<std::string>{"42"});
  EXPECT_EQ(weights, std::vector<long>{100});
  weights.clear();
  // A date reading shifts the answers down, each ten lower.
  EXPECT_EQ(Correct("1131", {}, &weights), (std::vector<std::string>{"1131", "1/31"}));
  EXPECT_EQ(weights[1], weights[0] - 10);
}

// The date step with four or more answers shifts them as with fewer and drops the last: no answer is
// overwritten and the unchanged word follows the date.
TEST(NumberAnswers, ADateWithFourOrMoreAnswersOverwritesNone) {
  struct SCase {
    std::vector<std::string> answers;
    std::vector<std::string> dated;
  };
  const SCase cases[] = {
      {{"113197", "a", "b", "c", "d"}, {"1/3/97", "113197", "a", "b", "c"}},
      {{"113197", "a", "b", "c"}, {"1/3/97", "113197", "a", "b"}},
      {{"113197", "a"}, {"1/3/97", "113197", "a"}},
      {{"1131", "a", "b", "c"}, {"1131", "1/31", "a", "b"}},
      {{"1131"}, {"1131", "1/31"}},
  };
  for (const SCase& s : cases) {
    const std::string& reading = s.answers[0];
    tagNumBox boxes[kMaxNumBoxes] = {};
    for (size_t k = 0; k < reading.size(); ++k)
      boxes[k].ch = static_cast<uint8_t>(reading[k]);
    rec_w_type answers[kRecWordsInList] = {};
    for (size_t k = 0; k < s.answers.size(); ++k) {
      std::snprintf(reinterpret_cast<char*>(answers[k].word), sizeof answers[k].word, "%s",
                    s.answers[k].c_str());
      SetRecWordWeight(&answers[k], 100 - 10 * static_cast<long>(k));
    }
    ChunkCtx c{};
    c.boxes = boxes;
    c.answers = answers;
    ChunkDateReadings(&c);
    std::vector<std::string> out;
    std::vector<long> weights;
    for (long k = 0; k < kRecWordsInList && answers[k].word[0] != 0; ++k) {
      out.emplace_back(reinterpret_cast<const char*>(answers[k].word));
      weights.push_back(RecWordWeight(&answers[k]));
    }
    EXPECT_EQ(out, s.dated) << reading;
    for (size_t k = 1; k < weights.size(); ++k)
      EXPECT_EQ(weights[k], 100 - 10 * static_cast<long>(k)) << reading << " " << k;
  }
}

TEST_F(LexicalCorrectionTest, WithoutTheLexicalDatabaseTheAnswerIsFromNoDictionary) {
  RCSetH(&fRC, kRCSearchFlags, 0);
  std::vector<long> weights;
  EXPECT_EQ(Correct("1131", {"1/31"}, &weights), std::vector<std::string>{"1131"});
  EXPECT_EQ(weights, std::vector<long>{100});
}

TEST_F(LexicalCorrectionTest, AListLabelIsLeftAlone) {
  ChunkCtx c{};
  tagNumBox boxes[kMaxNumBoxes] = {};
  boxes[0].ch = '1';
  boxes[1].ch = '2';
  boxes[2].ch = ')';
  rec_w_type answers[kRecWordsInList] = {};
  c = PureNumber(boxes, answers, &fRC);
  ChunkSortAnswers(&c);
  EXPECT_EQ(c.itemLabel, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(answers[0].word), "12)");
  SetRecWordDictionary(&answers[0], 7);
  ChunkCorrectByLexDB(&c);
  EXPECT_EQ(RecWordDictionary(&answers[0]), 7);
}

TEST(NumberAnswers, TheAlternativesOfEachCharacter) {
  struct SCase {
    char ch;
    const char* tried;
  };
  rec_w_type answers[kRecWordsInList] = {};
  ChunkCtx c{};
  c.answers = answers;
  char out[8];
  for (SCase s : {SCase{'\'', "'-"}, SCase{'(', "(1/"}, SCase{')', ")/7"}, SCase{',', ",."},
                  SCase{'.', ".,-"}, SCase{'/', "/1()"}, SCase{'1', "1/()"}, SCase{'7', "7)"},
                  SCase{'C', "C(1"}, SCase{'Z', "Z2"}, SCase{'c', "c(1"}, SCase{'j', "j)"}, SCase{'r', "r2"},
                  SCase{'z', "z2"}, SCase{'5', "5"}, SCase{'a', "a"}}) {
    answers[0].word[0] = static_cast<uint8_t>(s.ch);
    ChunkAlternatives(&c, 0, out);
    EXPECT_STREQ(out, s.tried) << s.ch;
  }
  ChunkAlternatives(&c, 1, out);
  EXPECT_STREQ(out, "");
}

TEST(NumberAnswers, SortingJoinsTheLettersAndCorrectsThemForNumbers) {
  struct SCase {
    const char* reading;
    const char* letters;
    const char* first;
    const char* second;
    long letterFix;
  };
  // Each letter has one element, at x = 100 + 40 x its position; each reading record likewise at
  // x = 120 + 40 x its position, so that letters and symbols alternate.
  for (SCase s : {SCase{"12", "ab", "1a2b", "", 0}, SCase{"12", "Ob", "102b", "1O2b", 1}}) {
    std::vector<xrd_el_type> elements(20);
    rec_w_type answers[kRecWordsInList] = {};
    std::snprintf(reinterpret_cast<char*>(answers[0].word), sizeof answers[0].word, "%s", s.letters);
    long n = static_cast<long>(std::strlen(s.letters));
    elements[0].type = 1;
    for (long k = 0; k < n; ++k) {
      xrd_el_type& e = elements[k + 1];
      e.type = 10;
      SetXrBox(&e, _RECT{static_cast<int16_t>(100 + 80 * k), 20, static_cast<int16_t>(110 + 80 * k), 60});
      SetXrIBeg(&e, static_cast<int16_t>(10 * k));
      SetXrIEnd(&e, static_cast<int16_t>(10 * k + 5));
      answers[0].linp[k] = 1;
    }
    elements[n + 1].type = 1;
    xrdata_type xr{n + 2, 20, elements.data()};
    tagNumBox boxes[kMaxNumBoxes] = {};
    long m = static_cast<long>(std::strlen(s.reading));
    for (long k = 0; k < m; ++k) {
      boxes[k].ch = static_cast<uint8_t>(s.reading[k]);
      boxes[k].box = tag_BOX{static_cast<int32_t>(60 + 80 * k), 20, static_cast<int32_t>(70 + 80 * k), 60};
    }
    ChunkCtx c{};
    c.isNumber = 1;
    c.scale = 1;
    c.boxes = boxes;
    c.answers = answers;
    c.xrdata = &xr;
    EXPECT_EQ(ChunkSortAnswers(&c), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(answers[0].word), s.first) << s.reading << s.letters;
    EXPECT_STREQ(reinterpret_cast<const char*>(answers[1].word), s.second) << s.reading << s.letters;
    EXPECT_EQ(c.letterFix, s.letterFix);
    if (s.letterFix != 0) {
      EXPECT_EQ(RecWordWeight(&answers[1]), 90);
    }
  }
}

TEST(NumberAnswers, PhoneAreaCodesAndGuillemetsArePaired) {
  struct SCase {
    const char* reading;
    const char* first;
  };
  for (SCase s :
       {SCase{"(555/1234", "(555)1234"}, SCase{"1555)1234", "(555)1234"}, SCase{"/555/1234", "(555)1234"},
        SCase{"\xC7"
              "12>>",
              "\xC7"
              "12\xC8"},
        SCase{"<<12\xC8",
              "\xC7"
              "12\xC8"},
        SCase{")(12", "()12"}}) {
    tagNumBox boxes[kMaxNumBoxes] = {};
    long m = static_cast<long>(std::strlen(s.reading));
    for (long k = 0; k < m; ++k) {
      boxes[k].ch = static_cast<uint8_t>(s.reading[k]);
      boxes[k].box = tag_BOX{static_cast<int32_t>(10 + 20 * k), 0, static_cast<int32_t>(20 + 20 * k), 30};
    }
    if (std::string(s.reading) == ")(12") boxes[1].box.left = 0;
    rec_w_type answers[kRecWordsInList] = {};
    ChunkCtx c = PureNumber(boxes, answers);
    ChunkSortAnswers(&c);
    EXPECT_STREQ(reinterpret_cast<const char*>(answers[0].word), s.first) << s.reading;
  }
}

}  // namespace
}  // namespace number_pipeline_test
