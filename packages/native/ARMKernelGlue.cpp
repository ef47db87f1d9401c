// The kernel glue of ARM drivers: events and times, delay timers with their busy rounds, a few plain
// functions, and the conversion of message contents between the two layouts.
#include "packages/native/ARMKernelGlue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/UserTime.h"
#include "kernel/host/FIQTimer.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "objects/GarbageCollector.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"

namespace arm_kernel_glue {

std::vector<const ARMEventTranslator*>& Translators() {
  static auto* translators = new std::vector<const ARMEventTranslator*>;
  return *translators;
}

bool ReadByte(ARMTrapContext* ctx, unsigned int address, unsigned char* c) {
  return ctx != nullptr ? ctx->Read8(address, c) : ARMRead8(address, c);
}
void WriteByte(ARMTrapContext* ctx, unsigned int address, unsigned char c) {
  if (ctx != nullptr)
    ctx->Write8(address, c);
  else
    ARMWrite8(address, c);
}
std::vector<unsigned char> ReadBytes(ARMTrapContext* ctx, unsigned int address, unsigned long size) {
  std::vector<unsigned char> bytes(size, 0);
  for (unsigned long k = 0; k < size; ++k)
    ReadByte(ctx, address + static_cast<unsigned int>(k), &bytes[k]);
  return bytes;
}
uint32_t BigWord(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutBigWord(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
const ARMEventTranslator* TranslatorFor(uint32_t eventClass, uint32_t eventId, uint32_t first) {
  for (const ARMEventTranslator* t : Translators())
    if (t->match(eventClass, eventId, first)) return t;
  return nullptr;
}
// A host field of the header: 64 bits in host order.
uint64_t HostField(const unsigned char* host, unsigned long offset) {
  uint64_t value = 0;
  std::memcpy(&value, host + offset, sizeof value);
  return value;
}

bool Answer(ARMTrapContext& trap, unsigned int value) {
  trap.Return(value);
  return true;
}
unsigned int Constructed(ARMTrapContext& trap, unsigned int size) {
  unsigned int self = trap.Arg(0);
  return self != 0 ? self : ARMAlloc(size, true);
}

// One round of a busy wait: the task counts as busy, and interrupts due are delivered unless the host
// is at interrupt level already.
void BusyRound() {
  HostTaskBusy();
  if (gHostInterruptLevel == 0) HostDeliverInterrupts();
}

bool Glue_TAEvent_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 8);
  if (self != 0) {
    trap.Write32(self, 0x76656C74);  // 'velt'
    trap.Write32(self + 4, 0);
  }
  return Answer(trap, self);
}
bool Glue_TUPort_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 8);
  if (self != 0) {
    trap.Write32(self, trap.Arg(1));
    trap.Write32(self + 4, 0);
  }
  return Answer(trap, self);
}
bool Glue_GetRefCon(void*, ARMTrapContext& trap) {
  if (trap.Arg(1) != 0) trap.Write32(trap.Arg(1), 0);
  return Answer(trap, 0);
}
void WriteTime(ARMTrapContext& trap, unsigned int address, const TTime& time) {
  trap.Write32(address, static_cast<unsigned int>(time.fHigh));
  trap.Write32(address + 4, static_cast<unsigned int>(time.fLow));
}
bool Glue_GetGlobalTime(void*, ARMTrapContext& trap) {
  WriteTime(trap, trap.Arg(0), GetGlobalTime());
  return Answer(trap, trap.Arg(0));
}
bool Glue_GetTaskTime(void*, ARMTrapContext& trap) {
  WriteTime(trap, trap.Arg(0), GetTaskTime(trap.Arg(1)));
  return Answer(trap, trap.Arg(0));
}
bool Glue_TTime_ConvertTo(void*, ARMTrapContext& trap) {
  unsigned int high = 0, low = 0;
  trap.Read32(trap.Arg(0), &high);
  trap.Read32(trap.Arg(0) + 4, &low);
  TTime time;
  time.fHigh = static_cast<int32_t>(high);
  time.fLow = low;
  return Answer(trap, static_cast<unsigned int>(time.ConvertTo(trap.Arg(1))));
}
bool Glue_TDelayTimer_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 12);
  if (self != 0)
    for (unsigned int k = 0; k < 12; k += 4)
      trap.Write32(self + k, 0);
  return Answer(trap, self);
}
bool Glue_GetHardwareTime(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(FIQTimerCounter()));
}
bool Glue_ConvertFromHardwareTime(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(TDelayTimer::ConvertFromHardwareTime(trap.Arg(1))));
}
bool Glue_ConvertToHardwareTime(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(TDelayTimer::ConvertToHardwareTime(trap.Arg(1))));
}
bool Glue_ShortTimerDelay(void*, ARMTrapContext& trap) {
  ShortTimerDelay(trap.Arg(0));
  BusyRound();
  return Answer(trap, 0);
}
bool Glue_ResetTimeOut(void*, ARMTrapContext& trap) {
  trap.Write32(trap.Arg(0) + 4, trap.Arg(1));
  trap.Write32(trap.Arg(0), static_cast<unsigned int>(FIQTimerCounter()));
  return Answer(trap, 0);
}
bool TimedOutBy(ARMTrapContext& trap, unsigned int delay) {
  BusyRound();
  unsigned int start = 0;
  trap.Read32(trap.Arg(0), &start);
  return delay <= static_cast<unsigned int>(FIQTimerCounter()) - start;
}
bool Glue_TimedOut(void*, ARMTrapContext& trap) {
  unsigned int delay = 0;
  trap.Read32(trap.Arg(0) + 4, &delay);
  return Answer(trap, TimedOutBy(trap, delay) ? 1 : 0);
}
bool Glue_TimedOutBy(void*, ARMTrapContext& trap) {
  return Answer(trap, TimedOutBy(trap, trap.Arg(1)) ? 1 : 0);
}
bool Glue_ShortTimerDelayUntil(void*, ARMTrapContext& trap) {
  unsigned int start = 0;
  trap.Read32(trap.Arg(0), &start);
  while (static_cast<unsigned int>(FIQTimerCounter()) - start < trap.Arg(1))
    BusyRound();
  return Answer(trap, 0);
}
bool Glue_DebugStr(void*, ARMTrapContext& trap) {
  char text[256];
  if (!trap.ReadCString(trap.Arg(0), text, sizeof text)) text[0] = 0;
  std::fprintf(stderr, "[armcpu] DebugStr: %s\n", text);
  return Answer(trap, 0);
}
bool Glue_ZeroBytes(void*, ARMTrapContext& trap) {
  unsigned int address = trap.Arg(0);
  for (unsigned int k = 0; k < trap.Arg(1); ++k)
    if (!trap.Write8(address + k, 0)) break;
  return Answer(trap, 0);
}
bool Glue_GC(void*, ARMTrapContext& trap) {
  GC();
  return Answer(trap, 0);
}
// rand's seed, private to this glue.
uint32_t sSeed = 1;
bool Glue_rand(void*, ARMTrapContext& trap) {
  sSeed = sSeed * 1103515245u + 12345u;
  return Answer(trap, (sSeed >> 16) & 0x7FFF);
}
bool Glue_srand(void*, ARMTrapContext& trap) {
  sSeed = trap.Arg(0);
  return Answer(trap, 0);
}

struct Row {
  const char* name;
  RegisteredGlue glue;
};
const Row kKernelGlue[] = {
    {"TAEvent constructor", Glue_TAEvent_ctor},
    {"TUPort constructor from a port id", Glue_TUPort_ctor},
    {"TUSemaphoreGroup GetRefCon", Glue_GetRefCon},
    {"GetGlobalTime", Glue_GetGlobalTime},
    {"GetTaskTime", Glue_GetTaskTime},
    {"TTime ConvertTo", Glue_TTime_ConvertTo},
    {"TDelayTimer constructor", Glue_TDelayTimer_ctor},
    {"TDelayTimer GetHardwareTime", Glue_GetHardwareTime},
    {"TDelayTimer ConvertFromHardwareTime", Glue_ConvertFromHardwareTime},
    {"TDelayTimer ConvertToHardwareTime", Glue_ConvertToHardwareTime},
    {"ShortTimerDelay", Glue_ShortTimerDelay},
    {"TDelayTimer ResetTimeOut", Glue_ResetTimeOut},
    {"TDelayTimer TimedOut", Glue_TimedOut},
    {"TDelayTimer TimedOut of a delay", Glue_TimedOutBy},
    {"TDelayTimer ShortTimerDelayUntil", Glue_ShortTimerDelayUntil},
    {"DebugStr", Glue_DebugStr},
    {"ZeroBytes", Glue_ZeroBytes},
    {"GC", Glue_GC},
    {"rand", Glue_rand},
    {"srand", Glue_srand},
};

}  // namespace arm_kernel_glue

using namespace arm_kernel_glue;

void ARMRegisterEventTranslator(const ARMEventTranslator* translator) {
  Translators().push_back(translator);
}

unsigned long HostSizeFor(ARMTrapContext* ctx, unsigned int armAddress, unsigned long armSize) {
  if (armSize < 8) return armSize;
  if (armAddress == 0 || armSize < 12) return armSize + 8;
  std::vector<unsigned char> head = ReadBytes(ctx, armAddress, 12);
  if (const ARMEventTranslator* t = TranslatorFor(BigWord(&head[0]), BigWord(&head[4]), BigWord(&head[8])))
    return t->hostSizeFor(armSize);
  return armSize + 8;
}

void Widen(ARMTrapContext* ctx, unsigned int armAddress, unsigned long armSize, void* host) {
  std::vector<unsigned char> arm = ReadBytes(ctx, armAddress, armSize);
  auto* out = static_cast<unsigned char*>(host);
  if (armSize < 8) {
    std::memcpy(out, arm.data(), armSize);
    return;
  }
  if (armSize >= 12)
    if (const ARMEventTranslator* t = TranslatorFor(BigWord(&arm[0]), BigWord(&arm[4]), BigWord(&arm[8]))) {
      t->widen(arm.data(), armSize, out);
      return;
    }
  uint64_t fields[2] = {BigWord(&arm[0]), BigWord(&arm[4])};
  std::memcpy(out, fields, sizeof fields);
  std::memcpy(out + 16, arm.data() + 8, armSize - 8);
}

unsigned long ARMSizeFor(const unsigned char* host, unsigned long hostSize) {
  if (hostSize < 16) return hostSize;
  if (hostSize >= 24) {
    if (const ARMEventTranslator* t =
            TranslatorFor(static_cast<uint32_t>(HostField(host, 0)),
                          static_cast<uint32_t>(HostField(host, 8)), BigWord(host + 16)))
      return t->armSizeFor(hostSize);
  }
  return hostSize - 8;
}

unsigned long Narrow(ARMTrapContext* ctx, const unsigned char* host, unsigned long hostSize,
                     unsigned int armAddress, unsigned long armRoom) {
  unsigned long armSize = ARMSizeFor(host, hostSize);
  std::vector<unsigned char> arm(armSize, 0);
  if (hostSize < 16) {
    std::memcpy(arm.data(), host, hostSize);
  } else if (const ARMEventTranslator* t =
                 hostSize >= 24 ? TranslatorFor(static_cast<uint32_t>(HostField(host, 0)),
                                                static_cast<uint32_t>(HostField(host, 8)), BigWord(host + 16))
                                : nullptr) {
    t->narrow(host, hostSize, arm.data());
  } else {
    PutBigWord(&arm[0], static_cast<uint32_t>(HostField(host, 0)));
    PutBigWord(&arm[4], static_cast<uint32_t>(HostField(host, 8)));
    std::memcpy(arm.data() + 8, host + 16, hostSize - 16);
  }
  // Only the room the caller gave is written: a reply larger than the ARM buffer is cut.
  unsigned long count = std::min(armSize, armRoom);
  for (unsigned long k = 0; k < count; ++k)
    WriteByte(ctx, armAddress + static_cast<unsigned int>(k), arm[k]);
  return armSize;
}

void InstallARMKernelGlue() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const Row& row : kKernelGlue)
    ARMRegisterGlue(row.name, row.glue);
}
