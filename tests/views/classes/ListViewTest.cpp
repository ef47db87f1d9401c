// The list view: collapsing and expanding, visible indexes, family and outline bottoms and drag
// references checked against a plain model over seeded random outlines; the drop position as a table;
// the gadgets tracked with scripted strokes; the script functions reached as view methods.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/ListView.h"
#include "views/core/CommandFrames.h"

namespace list_view_test {

// The plain model of a topic.
struct ModelTopic {
  long level;
  // Counts the collapses that hide the topic, so 0 means shown. Nested collapses add up: closing a
  // child and then its parent leaves the grandchildren at 2, and opening the parent brings them
  // back to 1, still hidden by the child.
  long hide;
  long top;
  long bottom;
};

// A topic takes up at least 16 pixels: with top 20 and bottom 25 the result is 36, with bottom 45
// it is 45.
long ModelBottom(const ModelTopic& t) {
  return std::max(t.bottom, t.top + 16);
}

// Looks at the next topic alone, because a family's members follow its head directly. The last
// topic, and one whose next topic is not deeper, can therefore never count as collapsed. The range
// test comes first and guards the read of m[i + 1].
bool ModelCollapsed(const std::vector<ModelTopic>& m, long i) {
  long n = static_cast<long>(m.size());
  return i < n - 1 && m[i + 1].level > m[i].level && m[i + 1].hide != 0;
}

// Counts the topic itself plus the run of deeper topics after it. For levels 1 2 2 1 the size at 0
// is 3 and at 1 it is 1, since an equal level ends the run.
long ModelFamilySize(const std::vector<ModelTopic>& m, long i) {
  long size = 1;
  while (i + size < static_cast<long>(m.size()) && m[i + size].level > m[i].level)
    ++size;
  return size;
}

// 1 TRUE, 0 NIL.
int ModelChange(std::vector<ModelTopic>& m, long i, bool collapse) {
  long n = static_cast<long>(m.size());
  // The last topic and indexes past the end answer TRUE with nothing changed. This must precede
  // the reads of m[i]; with no topics n - 1 is -1, so index 0 returns here too.
  if (i >= n - 1) return 1;
  // A hidden topic refuses both changes.
  if (m[i].hide != 0) return 0;
  // A topic already in the wanted state answers TRUE without touching the counts. Otherwise a
  // second collapse would raise them to 2, and one expand would no longer show the family.
  if (ModelCollapsed(m, i) == collapse) return 1;
  // The whole family moves by one, grandchildren included, so the state of inner families survives
  // an outer collapse and expand. A topic without children gets through here with no change and
  // still answers TRUE.
  for (long j = i + 1; j < n && m[j].level > m[i].level; ++j)
    m[j].hide = collapse ? m[j].hide + 1 : std::max(m[j].hide - 1, 0L);
  return 1;
}

Ref MakeTopics(const std::vector<ModelTopic>& m) {
  RefVar topics(MakeArray(static_cast<long>(m.size())));
  for (size_t k = 0; k < m.size(); ++k) {
    RefVar topic(AllocateFrame());
    SetFrameSlot(topic, RefVar(Intern("level")), RefVar(MAKEINT(m[k].level)));
    // The slot is written just for hidden topics, so a missing hideCount has to read as 0, as
    // HideCount does.
    if (m[k].hide != 0) SetFrameSlot(topic, RefVar(Intern("hideCount")), RefVar(MAKEINT(m[k].hide)));
    // Rect takes its values as top, left, bottom, right. The left edge steps in 20 pixels a level,
    // so level 2 starts at 60.
    Rect r{static_cast<int16_t>(m[k].top), static_cast<int16_t>(20 + 20 * m[k].level),
           static_cast<int16_t>(m[k].bottom), 200};
    SetFrameSlot(topic, RefVar(Intern("viewBounds")), RefVar(ToObject(r)));
    SetArraySlotRef(topics.Get(), static_cast<long>(k), topic.Get());
  }
  return topics.Get();
}

long HideCount(const RefVar& topics, long k) {
  RefVar topic(GetArraySlotRef(topics.Get(), k));
  Ref count = GetFrameSlotRef(topic.Get(), Intern("hideCount"));
  return ISNIL(count) ? 0 : RINT(count);
}

// Opens list views on a fixed outline and feeds them scripted strokes. The scripts in the outline
// append to vars.trace, so a test can read from the trace which of them ran and for which topic.
class ListViewTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    Evaluate(
        "vars.displayParams := {appAreaGlobalLeft: 0, appAreaGlobalTop: 0, appAreaWidth: 240, "
        "appAreaHeight: 300, buttonBarPosition: 'bottom}");
    fPen = new TScriptedPenInput;
  }
  void TearDown() override {
    // The pen input belongs to the fixture and goes before the base class takes down the rest, the
    // reverse of the order in SetUp.
    delete fPen;
    ViewFunctionsHostTest::TearDown();
  }

  // The outline of the drop table: levels 1 2 2 1 2 1, 16 pixels high every 20, the gadget column 20
  // wide, at most level 3.
  TListView* Outline(const std::string& slots = "", long maxLevel = 3) {
    // Builds a fresh topics array on each call, so hide counts left by an earlier outline in the
    // same test don't carry over. Topic 4, for example, has level 2 and gets left 60, top 80,
    // bottom 96.
    Evaluate(
        "vars.topics := foreach index, level in [1, 2, 2, 1, 2, 1] collect {level: level, "
        "viewBounds: {left: 20 + 20 * level, top: index * 20, right: 200, bottom: index * 20 + 16}, "
        "text: \"t\"}");
    // The extra slots are pasted in directly after the last slot of the literal, so a non-empty
    // string has to begin with a comma.
    std::string source =
        "{viewClass: 99, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 200, bottom: 200}, "
        "_parent: GetRoot(), leftMarkGap: 0, rightMarkGap: 20, maxLevel: " +
        std::to_string(maxLevel) +
        ", topics: vars.topics, "
        "topicDragInfo: {types: ['topic], dragRef: nil, label: \"Topic\", view: nil}, topicsLabel: "
        "\"Topics\", ToggleTopic: func(i) begin AddArraySlot(vars.trace, 'tapped); "
        "AddArraySlot(vars.trace, i) end, HandleCheck: func(i, t) begin AddArraySlot(vars.trace, 'check); "
        "AddArraySlot(vars.trace, i) end" +
        slots + "}";
    TView* view = Open(source.c_str());
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(view->ClassID(), kListViewClass);
    return static_cast<TListView*>(view);
  }

  // A click command for the view with a stroke through the points.
  long Click(TListView* view, std::vector<Point> points) {
    // The stroke and the unit live on this stack frame, and the command carries the unit's address
    // as a plain number. The command therefore has to be handled before the function returns, and
    // must not be kept afterwards.
    TScriptedStroke stroke(std::move(points));
    TScriptedUnit unit(&stroke);
    fPen->AddLiveUnit(&unit);
    RefVar command(MakeCommand(kCmdClick, view, reinterpret_cast<long>(&unit)));
    return view->RealDoCommand(command);
  }

  // Takes across before down, while Point stores down first.
  static Point P(long h, long v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }

  TScriptedPenInput* fPen = nullptr;
};

// Applies each random collapse or expand to both the model and the real topics, then compares the
// answer, the hide counts and the values derived from them. Steps build on each other within a
// round, so nested collapses come about by themselves.
TEST_F(ListViewTest, RandomOutlinesFollowThePlainModel) {
  // The fixed seed repeats the same outlines on a rerun with the same library, so the round and
  // step in a failure message can be found again.
  std::mt19937 random(8107);
  for (int round = 0; round < 60; ++round) {
    // Includes the empty outline, for which the bottom of the list is expected to be 0.
    const long n = std::uniform_int_distribution<long>(0, 12)(random);
    std::vector<ModelTopic> model;
    long top = 0;
    for (long k = 0; k < n; ++k) {
      long level = std::uniform_int_distribution<long>(1, 4)(random);
      long height = std::uniform_int_distribution<long>(0, 30)(random);
      model.push_back(ModelTopic{level, 0, top, top + height});
      // Leaves room for the 16 pixel minimum, so a topic 5 pixels high still puts the next one 18
      // lower and the padded bottoms never overlap.
      top += std::max(height, 16L) + 2;
    }
    RefVar topics(MakeTopics(model));
    for (int step = 0; step < 40; ++step) {
      // Reaches two past the last index, to exercise the answer TRUE for indexes outside the
      // outline.
      long i = std::uniform_int_distribution<long>(0, n + 1)(random);
      bool collapse = std::uniform_int_distribution<int>(0, 1)(random) == 0;
      // Kept to check below that a collapse can be undone exactly.
      std::vector<ModelTopic> before = model;
      int expected = ModelChange(model, i, collapse);
      Ref answer = collapse ? list_topics::CollapseTopic(topics, i) : list_topics::ExpandTopic(topics, i);
      ASSERT_EQ(NOTNIL(answer) ? 1 : 0, expected) << "round " << round << " step " << step;
      for (long k = 0; k < n; ++k)
        ASSERT_EQ(HideCount(topics, k), model[k].hide) << "round " << round << " topic " << k;
      // A collapsed family shows none of its members; expanding right after gives back what was.
      if (collapse && expected == 1 && i < n - 1 && ModelCollapsed(model, i)) {
        for (long j = i + 1; j < i + ModelFamilySize(model, i); ++j)
          ASSERT_NE(model[j].hide, 0);
        // Holds just for a collapse that changed something. If the topic was collapsed already,
        // the counts stayed as they were, and expanding would lower them below those in before.
        if (!ModelCollapsed(before, i)) {
          // Expands a copy of the model, so the real topics and the model both stay collapsed for
          // the next step.
          std::vector<ModelTopic> back = model;
          ModelChange(back, i, false);
          for (long k = 0; k < n; ++k)
            ASSERT_EQ(back[k].hide, before[k].hide);
        }
      }
      // The derived values.
      long visible = 0;
      for (long k = 0; k < n; ++k) {
        // Counts the shown topics up to and including k, so a hidden topic shares the index of the
        // last shown one before it. With levels 1 2 1 and the first collapsed the indexes are 0,
        // 0, 1. The third argument of VisibleTopicIndex is subtracted from that, hence visible - 3
        // for 2.
        visible += model[k].hide == 0 ? 1 : 0;
        ASSERT_EQ(list_topics::VisibleTopicIndex(topics, k, 0), visible - 1);
        ASSERT_EQ(list_topics::VisibleTopicIndex(topics, k, 2), visible - 3);
        ASSERT_EQ(list_topics::IsCollapsed(topics, k), ModelCollapsed(model, k));
        long size = ModelFamilySize(model, k);
        ASSERT_EQ(list_topics::FamilySize(topics, k), size);
        long bottom = ModelBottom(model[k]);
        // Searches the family from its end for the last shown member. When every member is hidden,
        // the bottom of the head topic stands.
        for (long j = k + size - 1; j > k; --j)
          if (model[j].hide == 0) {
            bottom = ModelBottom(model[j]);
            break;
          }
        ASSERT_EQ(list_topics::FamilyBottom(topics, k), bottom);
      }
      long listBottom = 0;
      if (n > 0) {
        listBottom = ModelBottom(model[0]);
        for (long k = n - 1; k >= 0; --k)
          if (model[k].hide == 0) {
            listBottom = ModelBottom(model[k]);
            break;
          }
      }
      ASSERT_EQ(list_topics::ListBottom(topics, -1), listBottom);
    }
    // The drag reference of a random family.
    if (n > 0) {
      long i = std::uniform_int_distribution<long>(0, n - 1)(random);
      // The head may be a hidden topic here, since the index is drawn from the whole outline.
      RefVar ref(list_topics::MakeDragRef(topics, i));
      long size = ModelFamilySize(model, i);
      RefVar indexes(GetFrameSlotRef(ref.Get(), Intern("index")));
      RefVar clones(GetFrameSlotRef(ref.Get(), Intern("topics")));
      ASSERT_EQ(Length(indexes), size);
      ASSERT_EQ(RINT(GetFrameSlotRef(ref.Get(), Intern("level"))), model[i].level);
      long height = 0;
      for (long k = 0; k < size; ++k) {
        ASSERT_EQ(RINT(GetArraySlotRef(indexes.Get(), k)), i + k);
        RefVar clone(GetArraySlotRef(clones.Get(), k));
        ASSERT_EQ(list_topics::TopicTop(clone), height);
        const ModelTopic& t = model[i + k];
        ASSERT_EQ(list_topics::TopicHeight(clone), ModelBottom(t) - t.top);
        // Clones are packed from 0 without the gaps between the originals. Hidden members add no
        // height, except the head, which counts even when hidden. With heights 16, 20 (hidden) and
        // 18 the tops are 0, 16, 16 and the total is 34.
        if (k == 0 || t.hide == 0) height += ModelBottom(t) - t.top;
        // The original keeps its place.
        ASSERT_EQ(list_topics::TopicTop(RefVar(GetArraySlotRef(topics.Get(), i + k))), t.top);
      }
      ASSERT_EQ(RINT(GetFrameSlotRef(ref.Get(), Intern("height"))), height);
    }
  }
}

TEST_F(ListViewTest, CollapsingTheEdgeCases) {
  std::vector<ModelTopic> model;
  for (long level : {1, 1, 1, 2, 3, 2, 1})
    model.push_back(ModelTopic{level, 0, 0, 0});
  RefVar topics(MakeTopics(model));
  // Topic 2 has level 1, so its family runs over levels 2 3 2 at indexes 3 to 5 and ends before
  // topic 6.
  EXPECT_TRUE(NOTNIL(list_topics::CollapseTopic(topics, 2)));
  std::string counts;
  for (long k = 0; k < 7; ++k)
    counts += std::to_string(HideCount(topics, k));
  EXPECT_EQ(counts, "0001110");
  EXPECT_TRUE(list_topics::IsCollapsed(topics, 2));
  // Inside a collapsed family a topic is hidden.
  EXPECT_TRUE(ISNIL(list_topics::CollapseTopic(topics, 3)));
  // The hidden topic's visible index is that of the visible topic before it.
  EXPECT_EQ(list_topics::VisibleTopicIndex(topics, 4, 0), list_topics::VisibleTopicIndex(topics, 2, 0));
  EXPECT_TRUE(NOTNIL(list_topics::ExpandTopic(topics, 2)));
  for (long k = 0; k < 7; ++k)
    EXPECT_EQ(HideCount(topics, k), 0);
  // The last topic, and a topic whose next is at its level.
  EXPECT_TRUE(NOTNIL(list_topics::CollapseTopic(topics, 6)));
  EXPECT_FALSE(list_topics::IsCollapsed(topics, 0));
  // Answers TRUE although topic 1 is at the same level and there is nothing to hide, so TRUE does
  // not mean that the topic is now collapsed.
  EXPECT_TRUE(NOTNIL(list_topics::CollapseTopic(topics, 0)));
  EXPECT_FALSE(list_topics::IsCollapsed(topics, 0));
  for (long k = 0; k < 7; ++k)
    EXPECT_EQ(HideCount(topics, k), 0);
  // A short topic counts as 16 pixels high.
  RefVar topic(GetArraySlotRef(topics.Get(), 0));
  // All topics here were made with top 0 and bottom 0, so the height comes from the minimum alone.
  EXPECT_EQ(list_topics::TopicHeight(topic), 16);
}

TEST_F(ListViewTest, BadSlotsAndIndexesAreErrors) {
  // The first topic has a symbol where a number belongs, the second has no viewBounds at all; both
  // end in the same error code.
  RefVar topics(Evaluate("[{level: 'deep, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}, {level: 1}]"));
  EXPECT_EQ(CatchView([&] { list_topics::FamilySize(topics, 0); }).code, -48406);
  EXPECT_EQ(CatchView([&] { list_topics::TopicBottom(RefVar(GetArraySlotRef(topics.Get(), 1))); }).code,
            -48406);
  // Index 5 lies beyond the two topics. The test pins that an exception comes, not its code.
  ThrownView outside = CatchView([&] { list_topics::VisibleTopicIndex(topics, 5, 0); });
  EXPECT_TRUE(outside.thrown);
  // Without topics the functions name the missing variable.
  ThrownView missing = CatchView([&] { Evaluate("{_proto: @84}:CollapseTopic(0, nil)"); });
  EXPECT_EQ(missing.code, -48807);
}

// One pen position over the outline, with the drop place and the insertion bar expected for it.
// The topics are 16 high at tops 0, 20, 40, 60, 80 and 100.
struct DropCase {
  const char* name;
  long dragged;
  long h;
  long v;
  long maxLevel;  // 0: the outline's 3
  bool collapseFirst;
  // The topic after which the drop would land: -1 is before the first topic, -2 is no drop.
  long index;
  long level;
  long barTop;  // -1: no bar
  // 20 pixels per level, so level 3 puts the bar at 60. Ignored when barTop is -1.
  long barLeft;
};

// The bar stands at the bottom of the last shown topic before the drop, so index 1 gives 36. Right
// before the dragged topic it stands at that topic's top instead: index 2 gives 60 while topic 3
// is dragged, but 56 with nothing dragged. After a collapsed family the index is still that of its
// last hidden member, 2, while the bar sits under the head at 16.
const DropCase kDropCases[] = {
    {"above every topic", 3, 30, 5, 0, false, -1, 1, 0, 20},
    {"deeper under a child", 3, 61, 30, 0, false, 1, 3, 36, 60},
    {"limited by maxLevel", 3, 61, 30, 2, false, 1, 2, 36, 40},
    {"left of the pen is level 1", 3, 9, 30, 0, false, -2, 1, -1, 0},
    {"shallower than the next topic", 3, 25, 30, 0, false, -2, 1, -1, 0},
    {"inside the dragged family", 3, 45, 90, 0, false, -2, 2, -1, 0},
    {"right before the dragged topic", 3, 45, 70, 0, false, 2, 2, 60, 40},
    {"after the last topic", 3, 5, 200, 0, false, 5, 1, 116, 20},
    {"one deeper than the topic before at most", 3, 150, 110, 0, false, 5, 2, 116, 40},
    {"after a collapsed family", 5, 25, 30, 0, true, 2, 1, 16, 20},
    {"right before the dragged topic, after a collapsed one", 3, 25, 30, 0, true, 2, 1, 60, 20},
    {"nothing dragged", -2, 25, 50, 0, false, 2, 1, 56, 20},
};

TEST_F(ListViewTest, DropPositions) {
  for (const DropCase& c : kDropCases) {
    SCOPED_TRACE(c.name);
    TListView* view = Outline("", c.maxLevel != 0 ? c.maxLevel : 3);
    // Changes the array the view itself holds, so it has to come before the pen position is worked
    // out.
    if (c.collapseFirst) list_topics::CollapseTopic(RefVar(view->Topics()), 0);
    view->draggedTopic = c.dragged;
    Point where = P(c.h, c.v);
    Rect caret{};
    view->PointToCaret(where, &caret, nullptr);
    RefVar dragTo(Slot(view, "dragTo"));
    EXPECT_EQ(Int(GetFrameSlotRef(dragTo.Get(), Intern("index"))), c.index);
    EXPECT_EQ(Int(GetFrameSlotRef(dragTo.Get(), Intern("level"))), c.level);
    if (c.barTop < 0) {
      EXPECT_EQ(caret.top, kUnsetRectTop);
    } else {
      // The bar is 16 pixels wide and 2 high.
      EXPECT_EQ(RectText(caret), RectText(R(c.barLeft, c.barTop, c.barLeft + 16, c.barTop + 2)));
    }
    view->draggedTopic = kNoDraggedTopic;
    view->RemoveView();
  }
}

TEST_F(ListViewTest, LevelFromX) {
  TListView* view = Outline();
  // 9 lies within the first 20 pixels, where the division gives 0; the lowest level is 1.
  EXPECT_EQ(view->LevelFromX(9, 0), 1);
  EXPECT_EQ(view->LevelFromX(61, 1), 3);  // gadget width 20
  EXPECT_EQ(view->LevelFromX(61, 0), 2);  // one deeper than level 1
  // 200 / 20 would be level 10. Topic 1 has level 2, so one deeper is 3, which is also the
  // outline's maxLevel.
  EXPECT_EQ(view->LevelFromX(200, 1), 3);
}

TEST_F(ListViewTest, AMarkerTapTogglesTheTopic) {
  TListView* view = Outline();
  // Topic 3's marker: right 40 - 20, left 0; the tap point moves 3 pixels.
  EXPECT_EQ(Click(view, {P(10, 66), P(12, 67), P(13, 66)}), 1);
  EXPECT_EQ(Trace(), "tapped 3");
  EXPECT_EQ(Int(Slot(view, "curTopic")), 3);
}

TEST_F(ListViewTest, FourPixelsStartADrag) {
  // Both drop scripts leave their own mark in the trace, so it shows whether the outline treated
  // the drop as a move of its own topics or as data from elsewhere.
  TListView* view = Outline(
      ", viewDropMoveScript: func(ref, offset, point, copy) begin AddArraySlot(vars.trace, 'moved); "
      "AddArraySlot(vars.trace, Length(ref.index)); true end, viewDropScript: func(type, data, point) "
      "begin AddArraySlot(vars.trace, 'dropped); true end, viewGetDropTypesScript: func(point) ['topic]");
  // The second point is exactly 4 pixels below the first, the smallest distance that makes a drag;
  // the marker tap test stays at 3 and toggles instead.
  std::vector<Point> points{P(10, 66)};
  for (long v = 70; v <= 140; v += 4)
    points.push_back(P(10, v));
  Click(view, points);
  // The family of two moves within the outline; the feedback of the first frame showed the drop
  // right before the dragged topic.
  EXPECT_EQ(Trace(), "moved 2");
  // The dragged topic is cleared once the drag ends, while dragTo keeps its last value and can
  // still be read.
  EXPECT_EQ(view->draggedTopic, kNoDraggedTopic);
  RefVar dragTo(Slot(view, "dragTo"));
  ASSERT_TRUE(IsFrame(dragTo.Get()));
  EXPECT_EQ(Int(GetFrameSlotRef(dragTo.Get(), Intern("index"))), 2);
}

TEST_F(ListViewTest, ACheckBoxRunsHandleCheckOnlyWhenLiftedInside) {
  TListView* view = Outline(", listViewFlags: 2");
  // Topic 1's check box: marker left 20, so the box spans 7 to 20 across and 24 to 35 down.
  Click(view, {P(12, 28), P(12, 60), P(12, 28), P(12, 29)});
  EXPECT_EQ(Trace(), "check 1");
  ClearTrace();
  // The same start as before but lifted outside the box. The first stroke also left the box, yet
  // came back before lifting, so it is the last point that decides.
  Click(view, {P(12, 28), P(12, 60)});
  EXPECT_EQ(Trace(), "");
}

TEST_F(ListViewTest, ScriptFunctionsAsMethods) {
  // The list view takes its methods from the ROM's frame of them (@84).
  TListView* view = Outline(", _proto: @84");
  RefVar frame(Frame(view));
  // Stored in vars so that the scripts below can send messages to the view's frame. The calls
  // build on each other: the collapse of topic 3 stays in force until ExpandTopic.
  SetSlot(RefVar(gVarFrame), "lv", frame);
  EXPECT_EQ(Int(Evaluate("vars.lv:FamilyBottom(3)")), 96);
  EXPECT_EQ(Evaluate("vars.lv:CollapseTopic(3, nil)"), TRUEREF);
  EXPECT_EQ(Evaluate("vars.lv:IsCollapsed(3)"), TRUEREF);
  EXPECT_EQ(Int(Evaluate("vars.lv:FamilyBottom(3)")), 76);
  // Topic 4 is hidden at this moment, so the shown topics are 0, 1, 2, 3 and 5, and topic 5 is the
  // fifth of them.
  EXPECT_EQ(Int(Evaluate("vars.lv:VisibleTopicIndex(5)")), 4);
  EXPECT_EQ(Int(Evaluate("vars.lv:ListBottom()")), 116);
  EXPECT_EQ(Evaluate("vars.lv:ExpandTopic(3, nil)"), TRUEREF);
  EXPECT_EQ(Int(Evaluate("vars.lv:TopicBottom({viewBounds: {left: 0, top: 4, right: 9, bottom: 8}})")), 20);
  // Two topics of 16 pixels each; the gap of 4 between them in the outline is not part of the
  // reference. Topic 4 has to be shown again for this, otherwise the height would be 16.
  EXPECT_EQ(Int(Evaluate("vars.lv:MakeDragRef(3).height")), 32);
  EXPECT_EQ(Int(Evaluate("vars.lv:MarkerBounds(vars.topics[1]).right")), 40);
  EXPECT_EQ(Evaluate("vars.lv:TopicIndexToView(0)"), NILREF);
  // Minimal children: the bottom of the last topic laid out.
  Evaluate("vars.lv.minimalChildren := true; vars.lv.lastTopic := 1");
  EXPECT_EQ(Int(Evaluate("vars.lv:ListBottom()")), 36);
}

struct PenDownCase {
  // The value 2 adds the check box and 1 takes the marker away, so 3 leaves a check box alone,
  // moved from 7-20 to 27-40. That is why it answers at 35 and no longer at 12.
  long flags;
  long h;
  long v;
  // Empty when neither ToggleTopic nor HandleCheck ran.
  const char* trace;
};

// Topic 1's marker spans 20 to 40 across and 20 to 36 down; its check box stands 13 pixels left of
// the marker, and both move 20 pixels right without markers.
const PenDownCase kPenDownCases[] = {
    {2, 30, 28, "tapped 1"}, {2, 12, 28, "check 1"}, {3, 35, 28, "check 1"}, {3, 12, 28, ""},
    {0, 30, 28, "tapped 1"}, {0, 12, 28, ""},        {1, 30, 28, ""},        {1, 50, 28, ""},
};

TEST_F(ListViewTest, PenDownOverTheFlagCases) {
  for (const PenDownCase& c : kPenDownCases) {
    SCOPED_TRACE(std::to_string(c.flags) + " at " + std::to_string(c.h));
    ClearTrace();
    TListView* view = Outline(", listViewFlags: " + std::to_string(c.flags));
    Click(view, {P(c.h, c.v)});
    EXPECT_EQ(Trace(), c.trace);
    view->RemoveView();
  }
}

TEST_F(ListViewTest, WithoutDragInfoMarkersAreNotTracked) {
  TListView* view = Outline(", topicDragInfo: nil");
  Point where = P(30, 28);
  TScriptedStroke stroke({where});
  TScriptedUnit unit(&stroke);
  fPen->AddLiveUnit(&unit);
  RefVar command(MakeCommand(kCmdClick, view, reinterpret_cast<long>(&unit)));
  // Calls HandlePenDown directly to see its own answer. The same point toggles topic 1 when there
  // is drag info, as in the table above.
  EXPECT_EQ(view->HandlePenDown(command), 0);
  EXPECT_EQ(Trace(), "");
}

TEST_F(ListViewTest, ScrubsGoToTheOutlineFirst) {
  TListView* view = Outline(
      ", HandleScrub: func(box, unit) begin AddArraySlot(vars.trace, 'scrub); AddArraySlot(vars.trace, "
      "box.top); vars.answer end");
  TScriptedStroke stroke({P(60, 60), P(90, 62)});
  TScriptedUnit unit(&stroke);
  // Set apart from the points of the stroke: the script reports 55 where the stroke starts at 60,
  // which shows that its box comes from the unit's bounds.
  unit.fBounds = R(60, 55, 90, 65);
  fPen->AddLiveUnit(&unit);
  Evaluate("vars.answer := 'kept");
  EXPECT_TRUE(view->Scrub(&unit));
  EXPECT_EQ(Trace(), "scrub 55");
  EXPECT_EQ(stroke.fInkOffCount, 1);
  // A script that declines leaves the scrub to the edit view, which finds nothing to scrub here.
  ClearTrace();
  // The script reads vars.answer when it runs, so the same view can be made to decline without
  // being opened again.
  Evaluate("vars.answer := nil");
  EXPECT_FALSE(view->Scrub(&unit));
  EXPECT_EQ(Trace(), "scrub 55");
  EXPECT_EQ(Slot(view, "doingScrub"), NILREF);
}

TEST_F(ListViewTest, DroppedDataThatIsNoViewIsRemovedByTheScript) {
  TListView* view = Outline(
      ", viewDropRemoveScript: func(item) begin AddArraySlot(vars.trace, 'removed); AddArraySlot(vars.trace, "
      "item.index[0]); true end");
  // A drag reference is a frame without a view behind it. Its first index is 3, the head of the
  // dragged family, which the script reads back from the item it is given.
  RefVar ref(list_topics::MakeDragRef(RefVar(view->Topics()), 3));
  EXPECT_TRUE(view->DropRemove(ref));
  EXPECT_EQ(Trace(), "removed 3");
}

}  // namespace list_view_test
