// Decoding a code block's instructions once, proving its stack use, and keeping the result by the
// address of the instructions (see DecodedBlocks.h).
#include "interpreter/DecodedBlocks.h"

#include <algorithm>
#include <cstring>

#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/RefStack.h"
#include "objects/BuiltinSymbols.h"
#include "objects/CodeGeneration.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"

// The table owns its blocks (made by DecodeBlock, freed when replaced or forgotten); the blocks left
// at exit go with the process. No second table of owners: the start writes one table's pages only.
SDecodedBlock* gDecodedBlockTable[kDecodedBlockTableSize];
unsigned long gDecodedBlockChanges = 0;
const void* const* gDecodedHandlers = nullptr;

namespace {

// A start looks up blocks all over the table before it keeps them, and a page first read is mapped
// to the shared page of zeros and faults again at its first write: the first slot on each of the
// table's pages is written at load (null already), so that each page faults once.
[[maybe_unused]] const bool gDecodedBlockTableWritten = [] {
  auto start = reinterpret_cast<uintptr_t>(gDecodedBlockTable);
  for (size_t k = 0; k < kDecodedBlockTableSize;) {
    *static_cast<SDecodedBlock* volatile*>(&gDecodedBlockTable[k]) = nullptr;
    uintptr_t nextPage = (reinterpret_cast<uintptr_t>(&gDecodedBlockTable[k]) | 4095) + 1;
    k = (nextPage - start + sizeof(SDecodedBlock*) - 1) / sizeof(SDecodedBlock*);
  }
  return true;
}();

// The activation's variables above variable 0 that a code block of this argument-count word has on
// the value stack (the argument frame's first slots, its arguments and its locals); -1 when the word
// is no such count.
constexpr long kMostDecodedVariables = long{1} << 24;

long VariableCount(Ref numArgs) {
  if (!ISINT(numArgs) || RINT(numArgs) < 0) return -1;
  int64_t word = RINT(numArgs);
  int64_t count = kArgFrameFirstArgumentSlot + (word & kNumArgsArgumentMask) + (word >> kNumArgsLocalsShift);
  return count < kMostDecodedVariables ? static_cast<long>(count) : -1;
}

// How an instruction uses the value stack: the values it needs there, what it adds to or takes from
// the depth, and where control goes after it.
struct SStackUse {
  long need = 0;
  long change = 0;
  bool fallsThrough = true;
  bool branches = false;
};

// One instruction at `at` into `op`; false for anything the bytecode loops would refuse or treat
// other than as compiled code has it.
bool DecodeInstruction(const uint8_t* code, long length, long at, SDecodedOp* op, SStackUse* use) {
  unsigned byte = code[at];
  unsigned opcode = byte >> kOpcodeShift;
  long b = byte & kOperandMask;
  long size = 1;
  bool longForm = b == kLongOperand;
  if (longForm) {
    if (length - at < 3) return false;
    b = (static_cast<long>(code[at + 1]) << 8) | code[at + 2];
    size = 3;
  }
  *op = {};
  op->size = static_cast<uint8_t>(size);
  op->at = static_cast<uint32_t>(at);
  op->a = static_cast<int32_t>(b);
  op->depth = -1;
  *use = {};
  switch (opcode) {
    case kOpSimple:
      if (byte == kLongOperand) {
        if (b != kSimplePopHandlers) return false;
        op->kind = kDecodedPopHandlers;
        return true;
      }
      switch (b) {
        case kSimplePop:
          op->kind = kDecodedPop;
          *use = {1, -1};
          return true;
        case kSimpleDup:
          op->kind = kDecodedDup;
          *use = {1, 1};
          return true;
        case kSimpleReturn:
          op->kind = kDecodedReturn;
          *use = {1, 0, false};
          return true;
        case kSimplePushSelf:
          op->kind = kDecodedPushSelf;
          *use = {0, 1};
          return true;
        case kSimpleSetLexScope:
          op->kind = kDecodedSetLexScope;
          *use = {1, 0};
          return true;
        case kSimpleIterNext:
          op->kind = kDecodedIterNext;
          *use = {1, -1};
          return true;
        case kSimpleIterDone:
          op->kind = kDecodedIterDone;
          *use = {1, 0};
          return true;
        default:
          return false;
      }
    case kOpPush:
      op->kind = kDecodedPush;
      *use = {0, 1};
      return true;
    case kOpPushConstant: {
      Ref value = longForm ? static_cast<Ref>(static_cast<int16_t>(b)) : static_cast<Ref>(b);
      // No constant names a heap object; the bytecode loops refuse one that would.
      if ((value & kTagMask) == kTagPointer) return false;
      op->kind = kDecodedPushConstant;
      op->a = static_cast<int32_t>(value);
      *use = {0, 1};
      return true;
    }
    case kOpCall:
    case kOpInvoke:
      op->kind = opcode == kOpCall ? kDecodedCall : kDecodedInvoke;
      op->c = CalleeSiteOffset(code + at + op->size);
      *use = {b + 1, -b};
      return true;
    case kOpSend:
    case kOpSendIfDefined:
    case kOpResend:
    case kOpResendIfDefined: {
      long operands = opcode == kOpResend || opcode == kOpResendIfDefined ? 1 : 2;
      op->kind = kDecodedSend;
      op->row = static_cast<uint16_t>(opcode);
      op->c = SendSiteOffset(code + at + op->size);
      *use = {b + operands, 1 - b - operands};
      return true;
    }
    case kOpBranch:
      op->kind = kDecodedBranch;
      *use = {0, 0, false, true};
      return true;
    case kOpBranchIfTrue:
    case kOpBranchIfFalse:
      op->kind = opcode == kOpBranchIfTrue ? kDecodedBranchIfTrue : kDecodedBranchIfFalse;
      *use = {1, -1, true, true};
      return true;
    case kOpFindVar:
      op->kind = kDecodedFindVar;
      *use = {0, 1};
      return true;
    case kOpGetVar:
      op->kind = kDecodedGetVar;
      *use = {0, 1};
      return true;
    case kOpMakeFrame:
      op->kind = kDecodedMakeFrame;
      *use = {b + 1, -b};
      return true;
    case kOpMakeArray:
      op->kind = kDecodedMakeArray;
      if (b == kMakeArrayWithSize) {
        *use = {2, -1};
      } else {
        *use = {b + 1, -b};
      }
      return true;
    case kOpGetPath:
    case kOpSetPath:
      // Compiled code holds only 0 or 1 here.
      if (b > 1) return false;
      if (opcode == kOpGetPath) {
        op->kind = kDecodedGetPath;
        *use = {2, -1};
      } else {
        op->kind = kDecodedSetPath;
        *use = {3, b != 0 ? -2 : -3};
      }
      return true;
    case kOpSetVar:
      op->kind = kDecodedSetVar;
      *use = {1, -1};
      return true;
    case kOpFindAndSetVar:
      op->kind = kDecodedFindAndSetVar;
      *use = {1, -1};
      return true;
    case kOpIncrVar:
      op->kind = kDecodedIncrVar;
      *use = {1, 1};
      return true;
    case kOpBranchIfLoopNotDone:
      op->kind = kDecodedBranchIfLoopNotDone;
      *use = {3, -3, true, true};
      return true;
    case kOpFreqFunc: {
      if (b >= kFreqFuncCount) return false;
      long n = gFreqFuncInfo[b].numArgs;
      op->kind = kDecodedFreqFunc;
      op->row = static_cast<uint16_t>(b);
      *use = {n, 1 - n};
      return true;
    }
    case kOpNewHandlers:
      op->kind = kDecodedNewHandlers;
      *use = {2 * b, -2 * b};
      return true;
    default:
      return false;
  }
}

// Whether an operation names a variable or a literal by its operand.
bool NamesVariable(uint8_t kind) {
  return kind == kDecodedGetVar || kind == kDecodedSetVar || kind == kDecodedIncrVar;
}
bool NamesLiteral(uint8_t kind) {
  return kind == kDecodedPush || kind == kDecodedFindVar || kind == kDecodedFindAndSetVar;
}

// Works out the depth before every operation reachable from the first; false when two paths disagree,
// an operation needs more values than there are, or control leaves the instructions.
bool ProveStackUse(SDecodedBlock* block, const std::vector<SStackUse>& uses) {
  std::vector<int32_t>& opAt = block->opAt;
  std::vector<SDecodedOp>& ops = block->ops;
  long count = static_cast<long>(ops.size());
  std::vector<long> work{0};
  ops[0].depth = 0;
  auto reach = [&](long index, long depth) {
    if (ops[index].depth < 0) {
      ops[index].depth = static_cast<int32_t>(depth);
      work.push_back(index);
      return true;
    }
    return ops[index].depth == depth;
  };
  while (!work.empty()) {
    long index = work.back();
    work.pop_back();
    SDecodedOp& op = ops[index];
    const SStackUse& use = uses[index];
    long depth = op.depth;
    if (depth < use.need) return false;
    if (NamesVariable(op.kind)) {
      if (op.a >= block->variables) return false;
      block->lowestVariable = std::min(block->lowestVariable, long{op.a});
    }
    if (NamesLiteral(op.kind)) block->literalsNeeded = std::max(block->literalsNeeded, long{op.a} + 1);
    long after = depth + use.change;
    block->maxDepth = std::max(block->maxDepth, after);
    if (use.branches) {
      // The operand is a byte offset; it becomes the index of the operation there.
      if (op.a >= block->length || opAt[op.a] < 0) return false;
      op.a = opAt[op.a];
      if (!reach(op.a, after)) return false;
    }
    if (use.fallsThrough) {
      if (index + 1 >= count) return false;
      if (!reach(index + 1, after)) return false;
    }
  }
  return true;
}

bool IsComparisonRow(long row) {
  return row == kFreqEqual || row == kFreqNotEqual || (row >= kFreqLessThan && row <= kFreqLessOrEqual);
}

// An integer constant: push-constant of a word with the integer tag.
bool PushesInteger(const SDecodedOp& op) {
  return op.kind == kDecodedPushConstant && (static_cast<Ref>(op.a) & kTagMask) == 0;
}

// The kind of the operation at `index`, or none past the last.
uint8_t KindAt(const std::vector<SDecodedOp>& ops, long index) {
  return index < static_cast<long>(ops.size()) ? ops[index].kind : uint8_t{kDecodedKindCount};
}

// Sequences that compiled code repeats become one operation at the first one's place; the others stay
// where they are, for branches into the sequence and for the cases the sequence leaves to them.
void FuseSequences(SDecodedBlock* block) {
  std::vector<SDecodedOp>& ops = block->ops;
  long count = static_cast<long>(ops.size());
  for (long i = 0; i < count; ++i) {
    SDecodedOp& first = ops[i];
    if (first.depth < 0) continue;
    if (first.kind == kDecodedPush && KindAt(ops, i + 1) == kDecodedCall) {
      first.kind = kDecodedCallLiteral;
      first.b = ops[i + 1].a;
      first.target = static_cast<int32_t>(ops[i + 1].at + ops[i + 1].size);
      first.c = ops[i + 1].c;
      first.next = static_cast<int32_t>(i + kCallLiteralLength);
      continue;
    }
    if (first.kind != kDecodedGetVar) continue;
    uint8_t second = KindAt(ops, i + 1);
    uint8_t third = KindAt(ops, i + 2);
    uint8_t fourth = KindAt(ops, i + 3);
    // A comparison (the third) and a branch on its answer (the fourth), after the variable and the
    // value it is compared with.
    bool comparesBeforeBranch = third == kDecodedFreqFunc && IsComparisonRow(ops[i + 2].row) &&
                                (fourth == kDecodedBranchIfFalse || fourth == kDecodedBranchIfTrue);
    auto joinComparison = [&](EDecodedKind kind) {
      first.kind = kind;
      first.c = ops[i + 1].a;
      first.row = ops[i + 2].row;
      first.b = fourth == kDecodedBranchIfTrue ? 1 : 0;
      first.target = ops[i + 3].a;
      first.next = static_cast<int32_t>(i + kFourInstructionLength);
    };
    if (second == kDecodedIncrVar && third == kDecodedGetVar && fourth == kDecodedBranchIfLoopNotDone) {
      first.kind = kDecodedForStep;
      first.b = ops[i + 1].a;
      first.c = ops[i + 2].a;
      first.target = ops[i + 3].a;
      first.next = static_cast<int32_t>(i + kFourInstructionLength);
    } else if (second == kDecodedGetVar && third == kDecodedFreqFunc &&
               (ops[i + 2].row == kFreqAdd || ops[i + 2].row == kFreqSubtract) && fourth == kDecodedSetVar) {
      first.kind = kDecodedSumToVariable;
      first.b = ops[i + 1].a;
      first.row = ops[i + 2].row;
      first.c = ops[i + 3].a;
      first.next = static_cast<int32_t>(i + kFourInstructionLength);
    } else if (second == kDecodedPush && comparesBeforeBranch) {
      joinComparison(kDecodedCompareLiteralBranch);
    } else if (second == kDecodedPushConstant && PushesInteger(ops[i + 1]) && third == kDecodedFreqFunc &&
               (ops[i + 2].row == kFreqAdd || ops[i + 2].row == kFreqSubtract) && fourth == kDecodedSetVar) {
      first.kind = kDecodedConstantToVariable;
      first.c = ops[i + 1].a;
      first.row = ops[i + 2].row;
      first.b = ops[i + 3].a;
      first.next = static_cast<int32_t>(i + kFourInstructionLength);
    } else if (second == kDecodedPushConstant && PushesInteger(ops[i + 1]) && comparesBeforeBranch) {
      joinComparison(kDecodedCompareBranch);
    } else if (second == kDecodedPushConstant && PushesInteger(ops[i + 1]) && third == kDecodedFreqFunc &&
               (ops[i + 2].row == kFreqAdd || ops[i + 2].row == kFreqSubtract)) {
      first.kind = kDecodedVariableConstant;
      first.c = ops[i + 1].a;
      first.row = ops[i + 2].row;
      first.next = static_cast<int32_t>(i + kVariableConstantLength);
    }
  }
}

// Whether a fused sequence (or an increment) reads or writes variable v.
bool SequenceNamesVariable(const SDecodedOp& op, long v) {
  switch (op.kind) {
    case kDecodedIncrVar:
    case kDecodedCompareBranch:
    case kDecodedCompareLiteralBranch:
    case kDecodedVariableConstant:
      return op.a == v;
    case kDecodedConstantToVariable:
      return op.a == v || op.b == v;
    case kDecodedForStep:
    case kDecodedSumToVariable:
      return op.a == v || op.b == v || op.c == v;
    default:
      return false;
  }
}

// `s := s & e ...` in a block that makes no closures: the get-var that pushes the first value, the
// pieces, and push, make-array, the `stringer` row and set-var of the same variable become one append
// into it. Every other get-var of that variable becomes one that takes the string from the appends,
// and nothing between the first get-var and the set-var may write the variable or copy a value, so
// that the string the variable holds is held nowhere else when the append runs. A variable that a
// sequence names is left as it is.
void JoinAppends(SDecodedBlock* block) {
  std::vector<SDecodedOp>& ops = block->ops;
  long count = static_cast<long>(ops.size());
  bool joins = false;
  for (const SDecodedOp& op : ops) {
    if (op.kind == kDecodedSetLexScope) return;
    if (op.kind == kDecodedFreqFunc && op.row == kFreqStringer) joins = true;
  }
  if (!joins) return;
  std::vector<char> firstReads(static_cast<size_t>(count), 0);
  std::vector<long> variables;
  for (long t = 0; t + 3 < count; ++t) {
    const SDecodedOp& push = ops[t];
    const SDecodedOp& make = ops[t + 1];
    long n = make.a;
    if (push.kind != kDecodedPush || push.depth < 0 || make.kind != kDecodedMakeArray || n < 1 ||
        n == kMakeArrayWithSize || ops[t + 2].kind != kDecodedFreqFunc || ops[t + 2].row != kFreqStringer ||
        ops[t + 3].kind != kDecodedSetVar || push.depth < n)
      continue;
    long v = ops[t + 3].a;
    long base = push.depth - n;
    long j = t - 1;
    bool clean = true;
    for (; j >= 0; --j) {
      const SDecodedOp& between = ops[j];
      if (between.depth < 0 || between.depth < base) {
        clean = false;
        break;
      }
      if (between.depth == base) break;
      if (between.kind == kDecodedDup || (between.kind == kDecodedSetVar && between.a == v)) clean = false;
    }
    if (!clean || j < 0 || ops[j].kind != kDecodedGetVar || ops[j].a != v) continue;
    bool named = false;
    for (const SDecodedOp& op : ops) {
      if (SequenceNamesVariable(op, v)) named = true;
    }
    if (named) continue;
    ops[t].kind = kDecodedAppendToVariable;
    ops[t].b = static_cast<int32_t>(n);
    ops[t].c = static_cast<int32_t>(v);
    ops[t].next = static_cast<int32_t>(t + kFourInstructionLength);
    firstReads[static_cast<size_t>(j)] = 1;
    variables.push_back(v);
  }
  for (long i = 0; i < count; ++i) {
    SDecodedOp& op = ops[i];
    if (op.kind != kDecodedGetVar || firstReads[static_cast<size_t>(i)] != 0) continue;
    if (std::find(variables.begin(), variables.end(), long{op.a}) != variables.end())
      op.kind = kDecodedGetVarShared;
  }
}

// Sequences that end in a call or a return, joined after the others (the operation they end in may
// itself be a joined one further on) and after the appends, so that a get-var taking a string back
// from the appends stays as it is.
void JoinCallsAndReturns(SDecodedBlock* block) {
  std::vector<SDecodedOp>& ops = block->ops;
  long count = static_cast<long>(ops.size());
  for (long i = 0; i < count; ++i) {
    SDecodedOp& first = ops[i];
    if (first.depth < 0) continue;
    if (first.kind == kDecodedVariableConstant && KindAt(ops, first.next) == kDecodedCallLiteral) {
      first.kind = kDecodedVariableConstantCall;
    } else if (first.kind == kDecodedGetVar && KindAt(ops, i + 1) == kDecodedReturn) {
      first.kind = kDecodedReturnVariable;
      first.b = 1;
      first.target = static_cast<int32_t>(i + 1);
    } else if (first.kind == kDecodedGetVar && KindAt(ops, i + 1) == kDecodedBranch &&
               KindAt(ops, ops[i + 1].a) == kDecodedReturn) {
      first.kind = kDecodedReturnVariable;
      first.b = 2;
      first.target = ops[i + 1].a;
    } else if (first.kind == kDecodedFreqFunc && (first.row == kFreqAdd || first.row == kFreqSubtract) &&
               KindAt(ops, i + 1) == kDecodedReturn) {
      first.kind = kDecodedSumReturn;
    }
  }
}

// The sequences whose `target` is an operation the loop goes to: from here on it holds the distance
// in bytes from the sequence to that operation, so that going there is one addition to the loop's
// operation pointer rather than a load of the operations' start and an index scaled to it.
void MakeTargetsDistances(SDecodedBlock* block) {
  static_assert((kMaxOperand + 1) * static_cast<long>(sizeof(SDecodedOp)) <= INT32_MAX);
  std::vector<SDecodedOp>& ops = block->ops;
  for (size_t i = 0; i < ops.size(); ++i) {
    SDecodedOp& op = ops[i];
    if (TargetIsDistance(op.kind)) {
      long distance = (op.target - static_cast<long>(i)) * static_cast<long>(sizeof(SDecodedOp));
      op.target = static_cast<int32_t>(distance);
    }
  }
}

bool IsInstructionsBinary(const uint8_t* code) {
  return reinterpret_cast<const ObjHeader*>(code)[-1].objClass == RSSYMinstructions;
}

}  // namespace

std::unique_ptr<SDecodedBlock> DecodeBlock(const uint8_t* code, long length, Ref numArgs) {
  auto block = std::make_unique<SDecodedBlock>();
  block->code = code;
  block->length = length;
  block->numArgs = numArgs;
  block->generation = gCodeGeneration;
  block->bytes.assign(code, code + length);
  block->variables = VariableCount(numArgs);
  if (block->variables < 0 || length <= 0 || length > kMaxOperand + 1) {
    block->literalsNeeded = kNeverRunnable;
    return block;
  }
  block->opAt.assign(static_cast<size_t>(length), -1);
  std::vector<SStackUse> uses;
  for (long at = 0; at < length;) {
    SDecodedOp op;
    SStackUse use;
    if (!DecodeInstruction(code, length, at, &op, &use)) {
      block->ops.clear();
      block->literalsNeeded = kNeverRunnable;
      return block;
    }
    block->opAt[at] = static_cast<int32_t>(block->ops.size());
    block->ops.push_back(op);
    uses.push_back(use);
    at += op.size;
  }
  block->lowestVariable = block->variables;
  if (!ProveStackUse(block.get(), uses)) {
    block->literalsNeeded = kNeverRunnable;
    return block;
  }
  // A block deeper than any value stack runs nowhere.
  block->stackBaseSpan = kRefStackSlots - block->variables - block->maxDepth + block->lowestVariable;
  if (block->stackBaseSpan < 0) {
    block->literalsNeeded = kNeverRunnable;
    return block;
  }
  FuseSequences(block.get());
  JoinAppends(block.get());
  JoinCallsAndReturns(block.get());
  MakeTargetsDistances(block.get());
  if (gDecodedHandlers != nullptr) {
    for (SDecodedOp& op : block->ops)
      op.handler = gDecodedHandlers[op.kind];
  }
  block->runnable = true;
  return block;
}

const SDecodedBlock* FindDecodedBlockAfresh(const uint8_t* code, long length, Ref numArgs) {
  long slot = DecodedBlockSlot(code);
  SDecodedBlock* block = gDecodedBlockTable[slot];
  // Blocks are kept only once the loop has given its handlers.
  if (!IsInstructionsBinary(code) || gDecodedHandlers == nullptr) return nullptr;
  // Moved, resized or written since: the same bytes at the same place decode the same.
  if (block != nullptr && block->code == code && block->length == length && block->numArgs == numArgs &&
      memcmp(block->bytes.data(), code, static_cast<size_t>(length)) == 0) {
    block->generation = gCodeGeneration;
    return block;
  }
  std::unique_ptr<SDecodedBlock> made = DecodeBlock(code, length, numArgs);
  delete block;
  block = made.release();
  gDecodedBlockTable[slot] = block;
  ++gDecodedBlockChanges;
  ++gLookupChanges;
  return block;
}

void ForgetDecodedBlocks() {
  for (long slot = 0; slot < kDecodedBlockTableSize; ++slot) {
    delete gDecodedBlockTable[slot];
    gDecodedBlockTable[slot] = nullptr;
  }
  ++gDecodedBlockChanges;
  ++gLookupChanges;
}
