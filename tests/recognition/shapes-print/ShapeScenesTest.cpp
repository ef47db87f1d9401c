// The shape recognizer's scenes: strokes drawn by a pen model (a path, its start and direction, a pen
// speed that slows down at corners or stays constant, tablet quantization to eighths of a pixel,
// seeded jitter) are grouped and classified in a controller world, and the type, score, angle and key
// points that come out are checked row by row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recognition/shapes-print/KeyPoints.h"
#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace shape_scenes_test {
namespace {

using namespace shape_test_world;

// A path as a dense polyline (a tenth of a pixel apart) with the indexes of its corners.
struct Trace {
  std::vector<PathPoint> points;
  std::vector<size_t> corners;
};

// A polyline through the corners.
Trace Polyline(const std::vector<PathPoint>& corners) {
  Trace t;
  t.points.push_back(corners[0]);
  for (size_t i = 1; i < corners.size(); ++i) {
    PathPoint a = corners[i - 1], b = corners[i];
    long n = std::max(1L, std::lround(std::hypot(b.x - a.x, b.y - a.y) * 10));
    if (i > 1) t.corners.push_back(t.points.size() - 1);
    for (long k = 1; k <= n; ++k)
      t.points.push_back({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
  }
  return t;
}

// An ellipse of semi-axes ra and rb around (cx, cy) turned by rot degrees counter-clockwise on the
// screen, from the angle `from` through `sweep` degrees (negative: clockwise on the screen).
Trace Ellipse(double cx, double cy, double ra, double rb, double rot, double from, double sweep) {
  Trace t;
  double r = rot * M_PI / 180;
  long n = std::lround(std::fabs(sweep) * 4);
  for (long k = 0; k <= n; ++k) {
    double a = (from + sweep * k / n) * M_PI / 180;
    double u = ra * std::cos(a), v = rb * std::sin(a);
    t.points.push_back({cx + u * std::cos(r) - v * std::sin(r), cy - u * std::sin(r) - v * std::cos(r)});
  }
  return t;
}

// A curve given by a function of t in [0, 1].
Trace Curve(const std::function<PathPoint(double)>& f, long n = 2000) {
  Trace t;
  for (long k = 0; k <= n; ++k)
    t.points.push_back(f(static_cast<double>(k) / n));
  return t;
}

struct PenModel {
  double speed = 2.5;          // pixels a sample
  bool dwellAtCorners = true;  // pauses of 6 samples within a fifth of a pixel
  double jitter = 0;
  uint32_t seed = 7;
};

// The samples of the pen along the trace.
std::vector<PathPoint> Sample(const Trace& trace, const PenModel& pen) {
  std::mt19937 random(pen.seed);
  std::uniform_real_distribution<double> shake(-pen.jitter, pen.jitter);
  std::vector<PathPoint> out;
  auto add = [&](PathPoint p) {
    if (pen.jitter > 0) {
      p.x += shake(random);
      p.y += shake(random);
    }
    out.push_back(p);
  };
  add(trace.points[0]);
  double travelled = 0;
  size_t corner = 0;
  for (size_t i = 1; i < trace.points.size(); ++i) {
    const PathPoint& a = trace.points[i - 1];
    const PathPoint& b = trace.points[i];
    travelled += std::hypot(b.x - a.x, b.y - a.y);
    bool atCorner = corner < trace.corners.size() && trace.corners[corner] == i;
    if (travelled >= pen.speed || atCorner || i + 1 == trace.points.size()) {
      if (travelled > pen.speed * 0.3 || atCorner || i + 1 == trace.points.size()) {
        add(b);
        travelled = 0;
      }
    }
    if (atCorner) {
      ++corner;
      if (pen.dwellAtCorners)
        for (int k = 1; k <= 6; ++k)
          add({b.x + 0.05 * (k % 2), b.y + 0.05 * (k % 3)});
    }
  }
  return out;
}

TStroke* StrokeOf(const std::vector<PathPoint>& samples, unsigned long downTime) {
  TStroke* stroke = TStroke::Make(0);
  for (const PathPoint& p : samples) {
    // Entries are added directly, so that long strokes are not thinned.
    auto* sample = reinterpret_cast<SamplePt*>(stroke->AddEntry());
    FPoint f{static_cast<Fixed>(std::lround(p.x * 65536)), static_cast<Fixed>(std::lround(p.y * 65536))};
    std::memset(sample, 0, sizeof *sample);
    SetPoint(sample, &f);
  }
  stroke->UpdateBBox();
  stroke->fDownTime = static_cast<long>(downTime);
  stroke->fUpTime = static_cast<long>(downTime + samples.size() / 2);
  stroke->SetFlags(kStrokeDone);
  return stroke;
}

struct Result {
  long type;
  long score;
  long angle;
  std::vector<GeneralPt> points;
  Fixed cx, cy, ra, rb;
};

class ShapeScenes : public ShapeWorld {
 protected:
  TGeneralShapeUnit* Draw(const std::vector<std::vector<PathPoint>>& strokes) {
    for (const auto& samples : strokes) {
      TStroke* stroke = StrokeOf(samples, fTime);
      fTime += stroke->Count() / 2 + 5;
      auto* unit = new TCountedStrokeUnit;
      unit->IStrokeUnit(fStrokeDomain, 2, stroke, nullptr);
      fStrokeUnits.push_back(unit);
      EXPECT_EQ(fDomain->Group(unit, nullptr), 1);
    }
    return Shapes().back();
  }
  Result Classify(TGeneralShapeUnit* shape) {
    fDomain->Classify(shape);
    Result r{shape->GetLabel(0), shape->GetScore(0), shape->GetAngle(0), {},
             shape->interp.cx,   shape->interp.cy,   shape->interp.ra,   shape->interp.rb};
    if (TDArray* general = shape->GetGeneralShape()) {
      for (unsigned long i = 0; i < general->Count(); ++i) {
        GeneralPt p;
        std::memcpy(&p, general->GetEntry(i), sizeof p);
        r.points.push_back(p);
      }
    }
    return r;
  }
  Result Scene(const std::vector<Trace>& traces, const PenModel& pen) {
    std::vector<std::vector<PathPoint>> strokes;
    for (const Trace& t : traces)
      strokes.push_back(Sample(t, pen));
    return Classify(Draw(strokes));
  }
};

std::string Describe(const Result& r) {
  char line[200];
  std::snprintf(line, sizeof line, "type %ld score %ld angle %.2f c (%.2f, %.2f) r %.2f %.2f:", r.type,
                r.score, r.angle / 65536.0, r.cx / 65536.0, r.cy / 65536.0, r.ra / 65536.0, r.rb / 65536.0);
  std::string s = line;
  for (const GeneralPt& p : r.points) {
    std::snprintf(line, sizeof line, " (%.2f,%.2f %s%s%s)", p.pt.x / 65536.0, p.pt.y / 65536.0,
                  p.ctrl ? "c" : "", p.smooth ? "s" : "", p.inflect ? "i" : "");
    s += line;
  }
  return s;
}

// The flags of the points: "." plain, or the letters c (control), s (smooth), i (inflection).
std::string Flags(const Result& r) {
  std::string out;
  for (const GeneralPt& p : r.points) {
    if (!out.empty()) out += ' ';
    std::string f = std::string(p.ctrl ? "c" : "") + (p.smooth ? "s" : "") + (p.inflect ? "i" : "");
    out += f.empty() ? "." : f;
  }
  return out;
}

// Which rows show what: a type and score; the angle (degrees) of an ellipse; the point count and
// flags; the positions of the on-curve points (or, for a curve, that they lie on the drawn path);
// the centre and axes of a circle or an ellipse; all within a tolerance in pixels.
constexpr double kAny = -1e9;
constexpr long kAnyScore = -1;
struct SceneRow {
  const char* name = "";
  std::vector<Trace> traces;
  PenModel pen;
  long type = 0;
  long score = 0;
  double angle = kAny;
  long points = -1;
  std::string flags;
  std::vector<PathPoint> positions;  // exact on-curve points, or empty
  bool onPath = false;               // on-curve points lie on the drawn path
  double tolerance = 0.13;           // an eighth of a pixel, and a little
  std::vector<double> ellipse;       // cx, cy, ra, rb
};

double DistanceToTrace(const std::vector<Trace>& traces, PathPoint p) {
  double best = 1e9;
  for (const Trace& t : traces)
    for (const PathPoint& q : t.points)
      best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
  return best;
}

SceneRow Row(const char* name, std::vector<Trace> traces, PenModel pen, long type, long score) {
  SceneRow row;
  row.name = name;
  row.traces = std::move(traces);
  row.pen = pen;
  row.type = type;
  row.score = score;
  return row;
}

Trace Square(double x, double y, double side) {
  return Polyline({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}});
}

Trace Circle(double cx, double cy, double r, double from, bool clockwise) {
  return Ellipse(cx, cy, r, r, 0, from, clockwise ? -360 : 360);
}

Trace Trefoil(double cx, double cy, double r) {
  return Curve(
      [=](double t) {
        double a = 2 * M_PI * t, radius = r * (1 + 0.3 * std::cos(3 * a));
        return PathPoint{cx + radius * std::cos(a), cy - radius * std::sin(a)};
      },
      2000);
}

// A regular polygon of n corners around (cx, cy), the first at the angle `from` (degrees,
// counter-clockwise on the screen), closed on its first corner.
Trace Regular(double cx, double cy, double r, int n, double from) {
  std::vector<PathPoint> corners;
  for (int k = 0; k <= n; ++k) {
    double a = (from + 360.0 * (k % n) / n) * M_PI / 180;
    corners.push_back({cx + r * std::cos(a), cy - r * std::sin(a)});
  }
  return Polyline(corners);
}

// A rectangle of sides w and h from (x, y), its first side turned by rot degrees clockwise on the
// screen.
Trace Turned(double x, double y, double w, double h, double rot) {
  double c = std::cos(rot * M_PI / 180), s = std::sin(rot * M_PI / 180);
  PathPoint a{x, y}, b{x + w * c, y + w * s}, d{x - h * s, y + h * c};
  PathPoint e{b.x - h * s, b.y + h * c};
  return Polyline({a, b, e, d, a});
}

// Lines and polygons: named, scored and beautified by equation finding.
std::vector<SceneRow> PolygonRows() {
  const PenModel dwell{2.5, true, 0, 7};
  std::vector<SceneRow> rows;
  auto add = [&](const char* name, Trace t, long type, long score, double angle,
                 std::vector<PathPoint> positions) {
    SceneRow row = Row(name, {std::move(t)}, dwell, type, score);
    row.angle = angle;
    row.positions = std::move(positions);
    row.tolerance = 0.01;
    rows.push_back(row);
  };
  // Lines: one side, score 500, the end moved onto the axis of a line within 9 degrees of it.
  add("a horizontal line", Polyline({{50, 100}, {200, 104}}), kShapeLine, 500, 90,
      {{50.00, 100.00}, {200.00, 100.00}});
  add("a vertical line", Polyline({{100, 50}, {101, 200}}), kShapeLine, 500, 0,
      {{100.00, 50.00}, {100.00, 200.00}});
  add("a diagonal line", Polyline({{50, 50}, {150, 150}}), kShapeLine, 500, 135,
      {{50.00, 50.00}, {150.00, 150.00}});
  add("a line 3 degrees from vertical", Polyline({{100, 50}, {107.86, 200}}), kShapeLine, 500, 0,
      {{100.00, 50.00}, {100.00, 200.00}});
  // Four axis sides whose first is longer than the gap between the ends: a rectangle after the rebuild.
  add("an open polyline of four axis sides", Polyline({{50, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 80}}),
      kShapeRectangle, 1100, 0,
      {{50.00, 50.00}, {150.00, 50.00}, {150.00, 150.00}, {50.00, 150.00}, {50.00, 80.00}});
  add("an open polyline of four axis sides of two lengths",
      Polyline({{50, 50}, {170, 50}, {170, 110}, {50, 110}, {50, 80}}), kShapeRectangle, 1200, 0,
      {{50.00, 50.00}, {170.00, 50.00}, {170.00, 110.00}, {50.00, 110.00}, {50.00, 80.00}});
  add("an open polyline of three sides", Polyline({{50, 50}, {150, 60}, {90, 150}, {200, 200}}),
      kShapePolyline, 1200, kAny, {{50.00, 50.00}, {156.00, 50.00}, {96.73, 137.88}, {208.18, 187.50}});
  add("a triangle", Regular(120, 150, 60, 3, 90), kShapeTriangle, 1000, kAny,
      {{120.00, 90.00}, {68.00, 180.00}, {172.00, 180.00}, {120.00, 90.00}});
  add("a square on the axes", Square(60, 60, 120), kShapeSquare, 900, 0,
      {{60.00, 60.00}, {180.00, 60.00}, {180.00, 180.00}, {60.00, 180.00}, {60.00, 60.00}});
  add("a square tilted by 30 degrees", Turned(100, 60, 100, 100, 30), kShapeSquare, 700, 30,
      {{100.00, 60.00}, {187.47, 110.50}, {136.97, 197.97}, {49.50, 147.47}, {100.00, 60.00}});
  // At 45 degrees the sides are mirrored by the horizontal axis instead of being partners.
  add("a square tilted by 45 degrees", Turned(120, 60, 100, 100, 45), kShapeFourSided, 700, kAny,
      {{120.00, 60.00}, {191.42, 131.42}, {120.00, 202.84}, {48.58, 131.42}, {120.00, 60.00}});
  add("a rectangle on the axes", Polyline({{40, 60}, {200, 60}, {200, 140}, {40, 140}, {40, 60}}),
      kShapeRectangle, 1100, 90,
      {{40.00, 60.00}, {200.00, 60.00}, {200.00, 140.00}, {40.00, 140.00}, {40.00, 60.00}});
  // The angle of a rectangle is the direction of its longer first or second side.
  add("a rectangle tilted by 30 degrees", Turned(100, 60, 140, 70, 30), kShapeRectangle, 900, 120,
      {{100.00, 60.00}, {222.98, 131.00}, {187.48, 192.49}, {64.50, 121.49}, {100.00, 60.00}});
  add("an irregular four-sided polygon is solved",
      Polyline({{50, 60}, {190, 80}, {170, 200}, {70, 150}, {50, 60}}), kShapeClosedPolygon, 1300, kAny,
      {{50.00, 60.00}, {190.00, 60.00}, {170.00, 200.00}, {70.00, 152.10}, {50.00, 60.00}});
  // Opposite sides equal: every term of the closure sums cancels, so no sum equations are made.
  add("a parallelogram", Polyline({{50, 100}, {150, 100}, {190, 170}, {90, 170}, {50, 100}}), kShapeFourSided,
      1100, kAny, {{50.00, 100.00}, {150.00, 100.00}, {191.00, 171.01}, {91.00, 171.01}, {50.00, 100.00}});
  add("a pentagon", Regular(120, 150, 70, 5, 90), kShapeClosedPolygon, 800, kAny,
      {{120.00, 80.00},
       {53.44, 128.25},
       {78.83, 206.62},
       {161.19, 206.62},
       {186.56, 128.25},
       {120.07, 80.00}});
  add("a hexagon", Regular(120, 150, 70, 6, 0), kShapeClosedPolygon, 600, kAny,
      {{190.00, 150.00},
       {155.00, 89.38},
       {85.00, 89.38},
       {50.00, 150.00},
       {85.00, 210.62},
       {155.00, 210.62},
       {190.00, 150.00}});
  {
    // A closed outline of 18 corners: more than equation finding measures.
    std::vector<PathPoint> corners;
    for (int k = 0; k <= 18; ++k) {
      double a = 2 * M_PI * (k % 18) / 18, r = k % 2 == 0 ? 110 : 70;
      corners.push_back({160 + r * std::cos(a), 200 - r * std::sin(a)});
    }
    add("a closed polygon of 18 key points", Polyline(corners), kShapeClosedPolygon, 600, kAny, {});
  }
  // With a quarter pixel of jitter the same shapes come out, their corners within a pixel.
  const PenModel shaky{2.5, true, 0.25, 3};
  auto jittered = [&](const char* name, std::vector<PathPoint> positions) {
    for (const SceneRow& row : rows) {
      if (std::string(row.name) != name) continue;
      SceneRow copy = row;
      copy.pen = shaky;
      copy.tolerance = 1;
      copy.positions = std::move(positions);
      rows.push_back(copy);
      return;
    }
  };
  jittered("a square tilted by 30 degrees",
           {{100, 60}, {187.5, 110.5}, {137, 198}, {49.5, 147.5}, {100, 60}});
  jittered("a triangle", {{120, 90}, {68, 180}, {172, 180}, {120, 90}});
  jittered("a rectangle on the axes", {{40, 60}, {200, 60}, {200, 140}, {40, 140}, {40, 60}});
  return rows;
}

std::vector<SceneRow> Rows() {
  const PenModel dwell{2.5, true, 0, 7};     // slows down at corners: dwell runs decide the joins
  const PenModel constant{4, false, 0, 7};   // too fast for dwell runs: the turn decides
  const PenModel shaky{2.5, true, 0.25, 3};  // a quarter pixel of jitter
  std::vector<SceneRow> rows;
  // Circles, one way and the other, from four start points.
  for (double from : {0.0, 90.0, 180.0, 270.0}) {
    for (bool clockwise : {false, true}) {
      SceneRow row = Row("a circle", {Circle(120, 150, 50, from, clockwise)}, dwell, kShapeCircle, 300);
      row.points = 0;
      row.ellipse = {120, 150, 50, 0};
      row.tolerance = 1;
      rows.push_back(row);
    }
  }
  // Ellipses: a major axis along the rotation, ra >= rb.
  struct EllipseCase {
    double ra, rb, rot;
  };
  for (EllipseCase e :
       {EllipseCase{80, 40, 0}, EllipseCase{80, 40, 30}, EllipseCase{90, 30, 45}, EllipseCase{80, 40, 90},
        EllipseCase{100, 25, 0}, EllipseCase{60, 40, 0}, EllipseCase{60, 40, 90}, EllipseCase{100, 25, 30}}) {
    SceneRow row =
        Row("an ellipse", {Ellipse(120, 150, e.ra, e.rb, e.rot, 0, 360)}, dwell, kShapeEllipse, 300);
    row.angle = e.rot == 90 ? -90 : e.rot;
    row.points = 0;
    row.ellipse = {120, 150, e.ra, e.rb};
    row.tolerance = 1;
    rows.push_back(row);
  }
  {
    // An ellipse of aspect 1.5 turned by 30 degrees has a box of aspect 1.2 and stays within the
    // circle test's slack: it is taken for the circle of its box.
    SceneRow row = Row("a turned ellipse of aspect 1.5", {Ellipse(120, 150, 60, 40, 30, 0, 360)}, dwell,
                       kShapeCircle, 300);
    row.ellipse = {115, 155, 51, 0};
    row.tolerance = 1;
    rows.push_back(row);
  }
  {
    // A closed curved shape whose last key point is smooth scores 400.
    SceneRow row = Row("a near-circle of box 40 x 60 is no circle", {Ellipse(120, 150, 20, 30, 0, 0, 360)},
                       dwell, kShapeClosed, 400);
    row.points = 17;
    row.flags = "s cs s cs s cs s cs s cs s cs s cs s cs s";
    row.onPath = true;
    rows.push_back(row);
  }
  {
    SceneRow row = Row("a figure eight is no circle", {Curve([](double t) {
                         double a = 2 * M_PI * t;
                         return PathPoint{120 + 60 * std::sin(a), 150 + 40 * std::sin(2 * a)};
                       })},
                       dwell, kShapeClosed, 400);
    row.points = 34;
    row.flags = "si cs s cs s cs s cs s cs s cs s cs s cs s si cs s cs s cs s cs s cs s cs s cs s cs si";
    row.onPath = true;
    rows.push_back(row);
  }
  {
    // Only the first stroke is tested for a circle: half a circle is none.
    SceneRow row = Row("a circle of two chained strokes",
                       {Ellipse(120, 150, 50, 50, 0, 0, 180), Ellipse(120, 150, 50, 50, 0, 180, 180)}, dwell,
                       kShapeClosed, 400);
    row.points = 23;
    row.flags = "s cs s cs s cs s cs s cs s cs s cs s cs s cs s cs s cs s";
    row.onPath = true;
    rows.push_back(row);
  }
  {
    // Sides on the axes, one length: a square of angle 0, rebuilt directly; two clusters and one length
    // give (15 - (4 / 1 + 4 / 2)) x 100.
    SceneRow row = Row("a square from a corner closes on its first point", {Square(50, 50, 100)}, dwell,
                       kShapeSquare, 900);
    row.angle = 0;
    row.points = 5;
    row.flags = ". . . . .";
    row.positions = {{50, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 50}};
    rows.push_back(row);
    row.name = "a square drawn at a constant speed";
    row.pen = constant;
    rows.push_back(row);
    row.name = "a square from the middle of a side closes at a corner";
    row.traces = {Polyline({{100, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 50}, {100, 50}})};
    row.pen = dwell;
    rows.push_back(row);
    row.name = "a square with jitter";
    row.traces = {Square(50, 50, 100)};
    row.pen = shaky;
    row.tolerance = 1;
    rows.push_back(row);
  }
  {
    // A straight side down, then an arc back up to the start: corners more than 15 pixels apart.
    Trace d = Polyline({{100, 100}, {100, 200}});
    Trace arc = Ellipse(100, 150, 60, 50, 0, -90, 180);
    d.corners.push_back(d.points.size() - 1);
    d.points.insert(d.points.end(), arc.points.begin() + 1, arc.points.end());
    // A closed curved shape whose last key point is a corner scores 500.
    SceneRow row = Row("a D with a long straight side is no ellipse", {d}, dwell, kShapeClosed, 500);
    row.points = 14;
    row.flags = ". . cs s cs s cs s cs s cs s cs .";
    row.onPath = true;
    rows.push_back(row);
  }
  {
    // Two directions mirrored by the horizontal axis, one length: rebuilt from the whole-degree
    // directions 34 and 146 and the length 73 (four sides, one length, two clusters mirrored: 700).
    SceneRow row = Row("a zigzag", {Polyline({{20, 100}, {60, 160}, {100, 100}, {140, 160}, {180, 100}})},
                       dwell, kShapePolyline, 700);
    row.points = 5;
    row.flags = ". . . . .";
    row.positions = {{20, 100}, {60.82, 160.52}, {101.64, 100}, {142.46, 160.52}, {183.29, 100}};
    rows.push_back(row);
  }
  {
    // Every piece of a U is an arc turning one way: no inflection.
    SceneRow row = Row("a U of arcs", {Ellipse(120, 100, 50, 50, 0, 190, 160)}, dwell, kShapeOpen, 600);
    row.points = 9;
    row.flags = ". cs s cs s cs s cs .";
    row.onPath = true;
    rows.push_back(row);
  }
  {
    SceneRow row = Row("an S curve inflects once", {Curve([](double t) {
                         return PathPoint{40 + 160 * t, 150 - 40 * std::sin(2 * M_PI * t)};
                       })},
                       dwell, kShapeOpen, 600);
    row.points = 14;
    row.flags = ". cs s cs s cs s si cs s cs s cs .";
    row.onPath = true;
    row.tolerance = 0.5;
    rows.push_back(row);
  }
  {
    SceneRow row =
        Row("three quarters of a circle", {Ellipse(120, 150, 50, 50, 0, 0, 270)}, dwell, kShapeOpen, 600);
    row.points = 17;
    row.flags = ". cs s cs s cs s cs s cs s cs s cs s cs .";
    row.onPath = true;
    rows.push_back(row);
  }
  {
    // A smooth closed outline that is neither circle nor ellipse: smooth at its first and closing point.
    // 38 distinct key points are more than equation finding measures: the shape keeps the closed
    // polygon's type with the score of a shape given up.
    SceneRow row = Row("a smooth closed blob", {Trefoil(120, 150, 40)}, dwell, kShapeClosedPolygon, 600);
    row.points = 39;
    row.flags =
        "s cs s cs si cs s cs si cs s cs s cs s cs si cs s cs si cs s cs s cs s cs s cs si cs s cs si cs s "
        "cs s";
    row.onPath = true;
    rows.push_back(row);
  }
  {
    SceneRow row = Row("a tap is a dot", {Polyline({{100, 100}})}, dwell, kShapeDot, 1000);
    row.points = 1;
    row.positions = {{100, 100}};
    rows.push_back(row);
  }
  {
    SceneRow row = Row("a round blob of 10 pixels is a circle", {Circle(100, 100, 5, 0, false)},
                       PenModel{1, false, 0, 7}, kShapeCircle, 300);
    row.ellipse = {100, 100, 5, 0};
    row.tolerance = 0.5;
    rows.push_back(row);
  }
  {
    SceneRow row = Row("a scribble is no shape",
                       {Polyline({{50, 100},
                                  {90, 110},
                                  {52, 104},
                                  {92, 114},
                                  {54, 108},
                                  {94, 118},
                                  {56, 112},
                                  {96, 122},
                                  {58, 116},
                                  {98, 126}})},
                       PenModel{2.5, false, 0, 7}, kShapeNone, 10000);
    rows.push_back(row);
  }
  {
    SceneRow row = Row("strokes meeting at 30 degrees merge into one line",
                       {Polyline({{30, 100}, {130, 100}}), Polyline({{130, 100}, {130 + 86.6, 150}})}, dwell,
                       kShapeLine, 500);
    row.angle = 105;
    row.points = 2;
    row.flags = ". .";
    row.positions = {{30, 100}, {216.5, 150}};
    rows.push_back(row);
    // Two sides measured 100 and 101 share one length, 101; the second side keeps its whole-degree
    // direction.
    row.name = "strokes meeting at 40 degrees keep a corner";
    row.traces = {Polyline({{30, 100}, {130, 100}}), Polyline({{130, 100}, {130 + 76.6, 164.3}})};
    row.type = kShapePolyline;
    row.score = 1200;
    row.angle = kAny;
    row.points = 3;
    row.flags = ". . .";
    row.positions = {{30, 100}, {131, 100}, {208.37, 164.92}};
    rows.push_back(row);
  }
  for (const SceneRow& row : PolygonRows())
    rows.push_back(row);
  {
    SceneRow row = Row("a circle with jitter", {Circle(120, 150, 50, 45, true)}, shaky, kShapeCircle, 300);
    row.ellipse = {120, 150, 50, 0};
    row.tolerance = 1;
    rows.push_back(row);
    row.name = "an ellipse with jitter";
    row.traces = {Ellipse(120, 150, 80, 40, 30, 200, -360)};
    row.type = kShapeEllipse;
    row.angle = 30;
    row.ellipse = {120, 150, 80, 40};
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ShapeScenes, EachSceneGivesItsShape) {
  for (const SceneRow& row : Rows()) {
    Result r = Scene(row.traces, row.pen);
    std::string where = std::string(row.name) + ": " + Describe(r);
    EXPECT_EQ(r.type, row.type) << where;
    if (row.score != kAnyScore) {
      EXPECT_EQ(r.score, row.score) << where;
    }
    if (row.angle != kAny) {
      // The angle of an ellipse matters modulo a half turn.
      double d = std::fmod(r.angle / 65536.0 - row.angle + 360 + 90, 180.0) - 90;
      EXPECT_LE(std::fabs(d), 2.0) << where;
    }
    if (row.points >= 0) {
      EXPECT_EQ(static_cast<long>(r.points.size()), row.points) << where;
    }
    if (!row.flags.empty()) {
      EXPECT_EQ(Flags(r), row.flags) << where;
    }
    std::vector<PathPoint> onCurve;
    for (const GeneralPt& p : r.points)
      if (!p.ctrl) onCurve.push_back({p.pt.x / 65536.0, p.pt.y / 65536.0});
    if (!row.positions.empty()) {
      ASSERT_EQ(onCurve.size(), row.positions.size()) << where;
      for (size_t i = 0; i < onCurve.size(); ++i) {
        EXPECT_NEAR(onCurve[i].x, row.positions[i].x, row.tolerance) << where << " point " << i;
        EXPECT_NEAR(onCurve[i].y, row.positions[i].y, row.tolerance) << where << " point " << i;
      }
    }
    // Key points are samples, within the tablet's eighth of a pixel; inflection points between two
    // arcs are computed, within a pixel and a half.
    for (const GeneralPt& p : r.points) {
      if (!row.onPath || p.ctrl) continue;
      double limit = (p.inflect ? 1.5 : 0.25) + row.pen.jitter;
      EXPECT_LE(DistanceToTrace(row.traces, {p.pt.x / 65536.0, p.pt.y / 65536.0}), limit) << where;
    }
    if (!row.ellipse.empty()) {
      EXPECT_NEAR(r.cx / 65536.0, row.ellipse[0], row.tolerance) << where;
      EXPECT_NEAR(r.cy / 65536.0, row.ellipse[1], row.tolerance) << where;
      EXPECT_NEAR(r.ra / 65536.0, row.ellipse[2], row.tolerance) << where;
      if (row.type == kShapeEllipse) {
        EXPECT_NEAR(r.rb / 65536.0, row.ellipse[3], row.tolerance) << where;
        EXPECT_GE(r.ra, r.rb) << where;
      }
    }
  }
}

// Key-point extraction alone, on a one-stroke shape of the samples.
class KeyPointScenes : public ShapeScenes {
 protected:
  Result Fit(const std::vector<PathPoint>& samples, long type) {
    TGeneralShapeUnit* shape = Draw({samples});
    long score = 0;
    FindKeyPoints(shape, &type, &score);
    Result r{type, score, 0, {}, 0, 0, 0, 0};
    if (TDArray* general = shape->GetGeneralShape()) {
      for (unsigned long i = 0; i < general->Count(); ++i) {
        GeneralPt p;
        std::memcpy(&p, general->GetEntry(i), sizeof p);
        r.points.push_back(p);
      }
    }
    return r;
  }
};

TEST_F(KeyPointScenes, ASmallClosedBlobIsKeptAsItsSamplesAndALargerOneIsClipped) {
  std::vector<PathPoint> small = Sample(Circle(100, 100, 5, 0, false), PenModel{1, false, 0, 7});
  Result blob = Fit(small, kShapeClosed);
  EXPECT_EQ(blob.type, kShapeBlob);
  EXPECT_EQ(blob.score, 1000);
  ASSERT_EQ(blob.points.size(), small.size());
  for (size_t i = 0; i < small.size(); ++i) {
    EXPECT_NEAR(blob.points[i].pt.x / 65536.0, small[i].x, 0.13);
    EXPECT_EQ(blob.points[i].ctrl + blob.points[i].smooth + blob.points[i].inflect, 0);
  }
  // 20 pixels across: the type stays, and every point lies within the box grown by half its size.
  Result larger = Fit(Sample(Trefoil(100, 100, 8), PenModel{1.2, false, 0, 7}), kShapeClosed);
  EXPECT_EQ(larger.type, kShapeClosed);
  EXPECT_GT(larger.points.size(), 3u);
  FRect box;
  fStrokeUnits.back()->GetBBox(&box);
  Fixed w = box.right - box.left, h = box.bottom - box.top;
  for (const GeneralPt& p : larger.points) {
    EXPECT_GE(p.pt.x, box.left - w / 2);
    EXPECT_LE(p.pt.x, box.right + w / 2);
    EXPECT_GE(p.pt.y, box.top - h / 2);
    EXPECT_LE(p.pt.y, box.bottom + h / 2);
  }
}

TEST_F(KeyPointScenes, AStrokeOf2499SamplesIsFittedAnd2500AreNoShape) {
  std::vector<PathPoint> line;
  for (int i = 0; i < 2500; ++i)
    line.push_back({20 + i * 0.08, 100});
  Result fitted = Fit(std::vector<PathPoint>(line.begin(), line.end() - 1), kShapeOpen);
  EXPECT_EQ(fitted.type, kShapeOpen);
  EXPECT_EQ(fitted.score, 1000);
  EXPECT_EQ(fitted.points.size(), 2u);
  Result refused = Fit(line, kShapeOpen);
  EXPECT_EQ(refused.type, kShapeNone);
  EXPECT_EQ(refused.score, 10000);
}

TEST_F(KeyPointScenes, WithoutCurvesEveryArcBecomesItsChord) {
  long saved = gCurveFlag;
  gCurveFlag = 0;
  Result r = Fit(Sample(Ellipse(120, 100, 50, 50, 0, 190, 160), PenModel{2.5, true, 0, 7}), kShapeOpen);
  gCurveFlag = saved;
  EXPECT_EQ(r.type, kShapeOpen);
  EXPECT_EQ(r.points.size(), 5u);
  EXPECT_EQ(Flags(r), ". . . . .");
  // A closed circle is closed at its first point and is not tested for a circle.
  gCurveFlag = 0;
  Result circle = Scene({Circle(120, 150, 50, 0, false)}, PenModel{2.5, true, 0, 7});
  gCurveFlag = saved;
  EXPECT_EQ(circle.type, kShapeClosed);
  EXPECT_EQ(circle.score, 500);
  ASSERT_GE(circle.points.size(), 5u);
  for (const GeneralPt& p : circle.points)
    EXPECT_EQ(p.ctrl, 0);
  EXPECT_EQ(circle.points.front().pt.x, circle.points.back().pt.x);
  EXPECT_EQ(circle.points.front().pt.y, circle.points.back().pt.y);
}

TEST_F(KeyPointScenes, AShapeOfTooManyKeyPointsIsNoShape) {
  // A sawtooth of 40 teeth has more than 29 key points in one stroke.
  std::vector<PathPoint> corners;
  for (int i = 0; i <= 40; ++i)
    corners.push_back({10.0 + 5 * i, i % 2 == 0 ? 100.0 : 130.0});
  Result r = Fit(Sample(Polyline(corners), PenModel{2.5, true, 0, 7}), kShapeOpen);
  EXPECT_EQ(r.type, kShapeNone);
  EXPECT_EQ(r.score, 10000);
}

// Random scenes (a fixed seed): random polylines, random closed curves and random walks of random
// sizes and speeds, alone or chained, anywhere on the screen. Whatever comes out keeps the invariants
// of a classified shape.
void CheckClassified(const Result& r, const std::string& where) {
  switch (r.type) {
    case kShapeCircle:
    case kShapeEllipse:
      EXPECT_EQ(r.score, 300) << where;
      EXPECT_TRUE(r.points.empty()) << where;
      EXPECT_GT(r.ra, 0) << where;
      if (r.type == kShapeEllipse) {
        EXPECT_GE(r.ra, r.rb) << where;
      }
      return;
    case kShapeNone:
      EXPECT_EQ(r.score, 10000) << where;
      return;
    case kShapeBlob:
    case kShapeDot:
      EXPECT_EQ(r.score, 1000) << where;
      break;
    case kShapeClosed:
      EXPECT_TRUE(r.score == 400 || r.score == 500 || r.score == 1000) << where;
      break;
    case kShapeOpen:
      EXPECT_TRUE(r.score == 600 || r.score == 1000) << where;
      break;
    case kShapeLine:
      EXPECT_EQ(r.score, 500) << where;
      EXPECT_EQ(r.points.size(), 2u) << where;
      break;
    case kShapeClosedPolygon:
    case kShapePolyline:
    case kShapeTriangle:
    case kShapeSquare:
    case kShapeRectangle:
    case kShapeFourSided:
      // Scores of named polygons: (15 - r) x 100 for r up to 9, never better than 600.
      EXPECT_GE(r.score, 600) << where;
      EXPECT_LE(r.score, 1500) << where;
      EXPECT_EQ(r.score % 100, 0) << where;
      break;
    default:
      ADD_FAILURE() << "unexpected type " << where;
      return;
  }
  ASSERT_FALSE(r.points.empty()) << where;
  if (r.type == kShapeDot) {
    EXPECT_EQ(r.points.size(), 1u) << where;
  }
  EXPECT_EQ(r.points.front().ctrl, 0) << where;
  EXPECT_EQ(r.points.back().ctrl, 0) << where;
  for (size_t i = 1; i < r.points.size(); ++i) {
    EXPECT_FALSE(r.points[i].ctrl && r.points[i - 1].ctrl) << where << " at " << i;
  }
  for (const GeneralPt& p : r.points) {
    if (!p.ctrl && r.type != kShapeBlob) {
      EXPECT_TRUE(PointInRectangle(&p.pt, &gGSScreenRect)) << where;
    }
  }
}

TEST_F(ShapeScenes, RandomScenesKeepTheInvariantsOfAClassifiedShape) {
  std::mt19937 random(20261217);
  std::uniform_real_distribution<double> unit(0, 1);
  auto within = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
  for (int scene = 0; scene < 300; ++scene) {
    std::vector<Trace> traces;
    int kind = scene % 4;
    double cx = within(-20, 340), cy = within(-20, 500), size = within(2, 150);
    if (kind == 0) {
      std::vector<PathPoint> corners;
      int n = 2 + static_cast<int>(within(0, 12));
      for (int i = 0; i < n; ++i)
        corners.push_back({cx + within(-size, size), cy + within(-size, size)});
      if (unit(random) < 0.4) corners.push_back(corners.front());
      traces.push_back(Polyline(corners));
    } else if (kind == 1) {
      double ra = size, rb = size * within(0.2, 1), rot = within(-180, 180), from = within(0, 360);
      traces.push_back(Ellipse(cx, cy, ra, rb, rot, from, unit(random) < 0.5 ? 360 : -within(90, 400)));
    } else if (kind == 2) {
      Trace walk;
      PathPoint p{cx, cy};
      double heading = within(0, 2 * M_PI);
      for (int i = 0; i < 1500; ++i) {
        heading += within(-0.15, 0.15);
        p.x += 0.1 * size / 50 * std::cos(heading);
        p.y += 0.1 * size / 50 * std::sin(heading);
        walk.points.push_back(p);
      }
      traces.push_back(walk);
    } else {
      // A chain of two to four strokes, each starting where the last ended.
      PathPoint p{cx, cy};
      int strokes = 2 + static_cast<int>(within(0, 3));
      for (int i = 0; i < strokes; ++i) {
        PathPoint q{p.x + within(-size, size), p.y + within(-size, size)};
        traces.push_back(unit(random) < 0.5
                             ? Polyline({p, q})
                             : Polyline({p, {(p.x + q.x) / 2 + within(-20, 20), (p.y + q.y) / 2}, q}));
        p = q;
      }
    }
    PenModel pen{within(0.3, 6), unit(random) < 0.5, unit(random) < 0.5 ? 0 : within(0, 1.5),
                 static_cast<uint32_t>(scene)};
    Result r = Scene(traces, pen);
    CheckClassified(r, "scene " + std::to_string(scene) + ": " + Describe(r));
  }
}

// A polyline already in the view, made afresh for every question (the domain purges what it does
// not link).
std::vector<Point> gContextLine;

TUnitList* ContextLine(TUnit*, long) {
  TUnitList* list = TUnitList::Make();
  auto* shape = new TCountedShapeUnit;
  shape->IGeneralShapeUnit(gController->GetTypedDomain(kShapeUnitType), 0, nullptr);
  TStrokeUnit* stroke =
      MakeStrokeUnit(gContextLine.data(), static_cast<long>(gContextLine.size()), nullptr, Point{0, 0}, 0);
  stroke->SetFlags(kUnitMadeForContext);
  shape->AddSub(stroke);
  shape->SetFlags(kUnitMadeForContext);
  shape->SetLabel(0, kShapePolyline);
  list->AddUnit(shape);
  return list;
}

struct ContextJoinCase {
  const char* name;
  std::vector<PathPoint> stroke;
  std::vector<PathPoint> positions;
};

TEST_F(ShapeScenes, AStrokeDrawnOnFromAContextLineStartsAtItsEnd) {
  // A line from (20, 100) to (100, 100) in the view (points are {v, h}).
  gContextLine = {Point{100, 20}, Point{100, 100}};
  gContextUnitRoutine = ContextLine;
  const ContextJoinCase cases[] = {
      {"a corner", {{102, 101}, {102, 160}}, {{100, 100}, {100, 160}}},
      {"straight on", {{102, 101}, {160, 101}}, {{100, 100}, {160, 100}}},
  };
  for (const ContextJoinCase& c : cases) {
    Result r = Scene({Polyline(c.stroke)}, PenModel{2.5, true, 0, 7});
    std::string where = std::string(c.name) + ": " + Describe(r);
    // Joined to the context line's end, then made a straight line along its axis.
    EXPECT_EQ(r.type, kShapeLine) << where;
    EXPECT_EQ(r.score, 500) << where;
    ASSERT_EQ(r.points.size(), c.positions.size()) << where;
    for (size_t i = 0; i < r.points.size(); ++i) {
      EXPECT_NEAR(r.points[i].pt.x / 65536.0, c.positions[i].x, 0.13) << where;
      EXPECT_NEAR(r.points[i].pt.y / 65536.0, c.positions[i].y, 0.13) << where;
    }
  }
  gContextUnitRoutine = nullptr;
}

}  // namespace
}  // namespace shape_scenes_test

namespace shape_scenes_test {
namespace {

TEST_F(ShapeScenes, TheSampleRateSetsTheShortestDwellRun) {
  // Six samples of pause at each corner: a dwell run at 100 samples a second (runs of 4 samples or
  // more), none at 400 (15 or more), where every key point outside a run is a smooth join.
  Result slow, fast;
  WithSamplePeriod(36864, [&] { slow = Scene({Square(50, 50, 100)}, PenModel{2.5, true, 0, 7}); });
  WithSamplePeriod(9216, [&] { fast = Scene({Square(50, 50, 100)}, PenModel{2.5, true, 0, 7}); });
  EXPECT_EQ(slow.type, kShapeSquare) << Describe(slow);
  EXPECT_EQ(Flags(slow), ". . . . .") << Describe(slow);
  EXPECT_EQ(fast.type, kShapeClosed) << Describe(fast);
  EXPECT_EQ(Flags(fast), ". s cs s cs s .") << Describe(fast);
}

}  // namespace
}  // namespace shape_scenes_test
