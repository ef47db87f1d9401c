// The meeting view: layout on the day grid and the type registry as tables, word scores (the zone,
// the share inside, the link in time to the last word) and where a taken word lands, scrubs of the
// icon and of the text, icon taps and drags with scripted strokes, the hilites an icon drag puts
// back (also when the view closed meanwhile), and the drop data of a meeting and of its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "objects/ArraySlots.h"
#include "tests/support/views/PenViewTest.h"
#include "tests/support/views/TestDataViews.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/MeetingView.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"

namespace meeting_view_test {

Point P(long h, long v) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

// Opens a meeting with a recording text view in place of an ordinary one. The calls to the text
// view go to gDataViewTrace, which is shared by all tests and so is emptied both before and after
// each.
class MeetingViewTest : public PenViewTest {
 protected:
  void SetUp() override {
    PenViewTest::SetUp();
    gDataViewTrace.clear();
  }
  void TearDown() override {
    gDataViewTrace.clear();
    PenViewTest::TearDown();
  }

  // A meeting at (20, 40)-(200, 100) in a day column: a slider 10 wide, an icon shape 20 by 14, and a
  // recording text view beside the slider.
  TMeetingView* Meeting(const std::string& slots) {
    TView* day =
        Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 300}}");
    // The slots are pasted between two others and the commas around them are already there, so the
    // string must not be empty and must not start or end with a comma.
    std::string source =
        "{viewClass: 95, viewFlags: 1, viewBounds: {left: 20, top: 40, right: 200, bottom: 100}, "
        "iconShape: {bounds: {left: 0, top: 0, right: 20, bottom: 14}}, " +
        slots +
        ", stepChildren: [{viewClass: 96, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: "
        "60}}]}";
    auto* meeting = static_cast<TMeetingView*>(Open(source.c_str(), day));
    EXPECT_EQ(meeting->ClassID(), kMeetingViewClass);
    RefVar textTemplate(
        Template("{viewClass: 83, viewFlags: 1, text: \"Lunch\", viewBounds: {left: 36, top: 0, right: 180, "
                 "bottom: 60}}"));
    // Built by hand instead of through the meeting's template, so that the test holds a recording
    // object. Its Constructor gets the meeting as parent, which is how GetTextView finds it; the
    // fixture keeps just a pointer and never deletes it.
    fText = new TTestDataView;
    fText->name = "text";
    fText->Constructor(RefVar(TView::BuildContext(textTemplate, true)), meeting);
    EXPECT_EQ(meeting->GetTextView(), fText);
    return meeting;
  }
  // Offers the word "hi" to the meeting, lasting 20 ticks from start. With doIt false it asks for
  // the score alone, with true the word is really given.
  static long Word(TMeetingView* meeting, const Rect& bounds, unsigned long start, bool doIt) {
    const UniChar chars[] = {'h', 'i'};
    long out = 0;
    return meeting->HandleWord(chars, 2, bounds, P(bounds.left, bounds.bottom), start, start + 20, RefVar(),
                               doIt, &out, nullptr);
  }

  TTestDataView* fText = nullptr;
};

TEST_F(MeetingViewTest, MeetingsAreLaidOutOnQuarterHours) {
  struct Case {
    const char* meeting;
    long height, width;
    const char* bounds;  // left,top,right,bottom
  };
  // Start and end are each rounded to a quarter hour. At height 1440 a minute is one pixel: 545
  // goes down to 540 and the end, 595, up to 600. Minute 2000 is 560 of its day, rounded to 555;
  // at height 720 that is 277, and the end, 620, becomes 615 and then 307. Stored bounds affect
  // the sides alone: true takes the right half, and a right edge beyond the width is kept while
  // the left goes to the middle.
  const Case cases[] = {
      {"{mtgStartDate: 545, mtgDuration: 50}", 1440, 200, "0,540,200,600"},
      {"{mtgStartDate: 547, mtgDuration: 50}", 1440, 200, "0,555,200,600"},  // 7 past goes to the next
      {"{mtgStartDate: 2000, mtgDuration: 60}", 720, 200, "0,277,200,307"},  // the minute of the day
      {"{mtgStartDate: 600, mtgDuration: 60, viewBounds: true}", 1440, 200, "100,600,200,660"},
      {"{mtgStartDate: 600, mtgDuration: 60, viewBounds: nil}", 1440, 200, "0,600,200,660"},
      {"{mtgStartDate: 600, mtgDuration: 60, viewBounds: {left: 10, top: 0, right: 150, bottom: 5}}", 1440,
       200, "10,600,200,660"},
      {"{mtgStartDate: 600, mtgDuration: 60, viewBounds: {left: 10, top: 0, right: 250, bottom: 5}}", 1440,
       200, "100,600,250,660"},
      // An instance takes its duration from the repeated meeting, never its bounds.
      {"{mtgStartDate: 600, repeatTemplate: {mtgDuration: 30, viewBounds: true}}", 1440, 200,
       "0,600,200,630"},
  };
  for (const Case& c : cases) {
    RefVar meeting(Evaluate(c.meeting));
    RefVar bounds(
        FLayoutMeeting(RefVar(), meeting, RefVar(MAKEINT(c.height)), RefVar(MAKEINT(c.width)), RefVar()));
    Rect r;
    ASSERT_TRUE(FromObject(bounds, r));
    EXPECT_EQ(RectText(r), c.bounds) << c.meeting;
  }
  // A start that is a string and a height that is a symbol both give the code for a wrong type,
  // rather than being converted.
  ThrownView thrown = CatchView([] {
    FLayoutMeeting(RefVar(), RefVar(Evaluate("{mtgStartDate: \"9\", mtgDuration: 5}")), RefVar(MAKEINT(10)),
                   RefVar(MAKEINT(10)), RefVar());
  });
  EXPECT_EQ(thrown.code, -48406);
  thrown = CatchView([] {
    FLayoutMeeting(RefVar(), RefVar(Evaluate("{mtgStartDate: 9, mtgDuration: 5}")), RefVar(Intern("tall")),
                   RefVar(MAKEINT(10)), RefVar());
  });
  EXPECT_EQ(thrown.code, -48406);
}

TEST_F(MeetingViewTest, LayoutMeetingIsAScriptFunction) {
  // The same meeting as in the first row of the table, so both ways in must agree.
  RefVar bounds(Evaluate("LayoutMeeting({mtgStartDate: 545, mtgDuration: 50}, 1440, 200, nil)"));
  Rect r;
  ASSERT_TRUE(FromObject(bounds, r));
  EXPECT_EQ(RectText(r), "0,540,200,600");
}

TEST_F(MeetingViewTest, TheTypeRegistryNeedsAnIconAndAShape) {
  // The registry is looked up through the root view's calendar slot, so it has to be there before
  // the first lookup. The entry halfway has an icon but no shape and must be passed over.
  SetSlot(RefVar(Frame(gRootView)), "calendar",
          RefVar(Evaluate(
              "{meetingTypeRegistry: {meeting: {name: 'meeting, icon: 1, shape: 1}, "
              "todo: {name: 'todo, icon: 2, shape: 2}, cribNote: {name: 'cribNote, icon: 3, shape: 3}, "
              "special: {name: 'special, icon: 4, shape: 4}, halfway: {name: 'halfway, icon: 5}}}")));
  struct Case {
    const char* meeting;
    const char* name;
  };
  const Case cases[] = {
      {"{meetingType: 'special, viewStationery: 'meeting}", "special"},
      {"{meetingType: 'halfway, viewStationery: 'meeting}", "meeting"},  // no shape: the next rule
      {"{mtgIconType: 'special, viewStationery: 'cribNote}", "special"},
      {"{mtgIconType: 'halfway, viewStationery: 'cribNote}", "cribNote"},
      {"{viewStationery: nil}", "todo"},
      {"{viewStationery: 'other}", "meeting"},
      {"{repeatTemplate: {meetingType: 'special}}", "special"},
  };
  for (const Case& c : cases) {
    RefVar info(FGetMeetingTypeInfo(RefVar(), RefVar(Evaluate(c.meeting))));
    ASSERT_TRUE(IsFrame(info)) << c.meeting;
    // Each entry carries its own key as name, which is how the test tells which one was chosen.
    EXPECT_EQ(SymbolName(GetFrameSlotRef(info.Get(), Intern("name"))), std::string(c.name)) << c.meeting;
  }
  EXPECT_EQ(Int(FGetMeetingIcon(RefVar(), RefVar(Evaluate("{meetingType: 'special}")))), 4);
}

TEST_F(MeetingViewTest, AnInstanceShowsItsRepeatedMeetingsText) {
  RefVar instance(
      Evaluate("{mtgStartDate: 5, viewBounds: nil, repeatTemplate: {mtgText: \"weekly\", "
               "viewBounds: true}}"));
  RefVar text(GetMeetingText(instance));
  ASSERT_TRUE(IsString(text));
  // The text comes from the repeated meeting, but the bounds don't: the answer is nil although the
  // template holds true.
  EXPECT_TRUE(ISNIL(GetMeetingSlot(instance, RefVar(Intern("viewBounds")))));
}

TEST_F(MeetingViewTest, WordsScoreByTheirPlaceAndTime) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  // Asking for a score must not move this time. The rows at 1030 and 1060 both measure from 1000;
  // if the word at 1030 had stored its end, 1050, the next one would fall within a second of it
  // and score 3.
  meeting->lastWordTime = 1000;
  struct Case {
    Rect bounds;
    unsigned long start;
    long score;
  };
  // The meeting covers 20 to 200 across and 40 to 100 down. The fourth word has 5 of its 15 rows
  // inside, a third, and scores 5; the fifth has 10 of its 40 columns inside, exactly a quarter,
  // and drops to 3.
  const Case cases[] = {
      {R(60, 50, 90, 60), 0, 5},       // inside the meeting
      {R(205, 50, 235, 60), 0, 3},     // a few pixels right
      {R(60, 150, 90, 160), 0, 0},     // below the zone
      {R(60, 30, 90, 45), 0, 5},       // a third of it inside, from above
      {R(190, 50, 230, 60), 0, 3},     // a quarter inside: not more than 25 %, but within the wider bounds
      {R(300, 50, 400, 60), 0, 0},     // in the zone, mostly beyond it
      {R(300, 50, 400, 60), 1030, 3},  // ... but within a second of the last word
      {R(300, 50, 400, 60), 1060, 0},  // ... a second after it
  };
  for (const Case& c : cases)
    EXPECT_EQ(Word(meeting, c.bounds, c.start, false), c.score) << RectText(c.bounds) << " at " << c.start;
  // The text's own score counts when it is higher: the same word got 3 in the second row of the
  // table.
  fText->score = 6;
  EXPECT_EQ(Word(meeting, R(205, 50, 235, 60), 0, false), 6);
}

TEST_F(MeetingViewTest, AWordBesideTheMeetingReachesItsTextAtTheRightEdge) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  std::vector<Rect> given;
  // Records the rectangle the text is offered. It refers to the local vector, so it is good for
  // the length of this test.
  fText->scoreFor = [&](const Rect& r) {
    given.push_back(r);
    return 5L;
  };
  EXPECT_EQ(Word(meeting, R(205, 50, 235, 60), 7000, true), 5);
  ASSERT_EQ(given.size(), 1u);
  // A word to the right of the meeting would miss the text, so the text is offered a strip 2
  // pixels wide at the right edge, as high as the meeting, instead of the word's own bounds.
  EXPECT_EQ(RectText(given[0]), "198,40,200,100");
  // The end of the word is stored, 7000 + 20, not its start.
  EXPECT_EQ(meeting->lastWordTime, 7020u);
  given.clear();
  Word(meeting, R(60, 50, 90, 60), 8000, true);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(RectText(given[0]), "60,50,90,60");
}

TEST_F(MeetingViewTest, ScrubsOfTheIconTakeTheMeetingAndOthersTheText) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  fText->scrub = 5;
  // The icon area is (30, 40)-(54, 56).
  EXPECT_EQ(meeting->HandleScrub(R(28, 38, 56, 58), 4, nullptr, false), 5);
  EXPECT_EQ(TraceText(), "");
  EXPECT_EQ(meeting->HandleScrub(R(100, 60, 150, 70), 4, nullptr, false), 4);  // the text's 5 reported as 4
  EXPECT_EQ(TraceText(), "text scrub 4");
  gDataViewTrace.clear();
  // When the scrub is carried out, the text is given its own score, 5, while the caller still gets
  // 4 as in the question before.
  EXPECT_EQ(meeting->HandleScrub(R(100, 60, 150, 70), 4, nullptr, true), 4);
  EXPECT_EQ(TraceText(), "text scrub 5 do");
  EXPECT_EQ(meeting->HandleScrub(R(0, 200, 10, 210), 4, nullptr, false), 0);
}

TEST_F(MeetingViewTest, ATapOnTheIconRunsTheClickScript) {
  TMeetingView* meeting = Meeting(
      "mtgStartDate: 600, mtgDuration: 60, viewClickScript: func(u) AddArraySlot(vars.trace, 'click)");
  // The icon: (30, 40)-(52, 56).
  EXPECT_EQ(Click(meeting, {P(35, 45), P(36, 45)}), 1);
  EXPECT_EQ(Trace(), "click");
  // Outside the icon: taken, not handled.
  EXPECT_EQ(Click(meeting, {P(120, 80)}), 2);
  EXPECT_EQ(Trace(), "click");
}

TEST_F(MeetingViewTest, WhileItsNotesAreOpenTheIconOnlyClicks) {
  TView* notes =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 200, right: 50, bottom: 250}}");
  TMeetingView* meeting = Meeting(
      "mtgStartDate: 600, mtgDuration: 60, viewClickScript: func(u) AddArraySlot(vars.trace, 'click)");
  SetSlot(RefVar(Frame(meeting)), "MeetingNotes", RefVar(Frame(notes)));
  // The same point gave 1 and ran the script in the test before. With an open view in MeetingNotes
  // the tap is merely taken and the script does not run.
  EXPECT_EQ(Click(meeting, {P(35, 45)}), 2);
  EXPECT_EQ(Trace(), "");
}

TEST_F(MeetingViewTest, AnIconDragPutsTheHilitesBack) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60, mtgText: \"\"");
  gRootView->Update();
  RefVar saved(MakeArray(0));
  // An empty array serves as a marker: the comparison after the drag is by identity, so a copy or
  // a new empty array would fail.
  SetSlot(RefVar(Frame(meeting)), "hilites", saved);
  EXPECT_EQ(Click(meeting, {P(35, 45), P(60, 80), P(90, 120), P(90, 120)}), 1);
  EXPECT_EQ(Slot(Frame(meeting), "hilites"), saved.Get());
  EXPECT_EQ(Trace(), "");
}

TEST_F(MeetingViewTest, AMeetingClosedDuringItsIconDragLeavesNothingBehind) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60, mtgText: \"Tea\"");
  gRootView->Update();
  // The day column closes the meeting when the drag first asks it what it takes.
  RefVar globals(Global("vars"));
  SetSlot(globals, "m", RefVar(Frame(meeting)));
  // Clears vars.m after closing, so that later questions during the same drag don't close the
  // meeting a second time. The slot therefore also shows whether the script ran.
  SetSlot(RefVar(Frame(meeting->parent)), "viewGetDropTypesScript",
          RefVar(Evaluate("func(pt) begin if vars.m then begin CloseView(vars.m); vars.m := nil end; "
                          "['meeting] end")));
  meeting->parent->viewFlags |= vClickable | vAnythingAllowed;  // found under the pen
  // From the click on the meeting may be gone, so the checks use the script variable and the
  // number of live views, never the pointer.
  const long before = LiveViewCount();
  Click(meeting, {P(35, 45), P(100, 200), P(120, 220), P(120, 220)});
  EXPECT_TRUE(ISNIL(Slot(globals, "m")));
  EXPECT_LT(LiveViewCount(), before);
}

TEST_F(MeetingViewTest, HilitesRestoredIntoAClosedViewAreReleased) {
  RefVar context(Evaluate("{hilites: nil}"));
  // The context has no viewCObject, which is how a closed view looks. Its present hilite and the
  // saved one are then both without an owner, and both have to be freed or they would leak.
  auto* own = new TContainerHilite;
  RefVar current(MakeArray(1));
  SetArraySlotRef(current.Get(), 0, AddressToRef(own));
  SetSlot(context, "hilites", current);
  auto* kept = new THilite;
  RefVar saved(MakeArray(1));
  SetArraySlotRef(saved.Get(), 0, AddressToRef(kept));
  RestoreMeetingHilites(context, saved);
  // The objects may be gone by now, so just their addresses are used.
  EXPECT_FALSE(IsLiveHilite(own));
  EXPECT_FALSE(IsLiveHilite(kept));
  EXPECT_TRUE(ISNIL(Slot(context, "hilites")));
  // With a view the saved hilites stay.
  auto* again = new THilite;
  RefVar savedAgain(MakeArray(1));
  SetArraySlotRef(savedAgain.Get(), 0, AddressToRef(again));
  // Any value other than nil marks the view as open here; the 1 is no real address and must not be
  // followed.
  SetSlot(context, "viewCObject", RefVar(MAKEINT(1)));
  RestoreMeetingHilites(context, savedAgain);
  EXPECT_TRUE(IsLiveHilite(again));
  EXPECT_EQ(Slot(context, "hilites"), savedAgain.Get());
  // Frees the hilite that was put back, which the frame now holds, so the test leaves none alive.
  DeleteMeetingHilite(context);
  EXPECT_FALSE(IsLiveHilite(again));
}

TEST_F(MeetingViewTest, TheMeetingKeepsACopyOfItsTextsHiliteAndDropsItWithTheText) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  // A hilite of the text, in the text's coordinates.
  auto* textHilite = new THilite;
  textHilite->bounds = R(2, 3, 20, 13);
  RefVar textHilites(MakeArray(1));
  SetArraySlotRef(textHilites.Get(), 0, AddressToRef(textHilite));
  SetSlot(RefVar(Frame(fText)), "hilites", textHilites);
  // The meeting makes a hilite of its own instead of sharing the text's, so each can be freed
  // without leaving the other pointing at a dead object.
  meeting->MakeHilite(1, fText);
  THilite* own = HiliteFromRef(meeting->FirstHilite());
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, textHilite);
  // The sides go from 2 and 20 to 38 and 56; top and bottom stay, because the text starts at the
  // meeting's top.
  EXPECT_EQ(RectText(own->bounds), "38,3,56,13");  // moved by the text's offset of 36
  EXPECT_TRUE(meeting->Hilited());
  EXPECT_EQ(meeting->HandleHilite(nullptr, 1, true), 0);
  // Removing the text's hilite takes the meeting's with it.
  meeting->RemoveHilite(RefVar(AddressToRef(textHilite)));
  EXPECT_FALSE(IsLiveHilite(textHilite));
  EXPECT_FALSE(IsLiveHilite(own));
  EXPECT_FALSE(meeting->Hilited());
}

TEST_F(MeetingViewTest, AMeetingDropsAsTextOrAsItsData) {
  // The meeting's data sits in realData rather than in the view's own slots, and the drop has to
  // be made from there.
  TMeetingView* meeting = Meeting("realData: {mtgStartDate: 600, mtgDuration: 60, mtgText: \"Lunch\"}");
  RefVar text(meeting->GetDropData(RefVar(Intern("text")), RefVar(Frame(meeting))));
  ASSERT_TRUE(IsFrame(text));
  RefVar printed(GetFrameSlotRef(text.Get(), Intern("text")));
  EXPECT_TRUE(IsString(printed));
  Rect r;
  ASSERT_TRUE(FromObject(RefVar(GetFrameSlotRef(text.Get(), Intern("viewBounds"))), r));
  // The text drop has empty bounds, while the meeting drop below has the view's size moved to the
  // origin: 200 - 20 wide and 100 - 40 high.
  EXPECT_EQ(RectText(r), "0,0,0,0");
  RefVar data(meeting->GetDropData(RefVar(Intern("meeting")), RefVar(Frame(meeting))));
  ASSERT_TRUE(IsFrame(data));
  ASSERT_TRUE(FromObject(RefVar(GetFrameSlotRef(data.Get(), Intern("viewBounds"))), r));
  EXPECT_EQ(RectText(r), "0,0,180,60");
  EXPECT_EQ(Int(GetFrameSlotRef(data.Get(), Intern("mtgStartDate"))), 600);
  // A type the meeting does not offer gives nil rather than an error.
  EXPECT_TRUE(ISNIL(meeting->GetDropData(RefVar(Intern("picture")), RefVar(Frame(meeting)))));
  Point anywhere{0, 0};
  RefVar types(meeting->GetSupportedDropTypes(anywhere));
  ASSERT_TRUE(IsArray(types));
  // Text comes first in the list of types.
  EXPECT_EQ(GetArraySlotRef(types.Get(), 0), Intern("text"));
}

TEST_F(MeetingViewTest, AnInstanceDropsWithItsRepeatedMeetingAndNotes) {
  TMeetingView* meeting = Meeting(
      "realData: {mtgStartDate: 600, repeatTemplate: {mtgText: \"weekly\", mtgDuration: 30, exceptions: [1], "
      "InstanceNotesData: 2}}, GetNotesData: func(d) [0, d.mtgStartDate]");
  RefVar data(meeting->GetDropData(RefVar(Intern("meeting")), RefVar(Frame(meeting))));
  ASSERT_TRUE(IsFrame(data));
  // GetNotesData answers a pair, and its second element becomes NotesData. The script puts the
  // start date there, so 600 also proves that it was given the meeting's data.
  EXPECT_EQ(Int(GetFrameSlotRef(data.Get(), Intern("NotesData"))), 600);
  RefVar repeatTemplate(GetFrameSlotRef(data.Get(), Intern("repeatTemplate")));
  ASSERT_TRUE(IsFrame(repeatTemplate));
  // The dropped template loses the exceptions and the notes of instances but keeps slots such as
  // the duration. This has to happen on a copy, as the check on the original below shows.
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(repeatTemplate.Get(), Intern("exceptions"))));
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(repeatTemplate.Get(), Intern("InstanceNotesData"))));
  EXPECT_EQ(Int(GetFrameSlotRef(repeatTemplate.Get(), Intern("mtgDuration"))), 30);
  // The meeting's own template keeps its exceptions.
  RefVar original(GetFrameSlotRef(meeting->DataFrame(), Intern("repeatTemplate")));
  EXPECT_FALSE(ISNIL(GetFrameSlotRef(original.Get(), Intern("exceptions"))));
}

}  // namespace meeting_view_test
