// Reordering and moving the root view's children against a brute-force model: random stacks of
// top-level views are reordered and moved at random; after each step every visible view's visible
// region must be its rectangle less the views in front of it, and the area invalidated must be exactly
// the pixels whose owner (the front-most view there, and where that view lies) changed.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/views/ViewTestHost.h"

namespace {

constexpr long kField = 140;  // views lie within (0, 0, kField, kField)

class ViewStackModelTest : public ViewTest {
 protected:
  // What a pixel shows: the front-most visible view over it and that view's top-left corner.
  struct Owner {
    TView* view;
    Point corner;
    bool operator==(const Owner& other) const {
      return view == other.view && corner.h == other.corner.h && corner.v == other.corner.v;
    }
  };
  static std::vector<Owner> Owners() {
    std::vector<Owner> owners(kField * kField, Owner{nullptr, Point{0, 0}});
    TViewList* list = gRootView->children;
    for (long k = 0; k < list->Count(); ++k) {
      TView* view = static_cast<TView*>(list->At(k));
      if ((view->viewFlags & vVisible) == 0) continue;
      const Rect& r = view->viewBounds;
      for (long v = std::max<long>(r.top, 0); v < std::min<long>(r.bottom, kField); ++v)
        for (long h = std::max<long>(r.left, 0); h < std::min<long>(r.right, kField); ++h)
          owners[v * kField + h] = Owner{view, Point{r.top, r.left}};
    }
    return owners;
  }
  // Every visible view's visible region against its rectangle less the rectangles in front.
  static void CheckVisibleRegions(const std::string& step) {
    TViewList* list = gRootView->children;
    for (long k = 0; k < list->Count(); ++k) {
      TView* view = static_cast<TView*>(list->At(k));
      if ((view->viewFlags & vVisible) == 0) continue;
      TClipper* clipper = view->Clipper();
      ASSERT_NE(clipper, nullptr);
      TRegionVar expected, front;
      RectRgn(expected, &view->viewBounds);
      SetEmptyRgn(front);
      for (long j = k + 1; j < list->Count(); ++j) {
        TView* other = static_cast<TView*>(list->At(j));
        if ((other->viewFlags & vVisible) == 0) continue;
        TRectangularRegion rect(other->viewBounds);
        UnionRgn(front, rect, front);
      }
      DiffRgn(expected, front, expected);
      EXPECT_TRUE(EqualRgn(expected, clipper->visRgn)) << step << " view " << k;
      EXPECT_EQ(clipper->obscured, !EqualRgn(expected, clipper->fullRgn)) << step << " view " << k;
    }
  }
  static void CheckInvalidated(const std::vector<Owner>& before, const std::string& step) {
    std::vector<Owner> after = Owners();
    long wrong = 0;
    for (long v = 0; v < kField; ++v)
      for (long h = 0; h < kField; ++h) {
        bool changed = !(before[v * kField + h] == after[v * kField + h]);
        bool invalidated = PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, DirtyRegion());
        wrong += changed != invalidated;
      }
    EXPECT_EQ(wrong, 0) << step;
  }
};

TEST_F(ViewStackModelTest, RandomReordersAndMovesKeepRegionsAndInvalidateExactlyWhatChanged) {
  std::mt19937 random(0x5EED71);
  for (long round = 0; round < 6; ++round) {
    std::vector<TView*> views;
    for (long k = 0; k < 7; ++k) {
      long left = random() % 100, top = random() % 100;
      long width = 5 + random() % 50, height = 5 + random() % 50;
      long flags = (random() % 5 == 0 ? 0 : 1) | (random() % 4 == 0 ? 0x40 : 0);
      char source[200];
      std::snprintf(
          source, sizeof source,
          "{viewClass: 74, viewFlags: %ld, viewBounds: {left: %ld, top: %ld, right: %ld, bottom: %ld}}",
          flags, left, top, left + width, top + height);
      views.push_back(Open(source));
    }
    CheckVisibleRegions("built");
    for (long step = 0; step < 40; ++step) {
      TView* view = views[random() % views.size()];
      std::vector<Owner> before = Owners();
      ClearDirty();
      std::string what;
      switch (random() % 4) {
        case 0:
        case 1: {
          long index = static_cast<long>(random() % 9) - 1;
          gRootView->ReorderView(view, index);
          what = "reorder to " + std::to_string(index);
          break;
        }
        case 2: {
          Point delta{static_cast<int16_t>(static_cast<long>(random() % 31) - 15),
                      static_cast<int16_t>(static_cast<long>(random() % 31) - 15)};
          // Kept inside the field so that the model sees every pixel.
          Rect moved = view->viewBounds;
          OffsetRect(&moved, delta.h, delta.v);
          if (moved.left < 0 || moved.top < 0 || moved.right > kField || moved.bottom > kField) continue;
          view->Offset(delta);
          what = "offset";
          break;
        }
        default: {
          TView* other = views[random() % views.size()];
          gRootView->MoveChildBehind(view, other == view ? nullptr : other);
          what = "behind";
          break;
        }
      }
      std::string label = "round " + std::to_string(round) + " step " + std::to_string(step) + " " + what;
      CheckVisibleRegions(label);
      if ((view->viewFlags & vVisible) != 0) CheckInvalidated(before, label);
    }
    for (TView* view : views)
      view->RemoveView();
  }
}

TEST_F(ViewStackModelTest, AReorderedChildOfAnotherViewInvalidatesWhatItUncovers) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  TView* back =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 20, bottom: 20}}", parent);
  Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 30, bottom: 30}}", parent);
  ClearDirty();
  parent->ReorderView(back, 1);
  // The back view now covers the other's corner that overlapped it.
  EXPECT_EQ(RectText((*DirtyRegion())->rgnBBox), RectText(R(10, 10, 20, 20)));
}

}  // namespace
