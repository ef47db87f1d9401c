// Closure, connection and context links: whether a stroke closes on itself, whether it continues the
// chain of a shape that is still waiting, and where its free ends touch shapes already in the view.
// Links are recorded in the shape's record (`ShapeFD`); every test reads only what it is given and
// answers by results. Coordinates are 16.16 pixels.
#pragma once

#include "base/FixedMath.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"

class TUnit;
class TUnitList;

// The first and last sample of the stroke being grouped; "ends" arguments point at its halves, [0]
// for the free end on the chain's start side and [1] for the end side (null: that end is not free).
extern FPoint gGSEnds[2];

// Modes of `CheckConnect`: only test; also record the new stroke's chain position in the target; also
// record context links in the shape.
constexpr long kConnectTest = 0;
constexpr long kConnectChain = 1;
constexpr long kConnectContext = 2;

// A fifth of the larger side of the unit's box, within [gPixMinConnectDist, gPixMaxConnectDist].
long CloseDelta(TUnit* unit);
// Whether the stroke has enough samples and its ends lie strictly nearer than its connection distance.
bool CheckClosed(TUnit* strokeUnit);
// Sets gGSEnds to the first and last sample of the stroke (null: nothing is read; both are zero).
void FillEnds(TUnit* strokeUnit);
// Sets ends to the halves of gGSEnds, filled from the shape's newest sub-unit (or s without a shape);
// in a chain of two or more strokes only the newest stroke's free end is offered.
void ExtractEnds(TUnit* s, TGeneralShapeUnit* shape, FPoint** ends);
// 0 when the ends touch neither end of the target's chain, 1 when one does, 2 when both do (the chain
// closes). Mode 1 records the stroke's chain position in the target (it will become its sub-unit
// n); mode 2 records links to the target in the shape.
long CheckConnect(long mode, FPoint** ends, TGeneralShapeUnit* shape, TGeneralShapeUnit* target);
// Links the free ends to the nearest vertex or side of a context polygon or polyline.
void CheckPtOnShape(FPoint** ends, TGeneralShapeUnit* shape, TGeneralShapeUnit* context);
// Links the free ends to a context circle.
void CheckPtOnCircle(FPoint** ends, TGeneralShapeUnit* shape, TGeneralShapeUnit* context);

// Results of the segment test.
constexpr long kSegmentMiss = 0;
constexpr long kSegmentNearStart = 1;
constexpr long kSegmentNearEnd = 2;
constexpr long kSegmentMiddle = 3;
// The segment test of p against a -> b with a tolerance of tol (16.16); dist receives the distance.
long SegmentTest(const FPoint* a, const FPoint* b, const FPoint* p, Fixed tol, Fixed* dist);
// The same with the tolerance in whole pixels; dist may be null.
long PtOnLine2(const FPoint* a, const FPoint* b, const FPoint* p, long tol, long* dist);
// The circle of a unit's box: the diameter is its height; the centre lies half of it right of the
// left edge and below the top.
void CircleParams(TUnit* unit, FPoint* centre, long* diameter);
// Whether p lies nearer to the unit's circle than *best (which it then becomes).
bool PtOnCircle(const FPoint* p, TUnit* unit, long* best);

// The shapes already in the view around the unit (all of the view's with a nonzero flag), through
// the context-unit routine; null without a unit, without gravity, without a routine or when there is
// none.
TUnitList* GetContextUnits(TUnit* unit, long all);
// Purges every unit of the list and disposes it; nothing for null.
void DisposeContextUnits(TUnitList* list);
