// Corner finding: the line splitter, dwell runs and the collapser.
#include "recognition/shapes-print/CornerFinding.h"

#include <algorithm>
#include <cstdlib>

#include "base/Angles.h"
#include "base/RomBugs.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/shapes-print/ShapeGeometry.h"

Fixed gGSInkLength = 0;

namespace corner_finding_cpp {
namespace {

// A piece is straight when it deviates by at most a ninth of its chord and its path is at most 1.38
// times the chord.
constexpr Fixed kToleranceDivisor = 9;
constexpr int64_t kPathLimitPercent = 138;
// Neighbouring pieces turning by less than this merge into one straight piece.
constexpr long kCollinearTurn = 15 * kFixedOne;
// Angles of CheckSmooth.
constexpr long kSmoothCorner = 100 * kFixedOne;
constexpr long kSmoothGentle = 26 * kFixedOne;
constexpr long kSmoothSharp = 64 * kFixedOne;

Fixed Diff(Fixed a, Fixed b) {
  return Wrap32(int64_t{a} - b);
}

// The turn from direction p -> q to direction q -> r, in (-180, 180].
long TurnAt(const FPoint& p, const FPoint& q, const FPoint& r) {
  long turn = static_cast<long>(PtsToAngle(&q, &r, kFixedOne)) - PtsToAngle(&p, &q, kFixedOne);
  NORMD(&turn);
  return turn;
}

void StoreRun(Run* runs, unsigned long* count, Run run) {
  if (run.end - run.start >= gSmpMinSmallDistRun) runs[(*count)++] = run;
}

}  // namespace
}  // namespace corner_finding_cpp

namespace cfd = corner_finding_cpp;

void RLineOut2(FPoint* pts, char* marks, unsigned int* breakpoints, long depth, unsigned long from,
               unsigned long to) {
  char v = to - from < 2 ? kMarkOneStep : kMarkLonger;
  auto accept = [&] { marks[from] = marks[to] = v; };
  // 1.
  if (to - from < 2 || depth >= kMaxSplitDepth) return accept();
  // 2.
  Fixed chord = CheapDistPoint(&pts[from], &pts[to]);
  Fixed tol = chord / cfd::kToleranceDivisor;
  tol = std::max(gPixMinRLineOutTolerance, std::min(tol, gPixMaxRLineOutTolerance));
  int64_t pathLimit;
  if (RomBugFixed()) {
    pathLimit = int64_t{chord} * cfd::kPathLimitPercent / 100;
  } else {
    pathLimit = Wrap32(int64_t{chord} * cfd::kPathLimitPercent) / 100;
  }
  // 3. The distance of each sample from the chord, measured along the axis the chord is closer to.
  Fixed dx = cfd::Diff(pts[to].x, pts[from].x);
  Fixed dy = cfd::Diff(pts[to].y, pts[from].y);
  bool alongX = std::labs(static_cast<long>(dx)) > std::labs(static_cast<long>(dy));
  Fixed m = alongX ? FixedDivide(dy, dx) : FixedDivide(dx, dy);
  auto value = [&](const FPoint& p) {
    return alongX ? cfd::Diff(p.y, FixedMultiply(m, p.x)) : cfd::Diff(p.x, FixedMultiply(m, p.y));
  };
  Fixed c = value(pts[from]);
  Fixed hi = c;
  Fixed lo = c;
  unsigned long hiAt = from;
  unsigned long loAt = from;
  int64_t path = 0;
  for (unsigned long k = from + 1; k <= to; ++k) {
    Fixed r = value(pts[k]);
    path += CheapDistPoint(&pts[k - 1], &pts[k]);
    if (r > hi) {
      hi = r;
      hiAt = k;
    } else if (r < lo) {
      lo = r;
      loAt = k;
    }
  }
  // 4.
  if (int64_t{hi} - lo <= tol && path <= pathLimit) return accept();
  // 5.
  unsigned long split = int64_t{hi} - c > int64_t{c} - lo ? hiAt : loAt;
  if (split <= from || split >= to) return accept();
  PlaceAfter(breakpoints, static_cast<unsigned int>(from), static_cast<unsigned int>(split));
  RLineOut2(pts, marks, breakpoints, depth + 1, from, split);
  RLineOut2(pts, marks, breakpoints, depth + 1, split, to);
}

Fixed RSmallDists(const FPoint* pts, unsigned long last, Run* runs) {
  if (last == 0) return 0;
  int64_t total = 0;
  unsigned long count = 0;
  bool inRun = false;
  Run run{kRunEnd, kRunEnd};
  auto step = [&](unsigned long i) {
    Fixed d = CheapDistPoint(&pts[i - 1], &pts[i]);
    total += d;
    return d <= gPixMaxSmallDist;
  };
  for (unsigned long i = 1; i <= last; ++i) {
    bool small = step(i);
    if (inRun) {
      if (!small) {
        run.end = static_cast<int32_t>(i - 1);
        cfd::StoreRun(runs, &count, run);
        inRun = false;
      }
      continue;
    }
    if (!small || count >= kMaxRuns) continue;
    run.start = static_cast<int32_t>(i - 1);
    if (i == last) {
      inRun = true;
      break;
    }
    // The next step decides at once whether this is a run.
    ++i;
    if (step(i)) {
      inRun = true;
    } else {
      run.end = static_cast<int32_t>(i - 1);
      cfd::StoreRun(runs, &count, run);
    }
  }
  if (inRun) {
    run.end = static_cast<int32_t>(last);
    cfd::StoreRun(runs, &count, run);
  }
  runs[count] = Run{kRunEnd, kRunEnd};
  // Dwell runs mean nothing when the pen moved too fast or too slowly on average.
  int64_t average = total / static_cast<int64_t>(last);
  if (!RomBugFixed() || average < gPixMinAvgLenForSmallDists || average > gPixMaxAvgLenForSmallDists)
    runs[0].start = kRunsDisabled;
  return Wrap32(total);
}

bool RLineOut(FPoint* pts, char* marks, unsigned int* breakpoints, Run* runs, long depth, unsigned long from,
              unsigned long to) {
  gGSInkLength = RSmallDists(pts, to, runs);
  RLineOut2(pts, marks, breakpoints, depth, from, to);
  return true;
}

void DeleteStrokes(unsigned long at, unsigned char k, unsigned int* count, FPoint* pts, char* marks,
                   unsigned int* idx) {
  if (k == 0 || at < k || at > *count) return;
  // The entry after the last (the index list's end mark) moves too, where there is one.
  unsigned long end = std::min<unsigned long>(*count + 1, kKeyPointSlots);
  for (unsigned long j = at; j < end; ++j) {
    pts[j - k] = pts[j];
    marks[j - k] = marks[j];
    idx[j - k] = idx[j];
  }
  *count -= k;
}

void Collapser(unsigned int* count, FPoint* pts, char* marks, unsigned int* idx) {
  if (*count <= 2) return;
  // 1. Points too close together: the ends stay, and elsewhere the sharper corner.
  for (unsigned long i = 1; i < *count;) {
    if (CheapDistPoint(&pts[i], &pts[i - 1]) > gPixMaxCollapseSize) {
      ++i;
      continue;
    }
    unsigned long gone;
    if (i == *count - 1) {
      gone = i - 1;
    } else if (i == 1) {
      gone = 1;
    } else {
      long t1 = cfd::TurnAt(pts[i - 2], pts[i - 1], pts[i]);
      long t2 = cfd::TurnAt(pts[i - 1], pts[i], pts[i + 1]);
      gone = std::labs(t1) > std::labs(t2) ? i : i - 1;
    }
    DeleteStrokes(gone + 1, 1, count, pts, marks, idx);
    i = gone + 1;
  }
  // 2. Points on one straight line: the two pieces become one straight piece.
  if (*count < 3) return;
  long a0 = PtsToAngle(&pts[0], &pts[1], kFixedOne);
  for (unsigned long i = 2; i < *count;) {
    long a = PtsToAngle(&pts[i - 1], &pts[i], kFixedOne);
    long turn = a - a0;
    NORMD(&turn);
    if (std::labs(turn) >= cfd::kCollinearTurn) {
      a0 = a;
      ++i;
      continue;
    }
    marks[i - 2] = kMarkOneStep;
    DeleteStrokes(i, 1, count, pts, marks, idx);
    a0 = PtsToAngle(&pts[i - 2], &pts[i - 1], kFixedOne);
  }
}

bool CheckSmooth(FPoint a, FPoint b, FPoint c, FPoint d) {
  long da = VectorDirection(a);
  long db = VectorDirection(b);
  long t = Delta(da, db);
  // 1.
  if (t > cfd::kSmoothCorner) return false;
  // 2.
  if (CheapDistPoint(&c, &ptZero) < gPixMinKinkDist || t < cfd::kSmoothGentle ||
      CheapDistPoint(&d, &ptZero) < gPixMinKinkDist)
    return true;
  // 3.
  if (t > cfd::kSmoothSharp) return false;
  // 4.
  return Delta(da, VectorDirection(c)) > t / 6 || Delta(db, VectorDirection(d)) > t / 6;
}
