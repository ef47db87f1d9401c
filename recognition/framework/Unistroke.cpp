/*
 * Recognises a single pen stroke as a letter, a digit or an editing gesture by comparing it with
 * fixed template paths. The stroke is resampled to a fixed number of points, scaled and scored by
 * its mean distance from each template, lower being better. Template shapes are made on the first
 * classification and reused. TUnistrokeRecognizer connects this to the word recogniser: Read takes
 * a unit's samples, classifies them in the mode set by AreaInfoSetParameters, applies the shift
 * state and stores the matches as interpretations. The templates also supply the example letters
 * built for scripts.
 */
#include "recognition/framework/Unistroke.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WordUnits.h"

namespace unistroke_cpp {
namespace {

// Must stay 0: a path shorter than kSegments is filled up with zeroed segments, and those are what
// end it.
constexpr uint32_t kEnd = 0;
constexpr uint32_t kMove = 1;
constexpr uint32_t kLine = 2;
constexpr uint32_t kArc = 3;
constexpr long kSegments = 8;
constexpr double kPi = 3.14159265358979323846;
// Strokes flatter than this (short side over long side) are penalised against shaped templates.
constexpr double kFlatAspect = 0.2;
// Worth 30 points in the final score, which is the distance times 1000.
constexpr double kDigitBias = 0.03;

// A move or line uses only v[0] and v[1], its end point. An arc uses all six: center, radii, then
// start and end angle in degrees.
struct Segment {
  uint32_t kind;
  double v[6];
};

// One template: its character, whether it is a digit, whether it is one straight line (scaled
// uniformly), and its path in the unit square (y grows downward); a segment of kind 0 ends it.
struct Template {
  uint16_t character;
  uint8_t digit;
  uint8_t line;
  Segment path[kSegments];
};

constexpr Segment M(double x, double y) {
  return {kMove, {x, y, 0, 0, 0, 0}};
}
constexpr Segment L(double x, double y) {
  return {kLine, {x, y, 0, 0, 0, 0}};
}
// Angles run counterclockwise on screen, with 0 at the right and 90 at the top. An end below the
// start runs clockwise: 90 to -90 goes from the top through the right to the bottom, as in the
// bowl of a b.
constexpr Segment A(double cx, double cy, double rx, double ry, double start, double end) {
  return {kArc, {cx, cy, rx, ry, start, end}};
}

// Drawing direction is part of a template: space and backspace are the same line run in opposite
// ways. A character may have several entries, as t and v do, and KeepBest merges them. Since o and
// 0, like i and 1, share a path, only the digit bias separates them. On equal scores the earlier
// entry ranks first.
constexpr Template kTemplates[kUnistrokeTemplateCount] = {
    {'a', 0, 0, {M(0, 1), L(0.5, 0), L(1, 1)}},
    {'b', 0, 0, {M(0, 0), L(0, 1), L(0, 0), A(0, 0.25, 0.8, 0.25, 90, -90), A(0, 0.75, 1, 0.25, 90, -90)}},
    {'c', 0, 0, {M(0.85, 0.15), A(0.5, 0.5, 0.5, 0.5, 45, 315)}},
    {'d', 0, 0, {M(0, 0), L(0, 1), L(0, 0), A(0, 0.5, 1, 0.5, 90, -90)}},
    {'e', 0, 0, {M(0.95, 0.1), A(0.6, 0.25, 0.4, 0.25, 30, 270), A(0.6, 0.75, 0.4, 0.25, 90, 330)}},
    {'f', 0, 0, {M(1, 0), L(0, 0), L(0, 1)}},
    {'g', 0, 0, {M(0.85, 0.15), A(0.5, 0.5, 0.5, 0.5, 45, 330), L(1, 0.55), L(0.55, 0.55)}},
    {'h', 0, 0, {M(0, 0), L(0, 1), L(0, 0.6), A(0.5, 0.6, 0.5, 0.3, 180, 0), L(1, 1)}},
    {'i', 0, 1, {M(0.5, 0), L(0.5, 1)}},
    {'j', 0, 0, {M(0.75, 0), L(0.75, 0.7), A(0.4, 0.7, 0.35, 0.3, 0, -180)}},
    {'k', 0, 0, {M(1, 0), L(0, 0.5), L(1, 1)}},
    {'l', 0, 0, {M(0, 0), L(0, 1), L(1, 1)}},
    {'m', 0, 0, {M(0, 1), L(0.2, 0), L(0.5, 0.7), L(0.8, 0), L(1, 1)}},
    {'n', 0, 0, {M(0, 1), L(0, 0), L(1, 1), L(1, 0)}},
    {'o', 0, 0, {M(0.5, 0), A(0.5, 0.5, 0.5, 0.5, 90, 450)}},
    {'p', 0, 0, {M(0, 1), L(0, 0), A(0, 0.27, 0.9, 0.27, 90, -90)}},
    {'q', 0, 0, {M(0.5, 0), A(0.5, 0.45, 0.5, 0.45, 90, 450), L(1, 1)}},
    {'r', 0, 0, {M(0, 1), L(0, 0), A(0, 0.27, 0.9, 0.27, 90, -90), L(1, 1)}},
    {'s', 0, 0, {M(0.95, 0.12), A(0.5, 0.25, 0.5, 0.25, 20, 270), A(0.5, 0.75, 0.5, 0.25, 90, -160)}},
    {'t', 0, 0, {M(0, 0), L(1, 0), L(1, 1)}},
    {'u', 0, 0, {M(0, 0), L(0, 0.55), A(0.5, 0.55, 0.5, 0.45, 180, 360), L(1, 0)}},
    {'v', 0, 0, {M(0, 0), L(0.5, 1), L(1, 0)}},
    {'w', 0, 0, {M(0, 0), L(0.25, 1), L(0.5, 0.35), L(0.75, 1), L(1, 0)}},
    {'x', 0, 1, {M(0, 0), L(1, 1)}},
    {'y', 0, 0, {M(0, 0), L(0.5, 0.5), L(1, 0), L(0.3, 1)}},
    {'z', 0, 0, {M(0, 0), L(1, 0), L(0, 1), L(1, 1)}},
    {'t', 0, 0, {M(0, 0), L(1, 0), L(0.5, 0), L(0.5, 1)}},
    {'v', 0, 0, {M(0, 0), L(0.5, 1), L(1, 0), L(0.85, 0.1)}},
    {kUnistrokeSpace, 0, 1, {M(0, 0.5), L(1, 0.5)}},
    {kUnistrokeBackspace, 0, 1, {M(1, 0.5), L(0, 0.5)}},
    {kUnistrokeReturn, 0, 1, {M(1, 0), L(0, 1)}},
    {kUnistrokeShift, 0, 1, {M(0.5, 1), L(0.5, 0)}},
    {'0', 1, 0, {M(0.5, 0), A(0.5, 0.5, 0.5, 0.5, 90, 450)}},
    {'1', 1, 1, {M(0.5, 0), L(0.5, 1)}},
    {'2', 1, 0, {M(0.05, 0.25), A(0.5, 0.3, 0.45, 0.3, 160, -20), L(0, 1), L(1, 1)}},
    {'3', 1, 0, {M(0.1, 0.1), A(0.5, 0.25, 0.45, 0.25, 150, -90), A(0.5, 0.75, 0.45, 0.25, 90, -150)}},
    {'4', 1, 0, {M(0.6, 0), L(0, 0.7), L(1, 0.7)}},
    {'5', 1, 0, {M(1, 0), L(0.1, 0), L(0.05, 0.45), A(0.45, 0.7, 0.5, 0.3, 135, -150)}},
    {'6', 1, 0, {M(0.85, 0), L(0.3, 0.3), L(0, 0.68), A(0.5, 0.68, 0.5, 0.32, 180, 520)}},
    {'7', 1, 0, {M(0, 0), L(1, 0), L(0.3, 1)}},
    {'8',
     1,
     0,
     {M(0.95, 0.12), A(0.5, 0.25, 0.5, 0.25, 20, 270), A(0.5, 0.75, 0.5, 0.25, 90, -180), L(1, 0)}},
    {'9', 1, 0, {M(1, 0.3), A(0.5, 0.3, 0.5, 0.3, 0, 360), L(1, 1)}},
};

// Filled by MakeTemplateShapes, index for index with kTemplates.
Shape gTemplateShapes[kUnistrokeTemplateCount];
bool gTemplatesMade = false;

// The template's path as interleaved points; the number of points (at most 400).
long BuildPath(const Template& t, double* out) {
  long n = 0;
  auto add = [&](double x, double y) {
    // Points beyond the limit are dropped, which protects the caller's buffer of 2 *
    // kUnistrokeMaxPathPoints numbers.
    if (n >= kUnistrokeMaxPathPoints) return;
    out[2 * n] = x;
    out[2 * n + 1] = y;
    ++n;
  };
  for (const Segment& s : t.path) {
    if (s.kind == kEnd) break;
    if (s.kind == kMove || s.kind == kLine) {
      // Only the end point is added, as Resample fills in the points along straight pieces.
      add(s.v[0], s.v[1]);
    } else if (s.kind == kArc) {
      double start = s.v[4];
      double end = s.v[5];
      // Gives steps of less than 10 degrees in either direction. A full turn from 90 to 450 makes
      // 360 / 10 + 1 = 37 steps, hence 38 points with both ends included.
      long steps = static_cast<long>(std::floor(std::fabs(end - start) / 10.0)) + 1;
      for (long k = 0; k <= steps; ++k) {
        double a =
            (start + (end - start) * static_cast<double>(k) / static_cast<double>(steps)) * kPi / 180.0;
        // The sine is subtracted because y grows downward, which puts 90 degrees at the top.
        add(s.v[0] + s.v[2] * std::cos(a), s.v[1] - s.v[3] * std::sin(a));
      }
    }
  }
  return n;
}

struct Box {
  double minX, minY, maxX, maxY;
  double Width() const { return maxX - minX; }
  double Height() const { return maxY - minY; }
};

Box BoxOf(const Shape& s) {
  Box b{s.x[0], s.y[0], s.x[0], s.y[0]};
  for (long i = 1; i < kUnistrokePoints; ++i) {
    b.minX = std::min(b.minX, s.x[i]);
    b.maxX = std::max(b.maxX, s.x[i]);
    b.minY = std::min(b.minY, s.y[i]);
    b.maxY = std::max(b.maxY, s.y[i]);
  }
  return b;
}

// Scales the shape by (sx, sy) about its box's center, which moves to the origin.
void ScaleAboutCenter(const Shape& in, const Box& b, double sx, double sy, Shape* out) {
  double cx = (b.minX + b.maxX) / 2;
  double cy = (b.minY + b.maxY) / 2;
  for (long i = 0; i < kUnistrokePoints; ++i) {
    out->x[i] = (in.x[i] - cx) * sx;
    out->y[i] = (in.y[i] - cy) * sy;
  }
}

// The non-uniform scale: each side to 1, but no side counted as shorter than an eighth of the long one
// (so a nearly straight stroke is not blown up into noise).
void ScaleShaped(const Shape& in, const Box& b, double m, Shape* out) {
  // For a stroke 40 wide and 2 high, m / 8 is 5, so the height is divided by 5 and becomes 0.4
  // instead of 1.
  ScaleAboutCenter(in, b, 1 / std::max(b.Width(), m / 8), 1 / std::max(b.Height(), m / 8), out);
}

// Runs the templates through the same resampling and scaling that UnistrokeClassify applies to a
// stroke. The two must stay in step, or the distances stop being comparable.
void MakeTemplateShapes() {
  double path[2 * kUnistrokeMaxPathPoints];
  for (long i = 0; i < kUnistrokeTemplateCount; ++i) {
    const Template& t = kTemplates[i];
    Shape resampled;
    Resample(path, BuildPath(t, path), &resampled);
    Box b = BoxOf(resampled);
    double m = std::max(b.Width(), b.Height());
    // Keeps the divisions below from dividing by zero if a path has no extent.
    if (m <= 0) m = 1;
    // A line keeps its proportions, since its slope is what tells it apart; scaling each side
    // separately would distort that.
    if (t.line)
      ScaleAboutCenter(resampled, b, 1 / m, 1 / m, &gTemplateShapes[i]);
    else
      ScaleShaped(resampled, b, m, &gTemplateShapes[i]);
  }
  gTemplatesMade = true;
}

// Compares the i-th point with the i-th point, so start and direction count. A stroke drawn left
// to right is about 0.5 away from the backspace template, though it covers the same line.
double MeanDistance(const Shape& a, const Shape& b) {
  double sum = 0;
  for (long i = 0; i < kUnistrokePoints; ++i)
    sum += std::hypot(a.x[i] - b.x[i], a.y[i] - b.y[i]);
  return sum / kUnistrokePoints;
}

// These are the lookalikes across the two modes: 0 and o, 1 and i, 5 and s. Other characters carry
// no bias, so a letter can still be returned in digit mode.
bool TakesDigitBias(uint16_t c) {
  return c == '0' || c == '1' || c == '5' || c == 'i' || c == 'o' || c == 's';
}

bool IsSpecial(uint16_t c) {
  return c == kUnistrokeSpace || c == kUnistrokeBackspace || c == kUnistrokeReturn || c == kUnistrokeShift;
}

// Keeps out[0..*count) ascending by score with one entry per character; among equal scores the
// earlier entry stays first.
void KeepBest(UnistrokeMatch* out, long* count, long k, uint16_t c, long score) {
  for (long i = 0; i < *count; ++i) {
    if (out[i].character != c) continue;
    // The entry already held is at least as good, so the new one is dropped. Otherwise the old
    // entry is taken out and the character is inserted afresh at its new rank.
    if (out[i].score <= score) return;
    std::copy(out + i + 1, out + *count, out + i);
    --*count;
    break;
  }
  long at = 0;
  while (at < *count && out[at].score <= score)
    ++at;
  if (at >= k) return;
  // When the list is full, the last entry falls off. With k = 3 and scores 100, 200, 300, a new
  // 150 goes to slot 1, 200 moves to slot 2 and 300 is lost.
  long end = std::min(*count, k - 1);
  std::copy_backward(out + at, out + end, out + end + 1);
  out[at] = {c, score};
  *count = end + 1;
}

bool TraceOn() {
  // The environment is read once, on the first call; later changes to the variable have no effect.
  static const bool on = [] {
    const char* value = std::getenv("VELTOR_TRACE_UNISTROKE");
    return value != nullptr && *value != 0;
  }();
  return on;
}

void TraceName(uint16_t c, long score) {
  switch (c) {
    case kUnistrokeSpace:
      std::fprintf(stderr, " space/%ld", score);
      break;
    case kUnistrokeBackspace:
      std::fprintf(stderr, " backspace/%ld", score);
      break;
    case kUnistrokeReturn:
      std::fprintf(stderr, " return/%ld", score);
      break;
    case kUnistrokeShift:
      std::fprintf(stderr, " shift/%ld", score);
      break;
    default:
      std::fprintf(stderr, " %c/%ld", static_cast<char>(c), score);
  }
}

}  // namespace
}  // namespace unistroke_cpp

namespace usc = unistroke_cpp;

// Places kUnistrokePoints points at equal distances along the path, starting at its first point.
// With a step of 4 and two segments of length 10, points fall at 4 and 8 on the first; the
// remaining 2 carry over, so the next lies 2 into the second. An empty path gives all zeros.
void Resample(const double* points, long count, Shape* shape) {
  if (count < 1) {
    std::fill(shape->x, shape->x + kUnistrokePoints, 0.0);
    std::fill(shape->y, shape->y + kUnistrokePoints, 0.0);
    return;
  }
  double lastX = points[2 * (count - 1)];
  double lastY = points[2 * (count - 1) + 1];
  shape->x[0] = points[0];
  shape->y[0] = points[1];
  long placed = 1;
  if (count >= 2) {
    double length = 0;
    for (long i = 1; i < count; ++i)
      length += std::hypot(points[2 * i] - points[2 * i - 2], points[2 * i + 1] - points[2 * i - 1]);
    // N points have N - 1 gaps between them.
    double step = length / (kUnistrokePoints - 1);
    double walked = 0;
    for (long i = 1; i < count && placed < kUnistrokePoints; ++i) {
      double ax = points[2 * i - 2], ay = points[2 * i - 1];
      double bx = points[2 * i], by = points[2 * i + 1];
      double d = std::hypot(bx - ax, by - ay);
      // Repeated points have d = 0 and are passed over here, as dividing by d would fail.
      if (d > 0 && walked + d >= step) {
        double t = (step - walked) / d;
        double qx = ax + t * (bx - ax);
        double qy = ay + t * (by - ay);
        shape->x[placed] = qx;
        shape->y[placed] = qy;
        ++placed;
        double ux = (bx - ax) / d, uy = (by - ay) / d;
        double rest = d * (1 - t);
        // A long segment can hold several points, so stepping goes on until less than one step is
        // left.
        while (rest >= step && placed < kUnistrokePoints) {
          qx += ux * step;
          qy += uy * step;
          shape->x[placed] = qx;
          shape->y[placed] = qy;
          ++placed;
          rest -= step;
        }
        // The unused remainder counts towards the first step on the next segment.
        walked = rest;
      } else {
        walked += d;
      }
    }
  }
  // Rounding can leave the final point unplaced, and a path of one point or no length places only
  // the first. The last input point fills what remains.
  for (; placed < kUnistrokePoints; ++placed) {
    shape->x[placed] = lastX;
    shape->y[placed] = lastY;
  }
}

// Writes up to maxMatches entries to out, best first, and returns their number. The points are
// interleaved x and y in any unit, because the scaling removes size and position. Returns 0 for
// fewer than two points or a stroke without extent.
long UnistrokeClassify(const double* points, long count, UnistrokeMode mode, UnistrokeMatch* out,
                       long maxMatches) {
  if (!usc::gTemplatesMade) usc::MakeTemplateShapes();
  if (points == nullptr || out == nullptr || count < 2 || maxMatches < 1) return 0;
  Shape stroke;
  Resample(points, count, &stroke);
  usc::Box b = usc::BoxOf(stroke);
  double m = std::max(b.Width(), b.Height());
  double length = 0;
  for (long i = 1; i < count; ++i)
    length += std::hypot(points[2 * i] - points[2 * i - 2], points[2 * i + 1] - points[2 * i - 1]);
  // Written as negated comparisons so that a NaN is rejected as well.
  if (!(m > 0) || !(length > 0)) return 0;
  Shape uniform;
  Shape shaped;
  usc::ScaleAboutCenter(stroke, b, 1 / m, 1 / m, &uniform);
  usc::ScaleShaped(stroke, b, m, &shaped);
  double aspect = std::min(b.Width(), b.Height()) / m;
  long found = 0;
  for (long i = 0; i < kUnistrokeTemplateCount; ++i) {
    const usc::Template& t = usc::kTemplates[i];
    // The stroke must be scaled the way the template was: uniformly for a line, side by side for a
    // shape.
    double d = usc::MeanDistance(usc::gTemplateShapes[i], t.line ? uniform : shaped);
    // An aspect of 0.05 adds 2 * (0.2 - 0.05) = 0.3, or 300 points, which keeps nearly straight
    // strokes with the line templates.
    if (!t.line && aspect < usc::kFlatAspect) d += 2 * (usc::kFlatAspect - aspect);
    // The bias applies when the template's class and the mode disagree: o is penalised in digit
    // mode, 0 in letter mode.
    if (usc::TakesDigitBias(t.character) && (t.digit != 0) != (mode == kUnistrokeDigits))
      d += usc::kDigitBias;
    // Rounds to the nearest thousandth: a distance of 0.1234 becomes 123.
    auto score = static_cast<long>(std::floor(d * 1000 + 0.5));
    usc::KeepBest(out, &found, maxMatches, t.character, score);
  }
  return found;
}

long UnistrokeTemplatePath(unsigned short character, unsigned char digit, double scale, double* out,
                           long maxPoints) {
  if (out == nullptr || maxPoints <= 0) return 0;
  for (const usc::Template& t : usc::kTemplates) {
    // The first entry that fits wins, so for t and v the later variants are not returned.
    if (t.character != character || t.digit != digit) continue;
    double path[2 * kUnistrokeMaxPathPoints];
    Shape shape;
    Resample(path, usc::BuildPath(t, path), &shape);
    // A smaller maxPoints cuts the path short instead of spacing the points wider, so a caller
    // wanting the whole shape needs room for kUnistrokePoints pairs.
    long n = std::min(maxPoints, kUnistrokePoints);
    for (long i = 0; i < n; ++i) {
      out[2 * i] = shape.x[i] * scale;
      out[2 * i + 1] = shape.y[i] * scale;
    }
    return n;
  }
  return 0;
}

// Builds an array of words, each an array of letter frames with interleaved integer points and a
// width.
Ref UnistrokeExample() {
  static const char* const kWords[] = {"one", "two", "123"};
  RefVar examples(MakeArray(0));
  for (const char* word : kWords) {
    RefVar letters(MakeArray(0));
    for (const char* c = word; *c != 0; ++c) {
      double path[2 * kUnistrokePoints];
      bool digit = *c >= '0' && *c <= '9';
      long n =
          UnistrokeTemplatePath(static_cast<unsigned char>(*c), digit ? 1 : 0, 1.0, path, kUnistrokePoints);
      if (n == 0) continue;
      // The left edge is subtracted below so that each letter starts at x = 0 and its width is its
      // own extent.
      double minX = path[0], maxX = path[0];
      for (long i = 1; i < n; ++i) {
        minX = std::min(minX, path[2 * i]);
        maxX = std::max(maxX, path[2 * i]);
      }
      RefVar points(MakeArray(2 * n));
      for (long i = 0; i < n; ++i) {
        auto x = static_cast<int64_t>(std::floor((path[2 * i] - minX) * 12 + 0.5));
        // The unit square becomes 12 wide and 19 high with a top margin of 3, so y runs from 3 to
        // 22.
        auto y = static_cast<int64_t>(std::floor(path[2 * i + 1] * 19 + 3 + 0.5));
        SetArraySlotRef(points, 2 * i, MAKEINT(x));
        SetArraySlotRef(points, 2 * i + 1, MAKEINT(y));
      }
      // The digit 1 is a vertical line with no extent, so it gets the minimum width of 2.
      auto width = std::max<int64_t>(static_cast<int64_t>(std::floor((maxX - minX) * 12 + 0.5)), 2);
      RefVar letter(AllocateFrame());
      SetFrameSlot(letter, RefVar(Intern("points")), points);
      SetFrameSlot(letter, RefVar(Intern("width")), RefVar(MAKEINT(width)));
      AddArraySlot(letters, letter);
    }
    AddArraySlot(examples, letters);
  }
  return examples;
}

// ----- The engine -----

constinit const TClassInfo TUnistrokeRecognizer::kClassInfo =
    MakeClassInfo<TUnistrokeRecognizer>("TUnistrokeRecognizer", "THostWordEngine", kNoCapabilities);

void RegisterUnistrokeRecognizer() {
  // Does nothing without a registry, so the registry must exist before this call.
  if (gProtocolRegistry != nullptr) TUnistrokeRecognizer::kClassInfo.Register();
}

void TUnistrokeRecognizer::New() {
  fShiftState = kShiftNone;
  fDigitMode = 0;
}

void TUnistrokeRecognizer::Delete() {}

void TUnistrokeRecognizer::Initialize() {
  fShiftState = kShiftNone;
  fDigitMode = 0;
}

// The group is closed at once, as one stroke is a whole character here and no later stroke can
// join it.
void TUnistrokeRecognizer::Group(TStrokeUnit* stroke) {
  EndSubs(MakeNewGroupFromStroke(stroke));
}

// A unit that already has interpretations is left alone, so the same stroke does not advance the
// shift state twice.
void TUnistrokeRecognizer::Classify(TWRecUnit* unit) {
  if (InterpretationCount(unit) == 0) Read(unit, 1);
}

// Passing 0 reads the stroke again without advancing the shift state, though letters still follow
// the state now in force.
void TUnistrokeRecognizer::Reclassify(TWRecUnit* unit) {
  Read(unit, 0);
}

// The engine has no baseline of its own: the shared finder answers when it is installed, else the
// points are left as given.
void TUnistrokeRecognizer::FindBaseline(TStroke** strokes, Point* points) {
  if (gFindBaselineHook != nullptr) gFindBaselineHook(strokes, points);
}

void TUnistrokeRecognizer::GroupInkStroke(TStrokeUnit*, unsigned long, unsigned long, unsigned char) {}

// The area block holds one word: 1 when the area takes digits only.
long TUnistrokeRecognizer::AreaInfoGetSize() {
  return sizeof(long);
}

void TUnistrokeRecognizer::AreaInfoFillDefaults(char** block) {
  if (block != nullptr && *block != nullptr) *reinterpret_cast<long*>(*block) = 0;
}

void TUnistrokeRecognizer::AreaInfoConfigure(char** block, const RefVar& config) {
  constexpr int64_t kCharsAllowed = 0x1000;
  constexpr int64_t kNumbersAllowed = 0x2000;
  constexpr int64_t kLettersAllowed = 0x4000;
  if (block == nullptr || *block == nullptr) return;
  long digits = 0;
  if (IsFrame(config)) {
    Ref mask = GetVariable(config, RefVar(Intern("inputmask")), nullptr, false);
    if (ISINT(mask)) {
      int64_t m = RINT(mask);
      // Digits only means the numbers bit without the other two: 0x2000 gives 1, 0x6000 gives 0. A
      // missing or non-integer mask also gives 0.
      if ((m & kNumbersAllowed) != 0 && (m & (kCharsAllowed | kLettersAllowed)) == 0) digits = 1;
    }
  }
  *reinterpret_cast<long*>(*block) = digits;
}

void TUnistrokeRecognizer::AreaInfoFreeDependents(char**) {}

// Read takes its mode from here, so this must run before the area's strokes are classified. A null
// block selects letters.
void TUnistrokeRecognizer::AreaInfoSetParameters(char** block) {
  fDigitMode = block != nullptr && *block != nullptr && *reinterpret_cast<long*>(*block) != 0 ? 1 : 0;
}

void TUnistrokeRecognizer::UnitInfoFreePtr(char*) {}

long TUnistrokeRecognizer::VerifyWordSymbols(unsigned short*) {
  return 1;
}

long TUnistrokeRecognizer::UnitConfidence(TWRecUnit* unit) {
  // Interpretation 0 is tested because Read adds the best match first. A unit without a reading is
  // treated like one scored at the ink threshold.
  if (InterpretationCount(unit) == 0 || GetScore(unit, 0) >= kUnistrokeInkScore) return 2;
  return 1;
}

void TUnistrokeRecognizer::Sleep() {
  // Caps lock is dropped as well; the digit mode stays.
  fShiftState = kShiftNone;
}

void TUnistrokeRecognizer::WakeUp() {}

void TUnistrokeRecognizer::Read(TWRecUnit* unit, unsigned char classify) {
  TUnit* sub = SubCount(unit) > 0 ? GetSub(unit, 0) : nullptr;
  // Just the first sub-unit is read, and only if it is a stroke.
  if (sub == nullptr || sub->fType != kStrokeUnitType) return;
  auto* strokeUnit = static_cast<TStrokeUnit*>(sub);
  TStroke* stroke = StrokeUnitStroke(strokeUnit);
  long count = stroke != nullptr ? std::min(StrokeSize(stroke), kUnistrokeMaxSamples) : 0;
  if (count <= 0) return;
  // Static, so the large buffer stays off the stack; Read must therefore not be entered again
  // while it runs.
  static double samples[2 * kUnistrokeMaxSamples];
  for (long i = 0; i < count; ++i) {
    SamplePt* sample = GetSamplePtAddress(stroke, i);
    // Coordinates arrive as 16.16 fixed point.
    samples[2 * i] = static_cast<double>(StrokeSampleX(sample)) / 65536.0;
    samples[2 * i + 1] = static_cast<double>(StrokeSampleY(sample)) / 65536.0;
  }
  UnistrokeMatch matches[kUnistrokeMatches];
  long found = UnistrokeClassify(samples, count, fDigitMode != 0 ? kUnistrokeDigits : kUnistrokeLetters,
                                 matches, kUnistrokeMatches);
  // A tap of one sample ends here, leaving the unit without interpretations and the shift state
  // unchanged.
  if (found == 0) return;
  // Saved before the update, so the letter that uses up a single shift is still capitalised: after
  // one shift stroke, a comes out as A and the state returns to none.
  long before = fShiftState;
  if (classify != 0) {
    // Only the best match drives the state. Successive shift strokes go from none to once, to caps
    // lock and back to none.
    uint16_t best = matches[0].character;
    if (best == kUnistrokeShift)
      fShiftState = fShiftState == kShiftNone   ? kShiftOnce
                    : fShiftState == kShiftOnce ? kShiftCapsLock
                                                : kShiftNone;
    else if (best >= 'a' && best <= 'z' && fShiftState == kShiftOnce)
      fShiftState = kShiftNone;
  }
  for (long i = 0; i < found; ++i) {
    uint16_t c = matches[i].character;
    // A gesture counts only as the best match; further down the list it is dropped, and at the top
    // it ends the list below.
    if (usc::IsSpecial(c) && i > 0) continue;
    if (before != kShiftNone && c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - 'a' + 'A');
    long index = AddWordInterpretation(unit);
    if (index < 0) break;
    UniChar word[2] = {c, 0};
    // A shift types nothing, so its interpretation carries an empty word but still gets a label
    // and a score.
    if (c == kUnistrokeShift) word[0] = 0;
    SetWordString(unit, index, word);
    SetLabel(unit, index, static_cast<long>(kTypeLabel));
    SetScore(unit, index, matches[i].score);
    if (i == 0 && usc::IsSpecial(c)) break;
  }
  if (usc::TraceOn()) {
    std::fprintf(stderr, "unistroke: %ld points:", count);
    for (long i = 0; i < found; ++i)
      usc::TraceName(matches[i].character, matches[i].score);
    if (fShiftState == kShiftOnce) std::fprintf(stderr, " (shift)");
    if (fShiftState == kShiftCapsLock) std::fprintf(stderr, " (caps lock)");
    std::fprintf(stderr, "\n");
  }
}
