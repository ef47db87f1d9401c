// The shape recognizer in a controller world at the host's screen resolution: the strokes of the
// shape scenes (lines, polylines, triangles, squares and rectangles upright and turned, polygons,
// circles, ellipses and curves, some with jitter, some of several strokes) grouped by the general-shape
// domain and classified, many times. Prints the median and 99th-percentile processor time per stroke
// grouped and per shape classified, each also as a fraction of the pen's sampling interval (12.5 ms at
// the framework's default period); the targets are a median of at most 0.5 ms and a 99th percentile
// of at most 2 ms a shape. Asserts nothing. No independent shape recognizer exists as a Debian library
// to compare with (the ones known live inside drawing applications), so no ratio is printed.
//
// Usage: shape_recognition_bench [passes]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/TabletBuffer.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeDomain.h"

namespace {

constexpr double kSampleIntervalMs = 12.5;  // kDefaultSamplePeriod
constexpr double kMedianTargetMs = 0.5;
constexpr double kTailTargetMs = 2.0;

struct P {
  double x;
  double y;
};
using Path = std::vector<P>;

// Corners to a path of samples about `speed` pixels apart with seeded jitter; a polygon's pen dwells
// for six samples at each inner corner, a curve's (a path of many points) moves on.
std::vector<P> Sample(const Path& corners, double speed, double jitter, std::mt19937& random) {
  std::uniform_real_distribution<double> shake(-jitter, jitter);
  std::vector<P> out;
  auto add = [&](P p) {
    if (jitter > 0) {
      p.x += shake(random);
      p.y += shake(random);
    }
    out.push_back(p);
  };
  add(corners[0]);
  bool polygon = corners.size() <= 12;
  double travelled = 0;
  for (size_t i = 1; i < corners.size(); ++i) {
    P a = corners[i - 1], b = corners[i];
    double length = std::hypot(b.x - a.x, b.y - a.y);
    if (!polygon) {
      travelled += length;
      if (travelled >= speed || i + 1 == corners.size()) {
        add(b);
        travelled = 0;
      }
      continue;
    }
    long n = std::max(1L, std::lround(length / speed));
    for (long k = 1; k <= n; ++k)
      add({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
    if (i + 1 < corners.size())
      for (int k = 0; k < 6; ++k)
        add(b);
  }
  return out;
}

Path Ellipse(double cx, double cy, double ra, double rb, double rot, double from, double sweep) {
  Path t;
  double r = rot * M_PI / 180;
  long n = std::lround(std::fabs(sweep) * 4);
  for (long k = 0; k <= n; ++k) {
    double a = (from + sweep * k / n) * M_PI / 180;
    double u = ra * std::cos(a), v = rb * std::sin(a);
    t.push_back({cx + u * std::cos(r) - v * std::sin(r), cy - u * std::sin(r) - v * std::cos(r)});
  }
  return t;
}

Path Regular(double cx, double cy, double r, int n, double from) {
  Path t;
  for (int k = 0; k <= n; ++k) {
    double a = (from + 360.0 * (k % n) / n) * M_PI / 180;
    t.push_back({cx + r * std::cos(a), cy - r * std::sin(a)});
  }
  return t;
}

Path Turned(double x, double y, double w, double h, double rot) {
  double c = std::cos(rot * M_PI / 180), s = std::sin(rot * M_PI / 180);
  P a{x, y}, b{x + w * c, y + w * s}, d{x - h * s, y + h * c};
  return {a, b, {b.x - h * s, b.y + h * c}, d, a};
}

// One scene: the strokes of one shape (a chain of strokes for several).
struct Scene {
  std::vector<Path> strokes;
};

std::vector<Scene> Scenes() {
  std::vector<Scene> s;
  s.push_back({{{{50, 100}, {200, 104}}}});
  s.push_back({{{{100, 50}, {107.86, 200}}}});
  s.push_back({{{{50, 50}, {150, 150}}}});
  s.push_back({{{{50, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 80}}}});
  s.push_back({{{{50, 50}, {150, 60}, {90, 150}, {200, 200}}}});
  s.push_back({{{{20, 100}, {60, 160}, {100, 100}, {140, 160}, {180, 100}}}});
  s.push_back({{Regular(120, 150, 60, 3, 90)}});
  s.push_back({{{{60, 60}, {180, 60}, {180, 180}, {60, 180}, {60, 60}}}});
  s.push_back({{Turned(100, 60, 100, 100, 30)}});
  s.push_back({{Turned(120, 60, 100, 100, 45)}});
  s.push_back({{{{40, 60}, {200, 60}, {200, 140}, {40, 140}, {40, 60}}}});
  s.push_back({{Turned(100, 60, 140, 70, 30)}});
  s.push_back({{{{50, 60}, {190, 80}, {170, 200}, {70, 150}, {50, 60}}}});
  s.push_back({{{{50, 100}, {150, 100}, {190, 170}, {90, 170}, {50, 100}}}});
  s.push_back({{Regular(120, 150, 70, 5, 90)}});
  s.push_back({{Regular(120, 150, 70, 6, 0)}});
  s.push_back({{Ellipse(120, 150, 50, 50, 0, 0, 360)}});
  s.push_back({{Ellipse(120, 150, 80, 40, 30, 0, 360)}});
  s.push_back({{Ellipse(120, 150, 20, 30, 0, 0, 360)}});
  s.push_back({{Ellipse(120, 100, 50, 50, 0, 190, 160)}});
  s.push_back({{Ellipse(120, 150, 50, 50, 0, 0, 270)}});
  // Chains of strokes: a square of four, a line and its continuation.
  s.push_back(
      {{{{140, 10}, {200, 10}}, {{200, 10}, {200, 70}}, {{200, 70}, {140, 70}}, {{140, 70}, {140, 10}}}});
  s.push_back({{{{20, 250}, {80, 250}}, {{80, 250}, {80, 300}}}});
  return s;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(
      std::min<double>(static_cast<double>(v.size() - 1), q * static_cast<double>(v.size())));
  return v[i];
}

void Report(const char* what, const std::vector<double>& ms) {
  double median = Percentile(ms, 0.5), tail = Percentile(ms, 0.99);
  std::printf("%-18s %8zu   median %8.4f ms (%.4f of a sample)   99th %8.4f ms (%.4f of a sample)\n", what,
              ms.size(), median, median / kSampleIntervalMs, tail, tail / kSampleIntervalMs);
}

// A controller world of one pass: the stroke domain, the general-shape domain and the recognizer
// list, all freed with it.
struct World {
  TController* controller = nullptr;
  TStrokeDomain* strokes = nullptr;
  TGeneralShapeDomain* domain = nullptr;
  std::vector<TStrokeUnit*> units;
  World() {
    controller = TController::Make();
    gController = controller;
    strokes = TStrokeDomain::Make(controller);
    gRecognition = TRecognitionManager{};
    gRecognition.fController = controller;
    gRecognition.fRecognizers = TRecognizerList::Make();
    auto* strokeRecognizer = new TRecognizer;
    strokeRecognizer->Init(strokes, kStrokeUnitType, 12, 0x0A, 1);
    gRecognition.fRecognizers->AddRecognizer(strokeRecognizer);
    InstallShapeRecognizer(&gRecognition);
    domain = static_cast<TGeneralShapeDomain*>(controller->GetTypedDomain(kShapeUnitType));
  }
  ~World() {
    TRecognizerList* list = gRecognition.fRecognizers;
    for (unsigned long i = 0; i < list->Count(); ++i)
      delete list->GetRecognizer(i);
    list->Dispose();
    gRecognition = TRecognitionManager{};
    controller->Dispose();
    for (TStrokeUnit* unit : units)
      unit->Dispose();
    gController = nullptr;
  }
};

}  // namespace

int main(int argc, char** argv) {
  long passes = argc > 1 ? std::atol(argv[1]) : 200;
  if (passes < 1) passes = 1;
  InitHostStandaloneHeap(64 * 1024 * 1024);
  CheckScreenGlobals();
  long dpiH = 72, dpiV = 72;
  if (gScreenResolutionHook != nullptr) gScreenResolutionHook(&dpiH, &dpiV);

  std::vector<Scene> scenes = Scenes();
  std::mt19937 random(20261217);
  std::vector<double> groupMs, classifyMs, shapeMs;
  long ticks = GetTicks();
  long types[16] = {};
  for (long pass = 0; pass < passes; ++pass) {
    World world;
    RequireOrExit(argv[0], world.domain != nullptr, "no shape domain");
    // Half the passes draw with a quarter pixel of jitter.
    double jitter = pass % 2 == 0 ? 0 : 0.25;
    for (const Scene& scene : scenes) {
      double shapeTime = 0;
      for (const Path& path : scene.strokes) {
        std::vector<P> samples = Sample(path, 2.5, jitter, random);
        TStroke* stroke = TStroke::Make(0);
        for (const P& p : samples) {
          auto* sample = reinterpret_cast<SamplePt*>(stroke->AddEntry());
          FPoint f{static_cast<Fixed>(std::lround(p.x * 65536)),
                   static_cast<Fixed>(std::lround(p.y * 65536))};
          std::memset(sample, 0, sizeof *sample);
          SetPoint(sample, &f);
        }
        stroke->UpdateBBox();
        stroke->fDownTime = ticks;
        stroke->fUpTime = ticks + static_cast<long>(samples.size() / 2);
        ticks += static_cast<long>(samples.size()) + 5;
        stroke->SetFlags(kStrokeDone);
        auto* unit = new TStrokeUnit;
        unit->IStrokeUnit(world.strokes, 2, stroke, nullptr);
        world.units.push_back(unit);
        double start = ProcessSeconds();
        world.domain->Group(unit, nullptr);
        double took = (ProcessSeconds() - start) * 1000;
        groupMs.push_back(took);
        shapeTime += took;
      }
      // The shapes made, classified now as when their delay runs out.
      TUnitList* made = world.controller->fUnitList;
      for (long i = 0; i < static_cast<long>(made->Count()); ++i) {
        auto* shape = dynamic_cast<TGeneralShapeUnit*>(made->GetUnit(i));
        if (shape == nullptr || shape->TestFlags(kUnitClassified)) continue;
        double start = ProcessSeconds();
        world.domain->Classify(shape);
        double took = (ProcessSeconds() - start) * 1000;
        classifyMs.push_back(took);
        shapeMs.push_back(shapeTime + took);
        shapeTime = 0;
        long type = shape->GetLabel(0);
        if (type >= 0 && type < 16) ++types[type];
      }
    }
  }
  std::printf("shape recognition: %zu scenes x %ld passes at %ld x %ld dpi\n", scenes.size(), passes, dpiH,
              dpiV);
  Report("stroke grouped", groupMs);
  Report("shape classified", classifyMs);
  Report("shape in all", shapeMs);
  double median = Percentile(shapeMs, 0.5), tail = Percentile(shapeMs, 0.99);
  std::printf("targets a shape: median <= %.1f ms (%s), 99th <= %.1f ms (%s)\n", kMedianTargetMs,
              median <= kMedianTargetMs ? "met" : "missed", kTailTargetMs,
              tail <= kTailTargetMs ? "met" : "missed");
  std::printf("types:");
  for (long t = 0; t < 16; ++t)
    if (types[t] != 0) std::printf(" %ld x%ld", t, types[t]);
  std::printf("\n");
  return 0;
}
