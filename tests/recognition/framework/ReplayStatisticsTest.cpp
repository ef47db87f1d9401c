// The replay's recognition side: strokes grouped into replay units by the labels' stroke counts, the
// recognizer joining only text and shape areas while a replay runs, the area handler, and the
// statistics lines of a decision against fixtures for words, shapes and both, with every error text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Random.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/ReplayStatistics.h"
#include "recognition/framework/WordReplay.h"
#include "recognition/framework/WordReplayDomain.h"
#include "recognition/framework/WordUnits.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace replay_statistics_test {
namespace {

// The texts that reached the reporter, in order. Tests clear it between calls so that the expected
// indexes start at 0 again.
std::vector<std::string> gReported;
long gStdioOn = 0;
long gStdioOff = 0;

// Installed as the print hook. It ignores the reporter pointer, which is why the fixture can
// export itself as the reporter, and insists on channel 2.
void Report(void*, long channel, const char* text) {
  EXPECT_EQ(channel, 2);
  gReported.emplace_back(text);
}

// The whole buffer is zeroed first, so shorter texts are padded. A text that fills the buffer has
// no terminator, and longer ones are cut off.
void SetText(UniChar* out, const char* text) {
  for (long i = 0; i < kReplayLabelTextSize; ++i)
    out[i] = 0;
  for (long i = 0; text[i] != 0 && i < kReplayLabelTextSize; ++i)
    out[i] = static_cast<unsigned char>(text[i]);
}

ReplayLabel Label(unsigned long type, unsigned long strokes, const char* text) {
  ReplayLabel label{};
  label.type = type;
  label.strokeCount = strokes;
  SetText(label.text, text);
  return label;
}

// A recognizer that only records what it is asked to learn: the position, and the first word of the
// word information it is given ("" when there is none).
class LearningRecorder : public TRecognizer {
 public:
  // Reads the argument defensively: a missing frame, array or string gives an empty word rather
  // than a failure inside the recorder. The two vectors grow together, so index i in both belongs
  // to the same call.
  void DoLearning(const RefVar& info, long how) override {
    fLearned.push_back(how);
    std::string word;
    RefVar words(IsFrame(info) ? GetFrameSlotRef(info, RefVar(Intern("words"))) : NILREF);
    if (IsArray(words) && Length(words) > 0) {
      RefVar first(GetArraySlotRef(words, 0));
      RefVar text(IsFrame(first) ? GetFrameSlotRef(first, RefVar(Intern("word"))) : NILREF);
      if (IsString(text)) {
        const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
        // Length counts bytes, so it is halved for two-byte characters; the loop also stops at a
        // terminator in case the string carries one.
        for (long i = 0; i < Length(text) / 2 && chars[i] != 0; ++i)
          word += static_cast<char>(chars[i]);
      }
    }
    fWords.push_back(word);
  }
  std::vector<long> fLearned;
  std::vector<std::string> fWords;
};

// Puts a controller, an arbiter and a replay domain of its own in place of the global ones. Tests
// build units by hand through the helpers, pass them on as winners and look at what was reported.
// Units made by the helpers are kept in fUnits and disposed in TearDown.
class ReplayStatisticsTest : public ObjectSystemTest {
 protected:
  // Whether the test boots from the build's ROM objects (word information clones their prototypes).
  virtual bool Booted() const { return false; }
  void SetUp() override {
    ObjectSystemTest::SetUp();
    if (Booted()) {
      ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    }
    InitObjects();
    // The old controller and arbiter are remembered, not disposed, and TearDown puts them back.
    fSavedController = gController;
    gController = TController::Make();
    ASSERT_NE(gController, nullptr);
    fArbiter = TStdArbiter::Make(gController);
    ASSERT_NE(fArbiter, nullptr);
    fSavedArbiter = gArbiter;
    gArbiter = fArbiter;
    // Making the domain also registers it in gWordReplay, where StartWordReplay looks for it.
    fDomain = TWordReplayDomain::Make(gController);
    ASSERT_NE(fDomain, nullptr);
    EXPECT_EQ(gWordReplay.domain, fDomain);
    fArea = TRecArea::Make(0, 0);
    gReported.clear();
    gStdioOn = gStdioOff = 0;
    ExportReplayReporter(this);
    gReplayReporterPrintHook = Report;
    gReplayStdioHooks = {[] { ++gStdioOn; }, [] { ++gStdioOff; }};
    // The same type that Word gives its units, so those units count as words here.
    gWordID = kWRecUnitType;
    HostAdvanceClock(1000 * (kTimeUnitsPerSecond / 60));
  }
  // The order follows the dependencies: the replay stops first, then the units go while their
  // domain still exists, then the arbiter, and last the controller, which takes the domain with
  // it.
  void TearDown() override {
    StopWordReplay();
    ExportReplayReporter(nullptr);
    gReplayReporterPrintHook = nullptr;
    gReplayStdioHooks = {};
    gWordID = 0;
    for (TUnit* unit : fUnits)
      unit->Dispose();
    if (fWinners != nullptr) fWinners->Dispose();
    gArbiter = fSavedArbiter;
    fArbiter->Dispose();
    gController->Dispose();
    EXPECT_EQ(gWordReplay.domain, nullptr);  // the controller disposed it
    // A count other than 0 here means that a replay unit made during the test was not disposed.
    EXPECT_EQ(gWordReplay.liveUnits, 0);
    gController = fSavedController;
    fArea->Dispose();
    ObjectSystemTest::TearDown();
  }

  // The caller owns the returned list and disposes it once the unit has been made from it.
  TAreaList* Areas() {
    TAreaList* list = TAreaList::Make();
    list->AddArea(fArea);
    return list;
  }
  TStrokeUnit* Stroke(unsigned long number) {
    TAreaList* list = Areas();
    TStrokeUnit* unit = TStrokeUnit::Make(nullptr, 2, nullptr, list);
    list->Dispose();
    // A stroke unit covers one stroke, so its first and last numbers are equal; they are stored in
    // 16 bits.
    unit->fFirstStroke = unit->fLastStroke = static_cast<uint16_t>(number);
    fUnits.push_back(unit);
    return unit;
  }
  // Both ends are included: 10 to 12 adds three strokes.
  void AddStrokes(TSIUnit* unit, unsigned long first, unsigned long last) {
    for (unsigned long n = first; n <= last; ++n)
      unit->AddSub(Stroke(n));
  }
  // Makes a replay unit directly, without Group or a running replay, so a test can choose its
  // strokes, recognition case and time freely.
  TWordReplayUnit* Replay(unsigned long type, const char* text, unsigned long first, unsigned long last,
                          unsigned long recognitionCase, unsigned long time = 0) {
    UniChar chars[kReplayLabelTextSize];
    SetText(chars, text);
    TAreaList* list = Areas();
    TWordReplayUnit* unit = TWordReplayUnit::Make(fDomain, 3, list, type, chars);
    list->Dispose();
    AddStrokes(unit, first, last);
    unit->fRecCase = recognitionCase;
    unit->fReplayTime = time;
    fUnits.push_back(unit);
    return unit;
  }
  // A word unit over the strokes with the words in order, scored 100, 200, ...
  TWRecUnit* Word(std::vector<const char*> words, unsigned long first, unsigned long last) {
    TAreaList* list = Areas();
    TWRecUnit* unit = TWRecUnit::Make(nullptr, 3, list);
    list->Dispose();
    // Set by hand so that the unit's type matches gWordID.
    unit->fType = kWRecUnitType;
    AddStrokes(unit, first, last);
    long score = 100;
    for (const char* word : words) {
      long index = unit->AddWordInterpretation();
      unit->SetCharWordString(index, word);
      unit->SetLabel(index, 1);
      unit->SetScore(index, score);
      score += 100;
    }
    // The sides are top, left, bottom, right, so the unit is 50 - 10 = 40 wide and 25 - 5 = 20
    // high, the "40" and "20" in the expected lines.
    unit->fBounds = Rect{5, 10, 25, 50};
    unit->SetFlags(kUnitArbitrated);
    fUnits.push_back(unit);
    return unit;
  }
  TSIUnit* Shape(long label, long score, unsigned long first, unsigned long last) {
    TAreaList* list = Areas();
    TSIUnit* unit = TSIUnit::Make(nullptr, kShapeUnitType, 3, list, sizeof(UnitInterpretation));
    list->Dispose();
    AddStrokes(unit, first, last);
    // The interpretation is handed over as raw bytes, so its layout must match the entry size
    // passed to Make above.
    UnitInterpretation entry{static_cast<unsigned long>(label), score, 0, nullptr};
    unit->AddInterpretation(reinterpret_cast<const char*>(&entry));
    // Nine wide and eight high; the two differ so that swapped values would be seen in the line.
    unit->fBounds = Rect{0, 0, 8, 9};
    unit->SetFlags(kUnitArbitrated);
    fUnits.push_back(unit);
    return unit;
  }
  // The replay units on the controller's unit list, in order.
  static std::vector<TWordReplayUnit*> ReplayUnits() {
    std::vector<TWordReplayUnit*> units;
    for (long i = 0; i < static_cast<long>(gController->fUnitList->Count()); ++i) {
      TUnit* unit = gController->fUnitList->GetUnit(i);
      // The type is compared before the cast, because the list may hold units of other classes.
      if (unit != nullptr && unit->fType == kWordReplayUnitType)
        units.push_back(static_cast<TWordReplayUnit*>(unit));
    }
    return units;
  }
  // Builds the list of best matches in the order given, which matters to the code under test. The
  // fixture owns the array and the next call disposes it, so a result must not be kept across two
  // calls.
  TArray* Winners(std::vector<TUnit*> units) {
    if (fWinners != nullptr) fWinners->Dispose();
    fWinners = TArray::Make(sizeof(BestMatch), 0);
    for (TUnit* unit : units) {
      BestMatch match{unit, 0, 1, {}};
      std::memcpy(fWinners->AddEntry(), &match, sizeof match);
    }
    return fWinners;
  }

  TController* fSavedController = nullptr;
  TStdArbiter* fSavedArbiter = nullptr;
  TStdArbiter* fArbiter = nullptr;
  TWordReplayDomain* fDomain = nullptr;
  TRecArea* fArea = nullptr;
  TArray* fWinners = nullptr;
  std::vector<TUnit*> fUnits;
};

constexpr unsigned long kWordLabel = UnitTypeCode("WREC");

// ----- Grouping -----

TEST_F(ReplayStatisticsTest, StrokesGoToTheReplayUnitOfTheirLabel) {
  ReplayLabel labels[] = {Label(kWordLabel, 2, "in"), Label(kWordLabel, 1, "a"),
                          Label(kWordLabel, 3, "word")};
  // Labels carry stroke counts, not numbers; counting starts from this value. The labels of 2, 1
  // and 3 strokes therefore cover 40 to 41, 42, and 43 to 45.
  gController->fStrokeCounter = 40;
  ASSERT_EQ(StartWordReplay(labels, 3), 0);
  for (unsigned long n = 40; n <= 46; ++n)
    EXPECT_EQ(fDomain->Group(Stroke(n), nullptr), 1) << n;  // 46 belongs to no label
  std::vector<TWordReplayUnit*> all = ReplayUnits();
  ASSERT_EQ(all.size(), 3UL);
  const long subs[] = {2, 1, 3};
  const unsigned long firsts[] = {40, 42, 43};
  for (long w = 0; w < 3; ++w) {
    TWordReplayUnit* unit = all[static_cast<size_t>(w)];
    EXPECT_EQ(unit->fWordIndex, w);
    EXPECT_EQ(unit->SubCount(), subs[w]);
    EXPECT_EQ(unit->fExpectedStrokeCount, subs[w]);
    EXPECT_EQ(unit->fFirstStroke, firsts[w]);
    EXPECT_EQ(unit->fLevel, 3);
    EXPECT_EQ(unit->fExpectedType, kWordLabel);
    EXPECT_FALSE(unit->TestFlags(kUnitDelayed));  // every unit had its strokes
    // A replay unit has a single interpretation with label 0 and the score 9999; the text it
    // stands for is read through ExpectedText.
    EXPECT_EQ(unit->InterpretationCount(), 1);
    EXPECT_EQ(unit->GetScore(0), 9999);
    EXPECT_EQ(unit->GetLabel(0), 0);
  }
  EXPECT_EQ(all[2]->ExpectedText()[3], 'd');
  EXPECT_EQ(WordReplayWordsMade(), 3);
  EXPECT_EQ(gWordReplay.liveUnits, 3);
  EXPECT_TRUE(WordReplayIsBusy());  // its units are alive
}

TEST_F(ReplayStatisticsTest, ALaterWordEndsAnUnfinishedOne) {
  ReplayLabel labels[] = {Label(kWordLabel, 3, "the"), Label(kWordLabel, 2, "an")};
  gController->fStrokeCounter = 0;
  ASSERT_EQ(StartWordReplay(labels, 2), 0);
  // The first word's third stroke never comes: strokes 0 and 1, then stroke 3 of the second word.
  fDomain->Group(Stroke(0), nullptr);
  fDomain->Group(Stroke(1), nullptr);
  // GetDelayList makes a list for the caller, who disposes it; the list is fetched again below
  // because it does not follow later changes.
  TUnitList* waiting = gController->GetDelayList(fDomain, kWordReplayUnitType);
  EXPECT_EQ(waiting->Count(), 1UL);
  waiting->Dispose();
  // The first label covers strokes 0 to 2, so stroke 3 belongs to the second word. The first unit
  // stops waiting although it has two of its three strokes, and the second now waits with one of
  // two.
  fDomain->Group(Stroke(3), nullptr);
  waiting = gController->GetDelayList(fDomain, kWordReplayUnitType);
  ASSERT_EQ(waiting->Count(), 1UL);
  EXPECT_EQ(static_cast<TWordReplayUnit*>(waiting->GetUnit(0))->fWordIndex, 1);
  waiting->Dispose();
  EXPECT_EQ(WordReplayWordsMade(), 2);
}

TEST_F(ReplayStatisticsTest, WithoutAReplayStrokesAreLeftAlone) {
  // Compared with an earlier reading, so the test does not depend on the number the count starts
  // from.
  const long made = WordReplayWordsMade();
  EXPECT_EQ(fDomain->Group(Stroke(0), nullptr), 1);
  EXPECT_TRUE(ReplayUnits().empty());
  EXPECT_EQ(WordReplayWordsMade(), made);
}

TEST_F(ReplayStatisticsTest, StartingNeedsTheReplayDomain) {
  ReplayLabel labels[] = {Label(kWordLabel, 1, "a")};
  // Taking the domain away makes the start fail with -10007. It is put back before the second
  // attempt, and TearDown expects the controller to clear it.
  gWordReplay.domain = nullptr;
  EXPECT_EQ(StartWordReplay(labels, 1), -10007);
  gWordReplay.domain = fDomain;
  EXPECT_EQ(StartWordReplay(labels, 1), 0);
}

TEST_F(ReplayStatisticsTest, TheRecognizerJoinsTextAndShapeAreasOnlyDuringAReplay) {
  TWordReplayRecognizer recognizer;
  recognizer.Init(fDomain, kWordReplayUnitType, 0, 0x02, 1);
  // EnableArea copies this handler into the area's association, so it must be set before the loop.
  gUnitHandler = HandleReplayUnit;
  struct Case {
    long mask;
    bool replaying;
    bool joins;
  } cases[] = {{0x1000, true, true},    {0x10000, true, true},  {0x800, true, false},
               {0x1000000, true, true}, {0x1000, false, false}, {0x2000000, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    fArbiter->fWordReplay = c.replaying ? 1 : 0;
    // A new area for each case, since a type joined in an earlier one would still be listed.
    TRecArea* area = TRecArea::Make(0, 0);
    RefVar config(AllocateFrame());
    SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(MAKEINT(c.mask)));
    recognizer.EnableArea(area, config);
    // An area that nothing has joined may have no list at all, so null is checked before the
    // count.
    const bool joined = area->fArbitrationTypes != nullptr && area->fArbitrationTypes->Count() == 1;
    EXPECT_EQ(joined, c.joins);
    if (joined) {
      EXPECT_EQ(area->fArbitrationTypes->GetAssoc(0)->type, kWordReplayUnitType);
      EXPECT_EQ(area->fArbitrationTypes->GetAssoc(0)->handler, HandleReplayUnit);
      EXPECT_EQ(area->fArbitrationTypes->GetAssoc(0)->arbitrationKind, 1UL);
    }
    area->Dispose();
  }
  fArbiter->fWordReplay = 0;
  gUnitHandler = nullptr;
}

// ----- The statistics lines -----

TEST_F(ReplayStatisticsTest, AWordLine) {
  TWordReplayUnit* replay = Replay(kWordLabel, "cat", 10, 12, 4, 7);
  TWRecUnit* word = Word({"Cat", "cat", "cab"}, 10, 12);
  // "Cat" leads and "cat" comes second, so the first of the eight flags is 0; in the word and
  // shape test, where "cat" leads, it is 1. The 7 that ends the first part is the replay time.
  WriteTapStats(Winners({replay, word}));
  ASSERT_EQ(gReported.size(), 1UL);
  EXPECT_EQ(gReported[0],
            "4\t1\tW\tW\t1\t7\t"
            "1\t3\tcat\t3\t3\t40\t20\tCat\t100\t"
            "0\t1\t1\t1\t1\t1\t1\t1\t"
            "0\t0\t0\t1048576\t\r");
}

TEST_F(ReplayStatisticsTest, AShapeLine) {
  TWordReplayUnit* replay = Replay(kShapeUnitType, "7", 20, 21, 2);
  TSIUnit* shape = Shape(7, 30, 20, 21);
  // The expected text "7" is matched against the shape's label 7, and the score 30 is that of its
  // single interpretation.
  WriteTapStats(Winners({replay, shape}));
  ASSERT_EQ(gReported.size(), 1UL);
  EXPECT_EQ(gReported[0], "2\t1\tG\tG\t1\t0\t1\t7\t1\t2\t9\t8\t7\t1\t30\t0\t0\t0\t\r");
}

TEST_F(ReplayStatisticsTest, AWordAndAShapeLeaveTheKindUndecided) {
  TWordReplayUnit* replay = Replay(kWordLabel, "cat", 10, 12, 6);
  TWRecUnit* word = Word({"cat"}, 10, 12);
  TSIUnit* shape = Shape(3, 50, 10, 12);
  // Both units cover strokes 10 to 12, so the kind found is '$' and the field after it is 0. The
  // line then carries a word part followed by a shape part, with '*' where the expected shape
  // would stand.
  WriteTapStats(Winners({replay, word, shape}));
  ASSERT_EQ(gReported.size(), 1UL);
  EXPECT_EQ(gReported[0],
            "6\t1\tW\t$\t0\t0\t"
            "1\t3\tcat\t1\t3\t40\t20\tcat\t100\t"
            "1\t1\t1\t1\t1\t1\t1\t1\t"
            "0\t0\t0\t1048576\t"
            "1\t*\t1\t3\t9\t8\t3\t0\t50\t0\t0\t0\t\r");
  // Without the shape the word decides.
  gReported.clear();
  WriteTapStats(Winners({replay, word}));
  ASSERT_EQ(gReported.size(), 1UL);
  // The first six fields have one character and a tab each, which makes twelve characters.
  EXPECT_EQ(gReported[0].substr(0, 12), "6\t1\tW\tW\t1\t0\t");
}

TEST_F(ReplayStatisticsTest, ASplitOrShortWordIsNotCorrect) {
  TWordReplayUnit* replay = Replay(kWordLabel, "cat", 10, 12, 4);
  // Two units for one word: an extra split; no single unit to describe; the mean score.
  TWRecUnit* first = Word({"ca"}, 10, 11);
  TWRecUnit* second = Word({"zz", "t"}, 12, 12);
  // The first interpretation is raised to 300, above the 200 of "t". The expected 150 is the mean
  // of 100 and 200, the lowest score of each unit, and not of the first scores, which would give
  // 200.
  second->SetScore(0, 300);
  // The -1 and '*' fields describe a single unit and have no value when two share the strokes; the
  // leading count of units is 2.
  WriteTapStats(Winners({replay, first, second}));
  ASSERT_EQ(gReported.size(), 1UL);
  EXPECT_EQ(gReported[0],
            "4\t0\tW\tW\t1\t0\t2\t-1\tcat\t-1\t-1\t-1\t-1\t*\t150\t"
            "-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t0\t0\t0\t1048576\t\r");
  // A unit that stops short of the last stroke does not cover the word.
  gReported.clear();
  WriteTapStats(Winners({replay, first}));
  // The error text comes in addition to the statistics line, not in place of it.
  ASSERT_EQ(gReported.size(), 2UL);
  EXPECT_EQ(gReported[0], "ERROR: INSUFFICIENT UNITS FOUND OF TYPE WREC to cover strokes 10 to 12\r\r");
  EXPECT_EQ(gReported[1].substr(0, 12), "4\t0\tW\t$\t0\t0\t");
  // A unit reaching past the word is outside it: no correct flag in the word flags.
  gReported.clear();
  TWRecUnit* longer = Word({"cats"}, 10, 13);
  WriteTapStats(Winners({replay, longer}));
  ASSERT_EQ(gReported.size(), 1UL);
  EXPECT_EQ(gReported[0],
            "4\t0\tW\tW\t1\t0\t1\t-1\tcat\t1\t4\t40\t20\tcats\t100\t"
            "-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t0\t0\t0\t0\t\r");
}

TEST_F(ReplayStatisticsTest, ErrorTexts) {
  TWordReplayUnit* replay = Replay(kWordLabel, "cat", 10, 12, 4);
  TWRecUnit* word = Word({"cat"}, 10, 12);
  // A real unit before the replay unit: invalid, and the replay unit out of order.
  testing::internal::CaptureStdout();
  WriteTapStats(Winners({word, replay}));
  ASSERT_EQ(gReported.size(), 3UL);
  EXPECT_EQ(gReported[0],
            "ERROR: INVALID UNIT in bestList in WriteTapStats(): type = WREC.  Expected WRPL.\r\r");
  EXPECT_EQ(gReported[1], "ERROR: Found out-of-order WordReplayUnit in bestList in WriteTapStats()\r");
  // No replay unit at all.
  gReported.clear();
  // The word is rejected as invalid first, as before, so the new text is the second entry.
  WriteTapStats(Winners({word}));
  ASSERT_EQ(gReported.size(), 2UL);
  EXPECT_EQ(gReported[1], "ERROR: No WordReplayUnit(s) found in bestList in WriteTapStats()\r");
  // An unknown recognition case.
  gReported.clear();
  // This changes the unit itself, so later calls with it keep case 9. The line that results stops
  // after its first six fields.
  replay->fRecCase = 9;
  WriteTapStats(Winners({replay, word}));
  ASSERT_EQ(gReported.size(), 2UL);
  EXPECT_EQ(gReported[0], "9 fRecCase not recognized.  No metrics gathered:\r");
  EXPECT_EQ(gReported[1], "9\t0\tW\t$\t0\t0\t\r");
  // An unsupported expected type.
  gReported.clear();
  // A type that is neither word nor shape is shown as '?', and the complaint about it goes to
  // standard output but not to the reporter.
  TWordReplayUnit* odd = Replay(UnitTypeCode("ABCD"), "x", 10, 12, 4);
  WriteTapStats(Winners({odd, word}));
  ASSERT_EQ(gReported.size(), 1UL);
  EXPECT_EQ(gReported[0].substr(0, 12), "4\t1\t?\tW\t0\t0\t");
  // Without a reporter nothing reaches the channel.
  gReported.clear();
  // The hook stays installed, so an empty gReported shows that a null reporter alone keeps texts
  // from being sent.
  ExportReplayReporter(nullptr);
  WriteTapStats(Winners({replay, word}));
  EXPECT_TRUE(gReported.empty());
  // Error texts go to both places, with the final carriage return turned into a newline here.
  // Statistics lines and the text about the recognition case appear only in the reporter.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: INVALID UNIT in bestList in WriteTapStats(): type = WREC.  Expected WRPL.\r\n"
            "ERROR: Found out-of-order WordReplayUnit in bestList in WriteTapStats()\n"
            "ERROR: INVALID UNIT in bestList in WriteTapStats(): type = WREC.  Expected WRPL.\r\n"
            "ERROR: No WordReplayUnit(s) found in bestList in WriteTapStats()\n"
            "GatherExpectedMetrics: unsupported expected->fType 0x41424344 (ABCD)\n"
            "ERROR: WriteTapStats:  NULL stats channel (gSFPtr or gReplayReporter).\n");
}

TEST_F(ReplayStatisticsTest, AControlUnitFirstIsActedOnInsteadOfCounted) {
  TWordReplayUnit* control = Replay(kWordLabel, "**12", 10, 10, 4);
  TWRecUnit* word = Word({"cat"}, 10, 10);
  // Cleared first so that the 1 checked below can come only from the control string.
  gLearningOn = 0;
  WriteTapStats(Winners({control, word}));
  EXPECT_EQ(gLearningOn, 1);
  EXPECT_EQ(gCorrectRate, 50);
  ASSERT_EQ(gReported.size(), 4UL);
  EXPECT_EQ(gReported[0], "\264\264\264\264***Replay encountered control string: **12\r");
  EXPECT_EQ(gReported[3], "\264\264\264\264Beginning test: Turn Learning On Field\r");
  // SetUp does not reset these globals, so the test does it to keep them from reaching later ones.
  gLearningOn = 0;
  gCorrectRate = 0;
  // Not a control unit: a real label, or a unit of another type.
  TWordReplayUnit* plain = Replay(kWordLabel, "*a", 11, 11, 4);
  EXPECT_FALSE(IsControlUnit(plain));
  EXPECT_FALSE(IsControlUnit(nullptr));
}

TEST_F(ReplayStatisticsTest, TheHandlerWritesOnlyForADecisionWithCompetitors) {
  TWordReplayUnit* replay = Replay(kWordLabel, "cat", 10, 12, 4);
  TWRecUnit* word = Word({"cat"}, 10, 12);
  // A replay unit alone has no competitor: the handler still returns 1 but writes nothing, leaves
  // the arbiter's flag alone and does not touch the stdio hooks.
  EXPECT_EQ(HandleReplayUnit(Winners({replay})), 1);
  EXPECT_TRUE(gReported.empty());
  EXPECT_EQ(fArbiter->fArbitrateNow, 0);
  EXPECT_EQ(gStdioOn, 0);
  EXPECT_EQ(HandleReplayUnit(Winners({replay, word})), 1);
  EXPECT_EQ(gReported.size(), 1UL);
  EXPECT_EQ(fArbiter->fArbitrateNow, 1);
  // The two hooks are called once each, as a pair for the one decision that is written.
  EXPECT_EQ(gStdioOn, 1);
  EXPECT_EQ(gStdioOff, 1);
}

TEST_F(ReplayStatisticsTest, TheArbiterRecordsTheCaseInTheReplayUnits) {
  TRecognitionManager manager;
  // The manager is filled by hand with just the two fields that installing needs, the controller
  // being borrowed from the fixture.
  manager.fController = gController;
  manager.fRecognizers = TRecognizerList::Make();
  InstallWordReplayRecognizer(&manager);
  ASSERT_EQ(manager.fRecognizers->Count(), 1UL);
  TRecognizer* recognizer = manager.fRecognizers->GetRecognizer(0);
  EXPECT_EQ(recognizer->ID(), kWordReplayUnitType);
  EXPECT_EQ(recognizer->Command(), 0UL);
  EXPECT_EQ(recognizer->Flags(), 0x02);
  EXPECT_EQ(recognizer->ArbitrateTime(), 1UL);
  EXPECT_EQ(recognizer->ServicesPossible(), 0UL);
  auto* domain = static_cast<TWordReplayDomain*>(recognizer->Domain());
  EXPECT_STREQ(domain->fName, "WordReplay Domain");
  EXPECT_EQ(domain->fDelay, 255UL);
  EXPECT_TRUE(domain->HasPieceType(kStrokeUnitType));
  EXPECT_EQ(gHandleReplayUnitRoutine, HandleReplayUnit);
  // Both units start with case 0 and time 0, so the values below can come only from
  // SetCaseAndTime.
  TWordReplayUnit* first = Replay(kWordLabel, "a", 1, 1, 0);
  TWordReplayUnit* second = Replay(kWordLabel, "b", 2, 2, 0);
  fArbiter->fRecognitionCase = 6;
  // The case goes to both replay units, but the time of 12 goes to the first alone, so adding up
  // the times of a decision does not count it twice.
  SetCaseAndTime(Winners({first, second, Word({"a"}, 1, 1)}), 12);
  EXPECT_EQ(first->fRecCase, 6UL);
  EXPECT_EQ(first->fReplayTime, 12UL);
  EXPECT_EQ(second->fRecCase, 6UL);
  EXPECT_EQ(second->fReplayTime, 0UL);
  delete recognizer;
  manager.fRecognizers->Dispose();
  // Cleared before the manager goes out of scope, because the controller still belongs to the
  // fixture and the list has just been disposed.
  manager.fController = nullptr;
  manager.fRecognizers = nullptr;
}

class ReplayLearningTest : public ReplayStatisticsTest {
 protected:
  // Learning builds word information from prototypes among the imported objects, so these tests
  // need them loaded.
  bool Booted() const override { return true; }
};

TEST_F(ReplayLearningTest, LearningFollowsTheSimulatedUser) {
  RefVar vars(gVarFrame);
  // The configuration frame is created here, before any learning takes place.
  SetFrameSlot(vars, RefVar(Intern("userConfiguration")), RefVar(AllocateFrame()));
  LearningRecorder cursive;
  cursive.Init(nullptr, kCursiveWordUnitType, 18, 0x01, 1);
  // The global list is swapped for one that holds only the recorder, so that no other recognizer
  // can be asked to learn; the old list returns at the end.
  TRecognizerList* saved = gRecognition.fRecognizers;
  gRecognition.fRecognizers = TRecognizerList::Make();
  gRecognition.fRecognizers->AddRecognizer(&cursive);
  TWRecUnit* word = Word({"cat", "cot"}, 1, 1);
  struct Case {
    uint8_t on;
    uint8_t corrector;
    // Only the two ends are used, 0 for a user who never corrects and 100 for one who does, which
    // keeps the outcome of each row fixed.
    long rate;
    // Position 0 is the best word. Positions up to 5 are tried although the unit has two words,
    // since the position is passed on as given; 4 is still learned and 5 is not.
    unsigned long position;
    long learned;  // -1: nothing learned
  } cases[] = {
      {0, 0, 100, 0, -1},  // learning off
      {1, 0, 100, 1, -1},  // the user corrects, but not from the corrector
      {1, 1, 100, 5, -1},  // too far down the list
      {1, 0, 0, 0, 0},     // the best word was right
      {1, 0, 0, 3, 0},     // the user never corrects: what was recognized is learned
      {1, 1, 100, 3, 3},   // the user corrects from the corrector
      {1, 1, 100, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.position);
    cursive.fLearned.clear();
    cursive.fWords.clear();
    gLearningOn = c.on;
    gLearnCorrector = c.corrector;
    gCorrectRate = c.rate;
    MaybeDoLearning(word, c.position);
    if (c.learned < 0) {
      // The size is checked before the first entry is read, and the failure is not fatal, so the
      // remaining rows still run.
      EXPECT_TRUE(cursive.fLearned.empty());
    } else if (cursive.fLearned.size() != 1) {
      ADD_FAILURE() << "learned " << cursive.fLearned.size() << " times";
    } else {
      EXPECT_EQ(cursive.fLearned[0], c.learned);
      // The word information starts with the unit's best word in each row; which word was meant is
      // told by the position alone.
      EXPECT_EQ(cursive.fWords[0], "cat");  // the unit's word information
    }
  }
  // Without a cursive recognizer nothing is learned.
  TRecognizerList* withCursive = gRecognition.fRecognizers;
  gRecognition.fRecognizers = TRecognizerList::Make();
  cursive.fLearned.clear();
  MaybeDoLearning(word, 0);
  EXPECT_TRUE(cursive.fLearned.empty());
  // Put back to zero for the tests that follow, as the fixture does not do it.
  gLearningOn = gLearnCorrector = 0;
  gCorrectRate = 0;
  gRecognition.fRecognizers->Dispose();
  // The recorder is a local variable still listed here, so disposing the list must leave its
  // recognizers alone.
  withCursive->Dispose();
  gRecognition.fRecognizers = saved;
}

}  // namespace
}  // namespace replay_statistics_test
