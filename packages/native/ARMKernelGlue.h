// The kernel's classes as ARM drivers use them, and the conversion of message contents between the
// handheld's 32-bit layout (an event header of two 32-bit words) and the host's (two 64-bit fields).
// The rest of a message's bytes stay in ARM byte order.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/Events.h"
#include "kernel/UserPorts.h"

struct ARMTrapContext;
struct ARMAsyncRecord;

// A translator of one kind of event whose layout the plain rule does not fit.
struct ARMEventTranslator {
  bool (*match)(uint32_t eventClass, uint32_t eventId, uint32_t firstData);
  unsigned long (*hostSizeFor)(unsigned long armSize);
  unsigned long (*armSizeFor)(unsigned long hostSize);
  void (*widen)(const unsigned char* arm, unsigned long armSize, unsigned char* host);
  void (*narrow)(const unsigned char* host, unsigned long hostSize, unsigned char* arm);
};
void ARMRegisterEventTranslator(const ARMEventTranslator* translator);

// The host size of an ARM message of armSize bytes at the address.
unsigned long HostSizeFor(ARMTrapContext* ctx, unsigned int armAddress, unsigned long armSize);
// Widens the ARM message into host (at least `HostSizeFor` bytes).
void Widen(ARMTrapContext* ctx, unsigned int armAddress, unsigned long armSize, void* host);
// The ARM size of a host message.
unsigned long ARMSizeFor(const unsigned char* host, unsigned long hostSize);
// Narrows the host message into ARM memory at the address, writing at most `armRoom` bytes (the room
// the ARM caller gave); answers the ARM size of the whole message. With a null ctx, memory is reached
// without a world.
unsigned long Narrow(ARMTrapContext* ctx, const unsigned char* host, unsigned long hostSize,
                     unsigned int armAddress, unsigned long armRoom);

// The host event handler behind an ARM event handler: each event the host delivers goes to the ARM
// object's own virtual table (slot 1 AETestEvent, 2 AEHandlerProc, 3 AECompletionProc, 4 IdleProc),
// narrowed into ARM memory and widened back when the ARM code changed it within the host's room.
class TARMEventHandler : public TAEventHandler {
 public:
  explicit TARMEventHandler(unsigned int armObject) : fARMObject(armObject) {}
  bool AETestEvent(TAEvent* event) override;
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  unsigned int ARMObject() const { return fARMObject; }

  // The reply of the event being handled, from size bytes of ARM memory: the delivery's own event is
  // widened back in place when it fits there, any other reply goes to a host buffer the handler keeps
  // until the next reply.
  void SetARMReply(ARMTrapContext* ctx, unsigned long size, unsigned int reply);

  // The async-message record whose host reply buffer is that event, or null.
  static ARMAsyncRecord* RecordOfReply(unsigned char* hostEvent);

 private:
  void Deliver(int slot, TUMsgToken* token, unsigned long* size, TAEvent* event);

  unsigned int fARMObject;
  unsigned int fBuffer = 0;                 // the ARM event of the delivery in progress
  TAEvent* fEvent = nullptr;                // the host event of that delivery
  unsigned long fEventSize = 0;             // its host size
  std::unique_ptr<unsigned char[]> fReply;  // a reply the ARM code set from another buffer
};

// What the glue keeps for one ARM asynchronous message: the host message, the host request buffer of an
// asynchronous send, and of a pending asynchronous RPC the host reply buffer with its size and the ARM
// reply buffer (with its room) into which the reply is narrowed when the completion arrives.
struct ARMAsyncRecord {
  unsigned int armObject = 0;
  TUAsyncMessage* message = nullptr;
  unsigned char* request = nullptr;
  unsigned char* reply = nullptr;
  unsigned long replySize = 0;
  unsigned int armReply = 0;
  unsigned long armReplyRoom = 0;
};

// The host handler of an ARM event handler that the glue made, or null.
TARMEventHandler* ARMEventHandlerOf(unsigned int armHandler);

// Set by the system world: the port of the calling task's world and the root view, which ARM code
// reaches through `GetVeltTaskPort` and `GetVeltRootView`. Unset, both answer 0.
extern TUPort* (*gVeltTaskPortHook)();
extern void* (*gVeltRootViewHook)();

// Registers the kernel glue (once).
void InstallARMKernelGlue();
