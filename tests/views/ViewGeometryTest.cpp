// View geometry: a table of justification cases (each also dejustified back to its template), the
// root view's children in the application area, a randomised check that dejustifying any justified
// template gives it back, and moving, offsetting, scrolling, scaling and stacking views.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/views/ViewTestHost.h"

namespace {

// Tests turn rectangles and justification bits into template source, open it as a view and compare
// the view's global viewBounds with hand-worked numbers. Opening places the template rectangle
// against the parent, or against the previous child when sibling bits are set, and DejustifyBounds
// takes the placed bounds back to template coordinates. The order of opening therefore matters: a
// sibling has to be opened before the view that is placed by it. Rectangles are written left, top,
// right, bottom through LTRB, while Rect and Point store the vertical value first. Removing a
// parent takes its children along, which ends a case or a random tree.
class ViewGeometryTest : public ViewTest {
 protected:
  // The extra text goes in after viewBounds, inside the closing brace, so it has to bring its own
  // leading comma, as in ", viewOriginX: 3". For a justification of 0x30002000 bit 29 is set, so
  // 0x40000000 is taken off and -268427264 is printed.
  static std::string TemplateSource(const Rect& r, long justify, const char* extra = "") {
    // Script integers hold 30 bits: a justification with bit 29 is a negative number.
    if ((justify & 0x20000000) != 0) justify -= 0x40000000;
    char text[400];
    std::snprintf(text, sizeof text,
                  "{viewClass: 74, viewFlags: 1, viewJustify: %ld, viewBounds: {left: %d, top: %d, right: "
                  "%d, bottom: %d}%s}",
                  justify, r.left, r.top, r.right, r.bottom, extra);
    return text;
  }
};

// The parent of every case lies at (100, 50, 300, 250); its sibling, when a case has one, at
// (110, 60, 150, 80).
struct JustifyCase {
  const char* what;
  // Scroll origin given to the parent; a positive value moves its children left or up, unless
  // their justification leaves the origin out.
  long originX, originY;
  bool sibling;
  long justify;
  Rect templateRect;  // top, left, bottom, right
  Rect expected;
};

// Reorders the arguments into Rect's top, left, bottom, right and narrows each to 16 bits, so
// values have to lie within -32768 to 32767.
Rect LTRB(long left, long top, long right, long bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

// The first row gives left 100 + 10 - 5 = 105. Centring halves the spare room and drops the
// remainder: 200 - 51 = 149 gives 74, so the top is 50 + 74 = 124. A percentage is taken of the
// reference extent: 25 of a width of 200 adds 50, while the right edge, without its bit, stays a
// plain 100. With 0x30002000 the sibling's height of 20 counts, so 50 and 100 become 10 and 20
// below its bottom at 80. In the 0x5080 row the bottom edge is left out but the origin still
// counts: 50 - 7 = 43.
const JustifyCase kJustifyCases[] = {
    {"relative to the parent less its origin", 5, 0, false, 0, LTRB(10, 20, 110, 60),
     LTRB(105, 70, 205, 110)},
    {"0x100 ignores the origin", 5, 0, false, 0x100, LTRB(10, 20, 110, 60), LTRB(110, 70, 210, 110)},
    {"full width, origin not applied", 5, 0, false, 0x30, LTRB(5, 20, -5, 60), LTRB(105, 70, 295, 110)},
    {"centred across", 0, 0, false, 0x10, LTRB(0, 0, 50, 10), LTRB(175, 50, 225, 60)},
    {"right-relative", 0, 0, false, 0x20, LTRB(-50, 0, 0, 10), LTRB(250, 50, 300, 60)},
    {"centred down, odd room", 0, 0, false, 0x40, LTRB(0, 0, 10, 51), LTRB(100, 124, 110, 175)},
    {"centred down with an offset", 0, 0, false, 0x40, LTRB(0, 3, 10, 54), LTRB(100, 127, 110, 178)},
    {"bottom-relative", 0, 0, false, 0x80, LTRB(0, -20, 10, 0), LTRB(100, 230, 110, 250)},
    {"full height, origin not applied", 0, 7, false, 0xC0, LTRB(0, 5, 10, -5), LTRB(100, 55, 110, 245)},
    {"below a sibling that is not there", 0, 0, false, 0x2000, LTRB(0, 10, 10, 20), LTRB(100, 60, 110, 70)},
    {"below the sibling", 0, 0, true, 0x2000, LTRB(0, 5, 10, 15), LTRB(100, 85, 110, 95)},
    {"centred on the sibling", 0, 0, true, 0x1000, LTRB(0, 0, 10, 10), LTRB(100, 65, 110, 75)},
    {"centred on the sibling, odd room", 0, 0, true, 0x1000, LTRB(0, 2, 10, 11), LTRB(100, 67, 110, 76)},
    {"full on the sibling", 3, 3, true, 0x3000, LTRB(0, 2, 10, -2), LTRB(97, 62, 107, 78)},
    {"aligned with the sibling's top", 0, 0, true, 0x4000, LTRB(0, 3, 10, 13), LTRB(100, 63, 110, 73)},
    {"right of the sibling", 0, 0, true, 0x400, LTRB(4, 0, 14, 10), LTRB(154, 50, 164, 60)},
    {"centred across the sibling", 0, 0, true, 0x200, LTRB(0, 0, 10, 10), LTRB(125, 50, 135, 60)},
    {"full across the sibling", 4, 0, true, 0x600, LTRB(1, 0, -1, 10), LTRB(111, 50, 149, 60)},
    {"aligned with the sibling's left", 0, 0, true, 0x800, LTRB(2, 0, 12, 10), LTRB(112, 50, 122, 60)},
    {"a percentage of the parent's width", 0, 0, false, 0x4000000, LTRB(25, 0, 100, 10),
     LTRB(150, 50, 200, 60)},
    {"a negative percentage", 0, 0, false, 0x4000000, LTRB(-25, 0, 10, 10), LTRB(50, 50, 110, 60)},
    {"percentages of the sibling's height", 0, 0, true, 0x30002000, LTRB(0, 50, 10, 100),
     LTRB(100, 90, 110, 100)},
    {"sibling bits that only suppress the parent's placement", 0, 7, true, 0x5080, LTRB(0, 0, 10, 10),
     LTRB(100, 43, 110, 53)},
    {"right percentages and right-relative", 0, 0, false, 0x8000020, LTRB(-30, 0, -10, 10),
     LTRB(270, 50, 280, 60)},
};

TEST_F(ViewGeometryTest, JustificationCases) {
  for (const JustifyCase& c : kJustifyCases) {
    char extra[120];
    std::snprintf(extra, sizeof extra, ", viewOriginX: %ld, viewOriginY: %ld", c.originX, c.originY);
    TView* parent = Open(TemplateSource(LTRB(100, 50, 300, 250), 0, extra).c_str());
    ASSERT_NE(parent, nullptr) << c.what;
    if (c.sibling) {
      // The sibling ignores the origin so that it lies at (110, 60) in every case.
      Open(TemplateSource(LTRB(10, 10, 50, 30), 0x100).c_str(), parent);
    }
    // Opened last, so that the sibling, when there is one, is the child just before it in the
    // parent's list.
    TView* view = Open(TemplateSource(c.templateRect, c.justify).c_str(), parent);
    ASSERT_NE(view, nullptr) << c.what;
    EXPECT_EQ(RectText(view->viewBounds), RectText(c.expected)) << c.what;
    Rect back;
    // Has to run while the parent and the sibling still exist, because their bounds are what gets
    // taken off again.
    view->DejustifyBounds(&back);
    EXPECT_EQ(RectText(back), RectText(c.templateRect)) << c.what;
    parent->RemoveView();
  }
}

TEST_F(ViewGeometryTest, TheRootViewsChildrenArePlacedInTheApplicationArea) {
  RefVar params(Global("displayParams"));
  SetSlot(params, "appAreaGlobalLeft", RefVar(MAKEINT(20)));
  SetSlot(params, "appAreaGlobalTop", RefVar(MAKEINT(30)));
  SetSlot(params, "appAreaWidth", RefVar(MAKEINT(200)));
  SetSlot(params, "appAreaHeight", RefVar(MAKEINT(100)));
  TView* first = Open(TemplateSource(LTRB(10, 10, 60, 40), 0).c_str());
  EXPECT_EQ(first->viewBounds, LTRB(30, 40, 80, 70));
  // The sibling offset is dropped; the application area's edge counts instead.
  TView* right = Open(TemplateSource(LTRB(7, 2, 17, 12), 0x400 | 0x2000).c_str());
  // Only the area's edge is added, 7 + 20 = 27 and 2 + 30 = 32, although the first view ends at
  // (80, 70).
  EXPECT_EQ(right->viewBounds, LTRB(27, 32, 37, 42));
  Rect back;
  right->DejustifyBounds(&back);
  EXPECT_EQ(back, LTRB(7, 2, 17, 12));
  // Full-width sibling placement keeps its additions.
  TView* full = Open(TemplateSource(LTRB(1, 0, -1, 10), 0x600).c_str());
  // The sibling's edges are global already, and the application area's edge is added once more.
  EXPECT_EQ(full->viewBounds, LTRB(20 + 27 + 1, 30, 20 + 37 - 1, 40));
  full->DejustifyBounds(&back);
  EXPECT_EQ(back, LTRB(1, 0, -1, 10));
  TView* bottom = Open(TemplateSource(LTRB(0, -10, 10, 0), 0x80).c_str());
  EXPECT_EQ(bottom->viewBounds, LTRB(20, 120, 30, 130));
  // RecalcBounds reads the area from displayParams again, so a symbol in place of the width throws
  // even for a view that is placed by the bottom edge alone.
  ThrownView thrown = CatchView([&] {
    SetSlot(params, "appAreaWidth", RefVar(Intern("wide")));
    bottom->RecalcBounds();
  });
  EXPECT_EQ(thrown.code, -48406);
}

TEST_F(ViewGeometryTest, APreviousSiblingIsTheLastChildWhileTheViewIsNotInTheList) {
  TView* parent = Open(TemplateSource(LTRB(0, 0, 100, 100), 0).c_str());
  Open(TemplateSource(LTRB(0, 0, 10, 10), 0).c_str(), parent);
  Open(TemplateSource(LTRB(0, 20, 10, 30), 0).c_str(), parent);
  RefVar viewTemplate(Template(TemplateSource(LTRB(0, 5, 10, 8), 0x2000).c_str()));
  // Constructor, which would enter the view in its parent's list, is not run, so the fields are
  // filled in by hand.
  TView* loose = new TView;
  loose->context = TView::BuildContext(viewTemplate, true);
  loose->parent = parent;
  loose->children = TView::gEmptyViewList;
  loose->viewFlags = vBuilding;
  loose->cacheBits0 = 0xFFFFFFFF;
  Rect r = LTRB(0, 5, 10, 8);
  loose->JustifyBounds(&r);
  // The last child ends at 30, so 5 and 8 become 35 and 38; taking the first child as the
  // reference would give 15 and 18.
  EXPECT_EQ(r, LTRB(0, 35, 10, 38));
  delete loose;
}

TEST_F(ViewGeometryTest, ADejustifiedTemplateComesBackForRandomTrees) {
  std::mt19937 random(0x71E5);
  // A value listed twice is drawn twice as often: in {0, 0, 0x200, 0x400, 0x600, 0x800, 0xA00} two
  // entries in seven leave the horizontal sibling bits out.
  auto pick = [&](std::initializer_list<long> values) {
    std::vector<long> all(values);
    return all[random() % all.size()];
  };
  auto coordinate = [&](long range) { return static_cast<long>(random() % (2 * range + 1)) - range; };
  long checked = 0;
  for (long round = 0; round < 40; ++round) {
    char extra[120];
    std::snprintf(extra, sizeof extra, ", viewOriginX: %ld, viewOriginY: %ld", coordinate(20),
                  coordinate(20));
    std::vector<std::pair<TView*, Rect>> views;
    // The left edge lies within -50 to 50 and the right edge within 100 to 200, so the top view is
    // 50 to 250 wide, and likewise high. The views below it may be empty or inverted.
    TView* top =
        Open(TemplateSource(LTRB(coordinate(50), coordinate(50), 150 + coordinate(50), 150 + coordinate(50)),
                            pick({0, 0x100}), extra)
                 .c_str());
    std::vector<TView*> parents{top};
    for (long k = 0; k < 12; ++k) {
      TView* parent = parents[random() % parents.size()];
      // Each group is drawn on its own, so parent placement, sibling placement and the four
      // percentage bits meet in mixed combinations.
      long justify = pick({0, 0x10, 0x20, 0x30}) | pick({0, 0x40, 0x80, 0xC0}) | pick({0, 0x100}) |
                     pick({0, 0, 0x200, 0x400, 0x600, 0x800, 0xA00}) |
                     pick({0, 0, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000}) | pick({0, 0x4000000}) |
                     pick({0, 0x8000000}) | pick({0, 0x10000000}) | pick({0, 0x20000000});
      Rect t = LTRB(coordinate(60), coordinate(60), coordinate(60), coordinate(60));
      std::snprintf(extra, sizeof extra, ", viewOriginX: %ld, viewOriginY: %ld", coordinate(9),
                    coordinate(9));
      TView* view = Open(TemplateSource(t, justify, extra).c_str(), parent);
      ASSERT_NE(view, nullptr);
      views.push_back({view, t});
      if (random() % 3 == 0) parents.push_back(view);
    }
    for (const auto& [view, t] : views) {
      // What the percentages keep of a coordinate: scaled by its reference extent and back.
      uint64_t justify = view->viewJustify;
      long index = view->parent->children->GetIdentityIndex(view);
      // A first child has no sibling, and then the parent's extent is the reference even when
      // sibling bits are set.
      TView* sibling = index >= 1 ? static_cast<TView*>(view->parent->children->At(index - 1)) : nullptr;
      bool siblingV = sibling != nullptr && (justify & 0x7000) != 0;
      bool siblingH = sibling != nullptr && (justify & 0xE00) != 0;
      Rect p = view->parent->viewBounds;
      long width = siblingH ? sibling->viewBounds.right - sibling->viewBounds.left : p.right - p.left;
      long height = siblingV ? sibling->viewBounds.bottom - sibling->viewBounds.top : p.bottom - p.top;
      // Both divisions cut towards zero. For 33 percent of 50, 33 * 50 / 100 gives 16 and 16 * 100
      // / 50 gives 32, so 32 is expected back. A zero extent keeps nothing of the coordinate and
      // is caught before the division.
      auto kept = [](long c, long e) { return e == 0 ? 0 : (c * e / 100) * 100 / e; };
      Rect expected = t;
      if (justify & 0x4000000) expected.left = static_cast<int16_t>(kept(t.left, width));
      if (justify & 0x8000000) expected.right = static_cast<int16_t>(kept(t.right, width));
      if (justify & 0x10000000) expected.top = static_cast<int16_t>(kept(t.top, height));
      if (justify & 0x20000000) expected.bottom = static_cast<int16_t>(kept(t.bottom, height));
      Rect back;
      view->DejustifyBounds(&back);
      EXPECT_EQ(RectText(back), RectText(expected))
          << "round " << round << " justify " << std::hex << justify;
      ++checked;
    }
    top->RemoveView();
  }
  EXPECT_EQ(checked, 40 * 12);
}

// Point holds v before h, so {1, 2} moves a view down by 1 and right by 2.
TEST_F(ViewGeometryTest, OffsetsMovesAndOrigins) {
  TView* parent = Open(TemplateSource(LTRB(10, 10, 110, 110), 0).c_str());
  TView* fixed = Open(TemplateSource(LTRB(0, 0, 10, 10), 0x100).c_str(), parent);
  TView* plain = Open(TemplateSource(LTRB(20, 20, 30, 30), 0).c_str(), parent);
  // SimpleOffset: a view with 0x100 moves only through its parent.
  fixed->SimpleOffset(Point{5, 5}, false);
  EXPECT_EQ(fixed->viewBounds, LTRB(10, 10, 20, 20));
  parent->SimpleOffset(Point{5, 5}, false);
  EXPECT_EQ(fixed->viewBounds, LTRB(15, 15, 25, 25));
  EXPECT_EQ(parent->viewBounds, LTRB(15, 15, 115, 115));
  // Offset by nothing does nothing.
  ClearDirty();
  plain->Offset(Point{0, 0});
  EXPECT_TRUE(EmptyRgn(DirtyRegion()));
  plain->Offset(Point{1, 2});
  EXPECT_EQ(plain->viewBounds, LTRB(37, 36, 47, 46));
  EXPECT_FALSE(EmptyRgn(DirtyRegion()));
  // SetOrigin scrolls the children and stores the origin.
  parent->RecalcBounds();
  // The offsets so far changed only the bounds, so working them out from the templates again puts
  // the views back.
  EXPECT_EQ(plain->viewBounds, LTRB(30, 30, 40, 40));
  Point origin{4, 6};
  parent->SetOrigin(origin);
  EXPECT_EQ(plain->viewBounds, LTRB(24, 26, 34, 36));
  EXPECT_EQ(fixed->viewBounds, LTRB(10, 10, 20, 20));  // not scrolled
  EXPECT_EQ(Int(Slot(parent, "viewOriginX")), 6);
  EXPECT_EQ(Int(Slot(parent, "viewOriginY")), 4);
  // The parent's origin does not show in the result: 24 - 10 + 6 = 20, the left edge in the
  // template.
  Point local = plain->LocalOrigin();
  EXPECT_EQ(local.h, 20);
  EXPECT_EQ(local.v, 20);
  Point contents = parent->ContentsOrigin();
  EXPECT_EQ(contents.h, 4);
  EXPECT_EQ(contents.v, 6);
  // Move writes the new template rectangle into the frame.
  plain->Move(Point{3, 2});
  Rect written;
  RefVar bounds(Slot(plain, "viewBounds"));
  ASSERT_TRUE(FromObject(bounds, written));
  EXPECT_EQ(written, LTRB(22, 23, 32, 33));
  EXPECT_EQ(plain->viewBounds, LTRB(26, 29, 36, 39));
}

TEST_F(ViewGeometryTest, WriteBoundsWithTheSameRectangleDoesNothing) {
  RefVar vars(gVarFrame);
  SetSlot(vars, "count", RefVar(MAKEINT(0)));
  TView* parent = Open(TemplateSource(LTRB(10, 10, 110, 110), 0, ", viewOriginX: 3").c_str());
  TView* view = Open(
      TemplateSource(LTRB(20, 20, 30, 30), 0, ", viewChangedScript: func(s, f) count := count + 1").c_str(),
      parent);
  RefVar context(view->context.Get());
  RefVar boundsTag(Intern("viewBounds"));
  EXPECT_FALSE(FrameHasSlotRef(context, boundsTag));
  view->WriteBounds(LTRB(20, 20, 30, 30));
  EXPECT_FALSE(FrameHasSlotRef(context, boundsTag));
  EXPECT_EQ(Int(Global("count")), 0);
  view->WriteBounds(LTRB(21, 20, 31, 30));
  EXPECT_TRUE(FrameHasSlotRef(context, boundsTag));
  EXPECT_EQ(Int(Global("count")), 1);
  // A read-only view moves but writes nothing.
  view->viewFlags |= vReadOnly;
  SetSlot(context, "viewBounds", gNoRef);
  // The slot left by the write before is removed, so that its absence afterwards shows that the
  // read-only view wrote none.
  RemoveSlot(context, boundsTag);
  view->WriteBounds(LTRB(25, 20, 35, 30));
  EXPECT_FALSE(FrameHasSlotRef(context, boundsTag));
  EXPECT_EQ(view->viewBounds, LTRB(32, 30, 42, 40));
  EXPECT_EQ(Int(Global("count")), 1);
}

TEST_F(ViewGeometryTest, OuterBoundsGrowByFrameInsetAndShadow) {
  const struct {
    long format;
    Rect expected;
  } kCases[] = {
      {0, LTRB(10, 10, 20, 20)},       {0x100, LTRB(10, 10, 20, 20)},  {0x110, LTRB(9, 9, 21, 21)},
      {0x310, LTRB(7, 7, 23, 23)},     {0x20000, LTRB(8, 8, 22, 22)},  {0x40000, LTRB(10, 10, 21, 21)},
      {0xC0000, LTRB(10, 10, 23, 23)}, {0x1A0210, LTRB(6, 6, 26, 26)},
  };
  for (const auto& c : kCases) {
    Rect r = LTRB(10, 10, 20, 20);
    // 0x100 alone grows nothing, while 0x110 grows 1 on each side. For 0x1A0210 the frame gives 2
    // and the inset 2, so left and top go from 10 to 6; the shadow adds 2 more at the right and
    // bottom, 20 + 4 + 2 = 26.
    TView::OuterBounds1(&r, c.format);
    EXPECT_EQ(RectText(r), RectText(c.expected)) << std::hex << c.format;
  }
  TView* view = Open(TemplateSource(LTRB(10, 10, 20, 20), 0, ", viewFormat: 0x110").c_str());
  gRootView->defaultButton = view;
  Rect outer;
  view->OuterBounds(&outer);
  // The frame alone gives (9, 9, 21, 21); being the default button adds 3 more at the top and the
  // bottom.
  EXPECT_EQ(outer, LTRB(9, 6, 21, 24));
  Point inside{6, 9}, outside{5, 9};
  EXPECT_TRUE(view->InsideView(inside));
  EXPECT_FALSE(view->InsideView(outside));
}

// Gaps are counted above, between and below the children, one more than their number, so an empty
// parent reports 1 and three children report 4.
TEST_F(ViewGeometryTest, StackingChildren) {
  TView* parent = Open(TemplateSource(LTRB(0, 0, 100, 200), 0).c_str());
  long gaps = 0;
  EXPECT_EQ(parent->ChildrenHeight(&gaps), 0);
  EXPECT_EQ(gaps, 1);
  EXPECT_EQ(parent->SetChildrenVertical(7, 5), 7);
  TView* first = Open(TemplateSource(LTRB(0, 0, 10, 20), 0).c_str(), parent);
  TView* second = Open(TemplateSource(LTRB(0, 40, 10, 60), 0).c_str(), parent);
  EXPECT_EQ(parent->SetChildrenVertical(10, 5), 65);
  EXPECT_EQ(first->viewBounds, LTRB(0, 10, 10, 30));
  EXPECT_EQ(second->viewBounds, LTRB(0, 40, 10, 60));
  Open(TemplateSource(LTRB(0, 0, 10, 30), 0).c_str(), parent);
  EXPECT_EQ(parent->ChildrenHeight(&gaps), 70);
  EXPECT_EQ(gaps, 4);
  Rect trimmed;
  // A cut through the middle would leave two pieces, which one Rect cannot hold, so the rectangle
  // stays whole.
  TView::TrimRect(LTRB(0, 0, 10, 50), LTRB(0, 20, 10, 30), &trimmed);
  EXPECT_EQ(trimmed, LTRB(0, 0, 10, 50));
  TView::TrimRect(LTRB(0, 25, 10, 50), LTRB(0, 20, 10, 30), &trimmed);
  EXPECT_EQ(trimmed, LTRB(0, 30, 10, 50));
  TView::TrimRect(LTRB(0, 25, 10, 50), LTRB(0, 0, 0, 0), &trimmed);
  EXPECT_EQ(trimmed, LTRB(0, 25, 10, 50));
}

// From the first rectangle to the second widths double and heights triple: 10 and 30 become 20 and
// 60 across, 10 and 20 become 30 and 60 down.
TEST_F(ViewGeometryTest, ScaleMapsTheBounds) {
  TView* parent = Open(TemplateSource(LTRB(0, 0, 200, 200), 0).c_str());
  TView* view = Open(TemplateSource(LTRB(10, 10, 30, 20), 0).c_str(), parent);
  view->Scale(LTRB(0, 0, 100, 100), LTRB(0, 0, 200, 300));
  EXPECT_EQ(view->viewBounds, LTRB(20, 30, 60, 60));
}

}  // namespace
