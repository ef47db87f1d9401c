// Decoding a code block once for the pre-decoded loop: what it refuses (anything whose stack use it
// cannot prove, which then runs in the bytecode loops), what it proves for what it takes, the
// sequences it joins, and when a kept block is used again, checked afresh or replaced.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "interpreter/CallerRecords.h"
#include "interpreter/DecodedBlocks.h"
#include "interpreter/Functions.h"
#include "interpreter/RefStack.h"
#include "objects/ArraySlots.h"
#include "objects/CodeGeneration.h"
#include "tests/interpreter/Assembler.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace decoded_blocks_test {

Ref CountWord(long numArgs, long numLocals) {
  return MAKEINT(numArgs | (numLocals << kNumArgsLocalsShift));
}

std::unique_ptr<SDecodedBlock> Decoded(const TAssembler& a, long numArgs = 0, long numLocals = 0) {
  std::vector<uint8_t> code = a.Code();
  return DecodeBlock(code.data(), static_cast<long>(code.size()), CountWord(numArgs, numLocals));
}

// The index of the operation a branching or returning sequence at `index` goes to (it keeps the
// distance in bytes).
long TargetIndex(const std::vector<SDecodedOp>& ops, long index) {
  EXPECT_TRUE(TargetIsDistance(ops[index].kind));
  return TargetOperation(&ops[index]) - ops.data();
}

struct SRefusedCase {
  const char* what;
  std::function<void(TAssembler&)> emit;
};

TEST(DecodedBlocksTest, RefusesWhatItCannotProve) {
  const SRefusedCase kCases[] = {
      {"a pop below the variables", [](TAssembler& a) { a.Pop().PushNil().Return(); }},
      {"a variable past the activation's", [](TAssembler& a) { a.GetVar(4).Return(); }},
      {"a set-var past the activation's", [](TAssembler& a) { a.PushNil().SetVar(40).PushNil().Return(); }},
      {"running off the end", [](TAssembler& a) { a.PushInteger(1); }},
      {"two paths with different depths",
       [](TAssembler& a) {
         auto join = a.NewLabel();
         a.PushTrue().BranchIfTrue(join).PushInteger(1).Bind(join).PushInteger(2).Return();
       }},
      {"a branch into an instruction's operand",
       [](TAssembler& a) { a.EmitLong(kOpPushConstant, MAKEINT(1)).Bytes({kOpBranch << 3 | 1}).Return(); }},
      {"a branch past the end", [](TAssembler& a) { a.Bytes({kOpBranch << 3 | 6}).PushNil().Return(); }},
      {"an opcode no compiler emits", [](TAssembler& a) { a.Bytes({1 << 3}).PushNil().Return(); }},
      {"a constant that would name a heap object",
       [](TAssembler& a) { a.EmitLong(kOpPushConstant, 1).Return(); }},
      {"a path operand compiled code never holds",
       [](TAssembler& a) { a.PushNil().PushNil().GetPath(2).Return(); }},
      {"a long operand cut off by the end",
       [](TAssembler& a) {
         a.PushNil().Return().Bytes({kOpPush << 3 | 7, 0});
       }},
      {"a frequent function past the table",
       [](TAssembler& a) { a.PushNil().PushNil().FreqFunc(kFreqFuncCount).Return(); }},
      {"a call with fewer values than it takes", [](TAssembler& a) { a.PushNil().Call(1).Return(); }},
      {"a send with fewer values than it takes",
       [](TAssembler& a) { a.PushNil().PushNil().Send(1).Return(); }},
  };
  for (const SRefusedCase& c : kCases) {
    TAssembler a;
    c.emit(a);
    EXPECT_FALSE(Decoded(a, 1, 0)->runnable) << c.what;
  }
  // An argument-count word that is no count.
  TAssembler plain;
  plain.PushNil().Return();
  std::vector<uint8_t> code = plain.Code();
  EXPECT_FALSE(DecodeBlock(code.data(), static_cast<long>(code.size()), MAKEINT(-1))->runnable);
  EXPECT_FALSE(DecodeBlock(code.data(), static_cast<long>(code.size()), TRUEREF)->runnable);
  EXPECT_TRUE(DecodeBlock(code.data(), static_cast<long>(code.size()), CountWord(0, 0))->runnable);
}

// A block whose deepest point no value stack holds runs nowhere; one that just fits runs on the one
// stack base that leaves it room.
TEST(DecodedBlocksTest, RefusesABlockDeeperThanAnyValueStack) {
  for (long pushes : {kRefStackSlots, kRefStackSlots + 1}) {
    TAssembler a;
    for (long k = 0; k < pushes; ++k)
      a.PushNil();
    a.Return();
    std::unique_ptr<SDecodedBlock> block = Decoded(a);
    EXPECT_EQ(block->maxDepth, pushes);
    EXPECT_EQ(block->runnable, pushes == kRefStackSlots) << pushes;
    if (!block->runnable) continue;
    long lowest = -block->lowestVariable;
    EXPECT_TRUE(BlockFitsStackBase(block.get(), lowest));
    EXPECT_FALSE(BlockFitsStackBase(block.get(), lowest - 1));
    EXPECT_FALSE(BlockFitsStackBase(block.get(), lowest + 1));
  }
}

TEST(DecodedBlocksTest, ProvesDepthsAndJoinsTheLoopSequences) {
  // for i := 1 to 10 do s := s + i, as compiled: s is variable 3, i 4, the limit 5, the step 6.
  TAssembler a;
  auto body = a.NewLabel();
  auto test = a.NewLabel();
  a.PushInteger(0).SetVar(3);
  a.PushInteger(1).SetVar(4).PushInteger(10).SetVar(5).PushInteger(1).SetVar(6);
  a.GetVar(6).GetVar(4).Branch(test);
  a.Bind(body).GetVar(3).GetVar(4).FreqFunc(kFreqAdd).SetVar(3);
  a.GetVar(6).IncrVar(4);
  a.Bind(test).GetVar(5).BranchIfLoopNotDone(body);
  a.GetVar(3).Push(2).Return();
  // Never reached: it is decoded but not proven, and no check looks at it.
  a.Pop().Pop();
  std::unique_ptr<SDecodedBlock> block = Decoded(a, 0, 4);
  ASSERT_TRUE(block->runnable);
  EXPECT_EQ(block->variables, 7);
  EXPECT_EQ(block->literalsNeeded, 3);
  EXPECT_EQ(block->maxDepth, 3);
  const std::vector<SDecodedOp>& ops = block->ops;
  ASSERT_EQ(ops.size(), 24u);
  EXPECT_EQ(ops[0].depth, 0);
  EXPECT_EQ(ops[10].depth, 2);  // the branch to the test, with the step and index pushed
  // The sum: get-var s, get-var i, +, set-var s.
  EXPECT_EQ(ops[11].kind, kDecodedSumToVariable);
  EXPECT_EQ(ops[11].a, 3);
  EXPECT_EQ(ops[11].b, 4);
  EXPECT_EQ(ops[11].c, 3);
  EXPECT_EQ(ops[11].next, 15);
  EXPECT_EQ(ops[12].kind, kDecodedGetVar);  // the rest stay for branches into the sequence
  // The step: get-var step, incr-var i, get-var limit, branch-if-loop-not-done to the body.
  EXPECT_EQ(ops[15].kind, kDecodedForStep);
  EXPECT_EQ(ops[15].a, 6);
  EXPECT_EQ(ops[15].b, 4);
  EXPECT_EQ(ops[15].c, 5);
  EXPECT_EQ(TargetIndex(ops, 15), 11);
  EXPECT_EQ(ops[15].next, 19);
  EXPECT_EQ(ops[18].depth, 3);
  EXPECT_EQ(ops[23].depth, -1);
  // Every instruction's offset maps to its operation.
  for (size_t k = 0; k < ops.size(); ++k)
    EXPECT_EQ(block->opAt[ops[k].at], static_cast<int32_t>(k));
}

// fib(n) as the compiler writes it: if n < 2 then n else fib(n - 1) + fib(n - 2).
TEST(DecodedBlocksTest, JoinsComparisonsConstantsAndNamedCalls) {
  const std::vector<uint8_t> code = {123, 39, 0,   8,  199, 0,   10, 111, 0, 14,  123, 95, 0,   27,
                                     123, 36, 193, 24, 41,  123, 39, 0,   8, 193, 24,  41, 192, 2};
  std::unique_ptr<SDecodedBlock> block =
      DecodeBlock(code.data(), static_cast<long>(code.size()), CountWord(1, 0));
  ASSERT_TRUE(block->runnable);
  const std::vector<SDecodedOp>& ops = block->ops;
  ASSERT_EQ(ops.size(), 18u);
  // get-var n, push-constant 2, <, branch-if-false to the recursion.
  EXPECT_EQ(ops[0].kind, kDecodedCompareBranch);
  EXPECT_EQ(ops[0].a, 3);
  EXPECT_EQ(ops[0].c, MAKEINT(2));
  EXPECT_EQ(ops[0].row, kFreqLessThan);
  EXPECT_EQ(ops[0].b, 0);
  EXPECT_EQ(TargetIndex(ops, 0), 6);
  EXPECT_EQ(ops[0].next, 4);
  // get-var n, then a branch to the return: the leaf's answer.
  EXPECT_EQ(ops[4].kind, kDecodedReturnVariable);
  EXPECT_EQ(ops[4].a, 3);
  EXPECT_EQ(ops[4].b, 2);
  EXPECT_EQ(TargetIndex(ops, 4), 17);
  EXPECT_EQ(ops[5].kind, kDecodedBranch);  // the rest stay for branches into the sequence
  // get-var n, push-constant 1, -; then push 'fib, call 1, joined to it.
  EXPECT_EQ(ops[6].kind, kDecodedVariableConstantCall);
  EXPECT_EQ(ops[6].a, 3);
  EXPECT_EQ(ops[6].c, MAKEINT(1));
  EXPECT_EQ(ops[6].row, kFreqSubtract);
  EXPECT_EQ(ops[6].next, 9);
  EXPECT_EQ(ops[9].kind, kDecodedCallLiteral);
  EXPECT_EQ(ops[9].a, 0);
  EXPECT_EQ(ops[9].b, 1);
  EXPECT_EQ(ops[9].target, 19);  // the pc after the call
  EXPECT_EQ(ops[9].next, 11);
  EXPECT_EQ(ops[11].kind, kDecodedVariableConstantCall);
  EXPECT_EQ(ops[11].c, MAKEINT(2));
  EXPECT_EQ(ops[11].next, 14);
  EXPECT_EQ(ops[14].kind, kDecodedCallLiteral);
  // The sum of the two calls' answers, then the return.
  EXPECT_EQ(ops[16].kind, kDecodedSumReturn);
  EXPECT_EQ(ops[16].row, kFreqAdd);
  EXPECT_EQ(ops[17].kind, kDecodedReturn);
  EXPECT_EQ(ops[17].depth, 1);
  EXPECT_EQ(block->maxDepth, 3);
}

// A call or send operation keeps the place of its site's entry in the loop's tables of remembered
// callees and send sites (in bytes), chosen by the site: the address of the pc after it.
TEST(DecodedBlocksTest, CallsAndSendsKeepTheirSitesPlaceInTheLoopsTables) {
  // get-var n, push-constant 1, -, push 'fib, call 1; get-var n, push 'fib, send 0, +, return.
  const std::vector<uint8_t> code = {123, 36, 193, 24, 41, 123, 24, 56, 192, 2};
  std::unique_ptr<SDecodedBlock> block =
      DecodeBlock(code.data(), static_cast<long>(code.size()), CountWord(1, 0));
  ASSERT_TRUE(block->runnable);
  const std::vector<SDecodedOp>& ops = block->ops;
  ASSERT_EQ(ops.size(), 10u);
  ASSERT_EQ(ops[3].kind, kDecodedCallLiteral);
  ASSERT_EQ(ops[4].kind, kDecodedCall);
  ASSERT_EQ(ops[7].kind, kDecodedSend);
  EXPECT_EQ(ops[3].c, CalleeSiteOffset(code.data() + 5));
  EXPECT_EQ(ops[4].c, CalleeSiteOffset(code.data() + 5));
  EXPECT_EQ(ops[7].c, SendSiteOffset(code.data() + 8));
  for (long k : {3, 4}) {
    EXPECT_EQ(ops[k].c % kCalleeSiteBytes, 0);
    EXPECT_LT(ops[k].c, kCalleeSiteCount * kCalleeSiteBytes);
  }
  EXPECT_EQ(ops[7].c % kSendSiteBytes, 0);
  EXPECT_LT(ops[7].c, kSendSiteCount * kSendSiteBytes);
  // Another place in memory, another entry for at least one of a few sites apart.
  bool differs = false;
  for (long k = 1; k < 8; ++k)
    differs = differs || CalleeSiteOffset(code.data() + 5 + k) != ops[3].c;
  EXPECT_TRUE(differs);
}

// A while-loop as the compiler writes it: step := step + 1; total := total + 1; while step < a literal.
TEST(DecodedBlocksTest, JoinsConstantsSummedIntoVariablesAndComparisonsWithLiterals) {
  TAssembler a;
  auto body = a.NewLabel();
  a.Bind(body);
  a.GetVar(4).PushInteger(1).FreqFunc(kFreqAdd).SetVar(4);
  a.GetVar(3).PushInteger(1).FreqFunc(kFreqSubtract).SetVar(3);
  a.GetVar(4).Push(0).FreqFunc(kFreqLessThan).BranchIfTrue(body);
  a.GetVar(3).Return();
  std::vector<uint8_t> code = a.Code();
  std::unique_ptr<SDecodedBlock> block =
      DecodeBlock(code.data(), static_cast<long>(code.size()), CountWord(0, 2));
  ASSERT_TRUE(block->runnable);
  const std::vector<SDecodedOp>& ops = block->ops;
  ASSERT_EQ(ops.size(), 14u);
  EXPECT_EQ(ops[0].kind, kDecodedConstantToVariable);
  EXPECT_EQ(ops[0].a, 4);
  EXPECT_EQ(ops[0].c, MAKEINT(1));
  EXPECT_EQ(ops[0].row, kFreqAdd);
  EXPECT_EQ(ops[0].b, 4);
  EXPECT_EQ(ops[0].next, 4);
  EXPECT_EQ(ops[1].kind, kDecodedPushConstant);  // the rest stay for branches into the sequence
  EXPECT_EQ(ops[4].kind, kDecodedConstantToVariable);
  EXPECT_EQ(ops[4].row, kFreqSubtract);
  EXPECT_EQ(ops[4].b, 3);
  EXPECT_EQ(ops[8].kind, kDecodedCompareLiteralBranch);
  EXPECT_EQ(ops[8].a, 4);
  EXPECT_EQ(ops[8].c, 0);  // the literal's index
  EXPECT_EQ(ops[8].row, kFreqLessThan);
  EXPECT_EQ(ops[8].b, 1);
  EXPECT_EQ(TargetIndex(ops, 8), 0);
  EXPECT_EQ(ops[8].next, 12);
  EXPECT_EQ(ops[9].kind, kDecodedPush);
}

// Returns of a variable, straight or through a branch, and of a sum or difference; and the shapes near
// them that stay as they are.
struct SJoinCase {
  const char* what;
  std::function<void(TAssembler&)> emit;
  long index;  // the operation looked at
  uint8_t kind;
  int32_t target;  // for a returned variable: the return's operation
  int32_t before;  // and the instructions before it
};

TEST(DecodedBlocksTest, JoinsWhatReturnsAndWhatEndsInACall) {
  const SJoinCase kCases[] = {
      {"a variable returned", [](TAssembler& a) { a.GetVar(3).Return(); }, 0, kDecodedReturnVariable, 1, 1},
      {"a variable returned through a branch",
       [](TAssembler& a) {
         auto done = a.NewLabel();
         a.GetVar(4).Branch(done).PushNil().Bind(done).Return();
       },
       0, kDecodedReturnVariable, 3, 2},
      {"a variable and a branch elsewhere",
       [](TAssembler& a) {
         auto done = a.NewLabel();
         a.GetVar(4).Branch(done).PushNil().Bind(done).Pop().PushNil().Return();
       },
       0, kDecodedGetVar, 0, 0},
      {"a variable and a branch on it",
       [](TAssembler& a) {
         auto done = a.NewLabel();
         a.GetVar(4).BranchIfTrue(done).Bind(done).PushNil().Return();
       },
       0, kDecodedGetVar, 0, 0},
      {"a sum returned", [](TAssembler& a) { a.GetVar(3).Push(0).FreqFunc(kFreqAdd).Return(); }, 2,
       kDecodedSumReturn, 0, 0},
      {"a difference returned", [](TAssembler& a) { a.GetVar(3).Push(0).FreqFunc(kFreqSubtract).Return(); },
       2, kDecodedSumReturn, 0, 0},
      {"a product returned", [](TAssembler& a) { a.GetVar(3).Push(0).FreqFunc(kFreqMultiply).Return(); }, 2,
       kDecodedFreqFunc, 0, 0},
      {"a sum kept",
       [](TAssembler& a) { a.GetVar(3).Push(0).FreqFunc(kFreqAdd).SetVar(4).PushNil().Return(); }, 2,
       kDecodedFreqFunc, 0, 0},
      {"a difference passed to a named call",
       [](TAssembler& a) { a.GetVar(3).PushInteger(1).FreqFunc(kFreqSubtract).Push(0).Call(1).Return(); }, 0,
       kDecodedVariableConstantCall, 0, 0},
      {"a difference passed to a call of a function on the stack",
       [](TAssembler& a) { a.GetVar(3).PushInteger(1).FreqFunc(kFreqSubtract).GetVar(4).Invoke(1).Return(); },
       0, kDecodedVariableConstant, 0, 0},
      {"a variable that appends are made into, returned",
       [](TAssembler& a) {
         a.GetVar(3).Push(1).Push(0).MakeArray(2).FreqFunc(kFreqStringer).SetVar(3).GetVar(3).Return();
       },
       6, kDecodedGetVarShared, 0, 0},
      {"a difference with a literal passed to a named call",
       [](TAssembler& a) { a.GetVar(3).Push(1).FreqFunc(kFreqSubtract).Push(0).Call(1).Return(); }, 0,
       kDecodedGetVar, 0, 0},
  };
  for (const SJoinCase& c : kCases) {
    TAssembler a;
    c.emit(a);
    std::unique_ptr<SDecodedBlock> block = Decoded(a, 2, 0);
    ASSERT_TRUE(block->runnable) << c.what;
    const SDecodedOp& op = block->ops[c.index];
    EXPECT_EQ(op.kind, c.kind) << c.what;
    if (c.kind == kDecodedReturnVariable) {
      long target = TargetIndex(block->ops, c.index);
      EXPECT_EQ(target, c.target) << c.what;
      EXPECT_EQ(op.b, c.before) << c.what;
      EXPECT_EQ(block->ops[target].kind, kDecodedReturn) << c.what;
    }
    if (c.kind == kDecodedSumReturn) {
      EXPECT_EQ(block->ops[c.index + 1].kind, kDecodedReturn) << c.what;
    }
  }
}

class DecodedBlocksRunTest : public ExecutionTest {
 protected:
  void SetUp() override {
    fWasOn = gPreDecodedPath;
    ExecutionTest::SetUp();
    SetPreDecodedPath(true);
  }
  void TearDown() override {
    SetPreDecodedPath(fWasOn);
    ExecutionTest::TearDown();
  }
  bool fWasOn = true;
};

// The loop decodes what it runs and keeps it: looking the block up again finds it without a change.
// After a move or resize elsewhere the same bytes at the same place are the same block; after a write
// into them, a new one.
TEST_F(DecodedBlocksRunTest, KeepsWhatItRunsUntilTheBytesChange) {
  // G(x) = if x < 3 then x * 2 else G(x - 3) + 1
  TAssembler g;
  auto recurse = g.NewLabel();
  g.GetVar(3).PushInteger(3).FreqFunc(kFreqLessThan).BranchIfFalse(recurse);
  g.GetVar(3).PushInteger(2).FreqFunc(kFreqMultiply).Return();
  g.Bind(recurse).GetVar(3).PushInteger(3).FreqFunc(kFreqSubtract).Push(0).Call(1);
  g.PushInteger(1).FreqFunc(kFreqAdd).Return();
  RefVar gBlock(MakeCompactCodeBlock(g, MakeLiterals({Intern("G")}), 1, 0));
  DefineGlobalFunction("G", gBlock);
  TAssembler top;
  top.PushInteger(20).Push(0).Call(1).Return();
  RefVar topBlock(MakeCompactCodeBlock(top, MakeLiterals({Intern("G")}), 0, 0));

  ForgetDecodedBlocks();
  EXPECT_EQ(Printed(Run(topBlock)), "10");
  RefVar instructions(Slots(gBlock)[kCodeBlockInstructionsSlot]);
  auto* code = reinterpret_cast<uint8_t*>(BinaryData(instructions));
  long length = Length(instructions);
  Ref numArgs = Slots(gBlock)[kCodeBlockNumArgsSlot];
  unsigned long changes = gDecodedBlockChanges;
  const SDecodedBlock* block = FindDecodedBlock(code);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->runnable);
  EXPECT_NE(block->ops[0].handler, nullptr);
  EXPECT_EQ(FindDecodedBlockAfresh(code, length, numArgs), block);
  EXPECT_EQ(gDecodedBlockChanges, changes);

  // A move or resize elsewhere: the block is checked against the bytes and kept.
  NoteCodeMayHaveMoved();
  EXPECT_EQ(FindDecodedBlock(code), nullptr);
  EXPECT_EQ(FindDecodedBlockAfresh(code, length, numArgs), block);
  EXPECT_EQ(FindDecodedBlock(code), block);
  EXPECT_EQ(gDecodedBlockChanges, changes);

  // The constant 3 of the first test becomes 30 (a write that raises the generation, as the object
  // layer's writes do): decoded afresh, and run so.
  ASSERT_EQ(code[1], InstructionByte(kOpPushConstant, 7));
  code[3] = static_cast<uint8_t>(MAKEINT(30));
  NoteObjectWritten(ObjectPtr(instructions));
  EXPECT_EQ(FindDecodedBlock(code), nullptr);
  EXPECT_EQ(Printed(Run(topBlock)), "40");
  EXPECT_NE(gDecodedBlockChanges, changes);

  // Another argument count for the same bytes is another block.
  changes = gDecodedBlockChanges;
  EXPECT_NE(FindDecodedBlockAfresh(code, length, CountWord(1, 2)), nullptr);
  EXPECT_NE(gDecodedBlockChanges, changes);
}

Ref HostAdd(const RefVar&, const RefVar& x, const RefVar&) {
  return x.Get();
}

// The function generation goes up with the object layer's writes into function objects (code blocks
// and plain natives, whichever form) and into the global functions frame once it is watched, and with
// no other write.
TEST_F(DecodedBlocksRunTest, WritesIntoFunctionsAndTheirFrameRaiseTheFunctionGeneration) {
  TAssembler a;
  a.PushInteger(1).Return();
  RefVar block(MakeCompactCodeBlock(a, RefVar(NILREF), 0, 0));
  RefVar native(MakeCFunction(HostAdd, 2, nullptr));
  RefVar plain(MakeArray(2));
  // A code block in the frame form the compiler makes: its class slot first.
  RefVar frameBlock(AllocateFrame());
  RefVar classTag(Intern("class"));
  RefVar numArgsTag(Intern("numArgs"));
  RefVar zero(MAKEINT(0));
  SetFrameSlot(frameBlock, classTag, RefVar(kPlainCodeBlockClass));
  SetFrameSlot(frameBlock, numArgsTag, zero);
  WatchFunctionFrameWrites(ObjectPtr(gFunctionFrame));
  RefVar plainFrame(MakeArgFrame(NILREF, NILREF, {"x"}));
  RefVar xTag(Intern("x"));
  struct SWrite {
    const char* what;
    std::function<void()> write;
    bool raises;
  };
  const SWrite kWrites[] = {
      {"a compact code block's slot", [&] { SetArraySlotRef(block, kCodeBlockNumArgsSlot, MAKEINT(0)); },
       true},
      {"a native's slot", [&] { SetArraySlotRef(native, kCFunctionNumArgsSlot, MAKEINT(2)); }, true},
      {"a frame code block's slot", [&] { SetFrameSlot(frameBlock, numArgsTag, zero); }, true},
      {"the functions frame", [&] { DefineGlobalFunction("someFunction", block); }, true},
      {"the class slot of a code block, before the write", [&] { SetClass(block, RefVar(NILREF)); }, true},
      {"a plain array", [&] { SetArraySlotRef(plain, 0, MAKEINT(1)); }, false},
      {"a plain frame", [&] { SetFrameSlot(plainFrame, xTag, zero); }, false},
  };
  for (const SWrite& w : kWrites) {
    SCOPED_TRACE(w.what);
    unsigned long before = gFunctionGeneration;
    w.write();
    EXPECT_EQ(gFunctionGeneration != before, w.raises);
  }

  // Another functions frame watched: the writes into the first go uncounted, so the generation goes
  // up at the change; watching the same frame again changes nothing.
  RefVar otherFunctions(AllocateFrame());
  unsigned long before = gFunctionGeneration;
  WatchFunctionFrameWrites(ObjectPtr(otherFunctions));
  EXPECT_NE(gFunctionGeneration, before);
  before = gFunctionGeneration;
  WatchFunctionFrameWrites(ObjectPtr(otherFunctions));
  EXPECT_EQ(gFunctionGeneration, before);
  WatchFunctionFrameWrites(ObjectPtr(gFunctionFrame));
}

// A for-loop step whose index is also its limit (no compiler writes one, but the instructions mean
// something): the limit is read after the index is stepped, in every loop.
TEST_F(DecodedBlocksRunTest, ALoopStepReadsItsLimitAfterTheIndex) {
  TAssembler a;
  auto body = a.NewLabel();
  auto step = a.NewLabel();
  a.PushInteger(1).SetVar(3).PushInteger(0).SetVar(4).PushInteger(0).SetVar(5);
  a.Bind(body).GetVar(5).PushInteger(1).FreqFunc(kFreqAdd).SetVar(5);
  a.GetVar(5).PushInteger(5).FreqFunc(kFreqEqual).BranchIfFalse(step);
  a.GetVar(5).GetVar(4).FreqFunc(kFreqAdd).Return();
  a.Bind(step).GetVar(3).IncrVar(4).GetVar(4).BranchIfLoopNotDone(body);
  a.PushNil().Return();
  RefVar block(MakeCompactCodeBlock(a, MakeLiterals({}), 0, 3));
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    for (bool decoded : {false, true}) {
      SetPreDecodedPath(decoded);
      EXPECT_EQ(Printed(Run(block)), "9") << LoopName(loop) << (decoded ? ", pre-decoded" : "");
    }
  }
}

}  // namespace decoded_blocks_test
