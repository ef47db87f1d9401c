// The post-processing rule interpreter: a queue is a small stack program that computes one number from
// the current letter's xr elements, its trace points and its neighbours; a rule sums its queues'
// values by their weights. Queues come from a rules binary that scripts may install, so every
// instruction is checked against its queue, every stack access against the stack, every xr address
// against the word's xr array, and nothing is ever read outside them.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/PostRules.h"

// Error codes that end a queue (its value is then 0).
constexpr int kPostErrorRange = 13;
constexpr int kPostErrorNotExecutable = 15;
constexpr int kPostErrorStackFull = 16;
constexpr int kPostErrorNoXr = 17;
constexpr int kPostErrorStackShort = 18;  // an operator or function finds fewer values than it needs
constexpr int kPostErrorCurvatureOrder = 19;
constexpr int kPostErrorContext = 20;
constexpr int kPostErrorNoPrevious = 21;
constexpr int kPostErrorNotLast = 22;
constexpr int kPostErrorOnBreak = 23;
constexpr int kPostErrorPointRange = 24;
constexpr int kPostErrorLetterXr = 27;
constexpr int kPostErrorVariable = 28;
constexpr int kPostErrorLanguage = 29;
constexpr int kPostErrorNoCompetition = 30;
constexpr int kPostErrorFunction = 31;

constexpr int RD_N_PP_FUNCTIONS = 74;

// A calculator function: up to three arguments (the first pushed first), the error code to set (0 on
// entry) and the context.
using PPFunction = int64_t (*)(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp);

struct SPPFunctionRow {
  uint32_t unused;
  uint32_t key;
  uint8_t lowerCheck;
  int64_t lowerBound;
  uint8_t upperCheck;
  int64_t upperBound;
  int lowerError;
  int upperError;
  int arguments;
};
struct SPPBinding {
  uint32_t key;
  PPFunction function;
};
extern const SPPFunctionRow kPPFunctionTable[RD_N_PP_FUNCTIONS];
extern const SPPBinding kPPBindingTable[RD_N_PP_FUNCTIONS];

// The function bound to an index and its number of arguments; null for an index outside 0-73 or keys
// that differ between the two tables.
PPFunction PPFunctionAt(long index, int* arity);
// The xr index of entry `slot` of a letter's list, or -1 when that entry's kind is neither 1 nor 3.
long FindXrIndex(const RWGAliasList* ppd, long letter, long slot);
// The xr element a stack value addresses, or null when it is no element of the word's array.
const xrd_el_type* PostXr(const POST_PARAMS* pp, int64_t value);

// Runs one queue of `length` bytes: its value, with the error code written big-endian into error.
int64_t CalculateQueueResult(POST_PARAMS* pp, const uint8_t* queue, long length, uint8_t error[2]);
// The sum of a rule's weighted queue values, each floored at -limit.
int64_t CalculateGroupResult(POST_PARAMS* pp, const uint8_t* rule, int64_t limit);

// The operators as functions of two values.
int64_t CalculateAdd(int64_t a, int64_t b, int* error);
int64_t CalculateSubtract(int64_t a, int64_t b, int* error);
int64_t CalculateMultiply(int64_t a, int64_t b, int* error);
int64_t CalculateDivide(int64_t a, int64_t b, int* error);
int64_t CalculatePow(int64_t a, int64_t b, int* error);
int64_t CalculateChangeSign(int64_t a, int* error);
int64_t CalculateLess(int64_t a, int64_t b, int* error);
int64_t CalculateGreater(int64_t a, int64_t b, int* error);
int64_t CalculateEquals(int64_t a, int64_t b, int* error);
