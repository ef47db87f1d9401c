// 3x3 matrices of Fixed for transforming points: recognition rotates, scales and mirrors strokes with
// them. A point (x, y) is the row vector (x, y, 1), so x' = x m[0] + y m[3] + m[6] and
// y' = x m[1] + y m[4] + m[7]; m[2], m[5] and m[8] are carried through products only.
#pragma once

#include "base/FixedMath.h"

// Nine entries, row by row.
constexpr int kMatrixEntries = 9;
using FixedMatrix = Fixed[kMatrixEntries];

long SetIdentityMatrix(Fixed* m);  // answers 0
Fixed* MxInit(Fixed* m);           // answers m
void MxCopy(const Fixed* source, Fixed* destination);
void Concatenate(const Fixed* a, Fixed* b);  // b = b x a
void MxMove(Fixed* m, Fixed dx, Fixed dy);   // m = m x translation
void MxScale(Fixed* m, Fixed sx, Fixed sy);  // m = m x scaling
void MxRotate(Fixed* m, Fixed radians);      // m = m x rotation
// Rotation by degrees about (cx, cy): m = m x T(-cx, -cy) x R(-radians of angle) x T(cx, cy); answers 0.
long RotateMatrix(Fixed* m, Fixed degrees, Fixed cx, Fixed cy);
void MxTransform(const Fixed* m, FPoint* point);
void TransformPoints(const Fixed* m, long count, FPoint* points);
