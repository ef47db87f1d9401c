// A scripted stroke and unit for the view system's tracking loops, and a host wait that advances the
// simulated clock: a stroke plays its points one per poll of `FinalPoint`, and is done once the last
// has been read; each wait a tracking loop makes moves the clock by its ticks.
#pragma once

#include <vector>

#include "views/core/PenInput.h"

class TScriptedStroke : public PStrokePublic {
 public:
  explicit TScriptedStroke(std::vector<Point> points) : fPoints(std::move(points)) {}
  Point FirstPoint() override { return fPoints.empty() ? Point{0, 0} : fPoints.front(); }
  Point FinalPoint() override;
  bool Done() override { return fNext >= fPoints.size(); }
  long Size() override { return static_cast<long>(fNext); }
  Point GetPoint(long index) override { return fPoints.at(static_cast<size_t>(index)); }
  void InkOff(bool erase) override {
    ++fInkOffCount;
    fErased = erase;
  }

  std::vector<Point> fPoints;
  size_t fNext = 0;
  long fInkOffCount = 0;
  bool fErased = false;
};

class TScriptedUnit : public PUnitPublic {
 public:
  explicit TScriptedUnit(TScriptedStroke* stroke) : fStroke(stroke) {}
  void Bounds(Rect* bounds) override { *bounds = fBounds; }
  PStrokePublic* Stroke() override { return fStroke; }
  Ref Strokes() override { return fStrokes.Get(); }
  Ref WordInfo() override { return fWordInfo.Get(); }

  TScriptedStroke* fStroke;
  Rect fBounds{0, 0, 0, 0};
  RefStruct fStrokes;
  RefStruct fWordInfo;
};

// Makes the units given live for the recognition services' check, and installs the waiting hook; the
// destructor puts back what it found.
class TScriptedPenInput {
 public:
  TScriptedPenInput();
  ~TScriptedPenInput();
  TScriptedPenInput(const TScriptedPenInput&) = delete;
  TScriptedPenInput& operator=(const TScriptedPenInput&) = delete;
  void AddLiveUnit(const void* unit);

  static unsigned long gTicksWaited;

 private:
  TPenInputServices fSavedServices;
  void (*fSavedWait)(unsigned long);
};
