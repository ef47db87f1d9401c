// 3x3 Fixed matrices. Every product is a rounding, saturating `FixedMultiply`; sums of products wrap
// in 32 bits.
#include "base/FixedMatrix.h"

#include "base/Angles.h"

namespace {

constexpr Fixed WrappingSum(Fixed a, Fixed b, Fixed c) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + static_cast<uint32_t>(c));
}

}  // namespace

long SetIdentityMatrix(Fixed* m) {
  for (int i = 0; i < kMatrixEntries; ++i)
    m[i] = (i % 4 == 0) ? kFixedOne : 0;
  return 0;
}

Fixed* MxInit(Fixed* m) {
  SetIdentityMatrix(m);
  return m;
}

void MxCopy(const Fixed* source, Fixed* destination) {
  if (source == destination) return;
  for (int i = 0; i < kMatrixEntries; ++i)
    destination[i] = source[i];
}

void Concatenate(const Fixed* a, Fixed* b) {
  // All nine entries come from the old b (and a, which may be b itself) before any is stored.
  FixedMatrix product;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      product[3 * i + j] = WrappingSum(FixedMultiply(b[3 * i], a[j]), FixedMultiply(b[3 * i + 1], a[3 + j]),
                                       FixedMultiply(b[3 * i + 2], a[6 + j]));
    }
  }
  for (int i = 0; i < kMatrixEntries; ++i)
    b[i] = product[i];
}

void MxMove(Fixed* m, Fixed dx, Fixed dy) {
  FixedMatrix translation;
  SetIdentityMatrix(translation);
  translation[6] = dx;
  translation[7] = dy;
  Concatenate(translation, m);
}

void MxScale(Fixed* m, Fixed sx, Fixed sy) {
  FixedMatrix scaling;
  SetIdentityMatrix(scaling);
  scaling[0] = sx;
  scaling[4] = sy;
  Concatenate(scaling, m);
}

void MxRotate(Fixed* m, Fixed radians) {
  // Sine and cosine as Fixed (the Fract shifted down 14 bits).
  const Fixed s = FractSin(radians) >> 14;
  const Fixed c = FractCos(radians) >> 14;
  const FixedMatrix rotation = {c, -s, 0, s, c, 0, 0, 0, kFixedOne};
  Concatenate(rotation, m);
}

long RotateMatrix(Fixed* m, Fixed degrees, Fixed cx, Fixed cy) {
  const Fixed negativeCx = static_cast<Fixed>(0u - static_cast<uint32_t>(cx));
  const Fixed negativeCy = static_cast<Fixed>(0u - static_cast<uint32_t>(cy));
  MxMove(m, negativeCx, negativeCy);
  MxRotate(m, -DegToRad(degrees));
  MxMove(m, cx, cy);
  return 0;
}

void MxTransform(const Fixed* m, FPoint* point) {
  const Fixed x = point->x;
  const Fixed y = point->y;
  point->x = WrappingSum(FixedMultiply(x, m[0]), FixedMultiply(y, m[3]), m[6]);
  point->y = WrappingSum(FixedMultiply(x, m[1]), FixedMultiply(y, m[4]), m[7]);
}

void TransformPoints(const Fixed* m, long count, FPoint* points) {
  for (long i = 0; i < count; ++i)
    MxTransform(m, &points[i]);
}
