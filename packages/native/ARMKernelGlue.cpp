// The kernel glue of ARM drivers: events and times, delay timers with their busy rounds, a few plain
// functions, and the conversion of message contents between the two layouts.
#include "packages/native/ARMKernelGlue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "kernel/UserTime.h"
#include "kernel/host/FIQTimer.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "objects/GarbageCollector.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/GlueHelpers.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"

namespace arm_kernel_glue {

using glue_helpers::Answer;
using glue_helpers::Constructed;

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
uint32_t WordAt(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutWordAt(unsigned char* p, uint32_t v) {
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

// The ARM objects that have host objects behind them, by (address, tag).
constexpr uint32_t kTagEventHandler = 0x61656820;  // 'aeh '
struct RegistryEntry {
  unsigned int address;
  uint32_t tag;
  void* host;
};
std::vector<RegistryEntry>& Registry() {
  static auto* registry = new std::vector<RegistryEntry>;
  return *registry;
}
void* RegistryFind(unsigned int address, uint32_t tag) {
  for (const RegistryEntry& e : Registry())
    if (e.address == address && e.tag == tag) return e.host;
  return nullptr;
}
void RegistryRemove(unsigned int address, uint32_t tag) {
  auto& registry = Registry();
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [&](const RegistryEntry& e) { return e.address == address && e.tag == tag; }),
                 registry.end());
}

bool KernelTracing() {
  static const bool trace = std::getenv("VELTOR_TRACE_ARMPROTOCOLS") != nullptr;
  return trace;
}

TARMEventHandler* HandlerOf(ARMTrapContext& trap) {
  auto* handler = static_cast<TARMEventHandler*>(RegistryFind(trap.Arg(0), kTagEventHandler));
  if (handler == nullptr) ThrowMsg("armcpu: not an event handler the ARM code made");
  return handler;
}

bool Glue_TAEventHandler_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 20);
  if (self == 0) return Answer(trap, 0);
  trap.Write32(self, 0x0001D42C);
  for (unsigned int k = 4; k < 20; k += 4)
    trap.Write32(self + k, 0);
  auto* handler = new TARMEventHandler(self);
  Registry().push_back(RegistryEntry{self, kTagEventHandler, handler});
  return Answer(trap, self);
}
bool Glue_TAEventHandler_dtor(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  if (auto* handler = static_cast<TARMEventHandler*>(RegistryFind(self, kTagEventHandler))) {
    RegistryRemove(self, kTagEventHandler);
    delete handler;
  }
  if ((trap.Arg(1) & 1) != 0 && self != 0) ARMFree(self);
  return Answer(trap, 0);
}
bool Glue_TAEventHandler_Init(void*, ARMTrapContext& trap) {
  TARMEventHandler* handler = HandlerOf(trap);
  long result = handler->Init(trap.Arg(1), trap.Arg(2));
  trap.Write32(trap.Arg(0) + 8, trap.Arg(2));
  trap.Write32(trap.Arg(0) + 12, trap.Arg(1));
  if (KernelTracing())
    std::fprintf(stderr, "[armkernel] event handler %08x for %08x/%08x -> %ld\n", trap.Arg(0), trap.Arg(2),
                 trap.Arg(1), result);
  return Answer(trap, static_cast<unsigned int>(result));
}
bool Glue_AETestEvent(void*, ARMTrapContext& trap) {
  return Answer(trap, 1);
}
bool Glue_Nothing(void*, ARMTrapContext& trap) {
  return Answer(trap, 0);
}

struct Row {
  const char* name;
  RegisteredGlue glue;
};
const Row kKernelGlue[] = {
    {"TAEventHandler constructor", Glue_TAEventHandler_ctor},
    {"TAEventHandler destructor", Glue_TAEventHandler_dtor},
    {"TAEventHandler Init", Glue_TAEventHandler_Init},
    {"TAEventHandler AETestEvent", Glue_AETestEvent},
    {"TAEventHandler AEHandlerProc", Glue_Nothing},
    {"TAEventHandler AECompletionProc", Glue_Nothing},
    {"TAEventHandler IdleProc", Glue_Nothing},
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
  if (const ARMEventTranslator* t = TranslatorFor(WordAt(&head[0]), WordAt(&head[4]), WordAt(&head[8])))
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
    if (const ARMEventTranslator* t = TranslatorFor(WordAt(&arm[0]), WordAt(&arm[4]), WordAt(&arm[8]))) {
      t->widen(arm.data(), armSize, out);
      return;
    }
  uint64_t fields[2] = {WordAt(&arm[0]), WordAt(&arm[4])};
  std::memcpy(out, fields, sizeof fields);
  std::memcpy(out + 16, arm.data() + 8, armSize - 8);
}

unsigned long ARMSizeFor(const unsigned char* host, unsigned long hostSize) {
  if (hostSize < 16) return hostSize;
  if (hostSize >= 24) {
    if (const ARMEventTranslator* t =
            TranslatorFor(static_cast<uint32_t>(HostField(host, 0)),
                          static_cast<uint32_t>(HostField(host, 8)), WordAt(host + 16)))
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
                                                static_cast<uint32_t>(HostField(host, 8)), WordAt(host + 16))
                                : nullptr) {
    t->narrow(host, hostSize, arm.data());
  } else {
    PutWordAt(&arm[0], static_cast<uint32_t>(HostField(host, 0)));
    PutWordAt(&arm[4], static_cast<uint32_t>(HostField(host, 8)));
    std::memcpy(arm.data() + 8, host + 16, hostSize - 16);
  }
  // Only the room the caller gave is written: a reply larger than the ARM buffer is cut.
  unsigned long count = std::min(armSize, armRoom);
  for (unsigned long k = 0; k < count; ++k)
    WriteByte(ctx, armAddress + static_cast<unsigned int>(k), arm[k]);
  return armSize;
}

TARMEventHandler* ARMEventHandlerOf(unsigned int armHandler) {
  return static_cast<TARMEventHandler*>(RegistryFind(armHandler, kTagEventHandler));
}

// The code of a slot of the ARM object's virtual table.
unsigned int ARMVirtualSlot(unsigned int object, int slot) {
  unsigned int table = 0;
  if (!ARMRead32(object, &table)) ThrowMsg("armcpu: not an event handler the ARM code made");
  return table + 4 * static_cast<unsigned int>(slot);
}

bool TARMEventHandler::AETestEvent(TAEvent* event) {
  unsigned int buffer = ARMAlloc(8, true);
  if (buffer == 0) return false;
  ARMWrite32(buffer, static_cast<unsigned int>(event != nullptr ? event->fEventClass : 0));
  ARMWrite32(buffer + 4, static_cast<unsigned int>(event != nullptr ? event->fEventID : 0));
  unsigned int args[3] = {fARMObject, buffer, 0};
  unsigned int result = 0;
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { result = ARMCall(ARMVirtualSlot(fARMObject, 1), args, 3); });
  ARMFree(buffer);
  if (e != nullptr) handler.PassOn();
  return (result & 0xFF) != 0;
}

void TARMEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  Deliver(2, token, size, event);
}
void TARMEventHandler::AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  Deliver(3, token, size, event);
}
void TARMEventHandler::IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  Deliver(4, token, size, event);
}

void TARMEventHandler::Deliver(int slot, TUMsgToken* token, unsigned long* size, TAEvent* event) {
  unsigned long hostSize = size != nullptr ? *size : 0;
  const auto* hostBytes = reinterpret_cast<const unsigned char*>(event);
  unsigned long armSize = event != nullptr ? ARMSizeFor(hostBytes, hostSize) : 0;
  unsigned int buffer = 0;
  if (event != nullptr) {
    buffer = ARMAlloc(static_cast<unsigned int>(armSize + 4), true);
    if (buffer != 0) Narrow(nullptr, hostBytes, hostSize, buffer, armSize + 4);
  }
  unsigned int cell = ARMAlloc(4, false);
  ARMWrite32(cell, static_cast<unsigned int>(armSize));
  fBuffer = buffer;
  fEvent = event;
  unsigned int mirror = 0;
  if (token != nullptr) {
    mirror = ARMMirrorFor(token, 16, 0x6D746F6B);  // 'mtok'
    ARMWrite32(mirror, static_cast<unsigned int>(token->fMsgId));
    ARMWrite32(mirror + 4, static_cast<unsigned int>(token->fReplyId));
    ARMWrite32(mirror + 8, static_cast<unsigned int>(token->fSignature));
    ARMWrite32(mirror + 12, static_cast<unsigned int>(token->fCollectedId));
  }
  unsigned int args[4] = {fARMObject, mirror, cell, buffer};
  TExceptionHandler handler;
  Exception* e = handler.Run([&] {
    ARMCall(ARMVirtualSlot(fARMObject, slot), args, 4);
    unsigned int newSize = 0;
    ARMRead32(cell, &newSize);
    // The ARM code's changes go back when they fit the host's event.
    if (buffer != 0 && size != nullptr) {
      unsigned long widened = HostSizeFor(nullptr, buffer, newSize);
      if (widened <= hostSize) {
        Widen(nullptr, buffer, newSize, event);
        *size = widened;
      }
    }
  });
  fBuffer = 0;
  fEvent = nullptr;
  ARMFree(cell);
  if (buffer != 0) ARMFree(buffer);
  if (token != nullptr) ARMForgetMirror(token);
  if (e != nullptr) handler.PassOn();
}

void InstallARMKernelGlue() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const Row& row : kKernelGlue)
    ARMRegisterGlue(row.name, row.glue);
}
