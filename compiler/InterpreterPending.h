// TEMPORARY: the parts of the interpreter's contract that the compiler needs and that the interpreter
// library does not offer yet: the instruction encoding with the table of frequent functions, and the
// global constants frame. The names are the interpreter's own, so that this file can give way to its
// headers unchanged.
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

constexpr uint8_t InstructionByte(EOpcode op, unsigned b) {
  return static_cast<uint8_t>((static_cast<unsigned>(op) << kOpcodeShift) | b);
}

constexpr long kFreqFuncCount = 25;

struct FreqFuncInfo {
  const char* name;  // the global function's name
  long numArgs;
};

extern const FreqFuncInfo gFreqFuncInfo[kFreqFuncCount];

// The frame of compile-time constants (a collector root once made).
extern Ref gConstantsFrame;
