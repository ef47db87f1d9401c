// Benchmarks of the interpreter's loops, from code blocks assembled by hand: a recursive function that
// calls itself by name, a counted integer loop, and a send whose method lies at the end of a `_proto`
// chain. Each runs in the fast loop (locked instructions) and in the slow loop; afterwards each runs
// with the script profiler on and off, and the slowdown is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/HeapSetup.h"
#include "base/Memory.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/LookupCache.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VSProfiler.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "tests/interpreter/Assembler.h"

namespace {

constexpr long kObjectHeapSize = 4 * 1024 * 1024;
constexpr long kLoopCount = 100000;
constexpr long kSendCount = 100000;
constexpr long kFibArgument = 20;

// The natives behind the frequent functions that the slow loop calls.
Ref BenchLessThan(const RefVar&, const RefVar& a, const RefVar& b) {
  return MAKEBOOLEAN(RINT(a.Get()) < RINT(b.Get()));
}
Ref BenchAdd(const RefVar&, const RefVar& a, const RefVar& b) {
  return MAKEINT(RINT(a.Get()) + RINT(b.Get()));
}

// Code blocks and values live in global variables, so that they are rooted and found by name.
void SetGlobal(Ref frame, const char* name, const RefVar& value) {
  RefVar holder(frame);
  RefVar tag(Intern(name));
  SetFrameSlot(holder, tag, value);
}

Ref Global(const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(gVarFrame, tag);
}

Ref MakeBlock(const TAssembler& code, const RefVar& literals, long numArgs, long numLocals,
              const RefVar& argFrame) {
  std::vector<uint8_t> bytes = code.Code();
  RefVar instructionsClass(Intern("instructions"));
  RefVar instructions(AllocateBinary(instructionsClass, static_cast<long>(bytes.size())));
  std::memcpy(BinaryData(instructions), bytes.data(), bytes.size());
  RefVar block(AllocateArray(gNoRef, kCodeBlockSlotCount));
  Ref* slots = Slots(block);
  slots[kCodeBlockClassSlot] = kPlainCodeBlockClass;
  slots[kCodeBlockInstructionsSlot] = instructions;
  slots[kCodeBlockLiteralsSlot] = literals;
  slots[kCodeBlockArgFrameSlot] = argFrame;
  slots[kCodeBlockNumArgsSlot] = MAKEINT((numLocals << kNumArgsLocalsShift) | numArgs);
  return block;
}

Ref Literals(std::initializer_list<RefVar> values) {
  RefVar literals(MakeArray(0));
  for (const RefVar& value : values)
    AddArraySlot(literals, value);
  return literals;
}

void SetUpInterpreter() {
  InitHostStandaloneHeap(kObjectHeapSize + 4 * 1024 * 1024);
  gCurrentStackPos = 1;
  gHeap = new TObjectHeap(kObjectHeapSize);
  InitSymbols();
  InitFunctions();
  InitICache();
  gVarFrame = AllocateFrame();
  AddGCRoot(gVarFrame);
  gInterpreter = new TInterpreter;
  RefVar lessThan(MakeCFunction(BenchLessThan, 2, nullptr));
  SetGlobal(gFunctionFrame, "<", lessThan);
  RefVar add(MakeCFunction(BenchAdd, 2, nullptr));
  SetGlobal(gFunctionFrame, "+", add);
  InitFreqFuncs();

  // fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2), calling itself by name.
  TAssembler fib;
  auto recurse = fib.NewLabel();
  fib.GetVar(3).PushInteger(2).FreqFunc(kFreqLessThan).BranchIfFalse(recurse).GetVar(3).Return();
  fib.Bind(recurse).GetVar(3).PushInteger(1).FreqFunc(kFreqSubtract).Push(0).Call(1);
  fib.GetVar(3).PushInteger(2).FreqFunc(kFreqSubtract).Push(0).Call(1).FreqFunc(kFreqAdd).Return();
  RefVar fibLiterals(Literals({Intern("fib")}));
  RefVar fibBlock(MakeBlock(fib, fibLiterals, 1, 0, gNoRef));
  SetGlobal(gFunctionFrame, "fib", fibBlock);
  TAssembler callFib;
  callFib.PushInteger(kFibArgument).Push(0).Call(1).Return();
  RefVar callFibBlock(MakeBlock(callFib, fibLiterals, 0, 0, gNoRef));
  SetGlobal(gVarFrame, "callFib", callFibBlock);

  // sum := 0; for i := 1 to n do sum := sum + i (locals: 3 sum, 4 i, 5 limit, 6 increment).
  TAssembler loop;
  auto body = loop.NewLabel();
  auto test = loop.NewLabel();
  loop.PushInteger(0).SetVar(3).PushInteger(1).SetVar(4).Push(0).SetVar(5).PushInteger(1).SetVar(6);
  loop.Branch(test);
  loop.Bind(body).GetVar(3).GetVar(4).FreqFunc(kFreqAdd).SetVar(3);
  loop.GetVar(6).IncrVar(4).GetVar(5).BranchIfLoopNotDone(body).GetVar(3).Return();
  loop.Bind(test).GetVar(6).GetVar(4).GetVar(5).BranchIfLoopNotDone(body).GetVar(3).Return();
  RefVar loopLiterals(Literals({MAKEINT(kLoopCount)}));
  RefVar loopBlock(MakeBlock(loop, loopLiterals, 0, 4, gNoRef));
  SetGlobal(gVarFrame, "loop", loopBlock);

  // A receiver four `_proto` links above the frame that holds m(), which answers 1; the block sends
  // m n times (locals: 3 count, 4 i, 5 limit, 6 increment).
  RefVar argFrame(AllocateFrame());
  RefVar tag(Intern("_nextArgFrame"));
  SetFrameSlot(argFrame, tag, gNoRef);
  tag = Intern("_parent");
  RefVar one(MAKEINT(1));
  SetFrameSlot(argFrame, tag, one);
  tag = Intern("_implementor");
  SetFrameSlot(argFrame, tag, one);
  TAssembler method;
  method.PushInteger(1).Return();
  RefVar methodBlock(MakeBlock(method, gNoRef, 0, 0, argFrame));
  RefVar holder(AllocateFrame());
  SetGlobal(holder, "m", methodBlock);
  RefVar receiver(holder);
  for (int k = 0; k < 4; ++k) {
    RefVar next(AllocateFrame());
    SetGlobal(next, "_proto", receiver);
    SetGlobal(next, "data", one);
    receiver = next;
  }
  TAssembler sends;
  auto sendBody = sends.NewLabel();
  sends.PushInteger(0).SetVar(3).PushInteger(1).SetVar(4).Push(0).SetVar(5).PushInteger(1).SetVar(6);
  sends.Bind(sendBody).GetVar(3).Push(1).Push(2).Send(0).FreqFunc(kFreqAdd).SetVar(3);
  sends.GetVar(6).IncrVar(4).GetVar(5).BranchIfLoopNotDone(sendBody).GetVar(3).Return();
  RefVar sendLiterals(Literals({MAKEINT(kSendCount), receiver, Intern("m")}));
  RefVar sendBlock(MakeBlock(sends, sendLiterals, 0, 4, gNoRef));
  SetGlobal(gVarFrame, "sends", sendBlock);
}

// Locks or unlocks every instructions binary the benchmarks use: locked ones run in the fast loop.
void UseFastLoop(bool fast) {
  const char* functions[] = {"fib"};
  const char* blocks[] = {"callFib", "loop", "sends"};
  auto setLock = [fast](Ref block) {
    Ref instructions = Slots(block)[kCodeBlockInstructionsSlot];
    bool locked = (ObjectFlags(instructions) & kObjLocked) != 0;
    if (fast && !locked) LockRef(instructions);
    if (!fast && locked) UnlockRef(instructions);
  };
  for (const char* name : functions) {
    RefVar tag(Intern(name));
    setLock(GetFrameSlotRef(gFunctionFrame, tag));
  }
  for (const char* name : blocks)
    setLock(Global(name));
  RefVar sends(Global("sends"));
  RefVar receiver(Slots(Slots(sends)[kCodeBlockLiteralsSlot])[1]);
  RefVar m(Intern("m"));
  RefVar holder(FindImplementor(receiver, m));
  setLock(GetFrameSlotRef(holder, m));
}

void RunBlock(benchmark::State& state, const char* name, bool fast, long operations) {
  UseFastLoop(fast);
  RefVar block(Global(name));
  Ref result = NILREF;
  for (auto _ : state) {
    result = InterpretBlock(block, gNoRef);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * operations);
  // The script's own answer, to show that it computed what it should.
  state.counters["result"] = static_cast<double>(RINT(result));
}

// fib(20) makes 21891 calls.
constexpr long kFibCalls = 21891;

void BM_RecursiveCallsFast(benchmark::State& state) {
  RunBlock(state, "callFib", true, kFibCalls);
}
void BM_RecursiveCallsSlow(benchmark::State& state) {
  RunBlock(state, "callFib", false, kFibCalls);
}
void BM_IntegerLoopFast(benchmark::State& state) {
  RunBlock(state, "loop", true, kLoopCount);
}
void BM_IntegerLoopSlow(benchmark::State& state) {
  RunBlock(state, "loop", false, kLoopCount);
}
void BM_ProtoChainSendFast(benchmark::State& state) {
  RunBlock(state, "sends", true, kSendCount);
}
void BM_ProtoChainSendSlow(benchmark::State& state) {
  RunBlock(state, "sends", false, kSendCount);
}

}  // namespace

BENCHMARK(BM_RecursiveCallsFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveCallsSlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerLoopFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerLoopSlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtoChainSendFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtoChainSendSlow)->Unit(benchmark::kMillisecond);

namespace {

// The best of five runs of a block, in seconds.
double BestTime(const char* name) {
  RefVar block(Global(name));
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(InterpretBlock(block, gNoRef));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || seconds < best) best = seconds;
  }
  return best;
}

// Each program with the script profiler on against off (the fast loop allowed), and the slowdown.
void PrintProfilerSlowdown() {
  UseFastLoop(true);
  for (const char* name : {"callFib", "loop", "sends"}) {
    double off = BestTime(name);
    VSProfilerStart(0);
    double on = BestTime(name);
    VSProfilerStop();
    VSProfilerReset();
    std::printf("profiler on against off, %-8s %9.3f ms %9.3f ms  %.2fx\n", name, off * 1e3, on * 1e3,
                on / off);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SetUpInterpreter();
  benchmark::RunSpecifiedBenchmarks();
  PrintProfilerSlowdown();
  benchmark::Shutdown();
  return 0;
}
