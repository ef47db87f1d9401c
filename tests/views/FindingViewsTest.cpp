// Finding views under a point and by their data against a brute-force model over random trees, the
// front-most views, and the key-view chain as a table of tab scopes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/ViewErrors.h"

namespace finding_views_test {

// Every view of these tests is written as a frame literal and opened through the host, so flags,
// bounds and extra slots go through the same path as a script's own view.
class FindingViewsTest : public BootedViewTest {
 protected:
  // The bounds are relative to the parent, which is why the tests give small numbers for nested
  // views. extra is pasted in right after viewBounds, so it has to start with a comma, as in ",
  // textFlags: 0x8000"; an empty string adds nothing.
  TView* View(const std::string& extra, long left, long top, long right, long bottom, long flags,
              TView* parent = nullptr) {
    std::string source = "{viewClass: 74, viewFlags: " + std::to_string(flags) +
                         ", viewBounds: {left: " + std::to_string(left) + ", top: " + std::to_string(top) +
                         ", right: " + std::to_string(right) + ", bottom: " + std::to_string(bottom) + "}" +
                         extra + "}";
    return Open(source.c_str(), parent);
  }
};

// ----- The brute-force model -----

// Whether the point search reaches the view: it and every ancestor below the root are visible and hold
// the point (a top-level view by its visible region).
bool Reaches(TView* view, Point p) {
  // The climb stops at the root without testing it, so the root's own flags and bounds never
  // decide the answer. One hidden ancestor, or one that misses the point, is enough to rule the
  // view out.
  for (TView* v = view; !IsRootView(v); v = v->parent) {
    if ((v->viewFlags & vVisible) == 0) return false;
    // Both conditions are needed: a view that wants a visible region but has no clipper yet is
    // judged by its outer bounds instead of through a null pointer.
    if (v->HasVisRgn() && v->Clipper() != nullptr) {
      if (!PtInRgn(p, v->Clipper()->visRgn)) return false;
    } else {
      Rect outer;
      v->OuterBounds(&outer);
      if (!PtInRect(p, &outer)) return false;
    }
  }
  return true;
}

// Every view below top, children front first, each after its own descendants.
void FrontFirstPostOrder(TView* top, std::vector<TView*>* out) {
  // Later children lie in front, hence the count down from the end. With children A and B, and A1
  // inside A, the result is B, A1, A: a view comes after what is drawn over it.
  for (long i = top->children->Count() - 1; i >= 0; --i) {
    auto* child = static_cast<TView*>(top->children->At(i));
    FrontFirstPostOrder(child, out);
    out->push_back(child);
  }
}

// Every view below top in list order, each before its descendants, with whether all its ancestors up
// to top are visible.
void ListPreOrder(TView* top, bool shown, std::vector<std::pair<TView*, bool>>* out) {
  // The flag stored with a child speaks of its ancestors only. The child's own visibility is mixed
  // in for the next level down, so a hidden view is listed as shown while everything inside it is
  // not.
  for (long i = 0; i < top->children->Count(); ++i) {
    auto* child = static_cast<TView*>(top->children->At(i));
    out->push_back({child, shown});
    ListPreOrder(child, shown && (child->viewFlags & vVisible) != 0, out);
  }
}

TEST_F(FindingViewsTest, PointSearchesAgreeWithTheModelOverRandomTrees) {
  // A fixed seed gives the same number sequence on each run, so a failure reported by round and
  // point can be looked at again.
  std::mt19937 random(74);
  const uint64_t inputBits[] = {vClickable, vStrokesAllowed, vShapesAllowed};
  for (int round = 0; round < 12; ++round) {
    std::vector<TView*> all;
    // Two or three top-level views that overlap, each with a random tree of up to 14 views.
    const int tops = 2 + static_cast<int>(random() % 2);
    for (int t = 0; t < tops; ++t) {
      long left = static_cast<long>(random() % 60), top = static_cast<long>(random() % 60);
      // A window starts between 0 and 59 and is 80 to 139 long on each axis. It therefore ends at
      // 80 or later, which guarantees that any two windows overlap.
      TView* window =
          View("", left, top, left + 80 + static_cast<long>(random() % 60),
               top + 80 + static_cast<long>(random() % 60), static_cast<long>(vVisible | vClickable));
      all.push_back(window);
      std::vector<TView*> inWindow{window};
      for (int k = 0; k < 14; ++k) {
        // The parent is drawn from the window and the views already added to it, so the trees come
        // out with varying depth.
        TView* parent = inWindow[random() % inWindow.size()];
        Rect pb = parent->viewBounds;
        long w = pb.right - pb.left, h = pb.bottom - pb.top;
        // The corner runs from -5 to 4 past the parent's far edge, so some children stick out of
        // the parent or miss it altogether. Children are 4 to 53 long, so the divisor is at least
        // 14 and never zero.
        long l = static_cast<long>(random() % (w + 10)) - 5, tp = static_cast<long>(random() % (h + 10)) - 5;
        // About one view in five is hidden and one in four clips; the loop below then adds each
        // input bit with a chance of one in three.
        uint64_t flags = (random() % 5 != 0 ? vVisible : 0) | (random() % 4 == 0 ? vClipping : 0);
        for (uint64_t bit : inputBits)
          if (random() % 3 == 0) flags |= bit;
        TView* view = View("", l, tp, l + 4 + static_cast<long>(random() % 50),
                           tp + 4 + static_cast<long>(random() % 50), static_cast<long>(flags), parent);
        ASSERT_NE(view, nullptr);
        inWindow.push_back(view);
        all.push_back(view);
      }
    }
    // This comes after the last view is added and before the first probe, because from here on
    // Reaches reads the visible regions of the clippers.
    gRootView->ViewVisibleChanged(static_cast<TView*>(gRootView->children->Last()), false);
    std::vector<TView*> order;
    FrontFirstPostOrder(gRootView, &order);
    for (int probe = 0; probe < 60; ++probe) {
      // Windows end at 198 at the latest while coordinates go up to 209, so some probes miss every
      // window and leave only the root.
      Point p{static_cast<int16_t>(random() % 210), static_cast<int16_t>(random() % 210)};
      // Zero accepts any view. vVisible lies outside the 0x1FFFF00 bits that are compared, so that
      // mask is not zero and yet matches nothing, not even the root.
      const unsigned long masks[] = {0, vClickable, vStrokesAllowed | vShapesAllowed, vVisible};
      for (unsigned long mask : masks) {
        TView* expected = nullptr;
        bool expectedClipped = false;
        // The loop goes on after the first match: a clipping view that holds the point sets
        // expectedClipped even when it lies behind the view found or fails the mask.
        for (TView* v : order) {
          if (!Reaches(v, p)) continue;
          if ((v->viewFlags & vClipping) != 0) expectedClipped = true;
          if (expected == nullptr && (mask == 0 || (mask & v->viewFlags & 0x1FFFF00) != 0)) expected = v;
        }
        // The root view itself comes last.
        if (expected == nullptr && (mask == 0 || (mask & gRootView->viewFlags & 0x1FFFF00) != 0))
          expected = gRootView;
        long distance = -1;
        // Starting from the opposite of the expected answer makes a search that forgets to write
        // the flag fail; -1 does the same for the distance.
        bool clipped = !expectedClipped;
        TView* found = gRootView->FindClosestView(p, mask, &distance, &clipped);
        EXPECT_EQ(found, expected) << "round " << round << " at " << p.h << "," << p.v << " mask " << mask;
        // The distance has just two outcomes here: 0 for a hit and 0x10000 when no view qualifies.
        EXPECT_EQ(distance, found != nullptr ? 0 : 0x10000);
        EXPECT_EQ(clipped, expectedClipped);
        EXPECT_EQ(gRootView->FindView(p, mask), expected);
      }
    }
    // By data: the first view in list order whose context frame is the target, never inside a hidden
    // view; a view's `realData` stands for it when it has one.
    std::vector<std::pair<TView*, bool>> listed;
    ListPreOrder(gRootView, true, &listed);
    for (auto [view, shown] : listed) {
      RefVar target(view->context.Get());
      // A hidden view is itself still found by its frame; only the views below it answer null.
      EXPECT_EQ(gRootView->FindView(target), shown ? view : nullptr);
    }
    // The list holds nested views too, and these may be gone once their window is removed.
    // IsLiveView therefore has to run before window->parent is read.
    for (TView* window : std::vector<TView*>(all.begin(), all.end()))
      if (IsLiveView(window) && IsRootView(window->parent)) window->RemoveView();
  }
}

TEST_F(FindingViewsTest, ClippedTellsWhetherAClippingViewHeldThePoint) {
  TView* window = View("", 0, 0, 100, 100, static_cast<long>(vVisible));
  TView* clipping = View("", 10, 10, 50, 50, static_cast<long>(vVisible | vClipping), window);
  View("", 60, 60, 90, 90, static_cast<long>(vVisible | vClickable), window);
  gRootView->ViewVisibleChanged(window, false);
  const struct {
    int16_t h, v;
    bool clipped;
    // A null found means that the view is not checked in that row, not that the search should come
    // back empty.
    TView* found;
  } rows[] = {{20, 20, true, clipping}, {70, 70, false, nullptr}, {5, 5, false, window}};
  for (const auto& row : rows) {
    long distance = -1;
    bool clipped = !row.clipped;
    // Point takes v before h, while the rows list h first.
    TView* found = window->FindClosestView(Point{row.v, row.h}, 0, &distance, &clipped);
    EXPECT_EQ(clipped, row.clipped) << row.h;
    if (row.found != nullptr) {
      EXPECT_EQ(found, row.found) << row.h;
    }
  }
  // The flag pointer may be null when only the distance is wanted.
  EXPECT_EQ(window->Distance(Point{20, 20}, nullptr), 0);
  EXPECT_EQ(window->Distance(Point{200, 200}, nullptr), 0x10000);
}

TEST_F(FindingViewsTest, FrontMostWindowAndChildFrames) {
  const long app = static_cast<long>(vVisible | vApplication);
  TView* back = View("", 0, 0, 50, 50, app);
  TView* inner = View("", 5, 5, 20, 20, app, back);
  TView* floating = View("", 0, 0, 50, 50, static_cast<long>(vVisible | vApplication | vFloating));
  TView* plain = View("", 0, 0, 10, 10, static_cast<long>(vVisible), inner);
  // The search starts with the receiver itself, and a deeper application view wins over it: back
  // answers inner. FrontMostApp passes over floating views, and plain has no vApplication, so it
  // gives null.
  EXPECT_EQ(floating->FrontMost(), floating);
  EXPECT_EQ(back->FrontMost(), inner);
  EXPECT_EQ(floating->FrontMostApp(), nullptr);
  EXPECT_EQ(back->FrontMostApp(), inner);
  EXPECT_EQ(plain->FrontMost(), nullptr);
  // The climb goes from plain through inner to back, the view directly below the root; a top-level
  // view is its own window.
  EXPECT_EQ(plain->GetWindowView(), back);
  EXPECT_EQ(back->GetWindowView(), back);
  RefVar frames(back->ChildViewFrames());
  // Only direct children are listed, so plain, a grandchild of back, is not among them.
  ASSERT_EQ(Length(frames), 1);
  EXPECT_EQ(GetArraySlotRef(frames, 0), inner->context.Get());
  CList list;
  list.Insert(back);
  list.Insert(floating);
  list.Insert(inner);
  list.Insert(back);
  EXPECT_EQ(TView::GetLastClipper(&list), back->Clipper() != nullptr ? 2 : 0);
}

// ----- The key-view chain -----

TEST_F(FindingViewsTest, KeyViewsInTabScopes) {
  const long input = static_cast<long>(vVisible);
  const std::string keyText = ", textFlags: 0x8000";
  TView* app = View("", 0, 0, 200, 200, static_cast<long>(vVisible | vApplication));
  TView* a = View(keyText, 0, 0, 10, 10, input, app);
  RefVar container(ProtoContainerView());
  RefVar inputLine(ProtoInputLine());
  TView* box = View(keyText, 20, 0, 90, 90, input, app);  // a key view itself, holding two
  TView* b = View(keyText, 20, 0, 30, 10, input, box);
  TView* readOnly = View(keyText, 40, 0, 80, 80, static_cast<long>(vVisible | vReadOnly), box);
  TView* c = View("", 40, 0, 50, 10, input, readOnly);
  // c has no textFlags; the input line proto alone makes it a key view.
  SetSlot(RefVar(c->context.Get()), "_proto", inputLine);
  TView* hidden = View(keyText, 100, 0, 110, 10, 0, app);
  TView* d = View(keyText, 120, 0, 130, 10, input, app);
  (void)hidden;
  // Descendants first, the read-only view left out but its child kept, hidden views skipped.
  const struct {
    // The chain is a, b, c, box, d. It wraps, so d leads to a and a leads back to d. Without a
    // current view, direction 0 gives the first and -1 the last; readOnly is not in the chain, so
    // going forward from it starts at a.
    TView* current;
    long direction;
    TView* expected;
  } rows[] = {{nullptr, 0, a}, {a, 1, b},  {b, 1, c},  {c, 1, box},      {box, 1, d},
              {d, 1, a},       {a, -1, d}, {b, -1, a}, {nullptr, -1, d}, {readOnly, 1, a}};
  for (const auto& row : rows)
    EXPECT_EQ(a->NextKeyView(row.current, row.direction, 0), row.expected)
        << (row.current != nullptr ? row.current->id : 0) << " " << row.direction;
  // A container makes its own scope: from inside it only its own key views count.
  SetSlot(RefVar(box->context.Get()), "_proto", container);
  // The receiver decides the scope and the first argument the position. Starting from b the chain
  // is now just b and c, without box, and it wraps between them.
  EXPECT_EQ(b->NextKeyView(b, 1, 0), c);
  EXPECT_EQ(b->NextKeyView(c, 1, 0), b);
  // So does `_tabparent`; with one candidate there is no other.
  SetSlot(RefVar(readOnly->context.Get()), "_tabparent", RefVar(TRUEREF));
  EXPECT_EQ(c->NextKeyView(c, 1, 0), nullptr);
  EXPECT_EQ(c->NextKeyView(c, -1, 0), nullptr);
  // With no current view there is nothing to exclude, so the single candidate is returned.
  EXPECT_EQ(c->NextKeyView(nullptr, 1, 0), c);
  // Mode 1 wants paragraph views and mode 2 nothing.
  EXPECT_EQ(a->NextKeyView(nullptr, 0, 1), nullptr);
  EXPECT_EQ(a->NextKeyView(nullptr, 0, 2), nullptr);
}

TEST_F(FindingViewsTest, TabChildrenWrapBothWaysAndRefuseAStranger) {
  // The symbols name slots of this frame, and the loop below fills them with the children's
  // frames. The array's order sets the tab order.
  TView* app = View(", _tabchildren: ['one, 'two, 'three]", 0, 0, 200, 200,
                    static_cast<long>(vVisible | vApplication));
  std::vector<TView*> named;
  for (const char* name : {"one", "two", "three"}) {
    TView* view = View("", 0, 0, 10, 10, static_cast<long>(vVisible), app);
    SetSlot(RefVar(app->context.Get()), name, RefVar(view->context.Get()));
    named.push_back(view);
  }
  TView* stranger = View("", 0, 0, 10, 10, static_cast<long>(vVisible), app);
  // The new index is the current one plus the direction, modulo three: 0 with -1 gives 2, and 0
  // with 4 gives 1. Direction 0 stays where it is.
  const struct {
    int current;
    long direction;
    int expected;
  } rows[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 0}, {0, -1, 2}, {2, -1, 1}, {1, 0, 1}, {0, 4, 1}};
  for (const auto& row : rows)
    EXPECT_EQ(named[0]->NextKeyView(named[static_cast<size_t>(row.current)], row.direction, 0),
              named[static_cast<size_t>(row.expected)])
        << row.current << " " << row.direction;
  // The stranger is a visible child of the same parent but is not listed in _tabchildren, so it
  // has no position to step from and the call throws.
  ThrownView thrown = CatchView([&] { named[0]->NextKeyView(stranger, 1, 0); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex");
  EXPECT_EQ(thrown.code, kViewErrNoNextKeyView);
  // Mode 1 walks the children instead.
  EXPECT_EQ(named[0]->NextKeyView(named[0], 1, 1), nullptr);
}

TEST_F(FindingViewsTest, ProtoedFromFollowsTheProtoChain) {
  RefVar container(ProtoContainerView());
  ASSERT_TRUE(IsFrame(container));
  EXPECT_EQ(Int(Slot(container, "viewClass")), 74);
  EXPECT_EQ(Int(Slot(RefVar(ProtoInputLine()), "viewClass")), 81);
  EXPECT_EQ(Int(Slot(RefVar(ProtoStaticText()), "viewFlags")), 3);
  TView* view = View("", 0, 0, 10, 10, static_cast<long>(vVisible));
  EXPECT_FALSE(view->ProtoedFrom(container));
  RefVar middle(Evaluate("{}"));
  // The container sits two steps up, behind middle, so looking at the view's immediate proto alone
  // would not pass. A nil proto answers false.
  SetSlot(middle, "_proto", container);
  SetSlot(RefVar(view->context.Get()), "_proto", middle);
  EXPECT_TRUE(view->ProtoedFrom(container));
  EXPECT_FALSE(view->ProtoedFrom(RefVar()));
}

TEST_F(FindingViewsTest, TheRootsSpecialKeysAnswerThroughTheSearches) {
  const long app = static_cast<long>(vVisible | vApplication);
  TView* back = View("", 0, 0, 50, 50, app);
  TView* front = View("", 0, 0, 50, 50, static_cast<long>(vVisible | vApplication | vFloating));
  TView* key = View(", textFlags: 0x8000", 0, 0, 10, 10, static_cast<long>(vVisible), front);
  RefVar none;
  // front is floating, so it is the front-most view but not the front-most application view, which
  // is back.
  EXPECT_EQ(GetView(none, RefVar(Intern("viewfrontmost"))), front);
  EXPECT_EQ(GetView(none, RefVar(Intern("viewfrontmostapp"))), back);
  EXPECT_EQ(GetView(none, RefVar(Intern("viewfrontkey"))), key);
  // A data frame is found below the root.
  RefVar data(key->context.Get());
  RefVar copy(Evaluate("{}"));
  // An empty frame that belongs to no view matches nothing, whereas key's own frame is found two
  // levels below the root.
  EXPECT_EQ(GetView(none, copy), nullptr);
  EXPECT_EQ(gRootView->FindView(data), key);
}

}  // namespace finding_views_test
