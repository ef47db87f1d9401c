// The bytecode of compiled code blocks and the table of frequent functions. The compiler writes this
// encoding and the ROM's code blocks carry it, so it is a stored format and never changes.
//
// One instruction:
//
//   byte 0      opcode << 3 | B        opcode 0..25, B 0..7
//   bytes 1-2   only when B is 7: the operand, 16 bits unsigned, big-endian
//
// The operand is B itself when B is 0 to 6. Branch operands are absolute byte offsets in the same
// instructions binary. For opcode 0 the operand selects the instruction; its only long form is
// 0x07 0x00 0x07 (pop-handlers).
#pragma once

#include <cstdint>

#include "objects/Ref.h"

constexpr unsigned kOpcodeShift = 3;
constexpr unsigned kOperandMask = 7;
constexpr unsigned kLongOperand = 7;  // B = 7: a 16-bit operand follows
constexpr long kMaxOperand = 0xFFFF;

enum EOpcode : unsigned {
  kOpSimple = 0,  // the operand names the instruction (ESimpleInstruction)
  kOpPush = 3,
  kOpPushConstant = 4,
  kOpCall = 5,
  kOpInvoke = 6,
  kOpSend = 7,
  kOpSendIfDefined = 8,
  kOpResend = 9,
  kOpResendIfDefined = 10,
  kOpBranch = 11,
  kOpBranchIfTrue = 12,
  kOpBranchIfFalse = 13,
  kOpFindVar = 14,
  kOpGetVar = 15,
  kOpMakeFrame = 16,
  kOpMakeArray = 17,
  kOpGetPath = 18,
  kOpSetPath = 19,
  kOpSetVar = 20,
  kOpFindAndSetVar = 21,
  kOpIncrVar = 22,
  kOpBranchIfLoopNotDone = 23,
  kOpFreqFunc = 24,
  kOpNewHandlers = 25,
  kOpcodeCount = 26,
};

enum ESimpleInstruction : unsigned {
  kSimplePop = 0,
  kSimpleDup = 1,
  kSimpleReturn = 2,
  kSimplePushSelf = 3,
  kSimpleSetLexScope = 4,
  kSimpleIterNext = 5,
  kSimpleIterDone = 6,
  kSimplePopHandlers = 7,  // long form only
};

// make-array with this operand pops a size instead of elements.
constexpr long kMakeArrayWithSize = 0xFFFF;

// The first byte of an instruction with a short operand.
constexpr uint8_t InstructionByte(EOpcode op, unsigned b) {
  return static_cast<uint8_t>((static_cast<unsigned>(op) << kOpcodeShift) | b);
}

// The frequent functions: global functions that the freq-func instruction calls by table index. The
// compiler emits freq-func only for a call whose argument count equals the row's.
enum EFreqFunc : long {
  kFreqAdd = 0,
  kFreqSubtract = 1,
  kFreqAref = 2,
  kFreqSetAref = 3,
  kFreqEqual = 4,
  kFreqNot = 5,
  kFreqNotEqual = 6,
  kFreqMultiply = 7,
  kFreqDivide = 8,
  kFreqDiv = 9,
  kFreqLessThan = 10,
  kFreqGreaterThan = 11,
  kFreqGreaterOrEqual = 12,
  kFreqLessOrEqual = 13,
  kFreqBitAnd = 14,
  kFreqBitOr = 15,
  kFreqBitNot = 16,
  kFreqNewIterator = 17,
  kFreqLength = 18,
  kFreqClone = 19,
  kFreqSetClass = 20,
  kFreqAddArraySlot = 21,
  kFreqStringer = 22,
  kFreqHasPath = 23,
  kFreqClassOf = 24,
  kFreqFuncCount = 25,
};

struct FreqFuncInfo {
  const char* name;  // the global function's name
  long numArgs;
};

extern const FreqFuncInfo gFreqFuncInfo[kFreqFuncCount];

// An array of class `array` with one slot per row: the global function of the row's name, NIL when
// undefined (a collector root once `InitFreqFuncs` has run).
extern Ref gFreqFuncs;

// Fills `gFreqFuncs` from `gFunctionFrame` (registering the root once). Start-up calls it after the
// natives are installed; a frequent function defined later is not seen until it runs again.
void InitFreqFuncs();

// Puts a table (or NIL) in the place of `gFreqFuncs`: every remembered look at the rows of the table
// it replaces is then outdated, so the loops look at each row afresh.
void ReplaceFreqFuncs(Ref table);

// Counts executed instructions in both loops; every 1024th calls `HostPreemptionPoint`.
extern unsigned long gInterpreterPreemptCount;
constexpr unsigned long kPreemptionInterval = 1024;
