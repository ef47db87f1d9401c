// Drawing and updating views: the root view's dirty areas against a model over random trees, the
// merging cases one by one, the update that redraws them (one drawing batch, nothing when nothing is
// dirty, the same pixels as a full redraw), what views draw (fills, frames, insets, shadows, lines,
// grids, default buttons, clipping, siblings in front), showing and hiding, and view patterns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/ViewPatterns.h"

namespace {

class ViewDrawingTest : public ViewTest {
 protected:
  TView* OpenView(const Rect& r, long format, TView* parent = nullptr, const char* extra = "",
                  long flags = 1) {
    char text[600];
    std::snprintf(
        text, sizeof text,
        "{viewClass: 74, viewFlags: %ld, viewFormat: %ld, viewBounds: {left: %d, top: %d, right: %d, "
        "bottom: %d}%s}",
        flags, format, r.left, r.top, r.right, r.bottom, extra);
    TView* view = Open(text, parent);
    view->Dirty(nullptr);  // building a view draws nothing by itself
    return view;
  }
  // The screen's pixel (1 black, 0 white at depth 1).
  static long Pixel(long h, long v) { return static_cast<long>(GetPixel(&gfxGlobals.screenBits, h, v)); }
  // The screen as text rows of '#' and '.' over a rectangle.
  static std::string Picture(const Rect& r) {
    std::string text;
    for (long v = r.top; v < r.bottom; ++v) {
      for (long h = r.left; h < r.right; ++h)
        text += Pixel(h, v) != 0 ? '#' : '.';
      text += '\n';
    }
    return text;
  }
  static std::vector<uint8_t> Screen() {
    const PixelMap& map = gfxGlobals.screenBits;
    auto* bits = static_cast<const uint8_t*>(map.baseAddr);
    return std::vector<uint8_t>(bits, bits + map.rowBytes * (map.bounds.bottom - map.bounds.top));
  }
  static void ClearScreen() {
    PixelMap& map = gfxGlobals.screenBits;
    std::memset(map.baseAddr, 0, static_cast<size_t>(map.rowBytes * (map.bounds.bottom - map.bounds.top)));
  }
  static long UsedAreas() {
    long used = 0;
    for (long k = 0; k < kDirtyAreaCount; ++k)
      if (gRootView->dirtyAreas[k].owner != nullptr) ++used;
    return used;
  }
  static bool Holds(TView* ancestor, TView* view) {
    for (TView* v = view;; v = v->parent) {
      if (v == ancestor) return true;
      if (v->parent == v || v->parent == nullptr) return false;
    }
  }
};

// The three areas against a model: entries filled in order, free ones empty, every invalidation held
// by an entry whose owner holds its view, and the union of the regions exactly what was invalidated.
TEST_F(ViewDrawingTest, InvalidationKeepsItsInvariantsOverRandomTrees) {
  std::mt19937 random(72);
  for (int round = 0; round < 6; ++round) {
    std::vector<TView*> views{gRootView};
    for (int k = 0; k < 14; ++k) {
      TView* parent = views[random() % views.size()];
      Rect r = R(random() % 200, random() % 280, 0, 0);
      r.right = static_cast<int16_t>(r.left + 5 + random() % 30);
      r.bottom = static_cast<int16_t>(r.top + 5 + random() % 30);
      if (!IsRootView(parent)) OffsetRect(&r, -parent->viewBounds.left, -parent->viewBounds.top);
      views.push_back(OpenView(r, 0, parent));
    }
    ClearDirty();
    struct Made {
      Rect area;
      TView* view;
    };
    std::vector<Made> made;
    TRegionVar all;
    SetEmptyRgn(all);
    for (int step = 0; step < 200; ++step) {
      TView* view = views[random() % views.size()];
      Rect area = R(random() % 230, random() % 310, 0, 0);
      area.right = static_cast<int16_t>(area.left + 1 + random() % 10);
      area.bottom = static_cast<int16_t>(area.top + 1 + random() % 10);
      TRectangularRegion region(area);
      gRootView->Invalidate(region, view);
      UnionRgn(all, region, all);
      made.push_back({area, view});
      std::string label = "round " + std::to_string(round) + " step " + std::to_string(step);
      bool freeSeen = false;
      for (long k = 0; k < kDirtyAreaCount; ++k) {
        const DirtyArea& entry = gRootView->dirtyAreas[k];
        if (entry.owner == nullptr) {
          freeSeen = true;
          EXPECT_TRUE(EmptyRgn(entry.region)) << label;
        } else {
          EXPECT_FALSE(freeSeen) << label << ": a used entry after a free one";
        }
      }
      for (const Made& m : made) {
        bool held = false;
        for (long k = 0; k < kDirtyAreaCount && !held; ++k) {
          const DirtyArea& entry = gRootView->dirtyAreas[k];
          held = entry.owner != nullptr && Holds(entry.owner, m.view) && RectInRgn(&m.area, entry.region) &&
                 [&] {
                   TRegionVar rest;
                   TRectangularRegion r(m.area);
                   DiffRgn(r, entry.region, rest);
                   return EmptyRgn(rest);
                 }();
        }
        ASSERT_TRUE(held) << label;
      }
      ASSERT_TRUE(EqualRgn(all, DirtyRegion())) << label;
      if (random() % 40 == 0) {
        ClearDirty();
        made.clear();
        SetEmptyRgn(all);
      }
    }
    for (size_t k = views.size() - 1; k >= 1; --k)
      if (IsLiveView(views[k])) views[k]->RemoveView();
  }
}

TEST_F(ViewDrawingTest, MergingCasesGiveTheOwnersTheyShould) {
  TView* v = OpenView(R(10, 10, 100, 100), 0);
  TView* child = OpenView(R(5, 5, 20, 20), 0, v);
  ClearDirty();
  TRectangularRegion a(R(10, 10, 20, 20));
  TRectangularRegion b(R(15, 15, 25, 25));
  // A view, then its child: one area owned by the view.
  gRootView->Invalidate(a, v);
  gRootView->Invalidate(b, child);
  EXPECT_EQ(UsedAreas(), 1);
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, v);
  // Three unrelated top-level views fill the three areas; a fourth collapses all into the root's.
  ClearDirty();
  TView* tops[4];
  for (int k = 0; k < 4; ++k)
    tops[k] = OpenView(R(110 + 30 * (k % 2), 10 + 30 * k, 130 + 30 * (k % 2), 30 + 30 * k), 0);
  ClearDirty();
  for (int k = 0; k < 3; ++k)
    gRootView->Invalidate(a, tops[k]);
  EXPECT_EQ(UsedAreas(), 3);
  gRootView->Invalidate(b, tops[3]);
  EXPECT_EQ(UsedAreas(), 1);
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, gRootView);
  // Siblings A and B under P in areas 0 and 1, an unrelated view in area 2, then C under P: area 0
  // becomes P's with B's region, area 1 takes the former area 2, area 2 is free.
  TView* p = OpenView(R(10, 120, 100, 200), 0);
  TView* sa = OpenView(R(0, 0, 10, 10), 0, p);
  TView* sb = OpenView(R(20, 0, 30, 10), 0, p);
  TView* sc = OpenView(R(40, 0, 50, 10), 0, p);
  ClearDirty();
  TRectangularRegion ra(R(10, 120, 20, 130));
  TRectangularRegion rb(R(30, 120, 40, 130));
  TRectangularRegion rc(R(50, 120, 60, 130));
  TRectangularRegion ru(R(110, 10, 120, 20));
  gRootView->Invalidate(ra, sa);
  gRootView->Invalidate(rb, sb);
  gRootView->Invalidate(ru, tops[0]);
  gRootView->Invalidate(rc, sc);
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, p);
  EXPECT_EQ(gRootView->dirtyAreas[1].owner, tops[0]);
  EXPECT_EQ(gRootView->dirtyAreas[2].owner, nullptr);
  Rect box = (*gRootView->dirtyAreas[0].region)->rgnBBox;
  EXPECT_EQ(RectText(box), RectText(R(10, 120, 60, 130)));
  // Validating the whole screen empties the regions but keeps the owners: an update is still due.
  TRectangularRegion screen(R(0, 0, kScreenWidth, kScreenHeight));
  gRootView->Validate(screen);
  EXPECT_TRUE(EmptyRgn(DirtyRegion()));
  EXPECT_TRUE(gRootView->NeedsUpdate());
  gRootView->Update();
  EXPECT_FALSE(gRootView->NeedsUpdate());
}

TEST_F(ViewDrawingTest, AnUpdateWithNothingDirtyOpensNoDrawingBatch) {
  gRootView->Update();
  EXPECT_FALSE(gRootView->NeedsUpdate());
  long blits = fScreen->BlitCount();
  gRootView->Update();
  EXPECT_EQ(fScreen->BlitCount(), blits);
  // Something dirty: one batch shows it.
  gRootView->Dirty(nullptr);
  EXPECT_TRUE(gRootView->NeedsUpdate());
  gRootView->Update();
  EXPECT_GT(fScreen->BlitCount(), blits);
}

TEST_F(ViewDrawingTest, ViewsDrawFillsFramesInsetsShadowsAndCorners) {
  struct Case {
    const char* what;
    long format;
    const char* picture;  // the screen from (8, 8) to (20, 18)
  };
  const Case cases[] = {
      {"black fill", 0x5,
       "............\n..####......\n..####......\n..####......\n..####......\n............\n............\n"
       "............\n............\n............\n"},
      {"frame of 1 in black", 0x150,
       ".######.....\n.#....#.....\n.#....#.....\n.#....#.....\n.#....#.....\n.######.....\n............\n"
       "............\n............\n............\n"},
      {"frame of 2, inset 1", 0x10250, ""},
      {"shadow of 2 with no frame", 0x80000, ""},
  };
  for (const Case& c : cases) {
    ClearScreen();
    TView* view = OpenView(R(10, 9, 14, 13), c.format);
    gRootView->Update();
    std::string got = Picture(R(8, 8, 20, 18));
    if (c.format == 0x80000) {
      // The shadow runs down the right side and along the bottom, 2 pixels wide.
      EXPECT_EQ(Pixel(14, 12), 1) << c.what;
      EXPECT_EQ(Pixel(15, 13), 1) << c.what;
      EXPECT_EQ(Pixel(12, 13), 1) << c.what;
      EXPECT_EQ(Pixel(11, 11), 0) << c.what;
    } else if (c.format == 0x10250) {
      // The frame, 2 wide, lies 1 outside the bounds: from (7, 6) to (17, 16).
      EXPECT_EQ(Pixel(8, 10) + Pixel(15, 10) + Pixel(10, 14) + Pixel(10, 7), 4) << c.what << "\n" << got;
      EXPECT_EQ(Pixel(11, 11), 0) << c.what << "\n" << got;
    } else {
      EXPECT_EQ(got, c.picture) << c.what;
    }
    view->RemoveView();
    gRootView->Update();
  }
  // A rounded fill leaves its corners white.
  ClearScreen();
  OpenView(R(20, 20, 40, 40), 0x3000005);
  gRootView->Update();
  EXPECT_EQ(Pixel(20, 20), 0);
  EXPECT_EQ(Pixel(30, 30), 1);
  EXPECT_EQ(Pixel(39, 30), 1);
}

TEST_F(ViewDrawingTest, LinesAndSquareGridsFollowTheSpacing) {
  // Black lines every 4 pixels: a line just above each position.
  OpenView(R(10, 10, 30, 30), 0x5000, nullptr, ", viewLineSpacing: 4");
  gRootView->Update();
  for (long v = 10; v < 30; ++v)
    EXPECT_EQ(Pixel(15, v), (v - 10) % 4 == 3 ? 1 : 0) << v;
  // Spacing 0 draws no lines but still fills.
  TView* filled = OpenView(R(40, 10, 60, 30), 0x5002, nullptr, ", viewLineSpacing: 0");
  (void)filled;
  gRootView->Update();
  for (long v = 10; v < 30; ++v)
    EXPECT_EQ(Pixel(45, v), Pixel(45, 10)) << v;
  // A square grid: vertical lines at left + spacing and every twice the spacing.
  ClearScreen();
  OpenView(R(70, 10, 110, 50), 0x5000, nullptr, ", viewLineSpacing: 5, viewgrid: 'squaregrid");
  gRootView->Update();
  EXPECT_EQ(Pixel(75, 12), 1);
  EXPECT_EQ(Pixel(85, 12), 1);
  EXPECT_EQ(Pixel(80, 12), 0);
  EXPECT_EQ(Pixel(72, 21), 1);  // first + spacing + 1 = 10 + 5 + 5 + 1
}

TEST_F(ViewDrawingTest, ClippingAndSiblingsInFrontLimitWhatADeeperViewDraws) {
  // A clipping parent cuts its child's fill at its bounds.
  TView* parent = OpenView(R(10, 10, 30, 30), 0, nullptr, "", 1 | 0x20);
  OpenView(R(10, 10, 40, 40), 0x5, parent);
  gRootView->Update();
  EXPECT_EQ(Pixel(25, 25), 1);
  EXPECT_EQ(Pixel(32, 25), 0);
  // A white opaque top-level view in front hides a black one behind it.
  ClearScreen();
  OpenView(R(100, 100, 140, 140), 0x5);
  OpenView(R(120, 100, 160, 140), 0x1);
  gRootView->Update();
  EXPECT_EQ(Pixel(110, 120), 1);
  EXPECT_EQ(Pixel(130, 120), 0);
}

TEST_F(ViewDrawingTest, AnUpdateOfADirtyAreaGivesWhatAFullRedrawGives) {
  std::mt19937 random(7);
  std::vector<TView*> views;
  const long formats[] = {0x5, 0x3, 0x150, 0x10251, 0x80004, 0x2000002, 0x5000};
  for (int k = 0; k < 20; ++k) {
    // Children lie inside their parents: a view that misses the dirty region skips its children.
    TView* parent = views.empty() || random() % 3 == 0 ? nullptr : views[random() % views.size()];
    Rect room = parent != nullptr ? parent->viewBounds : R(0, 0, 220, 300);
    long width = room.right - room.left;
    long height = room.bottom - room.top;
    Rect r = R(random() % (width / 2 + 1), random() % (height / 2 + 1), 0, 0);
    r.right = static_cast<int16_t>(r.left + 1 + random() % (width - r.left));
    r.bottom = static_cast<int16_t>(r.top + 1 + random() % (height - r.top));
    if (parent == nullptr) OffsetRect(&r, room.left, room.top);
    views.push_back(OpenView(r, formats[random() % 7], parent, ", viewLineSpacing: 3"));
  }
  gRootView->Update();
  for (int step = 0; step < 40; ++step) {
    TView* view = views[random() % views.size()];
    Rect area = R(random() % 200, random() % 300, 0, 0);
    area.right = static_cast<int16_t>(area.left + 1 + random() % 40);
    area.bottom = static_cast<int16_t>(area.top + 1 + random() % 40);
    // Spoil the area on the screen, then let the dirty view's update repair it.
    PixelMap& map = gfxGlobals.screenBits;
    for (long v = area.top; v < area.bottom && v < kScreenHeight; ++v)
      for (long h = area.left; h < area.right && h < kScreenWidth; ++h)
        SetPixel(&map, h, v, (h + v) & 1);
    view->Dirty(nullptr);
    // Every other step the spoiled area is dirty for the root; otherwise only the view is dirty, for
    // itself (or the opaque view or top-level view that owns it), and the area stays as it is.
    if (step % 2 == 0) {
      gRootView->Dirty(&area);
    } else {
      TRectangularRegion spoiled(area);
      gRootView->Validate(spoiled);
    }
    gRootView->Update();
    if (step % 2 != 0) {
      // What the spoiled area holds is repaired by a full redraw only: compare outside it.
      for (long v = area.top; v < area.bottom && v < kScreenHeight; ++v)
        for (long h = area.left; h < area.right && h < kScreenWidth; ++h)
          SetPixel(&map, h, v, 0);
    }
    std::vector<uint8_t> partial = Screen();
    ClearScreen();
    gRootView->Dirty(nullptr);
    gRootView->Update();
    if (step % 2 != 0) {
      for (long v = area.top; v < area.bottom && v < kScreenHeight; ++v)
        for (long h = area.left; h < area.right && h < kScreenWidth; ++h)
          SetPixel(&map, h, v, 0);
    }
    std::vector<uint8_t> full = Screen();
    if (partial != full) {
      for (size_t i = 0; i < full.size(); ++i)
        if (partial[i] != full[i]) {
          long row = static_cast<long>(i) / map.rowBytes;
          long column = (static_cast<long>(i) % map.rowBytes) * 8;
          ADD_FAILURE() << "step " << step << ": differs near " << column << "," << row << " area "
                        << RectText(area) << " view " << RectText(view->viewBounds);
          break;
        }
      return;
    }
    // The screen as a full redraw leaves it, for the next step.
    gRootView->Dirty(nullptr);
    gRootView->Update();
  }
}

TEST_F(ViewDrawingTest, DirtyHandsTheFirstOpaqueViewAsOwnerAndStopsAtClippingParents) {
  TView* top = OpenView(R(10, 10, 100, 100), 0);
  TView* opaque = OpenView(R(10, 10, 60, 60), 0x1, top);
  TView* inner = OpenView(R(5, 5, 20, 20), 0, opaque);
  ClearDirty();
  inner->Dirty(nullptr);
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, opaque);
  // Under transparent views only, the top-level view owns it.
  TView* plain = OpenView(R(70, 70, 80, 80), 0, top);
  ClearDirty();
  plain->Dirty(nullptr);
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, top);
  // Outside a clipping parent's bounds nothing is dirtied.
  TView* clipper = OpenView(R(150, 10, 170, 30), 0, nullptr, "", 1 | 0x20);
  TView* outside = OpenView(R(30, 30, 40, 40), 0x5, clipper);
  ClearDirty();
  outside->Dirty(nullptr);
  EXPECT_EQ(UsedAreas(), 0);
  // A hidden view dirties nothing.
  TView* hidden = OpenView(R(150, 100, 170, 120), 0x5, nullptr, "", 0);
  hidden->Dirty(nullptr);
  EXPECT_EQ(UsedAreas(), 0);
}

TEST_F(ViewDrawingTest, ShowAndHideRunTheirScriptsAndAlwaysUnblockStrokes) {
  static long blocked = 0;
  gViewHooks.blockStrokes = [] { ++blocked; };
  gViewHooks.unblockStrokes = [] { --blocked; };
  Evaluate("shown := 0; hidden := 0");
  TView* view =
      OpenView(R(10, 10, 50, 50), 0x5, nullptr,
               ", viewShowScript: func() shown := shown + 1, viewHideScript: func() begin hidden := "
               "hidden + 1; if hidden > 1 then throw('|evt.ex.msg|, \"no\") end",
               0);
  ClearDirty();
  view->Show();
  EXPECT_NE(view->viewFlags & vVisible, 0u);
  EXPECT_EQ(Int(Global("shown")), 1);
  EXPECT_GT(UsedAreas(), 0);
  view->Show();  // already visible: nothing
  EXPECT_EQ(Int(Global("shown")), 1);
  view->Hide();
  EXPECT_EQ(view->viewFlags & vVisible, 0u);
  EXPECT_EQ(Int(Global("hidden")), 1);
  view->Show();
  ThrownView thrown = CatchView([&] { view->Hide(); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(blocked, 0);
}

TEST_F(ViewDrawingTest, PatternCodesAndValues) {
  EXPECT_TRUE(SetPattern(14));
  EXPECT_FALSE(SetPattern(6));
  EXPECT_FALSE(SetPattern(0));
  EXPECT_TRUE(SetPattern(3));
  EXPECT_EQ(GetFgPattern(), GetStdPattern(kGrayPattern));
  EXPECT_TRUE(SetPattern(12));
  EXPECT_EQ(GetFgPattern(), GetStdPattern(kBlackPattern));
  bool made = false;
  PatternHandle pattern = nullptr;
  EXPECT_TRUE(GetPattern(RefVar(MAKEINT(3)), &made, &pattern, false));
  EXPECT_EQ(pattern, GetStdPattern(kGrayPattern));
  // A later call never frees the standard pattern.
  EXPECT_TRUE(GetPattern(RefVar(MAKEINT(9)), &made, &pattern, false));
  EXPECT_EQ(pattern, GetStdPattern(kBlackPattern));
  EXPECT_FALSE(GetPattern(RefVar(MAKEINT(0)), &made, &pattern, false));
  EXPECT_FALSE(GetPattern(RefVar(MAKEINT(-2)), &made, &pattern, false));
  // Values that change nothing give keep.
  RefVar array(Evaluate("[1, 2]"));
  EXPECT_TRUE(GetPattern(array, &made, &pattern, true));
  EXPECT_FALSE(GetPattern(array, &made, &pattern, false));
  RefVar shortBinary(Evaluate("SetClass(Clone(\"ab\"), 'binary)"));
  EXPECT_FALSE(GetPattern(shortBinary, &made, &pattern, false));
  // Eight bytes: a pattern of those rows.
  RefVar bits(
      Evaluate("call func() begin local b := MakeBinary(8, 'binary); for i := 0 to 7 do StuffByte(b, i, "
               "if i = 0 then 255 else 0); b end with ()"));
  made = false;
  pattern = nullptr;
  ASSERT_TRUE(GetPattern(bits, &made, &pattern, false));
  EXPECT_TRUE(made);
  EXPECT_EQ(PatternPixel(pattern, 3, 0, 1), 1u);
  EXPECT_EQ(PatternPixel(pattern, 3, 1, 1), 0u);
  // A dither pattern of light gray bits with the foreground at full value and the background at 0.
  RefVar dither(Evaluate("{class: 'ditherPattern, pattern: 2}"));
  ASSERT_TRUE(GetPattern(dither, &made, &pattern, false));
  PatternHandle light = GetStdPattern(kLightGrayPattern);
  for (long y = 0; y < 8; ++y)
    for (long x = 0; x < 8; ++x)
      EXPECT_EQ(PatternPixel(pattern, x, y, 1), PatternPixel(light, x, y, 1)) << x << "," << y;
  // A dither pattern whose bits are a short binary changes nothing.
  RefVar shortDither(Evaluate("{class: 'ditherPattern, pattern: SetClass(Clone(\"ab\"), 'binary)}"));
  PatternHandle before = pattern;
  EXPECT_TRUE(GetPattern(shortDither, &made, &pattern, true));
  EXPECT_EQ(pattern, before);
  // An RGB colour: white and black.
  ASSERT_TRUE(GetPattern(RefVar(MAKEINT(0x10FFFFFF)), &made, &pattern, false));
  EXPECT_EQ(PatternPixel(pattern, 0, 0, 1), 0u);
  ASSERT_TRUE(GetPattern(RefVar(MAKEINT(0x10000000)), &made, &pattern, false));
  EXPECT_EQ(PatternPixel(pattern, 0, 0, 1), 1u);
  if (made) DisposePattern(pattern);
}

TEST_F(ViewDrawingTest, ACustomFillComesFromTheViewsSlot) {
  OpenView(R(10, 10, 30, 30), 0xE, nullptr, ", viewFillPattern: 5");
  OpenView(R(40, 10, 60, 30), 0xE, nullptr, ", viewFillPattern: 0x10000000");
  gRootView->Update();
  EXPECT_EQ(Pixel(20, 20), 1);
  EXPECT_EQ(Pixel(50, 20), 1);
}

TEST_F(ViewDrawingTest, TheDefaultButtonGetsItsRings) {
  // Its outer bounds grow by 3 above and below, so that the rings are inside its visible region.
  TView* button = OpenView(R(50, 50, 90, 70), 0x150);
  // The update asks for the key view's default button afresh.
  static TView* found = nullptr;
  found = button;
  gViewHooks.findDefaultButtonAndCaretSlip = [](TView** b, TView** slip) {
    *b = found;
    *slip = nullptr;
  };
  gRootView->defaultButton = button;
  // A top-level view's regions follow its outer bounds, which the default button's rings grow.
  button->Clipper()->UpdateRegions(button);
  gRootView->ViewVisibleChanged(button, false);
  gRootView->Dirty(nullptr);
  gRootView->Update();
  EXPECT_EQ(Pixel(60, 48), 1) << Picture(R(45, 44, 95, 76));  // top - 2
  EXPECT_EQ(Pixel(60, 47), 1);                                // top - 3
  EXPECT_EQ(Pixel(60, 71), 1);                                // bottom + 1
  EXPECT_EQ(Pixel(60, 72), 1);                                // bottom + 2
  EXPECT_EQ(Pixel(51, 48), 0);                                // narrowed by 2
  // Without a default button the next update takes the rings away.
  found = nullptr;
  EXPECT_TRUE(gRootView->NeedsUpdate());
  gRootView->Update();
  EXPECT_EQ(gRootView->defaultButton, nullptr);
  EXPECT_EQ(Pixel(60, 48), 0);
}

TEST_F(ViewDrawingTest, TheRootViewsFieldsAfterConstruction) {
  EXPECT_EQ(gRootView->ClassID(), kViewClassRoot);
  EXPECT_TRUE(gRootView->DerivedFrom(kViewClassRoot));
  EXPECT_TRUE(gRootView->DerivedFrom(kViewClassView));
  ASSERT_NE(gRootView->caretBits, nullptr);
  EXPECT_EQ(RectText(gRootView->caretBits->bounds), "0,0,11,12");
  EXPECT_EQ(gRootView->caretPoint.v, kUnsetRectTop);
  EXPECT_TRUE(IsArray(gRootView->keyboards));
  EXPECT_TRUE(IsArray(gRootView->selectionStack));
  EXPECT_TRUE(ISNIL(gRootView->pendingKeyView.Get()));
  ASSERT_NE(gRootView->idlers, nullptr);
  EXPECT_EQ(gRootView->idlers->ElementSize(), kIdlerRecordSize);
  // The context: a clone of the root context whose prototype is the template.
  RefVar context(gRootView->context.Get());
  EXPECT_TRUE(IsFrame(Slot(context, "_proto")));
  EXPECT_NE(context.Get(), Rrootcontext);
  // Everything is dirty for the root at start, in the first area.
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, gRootView);
  EXPECT_EQ(gRootView->ScreenWidth(), kScreenWidth);
  EXPECT_EQ(gRootView->ScreenHeight(), kScreenHeight);
}

TEST_F(ViewDrawingTest, CommonParents) {
  TView* a = OpenView(R(10, 10, 100, 100), 0);
  TView* a1 = OpenView(R(0, 0, 10, 10), 0, a);
  TView* a2 = OpenView(R(20, 0, 30, 10), 0, a);
  TView* b = OpenView(R(110, 10, 200, 100), 0);
  EXPECT_EQ(TRootView::GetCommonParent(a1, a2), a);
  EXPECT_EQ(TRootView::GetCommonParent(a1, a), a);
  EXPECT_EQ(TRootView::GetCommonParent(a, a1), a);
  EXPECT_EQ(TRootView::GetCommonParent(a1, b), gRootView);
  EXPECT_EQ(TRootView::GetCommonParent(nullptr, b), nullptr);
}

TEST_F(ViewDrawingTest, SmartInvalidationFindsTheDeepestViewThatHoldsTheRectangle) {
  TView* outer = OpenView(R(10, 10, 100, 100), 0);
  TView* inner = OpenView(R(10, 10, 50, 50), 0x1, outer);
  ClearDirty();
  gRootView->SmartInvalidate(R(25, 25, 30, 30));
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, inner);
  // Across the inner view's edge: the outer view holds it.
  ClearDirty();
  gRootView->SmartInvalidate(R(55, 55, 65, 65));
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, outer);
  // Partly off the screen: cut to the port.
  ClearDirty();
  gRootView->SmartInvalidate(R(230, 310, 260, 340));
  EXPECT_EQ(RectText((*gRootView->dirtyAreas[0].region)->rgnBBox), RectText(R(230, 310, 240, 320)));
}

TEST_F(ViewDrawingTest, TheScreensDirtyRectangleGrowsAndIsShownByTheNextUpdate) {
  gRootView->Update();
  gRootView->SmartScreenDirty(R(0, 0, 0, 0));
  EXPECT_FALSE(gRootView->NeedsUpdate());
  gRootView->SmartScreenDirty(R(10, 10, 20, 20));
  gRootView->SmartScreenDirty(R(30, 5, 40, 15));
  EXPECT_EQ(RectText(gRootView->screenDirtyRect), RectText(R(10, 5, 40, 20)));
  EXPECT_TRUE(gRootView->NeedsUpdate());
  long blits = fScreen->BlitCount();
  gRootView->Update();
  EXPECT_GT(fScreen->BlitCount(), blits);
  EXPECT_TRUE(EmptyRect(&gRootView->screenDirtyRect));
  EXPECT_FALSE(gRootView->NeedsUpdate());
}

TEST_F(ViewDrawingTest, ADirtyAreaOutsideTheVisibleRegionStaysAfterAnUpdate) {
  TView* view = OpenView(R(10, 10, 60, 60), 0x5);
  gRootView->Update();
  GrafPort* port = GetCurrentPort();
  RgnHandle saved = NewRgn();
  CopyRgn(port->visRgn, saved);
  TRectangularRegion left(R(0, 0, 30, kScreenHeight));
  CopyRgn(left, port->visRgn);
  view->Dirty(nullptr);
  gRootView->Update();
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, view);
  EXPECT_EQ(RectText((*gRootView->dirtyAreas[0].region)->rgnBBox), RectText(R(30, 10, 60, 60)));
  CopyRgn(saved, port->visRgn);
  DisposeRgn(saved);
  gRootView->Update();
  EXPECT_FALSE(gRootView->NeedsUpdate());
}

// The switch is read once a process, so the trace is checked in a process of its own.
TEST_F(ViewDrawingTest, TheUpdateTraceNamesEachRedrawnArea) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELTOR_TRACE_UPDATE", "", 1);
        ClearDirty();
        OpenView(R(10, 20, 30, 40), 0x5);
        gRootView->Update();
        std::fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[update\\] 10,20,30,40 at [0-9]+\n$");
}

TEST_F(ViewDrawingTest, HiddenAndClosingViewsDrawOnlyWhenForced) {
  TView* hidden = OpenView(R(10, 10, 30, 30), 0x5, nullptr, "", 0);
  gRootView->Update();
  EXPECT_EQ(Pixel(20, 20), 0);
  TRectangularRegion all(R(0, 0, kScreenWidth, kScreenHeight));
  hidden->Draw(all, false);
  EXPECT_EQ(Pixel(20, 20), 0);
  // Forced, a view that is not top-level draws (a hidden top-level view has no visible region).
  TView* parent = OpenView(R(100, 100, 150, 150), 0);
  TView* child = OpenView(R(0, 0, 20, 20), 0x5, parent, "", 0);
  gRootView->Update();
  child->Draw(all, true);
  EXPECT_EQ(Pixel(110, 110), 1);
}

TEST_F(ViewDrawingTest, AThrowingDrawScriptStillLetsTheChildrenAndTheFrameDraw) {
  TView* view =
      OpenView(R(10, 10, 60, 60), 0x150, nullptr, ", viewDrawScript: func() throw('|evt.ex.msg|, \"draw\")");
  OpenView(R(5, 5, 15, 15), 0x5, view);
  gRootView->Update();
  EXPECT_EQ(Pixel(20, 20), 1);  // the child
  EXPECT_EQ(Pixel(30, 9), 1);   // the frame
}

TEST_F(ViewDrawingTest, OutlinedViewsFrameTheirBounds) {
  gOutlineViews = true;
  OpenView(R(10, 10, 60, 60), 0);
  gRootView->Update();
  gOutlineViews = false;
  // The first standard pattern after white, light gray: some of the outline's pixels are black.
  long black = 0;
  for (long h = 10; h < 60; ++h)
    black += Pixel(h, 10);
  EXPECT_GT(black, 0);
  EXPECT_LT(black, 50);
  EXPECT_EQ(Pixel(30, 30), 0);
}

TEST_F(ViewDrawingTest, FrontMasksAndObscuringSiblings) {
  TView* parent = OpenView(R(10, 10, 200, 200), 0);
  TView* back = OpenView(R(0, 0, 50, 50), 0, parent);
  TView* opaque = OpenView(R(20, 20, 60, 60), 0x1, parent);
  TView* clear = OpenView(R(100, 100, 150, 150), 0, parent);
  OpenView(R(5, 5, 15, 15), 0x1, clear);  // an opaque child of a transparent sibling
  TRegionVar mask;
  back->GetFrontMask(mask);
  EXPECT_TRUE(PtInRgn(Point{40, 40}, mask));     // the opaque sibling
  EXPECT_TRUE(PtInRgn(Point{120, 120}, mask));   // the opaque child of the transparent sibling
  EXPECT_FALSE(PtInRgn(Point{140, 140}, mask));  // the transparent sibling itself
  opaque->GetFrontMask(mask);
  EXPECT_FALSE(PtInRgn(Point{40, 40}, mask));
  // Narrowing the port's visible region for the back view takes out what lies in front.
  GrafPort* port = GetCurrentPort();
  RgnHandle saved = NewRgn();
  CopyRgn(port->visRgn, saved);
  back->NarrowVisByIntersectingObscuringSiblingsAndUncles(nullptr, nullptr);
  EXPECT_FALSE(PtInRgn(Point{40, 40}, port->visRgn));
  EXPECT_TRUE(PtInRgn(Point{15, 15}, port->visRgn));
  CopyRgn(saved, port->visRgn);
  DisposeRgn(saved);
}

TEST_F(ViewDrawingTest, HidingATopLevelViewUncoversWhatLiesBehindIt) {
  TView* behind = OpenView(R(10, 10, 100, 100), 0x5);
  TView* front = OpenView(R(50, 50, 150, 150), 0x3000001);
  TClipper* clipper = behind->Clipper();
  ASSERT_NE(clipper, nullptr);
  EXPECT_FALSE(PtInRgn(Point{80, 80}, clipper->visRgn));
  gRootView->Update();
  ClearDirty();
  front->Hide();
  EXPECT_TRUE(PtInRgn(Point{80, 80}, clipper->visRgn));
  // The front view's area is dirty for the root (it is no longer visible), its rounded corners too.
  EXPECT_EQ(gRootView->dirtyAreas[0].owner, gRootView);
  gRootView->Update();
  EXPECT_EQ(Pixel(80, 80), 1);
  EXPECT_EQ(Pixel(120, 120), 0);
}

TEST_F(ViewDrawingTest, BeforeTheSystemRunsTheRootDrawsTheSplashScreenOrPaintsTheScreen) {
  // The root's own content: the screen painted with the pen pattern.
  gVeltIsAliveAndWell = false;
  SetFgPattern(GetStdPattern(kBlackPattern));
  Rect area = R(0, 0, kScreenWidth, kScreenHeight);
  gRootView->RealDraw(area);
  EXPECT_EQ(Pixel(0, 0), 1);
  EXPECT_EQ(Pixel(kScreenWidth - 1, kScreenHeight - 1), 1);
  // The splash screen draws instead when there is one.
  static long splashes;
  splashes = 0;
  gDrawSplashScreenProc = [](TRootView*, Rect&) { ++splashes; };
  ClearScreen();
  gRootView->RealDraw(area);
  EXPECT_EQ(splashes, 1);
  EXPECT_EQ(Pixel(0, 0), 0);
  // Once the system runs, nothing.
  gVeltIsAliveAndWell = true;
  gRootView->RealDraw(area);
  EXPECT_EQ(splashes, 1);
  EXPECT_EQ(Pixel(0, 0), 0);
  gDrawSplashScreenProc = nullptr;
}

}  // namespace
