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

// The record pixman's rectangles make: their corners are the inversion points (the rectangles do not
// overlap, so corners met twice cancel), sorted and packed.
void RecordFromPixman(pixman_region32_t* model, RgnHandle out) {
  int count = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(model, &count);
  std::vector<Point> points;
  for (int k = 0; k < count; ++k) {
    const pixman_box32_t& box = boxes[k];
    for (int32_t v : {box.y1, box.y2}) {
      for (int32_t h : {box.x1, box.x2})
        points.push_back(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)});
    }
  }
  long n = static_cast<long>(points.size());
  SortPoints(points.data(), n);
  CullPoints(points.data(), &n);
  SetEmptyRgn(out);
  ASSERT_EQ(PackRgn(points.data(), n, out), 0);
}

// A rectangle whose rows sit against a region's box: ending at its top, starting at its bottom, or
// covering a band of its rows (from its top, to its bottom, or inside), across part or all of it.
Rect BandAgainst(std::mt19937& random, const Rect& box) {
  auto coordinate = [&] { return static_cast<int16_t>(random() % (kGridSize + 1)); };
  int16_t left = coordinate();
  int16_t right = coordinate();
  if (left > right) std::swap(left, right);
  if (random() % 3 == 0) {
    left = static_cast<int16_t>(box.left - static_cast<int16_t>(random() % 2));
    right = static_cast<int16_t>(box.right + static_cast<int16_t>(random() % 2));
  }
  int16_t height = static_cast<int16_t>(1 + random() % 4);
  int16_t inside = static_cast<int16_t>(box.top + random() % std::max(1, box.bottom - box.top));
  switch (random() % 5) {
    case 0:
      return Rect{static_cast<int16_t>(box.top - height), left, box.top, right};
    case 1:
      return Rect{box.bottom, left, static_cast<int16_t>(box.bottom + height), right};
    case 2:
      return Rect{box.top, left, std::min<int16_t>(static_cast<int16_t>(box.top + height), box.bottom), right};
    case 3:
      return Rect{std::max<int16_t>(box.top, static_cast<int16_t>(box.bottom - height)), left, box.bottom, right};
    default:
      return Rect{inside, left, static_cast<int16_t>(inside + height), right};
  }
}

// Set operations where one operand covers only some of the other's rows, or none, or all of the plane:
// the rows outside the band are taken over as they are and the band is computed. The result matches
// pixman's pixels and, byte for byte, the record packed from pixman's rectangles.
TEST(RegionsAgainstPixman, OperationsOnBandsMatchPixmanRecords) {
  InitGraf();
  std::mt19937 random(20261216);
  const long ops[] = {kRgnOpSect, kRgnOpDiff, kRgnOpUnion, kRgnOpXor};
  for (long round = 0; round < 3000; ++round) {
    TOwnedRegion a;
    pixman_region32_t modelA;
    pixman_region32_init(&modelA);
    std::vector<Rect> made;
    long pieces = 1 + static_cast<long>(random() % 6);
    for (long k = 0; k < pieces; ++k) {
      Rect r = RandomRect(random, made);
      if (r.right == kWideOpen && random() % 4 != 0) continue;  // mostly regions with rows of their own
      made.push_back(r);
      TOwnedRegion piece(r);
      UnionRgn(a, piece, a);
      pixman_region32_t modelPiece;
      pixman_region32_init(&modelPiece);
      PixmanFromRect(&modelPiece, r);
      pixman_region32_union(&modelA, &modelA, &modelPiece);
      pixman_region32_fini(&modelPiece);
    }
    TOwnedRegion b;
    pixman_region32_t modelB;
    pixman_region32_init(&modelB);
    long bandPieces = 1 + static_cast<long>(random() % 3);
    Rect box = (*a)->rgnBBox;
    for (long k = 0; k < bandPieces; ++k) {
      // Bands against the wide-open box would reach past the coordinates the scan form holds.
      bool wide = box.bottom >= kLastScanCoordinate || box.right >= kLastScanCoordinate;
      Rect r = wide || random() % 4 == 0 ? RandomRect(random, made) : BandAgainst(random, box);
      TOwnedRegion piece(r);
      UnionRgn(b, piece, b);
      pixman_region32_t modelPiece;
      pixman_region32_init(&modelPiece);
      PixmanFromRect(&modelPiece, r);
      pixman_region32_union(&modelB, &modelB, &modelPiece);
      pixman_region32_fini(&modelPiece);
    }
    long op = ops[random() % 4];
    bool swapped = random() % 2 == 0;
    RgnHandle first = swapped ? static_cast<RgnHandle>(b) : static_cast<RgnHandle>(a);
    RgnHandle second = swapped ? static_cast<RgnHandle>(a) : static_cast<RgnHandle>(b);
    TOwnedRegion fresh;
    long into = random() % 3;
    RgnHandle dst = into == 0 ? first : into == 1 ? second : static_cast<RgnHandle>(fresh);
    pixman_region32_t expected;
    pixman_region32_init(&expected);
    PixmanOperate(op, swapped ? &modelB : &modelA, swapped ? &modelA : &modelB, &expected);
    DoRgnOp(op, first, second, dst);
    ASSERT_EQ(CheckRegion(dst), "") << "round " << round << " op " << op;
    ASSERT_EQ(Disagreement(dst, &expected, random), "") << "round " << round << " op " << op;
    if ((*dst)->rgnBBox.right != kWideOpen) {
      TOwnedRegion record;
      RecordFromPixman(&expected, record);
      EXPECT_TRUE(EqualRgn(dst, record)) << "round " << round << " op " << op;
    }
    pixman_region32_fini(&expected);
    pixman_region32_fini(&modelA);
    pixman_region32_fini(&modelB);
  }
}

}  // namespace

}  // namespace region_pixman_test
