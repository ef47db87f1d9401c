// The package manager (see PackageManager.h): begin load, part dispatch, removal, the part-handler
// registry, safe-to-deactivate and the backup walk.
#include "packages/PackageManager.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Random.h"
#include "base/ShadowRingBuffer.h"
#include "cards-sound/cards/CardReinsertReason.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserSemaphores.h"
#include "objects/ObjectFiles.h"
#include "packages/FramePartHandler.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/PartPipe.h"
#include "packages/ProtocolParts.h"

// Every event must fit the event loop's buffer of the world that receives it.
static_assert(sizeof(TPkPartInstallEvent) <= kAppWorldBufferSize);
static_assert(sizeof(TPkBeginLoadEvent) <= kAppWorldBufferSize);
static_assert(sizeof(TPkBackupEvent) <= kAppWorldBufferSize);

namespace package_manager {

// Package ids are 24 bits wide, so a random draw is cut down with this mask before it is used as
// an id.
constexpr unsigned long kIdMask = 0x00FFFFFF;
// Masks everything but the lowest bit of an id, so a result of 0 means the draw was 0 or 1.
constexpr unsigned long kIdLowBitsMask = 0x00FFFFFE;
constexpr unsigned long kProcessorTypeNone = 0;
// InstallPart installs parts marked with this value or with 0, and passes over parts with another
// processor type.
constexpr unsigned long kProcessorTypeSystem = 0x1000;
constexpr unsigned long kWorldStack = 6000;
constexpr unsigned long kWorldPriority = 10;
// The three characters that name a validator package.
constexpr UniChar kValidatorPrefix[] = {'V', 'P', 'D'};

// Copies a text of two-byte characters out of the package directory into a new block that the
// caller must free. The length is counted byte by byte up to a pair of zero bytes, so a character
// with a single zero byte, such as 00 41, does not end the text. A null text gives null, and a
// failed allocation goes to OutOfMemory, so callers run this under an exception handler.
UniChar* CopyDirectoryText(const unsigned char* text) {
  if (text == nullptr) return nullptr;
  long length = 0;
  while (text[2 * length] != 0 || text[2 * length + 1] != 0)
    ++length;
  auto* copy = reinterpret_cast<UniChar*>(NewPtr(static_cast<Size>(length + 1) * sizeof(UniChar)));
  if (copy == nullptr) OutOfMemory();
  TPackageIterator::CopyText(text, copy, length);
  return copy;
}

// A null name matches only another null name, which keeps null away from Ustrcmp.
bool SameName(const UniChar* a, const UniChar* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return Ustrcmp(a, b) == 0;
}

// Copies at most 'most' characters and writes a terminator only if there is room left. With most =
// 4, "abc" gets its zero, but "abcdef" fills all four places without one, so the caller must clear
// or terminate the field itself. A null name counts as empty.
void CopyName(const UniChar* name, UniChar* out, long most) {
  long count = 0;
  for (; name != nullptr && count < most && name[count] != 0; ++count)
    out[count] = name[count];
  if (count < most) out[count] = 0;
}

// An exception during a load is reported to the requester under this one code, whatever its name
// or data.
long ExceptionResult() {
  return kPackageErrBadPackage;
}

// Frees the block with the two texts it owns. The parts' class records are not touched here;
// RemovePackage deregisters them, and frees the owned ones, before it calls this.
void FreeBlock(TPackageBlock* block) {
  DisposPtr(reinterpret_cast<Ptr>(block->name));
  DisposPtr(reinterpret_cast<Ptr>(block->copyright));
  delete block;
}

// Frees a class record made for a part (the ARM loader makes them with `NewPtr`).
void FreeClassRecord(const TClassInfo* record) {
  DisposPtr(reinterpret_cast<Ptr>(const_cast<TClassInfo*>(record)));
}

}  // namespace package_manager

// ----- Starting -----

long TPackageManager::MainConstructor() {
  // Each step returns its error at once, so the later ones can rely on the earlier. The package
  // semaphore comes last, after the handler has been set up for its events.
  if (long result = TAppWorld::MainConstructor()) return result;
  fPersistentHeap = GetHeap();
  fDefaultHeap = GetHeap();
  fHandler = new TPackageEventHandler;
  if (long result = fHandler->Init(kPackageEventId, kSystemEventClass)) return result;
  auto* semaphore = new TULockingSemaphore;
  // The semaphore is put into the global only after its Init has succeeded; a failed one is
  // deleted here and the global stays as it was.
  if (long result = semaphore->Init()) {
    delete semaphore;
    return result;
  }
  gPackageSemaphore = semaphore;
  return 0;
}

// The handler goes first, taking the package blocks and the validator with it, then the semaphore;
// both pointers are cleared before the base class is torn down.
void TPackageManager::MainDestructor() {
  delete fHandler;
  fHandler = nullptr;
  delete gPackageSemaphore;
  gPackageSemaphore = nullptr;
  TAppWorld::MainDestructor();
}

long InitializePackageManagerWorld(unsigned long environmentId) {
  TPackageManager manager;
  return manager.Init(AEventCode("pckm"), 1, package_manager::kWorldStack, package_manager::kWorldPriority,
                      environmentId);
}

// ----- The event handler -----

TPackageEventHandler::TPackageEventHandler() {
  InitValidatePackageDriver();
}

TPackageEventHandler::~TPackageEventHandler() {
  for (TPackageBlock* block : fPackages)
    package_manager::FreeBlock(block);
  if (fValidator != nullptr) fValidator->Delete();
}

// Makes the driver only if there is none, so a repeated call is harmless to an existing one. The
// answer is 0 even if no driver could be made; fValidator then stays null and BeginLoad skips
// validation. BeginLoad calls this again after loading a package that may bring the validator.
long TPackageEventHandler::InitValidatePackageDriver() {
  if (fValidator == nullptr) fValidator = TValidatePackageDriver::New(kValidatorImplementation);
  return 0;
}

// Dispatches on the event code and answers in the request itself: each case writes its results
// into the event, which is sent back with the size it came with. An event shorter than TPkEvent or
// with an unknown code leaves without a reply being set.
void TPackageEventHandler::AEHandlerProc(TUMsgToken*, unsigned long* size, TAEvent* event) {
  if (*size < sizeof(TPkEvent)) return;
  auto* request = static_cast<TPkEvent*>(event);
  unsigned long replySize = *size;
  switch (request->fEventCode) {
    case kPkRegisterCode: {
      auto* registration = static_cast<TPkRegisterEvent*>(event);
      // A part type has one handler at a time. A second registration is refused and the first port
      // is kept, so a handler has to unregister before another can take over its type.
      if (HandlerPort(registration->fPartType) != 0) {
        request->fResult = kPackageErrTypeRegistered;
      } else {
        fRegistry.push_back({registration->fPartType, registration->fPortId});
        request->fResult = 0;
      }
      break;
    }
    case kPkUnregisterCode: {
      auto* unregistration = static_cast<TPkUnregisterEvent*>(event);
      // Unregistering a type that has no entry also answers 0.
      std::erase_if(fRegistry,
                    [&](const TRegistryInfo& info) { return info.type == unregistration->fPartType; });
      request->fResult = 0;
      break;
    }
    case kPkSafeToDeactivateCode:
      SafeToDeactivate(static_cast<TPkSafeToDeactivate*>(event));
      break;
    case kPkBeginLoadCode:
      BeginLoad(static_cast<TPkBeginLoadEvent*>(event));
      break;
    case kPkBackupCode:
      BackupInfo(static_cast<TPkBackupEvent*>(event));
      break;
    case kPkRemoveCode: {
      auto* remove = static_cast<TPkRemoveEvent*>(event);
      // The requester's ports must be stored before RemovePackage runs, because it compares the
      // handlers' ports with them to choose where the remove events go.
      fRequesterPort = remove->fRequesterPort;
      fRequesterSecondPort = remove->fRequesterSecondPort;
      request->fResult = RemovePackage(remove->fPackageId, true, true);
      fServing = false;
      break;
    }
    default:
      return;
  }
  SetReply(replySize, event);
}

// Returns 0 when no handler is registered for the type; callers treat port 0 as no handler.
unsigned long TPackageEventHandler::HandlerPort(unsigned long type) const {
  for (const TRegistryInfo& info : fRegistry) {
    if (info.type == type) return info.port;
  }
  return 0;
}

// The position is written only when the package is found, so a caller must check the returned
// pointer before using it.
TPackageBlock* TPackageEventHandler::FindPackage(unsigned long id, size_t* position) const {
  for (size_t k = 0; k < fPackages.size(); ++k) {
    if (fPackages[k]->id == id) {
      if (position != nullptr) *position = k;
      return fPackages[k];
    }
  }
  return nullptr;
}

// Draws random ids until one is free. A draw of 0x12345678 becomes 0x345678; a draw of 0x12000000
// is cut to 0 and becomes 1. An id of 0 is therefore never handed out, and if 1 is taken the loop
// simply draws again.
unsigned long TPackageEventHandler::NewPackageId() const {
  for (;;) {
    unsigned long candidate = static_cast<unsigned long>(VeltorRand()) & package_manager::kIdMask;
    if ((candidate & package_manager::kIdLowBitsMask) == 0) candidate = 1;
    if (FindPackage(candidate) == nullptr) return candidate;
  }
}

// ----- Begin load -----

void TPackageEventHandler::BeginLoad(TPkBeginLoadEvent* event) {
  // The load's state lives in fields because LoadNextPart, InstallPart and ReleaseLoad all work on
  // it. It is reset here, and fLoading in particular must be null until a block has really been
  // added to the list.
  fSource = event->fSource;
  fSourceType = event->fSourceType;
  fPartIndex = 0;
  fRestart = 0;
  fLoadEvent = event;
  fLoading = nullptr;
  event->fDispatchOnly = 0;
  event->fRestart = 0;
  long result = 0;
  if (IsMemorySource(fSourceType)) {
    fIterator = new TPackageIterator(reinterpret_cast<const void*>(fSource.location));
  } else {
    fRing = new CShadowRingBuffer;
    // For a pipe source the location is what the ring view is attached to, not the address of a
    // package, and the port is the one the part pipe asks for more data.
    fRing->Init(static_cast<unsigned long>(fSource.location), 0, 0);
    fPipe = new CPartPipe;
    fPipe->Init(fSource.port, fRing, 1);
    fIterator = new TPackageIterator(fPipe);
  }
  result = fIterator->Init();
  // Part handlers look for a part's package only inside the package being installed.
  if (result == 0 && IsMemorySource(fSourceType))
    SetInstallingPackage(reinterpret_cast<const void*>(fSource.location), fIterator->PackageSize());
  // A pipe stands at the part data only once the relocation entries have been read.
  if (result == 0 && !IsMemorySource(fSourceType)) result = fIterator->GetRelocationChunkInfo();
  // From here on fPipePosition holds the package offset the pipe has reached; LoadNextPart
  // compares it with each part's offset.
  fPipePosition = fIterator->PartDataStart();
  UniChar* name = nullptr;
  UniChar* copyright = nullptr;
  if (result == 0) {
    // Copying the texts can throw when memory runs out. The handler turns that into a result, so
    // the clean-up at the end still runs and frees a name that was already copied.
    TExceptionHandler handler;
    if (handler.Run([&] {
          name = package_manager::CopyDirectoryText(fIterator->PackageName());
          copyright = package_manager::CopyDirectoryText(fIterator->Copyright());
        }) != nullptr)
      result = package_manager::ExceptionResult();
  }
  if (result == 0) {
    // The id is chosen before the version check; if that check finds a clash, the id of the
    // installed package replaces it in the reply.
    event->fPackageId = NewPackageId();
    event->fSize = fIterator->PackageSize();
    event->fNumberOfParts = fIterator->NumberOfParts();
    event->fVersion = fIterator->GetVersion();
    // The reply carries the sum of the parts' size2 fields: parts with 100 and 50 give 150.
    unsigned long sum = 0;
    for (unsigned long k = 0; k < fIterator->NumberOfParts(); ++k) {
      PartInfo info;
      fIterator->GetPartInfoDesc(k, &info);
      sum += info.size2;
    }
    event->fSizeOfSize2 = sum;
    std::fill(std::begin(event->fName), std::end(event->fName), 0);
    package_manager::CopyName(name, event->fName, kPackageNameCharacters);
    // Same name: both versioned decides; a package without a version installs beside the other.
    for (TPackageBlock* installed : fPackages) {
      if (!package_manager::SameName(installed->name, name)) continue;
      const unsigned long version = fIterator->GetVersion();
      if (installed->version == 0 || version == 0) continue;
      // The code describes the installed package in relation to the new one: installed 2 against
      // new 3 gives kPackageErrOlderInstalled, 3 against 3 kPackageErrSameVersion, and 4 against 3
      // kPackageErrNewerInstalled. All three refuse the load, and the requester gets the installed
      // package's id to act on.
      result = installed->version < version    ? kPackageErrOlderInstalled
               : installed->version == version ? kPackageErrSameVersion
                                               : kPackageErrNewerInstalled;
      event->fPackageId = installed->id;
      break;
    }
  }
  // Validation runs before the block is made, so a refused package never appears in the list and
  // needs no removal.
  if (result == 0 && fValidator != nullptr) result = ValidatePackage(event, fIterator);
  if (result == 0) {
    Heap previous = GetHeap();
    auto* block = new TPackageBlock;
    block->id = event->fPackageId;
    block->version = fIterator->GetVersion();
    block->size = fIterator->PackageSize();
    block->sourceType = fSourceType;
    block->flags = fIterator->PackageFlags();
    block->modifyDate = fIterator->ModifyDate();
    block->name = name;
    block->copyright = copyright;
    block->parts.reserve(fIterator->NumberOfParts());
    block->state = kPackageStateLoading;
    // The block owns the texts now. Clearing the locals keeps the DisposPtr calls at the end from
    // freeing them a second time.
    name = nullptr;
    copyright = nullptr;
    fPackages.push_back(block);
    fLoading = block;
    SetHeap(previous);
  }
  fServing = true;
  // InstallPart needs these ports to recognise a handler that shares the requester's port, so they
  // are set before the first part is loaded.
  fRequesterPort = event->fRequesterPort;
  fRequesterSecondPort = event->fRequesterSecondPort;
  if (result == 0) {
    // LoadNextPart does the closing work itself when it returns false, on success as well as on
    // error. After the loop the iterator and pipe are gone and fLoading is null.
    while (LoadNextPart(&result)) {
    }
    // The name is read from the event, since the local copy was handed to the block and a
    // dispatch-only block has already been freed. An unvalidated package whose name starts with
    // the prefix gives the driver another chance to be made, so later loads can be validated.
    const UniChar* loadedName = nullptr;
    if (result == 0 && (fSourceType.format & kSourceLowByteMask) == kSourceUnvalidated &&
        fValidator == nullptr && (loadedName = event->fName) != nullptr &&
        loadedName[0] == package_manager::kValidatorPrefix[0] &&
        loadedName[1] == package_manager::kValidatorPrefix[1] &&
        loadedName[2] == package_manager::kValidatorPrefix[2])
      InitValidatePackageDriver();
  } else {
    // No block was added on this path, so only the iterator and the pipe have to be released.
    ReleaseLoad();
  }
  DisposPtr(reinterpret_cast<Ptr>(name));
  DisposPtr(reinterpret_cast<Ptr>(copyright));
  fServing = false;
  fLoadEvent = nullptr;
  event->fResult = result;
}

// Ends the use of the source after a load or a failed start. The iterator is deleted before the
// pipe it was built on, and for a memory source there is no pipe to close.
void TPackageEventHandler::ReleaseLoad() {
  SetInstallingPackage(nullptr, 0);
  delete fIterator;
  fIterator = nullptr;
  if (fPipe != nullptr) {
    fPipe->Close();
    // The part pipe owns its view of the ring.
    delete fPipe;
    fPipe = nullptr;
    fRing = nullptr;
  }
}

// Installs the part at fPartIndex and returns true if another follows. Otherwise it finishes the
// load: the source is released, then the package is marked valid, or taken back if a part failed.
// A package without parts goes straight to the finish and becomes valid.
bool TPackageEventHandler::LoadNextPart(long* result) {
  const unsigned long parts = fIterator->NumberOfParts();
  if (*result == 0 && fPartIndex < parts) {
    TExceptionHandler handler;
    bool installed = false;
    TInstalledPart part;
    if (handler.Run([&] {
          PartId id{fLoading->id, fPartIndex};
          ExtendedPartInfo info;
          fIterator->GetPartInfo(fPartIndex, &info);
          package_manager::CopyName(fLoading->name, info.packageName, kPackageNameCharacters);
          info.packageName[kPackageNameCharacters] = 0;
          // Offsets are counted from the package start. If the pipe stands at 260 and the part
          // begins at 300, 40 bytes are skipped; with an extent of 64 the position afterwards is
          // 364.
          const unsigned long offset = fIterator->GetPartDataOffset(fPartIndex);
          const unsigned long extent = fIterator->PartExtent(fPartIndex);
          if (fPipe != nullptr) {
            // Bytes before the part's data (none from a well-made package) are skipped.
            if (offset > fPipePosition) {
              fPipe->SetStreamSize(static_cast<long>(offset - fPipePosition));
              fPipe->SeekEOF();
            }
            fPipe->SetStreamSize(static_cast<long>(extent));
          } else {
            // For a memory source the location now points to this part's data, which is what the
            // handler receives. The package's own start is no longer in fSource after this.
            fSource.location = info.data;
          }
          *result = InstallPart(id, info, &part);
          if (fPipe != nullptr) {
            // Ends the part's stream before the position is moved to the end of its extent, so the
            // next part is measured from the right place.
            fPipe->SeekEOF();
            fPipePosition = offset + extent;
          }
          installed = *result == 0;
        }) != nullptr)
      *result = package_manager::ExceptionResult();
    if (installed) {
      // Entries are added in part order, including parts passed over for their processor, so the
      // index in this list equals the part index that RemovePackage sends to the handlers.
      fLoading->parts.push_back(part);
      ++fPartIndex;
      if (fPartIndex < parts) return true;
    }
  }
  // Done: every part installed, or an error.
  ReleaseLoad();
  {
    TExceptionHandler handler;
    handler.Run([&] {
      // Only parts already in the list are taken back, and their handlers are told. RemovePackage
      // frees the block, so fLoading must not be followed after a failure.
      if (*result != 0)
        RemovePackage(fLoading->id, false, true);
      else
        fLoading->state = kPackageStateValid;
    });
  }
  {
    TExceptionHandler handler;
    handler.Run([&] {
      // The result is tested first because the block no longer exists after an error. A
      // dispatch-only package leaves the list as soon as its parts are delivered; handlers are not
      // told to remove them, but its protocol classes are still deregistered.
      if (*result == 0 && (fLoading->flags & kPackageDispatchOnly) != 0) {
        fLoadEvent->fDispatchOnly = 1;
        RemovePackage(fLoading->id, false, false);
      }
      fLoadEvent->fRestart = fRestart;
      fRestart = 0;
    });
  }
  fLoading = nullptr;
  return false;
}

// Registers the class of an autoload protocol part first, then sends the part to the handler for
// its type if it asks for notification. An error from either step fails the whole load, and a
// class registered here is withdrawn again.
long TPackageEventHandler::InstallPart(const PartId& id, ExtendedPartInfo& info, TInstalledPart* installed) {
  const unsigned long processor = fIterator->ProcessorTypeOfPart(id.partIndex);
  installed->type = info.type;
  installed->kind = static_cast<long>(info.kind);
  installed->autoLoad = info.autoLoad;
  installed->notify = info.notify;
  installed->accepted = 1;
  if (processor != package_manager::kProcessorTypeNone &&
      processor != package_manager::kProcessorTypeSystem) {
    // A part for another processor is passed over: nothing was installed, so nothing is removed later.
    installed->accepted = 0;
    installed->autoLoad = 0;
    installed->notify = 0;
    return 0;
  }
  long result = 0;
  const TClassInfo* record = nullptr;
  bool owned = false;
  if (info.kind == kPartProtocol && info.autoLoad != 0) {
    record = ObtainProtocolClass(id.partIndex, info, &result, &owned);
    if (result != 0) return result;
  }
  if (info.notify != 0 && info.type != kPatchPartType) {
    unsigned long port = HandlerPort(info.type);
    if (port == 0) {
      // A part that asks for notification but has no handler for its type fails the load.
      result = kPackageErrNoHandler;
    } else {
      // The requester is still waiting for its own reply, so a handler on the same port is reached
      // on the second one: with ports 40 and 41, a handler registered at 40 is sent to at 41.
      if (fServing && port == fRequesterPort) port = fRequesterSecondPort;
      TPkPartInstallEvent event;
      event.fPartId = id;
      event.fInfo = info;
      // For a protocol part the handler gets the registered class record in place of the address
      // of the raw data.
      if (record != nullptr) event.fInfo.data = reinterpret_cast<uintptr_t>(record);
      // The info bytes travel inside the event, so their size is cut to the room there and the
      // handler sees the reduced size.
      event.fInfo.infoSize = std::min<unsigned long>(info.infoSize, kPartInfoBytesSent);
      if (info.info != nullptr) std::memcpy(event.fInfoBytes, info.info, event.fInfo.infoSize);
      if (info.compressed != 0 && info.compressor != nullptr) {
        std::strncpy(event.fCompressor, info.compressor, kCompressorNameBytes - 1);
        event.fCompressor[kCompressorNameBytes - 1] = 0;
      }
      event.fSourceType = fSourceType;
      event.fSource = fSource;
      TPkPartInstallEventReply reply;
      unsigned long replySize = 0;
      TUPort handlerPort(port);
      result = handlerPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event,
                                      sizeof event, 0, 0, 0, &reply, sizeof reply);
      // The send's own error comes first; only a delivered event has a reply whose result counts.
      // The remove object is kept because the remove event hands it back to the handler.
      if (result == 0) {
        result = reply.fResult;
        installed->removeObject = reply.fRemoveObject;
        installed->accepted = reply.fAccepted;
      }
    }
  }
  // The class must be deregistered before its record is freed, and the pointer is cleared so the
  // installed part does not refer to it.
  if (result != 0 && record != nullptr) {
    record->DeRegister();
    if (owned) package_manager::FreeClassRecord(record);
    record = nullptr;
  }
  installed->classRecord = record;
  installed->ownedClassRecord = owned && record != nullptr;
  return result;
}

long TPackageEventHandler::LoadProtocolCode(void** code, PartInfo& info, SourceType type,
                                            const PartSource& source, bool* owned) {
  *owned = false;
  *code = nullptr;
  const bool inMemory = IsMemorySource(type);
  if (inMemory && info.autoCopy == 0) {
    *code = reinterpret_cast<void*>(info.data);
    return 0;
  }
  // A part of size 0 still gets a block of one byte, so a null pointer can only mean that memory
  // ran out.
  Ptr block = NewPtr(info.size > 0 ? info.size : 1);
  if (block == nullptr) return MemError() != 0 ? MemError() : kPackageErrNoMemory;
  if (inMemory) {
    std::memcpy(block, reinterpret_cast<const void*>(info.data), info.size);
  } else {
    // A second view of the same ring and port reads the code. The ring is declared before the pipe
    // and so outlives it; the pipe gets 0 where BeginLoad passes 1, as this ring is a local and
    // not the pipe's to delete.
    CShadowRingBuffer ring;
    ring.Init(static_cast<unsigned long>(source.location), 0, 0);
    CPartPipe pipe;
    pipe.Init(source.port, &ring, 0);
    TExceptionHandler handler;
    if (handler.Run([&] {
          long count = static_cast<long>(info.size);
          unsigned char eof = 0;
          pipe.ReadChunk(block, count, eof);
        }) != nullptr) {
      // On a failed read the block is freed here, while *code and *owned still say that the caller
      // has nothing to release.
      DisposPtr(block);
      return kPackageErrBadPackage;
    }
  }
  *code = block;
  *owned = true;
  return 0;
}

const TClassInfo* TPackageEventHandler::ObtainProtocolClass(unsigned long index, PartInfo& info, long* result,
                                                            bool* owned) {
  void* code = nullptr;
  bool codeOwned = false;
  *owned = false;
  *result = LoadProtocolCode(&code, info, fSourceType, fSource, &codeOwned);
  if (*result != 0) return nullptr;
  const bool inMemory = IsMemorySource(fSourceType);
  unsigned long romAddress = 0;
  const void* regionBase = nullptr;
  const bool inROM =
      inMemory && ROMAddressOf(reinterpret_cast<const void*>(info.data), &romAddress, &regionBase);
  ROMClassInfoNames names;
  const bool readable = ReadROMClassInfo(code, info.size, &names);
  const TClassInfo* record = readable ? ProtocolStandInFor(names.implementation, names.interface) : nullptr;
  if (record == nullptr && !inROM) {
    const void* image = nullptr;
    const unsigned long partOffset = fIterator->GetPartDataOffset(index);
    if (inMemory) {
      // Going back from the data by the part's offset should reach the package header. The address
      // is passed on as the image only if the signature "package" is found there.
      const auto* start = reinterpret_cast<const unsigned char*>(info.data) - partOffset;
      if (std::memcmp(start, "package", 7) == 0) image = start;
    }
    record = LoadARMProtocolPartFallback(code, info.size, image, partOffset);
  }
  if (record != nullptr) {
    if (long registration = record->Register()) {
      *result = registration;
      record = nullptr;
    }
  } else if (!inROM) {
    ReportUnregisteredProtocolPart(fLoading->name, index, readable ? &names : nullptr);
  }
  // Neither a stand-in nor the loader's proxy refers to the code.
  if (codeOwned) DisposPtr(static_cast<Ptr>(code));
  *owned = record != nullptr && !IsProtocolStandIn(record) &&
           (info.autoCopy != 0 || (info.autoLoad != 0 && !inMemory));
  return record;
}

// Returns 0 to let the load go on, or the error that refuses it. A source marked as unvalidated is
// accepted without asking the driver.
long TPackageEventHandler::ValidatePackage(TPkBeginLoadEvent* event, TPackageIterator* iterator) {
  if ((event->fSourceType.format & kSourceLowByteMask) == kSourceUnvalidated) return 0;
  uintptr_t address = 0;
  // Only a package on a store has an address the validator can be given; for other sources it
  // stays 0.
  if ((event->fSourceType.format & kSourceLowByteMask) == kSourceFromStore) address = event->fSource.location;
  uintptr_t lastPart = 0;
  // The last part is pointed out only if the package's flag asks for it and there are at least two
  // parts. With the package at 0x10000 and its last part at offset 0x300, the validator gets
  // 0x10300.
  if (address != 0 && (iterator->PackageFlags() & kPackageValidatorSeesLastPart) != 0 &&
      iterator->NumberOfParts() >= 2)
    lastPart = address + iterator->GetPartDataOffset(iterator->NumberOfParts() - 1);
  // The extra element stays zero and terminates a name that fills the whole event field.
  UniChar name[kPackageNameCharacters + 1] = {};
  std::memcpy(name, event->fName, sizeof event->fName);
  long answer = fValidator->Validate(name, address, iterator->PackageSize(), lastPart);
  // Zero and kPackageErrBadPackage are final. Another answer leads to streaming, but without an
  // address there is nothing to stream and the answer stands as it is.
  if (answer == 0 || answer == kPackageErrBadPackage || address == 0) return answer;
  // The validator asks to see the package's bytes: they are streamed to it from its mapping.
  CValidateBackupPipe pipe(fValidator);
  long streamed = 0;
  TExceptionHandler handler;
  // A pipe exception carries its error code in the data word, while other exceptions count as a
  // bad package. Either way the driver gives the final verdict from that value, or from 0 if all
  // bytes went through.
  if (Exception* caught = handler.Run([&] {
        pipe.WriteChunk(reinterpret_cast<const void*>(address), static_cast<long>(iterator->PackageSize()),
                        1);
      }))
    streamed = Subexception(caught->name, exPipeException) != 0
                   ? static_cast<long>(reinterpret_cast<intptr_t>(caught->data))
                   : kPackageErrBadPackage;
  return fValidator->FinalVerdict(streamed);
}

// ----- Removal -----

long TPackageEventHandler::RemovePackage(unsigned long packageId, bool answer, bool tellHandlers) {
  fServing = true;
  size_t position = 0;
  TPackageBlock* block = FindPackage(packageId, &position);
  if (block == nullptr) return kPackageErrNoSuchPackage;
  // A removal that was left midway goes on at the stored index instead of starting over.
  unsigned long index = block->state == kPackageStateRemoving ? block->resumeIndex : 0;
  block->state = kPackageStateRemoving;
  SetCardReinsertReason(block->name, 1);
  for (; index < block->parts.size(); ++index) {
    // Stored before the handler is called, so a part is not announced twice: a removal left during
    // part 2 has 3 stored and continues there.
    block->resumeIndex = index + 1;
    TInstalledPart& part = block->parts[index];
    if (tellHandlers && part.notify != 0) {
      unsigned long port = HandlerPort(part.type);
      if (port != 0) {
        if (port == fRequesterPort) port = fRequesterSecondPort;
        TPkPartRemoveEvent event;
        event.fPartId = PartId{block->id, index};
        event.fKind = part.kind;
        event.fType = part.type;
        event.fRemoveObject = part.removeObject;
        TPkPartRemoveEvent reply;
        unsigned long replySize = 0;
        TUPort handlerPort(port);
        // The send is limited by a timeout and its result is not looked at, so a handler that
        // fails or does not answer cannot keep the package installed.
        handlerPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof event, 0, 0,
                               0, &reply, sizeof reply, kPartRemoveTimeout);
      }
    }
    // The class is withdrawn after the handler has been told, and regardless of tellHandlers. Only
    // an owned record is freed.
    if (part.autoLoad != 0 && part.classRecord != nullptr && part.kind == static_cast<long>(kPartProtocol)) {
      part.classRecord->DeRegister();
      if (part.ownedClassRecord != 0) package_manager::FreeClassRecord(part.classRecord);
      part.classRecord = nullptr;
    }
  }
  SetCardReinsertReason(nullptr, 0);
  fPackages.erase(fPackages.begin() + static_cast<std::ptrdiff_t>(position));
  if (fBackupPosition > position) --fBackupPosition;
  package_manager::FreeBlock(block);
  (void)answer;
  return 0;
}

// A package is unsafe to deactivate as soon as one of its protocol classes has an instance. The
// flag starts at 1, so for an unknown package the caller has to look at the result.
void TPackageEventHandler::SafeToDeactivate(TPkSafeToDeactivate* event) {
  event->fSafe = 1;
  TPackageBlock* block = FindPackage(event->fPackageId);
  if (block == nullptr) {
    event->fResult = kPackageErrNoSuchPackage;
    return;
  }
  for (const TInstalledPart& part : block->parts) {
    if (part.kind != static_cast<long>(kPartProtocol) || part.classRecord == nullptr) continue;
    unsigned long count = 0;
    if (part.classRecord->HasInstances(&count)) {
      event->fSafe = 0;
      break;
    }
  }
  event->fResult = 0;
}

void TPackageEventHandler::BackupInfo(TPkBackupEvent* event) {
  // An index of 0 starts the walk; any other value continues after the last package reported,
  // whatever the number is.
  size_t position = event->fIndex == 0 ? 0 : fBackupPosition + 1;
  for (; position < fPackages.size(); ++position) {
    const TPackageBlock* block = fPackages[position];
    if ((block->flags & kPackageHidden) != 0) continue;
    if (event->fAskedId != kEveryPackageId && event->fAskedId != block->id) continue;
    fBackupPosition = position;
    event->fSize = block->size;
    event->fPackageId = block->id;
    event->fVersion = block->version;
    event->fSourceType = block->sourceType;
    event->fFlags = block->flags;
    event->fModifyDate = block->modifyDate;
    std::fill(std::begin(event->fName), std::end(event->fName), 0);
    package_manager::CopyName(block->name, event->fName, kPackageNameCharacters);
    event->fIndex = static_cast<long>(position);
    event->fResult = 0;
    return;
  }
  // Marks the end with index -1 and result 0. With three packages the position becomes 3, so a
  // further request starts at 4 and gets the same answer.
  fBackupPosition = fPackages.size();
  event->fSize = 0;
  event->fPackageId = 0;
  event->fVersion = 0;
  event->fSourceType = SourceType{};
  event->fFlags = 0;
  event->fModifyDate = 0;
  std::fill(std::begin(event->fName), std::end(event->fName), 0);
  event->fIndex = -1;
  event->fResult = 0;
}
