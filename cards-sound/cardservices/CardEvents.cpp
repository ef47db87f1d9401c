// The main world's card event handler and the calls of the script function HandleCardEvent.
#include "cards-sound/cardservices/CardEvents.h"

#include <cstdint>
#include <new>

#include "base/Exceptions.h"
#include "cards-sound/cards/CardErrors.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/Symbols.h"

// Set by HandleCardEvents before the handler's Init runs and cleared by EndCardEvents, which
// therefore also frees a handler whose Init failed.
TVeltCardEventHandler* gCardEventHandler = nullptr;
// An optional hook that Report calls with the exception; while it is null, that step is passed
// over.
void (*gCardEventExceptionNotify)(Exception* exception) = nullptr;

namespace card_events {

constexpr unsigned long kCardServerEventId = AEventCode("cdsv");
// No card server port to send to.
constexpr long kCardEventsNoServer = -10005;
// The card server's error for a card whose battery is dead.
constexpr long kCardEventDeadBattery = -8001;

// A release request sent for an unmount, with the script's callback held until the reply comes.
class TCardUnmountMsg : public TCardAsyncMsg {
 public:
  // Owned by the record but not freed with it: whoever deletes the record deletes this first.
  RefStruct* fCallback = nullptr;
};

// The port the current world's events arrive at (not the task's own port).
unsigned long WorldPort() {
  // A current world that is not a TAppWorld, or one that has no port yet, gives port id 0.
  auto* world = dynamic_cast<TAppWorld*>(GetForkWorld());
  if (world == nullptr) return 0;
  TUPort* port = world->GetMyPort();
  return port != nullptr ? port->GetId() : 0;
}

Ref Symbol(const char* name) {
  return Intern(name);
}

// Runs a card event's script call; its exceptions pass on.
void Prompt(const char* name, unsigned long socket, const long* value) {
  // The value comes by pointer so that a value of 0 can still be passed on; only a null pointer
  // selects the call without a value.
  RefVar symbol(Symbol(name));
  if (value != nullptr)
    CardEventPrompt(symbol, socket, *value);
  else
    CardEventPrompt(symbol, socket);
}

// Shows an exception of a card notice to the user and to the output translator; a report that fails
// in turn ends there, not the world.
void Report(Exception* exception) {
  TExceptionHandler handler;
  handler.Run([&] {
    if (gCardEventExceptionNotify != nullptr) gCardEventExceptionNotify(exception);
  });
  if (gREPout != nullptr) gREPout->ExceptionNotify(exception);
}

}  // namespace card_events

using namespace card_events;

// ----- Script calls -----

Ref CallVSCardEventHandler(const RefVar& symbol, const RefVar& argument) {
  // The script function gets the event symbol and one array of arguments: a card removed from
  // socket 1 arrives as CardRemoved with the array [1].
  RefVar arguments(MakeArray(1));
  SetArraySlotRef(arguments.Get(), 0, argument.Get());
  RefVar name(Intern("HandleCardEvent"));
  return VSCallGlobalFnArguments(name, {&symbol, &arguments});
}

// As the one-argument form, but with a second slot: MiscCardError for socket 1 with error -10005
// arrives with the array [1, -10005].
Ref CallVSCardEventHandler(const RefVar& symbol, const RefVar& argument1, const RefVar& argument2) {
  RefVar arguments(MakeArray(2));
  SetArraySlotRef(arguments.Get(), 0, argument1.Get());
  SetArraySlotRef(arguments.Get(), 1, argument2.Get());
  RefVar name(Intern("HandleCardEvent"));
  return VSCallGlobalFnArguments(name, {&symbol, &arguments});
}

Ref CardEventPrompt(const RefVar& symbol, unsigned long socket) {
  return CallVSCardEventHandler(symbol, RefVar(MAKEINT(static_cast<long>(socket))));
}

Ref CardEventPrompt(const RefVar& symbol, unsigned long socket, long value) {
  return CallVSCardEventHandler(symbol, RefVar(MAKEINT(static_cast<long>(socket))), RefVar(MAKEINT(value)));
}

Ref HandleWeirdCardEvent(const RefVar& symbol, unsigned long socket, const RefVar& object) {
  return CallVSCardEventHandler(symbol, RefVar(MAKEINT(static_cast<long>(socket))), object);
}

// The highest byte becomes the first character, so 0x41424344 gives the symbol ABCD. A zero byte
// ends the name early.
Ref FourCharToSymbol(unsigned long code) {
  char name[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                  static_cast<char>(code), 0};
  return Intern(name);
}

// Zero entries among the types are left out, so the array can be empty; the script is called all
// the same, with the socket number first and the array second.
Ref HandleNewCard(const TNewCardEvent& event) {
  RefVar types(MakeArray(0));
  for (unsigned long type : event.fTypes)
    if (type != 0) AddArraySlot(types, RefVar(FourCharToSymbol(type)));
  RefVar symbol(Symbol("WeirdCardInserted"));
  return CallVSCardEventHandler(symbol, RefVar(MAKEINT(static_cast<long>(event.fNumber))), types);
}

// ----- The handler -----

long HandleCardEvents() {
  auto* handler = new (std::nothrow) TVeltCardEventHandler;
  if (handler == nullptr) return kCardErrNoMemory;
  gCardEventHandler = handler;
  return handler->Init(kCardServerEventId, kSystemEventClass);
}

void EndCardEvents() {
  delete gCardEventHandler;
  gCardEventHandler = nullptr;
}

TVeltCardEventHandler::TVeltCardEventHandler() : fUnmounts(CList::Make()) {}

TVeltCardEventHandler::~TVeltCardEventHandler() {
  // The list can be null if it could not be made. Records still waiting for a reply are taken off
  // from the end and freed together with their callbacks.
  if (fUnmounts != nullptr) {
    while (fUnmounts->Count() > 0) {
      auto* record = static_cast<TCardUnmountMsg*>(fUnmounts->Last());
      fUnmounts->RemoveAt(fUnmounts->Count() - 1);
      delete record->fCallback;
      delete record;
    }
    delete fUnmounts;
  }
}

// When the lookup fails the port stays 0, and each later send then answers kCardEventsNoServer
// instead of going out.
long TVeltCardEventHandler::Init(unsigned long eventId, unsigned long eventClass) {
  if (long result = TAEventHandler::Init(eventId, eventClass)) return result;
  TUNameServer names;
  unsigned long spec = 0;
  unsigned long port = 0;
  long result = names.Lookup("cdsv", "TUPort", &port, &spec);
  fServerPort = result == 0 ? port : 0;
  return result;
}

// Hands the server the current world's port as the message argument, so it must run in the world
// that is to receive the events. The reply's contents are dropped and only the send's result is
// returned.
long TVeltCardEventHandler::ReadyToAcceptCardEvents() {
  TCardMessage reply;
  return SendServer(kCardMsgScriptPort, 0, WorldPort(), &reply);
}

long TVeltCardEventHandler::SendServer(unsigned long code, unsigned long socket, unsigned long argument,
                                       TCardMessage* reply) {
  if (fServerPort == 0) return kCardEventsNoServer;
  TCardMessage request;
  request.MessageStuff(code, socket, argument);
  TCardMessage scratch;
  // The call needs somewhere to put the reply even when the caller does not want it.
  TCardMessage* answer = reply != nullptr ? reply : &scratch;
  unsigned long size = 0;
  TUPort server(fServerPort);
  long result = server.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &request, sizeof request, 0,
                                  0, 0, answer, sizeof(TCardMessage));
  // The port id came from the name server and is used again by later sends, so the local port
  // object gives it up before going out of scope.
  server.DetachId();
  return result;
}

// The record must outlive this call, as the send does not wait. A reply comes to the world's port,
// where AECompletionProc passes over any record that is not in fUnmounts.
long TVeltCardEventHandler::SendAyncServer(TCardAsyncMsg* record, bool withReply) {
  if (fServerPort == 0) return kCardEventsNoServer;
  if (withReply) {
    record->SendRPC(fServerPort, WorldPort(), 0, nullptr);
    return 0;
  }
  return record->Send(fServerPort, 0, nullptr);
}

// Only fills in the record; SetReply does the answering. Clearing wipes the request, so the caller
// must have read what it needs from it beforehand.
void TVeltCardEventHandler::ReplyServer(TCardMessage* record, unsigned long code, unsigned long socket,
                                        long result) {
  record->Clear();
  record->fCode = code;
  record->fSocket = socket;
  record->fResult = static_cast<unsigned long>(result);
}

// On success the record belongs to fUnmounts until AECompletionProc or the destructor frees it; on
// any failure it is freed here and the callback is never called.
long TVeltCardEventHandler::SendUnmount(unsigned long socket, const RefVar& callback) {
  if (fServerPort == 0) return kCardEventsNoServer;
  auto* record = new (std::nothrow) TCardUnmountMsg;
  if (record == nullptr) return kCardErrNoMemory;
  long result = record->Init();
  if (result == 0) {
    record->MessageStuff(kCardMsgRelease, socket, socket);
    // A copy on the heap, because the caller's reference may be gone by the time the reply
    // arrives.
    record->fCallback = new RefStruct(callback);
    CardMessageWord(*record, 4) = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record->fCallback));
    // Listed before it is sent, since the completion accepts only records it finds in the list.
    result = fUnmounts->Insert(record);
  }
  if (result == 0) {
    // The send's own result is not known until the reply: the collector hands it to the completion.
    result = record->SendRPC(fServerPort, WorldPort(), 0, nullptr);
    // Off the list before it is deleted below, or the destructor would free it a second time.
    if (result != 0) fUnmounts->Remove(record);
  }
  if (result != 0) {
    // Still null when Init failed, in which case this delete does nothing.
    delete record->fCallback;
    delete record;
  }
  return result;
}

void TVeltCardEventHandler::AEHandlerProc(TUMsgToken*, unsigned long* size, TAEvent* event) {
  auto* message = static_cast<TCardMessage*>(event);
  // A message too short to hold the fields is refused before any of them is read. The refusal is
  // static so that it still exists after this function returns.
  if (size != nullptr && *size < sizeof(TCardMessage)) {
    static TCardMessage refused;
    ReplyServer(&refused, kCardMsgFailed, 0, kCardErrBadParameter);
    SetReply(sizeof refused, &refused);
    return;
  }
  // The fields are copied out first because ReplyServer later clears this same message to build
  // the answer.
  const unsigned long socket = message->fSocket;
  const long value = static_cast<long>(message->fResult);
  const unsigned long kind = message->fCode;
  TExceptionHandler handler;
  // Exceptions from the script are caught here so that the server still gets its reply.
  Exception* caught = handler.Run([&] {
    switch (kind) {
      case kCardMsgFailed:
        // A dead battery has a notice of its own: the card's battery wants replacing.
        if (value == kCardEventDeadBattery)
          Prompt("SRAMCardReplaceBattery", socket, nullptr);
        else
          Prompt("MiscCardError", socket, &value);
        break;
      case kCardMsgCardRemoved:
        Prompt("CardRemoved", socket, nullptr);
        break;
      case kCardMsgStatus:
        // Bit 0 is tested first, so a value of 0 or 2 asks for a replacement, 1 gives the low
        // battery notice and 3 gives none.
        if ((value & 1) == 0)
          Prompt("SRAMCardReplaceBattery", socket, nullptr);
        else if ((value & 2) == 0)
          Prompt("SRAMCardLowBattery", socket, nullptr);
        break;
      default:
        break;
    }
  });
  if (caught != nullptr) Report(caught);
  // A release message goes back with its fields untouched. Every other kind, even one without a
  // notice or whose script threw, is answered as done with result 0.
  if (kind != kCardMsgRelease) ReplyServer(message, kCardMsgDone, socket, 0);
  SetReply(sizeof(TCardMessage), message);
}

void TVeltCardEventHandler::AECompletionProc(TUMsgToken*, unsigned long*, TAEvent* event) {
  auto* record =
      static_cast<TCardUnmountMsg*>(static_cast<TCardAsyncMsg*>(static_cast<TCardMessage*>(event)));
  // The pointer is only compared until the list confirms it: the casts above prove nothing about
  // the event's real type, and its callback may be read only after this test.
  if (fUnmounts == nullptr || !fUnmounts->Contains(record)) return;
  // Taken off before the callback runs, so that neither a repeated completion nor the destructor
  // can reach a record that is about to be freed.
  fUnmounts->Remove(record);
  // The result is the server's 32-bit word, read as a signed number.
  long result = static_cast<int32_t>(record->fResult);
  TExceptionHandler handler;
  Exception* caught = nullptr;
  if (record->fCallback != nullptr) {
    RefVar callback(*record->fCallback);
    RefVar answer(MAKEINT(result));
    // Catching the callback's exception lets the two deletes below run; it is reported only after
    // them.
    caught = handler.Run([&] { VSCallArguments(callback, {&answer}); });
  }
  delete record->fCallback;
  delete record;
  if (caught != nullptr) Report(caught);
}
