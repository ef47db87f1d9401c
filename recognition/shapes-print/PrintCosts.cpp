// The print recognizer's cost encoding and logistic function, read from the computed tables.
#include "recognition/shapes-print/PrintCosts.h"

#include "base/FixedMath.h"

long ArProbEncode(int p) {
  if (p <= 0) return kTesImpossibleCost;
  if (p < 1024) return ArProbEncodeLu2[p];
  if (p >= kTesCertain) return 0;
  return ArProbEncodeLu1[p >> 7];
}

long ArProbDecode(long cost) {
  if (cost >= kTesLargestDecodedCost) return 0;
  if (cost == 0) return kTesCertain;
  // A negative cost is no cost the encoding makes; it reads as certain rather than outside the table.
  if (cost < 0) return kTesCertain;
  return static_cast<long>(ArProbDecodeLu[cost >> 3]);
}

long ArSigmoid(int x) {
  if (x < -kTesSigmoidLimit) return 0;
  if (x > kTesSigmoidLimit) return kTesCertain;
  int a = x < 0 ? -x : x;
  int i = a >> 11;
  int f = a & 2047;
  long y = ArSigLu[i] + FixedMultiply(f * 32, ArSigSlopeLu[i]);
  return x >= 0 ? y : kTesCertain - y;
}
