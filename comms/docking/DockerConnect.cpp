// The docking connection sequence, message by message (handheld -> desktop, <- desktop):
//
//   -> 'rtdk' 4  protocol version 9
//   <- 'dock' 4  session type              (or 'lpkg': a package-load session)
//   -> 'name'    the name record (below)
//   <- 'dinf'    desktop information        (optional; then -> 'ninf' 12)
//   <- 'wicn' 4  which icons                (optional; then -> 'dres' 0)
//   <- 'dres' 4  a result, or 'stim' 4 a time-out in seconds
//   -> 'pass' 8  the desktop's challenge under the password key (protocol 10 or more)
//   <- 'pass' 8  the handheld's challenge under the desktop's key; or 'pwbd'; or 'dres'
//
// The password is checked by DES in both directions; a desktop that fails the handheld's challenge ends
// the session with -28022.
#include <cstdio>
#include <cstring>

#include "base/DES.h"
#include "base/RomBugs.h"
#include "base/UnicodeText.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "graphics/GrafPorts.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/NameServer.h"
#include "kernel/RealClock.h"
#include "kernel/host/HostMachine.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/StoredPackages.h"
#include "soups/StoreFrames.h"
#include "soups/StoreMethods.h"

namespace {

constexpr unsigned long kNameRecordFixedBytes = 72;
constexpr unsigned long kNameRecordReserved = 3;
constexpr unsigned long kDesktopInfoFixedBytes = 24;
constexpr unsigned long kPackageCallbackInterval = 2000;
constexpr long kPackageSameVersion = -10402;
constexpr long kPackageNewerVersion = -10409;
constexpr long kPackageOlderVersion = -10410;

// The connection frame's `protocolversion` variable along its prototypes; 9 when it has none.
unsigned long FrameProtocolVersion(const RefVar& frame) {
  if (!IsFrame(frame)) return kDockProtocolVersion;
  RefVar name(Intern("protocolversion"));
  long found = 0;
  Ref value = GetProtoVariable(frame, name, &found);
  return ISINT(value) ? static_cast<unsigned long>(RINT(value)) : kDockProtocolVersion;
}

// A value drawn from the graphics generator seeded with the real-time clock; the seed is restored.
template <typename Draw>
void WithClockSeed(Draw draw) {
  const uint64_t saved = GetRandSeed();
  SetRandSeed(RealClock());
  draw();
  SetRandSeed(saved);
}

// The handheld identifier: made once and kept in the user preference `veltoruniqueid`.
long HandheldIdentifier() {
  RefVar name(Intern("veltoruniqueid"));
  Ref value = GetPreference(name);
  if (!ISINT(value)) {
    int64_t id = 0;
    WithClockSeed([&] {
      do {
        id = Random() + Random() * 65536;
      } while (static_cast<uint32_t>(id) == 0 || static_cast<uint32_t>(id) == 0xFFFFFFFF);
    });
    // Script integers keep 30 bits: the top two bits follow bit 29.
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(id));
    RefVar kept(MAKEINT(low));
    SetPreference(name, kept);
    value = GetPreference(name);
    if (!ISINT(value)) value = kept.Get();
  }
  return static_cast<long>(static_cast<int32_t>(RINT(value)));
}

// The DES key of a password given as a string (derived from its text) or as a binary of at least 8
// bytes (its first two big-endian words); false for anything else.
bool DockPasswordKey(const RefVar& password, unsigned int key[2]) {
  if (IsString(password)) {
    DESCharToKey(GetCString(password), key);
    return true;
  }
  if (IsBinary(password) && Length(password) >= 8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(password.Get()));
    for (int w = 0; w < 2; ++w)
      key[w] = (static_cast<unsigned int>(bytes[4 * w]) << 24) |
               (static_cast<unsigned int>(bytes[4 * w + 1]) << 16) |
               (static_cast<unsigned int>(bytes[4 * w + 2]) << 8) | bytes[4 * w + 3];
    return true;
  }
  return false;
}

// Whether the session password is not empty: a string with characters, or a key other than the key of
// the empty string. Anything that is no password counts as one that is not empty, so that a handheld
// whose password is unknown serves an unproved desktop as little as one with a password.
bool PasswordGiven(const RefVar& password) {
  if (IsString(password)) return Ustrlen(GetCString(password)) > 0;
  unsigned int key[2] = {0, 0};
  if (!DockPasswordKey(password, key)) return true;
  const UniChar nothing[1] = {0};
  unsigned int empty[2] = {0, 0};
  DESCharToKey(nothing, empty);
  return key[0] != empty[0] || key[1] != empty[1];
}

}  // namespace

void TDocker::StopCheck() {
  if (fStopRequested != 0) ThrowLong(kDockErrStoppedConnecting);
}

long TDocker::Connect(const RefVar& connectionFrame, const RefVar& options, const RefVar& password) {
  const bool locked = WaitAndLockTDocker();
  fError = 0;
  fFinished = 0;
  fSessionOpen = 0;
  fPasswordVerified = 0;
  const bool passwordGiven = PasswordGiven(password);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    fConnectionFrame = connectionFrame;
    unsigned long connectSeconds = kDockConnectSeconds;
    unsigned long idleSeconds = 0;
    if (IsFrame(options)) {
      RefVar connectTag(Intern("connecttimeout"));
      Ref connect = GetFrameSlotRef(options.Get(), connectTag.Get());
      if (ISINT(connect)) connectSeconds = static_cast<unsigned long>(RINT(connect));
      RefVar idleTag(Intern("idletimeout"));
      Ref idle = GetFrameSlotRef(options.Get(), idleTag.Get());
      if (ISINT(idle)) idleSeconds = static_cast<unsigned long>(RINT(idle));
    }
    fEzPipe = new TEzEndpointPipe;
    fPipe = fEzPipe;
    fEzPipe->Init(options, connectSeconds * kSeconds);
    fPipeConnected = 1;
    StopCheck();
    if (idleSeconds != 0) fEzPipe->SetEzTimeout(idleSeconds * kSeconds);
    ProtocolInit(kDockFirstWord, kDockSecondWord);
    WriteLong(DockCode("rtdk"), kDockProtocolVersion);
    ReadHeader();
    if (fCurrentCommand == DockCode("lpkg")) {
      // A desktop that answers with a package has proved nothing: the session it opens loads packages
      // and ends (CompatabilityHacks); any word reaching the dispatch on it is held to what an
      // unverified session serves.
      fPackageLoadAtConnect = 1;
      MarkSessionOpenUnverified(passwordGiven);
      fSessionType = kDockSessionLoadPackage;
      return;
    }
    if (fCurrentCommand == DockCode("rtdk")) ThrowLong(kDockErrBothInitiated);
    if (fCurrentCommand != DockCode("dock")) ThrowLong(kDockErrBadHeader);
    StopCheck();
    ReadInitiateDocking();
    WriteVeltorName();
    ReadHeader();
    if (fCurrentCommand == DockCode("dinf")) {
      ReadDesktopInfo();
      ReadHeader();
    }
    if (fProtocolVersion <= kDockProtocolVersion) {
      if (fSessionType != kDockSessionLoadPackage) ThrowLong(kDockErrProtocolTooOld);
      // No challenge was exchanged: the session serves the package-load words only.
      MarkSessionOpenUnverified(passwordGiven);
    }
    if (fCurrentCommand == DockCode("wicn")) {
      SetWhichIcons();
      ReadHeader();
    }
    if (fCurrentCommand == DockCode("dres")) {
      long result = ReadResult();
      if (result != 0) {
        fError = result;
        ThrowLong(result);
      }
    } else if (fCurrentCommand == DockCode("stim")) {
      long seconds = ReadResult();
      fEzPipe->SetEzTimeout(static_cast<unsigned long>(seconds) * kSeconds);
    } else {
      ThrowLong(kDockErrUnexpectedMessage);
    }
    if (fProtocolVersion >= kDockPasswordProtocol) {
      StopCheck();
      WritePassword(password);
      HandlePasswordAnswer();
      StopCheck();
    }
    SetWaiting();
  });
  if (caught != nullptr) ProcessException(caught);
  if (DockTraceOn())
    std::fprintf(stderr, "[dock] connected: error %ld, state %ld, protocol %lu\n", static_cast<long>(fError),
                 static_cast<long>(fSessionType), static_cast<unsigned long>(fProtocolVersion));
  CleanUpIfError(fStopRequested != 0);
  if (locked) UnlockTDocker();
  return static_cast<long>(fError);
}

void TDocker::ReadInitiateDocking() {
  if (fCurrentLength != 4) ThrowLong(kDockErrBadLength);
  fSessionType = static_cast<int64_t>(ReadUnsigned());
}

//   offset  size  field
//   0       4     72, the bytes from offset 4 to the name
//   4       4     handheld identifier (the preference `veltoruniqueid`)
//   8..36   4     manufacturer, machine type, ROM version, ROM stage, RAM size, screen height, screen
//                 width, patch version (the gestalt record holds the width first)
//   40      4     the system version of gestalt 0x01000005
//   44      4     the internal store's signature
//   48, 52  4     vertical and horizontal screen resolution (sign-extended)
//   56      4     screen depth
//   60      4     3
//   64      8     the system serial number
//   72      4     the connection frame's protocol version
//   76      2n+2  the user's name, UTF-16 big-endian with its terminator; padding to 4
void TDocker::WriteVeltorName() {
  SGestaltSystemInfo info;
  TUGestalt gestalt;
  if (long result = gestalt.Gestalt(kGestaltSystemInfo, &info, sizeof info)) ThrowLong(result);
  unsigned long systemVersion = 1;
  {
    unsigned long word = 0;
    if (gestalt.Gestalt(kGestaltSystemVersion, &word, sizeof word) == 0 && word != 0) systemVersion = word;
  }
  fOwnManufacturer = info.fManufacturer;
  fOwnMachineType = info.fMachineType;
  unsigned long storeSignature = 0;
  {
    RefVar stores(GetStores());
    if (IsArray(stores) && Length(stores) > 0) {
      RefVar internal(Slots(stores.Get())[0]);
      Ref signature = StoreGetSignature(internal);
      if (ISINT(signature)) storeSignature = static_cast<unsigned long>(RINT(signature));
    }
  }
  unsigned long serial[2] = {0, 0};
  GetSystemSerialNumber(serial);
  const long identifier = HandheldIdentifier();
  RefVar nameTag(Intern("name"));
  RefVar userName(GetPreference(nameTag));
  const UniChar* name = IsString(userName) ? GetCString(userName) : nullptr;
  const unsigned long characters = name != nullptr ? static_cast<unsigned long>(Ustrlen(name)) : 0;
  const unsigned long length = 76 + 2 * characters + 2;

  WriteDockerHeader(DockCode("name"), false);
  *fPipe << length << kNameRecordFixedBytes << static_cast<unsigned long>(identifier);
  *fPipe << info.fManufacturer << info.fMachineType << info.fROMVersion << info.fROMStage << info.fRAMSize;
  *fPipe << info.fScreenHeight << info.fScreenWidth << info.fPatchVersion << systemVersion << storeSignature;
  *fPipe << static_cast<long>(static_cast<int16_t>(info.fScreenResolution & 0xFFFF))
         << static_cast<long>(static_cast<int16_t>((info.fScreenResolution >> 16) & 0xFFFF));
  *fPipe << info.fScreenDepth << kNameRecordReserved << serial[0] << serial[1];
  *fPipe << FrameProtocolVersion(fConnectionFrame);
  // The name is read again here: the calls above may have moved the string.
  name = IsString(userName) ? GetCString(userName) : nullptr;
  for (unsigned long i = 0; i <= characters; ++i)
    *fPipe << static_cast<unsigned short>(i < characters ? name[i] : 0);
  Pad(length);
  fPipe->FlushWrite();
}

//   offset  size  field
//   0       4     the desktop's protocol version (9 or less is refused)
//   4       4     desktop type
//   8       8     desktop challenge
//   16      4     session type
//   20      4     selective sync allowed (low byte)
//   24      rest  a streamed object, the desktop's applications, when the length is not 24
void TDocker::ReadDesktopInfo() {
  fProtocolVersion = ReadUnsigned();
  if (fProtocolVersion <= kDockProtocolVersion) ThrowLong(kDockErrProtocolTooOld);
  fDesktopType = ReadUnsigned();
  fDesktopChallenge[0] = static_cast<unsigned int>(ReadUnsigned());
  fDesktopChallenge[1] = static_cast<unsigned int>(ReadUnsigned());
  fSessionType = static_cast<int64_t>(ReadUnsigned());
  fSelectiveSyncOk = static_cast<unsigned char>(ReadUnsigned() & 0xFF);
  if ((fCurrentLength & ~3ull) != kDesktopInfoFixedBytes) {
    RefVar none;
    fDesktopApps = ReadRef(none);
  } else {
    fDesktopApps = RefVar();
  }
  WriteDockerHeader(DockCode("ninf"), false);
  *fPipe << static_cast<unsigned long>(12);
  const unsigned long ours = FrameProtocolVersion(fConnectionFrame);
  if (ours < fProtocolVersion) fProtocolVersion = ours;
  *fPipe << static_cast<unsigned long>(fProtocolVersion);
  if (IsFrame(fConnectionFrame)) {
    RefVar tag(Intern("protocolversion"));
    RefVar version(MAKEINT(static_cast<int64_t>(fProtocolVersion)));
    SetFrameSlot(fConnectionFrame, tag, version);
  }
  WithClockSeed([&] {
    for (unsigned int& word : fHandheldChallenge)
      word = static_cast<unsigned int>(Random() + Random() * 256);
  });
  *fPipe << static_cast<unsigned long>(fHandheldChallenge[0])
         << static_cast<unsigned long>(fHandheldChallenge[1]);
  fPipe->FlushWrite();
}

void TDocker::SetWhichIcons() {
  long value = ReadResult();
  if (IsFrame(fConnectionFrame)) {
    RefVar tag(Intern("whichIcons"));
    RefVar icons(MAKEINT(value));
    SetFrameSlot(fConnectionFrame, tag, icons);
  }
  WriteResult(0);
}

void TDocker::WritePassword(const RefVar& password) {
  if (fDesktopChallenge[0] == 0 && fDesktopChallenge[1] == 0) {
    WriteResult(kDockErrBadPassword);
    return;
  }
  if (!DockPasswordKey(password, fPasswordKey)) {
    WriteResult(kDockErrBadPassword);
    // The handheld's ROM went on to send a 'pass' made with the key it held before.
    if (RomBugFixed()) return;
  }
  unsigned int block[2] = {fDesktopChallenge[0], fDesktopChallenge[1]};
  DESEncodeNonce(fPasswordKey, block);
  WriteDockerHeader(DockCode("pass"), false);
  *fPipe << static_cast<unsigned long>(8) << static_cast<unsigned long>(block[0])
         << static_cast<unsigned long>(block[1]);
  fPipe->FlushWrite();
}

void TDocker::HandlePasswordAnswer() {
  ReadHeader();
  if (fCurrentCommand == DockCode("dres")) {
    long result = ReadResult();
    fError = result;
    if (result != 0) ThrowLong(result);
  } else if (fCurrentCommand == DockCode("pwbd")) {
    fError = kDockErrPasswordRefused;
  } else if (fCurrentCommand == DockCode("pass")) {
    VerifyPassword();
  } else {
    ThrowLong(kDockErrUnexpectedMessage);
  }
}

void TDocker::ReadPassword() {
  HandlePasswordAnswer();
}

// The desktop's answer must be the handheld's challenge under the session password's key. The key of
// the empty string counts only when the session password is itself empty: a desktop that knows no
// password must not pass the challenge of a handheld that has one; with an empty session password the
// key above is that key already.
void TDocker::VerifyPassword() {
  if (fCurrentLength != 8) ThrowLong(kDockErrBadLength);
  unsigned int answer[2];
  answer[0] = static_cast<unsigned int>(ReadUnsigned());
  answer[1] = static_cast<unsigned int>(ReadUnsigned());
  unsigned int decoded[2] = {answer[0], answer[1]};
  DESDecodeNonce(fPasswordKey, decoded);
  const bool verified = decoded[0] == fHandheldChallenge[0] && decoded[1] == fHandheldChallenge[1];
  if (!verified) {
    WriteResult(kDockErrBadPassword);
    ThrowLong(kDockErrBadPassword);
  }
  fSessionOpen = 1;
  fPasswordVerified = 1;
}

long TDocker::RetryPassword(const RefVar& password) {
  if (fFinished != 0) return 0;
  // Only a connected desktop that refused the password has a challenge to answer again; a docker that
  // never connected has no session to retry, as every serving call without one answers.
  if (fEzPipe == nullptr || fPipeConnected == 0) {
    fError = kDockErrBadPassword;
    return kDockErrBadPassword;
  }
  const bool locked = WaitAndLockTDocker();
  fError = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    WritePassword(password);
    HandlePasswordAnswer();
    SetWaiting();
  });
  if (caught != nullptr) ProcessException(caught);
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  if (locked) UnlockTDocker();
  return static_cast<long>(fError);
}

void TDocker::ReadPackage() {
  RefVar store(fCurrentStore);
  if (ISNIL(store.Get())) {
    RefVar name(MakeSymbol("GetDefaultStore"));
    store = VSCallGlobalFn(name);
  }
  const int activate = fSessionType == kDockSessionRestore ? 0 : 1;
  RefVar callback(fPackageCallback);
  RefVar result;
  long code = 0;
  bool coded = false;
  TExceptionHandler handler;
  Exception* caught = handler.Run(
      [&] { result = SuckPackageThruPipe(fPipe, store, callback, kPackageCallbackInterval, activate); });
  if (caught != nullptr) {
    // The package manager reports a package installed already by throwing its code; it is a result
    // like any other.
    const char* name = caught->name != nullptr ? caught->name : "";
    if (!Subexception(name, exFrames)) handler.PassOn();
    code = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    coded = true;
  } else if (ISINT(result.Get())) {
    code = static_cast<long>(RINT(result.Get()));
    coded = true;
  }
  if (coded) {
    fError = code;
    if (code != 0 && code != kPackageSameVersion && code != kPackageNewerVersion &&
        code != kPackageOlderVersion)
      ThrowLong(code);
  }
  FlushPadding(static_cast<unsigned long>(fCurrentLength));
}

void TDocker::CompatabilityHacks() {
  ReadPackage();
  for (;;) {
    bool another = false;
    TExceptionHandler handler;
    handler.Run([&] {
      WriteResult(static_cast<long>(fError));
      Delay(30);
      if (BytesAvailable(true) == 0) return;
      ReadHeader();
      if (fCurrentCommand == DockCode("lpkg"))
        another = true;
      else if (fCurrentCommand != DockCode("disc"))
        fError = kDockErrUnexpectedMessage;
    });
    if (!another) break;
    ReadPackage();
  }
  Delay(60);
}
