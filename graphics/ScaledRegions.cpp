// The scaled clip and visible regions: during each scaled drawing call the port's clip and visible
// regions are swapped for the scaler's and swapped back afterwards. A clip in force when scaling began
// is already in destination coordinates and is used as it is; a clip that the drawing code sets while
// scaling is in source coordinates, so it is mapped through the transforms in force when it changed and
// intersected with the clip in force before. At most one earlier clip pair is remembered.
#include "graphics/GfxScaler.h"

namespace {

// Regions that count as the same clip: equal, or both wide open.
bool Unchanged(RgnHandle a, RgnHandle b) {
  return EqualRgn(a, b) || (IsWideOpenRgn(a) && IsWideOpenRgn(b));
}

}  // namespace

long TGfxScaler::LowLevelReplaceClip(RgnHandle base, RgnHandle clip, long level) {
  TGfxScaler* scaler = gScale;
  RgnHandle target = scaler != nullptr ? scaler->fScaledClip : GetCurrentPort()->clipRgn;
  if (clip != nullptr && scaler != nullptr && !IsWideOpenRgn(clip)) {
    CopyRgn(clip, target);
    TTransform composed = scaler->fTransform;
    if (level != GetTransformLevel()) RecalcTransform(&composed, scaler->fStack, level);
    MapRgn(target, &composed.fSrcRect, &composed.fDstRect);
    clip = target;
  }
  if (clip != nullptr) {
    SectRgn(base, clip, target);
  } else {
    CopyRgn(base, target);
  }
  if (scaler == nullptr) return 0;
  RgnHandle portClip = scaler->fPort->clipRgn;
  if (portClip != scaler->fOrigClip) CopyRgn(portClip, scaler->fOrigClip);
  return 1;
}

long TGfxScaler::ReplaceClip(RgnHandle base, RgnHandle clip, long level) {
  if (gScale != nullptr && gScale->fPrevOrigClip != nullptr) {
    DisposeRgn(gScale->fPrevOrigClip);
    DisposeRgn(gScale->fPrevScaledClip);
    gScale->fPrevOrigClip = nullptr;
    gScale->fPrevScaledClip = nullptr;
  }
  return LowLevelReplaceClip(base, clip, level);
}

RgnHandle TGfxScaler::GetActualClip() {
  return gScale != nullptr ? gScale->fScaledClip : GetCurrentPort()->clipRgn;
}

RgnHandle TGfxScaler::GetActualVis() {
  return gScale != nullptr && gScale->fScaledVis != nullptr ? gScale->fScaledVis : GetCurrentPort()->visRgn;
}

void TGfxScaler::SetupScalingRegions() {
  fFeatures |= kScalerRegionsInstalled;
  RgnHandle portClip = fPort->clipRgn;
  fSavedClip = portClip;
  if (!Unchanged(portClip, fOrigClip)) {
    long level = GetTransformLevel();
    RgnHandle base;
    RgnHandle clipToMap = portClip;
    if (fPrevOrigClip != nullptr) {
      base = fPrevScaledClip;
      level = fPrevLevel;
      if (Unchanged(portClip, fPrevOrigClip)) {
        // Back to the earlier clip: its scaled clip comes back exactly, unmapped.
        DisposeRgn(fOrigClip);
        DisposeRgn(fScaledClip);
        fOrigClip = fPrevOrigClip;
        fScaledClip = fPrevScaledClip;
        fPrevOrigClip = nullptr;
        fPrevScaledClip = nullptr;
        clipToMap = nullptr;
      }
    } else {
      // The first change: the current pair is put aside. A region that cannot be made is a null
      // handle, which reads as empty, so the call draws nothing rather than unclipped.
      fPrevOrigClip = fOrigClip;
      fPrevScaledClip = fScaledClip;
      fPrevLevel = level;
      fOrigClip = NewRgn();
      fScaledClip = NewRgn();
      base = fPrevScaledClip;
    }
    LowLevelReplaceClip(base, clipToMap, level);
  }
  fPort->clipRgn = fScaledClip;
  fSavedVis = fPort->visRgn;
  if (fScaleVis == 0) return;
  RgnHandle portVis = fPort->visRgn;
  if (!Unchanged(portVis, fLastVis)) {
    CopyRgn(portVis, fLastVis);
    if (fScaledVis != nullptr) CopyRgn(portVis, fScaledVis);
    if (!IsWideOpenRgn(portVis)) {
      if (fScaledVis == nullptr) {
        fScaledVis = NewRgn();
        if (fScaledVis != nullptr && !CopyRgn(portVis, fScaledVis)) {
          DisposeRgn(fScaledVis);
          fScaledVis = nullptr;
        }
      }
      // The visible region is mapped through the outermost transform alone. With no transform at all
      // there is nothing to map it through, and it stays as the port has it.
      if (fScaledVis != nullptr && fStack->Count() > 0) {
        TTransform outer;
        fStack->GetElementsAt(0, &outer, 1);
        MapRgn(fScaledVis, &outer.fSrcRect, &outer.fDstRect);
      }
    }
  }
  if (fScaledVis != nullptr) fPort->visRgn = fScaledVis;
}

void TGfxScaler::RestoreScalingRegions() {
  fFeatures &= kScalerRegionsInstalled - 1;
  fPort->clipRgn = fSavedClip;
  fPort->visRgn = fSavedVis;
}
