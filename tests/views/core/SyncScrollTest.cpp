// Synchronized scrolling over an array of item templates against a small model of it: random heights
// (many of them whole multiples of the view's height), collapsed items and `allCollapsed`, random
// scroll steps both ways; after every step the answer, `index`, `viewOriginY` and the children agree
// with the model, and a child that stays visible keeps its view. Also the Part's edge cases, the
// mended scroll back onto an item exactly k view-heights tall, the slide's sounds and the errors.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/PenInput.h"

namespace sync_scroll_test {

// The scrolling as the model sees it.
struct Model {
  std::vector<long> heights;
  std::vector<bool> collapsed;
  bool allCollapsed = false;
  long collapsedHeight = 0;
  long H = 0;
  long index = 0;
  long origin = 0;

  long Effective(long k) const {
    return allCollapsed || collapsed[static_cast<size_t>(k)] ? collapsedHeight
                                                             : heights[static_cast<size_t>(k)];
  }
  // The visible items after a step, or false when nothing moves.
  bool Step(long d, std::vector<long>* visible, long* scroll) {
    long n = static_cast<long>(heights.size());
    long i = index;
    long o = origin;
    long j = i;
    long org = 0;
    if (d >= 0) {
      long h = heights[static_cast<size_t>(i)];
      if (h - o > H)
        org = o + H;
      else if (i + d < n)
        j = i + d;
      else
        return false;
    } else {
      if (i == 0 && o == 0) return false;
      if (o == 0) {
        j = i + d < 0 ? 0 : i + d;
        long h = heights[static_cast<size_t>(j)];
        org = h > H ? ((h - 1) / H) * H : 0;
      } else {
        org = o - H > 0 ? o - H : 0;
      }
    }
    visible->clear();
    long filled = -org;
    *scroll = org;
    for (long k = std::min(i, j); k < n && filled < H; ++k) {
      if (k >= j) {
        visible->push_back(k);
        filled += Effective(k);
      }
      if (k < std::max(i, j)) *scroll += Effective(k);
    }
    index = j;
    origin = org;
    return true;
  }
};

std::vector<long> gSounds;
void RecordSound(const RefVar& sound) {
  Ref id = IsFrame(sound.Get()) ? GetFrameSlotRef(sound.Get(), Intern("id")) : NILREF;
  gSounds.push_back(ISINT(id) ? static_cast<long>(RINT(id)) : -1);
}
void NoClick() {}

class SyncScrollTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    fSaved = gViewSoundServices;
    gViewSoundServices.playSound = RecordSound;
    gViewSoundServices.clicker = NoClick;
    gSounds.clear();
  }
  void TearDown() override {
    gViewSoundServices = fSaved;
    ViewFunctionsHostTest::TearDown();
  }
  // A list view H high over the model's items, known to scripts as `vars.v`; `vars.items` holds the
  // item templates, each with its number in `id`.
  TView* ListView(const Model& m, const std::string& slots = "") {
    std::string items = "[";
    for (size_t k = 0; k < m.heights.size(); ++k) {
      items += (k > 0 ? ", " : "") +
               std::string(
                   "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, "
                   "right: 10, bottom: 10}, id: ") +
               std::to_string(k) + ", height: " + std::to_string(m.heights[k]) +
               (m.collapsed[k] ? ", collapsed: true" : "") + "}";
    }
    items += "]";
    Evaluate(("vars.items := " + items).c_str());
    std::string source = "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: " +
                         std::to_string(m.H) +
                         "}, index: 0, collapsedHeight: " + std::to_string(m.collapsedHeight) +
                         (m.allCollapsed ? ", allCollapsed: true" : "") +
                         ", Scroll: func(d) SyncScroll(vars.items, index, d)" + slots + "}";
    TView* view = Open(source.c_str());
    SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
    return view;
  }
  // The ids of an array of item templates, or "nil".
  static std::string Ids(Ref array) {
    if (ISNIL(array)) return "nil";
    std::string text;
    RefVar a(array);
    for (long k = 0; k < Length(a); ++k) {
      Ref id = GetFrameSlotRef(GetArraySlotRef(a.Get(), k), Intern("id"));
      text += (k > 0 ? " " : "") + std::to_string(Int(id));
    }
    return text;
  }
  static std::string Ids(const std::vector<long>& ids) {
    std::string text;
    for (size_t k = 0; k < ids.size(); ++k)
      text += (k > 0 ? " " : "") + std::to_string(ids[k]);
    return text;
  }
  // The ids of the view's children's templates, in list order.
  static std::string ChildIds(TView* view) {
    std::string text;
    for (long k = 0; k < view->children->Count(); ++k) {
      auto* child = static_cast<TView*>(view->children->At(k));
      text += (k > 0 ? " " : "") + std::to_string(Int(Slot(child, "id")));
    }
    return text;
  }
  static std::map<long, TView*> ChildrenById(TView* view) {
    std::map<long, TView*> byId;
    for (long k = 0; k < view->children->Count(); ++k) {
      auto* child = static_cast<TView*>(view->children->At(k));
      byId[Int(Slot(child, "id"))] = child;
    }
    return byId;
  }

  TViewSoundServices fSaved{};
};

TEST_F(SyncScrollTest, RandomListsScrollAsTheModelSays) {
  Evaluate("vars.userConfiguration.nofx := 4");  // the slide itself is another test's
  std::mt19937 random(20261215);
  for (int round = 0; round < 60; ++round) {
    Model m;
    m.H = 20 + static_cast<long>(random() % 60);
    size_t n = 1 + random() % 7;
    for (size_t k = 0; k < n; ++k) {
      long kind = static_cast<long>(random() % 4);
      m.heights.push_back(kind == 0 ? m.H * (1 + static_cast<long>(random() % 3))
                                    : 1 + static_cast<long>(random() % (3 * m.H)));
      m.collapsed.push_back(random() % 5 == 0);
    }
    m.allCollapsed = random() % 6 == 0;
    m.collapsedHeight = static_cast<long>(random() % 12);
    TView* view = ListView(m);
    for (int step = 0; step < 12; ++step) {
      long d = step == 0 ? 0 : static_cast<long>(random() % 5) - 2;
      std::map<long, TView*> before = ChildrenById(view);
      std::vector<long> visible;
      long scroll = 0;
      Model previous = m;
      bool moved = m.Step(d, &visible, &scroll);
      std::string answer = Ids(Evaluate(("vars.v:Scroll(" + std::to_string(d) + ")").c_str()));
      std::string where = "round " + std::to_string(round) + " step " + std::to_string(step) + " d " +
                          std::to_string(d) + " from " + std::to_string(previous.index) + "/" +
                          std::to_string(previous.origin);
      ASSERT_EQ(answer, moved ? Ids(visible) : "nil") << where;
      ASSERT_EQ(Int(Slot(view, "index")), m.index) << where;
      Ref origin = Slot(view, "viewOriginY");
      ASSERT_EQ(ISNIL(origin) ? 0 : Int(origin), m.origin) << where;
      if (!moved) continue;
      ASSERT_EQ(ChildIds(view), Ids(visible)) << where;
      // Children that stay keep their views.
      std::map<long, TView*> after = ChildrenById(view);
      for (const auto& [id, child] : after)
        if (before.count(id) != 0) {
          ASSERT_EQ(before[id], child) << where << " item " << id;
        }
    }
    gRootView->RemoveChildView(view);
  }
}

TEST_F(SyncScrollTest, TallItemsArePagedAndTheirLastPageShowsTheirEnd) {
  Evaluate("vars.userConfiguration.nofx := 4");
  Model m;
  m.H = 50;
  m.heights = {150, 100, 20};
  m.collapsed = {false, false, false};
  TView* view = ListView(m);
  // Forward inside an item three view-heights tall: the origin moves by H twice, then the next item.
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(1)")), "0");
  EXPECT_EQ(Int(Slot(view, "viewOriginY")), 50);
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(1)")), "0");
  EXPECT_EQ(Int(Slot(view, "viewOriginY")), 100);
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(1)")), "1");
  EXPECT_EQ(Int(Slot(view, "viewOriginY")), 0);
  EXPECT_EQ(Int(Slot(view, "index")), 1);
  // Back onto the item exactly three view-heights tall: its last page, at 2·H (not 3·H, past its end),
  // which fills the view.
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(-1)")), "0");
  EXPECT_EQ(Int(Slot(view, "viewOriginY")), 100);
  EXPECT_EQ(Int(Slot(view, "index")), 0);
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(-1)")), "0");
  EXPECT_EQ(Int(Slot(view, "viewOriginY")), 50);
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(-1)")), "0");
  EXPECT_EQ(Int(Slot(view, "viewOriginY")), 0);
  // At the start nothing moves; nor past the end.
  EXPECT_EQ(Evaluate("vars.v:Scroll(-1)"), NILREF);
  EXPECT_EQ(Int(Slot(view, "index")), 0);
  Evaluate("vars.v:Scroll(1)");
  Evaluate("vars.v:Scroll(1)");
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(2)")), "2");
  EXPECT_EQ(Int(Slot(view, "index")), 2);
  EXPECT_EQ(Evaluate("vars.v:Scroll(1)"), NILREF);
  // Back by more items than there are before: the first item, at its last page.
  EXPECT_EQ(Ids(Evaluate("vars.v:Scroll(-5)")), "0");
  EXPECT_EQ(Int(Slot(view, "index")), 0);
  EXPECT_EQ(Int(Slot(view, "viewOriginY")), 100);
}

TEST_F(SyncScrollTest, TheSlidePlaysTheSoundOfItsDirection) {
  Model m;
  m.H = 40;
  m.heights = {30, 30, 30};
  m.collapsed = {false, false, false};
  ListView(m, ", scrollDownSound: {id: 1}, scrollUpSound: {id: 2}");
  Evaluate("vars.v:Scroll(0)");
  EXPECT_TRUE(gSounds.empty()) << "nothing slid";
  Evaluate("vars.v:Scroll(1)");
  Evaluate("vars.v:Scroll(-1)");
  EXPECT_EQ(gSounds, (std::vector<long>{1, 2}));
}

TEST_F(SyncScrollTest, ErrorsAndTheViewItNeeds) {
  Model m;
  m.H = 40;
  m.heights = {30};
  m.collapsed = {false};
  ListView(m);
  EXPECT_EQ(CatchView([] { Evaluate("SyncScroll(vars.items, 0, 1)"); }).message, "nil view");
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:Scroll('up)"); }).code, -48406);
  Evaluate("vars.items[0].height := 'tall");
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:Scroll(1)"); }).code, -48406);
}

}  // namespace sync_scroll_test
