// Equation finding, the direct rebuild, the solved key points and global trends.
#include "recognition/shapes-print/FindEquations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/Angles.h"
#include "base/Memory.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/ContextLinks.h"
#include "recognition/shapes-print/DirectionClusters.h"
#include "recognition/shapes-print/EquationRecords.h"
#include "recognition/shapes-print/FamilyEquations.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeGeometry.h"
#include "recognition/shapes-print/Trend.h"

// Turns a hand-drawn polygon or polyline into a regular one. FindEquations measures the sides,
// replaces each length and direction by its group's mean, names and scores the shape, and then
// takes one of two ways out. It answers 1 with an equation system for a solver, whose side vectors
// PlugNewVals then adds up into key points, or it answers 0, having moved the points itself where
// it got that far. The flag below links the two calls: FindEquations clears it on entry, so
// PlugNewVals must run before the next shape is examined. GlobalTrends stands apart and aligns a
// circle or upright square with its neighbours.
long gFourSided = 0;

namespace find_equations_cpp {
namespace {

constexpr long kLengthTolerance = 6;
constexpr long kDirectionTolerance = 7;
constexpr long kMaxLengthClusters = 5;
// Scores of this Part.
constexpr unsigned long kGiveUpScore = 600;
constexpr unsigned long kLineScore = 500;
constexpr unsigned long kClosedCurveScore = 500;
constexpr unsigned long kClosedSmoothEndScore = 400;
constexpr unsigned long kOpenCurveScore = 600;

// Rounds 16.16 to the nearest whole number, halves upwards: 2.5 gives 3 and -2.5 gives -2. The sum
// is made in 64 bits so that values near the top of the range don't overflow.
long Whole(Fixed v) {
  return static_cast<long>((static_cast<int64_t>(v) + kFixedOne / 2) >> 16);
}

// Zero stays zero, so in the direct rebuild a side without extent along a coordinate doesn't move
// along it.
long Sign(long v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

GeneralPt* PointAt(TDArray* shape, long i) {
  return reinterpret_cast<GeneralPt*>(shape->GetEntry(static_cast<unsigned long>(i)));
}

// A direction reported as an angle in 0 .. 180.
long Reported(long degrees) {
  // A side has no sense of travel here, so a negative angle is turned by half a turn: -30 is
  // reported as 150.
  return (degrees < 0 ? degrees + 180 : degrees) * kFixedOne;
}

// What one call holds: released on every path.
struct Work {
  Handle map = nullptr;
  TTrend* lengths = nullptr;
  TTrend* directions = nullptr;
  // Clearing the pointers lets the trends be dropped early in FindEquations and the destructor run
  // later without a second disposal.
  void DisposeTrends() {
    if (lengths != nullptr) lengths->Dispose();
    if (directions != nullptr) directions->Dispose();
    lengths = nullptr;
    directions = nullptr;
  }
  ~Work() {
    DisposeTrends();
    if (map != nullptr) DisposHandle(map);
  }
};

}  // namespace
}  // namespace find_equations_cpp

namespace fqs = find_equations_cpp;

long FindEquations(TGeneralShapeUnit* shape, long* values, EqSystem* eqs, long* type, unsigned long* score,
                   long* angle) {
  // 1.
  gFourSided = 0;
  *angle = -kFixedOne;
  TDArray* general = shape != nullptr ? shape->GetGeneralShape() : nullptr;
  fqs::Work work;
  work.map = NewNamedHandle(sizeof(SideMap), kSideMapHandleName);
  work.lengths = TTrend::Make(fqs::kLengthTolerance);
  work.directions = TTrend::Make(fqs::kDirectionTolerance);
  // Ends with a type and score of its own. The equations made so far are released, as the answer 0
  // tells the caller that there is nothing to solve.
  auto stop = [&](long t, unsigned long s) {
    *type = t;
    *score = s;
    ReleaseEqs(eqs);
    return 0L;
  };
  // Unlike stop, this leaves the type alone, so a shape too complex to regularize keeps the name
  // polygon or polyline.
  auto giveUp = [&]() {
    *score = fqs::kGiveUpScore;
    ReleaseEqs(eqs);
    return 0L;
  };
  // The three allocations are tested together here; whichever succeeded is freed by the destructor
  // of work.
  if (work.map == nullptr || work.lengths == nullptr || work.directions == nullptr || general == nullptr)
    return stop(kShapeNone, kShapeRejectedScore);
  auto* map = reinterpret_cast<SideMap*>(*work.map);
  std::memset(map, 0, sizeof *map);
  AngCluster clusters[kMaxAngClusters + 1];
  for (AngCluster& c : clusters)
    ClearCluster(&c);

  long n = static_cast<long>(general->Count());
  // Fewer than two points make no side; the caller's own type and score are written back
  // unchanged.
  if (n < 2) return stop(*type, *score);
  GeneralPt* first = fqs::PointAt(general, 0);
  GeneralPt* last = fqs::PointAt(general, n - 1);
  // Closed means that the end points are identical in 16.16, with no tolerance. From here m counts
  // distinct vertices and ns sides: five points give m = 4 and ns = 4 when closed, but m = 5 and
  // ns = 4 when open.
  unsigned char closed = n > 2 && first->pt.x == last->pt.x && first->pt.y == last->pt.y ? 1 : 0;
  long m = closed != 0 ? n - 1 : n;
  long ns = closed != 0 ? m : m - 1;

  // 2. Measure every side.
  if (m - 1 <= 35) {
    // The four bounds are declared outside the loop and passed by address, so whatever PlaceAngle
    // changes for one side holds for the following ones.
    long lo1 = -45, hi1 = 45, lo2 = 135, hi2 = 225;
    for (long i = 0; i < ns; ++i) {
      GeneralPt* p = fqs::PointAt(general, i);
      GeneralPt* q = fqs::PointAt(general, i + 1 < n ? i + 1 : 0);
      // Side i owns values 2i + 1 and 2i + 2, the layout PlugNewVals reads back. The test keeps
      // long outlines within the array.
      if (2 * i + 2 <= kHighestValueIndex) GenAuxEqs(i, p, q, values);
      // One smooth end is enough to make the shape a curve, which has no straight sides to relate.
      // This is found before the vertex limit of step 3 applies, so a curve of 30 vertices is
      // still named as one.
      if (p->smooth != 0 || q->smooth != 0) {
        if (closed != 0) {
          return stop(kShapeClosed, last->smooth != 0 ? fqs::kClosedSmoothEndScore : fqs::kClosedCurveScore);
        }
        return stop(kShapeOpen, fqs::kOpenCurveScore);
      }
      long len = fqs::Whole(CheapDistPoint(&p->pt, &q->pt));
      long a = fqs::Whole(PtsToAngle(&q->pt, &p->pt, kFixedOne));
      // 180 and -180 are the same direction; pulling 180 down to 179 keeps the upper end apart
      // before the angle is placed.
      if (a == 180) a = 179;
      if (a < -180 || a > 180) return stop(kShapeNone, kShapeRejectedScore);
      PlaceAngle(&a, &lo1, &hi2, &hi1, &lo2);
      if (work.lengths->AddToTrend(len, nullptr, 1) != 0 || work.directions->AddToTrend(a, nullptr, 1) != 0)
        return stop(kShapeNone, kShapeRejectedScore);
      if (i < kMaxBeautifiedSides) {
        map->length[i] = len;
        map->direction[i] = a;
      }
    }
  }
  // 3.
  *type = closed != 0 ? kShapeClosedPolygon : kShapePolyline;
  // Two unknowns per vertex must stay within 35, so 17 vertices (34) pass and 18 (36) don't.
  // Outlines too long to be measured above end here as well, before the empty side map is read.
  if (2 * m > 35 || work.directions->Clusters() > kMaxAngClusters ||
      work.lengths->Clusters() > fqs::kMaxLengthClusters)
    return giveUp();
  // 4.-5. Sides into clusters and length groups.
  unsigned char all_axis = 1;
  long ncl = work.directions->Clusters();
  for (long i = 0; i < ns; ++i) {
    long c = work.directions->FindCluster(map->direction[i]);
    long l = work.lengths->FindCluster(map->length[i]);
    if (c < 0 || l < 0) return giveUp();
    // The group's mean replaces the measured length. Sides of one group thus become exactly equal,
    // and later steps can compare lengths with == instead of a tolerance.
    long len = work.lengths->ClusterAt(l)->mean;
    if (Inserter(i, len, work.directions->ClusterAt(c)->mean, &c, &all_axis, &ncl, clusters, work.directions,
                 ns, map) != 0)
      return giveUp();
    // c is stored after Inserter has run because it was passed by address and may have been
    // changed.
    map->side[i].cluster = c;
    map->side[i].len = len;
  }
  // Must be read before the trends are disposed; the score needs it.
  long nl = work.lengths->Clusters();
  // 6.
  work.DisposeTrends();
  // Sides that all share one direction enclose nothing and form no corner, and a closed
  // three-sided shape needs three directions to be a triangle.
  if ((ns >= 2 && ncl == 1) || (closed != 0 && ns == 3 && ncl < 3)) return giveUp();
  // 7. A single side.
  if (ns == 1) {
    *type = kShapeLine;
    *score = fqs::kLineScore;
    // A single side implies an open shape of two points, so both exist. The first point is the
    // anchor and the second is moved level with it or straight above or below it. Angles count
    // from the vertical: a horizontal line is 90, a vertical one 0.
    GeneralPt* p0 = fqs::PointAt(general, 0);
    GeneralPt* p1 = fqs::PointAt(general, 1);
    if (clusters[0].axis == kAxisHorizontal) {
      p1->pt.y = p0->pt.y;
      *angle = 90 * kFixedOne;
    } else if (clusters[0].axis == kAxisVertical) {
      p1->pt.x = p0->pt.x;
      *angle = 0;
    } else {
      *angle = fqs::Reported(clusters[0].angle);
    }
    ReleaseEqs(eqs);
    return 0;
  }
  // 8.
  if (all_axis == 0) {
    // StuffAxes can raise the cluster count, hence the second check of the limit before the
    // clusters are related.
    StuffAxes(&ncl, clusters, ns, map);
    if (ncl > kMaxAngClusters) return giveUp();
    if (RelateAngs(&ncl, clusters, ns, map) == 0) return giveUp();
  }
  // 9. The score: how few clusters and lengths tell the whole shape.
  long total = 0;
  for (long k = 0; k < ncl; ++k) {
    const AngCluster& c = clusters[k];
    // A cluster without sides counts just its pairs. One with sides counts when its partner has a
    // lower index, so a cluster whose partner comes later adds nothing itself.
    if (c.count == 0) {
      total += c.pair_count;
    } else if (c.bisector == -1 && c.partner < k) {
      total += c.pair_count + 1;
    }
  }
  {
    int64_t r = FixedDivide(static_cast<Fixed>(ns << 16), static_cast<Fixed>(nl << 16));
    r += total > 0 ? FixedDivide(static_cast<Fixed>(ns << 16), static_cast<Fixed>(total << 16)) : INT32_MAX;
    long whole = static_cast<long>(std::min<int64_t>((r + kFixedOne / 2) >> 16, 15));
    *score = static_cast<unsigned long>(std::max(15 - whole, 6L) * 100);
  }
  // 10.
  for (long i = 0; i < ns; ++i) {
    const AngCluster& c = clusters[map->side[i].cluster];
    long pos = 0;
    // Finds the side's length group inside its cluster by exact key, which works because both hold
    // the same mean. If there is none, the type and score found so far stand, without equations.
    while (pos < c.count && c.entries[pos].key != map->side[i].len)
      ++pos;
    if (pos >= c.count) {
      ReleaseEqs(eqs);
      return 0;
    }
    map->side[i].pos = pos;
  }
  // 11. Equations of a closed polygon.
  unsigned char slope_flag = 0, sum_flag = 0;
  if (closed != 0) {
    if (ns == 3) *type = kShapeTriangle;
    if (all_axis != 0) {
      // With all sides on the axes and one length per axis, four sides make a rectangle, and a
      // square when the two lengths agree.
      if (clusters[0].count == 1 && clusters[1].count == 1 && ns == 4)
        *type = clusters[0].entries[0].key == clusters[1].entries[0].key ? kShapeSquare : kShapeRectangle;
      if (AlignRotEqs(clusters, m, general, map, eqs) != 0) {
        ReleaseEqs(eqs);
        return 0;
      }
    } else {
      long pair_kind = 0;
      for (long j = 0; j < ncl; ++j) {
        // A refused equation here rejects the shape altogether, whereas a refusal on the axis path
        // above keeps its type and score. The mirror equations are tried only after the cluster's
        // other equations were accepted.
        if (FamilyRotEqs(clusters, j, closed, m, general, map, &slope_flag, eqs, &pair_kind) != 0 ||
            FamilyReflEqs(clusters, j, closed, m, general, &slope_flag, eqs) != 0)
          return stop(kShapeNone, kShapeRejectedScore);
      }
      if (ns == 4 && pair_kind == 1) *type = kShapeSquare;
      if (ns == 4 && pair_kind == 2) *type = kShapeRectangle;
    }
    if (*type == kShapeRectangle) {
      // A rectangle is reported by its longer side. Sides 0 and 1 are neighbours, so one of them
      // is the long one; a tie picks side 1.
      long side = map->length[0] > map->length[1] ? 0 : 1;
      long a = clusters[map->side[side].cluster].angle;
      if (all_axis != 0) AxisAngle(clusters[map->side[side].cluster].axis, &a);
      *angle = fqs::Reported(a);
    } else if (*type == kShapeSquare) {
      if (all_axis != 0) {
        *angle = 0;
      } else {
        long a = clusters[map->side[0].cluster].angle;
        // A square looks the same after a quarter turn, so the side leaning between 0 and 89 is
        // preferred: with side 0 at -60 and side 1 at 30, the angle is 30.
        if ((a >= -90 && a <= -1) || a >= 90) a = clusters[map->side[1].cluster].angle;
        *angle = fqs::Reported(a);
      }
    }
    if (DirSumEqs(ns, map, clusters, &slope_flag, &sum_flag, eqs) != 0) {
      ReleaseEqs(eqs);
      return 0;
    }
    // The system goes to the solver only if one of the equation makers raised a flag. Otherwise
    // the lengths and directions are enough, and the points are rebuilt below.
    if (slope_flag != 0 || sum_flag != 0) {
      // Every equation must span the same unknowns, two per side, so a closed four-sided shape has
      // 8.
      eqs->nvars = 2 * m;
      for (long e = 0; e < eqs->neqs; ++e)
        eqs->eq[e].last = 2 * m;
      if (*type == kShapeClosedPolygon && ns == 4) gFourSided = 1;
      return 1;
    }
  }
  // 12. The direct rebuild.
  ReleaseEqs(eqs);
  if (*type == kShapeClosedPolygon && ns == 4) *type = kShapeFourSided;
  // Point 0 stays and each later point is set from its already moved predecessor. Point i still
  // has its drawn position when the signs are taken, so the side keeps the way it was drawn. A
  // horizontal side of length 40 from (10, 20) towards (48, 22) ends at (50, 20).
  for (long i = 1; i <= ns && i < n; ++i) {
    const FPoint p = fqs::PointAt(general, i - 1)->pt;
    GeneralPt* q = fqs::PointAt(general, i);
    const SideRecord& rec = map->side[i - 1];
    const AngCluster& c = clusters[rec.cluster];
    Fixed len = static_cast<Fixed>(rec.len << 16);
    FPoint out = p;
    if (c.axis == kAxisHorizontal) {
      out.x = Wrap32(int64_t{p.x} + int64_t{len} * fqs::Sign(q->pt.x - p.x));
    } else if (c.axis == kAxisVertical) {
      out.y = Wrap32(int64_t{p.y} + int64_t{len} * fqs::Sign(q->pt.y - p.y));
    } else {
      // The slope is x per unit of y, so (slope, 1) scaled to the side's length gives the two
      // extents: slope 0.75 and length 50 give about 30 and 40. The absolute value leaves the
      // direction to the signs.
      FPoint v{std::abs(c.slope), kFixedOne};
      ScaleToSize(&v, len);
      out.x = Wrap32(int64_t{p.x} + int64_t{v.x} * fqs::Sign(q->pt.x - p.x));
      out.y = Wrap32(int64_t{p.y} + int64_t{v.y} * fqs::Sign(q->pt.y - p.y));
    }
    q->pt = out;
  }
  // Four axis-parallel sides whose ends come nearer than the first side is long are taken for a
  // box, even if drawn open: a first side of 40 with a gap of 12 qualifies. The gap is measured on
  // the rebuilt points.
  if ((*type == kShapePolyline || *type == kShapeFourSided) && ns == 4 && all_axis != 0) {
    GeneralPt* a = fqs::PointAt(general, 0);
    GeneralPt* b = fqs::PointAt(general, n - 1);
    long gap = fqs::Whole(CheapDistPoint(&a->pt, &b->pt));
    if (map->side[0].len > gap) {
      bool equal = map->side[1].len == map->side[0].len && map->side[2].len == map->side[0].len &&
                   map->side[3].len == map->side[0].len;
      *type = equal ? kShapeSquare : kShapeRectangle;
      *angle = 0;
    }
  }
  return 0;
}

void PlugNewVals(TGeneralShapeUnit* shape, long* values, EqSystem*) {
  TDArray* general = shape != nullptr ? shape->GetGeneralShape() : nullptr;
  if (general == nullptr || general->Count() == 0) return;
  long n = static_cast<long>(general->Count());
  GeneralPt* p0 = fqs::PointAt(general, 0);
  // The starting point is rounded to a whole pixel (3.5 becomes 4.0), and the other points follow
  // as running sums of the solved vectors.
  p0->pt.x = static_cast<Fixed>((static_cast<int64_t>(p0->pt.x) + kFixedOne / 2) & ~int64_t{0xFFFF});
  p0->pt.y = static_cast<Fixed>((static_cast<int64_t>(p0->pt.y) + kFixedOne / 2) & ~int64_t{0xFFFF});
  for (long i = 1; i < n && 2 * i <= kHighestValueIndex; ++i) {
    const FPoint prev = fqs::PointAt(general, i - 1)->pt;
    GeneralPt* p = fqs::PointAt(general, i);
    p->pt.x = Wrap32(int64_t{prev.x} + values[2 * i - 1]);
    p->pt.y = Wrap32(int64_t{prev.y} + values[2 * i]);
  }
  if (gFourSided == 0) return;
  long lengths[4];
  for (long s = 0; s < 4; ++s) {
    long x = fqs::Whole(values[2 * s + 1]);
    long y = fqs::Whole(values[2 * s + 2]);
    // A side with both components nonzero after rounding is slanted, so the shape gets no mark.
    // Lengths are compared in whole pixels: 39.8 and 40.2 count as equal.
    if (x != 0 && y != 0) return;
    lengths[s] = x != 0 ? std::labs(x) : std::labs(y);
  }
  bool equal = lengths[1] == lengths[0] && lengths[2] == lengths[0] && lengths[3] == lengths[0];
  // Value 0 belongs to no side, so the mark overwrites nothing that was solved.
  values[0] = static_cast<long>(equal ? kSolvedSquareMark : kSolvedRectangleMark);
}

void GlobalTrends(TGeneralShapeUnit* shape, long* snapped) {
  // 1.
  *snapped = 0;
  if (shape == nullptr) return;
  long type = shape->GetLabel(0);
  if ((type != kShapeCircle && type != kShapeSquare) || shape->GetAngle(0) != 0) return;
  TUnitList* context = GetContextUnits(shape, 1);
  if (context == nullptr) return;
  // 2.
  TTrend* trends[3] = {TTrend::Make(1), TTrend::Make(1), TTrend::Make(1)};
  // Every exit after the context list was obtained must go through here, or the list and trends
  // would leak.
  auto finish = [&]() {
    for (TTrend* t : trends)
      if (t != nullptr) t->Dispose();
    DisposeContextUnits(context);
  };
  if (trends[0] == nullptr || trends[1] == nullptr || trends[2] == nullptr) return finish();
  // The first pass collects circles and upright squares only; with anyAngle set, the second pass
  // also accepts turned squares.
  auto fits = [](TUnit* u, bool anyAngle) {
    auto* unit = dynamic_cast<TSIUnit*>(u);
    if (unit == nullptr) return false;
    long label = unit->GetLabel(0);
    return label == kShapeCircle || (label == kShapeSquare && (anyAngle || unit->GetAngle(0) == 0));
  };
  // 3.
  long count = static_cast<long>(context->Count());
  for (long i = 0; i < count; ++i) {
    TUnit* unit = context->GetUnit(i);
    if (unit == nullptr || !fits(unit, false)) continue;
    FPoint c;
    long d = 0;
    CircleParams(unit, &c, &d);
    if (trends[0]->AddToTrend(fqs::Whole(c.x), nullptr, 1) != 0 ||
        trends[1]->AddToTrend(fqs::Whole(c.y), nullptr, 1) != 0 ||
        trends[2]->AddToTrend(fqs::Whole(d), nullptr, 1) != 0)
      return finish();
  }
  // 4.
  FPoint centre;
  long diameter = 0;
  CircleParams(shape, &centre, &diameter);
  // The context was grouped with a tolerance of 1 pixel. Only now is it widened to a sixth of the
  // diameter, so the shape can join a neighbour from farther off without loosening the groups: 60
  // pixels allow 10. Size has an extra cap.
  long tol = fqs::Whole(diameter / 6);
  trends[0]->tol = tol;
  trends[1]->tol = tol;
  trends[2]->tol = std::min<long>(tol, gPixMaxSizeTrendSlop);
  long reps[3] = {0, 0, 0};
  trends[0]->AddToTrend(fqs::Whole(centre.x), &reps[0], 0);
  trends[1]->AddToTrend(fqs::Whole(centre.y), &reps[1], 0);
  trends[2]->AddToTrend(fqs::Whole(diameter), &reps[2], 0);
  // 5.
  bool done[3] = {false, false, false};
  // The trends work in whole pixels, so a unit with the matching rounded value is looked up and
  // its full 16.16 value taken. Centre x, centre y and size are matched separately, may come from
  // different units, and stay as they were when nothing matches.
  for (long i = 0; i < count && !(done[0] && done[1] && done[2]); ++i) {
    TUnit* unit = context->GetUnit(i);
    if (unit == nullptr || !fits(unit, true)) continue;
    FPoint c;
    long d = 0;
    CircleParams(unit, &c, &d);
    if (!done[0] && fqs::Whole(c.x) == reps[0]) {
      centre.x = c.x;
      done[0] = true;
    }
    if (!done[1] && fqs::Whole(c.y) == reps[1]) {
      centre.y = c.y;
      done[1] = true;
    }
    if (!done[2] && fqs::Whole(d) == reps[2]) {
      diameter = d;
      done[2] = true;
    }
  }
  // 6.
  *snapped = 1;
  Fixed h = static_cast<Fixed>(static_cast<uint32_t>(diameter) >> 1);
  if (type == kShapeCircle) {
    shape->interp.cx = centre.x;
    shape->interp.cy = centre.y;
    shape->interp.ra = h;
  } else if (TDArray* general = shape->GetGeneralShape()) {
    // The square is rebuilt around its centre: centre (100, 100) and diameter 60 give corners from
    // 70 to 130. The fifth point repeats the first exactly, which is how FindEquations recognizes
    // a closed shape.
    Fixed x0 = centre.x - h, y0 = centre.y - h, d = static_cast<Fixed>(diameter);
    const FPoint corners[5] = {{x0, y0}, {x0, y0 + d}, {x0 + d, y0 + d}, {x0 + d, y0}, {x0, y0}};
    for (unsigned long i = 0; i < 5; ++i)
      InitGeneralPt(general, i, corners[i]);
    if (general->Count() > 5) general->DeleteEntries(5, general->Count() - 5);
  }
  finish();
}
