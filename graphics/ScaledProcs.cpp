// The eleven scaled drawing procedures that the drawing scaler puts into its port's table. Each maps a
// copy of its geometry through the composed transform and hands it to the procedure of its slot in the
// saved table, with the scaled regions installed and, for framing, the pen scaled for the call. The
// caller's geometry is never changed: rectangles and curves are mapped in locals, polygons, regions,
// paths and masks in temporary handles freed before returning. A temporary that cannot be had draws
// nothing; nothing here reports an error.
#include <cstring>

#include "graphics/Blitter.h"
#include "graphics/Curves.h"
#include "graphics/GfxScaler.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"
#include "graphics/text/TextLayout.h"
#include "graphics/text/TextObjects.h"

namespace {

constexpr long kPathsCopySize = 20;

TGfxScaler& Scaler() {
  return *TGfxScaler::gScale;
}

const TTransform& Composed() {
  return Scaler().fTransform;
}

bool IsIdentity() {
  return (Composed().fFlags & kTransformIdentity) != 0;
}

// The saved procedure of a slot; a null slot is the standard procedure.
template <typename Proc>
Proc SavedProc(Proc GfxProcs::*slot, Proc standard) {
  Proc proc = Scaler().fSavedProcs.*slot;
  return proc != nullptr ? proc : standard;
}

// One scaled drawing call: the regions installed (and the pen scaled when the procedure draws with it
// and the transform changes sizes) for the life of the object, everything put back when it goes, also
// when an exception passes.
class TScaledCall {
 public:
  TScaledCall(bool usesPen, uint8_t verb) : fPen(usesPen && !IsIdentity()) {
    Scaler().SetupScalingRegions();
    if (fPen) Scaler().SetupScalingPen(verb);
  }
  ~TScaledCall() {
    if (fPen) Scaler().RestoreScalingPen();
    Scaler().RestoreScalingRegions();
  }
  TScaledCall(const TScaledCall&) = delete;
  TScaledCall& operator=(const TScaledCall&) = delete;

 private:
  bool fPen;
};

// A rectangle mapped in a local.
Rect ScaledCopy(const Rect* rect) {
  Rect copy = *rect;
  Scale(&copy, Composed());
  return copy;
}

// A temporary region handle freed when it goes.
class TTempRegion {
 public:
  TTempRegion() : fRegion(NewRgn()) {}
  ~TTempRegion() { DisposeRgn(fRegion); }
  TTempRegion(const TTempRegion&) = delete;
  TTempRegion& operator=(const TTempRegion&) = delete;
  // A mapped copy of rgn; false when it cannot be made.
  bool MapCopy(RgnHandle rgn) {
    if (fRegion == nullptr || !CopyRgn(rgn, fRegion)) return false;
    MapRgn(fRegion, &Composed().fSrcRect, &Composed().fDstRect);
    return true;
  }
  RgnHandle Get() const { return fRegion; }

 private:
  RgnHandle fRegion;
};

// A temporary relocatable block freed when it goes.
class TTempHandle {
 public:
  explicit TTempHandle(Size size) : fHandle(NewHandle(size)) {}
  ~TTempHandle() {
    if (fHandle != nullptr) DisposHandle(fHandle);
  }
  TTempHandle(const TTempHandle&) = delete;
  TTempHandle& operator=(const TTempHandle&) = delete;
  Handle Get() const { return fHandle; }

 private:
  Handle fHandle;
};

// The text object's origin and justification width, changed for one call and put back when it goes.
class TTextFields {
 public:
  explicit TTextFields(long textObject) : fObject(textObject) {
    GetTextObjField(fObject, kTextOrigin, &fOrigin);
  }
  ~TTextFields() {
    if (fOptions != nullptr) {
      fOptions->width = fWidth;
      SetTextObjField(fObject, kTextOptions, reinterpret_cast<intptr_t>(fOptions));
    }
    SetTextObjField(fObject, kTextOrigin, reinterpret_cast<intptr_t>(&fOrigin));
  }
  TTextFields(const TTextFields&) = delete;
  TTextFields& operator=(const TTextFields&) = delete;
  void ScaleWidth(Fixed scale) {
    TextOptions* options = nullptr;
    GetTextObjField(fObject, kTextOptions, &options);
    if (options == nullptr) return;
    fOptions = options;
    fWidth = options->width;
    options->width = FixedMultiply(scale, fWidth);
    SetTextObjField(fObject, kTextOptions, reinterpret_cast<intptr_t>(options));
  }
  void MapOrigin() {
    FPoint mapped = fOrigin;
    MapFPoint(&mapped, &Composed().fSrcRect, &Composed().fDstRect);
    SetTextObjField(fObject, kTextOrigin, reinterpret_cast<intptr_t>(&mapped));
  }

 private:
  long fObject;
  FPoint fOrigin{};
  TextOptions* fOptions = nullptr;
  Fixed fWidth = 0;
};

}  // namespace

bool SkipScaling() {
  const long forced = TGfxScaler::gForcedScaling;
  if ((forced & kForceNoScaling) != 0) return true;
  if ((forced & kForceScaling) != 0) return false;
  const GrafPort* port = GetCurrentPort();
  return port->picSave != nullptr || port->rgnSave != nullptr || port->polySave != nullptr;
}

void ScaledRect(uint8_t verb, Rect* rect) {
  auto proc = SavedProc(&GfxProcs::rectProc, &StdRect);
  if (SkipScaling()) return proc(verb, rect);
  TScaledCall call(true, verb);
  Rect mapped = ScaledCopy(rect);
  proc(verb, &mapped);
}

void ScaledOval(uint8_t verb, Rect* rect) {
  auto proc = SavedProc(&GfxProcs::ovalProc, &StdOval);
  if (SkipScaling()) return proc(verb, rect);
  TScaledCall call(true, verb);
  Rect mapped = ScaledCopy(rect);
  proc(verb, &mapped);
}

void ScaledArc(uint8_t verb, Rect* rect, long startAngle, long arcAngle) {
  auto proc = SavedProc(&GfxProcs::arcProc, &StdArc);
  if (SkipScaling()) return proc(verb, rect, startAngle, arcAngle);
  TScaledCall call(true, verb);
  Rect mapped = ScaledCopy(rect);
  proc(verb, &mapped, startAngle, arcAngle);
}

void ScaledRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight) {
  auto proc = SavedProc(&GfxProcs::rRectProc, &StdRRect);
  if (SkipScaling()) return proc(verb, rect, ovalWidth, ovalHeight);
  TScaledCall call(true, verb);
  Rect mapped = ScaledCopy(rect);
  if (!IsIdentity()) {
    ovalWidth = static_cast<int16_t>(ScaleRounded(static_cast<int32_t>(ovalWidth), Composed().fHScale));
    ovalHeight = static_cast<int16_t>(ScaleRounded(static_cast<int32_t>(ovalHeight), Composed().fVScale));
  }
  proc(verb, &mapped, ovalWidth, ovalHeight);
}

void ScaledPoly(uint8_t verb, Polygon** polygon) {
  auto proc = SavedProc(&GfxProcs::polyProc, &StdPoly);
  if (SkipScaling()) return proc(verb, polygon);
  TScaledCall call(true, verb);
  const Size size = GetHandleSize(reinterpret_cast<Handle>(polygon));
  TTempHandle copy(size);
  if (copy.Get() == nullptr) return;
  std::memcpy(*copy.Get(), *polygon, size);
  auto mapped = reinterpret_cast<Polygon**>(copy.Get());
  MapPoly(mapped, &Composed().fSrcRect, &Composed().fDstRect);
  proc(verb, mapped);
}

void ScaledRgn(uint8_t verb, RgnHandle rgn) {
  auto proc = SavedProc(&GfxProcs::rgnProc, &StdRgn);
  if (SkipScaling()) return proc(verb, rgn);
  TScaledCall call(true, verb);
  TTempRegion mapped;
  if (!mapped.MapCopy(rgn)) return;
  proc(verb, mapped.Get());
}

void ScaledCurve(uint8_t verb, curve* segment) {
  auto proc = SavedProc(&GfxProcs::curveProc, &StdCurve);
  if (SkipScaling()) return proc(verb, segment);
  TScaledCall call(true, verb);
  curve mapped = *segment;
  MapCurve(&mapped, &Composed().fSrcRect, &Composed().fDstRect);
  proc(verb, &mapped);
}

void ScaledPaths(uint8_t verb, paths** outlines) {
  auto proc = SavedProc(&GfxProcs::pathsProc, &StdPaths);
  if (SkipScaling()) return proc(verb, outlines);
  auto drawMapped = [&] {
    TTempHandle copy(kPathsCopySize);
    auto mapped = reinterpret_cast<paths**>(copy.Get());
    if (mapped == nullptr) return;
    CopyPaths(outlines, mapped);
    // A copy that could not grow reads as a record without paths: nothing of it is drawn.
    if (SizeOfPaths(mapped) != SizeOfPaths(outlines)) return;
    MapPaths(mapped, &Composed().fSrcRect, &Composed().fDstRect);
    proc(verb, mapped);
  };
  // Inside another scaled call the regions and the pen are already the outer call's.
  if ((Scaler().fFeatures & kScalerRegionsInstalled) != 0) return drawMapped();
  TScaledCall call(true, verb);
  drawMapped();
}

void ScaledLine(Point end) {
  auto proc = SavedProc(&GfxProcs::lineProc, &StdLine);
  if (SkipScaling()) return proc(end);
  TScaledCall call(true, kVerbFrame);
  GrafPort* port = GetCurrentPort();
  Point mapped = end;
  Scale(&port->pnLoc, Composed());
  Scale(&mapped, Composed());
  proc(mapped);
  // Between calls the pen location stays in source coordinates.
  port->pnLoc = end;
}

void ScaledBits(PixelMap* source, Rect* sourceRect, Rect* destinationRect, long mode, RgnHandle mask) {
  auto proc = SavedProc(&GfxProcs::bitsProc, &StdBits);
  if (SkipScaling()) return proc(source, sourceRect, destinationRect, mode, mask);
  TScaledCall call(false, 0);
  TTempRegion mappedMask;
  RgnHandle maskToPass = nullptr;
  if (!IsWideOpenRgn(mask)) {
    // Drawing without the mask would paint where the caller masked out: without its copy, nothing.
    if (!mappedMask.MapCopy(mask)) return;
    maskToPass = mappedMask.Get();
  }
  Rect mapped = ScaledCopy(destinationRect);
  proc(source, sourceRect, &mapped, mode, maskToPass);
}

long ScaledText(long textObject, Fixed xScale, Fixed yScale) {
  auto proc = SavedProc(&GfxProcs::textProc, &StdText);
  if (SkipScaling()) return proc(textObject, xScale, yScale);
  TScaledCall call(false, 0);
  Fixed h = FixedMultiply(xScale, Composed().fHScale);
  Fixed v = FixedMultiply(yScale, Composed().fVScale);
  if (Scaler().TestFeature(kScalerSmallerText) != 0) {
    h -= h >> 4;
    v -= v >> 4;
  }
  TTextFields fields(textObject);
  if (!IsIdentity()) fields.ScaleWidth(Composed().fHScale);
  fields.MapOrigin();
  return proc(textObject, h, v);
}
