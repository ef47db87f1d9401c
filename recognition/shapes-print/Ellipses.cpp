// Circle and ellipse recognition.
#include "recognition/shapes-print/Ellipses.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/Angles.h"
#include "base/RomBugs.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"

namespace ellipses_cpp {
namespace {

// The circle: the box's aspect below 1.375, 92 % of the samples within 0.28125 of the radius.
constexpr Fixed kCircleMaxAspect = 90113;
constexpr Fixed kCircleRadiusSlop = 18432;
constexpr Fixed kCircleMinFraction = 60294;
constexpr Fixed kCircleScoreFactor = 109226667;  // 1666.67
// The ellipse: the box's diagonal and the major axis agree within 0.3125; 57 % of the samples have a
// focal-distance sum within 4 % of the major axis.
constexpr Fixed kEllipseSizeSlop = 20481;
constexpr long kEllipseLargeDiagonal = 30000;
constexpr Fixed kEllipseMinFraction = 37356;
constexpr Fixed kEllipseScoreFactor = 1500 * kFixedOne;
constexpr Fixed kOneAndAHalf = 98304;
// Values below this (1/10000) count as zero.
constexpr Fixed kEpsilon = 6;
// B / |1 - C| below this: the ellipse is upright.
constexpr Fixed kMinRotationRatio = 11534;  // 0.176
// Radians to degrees.
constexpr Fixed kHalfTurnDegrees = 11796480;
constexpr Fixed kPi = 205887;
// About 30 samples enter the fit.
constexpr unsigned long kFitSamples = 30;
// The positive last unknown replaced by modes 7, 8 and 9.
constexpr Fixed kModeSubstitutes[3] = {-24 * kFixedOne, -10 * kFixedOne, -1 * kFixedOne};
constexpr unsigned long kWideMode = 7;
constexpr unsigned long kSquareMode = 8;
constexpr unsigned long kTallMode = 9;

Fixed Sqrt16(Fixed v) {
  if (v <= 0) return 0;
  return static_cast<Fixed>((static_cast<int64_t>(FractSquareRoot(static_cast<uint32_t>(v))) + 64) >> 7);
}

Fixed Add(int64_t a, int64_t b) {
  return Wrap32(a + b);
}

// |v|, saturated to 32 bits.
Fixed Magnitude(int64_t v) {
  int64_t m = v < 0 ? -v : v;
  return m > INT32_MAX ? INT32_MAX : static_cast<Fixed>(m);
}

Fixed FractToFixed(Fract value) {
  return (value + 8192) >> 14;
}

int& At(int* a, long ndim, long r, long c) {
  return a[c * ndim + r];
}

FPoint PointAt(TArray* pts, unsigned long i) {
  FPoint p;
  std::memcpy(&p, pts->GetEntry(i), sizeof p);
  return p;
}

// The quadrant of p around c, counted counter-clockwise on the screen (whose y grows downwards).
int Quadrant(const FPoint& p, const FPoint& c) {
  if (p.x >= c.x) return p.y < c.y ? 0 : 3;
  return p.y < c.y ? 1 : 2;
}

Fixed Fraction(unsigned long count, unsigned long of) {
  // Both kept to 16 bits.
  return FixedDivide(static_cast<Fixed>((count & 0xFFFF) << 16),
                     static_cast<Fixed>(static_cast<uint32_t>(of & 0xFFFF) << 16));
}

long RoundToWhole(Fixed v) {
  return (static_cast<int64_t>(v) + 0x8000) >> 16;
}

// The shape may be an ellipse only with at most one inflection and no long straight side between two
// corners.
bool PlausibleOutline(TDArray* shape) {
  if (shape == nullptr) return true;
  bool inflected = false;
  GeneralPt previous;
  std::memcpy(&previous, shape->GetEntry(0), sizeof previous);
  bool previousCorner = true;  // the first point counts as not smooth
  for (unsigned long i = 1; i < shape->Count(); ++i) {
    GeneralPt point;
    std::memcpy(&point, shape->GetEntry(i), sizeof point);
    if (point.inflect != 0) {
      if (inflected) return false;
      inflected = true;
    }
    bool corner = point.smooth == 0;
    if (corner && previousCorner && CheapDistPoint(&point.pt, &previous.pt) > gPixMinKinkDist) return false;
    previousCorner = corner;
    previous = point;
  }
  return true;
}

}  // namespace
}  // namespace ellipses_cpp

namespace ell = ellipses_cpp;

TArray* GetPts(TStrokeUnit* s) {
  TStroke* stroke = s != nullptr ? s->GetStroke(0) : nullptr;
  if (stroke == nullptr) return nullptr;
  TArray* pts = TArray::Make(sizeof(FPoint), 0);
  if (pts == nullptr) return nullptr;
  for (unsigned long i = 0; i < stroke->Count(); ++i) {
    char* entry = pts->AddEntry();
    if (entry == nullptr) {
      pts->Dispose();
      return nullptr;
    }
    FPoint p;
    stroke->GetFPoint(static_cast<long>(i), &p);
    std::memcpy(entry, &p, sizeof p);
  }
  return pts;
}

bool TraceContour(TArray* pts, FPoint* c) {
  unsigned long n = pts->Count();
  if (n < 2) return true;
  int q = ell::Quadrant(ell::PointAt(pts, 0), *c);
  long run = 1;
  int direction = 0;
  for (unsigned long i = 1; i < n; i += 2) {
    int next = ell::Quadrant(ell::PointAt(pts, i), *c);
    if (next == q) {
      ++run;
      continue;
    }
    if (run < 2) {
      q = next;
      continue;
    }
    bool forward = next == q + 1 || (q == 3 && next == 0);
    bool backward = next == q - 1 || (q == 0 && next == 3);
    if (direction == 0) {
      // The first step sets the direction. It may wrap between quadrants 3 and 0, as a stroke drawn
      // clockwise from the upper right or counter-clockwise from the lower right does; the handheld
      // ROM refused such strokes, which the ROM-bug switch restores.
      bool wrapsAllowed = RomBugFixed();
      if (next == q + 1 || (wrapsAllowed && forward)) {
        direction = 1;
      } else if (next == q - 1 || (wrapsAllowed && backward)) {
        direction = -1;
      } else {
        return false;
      }
    } else if ((direction > 0 && !forward) || (direction < 0 && !backward)) {
      return false;
    }
    q = next;
    run = 1;
  }
  return true;
}

bool IsCircle(TStrokeUnit* s, FPoint* c, long* r, long* score) {
  FRect box;
  s->GetBBox(&box);
  Fixed width = box.right - box.left;
  Fixed height = box.bottom - box.top;
  // 1.
  if (FixedDivide(std::max(width, height), std::min(width, height)) >= ell::kCircleMaxAspect) return false;
  TArray* pts = GetPts(s);
  if (pts == nullptr) return false;
  // 2.
  unsigned long n = pts->Count();
  unsigned long near = 0;
  Fixed radius = static_cast<Fixed>(*r);
  for (unsigned long i = 0; i < n; ++i) {
    FPoint p = ell::PointAt(pts, i);
    Fixed off = ell::Magnitude(int64_t{CheapDistPoint(&p, c)} - radius);
    if (FixedDivide(off, radius) < ell::kCircleRadiusSlop) ++near;
  }
  Fixed frac = ell::Fraction(near, n);
  bool result = false;
  if (frac >= ell::kCircleMinFraction) {
    // 3.
    *score = ell::RoundToWhole(FixedMultiply(ell::kCircleScoreFactor, kFixedOne - frac));
    // 4.
    result = TraceContour(pts, c);
  }
  pts->Dispose();
  return result;
}

void Decomp(unsigned long n, long ndim, int* a, long* ipvt, int* det) {
  *det = kFixedOne;
  if (n == 0) return;
  for (unsigned long k = 0; k + 1 < n; ++k) {
    long kk = static_cast<long>(k);
    ipvt[k] = kk;
    int pivot = ell::At(a, ndim, kk, kk);
    *det = FixedMultiply(*det, pivot);
    if (ell::Magnitude(pivot) <= ell::kEpsilon) continue;
    for (long i = kk + 1; i < static_cast<long>(n); ++i)
      ell::At(a, ndim, i, kk) = ell::Add(0, -int64_t{FixedDivide(ell::At(a, ndim, i, kk), pivot)});
    for (long j = kk + 1; j < static_cast<long>(n); ++j) {
      int top = ell::At(a, ndim, kk, j);
      if (ell::Magnitude(top) <= ell::kEpsilon) continue;
      for (long i = kk + 1; i < static_cast<long>(n); ++i)
        ell::At(a, ndim, i, j) =
            Wrap32(int64_t{ell::At(a, ndim, i, j)} + FixedMultiply(ell::At(a, ndim, i, kk), top));
    }
  }
  ipvt[n - 1] = 1;
  long last = static_cast<long>(n) - 1;
  *det = FixedMultiply(FixedMultiply(*det, ell::At(a, ndim, last, last)), kFixedOne);
}

void Solve(unsigned long mode, long ndim, int* a, long* ipvt, int* b) {
  if (mode < 2) {
    b[0] = FixedDivide(b[0], ell::At(a, ndim, 0, 0));
    return;
  }
  long n = mode < ell::kWideMode ? static_cast<long>(mode) : static_cast<long>(kConicUnknowns);
  if (n > ndim) return;
  // Forward.
  for (long k = 0; k + 1 < n; ++k) {
    long p = ipvt[k];
    if (p >= 0 && p < n) std::swap(b[p], b[k]);
    for (long i = k + 1; i < n; ++i)
      b[i] = Wrap32(int64_t{b[i]} + FixedMultiply(ell::At(a, ndim, i, k), b[k]));
  }
  // Backward.
  for (long k = n - 1; k >= 1; --k) {
    b[k] = FixedDivide(b[k], ell::At(a, ndim, k, k));
    if (k == n - 1 && mode >= ell::kWideMode && mode <= ell::kTallMode && b[k] > 0)
      b[k] = ell::kModeSubstitutes[mode - ell::kWideMode];
    for (long i = 0; i < k; ++i)
      b[i] = Wrap32(int64_t{b[i]} - FixedMultiply(ell::At(a, ndim, i, k), b[k]));
  }
  b[0] = FixedDivide(b[0], ell::At(a, ndim, 0, 0));
}

bool IsEllipse(TStrokeUnit* s, FPoint* c, long* ra, long* rb, long* angle, long* score) {
  FRect box;
  s->GetBBox(&box);
  Fixed width = box.right - box.left;
  Fixed height = box.bottom - box.top;
  Fixed larger = std::max(width, height);
  if (larger <= 0) return false;
  TArray* pts = GetPts(s);
  if (pts == nullptr) return false;
  unsigned long n = pts->Count();
  auto done = [pts](bool result) {
    pts->Dispose();
    return result;
  };
  if (n < 2) return done(false);
  // 1. About 30 samples, scaled into [1, 5].
  Fixed scale = FixedDivide(4 * kFixedOne, larger);
  unsigned long step = std::max<unsigned long>(n / ell::kFitSamples + 1, 2);
  // The samples summed: 0, step, 2 step, ... up to the last. (Counting them as round((n - 1) / step)
  // + 1, as the handheld did, names one sample past the stroke's end whenever the quotient rounds up;
  // the count would then disagree with the sums and skew the fit.)
  unsigned long used = RomBugFixed() ? (n - 1) / step + 1 : ((n - 1) + step / 2) / step + 1;
  // 2.
  // Summed in 64 bits and kept to 32: the scaled samples lie within [1, 5], so the sums stay small
  // unless a stroke lies outside its own box.
  int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxxx = 0, syyy = 0, sxxy = 0, sxyy = 0, sxxxy = 0,
          sxxyy = 0, sxyyy = 0, syyyy = 0;
  for (unsigned long i = 0; i < n; i += step) {
    FPoint p = ell::PointAt(pts, i);
    Fixed x = ell::Add(FixedMultiply(ell::Add(p.x, -int64_t{box.left}), scale), kFixedOne);
    Fixed y = ell::Add(FixedMultiply(ell::Add(p.y, -int64_t{box.top}), scale), kFixedOne);
    Fixed xx = FixedMultiply(x, x);
    Fixed yy = FixedMultiply(y, y);
    Fixed xy = FixedMultiply(x, y);
    sx += x;
    sy += y;
    sxx += xx;
    syy += yy;
    sxy += xy;
    sxxx += FixedMultiply(xx, x);
    syyy += FixedMultiply(yy, y);
    sxxy += FixedMultiply(xx, y);
    sxyy += FixedMultiply(x, yy);
    sxxxy += FixedMultiply(xx, xy);
    sxxyy += FixedMultiply(xx, yy);
    sxyyy += FixedMultiply(xy, yy);
    syyyy += FixedMultiply(yy, yy);
  }
  // 3. x^2 + B xy + C y^2 + D x + E y + F = 0; the unknowns come out as B, C, D, F, E.
  Fixed m = static_cast<Fixed>(used) << 16;
  auto w = [](int64_t v) { return Wrap32(v); };
  auto minus = [](int64_t v) { return Wrap32(-int64_t{Wrap32(v)}); };
  int a[kConicUnknowns * kConicUnknowns] = {
      w(sxxyy), w(sxyyy), w(sxxy), w(sxyy), w(sxy),  // B
      w(sxyyy), w(syyyy), w(sxyy), w(syyy), w(syy),  // C
      w(sxxy),  w(sxyy),  w(sxx),  w(sxy),  w(sx),   // D
      w(sxy),   w(syy),   w(sx),   w(sy),   m,       // F
      w(sxyy),  w(syyy),  w(sxy),  w(syy),  w(sy),   // E
  };
  int b[kConicUnknowns] = {minus(sxxxy), minus(sxxyy), minus(sxxx), minus(sxxy), minus(sxx)};
  long ipvt[kConicUnknowns];
  int det;
  Decomp(kConicUnknowns, kConicUnknowns, a, ipvt, &det);
  unsigned long mode = width > 2 * static_cast<int64_t>(height)   ? ell::kWideMode
                       : height > 2 * static_cast<int64_t>(width) ? ell::kTallMode
                                                                  : ell::kSquareMode;
  Solve(mode, kConicUnknowns, a, ipvt, b);
  Fixed B = b[0], C = b[1], D = b[2], F = b[3], E = b[4];
  // 4. A real ellipse.
  Fixed hb = B / 2, hd = D / 2, he = E / 2;
  Fixed g = ell::Add(C, -static_cast<int64_t>(FixedMultiply(hb, hb)));
  if (ell::Magnitude(g) < ell::kEpsilon) return done(false);
  Fixed delta = Wrap32(int64_t{FixedMultiply(g, F)} +
                       FixedMultiply(ell::Add(FixedMultiply(B & ~1, hd), -int64_t{he}), he) -
                       FixedMultiply(FixedMultiply(hd, hd), C));
  if (ell::Magnitude(delta) < ell::kEpsilon) return done(false);
  int64_t onePlusC = int64_t{kFixedOne} + C;
  if ((delta > 0 && onePlusC > 0) || (delta < 0 && onePlusC < 0)) return done(false);
  // 5. The centre, back in pixels.
  Fixed back = larger / 4;
  Fixed cxNum = ell::Add(FixedMultiply(hb, he), -int64_t{FixedMultiply(C, hd)});
  Fixed cyNum = ell::Add(FixedMultiply(hb, hd), -int64_t{he});
  Fixed x = ell::Add(box.left, FixedMultiply(ell::Add(FixedDivide(cxNum, g), -kFixedOne), back));
  Fixed y = ell::Add(box.top, FixedMultiply(ell::Add(FixedDivide(cyNum, g), -kFixedOne), back));
  // 6. The axes.
  Fixed oneMinusC = ell::Add(kFixedOne, -int64_t{C});
  Fixed q = ell::Sqrt16(ell::Add(FixedMultiply(B, B), FixedMultiply(oneMinusC, oneMinusC)));
  Fixed lambda1 = Wrap32((onePlusC - q) / 2);
  Fixed lambda2 = Wrap32((onePlusC + q) / 2);
  Fixed k = FixedDivide(ell::Add(0, -int64_t{delta}), g);
  Fixed k1 = FixedDivide(k, lambda1);
  Fixed k2 = FixedDivide(k, lambda2);
  *ra = FixedMultiply(back, ell::Sqrt16(k1));
  *rb = FixedMultiply(back, ell::Sqrt16(k2));
  // 7. The rotation and the foci.
  Fixed theta = 0;
  if (ell::Magnitude(hb) >= ell::kEpsilon &&
      FixedDivide(ell::Magnitude(B), ell::Magnitude(oneMinusC)) >= ell::kMinRotationRatio)
    theta = FixedAtan2(oneMinusC < 0 ? ell::Add(0, -int64_t{oneMinusC}) : oneMinusC, B) / 2;
  Fixed focal = FixedMultiply(back, ell::Sqrt16(ell::Add(k1, -int64_t{k2})));
  Fixed dx = FixedMultiply(focal, ell::FractToFixed(FractCos(theta)));
  Fixed dy = FixedMultiply(focal, ell::FractToFixed(FractSin(theta)));
  *angle = FixedMultiplyDivide(theta, ell::kHalfTurnDegrees, ell::kPi);
  // 8.
  FPoint f1, f2;
  if (C > kFixedOne) {
    f1 = FPoint{ell::Add(x, dx), ell::Add(y, -int64_t{dy})};
    f2 = FPoint{ell::Add(x, -int64_t{dx}), ell::Add(y, dy)};
  } else {
    f1 = FPoint{ell::Add(x, -int64_t{dy}), ell::Add(y, dx)};
    f2 = FPoint{ell::Add(x, dy), ell::Add(y, -int64_t{dx})};
    *angle = -90 * kFixedOne - *angle;
  }
  *c = FPoint{x, y};
  // 9. The sum of the focal distances.
  int64_t tol = 4 * (2 * *ra) / 100;
  // The samples examined: 1, 1 + step, ... up to the last (the handheld's count could name samples
  // past the stroke's end).
  unsigned long examined =
      RomBugFixed() ? (n - 2) / step + 1 : ((n - 1) + step / 2) / step + ((n - 1) % step != 0 ? 1 : 0);
  unsigned long fits = 0;
  for (unsigned long i = 1; i < n; i += step) {
    FPoint p = ell::PointAt(pts, i);
    int64_t sum = int64_t{CheapDistPoint(&p, &f1)} + CheapDistPoint(&p, &f2);
    if (std::llabs(sum - 2 * *ra) < tol) ++fits;
  }
  Fixed frac = ell::Fraction(fits, examined);
  if (frac < ell::kEllipseMinFraction) return done(false);
  // 10.
  Fixed part = std::min(FixedMultiply(ell::kOneAndAHalf, frac), kFixedOne);
  *score = ell::RoundToWhole(FixedMultiply(ell::kEllipseScoreFactor, kFixedOne - part));
  return done(TraceContour(pts, c));
}

bool EllipseFitsBox(Fixed width, Fixed height, long major) {
  int64_t w = ell::RoundToWhole(width);
  int64_t h = ell::RoundToWhole(height);
  int64_t diagonal = w * w + h * h;
  int64_t m = major >> 16;
  int64_t difference = std::llabs(4 * m * m - diagonal);
  if (diagonal > ell::kEllipseLargeDiagonal) {
    difference /= 4;
    diagonal /= 4;
  }
  // A difference beyond 32 bits is far outside the slop.
  return diagonal > 0 && difference <= INT32_MAX && diagonal <= INT32_MAX &&
         FixedDivide(static_cast<Fixed>(difference), static_cast<Fixed>(diagonal)) < ell::kEllipseSizeSlop;
}

bool FindEllipses(TGeneralShapeUnit* u, long* type, long* score, long* angle) {
  // 1.
  *score = kShapeRejectedScore;
  *angle = 0;
  *type = kShapeClosed;
  auto* s = dynamic_cast<TStrokeUnit*>(u->GetSub(0));
  if (s == nullptr || u->InterpretationCount() == 0) return false;
  ShapeInterpretation& interp = u->interp;
  // 2.
  FRect box;
  u->GetBBox(&box);
  Fixed width = box.right - box.left;
  Fixed height = box.bottom - box.top;
  long r = (static_cast<int64_t>(width) + height) / 4;
  FPoint centre{static_cast<Fixed>((static_cast<int64_t>(box.left) + box.right) / 2),
                static_cast<Fixed>((static_cast<int64_t>(box.top) + box.bottom) / 2)};
  long circleScore = kShapeRejectedScore;
  FPoint c{};
  long ra = 0, rb = 0, ellipseAngle = 0, ellipseScore = kShapeRejectedScore;
  if (r > 0 && IsCircle(s, &centre, &r, &circleScore)) {
    // 3.
    *type = kShapeCircle;
    *score = circleScore;
    interp.cx = box.left + static_cast<Fixed>(r);
    interp.cy = box.top + static_cast<Fixed>(r);
    interp.ra = static_cast<Fixed>(r);
  } else if (IsEllipse(s, &c, &ra, &rb, &ellipseAngle, &ellipseScore)) {
    // 4.
    bool agrees = EllipseFitsBox(width, height, std::max(ra, rb));
    if (agrees) {
      *type = kShapeEllipse;
      *score = ellipseScore;
      *angle = ellipseAngle;
      interp.cx = c.x;
      interp.cy = c.y;
      interp.ra = static_cast<Fixed>(ra);
      interp.rb = static_cast<Fixed>(rb);
      interp.rot = static_cast<Fixed>(ellipseAngle);
    }
  }
  // 5.
  if (*type == kShapeClosed) return false;
  // 6.
  TDArray* general = u->GetGeneralShape();
  if (general != nullptr && general->Count() > 0 && !ell::PlausibleOutline(general)) return false;
  // 7.
  GDisposeShape(general);
  u->SetGeneralShape(nullptr);
  return true;
}
