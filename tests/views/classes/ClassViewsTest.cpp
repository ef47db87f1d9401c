// Data views and containers (hilites, scrubs, word choices and pushes traced over probe children whose
// answers the test chooses), text and picture views, and math views, drawn on the test screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "objects/ArraySlots.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/DataViews.h"
#include "views/classes/MathViews.h"
#include "views/classes/StaticViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"

namespace class_views_test {

// The probes append a line here for each question put to them, so comparing the whole vector
// checks which children were asked, in what order, and with what arguments. It is global and
// outlives a test, so SetUp empties it, and tests empty it again between steps.
std::vector<std::string> gTrace;

// A data view whose answers the test sets, and which records what it is asked.
class TProbeDataView : public TDataView {
 public:
  // The answer is the canned `scrub` value; the rectangle is ignored. A probe "a" asked with mode
  // 5 records "a scrub 5", and "a scrub 5 do" when doIt is set, so the trace tells a trial
  // question from a real action.
  long HandleScrub(const Rect&, long mode, PUnitPublic*, bool doIt) override {
    gTrace.push_back(name + " scrub " + std::to_string(mode) + (doIt ? " do" : ""));
    return scrub;
  }
  long HandleInkWord(const RefVar&, bool doIt) override {
    gTrace.push_back(name + " ink " + (doIt ? "do" : "ask"));
    return score;
  }
  // Records "ask" or "do", which shows a container's two passes: a trial call to collect scores,
  // then one acting call to the winner.
  long HandleWord(const UniChar*, unsigned long, const Rect&, const Point&, unsigned long, unsigned long,
                  const RefVar&, bool doIt, long*, PUnitPublic*) override {
    gTrace.push_back(name + " word " + (doIt ? "do" : "ask"));
    return score;
  }
  // The two ways to claim a tap are kept apart: `over` is the direct answer, while `moveMarker`
  // changes the caller's nearest point and may still answer false. The change only shows if the
  // tap's h was not 0 already; the tap test uses 50.
  bool PointOverText(Point&, Point* nearest) override {
    gTrace.push_back(name + " over");
    if (moveMarker && nearest != nullptr) nearest->h = 0;
    return over;
  }
  void HandleTap(Point&) override { gTrace.push_back(name + " tap"); }
  long HandleCaret(unsigned long, long, Point&, Point&, Point&, Point&) override {
    gTrace.push_back(name + " caret");
    return caret;
  }

  std::string name;
  // The zero and false defaults make a fresh probe refuse whatever it is asked, so a test sets
  // just the answers it cares about.
  long scrub = 0;
  long score = 0;
  long caret = 0;
  bool over = false;
  bool moveMarker = false;
};

// Takes edges, not a width and height, and gives them as frame source text to be pasted into a
// template.
std::string Bounds(long left, long top, long right, long bottom) {
  return "{left: " + std::to_string(left) + ", top: " + std::to_string(top) +
         ", right: " + std::to_string(right) + ", bottom: " + std::to_string(bottom) + "}";
}

class ClassViewsTest : public BootedViewTest {
 protected:
  // The base set-up runs first, because the erase needs a current port. The screen is wiped
  // because Row and Black read back real pixels, and leftovers would count as drawing.
  void SetUp() override {
    BootedViewTest::SetUp();
    gTrace.clear();
    Rect all = GetCurrentPort()->portRect;
    EraseRect(&all);
  }
  // `extra` is pasted straight after the bounds, so it must begin with a comma, as in ", slot:
  // value".
  TContainerView* Container(long left, long top, long right, long bottom, const std::string& extra = "") {
    TView* view =
        Open(("{viewClass: 78, viewFlags: 1, viewBounds: " + Bounds(left, top, right, bottom) + extra + "}")
                 .c_str());
    EXPECT_EQ(view->ClassID(), kContainerViewClass);
    return static_cast<TContainerView*>(view);
  }
  // A template can only name a registered class, so the probe is created by hand and then given
  // the context built from the template. The containers that get children here lie at (0, 0), so a
  // child's bounds read the same in the container's coordinates and on the screen.
  TProbeDataView* Child(TView* parent, const char* name, long left, long top, long right, long bottom,
                        const std::string& extra = "") {
    std::string source =
        "{viewClass: 0x10053, viewFlags: 1, viewBounds: " + Bounds(left, top, right, bottom) + extra + "}";
    RefVar viewTemplate(Template(source.c_str()));
    auto* view = new TProbeDataView;
    // Set before Constructor runs, so that a question put to the probe during construction would
    // already be traced under its name.
    view->name = name;
    view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), parent);
    // Replaces whatever id the view had with a known one, counting up from 101, so that a command
    // can name this child by number.
    view->id = ++fNextId;
    return view;
  }
  // Takes h before v, the reverse of Point's field order: Point{10, 50} is v 10, h 50.
  static bool Black(long h, long v) { return GetPixel(&GetCurrentPort()->portBits, h, v) != 0; }
  // One screen row as text, '#' for a set pixel and '.' for a clear one. `from` is included and
  // `to` is not, so Row(v, 100, 120) gives 20 characters.
  static std::string Row(long v, long from, long to) {
    std::string row;
    for (long h = from; h < to; ++h)
      row += Black(h, v) ? '#' : '.';
    return row;
  }
  static long Count(TView* view) { return view->children->Count(); }

  long fNextId = 100;
};

// ----- Data views -----

TEST_F(ClassViewsTest, APlainDataViewTakesNothingAndAnswersItself) {
  TView* view = Open(("{viewClass: 83, viewFlags: 1, viewBounds: " + Bounds(0, 0, 10, 10) + "}").c_str());
  ASSERT_EQ(view->ClassID(), kDataViewClass);
  auto* data = static_cast<TDataView*>(view);
  Point p{5, 5};
  // The handlers take their points by non-const reference, so they need real variables; q doubles
  // as the nearest point handed to PointOverText.
  Point q = p;
  data->HandleTap(p);
  EXPECT_EQ(data->HandleCaret(0, 0, p, p, p, p), 0);
  EXPECT_EQ(data->HandleLineGesture(0, p, q), 0);
  EXPECT_EQ(data->HandleInk(RefVar(NILREF), true), 0);
  EXPECT_EQ(data->HandleInkWord(RefVar(NILREF), true), 0);
  EXPECT_FALSE(data->PointOverText(p, &q));
  EXPECT_EQ(data->GetHiliteView(), view);
  EXPECT_EQ(data->GetTextView(), view);
  EXPECT_EQ(data->GetProperties(RefVar(NILREF)), NILREF);
  EXPECT_EQ(data->GetContext(), NILREF);
  // This view sits directly under the root and has no edit view; the next test puts a container in
  // between and gets one.
  EXPECT_EQ(data->GetEnclosingEditView(), nullptr);
  EXPECT_EQ(data->AddHilited(RefVar(NILREF), nullptr), view);
}

TEST_F(ClassViewsTest, AChildOfAContainerHasTheContainersParentAsItsEditView) {
  TContainerView* container = Container(0, 0, 100, 50);
  TProbeDataView* child = Child(container, "a", 0, 0, 10, 10);
  EXPECT_EQ(child->GetEnclosingEditView(), gRootView);
}

TEST_F(ClassViewsTest, ToOutsideGrayBorderGrowsByTwelveWithinTheLimit) {
  // Grown by 12 on each side, 10..20 becomes -2..32, which the limit then cuts to 0..30. With a
  // null limit the grown rectangle is kept, negative edges included. The rectangle is changed in
  // place, so it is set afresh before the second call.
  Rect r = R(10, 10, 20, 20);
  Rect limit = R(0, 0, 30, 30);
  ToOutsideGrayBorder(&r, &limit);
  EXPECT_EQ(r, R(0, 0, 30, 30));
  r = R(10, 10, 20, 20);
  ToOutsideGrayBorder(&r, nullptr);
  EXPECT_EQ(r, R(-2, -2, 32, 32));
}

// ----- Containers -----

TEST_F(ClassViewsTest, AContainerHasGapsFiveAndTwo) {
  // These gaps matter to other tests: the horizontal 5 decides how far a widened child pushes its
  // neighbour and how near a word must come to a child.
  TContainerView* container = Container(0, 0, 100, 50);
  EXPECT_EQ(container->horizontalGap, 5);
  EXPECT_EQ(container->verticalGap, 2);
  EXPECT_EQ(container->ClickOptions(), 1);
  EXPECT_TRUE(container->DerivedFrom(kDataViewClass));
}

TEST_F(ClassViewsTest, HiliteAllMakesOneWholeHiliteInLocalCoordinates) {
  TContainerView* container = Container(20, 30, 120, 80);
  container->HiliteAll();
  RefVar first(container->FirstHilite());
  ASSERT_TRUE(container->IsCompletelyHilited(first));
  // The hilite comes back as the base type; the cast gives null if the container made some other
  // kind, and the assertion then stops the test before the fields are read.
  auto* hilite = dynamic_cast<TContainerHilite*>(HiliteFromRef(first.Get()));
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->bounds, R(0, 0, 100, 50));
  EXPECT_EQ(hilite->view, container);
  EXPECT_EQ(container->GetHiliteView(), container);
  // Rect's own fields run top, left, bottom, right, while R() takes left first. The rectangle goes
  // in marked unset in its top field and comes back as the local (0, 0, 100, 50) moved by the
  // container's corner (20, 30).
  Rect bounds{kUnsetRectTop, 0, 0, 0};
  EXPECT_EQ(container->GlobalHiliteBounds(&bounds), 1);
  EXPECT_EQ(bounds, R(20, 30, 120, 80));
  // A clone carries both fields.
  THilite* copy = hilite->Clone();
  // Clone returns a base pointer; the cast proves that the copy kept the container type. The
  // caller owns the copy, hence the delete below.
  auto* containerCopy = dynamic_cast<TContainerHilite*>(copy);
  ASSERT_NE(containerCopy, nullptr);
  EXPECT_EQ(containerCopy->whole, 1);
  EXPECT_EQ(containerCopy->view, container);
  delete copy;
  // Hiliting again replaces the hilite.
  container->HiliteAll();
  EXPECT_EQ(Length(RefVar(container->Hilites())), 1);
  container->RemoveAllHilites();
  EXPECT_FALSE(container->Hilited());
  EXPECT_FALSE(container->IsCompletelyHilited(RefVar(NILREF)));
}

TEST_F(ClassViewsTest, ScrubAsksEveryChildAndReportsAWholeChildAsPart) {
  TContainerView* container = Container(0, 0, 200, 50);
  TProbeDataView* a = Child(container, "a", 0, 0, 50, 50);
  TProbeDataView* b = Child(container, "b", 60, 0, 100, 50);
  // 5 means that a child is wholly scrubbed. One whole child is still just a part of the
  // container, so it counts as 4, and that 4 stands although b, asked later, answers the smaller
  // 2.
  a->scrub = 5;
  b->scrub = 2;
  Rect scrub = R(0, 0, 100, 50);
  EXPECT_EQ(container->HandleScrub(scrub, 3, nullptr, false), 4);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a scrub 3", "b scrub 3"}));
  // Out of the container: nobody is asked.
  gTrace.clear();
  EXPECT_EQ(container->HandleScrub(R(300, 0, 310, 10), 3, nullptr, false), 0);
  EXPECT_TRUE(gTrace.empty());
}

TEST_F(ClassViewsTest, ScrubbingEveryChildOutLeavesAnEmptyContainer) {
  TContainerView* container = Container(0, 0, 200, 50);
  for (const char* name : {"a", "b", "c"})
    Child(container, name, 0, 0, 50, 50)->scrub = 5;
  // Mode 4 reaches the children as mode 5 with doIt false: they are only asked whether they are
  // wholly covered, and the container itself removes those that answer 5. With no child left it
  // reports 5, the whole, for itself.
  EXPECT_EQ(container->HandleScrub(R(0, 0, 200, 50), 4, nullptr, true), 5);
  // Each removal steps the index back: every child was asked once, with mode 5 and no action.
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a scrub 5", "b scrub 5", "c scrub 5"}));
  EXPECT_EQ(Count(container), 0);
  // The removal is undoable: the undo stack holds the add-data commands.
  RefVar undo(gApplication->GetUndoStack(0));
  // Asserted rather than expected, since the length below only makes sense for an array.
  ASSERT_TRUE(IsArray(undo));
  EXPECT_GE(Length(undo), 3);
  // An empty container scrubs nothing.
  EXPECT_EQ(container->HandleScrub(R(0, 0, 200, 50), 4, nullptr, true), 0);
}

TEST_F(ClassViewsTest, ScrubbingPartOfTheChildrenAnswersFourOrTheMode) {
  const struct { long mode, expected; } rows[] = {{5, 4}, {4, 4}, {3, 3}};
  for (const auto& row : rows) {
    gTrace.clear();
    TContainerView* container = Container(0, 0, 200, 50);
    TProbeDataView* a = Child(container, "a", 0, 0, 50, 50);
    Child(container, "b", 60, 0, 100, 50);
    // In mode 3 the probe answers 3, which is not a whole scrub, so it must survive; in modes 4
    // and 5 it answers 5 and must go.
    a->scrub = row.mode == 3 ? 3 : 5;
    // Too little of the container for the view base to take the scrub as the whole container's.
    EXPECT_EQ(container->HandleScrub(R(0, 0, 60, 50), row.mode, nullptr, true), row.expected) << row.mode;
    // Works out what the children should see: mode 4 is passed on as 5, the others unchanged, and
    // doIt is held back whenever the mode that reaches them is 5.
    long m = row.mode == 4 ? 5 : row.mode;
    std::string doIt = m == 5 ? "" : " do";
    EXPECT_EQ(gTrace, (std::vector<std::string>{"a scrub " + std::to_string(m) + doIt,
                                                "b scrub " + std::to_string(m) + doIt}))
        << row.mode;
    // Mode 3 leaves both children in place; the other modes remove a, and b, which answered 0,
    // remains.
    EXPECT_EQ(Count(container), row.mode == 3 ? 2 : 1) << row.mode;
    // Takes this round's container away so that the next one starts without it.
    container->RemoveView();
  }
}

TEST_F(ClassViewsTest, TheBestWordScoreWinsAndTheFirstOfEqualsGetsIt) {
  TContainerView* container = Container(0, 0, 200, 50);
  TProbeDataView* a = Child(container, "a", 0, 0, 40, 50);
  TProbeDataView* b = Child(container, "b", 45, 0, 80, 50);
  TProbeDataView* c = Child(container, "c", 85, 0, 120, 50);
  TProbeDataView* far = Child(container, "far", 160, 0, 200, 50);
  a->score = 3;
  b->score = 7;
  c->score = 7;
  // The highest score belongs to the child out of reach, so a container that asked it would answer
  // 9 and fail the test. The tie at 7 between b and c shows that a later equal score does not
  // displace an earlier one.
  far->score = 9;
  // The word's bounds reach c's grown bounds (85 - 5) but not far's (160 - 5).
  Rect word = R(30, 10, 82, 20);
  UniChar chars[] = {'x'};
  long best =
      container->HandleWord(chars, 1, word, Point{15, 40}, 0, 0, RefVar(NILREF), true, nullptr, nullptr);
  EXPECT_EQ(best, 7);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a word ask", "b word ask", "c word ask", "b word do"}));
  // Ink words: the same choice, from the command's bounds.
  gTrace.clear();
  // Ink words carry no rectangle argument; the container reads it from the "bounds" slot of the
  // command's frame parameter.
  RefVar command(MakeCommand(kCmdInkWord, container, kNoParameter));
  RefVar parameter(AllocateFrame());
  SetFrameSlot(parameter, RefVar(Intern("bounds")), RefVar(ToObject(word)));
  CommandSetFrameParameter(command, parameter);
  // With doIt false the scoring pass is the whole job, so no closing "do" line appears in the
  // trace.
  EXPECT_EQ(container->HandleInkWord(command, false), 7);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a ink ask", "b ink ask", "c ink ask"}));
  // A word outside the container is nobody's.
  gTrace.clear();
  RefVar outside(AllocateFrame());
  SetFrameSlot(outside, RefVar(Intern("bounds")), RefVar(ToObject(R(300, 0, 310, 10))));
  CommandSetFrameParameter(command, outside);
  EXPECT_EQ(container->HandleInkWord(command, true), 0);
  EXPECT_TRUE(gTrace.empty());
}

TEST_F(ClassViewsTest, ATapGoesToTheFirstChildOverTextOrThatMovedTheMarker) {
  TContainerView* container = Container(0, 0, 200, 50);
  TProbeDataView* a = Child(container, "a", 0, 0, 40, 50);
  TProbeDataView* b = Child(container, "b", 45, 0, 80, 50);
  // This is v 10, h 50, inside b and outside a. Yet a is asked too, so the choice rests on the
  // children's answers and not on their bounds.
  Point where{10, 50};
  container->HandleTap(where);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a over", "b over"}));
  gTrace.clear();
  // b still answers false, but it sets the nearest point's h from 50 to 0, and the container takes
  // that change as a claim.
  b->moveMarker = true;
  container->HandleTap(where);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a over", "b over", "b tap"}));
  gTrace.clear();
  // Once a claims the tap the walk ends, so b is not even asked although it would also have
  // claimed it.
  a->over = true;
  container->HandleTap(where);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a over", "a tap"}));
  // Carets: the first child that takes it ends the walk.
  gTrace.clear();
  a->caret = 0;
  b->caret = 1;
  Point p{0, 0};
  EXPECT_EQ(container->HandleCaret(0, 0, p, p, p, p), 1);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"a caret", "b caret"}));
  // A hidden child takes no pen input.
  gTrace.clear();
  a->ClearFlags(vVisible);
  EXPECT_EQ(container->HandleCaret(0, 0, p, p, p, p), 1);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"b caret"}));
}

TEST_F(ClassViewsTest, AWidenedChildPushesItsNeighboursInItsBand) {
  const struct {
    long gapClass;  // 78 container, 84 expression
    // How far b must move to clear a's new right edge by the gap. The container's gap of 5 gives
    // 50 + 5 - 43 = 12; the expression's gap of 16 gives 50 + 16 - 43 = 23.
    long push;
  } rows[] = {{78, 12}, {84, 23}};
  for (const auto& row : rows) {
    std::string source = "{viewClass: " + std::to_string(row.gapClass) +
                         ", viewFlags: 1, viewBounds: " + Bounds(0, 0, 200, 50) +
                         ", viewFont: {family: 'vesk, face: 0, size: 10}}";
    auto* container = static_cast<TContainerView*>(Open(source.c_str()));
    TProbeDataView* a = Child(container, "a", 10, 10, 40, 30);
    // b shares a's vertical band, 10 to 30, and so is pushed. c starts at the same left edge but
    // lies at 35 to 45, below the band, and must stay put.
    TProbeDataView* b = Child(container, "b", 43, 10, 60, 30);
    TProbeDataView* c = Child(container, "c", 43, 35, 60, 45);
    // ChildBoundsChanged is told of a change already made: it gets the old rectangle and reads the
    // new one from the child. The old bounds must therefore be saved before the edge is moved.
    Rect old = a->viewBounds;
    a->viewBounds.right = 50;
    container->ChildBoundsChanged(a, old);
    EXPECT_EQ(b->viewBounds, R(43 + row.push, 10, 60 + row.push, 30)) << row.gapClass;
    EXPECT_EQ(c->viewBounds, R(43, 35, 60, 45)) << row.gapClass;
    // The container's right edge moves by the same push, so the shifted child keeps its distance
    // from it.
    EXPECT_EQ(container->viewBounds, R(0, 0, 200 + row.push, 50)) << row.gapClass;
    // Narrower: only the dirty area.
    old = a->viewBounds;
    a->viewBounds.right = 30;
    // Opening the views and the push above may have left dirty area behind; clearing it makes the
    // check below speak for the narrowing alone.
    ClearDirty();
    container->ChildBoundsChanged(a, old);
    EXPECT_EQ(b->viewBounds.left, 43 + row.push);
    EXPECT_FALSE(EmptyRgn(DirtyRegion()));
    container->RemoveView();
  }
}

TEST_F(ClassViewsTest, RemoveAndAddDataAreEachOthersUndo) {
  TContainerView* container = Container(0, 0, 200, 50);
  TProbeDataView* a = Child(container, "a", 0, 0, 40, 50);
  // The id and data frame are fetched while the child still exists; after the dispatch the
  // container no longer holds it.
  long childId = static_cast<long>(a->id);
  RefVar data(a->DataFrame());
  RefVar remove(MakeCommand(kCmdRemoveData, container, childId));
  gApplication->DispatchCommand(remove);
  EXPECT_EQ(Count(container), 0);
  RefVar undo(gApplication->GetUndoStack(0));
  ASSERT_TRUE(IsArray(undo));
  // The newest command is the last in the array. It must name the same child id and hold the very
  // same data frame, since comparing Refs tests identity and not equal contents.
  RefVar last(GetArraySlotRef(undo, Length(undo) - 1));
  EXPECT_EQ(CommandID(last), static_cast<unsigned long>(kCmdAddData));
  EXPECT_EQ(CommandParameter(last), childId);
  EXPECT_EQ(CommandFrameParameter(last), data.Get());
  // A missing child is no error.
  RefVar again(MakeCommand(kCmdRemoveData, container, childId));
  gApplication->DispatchCommand(again);
  EXPECT_EQ(Count(container), 0);
}

TEST_F(ClassViewsTest, HilitesOffsetAreGatheredOrNil) {
  TContainerView* container = Container(0, 0, 200, 50);
  Child(container, "a", 0, 0, 40, 50);
  RefVar tag(Intern("hilites"));
  RefVar spec(Intern("offset"));
  EXPECT_EQ(container->GetValue(tag, spec), NILREF);
  container->HiliteAll();
  EXPECT_EQ(container->GetValue(tag, spec), NILREF);  // the children answer nil
}

// ----- Text views -----

TEST_F(ClassViewsTest, BaselinesFollowTheVerticalJustification) {
  const Rect box = R(0, 10, 100, 40);
  const struct {
    long vertical;
    Ref spacing;
    long bottom;
    Fixed expected;
  } rows[] = {{0, NILREF, 40, 18 << 16}, {0, MAKEINT(20), 40, 30 << 16},
              {1, NILREF, 40, 28 << 16}, {1, NILREF, 39, (27 << 16) + 0x8000},
              {2, NILREF, 40, 37 << 16}, {3, NILREF, 40, 18 << 16}};
  // The text is 9 above and 3 below the baseline, and results are 16.16 fixed point. Centred in
  // 10..40, the spare 30 - 12 = 18 is halved: 10 + 9 + 9 = 28. With the bottom at 39 the half
  // pixel is kept, 27.5. At the bottom it is 40 - 3 = 37. A spacing of 20 puts a top-aligned
  // baseline at 10 + 20 = 30.
  for (const auto& row : rows) {
    Rect r = box;
    r.bottom = static_cast<int16_t>(row.bottom);
    EXPECT_EQ(TextBaseline(r, row.vertical, 9, 3, RefVar(row.spacing)), row.expected) << row.vertical;
  }
}

TEST_F(ClassViewsTest, TextViewsDrawTheirTextInModeOneUnlessTold) {
  // Done before the views open, since the boxed view below names 'vesk as its font family.
  RegisterROMFamilyAsVesk();
  TView* plain = Open(("{viewClass: 98, viewFlags: 1, viewBounds: " + Bounds(10, 10, 100, 30) + "}").c_str());
  ASSERT_EQ(plain->ClassID(), kTextViewClass);
  EXPECT_EQ(static_cast<TTextView*>(plain)->transferMode, 1);
  Rect area = plain->viewBounds;
  plain->RealDraw(area);  // no text: nothing, no failure
  EXPECT_EQ(Row(20, 10, 100).find('#'), std::string::npos);
  TView* copy =
      Open(("{viewClass: 97, viewFlags: 1, viewTransferMode: 0, viewJustify: 0x800000, text: \"HHHH\", "
            "viewBounds: " +
            Bounds(10, 50, 100, 70) + "}")
               .c_str());
  ASSERT_EQ(copy->ClassID(), kTextViewClass);
  EXPECT_EQ(static_cast<TTextView*>(copy)->transferMode, 0);
  area = copy->viewBounds;
  copy->RealDraw(area);
  bool any = false;
  // Only asks whether some pixel in the view's rows was set, so the test does not depend on the
  // glyphs' exact shapes.
  for (long v = 50; v < 70; ++v)
    any = any || Row(v, 10, 100).find('#') != std::string::npos;
  EXPECT_TRUE(any);
  // Boxed text is drawn as well.
  TView* boxed = Open(("{viewClass: 98, viewFlags: 1, text: \"HHHH\", viewFont: {family: 'vesk, face: 0, "
                       "size: 9}, viewBounds: " +
                       Bounds(10, 100, 100, 140) + "}")
                          .c_str());
  area = boxed->viewBounds;
  boxed->RealDraw(area);
  any = false;
  for (long v = 100; v < 140; ++v)
    any = any || Row(v, 10, 100).find('#') != std::string::npos;
  EXPECT_TRUE(any);
  // A transfer mode that is not a number makes the view's construction throw, rather than fall
  // back to the default of 1.
  ThrownView thrown = CatchView([&] {
    Open(("{viewClass: 98, viewFlags: 1, viewTransferMode: \"x\", viewBounds: " + Bounds(0, 0, 5, 5) + "}")
             .c_str());
  });
  EXPECT_TRUE(thrown.thrown);
}

// ----- Picture views -----

// An 8 x 8 bitmap frame: black pixels in the top half; with a mask of all ones when asked.
Ref Icon(bool withMask) {
  // Builds a 16-byte header followed by 8 rows of 4 bytes. The header's fields are 16 bits, high
  // byte first, so after zeroing it is enough to write the low byte of each small value. The
  // picture is 8 pixels wide, so only the first byte of a row carries pixels.
  auto bits = [](uint8_t rowByte, long rows) {
    RefVar binary(AllocateBinary(RefVar(Intern("bits")), 16 + 4 * 8));
    auto* data = reinterpret_cast<uint8_t*>(BinaryData(binary.Get()));
    std::memset(data, 0, 16 + 4 * 8);
    data[5] = 4;   // row bytes
    data[13] = 8;  // bottom
    data[15] = 8;  // right
    for (long k = 0; k < rows; ++k)
      data[16 + 4 * k] = rowByte;
    return binary.Get();
  };
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(Intern("bounds")), RefVar(ToObject(Rect{0, 0, 8, 8})));
  SetFrameSlot(frame, RefVar(Intern("bits")), RefVar(bits(0xFF, 4)));
  // The mask covers the full 8 rows while the bits fill only the upper 4; that difference is what
  // makes an inversion through the mask visible.
  if (withMask) SetFrameSlot(frame, RefVar(Intern("mask")), RefVar(bits(0xFF, 8)));
  return frame.Get();
}

TEST_F(ClassViewsTest, PicturesAreCentredUnlessTheTemplateJustifies) {
  RefVar icon(Icon(false));
  // The template's source says `icon: testIcon`, which is looked up by name, so the variable must
  // exist before the view is opened.
  SetSlot(RefVar(gVarFrame), "testIcon", icon);
  TView* centred =
      Open(("{viewClass: 76, viewFlags: 1, icon: testIcon, viewBounds: " + Bounds(100, 100, 120, 120) + "}")
               .c_str());
  ASSERT_EQ(centred->ClassID(), kPictureViewClass);
  EXPECT_EQ(centred->ClickOptions(), 3);
  Rect area = centred->viewBounds;
  centred->RealDraw(area);
  // An 8 pixel icon centred in 20 leaves 6 on each side, so it spans 106 to 113 both ways. Row 106
  // is its first, black row; row 110 is its fifth, the first blank one.
  EXPECT_EQ(Row(106, 100, 120), "......########......");
  EXPECT_EQ(Row(110, 100, 120), "....................");
  TView* left = Open(("{viewClass: 75, viewFlags: 1, viewJustify: 0, icon: testIcon, viewBounds: " +
                      Bounds(140, 100, 160, 120) + "}")
                         .c_str());
  area = left->viewBounds;
  left->RealDraw(area);
  EXPECT_EQ(Row(100, 140, 160), "########............");
  // No icon: nothing.
  TView* none =
      Open(("{viewClass: 76, viewFlags: 1, viewBounds: " + Bounds(180, 100, 200, 120) + "}").c_str());
  area = none->viewBounds;
  none->RealDraw(area);
  EXPECT_EQ(Row(110, 180, 200).find('#'), std::string::npos);
}

TEST_F(ClassViewsTest, APictureHilitesByInvertingItsMask) {
  SetSlot(RefVar(gVarFrame), "maskedIcon", RefVar(Icon(true)));
  TView* view =
      Open(("{viewClass: 76, viewFlags: 1, icon: maskedIcon, viewBounds: " + Bounds(100, 100, 120, 120) + "}")
               .c_str());
  gRootView->ViewVisibleChanged(view, false);
  Rect area = view->viewBounds;
  view->RealDraw(area);
  view->Hilite(true);
  // Inverting the masked square swaps its halves: rows 106 to 109 turn white and 110 to 113 black,
  // while the pixels beside it stay white. Inverting again, with false, restores the picture.
  EXPECT_EQ(Row(106, 100, 120), "....................");
  EXPECT_EQ(Row(112, 100, 120), "......########......");
  view->Hilite(false);
  EXPECT_EQ(Row(106, 100, 120), "......########......");
  EXPECT_EQ(Row(112, 100, 120), "....................");
  // Without a mask the base hilite inverts the whole view.
  SetSlot(RefVar(gVarFrame), "plainIcon", RefVar(Icon(false)));
  TView* plain =
      Open(("{viewClass: 76, viewFlags: 1, icon: plainIcon, viewBounds: " + Bounds(140, 100, 160, 120) + "}")
               .c_str());
  gRootView->ViewVisibleChanged(plain, false);
  plain->Hilite(true);
  // The view's bottom left pixel, well outside the centred icon, is black only if the inversion
  // covered the whole view.
  EXPECT_TRUE(Black(140, 119));
}

TEST_F(ClassViewsTest, APicturesDropDataStartsAtTheOrigin) {
  SetSlot(RefVar(gVarFrame), "dropIcon", RefVar(Icon(false)));
  TView* view =
      Open(("{viewClass: 76, viewFlags: 1, icon: dropIcon, viewBounds: " + Bounds(100, 100, 130, 120) + "}")
               .c_str());
  RefVar data(static_cast<TPictureView*>(view)->PictureDropData());
  Rect bounds{};
  ASSERT_TRUE(FromObject(RefVar(GetFrameSlotRef(data.Get(), Intern("viewBounds"))), bounds));
  // The view's size is kept, 30 by 20, but its corner at (100, 100) is dropped.
  EXPECT_EQ(bounds, R(0, 0, 30, 20));
  Ref icon = GetFrameSlotRef(data.Get(), Intern("icon"));
  EXPECT_TRUE(IsFrame(icon));
  // The drop data must hold a separate icon frame, not a reference to the one the view uses.
  EXPECT_NE(icon, Slot(view, "icon"));
}

// ----- Math views -----

TEST_F(ClassViewsTest, OperatorsAndLinesAreDrawnThroughTheirPoints) {
  const struct {
    long op;
    // Eleven is odd, so row 5 and column 5 are the exact middle through which the strokes pass.
    // Operator 7 draws nothing.
    std::vector<std::string> rows;  // rows 0, 5 and 10 of an 11 x 11 view
  } ops[] = {
      {0, {".....#.....", "###########", ".....#....."}}, {1, {"...........", "###########", "..........."}},
      {2, {"#.........#", ".....#.....", "#.........#"}}, {3, {"..........#", ".....#.....", "#.........."}},
      {7, {"...........", "...........", "..........."}},
  };
  long left = 10;
  for (const auto& row : ops) {
    std::string source = "{viewClass: 85, viewFlags: 1, mathoperator: " + std::to_string(row.op) +
                         ", viewBounds: " + Bounds(left, 200, left + 11, 211) + "}";
    TView* view = Open(source.c_str());
    ASSERT_EQ(view->ClassID(), kMathOpViewClass);
    Rect area = view->viewBounds;
    view->RealDraw(area);
    EXPECT_EQ(Row(200, left, left + 11), row.rows[0]) << row.op;
    EXPECT_EQ(Row(205, left, left + 11), row.rows[1]) << row.op;
    EXPECT_EQ(Row(210, left, left + 11), row.rows[2]) << row.op;
    // Steps of 20 keep the 11 pixel wide views apart, so one operator's strokes can't show up in
    // another's rows.
    left += 20;
  }
  TView* line =
      Open(("{viewClass: 86, viewFlags: 1, mathline: {left: 0, top: 0, right: 30, bottom: 0}, viewBounds: " +
            Bounds(20, 250, 25, 255) + "}")
               .c_str());
  Rect area = line->viewBounds;
  line->RealDraw(area);
  // The line is relative to the view's corner and includes both ends: 20 to 50 is 31 pixels,
  // running well past the view's own right edge at 25. Reading from 18 to 53 adds two clear pixels
  // on each side.
  EXPECT_EQ(Row(250, 18, 53), ".." + std::string(31, '#') + "..");
  EXPECT_EQ(Row(251, 18, 53).find('#'), std::string::npos);
}

TEST_F(ClassViewsTest, AnExpressionSwallowsKeyUpsAndScrubsItsResultsOut) {
  auto* expression = static_cast<TMathExpView*>(
      Open(("{viewClass: 84, viewFlags: 1, viewFont: {family: 'vesk, face: 1, size: 12}, viewBounds: " +
            Bounds(0, 0, 200, 50) + "}")
               .c_str()));
  ASSERT_EQ(expression->ClassID(), kMathExpViewClass);
  EXPECT_EQ(expression->horizontalGap, 16);
  EXPECT_EQ(expression->verticalGap, 3);
  EXPECT_EQ(expression->fontFace, 1);
  EXPECT_EQ(expression->fontSize, 12);
  RefVar keyUp(MakeCommand(kCmdKeyUp, expression, 'a'));
  // The 1 says the command was handled, so the key-up goes no further.
  EXPECT_EQ(expression->RealDoCommand(keyUp), 1);
  TProbeDataView* operand = Child(expression, "x", 0, 0, 40, 50, ", isresult: 0");
  TProbeDataView* result = Child(expression, "r", 50, 0, 90, 50, ", isresult: 1");
  TProbeDataView* other = Child(expression, "y", 100, 0, 140, 50);
  TProbeDataView* result2 = Child(expression, "r2", 150, 0, 190, 50, ", isresult: 2");
  // A partial scrub of an operand makes the results stale: the expression drops the children whose
  // isresult is not 0, here 1 and 2. The operand stays because it answered 3 and not 5, and y,
  // which has no such slot, stays too.
  operand->scrub = 3;
  EXPECT_EQ(expression->HandleScrub(R(0, 0, 40, 50), 3, nullptr, true), 3);
  EXPECT_EQ(Count(expression), 2);
  // The removed views' pointers serve only as keys to search the list with, and are not followed;
  // -1 means not found.
  EXPECT_EQ(expression->children->GetIdentityIndex(result), -1);
  EXPECT_EQ(expression->children->GetIdentityIndex(result2), -1);
  EXPECT_GE(expression->children->GetIdentityIndex(other), 0);
  // An expression offers itself a context, where the plain data view at the top answers nil.
  EXPECT_EQ(expression->GetContext() == NILREF, false);
}

}  // namespace class_views_test
