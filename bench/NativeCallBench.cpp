// A script that calls a package's native function (ARM code that adds two integers through the glue)
// n times, against the same script calling a host native that adds them. Prints the ratio of the two
// times; measures and asserts nothing else.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/HeapSetup.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/LookupCache.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "tests/interpreter/Assembler.h"

namespace {

constexpr long kObjectHeapSize = 4 * 1024 * 1024;
constexpr long kCallCount = 20000;

Ref BenchAdd(const RefVar&, const RefVar& a, const RefVar& b) {
  return MAKEINT(RINT(a.Get()) + RINT(b.Get()));
}

unsigned int Slot(const char* name) {
  for (size_t i = 0; i < kPublicJumpTableCount; ++i)
    if (std::strcmp(kPublicJumpTable[i].Name(), name) == 0)
      return kPublicJumpTableBase + kPublicJumpTable[i].offset;
  std::fprintf(stderr, "native_call_bench: no slot %s\n", name);
  std::exit(1);
}

// add(self, a, b): RefToInt of each, the sum through MakeInt. Calls load pc from a literal.
Ref AddCode() {
  const unsigned int words[] = {
      0xE92D4030,  // stmfd sp!, {r4, r5, lr}
      0xE1A04002,  // mov r4, r2
      0xE1A00001,  // mov r0, r1
      0xE1A0E00F,  // mov lr, pc
      0xE59FF01C,  // ldr pc, [pc, #28] (RefToInt)
      0xE1A05000,  // mov r5, r0
      0xE1A00004,  // mov r0, r4
      0xE1A0E00F,  // mov lr, pc
      0xE59FF00C,  // ldr pc, [pc, #12] (RefToInt)
      0xE0800005,  // add r0, r0, r5
      0xE1A0E00F,  // mov lr, pc
      0xE59FF004,  // ldr pc, [pc, #4] (MakeInt)
      0xE8BD8030,  // ldmfd sp!, {r4, r5, pc}
      Slot("RefToInt"), Slot("MakeInt"),
  };
  RefVar code(AllocateBinary(RefVar(Intern("binary")), sizeof words));
  auto* bytes = reinterpret_cast<unsigned char*>(BinaryData(code));
  for (size_t i = 0; i < sizeof words / 4; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<unsigned char>(words[i] >> (24 - 8 * b));
  return code.Get();
}

void SetGlobal(Ref frame, const char* name, const RefVar& value) {
  RefVar holder(frame);
  RefVar tag(Intern(name));
  SetFrameSlot(holder, tag, value);
}

Ref Global(const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(gVarFrame, tag);
}

Ref MakeBlock(const TAssembler& code, const RefVar& literals, long numLocals) {
  std::vector<uint8_t> bytes = code.Code();
  RefVar instructionsClass(Intern("instructions"));
  RefVar instructions(AllocateBinary(instructionsClass, static_cast<long>(bytes.size())));
  std::memcpy(BinaryData(instructions), bytes.data(), bytes.size());
  LockRef(instructions.Get());
  RefVar block(AllocateArray(gNoRef, kCodeBlockSlotCount));
  Ref* slots = Slots(block);
  slots[kCodeBlockClassSlot] = kPlainCodeBlockClass;
  slots[kCodeBlockInstructionsSlot] = instructions;
  slots[kCodeBlockLiteralsSlot] = literals;
  slots[kCodeBlockArgFrameSlot] = gNoRef;
  slots[kCodeBlockNumArgsSlot] = MAKEINT(numLocals << kNumArgsLocalsShift);
  return block;
}

// sum := 0; for i := 1 to n do sum := f(sum, 1) (locals: 3 sum, 4 i, 5 limit, 6 increment).
Ref CallLoop(const char* function) {
  TAssembler loop;
  auto body = loop.NewLabel();
  loop.PushInteger(0).SetVar(3).PushInteger(1).SetVar(4).Push(0).SetVar(5).PushInteger(1).SetVar(6);
  loop.Bind(body).GetVar(3).PushInteger(1).Push(1).Call(2).SetVar(3);
  loop.GetVar(6).IncrVar(4).GetVar(5).BranchIfLoopNotDone(body).GetVar(3).Return();
  RefVar literals(MakeArray(0));
  AddArraySlot(literals, RefVar(MAKEINT(kCallCount)));
  AddArraySlot(literals, RefVar(Intern(function)));
  return MakeBlock(loop, literals, 4);
}

void SetUp() {
  InitHostStandaloneHeap(kObjectHeapSize + 4 * 1024 * 1024);
  gCurrentStackPos = 1;
  gHeap = new TObjectHeap(kObjectHeapSize);
  InitSymbols();
  InitFunctions();
  InitICache();
  gVarFrame = AllocateFrame();
  AddGCRoot(gVarFrame);
  gInterpreter = new TInterpreter;
  InstallPackageNativeCPU();
  RefVar host(MakeCFunction(BenchAdd, 2, nullptr));
  SetGlobal(gFunctionFrame, "addHost", host);
  RefVar code(AddCode());
  // A package's code binary lies in its read-only frames part, where the interpreter keeps its hash.
  ObjectPtr(code.Get())->sizeAndFlags |= kObjReadOnly;
  RefVar native(AllocateArray(gNoRef, kBinCFunctionSlotCount));
  Ref* slots = Slots(native);
  slots[0] = kBinCFunctionClass;
  slots[kBinCFunctionCodeSlot] = code.Get();
  slots[kBinCFunctionNumArgsSlot] = MAKEINT(2);
  slots[kBinCFunctionClosureSlot] = NILREF;
  slots[kBinCFunctionOffsetSlot] = MAKEINT(0);
  SetGlobal(gFunctionFrame, "addNative", native);
  RefVar hostLoop(CallLoop("addHost"));
  SetGlobal(gVarFrame, "hostLoop", hostLoop);
  RefVar nativeLoop(CallLoop("addNative"));
  SetGlobal(gVarFrame, "nativeLoop", nativeLoop);
}

void RunLoop(benchmark::State& state, const char* name) {
  RefVar block(Global(name));
  Ref result = NILREF;
  for (auto _ : state) {
    result = InterpretBlock(block, gNoRef);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCallCount);
  state.counters["result"] = static_cast<double>(RINT(result));
}

void BM_HostNativeCalls(benchmark::State& state) {
  RunLoop(state, "hostLoop");
}
void BM_PackageNativeCalls(benchmark::State& state) {
  RunLoop(state, "nativeLoop");
}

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

}  // namespace

BENCHMARK(BM_HostNativeCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageNativeCalls)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SetUp();
  benchmark::RunSpecifiedBenchmarks();
  double host = BestTime("hostLoop");
  double native = BestTime("nativeLoop");
  std::printf("package native against host native, %ld calls: %.3f ms against %.3f ms, %.1fx (target 15x)\n",
              kCallCount, native * 1e3, host * 1e3, native / host);
  benchmark::Shutdown();
  return 0;
}
