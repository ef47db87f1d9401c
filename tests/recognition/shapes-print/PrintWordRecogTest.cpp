// The print engine's word recognizer: creation and its failures, the starting statistics and size
// measures of a reset, clearing with and without revert, suspension and resumption, the grammar by
// name, the learning rules as tables, the cap height, the dot test, and word reports that count whole
// pen strokes; then its lifecycle through the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/PrintWordRecog.h"
#include "recognition/shapes-print/TessalyEngine.h"

namespace print_word_recog_test {
namespace {

constexpr Fixed kOne = kFixedOne;

// Holds what the latest word report said. The words, scores and counts are replaced by each
// report, while calls adds up until SetUp assigns a fresh Report.
struct Report {
  std::vector<std::string> words;
  std::vector<unsigned short> scores;
  unsigned long strokes = 0;
  unsigned long count = 0;
  long calls = 0;
};
// Global because the word callback is a plain function with no context argument. SetUp empties it,
// so one test cannot read the report of another.
Report gReport;

// Copies the choices into strings, so a test can look at them after the recognizer call has
// returned. The strokes argument counts whole pen strokes, not the pieces held in the record. The
// third argument, the data per choice, is ignored.
long Collect(char** words, unsigned short* scores, long*, unsigned long strokes, unsigned long count) {
  gReport.words.clear();
  gReport.scores.clear();
  for (unsigned long i = 0; i < count; ++i) {
    gReport.words.emplace_back(words[i]);
    gReport.scores.push_back(scores[i]);
  }
  gReport.strokes = strokes;
  gReport.count = count;
  ++gReport.calls;
  return 0;
}

// A stroke of one box; cut flags mark fragments.
TesStroke* BoxStroke(double left, double top, double right, double bottom, uint8_t cutBefore = 0,
                     uint8_t cutAfter = 0, uint8_t dot = 0) {
  FPoint points[2] = {{static_cast<Fixed>(left * kOne), static_cast<Fixed>(top * kOne)},
                      {static_cast<Fixed>(right * kOne), static_cast<Fixed>(bottom * kOne)}};
  TesStroke* s = StrokeCreate(2, points);
  // Sets the bounds from the two corners as given, so height and middle tests can rely on exact
  // numbers: a box from y 30 to 32 has its middle at 31.
  s->bounds = FRect{points[0].x, points[0].y, points[1].x, points[1].y};
  // A piece with cut_after set is continued by the next piece, which has cut_before set. Three
  // pieces flagged 0/1, 1/1 and 1/0 therefore make up one pen stroke.
  s->cut_before = cutBefore;
  s->cut_after = cutAfter;
  s->is_dot = dot;
  return s;
}

class PrintWordRecog : public testing::Test {
 protected:
  void SetUp() override {
    CharInitialize(0);
    gReport = Report{};
    // The switch is global state that outlives the test. Several tests set it to 0, so TearDown
    // puts the saved value back.
    fRomBugs = RomBugFixedState();
    wr = WordRecogCreate2(nullptr, nullptr, Collect, 10,
                          BiGrammarsLoad(reinterpret_cast<const BiGrammars*>(1)), nullptr, 1);
  }
  void TearDown() override {
    WordRecogDestroy(wr);
    RomBugFixedState() = fRomBugs;
    RSfRcl();
  }
  // Puts a stroke straight into the record, past WordRecogAddStroke, so no gap test runs and no
  // word ends early. It checks neither the capacity nor the buffer, so the record must not be
  // suspended. The fixture's recognizer was created as owner of its strokes and takes this one
  // over.
  void Hold(TesStroke* s) { wr->strokes[wr->stroke_count++] = s; }
  WordRecog* wr = nullptr;
  int32_t fRomBugs = -1;
};

TEST_F(PrintWordRecog, CreationFailsWithoutGrammarsAndFreesWhatItMade) {
  struct Case {
    const char* name;
    const BiGrammars* grammars;
    // The exception's data tells the two failures apart: -1 for a null set, 1 for a set with no
    // grammars in it.
    intptr_t data;
  } cases[] = {{"no grammar set", nullptr, -1}, {"an empty grammar set", nullptr, 1}};
  const BiGrammars empty{0, nullptr};
  // The empty set is declared after the table, so its row is completed here. Without this both
  // rows would pass null and the second would not get the data value 1.
  cases[1].grammars = &empty;
  for (const Case& c : cases) {
    TExceptionHandler handler;
    Exception* e =
        handler.Run([&] { WordRecogCreate2(nullptr, nullptr, Collect, 10, c.grammars, nullptr, 1); });
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_STREQ(e->name, "evt.ex.Tessaly") << c.name;
    EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), c.data) << c.name;
  }
}

TEST_F(PrintWordRecog, CreationKeepsItsArgumentsAndRoomForChoices) {
  EXPECT_EQ(wr->max_words, 10);
  EXPECT_EQ(wr->owns_strokes, 1);
  EXPECT_EQ(wr->suspended, 0);
  EXPECT_NE(wr->strokes, nullptr);
  EXPECT_NE(wr->segments, nullptr);
  // Left at 1 and right at -1 make an inverted, and so empty, extent: no ink has been taken in
  // yet.
  EXPECT_EQ(wr->word_left, kOne);
  EXPECT_EQ(wr->word_right, -kOne);
  EXPECT_EQ(wr->word_cy, -kOne);
  // With no callback there is nobody to hand several choices to, so the requested 10 becomes 1.
  WordRecog* one = WordRecogCreate2(nullptr, nullptr, nullptr, 10, ROMGrammar(), nullptr, 0);
  EXPECT_EQ(one->max_words, 1);
  WordRecogDestroy(one);
  // A record from WordRecogNew has no buffers, and destroying it must cope with the null pointers.
  WordRecog* bare = WordRecogNew();
  EXPECT_EQ(bare->strokes, nullptr);
  EXPECT_EQ(bare->words, nullptr);
  WordRecogDestroy(bare);
}

TEST_F(PrintWordRecog, AResetStartsFromTheTabledStatistics) {
  // Each row is a mean and a mean of squares in 16.16 fixed point, not a mean and a spread. The
  // first row is 18.85 and about 420.98; taking away 18.85 squared, 355.32, leaves a variance of
  // about 65.7.
  const WordRun expected[kWordRunCount] = {
      {1235353, 27589345}, {407633, 3557294}, {1513881, 42157342}, {962723, 18551275}, {2281963, 88117084},
      {22478, 10761},      {86546, 140089},   {51675, 51203},      {128483, 278226},
  };
  for (long i = 0; i < kWordRunCount; ++i) {
    EXPECT_EQ(wr->stats.runs[i].mean, expected[i].mean) << i;
    EXPECT_EQ(wr->stats.runs[i].mean_sq, expected[i].mean_sq) << i;
    // The saved copy starts out equal to the live statistics, so a clear with revert before any
    // save returns to the table.
    EXPECT_EQ(wr->saved_stats.runs[i].mean, expected[i].mean) << i;
  }
  // Each measure agrees with a stroke extent of 18.85 under its weight.
  struct Case {
    const char* name;
    Fixed value;
    // The expected value is 18.85 x 1.3194 / weight, and 18.85 x 1.3194 is about 24.87. The cap
    // height thus starts near 24.87 / 0.8259 = 30.11 and the character width near 24.87 / 1.1095 =
    // 22.42.
    double weight;
  } cases[] = {{"char height", wr->stats.char_height, 1.0931},
               {"tallest", wr->stats.max_char_height, 0.4331},
               {"cap height", wr->stats.cap_height, 0.8259},
               {"char width", wr->stats.char_width, 1.1095},
               {"combined size", wr->size, 0.9872}};
  for (const Case& c : cases)
    EXPECT_NEAR(c.value / 65536.0, 18.85 * 1.3194 / c.weight, 0.01) << c.name;
  EXPECT_EQ(wr->stroke_extent, 1235353);
  EXPECT_EQ(wr->res_x, -1);
  EXPECT_EQ(wr->x_scale, kOne);
  ASSERT_NE(wr->grammar, nullptr);
  EXPECT_STREQ(wr->grammar->name, "General");
  EXPECT_EQ(wr->grammar_index, kGrammarGeneral);
}

TEST_F(PrintWordRecog, TheGrammarIsChosenByName) {
  EXPECT_EQ(WordRecogSetContext(wr, "Phone"), 0);
  EXPECT_STREQ(wr->grammar->name, "Phone");
  EXPECT_EQ(wr->grammar_index, kGrammarPhone);
  // An unknown name returns 1 and leaves the current grammar in place, so a failed call does not
  // fall back to "General".
  EXPECT_EQ(WordRecogSetContext(wr, "Telegraph"), 1);
  EXPECT_STREQ(wr->grammar->name, "Phone");
  // A set without "General" starts with its first grammar.
  BiGrammar* const list[] = {ROMGrammar()->list[kGrammarTime], ROMGrammar()->list[kGrammarMoney]};
  const BiGrammars two{2, list};
  WordRecog* other = WordRecogCreate2(nullptr, nullptr, Collect, 10, &two, nullptr, 1);
  EXPECT_STREQ(other->grammar->name, ROMGrammar()->list[kGrammarTime]->name);
  // The index is a position in the recognizer's own set, not one of the kGrammar constants, which
  // number the ROM set.
  EXPECT_EQ(other->grammar_index, 0);
  WordRecogDestroy(other);
}

TEST_F(PrintWordRecog, ClearingRevertsOnlyWhenAsked) {
  // Takes the snapshot that a later clear with revert restores. The changes below are made to the
  // live statistics only.
  WordRecogSaveRun(wr);
  wr->stats.runs[kRunStrokeExtent].mean = 30 * kOne;
  wr->stats.cap_height = 40 * kOne;
  WordRecogClear(wr, 0);
  EXPECT_EQ(wr->stats.cap_height, 40 * kOne);
  // Even without revert the clear derives stroke_extent again from the run's mean, so it follows
  // the changed value of 30.
  EXPECT_EQ(wr->stroke_extent, 30 * kOne);
  WordRecogClear(wr, 1);
  EXPECT_EQ(wr->stats.cap_height, wr->saved_stats.cap_height);
  EXPECT_EQ(wr->stroke_extent, 1235353);
  EXPECT_EQ(wr->stroke_height, wr->stats.char_height);
}

TEST_F(PrintWordRecog, TheRomSwitchLeavesTheStrokeHeight) {
  // With the switch at 0 a clear leaves stroke_height at 7; with 1 it is set from the character
  // height again.
  RomBugFixedState() = 0;
  wr->stroke_height = 7 * kOne;
  WordRecogClear(wr, 0);
  EXPECT_EQ(wr->stroke_height, 7 * kOne);
  RomBugFixedState() = 1;
  WordRecogClear(wr, 0);
  EXPECT_EQ(wr->stroke_height, wr->stats.char_height);
}

TEST_F(PrintWordRecog, ClearingStrokesAlwaysDestroysFragments) {
  // The last argument, 0, leaves whole strokes to the caller. Fragments are destroyed all the
  // same, including a pending one.
  WordRecog* borrowing = WordRecogCreate2(nullptr, nullptr, Collect, 10, ROMGrammar(), nullptr, 0);
  TesStroke* mine = BoxStroke(0, 0, 10, 10);
  borrowing->strokes[borrowing->stroke_count++] = mine;
  borrowing->strokes[borrowing->stroke_count++] = BoxStroke(10, 0, 20, 10, 0, 1);
  borrowing->strokes[borrowing->stroke_count++] = BoxStroke(20, 0, 30, 10, 1, 0);
  borrowing->pending = BoxStroke(30, 0, 40, 10, 1, 0);
  borrowing->reported_strokes = 2;
  WordRecogClear(borrowing, 0);
  // The fragments are gone (the sanitizers would see a leak otherwise); the caller's stroke is not.
  EXPECT_EQ(borrowing->stroke_count, 0);
  EXPECT_EQ(borrowing->reported_strokes, 0);
  EXPECT_EQ(borrowing->pending, nullptr);
  // Reads the stroke after the clear, which the address sanitizer would report if the clear had
  // freed it.
  EXPECT_EQ(mine->count, 2);
  StrokeDestroy(mine);
  WordRecogDestroy(borrowing);
}

TEST_F(PrintWordRecog, SuspensionFreesTheBuffersAndKeepsTheStatistics) {
  EXPECT_EQ(WordRecogResume(nullptr), kWordRecogNoRecord);
  TesStroke** strokes = wr->strokes;
  EXPECT_EQ(WordRecogResume(wr), kWordRecogNotSuspended);
  EXPECT_EQ(wr->strokes, strokes);
  wr->stats.char_width = 12 * kOne;
  // A held stroke does not survive suspension: the count drops to 0, and the recognizer, as owner,
  // has to free it.
  Hold(BoxStroke(0, 0, 10, 10));
  WordRecogSuspend(wr);
  EXPECT_EQ(wr->suspended, 1);
  EXPECT_EQ(wr->strokes, nullptr);
  EXPECT_EQ(wr->segments, nullptr);
  EXPECT_EQ(wr->char_probs, nullptr);
  EXPECT_EQ(wr->stroke_count, 0);
  EXPECT_EQ(WordRecogResume(wr), kWordRecogResumed);
  EXPECT_EQ(wr->suspended, 0);
  EXPECT_NE(wr->strokes, nullptr);
  EXPECT_EQ(wr->stats.char_width, 12 * kOne);
  EXPECT_EQ(WordRecogResume(wr), kWordRecogNotSuspended);
  WordRecogSuspend(nullptr);
}

// The new mean is 7/8 of the old plus 1/8 of the sample, then clamped to lo and hi times the base
// mean. From 10, a sample of 18 gives 8.75 + 2.25 = 11. A sample of 100 gives 21.25, cut to 1.05 x
// 10 = 10.5, so the clamp acts on the result and not on the sample.
TEST_F(PrintWordRecog, LearnRunPairMovesAnEighthAndClamps) {
  struct Case {
    const char* name;
    double mean, x, m0, s0, lo, hi;
    double expected;
  } cases[] = {
      {"within bounds", 10, 18, 10, 2, 0.5, 2, 11},
      {"far above, clamped to hi", 10, 100, 10, 2, 0.5, 1.05, 10.5},
      {"far below, clamped to lo", 10, 0, 10, 2, 0.9, 2, 9},
      {"at the sample", 10, 10, 10, 2, 0.5, 2, 10},
  };
  for (const Case& c : cases) {
    auto f = [](double v) { return static_cast<Fixed>(std::lround(v * 65536)); };
    WordRun run{f(c.mean), 0};
    LearnRunPair(&run, f(c.x), f(c.m0), f(c.s0), f(c.lo), f(c.hi));
    EXPECT_NEAR(run.mean / 65536.0, c.expected, 1e-4) << c.name;
    // The spread keeps its proportion to the mean. For a mean of 11 it is 2 x 11 / 10 = 2.2, so
    // the mean of squares becomes 121 + 4.84 = 125.84.
    const double s = c.s0 * c.expected / c.m0;
    EXPECT_NEAR(run.mean_sq / 65536.0, c.expected * c.expected + s * s, 1e-2) << c.name;
  }
}

TEST_F(PrintWordRecog, RelearnRunSpreadTakesOnlySamplesStrictlyWithinHalfAndTwiceTheMean) {
  struct Case {
    const char* name;
    Fixed x;
    bool learns;
  } cases[] = {{"twice the mean", 20 * kOne, false},
               {"half the mean", 5 * kOne, false},
               {"just under twice", 20 * kOne - 1, true},
               {"one and a half", 15 * kOne, true}};
  for (const Case& c : cases) {
    WordRun run{10 * kOne, 123};
    RelearnRunSpread(&run, c.x, 10 * kOne, 2 * kOne);
    if (!c.learns) {
      EXPECT_EQ(run.mean, 10 * kOne) << c.name;
      EXPECT_EQ(run.mean_sq, 123) << c.name;
      continue;
    }
    // 57344 and 8192 are 7/8 and 1/8 in 16.16. A sample of 15 gives 8.75 + 1.875 = 10.625, a
    // spread of 2.125 and a mean of squares near 117.41. The expectation uses the same fixed-point
    // steps as the rule, so it can ask for equality.
    const Fixed mean = FixedMultiply(57344, 10 * kOne) + FixedMultiply(8192, c.x);
    EXPECT_EQ(run.mean, mean) << c.name;
    const Fixed s = FixedMultiply(2 * kOne, FixedDivide(mean, 10 * kOne));
    EXPECT_EQ(run.mean_sq, FixedMultiply(mean, mean) + FixedMultiply(s, s)) << c.name;
  }
  // The handheld's own rule learns the spread only.
  RomBugFixedState() = 0;
  WordRun run{10 * kOne, 123};
  RelearnRunSpread(&run, 15 * kOne, 10 * kOne, 2 * kOne);
  EXPECT_EQ(run.mean, 10 * kOne);
  // The mean stays at 10, so the spread stays at 2 and the result is 100 + 4, in which the sample
  // of 15 leaves no trace.
  EXPECT_EQ(run.mean_sq, 104 * kOne);
}

TEST_F(PrintWordRecog, AWordThatNothingReadsIsReportedOverAllHeldStrokes) {
  Hold(BoxStroke(0, 0, 10, 10));
  Hold(BoxStroke(20, 0, 30, 10));
  Hold(BoxStroke(40, 0, 50, 10));
  EXPECT_EQ(WordRecogEndWord(wr, nullptr, nullptr, nullptr, 0, 0), 0);
  ASSERT_EQ(gReport.count, 1u);
  EXPECT_EQ(gReport.words[0], "????");
  EXPECT_EQ(gReport.scores[0], 32766);
  EXPECT_EQ(gReport.strokes, 3u);
}

TEST_F(PrintWordRecog, ARecordWithoutBuffersStillReportsTheFailureWord) {
  WordRecog* bare = WordRecogNew();
  bare->callback = Collect;
  WordRecogEndWord(bare, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(gReport.words, std::vector<std::string>{"????"});
  // The record holds no strokes, yet the report claims one.
  EXPECT_EQ(gReport.strokes, 1u);
  // The test keeps no pointer to this fragment, so the call must dispose of it even though there
  // is no buffer to hold it.
  WordRecogAddStroke(bare, BoxStroke(0, 0, 10, 10, 1, 0), 0, 0);
  EXPECT_EQ(bare->stroke_count, 0);
  WordRecogDestroy(bare);
}

TEST_F(PrintWordRecog, AFragmentedPenStrokeIsReportedAsOneStroke) {
  Hold(BoxStroke(0, 0, 10, 10, 0, 1));
  Hold(BoxStroke(10, 0, 20, 10, 1, 1));
  Hold(BoxStroke(20, 0, 30, 10, 1, 0));
  Hold(BoxStroke(40, 0, 50, 10));
  char word[] = "hi";
  char* words[] = {word};
  unsigned short scores[] = {5};
  long data[] = {0};
  // The 3 counts held pieces. The callback hears of one pen stroke, while reported_strokes
  // advances by three, so the next report starts at the fourth piece.
  WordRecogReturnWords(wr, words, scores, data, 3, 1);
  EXPECT_EQ(gReport.strokes, 1u);
  EXPECT_EQ(wr->reported_strokes, 3);
  WordRecogReturnWords(wr, words, scores, data, 1, 1);
  EXPECT_EQ(gReport.strokes, 1u);
  EXPECT_EQ(wr->reported_strokes, 4);
  EXPECT_EQ(gReport.words, std::vector<std::string>{"hi"});
}

TEST_F(PrintWordRecog, TheCapHeightLearnsFromTheBestWordWithinItsLimits) {
  const Fixed start = wr->stats.cap_height;
  // The measure of 'H' relates its height to the cap height: dividing the word's average character
  // height by it gives the estimate to learn from. It is checked to be positive because it is a
  // divisor.
  const Fixed r = TesCI->char_measures[1][static_cast<unsigned char>('H')];
  ASSERT_GT(r, 0);
  struct Case {
    const char* name;
    const char* word;
    Fixed avg;
    bool learns;
  } cases[] = {
      {"a capital of the usual height", "H", FixedMultiply(start, r), true},
      {"the failure word", "????", FixedMultiply(start, r), false},
      {"an empty word", "", FixedMultiply(start, r), false},
      {"a capital far too tall", "H", FixedMultiply(3 * start, r), false},
      {"a capital below the smallest stroke", "H", 1, false},
  };
  for (const Case& c : cases) {
    // A row that learns moves the cap height, so each row starts again from the same value.
    wr->stats.cap_height = start;
    wr->avg_char_height = c.avg;
    std::string text = c.word;
    char* words[] = {text.data()};
    unsigned short scores[] = {0};
    long data[] = {0};
    WordRecogEndWord(wr, words, scores, data, 1, 1);
    if (c.learns) {
      const Fixed e = FixedDivide(c.avg, r);
      EXPECT_EQ(wr->stats.cap_height, FixedMultiply(57344, start) + FixedMultiply(8192, e)) << c.name;
    } else {
      EXPECT_EQ(wr->stats.cap_height, start) << c.name;
    }
  }
}

TEST_F(PrintWordRecog, ADotIsHighWhenItsMiddleLiesBelowAQuarterOfTheHeight) {
  Hold(BoxStroke(0, 0, 10, 40));
  Hold(BoxStroke(12, 30, 14, 32, 0, 0, 1));  // middle 31
  Hold(BoxStroke(20, 0, 30, 40));
  struct Case {
    int16_t first, n;
    double y, h;
    // The test is y + h/4 < middle, strictly, with the middle at 31. For y 20 and h 40 the limit
    // is 30 and the dot is high; for y 21 it is 31 and it is not. The second column is a count,
    // not an end index: 1, 1 takes in the dot alone. The row 2, 5 runs past the three held strokes
    // and must stop at the last.
    long high;
  } cases[] = {{0, 3, 20, 40, 1}, {0, 3, 21, 40, 0}, {0, 1, 0, 0, 0}, {2, 5, 0, 0, 0}, {1, 1, 30, 3.9, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(
        WordRecogDotIsHigh(wr, c.first, c.n, static_cast<Fixed>(c.y * kOne), static_cast<Fixed>(c.h * kOne)),
        c.high)
        << c.first << " " << c.n << " " << c.y << " " << c.h;
}

TEST_F(PrintWordRecog, TheTallestHeldStrokeGivesTheMaximumHeight) {
  EXPECT_EQ(WordRecogDetermineMaxHeight(wr), wr->stats.char_height);
  Hold(BoxStroke(0, 0, 10, 12));
  Hold(BoxStroke(20, -5, 30, 20));
  // The heights are 12 and 25, and the measure adds one unit to the tallest, giving 26. With no
  // strokes held, the character height stands in.
  EXPECT_EQ(WordRecogDetermineMaxHeight(wr), 26 * kOne);
  // 0.2 x 0.9872 x five terms of about 24.87 each.
  EXPECT_EQ(WordRecogComputeSize(wr) / 65536, 24);
}

// Through the engine: every word is reported, the recognizer suspended after it and resumed by the
// next stroke; sleeping destroys it. The sanitizers check that nothing leaks.
long gEngineCalls = 0;
long EngineResults(char**, unsigned short*, unsigned long, unsigned long) {
  ++gEngineCalls;
  return 0;
}

TEST(PrintWordRecogEngine, EveryWordSuspendsAndTheNextStrokeResumes) {
  ROMGrammar();
  gEngineCalls = 0;
  ASSERT_EQ(TessalyInitialize(72 * kOne, 72 * kOne, EngineResults), 0);
  for (int word = 0; word < 4; ++word) {
    for (int s = 0; s < 3; ++s) {
      // The points come from the engine's allocator and are not freed here: TessalyClassify takes
      // them over, so an array on the stack would not do.
      auto* points = static_cast<FPoint*>(TesAllocate(2 * sizeof(FPoint)));
      points[0] = FPoint{s * 20 * kOne, 0};
      points[1] = FPoint{(s * 20 + 10) * kOne, 10 * kOne};
      ASSERT_EQ(TessalyClassify(2, points, 10, 20), 0);
      EXPECT_EQ(gWordRecog->suspended, 0);
    }
    // A call with no points ends the word, which reports it and suspends the recognizer.
    ASSERT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);
    EXPECT_EQ(gWordRecog->suspended, 1);
    EXPECT_EQ(gWordRecog->strokes, nullptr);
  }
  // One report for each of the four words: the gaps of 10 between the strokes do not split a word.
  EXPECT_EQ(gEngineCalls, 4);
  EXPECT_EQ(TessalySleep(), 0);
  // Sleep destroys the recognizer and clears the global, and waking creates a new one, so a
  // pointer kept from before the sleep is no longer valid.
  EXPECT_EQ(gWordRecog, nullptr);
  EXPECT_EQ(TessalyAwaken(), 0);
  EXPECT_NE(gWordRecog, nullptr);
  EXPECT_EQ(TessalySleep(), 0);
}

}  // namespace
}  // namespace print_word_recog_test
