// Transforms: the mapping of one rectangle's coordinate space onto another's by a translation and a
// 16.16 scale on each axis. A plain record, copied by value; nothing here allocates or throws, and all
// arithmetic wraps (32 bits for products, 16 bits for coordinates) without undefined behaviour.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/Rectangles.h"

// `fFlags` bits.
constexpr long kTransformInEffect = 1L << 31;
constexpr long kTransformIdentity = 1L << 30;

struct TTransform {
  Fixed fHScale = 0;  // destination width / source width
  Fixed fVScale = 0;  // destination height / source height
  Rect fSrcRect{};
  Rect fDstRect{};
  long fFlags = 0;  // bit 31 in effect, bit 30 identity (both scales exactly 1.0)

  // Fills the transform from two rectangles; a null src only takes it out of effect. With proportional
  // set the smaller scale holds on both axes and the stored destination shrinks along the other axis.
  void Setup(const Rect* src, const Rect* dst, unsigned char proportional);
};

// (value x scale + 0.5) >> 16 in 32-bit arithmetic: a 16.16 scale applied to an integer, rounded to
// nearest with ties toward positive infinity; the product wraps modulo 2^32.
inline int32_t ScaleRounded(int32_t value, Fixed scale) {
  uint32_t product = static_cast<uint32_t>(value) * static_cast<uint32_t>(scale) + 0x8000u;
  return static_cast<int32_t>(product) >> 16;
}

// The scale of one axis: dst extent / src extent, each extent a 16-bit difference.
Fixed TransformScale(long srcNear, long srcFar, long dstNear, long dstFar);
// Sets bits 31 and 30 of flags as the two scales say.
long TransformFlags(long flags, Fixed hScale, Fixed vScale);

// These do nothing when bit 31 of t's flags is clear.
void Scale(Point* pt, const TTransform& t);
void Scale(Rect* r, const TTransform& t);
void InverseScale(Point* pt, const TTransform& t);
