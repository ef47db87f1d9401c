/*
 * Takes one serial chip through the life of a connection: bind claims it through the registry,
 * connect or listen installs its interrupt handlers, gets buffers and turns it on, and terminate
 * and unbind undo this. The flags fClaimed, fBound, fBuffersAllocated and fChipOn record how far
 * that has gone, and most steps test them first. Puts and gets set up the client's buffer and byte
 * count here, then go on to the subclass's DoOutput and DoInput. Deferred interrupt work, wake-ups
 * and power events reach the tool as messages on its own port, which HandleRequest picks out
 * before the base class sees them. Options set before the claim steer the choice of chip.
 */
#include "comms/serial/SerialTool.h"

#include <cstring>

#include "comms/serial/SerialFIQSection.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/host/HostMachine.h"

namespace serial_tool {

constexpr long kOptionDone = 0;
constexpr long kOptionFailed = -1;
constexpr long kOptionNotSettable = -3;

constexpr unsigned long kBitRateLabel = OptionLabel("sbps");
constexpr unsigned long kSendBreakLabel = OptionLabel("sbrk");
constexpr unsigned long kHalfDuplexLabel = OptionLabel("1way");
constexpr unsigned long kBytesAvailableLabel = OptionLabel("sbav");
constexpr unsigned long kHardwareLabel = OptionLabel("scc ");
constexpr unsigned long kChipLocationLabel = OptionLabel("schp");
constexpr unsigned long kSerialControlLabel = OptionLabel("sctl");
constexpr unsigned long kChipSpecLabel = OptionLabel("sers");
constexpr unsigned long kIOParmsLabel = OptionLabel("siop");

// The option's data holds at least `bytes` bytes: options come from clients and may be short.
bool Holds(const TOption* option, unsigned long bytes) {
  return option->Length() >= bytes;
}

// Copies a word from an option's data at `offset`, or 0 when the option is too short.
unsigned long WordAt(const TOption* option, unsigned long offset) {
  unsigned long value = 0;
  // Copying the bytes means the option's data needs no particular alignment.
  if (Holds(option, offset + sizeof value)) std::memcpy(&value, option->Data() + offset, sizeof value);
  return value;
}

}  // namespace serial_tool

using namespace serial_tool;

TSerTool::TSerTool(unsigned long serviceId) : TCommTool(serviceId) {
  fControlReply.fSize = 96;
  // Both messages carry the same event id; HandleRequest tells them apart by message id.
  fWakeUpEvent.fEventID = kSerialEventId;
  fIHEvent.fEventID = kSerialEventId;
}

// Resets the tool's state and runs the base class before registering for power events, since the
// registrations pass fToolPort's id. The first failure ends the work and is returned.
long TSerTool::TaskConstructor() {
  fPutClientBuffer = nullptr;
  fGetClientBuffer = nullptr;
  fChipKind = 1;
  fChipName = "1";
  fSlotSelector = 0;
  fChipId = 0;
  fChip = nullptr;
  fFeatures = 0;
  fLocation = 0;
  fDataMask = 0xFF;
  // May still be null here; ClaimSerialChip fetches the registry again.
  fRegistry = GetSerialChipRegistry();
  fClaimed = fBuffersAllocated = fBound = fChipOn = fSpecGiven = fOffByPowerEvent = 0;
  fEventTime = TTime();
  fPendingSerialEvents = 0;
  long result = TCommTool::TaskConstructor();
  if (result != 0) return result;
  // Power events arrive on the tool's port as requests of no channel.
  if ((fPowerEvents & 2) != 0)
    result = TSystemEvent(OptionLabel("pwon")).RegisterForSystemEvent(fToolPort.GetId(), 0, 0);
  if (result == 0 && (fPowerEvents & 1) != 0)
    result = TSystemEvent(OptionLabel("pwof")).RegisterForSystemEvent(fToolPort.GetId(), 0, 0);
  if (result != 0) return result;
  result = fWakeUpMessage.Init(0);
  if (result == 0) result = fIHMessage.Init(0);
  return result;
}

// The wake-up and the power events are stopped before the chip is given up. The base class goes
// last because the steps before it still use fToolPort's id.
void TSerTool::TaskDestructor() {
  KillWakeUp();
  if ((fPowerEvents & 2) != 0) TSystemEvent(OptionLabel("pwon")).UnRegisterForSystemEvent(fToolPort.GetId());
  if ((fPowerEvents & 1) != 0) TSystemEvent(OptionLabel("pwof")).UnRegisterForSystemEvent(fToolPort.GetId());
  CleanUp();
  TCommTool::TaskDestructor();
}

// Undoes turn-on, bind and claim in reverse order, each only if its flag is set, so it works from
// whatever stage the tool reached. The claim must go last: UnclaimSerialChip clears fChip, which
// the unbind needs to remove the handlers.
void TSerTool::CleanUp() {
  if (fChipOn) TurnOffSerChip();
  if (fBound) UnbindToSerChip();
  if (fClaimed) UnclaimSerialChip();
}

// ----- Requests of the tool's own -----

void TSerTool::HandleRequest(TUMsgToken& token, unsigned long type) {
  // The nonzero test keeps a token without a message id from matching a message whose own id is
  // still 0.
  if (token.GetMsgId() != 0 && token.GetMsgId() == fIHMessage.GetMsgId()) {
    // Answered first: the message is free again before the handler takes the pending work, so that
    // an interrupt arriving meanwhile can send it once more instead of finding it busy.
    token.ReplyRPC(nullptr, 0, 0);
    IHReqHandler();
    return;
  }
  // The break ends before the reply frees the message to time another one.
  if (token.GetMsgId() != 0 && token.GetMsgId() == fWakeUpMessage.GetMsgId()) {
    WakeUpHandler();
    token.ReplyRPC(nullptr, 0, 0);
    return;
  }
  // The size is tested before the cast, so a shorter request is never read as a system event and
  // falls through to the base class.
  if (fReceivedSize >= 12) {
    const auto* event = reinterpret_cast<const TAESystemEvent*>(fReceiveArea);
    if (event->fEventID == kSystemEventId) {
      unsigned long id = event->fEvent;
      const bool forward = (fFeatures & kSerFeatureOptionsAndEvents) != 0 && fChip != nullptr;
      // The order differs by direction: on power-off the tool stops the chip before the chip hears
      // of the event, and on power-on the chip hears first so that it can get ready before being
      // turned on.
      if (id == OptionLabel("pwof")) {
        PowerOffEvent(id);
        if (forward) fChip->SysEventNotify(id);
      } else if (id == OptionLabel("pwon")) {
        if (forward) fChip->SysEventNotify(id);
        PowerOnEvent(id);
      } else if (forward) {
        fChip->SysEventNotify(id);
      }
      // A system event is answered even when no chip was told of it, so its sender isn't left
      // waiting.
      token.ReplyRPC(nullptr, 0, 0);
      return;
    }
  }
  TCommTool::HandleRequest(token, type);
}

// Sends the interrupt message to the tool's own port. HandleRequest then recognizes it by its id
// and runs IHReqHandler in the tool's task.
void TSerTool::IHRequest(unsigned long delay) {
  // One request outstanding at a time; the subclass keeps the outstanding bit in its pending word.
  // The delay is delivered as a time to arrive at.
  Int64 when = MakeInt64(GetGlobalTime().Value() + static_cast<int64_t>(delay));
  SendForInterrupt(fToolPort.GetId(), fIHMessage.GetMsgId(), fIHMessage.GetReplyMemId(), &fIHEvent,
                   sizeof fIHEvent, kSerialInterruptRequestType, 0, delay != 0 ? &when : nullptr, false);
}

// Turns the delay into an absolute arrival time: asked at time 1000 with a delay of 50, the
// message arrives at 1050. WakeUpHandler runs when it does.
long TSerTool::SendWakeUp(unsigned long delay) {
  TTime when = GetGlobalTime() + TTime::FromValue(static_cast<int64_t>(delay));
  return fToolPort.SendGoo(fWakeUpMessage.GetMsgId(), fWakeUpMessage.GetReplyMemId(), &fWakeUpEvent,
                           sizeof fWakeUpEvent, 0, 0, 0, 0, &when);
}

void TSerTool::KillWakeUp() {
  // The id is still 0 if TaskConstructor failed before it made the message, and then there is
  // nothing to abort.
  if (fWakeUpMessage.GetMsgId() != 0) fWakeUpMessage.Abort();
}

// Ends the break that the send-break option started.
void TSerTool::WakeUpHandler() {
  SetBreak(false);
}

// ----- Power events -----

void TSerTool::PowerOffEvent(unsigned long) {
  // With the chip already off the flag stays as it was, so fOffByPowerEvent marks only a chip that
  // a power event turned off.
  if (!fChipOn) return;
  fOffByPowerEvent = 1;
  TurnOffSerChip();
}

void TSerTool::PowerOnEvent(unsigned long) {
  // A chip that was off for another reason stays off. One that is still marked on, or that the
  // power-off event stopped, is started again.
  if (!fChipOn && !fOffByPowerEvent) return;
  fOffByPowerEvent = 0;
  // Cleared so that the subclass's TurnOnSerChip begins from the off state even if no power-off
  // event came first.
  fChipOn = 0;
  TurnOnSerChip();
}

// ----- The chip -----

long TSerTool::LookUpSerialChip(unsigned long location) {
  // A failed look-up leaves fChipId, fChip and fLocation untouched, which lets ClaimSerialChip try
  // one location after another and test fChipId in between.
  if (fRegistry == nullptr) return kSerErrNoChip;
  unsigned long id = fRegistry->FindByLocation(location);
  if (id == 0) return kSerErrNoChip;
  fChipId = id;
  fChip = fRegistry->GetChipPtr(id);
  fLocation = location == kHWLocPCMCIASlot ? fRegistry->GetChipLocation(id) : location;
  return 0;
}

// Chooses a chip, claims it for the tool's port and reads what it can do. Without a given spec the
// order is the built-in IR location for chip kind 2 or else the service's default, then the slot
// selector, then the external serial port. For example, with kind 1, no default, selector 3 and a
// chip only in the second slot, the first slot's look-up fails, the second's succeeds and the
// external port isn't tried.
long TSerTool::ClaimSerialChip() {
  if (fClaimed) return 0;
  fRegistry = GetSerialChipRegistry();
  if (fRegistry == nullptr) return kSerErrNoChip;
  // Cleared so that a zero fChipId below means that no look-up has succeeded yet.
  fChipId = 0;
  fChip = nullptr;
  // A given spec or location has no fallback: if no chip matches the spec, fLocation keeps its
  // earlier value, and if no chip is there either the claim fails.
  if (fSpecGiven) {
    unsigned long id = fRegistry->FindByOption(&fChipSpec);
    if (id != 0) fLocation = fRegistry->GetChipLocation(id);
    LookUpSerialChip(fLocation);
  } else {
    if (fChipKind != 2) {
      unsigned long location = 0;
      if (fRegistry->GetDefaultChip(ServiceId(), &location) == 0 && location != 0) LookUpSerialChip(location);
    } else {
      LookUpSerialChip(kHWLocBuiltInIR);
    }
    if (fChipId == 0) {
      if (fSlotSelector == 3) {
        if (LookUpSerialChip(kHWLocPCMCIASlot1) != 0) LookUpSerialChip(kHWLocPCMCIASlot2);
      } else if (fSlotSelector == 2) {
        LookUpSerialChip(kHWLocBuiltInIR);
      }
    }
    if (fChipId == 0) LookUpSerialChip(kHWLocExternalSerial);
  }
  // The pointer is tested as well as the id because the registry hands them out in separate calls.
  if (fChipId == 0 || fChip == nullptr) {
    fChipId = 0;
    fChip = nullptr;
    return kSerErrNoChip;
  }
  long result = fRegistry->ClaimSerialChip(fChipId, fPassiveClaim, fToolPort.GetId());
  if (result != 0) {
    fChipId = 0;
    fChip = nullptr;
    return result;
  }
  fClaimed = 1;
  // A passive claim is only a place in the queue until ResArbClaimNotification clears this flag.
  fWaitingForPassiveClaim = fPassiveClaim;
  // Only version 2 chips are asked for their features and spec. Others get a fixed feature word
  // and start with half duplex off.
  if (SerialChipIsVersion2(fChip)) {
    fFeatures = fChip->GetFeatures();
    TCMOSerialChipSpec current;
    current.SetOpCode(kOptionOpGetCurrent);
    // The chip's own spec replaces the requested one only if the chip answered, so later reads of
    // the chip-spec option describe the claimed chip.
    if (fChip->ProcessOption(&current) == 0) fChipSpec = current;
    fHalfDuplex = fTurnRound = (fFeatures & kSerFeatureHalfDuplexOnly) != 0;
  } else {
    fFeatures = 1;
    fHalfDuplex = fTurnRound = 0;
  }
  return 0;
}

// The registry call needs fChipId, so it comes before the fields are cleared. fLocation is kept,
// and the current options go on reporting it.
void TSerTool::UnclaimSerialChip() {
  if (!fClaimed) return;
  if (fRegistry != nullptr) fRegistry->ClaimSerialChip(fChipId, fPassiveClaim, 0);
  fClaimed = 0;
  fChipId = 0;
  fChip = nullptr;
  fFeatures = 0;
}

// Fetches the pointer again by id, because the chip may have left the registry since the claim.
// Then it installs the handlers and gets the buffers.
long TSerTool::BindToSerChip() {
  fChip = fRegistry != nullptr ? fRegistry->GetChipPtr(fChipId) : nullptr;
  if (fChip == nullptr) return kSerErrNoChip;
  SCCChannelInts handlers;
  GetChannelIntHandlers(&handlers);
  long result = fChip->InstallChipHandler(this, &handlers);
  if (result != 0) return result;
  // Set before the buffers are allocated, so that if allocation fails CleanUp still removes the
  // handlers just installed.
  fBound = 1;
  if (!fBuffersAllocated) result = AllocateBuffers();
  return result;
}

void TSerTool::UnbindToSerChip() {
  if (fBuffersAllocated) DeallocateBuffers();
  if (fChip != nullptr) fChip->RemoveChipHandler(this);
  fBound = 0;
}

// Brings a claimed chip up from wherever it stands and answers 0 at once if it is fully up.
// TurnOff drops the binding but not the claim, so a second connect binds again without a new
// claim.
long TSerTool::TurnOn() {
  if (fBuffersAllocated && fBound && fChipOn) return 0;
  // Events left from an earlier session must not reach the client of the new one.
  fEventTime = TTime();
  fPendingSerialEvents = 0;
  if (!fClaimed) return kSerErrNoChip;
  if (!fBound) {
    long result = BindToSerChip();
    if (result != 0) return result;
  }
  return TurnOnSerChip();
}

// The chip stops before its handlers and buffers go away. The claim stays until the unbind.
void TSerTool::TurnOff() {
  TurnOffSerChip();
  UnbindToSerChip();
}

// ----- Connection steps -----

void TSerTool::BindStart() {
  long result = ClaimSerialChip();
  if (result != 0) {
    BindComplete(result);
    return;
  }
  // A passive claim completes the bind when the arbitration grants the chip.
  if (fPassiveClaim) return;
  BindComplete(0);
}

// UnclaimSerialChip does nothing without a claim, so an unbind after a failed bind still completes
// with 0.
void TSerTool::UnbindStart() {
  UnclaimSerialChip();
  UnbindComplete(0);
}

// There is no exchange with the other end: the connection is complete, or has failed, as soon as
// TurnOn returns. ListenStart works the same way.
void TSerTool::ConnectStart() {
  ConnectComplete(TurnOn());
}

void TSerTool::ListenStart() {
  ListenComplete(TurnOn());
}

// The chip is off before the base class finishes the terminate.
void TSerTool::TerminateComplete() {
  TurnOff();
  TCommTool::TerminateComplete();
}

// Stops using the chip so that another tool can have it. fClaimed and fChipId stay set, and the
// tool waits for its next grant as a passive claimer does.
void TSerTool::ResArbReleaseStart(unsigned char*, unsigned char*) {
  TurnOff();
  fWaitingForPassiveClaim = 1;
  ResArbReleaseComplete(0);
}

void TSerTool::ResArbClaimNotification(unsigned char*, unsigned char*) {
  fWaitingForPassiveClaim = 0;
  // Only a bind in progress is completed here. A grant that follows an earlier release finds none
  // and just ends the arbitration request.
  if (fChannels[kCommToolControlChannel].fBusy != 0 && fCurrentControlCode == kCommToolBind) BindComplete(0);
  CompleteRequest(kCommToolResArbChannel, 0);
}

// A passive bind may wait indefinitely for its grant, so a kill has to end it here: the claim is
// withdrawn, the bind completes as killed, and then the kill itself completes. Everything else is
// the base class's.
void TSerTool::DoKillControl(unsigned long type) {
  if (fChannels[kCommToolControlChannel].fBusy != 0 && fCurrentControlCode == kCommToolBind &&
      fWaitingForPassiveClaim) {
    UnclaimSerialChip();
    fWaitingForPassiveClaim = 0;
    BindComplete(kCommToolKilled);
    KillRequestComplete(kCommToolControlRequestType, 0);
    return;
  }
  TCommTool::DoKillControl(type);
}

void TSerTool::DoControl(unsigned long code, unsigned long type) {
  if (code != kSerialControlPower) {
    TCommTool::DoControl(code, type);
    return;
  }
  fCurrentControlCode = code;
  // The first data byte after the control record says on or off.
  const bool on =
      fReceivedSize > sizeof(TCommToolControlRequest) && fReceiveArea[sizeof(TCommToolControlRequest)] != 0;
  // A request with no data byte after the control record counts as off.
  if (on) {
    TurnOn();
  } else if (fChipOn) {
    TurnOff();
  }
  fControlReply.fResult = 0;
  CompleteRequest(kCommToolControlChannel, 0, fControlReply);
}

// ----- Data paths -----

void TSerTool::PutBytes(CBufferList* buffer) {
  // The framing flags are set before StartOutput, which calls the subclass's DoOutput before it
  // returns.
  fPutEOF = 0;
  fPutFramedFlag = 0;
  StartOutput(buffer);
}

void TSerTool::PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) {
  fPutEOF = endOfFrame;
  fPutFramedFlag = 1;
  StartOutput(buffer);
}

void TSerTool::StartOutput(CBufferList* buffer) {
  if (!fChipOn) {
    PutComplete(kSerErrChipOff, 0);
    return;
  }
  fPutClientBuffer = buffer;
  // The whole buffer is sent, wherever its position stood: for a 300-byte buffer fPutBytesLeft
  // starts at 300.
  buffer->Seek(0, kSeekFromStart);
  fPutBytesLeft = static_cast<unsigned long>(buffer->GetSize());
  fStartOfPut = 1;
  DoOutput();
}

// The pointer is dropped before the base class runs, since clearing it afterwards could wipe the
// buffer of a put begun meanwhile.
void TSerTool::PutComplete(long result, unsigned long count) {
  fPutClientBuffer = nullptr;
  TCommTool::PutComplete(result, count);
}

void TSerTool::GetBytes(CBufferList* buffer) {
  fGetFramedFlag = 0;
  fGetImmediateFlag = 0;
  StartInput(buffer);
}

void TSerTool::GetFramedBytes(CBufferList* buffer) {
  fGetFramedFlag = 1;
  fGetImmediateFlag = 0;
  StartInput(buffer);
}

// The threshold is stored for the subclass's DoInput; nothing here acts on it.
void TSerTool::GetBytesImmediate(CBufferList* buffer, unsigned long threshold) {
  fGetFramedFlag = 0;
  fGetImmediateFlag = 1;
  fGetImmediateThreshold = threshold;
  StartInput(buffer);
}

void TSerTool::StartInput(CBufferList* buffer) {
  // Recorded before the chip test, unlike in StartOutput, because GetComplete needs the buffer to
  // hide its unfilled room even when the get fails at once.
  fGetClientBuffer = buffer;
  buffer->Seek(0, kSeekFromStart);
  fGetRoomLeft = static_cast<unsigned long>(buffer->GetSize());
  if (!fChipOn) {
    GetComplete(kSerErrChipOff, 0, 0);
    return;
  }
  DoInput();
}

void TSerTool::GetComplete(long result, unsigned char endOfFrame, unsigned long count) {
  if (fGetClientBuffer != nullptr) {
    // The client sees only what was filled.
    long room = fGetClientBuffer->GetSize() - fGetClientBuffer->Position();
    // With a 100-byte buffer filled up to position 40, the last 60 bytes are hidden.
    if (room > 0) fGetClientBuffer->Hide(room, kHideEnd);
  }
  fGetClientBuffer = nullptr;
  TCommTool::GetComplete(result, endOfFrame, count);
}

// ----- Serial events -----

void TSerTool::GetCommEvent() {
  // Events already gathered are offered first; the base class takes the request only when none are
  // pending.
  if (fPendingSerialEvents != 0) {
    PostSerialEvent();
    return;
  }
  TCommTool::GetCommEvent();
}

// Offers all the pending events as one. They are cleared only when PostCommEvent answers 0;
// otherwise they stay, with their time, for the next GetCommEvent.
long TSerTool::PostSerialEvent() {
  if (fPendingSerialEvents == 0) return kCommToolEventDelivered;
  TCommToolGetEventReply event;
  event.fEventCode = 1;
  event.fEventTime = fEventTime;
  // The low six status bits go above the event bits, at bits 24 to 29: events 0x5 with status 0x43
  // give 0x03000005.
  event.fEventValue = fPendingSerialEvents | ((fStatus & 0x3F) << 24);
  event.fServiceId = ServiceId();
  long result = PostCommEvent(event, 0);
  if (result == 0) {
    fEventTime = TTime();
    fPendingSerialEvents = 0;
  }
  return result;
}

// ----- Line settings -----

void TSerTool::ConfigureSpeed() {
  if (fChip == nullptr) return;
  if (fChipOn) {
    // Bytes still leaving the chip would be garbled by a change of speed. The wait comes before
    // the atomic section, which would otherwise keep the interrupt handlers out for as long as it
    // lasted.
    if ((fFeatures & kSerFeatureWaitForAllSent) != 0) fChip->WaitForAllSent();
    TSerialFIQSection atomic;
    fChip->Reconfigure();
  }
}

// The chip answers with the speed it took, which may differ from the one asked for, and fSpeed
// keeps that answer. With no chip the request is kept as it is.
unsigned long TSerTool::ChangeSpeed(unsigned long speed) {
  fSpeed = speed;
  if (fChip != nullptr) {
    fSpeed = fChip->SetSpeed(speed);
    ConfigureSpeed();
  }
  return fSpeed;
}

long TSerTool::SetIOParms(TCMOSerialIOParms* option) {
  fIOParms.CopyDataFrom(option);
  // Holding the data bits to 1 through 8 keeps the shift that makes fDataMask between 0 and 7.
  if (fIOParms.fDataBits < 1 || fIOParms.fDataBits > 8) fIOParms.fDataBits = 8;
  if (fChip != nullptr) {
    fChip->SetIOParms(&fIOParms);
    fSpeed = fChip->SetSpeed(fIOParms.fSpeed);
    ConfigureSpeed();
  } else {
    fSpeed = fIOParms.fSpeed;
  }
  // Seven data bits give 0xFF >> 1, or 0x7F; five give 0x1F.
  fDataMask = 0xFFu >> (8 - fIOParms.fDataBits);
  return 0;
}

void TSerTool::SetBreak(bool on) {
  if (fChip == nullptr) return;
  TSerialFIQSection atomic;
  fChip->SetBreak(on);
}

// Does nothing on a chip whose features lack a TxD transceiver.
void TSerTool::SetTxDTransceiverEnable(bool on) {
  if (fChip == nullptr || (fFeatures & kSerFeatureTxDTransceiver) == 0) return;
  TSerialFIQSection atomic;
  fChip->SetTxDTransceiverEnable(on);
}

void TSerTool::SetHSKo(bool on) {
  if (fChip == nullptr) return;
  TSerialFIQSection atomic;
  if (on)
    fChip->SetSerialOutputs(kSerialOutputHSKo);
  else
    fChip->ClearSerialOutputs(kSerialOutputHSKo);
}

// Both changes are made in one atomic section, so no serial interrupt comes between them. A bit
// given in both words is raised and then lowered.
void TSerTool::SetSerialOutputs(unsigned long raise, unsigned long lower) {
  if (fChip == nullptr) return;
  TSerialFIQSection atomic;
  if (raise != 0) fChip->SetSerialOutputs(raise);
  if (lower != 0) fChip->ClearSerialOutputs(lower);
}

unsigned long TSerTool::GetSerialOutputs() {
  if (fChip == nullptr) return 0;
  TSerialFIQSection atomic;
  return fChip->GetSerialOutputs();
}

// ----- Options -----

long TSerTool::SetSerialChipSelect(TCMOSerialHardware* option) {
  // The choice of chip is fixed once its handlers are installed; until then the values are only
  // stored for ClaimSerialChip to read.
  if (fBound) return kOptionFailed;
  fChipKind = option->fHardwareType;
  fChipName = option->fHardwareName;
  fSlotSelector = option->fSlotSelector;
  return kOptionDone;
}

long TSerTool::SetSerialChipLocation(TCMOSerialHWChipLoc* option) {
  if (fBound) return kOptionFailed;
  // A nonzero location wins over the slot selector, and through fSpecGiven it also makes
  // ClaimSerialChip pass over the service's default chip.
  if (option->fHWLoc != 0) {
    fLocation = option->fHWLoc;
    fSpecGiven = 1;
  } else if (option->fSlotSelector != 0) {
    fSlotSelector = static_cast<long>(option->fSlotSelector);
  }
  return kOptionDone;
}

long TSerTool::SetSerialChipSpec(TCMOSerialChipSpec* option) {
  if (fBound) return kOptionFailed;
  fChipSpec.CopyDataFrom(option);
  fSpecGiven = 1;
  return kOptionDone;
}

long TSerTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOpCode(opCode);
  const bool getDefault = opCode == kOptionOpGetDefault;
  switch (label) {
    case kBitRateLabel: {
      // A freshly made option holds its defaults, so a get-default copies it out unchanged.
      // Several cases below rely on this.
      TCMOSerialBitRate value;
      if (set) {
        value.fBitsPerSecond = fChip != nullptr ? ChangeSpeed(WordAt(option, 0)) : 0;
        if (fChip == nullptr) fSpeed = WordAt(option, 0);
      } else if (!getDefault) {
        value.fBitsPerSecond = fSpeed;
      }
      option->CopyDataFrom(&value);
      return kOptionDone;
    }
    case kSendBreakLabel:
      if (!set || !fChipOn) return kOptionFailed;
      // The wake-up that ends the break is sent first, so that if it fails no break is started
      // that nothing would end.
      if (SendWakeUp(WordAt(option, 0)) != 0) return kOptionFailed;
      SetBreak(true);
      return kOptionDone;
    case kHalfDuplexLabel: {
      if (!fBound || !Holds(option, 1)) return kOptionFailed;
      if (set) {
        if (option->Data()[0] != 0) {
          fHalfDuplex = 1;
          // Turn-round is switched on only for chips that have this feature; on others half duplex
          // is set alone.
          if ((fFeatures & kSerFeatureOptionsAndEvents) != 0) fTurnRound = 1;
        } else {
          // A chip that can only do half duplex can't be switched to full.
          if ((fFeatures & kSerFeatureHalfDuplexOnly) != 0) return kOptionFailed;
          fHalfDuplex = fTurnRound = 0;
        }
        return kOptionDone;
      }
      option->Data()[0] = getDefault ? 0 : fHalfDuplex;
      return kOptionDone;
    }
    case kBytesAvailableLabel: {
      if (set) return kOptionNotSettable;
      if (!fChipOn || !Holds(option, sizeof(unsigned long))) return kOptionFailed;
      unsigned long count = 0;
      BytesAvailable(count);
      std::memcpy(option->Data(), &count, sizeof count);
      return kOptionDone;
    }
    case kHardwareLabel: {
      if (set) {
        // The whole record must be there because SetSerialChipSelect reads the client's option in
        // place, not a copy.
        if (!Holds(option, sizeof(TCMOSerialHardware) - kOptionHeaderSize)) return kOptionFailed;
        return SetSerialChipSelect(static_cast<TCMOSerialHardware*>(option));
      }
      TCMOSerialHardware value;
      if (!getDefault) {
        value.fHardwareType = static_cast<int32_t>(fChipKind);
        value.fHardwareName = fChipName;
        value.fSlotSelector = fSlotSelector;
      }
      option->CopyDataFrom(&value);
      return kOptionDone;
    }
    case kChipLocationLabel: {
      if (set) {
        TCMOSerialHWChipLoc value;
        // Zero means that no location was given. Clearing it first keeps the constructor's default
        // from passing for a request if the copied data doesn't supply one.
        value.fHWLoc = 0;
        value.CopyDataFrom(option);
        return SetSerialChipLocation(&value);
      }
      TCMOSerialHWChipLoc value;
      if (!getDefault) value.fHWLoc = fLocation;
      option->CopyDataFrom(&value);
      return kOptionDone;
    }
    case kSerialControlLabel: {
      if (getDefault) return kOptionFailed;
      // Bytes 0 and 1 are the outputs to raise and to lower; bytes 2 and 3 return the outputs and
      // the status. Setting 01 02 raises output bit 0 and lowers bit 1, and the answer is read
      // after the change.
      if (!Holds(option, 4)) return kOptionFailed;
      if (set) {
        if (!fChipOn) return kOptionFailed;
        SetSerialOutputs(option->Data()[0], option->Data()[1]);
      }
      option->Data()[2] = static_cast<unsigned char>(GetSerialOutputs());
      option->Data()[3] = static_cast<unsigned char>(fStatus);
      return kOptionDone;
    }
    case kChipSpecLabel: {
      if (set) {
        TCMOSerialChipSpec value;
        value.CopyDataFrom(option);
        return SetSerialChipSpec(&value);
      }
      TCMOSerialChipSpec fresh;
      option->CopyDataFrom(getDefault ? &fresh : &fChipSpec);
      return kOptionDone;
    }
    case kIOParmsLabel: {
      if (set) {
        TCMOSerialIOParms value;
        value.CopyDataFrom(option);
        SetIOParms(&value);
        // The client gets back the settings as corrected: a request for 9 data bits returns 8.
        option->CopyDataFrom(&fIOParms);
        return kOptionDone;
      }
      TCMOSerialIOParms fresh;
      option->CopyDataFrom(getDefault ? &fresh : &fIOParms);
      return kOptionDone;
    }
    default:
      return TCommTool::ProcessOptionStart(option, label, opCode);
  }
}

// Inserting at the current count appends each option in turn. The first failure stops the list
// before the base class adds its own.
long TSerTool::AddDefaultOptions(TOptionArray* options) {
  TCMOSerialIOParms parms;
  TCMOSerialHWChipLoc location;
  TCMOSerialHalfDuplex halfDuplex;
  long result = options->InsertOptionAt(options->GetArrayCount(), &parms);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &location);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &halfDuplex);
  if (result != 0) return result;
  return TCommTool::AddDefaultOptions(options);
}

// Works like AddDefaultOptions but with the tool's present values, and adds the chip spec, which
// the default list leaves out.
long TSerTool::AddCurrentOptions(TOptionArray* options) {
  TCMOSerialHWChipLoc location;
  location.fHWLoc = fLocation;
  TCMOSerialHalfDuplex halfDuplex;
  halfDuplex.fHalfDuplex = fHalfDuplex;
  long result = options->InsertOptionAt(options->GetArrayCount(), &fIOParms);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &fChipSpec);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &location);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &halfDuplex);
  if (result != 0) return result;
  return TCommTool::AddCurrentOptions(options);
}
