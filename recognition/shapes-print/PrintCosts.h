// The print recognizer's cost encoding: probabilities (16.16, 65536 = certain) carried as additive
// 16-bit costs, cost = floor(-500 ln p), 0 certain and 32766 impossible, and a table-driven logistic
// function. The tables are computed from their rules at build time (tools/print-tables/).
#pragma once

#include <cstdint>

constexpr long kTesImpossibleCost = 32766;
constexpr long kTesCertain = 65536;
// Costs from this one up decode to probability 0.
constexpr long kTesLargestDecodedCost = 8192;
// Beyond these magnitudes the logistic function is 0 or 1.0.
constexpr long kTesSigmoidLimit = 726816;

extern const int16_t ArProbEncodeLu2[1024];
extern const int16_t ArProbEncodeLu1[512];
extern const uint32_t ArProbDecodeLu[1024];
extern const int32_t ArSigLu[355];
extern const int32_t ArSigSlopeLu[355];

// The cost of a 16.16 probability.
long ArProbEncode(int p);
// The 16.16 probability of a cost.
long ArProbDecode(long cost);
// The 16.16 logistic function of a 16.16 value.
long ArSigmoid(int x);
