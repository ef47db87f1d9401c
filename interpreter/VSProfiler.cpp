// The script profiler. Its table, hash index and call stacks are host memory made once, so the hook,
// which runs on every call, send and return, never allocates from the object heap. The profiler has
// no locks: only one interpreter runs at a time.
#include "interpreter/VSProfiler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/NativeTable.h"
#include "kernel/host/HostMachine.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

// Measures how often and how long functions run in the script interpreter and prints the result as
// a table. The interpreter reports calls, sends, returns and collections to the hook Profiler,
// which picks the call stack of the current interpreter; Enter pushes a timed record there, and
// Leave pops it and adds its times to the function's entry. All of this lives in sProfiler, whose
// tables VSProfilerStart must make before anything can be recorded. Entries are found by hashing
// object references, so a collection that moves objects forces a new index. A report works on
// copies and leaves a running profile undisturbed.
Ref (*gProfilerObjectNameHook)(const RefVar& object) = nullptr;
// Asked only about functions that are frames, and only when the object name hook gave no usable
// name.
Ref (*gProfilerDebugNameHook)(const RefVar& function) = nullptr;
uint64_t ProfilerHostClock() {
  return static_cast<uint64_t>(HostMonotonicNanoseconds());
}
// All times are differences of this clock's readings, and the report takes them as nanoseconds; a
// replacement must count in the same unit.
uint64_t (*gProfilerClock)() = ProfilerHostClock;

namespace {

constexpr long kProfileStackCount = 4;
constexpr long kEntryNameSize = 192;
constexpr long kReportPathSize = 512;
constexpr uint64_t kProfileHashMultiplier = 0x9E3779B1u;

// The first kind belongs to entry 0, which collects the functions that found no room in the table.
enum ProfileKind : uint8_t { kKindOther0 = 0, kKindScript = 1, kKindNative = 2, kKindOther = 3 };

// The key identifies the function and the function field keeps the first callee seen with that
// key, for naming. The depth counts the open timed activations, so that recursion adds to the
// inclusive time once.
struct ProfileEntry {
  Ref key;
  Ref function;
  Ref holder;
  uint64_t calls;
  uint64_t exclusive;
  uint64_t inclusive;
  int64_t depth;
  uint8_t kind;
};

// One open activation. It refers to its entry by number and holds no object reference, so a
// collection has nothing to mark or update here. The child time gathers finished callees and
// collections, and is taken off the exclusive time at the end.
struct ProfileStackRecord {
  uint64_t entry;
  long controlPosition;
  uint64_t start;
  uint64_t child;
};

// The interpreter is kept as a bare address for comparison and is not followed; 0 marks a stack
// that no interpreter has claimed.
struct ProfileStack {
  uintptr_t interpreter;
  long depth;
  ProfileStackRecord* records;
  uint64_t gcStart;
};

// The count includes entry 0 and is therefore 1 when no function has been seen. The elapsed time
// sums up finished runs; the current run is added when a report is written.
struct ProfilerState {
  bool running = false;
  bool registered = false;
  bool environmentRead = false;
  ProfileEntry* entries = nullptr;
  uint64_t capacity = 0;
  uint64_t tableSize = 0;
  uint64_t* index = nullptr;
  ProfileStackRecord* stackMemory = nullptr;
  uint64_t startTime = 0;
  uint64_t elapsed = 0;
  uint64_t count = 0;
  uint64_t totalCalls = 0;
  uint64_t gcCount = 0;
  uint64_t gcTime = 0;
  uint64_t untimedCalls = 0;
  char* path = nullptr;
  FramesProfilerInstallation previousHook{nullptr, nullptr};
  ProfileStack stacks[kProfileStackCount]{};
};

ProfilerState sProfiler;

// Answers 0 when the clock did not advance, since the unsigned difference would otherwise wrap to
// a huge time.
uint64_t Since(uint64_t start, uint64_t now) {
  return now > start ? now - start : 0;
}

// The identity of a callee: a code block's instructions (so all closures of one function share an
// entry), else the callee itself. The object is read without faulting it in from a store.
Ref KeyOf(Ref callee, uint8_t* kind) {
  *kind = kKindOther;
  // Immediate values have no object to look into and serve as their own key.
  if (!ISPTR(callee)) return callee;
  ObjHeader* object = ObjectPtr1(callee, true);
  // Slot 1 is read below, so anything with fewer than two slots is left as its own key.
  if (object == nullptr || !object->IsSlotted() || UnsafeArrayLength(object) < 2) return callee;
  Ref objectClass = object->Slots()[0];
  if (objectClass == kPlainCodeBlockClass) {
    *kind = kKindScript;
    return object->Slots()[1];
  }
  if (objectClass == kPlainCFunctionClass || objectClass == kBinCFunctionClass) *kind = kKindNative;
  return callee;
}

// The mask takes the place of a remainder and works because the table size is a power of two: size
// 2048 gives slots 0 to 2047.
uint64_t HashSlot(Ref key) {
  return ((static_cast<uint64_t>(key) / 4) * kProfileHashMultiplier) & (sProfiler.tableSize - 1);
}

// The entry number of key among entries 1 to count - 1, or 0 when absent.
uint64_t FindEntry(Ref key) {
  // Probes one slot after the other, wrapping at the end. The search ends because the index has at
  // least twice as many slots as there are entries, so an empty one exists.
  for (uint64_t slot = HashSlot(key);; slot = (slot + 1) & (sProfiler.tableSize - 1)) {
    uint64_t word = sProfiler.index[slot];
    // Words hold the entry number plus 1, which leaves 0 free to mean empty: entry 5 is stored as
    // 6.
    if (word == 0) return 0;
    if (sProfiler.entries[word - 1].key == key) return word - 1;
  }
}

// Does not look for an equal key, so the caller must know that the key is absent: Enter has just
// searched for it, and RebuildIndex starts from an empty index.
void InsertEntry(uint64_t number) {
  uint64_t slot = HashSlot(sProfiler.entries[number].key);
  while (sProfiler.index[slot] != 0)
    slot = (slot + 1) & (sProfiler.tableSize - 1);
  sProfiler.index[slot] = number + 1;
}

void RebuildIndex() {
  std::memset(sProfiler.index, 0, sProfiler.tableSize * sizeof(uint64_t));
  // Entry 0 stays out of the index; it is reached by a failed search and not by a key.
  for (uint64_t k = 1; k < sProfiler.count; ++k)
    InsertEntry(k);
}

// Drops open activations without adding their times. Callers either have closed them or are
// discarding the entries as well.
void ClearStacks() {
  for (long k = 0; k < kProfileStackCount; ++k) {
    ProfileStack& stack = sProfiler.stacks[k];
    stack.interpreter = 0;
    stack.depth = 0;
    // Each stack owns a fixed stretch of one block; stack 2 begins at record 2 *
    // kProfileStackLimit. The block must exist before this runs.
    stack.records = sProfiler.stackMemory + k * kProfileStackLimit;
    stack.gcStart = 0;
  }
}

void ClearData() {
  ProfileEntry& other = sProfiler.entries[0];
  other = ProfileEntry{NILREF, NILREF, NILREF, 0, 0, 0, 0, kKindOther0};
  // Old entries need no wiping: a count of 1 puts them out of reach, and Enter overwrites an entry
  // completely when it takes its number.
  sProfiler.count = 1;
  std::memset(sProfiler.index, 0, sProfiler.tableSize * sizeof(uint64_t));
  ClearStacks();
  sProfiler.elapsed = 0;
  sProfiler.startTime = gProfilerClock();
  sProfiler.totalCalls = 0;
  sProfiler.gcCount = 0;
  sProfiler.gcTime = 0;
  sProfiler.untimedCalls = 0;
}

// Closes one activation into the given times: exclusive grows by its time less its callees', and
// inclusive by its time when it was the outermost open activation of its function. Answers its time.
uint64_t CloseInto(const ProfileStackRecord& record, uint64_t child, uint64_t now, uint64_t& exclusive,
                   uint64_t& inclusive, int64_t& depth) {
  uint64_t elapsed = Since(record.start, now);
  // An activation of 100 with 30 spent in callees adds 70. Should the child time be larger,
  // nothing is added instead of a wrapped value.
  exclusive += elapsed > child ? elapsed - child : 0;
  // When a function calls itself, the inner return takes the depth from 2 to 1 and adds nothing
  // inclusive; the outer one reaches 0 and adds its whole time, which already contains the inner
  // one.
  if (--depth <= 0) {
    inclusive += elapsed;
    depth = 0;
  }
  return elapsed;
}

// The stack must not be empty. The closed activation's full time passes to the one below as child
// time, which keeps it out of the caller's exclusive time.
void CloseTop(ProfileStack& stack, uint64_t now) {
  const ProfileStackRecord& record = stack.records[stack.depth - 1];
  ProfileEntry& entry = sProfiler.entries[record.entry];
  uint64_t elapsed = CloseInto(record, record.child, now, entry.exclusive, entry.inclusive, entry.depth);
  if (--stack.depth > 0) stack.records[stack.depth - 1].child += elapsed;
}

// An interpreter keeps the stack it first claimed until the stacks are cleared. When all are
// claimed, further interpreters share the last.
ProfileStack& ChooseStack() {
  auto current = reinterpret_cast<uintptr_t>(gInterpreter);
  for (ProfileStack& stack : sProfiler.stacks)
    if (stack.interpreter == current) return stack;
  for (ProfileStack& stack : sProfiler.stacks) {
    if (stack.interpreter == 0) {
      stack.interpreter = current;
      stack.depth = 0;
      return stack;
    }
  }
  return sProfiler.stacks[kProfileStackCount - 1];
}

// While the current activation runs the function of an entry without a holder, the activation's
// implementor becomes the holder: the frame in which the function was found as a method.
void NoteHolder(ProfileEntry& entry, Ref running) {
  // The first holder found is kept. If the implementor is NIL the entry stays open for a later
  // attempt.
  if (entry.holder != NILREF || gInterpreter == nullptr || gInterpreter->state == nullptr) return;
  uint8_t kind;
  // The key comparison also accepts another closure of the same function.
  if (running == entry.function || KeyOf(running, &kind) == entry.key)
    entry.holder = gInterpreter->GetImplementor();
}

void Enter(ProfileStack& stack, Ref caller, Ref callee, long controlPosition, uint64_t now) {
  // The current activation is still tied to the caller at this point, so it is the caller's entry
  // that can learn its holder, not the callee's.
  if (stack.depth > 0) NoteHolder(sProfiler.entries[stack.records[stack.depth - 1].entry], caller);
  uint8_t kind;
  Ref key = KeyOf(callee, &kind);
  uint64_t number = FindEntry(key);
  // A new function takes the next number while there is room; afterwards the number stays 0 and
  // the call goes to the shared entry. Capacity 1000 thus holds 999 functions besides entry 0.
  if (number == 0 && sProfiler.count < sProfiler.capacity) {
    number = sProfiler.count++;
    sProfiler.entries[number] = ProfileEntry{key, callee, NILREF, 0, 0, 0, 0, kind};
    InsertEntry(number);
  }
  ProfileEntry& entry = sProfiler.entries[number];
  ++entry.calls;
  ++sProfiler.totalCalls;
  // A call beyond the limit is counted but gets no record. Its return finds no matching position
  // and is ignored, and its time remains in the exclusive time of the deepest recorded activation.
  if (stack.depth < kProfileStackLimit) {
    stack.records[stack.depth++] = ProfileStackRecord{number, controlPosition, now, 0};
    ++entry.depth;
  } else {
    ++sProfiler.untimedCalls;
  }
}

void Leave(ProfileStack& stack, Ref callee, long controlPosition, uint64_t now) {
  // Activations left without a matching return (an exception passed them) close first.
  while (stack.depth > 0 && stack.records[stack.depth - 1].controlPosition > controlPosition)
    CloseTop(stack, now);
  // No record at this position means that the call was not recorded, for instance because it began
  // before profiling did or before a reset.
  if (stack.depth == 0 || stack.records[stack.depth - 1].controlPosition != controlPosition) return;
  Ref running = gInterpreter != nullptr && gInterpreter->state != nullptr
                    ? gInterpreter->state[kStateFunction].Get()
                    : NILREF;
  ProfileEntry& entry = sProfiler.entries[stack.records[stack.depth - 1].entry];
  // The implementor belongs to the callee only while its activation is still the current one.
  if (running == callee) NoteHolder(entry, running);
  CloseTop(stack, now);
}

void Profiler(const RefVar& caller, const RefVar& callee, long controlPosition, long, FramesProfilingKind kind,
              void*) {
  // Read before any other work, so that the bookkeeping of a return is not charged to the
  // activation it closes.
  uint64_t now = gProfilerClock();
  ProfileStack& stack = ChooseStack();
  switch (kind) {
    case kProfileCall:
    case kProfileSend:
      Enter(stack, caller.Get(), callee.Get(), controlPosition, now);
      break;
    case kProfileReturn:
    case kProfileUnwind:
      Leave(stack, callee.Get(), controlPosition, now);
      break;
    case kProfileCollection:
      // A collection is reported twice, and the position tells which end it is: 0 for the start,
      // anything else for the finish.
      if (controlPosition == 0) {
        stack.gcStart = now;
      } else {
        uint64_t elapsed = Since(stack.gcStart, now);
        ++sProfiler.gcCount;
        sProfiler.gcTime += elapsed;
        // Counted like a callee, so collection time is left out of the interrupted function's
        // exclusive time but stays in its inclusive time.
        if (stack.depth > 0) stack.records[stack.depth - 1].child += elapsed;
      }
      break;
  }
}

// Keeps the recorded objects alive: a closure may be garbage to the script while its entry still
// has to be named in a report.
void ProfilerMark(void*) {
  for (uint64_t k = 1; k < sProfiler.count; ++k) {
    const ProfileEntry& entry = sProfiler.entries[k];
    DIYGCMark(entry.key);
    DIYGCMark(entry.function);
    DIYGCMark(entry.holder);
  }
}

// Compaction may move the keys, so the index is made again from the updated entries.
void ProfilerUpdate(void*) {
  for (uint64_t k = 1; k < sProfiler.count; ++k) {
    ProfileEntry& entry = sProfiler.entries[k];
    entry.key = DIYGCUpdate(entry.key);
    entry.function = DIYGCUpdate(entry.function);
    entry.holder = DIYGCUpdate(entry.holder);
  }
  RebuildIndex();
}

// ---- Naming

void AppendText(char* buffer, long size, const char* text) {
  long used = static_cast<long>(std::strlen(buffer));
  if (used >= size - 1) return;
  // The terminating zero is written beyond the given count: with size 10 and 6 used, at most 3
  // characters are added and the zero takes the last place.
  std::strncat(buffer, text, static_cast<size_t>(size - 1 - used));
}

void RefText(Ref r, char* buffer, long size) {
  std::snprintf(buffer, static_cast<size_t>(size), "#%llX", static_cast<unsigned long long>(r));
}

const ROMConstantEntry* ROMConstantHolding(Ref value) {
  // NIL is refused first, because it would match the first constant that happens to be NIL.
  if (value == NILREF) return nullptr;
  for (long k = 0; k < gROMConstantCount; ++k)
    if (*gROMConstantEntries[k].global == value) return &gROMConstantEntries[k];
  return nullptr;
}

// The tag of the first slot of frame (deeply) that holds the entry's function, or for a script entry
// a code block with the entry's instructions; NIL when none.
Ref SlotHolding(const RefVar& frame, const ProfileEntry& entry) {
  if (!IsFrame(frame.Get())) return NILREF;
  for (TObjectIterator it(frame, true); !it.Done(); it.Next()) {
    Ref value = it.Value();
    if (value == entry.function) return it.Tag();
    if (entry.kind == kKindScript && ISPTR(value)) {
      uint8_t kind;
      // The kind is tested too because a slot may hold the instructions object itself, which is
      // its own key but is no code block.
      if (KeyOf(value, &kind) == entry.key && kind == kKindScript) return it.Tag();
    }
  }
  return NILREF;
}

Ref GlobalName(const RefVar& object) {
  return gProfilerObjectNameHook != nullptr ? gProfilerObjectNameHook(object) : NILREF;
}

// Tries a constant's name, then the global name, then the frame's `debug` slot. What is neither
// symbol nor string leaves the buffer empty, and the reference in hexadecimal is used.
void HolderName(const RefVar& holder, char* buffer, long size) {
  buffer[0] = '\0';
  if (const ROMConstantEntry* constant = ROMConstantHolding(holder.Get())) {
    AppendText(buffer, size, constant->name);
    return;
  }
  Ref name = GlobalName(holder);
  if (name == NILREF) {
    RefVar debugTag(Intern("debug"));
    name = GetFrameSlotRef(holder.Get(), debugTag.Get());
  }
  NameText(name, buffer, size);
  if (buffer[0] == '\0') RefText(holder.Get(), buffer, size);
}

void DottedName(const char* frameName, Ref slot, char* buffer, long size) {
  char slotName[kEntryNameSize];
  NameText(slot, slotName, kEntryNameSize);
  buffer[0] = '\0';
  AppendText(buffer, size, frameName);
  AppendText(buffer, size, ".");
  AppendText(buffer, size, slotName);
}

// Goes from the most direct name to the most costly search: the two hooks, the slot in the known
// holder, a constant that is the function, and then every frame constant searched deeply. The
// first that succeeds ends the search.
void FindEntryName(const ProfileEntry& entry, char* buffer, long size) {
  RefVar function(entry.function);
  NameText(GlobalName(function), buffer, size);
  if (buffer[0] != '\0') return;
  if (IsFrame(function.Get()) && gProfilerDebugNameHook != nullptr) {
    NameText(gProfilerDebugNameHook(function), buffer, size);
    if (buffer[0] != '\0') return;
  }
  // The holder comes before the constants because it is the frame in which the function really was
  // found while running.
  if (entry.holder != NILREF) {
    RefVar holder(entry.holder);
    Ref slot = SlotHolding(holder, entry);
    if (slot != NILREF) {
      char holderName[kEntryNameSize];
      HolderName(holder, holderName, kEntryNameSize);
      DottedName(holderName, slot, buffer, size);
      return;
    }
  }
  if (const ROMConstantEntry* constant = ROMConstantHolding(function.Get())) {
    AppendText(buffer, size, constant->name);
    return;
  }
  for (long k = 0; k < gROMConstantCount; ++k) {
    RefVar value(*gROMConstantEntries[k].global);
    if (!IsFrame(value.Get())) continue;
    Ref slot = SlotHolding(value, entry);
    if (slot != NILREF) {
      DottedName(gROMConstantEntries[k].name, slot, buffer, size);
      return;
    }
  }
  if (entry.kind == kKindNative && IsArray(function.Get()) && Length(function.Get()) > 1) {
    // Slot 1 holds a ROM native reference as a word below 2^25, else a host address.
    Ref word = Slots(function.Get())[1];
    // A larger word is a host address and has no row to look up, so the name stays empty and
    // EntryName prints the reference.
    if (word < kNativeIdentifierLimit) {
      if (const ROMNativeEntry* row = ROMNativeAt(static_cast<uint32_t>(word))) AppendText(buffer, size, row->name);
    }
  }
}

// The name of entry number; whatever an exception while naming leaves stands.
void EntryName(uint64_t number, char* buffer, long size) {
  buffer[0] = '\0';
  if (number == 0) {
    AppendText(buffer, size, "(other functions: the table was full)");
    return;
  }
  // An exception from looking at one object costs that function its name at most, and the report
  // goes on.
  TExceptionHandler handler;
  handler.Run([&] { FindEntryName(sProfiler.entries[number], buffer, size); });
  if (buffer[0] == '\0') RefText(sProfiler.entries[number].function, buffer, size);
}

void ROMColumn(Ref r, char* buffer, long size) {
  uint32_t source = ROMSourceRef(r);
  if (source == 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "-");
  } else {
    std::snprintf(buffer, static_cast<size_t>(size), "0x%08lX", static_cast<unsigned long>(source));
  }
}

double Milliseconds(uint64_t nanoseconds) {
  return static_cast<double>(nanoseconds) / 1e6;
}

double Percentage(uint64_t nanoseconds, uint64_t profiled) {
  return profiled == 0 ? 0.0 : static_cast<double>(nanoseconds) * 100.0 / static_cast<double>(profiled);
}

// The widths match those of the heading line in the report, whose first column gives one place to
// the "#". Both must change together, also for the tool that reads the output.
const char* kLineFormat = "%12.3f %12.3f %10lu %6.2f  %-6s %-10s %-10s  %s\n";

// ---- The script functions

Ref FHostVSProfileStart(const RefVar&) {
  // A capacity of 0 selects the default size.
  return MAKEBOOLEAN(VSProfilerStart(0));
}

Ref FHostVSProfileStop(const RefVar&) {
  VSProfilerStop();
  return NILREF;
}

Ref FHostVSProfileReset(const RefVar&) {
  VSProfilerReset();
  return NILREF;
}

Ref FHostVSProfileRunning(const RefVar&) {
  return MAKEBOOLEAN(VSProfilerRunning());
}

Ref FHostVSProfileReport(const RefVar&, const RefVar& path) {
  if (path.Get() == NILREF) return MAKEBOOLEAN(VSProfilerReport(nullptr));
  // A longer path is cut to 511 characters, and characters outside printable ASCII turn into
  // question marks.
  char name[kReportPathSize];
  NameText(path.Get(), name, kReportPathSize);
  return MAKEBOOLEAN(VSProfilerReport(name));
}

void DefineGlobalFunction(const char* name, RefVar function) {
  RefVar tag(Intern(name));
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, tag, function);
}

void ReadEnvironment() {
  // The variable is looked up once in the life of the process. The value is copied, as the
  // environment's own string may change later; an empty value counts as unset.
  if (sProfiler.environmentRead) return;
  sProfiler.environmentRead = true;
  const char* value = std::getenv("VELTOR_VS_PROFILE");
  if (value != nullptr && value[0] != '\0') sProfiler.path = strdup(value);
}

}  // namespace

// Leaves an empty string for anything but a symbol or a string, which callers take as "no name".
// The result is cut to size - 1 characters and ended with a zero; a size of 0 or less leaves the
// buffer untouched.
void NameText(Ref value, char* buffer, long size) {
  if (size <= 0) return;
  buffer[0] = '\0';
  long used = 0;
  if (IsSymbol(value)) {
    const char* name = SymbolName(value);
    while (name[used] != '\0' && used < size - 1) {
      buffer[used] = name[used];
      ++used;
    }
  } else if (IsString(value)) {
    // The length of a string object is in bytes, so it is divided to count characters. The loop
    // also stops at the first zero character, which keeps the terminator out.
    long count = Length(value) / static_cast<long>(sizeof(UniChar));
    const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(value));
    for (long k = 0; k < count && used < size - 1 && characters[k] != 0; ++k)
      buffer[used++] = characters[k] >= 32 && characters[k] <= 126 ? static_cast<char>(characters[k]) : '?';
  }
  buffer[used] = '\0';
}

void VSProfilerInit() {
  DefineGlobalFunction("HostVSProfileStart", MakeCFunction(FHostVSProfileStart, 0, nullptr));
  DefineGlobalFunction("HostVSProfileStop", MakeCFunction(FHostVSProfileStop, 0, nullptr));
  DefineGlobalFunction("HostVSProfileReset", MakeCFunction(FHostVSProfileReset, 0, nullptr));
  DefineGlobalFunction("HostVSProfileRunning", MakeCFunction(FHostVSProfileRunning, 0, nullptr));
  DefineGlobalFunction("HostVSProfileReport", MakeCFunction(FHostVSProfileReport, 1, nullptr));
  ReadEnvironment();
  // With a report path in the environment, profiling starts without any script call;
  // VSProfilerFinish writes the report.
  if (sProfiler.path != nullptr && !sProfiler.running) VSProfilerStart(kProfileDefaultCapacity);
}

bool VSProfilerStart(long capacity) {
  if (sProfiler.running) return true;
  // The tables are made by the first successful start and kept, so a later start ignores its
  // capacity and adds to the data already collected.
  if (sProfiler.entries == nullptr) {
    uint64_t entries = capacity > 1 ? static_cast<uint64_t>(capacity) : kProfileDefaultCapacity;
    // The smallest power of two that is at least twice the capacity: 1000 entries give 2048 slots.
    // Half of them stay empty, which keeps probing short and lets it end.
    uint64_t tableSize = 1;
    while (tableSize < 2 * entries)
      tableSize *= 2;
    auto* table = static_cast<ProfileEntry*>(std::calloc(entries, sizeof(ProfileEntry)));
    auto* index = static_cast<uint64_t*>(std::calloc(tableSize, sizeof(uint64_t)));
    auto* stackMemory = static_cast<ProfileStackRecord*>(
        std::calloc(kProfileStackCount * kProfileStackLimit, sizeof(ProfileStackRecord)));
    // All three blocks or none: after a failure the state is unchanged, and a later start can try
    // again.
    if (table == nullptr || index == nullptr || stackMemory == nullptr) {
      std::free(table);
      std::free(index);
      std::free(stackMemory);
      return false;
    }
    sProfiler.entries = table;
    sProfiler.capacity = entries;
    sProfiler.tableSize = tableSize;
    sProfiler.index = index;
    sProfiler.stackMemory = stackMemory;
    // Must follow the assignments, since it writes entry 0, the index and the stacks' record
    // pointers.
    ClearData();
  }
  // Registered afresh on every start: a new object heap forgets the clients of the last one, and a
  // client registered twice would be updated twice by each collection.
  DIYGCUnregister(&sProfiler);
  DIYGCRegister(&sProfiler, ProfilerMark, ProfilerUpdate);
  sProfiler.registered = true;
  ClearStacks();
  sProfiler.startTime = gProfilerClock();
  sProfiler.previousHook = InstallFramesFunctionProfiler(Profiler, nullptr);
  sProfiler.running = true;
  // Switched on last, when the tables, stacks and start time are ready for the first event.
  EnableFramesFunctionProfiling(true);
  return true;
}

void VSProfilerStop() {
  if (!sProfiler.running) return;
  // Switched off first, so that no event reaches the stacks while they are being closed.
  EnableFramesFunctionProfiling(false);
  InstallFramesFunctionProfiler(sProfiler.previousHook.procedure, sProfiler.previousHook.data);
  uint64_t now = gProfilerClock();
  // Functions still running are closed as if they returned now, so their time up to this moment is
  // kept and their depths go back to 0.
  for (ProfileStack& stack : sProfiler.stacks)
    while (stack.depth > 0)
      CloseTop(stack, now);
  ClearStacks();
  sProfiler.elapsed += Since(sProfiler.startTime, now);
  sProfiler.running = false;
}

void VSProfilerReset() {
  if (sProfiler.entries == nullptr) return;
  // Also allowed while running: activations open at this moment lose their records, and their
  // later returns are ignored.
  ClearData();
}

bool VSProfilerRunning() {
  return sProfiler.running;
}

void VSProfilerWriteReport(FILE* stream) {
  if (sProfiler.entries == nullptr) return;
  uint64_t now = gProfilerClock();
  // Taken once, since the arrays are sized by it and naming functions may run code while the
  // profile is still active.
  uint64_t count = sProfiler.count;
  auto* exclusive = static_cast<uint64_t*>(std::malloc(count * sizeof(uint64_t)));
  auto* inclusive = static_cast<uint64_t*>(std::malloc(count * sizeof(uint64_t)));
  auto* depth = static_cast<int64_t*>(std::malloc(count * sizeof(int64_t)));
  auto* order = static_cast<uint64_t*>(std::malloc(count * sizeof(uint64_t)));
  if (exclusive == nullptr || inclusive == nullptr || depth == nullptr || order == nullptr) {
    std::free(exclusive);
    std::free(inclusive);
    std::free(depth);
    std::free(order);
    std::fputs("### VeltorScript profile: no memory for the report\n", stream);
    return;
  }
  for (uint64_t k = 0; k < count; ++k) {
    exclusive[k] = sProfiler.entries[k].exclusive;
    inclusive[k] = sProfiler.entries[k].inclusive;
    depth[k] = sProfiler.entries[k].depth;
    order[k] = k;
  }
  // The open activations, closed into the copies as if they returned now.
  for (const ProfileStack& stack : sProfiler.stacks) {
    // Goes from the innermost activation outwards, handing each one's time to its caller. With f
    // open since 0, g since 40 and now 100, g gets 60 and f gets 100 - 60 = 40 exclusive.
    uint64_t carried = 0;
    for (long k = stack.depth - 1; k >= 0; --k) {
      const ProfileStackRecord& record = stack.records[k];
      uint64_t e = record.entry;
      carried = CloseInto(record, record.child + carried, now, exclusive[e], inclusive[e], depth[e]);
    }
  }
  uint64_t profiled = sProfiler.elapsed + (sProfiler.running ? Since(sProfiler.startTime, now) : 0);
  // Sorts numbers and not entries, as the index and the stacks refer to entries by position. Equal
  // times keep the order in which the functions were first called.
  std::stable_sort(order, order + count, [&](uint64_t a, uint64_t b) { return exclusive[a] > exclusive[b]; });

  long functions = 0;
  for (uint64_t k = 0; k < count; ++k)
    if (sProfiler.entries[k].calls != 0) ++functions;
  std::fprintf(stream,
               "### VeltorScript profile: %.3f s profiled, %lu calls of %ld functions, %lu collections "
               "taking %.3f s%s\n",
               static_cast<double>(profiled) / 1e9, static_cast<unsigned long>(sProfiler.totalCalls), functions,
               static_cast<unsigned long>(sProfiler.gcCount), static_cast<double>(sProfiler.gcTime) / 1e9,
               sProfiler.running ? " (still running)" : "");
  if (sProfiler.untimedCalls != 0)
    std::fprintf(stream, "# %lu calls deeper than the profiler's %ld were counted but not timed\n",
                 static_cast<unsigned long>(sProfiler.untimedCalls), kProfileStackLimit);
  std::fputs("# (tools/host/vsprofile.py reads this; --romsrc names the ROM's functions by their romsrc paths)\n",
             stream);
  std::fprintf(stream, "#%11s %12s %10s %6s  %-6s %-10s %-10s  %s\n", "excl.ms", "incl.ms", "calls", "excl%",
               "kind", "rom", "code", "function");
  // Collections get a line of their own because their time was taken out of the functions'
  // exclusive times.
  std::fprintf(stream, kLineFormat, Milliseconds(sProfiler.gcTime), Milliseconds(sProfiler.gcTime),
               static_cast<unsigned long>(sProfiler.gcCount), Percentage(sProfiler.gcTime, profiled), "gc", "-",
               "-", "(garbage collection)");
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t number = order[k];
    const ProfileEntry& entry = sProfiler.entries[number];
    // Entry 0 exists from the start, and is left out unless the table really overflowed.
    if (entry.calls == 0) continue;
    char rom[24] = "-";
    char code[24] = "-";
    if (number != 0) {
      ROMColumn(entry.function, rom, sizeof rom);
      // A script entry's key is its instructions object, so this column locates the code and the
      // one before it the function.
      if (entry.kind == kKindScript) ROMColumn(entry.key, code, sizeof code);
    }
    char name[kEntryNameSize];
    EntryName(number, name, kEntryNameSize);
    const char* kind = entry.kind == kKindScript ? "vs" : entry.kind == kKindNative ? "native" : "other";
    std::fprintf(stream, kLineFormat, Milliseconds(exclusive[number]), Milliseconds(inclusive[number]),
                 static_cast<unsigned long>(entry.calls), Percentage(exclusive[number], profiled), kind, rom, code,
                 name);
  }
  std::fputs("### end\n", stream);
  std::fflush(stream);
  std::free(exclusive);
  std::free(inclusive);
  std::free(depth);
  std::free(order);
}

// Answers false when profiling was never started or the file cannot be opened; a null path writes
// to standard output.
bool VSProfilerReport(const char* path) {
  if (sProfiler.entries == nullptr) return false;
  if (path == nullptr) {
    VSProfilerWriteReport(stdout);
    return true;
  }
  FILE* stream = std::fopen(path, "w");
  if (stream == nullptr) {
    std::fprintf(stderr, "[frames] the VeltorScript profile cannot be written to %s\n", path);
    return false;
  }
  VSProfilerWriteReport(stream);
  std::fclose(stream);
  return true;
}

void VSProfilerFinish() {
  // Covers a process that ends without VSProfilerInit having read the variable.
  ReadEnvironment();
  if (sProfiler.path == nullptr || sProfiler.entries == nullptr) return;
  // Stopping first closes the open activations, so the report shows final times and not a running
  // profile.
  VSProfilerStop();
  VSProfilerReport(sProfiler.path);
}

bool VSProfilerCounts(const RefVar& function, unsigned long* calls, unsigned long* inclusive,
                      unsigned long* exclusive) {
  if (sProfiler.entries == nullptr) return false;
  uint8_t kind;
  // Uses the same key as the hook, so any closure of a function answers the totals of all of them.
  // Time of activations still open is not included.
  uint64_t number = FindEntry(KeyOf(function.Get(), &kind));
  // The shared entry does not count as an answer; the three results are left untouched.
  if (number == 0) return false;
  const ProfileEntry& entry = sProfiler.entries[number];
  *calls = entry.calls;
  *inclusive = entry.inclusive;
  *exclusive = entry.exclusive;
  return true;
}

void VSProfilerGCTotals(unsigned long* count, unsigned long* nanoseconds) {
  *count = sProfiler.gcCount;
  *nanoseconds = sProfiler.gcTime;
}
