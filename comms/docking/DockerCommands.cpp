// The desktop's calls of script functions, the slips and the password that the connection application
// shows, test messages, the class inheritance table, the sync options, protocol extensions sent by the
// desktop, the desktop's closing result and the patch query. Data of a length the desktop announces is
// passed through a fixed buffer, never allocated whole, except the echo's, which is held whole up to a
// limit so that its answer goes out only once all of it has arrived.
#include <cstring>
#include <string>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/NameServer.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/Symbols.h"
#include "stores/StreamedObjects.h"

namespace {

// The patch information of the kernel's gestalt: a count of patch pages, then one word for each of four
// further patch areas, not 0 when the area is present.
constexpr unsigned long kGestaltPatchInfo = 0x01000006;
constexpr unsigned long kPatchPageSize = 4096;
constexpr unsigned long kPatchAreas = 4;
// What a patch message would add to the patch pages: its fixed part and the name "Patch" in UTF-16.
constexpr unsigned long kPatchMessageOverhead = 218 + 2 * 5;
// The longest 'test' data echoed; longer data is refused as memory the handheld will not give it
// (-10007), which ends the session.
constexpr unsigned long kEchoLimit = 65536;

}  // namespace

void TDocker::ProcessHandlerCommand(bool*, bool*, bool* known) {
  *known = true;
  switch (static_cast<unsigned long>(fCurrentCommand)) {
    case DockCode("cgfn"):
      CallFunction(true);
      break;
    case DockCode("crmf"):
      CallFunction(false);
      break;
    case DockCode("dslp"):
      DoDisplaySlip();
      break;
    case DockCode("islp"):
      DoImportParametersSlip();
      break;
    case DockCode("gpwd"):
      DoGetPassword();
      break;
    case DockCode("test"):
      TestMessage();
      break;
    case DockCode("rtst"):
      TestRefMessage();
      break;
    case DockCode("ginh"):
      WriteInheritanceFrame();
      break;
    case DockCode("gsyn"):
      WriteSyncOptions();
      break;
    case DockCode("pext"):
      ReadProtocolExtension();
      WriteResult(static_cast<long>(fError));
      break;
    case DockCode("rpex"):
      ReadRemoveProtocolExtension();
      WriteResult(static_cast<long>(fError));
      break;
    case DockCode("ress"):
      ReadResultString();
      fError = kDockErrResultString;
      break;
    case DockCode("gpat"):
      WritePatches();
      break;
    default:
      ProcessStoreCommand(known);
      break;
  }
}

// One streamed object of the current message; the padding that completes the message is skipped after
// the last object only, so that a second object is read from where it starts.
Ref TDocker::ReadObject(const RefVar& store, bool last) {
  if (last) return ReadRef(store);
  TObjectReader reader(*fPipe, store);
  return reader.Read();
}

void TDocker::CallFunction(bool global) {
  RefVar store(fCurrentStore);
  RefVar none;
  RefVar first(ReadObject(store, false));
  RefVar function;
  RefVar args;
  if (IsSymbol(first.Get())) {
    function = first;
    args = ReadObject(store, true);
  } else {
    if (fCurrentLength != kDockUnspecifiedLength && (fCurrentLength & 3) != 0)
      FlushPadding(static_cast<unsigned long>(fCurrentLength));
    RefVar functionTag(Intern("function"));
    RefVar argsTag(Intern("args"));
    if (IsFrame(first)) {
      function = GetFrameSlotRef(first.Get(), functionTag.Get());
      args = GetFrameSlotRef(first.Get(), argsTag.Get());
    }
  }
  RefVar result;
  if (global) {
    result = VSCallGlobalFnWithArgArray(function, args);
  } else {
    RefVar getRoot(MakeSymbol("GetRoot"));
    RefVar root(VSCallGlobalFn(getRoot));
    result = DoMessage(root, function, args);
  }
  WriteRef(DockCode("cres"), result);
}

Ref TDocker::CallConnectionApp(const char* message, const RefVar& argument) {
  RefVar getRoot(MakeSymbol("GetRoot"));
  RefVar root(VSCallGlobalFn(getRoot));
  if (ISNIL(root.Get())) ThrowLong(kDockErrUnexpectedMessage);
  RefVar connectionName(Intern("Connection"));
  RefVar application(FGetVariable(RefVar(), root, connectionName));
  if (ISNIL(application.Get())) ThrowLong(kDockErrUnexpectedMessage);
  RefVar messageName(Intern(message));
  RefVar method(IsFrame(application) ? ProtoVariable(application, messageName, nullptr) : NILREF);
  if (ISNIL(method.Get())) ThrowLong(kDockErrUnexpectedMessage);
  RefVar args(MakeArray(2));
  SetArraySlotRef(args.Get(), 0, fConnectionFrame.Get());
  SetArraySlotRef(args.Get(), 1, argument.Get());
  fInIdle = 1;
  RefVar result;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { result = DoBlock(method, args); });
  fInIdle = 0;
  if (caught != nullptr) handler.PassOn();
  if (fError != 0) ThrowLong(static_cast<long>(fError));
  return result.Get();
}

void TDocker::DoDisplaySlip() {
  RefVar none;
  RefVar slip(ReadObject(none, true));
  RefVar result(CallConnectionApp("displayslip", slip));
  WriteLong(DockCode("slrs"), static_cast<unsigned long>(RINT(result.Get())));
}

void TDocker::DoImportParametersSlip() {
  RefVar none;
  RefVar settings(ReadObject(none, true));
  // The slip's scripts may use the connection while it shows.
  const bool held = fBusy != 0;
  UnlockTDocker();
  RefVar result;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { result = CallConnectionApp("displayimportslip", settings); });
  if (held) WaitAndLockTDocker();
  if (caught != nullptr) handler.PassOn();
  WriteRef(DockCode("islr"), result);
}

void TDocker::DoGetPassword() {
  RefVar none;
  RefVar shown(ReadObject(none, true));
  RefVar password(CallConnectionApp("getpassword", shown));
  WritePassword(password);
}

// The data goes back as it came, through a fixed buffer: its length is the desktop's.
// The data is read whole (with its padding) before the answer's header goes out: a desktop that sends
// less than it announced gets the transfer's error, never a header whose length the data cannot fill.
void TDocker::TestMessage() {
  const auto length = static_cast<unsigned long>(fCurrentLength);
  if (length == 0) {
    WriteDockerHeader(DockCode("test"), true);
    return;
  }
  if (length > kEchoLimit) OutOfMemory();
  Ptr data = ReadString(length);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    WriteDockerHeader(DockCode("test"), false);
    *fPipe << length;
    fPipe->WriteChunk(data, static_cast<long>(length), 0);
    Pad(length);
    fPipe->FlushWrite();
  });
  DisposPtr(data);
  if (caught != nullptr) handler.PassOn();
}

void TDocker::TestRefMessage() {
  if (fCurrentLength == 0) {
    WriteDockerHeader(DockCode("rtst"), true);
    return;
  }
  RefVar none;
  RefVar object(ReadObject(none, true));
  WriteRef(DockCode("rtst"), object);
}

void TDocker::WriteInheritanceFrame() {
  RefVar frame(gInheritanceFrame);
  RefVar tags(IsFrame(frame) ? CollectFrameTags(frame) : MakeArray(0));
  const long count = Length(tags);
  auto nameOf = [](Ref symbol) -> const char* { return IsSymbol(symbol) ? SymbolName(symbol) : ""; };
  unsigned long total = 0;
  for (long i = 0; i < count; ++i) {
    Ref tag = GetArraySlotRef(tags.Get(), i);
    Ref parent = GetFrameSlotRef(frame.Get(), tag);
    total += static_cast<unsigned long>(std::strlen(nameOf(tag)) + 1 + std::strlen(nameOf(parent)) + 1);
  }
  WriteDockerHeader(DockCode("dinh"), false);
  *fPipe << total + 4 << static_cast<unsigned long>(count);
  for (long i = 0; i < count; ++i) {
    RefVar tag(GetArraySlotRef(tags.Get(), i));
    RefVar parent(GetFrameSlotRef(frame.Get(), tag.Get()));
    // The names are copied out: the pipe may let other scripts run while it writes.
    for (const RefVar* symbol : {&tag, &parent}) {
      std::string name(nameOf(symbol->Get()));
      fPipe->WriteChunk(name.c_str(), static_cast<long>(name.size() + 1), 0);
    }
  }
  Pad(total);
  fPipe->FlushWrite();
}

void TDocker::WriteSyncOptions() {
  RefVar options(fSyncOptions);
  WriteRef(DockCode("sopt"), options);
}

void TDocker::ReadProtocolExtension() {
  const unsigned long word = ReadUnsigned();
  RefVar none;
  RefVar extension(ReadObject(none, true));
  fError = AddExtension(none, extension, word);
}

void TDocker::ReadRemoveProtocolExtension() {
  const unsigned long word = ReadUnsigned();
  RefVar none;
  fError = DropExtension(none, word);
}

void TDocker::ReadResultString() {
  RefVar none;
  RefVar result(ReadObject(none, true));
  if (IsFrame(fConnectionFrame)) {
    RefVar tag(Intern("desktopresult"));
    SetFrameSlot(fConnectionFrame, tag, result);
  }
}

void TDocker::WritePatches() {
  unsigned long info[21] = {};
  unsigned long size = sizeof info;
  unsigned long total = 0;
  TUGestalt gestalt;
  // A system that cannot tell has no patches to send.
  if (gestalt.Gestalt(kGestaltPatchInfo, info, &size) == 0 && size >= sizeof(unsigned long)) {
    total = info[0] * kPatchPageSize;
    for (unsigned long area = 1; area <= kPatchAreas && (area + 1) * sizeof(unsigned long) <= size; ++area)
      if (info[area] != 0) total += kPatchPageSize;
  }
  if (total == 0) {
    WriteDockerHeader(DockCode("patc"), true);
    return;
  }
  WriteDockerHeader(DockCode("patc"), false);
  *fPipe << total + kPatchMessageOverhead;
  // The system sends no patch data.
  ThrowLong(kDockErrConnectionTypeRefused);
}
