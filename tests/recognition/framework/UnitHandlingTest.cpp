// The public unit view's geometry, the basic recognizers' commands, the recognition manager's click
// suppression and word recognizer choice, and unit handling's traces and exception report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/TryString.h"
#include "recognition/framework/UnitHandling.h"
#include "recognition/framework/UnitNatives.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordList.h"
#include "recognition/framework/WordUnits.h"
#include "tests/support/views/ViewTestHost.h"

namespace unit_handling_test {
namespace {

// A recognizer whose handler answers a set command, and may take the unit away.
class TTestRecognizer : public TRecognizer {
 public:
  // Notes the unit, then returns the command the test has set, 0 for none. Clearing
  // gUnitBeingHandled is how a handler shows that the unit went away while it was being handled.
  unsigned long HandleUnit(PUnitPublic* unit) override {
    fSeen.push_back(static_cast<TUnitPublic*>(unit)->fUnit);
    EXPECT_TRUE(IsLivePublicUnit(unit));
    if (fTakeAway) gUnitBeingHandled = nullptr;
    return fAnswer;
  }
  unsigned long fAnswer = 0;
  bool fTakeAway = false;
  // Units in the order they were offered; it stays empty when a unit is refused before its
  // recognizer is asked.
  std::vector<TUnit*> fSeen;
};

constexpr unsigned long kTestType = UnitTypeCode("TEST");

// Sets up a controller and a recognizer list holding one test recognizer, and points the
// recognition globals at them. Units made through Unit() stay in fUnits and are disposed in
// TearDown.
class UnitHandlingTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RefVar configuration(AllocateFrame());
    SetFrameSlot(configuration, RefVar(Intern("userPenSize")), RefVar(MAKEINT(2)));
    RefVar vars(gVarFrame);
    SetFrameSlot(vars, RefVar(Intern("userConfiguration")), configuration);
    fSavedController = gController;
    gController = TController::Make();
    fList = TRecognizerList::Make();
    gRecognizerList = fList;
    gRecognition.fRecognizers = fList;
    // After the null come the unit type, the command 12, the flags 0x01 and the arbitration time
    // 1, the order the table of basic recognizers below reads them back in.
    fRecognizer.Init(nullptr, kTestType, 12, 0x01, 1);
    fRecognizer.InitServices(vStrokesAllowed, vStrokesAllowed);
    // This recognizer takes entry 0, so those a test adds start at entry 1.
    ASSERT_EQ(fList->AddRecognizer(&fRecognizer), 0);
    // gRecognition outlives a single test, so the last unit and the click limit are cleared to
    // keep an earlier test from deciding this one.
    gRecognition.fLastUnit = 0;
    gRecognition.fIgnoreClicksUntil = 0;
    HostAdvanceClock(1000 * (kTimeUnitsPerSecond / 60));
  }
  void TearDown() override {
    for (TUnit* unit : fUnits)
      unit->Dispose();
    // Both globals point at the same list and are cleared before it is disposed, so neither is
    // left dangling.
    gRecognizerList = nullptr;
    gRecognition.fRecognizers = nullptr;
    fList->Dispose();
    gController->Dispose();
    gController = fSavedController;
    ViewTest::TearDown();
  }
  // Makes a unit with one interpretation and a box whose left top corner is (10, 20) and whose
  // size is given in 16.16 fixed point. The angle is in whole degrees and is shifted into the same
  // format.
  TSIUnit* Unit(unsigned long type, Fixed width, Fixed height, long label = 1, long angle = 0) {
    TSIUnit* unit = TSIUnit::Make(nullptr, type, 3, nullptr, sizeof(UnitInterpretation));
    FRect box{10 * kFixedOne, 20 * kFixedOne, 10 * kFixedOne + width, 20 * kFixedOne + height};
    unit->SetBBox(&box);
    UnitInterpretation entry{static_cast<unsigned long>(label), 100, angle << 16, nullptr};
    unit->AddInterpretation(reinterpret_cast<const char*>(&entry));
    fUnits.push_back(unit);
    return unit;
  }
  // Builds the list HandleUnitList expects, one BestMatch per unit in the given order. The caller
  // disposes the array; the units stay with the fixture.
  TArray* Winners(std::vector<TUnit*> units) {
    TArray* winners = TArray::Make(sizeof(BestMatch), 0);
    for (TUnit* unit : units) {
      BestMatch match{unit, 0, 1, {}};
      std::memcpy(winners->AddEntry(), &match, sizeof match);
    }
    return winners;
  }

  TController* fSavedController = nullptr;
  TRecognizerList* fList = nullptr;
  TTestRecognizer fRecognizer;
  std::vector<TUnit*> fUnits;
};

// A width of 4 becomes 4 + 1 = 5 pixels and is still a tap; a width of 5 becomes 6 and is not.
// Both sides have to be small: 4 by 30 is no tap, while an empty box grows to 1 by 1 and is one.
TEST_F(UnitHandlingTest, BoundsGrowByOneAndTapsAreUnderSixPixels) {
  struct Case {
    Fixed width, height;
    bool tap;
  } cases[] = {{4 * kFixedOne, 4 * kFixedOne, true}, {5 * kFixedOne, 4 * kFixedOne, false},
               {0, 0, true}, {4 * kFixedOne, 30 * kFixedOne, false}};
  for (const Case& c : cases) {
    TUnitPublic face(Unit(kTestType, c.width, c.height));
    Rect r;
    face.Bounds(&r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 10 + (c.width >> 16) + 1);
    EXPECT_EQ(r.bottom, 20 + (c.height >> 16) + 1);
    EXPECT_EQ(face.IsTap(), c.tap);
  }
  // Without a recognizer for its type the bounds are unset, all four sides (none left as it was).
  TUnitPublic stranger(Unit(UnitTypeCode("NONE"), kFixedOne, kFixedOne));
  Rect r{1, 2, 3, 4};
  stranger.Bounds(&r);
  EXPECT_EQ(r.top, -32768);
  EXPECT_EQ(r.bottom, -32768);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 0);
}

// The label sets how far an angle is pulled to a main direction. 158 is 22 degrees from 180: label
// 5 snaps it, label 4 leaves it alone. Likewise 25 goes to 0 only under label 5. The negative side
// wraps, so -170 comes out as 180 and not as -180.
TEST_F(UnitHandlingTest, GestureAngleSnapsWithinItsTolerance) {
  struct Case {
    long angle, label, expected;
  } cases[] = {{158, 5, 180}, {158, 4, 158}, {155, 4, 135}, {-170, 4, 180}, {15, 4, 0},
               {25, 5, 0},    {25, 4, 25},   {-75, 4, -90}, {100, 4, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TUnitPublic face(Unit(kTestType, kFixedOne, kFixedOne, c.label, c.angle));
    EXPECT_EQ(face.GestureAngle(), c.expected);
  }
}

// The mask is derived from the recognizer registered for the unit's type, so a type without one
// needs nothing and gives 0.
TEST_F(UnitHandlingTest, RequiredMaskWidensStrokesAndGestures) {
  TUnitPublic face(Unit(kTestType, kFixedOne, kFixedOne));
  EXPECT_EQ(face.RequiredMask(), vStrokesAllowed | 0x17EF000);
  // Initialising the services again changes what the same recognizer stands for. The gesture mask
  // then comes out as 0x800 | 0x200.
  fRecognizer.InitServices(vGesturesAllowed, vGesturesAllowed);
  TUnitPublic gesture(Unit(kTestType, kFixedOne, kFixedOne));
  EXPECT_EQ(gesture.RequiredMask(), 0xA00u);
  TUnitPublic none(Unit(UnitTypeCode("NONE"), kFixedOne, kFixedOne));
  EXPECT_EQ(none.RequiredMask(), 0u);
}

TEST_F(UnitHandlingTest, PublicUnitsAreLiveOnlyWhileTheyExist) {
  auto* face = new TUnitPublic(Unit(kTestType, kFixedOne, kFixedOne));
  EXPECT_EQ(LiveUnitPublic(face), face);
  // The address is kept as a number so that the lookup after the delete does not need the dead
  // pointer. LiveUnitPublic must decide by the address alone, since neither this one nor 0x1234
  // points to an object.
  auto address = reinterpret_cast<uintptr_t>(face);
  delete face;
  EXPECT_EQ(LiveUnitPublic(reinterpret_cast<const void*>(address)), nullptr);
  EXPECT_EQ(LiveUnitPublic(reinterpret_cast<const void*>(0x1234)), nullptr);
}

TEST_F(UnitHandlingTest, UnitTakenAwayByItsHandlerIsLeftAloneAndTheNextFollows) {
  TSIUnit* first = Unit(kTestType, 20 * kFixedOne, 20 * kFixedOne);
  TSIUnit* second = Unit(kTestType, 20 * kFixedOne, 20 * kFixedOne);
  fRecognizer.fTakeAway = true;
  TArray* winners = Winners({first, second});
  // The handler gives command 0 and clears gUnitBeingHandled for the first unit. That unit must
  // not be marked afterwards, yet the loop has to go on to the second, so both appear in fSeen and
  // nothing counts as handled.
  EXPECT_FALSE(HandleUnitList(winners));
  EXPECT_EQ(fRecognizer.fSeen, (std::vector<TUnit*>{first, second}));
  EXPECT_FALSE(first->TestFlags(kUnitClaimed));
  // A tap command (49) is used up even when no view takes it.
  fRecognizer.fTakeAway = false;
  fRecognizer.fAnswer = 49;
  // The same winners are run again, this time with a command that uses them up, so the result is
  // true and both units are claimed.
  EXPECT_TRUE(HandleUnitList(winners));
  EXPECT_TRUE(first->TestFlags(kUnitClaimed));
  EXPECT_TRUE(second->TestFlags(kUnitClaimed));
  EXPECT_EQ(gRecognition.fLastUnit, 1);  // the recognizer's flag 0x01
  EXPECT_EQ(gUnitBeingHandled, nullptr);
  winners->Dispose();
}

// While modal bounds are set, a unit outside them is claimed without its recognizer being asked,
// so it cannot reach anything behind the modal area.
TEST_F(UnitHandlingTest, ModalBoundsRefuseUnitsOutsideAndSwallowThem) {
  gRecognition.EnableModalRecognition(Rect{0, 0, 10, 10});
  {
    TExceptionHandler handler;
    // Run() hands back the exception raised inside the lambda. The refused call leaves the first
    // bounds in force, as the unit below still shows.
    Exception* e = handler.Run([] { gRecognition.EnableModalRecognition(Rect{0, 0, 5, 5}); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(ExceptionMessage(e), "Can't nest modal bounds");
  }
  // The unit's box starts at (10, 20) and reaches (30, 40), below the 10 by 10 modal area.
  TSIUnit* outside = Unit(kTestType, 20 * kFixedOne, 20 * kFixedOne);
  fRecognizer.fAnswer = 12;
  TArray* winners = Winners({outside});
  EXPECT_TRUE(HandleUnitList(winners));
  EXPECT_TRUE(fRecognizer.fSeen.empty());
  EXPECT_TRUE(outside->TestFlags(kUnitClaimed));
  // The bounds live in the global gRecognition and cannot be nested, so leaving them set would
  // make the next EnableModalRecognition raise.
  gRecognition.DisableModalRecognition();
  winners->Dispose();
}

// The text is printed only when an evt.ex.msg exception carries one. With null data the line falls
// back to the value in brackets, here 0, so no null string is printed.
TEST_F(UnitHandlingTest, SafeExceptionNotifyLines) {
  struct Case {
    const char* name;
    const char* data;
    const char* expected;
  } cases[] = {
      {"evt.ex.msg", "boom", "exception in a unit handler: evt.ex.msg: boom\n"},
      {"evt.ex.msg", nullptr, "exception in a unit handler: evt.ex.msg (0)\n"},
      {"evt.ex.fr.intrp", nullptr, "exception in a unit handler: evt.ex.fr.intrp (0)\n"},
  };
  for (const Case& c : cases) {
    Exception e{c.name, const_cast<char*>(c.data), nullptr};
    testing::internal::CaptureStderr();
    SafeExceptionNotify(&e);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

// The click is at tick 5000. A limit of 5060 is kept, being 60 ticks ahead, while 5061 is too far
// off and is cleared to 0. A limit equal to the click is kept; one already past, such as 4000, is
// cleared.
TEST_F(UnitHandlingTest, SetNextClickKeepsIgnoringWithinSixtyTicks) {
  struct Case {
    unsigned long ignoreAfterClick;
    bool keeps;
  } cases[] = {{50, true}, {60, true}, {61, false}, {0, true}};
  for (const Case& c : cases) {
    gRecognition.fIgnoreClicksUntil = 5000 + c.ignoreAfterClick;
    gRecognition.SetNextClick(5000);
    EXPECT_EQ(gRecognition.fIgnoreClicksUntil != 0, c.keeps) << c.ignoreAfterClick;
  }
  gRecognition.fIgnoreClicksUntil = 4000;  // before the click
  gRecognition.SetNextClick(5000);
  EXPECT_EQ(gRecognition.fIgnoreClicksUntil, 0u);
}

// The order of installation decides the entries: gesture, event, stroke and click follow the
// fixture's recognizer as entries 1 to 4, in the order of the rows. Possible and enabled services
// are equal, so these recognizers start switched on.
TEST_F(UnitHandlingTest, BasicRecognizersAsTabled) {
  ASSERT_TRUE(InstallGestureRecognizer());
  ASSERT_TRUE(InstallEventRecognizer());
  ASSERT_TRUE(InstallStrokeRecognizer());
  ASSERT_TRUE(InstallClickRecognizer());
  struct Row {
    unsigned long id, command, flags, arbitrate, services;
  } rows[] = {{kEdgeListUnitType, 13, 0x02, 1, 0x800},
              {kClickEventUnitType, 49, 0x0A, 0, 0x800},
              {kStrokeUnitType, 12, 0x0A, 1, 0x400},
              {kClickUnitType, 11, 0x0A, 2, 0x200}};
  ASSERT_EQ(fList->Count(), 5u);
  for (unsigned long i = 0; i < 4; ++i) {
    TRecognizer* r = fList->GetRecognizer(i + 1);
    EXPECT_EQ(r->ID(), rows[i].id);
    EXPECT_EQ(r->Command(), rows[i].command);
    EXPECT_EQ(r->Flags(), rows[i].flags);
    EXPECT_EQ(r->ArbitrateTime(), rows[i].arbitrate);
    EXPECT_EQ(r->ServicesPossible(), rows[i].services);
    EXPECT_EQ(r->ServicesEnabled(), rows[i].services);
  }
  EXPECT_EQ(gRecognition.GetCommand(kStrokeUnitType), 12u);
  EXPECT_EQ(gRecognition.GetCommand(kClickUnitType), 11u);
  // A type nobody registered has command 0, the same value that means no command.
  EXPECT_EQ(gRecognition.GetCommand(UnitTypeCode("NONE")), 0u);
  EXPECT_EQ(gRecognition.DoIndexedLearning(kStrokeUnitType, RefVar(NILREF), 0), kStrokeUnitType);
  EXPECT_NE(gStrokeDomain, nullptr);
  EXPECT_NE(gEdgeListDomain, nullptr);
  // The loop starts at 1 because entry 0 is a member of the fixture and must not be deleted; the
  // installed ones are freed here by the test.
  for (unsigned long i = 1; i < fList->Count(); ++i)
    delete fList->GetRecognizer(i);
}

// The label picks the command, and a label without one, such as 7, gives 0. Size comes first,
// though: label 1 means 13 at 30 pixels, but at 2 pixels, which grow to 3, the unit is a tap and
// gives 49.
TEST_F(UnitHandlingTest, ScrubCommandsByLabel) {
  TScrubRecognizer scrub;
  scrub.Init(nullptr, kEdgeListUnitType, 13, 0x02, 1);
  ASSERT_EQ(fList->AddRecognizer(&scrub), 0);
  struct Case {
    long label;
    Fixed size;
    unsigned long command;
  } cases[] = {{1, 30 * kFixedOne, 13}, {2, 30 * kFixedOne, 15}, {4, 30 * kFixedOne, 16},
               {7, 30 * kFixedOne, 0},  {1, 2 * kFixedOne, 49}};
  for (const Case& c : cases) {
    TUnitPublic face(Unit(kEdgeListUnitType, c.size, c.size, c.label));
    EXPECT_EQ(scrub.HandleUnit(&face), c.command) << c.label;
  }
}

TEST_F(UnitHandlingTest, WordRecognizerChoiceSwitchesServices) {
  TTestRecognizer word;
  word.Init(nullptr, kWRecUnitType, 18, 0x01, 1);
  // Text services are possible but not yet enabled, so the change below can only come from
  // SetWordRecognizer.
  word.InitServices(kTextServices, 0);
  ASSERT_EQ(fList->AddRecognizer(&word), 0);
  gWordID = 0;
  EXPECT_TRUE(SetWordRecognizer(kWRecUnitType));
  EXPECT_EQ(gWordID, kWRecUnitType);
  EXPECT_EQ(word.ServicesEnabled(), kTextServices);
  // Choosing a type that isn't in the list fails and does not keep the old choice: gWordID becomes
  // 0 and the previous recognizer's services are switched off.
  EXPECT_FALSE(SetWordRecognizer(UnitTypeCode("XRWR")));
  EXPECT_EQ(gWordID, 0u);
  EXPECT_EQ(word.ServicesEnabled(), 0u);
}

}  // namespace
}  // namespace unit_handling_test

namespace unit_handling_test {
namespace {

// The pen size goes into one byte of new strokes' flags: larger values are kept to 255 so that they
// cannot set the done or ink-off bits.
TEST_F(UnitHandlingTest, InkerPenSizeIsKeptToAByte) {
  unsigned char saved = gLastPenTip;
  struct Case {
    long value;
    unsigned char kept;
  } cases[] = {{3, 3}, {300, 255}, {255, 255}, {-5, 0}};
  // Both ends are held: 300 is kept as 255, where cutting it to a byte would give 44, and -5 is
  // kept as 0, where it would give 251.
  for (const Case& c : cases) {
    EXPECT_EQ(FSetInkerPenSize(RefVar(NILREF), RefVar(MAKEINT(c.value))), NILREF);
    EXPECT_EQ(gLastPenTip, c.kept) << c.value;
  }
  gLastPenTip = saved;
}

// With units waiting for strokes that never come, finishing recognition still ends.
TEST_F(UnitHandlingTest, FinishRecognizingEndsWhenNothingIsScheduled) {
  // The mode and controller are set by hand for this one call and cleared again afterwards,
  // because gRecognition is shared with the other tests.
  gRecognition.fMode = 1;
  gRecognition.fController = gController;
  EXPECT_EQ(FFinishRecognizing(RefVar(NILREF)), NILREF);
  gRecognition.fMode = 0;
  gRecognition.fController = nullptr;
}

}  // namespace
}  // namespace unit_handling_test

namespace unit_handling_test {
namespace {

// Click events by their code; a double tap or a press near the previous tap counts only on the view
// of the tap before.
TEST_F(UnitHandlingTest, ClickEventCommands) {
  // Codes 2 and 4 give their commands whatever the previous view was. Codes 3 and 5 need the
  // previous and the last click view to be the same and otherwise give 0, as codes 1 and 6 do even
  // on the same view.
  TEventRecognizer events;
  events.Init(nullptr, kClickEventUnitType, 49, 0x0A, 0);
  // These addresses are made up and have no view behind them, so the recognizer may compare them
  // but not follow them.
  auto* sameView = reinterpret_cast<TView*>(0x1000);
  auto* otherView = reinterpret_cast<TView*>(0x2000);
  struct Case {
    long code;
    TView* previous;
    unsigned long command;
  } cases[] = {{2, otherView, 49}, {3, sameView, 50}, {3, otherView, 0}, {4, otherView, 52},
               {5, sameView, 55},  {5, otherView, 0}, {1, sameView, 0},  {6, sameView, 0}};
  for (const Case& c : cases) {
    TClickEventUnit* unit = TClickEventUnit::Make(nullptr, 2, nullptr);
    fUnits.push_back(unit);
    unit->fEvent = c.code;
    gRecognition.fPreviousClickView = c.previous;
    gRecognition.fLastClickView = sameView;
    TUnitPublic face(unit);
    EXPECT_EQ(events.HandleUnit(&face), c.command) << c.code;
  }
  // The made-up addresses must not stay in the global state, where later code would take them for
  // real views.
  gRecognition.fPreviousClickView = gRecognition.fLastClickView = nullptr;
  EXPECT_EQ(events.ID(), kClickEventUnitType);
}

}  // namespace
}  // namespace unit_handling_test

namespace unit_handling_test {
namespace {

// One interpretation to put in a word unit; the order in the vector becomes the order in the unit.
struct Guess {
  const char* word;
  long label;
  long score;
};

// Adds word units to the fixture. The domain's unit type and gWordID are set to the same value,
// because a unit gives words only while its type is the active word type.
class WordListTest : public UnitHandlingTest {
 protected:
  void SetUp() override {
    UnitHandlingTest::SetUp();
    fDomain.fUnitType = kWRecUnitType;
    fSavedWordID = gWordID;
    gWordID = kWRecUnitType;
    ClearTryString();
  }
  // The dictionary hooks and the try string are global and change word lists, so both are emptied
  // before the base fixture is taken down.
  void TearDown() override {
    gWordID = fSavedWordID;
    gWordDictionaryHooks = TWordDictionaryHooks{};
    ClearTryString();
    UnitHandlingTest::TearDown();
  }
  TWRecUnit* WordUnit(std::vector<Guess> guesses) {
    TWRecUnit* unit = TWRecUnit::Make(&fDomain, 3, nullptr);
    for (const Guess& g : guesses) {
      // The interpretation is added first and filled in afterwards through its index, which all
      // three setters need.
      long index = unit->AddWordInterpretation();
      unit->SetCharWordString(index, g.word);
      unit->SetLabel(index, g.label);
      unit->SetScore(index, g.score);
    }
    fUnits.push_back(unit);
    return unit;
  }
  // "word:score:label" of each entry, then the list is deleted.
  static std::string Listed(TWordList* list) {
    // A missing list reads "(none)", which keeps it apart from a list without entries, whose text
    // is empty.
    if (list == nullptr) return "(none)";
    std::string out;
    for (long i = 0; i < list->Count(); ++i) {
      Handle word = list->Word(i);
      if (!out.empty()) out += ",";
      for (auto* c = reinterpret_cast<const UniChar*>(*word); *c != 0; ++c)
        out += static_cast<char>(*c);
      // The label is narrowed to a signed 16-bit value so that the entry standing for no word
      // prints as -1.
      out +=
          ":" + std::to_string(list->Score(i)) + ":" + std::to_string(static_cast<int16_t>(list->Label(i)));
      DeleteHandle(word);
    }
    delete list;
    return out;
  }

  TDomain fDomain;
  unsigned long fSavedWordID = 0;
};

// Words a dictionary knows: "ab" and "cat"; "cat" expands to "category".
long LookupTestWord(const UniChar* word) {
  std::string text;
  for (; *word != 0; ++word)
    text += static_cast<char>(*word);
  return text == "ab" || text == "cat" ? 0 : -1;
}

Handle ExpandTestWord(const UniChar* word) {
  if (!(word[0] == 'c' && word[1] == 'a' && word[2] == 't' && word[3] == 0)) return nullptr;
  const char* expansion = "category";
  // Eighteen bytes hold nine UniChars, the eight letters of "category" and the closing zero, which
  // the loop copies as well.
  Handle handle = MakeHandle(18);
  for (long i = 0; i < 9; ++i)
    reinterpret_cast<UniChar*>(*handle)[i] = static_cast<UniChar>(expansion[i]);
  return handle;
}

// In the second case "cat" with label 1 is taken in the first pass, its repeat is dropped, and the
// empty word and "dog" with label -1 are skipped. "ab" is all letters, has label 40 and is in no
// dictionary, so it waits for the second pass; "x." is not all letters and goes ahead. The result
// is cat, x., ab, although ab has the better score of the two.
TEST_F(WordListTest, WordListsByPassesAsTabled) {
  struct Case {
    const char* name;
    std::vector<Guess> guesses;
    bool singleChar, useTry, dictionaries;
    const char* tryChar;
    std::string expected;
  } cases[] = {
      {"no interpretations", {}, false, false, false, "", ":1000:-1"},
      {"duplicates, empty words and label -1 are skipped; unknown letter words come in the second pass",
       {{"cat", 1, 100}, {"cat", 2, 200}, {"", 1, 10}, {"dog", -1, 5}, {"ab", 40, 250}, {"x.", 40, 300}},
       false,
       false,
       false,
       "",
       "cat:100:1,x.:300:40,ab:250:40"},
      {"known words come first, with their expansions before them",
       {{"zz", 40, 100}, {"ab", 40, 200}, {"cat", 40, 300}},
       false,
       false,
       true,
       "",
       "ab:200:40,category:300:40,cat:300:40,zz:100:40"},
      {"a pass ends at five words",
       {{"a1", 1, 1}, {"a2", 1, 2}, {"a3", 1, 3}, {"a4", 1, 4}, {"a5", 1, 5}, {"a6", 1, 6}},
       false,
       false,
       false,
       "",
       "a1:1:1,a2:2:1,a3:3:1,a4:4:1,a5:5:1"},
      {"single characters of label 40 only",
       {{"a", 40, 1}, {"1", 40, 2}, {"ab", 40, 3}, {"c", 1, 4}, {"b", 40, 5}},
       true,
       false,
       false,
       "",
       "a:1:40,1:2:40,b:5:40"},
      {"characters in the try string come last",
       {{"a", 40, 1}, {"1", 40, 2}, {"b", 40, 5}},
       true,
       true,
       false,
       "1",
       "a:1:40,b:5:40,1:2:40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The try string carries over between calls, so each case starts from an empty one and adds
    // its own characters.
    ClearTryString();
    for (const char* t = c.tryChar; *t != 0; ++t)
      AddTryString(static_cast<uint16_t>(*t));
    // Without the hooks no word is known. With them "zz" drops behind "ab" and "cat" in spite of
    // its better score, and "category" takes over the score and label of "cat".
    gWordDictionaryHooks =
        c.dictionaries ? TWordDictionaryHooks{LookupTestWord, ExpandTestWord} : TWordDictionaryHooks{};
    TUnitPublic face(WordUnit(c.guesses));
    EXPECT_EQ(Listed(face.MakeWordList(c.singleChar, c.useTry)), c.expected);
  }
}

// While another word type is active the unit offers no list, no word and a score of 0, although it
// holds two interpretations.
TEST_F(WordListTest, OnlyTheActiveWordTypeHasWordsAndTheCacheIsHandedOver) {
  TWRecUnit* unit = WordUnit({{"one", 1, 10}, {"two", 1, 20}});
  gWordID = UnitTypeCode("XRWR");
  TUnitPublic stranger(unit);
  EXPECT_EQ(stranger.MakeWordList(false, false), nullptr);
  EXPECT_EQ(stranger.Word(), nullptr);
  EXPECT_EQ(stranger.WordScore(), 0);
  gWordID = kWRecUnitType;
  TUnitPublic face(unit);
  // The handle returned by Word() belongs to the caller, which has to delete it.
  Handle first = face.Word();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<const UniChar*>(*first)[0], 'o');
  DeleteHandle(first);
  EXPECT_EQ(face.WordScore(), 10);
  // Words() gives the cached list away: Listed() deletes it, and fWordList must be null so that
  // the view doesn't hold on to a freed list.
  TWordList* words = face.Words();
  EXPECT_EQ(Listed(words), "one:10:1,two:20:1");
  EXPECT_EQ(face.fWordList, nullptr);
  // The natives build the list again and free it.
  RefVar ref(UnitToRef(&face));
  RefVar strings(FGetWordArray(RefVar(NILREF), ref));
  ASSERT_TRUE(IsArray(strings));
  EXPECT_EQ(Length(strings), 2);
  RefVar scores(FGetScoreArray(RefVar(NILREF), ref));
  ASSERT_TRUE(IsArray(scores));
  EXPECT_EQ(GetArraySlotRef(scores.Get(), 1), MAKEINT(20));
  RefVar edit(FGetEditArray(RefVar(NILREF), ref));
  ASSERT_TRUE(IsArray(edit));
  EXPECT_EQ(Length(edit), 1);  // no single characters: the empty word alone
  EXPECT_EQ(face.CleanShape(), nullptr);
}

}  // namespace
}  // namespace unit_handling_test

namespace unit_handling_test {
namespace {

// A tap that goes down less than 30 ticks after the stroke before it came up belongs to the writing
// while the last unit was ink: its recognizer (flag 0x02) is not asked for a command.
TEST_F(UnitHandlingTest, ATapSoonAfterInkIsNotPosted) {
  // A second recognizer, for stroke units, shows by its fSeen whether it was asked. The fixture's
  // own recognizer handles another type and stays out of the way.
  TTestRecognizer taps;
  taps.Init(nullptr, kStrokeUnitType, 12, 0x02, 1);
  taps.InitServices(vStrokesAllowed, vStrokesAllowed);
  taps.fAnswer = 12;
  ASSERT_EQ(fList->AddRecognizer(&taps), 0);
  struct Case {
    long gap;  // ticks from the previous pen-up to this pen-down
    uint8_t lastUnit;
    bool asked;
  } cases[] = {{20, 1, false}, {29, 1, false}, {30, 1, true}, {20, 0, true}};
  // With the last pen-up at tick 1000, going down at 1029 is a gap of 29 and the tap is dropped;
  // 1030 is a gap of 30 and it is asked about. A gap of 20 is let through too when the last unit
  // was not ink.
  for (const Case& c : cases) {
    TStroke* stroke = TStroke::Make(0);
    stroke->fPreviousUpTime = 1000;
    stroke->fDownTime = 1000 + c.gap;
    stroke->fUpTime = stroke->fDownTime + 2;
    TStrokeUnit* unit = TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
    fUnits.push_back(unit);
    // Handling units writes fLastUnit itself, so it is set anew for each case, and fSeen is
    // emptied to count just this unit.
    gRecognition.fLastUnit = c.lastUnit;
    taps.fSeen.clear();
    TArray* winners = Winners({unit});
    HandleUnitList(winners);
    winners->Dispose();
    EXPECT_EQ(taps.fSeen.size(), c.asked ? 1u : 0u) << c.gap << " " << int(c.lastUnit);
  }
}

}  // namespace
}  // namespace unit_handling_test
