// The handheld's side of a docking session with a desktop: one object per connection, kept by the
// script's connection frame. It holds the transport, the state of the conversation, the password
// challenge and the protocol extensions; it connects (DockerConnect.cpp), serves the desktop's commands
// (DockerDispatch.cpp) and encodes message bodies on the framing of EzPipeProtocol.h. Errors travel as
// exceptions inside an operation and end as the docker's error code; once the docker has finished
// (after an error that ends the session) every operation returns at once.
#pragma once

#include <cstdint>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/UnicodeText.h"
#include "comms/docking/EzEndpointPipe.h"
#include "comms/docking/EzPipeProtocol.h"
#include "objects/RefHandles.h"

// A growable array of 64-bit entries in a relocatable block; it grows 30 entries at a time.
class TDockerDynArray {
 public:
  TDockerDynArray() = default;
  ~TDockerDynArray();
  TDockerDynArray(const TDockerDynArray&) = delete;
  TDockerDynArray& operator=(const TDockerDynArray&) = delete;

  static constexpr unsigned long kGrowth = 30;

  // 0, or the memory error with the array unchanged.
  long Add(uint64_t value);
  // Puts the value in the first entry holding 0, else adds it; *index is where it went.
  long AddAndReplaceZero(uint64_t value, long* index);
  // The first index holding the value, or -1.
  long Find(uint64_t value) const;
  void Replace(long index, uint64_t value);
  uint64_t At(long index) const;
  unsigned long Count() const { return fCount; }
  unsigned long Capacity() const { return fCapacity; }

 private:
  Handle fEntries = nullptr;
  unsigned long fCount = 0;
  unsigned long fCapacity = 0;
};

// Session types.
constexpr long kDockSessionSynchronise = 1;
constexpr long kDockSessionSelectiveSync = 2;
constexpr long kDockSessionRestore = 3;
constexpr long kDockSessionLoadPackage = 4;
constexpr long kDockSessionKeyboard = 9;

constexpr unsigned long kDockProtocolVersion = 9;
constexpr unsigned long kDockPasswordProtocol = 10;
// Ticks of 1/60 second.
constexpr unsigned long kDockLockTicks = 600;
constexpr unsigned long kDockReplyTicks = 180;
// The longest soup name the desktop may send, in bytes: its length is the desktop's and is allocated.
constexpr unsigned long kDockLongestName = 1024;
// Seconds allowed for setting the pipe up when the options name none.
constexpr unsigned long kDockConnectSeconds = 30;

// The system world's idle hooks, which it installs when it runs: re-arm the user interface's idle
// processing after that many ticks, and run the deferred view actions at the next idle.
extern void (*gDockSetWakeupTimeHook)(unsigned long ticks);
extern void (*gDockCheckForDeferredActionsHook)();

class TDocker : public TEzPipeProtocol {
 public:
  TDocker();
  ~TDocker();
  TDocker(const TDocker&) = delete;
  TDocker& operator=(const TDocker&) = delete;

  // ----- Session (Docker.cpp) -----
  void TossDataStructures();
  unsigned char GetTDockerLock() const { return fBusy; }
  bool WaitAndLockTDocker();
  void UnlockTDocker() { fBusy = 0; }
  [[noreturn]] void OutOfMemory();
  Ref GetSyncChanges() const { return fSyncChanges.Get(); }
  void SetState(long state) { fSessionType = state; }
  unsigned long GetPlatform() const { return fDesktopType; }
  Ref GetCurrentStore() const { return fCurrentStore.Get(); }
  Ref GetState();
  // Received bytes not yet read: those in the pipe's read buffer and those waiting at the endpoint (0
  // when the endpoint cannot tell). Without `noLock`, 0 when the busy lock cannot be had.
  long BytesAvailable(bool noLock);
  void ProcessException(Exception* exception);
  void Delay(unsigned long ticks);
  void WaitForDisconnect() { Delay(kDockReplyTicks); }
  void CleanUpIfError(bool force);
  bool CleanUpIfStopping(bool alreadyDone);
  void WaitForStopToComplete();
  void FlushCommand();
  bool AbortConnection(long error);
  void Stop();
  long BroadcastChanges();

  // ----- Message bodies (Docker.cpp) -----
  // Reads a header into the current command word and length.
  void ReadHeader();
  void WriteLong(unsigned long command, unsigned long value);
  void WriteResult(long result) { WriteLong(DockCode("dres"), static_cast<unsigned long>(result)); }
  long ReadResult();
  unsigned long ReadUnsigned();
  void Pad(unsigned long length);
  void FlushPadding(unsigned long length);
  unsigned char ReadChunk(void* buffer, unsigned long size, bool withPadding);
  // The length word, the characters and their terminator as UTF-16 big-endian, padding, flush.
  void WriteString(const UniChar* text);
  // A new pointer block of `length` bytes read with their padding (nil for 0); the caller disposes it.
  Ptr ReadString(unsigned long length);
  // A string of `length` bytes of UTF-16 big-endian read with their padding, ending at its 0 character
  // or at the bytes' end, whichever comes first (a desktop that leaves the terminator out must not make
  // the handheld read past the message).
  Ref ReadText(unsigned long length);
  void WriteRef(unsigned long command, const RefVar& object);
  Ref ReadRef(const RefVar& store);

  // ----- Connection (DockerConnect.cpp) -----
  long Connect(const RefVar& connectionFrame, const RefVar& options, const RefVar& password);
  void WriteVeltorName();
  void ReadInitiateDocking();
  void ReadDesktopInfo();
  void SetWhichIcons();
  void WritePassword(const RefVar& password);
  void ReadPassword();
  void VerifyPassword();
  long RetryPassword(const RefVar& password);
  void ReadPackage();
  void CompatabilityHacks();

  // ----- Dispatch (DockerDispatch.cpp) -----
  long DoConnection(const RefVar& checkDuplicates, const RefVar& syncOptions, const RefVar& packageCallback,
                    bool* done);
  void ProcessCommand(bool* done, bool* opDone);
  bool CheckProtocolExtension(unsigned long word, bool* opDone);
  bool CheckProtocolPatch(unsigned long, bool*) { return false; }
  long InstallProtocolExtension(const RefVar& wordRef, const RefVar& function, unsigned long word);
  long RemoveProtocolExtension(const RefVar& wordRef, unsigned long word);
  void KeyboardProcessCommand();

  // ----- Script commands (DockerScriptCommands.cpp) -----
  // Each returns the docker's error, 0 at once when the session has finished.
  long WriteCommand(const RefVar& command, const RefVar& data, long length, bool sendData,
                    unsigned long* word);
  long WriteBytes(const RefVar& binary);
  long ReadCommand(RefVar* result, bool headerOnly, bool skipHelo);
  long ReadData(RefVar* result);
  long ReadCommandData(RefVar* result);
  long FlushCommandData();
  long ReadBytes(long* count, const RefVar& binary);
  long ProcessBuiltinCommand(bool* done);
  long DoKeyboardPassthrough();
  // Whether the candidate equals the entry under the duplicate test, as a stored entry does: the
  // stored one also carries `_uniqueID` and maybe `_modTime`.
  bool EntriesEqual(const RefVar& candidate);
  void SetEntryUnderTest(const RefVar& entry, const RefVar& exclusions);

  // ----- Function calls, slips and other commands (DockerCommands.cpp) -----
  void ProcessHandlerCommand(bool* done, bool* opDone, bool* known);
  Ref ReadObject(const RefVar& store, bool last);
  void CallFunction(bool global);
  Ref CallConnectionApp(const char* message, const RefVar& argument);
  void DoDisplaySlip();
  void DoImportParametersSlip();
  void DoGetPassword();
  void TestMessage();
  void TestRefMessage();
  void WriteInheritanceFrame();
  void WriteSyncOptions();
  void ReadProtocolExtension();
  void ReadRemoveProtocolExtension();
  void ReadResultString();
  void WritePatches();
  // ----- Stores and soups (DockerStores.cpp) -----
  void ProcessStoreCommand(bool* known);
  Ref MakeStoreFrame(const RefVar& store);
  void WriteStoreNames();
  void WriteDefaultStore();
  void WriteSoupNames();
  void ReserveCurrentStore(const RefVar& store);
  void SetStoreToDefault();
  void SetCurrentStore(bool withSoupNames);
  void SetStoreSignature();
  Ref ReadSoupName();
  void ReadCurrentSoup();
  void SetupSoup();
  void VerifySoup();
  void SetCurrentSoup(bool withInfo);
  void WriteSoupInfo(bool onlyIfChanged);
  void WriteIndexDescription(bool onlyIfChanged);
  void SetSoupInfoFrame();
  void SetSoupSignature();

  // ----- Remote queries and cursors (DockerCursors.cpp) -----
  void ProcessCursorCommand(bool* known);
  void RemoteQuery();
  void ValidateQuery();
  Ref RemoteGetCursor();
  void RemoteCursorCommand(unsigned long word);
  void RemoteCursorFree();
  Ref GetEntryFromID(unsigned long id);
  void WriteEntry(unsigned long word, const RefVar& entry);
  void ReturnEntry(unsigned long word);
  // The remote-cursor table: the first free number, else a new one at the end; a removed last number
  // shortens the table.
  long AddRemoteCursor(const RefVar& cursor);
  void RemoveRemoteCursor(long number);
  Ref RemoteCursors() const { return fRemoteCursors.Get(); }

  // ----- Entry transfer (DockerEntries.cpp) -----
  void ProcessEntryCommand(bool* known);
  void AddChangedSoup(const char* what, long count);
  void ReadSourceVersion();
  Ref ConvertEntry(const RefVar& entry);
  bool IsDuplicateEntry(const RefVar& entry);
  void AddEntry(bool keepId);
  void ReplaceEntryContents(const RefVar& entry);
  void ChangeEntry();
  void DeleteEntries();
  void EmptyOrDelete(unsigned long word);
  void CreateSoup();
  void CreateSoupFromSoupDef();
  void SetDuplicateTest(bool on) { fDuplicateTest = on ? 1 : 0; }
  long SourceVersion() const { return static_cast<long>(fSourceVersion); }

  // ----- Backup and synchronisation (DockerBackup.cpp) -----
  void ProcessBackupCommand(bool* known);
  bool ShouldBackupEntry(const RefVar& entry);
  long GetSoupIDCount(const RefVar& cursor);
  Ref GetBackupCursor();
  // Looks for a cancel request at most every 90 ticks: 'opca' is answered 'ocaa' and fails the
  // transfer with -28013; anything else is discarded.
  void CheckCancel(unsigned long* lastCheck);
  void WriteSoupIDs();
  void WriteChangedIDs();
  void SendSoup();
  void BackupSoup();
  // Sends 'ndir' and answers false when the soup is stamped with the last synchronisation and clean.
  bool SoupChangedSinceLastBackup();
  void ClearSoupDirty();
  // A header with the given length word and nothing after it (the caller writes what follows).
  void WriteDockerHeaderWithLength(unsigned long command, unsigned long length);
  // A header of length 0, flushed.
  void WriteEmpty(unsigned long command);
  unsigned long ChangedIdCount() const { return fChangedIds != nullptr ? fChangedIds->Count() : 0; }

  // ----- Package commands (DockerPackages.cpp) -----
  void ProcessPackageCommand(bool* known);
  // 'gpin': the installed packages of the current store, all of them or those of one name, as 'pinf'.
  void GetPackageInfo();
  void DoRestorePackage();
  void DoRemovePackage();

  // ----- Read by scripts and tests -----
  long Error() const { return fError; }
  void SetError(long error) { fError = error; }
  bool Finished() const { return fFinished != 0; }
  bool SessionOpen() const { return fSessionOpen != 0; }
  // Whether the desktop proved that it knows the session password (both challenges passed).
  bool PasswordVerified() const { return fPasswordVerified != 0; }
  bool Waiting() const { return fWaiting != 0; }
  long SessionType() const { return fSessionType; }
  unsigned long ProtocolVersion() const { return fProtocolVersion; }
  unsigned long CurrentCommand() const { return fCurrentCommand; }
  unsigned long CurrentLength() const { return fCurrentLength; }
  TEzEndpointPipe* EndpointPipe() const { return fEzPipe; }
  const unsigned int* HandheldChallenge() const { return fHandheldChallenge; }
  const unsigned int* PasswordKey() const { return fPasswordKey; }
  uint64_t LastSyncTime() const { return fLastSyncTime; }
  uint64_t LastSyncClock() const { return fLastSyncClock; }
  uint64_t CompressionMode() const { return fLargeBinaryMode; }
  bool Disconnected() const { return fDisconnected != 0; }
  bool InExtension() const { return fInExtension != 0; }
  bool InIdle() const { return fInIdle != 0; }
  Ref ConnectionFrame() const { return fConnectionFrame.Get(); }
  void SetConnectionFrame(const RefVar& frame) { fConnectionFrame = frame; }
  void SetProtocolVersion(unsigned long version) { fProtocolVersion = version; }
  // Opens the session as a verified password does (tests that start past the connection sequence).
  void MarkSessionOpen() {
    fSessionOpen = 1;
    fPasswordVerified = 1;
  }
  // Opens the session as a desktop that proved nothing does (a protocol-9 desktop, or one that answered
  // the initiate request with a package); `passwordGiven` says whether the session password is not empty.
  void MarkSessionOpenUnverified(bool passwordGiven) {
    fSessionOpen = 1;
    fPasswordVerified = 0;
    fPasswordGiven = passwordGiven ? 1 : 0;
  }
  // Whether a session opened without a verified password serves the word: only the package-load words,
  // and, when the session password is empty, the words that every session needs.
  bool ServesUnverified(unsigned long word) const;
  Ref DesktopApplications() const { return fDesktopApps.Get(); }
  Ref CurrentSoup() const { return fCurrentSoup.Get(); }
  bool IsMetaSoup() const { return fIsMetaSoup != 0; }
  bool IsSystemSoup() const { return fIsSystemSoup != 0; }
  bool IsExtrasSoup() const { return fIsExtrasSoup != 0; }
  void SetLastSyncTime(uint64_t minutes) { fLastSyncTime = minutes; }
  // Tells the current store that the connection no longer holds it, and forgets it.
  void ReleaseCurrentStore();

 private:
  [[noreturn]] void ThrowLong(long error);
  void StopCheck();
  void HandlePasswordAnswer();
  void SetWaiting() { fWaiting = 1; }
  void ReadPackageWithResult();
  void ProcessInlineCommand(bool* done, bool* opDone, bool* known);
  // Discards the data of a word that an unverified session does not serve and answers 'dres' -28022.
  void RefuseUnverified();
  void ReplyUnknown(unsigned long word);
  void ServeLoop(bool* done, bool* opDone);
  long AddExtension(const RefVar& wordRef, const RefVar& function, unsigned long word);
  long DropExtension(const RefVar& wordRef, unsigned long word);
  void DiscardPendingData();
  bool FramesEqual(const RefVar& a, const RefVar& b, long slotDelta);
  bool RefsEqual(const RefVar& x, const RefVar& y);
  bool Excluded(Ref tag);

  TEzEndpointPipe* fEzPipe = nullptr;
  RefStruct fSyncOptions;
  RefStruct fCurrentStore;
  RefStruct fCurrentSoup;
  RefStruct fEntryUnderTest;
  RefStruct fPackageCallback;
  RefStruct fConnectionFrame;
  RefStruct fTestExclusions;
  RefStruct fSoupCursor;
  unsigned char fIsMetaSoup = 0;
  unsigned char fIsSystemSoup = 0;
  unsigned char fIsExtrasSoup = 0;
  unsigned char fWaiting = 0;
  unsigned char fInExtension = 0;
  unsigned char fWritingInPieces = 0;
  unsigned char fBusy = 0;
  uint64_t fLargeBinaryMode = 2;
  uint64_t fBytesRead = 0;
  uint64_t fBytesWritten = 0;
  RefStruct fSyncChanges;
  uint64_t fCurrentCommand = 0;
  uint64_t fCurrentLength = 0;
  uint64_t fProtocolVersion = kDockProtocolVersion;
  int64_t fError = 0;
  RefStruct fRemoteCursors;  // the remote cursors: an array of cursors and nils, made at the first query
  uint64_t fOwnManufacturer = 0;
  uint64_t fOwnMachineType = 0;
  int64_t fSourceVersion = 2;
  uint64_t fSourceManufacturer = 0;
  uint64_t fSourceMachineType = 0;
  RefStruct fConversionFrame;
  RefStruct fConversionOwner;
  uint64_t fLastSyncTime = 0;
  uint64_t fLastSyncClock = 0;
  TDockerDynArray* fChangedIds = nullptr;
  TDockerDynArray* fExtensionWords = nullptr;
  RefStruct fExtensionFunctions;
  RefStruct fDesktopApps;
  unsigned int fDesktopChallenge[2] = {0, 0};
  unsigned int fHandheldChallenge[2] = {0, 0};
  unsigned int fPasswordKey[2] = {0, 0};
  int64_t fSessionType = kDockSessionSynchronise;
  uint64_t fDesktopType = 2;
  unsigned char fSessionOpen = 0;
  // Set only when the desktop answered the handheld's challenge with the session password's key: a
  // session open without it serves the package-load words alone (ServesUnverified).
  unsigned char fPasswordVerified = 0;
  // The session password given to Connect is not empty (nor the key of the empty string).
  unsigned char fPasswordGiven = 0;
  unsigned char fDuplicateTest = 0;
  unsigned char fPackageLoadAtConnect = 0;
  unsigned char fStopRequested = 0;
  unsigned char fStopComplete = 0;
  unsigned char fPipeConnected = 0;
  unsigned char fSelectiveSyncOk = 0;
  unsigned char fFinished = 0;
  unsigned char fInIdle = 0;
  unsigned char fDisconnected = 0;
};

// The docker whose duplicate test is running, null otherwise: `FConnEntriesEqual` compares with it.
extern TDocker* gTheDocker;

// The ROM's names of a store's soup directory and extras soup; nil without ROM objects.
Ref DockMetaSoupName();
Ref DockSystemSoupName();
Ref DockExtrasSoupName();
// The duplicate test's ROM objects: the frame of excluded slots by soup, the valid-test function, and
// the function that reloads the globals after the system soup changed; nil without ROM objects.
Ref DockValidTestExclusions();
Ref DockDuplicateValidTest();
Ref DockLoadGlobals();

// The command word of an extension from a string: its first four characters in encoding 1, zero-filled,
// big-endian; 0 for an empty string or anything that is not a string.
unsigned long ExtensionCommandWord(const RefVar& word);

// The system information record of gestalt selector 0x01000003, in machine words as the kernel's name
// server answers it. A resolution word holds a point: v in the low half, h in the high half.
constexpr unsigned long kGestaltSystemInfo = 0x01000003;
constexpr unsigned long kGestaltSystemVersion = 0x01000005;
struct SGestaltSystemInfo {
  unsigned long fManufacturer = 0;
  unsigned long fMachineType = 0;
  unsigned long fROMVersion = 0;
  unsigned long fROMStage = 0;
  unsigned long fRAMSize = 0;
  unsigned long fScreenWidth = 0;
  unsigned long fScreenHeight = 0;
  unsigned long fPatchVersion = 0;
  unsigned long fScreenResolution = 0;
  unsigned long fScreenDepth = 0;
  unsigned long fTabletResolution = 0;
  unsigned long fCPUType = 0;
  unsigned long fCPUSpeed = 0;
  unsigned long fReserved = 0;
};
