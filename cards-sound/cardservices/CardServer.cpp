// The card server: start-up, the message pool, the request table, card detection, pin polling,
// readiness, release through the client, and the power events.
#include "cards-sound/cardservices/CardServer.h"

#include <cstring>
#include <new>

#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/ATASimple.h"
#include "cards-sound/cardservices/CardAlerts.h"
#include "cards-sound/cardservices/CardPackages.h"
#include "cards-sound/cardservices/MemModemHandler.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/TaskGlobals.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/Flash.h"
#include "stores/flash/FlashSeries2.h"

// Runs the card sockets as a message-driven server. Requests and completions both arrive at
// DoCommand, which answers at once, queues a message to the server itself, or passes slow work to
// the processor and finishes when its reply returns. A card's arrival goes from interrupt or
// start-up check to PollPins, then through repeated WaitUntilReady steps to the processor's
// recognition. Per-socket progress lives in gSocketStates, which interrupt and task code share, so
// PollPins reads the pins and changes detectState inside an atomic section. MainConstructor must
// have built the pool, the states and the processor before sockets can be served.
TCardServer* gCardServer = nullptr;
unsigned long gCardServerId = 0;
TCardSocketState* gSocketStates[kCardServerMaxSockets] = {};

namespace card_server {

constexpr unsigned long kCardServerName = AEventCode("cdsv");
constexpr unsigned long kCardProcessorName = AEventCode("cdpr");
constexpr unsigned long kInterruptMessageType = 0x4000000;
constexpr unsigned long kDeferredInUse = 0x80000000;
constexpr unsigned long kWindowAlignMask = 0xFFF;
constexpr unsigned long kAttributeSpan = 0xC000000;
// Delays in time units: 200 ms before the first pin poll, 20 ms after an interrupt, 100 ms a readiness poll.
constexpr unsigned long kDetectDelay = 737200;
constexpr unsigned long kInterruptDelay = 73720;
constexpr unsigned long kReadyPollDelay = 368600;
// With kReadyPollDelay at 100 ms, 50 polls give a card about 5 seconds to become ready.
constexpr long kReadyPolls = 50;

// Both low bits must be set and bit 0x80 clear: pins of 0x03 count as present, while 0x01 and 0x83
// do not.
bool CardPresent(unsigned long pins) {
  return (pins & 3) == 3 && (pins & 0x80) == 0;
}

// Null covers two cases, a number out of range and a socket whose state was not built at start-up,
// so one null test is enough for callers.
TCardSocketState* StateOf(unsigned long socket) {
  return socket < kCardServerMaxSockets ? gSocketStates[socket] : nullptr;
}

long CardIntHandler(void* refcon, TCardSocket* socket);

}  // namespace card_server

using namespace card_server;

long StartCardServer() {
  if (gCurrentTaskId == 0) return -10039;
  auto* server = new (std::nothrow) TCardServer;
  if (server == nullptr) return kCardErrNoMemory;
  return server->Init(kCardServerName, true, kCardServerStackSize);
}

// The outputs are cleared before the arguments are checked, so a caller that ignores the error
// still finds null. A valid socket with no state gives success with a null card; callers must test
// the card as well as the result.
long GetSocketInfo(unsigned long socket, TCardSocket** socketOut, TCardPCMCIA** cardOut) {
  if (socketOut != nullptr) *socketOut = nullptr;
  if (cardOut != nullptr) *cardOut = nullptr;
  if (socket >= kCardServerMaxSockets || socketOut == nullptr || cardOut == nullptr)
    return kCardErrBadParameter;
  *socketOut = gCardSockets[socket];
  *cardOut = gSocketStates[socket] != nullptr ? gSocketStates[socket]->ownedCard : nullptr;
  return 0;
}

// ----- Start and end -----

long TCardServer::MainConstructor() {
  gCardServer = this;
  if (long result = TAppWorld::MainConstructor()) return result;
  // The port id is needed further down, as the collector port of the pool's messages and as the
  // port each socket is given.
  fOwnPort = GetMyPort()->GetId();
  fScriptPort = 0;
  gCardServerId = gCurrentTaskId;
  fEventHandler = new (std::nothrow) TCardEventHandler;
  fSystemEventHandler = new (std::nothrow) TCardSystemEventHandler;
  fPool = new (std::nothrow) TCardAsyncMsg[kCardMessagePool];
  fNotices = new (std::nothrow) TNewCardAsyncMsg[4 * kCardServerMaxSockets];
  fOverflow = CList::Make();
  if (fEventHandler == nullptr || fSystemEventHandler == nullptr || fPool == nullptr || fNotices == nullptr ||
      fOverflow == nullptr)
    return kCardErrNoMemory;
  if (long result = fEventHandler->Init(this)) return result;
  if (long result = fSystemEventHandler->Init(this)) return result;
  for (int i = 0; i < 4 * kCardServerMaxSockets; ++i)
    if (long result = fNotices[i].Init()) return result;
  for (int i = 0; i < kCardMessagePool; ++i) {
    if (long result = fPool[i].Init()) return result;
    // Replies come back to the server's port; set now, since interrupt-level sends make no calls.
    if (long result = fPool[i].fMessage.SetCollectorPort(fOwnPort)) return result;
    // The in-use bit is left clear, which makes the record free for TakeRecord. TakeRecord ORs
    // that bit in, so the pooled mark stays on the record while it is out.
    fPool[i].fStatus = kCardAsyncMsgPooled;
  }
  TCHMemModem::kClassInfo.Register();
  TFlashSeries2::kClassInfo.Register();
  TATASimple::kClassInfo.Register();
  int made = 0;
  // The loop stops at the first socket that fails to initialise, so usable sockets are numbered
  // from 0 without gaps. If socket 2 fails, gNumberOfHWSockets is 2 and DoCommand refuses sockets
  // 2 and 3.
  for (int socket = 0; socket < kCardServerMaxSockets; ++socket) {
    TCardSocket* cardSocket = gCardSockets[socket];
    if (cardSocket->Init() != 0) break;
    auto* state = new (std::nothrow) TCardSocketState;
    if (state == nullptr) return kCardErrNoMemory;
    state->handlerList = CList::Make();
    gSocketStates[socket] = state;
    cardSocket->SetCardServerPort(fOwnPort);
    cardSocket->EnableSocketAccess();
    cardSocket->MakeSocketInaccessible(cardSocket->SocketBaseAddr(), kAttributeSpan);
    state->handlerList->Insert(const_cast<TClassInfo*>(&TCHMemModem::kClassInfo));
    // The server itself is the refcon, which CardIntHandler casts back. Both sources share the one
    // handler, since either may mean that the card has moved.
    cardSocket->RegisterSocketInterrupt(kCardSocketInsertSource, CardIntHandler, this);
    cardSocket->RegisterSocketInterrupt(kCardSocketLockSource, CardIntHandler, this);
    gNumberOfHWSockets = ++made;
  }
  // The alert manager's port is looked up when an alert is first needed.
  fAlertPort = 0;
  fAlertStatus = 0;
  fReinsertDialog = new (std::nothrow) TCardReinsertAlertDialog;
  fPositionDialog = new (std::nothrow) TCardPositionAlertDialog;
  fReinsertMessage = new (std::nothrow) TUAsyncMessage;
  fPositionMessage = new (std::nothrow) TUAsyncMessage;
  if (fReinsertDialog == nullptr || fPositionDialog == nullptr || fReinsertMessage == nullptr ||
      fPositionMessage == nullptr)
    return kCardErrNoMemory;
  fReinsertEvent = new (std::nothrow) TCardAlertEvent(fReinsertDialog);
  fPositionEvent = new (std::nothrow) TCardAlertEvent(fPositionDialog);
  if (fReinsertEvent == nullptr || fPositionEvent == nullptr) return kCardErrNoMemory;
  fReinsertDialog->Init(CardReinsertAlertFilter, this);
  fPositionDialog->Init(CardPositionAlertFilter, this);
  if (long result = fReinsertMessage->Init(1)) return result;
  if (long result = fPositionMessage->Init(1)) return result;
  if (gCardPackageCalls.initCardPartHandler != nullptr) gCardPackageCalls.initCardPartHandler(this);
  if (long result = InitVppManager()) return result;
  for (int socket = 0; socket < gNumberOfHWSockets; ++socket)
    SetBusDefaults(static_cast<unsigned long>(socket));
  auto* processor = new (std::nothrow) TCardProcessor;
  if (processor == nullptr) return kCardErrNoMemory;
  // The processor has to be running before its port can be looked up by name; without
  // fProcessorPort no card could be recognised, deactivated or forgotten.
  if (long result = processor->Init(kCardProcessorName, true, kCardServerStackSize)) return result;
  TUNameServer names;
  unsigned long spec = 0;
  if (long result = names.Lookup("cdpr", "TUPort", &fProcessorPort, &spec)) return result;
  // This comes last because an interrupt may call CardIntHandler, which needs the pool and the
  // socket states already in place.
  gCardSockets[0]->EnableSocketInterrupt(0xFFFFFFFF);
  return 0;
}

void TCardServer::MainDestructor() {
  // The null tests matter because MainConstructor can stop early with an error, leaving later
  // members unset.
  if (fOverflow != nullptr) {
    // Overflow records are deleted whether or not they are marked in use, unlike in
    // DeleteFreeOverflow.
    while (fOverflow->Count() > 0) {
      delete static_cast<TCardAsyncMsg*>(fOverflow->Last());
      fOverflow->RemoveAt(fOverflow->Count() - 1);
    }
    delete fOverflow;
  }
  for (int socket = 0; socket < kCardServerMaxSockets; ++socket) {
    gCardSockets[socket]->DisableSocketAccess();
    if (TCardSocketState* state = gSocketStates[socket]) {
      delete state->handlerList;
      delete state->ownedCard;
      delete state;
      gSocketStates[socket] = nullptr;
    }
  }
  delete[] fPool;
  delete[] fNotices;
  // The events were built around the dialogs, so they go before the dialogs they refer to.
  delete fReinsertEvent;
  delete fPositionEvent;
  delete fReinsertDialog;
  delete fPositionDialog;
  delete fReinsertMessage;
  delete fPositionMessage;
  TAppWorld::MainDestructor();
}

// Puts a socket into its no-card settings. It runs at start-up and again when PollPins finds the
// card gone, so the next card does not inherit the last one's speeds, interface or voltage level.
void TCardServer::SetBusDefaults(unsigned long socket) {
  TCardSocket* cardSocket = gCardSockets[socket];
  VccIdleOff(static_cast<int>(socket));
  cardSocket->SetDefaultSpeeds();
  cardSocket->SelectMemoryInterface();
  cardSocket->SetRdWrQueueControl(4);
  cardSocket->SetRdWrQueueControl(8);
  cardSocket->SelectVoltageLevel(1);
  cardSocket->SetPullupControl(0x1C00);
}

// ----- Handler lists -----

long TCardServer::AddCardHandler(unsigned long socket, const TClassInfo* classInfo) {
  TCardSocketState* state = StateOf(socket);
  if (state == nullptr || classInfo == nullptr) return kCardErrBadParameter;
  // A class is refused if the list has the same name at an equal or higher version. With version 2
  // listed, adding 1 or 2 fails, while 3 goes in at index 0, ahead of the older entry, which
  // stays. That keeps the newest first.
  for (long i = 0; i < state->handlerList->Count(); ++i) {
    auto* known = static_cast<const TClassInfo*>(state->handlerList->At(i));
    if (std::strcmp(known->ImplementationName(), classInfo->ImplementationName()) == 0 &&
        known->Version() >= classInfo->Version())
      return kCardErrAlreadyRegistered;
  }
  state->handlerList->InsertAt(0, const_cast<TClassInfo*>(classInfo));
  return 0;
}

void TCardServer::RemoveCardHandler(unsigned long socket, const TClassInfo* classInfo) {
  if (TCardSocketState* state = StateOf(socket)) state->handlerList->Remove(classInfo);
}

// ----- Messages -----

TCardAsyncMsg* TCardServer::TakeRecord() {
  // A pooled record is claimed by setting its in-use bit. The pool comes first because it needs no
  // allocation, and is thus the one source open to interrupt level; when all 32 are out, an
  // interrupt gets null and its message is not sent.
  for (int i = 0; i < kCardMessagePool; ++i) {
    if ((fPool[i].fStatus & kCardAsyncMsgInUse) == 0) {
      fPool[i].fStatus |= kCardAsyncMsgInUse;
      return &fPool[i];
    }
  }
  // A heap record needs calls that interrupt level may not make.
  if (IsSuperMode()) return nullptr;
  auto* record = new (std::nothrow) TCardAsyncMsg;
  if (record == nullptr) return nullptr;
  if (record->Init() != 0 || fOverflow->Insert(record) != 0) {
    delete record;
    return nullptr;
  }
  // The pooled mark is left off a heap record. Once its in-use bit is cleared, DeleteFreeOverflow
  // deletes it during a later DoCommand.
  record->fStatus = kCardAsyncMsgInUse;
  return record;
}

// Takes a record, fills it and posts it asynchronously, by SendForInterrupt in supervisor mode and
// by SendRPC otherwise. A zero delay means send now, given as time 0 on the interrupt path and as
// a null time on the other. A zero result means the message was posted, not that the request
// succeeded; that comes back as a completion.
long TCardServer::SendMessage(unsigned long port, unsigned long code, unsigned long socket,
                              unsigned long argument, unsigned long timeout, unsigned long delay) {
  TCardAsyncMsg* record = TakeRecord();
  if (record == nullptr) return kCardErrNoMemory;
  record->MessageStuff(code, socket, argument);
  TTime when = TimeFromNow(delay);
  long result;
  if (IsSuperMode()) {
    Int64 at = MakeInt64(delay != 0 ? when.Value() : 0);
    result = SendForInterrupt(port, record->fMessage.GetMsgId(), record->fMessage.GetReplyMemId(), record,
                              sizeof(TCardMessage), kInterruptMessageType, timeout, &at, false);
  } else {
    result = record->SendRPC(port, fOwnPort, timeout, delay != 0 ? &when : nullptr);
  }
  // A failed send brings no completion, so the record is released here; after a successful one
  // AECompletionProc releases it.
  if (result != 0) record->Free();
  return result;
}

// Queues work for the server's own task, with an optional delay. CardIntHandler uses it to leave
// interrupt level, and the pin and readiness polls use it to wait without blocking the server.
long TCardServer::SendSelfMessage(unsigned long code, unsigned long socket, unsigned long argument,
                                  unsigned long delay) {
  return SendMessage(fOwnPort, code, socket, argument, 0, delay);
}

// The whole message is wiped before the reply is written, so a caller must first copy any request
// field it still needs. The client registration in DoCommand reads its port, base and size before
// it acknowledges for this reason.
void TCardServer::ReplyMessage(TCardMessage* message, unsigned long code, unsigned long socket, long result) {
  message->Clear();
  message->fCode = code;
  message->fSocket = socket;
  message->fResult = static_cast<unsigned long>(result);
}

void TCardServer::Acknowledge(TCardMessage* message, unsigned long socket) {
  ReplyMessage(message, kCardMsgDone, socket, 0);
}

// The requester gets the error in its reply, and the script side gets a message of its own once it
// has registered a port.
long TCardServer::Fail(TCardMessage* message, unsigned long socket, long error) {
  ReplyMessage(message, kCardMsgFailed, socket, error);
  if (fScriptPort != 0) SendMessage(fScriptPort, kCardMsgFailed, socket, static_cast<unsigned long>(error));
  return error;
}

// Keeps the caller's token and a copy of its message so the reply can be sent later. Each socket
// has one such slot, so callers must check kDeferredInUse first; a second request would overwrite
// the first one's token and leave that caller waiting.
void TCardServer::Defer(TUMsgToken* token, TCardMessage* message, TCardSocketState* state) {
  if (token != nullptr) state->deferredToken = *token;
  state->deferred = *message;
  state->deferredStatus |= kDeferredInUse;
  AEDeferReply();
}

void TCardServer::FreeDeferred(TCardSocketState* state) {
  state->deferredStatus &= ~kDeferredInUse;
  state->deferred.Clear();
}

void TCardServer::DeleteFreeOverflow() {
  // Walking from the end keeps the remaining indexes valid when RemoveAt closes a gap.
  for (long i = fOverflow->Count(); i-- > 0;) {
    auto* record = static_cast<TCardAsyncMsg*>(fOverflow->At(i));
    if ((record->fStatus & kCardAsyncMsgInUse) == 0) {
      fOverflow->RemoveAt(i);
      delete record;
    }
  }
}

// ----- Requests -----

long TCardServer::DoCommand(TUMsgToken* token, TCardMessage* message, bool isCompletion) {
  // Sweeping here is safe for the record being completed, because AECompletionProc marks it free
  // after DoCommand returns.
  DeleteFreeOverflow();
  const unsigned long socket = message->fSocket;
  const unsigned long code = message->fCode;
  // A bad socket is answered with the request's own code and the error in fResult, instead of
  // kCardMsgFailed, and the script side is not told.
  if (socket >= static_cast<unsigned long>(gNumberOfHWSockets) || StateOf(socket) == nullptr) {
    message->Clear();
    message->fCode = code;
    message->fResult = static_cast<unsigned long>(kCardErrBadParameter);
    return kCardErrBadParameter;
  }
  TCardSocketState* state = StateOf(socket);
  const long result = static_cast<long>(message->fResult);
  switch (code) {
    case 0:
    // Acknowledge turns a reply's code into kCardMsgDone. When the server's own kCardMsgPollPins
    // message comes back as a completion it therefore ends here, and the pins are not polled
    // twice.
    case kCardMsgDone:
      return 0;
    case kCardMsgFailed:
      if (fScriptPort != 0) SendMessage(fScriptPort, kCardMsgFailed, socket, message->fResult);
      Acknowledge(message, socket);
      return 0;
    case kCardMsgRegisterClient: {
      unsigned long base = CardMessageWord(*message, 5);
      unsigned long size = CardMessageWord(*message, 6);
      // In a request, fResult carries the argument; here it is the client's port.
      unsigned long port = message->fResult;
      if (state->clientPort == 0) {
        // Base and size must be multiples of 0x1000: a size of 0x2000 passes, while 0x1800 leaves
        // 0x800 under the mask and is refused. The check applies to the first registration; the
        // same port registering again is acknowledged and the old window kept.
        if ((base & kWindowAlignMask) != 0 || (size & kWindowAlignMask) != 0)
          return Fail(message, socket, kCardErrBadParameter);
        state->clientPort = port;
        state->clientWindowBase = base;
        state->clientWindowSize = size;
      } else if (state->clientPort != port) {
        return Fail(message, socket, kCardErrAlreadyRegistered);
      }
      Acknowledge(message, socket);
      return 0;
    }
    case kCardMsgCardReleased:
      Acknowledge(message, socket);
      state->presenceState = kCardAbsent;
      SendMessage(fProcessorPort, kCardMsgProcForget, socket, 0);
      return 0;
    case kCardMsgTaskBlocked:
      Acknowledge(message, socket);
      state->presenceState = kCardAwaited;
      ShowReinsertAlert(socket);
      return 0;
    case kCardMsgResumeCard:
      Acknowledge(message, socket);
      state->presenceState = kCardInUse;
      SendMessage(fProcessorPort, kCardMsgProcResume, socket, 0);
      return 0;
    case kCardMsgNothing:
    case kCardMsgNothing2:
    case kCardMsgNothing3:
      return 0;
    case kCardMsgFormatCIS:
      if (state->card == nullptr || state->handler == nullptr)
        return Fail(message, socket, kCardErrCannotFormat);
      // A card whose CIS did not fail needs no formatting, so the request succeeds at once.
      // Otherwise the reply is held until the processor's kCardMsgProcFormatCIS completion.
      if ((state->card->Flags() & TCardPCMCIA::kCISFailed) == 0) {
        Acknowledge(message, socket);
        return 0;
      }
      if ((state->deferredStatus & kDeferredInUse) != 0) return Fail(message, socket, kCardErrBusy);
      Defer(token, message, state);
      SendMessage(fProcessorPort, kCardMsgProcFormatCIS, socket, 0);
      return 0;
    case kCardMsgVccOn:
      fEventHandler->ResetIdle();
      Acknowledge(message, socket);
      return 0;
    case kCardMsgScriptPort:
      // The first script port starts detection on every socket. Later requests from that port are
      // acknowledged without starting it again, and another port is refused.
      if (fScriptPort == 0) {
        fScriptPort = message->fResult;
        Acknowledge(message, socket);
        for (int s = 0; s < gNumberOfHWSockets; ++s)
          InitializeCardDetection(static_cast<unsigned long>(s));
        return 0;
      }
      if (fScriptPort != message->fResult) return Fail(message, socket, kCardErrAlreadyRegistered);
      Acknowledge(message, socket);
      return 0;
    case kCardMsgCheckStatus:
      Acknowledge(message, socket);
      SendMessage(fProcessorPort, kCardMsgProcCheckStatus, socket, 0);
      return 0;
    case kCardMsgGetDeviceTypes: {
      // The reply keeps its own code, with the first type in fResult as well. The four types then
      // go into fData at offsets 0, 64, 128 and 192.
      ReplyMessage(message, kCardMsgGetDeviceTypes, socket, static_cast<long>(state->deviceTypes[0]));
      for (int i = 0; i < 4; ++i)
        std::memcpy(message->fData + 64 * i, &state->deviceTypes[i], sizeof(unsigned long));
      return 0;
    }
    case kCardMsgRelease:
    case kCardMsgProcDeactivate:
      return Release(token, message, isCompletion, socket);
    case kCardMsgPollPins:
      Acknowledge(message, socket);
      return PollPins(socket);
    case kCardMsgWaitReady:
      Acknowledge(message, socket);
      WaitUntilReady(socket);
      return 0;
    case kCardMsgProcFormatCIS:
      // This is the second half of kCardMsgFormatCIS: the processor's result goes to the held
      // requester, and then the slot is freed for the next deferred request.
      if (isCompletion && (state->deferredStatus & kDeferredInUse) != 0) {
        ReplyMessage(&state->deferred, result == 0 ? kCardMsgDone : kCardMsgFailed, socket, result);
        state->deferredToken.ReplyRPC(&state->deferred, sizeof(TCardMessage), 0);
        FreeDeferred(state);
      }
      if (result != 0 && fScriptPort != 0)
        SendMessage(fScriptPort, kCardMsgFailed, socket, static_cast<unsigned long>(result));
      return result;
    case kCardMsgProcCheckStatus:
    case kCardMsgProcRecognize:
    case kCardMsgProcResume:
    case kCardMsgProcForget:
      if (isCompletion && result != 0 && fScriptPort != 0)
        SendMessage(fScriptPort, kCardMsgFailed, socket, static_cast<unsigned long>(result));
      return isCompletion ? result : 0;
    default:
      Acknowledge(message, socket);
      return 0;
  }
}

// Runs up to three times for one release. The request is deferred and passed to the client, if
// there is one; the client's answer leads to the processor's deactivation; the processor's answer
// completes the held reply. Without a client the middle step drops out.
long TCardServer::Release(TUMsgToken* token, TCardMessage* message, bool isCompletion, unsigned long socket) {
  TCardSocketState* state = StateOf(socket);
  const int number = static_cast<int>(socket);
  // Matched by the VccOff at the end. There is no return in between, and a new one would have to
  // balance the pair.
  VccOn(number, 0);
  long result = 0;
  if (!isCompletion) {
    if ((state->deferredStatus & kDeferredInUse) != 0) {
      ReplyMessage(message, kCardMsgRelease, socket, kCardErrBusy);
      result = kCardErrBusy;
    } else {
      Defer(token, message, state);
      if (state->clientPort != 0)
        SendMessage(state->clientPort, kCardMsgRelease, socket, 0);
      else
        SendMessage(fProcessorPort, kCardMsgProcDeactivate, socket, 0);
    }
  } else if (message->fCode == kCardMsgRelease) {
    // The client's result is parked in the deferred message while the processor works.
    state->deferred.fResult = message->fResult;
    SendMessage(fProcessorPort, kCardMsgProcDeactivate, socket, 0);
  } else if ((state->deferredStatus & kDeferredInUse) != 0) {
    // An error already parked wins over the processor's. If the client answered -10017 and the
    // processor 0, the requester gets -10017; if the client answered 0 and the processor -8001, it
    // gets -8001.
    if (state->deferred.fResult == 0) state->deferred.fResult = message->fResult;
    result = static_cast<long>(state->deferred.fResult);
    state->deferredToken.ReplyRPC(&state->deferred, sizeof(TCardMessage), 0);
    FreeDeferred(state);
  }
  VccOff(number);
  return result;
}

void TCardServer::ShowReinsertAlert(unsigned long socket) {
  if ((fAlertStatus & kCardReinsertAlertShowing) != 0 || fReinsertDialog == nullptr) return;
  // A failed lookup leaves fAlertPort at zero, so the next blocked task tries again.
  if (fAlertPort == 0) {
    TUNameServer names;
    unsigned long port = 0;
    unsigned long spec = 0;
    if (names.Lookup("alrt", "TUPort", &port, &spec) != 0) return;
    fAlertPort = port;
  }
  fReinsertDialog->SetFilterData(reinterpret_cast<void*>(static_cast<uintptr_t>(socket)));
  fReinsertDialog->Setup();
  if (fReinsertMessage->SetCollectorPort(0) != 0) return;
  TUPort alerts(fAlertPort);
  long result = alerts.SendRPCGoo(fReinsertMessage->GetMsgId(), fReinsertMessage->GetReplyMemId(), nullptr,
                                  fReinsertEvent, sizeof(TCardAlertEvent), 0, kSendAsync, 0, nullptr, 0);
  alerts.DetachId();
  // One bit serves all sockets, so a second socket's alert is not shown while the first is up.
  // Setting it after a successful send lets a failed one be retried.
  if (result == 0) fAlertStatus |= kCardReinsertAlertShowing;
}

// ----- Detection, pins and readiness -----

void TCardServer::InitializeCardDetection(unsigned long socket) {
  // A card already in at this point may raise no insert interrupt, so it is polled after a delay
  // instead. With no card in, the insert source is armed.
  TCardSocket* cardSocket = gCardSockets[socket];
  if (cardSocket->IsCardDetected() && (cardSocket->GetPCPins() & 0x80) == 0) {
    SendSelfMessage(kCardMsgPollPins, socket, 0, kDetectDelay);
    return;
  }
  // The source is cleared before it is enabled so an old pending interrupt does not fire at once,
  // and the atomic section keeps the three steps together.
  EnterAtomic();
  cardSocket->ClearSocketInterrupt(kCardSocketInsertSource);
  cardSocket->SetSocketInterruptFlags(kCardSocketInsertSource, 2);
  cardSocket->EnableSocketInterrupt(kCardSocketInsertSource);
  ExitAtomic();
}

namespace card_server {

long CardIntHandler(void* refcon, TCardSocket* socket) {
  auto* server = static_cast<TCardServer*>(refcon);
  // Both sources go off so that one movement of the card does not queue a run of polls. PollPins
  // arms them again once it has settled the socket's state.
  socket->DisableSocketInterrupt(kCardSocketLockSource);
  socket->DisableSocketInterrupt(kCardSocketInsertSource);
  unsigned long number = socket->SocketNumber();
  TCardSocketState* state = StateOf(number);
  if (state == nullptr) return 0;
  // Access is closed right here, before the 20 ms wait, because the card may be on its way out.
  // PollPins later decides whether it stayed.
  if (state->detectState == kCardDetectPowered) {
    state->detectState = kCardDetectSuspended;
    server->SuspendSocketAccess(number, 2);
  }
  server->SendSelfMessage(kCardMsgPollPins, number, 0, kInterruptDelay);
  return 0;
}

void EnableDetectInterrupts(TCardSocket* cardSocket) {
  EnterAtomic();
  cardSocket->ClearSocketInterrupt(kCardSocketLockSource);
  cardSocket->ClearSocketInterrupt(kCardSocketInsertSource);
  cardSocket->SetSocketInterruptFlags(kCardSocketInsertSource, 9);
  cardSocket->EnableSocketInterrupt(kCardSocketLockSource);
  cardSocket->EnableSocketInterrupt(kCardSocketInsertSource);
  ExitAtomic();
}

}  // namespace card_server

// Closes the client's window and the socket's own span, then tells the handler, unless flag bit 25
// is set. It can run at interrupt level, so an exception from the handler is turned into an error
// code rather than left to pass through CardIntHandler.
long TCardServer::SuspendSocketAccess(unsigned long socket, unsigned long /*faultState*/) {
  TCardSocketState* state = StateOf(socket);
  TCardSocket* cardSocket = gCardSockets[socket];
  cardSocket->MakeSocketInaccessible(state->clientWindowBase, state->clientWindowSize);
  cardSocket->MakeSocketInaccessible(cardSocket->SocketBaseAddr(), kAttributeSpan);
  if (state->handler == nullptr || (state->flags & (1ul << 25)) != 0) return 0;
  try {
    return state->handler->SuspendServices();
  } catch (...) {
    return kCardErrBusFault;
  }
}

void TCardServer::ResumeSocketAccess(unsigned long socket) {
  TCardSocketState* state = StateOf(socket);
  TCardSocket* cardSocket = gCardSockets[socket];
  cardSocket->MakeSocketAccessible(state->clientWindowBase, state->clientWindowSize);
  cardSocket->MakeSocketAccessible(cardSocket->SocketBaseAddr(), kAttributeSpan);
}

// Combines the pins with detectState. A present card is either already powered, back from a brief
// disturbance, or new; an absent one is taken down and reported if it had been detected. The
// atomic section keeps CardIntHandler from changing detectState between the test and the update.
long TCardServer::PollPins(unsigned long socket) {
  TCardSocketState* state = StateOf(socket);
  TCardSocket* cardSocket = gCardSockets[socket];
  const int number = static_cast<int>(socket);
  EnterAtomic();
  unsigned long pins = cardSocket->GetPCPins();
  if (CardPresent(pins)) {
    if (state->detectState == kCardDetectPowered) {
      ExitAtomic();
      return 0;
    }
    // The card is still in after the interrupt's delay, so access is reopened without a reset or a
    // new recognition.
    if (state->detectState == kCardDetectSuspended) {
      state->detectState = kCardDetectPowered;
      ResumeSocketAccess(socket);
      ExitAtomic();
      EnableDetectInterrupts(cardSocket);
      return 0;
    }
    state->detectState = kCardDetectPowered;
    // A pulled or awaited presence is left as it is; kCardMsgResumeCard or kCardMsgCardReleased
    // settles it.
    if (state->presenceState == kCardAbsent) state->presenceState = kCardInUse;
    ExitAtomic();
    long result = SelectCardCISPower(cardSocket);
    if (result == 0) {
      RestoreCardPower(number);
      VccOn(number, 0);
      cardSocket->PCMCIAReset();
      state->readyCountdown = kReadyPolls;
      SendSelfMessage(kCardMsgWaitReady, socket, 0, kReadyPollDelay);
    }
    // Armed even when no power setting could be chosen, so that removing the card is still
    // noticed.
    EnableDetectInterrupts(cardSocket);
    if (result != 0) return result;
    VccOff(number);
    return 0;
  }
  // Saved before it is cleared, so that a poll of a socket that was already empty sends no removal
  // messages.
  const unsigned long wasDetected = state->detectState;
  state->detectState = kCardDetectNone;
  if (state->presenceState == kCardInUse) state->presenceState = kCardPulled;
  ExitAtomic();
  SetBusDefaults(socket);
  InitializeCardDetection(socket);
  if (wasDetected != kCardDetectNone) {
    if (fScriptPort != 0) SendMessage(fScriptPort, kCardMsgCardRemoved, socket, 0);
    // With both a handler and a client, the client is told and the release is left to it.
    // Otherwise the server sends itself kCardMsgCardReleased, which marks the socket absent and
    // has the processor forget the card.
    if (state->handler != nullptr && state->clientPort != 0)
      SendMessage(state->clientPort, kCardMsgCardRemoved, socket, 0);
    else
      SendSelfMessage(kCardMsgCardReleased, socket, 0);
  }
  return 0;
}

// Makes one check and, if needed, queues the next. If the card has gone, nothing more is queued
// and the chain ends.
void TCardServer::WaitUntilReady(unsigned long socket) {
  TCardSocketState* state = StateOf(socket);
  TCardSocket* cardSocket = gCardSockets[socket];
  if (!CardPresent(cardSocket->GetPCPins())) return;
  const int number = static_cast<int>(socket);
  VccOn(number, 0);
  if (state->readyCountdown > 0) --state->readyCountdown;
  // The countdown starts at 50, so the first poll leaves 49 and the fiftieth leaves 0. The card
  // then goes to recognition even if it has not reported ready.
  if (cardSocket->IsReady() || state->readyCountdown == 0)
    SendMessage(fProcessorPort, kCardMsgProcRecognize, socket, 0);
  else
    SendSelfMessage(kCardMsgWaitReady, socket, 0, kReadyPollDelay);
  VccOff(number);
}

// ----- Event handlers -----

long TCardEventHandler::Init(TCardServer* server) {
  fServer = server;
  if (long result = TAEventHandler::Init(kCardEventId, kSystemEventClass)) return result;
  return InitIdler(2, kSeconds, 0, 1);
}

// The request's buffer doubles as the reply, so whatever DoCommand wrote there is the answer. For
// a deferred request the real reply goes out later through the saved token.
void TCardEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long*, TAEvent* event) {
  auto* message = static_cast<TCardMessage*>(event);
  fServer->DoCommand(token, message, false);
  SetReply(sizeof(TCardMessage), message);
}

void TCardEventHandler::AECompletionProc(TUMsgToken* token, unsigned long*, TAEvent* event) {
  auto* record = static_cast<TCardAsyncMsg*>(static_cast<TCardMessage*>(event));
  fServer->DoCommand(token, record, true);
  // Must follow DoCommand: a record freed earlier could be reused, or deleted by the overflow
  // sweep, while still being read.
  record->Free();
}

void TCardEventHandler::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  bool vppOn = VppIdleOff(false);
  bool vccOn = VccIdleOff(false);
  InternalVppIdleOff(0);
  // The idler is restarted while either call returns true, so the check repeats until both
  // supplies report nothing left on.
  if (vppOn || vccOn) ResetIdle();
}

long TCardSystemEventHandler::Init(TCardServer* server) {
  fServer = server;
  if (long result = TSystemEventHandler::Init(kSysEvent_PowerOn, 0)) return result;
  if (long result = TSystemEventHandler::Init(kSysEvent_PowerOff, 0)) return result;
  return TSystemEventHandler::Init(kSysEvent_NewCard, 0);
}

void TCardSystemEventHandler::NewCard(TAEvent* event) {
  SetReply(sizeof(TCardMessage), event);
}

void TCardSystemEventHandler::PowerOn(TAEvent* event) {
  SetReply(sizeof(TAESystemEvent), event);
  // The reply goes out before the cards are resumed, so the sender does not wait for the handlers.
  ReplyImmed();
  for (int socket = 0; socket < gNumberOfHWSockets; ++socket) {
    RestoreCardPower(socket);
    TCardSocketState* state = gSocketStates[socket];
    if (state == nullptr || state->handler == nullptr) continue;
    // An exception from one card's handler is dropped so that the remaining sockets are still
    // resumed.
    try {
      state->handler->ResumeServices(gCardSockets[socket], state->card, state->configuration);
    } catch (...) {
    }
  }
}

void TCardSystemEventHandler::PowerOff(TAEvent*) {
  for (int socket = 0; socket < gNumberOfHWSockets; ++socket) {
    TCardSocketState* state = gSocketStates[socket];
    if (state != nullptr && state->handler != nullptr) {
      try {
        // The handler is suspended before VccIdleOff, while its card may still have power.
        state->handler->SuspendServices();
      } catch (...) {
      }
    }
    VccIdleOff(socket);
  }
  // Static because SetReply keeps a pointer that must outlive this call. Unlike PowerOn, the reply
  // waits until every socket has been dealt with.
  static TAESystemEvent reply(kSysEvent_PowerOff);
  SetReply(sizeof reply, &reply);
}

void TCardSystemEventHandler::AECompletionProc(TUMsgToken* token, unsigned long*, TAEvent* event) {
  auto* record = static_cast<TCardAsyncMsg*>(static_cast<TCardMessage*>(event));
  fServer->DoCommand(token, record, true);
}
