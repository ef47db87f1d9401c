/*
 * Gives scripts their access to units, strokes, the tablet and recognition settings.
 * `RegisterUnitNatives` binds each function under its script name, and a call then arrives with
 * the receiver first and the script arguments after it. A unit argument goes through `UnitFromRef`
 * or `StrokeFromRef`, which throw before anything is dereferenced, and the work is passed on to
 * the public unit, the controller, the stroke central or the recognition manager. Word lists are
 * turned into arrays by `WordListArray`, which takes over the list it is given.
 */
#include "recognition/framework/UnitNatives.h"

#include "base/Exceptions.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/Calibration.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/TabletBuffer.h"
#include "recognition/framework/WordInfo.h"
#include "recognition/framework/WordList.h"
#include "views/core/RootView.h"

namespace unit_natives_cpp {
namespace {

constexpr unsigned long kCursiveStrokeGroupType = UnitTypeCode("STXR");

// A clone of "canonicalpoint" (an empty frame without ROM objects) with x and y.
Ref MakePoint(long x, long y) {
  // The ROM frame is cloned because the two slots are written next, and writing them into the
  // shared prototype would change it for its other users.
  Ref proto = RecROMObject(kROMIndex_canonicalpoint);
  RefVar point(IsFrame(proto) ? Clone(RefVar(proto)) : AllocateFrame());
  SetFrameSlot(point, RefVar(Intern("x")), RefVar(MAKEINT(x)));
  SetFrameSlot(point, RefVar(Intern("y")), RefVar(MAKEINT(y)));
  return point.Get();
}

// Flattens the samples into one array with two slots for each: 3 samples give 6 slots, and sample
// 2 fills slots 4 and 5. `xFirst` chooses whether the horizontal or the vertical coordinate comes
// first in each pair.
Ref PointsArray(const RefVar& unit, bool xFirst) {
  TStrokePublic* stroke = StrokeFromRef(unit);
  long n = stroke->Size();
  RefVar array(AllocateArray(RefVar(Intern("array")), 2 * n));
  for (long i = 0; i < n; ++i) {
    Point p = stroke->GetPoint(i);
    SetArraySlotRef(array.Get(), 2 * i, MAKEINT(xFirst ? p.h : p.v));
    SetArraySlotRef(array.Get(), 2 * i + 1, MAKEINT(xFirst ? p.v : p.h));
  }
  return array.Get();
}

Ref FReadDomainOptions(const RefVar&) {
  return FReadCursiveOptions(RefVar(NILREF));
}

// Samples can be waiting in any of three buffers, so the answer is true only when the tablet,
// inker and stroker buffers are all empty.
Ref FTabletBufferEmpty(const RefVar&) {
  return TabletBufferEmpty() && InkerBufferEmpty() && StrokerBufferEmpty() ? TRUEREF : NILREF;
}

Ref FModalRecognitionOn(const RefVar&, const RefVar& bounds) {
  Rect r;
  // The frame check comes before the conversion, and a bad rectangle throws here, before the modal
  // state is touched.
  if (!IsFrame(bounds) || !FromObject(bounds, r)) ThrowMsg("bad modal rect");
  gRecognition.EnableModalRecognition(r);
  return NILREF;
}

Ref FModalRecognitionOff(const RefVar&) {
  gRecognition.DisableModalRecognition();
  return NILREF;
}

Ref FTriggerWordRecognition(const RefVar&) {
  // Without a controller there is nothing to time out, and the script still gets nil.
  if (gController != nullptr) gController->TimeOut(kCursiveStrokeGroupType);
  return NILREF;
}

// Repeated calls for one unit return the same frame, because the public unit keeps its word info
// once it is built.
Ref FGetTrainingData(const RefVar&, const RefVar& unit) {
  return UnitFromRef(unit)->WordInfo();
}

// Leaves its argument unchecked, so a stale unit does not throw here. The word info belongs to the
// public unit, whose destructor releases it.
Ref FDisposeTrainingData(const RefVar&, const RefVar&) {
  return NILREF;
}

Ref FCountUnitStrokes(const RefVar&, const RefVar& unit) {
  return MAKEINT(UnitFromRef(unit)->fUnit->CountStrokes());
}

Ref FStrokeDone(const RefVar&, const RefVar& unit) {
  return StrokeFromRef(unit)->Done() ? TRUEREF : NILREF;
}

Ref FGetUnitStartTime(const RefVar&, const RefVar& unit) {
  return MAKEINT(static_cast<long>(UnitFromRef(unit)->StartTime()));
}

Ref FGetUnitEndTime(const RefVar&, const RefVar& unit) {
  return MAKEINT(static_cast<long>(UnitFromRef(unit)->EndTime()));
}

Ref FGetUnitDownTime(const RefVar&, const RefVar& unit) {
  return MAKEINT(StrokeFromRef(unit)->DownTime());
}

Ref FGetUnitUpTime(const RefVar&, const RefVar& unit) {
  return MAKEINT(StrokeFromRef(unit)->UpTime());
}

Ref FInkOn(const RefVar&, const RefVar& unit) {
  StrokeFromRef(unit)->InkOn();
  return TRUEREF;
}

Ref FInkOff(const RefVar&, const RefVar& unit) {
  StrokeFromRef(unit)->InkOff(1);
  return TRUEREF;
}

Ref FInkOffUnHobbled(const RefVar&, const RefVar& unit) {
  StrokeFromRef(unit)->InkOff(1, 0);
  return TRUEREF;
}

Ref FBlockStrokes(const RefVar&) {
  gStrokeCentral.BlockStrokes();
  return NILREF;
}

Ref FUnblockStrokes(const RefVar&) {
  gStrokeCentral.UnblockStrokes();
  return NILREF;
}

// A word list as an array made by the maker; nil without a list. The list is freed either way.
Ref WordListArray(TWordList* list, Ref (*maker)(TWordList*)) {
  if (list == nullptr) return NILREF;
  Ref result = NILREF;
  TExceptionHandler handler;
  // `Run` answers true when the maker threw. The list is deleted before `PassOn` sends the
  // exception further, because control does not come back to the delete below.
  if (handler.Run([&] { result = maker(list); })) {
    delete list;
    handler.PassOn();
  }
  delete list;
  return result;
}

Ref FFlushStrokes(const RefVar&) {
  return gStrokeCentral.FlushStrokes() ? TRUEREF : NILREF;
}

Ref FPurgeAreaCache(const RefVar&) {
  PurgeAreaCache();
  return NILREF;
}

Ref FRecSettingsChanged(const RefVar&) {
  // The cached areas are dropped before the caret is looked at again, so that nothing found under
  // the old settings is reused.
  PurgeAreaCache();
  if (gRootView != nullptr) gRootView->CheckForCaretRemoval();
  return NILREF;
}

Ref FOtherViewInUse(const RefVar&, const RefVar& view) {
  // A nil view becomes a null pointer and is passed on as such, without going through `GetView`.
  TView* v = ISNIL(view.Get()) ? nullptr : GetView(view);
  return OtherViewInUse(v) ? TRUEREF : NILREF;
}

Ref FPrepRecConfig(const RefVar& rcvr, const RefVar& config) {
  TView* view = IsFrame(rcvr) ? GetView(rcvr) : nullptr;
  return PrepRecConfig(view, config);
}

Ref FBuildRecConfig(const RefVar&, const RefVar& view) {
  TView* v = GetView(view);
  if (v == nullptr) ThrowMsg("nil view");
  // The mask keeps bits 8 to 24 of the view flags, the same input bits that
  // `TUnitPublic::InputMask` answers.
  return BuildRecConfig(v, v->viewFlags & 0x1FFFF00);
}

}  // namespace
}  // namespace unit_natives_cpp

using namespace unit_natives_cpp;

// The auto-add word list belongs to the dictionaries, which install the hooks; without them nothing is
// added or removed.
Ref FAddAutoAdd(const RefVar&, const RefVar& word) {
  // The tests run left to right, so the hook is called only for a string and only once it is
  // installed.
  bool added = IsString(word) && gCorrectionHooks.addAutoAdd != nullptr && gCorrectionHooks.addAutoAdd(word);
  return added ? TRUEREF : NILREF;
}

Ref FRemoveAutoAdd(const RefVar&, const RefVar& word) {
  if (IsString(word) && gCorrectionHooks.removeAutoAdd != nullptr) gCorrectionHooks.removeAutoAdd(word);
  return NILREF;
}

TUnitPublic* UnitFromRef(const RefVar& ref) {
  Ref r = ref.Get();
  // The integer tag is tested before the value is turned into an address, and the address is
  // looked up among the live units before it is used as a pointer. The address of a deleted unit
  // therefore ends in the exception.
  TUnitPublic* unit = ISINT(r) ? LiveUnitPublic(RefToAddress(r)) : nullptr;
  if (unit == nullptr) ThrowMsg("nil unit");
  return unit;
}

// A live unit can still lack a first stroke, which gives the second exception. The stroke returned
// stays owned by the public unit and must not be deleted by the caller.
TStrokePublic* StrokeFromRef(const RefVar& ref) {
  TStrokePublic* stroke = UnitFromRef(ref)->StrokeView();
  if (stroke == nullptr) ThrowMsg("nil stroke");
  return stroke;
}

Ref FGetEditArray(const RefVar&, const RefVar& unit) {
  // Builds a fresh list of single characters on each call and leaves the unit's cached word list
  // alone.
  return WordListArray(UnitFromRef(unit)->MakeWordList(true, false), MakeStringArray);
}

Ref FGetWordArray(const RefVar&, const RefVar& unit) {
  // `Words` gives up the cached list, so `WordListArray` may free it. The next request for words
  // builds a new one.
  return WordListArray(UnitFromRef(unit)->Words(), MakeStringArray);
}

Ref FGetScoreArray(const RefVar&, const RefVar& unit) {
  return WordListArray(UnitFromRef(unit)->Words(), MakeScoreArray);
}

Ref UnitToRef(TUnitPublic* unit) {
  // The cast to the base class fixes which address is handed out. `LiveUnitPublic` goes back
  // through the same base, and the two must stay in step.
  return AddressToRef(static_cast<PUnitPublic*>(unit));
}

// Answers nil while the pen is up, otherwise the position rounded to the nearest pixel: a sample
// of 83 gives (83 + 4) >> 3 = 10, and 84 gives 11.
Ref FPenPos(const RefVar&) {
  long x = 0;
  long y = 0;
  unsigned long kind = 0;
  unsigned char up = 1;
  PollTablet(&x, &y, &kind, &up);
  if (up != 0) return NILREF;
  // Samples are in eighths of a pixel.
  return MakePoint((x + 4) >> 3, (y + 4) >> 3);
}

Ref FSetInkerPenSize(const RefVar&, const RefVar& size) {
  long value = IntegerArgument(size);
  // The size goes into bits 8-15 of new strokes' flags: keep it to one byte so that no other flag
  // can be set through it.
  if (value < 0) value = 0;
  // A size of 300 becomes 255 here, where the cast alone would have wrapped it to 44.
  if (value > 255) value = 255;
  gLastPenTip = static_cast<unsigned char>(value);
  return NILREF;
}

Ref FFinishRecognizing(const RefVar&) {
  // Bounded so that a controller that keeps finding work cannot hold the caller for good.
  for (int pass = 0; pass < 10000; ++pass) {
    // Each pass does the pending work first and only then asks when more is due. A result of 0
    // goes straight into the next pass. A positive one is scaled by 60/1000 and rounded up, so 1
    // waits 1 and 101 waits 7, never 0.
    gRecognition.Idle();
    // Without a controller the answer is -1, which ends the loop after one pass.
    long next = gController != nullptr ? gController->NextIdleTime() : -1;
    // Nothing scheduled: units still listed wait for strokes that are not coming.
    if (next < 0) break;
    // Nothing due yet: wait for the next idle time instead of spinning on a clock that moves only
    // when waited on.
    if (next > 0) Wait(static_cast<unsigned long>((next * 60 + 999) / 1000));
  }
  return NILREF;
}

// Selectors 0 and 1 give the first point's x and y, 4 and 5 the last point's, and 6 and 8 the
// whole first and last point as frames. Another selector gives 0, but the unit is still checked
// before that.
Ref FGetPoint(const RefVar&, const RefVar& selector, const RefVar& unit) {
  long which = IntegerArgument(selector);
  TStrokePublic* stroke = StrokeFromRef(unit);
  Point first = stroke->FirstPoint();
  Point last = stroke->FinalPoint();
  switch (which) {
    case 0:
      return MAKEINT(first.h);
    case 1:
      return MAKEINT(first.v);
    case 4:
      return MAKEINT(last.h);
    case 5:
      return MAKEINT(last.v);
    case 6:
      return MakePoint(first.h, first.v);
    case 8:
      return MakePoint(last.h, last.v);
    default:
      return MAKEINT(0);
  }
}

Ref FGetPointsArray(const RefVar&, const RefVar& unit) {
  // The pairs come out as y, x here and as x, y in `FGetPointsArrayXY`.
  return PointsArray(unit, false);
}

Ref FGetPointsArrayXY(const RefVar&, const RefVar& unit) {
  return PointsArray(unit, true);
}

Ref FStrokeBounds(const RefVar&, const RefVar& unit) {
  Rect r;
  UnitFromRef(unit)->Bounds(&r);
  return ToObject(r);
}

Ref FGestureType(const RefVar&, const RefVar& unit) {
  // The mask keeps the low 30 bits so that the value fits a tagged integer. The labels `CaretType`
  // can answer are all small and pass through unchanged.
  return MAKEINT(UnitFromRef(unit)->CaretType() & 0x3FFFFFFF);
}

void RegisterUnitNatives() {
  // Each entry holds the script name, the function and the number of arguments after the receiver.
  // That number must match the function's parameters: `FGetPoint` takes a selector and a unit,
  // hence 2. The table is static and constant because it serves as a template argument below.
  static constexpr SNativeRegistration kNatives[] = {
      {"FPenPos", FPenPos, 0},
      {"FSetInkerPenSize__FRC6RefVarT1", FSetInkerPenSize, 1},
      {"FGetEditArray__FRC6RefVarT1", FGetEditArray, 1},
      {"ReadDomainOptions", FReadDomainOptions, 0},
      {"FAddAutoAdd", FAddAutoAdd, 1},
      {"FRemoveAutoAdd", FRemoveAutoAdd, 1},
      {"FTabletBufferEmpty", FTabletBufferEmpty, 0},
      {"FBuildRecConfig", FBuildRecConfig, 1},
      {"PrepRecConfig", FPrepRecConfig, 1},
      {"FModalRecognitionOn", FModalRecognitionOn, 1},
      {"FModalRecognitionOff", FModalRecognitionOff, 0},
      {"FTriggerWordRecognition", FTriggerWordRecognition, 0},
      {"FFinishRecognizing__FRC6RefVar", FFinishRecognizing, 0},
      {"FGetTrainingData__FRC6RefVarT1", FGetTrainingData, 1},
      {"FDisposeTrainingData__FRC6RefVarT1", FDisposeTrainingData, 1},
      {"FGetPoint__FRC6RefVarN21", FGetPoint, 2},
      {"FGetPointsArray__FRC6RefVarT1", FGetPointsArray, 1},
      {"FGetPointsArrayXY__FRC6RefVarT1", FGetPointsArrayXY, 1},
      {"FCountUnitStrokes", FCountUnitStrokes, 1},
      {"FGestureType", FGestureType, 1},
      {"FStrokeDone__FRC6RefVarT1", FStrokeDone, 1},
      {"FStrokeBounds__FRC6RefVarT1", FStrokeBounds, 1},
      {"FGetUnitStartTime__FRC6RefVarT1", FGetUnitStartTime, 1},
      {"FGetUnitEndTime__FRC6RefVarT1", FGetUnitEndTime, 1},
      {"FGetUnitDownTime", FGetUnitDownTime, 1},
      {"FGetUnitUpTime", FGetUnitUpTime, 1},
      {"FInkOn__FRC6RefVarT1", FInkOn, 1},
      {"FInkOff__FRC6RefVarT1", FInkOff, 1},
      {"FInkOffUnHobbled", FInkOffUnHobbled, 1},
      {"FBlockStrokes", FBlockStrokes, 0},
      {"FUnblockStrokes", FUnblockStrokes, 0},
      {"FGetWordArray__FRC6RefVarT1", FGetWordArray, 1},
      {"FGetScoreArray__FRC6RefVarT1", FGetScoreArray, 1},
      {"FFlushStrokes", FFlushStrokes, 0},
      {"FPurgeAreaCache", FPurgeAreaCache, 0},
      {"FRecSettingsChanged", FRecSettingsChanged, 0},
      {"FOtherViewInUse", FOtherViewInUse, 1},
      {"FReadCursiveOptions__FRC6RefVar", FReadCursiveOptions, 0},
      {"FUseWRec", FUseWRec, 1},
  };
  RegisterNativeFunctions<kNatives>();
  RegisterStrokeBundleNatives();
  RegisterInkerNatives();
  RegisterCorrectInfoNatives();
  RegisterWordInfoNatives();
  InstallCorrectionHooks();
}
