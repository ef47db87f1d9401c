// Queues run instruction by instruction over a stack of at most 14 values; an instruction that does
// not fit its queue, a stack that would overflow or underflow, and an xr address that is not one of the
// word's elements end the queue with an error instead of reaching outside. The calculator functions
// here are those that need only the context, those of RuleFunctions.h measure points, xrs and
// letters.
#include "recognition/cursive-words/RuleInterpreter.h"

#include <cstdio>
#include <cstdlib>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/RuleFunctions.h"

namespace rule_interpreter_cpp {
namespace {

// The header holds the queue count in bytes 0 and 1, one 16-bit length per queue from byte 2, and
// one 16-bit weight index per queue from byte 22. Five indices of 2 bytes end at byte 32, where
// the first queue starts.
constexpr long kRuleHeader = 32;
constexpr int kMaxQueues = 5;

// Keeps the low 32 bits and reads them as signed: 0x100000005 becomes 5 and 0xFFFFFFFF becomes -1.
// The casts through unsigned types cut the value without signed overflow.
int32_t Low32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// An index outside the word's elements gives null, so an xr index taken from an alias entry has to
// pass through here before it is used.
const xrd_el_type* XrOf(const POST_PARAMS* pp, long index) {
  if (pp->xrdata == nullptr || index < 0 || index >= pp->xrdata->len) return nullptr;
  return &pp->xrdata->xrd[index];
}

// Sets a function's error code; the function's result is then 0.
int64_t Fail(int* error, int code) {
  *error = code;
  return 0;
}

// The stack carries an xr as its plain address in a 64-bit value. PostXr is the way back and
// checks the value, because a rule can do arithmetic on it in between.
int64_t Address(const xrd_el_type* xr) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(xr));
}

// Valid indices run from 0 to n_points - 1, and both coordinate arrays must exist, so a caller may
// read either one after this check.
bool PointInTrace(const POST_PARAMS* pp, int64_t i) {
  return pp->x != nullptr && pp->y != nullptr && i >= 0 && i < pp->n_points;
}

// ----- The calculator functions that need only the context -----

int64_t FAbs(int64_t a, int64_t, int64_t, int*, POST_PARAMS*) {
  return a < 0 ? -a : a;
}

template <int Field>  // 10 the first point, 12 the last
int64_t FPointIndex(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  // The index goes back as stored in the element. It is not compared with the trace here, so
  // whatever reads a point with it makes that check, as FCoordinate does.
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr) return Fail(error, kPostErrorNoXr);
  return Field == 10 ? XrIBeg(xr) : XrIEnd(xr);
}

// One body serves four table rows: the x or y of the first or last point. The element's stored
// index is checked against the trace before the read, and a bad one ends the queue with a range
// error.
template <int Field, bool X>
int64_t FPointCoordinate(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr) return Fail(error, kPostErrorNoXr);
  long i = Field == 10 ? XrIBeg(xr) : XrIEnd(xr);
  if (!PointInTrace(pp, i)) return Fail(error, kPostErrorPointRange);
  return X ? pp->x[i] : pp->y[i];
}

template <bool X>
int64_t FCoordinate(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  // Only the low 16 bits count, read as signed: 65541 addresses point 5, while 40000 turns into
  // -25536 and fails the range check.
  auto i = static_cast<int16_t>(a);
  if (!PointInTrace(pp, i)) return Fail(error, kPostErrorPointRange);
  return X ? pp->x[i] : pp->y[i];
}

// Bound to four rows, 15 to 18, which therefore behave alike: 40000 comes back as -25536.
int64_t FShort(int64_t a, int64_t, int64_t, int*, POST_PARAMS*) {
  return static_cast<int16_t>(a);
}

// The magnitude of a is a bit mask tested against the 16-bit word at offset 6 of rc. Its sign
// decides what a mismatch does: with the word 2, a = 4 answers 0 and the queue goes on, while a =
// -4 also sets an error that ends the queue. Without rc the word is 0 and no mask matches.
int64_t FLanguage(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  uint16_t language = pp->rc != nullptr ? RCGetH(pp->rc, 6) : 0;
  if ((std::llabs(a) & language) != 0) return 1;
  if (a < 0) *error = kPostErrorLanguage;
  return 0;
}

int64_t FFirstChar(int64_t, int64_t, int64_t, int*, POST_PARAMS* pp) {
  return pp->first_char != 0 ? 1 : 0;
}

int64_t FLastChar(int64_t, int64_t, int64_t, int*, POST_PARAMS* pp) {
  return pp->last_char != 0 ? 1 : 0;
}

int64_t FMin(int64_t a, int64_t b, int64_t, int*, POST_PARAMS*) {
  return a < b ? a : b;
}

int64_t FMax(int64_t a, int64_t b, int64_t, int*, POST_PARAMS*) {
  return a > b ? a : b;
}

int64_t FHeight(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr) return Fail(error, kPostErrorNoXr);
  return xr->height;
}

int64_t FBoolLess(int64_t a, int64_t b, int64_t, int*, POST_PARAMS*) {
  return a < b ? 1 : 0;
}

// Here a is a slot of the current letter, not an address. A slot without an xr answers 0 and sets
// no error, so a rule can ask before it uses the xr.
int64_t FXrPresent(int64_t a, int64_t, int64_t, int*, POST_PARAMS* pp) {
  return FindXrIndex(pp->ppd, pp->letter, static_cast<long>(a)) >= 0 ? 1 : 0;
}

int64_t FSetVariable(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  // The unsigned cast turns a negative index into a huge one, so this single comparison admits
  // exactly 0 to 9.
  if (static_cast<uint64_t>(a) > 9) return Fail(error, kPostErrorVariable);
  pp->vars[a] = b;
  return b;
}

// The variables live in the context and CalculateQueueResult does not clear them, so one queue can
// read what an earlier one stored. The order of the queues in a rule therefore matters.
int64_t FGetVariable(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  if (static_cast<uint64_t>(a) > 9) return Fail(error, kPostErrorVariable);
  return pp->vars[a];
}

// A value that is no xr address counts as "not equal" and sets no error, unlike in FHeight. Only
// the low byte of b is compared.
int64_t FXrTypeEqual(int64_t a, int64_t b, int64_t, int*, POST_PARAMS* pp) {
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr) return 0;
  return xr->type == static_cast<uint8_t>(b) ? 1 : 0;
}

// Reads a signed 16-bit field of rc at the given byte offset, or 0 without rc. The table still
// gives this function one argument, so a queue must push a value that is then ignored.
template <unsigned long Offset>
int64_t FBaseline(int64_t, int64_t, int64_t, int*, POST_PARAMS* pp) {
  return pp->rc != nullptr ? static_cast<int16_t>(RCGetH(pp->rc, Offset)) : 0;
}

// Records a request in the context; the highest priority wins. A change_letter of 0 means no
// request yet, and an equal priority keeps the earlier one: after requests with priorities 3, 3
// and 5, the first holds until the third replaces it. The answer 0 is just a stack value.
int64_t FChangeLetter(int64_t a, int64_t b, int64_t, int*, POST_PARAMS* pp) {
  if (pp->change_letter == 0 || pp->change_priority < b) {
    pp->change_letter = static_cast<uint8_t>(a);
    pp->change_priority = b;
  }
  return 0;
}

// Answers 0 for a missing xr where the interpreter's Xr instruction would end the queue. PostXr
// refuses 0, so the result can be tested or handed on.
int64_t FXrIfExists(int64_t a, int64_t, int64_t, int*, POST_PARAMS* pp) {
  long index = FindXrIndex(pp->ppd, pp->letter, static_cast<long>(a));
  const xrd_el_type* xr = index >= 0 ? XrOf(pp, index) : nullptr;
  return xr != nullptr ? Address(xr) : 0;
}

// Compares low bytes only. All three arguments take part, so a rule with fewer alternatives has to
// fill the rest, for example by repeating one.
template <bool Next>
int64_t FLetterOneOf(int64_t a, int64_t b, int64_t c, int*, POST_PARAMS* pp) {
  uint8_t letter = Next ? pp->next_char : pp->prev_char;
  return letter == static_cast<uint8_t>(a) || letter == static_cast<uint8_t>(b) ||
                 letter == static_cast<uint8_t>(c)
             ? 1
             : 0;
}

}  // namespace
}  // namespace rule_interpreter_cpp

using namespace rule_interpreter_cpp;

// Every row: its key is its index + 1, no checks, and its argument count.
#define ROW(index, args) \
  { 0, (index) + 1, 0, 0, 0, 0, 0, 0, (args) }
// The argument count is what SQueueRun::Function pops, so it must agree with how the queues push.
// Functions that use only the context, such as row 28, still take one value.
const SPPFunctionRow kPPFunctionTable[RD_N_PP_FUNCTIONS] = {
    ROW(0, 1),  ROW(1, 2),  ROW(2, 3),  ROW(3, 1),  ROW(4, 1),  ROW(5, 1),  ROW(6, 1),  ROW(7, 1),
    ROW(8, 1),  ROW(9, 2),  ROW(10, 1), ROW(11, 1), ROW(12, 1), ROW(13, 1), ROW(14, 1), ROW(15, 1),
    ROW(16, 1), ROW(17, 1), ROW(18, 1), ROW(19, 3), ROW(20, 1), ROW(21, 1), ROW(22, 1), ROW(23, 1),
    ROW(24, 3), ROW(25, 2), ROW(26, 1), ROW(27, 2), ROW(28, 1), ROW(29, 1), ROW(30, 2), ROW(31, 2),
    ROW(32, 2), ROW(33, 1), ROW(34, 1), ROW(35, 2), ROW(36, 2), ROW(37, 2), ROW(38, 2), ROW(39, 2),
    ROW(40, 1), ROW(41, 2), ROW(42, 2), ROW(43, 2), ROW(44, 1), ROW(45, 1), ROW(46, 1), ROW(47, 1),
    ROW(48, 1), ROW(49, 2), ROW(50, 2), ROW(51, 3), ROW(52, 1), ROW(53, 1), ROW(54, 1), ROW(55, 1),
    ROW(56, 1), ROW(57, 2), ROW(58, 1), ROW(59, 2), ROW(60, 2), ROW(61, 2), ROW(62, 1), ROW(63, 3),
    ROW(64, 3), ROW(65, 1), ROW(66, 2), ROW(67, 1), ROW(68, 3), ROW(69, 1), ROW(70, 3), ROW(71, 3),
    ROW(72, 3), ROW(73, 3),
};
#undef ROW

// The functions bound so far; a row bound to key 0 is not bound yet.
#define BIND(index, function) \
  { (index) + 1, (function) }
#define NONE \
  { 0, nullptr }
// Position i here belongs to row i of kPPFunctionTable, and PPFunctionAt compares the two keys, so
// both tables must change together. The template names with two arguments stand in parentheses
// because their comma would otherwise split the macro's arguments.
const SPPBinding kPPBindingTable[RD_N_PP_FUNCTIONS] = {
    BIND(0, FAbs),
    BIND(1, CalculateCurvature),
    BIND(2, CalculateDistanceFromXrToLine),
    BIND(3, FPointIndex<10>),
    BIND(4, (FPointCoordinate<10, true>)),
    BIND(5, (FPointCoordinate<10, false>)),
    BIND(6, FPointIndex<12>),
    BIND(7, (FPointCoordinate<12, true>)),
    BIND(8, (FPointCoordinate<12, false>)),
    BIND(9, CalculateCurvatureOnPoints),
    BIND(10, FCoordinate<true>),
    BIND(11, FCoordinate<false>),
    BIND(12, CalculateILeftPointXr),
    BIND(13, Calculate1stPointIndex),
    BIND(14, CalculateLastPointIndex),
    BIND(15, FShort),
    BIND(16, FShort),
    BIND(17, FShort),
    BIND(18, FShort),
    BIND(19, RetOneIfLettersCompeteForXRs),
    BIND(20, FLanguage),
    BIND(21, CalculateIRightPointXr),
    BIND(22, CalculateIUpPointXr),
    BIND(23, CalculateIDownPointXr),
    BIND(24, CalculateDFromPointToLine),
    BIND(25, CalculateIBeakBetweenPoints),
    BIND(26, CalculateIBeakOnXR),
    BIND(27, CalculateSimplicityLine),
    BIND(28, FFirstChar),
    BIND(29, FLastChar),
    BIND(30, FMin),
    BIND(31, FMax),
    BIND(32, CalculateNXrInterXr),
    BIND(33, CheckAfterNextBreak),
    BIND(34, CheckBeforeNextBreak),
    BIND(35, CalculateNStrongXrInterXr),
    BIND(36, CalculateILeftPointOnTrack),
    BIND(37, CalculateIRightPointOnTrack),
    BIND(38, CalculateIUpPointOnTrack),
    BIND(39, CalculateIDownPointOnTrack),
    BIND(40, FHeight),
    BIND(41, FBoolLess),
    BIND(42, CalculateDistBetweenXr),
    BIND(43, CalculateDist8BetwIPts),
    BIND(44, CalculateIfStrongElem),
    BIND(45, CalculateLetterXLeft),
    BIND(46, CalculateLetterXRight),
    BIND(47, CalculateLetterYTop),
    BIND(48, CalculateLetterYBottom),
    BIND(49, CalculateXrToXrSlope),
    BIND(50, CalculateClosedSquare),
    BIND(51, CalculateTriangleSquare),
    BIND(52, CalculateXofXrTop),
    BIND(53, CalculateXofXrBottom),
    BIND(54, CalculateYofXrLeft),
    BIND(55, CalculateYofXrRight),
    BIND(56, FXrPresent),
    BIND(57, FSetVariable),
    BIND(58, FGetVariable),
    BIND(59, CalculateMostFarPt),
    BIND(60, FXrTypeEqual),
    BIND(61, CalculateBDShapeTip),
    BIND(62, ReturnZeroIfDoubleSkip),
    BIND(63, CalculateClosestByY),
    BIND(64, CalculateIfIsXrIDInLetter),
    BIND(65, FBaseline<234>),
    BIND(66, FChangeLetter),
    BIND(67, FBaseline<236>),
    BIND(68, SameAsFrom_but_Fatal),
    BIND(69, FXrIfExists),
    BIND(70, SelfCrossingOfMinSquare),
    BIND(71, FLetterOneOf<true>),
    BIND(72, FLetterOneOf<false>),
    BIND(73, MaxWidthInFork),
};
#undef BIND
#undef NONE

// Null for an index outside the table, an unbound row or keys that disagree; arity is then left
// unwritten.
PPFunction PPFunctionAt(long index, int* arity) {
  if (index < 0 || index >= RD_N_PP_FUNCTIONS) return nullptr;
  const SPPFunctionRow& row = kPPFunctionTable[index];
  const SPPBinding& binding = kPPBindingTable[index];
  if (row.key == 0 || row.key != binding.key || binding.function == nullptr) return nullptr;
  if (arity != nullptr) *arity = row.arguments;
  return binding.function;
}

// Only the two entry types tested below carry an xr index; any other gives -1. The caller must
// pass a letter that ppd really holds, since only negative ones are refused here. The returned
// index still has to go through XrOf.
long FindXrIndex(const RWGAliasList* ppd, long letter, long slot) {
  if (ppd == nullptr || letter < 0 || slot < 0 || slot > kAliasEntries) return -1;
  const RWGAlias& entry = ppd[letter].entry[slot];
  return entry.type == kAliasSkippedAfterWide || entry.type == kAliasMatched ? entry.xr : -1;
}

// Accepts a value only if it lies a whole number of elements after the start of the array and
// inside its length. If an element took 40 bytes, start + 80 would be element 2 and start + 84
// would be refused.
const xrd_el_type* PostXr(const POST_PARAMS* pp, int64_t value) {
  if (pp->xrdata == nullptr || pp->xrdata->xrd == nullptr || value == 0) return nullptr;
  auto first = Address(pp->xrdata->xrd);
  int64_t offset = value - first;
  if (offset < 0 || offset % static_cast<int64_t>(sizeof(xrd_el_type)) != 0) return nullptr;
  return XrOf(pp, static_cast<long>(offset / static_cast<int64_t>(sizeof(xrd_el_type))));
}

// Works in all 64 bits, so an xr address survives it, and wraps through unsigned arithmetic.
// Multiply, divide, power and change of sign use only the low 32 bits.
int64_t CalculateAdd(int64_t a, int64_t b, int*) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t CalculateSubtract(int64_t a, int64_t b, int*) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// The product is taken modulo 2^32 and read as signed, so 65536 times 65536 gives 0.
int64_t CalculateMultiply(int64_t a, int64_t b, int*) {
  return Low32(static_cast<int64_t>(static_cast<uint32_t>(Low32(a)) * static_cast<uint32_t>(Low32(b))));
}

int64_t CalculateDivide(int64_t a, int64_t b, int*) {
  int32_t x = Low32(a);
  int32_t y = Low32(b);
  // Division by zero is no error: it answers a large value with the sign of the dividend, and 0 /
  // 0 gives 10000.
  if (y == 0) return x < 0 ? -10000 : 10000;
  // This quotient does not fit in 32 bits and dividing would be undefined, so the wrapped value is
  // returned directly.
  if (x == INT32_MIN && y == -1) return INT32_MIN;
  return x / y;
}

int64_t CalculatePow(int64_t a, int64_t b, int*) {
  // a multiplied by itself |b| times in 32 bits, by squaring (the same product modulo 2^32).
  uint64_t exponent = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  uint32_t base = static_cast<uint32_t>(Low32(a));
  uint32_t result = 1;
  // For 3 to the power 5 (binary 101) the result becomes 3, base goes 9 then 81, and the last bit
  // gives 3 * 81 = 243. An exponent of 0 leaves 1.
  while (exponent != 0) {
    if ((exponent & 1) != 0) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return static_cast<int32_t>(result);
}

int64_t CalculateChangeSign(int64_t a, int*) {
  return Low32(static_cast<int64_t>(0u - static_cast<uint32_t>(Low32(a))));
}

namespace rule_interpreter_cpp {
namespace {

// Turns a difference into a degree from 0 to 20, with 10 for no difference and the ends reached at
// -50 and 50. The division truncates toward zero, so -4 to 4 all give 10, 7 gives 11 and -7 gives
// 9.
int64_t FuzzyLess(int32_t d) {
  if (d < -50) return 0;
  if (d > 50) return 20;
  return static_cast<int16_t>(static_cast<int16_t>(d) * 20 / 100 + 10);
}

}  // namespace
}  // namespace rule_interpreter_cpp

// For a = 10 and b = 30 the difference is 20 and the degree 14; CalculateGreater gives 6 for the
// same pair.
int64_t CalculateLess(int64_t a, int64_t b, int*) {
  return FuzzyLess(Low32(CalculateSubtract(b, a, nullptr)));
}

int64_t CalculateGreater(int64_t a, int64_t b, int*) {
  return FuzzyLess(Low32(CalculateSubtract(a, b, nullptr)));
}

int64_t CalculateEquals(int64_t a, int64_t b, int*) {
  int32_t d = Low32(CalculateSubtract(b, a, nullptr));
  // Testing the range first keeps the negation below from overflowing and the magnitude within 16
  // bits. Inside it the degree falls from 20 at equality to 0 at 50 apart: a difference of 5 gives
  // 18.
  if (d > 50 || d < -50) return 0;
  auto magnitude = static_cast<int16_t>(d < 0 ? -d : d);
  return static_cast<int16_t>(20 - 20 * magnitude / 50);
}

namespace rule_interpreter_cpp {
namespace {

// The length of the instruction at `at`, or 0 for one that is not executable.
long InstructionLength(const uint8_t* queue, long at, long length) {
  // Lengths include the opcode byte. Opcodes 3, 4, 5 and 7 are one byte longer than 9, 12, 13 and
  // 15, which do the same work; Step leaves that extra last byte unread.
  static constexpr long kLengths[17] = {0, 0, 0, 6, 3, 4, 0, 4, 0, 5, 3, 2, 2, 3, 2, 3, 0};
  uint8_t opcode = queue[at];
  if (opcode > 16) return 0;
  // Opcode 16 states its own length in its second byte. If that byte lies past the queue, the 0
  // makes the caller stop with an error.
  if (opcode == 16) return at + 1 < length ? queue[at + 1] : 0;
  return kLengths[opcode];
}

// The state of one queue's run. Values sit in the context's stack, of which the first depth
// entries are live. Each step returns false after setting error, and that stops the loop in
// CalculateQueueResult.
struct SQueueRun {
  POST_PARAMS* pp;
  long depth = 0;
  long maximum = 0;
  const xrd_el_type* lastXr = nullptr;
  int error = 0;

  bool Push(int64_t value) {
    if (depth >= maximum) {
      error = kPostErrorStackFull;
      return false;
    }
    pp->stack[depth++] = value;
    return true;
  }

  bool Operator(uint8_t code) {
    if (code == 5) {
      if (depth < 1) return Fail(kPostErrorStackShort);
      pp->stack[depth - 1] = CalculateChangeSign(pp->stack[depth - 1], &error);
      return true;
    }
    if (code > 8) return Fail(kPostErrorNotExecutable);
    if (depth < 2) return Fail(kPostErrorStackShort);
    // The operand pushed first is the left one: pushing 10, then 3, then operator 1 leaves 7.
    int64_t a = pp->stack[depth - 2];
    int64_t b = pp->stack[depth - 1];
    int64_t result = 0;
    switch (code) {
      case 0:
        result = CalculateAdd(a, b, &error);
        break;
      case 1:
        result = CalculateSubtract(a, b, &error);
        break;
      case 2:
        result = CalculateMultiply(a, b, &error);
        break;
      case 3:
        result = CalculateDivide(a, b, &error);
        break;
      case 4:
        result = CalculatePow(a, b, &error);
        break;
      case 6:
        result = CalculateLess(a, b, &error);
        break;
      case 7:
        result = CalculateGreater(a, b, &error);
        break;
      // Only code 8 gets here, since 5 was handled above and larger codes were refused.
      default:
        result = CalculateEquals(a, b, &error);
        break;
    }
    --depth;
    pp->stack[depth - 1] = result;
    return true;
  }

  bool Function(long index) {
    int arity = 0;
    PPFunction function = PPFunctionAt(index, &arity);
    if (function == nullptr) return Fail(kPostErrorFunction);
    const SPPFunctionRow& row = kPPFunctionTable[index];
    if (depth < arity) return Fail(kPostErrorStackShort);
    int64_t top = depth > 0 ? pp->stack[depth - 1] : 0;
    // Both bounds are exclusive: a top value equal to a bound is refused too.
    if (row.lowerCheck != 0 && top <= row.lowerBound) return Fail(row.lowerError);
    if (row.upperCheck != 0 && top >= row.upperBound) return Fail(row.upperError);
    int64_t args[3] = {0, 0, 0};
    for (int k = 0; k < arity; ++k)
      args[k] = pp->stack[depth - arity + k];
    int status = 0;
    int64_t result = function(args[0], args[1], args[2], &status, pp);
    // Every row takes at least one argument, so the result always fits in a slot just freed and
    // needs no overflow check. A row with 0 arguments would need one.
    depth = depth - arity + 1;
    pp->stack[depth - 1] = result;
    if (status != 0) return Fail(status);
    return true;
  }

  bool Fail(int code) {
    error = code;
    return false;
  }

  // An empty list gives -1, which Xr then reports as a missing xr.
  long FirstLetter(const uint16_t* list) const { return list[0] == kPostNoLetter ? -1 : list[0]; }

  // The selector's group of five picks the letter: 0 to 4 the current, 5 to 9 the previous, 10 to
  // 14 the next. Its remainder picks what is pushed: address, left, bottom, right or top. So 7 is
  // the bottom of the previous letter's xr. The neighbours' letters are used only while the
  // matching context flag is set, and setting both flags is an error for them.
  bool Xr(long slot, long selector) {
    long letter = -1;
    const xrd_el_type* xr = nullptr;
    if (selector < 5) {
      letter = pp->letter;
    } else if (pp->prev_context != 0) {
      if (pp->next_context != 0 || selector > 9) return Fail(kPostErrorContext);
      letter = FirstLetter(pp->prev_letters);
    } else if (pp->next_context != 0) {
      if (selector < 10) return Fail(kPostErrorContext);
      letter = FirstLetter(pp->next_letters);
    } else {
      if (selector <= 9 && pp->first_char != 0) return Fail(kPostErrorNoPrevious);
      if (selector >= 10 && pp->last_char == 0) return Fail(kPostErrorNotLast);
      // With neither context flag set, the slot is ignored and the xr of the last successful Xr
      // instruction in this queue is used again.
      xr = lastXr;
      if (xr == nullptr) return Fail(kPostErrorNoXr);
    }
    if (xr == nullptr) {
      long index = letter >= 0 ? FindXrIndex(pp->ppd, letter, slot) : -1;
      xr = index >= 0 ? XrOf(pp, index) : nullptr;
      if (xr == nullptr) return Fail(kPostErrorNoXr);
    }
    lastXr = xr;
    // These selectors push nothing; they only leave the xr in lastXr for a later instruction.
    if (selector >= 15) return true;
    _RECT box = XrBox(xr);
    switch (selector % 5) {
      case 0:
        return Push(Address(xr));
      case 1:
        return Push(box.left);
      case 2:
        return Push(box.bottom);
      case 3:
        return Push(box.right);
      default:
        return Push(box.top);
    }
  }

  // The caller has checked that all size bytes lie inside the queue, so the operand reads here
  // need no check of their own.
  bool Step(const uint8_t* q, long at, long size) {
    uint8_t opcode = q[at];
    switch (opcode) {
      case 3:
      case 9:
        // Only this literal is signed: four FF bytes push -1, while two FF bytes under opcode 10
        // push 65535.
        return Push(static_cast<int32_t>(ReadBig32(q + at + 1)));
      case 10:
        return Push(static_cast<uint16_t>(ReadBig16(q + at + 1)));
      case 11:
        return Push(q[at + 1]);
      case 16: {
        // The constant's index takes bytes 2 and 3, so a shorter instruction has no room for it.
        // Without pdf the count is 0 and every index is refused.
        if (size < 4) return Fail(kPostErrorNotExecutable);
        long index = ReadBig16(q + at + 2);
        long count = pp->pdf != nullptr ? static_cast<long>(pp->pdf->countWord >> 16) : 0;
        if (index < 0 || index >= count) return Fail(kPostErrorNotExecutable);
        return Push(ReadBig16(pp->pdf->constants + 2 * index));
      }
      case 4:
      case 12:
        return Operator(q[at + 1]);
      case 5:
      case 13:
        return Function(static_cast<uint16_t>(ReadBig16(q + at + 1)));
      case 14:
        return Function(q[at + 1]);
      case 7:
      case 15:
        return Xr(q[at + 1], q[at + 2]);
      default:
        return Fail(kPostErrorNotExecutable);
    }
  }
};

}  // namespace
}  // namespace rule_interpreter_cpp

// Runs until a 0 opcode, the end of the queue or an error. An error makes the answer 0 and goes
// out as two big-endian bytes, but variables and letter changes already stored in the context
// stay.
int64_t CalculateQueueResult(POST_PARAMS* pp, const uint8_t* queue, long length, uint8_t error[2]) {
  error[0] = error[1] = 0;
  if (queue == nullptr || length <= 0 || queue[0] == 0) return 0;
  SQueueRun run;
  run.pp = pp;
  long maximum = pp->stack_bytes / 4 - 1;
  // A stack_bytes of 40 allows 9 values; below 8 it allows none, and the first push fails.
  run.maximum = maximum < 0 ? 0 : (maximum > kPostStackValues ? kPostStackValues : maximum);
  long at = 0;
  while (at < length && queue[at] != 0) {
    long size = InstructionLength(queue, at, length);
    // An instruction that is not executable, has no length or runs past its queue ends it.
    if (size <= 0 || at + size > length) {
      run.error = kPostErrorNotExecutable;
      break;
    }
    if (!run.Step(queue, at, size)) break;
    at += size;
  }
  if (run.error != 0) {
    WriteBig16(error, run.error);
    return 0;
  }
  // The answer is the bottom value, not the top: a queue that pushes 5 and then 7 without
  // combining them answers 5.
  return run.depth > 0 ? pp->stack[0] : 0;
}

// Adds up each queue's value times its weight. A contribution is limited only from below: with
// limit 300, a value of 14 and a weight of -30 count as -300 instead of -420. A queue that fails
// adds 0, and its error reaches only the trace output.
int64_t CalculateGroupResult(POST_PARAMS* pp, const uint8_t* rule, int64_t limit) {
  if (rule == nullptr || pp->pdf == nullptr) return 0;
  long queues = static_cast<uint16_t>(ReadBig16(rule));
  // The header has room for five lengths and five weight indices, so a larger count would read the
  // queues' own bytes as header.
  if (queues > kMaxQueues) queues = kMaxQueues;
  int64_t sum = 0;
  const uint8_t* queue = rule + kRuleHeader;
  for (long k = 0; k < queues; ++k) {
    long length = static_cast<uint16_t>(ReadBig16(rule + 2 + 2 * k));
    long weightIndex = static_cast<uint16_t>(ReadBig16(rule + 22 + 2 * k));
    long weight = ReadBig16(pp->pdf->weights + 2 * weightIndex);
    uint8_t error[2];
    int64_t value = CalculateQueueResult(pp, queue, length, error);
    int64_t contribution =
        Low32(static_cast<int64_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(weight)));
    if (contribution < -limit) contribution = -limit;
    sum += contribution;
    // Queues that ended in an error are counted too.
    ++pp->queue_count;
    if (TracingCursive()) {
      std::fprintf(stderr, "[cursive] post:   queue %ld (%d bytes, weight %d): %ld, error %#x", k,
                   static_cast<int>(length), static_cast<int>(weight), static_cast<long>(contribution),
                   static_cast<unsigned>(ReadBig16(error) & 0xFFFF));
      if (std::getenv("VELTOR_TRACE_RULES") != nullptr) {
        std::fprintf(stderr, ":");
        for (long b = 0; b < length; ++b)
          std::fprintf(stderr, " %02x", queue[b]);
      }
      std::fprintf(stderr, "\n");
    }
    // Moves on by the stated length, not by where the run stopped, so an early end or an error
    // does not shift the queues after it.
    queue += length;
  }
  return sum;
}
