// The shape recognizer's hooks into the recognition framework and the edit view.
#include "recognition/shapes-print/ShapeHooks.h"

#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeDomain.h"
#include "recognition/shapes-print/ShapeStrokes.h"
#include "views/classes/EditViews.h"

namespace shape_hooks_cpp {
namespace {

// Gives null for a null unit and for a unit of another type; the hooks below turn that into 0 or
// null, so they can be called with units of other domains.
TGeneralShapeUnit* AsShape(TSIUnit* unit) {
  return dynamic_cast<TGeneralShapeUnit*>(unit);
}

long ContextLinked(TSIUnit* unit) {
  TGeneralShapeUnit* shape = AsShape(unit);
  return shape != nullptr ? static_cast<long>(shape->context_linked) : 0;
}

// The distance Group stored: the smaller one when both ends are linked, otherwise that of the
// single link.
Fixed LinkDistance(TSIUnit* unit) {
  TGeneralShapeUnit* shape = AsShape(unit);
  return shape != nullptr ? static_cast<Fixed>(shape->link_dist) : 0;
}

// A result of 0 may mean another kind of unit, a shape without a general shape, or an empty one.
long GeneralShapeCount(TSIUnit* unit) {
  TGeneralShapeUnit* shape = AsShape(unit);
  TDArray* general = shape != nullptr ? shape->GetGeneralShape() : nullptr;
  return general != nullptr ? static_cast<long>(general->Count()) : 0;
}

long AverageLength(TSIUnit* unit) {
  TGeneralShapeUnit* shape = AsShape(unit);
  return shape != nullptr ? static_cast<long>(GetAvgLength(shape)) : 0;
}

TStroke* ShapeAsStroke(TSIUnit* unit) {
  TGeneralShapeUnit* shape = AsShape(unit);
  return shape != nullptr ? shape->GetGSAsStroke() : nullptr;
}

// Synchronous recognition keeps its own reference on the stroke.
TUnit* StrokeUnitOf(TStroke* stroke, TArray* areas, long context) {
  TStrokeUnit* unit = MakeStrokeUnit(stroke, areas, context);
  // Cloned only after the unit exists, so a failure leaves no extra reference behind.
  if (unit != nullptr) stroke->Clone();
  return unit;
}

void* NewUnitList() {
  return TUnitList::Make();
}

// A unit the list cannot take is released at once.
void AddUnit(void* list, void* unit) {
  // The cast is unchecked: the list must come from NewUnitList and the unit must be a general
  // shape.
  auto* shape = static_cast<TGeneralShapeUnit*>(unit);
  // Nothing tells the caller of a refusal, so it must not rely on the unit after this call.
  if (list == nullptr || static_cast<TUnitList*>(list)->AddUnit(shape) != 0) PurgeDeep(shape);
}

void* MakeContextShape(PUnitPublic* unit, const RefVar& points, const Rect& bounds, long viewId) {
  return MakeGeneralShape(unit, points, bounds, viewId);
}

// Reads the global at each call, so a later change takes effect without installing the hooks
// again.
long ContextGravity() {
  return gPixMaxContextGravity;
}

long CommandOf(unsigned long unitType) {
  return static_cast<long>(Recognition()->GetCommand(unitType));
}

}  // namespace
}  // namespace shape_hooks_cpp

namespace shk = shape_hooks_cpp;

// Only stores function pointers. The domain and recognizer are made later, when the framework
// calls the install hook with its manager, so this must run before that.
void InstallShapeRecognizerHooks() {
  gInstallShapeRecognizerHook = InstallShapeRecognizer;
  gShapeUnitHooks.measureFlag = shk::ContextLinked;
  gShapeUnitHooks.measureValue = shk::LinkDistance;
  gShapeUnitHooks.generalShapeCount = shk::GeneralShapeCount;
  gShapeUnitHooks.avgLength = shk::AverageLength;
  gShapeUnitHooks.shapeAsStroke = shk::ShapeAsStroke;
  gMakeStrokeUnitHook = shk::StrokeUnitOf;
  gEditViewServices.makeGeneralShape = shk::MakeContextShape;
  gEditViewServices.newUnitList = shk::NewUnitList;
  gEditViewServices.addUnit = shk::AddUnit;
  gEditViewServices.contextGravity = shk::ContextGravity;
  gEditViewServices.getCommand = shk::CommandOf;
}

// Has to mirror the installation: a hook added there needs its reset here. A recognizer already
// added to a manager stays in its list.
void RemoveShapeRecognizerHooks() {
  gInstallShapeRecognizerHook = nullptr;
  gShapeUnitHooks = ShapeUnitHooks{};
  gMakeStrokeUnitHook = nullptr;
  // Cleared one by one, unlike the shape unit hooks, so that any other service in the structure
  // keeps its value.
  gEditViewServices.makeGeneralShape = nullptr;
  gEditViewServices.newUnitList = nullptr;
  gEditViewServices.addUnit = nullptr;
  gEditViewServices.contextGravity = nullptr;
  gEditViewServices.getCommand = nullptr;
}
