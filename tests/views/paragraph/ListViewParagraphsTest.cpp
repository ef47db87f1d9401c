// The list view's layout pass over real paragraphs: the first paragraph `topMargin` below the list's
// top, baselines at least 16 apart and further for a taller font, the indents by level, and no
// measuring paragraph left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/classes/ListView.h"

namespace list_view_paragraphs_test {

class ListViewParagraphsTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  // A list view of three topics (levels 1, 2, 1) in 'vesk at the size given.
  TView* Outline(long size) {
    std::string source =
        "{viewClass: 99, viewFlags: 0x201, viewBounds: {left: 10, top: 20, right: 170, bottom: 220}, "
        "leftMarkGap: 8, rightMarkGap: 2, rightIndent: -6, topMargin: 3, canonicalParaTopic: "
        "{viewClass: 81, viewFlags: 0x1A09, text: \"\"}, topicFont: {family: 'vesk, face: 0, size: " +
        std::to_string(size) +
        "}, topics: foreach index, level in [1, 2, 1] collect {level: level, text: \"Topic\", viewBounds: "
        "{left: 0, top: 0, right: 150, bottom: 16}}}";
    TView* view = Open(source.c_str());
    EXPECT_EQ(view->ClassID(), kListViewClass);
    return view;
  }
  static std::vector<Rect> Laid(const RefVar& templates) {
    std::vector<Rect> out;
    for (long k = 0; k < Length(templates); ++k) {
      RefVar child(GetArraySlotRef(templates.Get(), k));
      Rect r{};
      FromObject(RefVar(GetFrameSlotRef(child.Get(), Intern("viewBounds"))), r);
      out.push_back(r);
    }
    return out;
  }
};

TEST_F(ListViewParagraphsTest, SmallTopicsStandSixteenPixelsApart) {
  TView* list = Outline(10);
  RefVar templates(SetupListChildren(list, 0, false));
  std::vector<Rect> r = Laid(templates);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].top, 3);
  EXPECT_EQ(r[1].top - r[0].top, 16);
  EXPECT_EQ(r[2].top - r[1].top, 16);
  // Indents: the gadget column and 20 per level; the right edge from `rightIndent`.
  EXPECT_EQ(r[0].left, 30);
  EXPECT_EQ(r[1].left, 50);
  EXPECT_EQ(r[0].right, 154);
  EXPECT_FALSE(list->HasChildren());
  // The topics took the same bounds as their templates.
  RefVar topic(GetArraySlotRef(Slot(list, "topics"), 2));
  Rect t{};
  FromObject(RefVar(GetFrameSlotRef(topic.Get(), Intern("viewBounds"))), t);
  EXPECT_EQ(RectText(t), RectText(r[2]));
}

TEST_F(ListViewParagraphsTest, TallTopicsFollowTheirBaselines) {
  TView* list = Outline(24);
  std::vector<Rect> r = Laid(RefVar(SetupListChildren(list, 0, false)));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_GT(r[1].top - r[0].top, 16);
  EXPECT_EQ(r[1].top - r[0].top, r[2].top - r[1].top);
  EXPECT_GE(r[0].bottom - r[0].top, 24);
}

}  // namespace list_view_paragraphs_test
