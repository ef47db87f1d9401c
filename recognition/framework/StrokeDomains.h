// The framework's two built-in domains: the stroke domain, which makes a stroke unit of every
// finished stroke, and the edge-list domain, which finds a stroke's corners and recognizes the line,
// caret and scrub gestures from them. Also the screen-dependent thresholds the shape recognizer reads.
// Directions are 16.16 degrees from `GetSlope`: 0 up the screen, 90 right, 180 down, -90 left.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/framework/Controller.h"

// Gesture labels of a 'SCRB' unit's interpretation.
constexpr unsigned long kGestureScrub = 1;
constexpr unsigned long kGestureCaret = 2;
constexpr unsigned long kGestureCaretWithLeg = 3;
constexpr unsigned long kGestureLine = 4;
constexpr unsigned long kGestureCaretBackLeg = 5;
constexpr unsigned long kGestureSquareCaret = 6;

// Corner lists with more corners than this are no gesture.
constexpr unsigned long kMaxGestureCorners = 49;

class TStrokeDomain : public TDomain {
 public:
  // Registered with the controller; null when out of memory.
  static TStrokeDomain* Make(TController* controller);
  long IStrokeDomain(TController* controller);
  void Dispose() override;
  void Classify(TUnit* unit) override;
  long Group(TUnit* piece, dInfoRec* info) override;
};

class TEdgeListDomain : public TDomain {
 public:
  static TEdgeListDomain* Make(TController* controller);
  long IEdgeListDomain(TController* controller);
  void Dispose() override;
  void Classify(TUnit* unit) override;
  long Group(TUnit* piece, dInfoRec* info) override;
  void FindCorners(TUnit* unit);
};

// The domains the basic recognizers use; null until made. A disposed domain clears its global.
extern TStrokeDomain* gStrokeDomain;
extern TEdgeListDomain* gEdgeListDomain;

// A 'SCRB' unit: one stroke's corners and its one gesture interpretation, held inline.
class TEdgeListUnit : public TSIUnit {
 public:
  static TEdgeListUnit* Make(TDomain* domain, unsigned long level, TAreaList* areas);
  long IEdgeListUnit(TDomain* domain, unsigned long level, TAreaList* areas);

  void Dump(TMsg* message) override {}
  unsigned long SizeInBytes() override;
  void IDispose() override;
  long InterpretationCount() override { return static_cast<long>(fInterpretationCount); }
  long GetBestInterpretation() override;
  void DoneUsingUnit() override;
  long AddInterpretation(const char* entry) override;
  char* GetInterpretation(long index) override;
  long GetLabel(long index) override { return static_cast<long>(fInterpretation.label); }
  long GetScore(long index) override { return fInterpretation.score; }
  long GetAngle(long index) override { return fInterpretation.angle; }
  TArray* GetParam(long index) override { return fInterpretation.parameters; }
  void SetLabel(long index, long label) override {
    fInterpretation.label = static_cast<unsigned long>(label);
  }
  void SetScore(long index, long score) override { fInterpretation.score = score; }
  void SetAngle(long index, long angle) override { fInterpretation.angle = angle; }
  void EndUnit() override;

  TDArray* GetCorners() { return fCorners; }
  // Keeps a reference on the corners, then ends the unit.
  void SetInterpretation(TDArray* corners);

  TDArray* fCorners = nullptr;  // of FPoint; owned
  unsigned long fInterpretationCount = 1;
  UnitInterpretation fInterpretation{};
};

// Marks the corners of samples first..last with the sample flag, adding one to count for each sample
// not marked before. Splits at the sample farthest across, or along, the chord when it stands out by
// more than 4 pixels.
void SplitCorners(SamplePt* samples, long first, long last, long* count);
// Merges corners closer than 7 pixels and corners on a straight run (within 36 degrees); count is
// updated. Fewer than three corners are left alone.
void Collapse2(FPoint* corners, long* count);
// The gesture tests: each fills the interpretation and returns 1 when the corners make the gesture,
// else 0. `TestCarets` may insert a corner (corners must have room for one more).
long TestLine(const FPoint* corners, long count, UnitInterpretation* interpretation);
long TestCarets(FPoint* corners, long* count, UnitInterpretation* interpretation);
long TestScrub(const FPoint* corners, long count, const FRect* bounds, UnitInterpretation* interpretation);

// Turns of a stroke: the slope of each turn longer than 6 pixels, up to 40.
struct TurnData {
  unsigned long count;
  Fixed slopes[40];
  FPoint start;
  FPoint end;
};
void InitTurnData(TurnData* data);
void NewTurn(TurnData* data, const FPoint* start, const FPoint* end);
void ExtendTurn(TurnData* data, const FPoint* end);
void EndTurn(TurnData* data, const FPoint* end);
bool ValidTurnSequence(const TurnData* data);
long Signum(long x);
void Interpolate(const FPoint* a, const FPoint* b, Fixed distance, FPoint* out);

// The context-unit routine the shape recognizer calls; installed by the recognition manager.
using TContextUnitRoutine = TUnitList* (*)(TUnit* unit, long count);
extern TContextUnitRoutine gContextUnitRoutine;
void SetContextUnitRoutine(TContextUnitRoutine routine);

// Screen thresholds (16.16 pixels unless said otherwise), recomputed by `CheckScreenGlobals` from the
// screen's resolution and size and the tablet's sampling rate.
extern Fixed gPixMaxCollapseSize;
extern Fixed gPixMaxSmallDist;
extern Fixed gPixMaxClosedDist;
extern Fixed gPixMaxConnectDist;
extern Fixed gPixMinConnectDist;
extern Fixed gPixMinKinkDist;
extern Fixed gPixMinRLineOutTolerance;
extern Fixed gPixMaxRLineOutTolerance;
extern Fixed gPixMaxAvgLenForSmallDists;
extern Fixed gPixMinAvgLenForSmallDists;
extern Fixed gPixSomeMagicThreshold;
extern Fixed gPixLargeInitialValue;
extern Fixed gPixLowBlobThreshold;
extern Fixed gPixHighBlobThreshold;
extern Fixed gPixScreenRectInset;
extern int16_t gPixMaxSizeTrendSlop;   // whole pixels
extern int16_t gPixPtOnLineSlop;       // whole pixels
extern int16_t gPixMaxContextGravity;  // whole pixels
extern int16_t gSmpMinClosedShapePts;  // samples
extern int16_t gSmpMinSmallDistRun;    // samples
extern FRect gGSScreenRect;

// The screen's size in pixels; null or answering false gives 320 x 480.
extern bool (*gScreenSizeHook)(long* width, long* height);
void CheckScreenGlobals();
// Forgets the resolution and rate last seen, so that the next check recomputes every threshold.
void ResetScreenGlobals();

// Whether curves are recognized and whether the print recognizer fragments ligatures (both 1).
extern long gCurveFlag;
extern long FragmentLigatures;
