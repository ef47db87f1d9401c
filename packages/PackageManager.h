// The package manager: the task world 'pckm' that installs and removes whole packages part by part.
// It keeps the list of installed packages and the registry of part handlers; its state is touched only
// by its event handler, on its own task, one event at a time. A begin load installs every part before
// it replies, so a part handler that lives in the requester's own world is reached through the
// requester's second port.
#pragma once

#include <vector>

#include "base/Memory.h"
#include "kernel/AppWorld.h"
#include "packages/PackageEvents.h"

class CPartPipe;
class CShadowRingBuffer;
class TClassInfo;
class TPackageIterator;
class TValidatePackageDriver;

// Package states.
constexpr unsigned long kPackageStateLoading = AEventCode("spbl");
constexpr unsigned long kPackageStateValid = AEventCode("spvd");
constexpr unsigned long kPackageStateRemoving = AEventCode("spcm");

// The remove event's wait for a part handler: 20 seconds.
constexpr unsigned long kPartRemoveTimeout = 73728000;

struct TInstalledPart {
  unsigned long type = 0;
  long kind = 0;
  long removeObject = 0;
  const TClassInfo* classRecord = nullptr;
  unsigned char autoLoad = 0;
  unsigned char notify = 0;
  unsigned char accepted = 0;
  unsigned char ownedClassRecord = 0;
};

struct TPackageBlock {
  unsigned long id = 0;
  unsigned long version = 0;
  unsigned long size = 0;
  SourceType sourceType;
  unsigned long flags = 0;
  unsigned long modifyDate = 0;
  UniChar* name = nullptr;       // host order, owned
  UniChar* copyright = nullptr;  // host order, owned, or null
  std::vector<TInstalledPart> parts;
  unsigned long state = kPackageStateLoading;
  unsigned long resumeIndex = 0;
};

struct TRegistryInfo {
  unsigned long type = 0;
  unsigned long port = 0;
};

class TPackageEventHandler : public TAEventHandler {
 public:
  TPackageEventHandler();
  ~TPackageEventHandler() override;

  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken*, unsigned long*, TAEvent*) override {}

  long InitValidatePackageDriver();
  long ValidatePackage(TPkBeginLoadEvent* event, TPackageIterator* iterator);
  // Obtains a protocol part's code: read from the pipe or copied into a block of its own (*owned set),
  // or used in place.
  long LoadProtocolCode(void** code, PartInfo& info, SourceType type, const PartSource& source, bool* owned);

 private:
  void BeginLoad(TPkBeginLoadEvent* event);
  // Installs one part; true while parts remain.
  bool LoadNextPart(long* result);
  long InstallPart(const PartId& id, ExtendedPartInfo& info, TInstalledPart* installed);
  const TClassInfo* ObtainProtocolClass(unsigned long index, PartInfo& info, long* result, bool* owned);
  long RemovePackage(unsigned long packageId, bool answer, bool tellHandlers);
  void SafeToDeactivate(TPkSafeToDeactivate* event);
  void BackupInfo(TPkBackupEvent* event);
  unsigned long NewPackageId() const;
  TPackageBlock* FindPackage(unsigned long id, size_t* position = nullptr) const;
  unsigned long HandlerPort(unsigned long type) const;
  void ReleaseLoad();

  std::vector<TPackageBlock*> fPackages;
  std::vector<TRegistryInfo> fRegistry;
  size_t fBackupPosition = 0;
  bool fServing = false;
  unsigned long fRequesterPort = 0;
  unsigned long fRequesterSecondPort = 0;
  PartSource fSource;
  SourceType fSourceType;
  TPackageIterator* fIterator = nullptr;
  CPartPipe* fPipe = nullptr;
  CShadowRingBuffer* fRing = nullptr;
  unsigned long fPipePosition = 0;
  unsigned long fPartIndex = 0;
  TPackageBlock* fLoading = nullptr;
  TPkBeginLoadEvent* fLoadEvent = nullptr;
  unsigned char fRestart = 0;
  TValidatePackageDriver* fValidator = nullptr;
};

class TPackageManager : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TPackageManager); }
  long MainConstructor() override;
  void MainDestructor() override;

 private:
  TPackageEventHandler* fHandler = nullptr;
  Heap fPersistentHeap = nullptr;
  Heap fDefaultHeap = nullptr;
};

// Starts the manager's world in the environment, registered as 'pckm' (stack 6000, priority 10).
long InitializePackageManagerWorld(unsigned long environmentId);
