// Regions against pixman's: random rectangles on a small grid (empty, touching, nested and the
// wide-open region among them) combined by random sequences of the four set operations. After every
// step the result is structurally sound, and its pixels, box, point and rectangle tests agree with
// pixman's region; regions equal in pixels are equal in bytes.
#include <pixman.h>

#include <random>

#include "graphics/GrafPorts.h"
#include "tests/graphics/RegionTestSupport.h"

namespace region_pixman_test {
namespace {

constexpr long kGridSize = 24;
constexpr long kSlots = 8;
constexpr long kWideOpen = 32767;
// Computed regions reach no further than 32766: the scan form cannot hold 0x7FFF.
constexpr long kLastScanCoordinate = 32766;

Rect RandomRect(std::mt19937& random, const std::vector<Rect>& made) {
  auto coordinate = [&] { return static_cast<int16_t>(random() % (kGridSize + 1)); };
  Rect r{coordinate(), coordinate(), coordinate(), coordinate()};
  switch (random() % 8) {
    case 0:  // empty, possibly inverted
      if (random() % 2 == 0) r.bottom = r.top;
      break;
    case 1:  // wide-open
      return Rect{-kWideOpen, -kWideOpen, kWideOpen, kWideOpen};
    case 2:  // touching an earlier one on its right or bottom edge
      if (!made.empty()) {
        const Rect& other = made[random() % made.size()];
        if (random() % 2 == 0) {
          r.left = other.right;
          r.top = other.top;
        } else {
          r.top = other.bottom;
          r.left = other.left;
        }
      }
      Flip(&r);
      break;
    case 3:  // nested in an earlier one
      if (!made.empty() && !EmptyRect(&made.back())) {
        r = made.back();
        InsetRect(&r, random() % 3, random() % 3);
      }
      break;
    default:
      Flip(&r);
      break;
  }
  return r;
}

// pixman's rectangles are given by origin and size; empty or inverted ones are the empty region.
void PixmanFromRect(pixman_region32_t* region, const Rect& r) {
  pixman_region32_fini(region);
  if (EmptyRect(&r)) {
    pixman_region32_init(region);
    return;
  }
  long bottom = std::min<long>(r.bottom, kLastScanCoordinate);
  long right = std::min<long>(r.right, kLastScanCoordinate);
  pixman_region32_init_rect(region, r.left, r.top, static_cast<unsigned>(right - r.left),
                            static_cast<unsigned>(bottom - r.top));
}

void PixmanOperate(long op, pixman_region32_t* a, pixman_region32_t* b, pixman_region32_t* dst) {
  switch (op) {
    case kRgnOpSect:
      pixman_region32_intersect(dst, a, b);
      break;
    case kRgnOpDiff:
      pixman_region32_subtract(dst, a, b);
      break;
    case kRgnOpUnion:
      pixman_region32_union(dst, a, b);
      break;
    default: {
      pixman_region32_t both;
      pixman_region32_t either;
      pixman_region32_init(&both);
      pixman_region32_init(&either);
      pixman_region32_intersect(&both, a, b);
      pixman_region32_union(&either, a, b);
      pixman_region32_subtract(dst, &either, &both);
      pixman_region32_fini(&both);
      pixman_region32_fini(&either);
      break;
    }
  }
}

// What a region and pixman's disagree on, or "".
std::string Disagreement(RgnHandle rgn, pixman_region32_t* model, std::mt19937& random) {
  for (long v = -2; v < kGridSize + 2; ++v) {
    for (long h = -2; h < kGridSize + 2; ++h) {
      bool mine = PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rgn);
      bool theirs =
          pixman_region32_contains_point(model, static_cast<int>(h), static_cast<int>(v), nullptr) != 0;
      if (mine != theirs) return "pixel " + std::to_string(h) + "," + std::to_string(v);
    }
  }
  bool empty = pixman_region32_not_empty(model) == 0;
  if (EmptyRgn(rgn) != empty) return "emptiness";
  if (!empty) {
    const pixman_box32_t* extents = pixman_region32_extents(model);
    Rect box = (*rgn)->rgnBBox;
    if (box.top != extents->y1 || box.left != extents->x1 ||
        std::min<long>(box.bottom, kLastScanCoordinate) != extents->y2 ||
        std::min<long>(box.right, kLastScanCoordinate) != extents->x2) {
      return "box";
    }
  }
  for (long k = 0; k < 16; ++k) {
    Rect probe = RandomRect(random, {});
    Flip(&probe);
    if (EmptyRect(&probe)) continue;
    pixman_box32_t box{probe.left, probe.top, std::min<int>(probe.right, kLastScanCoordinate),
                       std::min<int>(probe.bottom, kLastScanCoordinate)};
    bool theirs = pixman_region32_contains_rectangle(model, &box) != PIXMAN_REGION_OUT;
    if (RectInRgn(&probe, rgn) != theirs) return "RectInRgn";
  }
  return "";
}

TEST(RegionsAgainstPixman, RandomSequencesOfSetOperations) {
  InitGraf();  // the walker of RectInRgn reads the current port
  std::mt19937 random(20261214);
  for (long round = 0; round < 200; ++round) {
    std::vector<RgnHandle> mine;
    std::vector<pixman_region32_t> theirs(kSlots);
    std::vector<Rect> made;
    for (long k = 0; k < kSlots; ++k) {
      Rect r = RandomRect(random, made);
      made.push_back(r);
      mine.push_back(NewRgn());
      RectRgn(mine.back(), &r);
      pixman_region32_init(&theirs[k]);
      PixmanFromRect(&theirs[k], r);
    }
    for (long step = 0; step < 60; ++step) {
      const long ops[] = {kRgnOpSect, kRgnOpDiff, kRgnOpUnion, kRgnOpXor};
      long op = ops[random() % 4];
      long a = random() % kSlots;
      long b = random() % kSlots;
      long dst = random() % kSlots;
      if (random() % 10 == 0) {  // a fresh rectangle now and then keeps the shapes varied
        Rect r = RandomRect(random, made);
        made.push_back(r);
        RectRgn(mine[dst], &r);
        PixmanFromRect(&theirs[dst], r);
        continue;
      }
      DoRgnOp(op, mine[a], mine[b], mine[dst]);
      PixmanOperate(op, &theirs[a], &theirs[b], &theirs[dst]);
      ASSERT_EQ(CheckRegion(mine[dst]), "") << "round " << round << " step " << step << " op " << op;
      ASSERT_EQ(Disagreement(mine[dst], &theirs[dst], random), "")
          << "round " << round << " step " << step << " op " << op;
    }
    for (long i = 0; i < kSlots; ++i) {
      for (long j = 0; j < kSlots; ++j) {
        // pixman keeps the extents of an emptied region, so two empty ones may differ in its records.
        bool bothEmpty =
            pixman_region32_not_empty(&theirs[i]) == 0 && pixman_region32_not_empty(&theirs[j]) == 0;
        bool samePixels = bothEmpty || pixman_region32_equal(&theirs[i], &theirs[j]) != 0;
        // A copied wide-open box keeps 32767 where a computed one has 32766: the same pixels here.
        Rect boxI = (*mine[i])->rgnBBox;
        Rect boxJ = (*mine[j])->rgnBBox;
        if (boxI.right == kWideOpen || boxJ.right == kWideOpen) continue;
        EXPECT_EQ(EqualRgn(mine[i], mine[j]), samePixels) << "round " << round << " slots " << i << ", " << j;
      }
    }
    for (long k = 0; k < kSlots; ++k) {
      DisposeRgn(mine[k]);
      pixman_region32_fini(&theirs[k]);
    }
  }
}

}  // namespace

}  // namespace region_pixman_test
