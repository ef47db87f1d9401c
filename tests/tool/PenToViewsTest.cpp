// The pen's whole road on a running display: samples queued by the pen functions become strokes, units
// and commands, and reach the scripts of the view under them: taps, double taps and presses, scrubs and
// lines as gestures, strokes with their points and times; modal recognition refuses a tap outside its
// bounds; a script that throws is reported on standard error and recognition goes on. Releasing the
// display takes the recognition manager down with it.
#include <string>

#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ArraySlots.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/StrokeDomains.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/HeapChecker.h"
#include "tests/support/views/DisplayTeardown.h"
#include "tool/DisplayStartup.h"
#include "tool/Pending.h"
#include "views/core/RootView.h"

namespace pen_to_views_test {

class PenToViewsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    InitGraf();
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    gParseStringHook = ParseString;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    RegisterAllNatives();
    ASSERT_NE(HostStartViews(64, 64, 1), nullptr);
    Run("vars.penLog := []");
  }
  void TearDown() override {
    TakeDownTestDisplay();
    // The dictionaries that the start of recognition opened.
    DoneDictionaries();
    RemoveDictionaryHooks();
    ObjectSystemTest::TearDown();
  }

  // A fresh display with an empty log.
  void Restart() {
    ShutDownViewSystem();
    ASSERT_NE(HostStartViews(64, 64, 1), nullptr);
    Run("vars.penLog := []");
  }

  // The value of a source text; NIL, and a failure naming the exception, when it throws.
  static Ref Run(const std::string& text) {
    Ref result = NILREF;
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] {
          RefVar source(MakeString(text.c_str()));
          result = InterpretBlock(RefVar(ParseString(source)), RefVar());
        })) {
      ADD_FAILURE() << text << ": " << e->name;
      return NILREF;
    }
    return result;
  }

  // A view over the left half of the screen (or the given bounds) that logs what reaches its scripts: a
  // click, and a gesture with its stroke's points, first point, bounds and times.
  static TView* OpenLoggingView(const std::string& bounds = "{left: 0, top: 0, right: 32, bottom: 64}",
                                const std::string& clickBody = "nil") {
    std::string source = "{viewClass: 74, viewFlags: 0x0E01, viewBounds: " + bounds +
                         ", viewClickScript: func(unit) begin AddArraySlot(vars.penLog, \"click\"); " +
                         clickBody +
                         " end"
                         ", viewGestureScript: func(unit, gesture) begin local b := StrokeBounds(unit); "
                         "AddArraySlot(vars.penLog, "
                         "\"gesture \" & gesture & \" type \" & GestureType(unit) & \" points \" & "
                         "Length(GetPointsArray(unit)) & "
                         "\" from \" & GetPoint(0, unit) & \",\" & GetPoint(1, unit) & \" bounds \" & b.left "
                         "& \",\" & b.top & \",\" & "
                         "b.right & \",\" & b.bottom & (if GetUnitEndTime(unit) >= GetUnitStartTime(unit) "
                         "then \" timed\" else "
                         "\" untimed\")); true end}";
    RefVar viewTemplate(Run(source));
    RefVar context(TView::BuildContext(viewTemplate, true));
    TView* view = TView::BuildView(gRootView, context);
    if (view != nullptr) view->Dirty(nullptr);
    return view;
  }

  static std::string Log() {
    RefVar text(Run("local s := \"\"; foreach x in vars.penLog do s := s & x & \";\"; s"));
    if (!IsString(text)) return "?";
    std::string out;
    for (const UniChar* c = GetCString(text); *c != 0; ++c)
      out += static_cast<char>(*c);
    return out;
  }
};

TEST_F(PenToViewsTest, TheDisplayRunsTheRecognitionManagerAndTheReleaseTakesItDown) {
  EXPECT_EQ(gRecognition.fMode, 2);
  ASSERT_NE(gController, nullptr);
  ASSERT_NE(gRecognizerList, nullptr);
  EXPECT_EQ(gRecognition.GetCommand(kClickUnitType), 11UL);
  EXPECT_EQ(gRecognition.GetCommand(kStrokeUnitType), 12UL);
  EXPECT_EQ(gRecognition.GetCommand(UnitTypeCode("SCRB")), 13UL);
  EXPECT_EQ(gRecognition.GetCommand(kClickEventUnitType), 49UL);
  // The shape recognizer's context units come from the view under a unit; with no view, none.
  ASSERT_NE(gContextUnitRoutine, nullptr);
  TSIUnit* unit = TSIUnit::Make(nullptr, kStrokeUnitType, 2, nullptr, sizeof(UnitInterpretation));
  FRect box{30 * kFixedOne, 30 * kFixedOne, 34 * kFixedOne, 34 * kFixedOne};
  unit->SetBBox(&box);
  EXPECT_EQ(gContextUnitRoutine(unit, 0), nullptr);
  unit->Dispose();
  // A second start begins afresh; the release leaves nothing behind (the fixture counts pointers and
  // handles).
  ASSERT_NE(HostStartViews(64, 64, 1), nullptr);
  EXPECT_EQ(gRecognition.fMode, 2);
  ShutDownViewSystem();
  HostReleaseDisplay();
  EXPECT_EQ(gRecognition.fMode, 0);
  EXPECT_EQ(gController, nullptr);
  EXPECT_EQ(gRecognizerList, nullptr);
  EXPECT_EQ(gAreaCache, nullptr);
  EXPECT_EQ(gContextUnitRoutine, nullptr);
}

// Each case on a fresh display with one logging view; the clock stands still unless the pen is paced.
TEST_F(PenToViewsTest, TapsAndGesturesReachTheViewsScripts) {
  struct Case {
    const char* name;
    const char* pen;
    const char* expected;
  } cases[] = {
      {"a tap", "PenDown(10, 20); PenUp()",
       "click;gesture 49 type 0 points 2 from 10,20 bounds 10,20,12,22 timed;"},
      {"a double tap", "PenDown(10, 20); PenUp(); IdleStrokes(); PenDown(10, 20); PenUp()",
       "click;gesture 49 type 0 points 2 from 10,20 bounds 10,20,12,22 timed;click;"
       "gesture 50 type 0 points 2 from 10,20 bounds 10,20,12,22 timed;"},
      // Held for a second (80 paced samples): the root view hilites under the press and the view hears
      // that the hiliting is done.
      {"a press and hold",
       "PacePen(true); PenDown(10, 20); for i := 1 to 80 do PenMove(10, 20); PenUp(); PacePen(nil)",
       "click;gesture 47 type 0 points 162 from 10,20 bounds 10,20,12,22 timed;"},
      {"a line",
       "PacePen(true); PenDown(4, 30); for i := 1 to 20 do PenMove(4 + i, 30); PenUp(); PacePen(nil)",
       "click;gesture 16 type 0 points 42 from 4,30 bounds 4,30,25,31 timed;"},
      // Six legs back and forth, five pixels a sample: every sample is kept (a stroke that could not
      // grow in place was halved and seen as a line) and the zigzag is a scrub.
      {"a scrub",
       "PacePen(true); PenDown(4, 30); for i := 1 to 6 do for j := 1 to 4 do "
       "PenMove(4 + (if i mod 2 = 1 then j * 5 else 20 - j * 5), 30 + i); PenUp(); PacePen(nil)",
       "click;gesture 13 type 0 points 50 from 4,30 bounds 4,30,25,37 timed;"},
      // Outside modal bounds a tap is used up without reaching the view.
      {"a tap outside modal bounds",
       "ModalRecognitionOn({left: 40, top: 0, right: 64, bottom: 64}); PenDown(10, 20); PenUp(); "
       "IdleStrokes(); "
       "FinishRecognizing(); ModalRecognitionOff()",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NE(OpenLoggingView(), nullptr);
    Run(std::string(c.pen) + "; IdleStrokes(); FinishRecognizing()");
    EXPECT_EQ(Log(), c.expected);
  }
}

// A click script that throws is reported on standard error; the tap still goes on to the gesture
// script.
TEST_F(PenToViewsTest, AThrowingHandlerIsReportedAndRecognitionGoesOn) {
  ASSERT_NE(OpenLoggingView("{left: 0, top: 0, right: 32, bottom: 64}", "Throw('|evt.ex.msg|, \"boom\")"),
            nullptr);
  testing::internal::CaptureStderr();
  Run("PenDown(10, 20); PenUp(); IdleStrokes(); FinishRecognizing()");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "exception in a unit handler: evt.ex.msg: boom\n");
  EXPECT_EQ(Log(), "click;gesture 49 type 0 points 2 from 10,20 bounds 10,20,12,22 timed;");
}

}  // namespace pen_to_views_test
