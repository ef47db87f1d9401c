// The shape recognizer's test world: a controller with the stroke domain and the general-shape domain,
// the recognition manager's recognizer list holding the stroke recognizer and the shape recognizer, the
// screen resolution and the tablet's sample rate of the test's choosing, and a small stroke generator
// (a path drawn at a pen speed with seeded jitter). Units and strokes made here are freed with the
// world, so that the sanitizers see every release.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/Memory.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/TabletBuffer.h"
#include "recognition/shapes-print/ContextLinks.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeDomain.h"
#include "recognition/shapes-print/ShapeStrokes.h"

namespace shape_test_world {

inline long gDpi = 72;

// Units whose end the tests watch.
inline long gStrokeUnitsFreed = 0;
inline long gShapeUnitsFreed = 0;

class TCountedStrokeUnit : public TStrokeUnit {
 public:
  ~TCountedStrokeUnit() override { ++gStrokeUnitsFreed; }
};
class TCountedShapeUnit : public TGeneralShapeUnit {
 public:
  ~TCountedShapeUnit() override { ++gShapeUnitsFreed; }
};

// A path in whole pixels, drawn by the generator.
struct PathPoint {
  double x;
  double y;
};

// How a stroke is drawn: pixels between samples, and the largest jitter of a sample in pixels.
struct Pen {
  double speed = 2.0;
  double jitter = 0.0;
  uint32_t seed = 1;
};

// A stroke along the path (its corners included), every `speed` pixels, each sample moved by up to
// `jitter` pixels; its bounds and times as a finished stroke's.
inline TStroke* DrawStroke(const std::vector<PathPoint>& path, const Pen& pen, unsigned long downTime) {
  std::mt19937 random(pen.seed);
  std::uniform_real_distribution<double> shake(-pen.jitter, pen.jitter);
  TStroke* stroke = TStroke::Make(0);
  auto add = [&](double x, double y) {
    double jx = pen.jitter > 0 ? shake(random) : 0;
    double jy = pen.jitter > 0 ? shake(random) : 0;
    TabPt point{static_cast<Fixed>((x + jx) * 65536.0), static_cast<Fixed>((y + jy) * 65536.0), 1, 0};
    stroke->AddPoint(&point);
  };
  add(path[0].x, path[0].y);
  for (size_t i = 1; i < path.size(); ++i) {
    double dx = path[i].x - path[i - 1].x;
    double dy = path[i].y - path[i - 1].y;
    double length = std::max(std::abs(dx), std::abs(dy));
    long steps = std::max<long>(1, static_cast<long>(length / pen.speed));
    for (long k = 1; k <= steps; ++k)
      add(path[i - 1].x + dx * static_cast<double>(k) / static_cast<double>(steps),
          path[i - 1].y + dy * static_cast<double>(k) / static_cast<double>(steps));
  }
  stroke->UpdateBBox();
  stroke->fDownTime = static_cast<long>(downTime);
  stroke->fUpTime = static_cast<long>(downTime + stroke->Count() / 2);
  stroke->SetFlags(kStrokeDone);
  return stroke;
}

// A straight line of samples one pixel apart (no jitter).
inline std::vector<PathPoint> Line(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y1}};
}

class ShapeWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    fPtrsBefore = gPtrsUsed;
    fHandlesBefore = gHandlesUsed;
    fSavedResolution = gScreenResolutionHook;
    fSavedController = gController;
    fSavedManager = gRecognition;
    gScreenResolutionHook = [](long* h, long* v) {
      *h = gDpi;
      *v = gDpi;
      return true;
    };
    ResetScreenGlobals();
    fController = TController::Make();
    gController = fController;
    TStrokeDomain* strokes = TStrokeDomain::Make(fController);
    gRecognition = TRecognitionManager{};
    gRecognition.fController = fController;
    gRecognition.fRecognizers = TRecognizerList::Make();
    auto* strokeRecognizer = new TRecognizer;
    strokeRecognizer->Init(strokes, kStrokeUnitType, 12, 0x0A, 1);
    gRecognition.fRecognizers->AddRecognizer(strokeRecognizer);
    InstallShapeRecognizer(&gRecognition);
    fDomain = static_cast<TGeneralShapeDomain*>(fController->GetTypedDomain(kShapeUnitType));
    fStrokeDomain = strokes;
    gStrokeUnitsFreed = 0;
    gShapeUnitsFreed = 0;
    fTime = GetTicks();
  }

  void TearDown() override {
    gContextUnitRoutine = nullptr;
    TRecognizerList* list = gRecognition.fRecognizers;
    for (unsigned long i = 0; i < list->Count(); ++i)
      delete list->GetRecognizer(i);
    list->Dispose();
    gRecognition = fSavedManager;
    fController->Dispose();  // the shapes and the domains
    for (TStrokeUnit* unit : fStrokeUnits)
      unit->Dispose();  // and their strokes
    fStrokeUnits.clear();
    gController = fSavedController;
    gScreenResolutionHook = fSavedResolution;
    ResetScreenGlobals();
    CheckScreenGlobals();
    // Every block the world's units, strokes, records and lists took is back.
    EXPECT_EQ(gPtrsUsed, fPtrsBefore);
    EXPECT_EQ(gHandlesUsed, fHandlesBefore);
  }

  // A stroke unit of the world: freed with it.
  TStrokeUnit* StrokeUnit(const std::vector<PathPoint>& path, const Pen& pen = Pen{}) {
    TStroke* stroke = DrawStroke(path, pen, fTime);
    fTime += stroke->Count() / 2 + 5;
    auto* unit = new TCountedStrokeUnit;
    unit->IStrokeUnit(fStrokeDomain, 2, stroke, nullptr);
    fStrokeUnits.push_back(unit);
    return unit;
  }

  // Groups a new stroke; the result of Group.
  long Group(const std::vector<PathPoint>& path, const Pen& pen = Pen{}) {
    fLast = StrokeUnit(path, pen);
    return fDomain->Group(fLast, nullptr);
  }

  // The shapes on the controller's unit list, oldest first.
  std::vector<TGeneralShapeUnit*> Shapes() {
    std::vector<TGeneralShapeUnit*> out;
    for (long i = 0; i < static_cast<long>(fController->fUnitList->Count()); ++i)
      if (auto* shape = dynamic_cast<TGeneralShapeUnit*>(fController->fUnitList->GetUnit(i)))
        out.push_back(shape);
    return out;
  }

  // Whether the shape still waits for strokes.
  static bool Waiting(TGeneralShapeUnit* shape) { return shape->TestFlags(kUnitDelayed); }

  // The sub-unit indexes of the chain, first to last.
  static std::vector<int> Order(TGeneralShapeUnit* shape) {
    std::vector<int> out;
    for (long i = 0; i < shape->SubCount(); ++i)
      out.push_back(shape->fd->order[i]);
    return out;
  }
  static std::vector<int> Reversed(TGeneralShapeUnit* shape) {
    std::vector<int> out;
    for (long i = 0; i < shape->SubCount(); ++i)
      out.push_back(shape->fd->reversed[i]);
    return out;
  }

  // A context shape of a polygon of the kind, in whole pixels of the screen.
  TGeneralShapeUnit* ContextShape(long kind, const std::vector<Point>& points) {
    PolygonPoints polygon{kind, static_cast<long>(points.size()), points.data()};
    return MakeGeneralShape(nullptr, polygon, Rect{0, 0, 0, 0}, 99);
  }

  TController* fController = nullptr;
  TGeneralShapeDomain* fDomain = nullptr;
  TStrokeDomain* fStrokeDomain = nullptr;
  TStrokeUnit* fLast = nullptr;
  std::vector<TStrokeUnit*> fStrokeUnits;
  unsigned long fTime = 0;

 private:
  Size fPtrsBefore = 0;
  Size fHandlesBefore = 0;
  bool (*fSavedResolution)(long*, long*) = nullptr;
  TController* fSavedController = nullptr;
  TRecognitionManager fSavedManager;
};

// Runs the body with the tablet's sample period (clock units per sample) set, then restores it.
template <typename Body>
void WithSamplePeriod(unsigned long period, Body&& body) {
  bool made = gTabletDriver == nullptr;
  if (made) HostTabletInit();
  unsigned long saved = GetSampleRate();
  SetSampleRate(period);
  ResetScreenGlobals();
  CheckScreenGlobals();
  body();
  SetSampleRate(saved);
  if (made) HostTabletDone();
  ResetScreenGlobals();
  CheckScreenGlobals();
}

}  // namespace shape_test_world
