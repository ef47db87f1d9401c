// The general-shape unit: its record, its one interpretation, disposal of the context shapes it holds
// and the drawing of a recognized shape as a stroke.
#include "recognition/shapes-print/GeneralShapeUnit.h"

#include <cstring>

#include "base/Angles.h"
#include "base/Memory.h"

namespace general_shape_unit_cpp {
namespace {

// Arcs are drawn with 2, 4 or 8 points by the distance between their on-curve ends.
constexpr Fixed kArcFourPointsFrom = 0x60000;    // 6 pixels
constexpr Fixed kArcEightPointsFrom = 0x120000;  // 18 pixels

// The circle and ellipse are drawn every 15 degrees, the last point repeating the first.
constexpr long kEllipseSteps = 25;
constexpr Fixed kEllipseStep = 15 * kFixedOne;
constexpr Fixed kPi = 205887;                 // 16.16
constexpr Fixed kHalfTurnDegrees = 11796480;  // 180 in 16.16

// Scaling by pi / 180 in one combined step avoids rounding a small factor first. 15 degrees gives
// about 17157, which is 0.2618 in 16.16.
Fixed Radians(Fixed degrees) {
  return FixedMultiplyDivide(degrees, kPi, kHalfTurnDegrees);
}

// A 2.30 sine or cosine as 16.16.
Fixed FractToFixed(Fract value) {
  // Drops 14 fraction bits after adding half of the last kept unit: 1.0, or 1 << 30, becomes
  // 65536. A sine or cosine never exceeds 1 in size, so the addition can't overflow.
  return (value + 8192) >> 14;
}

// Adds the point with negative coordinates drawn at 0, pressure 1 and no flags; nonzero on failure.
long AddShapePoint(TStroke* stroke, const FPoint& point) {
  TabPt sample{point.x < 0 ? 0 : point.x, point.y < 0 ? 0 : point.y, 1, 0};
  return stroke->AddPoint(&sample);
}

// Returns a copy, so the caller holds no pointer into the array. The index must be below the
// array's count.
GeneralPt ReadGeneralPt(TDArray* shape, unsigned long index) {
  GeneralPt point;
  std::memcpy(&point, shape->GetEntry(index), sizeof point);
  return point;
}

}  // namespace
}  // namespace general_shape_unit_cpp

namespace gsu = general_shape_unit_cpp;

// ----- Making -----

TGeneralShapeUnit* TGeneralShapeUnit::Make(TDomain* domain, unsigned long level, TAreaList* areas) {
  auto* unit = new TGeneralShapeUnit;
  if (unit == nullptr) return nullptr;
  unit->IGeneralShapeUnit(domain, level, areas);
  return unit;
}

// Answers 0 even when the chain record couldn't be allocated, so callers have to test fd. The unit
// has its empty interpretation by then and can be used without the record.
long TGeneralShapeUnit::IGeneralShapeUnit(TDomain* domain, unsigned long level, TAreaList* areas) {
  context_id = 0;
  ISIUnit(domain, kShapeUnitType, level, areas, sizeof(ShapeInterpretation));
  interp_count = 0;
  context_linked = 0;
  link_dist = 0;
  NewInterpretation(nullptr);
  fd = reinterpret_cast<ShapeFD*>(NewPtr(sizeof(ShapeFD)));
  if (fd == nullptr) return 0;
  // The new block's contents are undefined, so every field is set here. Links without a unit are
  // what DisposeFD and SizeInBytes take as nothing held.
  std::memset(fd->order, 0, sizeof fd->order);
  std::memset(fd->reversed, 0, sizeof fd->reversed);
  fd->spare_a = -1;
  fd->spare_b = -1;
  fd->link_count = 0;
  fd->start_link = ContextLink{nullptr, 0, kLinkNone, 0};
  fd->end_link = ContextLink{nullptr, 0, kLinkNone, 0};
  return 0;
}

// Overwrites the former shape pointer without disposing it; a caller that still owns an array
// there must release it first. Afterwards exactly one interpretation exists, even when shape is
// null.
void TGeneralShapeUnit::NewInterpretation(TDArray* shape) {
  InitInterpretation(&interp, 0, 0);
  interp.shape = shape;
  interp.cx = interp.cy = interp.ra = interp.rb = interp.rot = 0;
  interp.ex_spare = 0;
  interp_count = 1;
}

// ----- The interpretation -----

long TGeneralShapeUnit::GetBestInterpretation() {
  // Index 0 is the only possible answer; -1 tells that there is no interpretation, no label, or no
  // score better than kNoScore.
  bool usable =
      interp_count > 0 && interp.label != static_cast<unsigned long>(kNoLabel) && interp.score < kNoScore;
  return usable ? 0 : -1;
}

long TGeneralShapeUnit::AddInterpretation(const char* entry) {
  // Copies just the framework's leading fields. The shape array and the circle and ellipse values
  // keep what they had, so entry need not be a full ShapeInterpretation.
  std::memcpy(static_cast<UnitInterpretation*>(&interp), entry, sizeof(UnitInterpretation));
  interp_count = 1;
  return 0;
}

char* TGeneralShapeUnit::GetInterpretation(long index) {
  // The sign is tested before the cast, which would turn -1 into a huge index. The result points
  // at the live record, and the accessors below use this call as their range check.
  if (index < 0 || static_cast<unsigned long>(index) >= interp_count) return nullptr;
  return reinterpret_cast<char*>(&interp);
}

long TGeneralShapeUnit::GetLabel(long index) {
  // A missing interpretation answers 0, which is also the code of a circle. Callers that must tell
  // them apart check the interpretation count, as the drawing methods do.
  return GetInterpretation(index) != nullptr ? static_cast<long>(interp.label) : 0;
}

long TGeneralShapeUnit::GetScore(long index) {
  return GetInterpretation(index) != nullptr ? interp.score : 0;
}

long TGeneralShapeUnit::GetAngle(long index) {
  return GetInterpretation(index) != nullptr ? interp.angle : 0;
}

TArray* TGeneralShapeUnit::GetParam(long index) {
  return GetInterpretation(index) != nullptr ? interp.parameters : nullptr;
}

void TGeneralShapeUnit::SetLabel(long index, long label) {
  if (GetInterpretation(index) != nullptr) interp.label = static_cast<unsigned long>(label);
}

void TGeneralShapeUnit::SetScore(long index, long score) {
  if (GetInterpretation(index) != nullptr) interp.score = score;
}

void TGeneralShapeUnit::SetAngle(long index, long angle) {
  if (GetInterpretation(index) != nullptr) interp.angle = angle;
}

TDArray* TGeneralShapeUnit::GetGeneralShape() {
  return interp_count > 0 ? interp.shape : nullptr;
}

ShapeInterpretation* TGeneralShapeUnit::SetGeneralShape(TDArray* shape) {
  if (interp_count == 0) return nullptr;
  // The array held before is not disposed; it remains the caller's to release.
  interp.shape = shape;
  return &interp;
}

// ----- Disposal -----

void GDisposeShape(TDArray* shape) {
  if (shape != nullptr) shape->Dispose();
}

void PurgeDeep(TSIUnit* unit) {
  if (unit == nullptr) return;
  // The count is read once, so the loop relies on the sub-units keeping their places while they
  // are disposed.
  long count = unit->SubCount();
  for (long i = 0; i < count; ++i) {
    TUnit* sub = unit->GetSub(i);
    if (sub == nullptr) continue;
    // Units that can have sub-units are purged in turn; others, such as strokes, have nothing
    // below them and are disposed directly.
    if (auto* withSubs = dynamic_cast<TSIUnit*>(sub)) {
      PurgeDeep(withSubs);
    } else {
      sub->Dispose();
    }
  }
  // Its sub-units are gone: the unit must not release them again.
  unit->UnsetFlags(kUnitMadeForContext);
  unit->Dispose();
}

void PurgeDeep(TUnitList* list) {
  if (list == nullptr) return;
  // The entries stay in the list although their units are gone, so the caller may discard the list
  // but must not use its units.
  for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
    TUnit* unit = list->GetUnit(i);
    if (auto* withSubs = dynamic_cast<TSIUnit*>(unit)) {
      PurgeDeep(withSubs);
    } else if (unit != nullptr) {
      unit->Dispose();
    }
  }
}

// Clearing fd at the end makes further calls harmless. That matters because EndUnit, IDispose and
// DoneUsingUnit all come through here, in whatever order a unit meets them.
void DisposeFD(TGeneralShapeUnit* unit) {
  ShapeFD* fd = unit->fd;
  if (fd == nullptr) return;
  TGeneralShapeUnit* start = fd->start_link.unit;
  TGeneralShapeUnit* end = fd->end_link.unit;
  // A unit that both links hold is released once.
  if (start != nullptr) PurgeDeep(start);
  if (end != nullptr && end != start) PurgeDeep(end);
  DisposPtr(reinterpret_cast<Ptr>(fd));
  unit->fd = nullptr;
}

void TGeneralShapeUnit::DisposeShape(bool forget) {
  if (interp_count == 0) return;
  GDisposeShape(interp.shape);
  // Forgetting the pointer prevents a second disposal when DoneUsingUnit is followed by IDispose.
  if (forget) interp.shape = nullptr;
}

void TGeneralShapeUnit::ReleaseContextSubs() {
  for (long i = 0; i < SubCount();) {
    TUnit* sub = GetSub(i);
    if (sub != nullptr && sub->TestFlags(kUnitMadeForContext)) {
      DeleteSub(i);  // the next sub-unit moves into place i
    } else {
      ++i;
    }
  }
}

void TGeneralShapeUnit::EndUnit() {
  TSIUnit::EndUnit();
  // The chain and links are needed only up to the end of classification; the interpretation with
  // its shape stays.
  DisposeFD(this);
}

void TGeneralShapeUnit::IDispose() {
  DisposeShape(true);
  // Sub-units are released only by a unit made for context. For any other unit, they are left
  // alone here. The derived parts go first, while the base class still has its list of sub-units.
  if (TestFlags(kUnitMadeForContext)) ReleaseContextSubs();
  DisposeFD(this);
  TSIUnit::IDispose();
}

void TGeneralShapeUnit::DoneUsingUnit() {
  DisposeShape(true);
  if (TestFlags(kUnitMadeForContext)) {
    ReleaseContextSubs();
    // The unit itself lives on, so the flag is cleared to keep a later IDispose from releasing the
    // sub-units again.
    UnsetFlags(kUnitMadeForContext);
  }
  DisposeFD(this);
  TSIUnit::DoneUsingUnit();
}

unsigned long TGeneralShapeUnit::SizeInBytes() {
  unsigned long size = TSIUnit::SizeInBytes() + (sizeof(TGeneralShapeUnit) - sizeof(TSIUnit));
  if (interp_count > 0 && interp.shape != nullptr) {
    long label = static_cast<long>(interp.label);
    // For a circle or ellipse the shape is told by the centre and radii in the interpretation, and
    // the key-point array is left out of the sum.
    if (label != kShapeCircle && label != kShapeEllipse && label != kShapeNone)
      size += interp.shape->SizeInBytes();
  }
  if (fd != nullptr) {
    TGeneralShapeUnit* start = fd->start_link.unit;
    TGeneralShapeUnit* end = fd->end_link.unit;
    if (start != nullptr) size += start->SizeInBytes();
    // A unit held by both links is counted once, matching how DisposeFD releases it.
    if (end != nullptr && end != start) size += end->SizeInBytes();
    size += GetPtrSize(reinterpret_cast<Ptr>(fd));
  }
  return size;
}

// ----- Drawing the shape -----

void CurvePts(const Curve* curve, long* count, FPoint* out, long depth) {
  // At depth 0 the piece counts as straight and gives just its end. The very first start point is
  // therefore not written, and the caller must have drawn it already. out needs room for 2^depth
  // points.
  if (depth <= 0) {
    out[(*count)++] = curve->end;
    return;
  }
  // Halving by arithmetic shift rounds towards minus infinity.
  auto half = [](const FPoint& a, const FPoint& b) { return FPoint{(a.x + b.x) >> 1, (a.y + b.y) >> 1}; };
  // Splits the arc at its middle by repeated halving. Start (0, 0), control (8, 0) and end (8, 8)
  // give a = (4, 0), b = (8, 4) and m = (6, 2), so depth 1 writes (6, 2) and (8, 8).
  FPoint a = half(curve->start, curve->control);
  FPoint b = half(curve->control, curve->end);
  FPoint m = half(a, b);
  Curve first{curve->start, a, m};
  Curve second{m, b, curve->end};
  // The first half must be finished before the second, as both append through the same count and
  // the points have to follow the curve.
  CurvePts(&first, count, out, depth - 1);
  CurvePts(&second, count, out, depth - 1);
}

TStroke* TGeneralShapeUnit::GetGSAsStroke() {
  // Tested before the label is read, since a missing interpretation would otherwise pass for a
  // circle.
  if (interp_count == 0) return nullptr;
  long label = GetLabel(0);
  if (label == kShapeNone) return nullptr;
  if (label == kShapeCircle || label == kShapeEllipse) return GetEllipseAsStroke();
  TDArray* shape = interp.shape;
  if (shape == nullptr || shape->Count() == 0) return nullptr;
  TStroke* stroke = TStroke::Make(0);
  if (stroke == nullptr) return nullptr;
  // A half-built stroke is never handed out; any failed point disposes it.
  auto fail = [stroke]() -> TStroke* {
    stroke->Dispose();
    return nullptr;
  };
  GeneralPt first = gsu::ReadGeneralPt(shape, 0);
  if (gsu::AddShapePoint(stroke, first.pt) != 0) return fail();
  // Two points are remembered: the last one on the curve, where an arc starts, and the last one
  // read, which may be a control point.
  FPoint onCurve = first.pt;
  GeneralPt previous = first;
  for (unsigned long i = 1; i < shape->Count(); ++i) {
    GeneralPt point = gsu::ReadGeneralPt(shape, i);
    // A control point is not drawn but kept until its arc's end arrives. One at the very end of
    // the array therefore adds nothing.
    if (point.ctrl == 1) {
      previous = point;
      continue;
    }
    if (previous.ctrl == 1) {
      Fixed distance = CheapDistPoint(&onCurve, &point.pt);
      // Longer arcs get more points: ends 5 pixels apart give depth 1 and 2 points, 10 pixels give
      // 4, and 18 or more give 8. Depth 3 is the largest that the array of 8 can take.
      long depth = distance < gsu::kArcFourPointsFrom ? 1 : distance < gsu::kArcEightPointsFrom ? 2 : 3;
      Curve arc{onCurve, previous.pt, point.pt};
      FPoint points[8];
      long count = 0;
      CurvePts(&arc, &count, points, depth);
      for (long k = 0; k < count; ++k)
        if (gsu::AddShapePoint(stroke, points[k]) != 0) return fail();
    } else if (gsu::AddShapePoint(stroke, point.pt) != 0) {
      return fail();
    }
    onCurve = point.pt;
    previous = point;
  }
  stroke->Compact();
  return stroke;
}

TStroke* TGeneralShapeUnit::GetEllipseAsStroke() {
  TStroke* stroke = TStroke::Make(0);
  if (stroke == nullptr) return nullptr;
  long label = GetLabel(0);
  if (interp_count == 0 || (label != kShapeCircle && label != kShapeEllipse)) {
    stroke->Dispose();
    return nullptr;
  }
  // Sine 0 and cosine 1 stand for no rotation; they are replaced only for an ellipse, as a circle
  // has none.
  Fixed sinRot = 0;
  Fixed cosRot = kFixedOne;
  if (label == kShapeEllipse) {
    Fixed rotation = gsu::Radians(interp.rot);
    sinRot = gsu::FractToFixed(FractSin(rotation));
    cosRot = gsu::FractToFixed(FractCos(rotation));
  }
  for (long step = 0; step < gsu::kEllipseSteps; ++step) {
    // The last step is 24 * 15 = 360 degrees, which closes the outline. In 16.16 this still fits
    // into 32 bits.
    Fixed t = gsu::Radians(static_cast<Fixed>(step) * gsu::kEllipseStep);
    Fixed sine = gsu::FractToFixed(FractSin(t));
    Fixed cosine = gsu::FractToFixed(FractCos(t));
    FPoint point;
    if (label == kShapeCircle) {
      point.x = interp.cx + FixedMultiply(interp.ra, cosine);
      point.y = interp.cy - FixedMultiply(interp.ra, sine);
    } else {
      // Screen y grows downwards: a positive rotation turns the ellipse counter-clockwise on screen.
      Fixed u = FixedMultiply(interp.ra, cosine);
      Fixed v = FixedMultiply(interp.rb, sine);
      point.x = interp.cx + FixedMultiply(u, cosRot) - FixedMultiply(v, sinRot);
      point.y = interp.cy - FixedMultiply(u, sinRot) - FixedMultiply(v, cosRot);
    }
    if (gsu::AddShapePoint(stroke, point) != 0) {
      stroke->Dispose();
      return nullptr;
    }
  }
  stroke->Compact();
  return stroke;
}

unsigned long GetAvgLength(TGeneralShapeUnit* unit) {
  // The count is tested first because GetLabel alone would report a missing interpretation as a
  // circle.
  if (unit == nullptr || unit->InterpretationCount() == 0) return 0;
  long label = unit->GetLabel(0);
  Fixed length = 0;
  // Relies on circle, ellipse and blob having neighbouring codes. They have no sides to average,
  // so the width of the bounding box is used.
  if (label >= kShapeCircle && label <= kShapeBlob) {
    FRect box;
    unit->GetBBox(&box);
    length = box.right - box.left;
  } else if (label == kShapeNone) {
    return 0;
  } else {
    TDArray* shape = unit->GetGeneralShape();
    long n = shape != nullptr ? static_cast<long>(shape->Count()) : 0;
    if (n < 2) return 0;
    uint32_t sum = 0;  // kept to 32 bits
    FPoint previous = gsu::ReadGeneralPt(shape, 0).pt;
    for (long i = 1; i < n; ++i) {
      FPoint point = gsu::ReadGeneralPt(shape, static_cast<unsigned long>(i)).pt;
      // Distances run from one stored point to the next, control points included, so an arc counts
      // as two segments through its control point.
      sum += static_cast<uint32_t>(CheapDistPoint(&previous, &point));
      previous = point;
    }
    // n points have n - 1 segments: three points with segments of 30 and 41 pixels average 35.5,
    // which the final rounding makes 36.
    length = FixedDivide(static_cast<Fixed>(sum), static_cast<Fixed>((n - 1) * kFixedOne));
  }
  return static_cast<unsigned long>((length + 0x8000) >> 16);
}
