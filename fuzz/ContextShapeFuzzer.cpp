// Fuzzes the shape recognizer over the polygon binaries that scripts make and the strokes drawn near
// them: up to three `points` binaries of any kind, count and length with any view bounds become the
// context shapes of every stroke grouped, and the strokes (any points, any number) are grouped, linked,
// classified and released. Faults are found by the sanitizers; the world is taken down after each run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "interpreter/ObjectStartup.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/ContextLinks.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeDomain.h"
#include "recognition/shapes-print/ShapeStrokes.h"
#include "FuzzReader.h"

namespace {

struct Polygon {
  std::vector<char> bytes;  // the binary's bytes
  Rect bounds;
};
std::vector<Polygon> gPolygons;

// The context routine: a shape of each polygon binary, made afresh for every stroke.
TUnitList* PolygonsAround(TUnit*, long) {
  TUnitList* list = TUnitList::Make();
  if (list == nullptr) return nullptr;
  for (const Polygon& polygon : gPolygons) {
    RefVar binary(AllocateBinary(RefVar(Intern("polygonShape")), static_cast<long>(polygon.bytes.size())));
    if (!polygon.bytes.empty()) std::memcpy(BinaryData(binary.Get()), polygon.bytes.data(), polygon.bytes.size());
    if (TGeneralShapeUnit* shape = MakeGeneralShape(nullptr, binary, polygon.bounds, 1)) {
      if (list->AddUnit(shape) != 0) PurgeDeep(shape);
    }
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitROMSymbols();
  gObjectHeapSize = 4 * 1024 * 1024;
  InitObjects();
  return 0;
}

// Input: a byte of polygons (0 to 3), each a 6-byte header (kind, count, view left and top, each 16
// bits big-endian), a byte of length and that many point bytes; then strokes, each a byte of samples
// (1 to 64) and two bytes a sample (x and y in whole pixels, doubled).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  gPolygons.clear();
  long polygons = in.Byte() % 4;
  for (long i = 0; i < polygons; ++i) {
    Polygon polygon;
    uint16_t kind = static_cast<uint16_t>(in.Short());
    int16_t count = in.Short();
    int16_t left = in.Short();
    int16_t top = in.Short();
    polygon.bounds = Rect{top, left, static_cast<int16_t>(top + 40), static_cast<int16_t>(left + 40)};
    long length = in.Byte();
    polygon.bytes.resize(static_cast<size_t>(length));
    for (long k = 0; k < length; ++k)
      polygon.bytes[static_cast<size_t>(k)] = static_cast<char>(in.Byte());
    if (length >= 2) std::memcpy(polygon.bytes.data(), &kind, 2);
    if (length >= 4) std::memcpy(polygon.bytes.data() + 2, &count, 2);
    gPolygons.push_back(polygon);
  }

  TRecognitionManager saved = gRecognition;
  TController* controller = TController::Make();
  if (controller == nullptr) return 0;
  gController = controller;
  gRecognition = TRecognitionManager{};
  gRecognition.fController = controller;
  gRecognition.fRecognizers = TRecognizerList::Make();
  auto* strokes = new TRecognizer;
  strokes->Init(TStrokeDomain::Make(controller), kStrokeUnitType, 12, 0x0A, 1);
  gRecognition.fRecognizers->AddRecognizer(strokes);
  InstallShapeRecognizer(&gRecognition);
  auto* domain = static_cast<TGeneralShapeDomain*>(controller->GetTypedDomain(kShapeUnitType));
  gContextUnitRoutine = PolygonsAround;

  std::vector<TStrokeUnit*> units;
  while (in.at < in.size && domain != nullptr && units.size() < 24) {
    long n = 1 + in.Byte() % 64;
    std::vector<Point> points;
    for (long k = 0; k < n; ++k) {
      int16_t x = static_cast<int16_t>(in.Byte() * 2);
      int16_t y = static_cast<int16_t>(in.Byte() * 2);
      points.push_back(Point{y, x});
    }
    TStrokeUnit* unit = MakeStrokeUnit(points.data(), n, nullptr, Point{0, 0}, 0);
    if (unit == nullptr) break;
    units.push_back(unit);
    // A stroke not taken is offered once more, as the controller would.
    if (domain->Group(unit, nullptr) == 0) domain->Group(unit, nullptr);
  }
  // Every waiting shape is classified.
  for (long i = 0; i < static_cast<long>(controller->fUnitList->Count()); ++i) {
    TUnit* unit = controller->fUnitList->GetUnit(i);
    if (unit != nullptr && unit->fType == kShapeUnitType && !unit->TestFlags(kUnitClassified))
      domain->Classify(unit);
  }

  gContextUnitRoutine = nullptr;
  TRecognizerList* list = gRecognition.fRecognizers;
  for (unsigned long i = 0; i < list->Count(); ++i)
    delete list->GetRecognizer(i);
  list->Dispose();
  gRecognition = saved;
  controller->Dispose();
  gController = nullptr;
  for (TStrokeUnit* unit : units)
    unit->Dispose();
  return 0;
}
