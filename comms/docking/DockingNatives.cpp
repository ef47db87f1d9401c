// The connection frame's methods: each finds the frame's docker, calls one docker operation and brings
// its result back into the script's world.
#include "comms/docking/DockingNatives.h"

#include <cstdint>
#include <map>
#include <new>

#include "base/DES.h"
#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/TimeNatives.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "soups/StoreFrames.h"
#include "soups/StoreMethods.h"
#include "soups/StoreStatus.h"

namespace docking_natives {

// The live dockers, each with the connection frame it was made for.
std::map<const TDocker*, RefStruct>& LiveDockers() {
  // Built on first use and never destroyed, so no destructor of a held RefStruct runs at program
  // exit.
  static auto* dockers = new std::map<const TDocker*, RefStruct>;
  return *dockers;
}

Ref NativeTag(const char* name) {
  return Intern(name);
}

void NativeSetSlot(const RefVar& frame, const char* name, Ref value) {
  if (!IsFrame(frame)) return;
  // The value is held in a RefVar before the tag is interned: interning may allocate and move
  // objects, and a bare Ref would not follow the move.
  RefVar held(value);
  RefVar tag(NativeTag(name));
  SetFrameSlot(frame, tag, held);
}

Ref NativeSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), NativeTag(name));
}

[[noreturn]] void ThrowDockError(long error) {
  Throw(exErrorException, reinterpret_cast<void*>(static_cast<intptr_t>(error)), nullptr);
}

// Whether two values designate the same object: a frame that grew was moved and left a forwarding
// object, so the words may differ.
bool DockSameObject(Ref a, Ref b) {
  if (a == b) return true;
  ObjHeader* first = QuietObjectPtr(a);
  return first != nullptr && first == QuietObjectPtr(b);
}

// The word in the slot serves only as a lookup key until the table confirms it, so an address
// whose docker was deleted is compared but never followed. Every docker lookup by frame in this
// file goes through here.
TDocker* FindDocker(const RefVar& frame) {
  Ref word = NativeSlot(frame, "conncobject");
  if (!ISINT(word)) return nullptr;
  auto* docker = static_cast<TDocker*>(RefToAddress(word));
  auto& dockers = LiveDockers();
  auto found = dockers.find(docker);
  // The frame is compared as well because cloning a frame copies its `conncobject` integer. The
  // clone then names a live docker, but the table still gives the original frame as its owner.
  if (found == dockers.end() || !DockSameObject(found->second.Get(), frame.Get())) return nullptr;
  return docker;
}

// With `required` set the result is never null, which is why the callers below use it without a
// test.
TDocker* GetTheDocker(const RefVar& frame, bool required) {
  TDocker* docker = FindDocker(frame);
  if (docker == nullptr && required) ThrowDockError(kDockErrDesktopUnknownCommand);
  return docker;
}

// The address goes into the slot as an integer, the form FindDocker tests for with ISINT and turns
// back into a pointer.
void SaveTheDocker(const RefVar& frame, TDocker* docker) {
  NativeSetSlot(frame, "conncobject", docker != nullptr ? AddressToRef(docker) : NILREF);
}

void DeleteDocker(TDocker* docker) {
  // The table entry and the global pointer go before the deletion, so that neither names the
  // docker while its destructor runs or after the destructor has thrown.
  LiveDockers().erase(docker);
  if (gTheDocker == docker) gTheDocker = nullptr;
  delete docker;
}

// CleanUpDockerIfError comes here for -28023 and -16005 too when `touch` is set, so a fresh time
// does not prove that the last operation succeeded.
void TouchConnection(const RefVar& frame) {
  NativeSetSlot(frame, "lastcommunicationwithdesktop", FTimeInSeconds(RefVar()));
}

// Deletes the docker (when one is found) and forgets it in the frame; an exception from the deletion
// continues once the frame is cleared.
void ForgetDocker(const RefVar& frame) {
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    // `required` is true, so a frame without a docker throws -28009 here. The handler catches that
    // as well: the slots are still cleared, and -28009 then reaches the script in place of the
    // error that led here.
    if (TDocker* docker = GetTheDocker(frame, true)) DeleteDocker(docker);
  });
  NativeSetSlot(frame, "conncobject", NILREF);
  NativeSetSlot(frame, "connected", NILREF);
  if (caught != nullptr) handler.PassOn();
}

// The common ending of the operations below. With `touch` and `throwIt` set, 0 only stamps the
// time, -28023 stamps it and is thrown with the docker kept, and a fatal code deletes the docker,
// clears the slots and is then thrown. After a nonzero error the caller must not use its docker
// pointer again, since it may have been deleted.
void CleanUpDockerIfError(const RefVar& frame, long error, bool touch, bool throwIt) {
  if (error != 0 && error != kDockErrPasswordRefused && error != kDockErrAborted)
    ForgetDocker(frame);
  else if (touch)
    TouchConnection(frame);
  // Thrown last, so that a script catching the error already sees the slots in their final state.
  if (error != 0 && throwIt) ThrowDockError(error);
}

// Writes a command through the docker; the docker stays after -28023 and -16005 only.
void WriteCommandCommon(const RefVar& frame, const RefVar& command, const RefVar& data, long length,
                        bool sendData, unsigned long* word) {
  TDocker* docker = GetTheDocker(frame, true);
  const long result = docker->WriteCommand(command, data, length, sendData, word);
  // Unlike CleanUpDockerIfError, this path leaves the time stamp alone. Stamping is left to the
  // two callers, which do it only after a success, because one of them first has to look at the
  // command word.
  if (result == kDockErrPasswordRefused || result == kDockErrAborted) ThrowDockError(result);
  if (result == 0) return;
  ForgetDocker(frame);
  ThrowDockError(result);
}

Ref ReadCommandCommon(const RefVar& frame, const RefVar& skipHelo, bool headerOnly) {
  TDocker* docker = GetTheDocker(frame, true);
  RefVar result;
  // `skipHelo` follows the script's idea of truth: every value but nil counts as true, the integer
  // 0 included.
  const long error = docker->ReadCommand(&result, headerOnly, NOTNIL(skipHelo.Get()));
  // Throws on every nonzero error, so `result` goes back to the script only after a read that
  // succeeded.
  CleanUpDockerIfError(frame, error, true, true);
  return result.Get();
}

}  // namespace docking_natives

using namespace docking_natives;

TDocker* ConnectionDocker(const RefVar& frame) {
  return FindDocker(frame);
}

long LiveDockerCount() {
  return static_cast<long>(LiveDockers().size());
}

Ref FConnInstantiate(const RefVar& rcvr) {
  if (!IsFrame(rcvr)) ThrowDockError(kDockErrDesktopUnknownCommand);
  // A docker the frame held already is torn down: nothing can reach it once the frame forgets it. One
  // whose serving loop still runs in the other fork is only stopped: deleting it would pull its pipe
  // from under that loop.
  if (TDocker* old = FindDocker(rcvr)) {
    // The slot is cleared before the teardown, so the frame does not name the old docker even if
    // aborting or deleting it throws.
    SaveTheDocker(rcvr, nullptr);
    if (old->GetTDockerLock() == 0) {
      old->AbortConnection(0);
      DeleteDocker(old);
    } else {
      old->Stop();
    }
  }
  // The nothrow form gives null when memory runs out, which lets the script receive a docking
  // error instead of a C++ bad_alloc.
  auto* docker = new (std::nothrow) TDocker;
  if (docker == nullptr) ThrowDockError(kDockErrNoMemory);
  docker->SetConnectionFrame(rcvr);
  // The table entry and the slot are both needed, since FindDocker accepts a docker only when the
  // two agree. The slot decides which docker is current: after a Stop above, the table can hold
  // two dockers for the same frame.
  LiveDockers().emplace(docker, RefStruct(rcvr));
  SaveTheDocker(rcvr, docker);
  return NILREF;
}

Ref FConnConnect(const RefVar& rcvr, const RefVar& options, const RefVar& password) {
  TDocker* docker = GetTheDocker(rcvr, true);
  const long result = docker->Connect(rcvr, options, password);
  // A refused password still counts as connected, because the docker is kept and
  // FConnRetryPassword can go on with it. The slots are set before the cleanup, which throws for
  // -28023 and would skip them. For a fatal error they are not set here, and ForgetDocker clears
  // `connected`.
  if (result == 0 || result == kDockErrPasswordRefused) {
    NativeSetSlot(rcvr, "thedesktoptype", MAKEINT(static_cast<int64_t>(docker->GetPlatform())));
    NativeSetSlot(rcvr, "connected", TRUEREF);
  }
  CleanUpDockerIfError(rcvr, result, true, true);
  return NILREF;
}

Ref FConnDoConnection(const RefVar& rcvr, const RefVar& checkDuplicates, const RefVar& syncOptions) {
  TDocker* docker = GetTheDocker(rcvr, true);
  NativeSetSlot(rcvr, "percentDone", MAKEINT(0));
  NativeSetSlot(rcvr, "packageName", NILREF);
  RefVar callbackTag(NativeTag("packageCallback"));
  // ProtoVariable also searches the frame's prototypes, so a connection frame can inherit its
  // callback.
  RefVar callback(ProtoVariable(rcvr, callbackTag, nullptr));
  bool done = false;
  long result = docker->DoConnection(checkDuplicates, syncOptions, callback, &done);
  // The changes are broadcast even when the session failed. The first failure wins: a session
  // error hides a broadcast error, while a session result of 0 lets the broadcast's code through.
  const long broadcast = docker->BroadcastChanges();
  if (result == 0) result = broadcast;
  CleanUpDockerIfError(rcvr, result, true, true);
  // `done` is a local copy, so it can still be read here whatever the cleanup did with the docker.
  return done ? TRUEREF : NILREF;
}

Ref FConnRetryPassword(const RefVar& rcvr, const RefVar& password) {
  TDocker* docker = GetTheDocker(rcvr, true);
  // A second refusal throws -28023 again and keeps the docker, so the script may try as many
  // passwords as the docker accepts.
  CleanUpDockerIfError(rcvr, docker->RetryPassword(password), true, true);
  return NILREF;
}

Ref FDESCreatePasswordKey(const RefVar&, const RefVar& password) {
  RefVar stringClass(NativeTag("string"));
  if (!IsString(password) || !IsInstance(password, stringClass)) ThrowDockError(kDockErrBadPassword);
  unsigned int key[2] = {0, 0};
  DESCharToKey(GetCString(password), key);
  unsigned char bytes[8];
  // Writes each key word high byte first, so the result does not depend on the host's byte order.
  // A first word of 0x12345678 gives bytes 0x12, 0x34, 0x56, 0x78; for i = 5 the byte is key[1]
  // shifted right by 16.
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(key[i / 4] >> (24 - 8 * (i % 4)));
  RefVar keyClass(NativeTag("deskey"));
  return ToObject(keyClass, bytes, 8);
}

// Works on the global docker and ignores the receiver, so it needs no connection frame; without a
// current docker the answer is nil.
Ref FConnEntriesEqual(const RefVar&, const RefVar& entry) {
  if (gTheDocker == nullptr) return NILREF;
  return gTheDocker->EntriesEqual(entry) ? TRUEREF : NILREF;
}

Ref FConnWriteCommand(const RefVar& rcvr, const RefVar& command, const RefVar& data, const RefVar& sendData) {
  unsigned long word = 0;
  WriteCommandCommon(rcvr, command, data, -1, NOTNIL(sendData.Get()), &word);
  // A "helo" does not renew the time stamp, so a script sending nothing else lets the recorded
  // time grow old.
  if (word != DockCode("helo")) TouchConnection(rcvr);
  return NILREF;
}

Ref FConnWriteCommandHeader(const RefVar& rcvr, const RefVar& command, const RefVar& length) {
  unsigned long word = 0;
  // A length that is not an integer becomes 0 and raises no error.
  const long count = ISINT(length.Get()) ? static_cast<long>(RINT(length.Get())) : 0;
  RefVar zero(MAKEINT(0));
  // The handheld's ROM passed the integer 0 as the send-data flag, which counts as true: the command went
  // out at once with the value 0 as its data.
  WriteCommandCommon(rcvr, command, zero, count, !RomBugFixed(), &word);
  // Stamped for every command, "helo" included, unlike in FConnWriteCommand.
  TouchConnection(rcvr);
  return NILREF;
}

Ref FConnWriteBytes(const RefVar& rcvr, const RefVar& binary) {
  TDocker* docker = GetTheDocker(rcvr, true);
  CleanUpDockerIfError(rcvr, docker->WriteBytes(binary), true, true);
  return NILREF;
}

Ref FConnReadCommand(const RefVar& rcvr, const RefVar& skipHelo) {
  return ReadCommandCommon(rcvr, skipHelo, false);
}

Ref FConnReadCommandHeader(const RefVar& rcvr, const RefVar& skipHelo) {
  return ReadCommandCommon(rcvr, skipHelo, true);
}

Ref FConnReadCommandData(const RefVar& rcvr) {
  TDocker* docker = GetTheDocker(rcvr, true);
  RefVar data;
  const long error = docker->ReadCommandData(&data);
  CleanUpDockerIfError(rcvr, error, true, true);
  return data.Get();
}

Ref FConnFlushCommandData(const RefVar& rcvr) {
  TDocker* docker = GetTheDocker(rcvr, true);
  CleanUpDockerIfError(rcvr, docker->FlushCommandData(), true, true);
  return NILREF;
}

Ref FConnReadBytes(const RefVar& rcvr, const RefVar& count, const RefVar& binary) {
  TDocker* docker = GetTheDocker(rcvr, true);
  // `n` goes both ways: it carries the requested count in and holds the docker's count afterwards,
  // which is what the script gets. A count that is not an integer asks for 0 bytes.
  long n = ISINT(count.Get()) ? static_cast<long>(RINT(count.Get())) : 0;
  const long error = docker->ReadBytes(&n, binary);
  CleanUpDockerIfError(rcvr, error, true, true);
  return MAKEINT(n);
}

Ref FProcessBuiltinCommand(const RefVar& rcvr) {
  TDocker* docker = GetTheDocker(rcvr, true);
  bool done = false;
  CleanUpDockerIfError(rcvr, docker->ProcessBuiltinCommand(&done), true, true);
  return done ? TRUEREF : NILREF;
}

Ref FConnDoKeyboardPassthrough(const RefVar& rcvr) {
  TDocker* docker = GetTheDocker(rcvr, true);
  CleanUpDockerIfError(rcvr, docker->DoKeyboardPassthrough(), true, true);
  return NILREF;
}

Ref FConnInstallProtocolExtension(const RefVar& rcvr, const RefVar& command, const RefVar& function) {
  TDocker* docker = GetTheDocker(rcvr, true);
  const long result = docker->InstallProtocolExtension(command, function, 0);
  // A bad extension is dropped quietly: the script gets nil, no exception, and keeps its docker.
  // Other failures take the usual path, but with `touch` false the time stamp stays as it was.
  if (result != kDockErrBadExtension) CleanUpDockerIfError(rcvr, result, false, true);
  return NILREF;
}

Ref FConnRemoveProtocolExtension(const RefVar& rcvr, const RefVar& command) {
  TDocker* docker = GetTheDocker(rcvr, true);
  CleanUpDockerIfError(rcvr, docker->RemoveProtocolExtension(command, 0), false, true);
  return NILREF;
}

Ref FConnStop(const RefVar& rcvr) {
  GetTheDocker(rcvr, true)->Stop();
  return NILREF;
}

Ref FConnGetSyncChanges(const RefVar& rcvr) {
  return GetTheDocker(rcvr, true)->GetSyncChanges();
}

Ref FConnectionState(const RefVar& rcvr) {
  return GetTheDocker(rcvr, true)->GetState();
}

Ref FConnSetState(const RefVar& rcvr, const RefVar& state) {
  // Tested before the docker is looked up, so a state that is not an integer gives nil even on a
  // frame without a docker.
  if (!ISINT(state.Get())) return NILREF;
  GetTheDocker(rcvr, true)->SetState(static_cast<long>(RINT(state.Get())));
  return NILREF;
}

// A type in the slot wins unless it is 2, the value also given when no docker exists. A slot
// holding 1 returns 1 with no docker at all; a slot holding 2 or nil asks the docker for its
// platform, and gives 2 if there is none.
Ref FConnDesktopType(const RefVar& rcvr) {
  Ref given = NativeSlot(rcvr, "thedesktoptype");
  if (NOTNIL(given) && given != MAKEINT(2)) return given;
  TDocker* docker = GetTheDocker(rcvr, false);
  return MAKEINT(docker != nullptr ? static_cast<int64_t>(docker->GetPlatform()) : 2);
}

Ref FConnBytesAvailable(const RefVar& rcvr) {
  return MAKEINT(GetTheDocker(rcvr, true)->BytesAvailable(false));
}

Ref FConnGetCurrentStore(const RefVar& rcvr) {
  return GetTheDocker(rcvr, true)->GetCurrentStore();
}

Ref FConnAbort(const RefVar& rcvr, const RefVar& error) {
  TDocker* docker = GetTheDocker(rcvr, true);
  docker->AbortConnection(ISINT(error.Get()) ? static_cast<long>(RINT(error.Get())) : kDockErrGeneric);
  // The script's error goes to the docker only. The cleanup gets the generic code, so the docker
  // is deleted even when the script passed -16005, and with `throwIt` false the call returns nil
  // normally.
  CleanUpDockerIfError(rcvr, kDockErrGeneric, false, false);
  return NILREF;
}

Ref FConnBuildStoreFrame(const RefVar&, const RefVar& store, const RefVar& withInfo) {
  RefVar frame(AllocateFrame());
  NativeSetSlot(frame, "name", StoreGetName(store));
  NativeSetSlot(frame, "signature", StoreGetSignature(store));
  NativeSetSlot(frame, "TotalSize", StoreTotalSize(store));
  NativeSetSlot(frame, "UsedSize", StoreUsedSize(store));
  NativeSetSlot(frame, "kind", StoreGetKind(store));
  if (NOTNIL(withInfo.Get())) {
    RefVar info(StoreGetAllInfo(store));
    // Cloned so that a script changing the returned frame does not change the info the store
    // handed out.
    NativeSetSlot(frame, "info", Clone(info));
  }
  NativeSetSlot(frame, "readOnly", StoreIsReadOnly(store));
  TStore* raw = StoreFromWrapper(store);
  NativeSetSlot(frame, "storepassword", StoreGetPasswordKey(raw));
  RefVar getDefault(MakeSymbol("GetDefaultStore"));
  RefVar defaultStore(VSCallGlobalFn(getDefault));
  // The slot is added only for the default store; for others it is absent, which a script reads as
  // nil. DockSameObject is used because the two references may differ in their words after a move.
  if (DockSameObject(defaultStore.Get(), store.Get())) NativeSetSlot(frame, "defaultStore", TRUEREF);
  long version = 0;
  if (long error = GetStoreVersion(raw, &version)) ThrowDockError(error);
  NativeSetSlot(frame, "storeversion", MAKEINT(version));
  return frame.Get();
}

void RegisterDockerNatives() {
  // The table is a template argument below and so needs static storage. The number after each
  // function leaves out the receiver: FConnConnect has three parameters here and is listed with 2.
  // It must change together with the function's signature.
  static constexpr SNativeRegistration kNatives[] = {
      {"FConnInstantiate", FConnInstantiate, 0},
      {"FConnConnect", FConnConnect, 2},
      {"FConnDoConnection", FConnDoConnection, 2},
      {"FConnInstallProtocolExtension", FConnInstallProtocolExtension, 2},
      {"FConnRemoveProtocolExtension", FConnRemoveProtocolExtension, 1},
      {"FConnStop", FConnStop, 0},
      {"FConnWriteCommand", FConnWriteCommand, 3},
      {"FConnWriteCommandHeader", FConnWriteCommandHeader, 2},
      {"FConnWriteBytes", FConnWriteBytes, 1},
      {"FConnReadCommand", FConnReadCommand, 1},
      {"FConnReadCommandHeader", FConnReadCommandHeader, 1},
      {"FConnReadCommandData", FConnReadCommandData, 0},
      {"FConnFlushCommandData", FConnFlushCommandData, 0},
      {"FConnReadBytes", FConnReadBytes, 2},
      {"FProcessBuiltinCommand", FProcessBuiltinCommand, 0},
      {"FConnDoKeyboardPassthrough", FConnDoKeyboardPassthrough, 0},
      {"FConnEntriesEqual", FConnEntriesEqual, 1},
      {"FConnRetryPassword", FConnRetryPassword, 1},
      {"FDESCreatePasswordKey", FDESCreatePasswordKey, 1},
      {"FConnBuildStoreFrame", FConnBuildStoreFrame, 2},
      {"FConnGetSyncChanges", FConnGetSyncChanges, 0},
      {"FConnectionState", FConnectionState, 0},
      {"FConnSetState", FConnSetState, 1},
      {"FConnDesktopType", FConnDesktopType, 0},
      {"FConnBytesAvailable", FConnBytesAvailable, 0},
      {"FConnGetCurrentStore", FConnGetCurrentStore, 0},
      {"FConnAbort", FConnAbort, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
