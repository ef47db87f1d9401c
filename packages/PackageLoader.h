// Loading a package through the package manager from memory or from a pipe. For a pipe the loader
// starts the pipe task 'pipe', which fills a 256-byte shared ring from the source pipe whenever the
// manager's part pipe asks (PartPipe.h), and holds the package semaphore until the load is done; the
// task is found by its name, so only one load through a pipe runs at a time.
#pragma once

#include "kernel/AppWorld.h"
#include "packages/PackageEvents.h"
#include "packages/PartPipe.h"

class CPipe;
class CRingBuffer;

struct PipeInfo {
  CPipe* pipe = nullptr;
  unsigned long reserved1 = 0;
  CRingBuffer* ring = nullptr;
  unsigned long reserved2 = 0;
};

// The bytes left in an extent when none is set.
constexpr long kNoExtent = 0x7FFFFFFF;

class TPipeEventHandler : public TAEventHandler {
 public:
  explicit TPipeEventHandler(const PipeInfo& info) : fInfo(info) {}
  bool AETestEvent(TAEvent*) override { return true; }
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

  unsigned char fEndpointPipe = 0;

 private:
  PipeInfo fInfo;
  long fLeft = kNoExtent;
  unsigned char fEndOfData = 0;
  TPipeEvent fReply;
};

class TPipeApp : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TPipeApp); }
  long MainConstructor() override;
  void MainDestructor() override;

  PipeInfo fInfo;
  unsigned char fEndpointPipe = 0;

 private:
  TPipeEventHandler* fHandler = nullptr;
};

// Ends the caller's current event loop when a manager request of its own is handled or completes.
class TPackageLoaderEventHandler : public TAEventHandler {
 public:
  bool AETestEvent(TAEvent* event) override;
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
};

class TPackageLoader {
 public:
  TPackageLoader(char* address, SourceType type);
  TPackageLoader(CPipe* pipe, SourceType type);
  // For an endpoint pipe: the endpoint's events are served in the pipe task while it runs.
  TPackageLoader(CPipe* pipe, SourceType type, unsigned char endpointPipe);
  ~TPackageLoader();
  TPackageLoader(const TPackageLoader&) = delete;
  TPackageLoader& operator=(const TPackageLoader&) = delete;

  long Load();
  void Done(unsigned char* dispatchOnly, unsigned char* restart);
  unsigned long PackageId() const { return fPackageId; }

 private:
  char* fAddress = nullptr;
  CPipe* fPipe = nullptr;
  SourceType fSourceType;
  unsigned char fEndpointPipe = 0;
  CRingBuffer* fRing = nullptr;
  unsigned long fPackageId = 0;
  TPackageLoaderEventHandler* fHandler = nullptr;
  unsigned char fDispatchOnly = 0;
  unsigned char fRestart = 0;
  bool fHolding = false;
  bool fPipeTaskClosed = true;
  unsigned long fPipePort = 0;
};

long cPackageLoad(TPackageLoader& loader, unsigned long* packageId);
// -10006 for a memory source type; otherwise loads through the pipe.
long LoadPackage(CPipe* pipe, SourceType type, unsigned long* packageId);
long LoadPackage(CPipe* pipe, unsigned long* packageId, unsigned char);

// [0] adds an endpoint pipe to the current task world, [1] removes it; null until installed.
using EndpointPipeHook = void (*)(CPipe*);
extern EndpointPipeHook gEndpointPipeHooks[2];
// Calls the hook when set; a pipe exception's data word is the result.
long CallEndpointPipeHook(EndpointPipeHook hook, CPipe* pipe);
