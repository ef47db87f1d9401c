// Card messages and their asynchronous variants.
#include "cards-sound/cards/CardMessage.h"

#include <cstring>

#include "kernel/Ports.h"
#include "kernel/UserTime.h"

TCardMessage::TCardMessage()
    : fCode(0), fResult(0), fSocket(0), fArguments{}, fUnformatted(0), fSecondFlag(1), fSpare{}, fData{} {
  // Clear leaves the event id alone, so a record wiped for reuse still goes out as a card event.
  fEventID = kCardEventId;
}

void TCardMessage::Clear() {
  fCode = 0;
  fResult = 0;
  fSocket = 0;
  std::memset(fArguments, 0, sizeof fArguments);
  fUnformatted = 0;
  fSecondFlag = 1;
  std::memset(fData, 0, sizeof fData);
}

void TCardMessage::MessageStuff(unsigned long code, unsigned long socket, unsigned long argument) {
  Clear();
  fCode = code;
  fSocket = socket;
  fResult = argument;
}

// ----- TCardAsyncMsg -----

long TCardAsyncMsg::Init() {
  return fMessage.Init(1);
}

void TCardAsyncMsg::Free() {
  // Only the in-use bit drops: 0xC0000000 becomes 0x40000000, so a pooled record stays marked as
  // pooled. Clear does not touch the status word.
  fStatus &= ~kCardAsyncMsgInUse;
  Clear();
}

long TCardAsyncMsg::SendRPC(unsigned long port, unsigned long replyPort, unsigned long timeout,
                            const TTime* when) {
  if (long result = fMessage.SetCollectorPort(replyPort)) return result;
  TUPort target(port);
  // The base pointer and size limit the transfer to the 368-byte message, leaving out the status
  // and kernel message. Request and reply share this buffer, so the record must stay alive and
  // unchanged until the call completes.
  TCardMessage* record = this;
  return target.SendRPCGoo(fMessage.GetMsgId(), fMessage.GetReplyMemId(), nullptr, record,
                           sizeof(TCardMessage), 0, kSendAsync, 0, record, sizeof(TCardMessage), timeout,
                           when);
}

long TCardAsyncMsg::Send(unsigned long port, unsigned long timeout, const TTime* when) {
  // Port 0 replaces a collector that an earlier SendRPC set on this same kernel message.
  if (long result = fMessage.SetCollectorPort(0)) return result;
  TUPort target(port);
  TCardMessage* record = this;
  return target.SendGoo(fMessage.GetMsgId(), 0, record, sizeof(TCardMessage), 0, kSendAsync, 0, timeout,
                        when);
}

// ----- TNewCardAsyncMsg -----

long TNewCardAsyncMsg::Init() {
  // Clear must come first because it zeroes the code set below.
  Clear();
  if (long result = fSender.Init()) return result;
  if (long result = fMessage.Init(1)) return result;
  fEventID = kSystemEventId;
  fCode = kSysEvent_NewCard;
  return 0;
}

long TNewCardAsyncMsg::SendSystemEvent() {
  // Set again before each broadcast, since a reply to the previous one lands in this record and
  // can overwrite both fields.
  fEventID = kSystemEventId;
  fCode = kSysEvent_NewCard;
  TCardMessage* record = this;
  return fSender.SendSystemEvent(&fMessage, record, sizeof(TCardMessage), record, sizeof(TCardMessage));
}
