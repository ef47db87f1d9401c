// The host's stand-ins for the handheld's processor and chips. The clock is simulated unless the
// embedding host asks for the real one, so that runs are reproducible; interrupts are only noted here
// and delivered at task switches (HostTasks.cpp). Nothing here allocates on a path a task switch takes.
#include "kernel/host/HostMachine.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The C library's record of where the main thread's stack began (the dynamic loader's symbol).
extern "C" void* __libc_stack_end;

std::atomic<bool> gHostAlarmArmed{false};
Int64 gHostAlarmTime{0, 0};
std::atomic<bool> gHostTimeSliceArmed{false};
Int64 gHostTimeSliceDeadline{0, 0};
std::atomic<bool> gHostInterruptEnabled{false};
bool gHostRTCAlarmArmed = false;
unsigned long gHostRTCAlarmSeconds = 0;
unsigned long gHostRealTimeClockBase = 0;
long gHostInterruptLevel = 0;
unsigned long gHostDomainAccess = 0;
bool gHostPoweredOff = false;
unsigned long gHostResetCount = 0;
void (*gHostResetHook)() = nullptr;

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
// A time unit is 1,250,000 / 4608 ns: 3,686,400 units per second reduced by their common factor.
constexpr int64_t kUnitsPerStep = 4608;
constexpr int64_t kNanosecondsPerStep = 1250000;

// ----- Atomic sections -----
// The machine lock is made by static initialisation, so it exists before any code can enter it.
std::recursive_mutex gMachineLock;
std::atomic<int32_t> gAtomicCount{0};
std::atomic<int32_t> gFIQAtomicCount{0};

// ----- Clock state: other host threads read and advance it, so every word is atomic -----
std::atomic<bool> gUseRealClock{false};
std::atomic<int64_t> gRealBase{0};
std::atomic<int64_t> gSimulatedClock{0};

// ----- Interrupt sources (changed by the baton holder only) -----
struct InterruptSource {
  HostDeadlineProc deadline;
  HostDeliverProc deliver;
};
InterruptSource gSources[kHostInterruptSourceLimit];
int gSourceCount = 0;

// ----- Section map and physical regions, made on first use -----
constexpr unsigned kSectionShift = 20;
constexpr unsigned long kSectionOffsetMask = (1ul << kSectionShift) - 1;

std::map<unsigned long, unsigned long>& Sections() {
  static std::map<unsigned long, unsigned long> sections;
  return sections;
}

std::vector<PhysicalRegion>& Regions() {
  static std::vector<PhysicalRegion> regions;
  return regions;
}

// ----- Power state: the embedding host's threads change it while a task sleeps -----
std::atomic<bool> gAsleep{false};
std::atomic<bool> gWindowOpened{false};
std::atomic<unsigned long> gPendingWakeEvents{0};
std::atomic<unsigned long> gSleepCount{0};
std::atomic<unsigned long> gWakeAfterMilliseconds{0};

constexpr unsigned long kWakeSuspendKey = 0x800000;
constexpr unsigned long kPowerEventNormal = 1;
constexpr unsigned long kPowerEventSuspend = 2;
constexpr unsigned long kPowerEventRTCAlarm = 3;
constexpr auto kPowerPollInterval = std::chrono::milliseconds(10);

// ----- The idle task's sleep: other threads end it early when an interrupt source became due -----
std::mutex gIdleSleepLock;
std::condition_variable gIdleSleepWake;
bool gIdleSleepWakeWanted = false;  // under gIdleSleepLock

// The fixed serial number of this machine.
constexpr unsigned char kSerialNumber[16] = {0x56, 0x45, 0x4C, 0x54, 0x00, 0x00, 0x00, 0x01,
                                             0x48, 0x4F, 0x53, 0x54, 0x00, 0x00, 0x00, 0x01};

constexpr unsigned long kCPUType = 3;
constexpr unsigned long kCPUClockSpeed = 10628891;
constexpr unsigned long kRamSize = 4194304;

int64_t NowUnits() {
  if (!gUseRealClock.load()) return gSimulatedClock.load();
  return HostNanosecondsToUnits(HostMonotonicNanoseconds() - gRealBase.load());
}

void WriteError(const char* text) {
  std::fputs(text, stderr);
}

}  // namespace

// ----- Atomic sections and exchange -----

void EnterAtomic() {
  gMachineLock.lock();
  gAtomicCount.fetch_add(1);
}

void ExitAtomic() {
  gAtomicCount.fetch_sub(1);
  gMachineLock.unlock();
}

void EnterFIQAtomic() {
  gMachineLock.lock();
  gFIQAtomicCount.fetch_add(1);
}

void ExitFIQAtomic() {
  gFIQAtomicCount.fetch_sub(1);
  gMachineLock.unlock();
}

void LeaveAtomicSectionsForGood() {
  // Taking the lock fails when another thread holds it; when it succeeds, the sections counted were
  // entered by this thread (or there are none).
  if (!gMachineLock.try_lock()) return;
  const int32_t sections = gAtomicCount.exchange(0) + gFIQAtomicCount.exchange(0);
  for (int32_t k = 0; k <= sections; ++k)
    gMachineLock.unlock();
}

bool InAtomicSection() {
  return gAtomicCount.load() > 0 || gFIQAtomicCount.load() > 0;
}

void HostAtomicNesting(int32_t* atomic, int32_t* fiq) {
  *atomic = gAtomicCount.load();
  *fiq = gFIQAtomicCount.load();
}

unsigned long Swap(unsigned long* word, unsigned long value) {
  return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

unsigned char SwapByte(unsigned char* byte, unsigned char value) {
  return __atomic_exchange_n(byte, value, __ATOMIC_SEQ_CST);
}

// ----- Interrupts -----

void DisableInterrupt(void*) {
  gHostInterruptEnabled = false;
}

void QuickEnableInterrupt(void*) {
  gHostInterruptEnabled = true;
}

void SetTimeSliceAlarm(unsigned long units) {
  gHostTimeSliceDeadline = MakeInt64(NowUnits() + static_cast<int64_t>(units));
  gHostTimeSliceArmed = true;
}

void DisableAllInterrupts() {}
void HInitInterrupts() {}
void InitInterruptTables() {}
void UpdateClock() {}
void SetDomainRange(unsigned long, unsigned long, unsigned long) {}
void ClearDomainRange(unsigned long, unsigned long, unsigned long) {}

bool IsSuperMode() {
  return gHostInterruptLevel > 0;
}

bool HostRegisterInterruptSource(HostDeadlineProc deadline, HostDeliverProc deliver) {
  for (int i = 0; i < gSourceCount; ++i)
    if (gSources[i].deadline == deadline && gSources[i].deliver == deliver) return true;
  if (gSourceCount == kHostInterruptSourceLimit) return false;
  gSources[gSourceCount++] = {deadline, deliver};
  return true;
}

void HostUnregisterInterruptSource(HostDeadlineProc deadline, HostDeliverProc deliver) {
  for (int i = 0; i < gSourceCount; ++i) {
    if (gSources[i].deadline == deadline && gSources[i].deliver == deliver) {
      gSources[i] = gSources[--gSourceCount];
      return;
    }
  }
}

void HostDeliverInterruptSources(const Int64* now) {
  // A delivery may unregister sources, so the count is read again after each entry.
  for (int i = 0; i < gSourceCount; ++i) {
    Int64 deadline{0, 0};
    InterruptSource source = gSources[i];
    if (source.deadline(&deadline) && Int64Value(deadline) <= Int64Value(*now)) source.deliver();
  }
}

bool HostInterruptSourcesDeadline(Int64* deadline) {
  bool found = false;
  int64_t earliest = 0;
  for (int i = 0; i < gSourceCount; ++i) {
    Int64 each{0, 0};
    if (!gSources[i].deadline(&each)) continue;
    if (!found || Int64Value(each) < earliest) earliest = Int64Value(each);
    found = true;
  }
  if (found) *deadline = MakeInt64(earliest);
  return found;
}

// ----- Clock -----

int64_t HostNanosecondsToUnits(int64_t nanoseconds) {
  // Whole steps of 1,250,000 ns are 4608 units each; the rest converts without overflow.
  if (nanoseconds < 0) return -HostNanosecondsToUnits(-nanoseconds);
  int64_t steps = nanoseconds / kNanosecondsPerStep;
  int64_t rest = nanoseconds % kNanosecondsPerStep;
  return steps * kUnitsPerStep + rest * kUnitsPerStep / kNanosecondsPerStep;
}

int64_t HostUnitsToNanoseconds(int64_t units) {
  if (units < 0) return -HostUnitsToNanoseconds(-units);
  int64_t steps = units / kUnitsPerStep;
  int64_t rest = units % kUnitsPerStep;
  if (steps > (INT64_MAX - kNanosecondsPerStep) / kNanosecondsPerStep) return INT64_MAX;
  return steps * kNanosecondsPerStep + rest * kNanosecondsPerStep / kUnitsPerStep;
}

void GetClock(Int64* now) {
  *now = MakeInt64(NowUnits());
}

void HostUseRealClock(bool real) {
  gRealBase = HostMonotonicNanoseconds();
  gUseRealClock = real;
}

bool HostUsesRealClock() {
  return gUseRealClock.load();
}

void HostAdvanceClock(unsigned long units) {
  gSimulatedClock.fetch_add(static_cast<int64_t>(units));
}

void HostSetClock(const Int64* value) {
  gSimulatedClock = Int64Value(*value);
}

void HostSleepUntil(const Int64* deadline) {
  int64_t target = Int64Value(*deadline);
  if (!gUseRealClock.load()) {
    // Forward only: another thread may have moved the clock past the deadline meanwhile.
    int64_t current = gSimulatedClock.load();
    while (current < target && !gSimulatedClock.compare_exchange_weak(current, target)) {
    }
    return;
  }
  for (;;) {
    int64_t now = NowUnits();
    if (now >= target) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(HostUnitsToNanoseconds(target - now)));
  }
}

void HostIdleSleepUntil(const Int64* deadline) {
  std::unique_lock<std::mutex> hold(gIdleSleepLock);
  if (!gUseRealClock.load()) {
    // The simulated clock jumps to the deadline at once: nothing is there to cut short.
    gIdleSleepWakeWanted = false;
    hold.unlock();
    HostSleepUntil(deadline);
    return;
  }
  int64_t target = Int64Value(*deadline);
  for (;;) {
    if (gIdleSleepWakeWanted) break;
    int64_t now = NowUnits();
    if (now >= target) break;
    gIdleSleepWake.wait_for(hold, std::chrono::nanoseconds(HostUnitsToNanoseconds(target - now)));
  }
  gIdleSleepWakeWanted = false;
}

void HostWakeIdleSleep() {
  {
    std::lock_guard<std::mutex> hold(gIdleSleepLock);
    gIdleSleepWakeWanted = true;
  }
  gIdleSleepWake.notify_all();
}

int64_t HostMonotonicNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SetAlarm(const Int64* when) {
  if (when->hi < 0 || Int64Value(*when) <= NowUnits()) return false;
  gHostAlarmTime = *when;
  gHostAlarmArmed = true;
  return true;
}

void DisableAlarm1() {
  gHostAlarmArmed = false;
}

// ----- Real-time clock -----

unsigned long GetRealTimeClock() {
  return gHostRealTimeClockBase + static_cast<unsigned long>(NowUnits() / kTimeUnitsPerSecond);
}

void WriteRealTimeClock(unsigned long seconds) {
  gHostRealTimeClockBase = seconds - static_cast<unsigned long>(NowUnits() / kTimeUnitsPerSecond);
}

long SetRealTimeClockAlarm(unsigned long seconds) {
  gHostRTCAlarmSeconds = seconds;
  gHostRTCAlarmArmed = true;
  return 0;
}

long ClearRealTimeClockAlarm() {
  gHostRTCAlarmArmed = false;
  return 0;
}

bool HostRTCAlarmDeadline(Int64* deadline) {
  if (!gHostRTCAlarmArmed) return false;
  unsigned long current = GetRealTimeClock();
  unsigned long ahead = gHostRTCAlarmSeconds > current ? gHostRTCAlarmSeconds - current : 0;
  *deadline = MakeInt64(NowUnits() + static_cast<int64_t>(ahead * kTimeUnitsPerSecond));
  return true;
}

// ----- Machine information -----

unsigned long LowLevelGetCPUType() {
  return kCPUType;
}

unsigned long GetCPUClockSpeed() {
  return kCPUClockSpeed;
}

unsigned long GetCPUMode() {
  return kUserMode;
}

unsigned long GetRamSize() {
  return kRamSize;
}

unsigned long GetMachineRandomSeed(unsigned long salt) {
  // Base 0: "0x" prefixes hexadecimal, a leading 0 octal, anything else decimal.
  if (const char* seed = std::getenv("VELTOR_RANDOM_SEED")) return std::strtoul(seed, nullptr, 0);
  return static_cast<unsigned long>(getpid()) ^ salt;
}

long GetSystemSerialNumber(void* serial) {
  std::memcpy(serial, kSerialNumber, sizeof kSerialNumber);
  return 0;
}

namespace {

// The main thread's stack as the C library describes it, found without reading the process's memory
// map: its top is the page above `__libc_stack_end`, and its size the stack limit less the program's
// arguments and environment above that page, which end one word below the end of the stack's mapping
// (the program's file name, `AT_EXECFN`, is the last thing there). False where that layout or a
// finite limit is not found; the caller then reads the memory map.
bool MainThreadStack(void** base, size_t* size) {
  if (getpid() != gettid()) return false;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (name == nullptr) return false;
  auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t mappingEnd = reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
  uintptr_t stackEnd = (reinterpret_cast<uintptr_t>(__libc_stack_end) & -page) + page;
  // A limit beyond what the address space leaves below the stack is the C library's to cut.
  constexpr rlim_t kMostTrustedLimit = rlim_t{1} << 30;
  if ((mappingEnd & (page - 1)) != 0 || mappingEnd < stackEnd || limit.rlim_cur > kMostTrustedLimit ||
      limit.rlim_cur <= mappingEnd - stackEnd) {
    return false;
  }
  *size = static_cast<size_t>((limit.rlim_cur - (mappingEnd - stackEnd)) & -page);
  *base = reinterpret_cast<void*>(stackEnd - *size);
  return true;
}

// Reads a hexadecimal number from text up to end; false where none begins at text.
bool ReadHex(const char** text, const char* end, uintptr_t* value) {
  const char* at = *text;
  uintptr_t number = 0;
  for (; at < end; ++at) {
    char c = *at;
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    number = number * 16 + digit;
  }
  if (at == *text) return false;
  *text = at;
  *value = number;
  return true;
}

}  // namespace

bool MainThreadStackFromMemoryMap(void** base, size_t* size) {
  if (getpid() != gettid()) return false;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  auto inside = reinterpret_cast<uintptr_t>(__libc_stack_end);
  uintptr_t stackEnd = (inside & -page) + page;
  // Each line begins "from-to "; only those two numbers are read. A line is read whole before it is
  // parsed: what a read leaves of a line moves to the front of the buffer.
  char buffer[4096];
  size_t held = 0;
  uintptr_t lastEnd = 0;
  bool found = false;
  bool atLineStart = true;
  while (!found) {
    ssize_t got = read(file, buffer + held, sizeof buffer - held);
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    const char* at = buffer;
    const char* end = buffer + held;
    while (!found) {
      const auto* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      if (newline == nullptr) break;
      uintptr_t from = 0;
      uintptr_t to = 0;
      const char* text = at;
      bool bounds = atLineStart && ReadHex(&text, newline, &from) && text < newline && *text == '-';
      if (bounds) {
        ++text;
        bounds = ReadHex(&text, newline, &to);
      }
      if (bounds) {
        if (from <= inside && inside < to) {
          // The size is the limit less what lies above the page above `__libc_stack_end`, in whole
          // pages, and reaches down no further than the mapping below.
          size_t room = static_cast<size_t>(limit.rlim_cur - (to - stackEnd)) & -page;
          if (room > stackEnd - lastEnd) room = stackEnd - lastEnd;
          *base = reinterpret_cast<void*>(stackEnd - room);
          *size = room;
          found = true;
          break;
        }
        lastEnd = to;
      }
      atLineStart = true;
      at = newline + 1;
    }
    size_t left = static_cast<size_t>(end - at);
    if (left == sizeof buffer) {
      // A line longer than the buffer: its start was read, the rest is passed over.
      left = 0;
      atLineStart = false;
    }
    std::memmove(buffer, at, left);
    held = left;
  }
  close(file);
  return found;
}

unsigned long GetStackBounds(unsigned long* bottom, void** top) {
  // A thread's stack stays where it is for the thread's life, and asking the C library for the main
  // thread's reads the process's memory map (a tenth of a booted start): each thread asks once, and
  // the main thread's is worked out from what the process was started with.
  thread_local bool known = false;
  thread_local void* base = nullptr;
  thread_local size_t size = 0;
  if (!known) {
    pthread_attr_t attributes;
    if (!MainThreadStack(&base, &size) && !MainThreadStackFromMemoryMap(&base, &size) &&
        pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstack(&attributes, &base, &size);
      pthread_attr_destroy(&attributes);
    }
    known = true;
  }
  auto highest = reinterpret_cast<unsigned long>(base) + size;
  *top = reinterpret_cast<void*>(highest);
  *bottom = highest - size;
  return size;
}

void SetDomainAccessControl(unsigned long bits) {
  gHostDomainAccess = bits;
}

// ----- Section map and physical memory -----

void AddNewSecPNJT(unsigned long virtualAddress, unsigned long physicalAddress, unsigned long, unsigned long,
                   bool) {
  Sections()[virtualAddress >> kSectionShift] = physicalAddress & ~kSectionOffsetMask;
}

void HostClearSections() {
  Sections().clear();
}

void HostRegisterPhysicalMemory(unsigned long physicalBase, unsigned long size, char* host) {
  HostUnregisterPhysicalMemory(physicalBase);
  Regions().push_back({physicalBase, size, host});
}

void HostUnregisterPhysicalMemory(unsigned long physicalBase) {
  auto& regions = Regions();
  for (auto each = regions.begin(); each != regions.end(); ++each) {
    if (each->physicalBase == physicalBase) {
      regions.erase(each);
      return;
    }
  }
}

void* VirtualAddressToPointer(unsigned long virtualAddress) {
  auto section = Sections().find(virtualAddress >> kSectionShift);
  if (section == Sections().end()) return nullptr;
  unsigned long physical = section->second + (virtualAddress & kSectionOffsetMask);
  for (const PhysicalRegion& region : Regions()) {
    if (physical >= region.physicalBase && physical - region.physicalBase < region.size)
      return region.host + (physical - region.physicalBase);
  }
  return nullptr;
}

// ----- Reset and power -----

long Reset() {
  ++gHostResetCount;
  WriteError("[host] machine reset requested\n");
  if (gHostResetHook != nullptr) gHostResetHook();
  return 0;
}

void IOPowerOffAll() {
  gHostPoweredOff = true;
  WriteError("[host] power off requested\n");
}

long PlatformPowerOnSystem() {
  gHostPoweredOff = false;
  return 0;
}

void HostPowerWake(unsigned long events) {
  if (gAsleep.load()) gPendingWakeEvents.fetch_or(events);
}

bool HostPowerAsleep() {
  return gAsleep.load();
}

unsigned long HostPowerSleeps() {
  return gSleepCount.load();
}

void HostPowerWindowOpened() {
  gWindowOpened = true;
}

void HostPowerWakeAfter(unsigned long milliseconds) {
  gWakeAfterMilliseconds = milliseconds == 0 ? 1 : milliseconds;
}

void PlatformPowerOffSystem() {
  unsigned long wakeAfter = gWakeAfterMilliseconds.exchange(0);
  if (wakeAfter == 0 && !gWindowOpened.load()) {
    // Nothing could ever wake the machine: it wakes at once as if its switch were pressed.
    gPendingWakeEvents.fetch_or(kHostWakePowerSwitch);
    return;
  }
  gSleepCount.fetch_add(1);
  gAsleep = true;
  int64_t start = HostMonotonicNanoseconds();
  if (gPendingWakeEvents.load() != 0) {
    gAsleep = false;
    return;
  }
  for (;;) {
    // The simulated clock stands still while the machine sleeps (the sleeper holds the FIQ-atomic
    // section, so the idle task cannot move it on): a sleeping machine with the real-time clock's
    // alarm armed moves it forward to the alarm's second, as time would pass on the handheld.
    Int64 alarm{0, 0};
    if (!gUseRealClock.load() && HostRTCAlarmDeadline(&alarm)) HostSleepUntil(&alarm);
    if (gHostRTCAlarmArmed && GetRealTimeClock() >= gHostRTCAlarmSeconds) {
      gPendingWakeEvents.fetch_or(kHostWakeRTCAlarm);
      gAsleep = false;
      return;
    }
    if (wakeAfter != 0 && HostMonotonicNanoseconds() - start >=
                              static_cast<int64_t>(wakeAfter) * (kNanosecondsPerSecond / 1000)) {
      gPendingWakeEvents.fetch_or(kHostWakePowerSwitch);
      gAsleep = false;
      return;
    }
    std::this_thread::sleep_for(kPowerPollInterval);
    if (gPendingWakeEvents.load() != 0) {
      gAsleep = false;
      return;
    }
  }
}

unsigned long PlatformPowerEvent() {
  return gPendingWakeEvents.exchange(0);
}

unsigned long PlatformTranslatePowerEvent(unsigned long events) {
  if (events & kWakeSuspendKey) return kPowerEventSuspend;
  if (events & kHostWakeRTCAlarm) return kPowerEventRTCAlarm;
  return kPowerEventNormal;
}
