// Running ARM code and routing its traps. A run starts with the arguments in r0-r3 and on the stack
// and ends when pc reaches the return address 0x0FFFFFF0; any other stop throws. Every glue function,
// host trap and host native runs under a handler: its exception goes to the ARM code's innermost
// handler record when there is one, else on to the host code that started the run.
#include "packages/native/NativeCalls.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/PackageNatives.h"
#include "kernel/host/TaskGlobals.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "packages/native/NativeWorld.h"

namespace {

// -1 means that the environment has not been read yet. 0 is silent, 1 reports each run and 2
// reports the traps as well.
int sTraceLevel = -1;

// The most arguments of a run: self and 16 more words would not fit the calling convention's count.
constexpr long kMaxRunWords = 16;
// The highest count for which CallHost has a signature. Raising it needs another HostNative type
// and another case there.
constexpr long kMaxHostArguments = 6;

using HostNative0 = Ref (*)(const RefVar&);
using HostNative1 = Ref (*)(const RefVar&, const RefVar&);
using HostNative2 = Ref (*)(const RefVar&, const RefVar&, const RefVar&);
using HostNative3 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&);
using HostNative4 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&);
using HostNative5 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                            const RefVar&);
using HostNative6 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                            const RefVar&, const RefVar&);

// The position of a trap in the list gives its ARM address, so entries are added at the end and
// not removed. `name` is kept as a pointer and has to outlive the trap.
struct HostTrap {
  RegisteredGlue function;
  void* context;
  const char* name;
};

// Made on first use and not deleted, so it can be used while other static objects are being built
// or destroyed.
std::vector<HostTrap>& HostTraps() {
  static auto* traps = new std::vector<HostTrap>;
  return *traps;
}

// The world sits behind a pointer so that its address stays the same when the list grows. ARMCall
// holds a reference to it during a run, and another task's first call can add an entry meanwhile.
struct TaskWorld {
  unsigned long task;
  std::unique_ptr<TNativeWorld> world;
};

// The worlds of host-initiated calls, one per kernel task, kept for the life of the process.
std::vector<TaskWorld>& TaskWorlds() {
  static auto* worlds = new std::vector<TaskWorld>;
  return *worlds;
}

// A task's first call makes its world and later calls find it again, so callbacks made for one
// call keep their addresses in the next.
TNativeWorld& CurrentTaskWorld() {
  for (auto& entry : TaskWorlds())
    if (entry.task == gCurrentTaskId) return *entry.world;
  TaskWorlds().push_back(TaskWorld{gCurrentTaskId, std::make_unique<TNativeWorld>()});
  return *TaskWorlds().back().world;
}

// Names that ARM code throws into the host live here, so that an exception's name stays valid after
// the run that threw it has ended.
constexpr int kLastingNames = 64;
constexpr size_t kLastingNameLength = 64;
char sLastingNames[kLastingNames][kLastingNameLength];
// Counts the entries in use and stops at 64. From then on `sLastingNext` picks the entry to
// replace.
int sLastingCount = 0;
int sLastingNext = 0;
char sThrownMessage[256];

// Looks for the name first, so that throwing the same name repeatedly uses one entry. When all 64
// are taken, entries are replaced in turn: the 65th different name takes entry 0, the 66th entry
// 1. A returned pointer therefore keeps its text until its entry comes round again. Only the first
// 63 characters are compared and kept.
const char* LastingName(const char* name) {
  for (int i = 0; i < sLastingCount; ++i)
    if (std::strncmp(sLastingNames[i], name, kLastingNameLength - 1) == 0) return sLastingNames[i];
  int index = sLastingCount < kLastingNames ? sLastingCount++ : sLastingNext++ % kLastingNames;
  std::strncpy(sLastingNames[index], name, kLastingNameLength - 1);
  // strncpy writes no closing 0 when the name fills the space, so it is set here.
  sLastingNames[index][kLastingNameLength - 1] = 0;
  return sLastingNames[index];
}

}  // namespace

int ARMTraceLevel() {
  if (sTraceLevel < 0) {
    const char* value = std::getenv("VELTOR_TRACE_ARMCPU");
    // An unset variable gives 0 and a number above 1 gives 2. Any other text gives 1, "0"
    // included, because being set is enough to turn tracing on.
    sTraceLevel = value == nullptr ? 0 : std::atoi(value) > 1 ? 2 : 1;
  }
  return sTraceLevel;
}

// A negative level makes the next ARMTraceLevel read the environment again. Levels above 2 act
// like 2.
void SetARMTraceLevel(int level) {
  sTraceLevel = level;
}

// ARMTrapContext

unsigned int ARMTrapContext::Arg(int i) const {
  return world->Arg(*cpu, i);
}

// The two halves of an ARM return: the result in r0, and pc taken from lr. r0 is also argument 0,
// so glue has to read that argument before it calls this.
void ARMTrapContext::Return(unsigned int v) {
  cpu->regs[0] = v;
  cpu->regs[15] = cpu->regs[14];
}

unsigned int ARMTrapContext::Register(int i) const {
  // The mask keeps the index within the sixteen registers: 16 gives r0 again, and -1 gives r15.
  return cpu->regs[i & 15];
}

bool ARMTrapContext::Read32(unsigned int address, unsigned int* value) {
  return world->Read32(address, value);
}

bool ARMTrapContext::Write32(unsigned int address, unsigned int value) {
  return world->Write32(address, value);
}

bool ARMTrapContext::Read8(unsigned int address, unsigned char* value) {
  return world->Read8(address, value);
}

bool ARMTrapContext::Write8(unsigned int address, unsigned char value) {
  return world->Write8(address, value);
}

unsigned int ARMTrapContext::RefToARM(Ref ref) {
  return world->ToARM(ref);
}

Ref ARMTrapContext::RefToHost(unsigned int word) {
  return world->ToHost(word);
}

bool ARMTrapContext::ReadCString(unsigned int address, char* buffer, unsigned int max) {
  return world->ReadCString(address, buffer, max);
}

// The same function and context get the same address again, under the name they were first given.
// Otherwise a trap is added, the third at kARMHostTrapBase + 8. The list is shared by all worlds,
// so the address means the same in each.
unsigned int ARMHostTrap(RegisteredGlue function, void* context, const char* name) {
  auto& traps = HostTraps();
  for (size_t i = 0; i < traps.size(); ++i)
    if (traps[i].function == function && traps[i].context == context)
      return kARMHostTrapBase + 4 * static_cast<unsigned int>(i);
  traps.push_back(HostTrap{function, context, name});
  return kARMHostTrapBase + 4 * static_cast<unsigned int>(traps.size() - 1);
}

// Runs

Ref RunPackageNativeOnCPU(const RefVar& code, unsigned long entry, const RefVar& self, long argc,
                          const RefVar* const* args) {
  // Each run gets a world and a processor of its own, so its handler records and callbacks are
  // apart from those of a run that it may be nested in.
  int trace = ARMTraceLevel();
  // Self takes one of the 16 words, so 15 arguments fill `words` exactly and 16 throw.
  if (argc < 0 || argc + 1 >= kMaxRunWords + 1) ThrowMsg("armcpu: too many arguments");
  // The world and the processor go on every path out, the exceptional one included.
  auto world = std::make_unique<TNativeWorld>(code);
  auto cpu = std::make_unique<TARMCPU>(world.get());
  unsigned int words[kMaxRunWords];
  // The words are addresses of ARM RefVars, not the refs themselves. Self comes first and lands in
  // r0, so argument i is word i + 1.
  words[0] = world->NewRefVar(self);
  for (long i = 0; i < argc; ++i)
    words[i + 1] = world->NewRefVar(*args[i]);
  long count = argc + 1;
  unsigned int sp = kARMStackTop;
  if (count > 4) {
    // Room for the words past the fourth, self included: five arguments make six words, so sp goes
    // down by 4 x (5 - 3) = 8 bytes and words 4 and 5 lie at sp and sp + 4, where Arg looks for
    // them.
    sp = kARMStackTop - 4 * static_cast<unsigned int>(argc - 3);
    for (long k = 4; k < count; ++k)
      world->Write32(sp + 4 * static_cast<unsigned int>(k - 4), words[k]);
  }
  for (long k = 0; k < 4 && k < count; ++k)
    cpu->regs[k] = words[k];
  cpu->regs[13] = sp;
  int stop = cpu->Call(world->CodeBase() + static_cast<unsigned int>(entry), kARMReturnAddress, 0);
  if (trace > 0)
    std::fprintf(stderr, "[armcpu] native +%#lx: %lu instructions, stop %d, r0 %08x\n", entry,
                 static_cast<unsigned long>(cpu->instructionCount), stop, cpu->regs[0]);
  if (stop != kARMStopReturned) {
    // A refused trap is not reported here: TrapPublic and TrapPrivate print the function's name
    // when they give up.
    if (stop != kARMStopRefused)
      std::fprintf(stderr, "[armcpu] native +%#lx stopped (%d) at pc %08x, address %08x\n", entry, stop,
                   cpu->faultPC, cpu->faultAddress);
    ThrowMsg("armcpu: the native function did not run to its end");
  }
  // The ARM word has a meaning only in this world, so it is turned into a host ref before the
  // world goes out of scope.
  return world->ToHost(cpu->regs[0]);
}

namespace {

// Differs from RunPackageNativeOnCPU in the constness of the argument array. That makes it another
// function type, so the hook needs this wrapper.
Ref RunPackageNativeFallback(const RefVar& code, unsigned long offset, const RefVar& receiver, long argCount,
                             const RefVar** arguments) {
  return RunPackageNativeOnCPU(code, offset, receiver, argCount, arguments);
}

}  // namespace

void InstallPackageNativeCPU() {
  SetPackageNativeFallback(RunPackageNativeFallback);
}

// For host code that calls an ARM address with plain words: nothing is converted to or from refs,
// and the result is r0 as it stands. All such calls of one task share one world, and a call made
// while another is running uses the stack below it.
unsigned int ARMCall(unsigned int address, const unsigned int* args, int argc) {
  int trace = ARMTraceLevel();
  if (argc >= kMaxRunWords + 1) ThrowMsg("armcpu: too many arguments");
  // A negative count is taken as no arguments. Here the limit is 16 words, since there is no self
  // to make room for.
  if (argc < 0) argc = 0;
  TNativeWorld& world = CurrentTaskWorld();
  auto& cpus = world.CPUStack();
  // The first call starts at the top of the stack. A nested one starts below the running
  // processor's sp, rounded down to 8 bytes and with a gap of 256 bytes, so it does not write over
  // the words in use there.
  unsigned int sp = cpus.empty() ? kARMStackTop : (cpus.back()->regs[13] & ~7u) - 256;
  // Four words travel in registers, so six arguments take 4 x 6 - 16 = 8 bytes of stack.
  if (argc > 4) sp -= 4 * static_cast<unsigned int>(argc) - 16;
  // A nested call's stack must stay above the arena and inside the stack buffer.
  if (sp < world.ArenaTop() || sp > kARMStackTop) ThrowMsg("armcpu: no room on the ARM stack");
  for (int k = 4; k < argc; ++k)
    world.Write32(sp + 4 * static_cast<unsigned int>(k - 4), args[k]);
  auto cpu = std::make_unique<TARMCPU>(&world);
  for (int k = 0; k < 4 && k < argc; ++k)
    cpu->regs[k] = args[k];
  cpu->regs[13] = sp;
  // Pops the processor on every path out; the last call out ends the references of the series.
  struct Pop {
    TNativeWorld& world;
    ~Pop() {
      world.CPUStack().pop_back();
      if (world.CPUStack().empty()) world.EndOfCalls();
    }
  };
  // Pushed before the run, so that an ARMCall made from inside it finds this processor's sp. `Pop`
  // is set up only after the push, since its destructor takes one entry off.
  cpus.push_back(cpu.get());
  int stop = 0;
  unsigned int result = 0;
  {
    // The inner block ends the call before the reports and the throw below. The processor itself
    // lives on, so its counters and fault addresses can still be read there.
    Pop pop{world};
    stop = cpu->Call(address, kARMReturnAddress, 0);
    result = cpu->regs[0];
  }
  if (trace > 0)
    std::fprintf(stderr, "[armcpu] call %08x: %lu instructions, stop %d, r0 %08x\n", address,
                 static_cast<unsigned long>(cpu->instructionCount), stop, result);
  if (stop == kARMStopReturned) return result;
  if (stop != kARMStopRefused)
    std::fprintf(stderr, "[armcpu] call %08x stopped (%d) at pc %08x, address %08x\n", address, stop,
                 cpu->faultPC, cpu->faultAddress);
  ThrowMsg("armcpu: the ARM code did not run to its end");
}

// For code that already has a world and a processor at a trap. It takes sp from the processor it
// is given, leaves the world's processor stack alone and does not end the series, so references
// that the outer code holds stay valid.
unsigned int ARMCallNested(TNativeWorld& world, TARMCPU& outer, unsigned int address,
                           const unsigned int* args, int argc) {
  if (argc >= kMaxRunWords + 1) ThrowMsg("armcpu: too many arguments");
  if (argc < 0) argc = 0;
  // An outer sp of 0x1F00C is rounded down to 0x1F008 and then lowered by 0x100, which gives
  // 0x1EF08.
  unsigned int sp = (outer.regs[13] & ~7u) - 256;
  if (argc > 4) sp -= 4 * static_cast<unsigned int>(argc) - 16;
  // The second test also catches an sp that went below zero: unsigned arithmetic turns it into a
  // huge address above the stack top.
  if (sp < world.ArenaTop() || sp > kARMStackTop) ThrowMsg("armcpu: no room on the ARM stack");
  for (int k = 4; k < argc; ++k)
    if (!world.Write32(sp + 4 * static_cast<unsigned int>(k - 4), args[k]))
      ThrowMsg("armcpu: no room on the ARM stack");
  TARMCPU cpu(&world);
  for (int k = 0; k < 4 && k < argc; ++k)
    cpu.regs[k] = args[k];
  cpu.regs[13] = sp;
  int stop = cpu.Call(address, kARMReturnAddress, 0);
  if (ARMTraceLevel() > 0)
    std::fprintf(stderr, "[armcpu] call %08x: %lu instructions, stop %d, r0 %08x\n", address,
                 static_cast<unsigned long>(cpu.instructionCount), stop, cpu.regs[0]);
  if (stop == kARMStopReturned) return cpu.regs[0];
  if (stop != kARMStopRefused)
    std::fprintf(stderr, "[armcpu] call %08x stopped (%d) at pc %08x, address %08x\n", address, stop,
                 cpu.faultPC, cpu.faultAddress);
  ThrowMsg("armcpu: the ARM code did not run to its end");
}

// Traps

bool TNativeWorld::IsTrap(unsigned int address) {
  if (address < kPublicJumpTableBase) return false;
  if (address < kPrivateJumpTableEnd)
    return address < kPublicJumpTableBase + 4 * kPublicJumpTableSlots || address >= kPrivateJumpTableBase;
  if (address < kARMCallbackBase) return false;
  if (address < kARMHostTrapBase) return address - kARMCallbackBase < 4 * fCallbacks.size();
  return address - kARMHostTrapBase < 4 * HostTraps().size();
}

bool TNativeWorld::HasTrapIn(unsigned int start, unsigned int end) {
  // Both ranges leave out their end: a block that ends at 0x01800000 does not meet the public
  // table. The sums are made in 64 bits so that a table near the top of the address space cannot
  // wrap round to 0.
  auto meets = [&](uint64_t low, uint64_t high) { return start < high && low < end; };
  return meets(kPublicJumpTableBase, kPublicJumpTableBase + 4 * kPublicJumpTableSlots) ||
         meets(kPrivateJumpTableBase, kPrivateJumpTableEnd) ||
         meets(kARMCallbackBase, kARMCallbackBase + 4 * uint64_t{fCallbacks.size()}) ||
         meets(kARMHostTrapBase, kARMHostTrapBase + 4 * uint64_t{HostTraps().size()});
}

// Runs one trap's answer and settles its exceptions. After a successful delivery the registers
// already point at the handler's resume address, so the trap counts as answered and the processor
// carries on there. Without a handler record the exception is passed outward and the run ends with
// it.
template <typename Body>
bool TNativeWorld::RunGuarded(TARMCPU* cpu, bool builtIn, Body body) {
  bool result = false;
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] { result = body(); })) {
    // TrapPublic prints the call of built-in glue without a line end. This, or the result below,
    // completes that line, which is why `builtIn` matters only for tracing.
    if (builtIn && ARMTraceLevel() > 1) std::fprintf(stderr, " -> threw %s\n", exception->name);
    if (DeliverHost(*cpu, exception)) return true;
    handler.PassOn();
  }
  if (builtIn && ARMTraceLevel() > 1) std::fprintf(stderr, " -> %08x\n", cpu->regs[0]);
  return result;
}

// Tests the ranges from the highest base down, so that each needs only its lower bound. False
// means that nothing answers the address, and no register has been changed for it.
bool TNativeWorld::Trap(TARMCPU* cpu, unsigned int address) {
  InitGlue();
  bool verbose = ARMTraceLevel() > 1;
  if (address >= kARMHostTrapBase) {
    size_t index = (address - kARMHostTrapBase) / 4;
    if (index >= HostTraps().size()) return false;
    // A copy, because the trap's function may register further traps and so move the list while it
    // runs.
    HostTrap trap = HostTraps()[index];
    if (verbose)
      std::fprintf(stderr, "[armcpu] host trap %s(%08x, %08x, %08x, %08x)\n", trap.name, cpu->regs[0],
                   cpu->regs[1], cpu->regs[2], cpu->regs[3]);
    ARMTrapContext context{cpu, this};
    return RunGuarded(cpu, false, [&] { return trap.function(trap.context, context); });
  }
  if (address >= kARMCallbackBase) {
    size_t index = (address - kARMCallbackBase) / 4;
    if (index >= fCallbacks.size()) return false;
    if (verbose) std::fprintf(stderr, "[armcpu] host native %08x\n", address);
    // Copied first: a nested call may add callbacks and move the table.
    void* function = fCallbacks[index].function;
    long argc = fCallbacks[index].argc;
    // Holds the script function for the whole call, apart from the callback table.
    RefVar script(fCallbacks[index].script ? fCallbacks[index].script->Get() : NILREF);
    bool isScript = fCallbacks[index].script != nullptr;
    return RunGuarded(cpu, false, [&] {
      if (isScript)
        CallFunction(*cpu, script, argc);
      else
        CallHost(*cpu, function, argc);
      return true;
    });
  }
  if (address >= kPrivateJumpTableBase && address < kPrivateJumpTableEnd) return TrapPrivate(cpu, address);
  return TrapPublic(cpu, address);
}

// Asks in a fixed order: registered glue, built-in glue, then a host native bound to the
// function's ROM address. Registered glue thus takes the place of built-in glue of the same slot.
bool TNativeWorld::TrapPublic(TARMCPU* cpu, unsigned int address) {
  bool verbose = ARMTraceLevel() > 1;
  unsigned int offset = address - kPublicJumpTableBase;
  const PublicJumpRow* row = PublicRowAtOffset(offset);
  // Slots are 4 bytes wide: address 0x01800010 has offset 0x10 and slot 4. An address between two
  // slots has no entry and drops through to the report below.
  if (offset % 4 == 0) {
    const GlueEntry* entry = GlueAtSlot(offset / 4);
    if (entry != nullptr && entry->registered != nullptr) {
      if (verbose)
        std::fprintf(stderr, "[armcpu] %s(%08x, %08x, %08x, %08x)\n", entry->name, cpu->regs[0], cpu->regs[1],
                     cpu->regs[2], cpu->regs[3]);
      ARMTrapContext context{cpu, this};
      RegisteredGlue glue = entry->registered;
      return RunGuarded(cpu, false, [&] { return glue(nullptr, context); });
    }
    if (entry != nullptr && entry->builtIn != nullptr) {
      if (verbose)
        std::fprintf(stderr, "[armcpu] %s(%08x, %08x, %08x, %08x)", entry->name, cpu->regs[0], cpu->regs[1],
                     cpu->regs[2], cpu->regs[3]);
      BuiltInGlue glue = entry->builtIn;
      return RunGuarded(cpu, true, [&] { return glue(*this, *cpu); });
    }
    if (row != nullptr) {
      long argc = 0;
      // Also fills in `argc`, by which CallHost decides how many words to read and which signature
      // to call.
      if (void* function = ResolveNativeFunction(row->romAddress, &argc)) {
        if (verbose) std::fprintf(stderr, "[armcpu] %s (native, %ld args)\n", row->Name(), argc);
        return RunGuarded(cpu, false, [&] {
          CallHost(*cpu, function, argc);
          return true;
        });
      }
    }
  }
  // Kept in the world so that the name of the refused function can still be asked for; "?" stands
  // in when the address has no row.
  fUnanswered = row != nullptr ? row->Name() : "?";
  std::fprintf(stderr, "[armcpu] the ROM's %s (public jump table +%#x) is not answered (NOT YET)\n",
               fUnanswered, offset);
  return false;
}

bool TNativeWorld::TrapPrivate(TARMCPU* cpu, unsigned int address) {
  const PrivateJumpRow* row = PrivateRowAt(address);
  // A function that is also public is answered through its public slot, so both addresses lead to
  // the same glue. If several public rows share the ROM address, the first one decides.
  if (const PublicJumpRow* publicRow = PublicRowWithROMAddress(address))
    return TrapPublic(cpu, kPublicJumpTableBase + publicRow->offset);
  if (row != nullptr)
    if (RegisteredGlue glue = PrivateGlueNamed(row->Name())) {
      if (ARMTraceLevel() > 1)
        std::fprintf(stderr, "[armcpu] %s(%08x, %08x, %08x, %08x)\n", row->Name(), cpu->regs[0], cpu->regs[1],
                     cpu->regs[2], cpu->regs[3]);
      ARMTrapContext context{cpu, this};
      return RunGuarded(cpu, false, [&] { return glue(nullptr, context); });
    }
  long argc = 0;
  // Tried even when the address has no private row, since host natives are bound by address and
  // not by name.
  if (void* function = ResolveNativeFunction(address, &argc))
    return RunGuarded(cpu, false, [&] {
      CallHost(*cpu, function, argc);
      return true;
    });
  fUnanswered = row != nullptr ? row->Name() : "?";
  std::fprintf(stderr, "[armcpu] the ROM's %s (private jump table slot %08x) is not answered (NOT YET)\n",
               fUnanswered, address);
  return false;
}

// Calls out of ARM code

unsigned int TNativeWorld::Arg(TARMCPU& cpu, int i) {
  // Follows the ARM calling convention: words 0 to 3 in registers, the rest on the stack, so word
  // 5 lies at sp + 4. This holds while sp is still what it was at the call.
  if (i < 4) return cpu.regs[i];
  unsigned int value = 0;
  if (!Read32(cpu.regs[13] + 4 * static_cast<unsigned int>(i - 4), &value))
    ThrowMsg("armcpu: a bad argument word");
  return value;
}

// Calls a host function with the ARM caller's arguments: r0 is self, with 0 for NIL, and word i +
// 1 is argument i, each the address of an ARM RefVar. The registers change only after the host
// function has returned, so one that throws leaves them as they were for the guard to deal with.
void TNativeWorld::CallHost(TARMCPU& cpu, void* function, long argc) {
  // Tested before the loop, which would otherwise write past the end of `a`.
  if (argc > kMaxHostArguments) ThrowMsg("armcpu: a host native of more than six arguments");
  RefVar self(cpu.regs[0] == 0 ? NILREF : ArgRef(cpu.regs[0]));
  RefVar a[kMaxHostArguments];
  for (long i = 0; i < argc; ++i)
    a[i] = ArgRef(Arg(cpu, static_cast<int>(i) + 1));
  Ref result = NILREF;
  // A function may only be called through a pointer of its own type, so each count has its own
  // cast. Six arguments go to the default case, as more have already thrown.
  switch (argc) {
    case 0:
      result = reinterpret_cast<HostNative0>(function)(self);
      break;
    case 1:
      result = reinterpret_cast<HostNative1>(function)(self, a[0]);
      break;
    case 2:
      result = reinterpret_cast<HostNative2>(function)(self, a[0], a[1]);
      break;
    case 3:
      result = reinterpret_cast<HostNative3>(function)(self, a[0], a[1], a[2]);
      break;
    case 4:
      result = reinterpret_cast<HostNative4>(function)(self, a[0], a[1], a[2], a[3]);
      break;
    case 5:
      result = reinterpret_cast<HostNative5>(function)(self, a[0], a[1], a[2], a[3], a[4]);
      break;
    default:
      result = reinterpret_cast<HostNative6>(function)(self, a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
  }
  cpu.regs[0] = ToARM(result);
  cpu.regs[15] = cpu.regs[14];
}

// Answers a callback to a function of another code binary. If the host has its own version of that
// native, it is called directly; if not, the ARM code runs in a new world.
void TNativeWorld::CallFunction(TARMCPU& cpu, const RefVar& function, long argc) {
  if (argc >= kMaxRunWords) ThrowMsg("armcpu: too many arguments");
  RefVar self(cpu.regs[0] == 0 ? NILREF : ArgRef(cpu.regs[0]));
  RefVar a[kMaxRunWords];
  // RunPackageNativeOnCPU takes an array of pointers, so these point into `a`, and both arrays
  // have to last until it returns.
  const RefVar* pointers[kMaxRunWords];
  for (long i = 0; i < argc; ++i) {
    a[i] = ArgRef(Arg(cpu, static_cast<int>(i) + 1));
    pointers[i] = &a[i];
  }
  RefVar code(GetArraySlotRef(function, kBinCFunctionCodeSlot));
  Ref entryWord = GetArraySlotRef(function, kBinCFunctionOffsetSlot);
  if (!ISINT(entryWord)) _RINTError(entryWord);
  auto entry = static_cast<unsigned long>(RINT(entryWord));
  long count = 0;
  if (void* host = FindPackageNative(code, entry, &count, nullptr)) {
    if (count != argc) ThrowInterpreterError(kInterpErrWrongArgCount);
    // The registers still hold the caller's words, so CallHost reads the arguments again from
    // there and also makes the return.
    CallHost(cpu, host, argc);
    return;
  }
  Ref result = RunPackageNativeOnCPU(code, entry, self, argc, pointers);
  // The other world's result arrives as a host ref. It becomes a word of this world here, and then
  // control goes back to the ARM caller.
  cpu.regs[0] = ToARM(result);
  cpu.regs[15] = cpu.regs[14];
}

// The same host function gets the same address again, so repeated requests do not use up the
// range.
unsigned int TNativeWorld::HostCallback(void* function, long argc) {
  for (size_t i = 0; i < fCallbacks.size(); ++i)
    if (fCallbacks[i].script == nullptr && fCallbacks[i].function == function)
      return kARMCallbackBase + 4 * static_cast<unsigned int>(i);
  // The callback range ends where the host traps begin. One more callback than fits would get an
  // address that Trap takes for a host trap.
  if (fCallbacks.size() >= (kARMHostTrapBase - kARMCallbackBase) / 4) ThrowMsg("armcpu: too many callbacks");
  fCallbacks.push_back(Callback{function, argc, nullptr});
  return kARMCallbackBase + 4 * static_cast<unsigned int>(fCallbacks.size() - 1);
}

// The argument count is part of the match because Trap passes the stored count to CallFunction:
// one function asked for with two and with three arguments gets two addresses.
unsigned int TNativeWorld::FunctionCallback(const RefVar& function, long argc) {
  for (size_t i = 0; i < fCallbacks.size(); ++i)
    if (fCallbacks[i].script != nullptr && fCallbacks[i].argc == argc &&
        EQRef(fCallbacks[i].script->Get(), function.Get()))
      return kARMCallbackBase + 4 * static_cast<unsigned int>(i);
  if (fCallbacks.size() >= (kARMHostTrapBase - kARMCallbackBase) / 4) ThrowMsg("armcpu: too many callbacks");
  // The RefStruct keeps hold of the function, since the callback outlives the call that asked for
  // it.
  fCallbacks.push_back(Callback{nullptr, argc, std::make_unique<RefStruct>(function)});
  return kARMCallbackBase + 4 * static_cast<unsigned int>(fCallbacks.size() - 1);
}

// Exceptions

void TNativeWorld::ExitHandler(unsigned int record) {
  // Leaving a record also leaves those set up after it: with A, B and C on the list, leaving B
  // takes off C and B, and A becomes the innermost.
  while (!fHandlers.empty()) {
    unsigned int popped = fHandlers.back();
    fHandlers.pop_back();
    if (popped == record) break;
  }
}

// An ARM exception-handler record, written by the ARM code's own handler set-up:
//
//   +8 ... +28  r4 to r9      +32 r10     +36 r11     +40 sp     +44 the resume address
//   +96 the ARM address of the exception's name, +100 its data word, +104 0 (written on delivery)
bool TNativeWorld::Deliver(TARMCPU& cpu, const char* name, unsigned int data) {
  if (fHandlers.empty()) return false;
  unsigned int record = fHandlers.back();
  unsigned int saved[10];
  // Ten words from +8 on: saved[0] to saved[7] are r4 to r11, saved[8] at +40 is sp, and saved[9]
  // at +44 is the resume address. The registers are set only after all reads and writes of the
  // record have worked, so a false answer leaves the processor untouched.
  for (int i = 0; i < 10; ++i)
    if (!Read32(record + 8 + 4 * static_cast<unsigned int>(i), &saved[i])) {
      // A record that ARM code cannot have made: the exception goes on to the host.
      fHandlers.pop_back();
      return false;
    }
  // The handler reads the name through an ARM address, so the host string needs a copy in ARM
  // memory.
  unsigned int nameAddress = CString(name);
  if (!Write32(record + 96, nameAddress) || !Write32(record + 100, data) || !Write32(record + 104, 0)) {
    fHandlers.pop_back();
    return false;
  }
  // Off the list before the handler runs, so that an exception thrown by the handler itself goes
  // to the next record outward.
  fHandlers.pop_back();
  for (int i = 0; i < 8; ++i)
    cpu.regs[4 + i] = saved[i];
  cpu.regs[13] = saved[8];
  // The processor continues at the resume address with 1 in r0, as if the handler set-up had
  // returned a second time, in the manner of longjmp.
  cpu.regs[0] = 1;
  cpu.regs[15] = saved[9];
  return true;
}

bool TNativeWorld::DeliverHost(TARMCPU& cpu, Exception* exception) {
  // Tested before the conversion below, so that nothing is put into ARM memory for an exception
  // that no record will take.
  if (fHandlers.empty()) return false;
  const char* name = exception->name != nullptr ? exception->name : "evt.ex";
  std::strncpy(fExceptionName, name, sizeof fExceptionName - 1);
  fExceptionName[sizeof fExceptionName - 1] = 0;
  unsigned int data = 0;
  switch (ExceptionDataKind(name)) {
    case EExceptionData::kRefStruct:
      // A host RefStruct means nothing to ARM code, so its value moves into a new ARM RefVar and
      // the data word is that address. Missing data stays 0.
      if (exception->data != nullptr) data = NewRefVar(static_cast<RefStruct*>(exception->data)->Get());
      break;
    case EExceptionData::kMessage:
      if (const char* message = ExceptionMessage(exception); message != nullptr && exception->data != nullptr)
        data = CString(message);
      break;
    case EExceptionData::kWord:
      // Keeps the low 32 bits, the reverse of the sign extension in ThrowToHost: -2 becomes
      // 0xFFFFFFFE and would come back as -2.
      data = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(exception->data));
      break;
  }
  return Deliver(cpu, fExceptionName, data);
}

// The way out for an exception that ARM code throws with no record to take it. It turns the data
// word into what host handlers expect for the kind of name, and each path ends in a throw. The
// name is moved first, as the caller's string may be gone by the time a host handler reads it.
void TNativeWorld::ThrowToHost(const char* name, unsigned int data) {
  const char* lasting = LastingName(name);
  EExceptionData kind = ExceptionDataKind(lasting);
  if (kind == EExceptionData::kRefStruct && data != 0) {
    RefVar value(ArgRef(data));
    ThrowRefException(lasting, value);
  }
  if (kind == EExceptionData::kMessage && data != 0) {
    // Up to the message's 0, at most 255 characters; an unreadable byte ends the text read so far.
    size_t length = 0;
    for (; length < sizeof sThrownMessage - 1; ++length) {
      unsigned char c = 0;
      if (!Read8(data + static_cast<unsigned int>(length), &c) || c == 0) break;
      sThrownMessage[length] = static_cast<char>(c);
    }
    sThrownMessage[length] = 0;
    // The text is in a static buffer, so it outlasts the world it was read from; the next message
    // thrown this way overwrites it.
    Throw(lasting, sThrownMessage, nullptr);
  }
  // Takes plain data words, and also a ref or message exception whose data word is 0, which
  // reaches the host with null data.
  Throw(lasting, reinterpret_cast<void*>(static_cast<intptr_t>(static_cast<int32_t>(data))), nullptr);
}
