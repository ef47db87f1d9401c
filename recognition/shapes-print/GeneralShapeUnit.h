// The general-shape unit ('GSHP'): the shape recognizer's hypothesis about one or more strokes. It
// holds one interpretation inline (the shape type, its score and the general shape's key points), the
// record of its stroke chain and context links while it is grouped, and draws a recognized shape back
// as a pen stroke. Nothing here throws: allocation failures are answered by null results.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/framework/Units.h"

class TGeneralShapeUnit;
class TUnitList;

// Shape type codes: the label of a shape unit's interpretation.
constexpr long kShapeCircle = 0;
constexpr long kShapeEllipse = 1;
constexpr long kShapeBlob = 2;
constexpr long kShapeDot = 3;
constexpr long kShapeClosedPolygon = 4;
constexpr long kShapePolyline = 5;
constexpr long kShapeClosed = 6;
constexpr long kShapeOpen = 7;
constexpr long kShapeLine = 8;
constexpr long kShapeTriangle = 9;
constexpr long kShapeSquare = 10;
constexpr long kShapeRectangle = 11;
constexpr long kShapeFourSided = 12;
constexpr long kShapeContextOnly = 13;  // a context shape's kind passed through; never recognized
constexpr long kShapeNone = 15;

// Scores: lower is better.
constexpr long kShapeRejectedScore = 10000;
constexpr long kShapeFittedScore = 1000;

// Units made only to stand for shapes already in a view; they and their stroke units are released
// with the shape that holds them.
constexpr unsigned long kUnitMadeForContext = kUnitShapeMade;

// A shape chains at most this many strokes end to end.
constexpr long kMaxChainStrokes = 8;

// Kinds of a context link.
constexpr long kLinkObsolete = -2;  // an end-to-end join that a later stroke made obsolete
constexpr long kLinkNone = -1;
constexpr long kLinkSide = 0;         // the middle of a side; index is the side's first vertex
constexpr long kLinkInnerVertex = 1;  // an inner vertex
constexpr long kLinkEndVertex = 2;    // an end of an open polyline, or an end-to-end join
constexpr long kLinkClosedEnd = 3;    // the first or last vertex of a closed polygon
constexpr long kLinkCircle = 4;       // on a context circle; index unused

// Where one end of a shape's chain touches a context shape, which the link keeps alive.
struct ContextLink {
  TGeneralShapeUnit* unit;  // null: no link
  unsigned long index;      // the context stroke's sample (vertex) touched
  long kind;
  long dist;  // 16.16 pixels
};

// The chain and links of a shape being grouped; a block of its own from grouping to the end of
// classification.
struct ShapeFD {
  uint8_t order[kMaxChainStrokes];     // sub-unit index of each chain position, first to last
  uint8_t reversed[kMaxChainStrokes];  // by sub-unit index: walked from its last sample to its first
  long spare_a;                        // -1, never changed
  long spare_b;                        // -1, never changed
  unsigned long link_count;
  ContextLink start_link;  // of the chain's first point
  ContextLink end_link;    // of the chain's last point
};

// One key point of a general shape.
struct GeneralPt {
  FPoint pt;        // pixels, 16.16
  uint8_t ctrl;     // 1: the off-curve control point of a quadratic arc
  uint8_t smooth;   // 1: the pieces on both sides meet tangent-continuously (always 1 for controls)
  uint8_t inflect;  // 1: the turning direction changes here
};

// The one interpretation. Its first four fields are the framework's interpretation, so that the
// label, score and angle are read as every unit's are.
struct ShapeInterpretation : UnitInterpretation {
  TDArray* shape;  // of GeneralPt; owned
  Fixed cx;        // centre of a circle or ellipse
  Fixed cy;
  Fixed ra;   // circle radius, or the semi-axis along the rotated x direction
  Fixed rb;   // the semi-axis along the rotated y direction
  Fixed rot;  // ellipse rotation, degrees
  unsigned long ex_spare;
};

class TGeneralShapeUnit : public TSIUnit {
 public:
  // Null when out of memory; a unit whose record could not be allocated has a null `fd`.
  static TGeneralShapeUnit* Make(TDomain* domain, unsigned long level, TAreaList* areas);
  long IGeneralShapeUnit(TDomain* domain, unsigned long level, TAreaList* areas);

  void Dump(TMsg* message) override {}
  unsigned long SizeInBytes() override;
  void IDispose() override;
  long InterpretationCount() override { return static_cast<long>(interp_count); }
  long GetBestInterpretation() override;
  void DoneUsingUnit() override;
  unsigned long ContextID() override { return context_id; }
  void SetContextID(unsigned long id) override { context_id = id; }
  long AddInterpretation(const char* entry) override;
  char* GetInterpretation(long index) override;
  long GetLabel(long index) override;
  long GetScore(long index) override;
  long GetAngle(long index) override;
  TArray* GetParam(long index) override;
  void SetLabel(long index, long label) override;
  void SetScore(long index, long score) override;
  void SetAngle(long index, long angle) override;
  void EndUnit() override;

  // A fresh interpretation holding the shape.
  void NewInterpretation(TDArray* shape);
  // The general shape of the interpretation, or null.
  TDArray* GetGeneralShape();
  // Stores the shape in the interpretation; the interpretation, or null when there is none.
  ShapeInterpretation* SetGeneralShape(TDArray* shape);
  // A new stroke tracing the recognized shape (the caller disposes it), or null.
  TStroke* GetGSAsStroke();
  // The same for a circle or an ellipse (25 points, the last repeating the first).
  TStroke* GetEllipseAsStroke();

  unsigned long context_id = 0;  // 0 from ink; a view's id for a shape made from a view
  ShapeFD* fd = nullptr;         // owned
  unsigned long interp_count = 0;
  ShapeInterpretation interp{};
  unsigned long context_linked = 0;  // grouping linked the shape to a context shape
  long link_dist = 0;                // 16.16 pixels: the closest link's distance

 private:
  // Deletes (and so releases) every sub-unit made for context.
  void ReleaseContextSubs();
  // Disposes the interpretation's shape array.
  void DisposeShape(bool forget);
};

// Disposes a general-shape array.
void GDisposeShape(TDArray* shape);
// Purges the units its links hold (a unit held by both once), then frees the record.
void DisposeFD(TGeneralShapeUnit* unit);
// Purges every sub-unit (deeply), clears the made-for-context flag, then disposes the unit.
void PurgeDeep(TSIUnit* unit);
// Purges every unit of the list; the list is the caller's.
void PurgeDeep(TUnitList* list);

// A quadratic arc {start, control, end}.
struct Curve {
  FPoint start;
  FPoint control;
  FPoint end;
};
// Appends the arc's 2^depth points at t = k / 2^depth, k = 1 .. 2^depth, at out[*count] onward.
void CurvePts(const Curve* curve, long* count, FPoint* out, long depth);

// The average segment length of the shape in whole pixels.
unsigned long GetAvgLength(TGeneralShapeUnit* unit);
