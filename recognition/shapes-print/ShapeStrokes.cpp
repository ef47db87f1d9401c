// Strokes, stroke units and context shape units made for re-recognition.
#include "recognition/shapes-print/ShapeStrokes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/Objects.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"

namespace shape_strokes_cpp {
namespace {

constexpr uint16_t kCoordinateField = 0x3FFF;  // bits 0-13: eighths of a pixel
constexpr uint16_t kPressureLowBit = 0x4000;   // word 1 bit 14
constexpr uint16_t kSampleFlagBit = 0x8000;    // word 1 bit 15
constexpr uint16_t kFlagsSampleBit = 0x2;      // bit 1 of a tablet point's flags
constexpr unsigned long kMaxPressure = 7;
constexpr unsigned long kPreparedTicks = 2;

// A 16.16 coordinate as a sample field.
uint16_t FixedField(Fixed value) {
  if (value <= 0) return 0;
  return static_cast<uint16_t>(std::min<long>(value >> 13, kCoordinateField));
}

// A whole-pixel coordinate as a sample field: the 16-bit sum at or below 0 is 0, above 2047 it is 2047.
uint16_t WholeField(int16_t value) {
  if (value <= 0) return 0;
  return static_cast<uint16_t>(std::min<long>(value, kLargestSamplePixel) << 3);
}

// A sample of whole pixels with pressure 1 and no flag.
SamplePt WholeSample(long x, long y) {
  return SamplePt{WholeField(static_cast<int16_t>(x)),
                  static_cast<uint16_t>(kPressureLowBit | WholeField(static_cast<int16_t>(y)))};
}

TRecognizer* RecognizerFor(unsigned long type) {
  TRecognizerList* list = Recognition()->fRecognizers;
  return list != nullptr ? list->FindRecognizer(type) : nullptr;
}

}  // namespace
}  // namespace shape_strokes_cpp

namespace ssc = shape_strokes_cpp;

void SetTabPt(SamplePt* out, const TabPt* in) {
  unsigned long pressure = std::min<unsigned long>(in->pressure, ssc::kMaxPressure);
  out->word0 = static_cast<uint16_t>(((pressure >> 1) << 14) | ssc::FixedField(in->x));
  out->word1 = static_cast<uint16_t>(((pressure & 1) != 0 ? ssc::kPressureLowBit : 0) |
                                     ((in->flags & ssc::kFlagsSampleBit) != 0 ? ssc::kSampleFlagBit : 0) |
                                     ssc::FixedField(in->y));
}

void PrepStrokeForRecognition(TStroke* stroke) {
  stroke->UpdateBBox();
  unsigned long now = GetTicks();
  stroke->fDownTime = static_cast<long>(now - ssc::kPreparedTicks);
  stroke->fUpTime = static_cast<long>(now);
  stroke->SetFlags(kStrokeDone);
  stroke->Compact();
  // The far edges are outside the stroke.
  stroke->fBounds.right += 1;
  stroke->fBounds.bottom += 1;
}

TStroke* MakeStroke(const Point* points, long count, Point offset) {
  TStroke* stroke = TStroke::Make(static_cast<unsigned long>(std::max<long>(count, 0)));
  if (stroke == nullptr) return nullptr;
  for (long k = 0; k < count; ++k) {
    SamplePt* sample = stroke->GetPoint(k);
    if (sample == nullptr) break;
    *sample = ssc::WholeSample(points[k].h + offset.h, points[k].v + offset.v);
  }
  return stroke;
}

TStrokeUnit* MakeStrokeUnit(TStroke* stroke, TArray* areas, long contextID) {
  if (stroke == nullptr) return nullptr;
  PrepStrokeForRecognition(stroke);
  TRecognizer* recognizer = ssc::RecognizerFor(kStrokeUnitType);
  TDomain* domain = recognizer != nullptr ? recognizer->Domain() : nullptr;
  if (domain == nullptr) return nullptr;
  TStrokeUnit* unit = TStrokeUnit::Make(domain, 2, stroke, static_cast<TAreaList*>(areas));
  if (unit == nullptr) return nullptr;
  unit->SetContextID(static_cast<unsigned long>(contextID));
  TController* controller = domain->fController != nullptr ? domain->fController : gController;
  uint16_t counter = controller != nullptr ? controller->fStrokeCounter : 0;
  unit->fFirstStroke = counter;
  unit->fLastStroke = counter;
  return unit;
}

TStrokeUnit* MakeStrokeUnit(const Point* points, long count, TArray* areas, Point offset, long contextID) {
  TStroke* stroke = MakeStroke(points, count, offset);
  if (stroke == nullptr) return nullptr;
  TStrokeUnit* unit = MakeStrokeUnit(stroke, areas, contextID);
  if (unit == nullptr) stroke->Dispose();
  return unit;
}

TGeneralShapeUnit* MakeGeneralShape(PUnitPublic*, const PolygonPoints& polygon, const Rect& bounds,
                                    long contextID) {
  // A polygon without points would make a stroke without samples, whose ends cannot be read.
  if (polygon.count <= 0 || polygon.points == nullptr) return nullptr;
  TRecognizer* shapes = ssc::RecognizerFor(kShapeUnitType);
  if (shapes == nullptr || shapes->Domain() == nullptr || ssc::RecognizerFor(kStrokeUnitType) == nullptr)
    return nullptr;
  // 1.-2. The stroke of the vertices, in the view's place.
  Point corner{bounds.top, bounds.left};
  TStrokeUnit* strokeUnit = MakeStrokeUnit(polygon.points, polygon.count, nullptr, corner, 0);
  if (strokeUnit == nullptr) return nullptr;
  strokeUnit->SetFlags(kUnitMadeForContext);
  // 3. The shape holding it; a shape without its record could not serve as context.
  TGeneralShapeUnit* shape = TGeneralShapeUnit::Make(shapes->Domain(), 0, nullptr);
  if (shape == nullptr || shape->fd == nullptr || shape->AddSub(strokeUnit) < 0) {
    if (shape != nullptr) shape->Dispose();
    strokeUnit->Dispose();
    return nullptr;
  }
  shape->SetContextID(static_cast<unsigned long>(contextID));
  shape->SetFlags(kUnitMadeForContext);
  shape->NewInterpretation(nullptr);
  // 4. The label from the polygon's kind.
  long label = polygon.kind;
  if (label == 1 || label == 6) {
    label = kShapeClosedPolygon;
  } else if (label == 2 || label == 7) {
    label = kShapePolyline;
  }
  shape->SetLabel(0, label);
  // 5. A circle view: centre and radius from its bounds (divisions truncate towards zero).
  if (polygon.kind == kShapeCircle) {
    long cx = (bounds.left + bounds.right) / 2;
    long cy = (bounds.top + bounds.bottom) / 2;
    shape->interp.cx = static_cast<Fixed>(cx * kFixedOne);
    shape->interp.cy = static_cast<Fixed>(cy * kFixedOne);
    shape->interp.ra = static_cast<Fixed>((cy - bounds.top) * kFixedOne);
  }
  return shape;
}

TGeneralShapeUnit* MakeGeneralShape(PUnitPublic* unit, const RefVar& points, const Rect& bounds,
                                    long contextID) {
  if (!IsBinary(points)) return nullptr;
  long length = Length(points);
  if (length < 4) return nullptr;
  // The points are copied out of the object heap, which may move while the units are made.
  const char* data = BinaryData(points.Get());
  uint16_t kind = 0;
  int16_t count = 0;
  std::memcpy(&kind, data, 2);
  std::memcpy(&count, data + 2, 2);
  long held = std::clamp<long>(count, 0, (length - 4) / 4);
  std::vector<Point> copy(static_cast<size_t>(held));
  if (held > 0) std::memcpy(copy.data(), data + 4, static_cast<size_t>(held) * sizeof(Point));
  PolygonPoints polygon{kind, held, copy.data()};
  return MakeGeneralShape(unit, polygon, bounds, contextID);
}
