// The word recognition driver: jittered Hershey words read from a word descriptor with a small
// vocabulary chain (the written word first), the learning handle holding exactly the chunks that the
// flags ask for, the error codes of bad descriptors and failing stages, the base-line estimate, the
// multi-word marks and the trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "graphics/Rectangles.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-words/AnswerEvaluation.h"
#include "recognition/cursive-words/NumberPipeline.h"
#include "recognition/cursive-words/OrthoLearning.h"
#include "recognition/cursive-words/TrajectoryLinks.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/Strokes.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace word_driver_test {
namespace {

using cursive_words_test::ReadCursiveResource;

// The layout the recognizer reads: a marker {0, -1} opens the trace and another closes each
// stroke, so the size is points plus strokes plus one. Two strokes of 2 and 1 points give 6
// entries, with the first real point at index 1. A negative y marks the pen lift, so ink must have
// y of zero or more.
std::vector<PS_point_type> Trace(const std::vector<std::vector<std::pair<int, int>>>& strokes) {
  std::vector<PS_point_type> out = {{0, -1}};
  for (const auto& stroke : strokes) {
    for (auto [x, y] : stroke)
      out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    out.push_back({0, -1});
  }
  return out;
}

// ----- Geometry and base line -----

TEST(WordInk, TheInkBoxAndAveragePositionSkipThePenLifts) {
  std::vector<PS_point_type> t = Trace({{{10, 40}, {30, 20}}, {{5, 60}}});
  uint8_t box[8];
  // The box is written as four big-endian 16-bit values in the order left, top, right, bottom. The
  // markers' x of 0 and y of -1 would otherwise show up as left 0 and top -1.
  EXPECT_EQ(GetInkBox(t.data(), static_cast<long>(t.size()), box), 0);
  EXPECT_EQ(ReadBig16(box), 5);
  EXPECT_EQ(ReadBig16(box + 2), 20);
  EXPECT_EQ(ReadBig16(box + 4), 30);
  EXPECT_EQ(ReadBig16(box + 6), 60);
  // The y values 40, 20 and 60 sum to 120 over three points, which gives 40. Counting the three
  // markers in would change both the sum and the divisor.
  EXPECT_EQ(GetAvePos(t.data(), static_cast<long>(t.size())), 40);
  // A length of 2 covers the opening marker and a single point. That is refused with 1, and the
  // box is cleared so that values from the call before do not linger in it.
  EXPECT_EQ(GetInkBox(t.data(), 2, box), 1);
  for (uint8_t b : box)
    EXPECT_EQ(b, 0);
  EXPECT_EQ(GetAvePos(t.data(), 2), 0);
}

// One row of the estimate's table: the line from the descriptor, the previous word's four values
// in the same order as the expected ones, and an optional line from the area. The expected values
// are compared with four consecutive 16-bit fields of the control block, starting at 226.
struct SBaseLineCase {
  const char* what;
  long lineHeight, lineBase, lineFlag;
  long prev[4];
  long areaBase;     // 0: the area gives no line
  long expected[4];  // height, base, height weight, base weight
};

TEST(WordBaseLine, TheEstimateTakesTheLineThePreviousWordOrTheArea) {
  // Ink from y 100 to 140, average 120.
  std::vector<PS_point_type> t = Trace({{{10, 100}, {20, 140}, {30, 120}}});
  // The rows run from the weakest source to the strongest. A line alone gets weight 50, and the
  // flag drops its base weight to 0. A previous word brings its own weights, but its base of 245,
  // far under the ink's bottom of 140, keeps the value and loses the base weight. An area line
  // overrides both with weights of 100. For the area base 160 the line is 20 below the ink, within
  // half of the height 60, so it moves to 140 and the height becomes 140 - 100 = 40.
  const std::vector<SBaseLineCase> cases = {
      {"nothing given", 0, 0, 0, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
      {"the line alone, flagged", 40, 150, 1, {0, 0, 0, 0}, 0, {40, 150, 50, 0}},
      {"the line alone, not flagged", 40, 150, 0, {0, 0, 0, 0}, 0, {40, 150, 50, 50}},
      {"line and previous word, not flagged", 40, 150, 0, {30, 145, 70, 80}, 0, {30, 145, 70, 80}},
      {"line and previous word, flagged", 40, 150, 1, {30, 145, 70, 80}, 0, {30, 150, 70, 0}},
      {"the previous word near the ink", 0, 0, 0, {30, 145, 70, 80}, 0, {30, 145, 70, 80}},
      {"the previous word far from the ink", 0, 0, 0, {30, 245, 70, 80}, 0, {30, 245, 70, 0}},
      {"the area's line above the ink's bottom", 40, 150, 0, {30, 145, 70, 80}, 130, {60, 130, 100, 100}},
      {"the area's line below the ink moves up to it and the line shrinks to the ink's top",
       40,
       150,
       0,
       {30, 145, 70, 80},
       160,
       {40, 140, 100, 100}},
      {"the same without a line given", 0, 0, 0, {0, 0, 0, 0}, 160, {40, 140, 100, 100}},
  };
  for (const SBaseLineCase& c : cases) {
    // A fresh control block for each row, since the estimate is written into it and the area flag
    // of one row would otherwise reach the next.
    rc_type rc{};
    SetRCDefaults(&rc, 2);
    RCSetH(&rc, kRCPointCount, static_cast<long>(t.size()));
    if (c.areaBase != 0) {
      RCSetH(&rc, kRCLowFlags, kLowAreaBaseLine);
      RCSetH(&rc, kRCAreaLineHeight, 60);
      RCSetH(&rc, kRCAreaBaseLine, c.areaBase);
    }
    ASSERT_EQ(GCFillBaseLineParameters(c.lineHeight, c.lineBase, c.lineFlag, c.prev[0], c.prev[1], c.prev[2],
                                       c.prev[3], &rc, t.data()),
              0);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(static_cast<int16_t>(RCGetH(&rc, 226 + 2 * k)), c.expected[k]) << c.what << " value " << k;
    // Besides the estimate, the call leaves the ink box in the control block: 216 holds its left
    // edge and 222 its bottom.
    EXPECT_EQ(RCGetH(&rc, 216), 10u) << c.what;
    EXPECT_EQ(RCGetH(&rc, 222), 140u) << c.what;
  }
  // Ink standing above an area's line by more than half a line pulls the line up half a line.
  rc_type rc{};
  SetRCDefaults(&rc, 2);
  RCSetH(&rc, kRCPointCount, static_cast<long>(t.size()));
  RCSetH(&rc, kRCLowFlags, kLowAreaBaseLine);
  RCSetH(&rc, kRCAreaLineHeight, 60);
  RCSetH(&rc, kRCAreaBaseLine, 200);
  ASSERT_EQ(GCFillBaseLineParameters(0, 0, 0, 0, 0, 0, 0, &rc, t.data()), 0);
  // The line at 200 is 60 below the ink's bottom of 140, more than half of the height 60, so it
  // rises by 30 to 170. Unlike the 160 case, the height stays at 60.
  EXPECT_EQ(RCGetH(&rc, 228), 170u);
  EXPECT_EQ(RCGetH(&rc, 226), 60u);
  EXPECT_EQ(GCFillBaseLineParameters(0, 0, 0, 0, 0, 0, 0, nullptr, t.data()), -1);
  EXPECT_EQ(GCFillBaseLineParameters(0, 0, 0, 0, 0, 0, 0, &rc, nullptr), -1);
  // The descriptor's values go to the same estimate.
  GCWordDescrType d{};
  d.line_height = 40;
  d.base_y = 150;
  d.new_line = 1;
  d.prev_base_line[0] = 30;
  d.prev_base_line[1] = 145;
  d.prev_base_line[2] = 70;
  d.prev_base_line[3] = 80;
  // The control block still carries the area flag from the case above, and an area line would win
  // over the descriptor's values. With it cleared, the result is that of the row with line and
  // previous word, flagged: 30, 150, 70, 0.
  RCSetH(&rc, kRCLowFlags, 0);
  EXPECT_EQ(GCWDFillBaseLineParameters(&d, &rc, t.data()), 0);
  EXPECT_EQ(RCGetH(&rc, 226), 30u);
  EXPECT_EQ(RCGetH(&rc, 228), 150u);
  EXPECT_EQ(RCGetH(&rc, 230), 70u);
  EXPECT_EQ(RCGetH(&rc, 232), 0u);
  EXPECT_EQ(GCWDFillBaseLineParameters(nullptr, &rc, t.data()), -1);
}

// ----- Multi-word marks -----

std::vector<xrd_el_type> BreakElements() {
  // 0 the word's start, 1 a letter on stroke 1, 2 the pen lift between the strokes (box 10-20),
  // 3 a letter on stroke 2, 4 the end.
  std::vector<xrd_el_type> x(6);
  // Five elements are in use out of six, so the last one stays zeroed behind the end. The tests
  // pass these two numbers on as length and capacity.
  const uint8_t types[] = {1, 10, 1, 11, 1};
  for (int k = 0; k < 5; ++k)
    x[k].type = types[k];
  // Left and right edges of the lift's box, at byte offsets 0 and 4, so the gap between the
  // strokes is 10 wide.
  WriteBig16(x[2].box, 10);
  WriteBig16(x[2].box + 4, 20);
  // Index 2 is the last point of the first stroke in the trace used with these elements: entry 0
  // is the opening marker, entries 1 and 2 are the stroke, and entry 3 is its closing marker.
  WriteBig16(x[2].ibeg, 2);
  return x;
}

TEST(WordMarks, AGapCandidateMarksItsPenLiftByItsConfidence) {
  std::vector<PS_point_type> t = Trace({{{0, 10}, {10, 10}}, {{20, 10}, {30, 10}}});
  // Pairs on both sides of every threshold. A surer break gets a smaller mark: 70 and up gives 9,
  // 30 to 69 gives 10, -30 to 29 gives 11, -70 to -31 gives 12, and anything lower gives 13. The
  // bands are not symmetric: 30 belongs to the band above the middle one, while -30 is still in
  // the middle.
  const std::vector<std::pair<int, int>> cases = {{70, 9},   {69, 10},  {30, 10},  {29, 11},
                                                  {-30, 11}, {-31, 12}, {-70, 12}, {-71, 13}};
  for (auto [sure, mark] : cases) {
    std::vector<xrd_el_type> x = BreakElements();
    xrdata_type xrdata{5, 6, x.data()};
    rc_type rc{};
    SetRCDefaults(&rc, 2);
    RCSetH(&rc, kRCPointCount, static_cast<long>(t.size()));
    rc.trace = t.data();
    ws_word_info_type split{};
    // Split positions count strokes from 1, so 1 means a break after the first stroke, which is
    // the lift held in element 2.
    split.split_pos[0] = 1;
    split.split_sure[0] = static_cast<int8_t>(sure);
    // The control block holds a plain pointer to the candidates, so they have to stay alive
    // through both calls below.
    rc.multiword_marks = &split;
    EXPECT_EQ(SetMultiWordMarksWS(92, &xrdata, &rc), 1) << sure;
    EXPECT_EQ(x[2].penalty, mark) << sure;
    // Beyond the gap limit nothing is marked.
    x[2].penalty = 0;
    // The expected count is 1 for a confidence within -20 to 20 and 0 outside it. All the listed
    // values are outside, the nearest being 29, so each one expects no mark here, while 92 above
    // lets even -71 through.
    EXPECT_EQ(SetMultiWordMarksWS(20, &xrdata, &rc), sure >= -20 && sure <= 20 ? 1 : 0) << sure;
  }
}

TEST(WordMarks, ADashBetweenTwoPenLiftsMarksBothSides) {
  std::vector<xrd_el_type> x(7);
  const uint8_t types[] = {1, 1, 58, 2, 10, 1};
  for (int k = 0; k < 6; ++k)
    x[k].type = types[k];
  xrdata_type xrdata{6, 7, x.data()};
  // The element of type 58 has lifts of types 1 and 2 as neighbours, and both are taken. The lift
  // before it gets 6 and the one after it gets 8, so the two sides can be told apart.
  EXPECT_EQ(SetMultiWordMarksDash(&xrdata), 1);
  EXPECT_EQ(x[1].penalty, 6);
  EXPECT_EQ(x[3].penalty, 8);
  // With another type in the middle there is no dash left, though the lifts around it are
  // unchanged.
  x[2].type = 10;
  x[1].penalty = x[3].penalty = 0;
  EXPECT_EQ(SetMultiWordMarksDash(&xrdata), 0);
  xrdata.len = 5;
  EXPECT_EQ(SetMultiWordMarksDash(&xrdata), 0);
}

// ----- The learning handle -----

TEST(WordLearningHandle, TheFlagsChooseTheChunksAndTheirSizes) {
  rc_type rc{};
  SetRCDefaults(&rc, 2);
  std::vector<PS_point_type> t = Trace({{{0, 10}, {10, 10}}});
  std::vector<xrd_el_type> x(10);
  // Four elements in a buffer of ten. The spare room matters, because the elements chunk then
  // takes one more element than the length says: 24 * 5 bytes.
  xrdata_type xrdata{4, 10, x.data()};
  RWG_type graph{};
  ASSERT_EQ(AllocRWGMem(&graph, 6), 0);
  graph.size = 6;
  rec_w_type answers[kRecWordsInList]{};
  std::memcpy(answers[0].word, "the", 4);
  std::memcpy(answers[1].word, "she", 4);
  const uint8_t ortho[40] = {};
  struct SChunk {
    uint32_t tag;
    long size;
  };
  // The position in the list is the flag bit that asks for the chunk. Sizes follow from the input:
  // 4 bytes per trace point, one record beyond the graph's size of 6 for both the graph and the
  // aliases, and 80 bytes for each of the two answers that have a word, not for the whole list
  // passed in.
  const std::vector<SChunk> chunks = {{kLearnControlBlockTag, static_cast<long>(sizeof(rc_type))},
                                      {kLearnTraceTag, 4 * static_cast<long>(t.size())},
                                      {kLearnElementsTag, 24 * 5},
                                      {kLearnGraphTag, 16 * 6 + 16},
                                      {kLearnAliasesTag, 52 * 6 + 52},
                                      {kLearnAnswersTag, 80 * 2},
                                      {kLearnOrthographicTag, 40}};
  // No chunk, the answers alone, all seven, and then two complementary picks: 0x15 is bits 0, 2
  // and 4, and 0x4A is bits 1, 3 and 6. Together with 0x20 they cover each bit on its own side of
  // the check.
  for (long flags : {0x00L, 0x20L, 0x7FL, 0x15L, 0x4AL}) {
    // The handle starts as null and may still be null when no chunk was asked for, so the checks
    // below treat null data as "not found" and the unlock is skipped.
    Handle handle = nullptr;
    EXPECT_EQ(GCFillLearningHandle(&handle, flags, &rc, t.data(), static_cast<long>(t.size()), &xrdata,
                                   &graph, answers, kRecWordsInList, ortho, sizeof ortho),
              0);
    const auto* data = static_cast<const uint8_t*>(LHLock(handle));
    for (size_t bit = 0; bit < chunks.size(); ++bit) {
      const uint8_t* at = nullptr;
      long size = 0;
      int found = data == nullptr
                      ? kLHNotFound
                      : LHFindEntry(data, LHSize(handle), chunks[bit].tag, kLearnVersionTag, 0, &at, &size);
      if ((flags & (1L << bit)) != 0) {
        EXPECT_EQ(found, 0) << flags << " bit " << bit;
        EXPECT_EQ(size, chunks[bit].size) << flags << " bit " << bit;
      } else {
        EXPECT_NE(found, 0) << flags << " bit " << bit;
      }
    }
    if (handle != nullptr) LHUnLock(handle);
    HWRMemoryFreeHandle(handle);
  }
  // A full element buffer has no room for the empty element after the last.
  xrdata.len = 10;
  Handle handle = nullptr;
  // Bit 2 alone needs just the elements, so the sources of the other chunks can be null with zero
  // lengths.
  GCFillLearningHandle(&handle, 0x04, &rc, nullptr, 0, &xrdata, nullptr, nullptr, 0, nullptr, 0);
  const uint8_t* at = nullptr;
  long size = 0;
  ASSERT_EQ(LHFindEntry(LHLock(handle), LHSize(handle), kLearnElementsTag, kLearnVersionTag, 0, &at, &size),
            0);
  EXPECT_EQ(size, 24 * 10);
  LHUnLock(handle);
  HWRMemoryFreeHandle(handle);
  FreeRWGMem(&graph);
}

// ----- The driver -----

std::vector<WordTraces::Word> DriverWords() {
  // Without a resource directory the list comes back empty, and the tests that use it skip
  // themselves.
  std::string path = cursive_words_test::kCursiveResources.empty()
                         ? std::string()
                         : cursive_words_test::kCursiveResources + "/driver-traces.txt";
  return path.empty() ? std::vector<WordTraces::Word>{} : WordTraces::Read(path);
}

// Counting starts at index 1 because the opening marker closes nothing; every later marker ends
// one stroke. Two markers in a row therefore count as a stroke without points.
int StrokesOf(const std::vector<PS_point_type>& trace) {
  int strokes = 0;
  for (size_t k = 1; k < trace.size(); ++k)
    if (trace[k].y < 0) ++strokes;
  return strokes;
}

// Sets up what a control block borrows: letter prototypes, triads and a ten-word vocabulary in a
// chain. Any missing resource ends the setup early with fReady still false, and tests look at that
// flag before they use the driver. The tear-down compares the number of memory blocks with the
// count at the start, so a result a test or the driver does not free shows up as a failure.
class WordDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fData.Read()) return;
    SetCursiveROMDataForTesting(&fData.rom);
    // Taken after the built data is read and before the first handle is made, so the tear-down can
    // expect exactly this number again.
    fBlocks = HWRMemoryBlocksInUse();
    if (ReadDteResource(nullptr, 0, &fDte, &fTriads, true) != 0) return;
    fVocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    // Besides the words that are written, the list has close neighbours such as "she" and "he" for
    // "the", or "lime" for "line", so the search has something to confuse them with.
    for (const char* w : {"the", "and", "word", "line", "to", "be", "she", "he", "tide", "lime"})
      AddWord(fVocabulary, 0, w, 0);
    ZerithBlock(fVocabulary)->dictionaryId = 0;
    fChain = TDictChain::Make(0, -1);
    fChain->AddDictToChain(fVocabulary);
    fVoc = HWRMemoryAllocHandle(sizeof(SVocabulary));
    // The block comes from the raw handle allocator, so the structure is given its initial values
    // before a field is set. It stores just a pointer to the chain, which is why the chain and the
    // dictionary are released separately later.
    auto* voc = static_cast<SVocabulary*>(HWRMemoryLockHandle(fVoc));
    *voc = SVocabulary{};
    voc->mainChains[0] = fChain;
    HWRMemoryUnlockHandle(fVoc);
    fReady = true;
  }
  void TearDown() override {
    // Tests install stages that are their own local variables, and a failed assertion can leave a
    // test before it resets them. The real stages are put back here in either case.
    SetWordDriverStagesForTesting(nullptr);
    HWRMemoryFreeHandle(fVoc);
    // The chain goes before the dictionary it refers to, and the prototypes go before the ROM data
    // is withdrawn.
    if (fChain != nullptr) fChain->Dispose();
    if (fVocabulary != nullptr) DisposDictionary(&fVocabulary);
    if (fTriads != nullptr) triads_unload(&fTriads);
    if (fDte != nullptr) dti_unload(&fDte);
    SetCursiveROMDataForTesting(nullptr);
    // After an incomplete setup the starting count may not have been taken, so there is nothing to
    // compare with.
    if (fReady) {
      EXPECT_EQ(HWRMemoryBlocksInUse(), fBlocks);
    }
  }

  // Gives a control block with the vocabulary search on and the fixture's handles lent to it. The
  // fixture keeps ownership, so a block can be set up again or dropped without freeing anything.
  void InitRC(rc_type* rc) {
    *rc = rc_type{};
    SetRCDefaults(rc, 2);
    RCSetH(rc, kRCSearchFlags, kSearchVocabulary);
    RCSetH(rc, kRCBeamWidth, 99);
    RCSetH(rc, kRCTrimDistance, 150);
    RCSetH(rc, kRCLowFlags, 0x10);
    rc->dte = fDte;
    rc->triads = fTriads;
    rc->voc[0] = fVoc;
  }

  // A descriptor over every stroke of the trace, with the strokes present in the grouping record.
  void Describe(const std::vector<PS_point_type>& trace, GCWordDescrType* d, GCGroupParmStruct* group) {
    *d = GCWordDescrType{};
    *group = GCGroupParmStruct{};
    int strokes = StrokesOf(trace);
    for (int s = 0; s < strokes; ++s)
      GCSetStrokePresent(group->stroke_bits, s, true);
    d->first = 0;
    // Strokes are numbered from 0 here, so the last one is the count less one. The field is 8 bits
    // wide, and a trace without strokes would wrap to 255, so the trace needs at least one marker
    // after the first.
    d->last = static_cast<uint8_t>(strokes - 1);
    d->prev = d->next = kGCNoDescriptor;
  }

  // Clearing the pointers matters as much as freeing: the driver refuses a descriptor that still
  // has results, and a second call here would free the same handles again.
  static void FreeResults(GCWordDescrType* d) {
    HWRMemoryFreeHandle(d->rec_results);
    HWRMemoryFreeHandle(d->learn_data);
    d->rec_results = nullptr;
    d->learn_data = nullptr;
  }

  cursive_words_test::SBuiltCursiveData fData;
  Handle fDte = nullptr;
  Handle fTriads = nullptr;
  ZerithDictionary fVocabulary = nullptr;
  TDictChain* fChain = nullptr;
  Handle fVoc = nullptr;
  long fBlocks = 0;
  bool fReady = false;
};

TEST_F(WordDriver, JitteredWordsAreReadWithTheWrittenWordFirst) {
  std::vector<WordTraces::Word> words = DriverWords();
  if (!fReady || words.empty()) GTEST_SKIP() << "no letter prototypes or no driver traces";
  long read = 0;
  long right = 0;
  for (WordTraces::Word& w : words) {
    // Phrases are left to the test of split words; here the first answer is compared with one
    // whole word.
    if (w.text.find(' ') != std::string::npos) continue;
    rc_type rc{};
    InitRC(&rc);
    GCWordDescrType d{};
    GCGroupParmStruct group{};
    Describe(w.trace, &d, &group);
    ASSERT_EQ(GCTryToRecognize(w.trace.data(), &d, &rc, &group), 0) << w.text;
    EXPECT_NE(d.flags & kGCResults, 0u) << w.text;
    GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
    ASSERT_NE(results, nullptr) << w.text;
    ++read;
    if (results->num_answers > 0 && w.text == reinterpret_cast<const char*>(results->answers[0].word))
      ++right;
    // The control block's handles are given back as they were.
    EXPECT_EQ(rc.dte, fDte);
    EXPECT_EQ(rc.triads, fTriads);
    // The driver points the control block at a trace while it works. The field must be null again
    // afterwards, so that no pointer to the driver's trace outlives the call.
    EXPECT_EQ(rc.trace, nullptr);
    // The default flags add no chunk: the answers chunk is the xrs-to-word domain's.
    EXPECT_EQ(d.learn_data, nullptr) << w.text;
    GCUnlockRecResultsHandle(d.rec_results);
    FreeResults(&d);
  }
  std::printf("driver words: %ld read, %ld with the written word first\n", read, right);
  ASSERT_GT(read, 0);
  // A floor below the share read today, to catch a fault.
  EXPECT_GE(right * 100, read * 70);
}

TEST_F(WordDriver, TheLearningHandleHoldsExactlyTheChunksTheFlagsAskFor) {
  std::vector<WordTraces::Word> words = DriverWords();
  if (!fReady || words.empty()) GTEST_SKIP() << "no letter prototypes or no driver traces";
  WordTraces::Word& w = words[0];
  // Bits 0 to 4, bits 1 and 2, and all seven. The last one yields six chunks, because the answers
  // are not written by the driver.
  for (long flags : {0x1FL, 0x06L, 0x7FL}) {
    rc_type rc{};
    InitRC(&rc);
    RCSetH(&rc, kRCLearnHandleFlags, flags);
    GCWordDescrType d{};
    GCGroupParmStruct group{};
    Describe(w.trace, &d, &group);
    ASSERT_EQ(GCTryToRecognize(w.trace.data(), &d, &rc, &group), 0);
    ASSERT_NE(d.learn_data, nullptr);
    const auto* data = static_cast<const uint8_t*>(LHLock(d.learn_data));
    long n = LHSize(d.learn_data);
    const uint32_t tags[] = {kLearnControlBlockTag, kLearnTraceTag,   kLearnElementsTag,    kLearnGraphTag,
                             kLearnAliasesTag,      kLearnAnswersTag, kLearnOrthographicTag};
    long chunks = 0;
    for (int bit = 0; bit < 7; ++bit) {
      const uint8_t* at = nullptr;
      long size = 0;
      int found = LHFindEntry(data, n, tags[bit], kLearnVersionTag, 0, &at, &size);
      // The answers chunk is added later, by the xrs-to-word domain.
      bool expected = (flags & (1L << bit)) != 0 && bit != 5;
      EXPECT_EQ(found == 0, expected) << flags << " bit " << bit;
      if (found != 0) continue;
      ++chunks;
      if (bit == 0) {
        EXPECT_EQ(size, static_cast<long>(sizeof(rc_type)));
      } else if (bit == 1) {
        EXPECT_EQ(size, 4 * static_cast<long>(w.trace.size()));
      } else if (bit == 2) {
        // The elements and the empty element after them.
        EXPECT_EQ(size % 24, 0);
        // At least three elements, such as a start, one letter and an end, plus the empty one.
        EXPECT_GE(size, 24 * 4);
        // The last 24-byte record begins with a zero byte, which is how the empty element can be
        // recognized.
        EXPECT_EQ(at[size - 24], 0);
      } else if (bit == 3) {
        EXPECT_EQ(size % 16, 0);
      } else if (bit == 4) {
        EXPECT_EQ(size % 52, 0);
      } else if (bit == 6) {
        // The learn array as it is, sound within its own size.
        EXPECT_TRUE(OrtoIsSound(at, size));
        // The array opens with its own length as a big-endian 32-bit number, and that must agree
        // with the size in the directory.
        EXPECT_EQ(static_cast<long>(ReadBig32(at)), size);
      }
    }
    uint32_t entries = 0;
    std::memcpy(&entries, data, sizeof entries);  // the directory's count, in host order
    // The loop looks up known tags one by one and would miss a chunk with some other tag.
    // Comparing the directory's count with the chunks found rules out extras.
    EXPECT_EQ(static_cast<long>(entries), chunks);
    LHUnLock(d.learn_data);
    FreeResults(&d);
  }
}

// Stand in for the two stages; any nonzero return means failure to the driver.
int FailingLowLevel(PS_point_type*, xrdata_type*, rc_type*) {
  return 1;
}
int FailingSearch(const xrdata_type*, rec_w_type*, RWG_type*, rc_type*) {
  return 1;
}
// The stages are plain function pointers with no room for context, so the count is handed to the
// test through a global.
long gPointsSeen = 0;
// Notes how many points the first stage is given and then runs the real analysis, so the rest of
// the driver goes on as usual.
int CountingLowLevel(PS_point_type* trace, xrdata_type* xrdata, rc_type* rc) {
  gPointsSeen = static_cast<int16_t>(RCGetH(rc, kRCPointCount));
  return low_level(trace, xrdata, rc);
}

TEST_F(WordDriver, BadDescriptorsAndFailedStagesGiveTheirCodes) {
  if (!fReady) GTEST_SKIP() << "no letter prototypes";
  std::vector<PS_point_type> t = Trace({{{10, 100}, {20, 120}, {30, 100}, {40, 120}, {50, 100}}});
  GCWordDescrType d{};
  GCGroupParmStruct group{};
  rc_type rc{};
  InitRC(&rc);
  Describe(t, &d, &group);
  EXPECT_EQ(GCTryToRecognize(nullptr, &d, &rc, &group), -6);
  EXPECT_EQ(GCTryToRecognize(t.data(), nullptr, &rc, &group), -6);
  EXPECT_EQ(GCTryToRecognize(t.data(), &d, nullptr, &group), -6);
  EXPECT_EQ(GCTryToRecognize(t.data(), &d, &rc, nullptr), -6);
  // A descriptor that already has results is refused and keeps them.
  Handle kept = HWRMemoryAllocHandle(16);
  // Any non-null handle will do. The refusal must leave it in place, as it still belongs to the
  // caller and is freed by the caller below.
  d.rec_results = kept;
  EXPECT_EQ(GCTryToRecognize(t.data(), &d, &rc, &group), -6);
  EXPECT_EQ(d.rec_results, kept);
  FreeResults(&d);

  struct SCase {
    const char* what;
    SWordDriverStages stages;
    long expected;
    unsigned long flag;
  };
  // Each case replaces one stage and keeps the other real, so the code and the flag can be tied to
  // the stage that failed: -8 for the first, -9 for the second.
  const std::vector<SCase> cases = {
      {"the trajectory analysis fails", {FailingLowLevel, xrw_algs}, -8, kGCTrajectoryFailed},
      {"the search fails", {low_level, FailingSearch}, -9, kGCSearchFailed},
  };
  for (const SCase& c : cases) {
    SetWordDriverStagesForTesting(&c.stages);
    // Describing the trace again clears the whole descriptor, so a flag left by the case before
    // cannot satisfy the check.
    Describe(t, &d, &group);
    EXPECT_EQ(GCTryToRecognize(t.data(), &d, &rc, &group), c.expected) << c.what;
    EXPECT_NE(d.flags & c.flag, 0u) << c.what;
    EXPECT_EQ(d.rec_results, nullptr) << c.what;
    EXPECT_EQ(d.learn_data, nullptr) << c.what;
    // A failing stage must not skip the step that gives the borrowed handles back to the control
    // block.
    EXPECT_EQ(rc.dte, fDte) << c.what;
  }
  SetWordDriverStagesForTesting(nullptr);
  // A stroke the grouping record does not have: the trace step's error, written as a failure.
  Describe(t, &d, &group);
  // The descriptor still names stroke 0 while the grouping record no longer has it, so the failure
  // comes from collecting the trace, before either stage.
  GCSetStrokePresent(group.stroke_bits, 0, false);
  EXPECT_EQ(GCTryToRecognize(t.data(), &d, &rc, &group), -1);
  EXPECT_NE(d.flags & kGCRecognitionFailed, 0u);
  // No letter prototypes to lock.
  Describe(t, &d, &group);
  rc.dte = nullptr;
  EXPECT_EQ(GCTryToRecognize(t.data(), &d, &rc, &group), -7);
  EXPECT_NE(d.flags & kGCRecognitionFailed, 0u);
  // Puts the prototypes back; otherwise the memory case would give -7 for the missing handle and
  // show nothing about allocation.
  InitRC(&rc);
  // No memory for the buffers.
  Describe(t, &d, &group);
  HWRMemoryFailAllocation(1);
  EXPECT_EQ(GCTryToRecognize(t.data(), &d, &rc, &group), -7);
  // Ends the forced failure before anything else allocates, the next test's setup included.
  HWRMemoryFailAllocation(0);
  FreeResults(&d);
}

TEST_F(WordDriver, ATraceOfTwoPointsGivesAnEmptyResultAndThreePointsModeReadsThree) {
  if (!fReady) GTEST_SKIP() << "no letter prototypes";
  GCWordDescrType d{};
  GCGroupParmStruct group{};
  rc_type rc{};
  InitRC(&rc);
  // A stroke of no points: the word's trace is its two markers.
  std::vector<PS_point_type> two = {{0, -1}, {0, -1}};
  Describe(two, &d, &group);
  GCSetStrokePresent(group.stroke_bits, 0, true);
  d.last = 0;
  EXPECT_EQ(GCTryToRecognize(two.data(), &d, &rc, &group), 0);
  EXPECT_NE(d.flags & kGCResults, 0u);
  GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->num_answers, 0);
  GCUnlockRecResultsHandle(d.rec_results);
  FreeResults(&d);

  std::vector<std::pair<int, int>> stroke;
  // 500 points and two markers make 502 entries, far more than the three the mode keeps, so a
  // shortened trace is easy to tell from a full one.
  for (int k = 0; k < 500; ++k)
    stroke.push_back({k, 100 + (k % 20)});
  std::vector<PS_point_type> t = Trace({stroke});
  SWordDriverStages counting{CountingLowLevel, xrw_algs};
  SetWordDriverStagesForTesting(&counting);
  RCSetH(&rc, kRCThreePointTrace, 1);
  Describe(t, &d, &group);
  // A candidate after stroke 1 makes no sense once the trace is cut down, and the driver is
  // expected to clear it to 0.
  d.split.split_pos[0] = 1;
  long result = GCTryToRecognize(t.data(), &d, &rc, &group);
  // Three points may be too little for either stage, so their failure codes are accepted as well.
  // The point of the case is what the first stage was given.
  EXPECT_TRUE(result == 0 || result == -8 || result == -9) << result;
  EXPECT_EQ(gPointsSeen, 3);
  EXPECT_EQ(d.split.split_pos[0], 0);
  EXPECT_EQ(t.size(), 502u);  // the caller's trace is left alone
  // Index 2 is the stroke's second point, whose x was set to 1. Together with the size it shows
  // that the driver cut down a copy.
  EXPECT_EQ(t[2].x, 1);
  FreeResults(&d);
}

// Whether a phrase comes out as two words is just counted and printed, since that depends on the
// reading. When there is a split record, it must name two words and share out all the strokes.
TEST_F(WordDriver, ToBeWrittenWithoutAClearGapSplitsIntoTwoWordsCoveringTheStrokes) {
  std::vector<WordTraces::Word> words = DriverWords();
  if (!fReady || words.empty()) GTEST_SKIP() << "no letter prototypes or no driver traces";
  long split_words = 0;
  long phrases = 0;
  for (WordTraces::Word& w : words) {
    if (w.text != "to be") continue;
    ++phrases;
    rc_type rc{};
    InitRC(&rc);
    GCWordDescrType d{};
    GCGroupParmStruct group{};
    Describe(w.trace, &d, &group);
    // The segmenter saw possible breaks after every stroke, none of them sure.
    int strokes = StrokesOf(w.trace);
    // A phrase of four strokes gets the positions 1, 2 and 3; there is no break after the last
    // stroke. The confidences stay 0, which is in the middle band of the marks, so the reading
    // itself has to decide.
    for (int k = 0; k + 1 < strokes && k < kGCSplitCandidates; ++k)
      d.split.split_pos[k] = static_cast<uint8_t>(k + 1);
    ASSERT_EQ(GCTryToRecognize(w.trace.data(), &d, &rc, &group), 0);
    GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
    ASSERT_NE(results, nullptr);
    std::string first =
        results->num_answers > 0 ? reinterpret_cast<const char*>(results->answers[0].word) : "";
    std::printf("\"to be\" read as \"%s\"%s\n", first.c_str(),
                results->split_record != nullptr ? " with a split" : "");
    if (results->split_record != nullptr) {
      ++split_words;
      const uint8_t* split = results->split_record;
      EXPECT_EQ(split[kSplitWordCountByte], 2);
      // Every stroke of the trace is in exactly one word.
      std::set<int> seen;
      // The stroke counts of the two words are adjacent bytes, and the stroke lists follow each
      // other without gaps, so their sum is the number of entries to read.
      long listed = split[kSplitStrokeCountsByte] + split[kSplitStrokeCountsByte + 1];
      for (long k = 0; k < listed; ++k)
        EXPECT_TRUE(seen.insert(split[kSplitStrokesByte + k]).second);
      // No stroke was listed twice, so a set as large as the trace's stroke count means that none
      // is missing either.
      EXPECT_EQ(static_cast<int>(seen.size()), strokes);
    }
    GCUnlockRecResultsHandle(d.rec_results);
    FreeResults(&d);
  }
  std::printf("\"to be\": %ld of %ld read as two words\n", split_words, phrases);
}

TEST_F(WordDriver, ANumberIsReadThroughTheNumberRecognizer) {
  std::vector<WordTraces::Word> words =
      cursive_words_test::kCursiveResources.empty()
          ? std::vector<WordTraces::Word>{}
          : WordTraces::Read(cursive_words_test::kCursiveResources + "/number-traces-cursive.txt");
  if (!fReady || words.empty()) GTEST_SKIP() << "no letter prototypes or no driver traces";
  long numbers = 0;
  long right = 0;
  for (WordTraces::Word& w : words) {
    if (w.text != "305") continue;
    ++numbers;
    rc_type rc{};
    InitRC(&rc);
    *RCByte(&rc, kRCNumbersOn) = 1;
    // The vocabulary has letters alone, so free symbols are allowed too and digits have a way into
    // the answers.
    RCSetH(&rc, kRCSearchFlags, kSearchVocabulary | kSearchFreeSymbols);
    RCSetH(&rc, kRCUseLearnInfo, 0);
    GCWordDescrType d{};
    GCGroupParmStruct group{};
    Describe(w.trace, &d, &group);
    EXPECT_EQ(GCTryToRecognize(w.trace.data(), &d, &rc, &group), 0);
    GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
    if (results == nullptr) continue;
    if (results->num_answers > 0 &&
        std::string("305") == reinterpret_cast<const char*>(results->answers[0].word))
      ++right;
    // The number recognizer gives the control block back as it was.
    EXPECT_EQ(RCGetH(&rc, kRCSearchFlags), kSearchVocabulary | kSearchFreeSymbols);
    GCUnlockRecResultsHandle(d.rec_results);
    FreeResults(&d);
  }
  std::printf("numbers: %ld of %ld read right\n", right, numbers);
  ASSERT_GT(numbers, 0);
  EXPECT_GT(right, 0);
}

TEST_F(WordDriver, TraceLinesTellEachStage) {
  std::vector<WordTraces::Word> words = DriverWords();
  if (!fReady || words.empty()) GTEST_SKIP() << "no letter prototypes or no driver traces";
  // The body runs in a child process, so the environment variable does not reach the other tests.
  // The pattern is matched against the child's error output: the stages must report in this order,
  // other lines may come between them, and the word's closing line must follow the answers line
  // directly and end with the code 0.
  EXPECT_EXIT(
      {
        setenv("VELTOR_TRACE_CURSIVE", "1", 1);
        rc_type rc{};
        InitRC(&rc);
        GCWordDescrType d{};
        GCGroupParmStruct group{};
        Describe(words[0].trace, &d, &group);
        long result = GCTryToRecognize(words[0].trace.data(), &d, &rc, &group);
        std::exit(result == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[cursive\\] low_level: [0-9]+ xrs:.*\n(.*\n)*\\[cursive\\] xrw_algs: graph of [0-9]+ symbols:"
      "(.*\n)*\\[cursive\\] answers: \"[a-z]+\"/[0-9]+.*\\(rc \\+0x08 0001, \\+0x1e [0-9a-f]{4}, \\+0xb2 "
      "0020; 1 "
      "vocabularies\\)\n\\[cursive\\] word of strokes 0-[0-9]+ \\(\\+0 more\\), [0-9]+ points: 0\n");
}

// Seeded random words: the driver's traces cut, shifted and given random split candidates, learning
// flags and three-point mode. Every call ends with a code the driver gives, writes a result, frees
// everything it made, and a split record lists each stroke of the word at most once, in some word.
TEST_F(WordDriver, RandomWordsAlwaysEndWithAResultAndLoseNothing) {
  std::vector<WordTraces::Word> words = DriverWords();
  if (!fReady || words.empty()) GTEST_SKIP() << "no letter prototypes or no driver traces";
  // A fixed seed makes every run see the same 40 rounds, so a round number in a failure message is
  // enough to find the case again.
  std::mt19937 random(163);
  for (int round = 0; round < 40; ++round) {
    const WordTraces::Word& w = words[random() % words.size()];
    std::vector<PS_point_type> trace = {{0, -1}};
    int dx = static_cast<int>(random() % 200);
    for (size_t k = 1; k < w.trace.size(); ++k) {
      const PS_point_type& p = w.trace[k];
      if (p.y < 0) {
        // A marker is copied only after a point, so a stroke that lost all its samples leaves no
        // second marker behind.
        if (trace.back().y >= 0) trace.push_back(p);
        continue;
      }
      // This marker is added without looking at the entry before it. At the start of a stroke it
      // makes a stroke of no points, which the driver has to cope with too.
      if (random() % 50 == 0) trace.push_back({0, -1});  // a pen lift inside a stroke
      if (random() % 30 == 0) continue;                  // a lost sample
      trace.push_back(
          {static_cast<int16_t>(p.x + dx), static_cast<int16_t>(p.y + static_cast<int>(random() % 5))});
    }
    // Strokes are counted by their closing markers, so an open one at the end would be missing
    // from the descriptor.
    if (trace.back().y >= 0) trace.push_back({0, -1});
    int strokes = StrokesOf(trace);
    if (strokes < 1 || strokes > 64) continue;
    rc_type rc{};
    InitRC(&rc);
    // 0 to 127 covers every combination of the seven chunk flags.
    RCSetH(&rc, kRCLearnHandleFlags, static_cast<long>(random() % 128));
    RCSetH(&rc, kRCThreePointTrace, random() % 10 == 0 ? 1 : 0);
    if (random() % 3 == 0) RCSetH(&rc, kRCSearchFlags, kSearchVocabulary | kSearchFreeSymbols);
    GCWordDescrType d{};
    GCGroupParmStruct group{};
    Describe(trace, &d, &group);
    for (int c = 0; c < kGCSplitCandidates && c + 1 < strokes; ++c) {
      if (random() % 2 == 0) continue;
      // Any stroke from 1 to the last, drawn anew for each slot, so positions can repeat, run
      // backwards or stand after the final stroke.
      d.split.split_pos[c] = static_cast<uint8_t>(1 + random() % static_cast<unsigned>(strokes));
      d.split.split_sure[c] = static_cast<int8_t>(static_cast<int>(random() % 201) - 100);
    }
    long result = GCTryToRecognize(trace.data(), &d, &rc, &group);
    EXPECT_TRUE(result == 0 || result == -8 || result == -9) << round << " " << result;
    // Whatever the code, the descriptor itself must tell how the call ended.
    EXPECT_NE(d.flags & (kGCResults | kGCTrajectoryFailed | kGCSearchFailed), 0u) << round;
    if (d.rec_results != nullptr) {
      GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
      if (results != nullptr && results->split_record != nullptr) {
        const uint8_t* split = results->split_record;
        std::set<int> seen;
        long listed = 0;
        // Sums the counts of all word slots, not just two, since random candidates can split a
        // word into more parts.
        for (int k = 0; k < kSplitWords; ++k)
          listed += split[kSplitStrokeCountsByte + k];
        for (long k = 0; k < listed; ++k) {
          // Stroke numbers in the split record start at 1, unlike the 0-based ones in the
          // descriptor, so the count itself is a valid number and 0 is not.
          int s = split[kSplitStrokesByte + k];
          EXPECT_TRUE(s >= 1 && s <= strokes) << round;
          EXPECT_TRUE(seen.insert(s).second) << round;
        }
      }
      GCUnlockRecResultsHandle(d.rec_results);
    }
    // Freed in every round, failures included; a block lost in any of them shows in the
    // tear-down's count.
    FreeResults(&d);
    EXPECT_EQ(rc.dte, fDte);
  }
}

// A null-terminated list of strokes through the points of a trace, in screen units (the trace divided
// by the default tablet scale of 8).
struct SStrokeList {
  // A stroke is made at its first point and stored at its closing marker. The opening marker and
  // doubled markers therefore add nothing, and the trace has to end with a marker for its last
  // stroke to be listed.
  explicit SStrokeList(const std::vector<PS_point_type>& trace) {
    TStroke* stroke = nullptr;
    for (const PS_point_type& p : trace) {
      if (p.y < 0) {
        if (stroke != nullptr) {
          stroke->EndStroke();
          strokes.push_back(stroke);
        }
        stroke = nullptr;
        continue;
      }
      if (stroke == nullptr) stroke = TStroke::Make(0);
      // Multiplying before dividing keeps the fraction: an x of 12 becomes 1.5 screen units, not
      // 1.
      TabPt tab{static_cast<Fixed>(p.x * kFixedOne / 8), static_cast<Fixed>(p.y * kFixedOne / 8), 0, 0};
      stroke->AddPoint(&tab);
    }
    strokes.push_back(nullptr);
  }
  ~SStrokeList() {
    for (TStroke* stroke : strokes)
      if (stroke != nullptr) stroke->Dispose();
  }
  // The list owns its strokes, and a copy would dispose of them a second time.
  SStrokeList(const SStrokeList&) = delete;
  SStrokeList& operator=(const SStrokeList&) = delete;
  std::vector<TStroke*> strokes;
};

TEST(WordBaseLineOfStrokes, TheAnalysisOrTheBoundsGiveTheWritingLine) {
  std::vector<WordTraces::Word> words = DriverWords();
  if (words.empty()) GTEST_SKIP() << "no driver traces";
  FPoint saved = gTabScale;
  // Undoes the division by 8 in the stroke list, so the analysis works at the scale of the
  // original trace. The scale is a global, so the old value is put back at the end.
  gTabScale = FPoint{8 * kFixedOne, 8 * kFixedOne};
  long blocks = HWRMemoryBlocksInUse();
  for (const WordTraces::Word& w : words) {
    SStrokeList list(w.trace);
    Point points[4] = {};
    Rect bounds{0, 0, 0, 0};
    for (size_t i = 0; list.strokes[i] != nullptr; ++i) {
      Rect r;
      UnfixRect(&list.strokes[i]->fBounds, &r);
      // The first stroke replaces the zero rectangle; a union with it would pull the top and left
      // edges to 0.
      if (i == 0) bounds = r;
      bounds.top = std::min(bounds.top, r.top);
      bounds.left = std::min(bounds.left, r.left);
      bounds.bottom = std::max(bounds.bottom, r.bottom);
      bounds.right = std::max(bounds.right, r.right);
    }
    ASSERT_EQ(WRecFindBaseline(list.strokes.data(), points), 0) << w.text;
    // The four points are the ends of two level lines, left end first: 0 and 1 for one line, 2 and
    // 3 for the base line.
    EXPECT_EQ(points[0].h, bounds.left);
    EXPECT_EQ(points[1].h, bounds.right);
    EXPECT_EQ(points[2].h, bounds.left);
    EXPECT_EQ(points[0].v, points[1].v);
    EXPECT_EQ(points[2].v, points[3].v);
    // The base line lies in the ink; the other line a line height from it.
    EXPECT_GE(points[2].v, bounds.top) << w.text;
    EXPECT_LE(points[2].v, bounds.bottom + 2) << w.text;
    EXPECT_GT(points[0].v, points[2].v) << w.text;
  }
  // No strokes: no trace, and the empty bounds, one pixel each way, stand in.
  SStrokeList none({});
  Point points[4] = {};
  // The return value tells that the analysis had no trace to work on, yet the points are filled in
  // from the bounds. A null list gives the same code.
  EXPECT_EQ(FindBaseline(none.strokes.data(), points), 1);
  EXPECT_EQ(points[0].v, 0);
  EXPECT_EQ(points[2].v, 1);
  EXPECT_EQ(points[0].h, 0);
  EXPECT_EQ(points[1].h, 1);
  EXPECT_EQ(FindBaseline(nullptr, points), 1);
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
  gTabScale = saved;
}

}  // namespace
}  // namespace word_driver_test
