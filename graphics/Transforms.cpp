// Transforms: setting one up from two rectangles and mapping points and rectangles through it. Every
// coordinate is stored modulo 2^16 and every product taken modulo 2^32, as the callers' records hold
// them; the casts below make that wrap explicit.
#include "graphics/Transforms.h"
#include "graphics/Rectangles.h"

namespace {

constexpr Fixed kUnitScale = kFixedOne;
constexpr long kFlagsBelowIdentity = kTransformIdentity - 1;  // bits 0 to 29

// One coordinate: dstNear + round((c - srcNear) x scale).
int16_t MapCoordinate(int16_t c, int16_t srcNear, Fixed scale, int16_t dstNear) {
  return Wrap16(dstNear + ScaleRounded(int32_t{c} - srcNear, scale));
}

}  // namespace

Fixed TransformScale(long srcNear, long srcFar, long dstNear, long dstFar) {
  // Each extent is a 16-bit difference placed in the integer half of a 16.16 number.
  auto extent = [](long nearEdge, long farEdge) {
    return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint16_t>(farEdge - nearEdge)) << 16);
  };
  return FixedDivide(extent(dstNear, dstFar), extent(srcNear, srcFar));
}

long TransformFlags(long flags, Fixed hScale, Fixed vScale) {
  if (hScale == kUnitScale && vScale == kUnitScale) return flags | kTransformInEffect | kTransformIdentity;
  return (flags & kFlagsBelowIdentity) | kTransformInEffect;
}

void TTransform::Setup(const Rect* src, const Rect* dst, unsigned char proportional) {
  if (src == nullptr) {
    fFlags &= kTransformInEffect - 1;
    return;
  }
  fSrcRect = *src;
  fDstRect = *dst;
  fHScale = TransformScale(fSrcRect.left, fSrcRect.right, fDstRect.left, fDstRect.right);
  fVScale = TransformScale(fSrcRect.top, fSrcRect.bottom, fDstRect.top, fDstRect.bottom);
  if (proportional != 0) {
    if (fHScale >= fVScale) {
      fHScale = fVScale;
      fDstRect.right = Wrap16(fDstRect.left + ScaleRounded(int32_t{fSrcRect.right} - fSrcRect.left, fVScale));
    } else {
      fVScale = fHScale;
      fDstRect.bottom = Wrap16(fDstRect.top + ScaleRounded(int32_t{fSrcRect.bottom} - fSrcRect.top, fHScale));
    }
  }
  fFlags = TransformFlags(fFlags, fHScale, fVScale);
}

void Scale(Point* pt, const TTransform& t) {
  if ((t.fFlags & kTransformInEffect) == 0) return;
  pt->h = MapCoordinate(pt->h, t.fSrcRect.left, t.fHScale, t.fDstRect.left);
  pt->v = MapCoordinate(pt->v, t.fSrcRect.top, t.fVScale, t.fDstRect.top);
}

void Scale(Rect* r, const TTransform& t) {
  if ((t.fFlags & kTransformInEffect) == 0) return;
  r->top = MapCoordinate(r->top, t.fSrcRect.top, t.fVScale, t.fDstRect.top);
  r->bottom = MapCoordinate(r->bottom, t.fSrcRect.top, t.fVScale, t.fDstRect.top);
  r->left = MapCoordinate(r->left, t.fSrcRect.left, t.fHScale, t.fDstRect.left);
  r->right = MapCoordinate(r->right, t.fSrcRect.left, t.fHScale, t.fDstRect.left);
}

void InverseScale(Point* pt, const TTransform& t) {
  if ((t.fFlags & kTransformInEffect) == 0) return;
  // The plain integer difference over a 16.16 scale: the nearest integer, ties away from zero.
  pt->h = Wrap16(t.fSrcRect.left + int64_t{FixedDivide(int32_t{pt->h} - t.fDstRect.left, t.fHScale)});
  pt->v = Wrap16(t.fSrcRect.top + int64_t{FixedDivide(int32_t{pt->v} - t.fDstRect.top, t.fVScale)});
}
