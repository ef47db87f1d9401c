// The docking serving loop: the desktop sends commands, the handheld answers each, and control returns
// to the script when the desktop finishes an operation, disconnects or fails. Script protocol extensions
// are offered every command first; a word that nothing takes has exactly its data discarded and is
// answered 'unkn'. The keyboard passthrough loop types the desktop's text into the front view.
#include <cstring>

#include "base/CharEncoding.h"
#include "base/RomBugs.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/TimeNatives.h"
#include "kernel/AppWorld.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSoups.h"

namespace {

constexpr uint64_t kLastSyncTimeMask = 0x1FFFFFFF;
// A keyboard message this long or longer lets the user interface catch up.
constexpr unsigned long kKeyboardYieldLength = 101;
// The longest text one 'kbds' may carry: its length comes from the desktop and is allocated.
constexpr unsigned long kKeyboardTextLimit = 65536;

long SecondsNow() {
  Ref now = FTimeInSeconds(RefVar());
  return ISINT(now) ? static_cast<long>(RINT(now)) : 0;
}

}  // namespace

unsigned long ExtensionCommandWord(const RefVar& word) {
  if (!IsString(word)) return 0;
  const UniChar* text = GetCString(word);
  UniChar four[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 4 && text[i] != 0; ++i)
    four[i] = text[i];
  unsigned char bytes[5] = {0, 0, 0, 0, 0};
  ConvertFromUnicode(four, bytes, 1, 4);
  return (static_cast<unsigned long>(bytes[0]) << 24) | (static_cast<unsigned long>(bytes[1]) << 16) |
         (static_cast<unsigned long>(bytes[2]) << 8) | bytes[3];
}

void TDocker::ReplyUnknown(unsigned long word) {
  FlushCommand();
  WriteLong(DockCode("unkn"), word);
}

long TDocker::DoConnection(const RefVar& checkDuplicates, const RefVar& syncOptions,
                           const RefVar& packageCallback, bool* done) {
  if (fFinished != 0) return 0;
  fStopRequested = 0;
  bool opDone = false;
  *done = true;
  fError = 0;
  bool locked = false;
  if (fSessionOpen == 0) {
    fError = kDockErrBadPassword;
  } else {
    locked = WaitAndLockTDocker();
    fSyncOptions = syncOptions;
    fPackageCallback = packageCallback;
    fDuplicateTest = NOTNIL(checkDuplicates.Get()) ? 1 : 0;
    fSyncChanges = RefVar();
    ReleaseCurrentStore();
    fCurrentSoup = RefVar();
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      if (TForkWorld* world = GetForkWorld()) {
        if (long result = world->Fork()) ThrowLong(result);
      }
      if (fPackageLoadAtConnect != 0) {
        fPackageLoadAtConnect = 0;
        CompatabilityHacks();
        return;
      }
      if (fWaiting != 0 && BytesAvailable(true) == 0) {
        if (fSessionType == kDockSessionRestore)
          WriteDockerHeader(DockCode("rrst"), true);
        else if (fSessionType == kDockSessionSelectiveSync)
          WriteDockerHeader(DockCode("ssyn"), true);
        else
          WriteResult(0);
      }
      *done = false;
      ServeLoop(done, &opDone);
    });
    if (caught != nullptr) ProcessException(caught);
    if (fStopRequested != 0) {
      if (!opDone) *done = CleanUpIfStopping(false);
      if (fError == kDockErrAborted) fError = 0;
    } else if (fError == 0 && fSessionType == kDockSessionSelectiveSync && opDone) {
      fSelectiveSyncOk = 1;
    }
  }
  fConversionFrame = RefVar();
  fConversionOwner = RefVar();
  fSourceVersion = 2;
  ReleaseCurrentStore();
  fCurrentSoup = RefVar();
  fSoupCursor = RefVar();
  CleanUpIfError(*done);
  if (locked) UnlockTDocker();
  return static_cast<long>(fError);
}

void TDocker::ServeLoop(bool* done, bool* opDone) {
  while (fError == 0) {
    if (*done || *opDone || fStopRequested != 0) break;
    ReadHeader();
    ProcessCommand(done, opDone);
    if (fSessionType == kDockSessionKeyboard) {
      KeyboardProcessCommand();
      *opDone = true;
      SetWaiting();
    }
  }
}

// A session opened without a verified password (a protocol-9 desktop, or one that answered the
// initiate request with a package) may load packages and end; the words that every session needs
// (keep-alive, results, the end of an operation, the echo) are served too when the session password is
// empty, since then there was nothing to prove. Every other word, above all those that run code or
// change entries ('cgfn', 'crmf', 'pext', 'adde', 'dele', ...), is refused.
bool TDocker::ServesUnverified(unsigned long word) const {
  switch (word) {
    case DockCode("lpkg"):
    case DockCode("disc"):
      return true;
    case DockCode("dres"):
    case DockCode("helo"):
    case DockCode("opdn"):
    case DockCode("opca"):
    case DockCode("test"):
      return fPasswordGiven == 0;
    default:
      return false;
  }
}

void TDocker::RefuseUnverified() {
  FlushCommand();
  WriteResult(kDockErrBadPassword);
}

void TDocker::ProcessCommand(bool* done, bool* opDone) {
  *done = false;
  *opDone = false;
  fWaiting = 0;
  const auto word = static_cast<unsigned long>(fCurrentCommand);
  if (fPasswordVerified == 0 && !ServesUnverified(word)) {
    RefuseUnverified();
    return;
  }
  if (!CheckProtocolExtension(word, opDone)) {
    bool known = false;
    ProcessInlineCommand(done, opDone, &known);
    if (!known) ReplyUnknown(word);
  }
  if (*done) fDisconnected = 1;
  if (*opDone) SetWaiting();
}

// The rows of the command table handled here; the store, soup, entry and other commands come with
// their own handlers.
void TDocker::ProcessInlineCommand(bool* done, bool* opDone, bool* known) {
  *known = true;
  switch (static_cast<unsigned long>(fCurrentCommand)) {
    case DockCode("cvbo"):
      fLargeBinaryMode = ReadUnsigned();
      break;
    case DockCode("disc"):
      *done = true;
      break;
    case DockCode("dres"):
      fError = ReadResult();
      break;
    case DockCode("dsnc"):
      fSessionType = kDockSessionSynchronise;
      fWaiting = 0;
      break;
    case DockCode("helo"):
      FlushCommand();
      break;
    case DockCode("lpkg"):
      if (fSessionType == kDockSessionRestore) {
        // The restored package goes with the current store's extras soup.
        fCurrentSoup = RefVar();
        fIsExtrasSoup = 0;
        RefVar store(fCurrentStore);
        RefVar name(DockExtrasSoupName());
        if (NOTNIL(store.Get()) && IsString(name)) {
          fCurrentSoup = RefVar(StoreGetSoup(store, name));
          fIsExtrasSoup = NOTNIL(fCurrentSoup.Get()) ? 1 : 0;
        }
      }
      ReadPackage();
      WriteResult(static_cast<long>(fError));
      if (fSessionType != kDockSessionRestore && fProtocolVersion == kDockPasswordProtocol) *opDone = true;
      break;
    case DockCode("opca"):
      WriteDockerHeader(DockCode("ocaa"), true);
      *opDone = true;
      break;
    case DockCode("opdn"):
      *opDone = true;
      SetWaiting();
      break;
    case DockCode("rins"):
      fSessionType = kDockSessionLoadPackage;
      WriteResult(0);
      break;
    case DockCode("rrst"):
      fSessionType = kDockSessionRestore;
      WriteResult(0);
      break;
    case DockCode("ssyn"):
      fSessionType = kDockSessionSelectiveSync;
      WriteResult(0);
      break;
    case DockCode("stim"): {
      unsigned long seconds = ReadUnsigned();
      if (fEzPipe != nullptr) fEzPipe->SetEzTimeout(seconds * kSeconds);
      WriteResult(0);
      break;
    }
    case DockCode("stme"): {
      fLastSyncTime = ReadUnsigned() & kLastSyncTimeMask;
      fLastSyncClock = RealClock();
      WriteLong(DockCode("time"), static_cast<unsigned long>(fLastSyncClock));
      break;
    }
    case DockCode("unkn"):
      fCurrentCommand = ReadUnsigned();
      ThrowLong(kDockErrDesktopUnknownCommand);
    case DockCode("wicn"):
      SetWhichIcons();
      break;
    default:
      ProcessHandlerCommand(done, opDone, known);
      break;
  }
}

bool TDocker::CheckProtocolExtension(unsigned long word, bool* opDone) {
  if (fExtensionWords == nullptr || fExtensionWords->Count() == 0 || word == 0) return false;
  long index = fExtensionWords->Find(word);
  if (index < 0) return false;
  fInExtension = 1;
  const bool held = fBusy != 0;
  UnlockTDocker();
  RefVar functions(fExtensionFunctions);
  RefVar function(IsArray(functions) && index < Length(functions) ? Slots(functions.Get())[index] : NILREF);
  RefVar frame(fConnectionFrame);
  RefVar result;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { result = VSCall(function, frame); });
  fInExtension = 0;
  if (held) WaitAndLockTDocker();
  if (caught != nullptr) handler.PassOn();
  *opDone = NOTNIL(result.Get());
  return true;
}

// Adds the word and its function, reusing a freed place; -28020 for word 0 or a word installed already.
// Throws only for memory.
long TDocker::AddExtension(const RefVar& wordRef, const RefVar& function, unsigned long word) {
  const unsigned long command = word != 0 ? word : ExtensionCommandWord(wordRef);
  if (command == 0) return kDockErrBadExtension;
  if (fExtensionWords == nullptr) {
    fExtensionWords = new TDockerDynArray;
    fExtensionFunctions = MakeArray(0);
  }
  if (fExtensionWords->Find(command) >= 0) return kDockErrBadExtension;
  long index = 0;
  if (long result = fExtensionWords->AddAndReplaceZero(command, &index)) return result;
  RefVar functions(fExtensionFunctions);
  if (index < Length(functions)) {
    Slots(functions.Get())[index] = function.Get();
  } else {
    while (Length(functions) < index)
      AddArraySlot(functions, RefVar());
    AddArraySlot(functions, function);
  }
  return 0;
}

long TDocker::DropExtension(const RefVar& wordRef, unsigned long word) {
  const unsigned long command = word != 0 ? word : ExtensionCommandWord(wordRef);
  if (fExtensionWords != nullptr && command != 0) {
    long index = fExtensionWords->Find(command);
    if (index >= 0) {
      fExtensionWords->Replace(index, 0);
      RefVar functions(fExtensionFunctions);
      if (IsArray(functions) && index < Length(functions)) Slots(functions.Get())[index] = NILREF;
    }
  }
  return 0;
}

long TDocker::InstallProtocolExtension(const RefVar& wordRef, const RefVar& function, unsigned long word) {
  if (fFinished != 0) return 0;
  fError = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { fError = AddExtension(wordRef, function, word); });
  if (caught != nullptr) ProcessException(caught);
  CleanUpIfStopping(false);
  if (fError == kDockErrBadExtension) return kDockErrBadExtension;
  CleanUpIfError(false);
  return static_cast<long>(fError);
}

long TDocker::RemoveProtocolExtension(const RefVar& wordRef, unsigned long word) {
  if (fFinished != 0) return 0;
  fError = DropExtension(wordRef, word);
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  return static_cast<long>(fError);
}

void TDocker::KeyboardProcessCommand() {
  RefVar pending;
  long lastIdle = SecondsNow();
  long interval = 1;
  RefVar frame(fConnectionFrame);
  {
    RefVar selector(Intern("StartIdle"));
    RefVar none;
    VSSend(frame, selector, none, none);
  }
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    bool finished = false;
    while (fError == 0 && fStopRequested == 0 && !finished) {
      ReadHeader();
      const auto word = static_cast<unsigned long>(fCurrentCommand);
      const auto length = static_cast<unsigned long>(fCurrentLength);
      bool opDone = false;
      if (CheckProtocolExtension(word, &opDone)) {
        if (opDone) finished = true;
      } else if (word == DockCode("kbdc")) {
        if (length != 4) {
          ReplyUnknown(word);
        } else {
          const unsigned long value = ReadUnsigned();
          const UniChar character[1] = {static_cast<UniChar>(value >> 16)};
          pending = MakeString(character, 1);
        }
      } else if (word == DockCode("kbds")) {
        if (length > kKeyboardTextLimit) ThrowLong(kDockErrBadLength);
        pending = ReadText(length);
      } else if (word == DockCode("helo")) {
        // Keep-alive: nothing is read and nothing is answered.
      } else if (word == DockCode("opdn") || word == DockCode("opca")) {
        finished = true;
      } else {
        ReplyUnknown(word);
      }
      if (NOTNIL(pending.Get())) {
        RefVar tag(Intern("lastcommunicationwithdesktop"));
        RefVar seconds(MAKEINT(SecondsNow()));
        if (IsFrame(frame)) SetFrameSlot(frame, tag, seconds);
        RefVar viewKey(Intern("viewfrontkey"));
        RefVar getView(MakeSymbol("GetView"));
        RefVar view(VSCallGlobalFn(getView, viewKey));
        RefVar post(MakeSymbol("PostKeyString"));
        VSCallGlobalFn(post, view, pending);
        pending = RefVar();
        if (gDockSetWakeupTimeHook != nullptr) gDockSetWakeupTimeHook(1);
        if (length >= kKeyboardYieldLength) {
          if (TForkWorld* world = GetForkWorld()) world->Yield();
        }
      }
      const long now = SecondsNow();
      if (now > lastIdle + interval) {
        fInIdle = 1;
        RefVar none;
        RefVar idleSelector(Intern("IdleConnection"));
        Ref result = VSSend(frame, idleSelector, none);
        fInIdle = 0;
        if (ISINT(result)) interval = static_cast<long>(RINT(result)) / 1000;
        // The handheld's ROM never moved the last idle time on: once the first interval had passed,
        // every command was followed by an idle call.
        if (RomBugFixed()) lastIdle = now;
      }
    }
  });
  {
    RefVar selector(Intern("StopIdle"));
    RefVar none;
    TExceptionHandler stopHandler;
    Exception* stopCaught = stopHandler.Run([&] { VSSend(frame, selector, none); });
    fInIdle = 0;
    if (caught == nullptr && stopCaught != nullptr) stopHandler.PassOn();
  }
  if (caught != nullptr) handler.PassOn();
}
