// The kernel glue of ARM drivers: events and times, delay timers with their busy rounds, a few plain
// functions, and the conversion of message contents between the two layouts.
#include "packages/native/ARMKernelGlue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "kernel/MemObjects.h"
#include "kernel/Ports.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserSemaphores.h"
#include "kernel/UserTime.h"
#include "kernel/host/FIQTimer.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"
#include "objects/GarbageCollector.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/GlueHelpers.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"

namespace arm_kernel_glue {

using glue_helpers::Answer;
using glue_helpers::Constructed;

// Carries out kernel calls for ARM code: each glue function takes its arguments from the trap and
// returns through Answer, and InstallARMKernelGlue registers them from one table. ARM objects find
// their host partners in Registry() by address and tag. Message contents go through Widen towards
// the host and Narrow towards ARM code, with registered translators asked before the plain layout
// is used. Attached buffers belong to an async record or to KeptBuffers(). In the other direction,
// TARMEventHandler turns host events into calls of the ARM object's virtual functions, and Deliver
// does the conversion both ways.
std::vector<const ARMEventTranslator*>& Translators() {
  static auto* translators = new std::vector<const ARMEventTranslator*>;
  return *translators;
}

// A null context means that no trap is being served, as when Deliver converts an event for the ARM
// handler; the access then goes through the global ARM memory calls.
bool ReadByte(ARMTrapContext* ctx, unsigned int address, unsigned char* c) {
  return ctx != nullptr ? ctx->Read8(address, c) : ARMRead8(address, c);
}
void WriteByte(ARMTrapContext* ctx, unsigned int address, unsigned char c) {
  if (ctx != nullptr)
    ctx->Write8(address, c);
  else
    ARMWrite8(address, c);
}
// Failed reads are not reported, but the result has `size` entries in any case, so callers may
// index it by the size they asked for.
std::vector<unsigned char> ReadBytes(ARMTrapContext* ctx, unsigned int address, unsigned long size) {
  std::vector<unsigned char> bytes(size, 0);
  for (unsigned long k = 0; k < size; ++k)
    ReadByte(ctx, address + static_cast<unsigned int>(k), &bytes[k]);
  return bytes;
}
// ARM words are big-endian whatever the host's order: the bytes 00 01 02 03 give 0x00010203.
uint32_t WordAt(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutWordAt(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
// The first registered translator that matches wins, so registration order matters when two accept
// the same event. `first` is the word after the header, at offset 8 in the ARM layout and 16 in
// the host's. Null means that the plain layout applies.
const ARMEventTranslator* TranslatorFor(uint32_t eventClass, uint32_t eventId, uint32_t first) {
  for (const ARMEventTranslator* t : Translators())
    if (t->match(eventClass, eventId, first)) return t;
  return nullptr;
}
// A host field of the header: 64 bits in host order.
uint64_t HostField(const unsigned char* host, unsigned long offset) {
  uint64_t value = 0;
  // Copying the bytes puts no alignment demand on the message buffer.
  std::memcpy(&value, host + offset, sizeof value);
  return value;
}

// One round of a busy wait: the task counts as busy, and interrupts due are delivered unless the host
// is at interrupt level already.
void BusyRound() {
  HostTaskBusy();
  if (gHostInterruptLevel == 0) HostDeliverInterrupts();
}

// As in the other constructors here, a zero from Constructed is answered as it is, without a write
// to memory.
bool Glue_TAEvent_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 8);
  if (self != 0) {
    trap.Write32(self, 0x76656C74);  // 'velt'
    trap.Write32(self + 4, 0);
  }
  return Answer(trap, self);
}
// The port id goes in word 0, where SendGoo and SendRPCGoo read it back.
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
// The high word comes first. Glue_TTime_ConvertTo and SendMessage read times in this same order,
// so the three must change together.
void WriteTime(ARMTrapContext& trap, unsigned int address, const TTime& time) {
  trap.Write32(address, static_cast<unsigned int>(time.fHigh));
  trap.Write32(address + 4, static_cast<unsigned int>(time.fLow));
}
bool Glue_GetGlobalTime(void*, ARMTrapContext& trap) {
  WriteTime(trap, trap.Arg(0), GetGlobalTime());
  return Answer(trap, trap.Arg(0));
}
// The time is returned through memory: Arg(0) is where the caller wants it and is also the answer,
// which moves the task down to Arg(1).
bool Glue_GetTaskTime(void*, ARMTrapContext& trap) {
  WriteTime(trap, trap.Arg(0), GetTaskTime(trap.Arg(1)));
  return Answer(trap, trap.Arg(0));
}
bool Glue_TTime_ConvertTo(void*, ARMTrapContext& trap) {
  unsigned int high = 0, low = 0;
  trap.Read32(trap.Arg(0), &high);
  trap.Read32(trap.Arg(0) + 4, &low);
  TTime time;
  // The high word carries the sign and the low word is plain magnitude, hence the signed cast on
  // one of them alone.
  time.fHigh = static_cast<int32_t>(high);
  time.fLow = low;
  return Answer(trap, static_cast<unsigned int>(time.ConvertTo(trap.Arg(1))));
}
// Word 0 is the counter value at the start and word 4 the delay, as Glue_ResetTimeOut fills them
// and Glue_TimedOut reads them.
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
  // Interrupts that came due during the delay get their chance here, before the ARM code goes on.
  BusyRound();
  return Answer(trap, 0);
}
bool Glue_ResetTimeOut(void*, ARMTrapContext& trap) {
  trap.Write32(trap.Arg(0) + 4, trap.Arg(1));
  trap.Write32(trap.Arg(0), static_cast<unsigned int>(FIQTimerCounter()));
  return Answer(trap, 0);
}
// Runs a busy round before looking at the counter, so ARM code that polls in a loop still lets
// interrupts in. The counter is read after that round, and the time it took counts as elapsed.
bool TimedOutBy(ARMTrapContext& trap, unsigned int delay) {
  BusyRound();
  unsigned int start = 0;
  trap.Read32(trap.Arg(0), &start);
  // Unsigned subtraction gives the right elapsed count across a wrap: from start 0xFFFFFFF0 to
  // counter 0x10 is 0x20, so a delay of 0x20 has run out. A delay of 0 has run out at once.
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
// Waits until the counter is Arg(1) past the timer's start, which may already be so on entry. The
// difference wraps as in TimedOutBy, and each turn runs a busy round so that interrupts are not
// held up by the wait.
bool Glue_ShortTimerDelayUntil(void*, ARMTrapContext& trap) {
  unsigned int start = 0;
  trap.Read32(trap.Arg(0), &start);
  while (static_cast<unsigned int>(FIQTimerCounter()) - start < trap.Arg(1))
    BusyRound();
  return Answer(trap, 0);
}
bool Glue_DebugStr(void*, ARMTrapContext& trap) {
  char text[256];
  // A string that cannot be read is printed as an empty one, so the trace line still shows that
  // the call was made.
  if (!trap.ReadCString(trap.Arg(0), text, sizeof text)) text[0] = 0;
  std::fprintf(stderr, "[armcpu] DebugStr: %s\n", text);
  return Answer(trap, 0);
}
// Stops at the first byte that cannot be written; the bytes before it stay cleared and the caller
// is not told.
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
// The seed advances modulo 2^32 and bits 30 to 16 are the answer, so results run from 0 to 32767.
// From the starting seed 1 the next seed is 1103527590 and the answer 16838.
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
// The host pointer has lost its type, and the tag is what says which type to cast it back to. A
// lookup with one tag must therefore always be paired with the same host class.
struct RegistryEntry {
  unsigned int address;
  uint32_t tag;
  void* host;
};
// Allocated once and never destroyed, so the list stays usable while other statics are torn down
// at exit. The other lists here are made the same way.
std::vector<RegistryEntry>& Registry() {
  static auto* registry = new std::vector<RegistryEntry>;
  return *registry;
}
void* RegistryFind(unsigned int address, uint32_t tag) {
  for (const RegistryEntry& e : Registry())
    if (e.address == address && e.tag == tag) return e.host;
  return nullptr;
}
// Drops the entry alone. The host object stays alive, so the caller must fetch its pointer
// beforehand and delete it afterwards.
void RegistryRemove(unsigned int address, uint32_t tag) {
  auto& registry = Registry();
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [&](const RegistryEntry& e) { return e.address == address && e.tag == tag; }),
                 registry.end());
}

bool KernelTracing() {
  // The environment is looked at on the first call only; changing the variable later has no
  // effect.
  static const bool trace = std::getenv("VELTOR_TRACE_ARMPROTOCOLS") != nullptr;
  return trace;
}

// Deletes a host handler after clearing the message reference constants that name it.
void DeleteHandler(TARMEventHandler* handler);

// Finds the host partner of the object in Arg(0). An address that no constructor registered ends
// in an exception, which is why the idle, SetReply and Init glue use the result without a null
// test.
TARMEventHandler* HandlerOf(ARMTrapContext& trap) {
  auto* handler = static_cast<TARMEventHandler*>(RegistryFind(trap.Arg(0), kTagEventHandler));
  if (handler == nullptr) ThrowMsg("armcpu: not an event handler the ARM code made");
  return handler;
}

bool Glue_TAEventHandler_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 20);
  if (self == 0) return Answer(trap, 0);
  // Word 0 points to the virtual table, which ARMVirtualSlot follows on each delivery.
  trap.Write32(self, 0x0001D42C);
  for (unsigned int k = 4; k < 20; k += 4)
    trap.Write32(self + k, 0);
  // An entry still here belongs to an earlier object at this address whose destructor never ran.
  // It leaves the registry before it is deleted, so no lookup can return it half gone, and the
  // push below cannot leave two entries for one address.
  if (auto* old = static_cast<TARMEventHandler*>(RegistryFind(self, kTagEventHandler))) {
    RegistryRemove(self, kTagEventHandler);
    DeleteHandler(old);
  }
  Registry().push_back(RegistryEntry{self, kTagEventHandler, new TARMEventHandler(self)});
  return Answer(trap, self);
}
// The host partner goes first and the ARM block after it. Bit 0 of Arg(1) asks for the memory to
// be freed too; without it the object is only taken down, as for one embedded in another. The
// other destructors here follow the same convention.
bool Glue_TAEventHandler_dtor(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  if (auto* handler = static_cast<TARMEventHandler*>(RegistryFind(self, kTagEventHandler))) {
    RegistryRemove(self, kTagEventHandler);
    DeleteHandler(handler);
  }
  if ((trap.Arg(1) & 1) != 0 && self != 0) ARMFree(self);
  return Answer(trap, 0);
}
bool Glue_TAEventHandler_Init(void*, ARMTrapContext& trap) {
  TARMEventHandler* handler = HandlerOf(trap);
  long result = handler->Init(trap.Arg(1), trap.Arg(2));
  // The arguments are stored crosswise, Arg(2) in word 8 and Arg(1) in word 12. They are written
  // whatever Init returned, and its error is the answer.
  trap.Write32(trap.Arg(0) + 8, trap.Arg(2));
  trap.Write32(trap.Arg(0) + 12, trap.Arg(1));
  if (KernelTracing())
    std::fprintf(stderr, "[armkernel] event handler %08x for %08x/%08x -> %ld\n", trap.Arg(0), trap.Arg(2),
                 trap.Arg(1), result);
  return Answer(trap, static_cast<unsigned int>(result));
}
// The base class accepts an event without looking at it. ARM code that wants to choose supplies
// its own function in the virtual table.
bool Glue_AETestEvent(void*, ARMTrapContext& trap) {
  return Answer(trap, 1);
}
// Stands in for the base class versions of the handler, completion and idle functions, which do
// nothing.
bool Glue_Nothing(void*, ARMTrapContext& trap) {
  return Answer(trap, 0);
}

constexpr uint32_t kTagAsyncMessage = 0x616D7367;  // 'amsg'
constexpr uint32_t kTagSemaphore = 0x6C73656D;     // 'lsem'
constexpr uint32_t kTagMessageToken = 0x6D746F6B;  // 'mtok'
constexpr unsigned int kKeepWord = 0xFFFFFFFF;     // a buffer argument that keeps the attached one
// The largest message the glue copies between the layouts; more is refused as a bad parameter rather
// than tried on host memory.
constexpr unsigned long kMaxMessageBytes = 1ul << 20;

// A stale entry (the ARM block was freed without its destructor and made again) goes before a new one.
template <typename Host>
void RegistryReplace(unsigned int address, uint32_t tag, Host* host) {
  if (auto* old = static_cast<Host*>(RegistryFind(address, tag))) {
    RegistryRemove(address, tag);
    delete old;
  }
  Registry().push_back(RegistryEntry{address, tag, host});
}

// Lists the records a second time because completions and sends know a message by its id or reply
// buffer, not by the ARM address under which Registry() files it.
std::vector<ARMAsyncRecord*>& Records() {
  static auto* records = new std::vector<ARMAsyncRecord*>;
  return *records;
}
ARMAsyncRecord* RecordOfMessage(unsigned long msgId) {
  for (ARMAsyncRecord* record : Records())
    if (record->message != nullptr && record->message->GetMsgId() == msgId) return record;
  return nullptr;
}
// Takes the record out of the list before anything is freed, so no search meets it half deleted,
// and deletes the message ahead of the buffers that were attached to it. The buffers come from
// calloc, hence free. The caller removes the registry entry.
void DeleteRecord(ARMAsyncRecord* record) {
  auto& records = Records();
  records.erase(std::remove(records.begin(), records.end(), record), records.end());
  delete record->message;
  std::free(record->request);
  std::free(record->reply);
  delete record;
}

// The host buffers attached to kernel messages and reply memories outside a record: each stays until
// another buffer is attached to the same object, so that no message ever points at freed memory (a
// later send may keep the attached buffer, and a receiver may still copy from it).
std::vector<std::pair<unsigned long, unsigned char*>>& KeptBuffers() {
  static auto* kept = new std::vector<std::pair<unsigned long, unsigned char*>>;
  return *kept;
}
// Takes ownership of `buffer` and frees the one held for the same id, so there is at most one per
// id. A null buffer just ends the entry, which is how ownership passes to a record.
void KeepBuffer(unsigned long id, unsigned char* buffer) {
  auto& kept = KeptBuffers();
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (it->first == id) {
      // The sends come here after SMemSetBufferSWI has succeeded, when the kernel object already
      // refers to its new buffer and the old one can go.
      std::free(it->second);
      if (buffer != nullptr)
        it->second = buffer;
      else
        kept.erase(it);
      return;
    }
  if (buffer != nullptr) kept.emplace_back(id, buffer);
}

// Message ids whose reference constant names a host handler, so that a handler that goes clears them
// and no completion reaches a deleted handler.
std::vector<std::pair<unsigned long, TARMEventHandler*>>& RefConGrants() {
  static auto* grants = new std::vector<std::pair<unsigned long, TARMEventHandler*>>;
  return *grants;
}
// Visits the messages granted to this handler and must run while the handler's address is still
// its own, since that address is what it compares.
void RevokeRefCons(TARMEventHandler* handler) {
  auto& grants = RefConGrants();
  for (auto it = grants.begin(); it != grants.end();) {
    if (it->second != handler) {
      ++it;
      continue;
    }
    TUSharedMemMsg message(it->first);
    unsigned long refCon = 0;
    // The constant may have been changed since the grant, so it is cleared only if it still names
    // this handler.
    if (message.GetUserRefCon(&refCon) == 0 && refCon == reinterpret_cast<uintptr_t>(handler))
      message.SetUserRefCon(0);
    // The wrapper merely borrows the id, so it lets go of it before it is destroyed at the end of
    // this turn. The other temporary wrappers here do likewise.
    message.DetachId();
    it = grants.erase(it);
  }
}
void DeleteHandler(TARMEventHandler* handler) {
  RevokeRefCons(handler);
  delete handler;
}

// Like HandlerOf, it throws for an unknown address, so the result can be used without a null test.
ARMAsyncRecord* RecordOf(ARMTrapContext& trap) {
  auto* record = static_cast<ARMAsyncRecord*>(RegistryFind(trap.Arg(0), kTagAsyncMessage));
  if (record == nullptr) ThrowMsg("armcpu: not an async message the ARM code made");
  return record;
}
TULockingSemaphore* SemaphoreOf(ARMTrapContext& trap) {
  auto* semaphore = static_cast<TULockingSemaphore*>(RegistryFind(trap.Arg(0), kTagSemaphore));
  if (semaphore == nullptr) ThrowMsg("armcpu: not a semaphore the ARM code made");
  return semaphore;
}

bool Glue_InitIdler(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(HandlerOf(trap)->InitIdler(
                          trap.Arg(1), trap.Arg(2), trap.Arg(3), static_cast<unsigned char>(trap.Arg(4)))));
}
bool Glue_StopIdle(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(HandlerOf(trap)->StopIdle()));
}
bool Glue_StartIdle(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(HandlerOf(trap)->StartIdle()));
}
bool Glue_ResetIdle(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(HandlerOf(trap)->ResetIdle()));
}
bool Glue_ResetIdleOfATime(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(HandlerOf(trap)->ResetIdle(trap.Arg(1), trap.Arg(2))));
}
bool Glue_SetReply(void*, ARMTrapContext& trap) {
  HandlerOf(trap)->SetARMReply(&trap, trap.Arg(1), trap.Arg(2));
  return Answer(trap, 0);
}

bool Glue_TUAsyncMessage_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 16);
  if (self == 0) return Answer(trap, 0);
  for (unsigned int k = 0; k < 16; k += 4)
    trap.Write32(self + k, 0);
  if (auto* old = static_cast<ARMAsyncRecord*>(RegistryFind(self, kTagAsyncMessage))) {
    RegistryRemove(self, kTagAsyncMessage);
    // RegistryReplace would not do here: a record also sits in Records() and owns a message and
    // two buffers, and DeleteRecord is what takes care of those.
    DeleteRecord(old);
  }
  auto* record = new ARMAsyncRecord;
  record->armObject = self;
  record->message = new TUAsyncMessage;
  Registry().push_back(RegistryEntry{self, kTagAsyncMessage, record});
  Records().push_back(record);
  return Answer(trap, self);
}
bool Glue_TUAsyncMessage_dtor(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  if (auto* record = static_cast<ARMAsyncRecord*>(RegistryFind(self, kTagAsyncMessage))) {
    RegistryRemove(self, kTagAsyncMessage);
    // The message still has to exist to give its two ids, so buffers that synchronous sends left
    // in KeptBuffers() are dropped before the record is deleted.
    KeepBuffer(record->message->GetMsgId(), nullptr);
    KeepBuffer(record->message->GetReplyMemId(), nullptr);
    DeleteRecord(record);
  }
  if ((trap.Arg(1) & 1) != 0 && self != 0) ARMFree(self);
  return Answer(trap, 0);
}
bool Glue_TUAsyncMessage_Init(void*, ARMTrapContext& trap) {
  ARMAsyncRecord* record = RecordOf(trap);
  long result = record->message->Init(static_cast<unsigned char>(trap.Arg(1)));
  // The ARM object carries its message id in word 0 and its reply memory id in word 8, so ARM code
  // can pass them to the send calls, which take ids and not objects.
  trap.Write32(trap.Arg(0), static_cast<unsigned int>(record->message->GetMsgId()));
  trap.Write32(trap.Arg(0) + 8, static_cast<unsigned int>(record->message->GetReplyMemId()));
  return Answer(trap, static_cast<unsigned int>(result));
}
bool Glue_SetCollectorPort(void*, ARMTrapContext& trap) {
  auto* record = static_cast<ARMAsyncRecord*>(RegistryFind(trap.Arg(0), kTagAsyncMessage));
  // Unlike RecordOf, an object that is not registered gives an error code here, not an exception.
  if (record == nullptr) return Answer(trap, static_cast<unsigned int>(kOSErrBadParameter));
  return Answer(trap, static_cast<unsigned int>(record->message->SetCollectorPort(trap.Arg(1))));
}
// The world takes a message's reference constant for the handler that hears of its completion, so
// only a handler the glue made may go there: any other non-zero word would be called as one. Such a
// word is refused as a bad parameter.
bool Glue_SetUserRefCon(void*, ARMTrapContext& trap) {
  // ARM code passes the address of its ARM handler, but the kernel must hold the host one. Zero
  // finds no handler and passes the test below, so it clears the constant.
  TARMEventHandler* handler = ARMEventHandlerOf(trap.Arg(1));
  if (handler == nullptr && trap.Arg(1) != 0)
    return Answer(trap, static_cast<unsigned int>(kOSErrBadParameter));
  unsigned long msgId = 0;
  if (auto* record = static_cast<ARMAsyncRecord*>(RegistryFind(trap.Arg(0), kTagAsyncMessage))) {
    msgId = record->message->GetMsgId();
  } else {
    // A plain shared message has no record; its id is read from word 0 of the ARM object.
    unsigned int id = 0;
    trap.Read32(trap.Arg(0), &id);
    msgId = id;
  }
  TUSharedMemMsg message(msgId);
  long result = message.SetUserRefCon(reinterpret_cast<uintptr_t>(handler));
  message.DetachId();
  auto& grants = RefConGrants();
  // A message has one reference constant, so it may have one grant. The earlier one goes before
  // the new one is added, or a later RevokeRefCons would visit the message for a handler it no
  // longer names.
  grants.erase(std::remove_if(grants.begin(), grants.end(), [&](auto& g) { return g.first == msgId; }),
               grants.end());
  if (result == 0 && handler != nullptr) grants.emplace_back(msgId, handler);
  return Answer(trap, static_cast<unsigned int>(result));
}

// Gives ARM code a small ARM block that stands for the host port, laid out as Glue_TUPort_ctor
// lays out a port. The id is written again on each call. Without a hook, or when it returns no
// port, the answer is 0.
bool Glue_GetVeltTaskPort(void*, ARMTrapContext& trap) {
  TUPort* port = gVeltTaskPortHook != nullptr ? gVeltTaskPortHook() : nullptr;
  if (port == nullptr) return Answer(trap, 0);
  unsigned int mirror = ARMMirrorFor(port, 8, 0x75707274);  // 'uprt'
  if (mirror != 0) {
    trap.Write32(mirror, static_cast<unsigned int>(port->GetId()));
    trap.Write32(mirror + 4, 0);
  }
  return Answer(trap, mirror);
}
// The block is a handle for the host view; nothing is written into it here, so ARM code can do no
// more than pass it on.
bool Glue_GetVeltRootView(void*, ARMTrapContext& trap) {
  void* view = gVeltRootViewHook != nullptr ? gVeltRootViewHook() : nullptr;
  return Answer(trap, view != nullptr ? ARMMirrorFor(view, 8, 0x76696577) : 0);  // 'view'
}

// A widened copy of an ARM request: content 0 stands for a zeroed buffer of the host size (never a null
// buffer with a size, which a receiver would copy from).
unsigned char* WidenedCopy(ARMTrapContext& trap, unsigned int content, unsigned long size,
                           unsigned long* hostSize) {
  *hostSize = HostSizeFor(&trap, content, size);
  // Asking for 8 bytes beyond the host size keeps the request above zero even for an empty
  // message, so a null result means that the allocation failed. The caller owns the buffer.
  auto* buffer = static_cast<unsigned char*>(std::calloc(*hostSize + 8, 1));
  if (buffer != nullptr && content != 0) Widen(&trap, content, size, buffer);
  return buffer;
}

// Flags, timer settings and the send itself, as both sends do them. The time is the ARM `TTime`'s two
// words, read into a host time as the time glue writes one.
long SendMessage(ARMTrapContext& trap, unsigned long port, unsigned long msgId, unsigned long replyId,
                 unsigned long type, unsigned long flags, unsigned int urgent, unsigned long timeout,
                 unsigned int time) {
  if (urgent != 0) flags |= kSendUrgent;
  if (timeout != 0) flags |= kSendUseTimeout;
  TUSharedMemMsg message(msgId);
  long result = 0;
  if (time != 0) {
    unsigned int high = 0, low = 0;
    trap.Read32(time, &high);
    trap.Read32(time + 4, &low);
    TTime when;
    when.fHigh = static_cast<int32_t>(high);
    when.fLow = low;
    result = message.SetTimerParms(timeout, &when);
    // The delayed flag goes on only once the kernel has accepted the time; a refused time ends the
    // send below.
    if (result == 0) flags |= kSendDelayed;
  } else if ((flags & kSendUseTimeout) != 0) {
    // Reached with a timeout but no time, including when the caller had set the timeout flag
    // itself with a zero timeout.
    result = message.SetTimerParms(timeout, nullptr);
  }
  message.DetachId();
  if (result != 0) return result;
  return PortSendSWI(port, msgId, replyId, type, flags);
}

// A request buffer attached to a message: an asynchronous send from a record's message leaves it to
// the record, any other is kept for the message.
void AttachRequest(unsigned long msgId, unsigned char* buffer, bool async) {
  ARMAsyncRecord* record = async ? RecordOfMessage(msgId) : nullptr;
  if (record != nullptr) {
    // An earlier send may have left a buffer under this id in KeptBuffers(). It is dropped so that
    // the record alone owns what is attached now.
    KeepBuffer(msgId, nullptr);
    std::free(record->request);
    record->request = buffer;
  } else {
    KeepBuffer(msgId, buffer);
  }
}

// Sends a message without waiting for contents to come back. Arg(0) is an ARM port object, read
// for its id, while the message and reply memory are given as ids. The content is widened and
// attached first, then SendMessage sets the timer and sends. With kKeepWord as content the
// attached buffer is sent again unchanged.
bool Glue_SendGoo(void*, ARMTrapContext& trap) {
  unsigned int port = 0;
  trap.Read32(trap.Arg(0), &port);
  unsigned long msgId = trap.Arg(1), size = trap.Arg(4), flags = trap.Arg(6);
  unsigned int content = trap.Arg(3);
  long result = 0;
  if (content != kKeepWord) {
    unsigned long hostSize = 0;
    // A message over the limit leaves the buffer null and so takes the same path as a failed
    // allocation: bad parameter, nothing attached, nothing sent.
    unsigned char* buffer = size > kMaxMessageBytes ? nullptr : WidenedCopy(trap, content, size, &hostSize);
    result = buffer == nullptr ? kOSErrBadParameter : SMemSetBufferSWI(msgId, buffer, hostSize, 1);
    if (result == 0)
      AttachRequest(msgId, buffer, (flags & kSendAsync) != 0);
    else
      std::free(buffer);
  }
  if (result == 0)
    result = SendMessage(trap, port, msgId, trap.Arg(2), trap.Arg(5), flags, trap.Arg(7) & 0xFF, trap.Arg(8),
                         trap.Arg(9));
  if (KernelTracing())
    std::fprintf(stderr, "[armkernel] SendGoo to port %lu, %lu bytes -> %ld\n",
                 static_cast<unsigned long>(port), size, result);
  return Answer(trap, static_cast<unsigned int>(result));
}

// Works in a fixed order: attach a reply buffer, attach the widened request, send, then narrow the
// reply into ARM memory. A failure skips the steps after it and its code is the answer. An
// asynchronous send from a record's message stops after the send; Deliver narrows that reply when
// the completion arrives.
bool Glue_SendRPCGoo(void*, ARMTrapContext& trap) {
  unsigned int port = 0;
  trap.Read32(trap.Arg(0), &port);
  unsigned long msgId = trap.Arg(1), replyId = trap.Arg(2), size = trap.Arg(5), flags = trap.Arg(7);
  unsigned int replySizeOut = trap.Arg(3), content = trap.Arg(4), reply = trap.Arg(9);
  unsigned long replyMax = trap.Arg(10);
  const bool async = (flags & kSendAsync) != 0;
  long result = 0;
  if (size > kMaxMessageBytes || replyMax > kMaxMessageBytes) result = kOSErrBadParameter;
  // The request's host size, and the reply buffer: room for the larger of the reply and the request.
  unsigned long requestSize = 0;
  if (result == 0)
    requestSize = content == kKeepWord ? size + (size >= 8 ? 8 : 0) : HostSizeFor(&trap, content, size);
  // A reply room of 100 needs 108 host bytes; with a request of 120 host bytes the buffer gets
  // 120.
  unsigned long replySize = std::max(replyMax + (replyMax >= 8 ? 8 : 0), requestSize);
  unsigned char* replyBuffer = nullptr;
  if (result == 0 && reply != 0 && reply != kKeepWord) {
    replyBuffer = static_cast<unsigned char*>(std::calloc(replySize + 8, 1));
    if (replyBuffer == nullptr) result = kOSErrBadParameter;
  }
  // Without a reply buffer the reply memory gets none at all: a null buffer with a size would be
  // written to.
  if (result == 0 && reply != kKeepWord) {
    result = SMemSetBufferSWI(replyId, replyBuffer, replyBuffer != nullptr ? replySize : 0, 0);
    if (result != 0) {
      std::free(replyBuffer);
      // Cleared so that none of the later steps, which test this pointer, touches the freed
      // buffer.
      replyBuffer = nullptr;
    }
  }
  ARMAsyncRecord* record = async ? RecordOfMessage(msgId) : nullptr;
  if (result == 0 && reply != kKeepWord) {
    // The reply memory now holds this buffer: the record or the kept list owns it from here.
    if (record != nullptr) {
      KeepBuffer(replyId, nullptr);
      std::free(record->reply);
      // Besides owning the buffer, the record remembers where the reply belongs in ARM memory and
      // how much fits. Deliver finds the record again by this very pointer.
      record->reply = replyBuffer;
      record->replySize = replySize;
      record->armReply = reply;
      record->armReplyRoom = replyMax;
    } else {
      KeepBuffer(replyId, replyBuffer);
    }
  }
  if (result == 0 && content != kKeepWord) {
    unsigned long hostSize = 0;
    unsigned char* buffer = WidenedCopy(trap, content, size, &hostSize);
    result = buffer == nullptr ? kOSErrBadParameter : SMemSetBufferSWI(msgId, buffer, hostSize, 1);
    if (result == 0)
      AttachRequest(msgId, buffer, async);
    else
      std::free(buffer);
  }
  if (result == 0)
    result = SendMessage(trap, port, msgId, replyId, trap.Arg(6), flags, trap.Arg(8) & 0xFF, trap.Arg(11),
                         trap.Arg(12));
  unsigned long gotten = 0;
  // A synchronous send has its reply by now, so the size of the reply memory is the size received.
  // After an asynchronous one there is nothing to measure yet.
  if (result == 0 && !async) result = SMemGetSizeSWI(replyId, &gotten, nullptr, nullptr);
  if (async && record != nullptr) {
    // The reply is narrowed when its completion reaches the ARM event handler.
  } else if (result == 0 && replyBuffer != nullptr) {
    // Narrow reads this many bytes from the buffer, so the count is held to what was allocated.
    gotten = std::min(gotten, replySize);
    unsigned long armSize = Narrow(&trap, replyBuffer, gotten, reply, replyMax);
    if (replySizeOut != 0) trap.Write32(replySizeOut, static_cast<unsigned int>(armSize));
  } else if (result == 0 && replySizeOut != 0) {
    // There is no buffer here to look into, so only the size is converted, by the plain rule: 24
    // host bytes are reported as 16, and sizes under 16 stay as they are.
    trap.Write32(replySizeOut, static_cast<unsigned int>(gotten >= 16 ? gotten - 8 : gotten));
  }
  if (KernelTracing())
    std::fprintf(stderr, "[armkernel] SendRPCGoo to port %lu, %lu bytes%s -> %ld\n",
                 static_cast<unsigned long>(port), size, async && record != nullptr ? " (async)" : "",
                 result);
  return Answer(trap, static_cast<unsigned int>(result));
}

// The token is not built by ARM code: Deliver hands over an ARM mirror of the host's token for the
// length of one call, and this looks up the host object behind it.
bool Glue_ReplyRPC(void*, ARMTrapContext& trap) {
  auto* token = static_cast<TUMsgToken*>(ARMHostOf(trap.Arg(0), kTagMessageToken));
  if (token == nullptr) ThrowMsg("armcpu: not a message token the host handed over");
  unsigned int reply = trap.Arg(1);
  unsigned long size = trap.Arg(2);
  // A host long may be wider than an ARM word, so the sign is extended: 0xFFFFFFFF must arrive as
  // -1, not 4294967295.
  long code = static_cast<int32_t>(trap.Arg(3));
  if (reply == kKeepWord || size == 0)
    return Answer(trap, static_cast<unsigned int>(token->ReplyRPC(kKeepBuffer, 0, code)));
  if (size > kMaxMessageBytes) return Answer(trap, static_cast<unsigned int>(kOSErrBadParameter));
  unsigned long hostSize = 0;
  unsigned char* buffer = WidenedCopy(trap, reply, size, &hostSize);
  long result = buffer == nullptr ? kOSErrBadParameter : token->ReplyRPC(buffer, hostSize, code);
  std::free(buffer);
  return Answer(trap, static_cast<unsigned int>(result));
}

bool Glue_TULockingSemaphore_Init(void*, ARMTrapContext& trap) {
  auto* semaphore = new TULockingSemaphore;
  long result = semaphore->Init();
  // The semaphore is registered even when Init reports an error, so that the destructor can find
  // and delete it. One left over at the same address is deleted.
  RegistryReplace(trap.Arg(0), kTagSemaphore, semaphore);
  trap.Write32(trap.Arg(0), static_cast<unsigned int>(semaphore->GetId()));
  return Answer(trap, static_cast<unsigned int>(result));
}
bool Glue_TULockingSemaphore_Acquire(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(SemaphoreOf(trap)->Acquire(trap.Arg(1))));
}
bool Glue_TULockingSemaphore_Release(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned int>(SemaphoreOf(trap)->Release()));
}
bool Glue_TULockingSemaphore_dtor(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  if (auto* semaphore = static_cast<TULockingSemaphore*>(RegistryFind(self, kTagSemaphore))) {
    RegistryRemove(self, kTagSemaphore);
    delete semaphore;
  }
  if ((trap.Arg(1) & 1) != 0 && self != 0) ARMFree(self);
  return Answer(trap, 0);
}

bool Glue_Reboot(void*, ARMTrapContext& trap) {
  long reason = static_cast<int32_t>(trap.Arg(0));
  if (KernelTracing()) std::fprintf(stderr, "[armcpu] the ARM code asked for a restart (%ld)\n", reason);
  return Answer(trap, static_cast<unsigned int>(Reboot(reason, trap.Arg(1), (trap.Arg(2) & 0xFF) != 0)));
}
bool Glue_FindEnvironmentId(void*, ARMTrapContext& trap) {
  unsigned long id = 0;
  long result = MemObjManager::FindEnvironmentId(trap.Arg(0), &id);
  if (trap.Arg(1) != 0) trap.Write32(trap.Arg(1), static_cast<unsigned int>(id));
  return Answer(trap, static_cast<unsigned int>(result));
}

// Pairs the name under which a function is registered with the code that serves it.
struct Row {
  SHostName name;
  RegisteredGlue glue;
};
// A glue function takes effect only through its row here. The name is the key handed to
// ARMRegisterGlue, so it must not be reworded on its own.
constexpr Row kKernelGlue[] = {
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
    {"TAEventHandler InitIdler", Glue_InitIdler},
    {"TAEventHandler StopIdle", Glue_StopIdle},
    {"TAEventHandler StartIdle", Glue_StartIdle},
    {"TAEventHandler ResetIdle", Glue_ResetIdle},
    {"TAEventHandler ResetIdle of a time", Glue_ResetIdleOfATime},
    {"TAEventHandler SetReply", Glue_SetReply},
    {"TUAsyncMessage constructor", Glue_TUAsyncMessage_ctor},
    {"TUAsyncMessage destructor", Glue_TUAsyncMessage_dtor},
    {"TUAsyncMessage Init", Glue_TUAsyncMessage_Init},
    {"TUAsyncMessage SetCollectorPort", Glue_SetCollectorPort},
    {"TUSharedMemMsg SetUserRefCon", Glue_SetUserRefCon},
    {"GetVeltTaskPort", Glue_GetVeltTaskPort},
    {"GetVeltRootView", Glue_GetVeltRootView},
    {"TUPort SendGoo", Glue_SendGoo},
    {"TUPort SendRPCGoo", Glue_SendRPCGoo},
    {"TUMsgToken ReplyRPC", Glue_ReplyRPC},
    {"TULockingSemaphore Init", Glue_TULockingSemaphore_Init},
    {"TULockingSemaphore Acquire", Glue_TULockingSemaphore_Acquire},
    {"TULockingSemaphore Release", Glue_TULockingSemaphore_Release},
    {"TULockingSemaphore destructor", Glue_TULockingSemaphore_dtor},
    {"Reboot", Glue_Reboot},
    {"MemObjManager FindEnvironmentId", Glue_FindEnvironmentId},
};

}  // namespace arm_kernel_glue

using namespace arm_kernel_glue;

// Keeps the pointer, not a copy, so the translator must live as long as messages are converted.
void ARMRegisterEventTranslator(const ARMEventTranslator* translator) {
  Translators().push_back(translator);
}

// Tells how many bytes Widen will write. The two 32-bit header words become 64-bit fields, which
// adds 8: 20 ARM bytes need 28. Under 8 bytes there is no header and the size stays. From 12 bytes
// on, a matching translator decides instead.
unsigned long HostSizeFor(ARMTrapContext* ctx, unsigned int armAddress, unsigned long armSize) {
  if (armSize < 8) return armSize;
  if (armAddress == 0 || armSize < 12) return armSize + 8;
  std::vector<unsigned char> head = ReadBytes(ctx, armAddress, 12);
  if (const ARMEventTranslator* t = TranslatorFor(WordAt(&head[0]), WordAt(&head[4]), WordAt(&head[8])))
    return t->hostSizeFor(armSize);
  return armSize + 8;
}

// The host buffer must have room for HostSizeFor bytes of the same contents; nothing here checks
// it. Under 8 bytes the contents are copied as they are.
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
  // The class and id are turned to host order and zero-extended. What follows moves from offset 8
  // to 16 byte for byte, so any numbers in it stay big-endian unless a translator handles the
  // event.
  uint64_t fields[2] = {WordAt(&arm[0]), WordAt(&arm[4])};
  std::memcpy(out, fields, sizeof fields);
  std::memcpy(out + 16, arm.data() + 8, armSize - 8);
}

// The counterpart of HostSizeFor for a host message: the plain layout loses 8 bytes, 28 becoming
// 20, and anything under 16 bytes has no full header and keeps its size. From 24 bytes on, a
// translator may answer instead.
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

// Builds the whole ARM form in host memory and then writes as much as fits. The result is the full
// ARM size even when the contents were cut: 40 plain host bytes make 32, and with room for 20 the
// first 20 are written and 32 is returned.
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

// Both hooks start out null, and until one is set the matching glue answers 0.
TUPort* (*gVeltTaskPortHook)() = nullptr;
void* (*gVeltRootViewHook)() = nullptr;

// Null for any address that is not a handler made by the constructor glue; Glue_SetUserRefCon
// relies on that to refuse other words.
TARMEventHandler* ARMEventHandlerOf(unsigned int armHandler) {
  return static_cast<TARMEventHandler*>(RegistryFind(armHandler, kTagEventHandler));
}

// The code of a slot of the ARM object's virtual table.
unsigned int ARMVirtualSlot(unsigned int object, int slot) {
  unsigned int table = 0;
  if (!ARMRead32(object, &table)) ThrowMsg("armcpu: not an event handler the ARM code made");
  // This is the address of the slot, not the word stored in it, so the call begins at the slot
  // itself. Slots are 4 bytes: slot 3 lies 12 bytes into the table. Reading the table from the
  // object each time lets an ARM subclass's own table take effect.
  return table + 4 * static_cast<unsigned int>(slot);
}

// Asks the ARM object, through slot 1, whether it wants the event. Only the class and id are
// passed on, as two ARM words in a temporary block; without memory for it the answer is no.
bool TARMEventHandler::AETestEvent(TAEvent* event) {
  unsigned int buffer = ARMAlloc(8, true);
  if (buffer == 0) return false;
  ARMWrite32(buffer, static_cast<unsigned int>(event != nullptr ? event->fEventClass : 0));
  ARMWrite32(buffer + 4, static_cast<unsigned int>(event != nullptr ? event->fEventID : 0));
  unsigned int args[3] = {fARMObject, buffer, 0};
  unsigned int result = 0;
  TExceptionHandler handler;
  // An exception from the ARM code is caught here so that the block is freed, and passed on after
  // that.
  Exception* e = handler.Run([&] { result = ARMCall(ARMVirtualSlot(fARMObject, 1), args, 3); });
  ARMFree(buffer);
  if (e != nullptr) handler.PassOn();
  // The ARM function returns a one-byte truth value, so the upper bits of the word are ignored.
  return (result & 0xFF) != 0;
}

// This and the next two differ in the virtual slot they call. Deliver also treats slot 3, the
// completion, specially, so the numbers are not free to change.
void TARMEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  Deliver(2, token, size, event);
}
void TARMEventHandler::AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  Deliver(3, token, size, event);
}
void TARMEventHandler::IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  Deliver(4, token, size, event);
}

// Matches by address: the completion's event is the very reply buffer that SendRPCGoo attached. A
// record without a reply buffer holds null, so a null event must be turned away first.
ARMAsyncRecord* TARMEventHandler::RecordOfReply(unsigned char* hostEvent) {
  if (hostEvent == nullptr) return nullptr;
  for (ARMAsyncRecord* record : Records())
    if (record->reply == hostEvent) return record;
  return nullptr;
}

// Hands the ARM code's reply to the host side, either by widening it over the event being
// delivered or in a buffer of its own. The first way works only during Deliver, which sets
// fBuffer, fEvent and fEventSize for the length of the call.
void TARMEventHandler::SetARMReply(ARMTrapContext* ctx, unsigned long size, unsigned int reply) {
  unsigned long hostSize = HostSizeFor(ctx, reply, size);
  // The delivery's own event is widened back in place only within the host event's size: the host
  // buffer behind it may be no larger.
  if (reply != 0 && reply == fBuffer && fEvent != nullptr && hostSize <= fEventSize) {
    Widen(ctx, reply, size, fEvent);
    SetReply(hostSize, fEvent);
    return;
  }
  if (size > kMaxMessageBytes) return;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[hostSize + 8]());
  if (reply != 0) Widen(ctx, reply, size, buffer.get());
  SetReply(hostSize, reinterpret_cast<TAEvent*>(buffer.get()));
  // Assigned after SetReply has the new address, since this frees the buffer of the reply before
  // it. The member keeps the new one alive after this function returns.
  fReply = std::move(buffer);
}

// Makes one call of an ARM handler function: narrows the event into ARM memory, passes it with a
// token mirror and a cell holding the size, then copies changes back and releases what it made. A
// completion of an asynchronous RPC uses the ARM code's own reply buffer instead of a temporary
// one.
void TARMEventHandler::Deliver(int slot, TUMsgToken* token, unsigned long* size, TAEvent* event) {
  unsigned long hostSize = size != nullptr ? *size : 0;
  const auto* hostBytes = reinterpret_cast<const unsigned char*>(event);
  unsigned long armSize = event != nullptr ? ARMSizeFor(hostBytes, hostSize) : 0;
  unsigned int buffer = 0;
  bool allocated = false;
  ARMAsyncRecord* record = slot == 3 ? RecordOfReply(reinterpret_cast<unsigned char*>(event)) : nullptr;
  if (record != nullptr) {
    // The completion of an asynchronous RPC the ARM code sent: its reply goes to the ARM reply buffer
    // it gave, within the room it gave.
    buffer = record->armReply;
    unsigned long gotten = std::min(hostSize, record->replySize);
    armSize = Narrow(nullptr, hostBytes, gotten, buffer, record->armReplyRoom);
    // Narrow reports the full size even when it cut the reply, so the size shown to the handler is
    // lowered to what was actually written.
    armSize = std::min(armSize, record->armReplyRoom);
  } else if (event != nullptr) {
    // The 4 extra bytes keep the request above zero for an empty event. `allocated` marks the
    // buffer as temporary: such a buffer is copied back and freed, while a record's reply buffer
    // belongs to the ARM code.
    buffer = ARMAlloc(static_cast<unsigned int>(armSize + 4), true);
    allocated = buffer != 0;
    if (buffer != 0) Narrow(nullptr, hostBytes, hostSize, buffer, armSize + 4);
  }
  // The size is passed by address, so the handler can change it; it is read back after the call.
  unsigned int cell = ARMAlloc(4, false);
  ARMWrite32(cell, static_cast<unsigned int>(armSize));
  fBuffer = buffer;
  fEvent = event;
  fEventSize = hostSize;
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
  // The call and the copying back run under a handler so that an exception cannot skip the cleanup
  // below; it is passed on at the end.
  Exception* e = handler.Run([&] {
    ARMCall(ARMVirtualSlot(fARMObject, slot), args, 4);
    unsigned int newSize = 0;
    ARMRead32(cell, &newSize);
    // The ARM code's changes go back when they fit the host's event.
    if (allocated && size != nullptr) {
      unsigned long widened = HostSizeFor(nullptr, buffer, newSize);
      // The host's event cannot grow. If a plain event of 28 host bytes, 20 in ARM memory, is set
      // to 24 by the handler, it would need 32, so its changes are dropped and the host keeps its
      // own contents and size.
      if (widened <= hostSize) {
        Widen(nullptr, buffer, newSize, event);
        *size = widened;
      }
    }
  });
  // From here on a reply can no longer be widened into this event, whose memory belongs to the
  // caller and may not outlast the call.
  fBuffer = 0;
  fEvent = nullptr;
  fEventSize = 0;
  ARMFree(cell);
  if (allocated) ARMFree(buffer);
  if (token != nullptr) ARMForgetMirror(token);
  if (e != nullptr) handler.PassOn();
}

// May be called repeatedly; the flag makes sure that the rows are registered once.
void InstallARMKernelGlue() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const Row& row : kKernelGlue)
    ARMRegisterGlue(row.name, row.glue);
}
