// The handlers of the run-script, package, interconnect and external events, and the sender of a
// run-script event. Everything here but `SendRunScriptEvent` runs in the main world's task; the sender
// runs in another task and blocks it until the main world has answered.
#include "system/world/RunScriptEvents.h"

#include <cstring>

#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "packages/StoredPackages.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "system/PowerManager.h"
#include "system/world/WorldErrors.h"
#include "views/core/RootView.h"

namespace {

// The whole field is cleared and at most 63 characters are copied, so the last byte stays zero.
// That matters because strncpy writes no terminator when it cuts a name. A null name leaves the
// field all zero.
void CopyName(char (&to)[kRunScriptNameBytes], const char* from) {
  std::memset(to, 0, sizeof(to));
  if (from == nullptr) return;
  std::strncpy(to, from, kRunScriptNameBytes - 1);
}

// The name within its 64 bytes, never read past them.
std::string NameOf(const char (&name)[kRunScriptNameBytes]) {
  return std::string(name, strnlen(name, kRunScriptNameBytes));
}

// A missing function frame or an undefined function makes the call do nothing. The elements of
// `args` are the function's arguments, and an exception from the function passes through to the
// event handler that called this.
void CallGlobalFunction(const char* name, const RefVar& args) {
  RefVar functions(gFunctionFrame);
  if (!IsFrame(functions)) return;
  RefVar symbol(Intern(name));
  RefVar function(GetFrameSlotRef(functions.Get(), symbol.Get()));
  if (ISNIL(function)) return;
  DoBlock(function, args);
}

}  // namespace

// Made on first use; entries are added on the first event of each type.
CList* gExternalVeltEventHandlerList = nullptr;

// Zero means a match here, as in a comparison function.
int TExternalVeltEventListTypeTester::TestItem(const void* item) const {
  const auto* entry = static_cast<const SExternalVeltEventListEntry*>(item);
  return entry->type == fType ? 0 : 1;
}

// Only the handler's address is compared, so the type under which it was listed plays no part.
int TExternalVeltEventListHandlerTester::TestItem(const void* item) const {
  const auto* entry = static_cast<const SExternalVeltEventListEntry*>(item);
  return entry->handler == fHandler ? 0 : 1;
}

TRunScriptEvent::TRunScriptEvent() : TVeltWorldEvent(kVeltEventRunScript) {}

// The names are copied into the event, but the data is kept as a pointer. The caller's bytes must
// stay valid until the event has been handled, which SendRunScriptEvent ensures by waiting for the
// reply.
TRunScriptEvent::TRunScriptEvent(const char* receiverName, const char* messageName, const void* data,
                                 unsigned long length)
    : TRunScriptEvent() {
  CopyName(fReceiverName, receiverName);
  CopyName(fMessageName, messageName);
  fData = data;
  fDataLength = length;
}

// This picks a handler by its implementation name, whereas HandleExternalVeltEvent picks one by
// capability.
TExternalVeltEventHandler* TExternalVeltEventHandler::New(const char* implementationName) {
  return NewProtocolByName<TExternalVeltEventHandler>(kExternalVeltEventHandlerInterface, implementationName);
}

long SendRunScriptEvent(const char* receiverName, const char* messageName, const void* data,
                        unsigned long length, long* result) {
  TRunScriptEvent event(receiverName, messageName, data, length);
  TUPort velt(gVeltPort);
  unsigned long replySize = 0;
  // The same event serves as request and as reply buffer, so the error and result written by
  // HandleRunScriptEvent come back in this local object.
  long error = velt.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof(event), 0,
                               0, 0, &event, sizeof(event));
  // A failed send is tested first, because `fError` holds an answer only once a reply has arrived.
  // `result` is written only on full success.
  if (error != 0) return error;
  if (event.fError != 0) return event.fError;
  if (result != nullptr) *result = event.fResult;
  return 0;
}

// Every outcome ends up in the event, including an exception from the script, which is turned into
// an error code and not passed on. The `return` statements inside the lambda leave only the
// lambda, and the error they set stands.
void HandleRunScriptEvent(TRunScriptEvent* event) {
  event->fError = 0;
  event->fResult = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (gRootView == nullptr) {
      event->fError = kErrNoRootVariable;
      return;
    }
    std::string receiverName = NameOf(event->fReceiverName);
    std::string messageName = NameOf(event->fMessageName);
    RefVar receiverTag(Intern(receiverName.c_str()));
    RefVar receiver(gRootView->GetVar(receiverTag));
    if (ISNIL(receiver)) {
      event->fError = kErrNoRootVariable;
      return;
    }
    RefVar argument(NILREF);
    // Null data gives the script NIL, while a pointer with length 0 gives it an empty binary. The
    // bytes are copied, so the script may keep them after the sender has gone on. The message gets
    // exactly one argument in either case.
    if (event->fData != nullptr) {
      RefVar dataClass(Intern("data"));
      argument = AllocateBinary(dataClass, static_cast<long>(event->fDataLength));
      if (event->fDataLength > 0) std::memcpy(BinaryData(argument.Get()), event->fData, event->fDataLength);
    }
    RefVar args(AllocateArray(NILREF, 1));
    SetArraySlotRef(args.Get(), 0, argument.Get());
    RefVar message(Intern(messageName.c_str()));
    Ref answer = DoMessage(receiver, message, args);
    // An answer that is no integer is reported as 0, so the sender cannot tell it from a real 0.
    event->fResult = ISINT(answer) ? RINT(answer) : 0;
  });
  if (caught != nullptr) {
    if (ExceptionDataKind(caught->name) == EExceptionData::kRefStruct) {
      long code = FramesException(caught);
      // A frame without an integer `errorCode` still gives an error, not success.
      event->fError = code;
    } else if (ExceptionDataKind(caught->name) == EExceptionData::kMessage) {
      // The data is the message's text: its address is no error code.
      event->fError = kGenericScriptError;
    } else {
      // Here the data pointer is itself the number: a thrower that casts -8007 to a pointer gives
      // -8007 back.
      event->fError = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    }
  }
}

// Without an internal store the event is dropped. An arrival is announced with three arguments,
// the package, its store and TRUE; a removal with one, the package's entry.
void HandleSCPEvent(TSCPEvent* event) {
  TStore* store = GetInternalStore();
  if (store == nullptr) return;
  if (event->fCommand == 1) {
    RefVar package(WrapPackage(event->fPackageId, store));
    if (ISNIL(package)) return;
    RefVar args(AllocateArray(NILREF, 3));
    SetArraySlotRef(args.Get(), 0, package.Get());
    RefVar storeFrame(ToObject(store));
    SetArraySlotRef(args.Get(), 1, storeFrame.Get());
    SetArraySlotRef(args.Get(), 2, TRUEREF);
    CallGlobalFunction("RegisterNewPackage", args);
    return;
  }
  // For a removal the id is translated to the address of the mapped object, and the entry is found
  // from that address. If the id has no address, the scripts are told nothing.
  unsigned long address = 0;
  if (StoreToVAddr(&address, store, event->fPackageId) != 0 || address == 0) return;
  RefVar entry(GetEntryFromLargeObjectVAddr(address));
  RefVar args(AllocateArray(NILREF, 1));
  SetArraySlotRef(args.Get(), 0, entry.Get());
  CallGlobalFunction("RemovePackage", args);
}

// Both arguments carry the same fact. State 1 gives the symbol `connect` and TRUE; 0 or 2 gives
// `disconnect` and NIL.
void HandleInterConnect(TInterConnectEvent* event) {
  RefVar args(AllocateArray(NILREF, 2));
  bool connected = event->fState == 1;
  RefVar state(Intern(connected ? "connect" : "disconnect"));
  SetArraySlotRef(args.Get(), 0, state.Get());
  SetArraySlotRef(args.Get(), 1, connected ? TRUEREF : NILREF);
  CallGlobalFunction("AutoDock", args);
}

// The first event of a type finds no entry, so a handler is made and listed; later events of that
// type reuse it until DeleteExternalVeltEventHandler removes the entry.
void HandleExternalVeltEvent(TExternalVeltEvent* event) {
  event->fError = 0;
  if (gExternalVeltEventHandlerList == nullptr) gExternalVeltEventHandlerList = CList::Make();
  TExternalVeltEventListTypeTester tester;
  tester.SetType(event->fType);
  long index = -1;
  auto* entry =
      static_cast<SExternalVeltEventListEntry*>(gExternalVeltEventHandlerList->Search(&tester, index));
  TExternalVeltEventHandler* handler = entry != nullptr ? entry->handler : nullptr;
  if (handler == nullptr) {
    // The implementation whose capability is the type's four characters, most significant first.
    char name[5] = {static_cast<char>(event->fType >> 24), static_cast<char>(event->fType >> 16),
                    static_cast<char>(event->fType >> 8), static_cast<char>(event->fType), 0};
    // The final zero makes the four characters a C string: type 0x61626364 asks for the capability
    // "abcd". The null leaves the implementation's name open.
    TProtocol* made = NewByName(kExternalVeltEventHandlerInterface, nullptr, name);
    handler = made != nullptr ? ProtocolCast<TExternalVeltEventHandler>(made) : nullptr;
    if (handler == nullptr) {
      event->fError = kErrNoExternalHandler;
      return;
    }
    // Only a handler that was really made is listed, so a type that failed is looked up afresh at
    // its next event.
    gExternalVeltEventHandlerList->Insert(new SExternalVeltEventListEntry{event->fType, handler});
  }
  TExceptionHandler guard;
  // An exception ends here and becomes an error code, replacing whatever the handler had stored in
  // `fError`. The value HandleEvent returns is not used.
  if (guard.Run([&] { handler->HandleEvent(event); }) != nullptr) event->fError = kErrExternalHandlerThrew;
}

long DeleteExternalVeltEventHandler(unsigned long type, TExternalVeltEventHandler* handler, bool destroy) {
  if (gExternalVeltEventHandlerList == nullptr) return kErrNoExternalHandler;
  TExternalVeltEventListTypeTester byType;
  byType.SetType(type);
  TExternalVeltEventListHandlerTester byHandler;
  byHandler.SetHandler(handler);
  // When a handler is given, `type` is ignored. The cast gives both branches of the choice the
  // common base type.
  const CItemTester* tester = handler != nullptr ? static_cast<const CItemTester*>(&byHandler) : &byType;
  long index = -1;
  auto* entry =
      static_cast<SExternalVeltEventListEntry*>(gExternalVeltEventHandlerList->Search(tester, index));
  if (entry == nullptr) return kErrNoExternalHandler;
  // The handler is saved first because the entry that holds it is deleted next. Entry and list
  // position are gone before Delete runs, so a handler whose Delete throws is no longer found.
  // Without `destroy` the handler lives on.
  TExternalVeltEventHandler* found = entry->handler;
  gExternalVeltEventHandlerList->RemoveAt(index);
  delete entry;
  if (destroy && found != nullptr) {
    TExceptionHandler guard;
    if (guard.Run([&] { found->Delete(); }) != nullptr) return kErrExternalHandlerThrew;
  }
  return 0;
}
