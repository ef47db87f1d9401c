// The arbiter: decisions over gathered sets by recognition case, dispatch and marking, waiting for
// competitors by stroke coverage (with a randomised run against a model), the early win, clean-up,
// and saving and restoring its arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/WordUnits.h"

namespace arbiter_test {
namespace {

// Every decision below prints its trace line; one test reads it.
const bool kTraceOn = (setenv("VELTOR_TRACE_ARBITER", "1", 1), true);

// What RecordingHandler saw and how it should behave. Each call adds one list of winners in their
// order; claim and result are set by a test before arbitration runs. SetUp replaces the whole
// value, so nothing carries over between tests.
struct Seen {
  std::vector<std::vector<TUnit*>> calls;
  bool claim = false;
  long result = 1;
};
Seen gSeen;

// Area registers this handler for each of its types, so any dispatch by the arbiter ends up in
// gSeen.calls. Entries are read as raw BestMatch bytes and copied into a local before use.
long RecordingHandler(TArray* winners) {
  std::vector<TUnit*> units;
  for (unsigned long i = 0; i < winners->Count(); ++i) {
    BestMatch match;
    std::memcpy(&match, winners->GetEntry(i), sizeof match);
    units.push_back(match.unit);
    // Claiming goes through the global gController, which is why SetUp must point it at the
    // fixture's controller before anything is dispatched.
    if (gSeen.claim) gController->MarkUnits(match.unit, kUnitClaimed);
  }
  gSeen.calls.push_back(units);
  return gSeen.result;
}

class ArbiterTest : public ::testing::Test {
 protected:
  // The controller must exist and be installed as gController before the arbiter is made. Making
  // the arbiter registers it in the controller's fArbiter field, which the last expectation on the
  // pair checks.
  void SetUp() override {
    ASSERT_TRUE(kTraceOn);
    fSavedController = gController;
    fController = TController::Make();
    ASSERT_NE(fController, nullptr);
    gController = fController;
    fArbiter = TStdArbiter::Make(fController);
    ASSERT_NE(fArbiter, nullptr);
    EXPECT_EQ(fController->fArbiter, fArbiter);
    gSeen = Seen{};
    HostAdvanceClock(1000 * (kTimeUnitsPerSecond / 60));
  }
  // The arbiter goes first, while the controller is still alive, because disposing it has to clear
  // the controller's fArbiter. Units and areas go last, since queued or waiting matches may still
  // point at them until the arbiter is gone.
  void TearDown() override {
    fArbiter->Dispose();
    EXPECT_EQ(fController->fArbiter, nullptr);
    fController->Dispose();
    gController = fSavedController;
    for (TUnit* unit : fUnits)
      unit->Dispose();
    for (TRecArea* area : fAreas)
      area->Dispose();
  }

  // An area wanting units of the types, each arbitrated (kind 1) unless kinds says otherwise.
  TRecArea* Area(std::vector<unsigned long> types, std::vector<unsigned long> kinds = {}) {
    TRecArea* area = TRecArea::Make(0, 0);
    for (size_t i = 0; i < types.size(); ++i)
      area->AddAType(types[i], RecordingHandler, i < kinds.size() ? kinds[i] : 1, nullptr);
    // Level 3 is the level that Unit and Word give their units; strokes made by Stroke sit one
    // lower, at 2.
    area->fTopDomainLevel = 3;
    fAreas.push_back(area);
    return area;
  }
  // A stand-alone unit of the stroke type with no pen samples behind it. Only its number matters,
  // so first and last stroke are the same and the count is 1. The box test builds a real
  // TStrokeUnit instead.
  TUnit* Stroke(TRecArea* area, unsigned long number) {
    TSIUnit* unit = Plain(area, kStrokeUnitType, 2);
    unit->fFirstStroke = unit->fLastStroke = static_cast<uint16_t>(number);
    unit->fStrokeCount = 1;
    return unit;
  }
  // Makes a unit that belongs to just the given area. The fixture releases its own hold on the
  // area list at once and records the unit in fUnits, so TearDown disposes it and tests must not.
  TSIUnit* Plain(TRecArea* area, unsigned long type, unsigned long level) {
    TAreaList* list = TAreaList::Make();
    list->AddArea(area);
    TSIUnit* unit = TSIUnit::Make(nullptr, type, level, list, sizeof(UnitInterpretation));
    list->Dispose();
    fUnits.push_back(unit);
    return unit;
  }
  // The entry is handed over as raw bytes, so its type must match the entry size that Plain passed
  // to TSIUnit::Make.
  void Interpret(TSIUnit* unit, long label, long score) {
    UnitInterpretation entry{static_cast<unsigned long>(label), score, 0, nullptr};
    unit->AddInterpretation(reinterpret_cast<const char*>(&entry));
  }
  // A unit over the strokes, with one interpretation.
  TSIUnit* Unit(TRecArea* area, unsigned long type, std::vector<unsigned long> strokes, long score,
                long label = 1) {
    // Every call makes fresh stroke units. Two units built over strokes {3, 4} therefore share
    // stroke numbers but no stroke objects, and any overlap the arbiter finds between them must
    // come from the numbers.
    TSIUnit* unit = Plain(area, type, 3);
    for (unsigned long s : strokes)
      unit->AddSub(Stroke(area, s));
    Interpret(unit, label, score);
    return unit;
  }
  // A real word unit, for rules that look at the text and the box. The box is a square with its
  // corner at the origin, and no strokes are added, so it suits tests that fill the gathered set
  // directly.
  TWRecUnit* Word(TRecArea* area, const char* text, long score, Fixed size) {
    TAreaList* list = TAreaList::Make();
    list->AddArea(area);
    TWRecUnit* unit = TWRecUnit::Make(nullptr, 3, list);
    list->Dispose();
    // The type is set explicitly because Match looks up the area's entry by fType.
    unit->fType = kWRecUnitType;
    long index = unit->AddWordInterpretation();
    unit->SetCharWordString(index, text);
    unit->SetLabel(index, 1);
    unit->SetScore(index, score);
    FRect box{0, 0, size, size};
    unit->SetBBox(&box);
    fUnits.push_back(unit);
    return unit;
  }
  // Builds the match that would be queued for the unit, with the area's entry for its type copied
  // in. If the area does not list the type, the entry stays zeroed and the arbitration kind is 0.
  // If a type is listed twice, the later entry is used.
  BestMatch Match(TUnit* unit, TRecArea* area) {
    BestMatch match{unit, 0, 1, {}};
    for (unsigned long i = 0; i < area->fArbitrationTypes->Count(); ++i) {
      Assoc* assoc = area->fArbitrationTypes->GetAssoc(i);
      if (assoc->type == unit->fType) match.assoc = *assoc;
    }
    match.arbitration = match.assoc.arbitrationKind;
    return match;
  }
  // Puts the match straight into fGathered, past the queue and the wait list, so ArbitrateUnits
  // can be tested on its own. A test that does this repeatedly must clear fGathered and fWinners
  // between rounds.
  void Gather(TUnit* unit, TRecArea* area) {
    BestMatch match = Match(unit, area);
    std::memcpy(fArbiter->fGathered->AddEntry(), &match, sizeof match);
  }
  std::vector<TUnit*> Winners() {
    std::vector<TUnit*> units;
    for (unsigned long i = 0; i < fArbiter->fWinners->Count(); ++i) {
      BestMatch match;
      std::memcpy(&match, fArbiter->fWinners->GetEntry(i), sizeof match);
      units.push_back(match.unit);
    }
    return units;
  }

  TController* fSavedController = nullptr;
  TController* fController = nullptr;
  TStdArbiter* fArbiter = nullptr;
  std::vector<TUnit*> fUnits;
  std::vector<TRecArea*> fAreas;
};

constexpr unsigned long kScrub = kEdgeListUnitType;
constexpr unsigned long kShape = kShapeUnitType;
constexpr unsigned long kWord = kWRecUnitType;

// The expected values add up as bits: a scrub gives 1, a shape 2 and a word of any kind 4. A shape
// with a cursive word is 2 + 4 = 6, and a word type listed twice would still be a single 4.
TEST_F(ArbiterTest, RecognitionCaseCountsScrubsShapesAndWords) {
  struct Case {
    std::vector<unsigned long> types;
    unsigned long expected;
  } cases[] = {
      {{}, 0},
      {{kScrub}, 1},
      {{kShape}, 2},
      {{kScrub, kShape}, 3},
      {{kWord}, 4},
      {{kScrub, kUnistrokeUnitType}, 1},  // no engine registered: not a word
      {{kScrub, kWord}, 5},
      {{kShape, kCursiveWordUnitType}, 6},
      {{kScrub, kShape, kWord}, 7},
      {{kClickUnitType}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetRecognitionCase(Area(c.types)), c.expected);
  EXPECT_EQ(GetRecognitionCase(nullptr), 0u);
}

// The rule of each case over one gathered set: which of the gathered units win.
TEST_F(ArbiterTest, GatheredSetsByCase) {
  // Most rows hold one unit per family, so a family's average is simply that unit's score. In the
  // averages tie the word is gathered first and index 1 still wins, which shows that the shape is
  // preferred by kind and not by position.
  struct Case {
    const char* name;
    std::vector<unsigned long> areaTypes;
    std::vector<std::pair<unsigned long, long>> gathered;  // type, score (-1: rejected with 50)
    std::vector<int> winners;                              // indexes into gathered
  } cases[] = {
      {"lowest score", {kWord, kCursiveWordUnitType}, {{kWord, 300}, {kCursiveWordUnitType, 120}}, {1}},
      {"ties go to the first", {kWord, kCursiveWordUnitType}, {{kWord, 200}, {kCursiveWordUnitType, 200}}, {0}},
      {"10000 never wins", {kWord, kCursiveWordUnitType}, {{kWord, 10000}, {kCursiveWordUnitType, 12000}}, {}},
      {"9999 wins", {kWord, kCursiveWordUnitType}, {{kWord, 10000}, {kCursiveWordUnitType, 9999}}, {1}},
      {"scrub against word: the word", {kScrub, kWord}, {{kScrub, 10}, {kWord, 900}}, {1}},
      {"scrubs never win", {kScrub, kWord}, {{kScrub, 10}}, {}},
      {"rejected words lose to scrubs", {kScrub, kWord}, {{kScrub, 10}, {kWord, -1}}, {}},
      {"case 7 compares shapes and words", {kScrub, kShape, kWord}, {{kShape, 5}, {kScrub, 1}, {kWord, 7}}, {0}},
      {"shape average lower", {kShape, kWord}, {{kShape, 120}, {kWord, 300}}, {0}},
      {"word average lower", {kShape, kWord}, {{kShape, 320}, {kWord, 300}}, {1}},
      {"averages tie: the shape", {kShape, kWord}, {{kWord, 300}, {kShape, 300}}, {1}},
      {"all rejected: nothing", {kShape, kWord}, {{kWord, -1}, {kShape, -1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecArea* area = Area(c.areaTypes);
    std::vector<TSIUnit*> units;
    for (auto [type, score] : c.gathered) {
      // A rejected unit gets the score 50, low enough to win some rows if only scores counted. Its
      // loss must therefore come from the flag.
      TSIUnit* unit = Unit(area, type, {1}, score < 0 ? 50 : score, 3);
      if (score < 0) unit->SetFlags(kUnitRejected);
      units.push_back(unit);
      Gather(unit, area);
    }
    bool found = fArbiter->ArbitrateUnits(area);
    std::vector<TUnit*> expected;
    for (int index : c.winners)
      expected.push_back(units[static_cast<size_t>(index)]);
    EXPECT_EQ(Winners(), expected);
    EXPECT_EQ(found, !expected.empty());
    // With no winner, each gathered unit must end up marked. Comparing with the whole mask demands
    // both bits; one of them alone would fail.
    if (expected.empty()) {
      for (TSIUnit* unit : units)
        EXPECT_EQ(unit->Flags() & 0x40400000, 0x40400000u);
    }
    // ArbitrateUnits leaves both arrays filled, so the next row would otherwise arbitrate this
    // row's units as well.
    fArbiter->fGathered->Clear();
    fArbiter->fWinners->Clear();
  }
}

TEST_F(ArbiterTest, TraceLineNamesTheCaseTheGatheredAndTheWinners) {
  TRecArea* area = Area({kShape, kWord});
  Gather(Unit(area, kShape, {1}, 120), area);
  Gather(Unit(area, kWord, {1}, 300), area);
  // Capturing starts after the units are built, so the exact comparison covers only what
  // ArbitrateUnits prints. The case in the line is 6, from shape 2 plus word 4.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(fArbiter->ArbitrateUnits(area));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[arbiter] case 6: gathered 'GSHP'/120 'WREC'/300; won 'GSHP'/120\n");
  EXPECT_EQ(gLastType, 1u);
}

// One shape against one word: the word's letter and box against the shape's label.
TEST_F(ArbiterTest, ShapeAgainstWordRules) {
  // In each row the word has the lower score, so it would win on averages. A shape win can
  // therefore only come from the letter, box and label rules. The limits are strict: a 30 pixel
  // box around "x" is not enough, while 32 is.
  struct Case {
    const char* text;
    Fixed size;
    long shapeLabel;
    long shapeScore;
    long wordScore;
    bool shapeWins;
  } cases[] = {
      {"I", 32 * kFixedOne, 5, 200, 100, false},  // limit 35: no rule, the word's lower average wins
      {"I", 36 * kFixedOne, 5, 200, 100, true},   // wider than 35
      {"x", 32 * kFixedOne, 5, 200, 100, true},   // limit 30
      {"x", 30 * kFixedOne, 5, 200, 100, false},  // not wider than 30
      {"ab", 10 * kFixedOne, 8, 500, 100, true},  // a longer word against label 8
      {"ab", 10 * kFixedOne, 7, 500, 100, false},
  };
  for (const Case& c : cases) {
    // Fixed keeps the whole part in the upper 16 bits, so the shift turns 36 * kFixedOne back into
    // 36 for the message.
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.size >> 16));
    TRecArea* area = Area({kShape, kWord});
    TSIUnit* shape = Unit(area, kShape, {1}, c.shapeScore, c.shapeLabel);
    TWRecUnit* word = Word(area, c.text, c.wordScore, c.size);
    Gather(shape, area);
    Gather(word, area);
    EXPECT_TRUE(fArbiter->ArbitrateUnits(area));
    EXPECT_EQ(Winners(), std::vector<TUnit*>{c.shapeWins ? static_cast<TUnit*>(shape) : word});
    // gLastType records which family won last: 1 for the shape, 2 for the word.
    EXPECT_EQ(gLastType, c.shapeWins ? 1u : 2u);
    fArbiter->fGathered->Clear();
    fArbiter->fWinners->Clear();
  }
}

// With a single arbitrated type there is nothing to wait for, so one DoArbitration call takes the
// unit from the queue to the handler.
TEST_F(ArbiterTest, OneArbitratedTypeDispatchesAtOnceAndMarksTheUnclaimedWinner) {
  TRecArea* area = Area({kWord});
  TSIUnit* unit = Unit(area, kWord, {4}, 300);
  BestMatch match = Match(unit, area);
  ASSERT_EQ(fArbiter->QueueMatch(&match), 0);
  // Clearing the deadline first means that the later match with GetTicks can only come from this
  // arbitration, which asks for clean-up at once.
  fController->fCleanupDeadline = kNoDeadline;
  fArbiter->DoArbitration();
  ASSERT_EQ(gSeen.calls.size(), 1u);
  EXPECT_EQ(gSeen.calls[0], std::vector<TUnit*>{unit});
  // The handler did not claim the unit, so the arbiter marks it itself after dispatch.
  EXPECT_EQ(unit->Flags() & 0x40400000, 0x40400000u);
  EXPECT_EQ(fController->fCleanupDeadline, GetTicks());
  EXPECT_TRUE(fArbiter->QueueEmpty());
  EXPECT_FALSE(fController->CheckBusy());
}

TEST_F(ArbiterTest, ClaimedWinnerIsNotMarkedRejected) {
  TRecArea* area = Area({kWord});
  TSIUnit* unit = Unit(area, kWord, {4}, 300);
  // The handler reads this flag while it runs, so it must be set before DoArbitration.
  gSeen.claim = true;
  BestMatch match = Match(unit, area);
  fArbiter->QueueMatch(&match);
  fArbiter->DoArbitration();
  EXPECT_TRUE(unit->TestFlags(kUnitClaimed));
  EXPECT_FALSE(unit->TestFlags(kUnitRejected));
}

// Rejection keeps the unit from the handler, but it must still get the same marks as an unclaimed
// winner, or it would stay behind as unfinished work.
TEST_F(ArbiterTest, RejectedUnitWithoutCompetitionIsMarkedNotHandled) {
  TRecArea* area = Area({kWord});
  TSIUnit* unit = Unit(area, kWord, {4}, 300);
  unit->SetFlags(kUnitRejected);
  BestMatch match = Match(unit, area);
  fArbiter->QueueMatch(&match);
  fArbiter->DoArbitration();
  EXPECT_TRUE(gSeen.calls.empty());
  EXPECT_EQ(unit->Flags() & 0x40400000, 0x40400000u);
}

TEST_F(ArbiterTest, QueuedUnitWithoutAreaSignalsTheError) {
  // Made directly because Plain always supplies an area. Match cannot be used either, as it reads
  // the area's types, so the match is filled in by hand.
  TSIUnit* unit = TSIUnit::Make(nullptr, kWord, 3, nullptr, sizeof(UnitInterpretation));
  fUnits.push_back(unit);
  BestMatch match{unit, 0, 1, {}};
  fArbiter->QueueMatch(&match);
  fArbiter->DoArbitration();
  EXPECT_TRUE(fController->ControllerError());
  EXPECT_FALSE(fArbiter->QueueEmpty());  // kept for the error clean-up
  fController->ClearArbiter();
  EXPECT_TRUE(fArbiter->QueueEmpty());
}

// A shape and a word over the same strokes: the first waits, the second completes the set, the
// better one is dispatched and the other marked.
TEST_F(ArbiterTest, CompetitorsWaitForEachOtherByStrokeCoverage) {
  // Two arbitrated types mean that a unit of one type has to wait until its strokes are also
  // covered by the other.
  TRecArea* area = Area({kShape, kWord});
  TSIUnit* word = Unit(area, kWord, {3, 4}, 300);
  TSIUnit* shape = Unit(area, kShape, {3, 4}, 120, 3);
  BestMatch first = Match(word, area);
  fArbiter->QueueMatch(&first);
  fArbiter->DoArbitration();
  EXPECT_TRUE(gSeen.calls.empty());
  EXPECT_EQ(fArbiter->fWaitList->Count(), 1u);
  BestMatch second = Match(shape, area);
  fArbiter->QueueMatch(&second);
  fArbiter->DoArbitration();
  ASSERT_EQ(gSeen.calls.size(), 1u);
  EXPECT_EQ(gSeen.calls[0], std::vector<TUnit*>{shape});
  EXPECT_EQ(word->Flags() & 0x40400000, 0x40400000u);
  // gSeen.claim is off here, so the handler did not set this flag; it comes from the arbiter's own
  // marking of a winner nobody claimed.
  EXPECT_TRUE(shape->TestFlags(kUnitClaimed));
  // The arbitrated flag is only a working mark for the gathering passes. Left on, it would make
  // later passes skip the unit.
  EXPECT_FALSE(word->TestFlags(kUnitArbitrated));
  EXPECT_FALSE(shape->TestFlags(kUnitArbitrated));
  // Dispatch alone does not promise an empty wait list; CleanUp is what must drop the claimed
  // entries.
  fArbiter->CleanUp();
  EXPECT_EQ(fArbiter->fWaitList->Count(), 0u);
}

// Counting from the word, strokes 3 and 4 each need one more covering. The shape over {4, 5}
// covers 4 but brings in 5, so 3 and 5 remain open and neither unit may be dispatched.
TEST_F(ArbiterTest, WordOverOtherStrokesKeepsWaiting) {
  TRecArea* area = Area({kShape, kWord});
  TSIUnit* word = Unit(area, kWord, {3, 4}, 300);
  TSIUnit* shape = Unit(area, kShape, {4, 5}, 120, 3);
  for (TSIUnit* unit : {word, shape}) {
    BestMatch match = Match(unit, area);
    fArbiter->QueueMatch(&match);
  }
  fArbiter->DoArbitration();
  EXPECT_TRUE(gSeen.calls.empty());
  EXPECT_EQ(fArbiter->fWaitList->Count(), 2u);
  // A second shape covering stroke 3 and a second word covering 5 complete the union 3-5.
  TSIUnit* shape2 = Unit(area, kShape, {3}, 500, 3);
  TSIUnit* word2 = Unit(area, kWord, {5}, 400);
  for (TSIUnit* unit : {shape2, word2}) {
    BestMatch match = Match(unit, area);
    fArbiter->QueueMatch(&match);
  }
  fArbiter->DoArbitration();
  ASSERT_EQ(gSeen.calls.size(), 1u);
  // Winners and losers alike must be claimed, so none of the four can take part in a later
  // decision.
  for (TSIUnit* unit : {word, shape, shape2, word2})
    EXPECT_TRUE(unit->TestFlags(kUnitClaimed));
}

// A shape that was made and has a large enough box need not wait for a word, although the area
// arbitrates both types.
TEST_F(ArbiterTest, LargeMadeShapeWinsEarly) {
  TRecArea* area = Area({kShape, kWord});
  TSIUnit* shape = Unit(area, kShape, {3}, 120, 4);
  shape->SetFlags(kUnitShapeMade);
  FRect box{0, 0, 40 * kFixedOne, 40 * kFixedOne};
  shape->SetBBox(&box);
  BestMatch match = Match(shape, area);
  EXPECT_TRUE(ArbitrateEarly(&match));
  gSeen.claim = true;
  fArbiter->QueueMatch(&match);
  fArbiter->DoArbitration();
  ASSERT_EQ(gSeen.calls.size(), 1u);
  EXPECT_TRUE(fArbiter->fWaitList->Count() == 0);
  // Too small, or a label that needs a made shape.
  box.right = 24 * kFixedOne;
  // The match points at the unit, so the same match sees the new box. It is now 24 wide and still
  // 40 high, which shows that one short side is enough to refuse.
  shape->SetBBox(&box);
  EXPECT_FALSE(ArbitrateEarly(&match));
  TSIUnit* line = Unit(area, kShape, {3}, 120, 7);
  BestMatch lineMatch = Match(line, area);
  EXPECT_FALSE(ArbitrateEarly(&lineMatch));
  // The word's score of 10 is better than the shape's 120, yet the early win is not open to words.
  TSIUnit* word = Unit(area, kWord, {3}, 10);
  BestMatch wordMatch = Match(word, area);
  EXPECT_FALSE(ArbitrateEarly(&wordMatch));
}

// A circle that nobody made (label 0) is measured by its stroke unit's box: the box of the pen samples in
// screen pixels, right and bottom one fixed unit beyond the extreme samples, each edge then rounded to the
// nearest pixel. So samples spanning 24.125 pixels may already give a 25-pixel box that wins at once.
TEST_F(ArbiterTest, UnmadeCircleWinsEarlyByItsRoundedStrokeBox) {
  // The second row shows the rounding: 30.375 goes down to 30, while 54.5 plus one fixed unit goes
  // up to 55. The samples span 24.125 pixels, but the box is 25 wide and wins.
  struct Case {
    double left, right, top, bottom;  // the extreme samples, in pixels
    bool wins;
  };
  const Case cases[] = {
      {30.0, 54.625, 140.375, 170.625, true},  // box 30..55 by 140..171, 25 by 31
      {30.375, 54.5, 140.0, 165.0, true},      // box 30..55 by 140..165
      {30.0, 54.0, 140.0, 170.0, false},       // box 30..54: 24 wide
      {30.0, 55.0, 140.0, 164.0, false},       // box 140..164: 24 high
      {30.0, 55.0, 140.0, 165.0, true},        // 25 by 25
  };
  for (const Case& c : cases) {
    TRecArea* area = Area({kShape, kWord});
    TStroke* stroke = TStroke::Make(0);
    const double corners[][2] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    for (const auto& corner : corners) {
      // The coordinates are multiples of an eighth, so scaling by 65536 gives exact Fixed values
      // and the rounding under test is the only one.
      TabPt point{static_cast<Fixed>(corner[0] * 65536), static_cast<Fixed>(corner[1] * 65536), 3, 0};
      stroke->AddPoint(&point);
    }
    stroke->EndStroke();
    TAreaList* list = TAreaList::Make();
    list->AddArea(area);
    // A real stroke unit is needed here because its box has to come from the samples; the units
    // made by Stroke have none.
    TStrokeUnit* strokeUnit = TStrokeUnit::Make(nullptr, 2, stroke, list);
    list->Dispose();
    fUnits.push_back(strokeUnit);
    TSIUnit* circle = Plain(area, kShape, 3);
    circle->AddSub(strokeUnit);
    Interpret(circle, 0, 120);
    BestMatch match = Match(circle, area);
    EXPECT_EQ(ArbitrateEarly(&match), c.wins)
        << c.left << ".." << c.right << " by " << c.top << ".." << c.bottom;
  }
}

// set holds stroke numbers in ascending order and counts, index by index, the coverings each still
// needs. Adding {2, 3, 6} inserts 2 and 6 with the wanted count 1 and lowers stroke 3 from 1 to 0.
// remaining counts the non-zero entries: 2 + 1 - 1 + 1 = 3. Stroke 3 stays in the set at 0, and
// last moves from 5 to 6.
TEST_F(ArbiterTest, UnionStrokesCountsCoverings) {
  TDArray* set = TDArray::Make(sizeof(unsigned long), 0);
  TDArray* counts = TDArray::Make(sizeof(unsigned long), 0);
  TDArray* unit = TDArray::Make(sizeof(unsigned long), 0);
  auto fill = [](TDArray* array, std::vector<unsigned long> values) {
    array->Clear();
    for (unsigned long v : values)
      array->InsertEntry(array->Count(), reinterpret_cast<const char*>(&v));
  };
  auto values = [](TDArray* array) {
    std::vector<unsigned long> out;
    for (unsigned long i = 0; i < array->Count(); ++i) {
      unsigned long v;
      std::memcpy(&v, array->GetEntry(i), sizeof v);
      out.push_back(v);
    }
    return out;
  };
  fill(set, {3, 5});
  fill(counts, {1, 1});
  unsigned long remaining = 2;
  unsigned long last = 5;
  fill(unit, {2, 3, 6});
  EXPECT_EQ(UnionStrokes(set, counts, 1, unit, &remaining, &last), 0);
  EXPECT_EQ(values(set), (std::vector<unsigned long>{2, 3, 5, 6}));
  EXPECT_EQ(values(counts), (std::vector<unsigned long>{1, 0, 1, 1}));
  EXPECT_EQ(remaining, 3u);
  EXPECT_EQ(last, 6u);
  set->Dispose();
  counts->Dispose();
  unit->Dispose();
}

// Random units over runs of strokes in the wait list; the gathering must end complete exactly as a
// model of the same passes over plain sets says, gather the same units, and leave no mark.
TEST_F(ArbiterTest, GatherUnitsAgreesWithASetModel) {
  // The fixed seed gives the same sequence on every run, so a failing round can be found again by
  // the number in its trace.
  std::mt19937 random(85);
  TRecArea* area = Area({kShape, kWord, kCursiveWordUnitType});
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    fArbiter->fWaitList->Clear();
    fArbiter->fGathered->Clear();
    fArbiter->fStrokeSet->Clear();
    std::vector<std::pair<TSIUnit*, std::vector<unsigned long>>> waiting;
    int n = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < n; ++i) {
      // Runs start at 0 to 7 and are 1 to 3 long, so strokes lie between 0 and 9. That is narrow
      // enough for units to overlap often and still leave gaps.
      unsigned long first = random() % 8;
      unsigned long length = 1 + random() % 3;
      std::vector<unsigned long> strokes;
      for (unsigned long s = first; s < first + length; ++s)
        strokes.push_back(s);
      TSIUnit* unit = Unit(area, i % 2 == 0 ? kShape : kWord, strokes, 100);
      // About one unit in five is already claimed, and the gathering must pass over those.
      if (random() % 5 == 0) unit->SetFlags(kUnitClaimed);
      BestMatch match = Match(unit, area);
      std::memcpy(fArbiter->fWaitList->AddEntry(), &match, sizeof match);
      waiting.push_back({unit, strokes});
    }
    // How many further units must cover each stroke before the set is complete.
    unsigned long count = 1 + random() % 2;
    // The base: the first unclaimed unit.
    size_t base = 0;
    while (base < waiting.size() && waiting[base].first->TestFlags(kUnitClaimed))
      ++base;
    // With every unit claimed there is no base to gather around. The arrays filled so far are
    // emptied at the start of the next round.
    if (base == waiting.size()) continue;
    // The base stays in the wait list, so this mark is what keeps the passes from gathering it as
    // its own competitor. GatherUnits has to remove the mark again, as the end of the round
    // checks.
    waiting[base].first->SetFlags(kUnitArbitrated);
    // GatherUnits starts from fStrokeSet, so the base's strokes must be in it before the call.
    ArbiterGetUnitStrokes(waiting[base].first, fArbiter->fStrokeSet);

    // The model.
    std::map<unsigned long, unsigned long> counters;
    for (unsigned long s : waiting[base].second)
      counters[s] = count;
    unsigned long remaining = counters.size();
    unsigned long lo = counters.begin()->first;
    unsigned long hi = counters.rbegin()->first;
    std::set<size_t> taken{base};
    std::vector<size_t> order;
    bool complete = false;
    bool some = true;
    // Passes repeat because a unit taken late can raise hi and bring an earlier, skipped unit into
    // range. With base {1}, a waiting {3} is skipped first, then {1, 2, 3} raises hi to 3 and the
    // next pass takes {3}.
    while (some && !complete) {
      some = false;
      for (size_t i = 0; i < waiting.size() && !complete; ++i) {
        if (taken.count(i) || waiting[i].first->TestFlags(kUnitClaimed)) continue;
        const auto& strokes = waiting[i].second;
        // Units are compared by span, not stroke by stroke. lo keeps the base's first stroke even
        // when lower strokes join the set, while hi grows.
        if (strokes.back() < lo || strokes.front() > hi) continue;
        taken.insert(i);
        order.push_back(i);
        some = true;
        for (unsigned long s : strokes) {
          auto it = counters.find(s);
          if (it == counters.end()) {
            counters[s] = count;
            ++remaining;
            if (s > hi) hi = s;
          } else if (it->second > 0 && --it->second == 0) {
            --remaining;
          }
        }
        // Checked only after all strokes of the unit are counted, because a later stroke of the
        // same unit can open a new counter.
        if (remaining == 0) complete = true;
      }
    }

    bool result = fArbiter->GatherUnits(count, 1, fArbiter->fGathered);
    EXPECT_EQ(result, complete);
    std::vector<TUnit*> gathered;
    for (unsigned long i = 0; i < fArbiter->fGathered->Count(); ++i) {
      BestMatch match;
      std::memcpy(&match, fArbiter->fGathered->GetEntry(i), sizeof match);
      gathered.push_back(match.unit);
    }
    std::vector<TUnit*> expected;
    for (size_t i : order)
      expected.push_back(waiting[i].first);
    // The order is compared too, since equal scores are decided in favour of the unit gathered
    // first.
    EXPECT_EQ(gathered, expected);
    for (auto& [unit, strokes] : waiting)
      EXPECT_FALSE(unit->TestFlags(kUnitArbitrated));
  }
  fArbiter->fWaitList->Clear();
  fArbiter->fGathered->Clear();
  fArbiter->fStrokeSet->Clear();
}

TEST_F(ArbiterTest, CleanUpDeletesClaimedPiecesAndOffersRejectedStrokes) {
  // Static, so the routine below can reach it without a capture. It is cleared because a static
  // keeps its contents if the test runs again in the same process.
  static std::vector<TUnit*> expired;
  expired.clear();
  fController->SetExpireStrokeRoutine([](TUnit* unit) { expired.push_back(unit); });
  TRecArea* area = Area({kWord});
  TAreaList* list = TAreaList::Make();
  list->AddArea(area);
  // These three are made directly and kept out of fUnits: CleanUp takes the claimed ones out of
  // the piece list, and TearDown must not dispose them a second time.
  TSIUnit* kept = TSIUnit::Make(nullptr, kStrokeUnitType, 2, list, sizeof(UnitInterpretation));
  TSIUnit* rejected = TSIUnit::Make(nullptr, kStrokeUnitType, 2, list, sizeof(UnitInterpretation));
  TSIUnit* claimed = TSIUnit::Make(nullptr, kStrokeUnitType, 2, list, sizeof(UnitInterpretation));
  list->Dispose();
  for (TSIUnit* unit : {kept, rejected, claimed})
    fController->fPieceList->AddUnit(unit);
  rejected->SetFlags(kUnitClaimed | kUnitRejected);
  claimed->SetFlags(kUnitClaimed);
  // The area does not list the stroke type, so this match has a zeroed entry. It only serves to
  // show that CleanUp also drops a claimed unit from the wait list.
  BestMatch match = Match(rejected, area);
  std::memcpy(fArbiter->fWaitList->AddEntry(), &match, sizeof match);
  fArbiter->CleanUp();
  // Only the pointer value is compared; the unit must not be read after CleanUp. The unit that was
  // claimed but not rejected is not offered to the routine.
  EXPECT_EQ(expired, std::vector<TUnit*>{rejected});
  ASSERT_EQ(fController->fPieceList->Count(), 1u);
  EXPECT_EQ(fController->fPieceList->GetUnit(0), kept);
  EXPECT_EQ(fArbiter->fWaitList->Count(), 0u);
}

TEST_F(ArbiterTest, SaveAndRestoreSetTheArraysAside) {
  TRecArea* area = Area({kWord});
  TSIUnit* unit = Unit(area, kWord, {1}, 10);
  BestMatch match = Match(unit, area);
  fArbiter->QueueMatch(&match);
  fArbiter->fWordReplay = 1;
  fArbiter->fRecognitionCase = 4;
  // Starts at a non-zero value so that the check for 0 proves SaveState wrote the result.
  unsigned char failed = 9;
  ArbiterState* state = fArbiter->SaveState(&failed);
  EXPECT_EQ(failed, 0);
  // After saving, the arbiter must look freshly made: empty queue, no replay and case 0. The
  // queued match lives on only in the saved state until it is restored.
  EXPECT_TRUE(fArbiter->QueueEmpty());
  EXPECT_EQ(fArbiter->fWordReplay, 0);
  EXPECT_EQ(fArbiter->fRecognitionCase, 0u);
  fArbiter->RestoreState(state);
  EXPECT_FALSE(fArbiter->QueueEmpty());
  EXPECT_EQ(fArbiter->fWordReplay, 1);
  EXPECT_EQ(fArbiter->fRecognitionCase, 4u);
  // A null state must be accepted; the test asks only that the call returns.
  fArbiter->RestoreState(nullptr);
  fArbiter->fWordReplay = 0;
}

}  // namespace
}  // namespace arbiter_test
