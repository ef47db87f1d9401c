// Pre-decoded code blocks: the instructions of a compact code block decoded once into an array of
// operations, kept in host memory beside the object heap (never stored, never seen by scripts or the
// debugger), for the pre-decoded loop (ExecutionLoops.cpp). The bytecode stays the truth: each
// operation keeps the byte offset of its instruction, so that the interpreter's pc, exceptions and
// everything the debugging interface reads are what the bytecode loops give.
//
// Decoding also proves, once, what the bytecode loops check at every instruction. The stack depth
// above the activation's variables is worked out for every instruction reachable from the start; a
// block is runnable only when every path agrees on it, no instruction pops below the variables,
// reads a variable past them or a literal past those the block needs, every branch lands on an
// instruction and nothing runs off the end. The loop then checks, whenever it takes up an activation
// (at its start, after a return or a call-out), that the value stack holds exactly the variables and
// the depth proven for that instruction, and that the stack has room for the deepest point of the
// block; within the block no instruction checks its operands again.
//
// Staleness: a block is found by the address of its instructions' bytes. It holds while the code
// generation (objects/CodeGeneration.h) is the one it was made or last checked under; after any move,
// resize or write into code, the bytes at that address are compared with the copy the block keeps
// (and its class with the instructions class) before it is used again. Only instructions of the
// compiler's class, whose writes and class changes raise the generation, are decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/CodeGeneration.h"
#include "objects/Ref.h"

// What a decoded operation does: one instruction, or a sequence of them done at once.
enum EDecodedKind : uint8_t {
  kDecodedPop,
  kDecodedDup,
  kDecodedReturn,
  kDecodedPushSelf,
  kDecodedSetLexScope,
  kDecodedIterNext,
  kDecodedIterDone,
  kDecodedPopHandlers,
  kDecodedPush,
  kDecodedPushConstant,
  kDecodedCall,
  kDecodedInvoke,
  kDecodedSend,  // row: the opcode (send, send-if-defined, resend, resend-if-defined)
  kDecodedBranch,
  kDecodedBranchIfTrue,
  kDecodedBranchIfFalse,
  kDecodedFindVar,
  kDecodedGetVar,
  kDecodedMakeFrame,
  kDecodedMakeArray,
  kDecodedGetPath,
  kDecodedSetPath,
  kDecodedSetVar,
  kDecodedFindAndSetVar,
  kDecodedIncrVar,
  kDecodedBranchIfLoopNotDone,
  kDecodedFreqFunc,  // row: the frequent function's row
  kDecodedNewHandlers,
  // A for-loop's step: get-var increment (a), incr-var index (b), get-var limit (c),
  // branch-if-loop-not-done (target); `next` is the operation after the branch.
  kDecodedForStep,
  // get-var (a), get-var (b), + or - (row), set-var (c): a sum or difference stored in a variable.
  kDecodedSumToVariable,
  // get-var (a), push-constant of an integer (c), a comparison (row: =, <>, <, >, >= or <=),
  // branch-if-false (b 0) or branch-if-true (b 1) to `target`; `next` is the operation after it.
  kDecodedCompareBranch,
  // get-var (a), push-constant of an integer (c), + or - (row); `next` is the operation after it.
  kDecodedVariableConstant,
  // push (a, a symbol literal), call of b arguments; `target` is the pc after the call, `next` the
  // operation after it.
  kDecodedCallLiteral,
  // get-var (a), push-constant of an integer (c), + or - (row), set-var (b): a variable and a constant
  // summed into a variable; `next` is the operation after it.
  kDecodedConstantToVariable,
  // get-var (a), push of a literal (c), a comparison (row: =, <>, <, >, >= or <=), branch-if-false
  // (b 0) or branch-if-true (b 1) to `target`, while the literal is an integer; `next` is the
  // operation after it.
  kDecodedCompareLiteralBranch,
  // get-var (a) of a variable that appends are made into: the string it holds is no longer the
  // appends' own (interpreter/StringBuilding.h).
  kDecodedGetVarShared,
  // push (a, the array class), make-array of b values, the `stringer` row, set-var (c) of the
  // variable whose get-var pushed the first value: an append into the variable, while every value is
  // a string without ink or a character; `next` is the operation after it.
  kDecodedAppendToVariable,
  // A variable-constant sequence (as kDecodedVariableConstant) whose `next` is a call-literal: the
  // value pushed as the call's argument and the call made without a dispatch between them.
  kDecodedVariableConstantCall,
  // get-var (a), then return, or a branch to a return: the return at `target`, after b instructions
  // (1 or 2).
  kDecodedReturnVariable,
  // + or - (row) of the two values on top, then return (the next operation).
  kDecodedSumReturn,
  kDecodedKindCount
};

// The instructions a sequence stands for: where it falls through, `next` is always the operation this
// many places on, so the loop finds it from the operation's own place without reading `next`.
constexpr long kCallLiteralLength = 2;
constexpr long kVariableConstantLength = 3;
constexpr long kFourInstructionLength = 4;  // for-step, sum or constant to a variable, compare-branch, append

struct SDecodedOp {
  const void* handler;  // the loop's code for the kind
  uint8_t kind;         // EDecodedKind
  uint8_t size;         // bytes of the (first) instruction: the pc after it is at + size
  uint16_t row;         // the frequent function's row, or the send's opcode
  int32_t depth;        // values above the variables before it runs
  uint32_t at;          // byte offset of the (first) instruction
  int32_t a;            // operand: variable, literal, count, constant or branch target (an operation's index)
  int32_t b;            // sequences: the second variable
  int32_t c;            // sequences: the third variable
  // sequences: the branch target, or the pc after a call; for the kinds `TargetIsDistance` names, the
  // distance in bytes from this operation to the target operation
  int32_t target;
  int32_t next;  // sequences: the operation after the sequence
};

// A call operation (plain or after its symbol's push) keeps in `c` where its site's entry lies in the
// loop's table of remembered callees (in bytes from the table's start), which a hash of the site (the
// address of the pc after the call) chooses: worked out once when the block is decoded, since a
// block is only ever used for the instructions at the address it was decoded from. The entry still
// names its site, as another site may share the place.
// The entry of a table of `count` entries (a power of two) that a site's hash chooses.
inline long SiteTableIndex(const uint8_t* site, int shift, long count) {
  auto key = reinterpret_cast<uintptr_t>(site);
  return static_cast<long>((key ^ (key >> shift)) & (count - 1));
}

constexpr long kCalleeSiteCount = 512;
constexpr long kCalleeSiteBytes = 128;  // an entry's size (ExecutionLoops.cpp)
inline long CalleeSiteIndex(const uint8_t* site) {
  return SiteTableIndex(site, 9, kCalleeSiteCount);
}
inline int32_t CalleeSiteOffset(const uint8_t* site) {
  return static_cast<int32_t>(CalleeSiteIndex(site) * kCalleeSiteBytes);
}

// The same for a send operation and its entry in the loop's table of send sites.
constexpr long kSendSiteCount = 256;
constexpr long kSendSiteBytes = 224;  // an entry's size (ExecutionLoops.cpp)
inline long SendSiteIndex(const uint8_t* site) {
  return SiteTableIndex(site, 8, kSendSiteCount);
}
inline int32_t SendSiteOffset(const uint8_t* site) {
  return static_cast<int32_t>(SendSiteIndex(site) * kSendSiteBytes);
}

// The sequences whose `target` is kept as a distance in bytes (see above). A block holds no more
// operations than the bytes of its instructions, and only blocks no longer than an operand reaches
// are decoded, so a distance always fits in the field.
constexpr bool TargetIsDistance(uint8_t kind) {
  return kind == kDecodedForStep || kind == kDecodedCompareBranch || kind == kDecodedCompareLiteralBranch ||
         kind == kDecodedReturnVariable;
}

// The operation a sequence of those kinds goes to.
inline const SDecodedOp* TargetOperation(const SDecodedOp* op) {
  return reinterpret_cast<const SDecodedOp*>(reinterpret_cast<const char*>(op) + op->target);
}

constexpr long kNeverRunnable = long{1} << 62;

struct SDecodedBlock {
  const uint8_t* code = nullptr;  // the instructions' bytes when decoded (the block's key)
  long length = 0;
  Ref numArgs = 0;               // the code block's argument-count word it was decoded for
  unsigned long generation = 0;  // the code generation it was made or last checked under
  bool runnable = false;         // decoding proved what the loop relies on
  long variables = 0;            // the activation's variables on the value stack
  // The lowest variable an instruction names: a top-level activation's first variables lie below the
  // value stack, which is no matter when no instruction names them.
  long lowestVariable = 0;
  // One past the highest literal an instruction names; for a block that is not runnable, more than
  // any literals array holds, so that the one check of the literals' count refuses it.
  long literalsNeeded = 0;
  long maxDepth = 0;  // the deepest the values above the variables go
  // The stack bases on which the block's variables and deepest point lie inside a value stack (every
  // one holds `kRefStackSlots`), as one range: a stack base b fits when b + lowestVariable is from 0 to
  // this. A runnable block always fits some stack base.
  long stackBaseSpan = -1;
  std::vector<uint8_t> bytes;  // a copy of the instructions, to tell a moved block from a changed one
  std::vector<int32_t> opAt;   // the operation that starts at each byte offset, or -1
  std::vector<SDecodedOp> ops;
};

constexpr long kDecodedBlockTableSize = 1024;
extern SDecodedBlock* gDecodedBlockTable[kDecodedBlockTableSize];

inline long DecodedBlockSlot(const uint8_t* code) {
  auto key = reinterpret_cast<uintptr_t>(code);
  return static_cast<long>((key ^ (key >> 10)) >> 3) & (kDecodedBlockTableSize - 1);
}

// The block kept for the instructions at `code` (a plain binary's bytes) when it was made or checked
// under this code generation, runnable or not; null when there is none, which takes
// `FindDecodedBlockAfresh`. A block may be replaced or freed by any later call of that, so a holder
// looks again once `gDecodedBlockChanges` has changed.
// Whether the block's variables, on `stackBase`, and its deepest point lie inside the value stack.
inline bool BlockFitsStackBase(const SDecodedBlock* block, long stackBase) {
  return static_cast<unsigned long>(stackBase + block->lowestVariable) <=
         static_cast<unsigned long>(block->stackBaseSpan);
}

inline const SDecodedBlock* FindDecodedBlock(const uint8_t* code) {
  const SDecodedBlock* block = gDecodedBlockTable[DecodedBlockSlot(code)];
  if (block != nullptr && block->code == code && block->generation == gCodeGeneration) [[likely]]
    return block;
  return nullptr;
}

// The block for the instructions at `code`, `length` bytes long, of a code block whose argument-count
// word is `numArgs`: the one kept when the bytes there are still the same and it was made for that
// word, else made afresh. Null for instructions not of the compiler's class, and before the loop has
// given its handlers.
const SDecodedBlock* FindDecodedBlockAfresh(const uint8_t* code, long length, Ref numArgs);

// The loop's handler for each kind of operation, which decoding stores in every operation; null until
// the loop first runs (the operations then hold none).
extern const void* const* gDecodedHandlers;

// Goes up whenever a block is replaced or freed.
extern unsigned long gDecodedBlockChanges;

// Frees every block (a test that wants decoding to happen afresh).
void ForgetDecodedBlocks();

// Decodes without keeping the result: for tests of the decoding itself.
std::unique_ptr<SDecodedBlock> DecodeBlock(const uint8_t* code, long length, Ref numArgs);
