// The print engine's entry points: the score conversions of a word end and of a letter box, the
// "????" word and the segmentation-only modes, the area settings as a table of flags to grammars and
// slice lists, dictionary ids mapped and bound through the dictionary hook, custom dictionaries bound
// with their own length, boxes and TesICBX's pitch steps, the legal-use set, and the limits the engine
// keeps (the longest stroke, the letter spacing).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "graphics/Rectangles.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintRasterizers.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"

namespace tessaly_engine_test {
namespace {

// Coordinates and resolutions in these tests are 16.16 fixed point, so a whole number times kOne
// is that many pixels.
constexpr Fixed kOne = kFixedOne;

// What the engine last reported. Words, scores and the two counts describe the latest call only,
// while calls adds up until the fixture or a random round resets the whole record.
struct Reported {
  std::vector<std::string> words;
  std::vector<unsigned short> scores;
  unsigned long strokes = 0;
  unsigned long count = 0;
  int calls = 0;
};
Reported gReported;

// The callback given to TessalyInitialize. It copies the words into strings, so a test can read
// them after the call whatever becomes of the engine's pointers.
long Record(char** words, unsigned short* scores, unsigned long strokes, unsigned long count) {
  ++gReported.calls;
  gReported.words.clear();
  gReported.scores.clear();
  for (unsigned long i = 0; i < count; ++i) {
    gReported.words.emplace_back(words[i]);
    gReported.scores.push_back(scores[i]);
  }
  gReported.strokes = strokes;
  gReported.count = count;
  return 0;
}

// Each ROM dictionary id binds to a block of its own, so that a slice's binding names its id.
uint8_t gROMDictionaries[129][8];
// Stands in for the dictionary data. The array has 129 rows, so ids 0 to 128 have a block; the id
// is not checked here, and the caller must keep it in that range.
const uint8_t* ROMDictionary(long id) {
  return gROMDictionaries[id];
}
// Turns a slice's bound address back into its dictionary id: each row is 8 bytes, so the block at
// byte 936 is id 117. A slice with nothing bound gives -1.
long BoundId(uintptr_t dict) {
  if (dict == 0) return -1;
  return static_cast<long>((reinterpret_cast<const uint8_t*>(dict) - &gROMDictionaries[0][0]) / 8);
}

// Copies the points into a block from TesAllocate, because TessalyClassify takes over the block it
// is given with a non-zero count. The tests do not free it after that call.
FPoint* Points(std::vector<FPoint> points) {
  auto* block = static_cast<FPoint*>(TesAllocate(static_cast<long>(points.size() * sizeof(FPoint))));
  std::memcpy(block, points.data(), points.size() * sizeof(FPoint));
  return block;
}

// Runs each test with an awake engine at 72 by 72 that reports to Record, and checks afterwards
// that sleeping clears both engine globals. A test may put the engine to sleep itself, since
// sleeping twice also returns 0.
class TessalyEngine : public testing::Test {
 protected:
  void SetUp() override {
    ROMGrammar();  // the compiled-in set lives for the program
    gReported = Reported{};
    // Set again for each test, because TearDown clears it and one test removes it halfway.
    gTesROMDictionaryDataHook = ROMDictionary;
    ASSERT_EQ(TessalyInitialize(72 * kOne, 72 * kOne, Record), 0);
    ASSERT_NE(gWordRecog, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(TessalySleep(), 0);
    EXPECT_EQ(gWordRecog, nullptr);
    EXPECT_EQ(TesCI, nullptr);
    gTesROMDictionaryDataHook = nullptr;
  }
  // A neutral area to start from: each symbol bit is set, no flags and no custom dictionaries. The
  // map's first slots are -1 because a zeroed pair would name dictionary id 0 as its source.
  static TessalyAreaInfo Defaults() {
    TessalyAreaInfo info{};
    for (uint32_t& word : info.symbol_set)
      word = 0xFFFFFFFF;
    for (auto& pair : info.dict_map)
      pair[0] = -1;
    info.letter_spacing = 5;
    return info;
  }
  // Adds one stroke to the current word with start time 10 and end time 20. A failed assertion
  // here leaves only this helper; the calling test goes on.
  void Stroke(std::vector<FPoint> points) {
    ASSERT_EQ(TessalyClassify(static_cast<unsigned long>(points.size()), Points(points), 10, 20), 0);
  }
};

TEST_F(TessalyEngine, AWordTheSearchCannotReadIsReportedAsUnreadable) {
  Stroke({{0, 0}, {10 * kOne, 10 * kOne}});
  Stroke({{20 * kOne, 0}, {30 * kOne, 10 * kOne}});
  // Strokes alone do not reach the callback. The call with count 0 and null points is what ends
  // the word and brings the report.
  EXPECT_EQ(gReported.calls, 0);
  ASSERT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);
  ASSERT_EQ(gReported.calls, 1);
  ASSERT_EQ(gReported.count, 1UL);
  EXPECT_EQ(gReported.words[0], "????");
  EXPECT_EQ(gReported.scores[0], 990);
  EXPECT_EQ(gReported.strokes, 2UL);
  EXPECT_EQ(gTesLastConfidence, 990);
  // The word is forgotten: another end reports nothing.
  ASSERT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);
  EXPECT_EQ(gReported.calls, 1);
}

// Costs become scores through one divisor, twice L, where L is the longest word's length plus 3.
// "he" is therefore divided by 16 like "hello": 1600 / 16 = 100, entry 12. Its own length would
// give 2 x 5 = 10 and another entry. For the empty word L is 3, so 65535 lies above 16384 x 3 =
// 49152 and scores 1000.
TEST_F(TessalyEngine, ScoresConvertOverTwiceTheLongestWord) {
  struct Case {
    const char* name;
    std::vector<const char*> words;
    std::vector<unsigned short> costs;
    std::vector<unsigned short> scores;
  } cases[] = {
      {"cost 0 is certain", {"cat"}, {0}, {0}},
      {"16384 L or more is 1000", {""}, {65535}, {1000}},
      {"the unreadable word", {"????"}, {32766}, {990}},
      // L = 8 ("hello" + 3): 2L = 16; 800 / 16 = 50, entry 6.
      {"over the longest",
       {"hello", "he"},
       {800, 1600},
       {static_cast<unsigned short>(((65536 - ArProbDecodeLu[6]) * 1000) >> 16),
        static_cast<unsigned short>(((65536 - ArProbDecodeLu[12]) * 1000) >> 16)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback interface wants writable char pointers, so the literals are copied first. The
    // pointers lead into texts, which must not grow or go away before the check.
    std::vector<std::string> texts(c.words.begin(), c.words.end());
    std::vector<char*> words;
    for (std::string& t : texts)
      words.push_back(t.data());
    // Copied because the case is const and TessalyCheckWords takes a pointer to non-const costs.
    std::vector<unsigned short> costs = c.costs;
    long data[4] = {};
    TessalyCheckWords(words.data(), costs.data(), data, 3, words.size());
    ASSERT_EQ(gReported.scores.size(), c.scores.size());
    for (size_t i = 0; i < c.scores.size(); ++i)
      EXPECT_EQ(gReported.scores[i], c.scores[i]) << i;
    EXPECT_EQ(gTesLastConfidence, c.scores[0]);
    EXPECT_EQ(gReported.strokes, 3UL);
  }
  // An empty choice list is still reported, with count 0. Record's loop then never touches the
  // null arrays, and the confidence becomes 950 instead of a converted score.
  TessalyCheckWords(nullptr, nullptr, nullptr, 2, 0);
  EXPECT_EQ(gReported.count, 0UL);
  EXPECT_EQ(gTesLastConfidence, 950);
}

TEST_F(TessalyEngine, SegmentationOnlyModesReadNoWords) {
  // Mode 1 ends the word with the marker word only; mode 2 never reaches the callback and measures the
  // line.
  TessalyDontClassify(1);
  Stroke({{0, 0}, {10 * kOne, 10 * kOne}});
  TessalyClassify(0, nullptr, 0, 0);
  EXPECT_EQ(gReported.calls, 1);
  ASSERT_EQ(gReported.count, 1UL);
  EXPECT_EQ(gReported.words[0], "gTESsegOnly");
  EXPECT_EQ(gReported.strokes, 1UL);
  // The mode has to be chosen again here, because the word end above put it back to 0.
  TessalyDontClassify(2);
  Stroke({{0, 10 * kOne}, {4 * kOne, 30 * kOne}});
  Stroke({{10 * kOne, 20 * kOne}, {20 * kOne, 30 * kOne}});
  char word[] = "x";
  char* words[] = {word};
  unsigned short cost[] = {0};
  // Called directly to show that mode 2 holds back even a finished word list: the call count stays
  // at 1 from the first word.
  TessalyCheckWords(words, cost, nullptr, 1, 1);
  EXPECT_EQ(gReported.calls, 1);
  TessalyClassify(0, nullptr, 0, 0);
  EXPECT_EQ(gReported.calls, 1);
  Point line[2] = {};
  // Heights count both end rows, so 10 to 30 is 21 and 20 to 30 is 11. The line's top is one mean
  // height above its bottom: 20 - 16 = 4. Left and right are the horizontal bounds of the two
  // strokes.
  EXPECT_EQ(TessalyGetBaseLine(line), 0);
  // Bounds 0..20 x 10..30; mean height (21 + 11) / 2 = 16: top 4, left 0, bottom 20, right 20.
  EXPECT_EQ(line[0].v, 4);
  EXPECT_EQ(line[0].h, 0);
  EXPECT_EQ(line[1].v, 20);
  EXPECT_EQ(line[1].h, 20);
  // A word end returns to reading words.
  EXPECT_EQ(gWordRecog->classify_mode, 0);
}

// Choosing mode 1 strips 0x1, 0x800 and 0x2000 from the current area and leaves 0x80. The flags
// come back only when an area is set again.
TEST_F(TessalyEngine, ModesClearTheAreaFlagsTheNextAreaSets) {
  TessalyAreaInfo info = Defaults();
  info.flags = 0x1 | 0x800 | 0x2000 | 0x80;
  TessalySetArea(&info);
  EXPECT_EQ(gWordRecog->area_flags, info.flags);
  TessalyDontClassify(1);
  EXPECT_EQ(gWordRecog->area_flags, 0x80U);
}

// A single recognized kind of input with no custom dictionary selects a whole grammar; a mixture,
// or one custom dictionary, falls back to the general grammar re-weighted towards chosen slices.
// The index encodes this: -1 is the re-weighted context, and -1 - k is grammar k of the ROM list,
// so times gives -6 for list entry 5.
TEST_F(TessalyEngine, AreaFlagsChooseAGrammarAndItsSlices) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint8_t customs;
    long grammarIndex;
    uint32_t mask;  // for a context: the slices chosen
  } cases[] = {
      {"times", 0x10, 0, -1 - 5, 0},
      {"numbers and money", 0x2, 0, -1 - 2, 0},
      {"phone", 0x4, 0, -1 - 4, 0},
      {"dates", 0x8, 0, -1 - 1, 0},
      {"money", 0x8000, 0, -1 - 6, 0},
      {"numbers", 0x20000, 0, -1 - 3, 0},
      {"postal codes", 0x10000, 0, -1 - 7, 0},
      {"flags outside the key do not spoil it", 0x10 | 0x800 | 0x2000 | 0x40000, 0, -1 - 5, 0},
      {"nothing", 0, 0, -1, 0x1800000},
      {"words", 0x80, 0, -1, 0x1800000 | 0x4040F1},
      {"times with a custom dictionary", 0x10, 1, -1, 0x1800000 | 0x10000 | 0x100},
      {"dates and words", 0x8 | 0x80, 0, -1, 0x1800000 | 0x20021 | 0x4040F1},
      {"numbers and money with phone", 0x2 | 0x4, 0, -1, 0x190A000 | 0x40000},
      {"slices 0x20 replace", 0x20 | 0x4, 0, -1, 0x1FFE0FF},
      {"0x100", 0x100, 0, -1, 0x1800000 | 0x180A000},
      {"0x200", 0x200, 0, -1, 0x1800000 | 0x20000E},
      {"0x400", 0x400, 0, -1, 0x1800000 | 0x4040F1 | 0x1802000},
      {"five custom dictionaries", 0x80, 5, -1, 0x1800000 | 0x4040F1 | 0x1F00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TessalyAreaInfo info = Defaults();
    info.flags = c.flags;
    info.custom_dict_count = c.customs;
    ASSERT_EQ(TessalySetArea(&info), 0);
    EXPECT_EQ(gWordRecog->grammar_index, c.grammarIndex);
    ASSERT_NE(gWordRecog->grammar, nullptr);
    // A whole grammar is compared by its slice count and first slice name, and must leave the area
    // with no dictionary handles. The slice checks below apply to contexts only.
    if (c.grammarIndex < -1) {
      const BiGrammar* whole = ROMGrammar()->list[-1 - c.grammarIndex];
      ASSERT_EQ(gWordRecog->grammar->count, whole->count);
      EXPECT_STREQ(gWordRecog->grammar->slices[0]->name, whole->slices[0]->name);
      for (Handle h : gWordRecog->area_dicts)
        EXPECT_EQ(h, nullptr);
      continue;
    }
    // Only bits 0 to 22 are compared. Bits 23 and 24 are set in each expected context mask, and
    // the list checks below cover them.
    EXPECT_EQ(TessalySliceMask(c.flags, c.customs) & 0x7FFFFF, c.mask & 0x7FFFFF);
    // Room for the 25 slices and the closing -1. With mask 0x1800000 the list is 23, 24, -1 and n
    // is 2.
    long list[32];
    long n = TessalySliceList(c.mask, list);
    EXPECT_EQ(list[n], -1);
    EXPECT_EQ(list[n - 1], 24);
    EXPECT_EQ(list[n - 2], 23);
    // The context is the general grammar re-weighted towards these slices.
    const BiGrammar* general = ROMGrammar()->list[kGrammarGeneral];
    std::vector<long> chosen(list, list + n);
    // The expected grammar is built with the same call and weight the engine must have used, then
    // compared by start cost slice by slice. It belongs to the test, which destroys it.
    BiGrammar* expected = BiGrammarModifyContext(general, n, chosen.data(), 58982);
    ASSERT_EQ(gWordRecog->grammar->count, 25);
    for (long i = 0; i < 25; ++i)
      EXPECT_EQ(gWordRecog->grammar->slices[i]->start_cost, expected->slices[i]->start_cost) << i;
    BiGrammarDestroy(expected);
  }
}

// A map pair is source id, then replacement id. Ids without a pair keep their own dictionary, and
// a replacement above 128 leaves the slice unbound.
TEST_F(TessalyEngine, SlicesBindTheirMappedDictionaries) {
  TessalyAreaInfo info = Defaults();
  info.flags = 0x80;
  info.dict_map[0][0] = 116;  // numbers read from dictionary 117
  info.dict_map[0][1] = 117;
  info.dict_map[1][0] = 19;
  info.dict_map[1][1] = 200;  // beyond the ROM's ids: no dictionary
  TessalySetArea(&info);
  const BiGrammar* g = gWordRecog->grammar;
  const BiGrammar* general = ROMGrammar()->list[kGrammarGeneral];
  for (long i = 0; i < g->count; ++i) {
    // In the general grammar the dict field still holds an id; in the area's grammar it holds the
    // bound address. The wanted id is therefore worked out from the general slice and the address
    // is read back through BoundId.
    long id = static_cast<long>(general->slices[i]->dict);
    long want = id == 116 ? 117 : id == 19 ? -1 : id;
    EXPECT_EQ(BoundId(g->slices[i]->dict), want) << general->slices[i]->name;
  }
  // Without the dictionary hook nothing is bound.
  gTesROMDictionaryDataHook = nullptr;
  // Binding happens when an area is set, so the removed hook shows only after setting it again.
  // The loop reads the grammar afresh, since g was taken from the earlier area.
  TessalySetArea(&info);
  for (long i = 0; i < gWordRecog->grammar->count; ++i)
    EXPECT_EQ(gWordRecog->grammar->slices[i]->dict, 0U) << i;
}

// Slice 7 takes the single-letter dictionary and the slices from 8 on take the custom ones in
// order. Each is bound as a 4-byte length followed by the bytes, and only between setup and
// cleanup.
TEST_F(TessalyEngine, CustomDictionariesAreBoundWithTheirOwnLength) {
  Handle single = NewHandle(10);
  Handle custom = NewHandle(40);
  Handle tiny = NewHandle(2);
  std::memset(*custom, 0x5A, 40);
  TessalyAreaInfo info = Defaults();
  info.flags = 0x80;
  info.single_letter_dict = single;
  info.custom_dicts[0] = custom;
  info.custom_dicts[1] = tiny;
  info.custom_dict_count = 2;
  TessalySetArea(&info);
  EXPECT_EQ(gWordRecog->grammar_index, -1);
  TessalyClassifySetup();
  BiGSlice** slices = gWordRecog->grammar->slices;
  ASSERT_NE(slices[7]->dict, 0U);
  ASSERT_NE(slices[8]->dict, 0U);
  uint32_t length = 0;
  std::memcpy(&length, reinterpret_cast<const void*>(slices[7]->dict), 4);
  EXPECT_EQ(length, 10U);
  std::memcpy(&length, reinterpret_cast<const void*>(slices[8]->dict), 4);
  EXPECT_EQ(length, 40U);
  // The last of the 40 bytes sits at offset 43 behind the length, so finding the fill value there
  // shows that the dictionary was copied to its end.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(slices[8]->dict)[4 + 39], 0x5A);
  EXPECT_EQ(slices[9]->dict, 0U);   // fewer than 3 bytes: no dictionary
  EXPECT_EQ(slices[10]->dict, 0U);  // none
  TessalyClassifyCleanup();
  EXPECT_EQ(slices[8]->dict, 0U);
  // The handles stay the caller's: cleanup unbinds the slices but does not dispose of them.
  DisposHandle(single);
  DisposHandle(custom);
  DisposHandle(tiny);
}

TEST_F(TessalyEngine, BoxedInputTakesItsGridAndLegalSymbols) {
  TessalyAreaInfo info = Defaults();
  info.flags = 0x800 | 0x1000;
  info.base_line = 100;
  info.small_height = 7;
  info.box_left = 10;
  info.box_right = 30;
  info.x_space = 25;
  std::memset(info.symbol_set, 0, sizeof(info.symbol_set));
  // The symbol set is a bit array of 32-bit words: 'a' is 97, so word 3, bit 1; the space is 32,
  // so word 1, bit 0.
  info.symbol_set['a' >> 5] |= 1u << ('a' & 31);
  info.symbol_set[' ' >> 5] |= 1u << (' ' & 31);
  TessalySetArea(&info);
  EXPECT_EQ(gWordRecog->box_base, 100);
  EXPECT_EQ(gWordRecog->box_height, 9);  // (7 + 11) / 2
  EXPECT_EQ(gWordRecog->box_x_space, 25);
  EXPECT_EQ(gWordRecog->char_rect.top, -1);
  EXPECT_EQ(TessalyVerifyWordSymbols("aa"), 1);
  EXPECT_EQ(TessalyVerifyWordSymbols("ab"), 0);
  EXPECT_EQ(TessalyVerifyWordSymbols(" "), 0);  // never in the compiled-in set
  // An empty word has no symbol that could be refused.
  EXPECT_EQ(TessalyVerifyWordSymbols(""), 1);
  // The symbol set still holds only 'a' and the space, yet "ab" passes below: without the boxed
  // flags the compiled-in legal set is used instead.
  info.flags = 0;
  TessalySetArea(&info);
  EXPECT_EQ(TesCI->legal_use, &tesCharLegalUse);
  EXPECT_EQ(TessalyVerifyWordSymbols("ab"), 1);
}

// The spacing is the whole pitch from one box to the next, not a gap after the box: 10 + 3 x 25 =
// 85. The box moves only once the point lies past its right or bottom edge, so x = 30 stays in the
// first box and y = 131 goes down one row, from 50..130 to 90..170.
TEST_F(TessalyEngine, CharacterBoxesStepByWholePitchesRightAndDown) {
  TessalyAreaInfo info = Defaults();
  info.flags = 0x800;
  info.base_line = 100;
  info.small_height = 20;
  info.box_left = 10;
  info.box_right = 30;
  info.x_space = 25;
  info.y_space = 40;
  TessalySetArea(&info);
  struct Case {
    const char* name;
    Fixed x, y;
    FRect box;
  } cases[] = {
      // h = 20, b = 100: top 100 - (40 + 10) = 50, bottom 100 + 20 + 10 = 130.
      {"inside", 20 * kOne, 110 * kOne, {10 * kOne, 50 * kOne, 30 * kOne, 130 * kOne}},
      {"left of the grid: never left", -50 * kOne, 110 * kOne, {10 * kOne, 50 * kOne, 30 * kOne, 130 * kOne}},
      {"three pitches right", 100 * kOne, 110 * kOne, {85 * kOne, 50 * kOne, 105 * kOne, 130 * kOne}},
      {"on the right edge", 30 * kOne, 110 * kOne, {10 * kOne, 50 * kOne, 30 * kOne, 130 * kOne}},
      {"one row down", 20 * kOne, 131 * kOne, {10 * kOne, 90 * kOne, 30 * kOne, 170 * kOne}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stroke of one point, so the position alone decides the box.
    FPoint p{c.x, c.y};
    TesStroke* s = StrokeCreate(1, &p);
    FRect box{};
    TesICBX(s, &box);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
    StrokeDestroy(s);
  }
  // Without a pitch the box is centred on the grid: 1.1 h each side, 2.5 h up and 1.5 h down.
  info.x_space = 0;
  info.y_space = 0;
  TessalySetArea(&info);
  // Far outside the grid on purpose: with no pitch the box must not follow the stroke.
  FPoint p{500 * kOne, 500 * kOne};
  TesStroke* s = StrokeCreate(1, &p);
  FRect box{};
  TesICBX(s, &box);
  // 72089 is 1.1 in 16.16 fixed point and 20 is the middle of 10..30, so the box reaches about 22
  // to each side, from -2 to 42.
  EXPECT_EQ(box.left, 20 * kOne - FixedMultiply(72089, 20 * kOne));
  EXPECT_EQ(box.right, 20 * kOne + FixedMultiply(72089, 20 * kOne));
  EXPECT_EQ(box.top, 50 * kOne);
  EXPECT_EQ(box.bottom, 130 * kOne);
  StrokeDestroy(s);
}

// A stroke's count is a signed 16-bit number, so of 40000 points the first 32767 stay and the call
// still succeeds. The word is never ended here, so the sleep in TearDown is what releases the
// stroke.
TEST_F(TessalyEngine, AStrokeLongerThanSixteenBitsKeepsItsFirstPoints) {
  const unsigned long n = 40000;
  auto* points = static_cast<FPoint*>(TesAllocate(static_cast<long>(n * sizeof(FPoint))));
  for (unsigned long i = 0; i < n; ++i)
    points[i] = FPoint{static_cast<Fixed>(i % 100) * kOne, kOne};
  ASSERT_EQ(TessalyClassify(n, points, 1, 2), 0);
  ASSERT_EQ(gWordRecog->stroke_count, 1);
  EXPECT_EQ(gWordRecog->strokes[0]->count, 32767);
  EXPECT_EQ(gWordRecog->strokes[0]->start_time, 1);
}

TEST_F(TessalyEngine, LetterSpacingBeyondNineIsKeptToNine) {
  TessalyAreaInfo info = Defaults();
  for (uint8_t spacing : {uint8_t{0}, uint8_t{5}, uint8_t{9}, uint8_t{200}}) {
    info.letter_spacing = spacing;
    TessalySetArea(&info);
    // The engine keeps the complement to 9: spacing 0 gives 9, 5 gives 4, and 200 counts as 9 and
    // gives 0. The spacing is printed as an int because a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(gWordRecog->word_spacing, 9 - (spacing > 9 ? 9 : spacing)) << int{spacing};
  }
}

TEST_F(TessalyEngine, SleepFreesAndAwakeningRestores) {
  TessalyAreaInfo info = Defaults();
  info.flags = 0x1000;
  TessalySetArea(&info);
  EXPECT_EQ(TessalySleep(), 0);
  EXPECT_EQ(gWordRecog, nullptr);
  EXPECT_EQ(TessalySleep(), 0);
  EXPECT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);  // asleep: nothing
  EXPECT_EQ(TessalyAwaken(), 0);
  ASSERT_NE(gWordRecog, nullptr);
  // The resolution went in as 72 x kOne and is held as a whole number. It and the area's character
  // rectangle outlast the sleep without being given again.
  EXPECT_EQ(gWordRecog->res_x, 72);
  EXPECT_EQ(gWordRecog->char_rect.top, -1);
  EXPECT_EQ(TessalyEngineIsReconstructed(), 1);
}

// Seeded random areas, modes, strokes (empty, long, far off any grid) and word ends: nothing faults,
// every word end reports at most one choice, and sleeping frees every block (the sanitizers check).
TEST(TessalyEngineRandom, AnyStrokesAndAreasAreSafe) {
  ROMGrammar();
  // The fixed seed makes a failure repeatable. Adding, removing or moving a draw shifts the values
  // of the steps after it.
  std::mt19937 random(141);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  auto word = [&] { return static_cast<int32_t>(random()); };
  // The engine reads every word it is given, so a round costs far more than a stroke count suggests.
  for (int round = 0; round < 24; ++round) {
    // This test does not use the fixture, so each round resets the record, wakes the engine and
    // puts it to sleep itself. It installs no dictionary hook either, so the random map targets
    // never index the test's dictionary blocks.
    gReported = Reported{};
    ASSERT_EQ(TessalyInitialize(word(), word(), Record), 0);
    RenderAA* raster = RenderAACreate(14, 14, byte() % 3);
    for (int step = 0; step < 40; ++step) {
      // Of the 256 values, 32 set an area, 16 choose a mode, 24 end the word and the other 184 add
      // a stroke, so words usually gather several strokes.
      uint8_t op = byte();
      if (op < 32) {
        TessalyAreaInfo info{};
        info.flags = static_cast<uint32_t>(word());
        for (uint32_t& w : info.symbol_set)
          w = static_cast<uint32_t>(word());
        info.base_line = static_cast<int16_t>(word());
        info.box_left = static_cast<int16_t>(word());
        info.box_right = static_cast<int16_t>(word());
        info.box_top = static_cast<int16_t>(word());
        info.box_bottom = static_cast<int16_t>(word());
        for (auto& pair : info.dict_map) {
          // Sources run from 0 to 139, so some lie past the last ROM id, 128.
          pair[0] = static_cast<int16_t>(byte() % 140);
          pair[1] = static_cast<int16_t>(word());
        }
        // The custom dictionary handles stay null, so a count of 1 also tries an area that
        // announces a dictionary without giving one.
        info.custom_dict_count = byte() % 6 == 0 ? 1 : 0;
        info.small_height = byte();
        info.x_space = byte();
        info.y_space = byte();
        info.letter_spacing = byte();
        TessalySetArea(&info);
      } else if (op < 48) {
        TessalyDontClassify(byte() % 3);
      } else if (op < 72) {
        TessalyClassify(0, nullptr, 0, 0);
        // A word end without strokes reports nothing, so the count may still be that of an earlier
        // report.
        EXPECT_LE(gReported.count, 10UL);
      } else {
        unsigned long count = byte() % 40;
        // The values 253 to 255 give a stroke longer than the 32767 points a stroke can hold.
        if (op > 252) count = 33000;
        // At least one point is allocated, so that a count of 0 also has a block to free.
        auto* points =
            static_cast<FPoint*>(TesAllocate(static_cast<long>((count > 0 ? count : 1) * sizeof(FPoint))));
        // Near strokes lie within 49.75 pixels of the origin in quarter steps; the others take any
        // 32-bit coordinates.
        bool near = byte() % 2 == 0;
        for (unsigned long i = 0; i < count; ++i)
          points[i] =
              near ? FPoint{(word() % 200) * kOne / 4, (word() % 200) * kOne / 4} : FPoint{word(), word()};
        if (raster != nullptr && count > 0) {
          // The count is capped to fit the 16-bit parameter. StrokeCreate keeps its own copy of
          // the points, so destroying this stroke leaves the block usable for TessalyClassify
          // below.
          TesStroke* stroke = StrokeCreate(static_cast<int16_t>(count > 32767 ? 32767 : count), points);
          StrokeDrawAAAt(stroke, raster, word() % (8 * kOne), word() % (8 * kOne), kOne / (1 + byte() % 4),
                         kOne / 2);
          RenderAAFlush(raster);
          StrokeDestroy(stroke);
        }
        // A count of 0 would mean a word end, not an empty stroke, so the engine is not called and
        // the block is freed here.
        if (count == 0) {
          TesFree(points);
          continue;
        }
        // From here the block belongs to the engine.
        TessalyClassify(count, points, 1, 2);
      }
    }
    RenderAADestroy(raster);
    // A round may stop in the middle of a word, so sleeping must also release strokes that no word
    // end has consumed.
    EXPECT_EQ(TessalySleep(), 0);
    EXPECT_EQ(TesCI, nullptr);
  }
}

}  // namespace
}  // namespace tessaly_engine_test
