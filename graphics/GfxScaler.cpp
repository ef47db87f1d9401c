// The drawing scaler's life: making and freeing the one instance, taking over and giving back the
// port's procedures, the transform stack and its composition, the pen for framing, and the forcing
// bits. The region bookkeeping is in ScaledRegions.cpp, the procedures in ScaledProcs.cpp.
#include "graphics/GfxScaler.h"

#include <algorithm>
#include <memory>
#include <new>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "graphics/Rectangles.h"

namespace {

constexpr long kStackChunk = 1;
constexpr long kForceBits = kForceScaling | kForceNoScaling;

// The integer nearest a 16.16 value, halves up, without overflow at the top of the range.
int32_t RoundFixed(Fixed value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + 0x8000u) >> 16;
}

// An integer extent placed in the integer half of a 16.16 number, wrapping.
Fixed ExtentAsFixed(long nearEdge, long farEdge) {
  return static_cast<Fixed>(static_cast<uint32_t>(farEdge - nearEdge) << 16);
}

// A pen dimension scaled for framing, never below 1.
int16_t ScaledPenDimension(int16_t size, Fixed scale) {
  return static_cast<int16_t>(std::max<int32_t>(ScaleRounded(size, scale), 1));
}

TTransform ElementAt(CDynamicArray* stack, long i) {
  TTransform t;
  stack->GetElementsAt(i, &t, 1);
  return t;
}

}  // namespace

TGfxScaler* TGfxScaler::gScale = nullptr;
long TGfxScaler::gForcedScaling = 0;

TGfxScaler::TGfxScaler() : fStack(new (std::nothrow) CDynamicArray(sizeof(TTransform), kStackChunk)) {}

TGfxScaler::~TGfxScaler() {
  delete fStack;
  Cleanup();
}

void TGfxScaler::Setup() {
  GetPort(&fPort);
  fPortProcs = fPort->grafProcs;
  if (fPortProcs != nullptr) {
    fSavedProcs = *fPortProcs;
  } else {
    SetStdProcs(&fSavedProcs);
  }
  fScaledProcs = fSavedProcs;
  fScaledProcs.arcProc = ScaledArc;
  fScaledProcs.bitsProc = ScaledBits;
  fScaledProcs.curveProc = ScaledCurve;
  fScaledProcs.lineProc = ScaledLine;
  fScaledProcs.ovalProc = ScaledOval;
  fScaledProcs.pathsProc = ScaledPaths;
  fScaledProcs.polyProc = ScaledPoly;
  fScaledProcs.rectProc = ScaledRect;
  fScaledProcs.rgnProc = ScaledRgn;
  fScaledProcs.rRectProc = ScaledRRect;
  fScaledProcs.textProc = ScaledText;
  fPort->grafProcs = &fScaledProcs;
  // The first scaled clip is the port's clip unmapped: a clip set before scaling began is already in
  // the destination's coordinates.
  fOrigClip = NewRgn();
  fLastVis = NewRgn();
  fScaledClip = NewRgn();
  if (fOrigClip == nullptr || fLastVis == nullptr || fScaledClip == nullptr ||
      !CopyRgn(fPort->clipRgn, fOrigClip) || !CopyRgn(fPort->clipRgn, fScaledClip)) {
    Cleanup();
    OutOfMemory();
  }
}

void TGfxScaler::Cleanup() {
  for (RgnHandle* rgn :
       {&fOrigClip, &fLastVis, &fScaledClip, &fScaledVis, &fPrevOrigClip, &fPrevScaledClip}) {
    DisposeRgn(*rgn);
    *rgn = nullptr;
  }
  if (fPort != nullptr) fPort->grafProcs = fPortProcs;
}

void TGfxScaler::StartScaling(const TTransform* t, unsigned char scaleVis, long features) {
  if (gScale == nullptr) {
    // A half-made instance goes before the exception leaves.
    std::unique_ptr<TGfxScaler> scaler(new (std::nothrow) TGfxScaler);
    if (scaler == nullptr || scaler->fStack == nullptr) OutOfMemory();
    scaler->Setup();
    scaler->fScaleVis = scaleVis;
    scaler->fFeatures = features;
    gScale = scaler.release();
  }
  gScale->UseTransform(t, 0);
}

void TGfxScaler::ReplaceScaling(const TTransform* t) {
  if (gScale != nullptr) gScale->UseTransform(t, 1);
}

void TGfxScaler::StopScaling() {
  if (gScale == nullptr) return;
  const long count = gScale->fStack->Count();
  if (count > 1) {
    gScale->fStack->RemoveElementsAt(count - 1, 1);
    RecalcTransform(&gScale->fTransform, gScale->fStack, count - 1);
    return;
  }
  delete gScale;
  gScale = nullptr;
}

long TGfxScaler::GetTransformLevel() {
  return gScale != nullptr ? gScale->fStack->Count() : 0;
}

long TGfxScaler::ForceScaling(long value) {
  const long previous = gForcedScaling;
  gForcedScaling = value != 0 ? value : previous & ~kForceBits;
  return previous & kForceBits;
}

void TGfxScaler::UseTransform(const TTransform* t, unsigned char replace) {
  if (t != nullptr) {
    const long count = fStack->Count();
    // Replacing needs a transform to replace; a failed push leaves the stack as it was.
    if (replace != 0 && count > 0) {
      fStack->ReplaceElementsAt(count - 1, t, 1);
    } else if (replace == 0) {
      fStack->InsertElementsBefore(count, t, 1);
    }
  }
  RecalcTransform(&fTransform, fStack, fStack->Count());
}

void RecalcTransform(TTransform* out, CDynamicArray* stack, long level) {
  const long n = std::min(level, stack->Count());
  Rect source{0, 0, 0, 0};
  int64_t originH = 0;
  int64_t originV = 0;
  Fixed scaleH = kFixedOne;
  Fixed scaleV = kFixedOne;
  if (n >= 1) {
    const TTransform outer = ElementAt(stack, 0);
    source = outer.fSrcRect;
    scaleH = outer.fHScale;
    scaleV = outer.fVScale;
    originV = outer.fDstRect.top;
    originH = outer.fDstRect.left;
    // Each inner transform adds its own translation, scaled by the transforms outside it.
    for (long i = 1; i < n; ++i) {
      const TTransform e = ElementAt(stack, i);
      originH += ScaleRounded(int32_t{e.fDstRect.left} - e.fSrcRect.left, scaleH);
      originV += ScaleRounded(int32_t{e.fDstRect.top} - e.fSrcRect.top, scaleV);
      scaleH = FixedMultiply(scaleH, e.fHScale);
      scaleV = FixedMultiply(scaleV, e.fVScale);
    }
  }
  out->fSrcRect = source;
  Rect& dst = out->fDstRect;
  dst.top = Wrap16(originV);
  dst.left = Wrap16(originH);
  dst.bottom = Wrap16(originV + RoundFixed(FixedMultiply(scaleV, ExtentAsFixed(source.top, source.bottom))));
  dst.right = Wrap16(originH + RoundFixed(FixedMultiply(scaleH, ExtentAsFixed(source.left, source.right))));
  out->fHScale = TransformScale(source.left, source.right, dst.left, dst.right);
  out->fVScale = TransformScale(source.top, source.bottom, dst.top, dst.bottom);
  out->fFlags = TransformFlags(out->fFlags, out->fHScale, out->fVScale);
}

void TGfxScaler::SetupScalingPen(unsigned char verb) {
  Point& pen = fPort->pnSize;
  fSavedPenSize = pen;
  // Only framing draws with the pen.
  if (verb != 0) return;
  const int16_t width = pen.h;
  pen.h = ScaledPenDimension(width, fTransform.fHScale);
  // The handheld scaled the pen's width for its height as well.
  pen.v = ScaledPenDimension(RomBugFixed() ? pen.v : width, fTransform.fVScale);
}

void TGfxScaler::RestoreScalingPen() {
  fPort->pnSize = fSavedPenSize;
}
