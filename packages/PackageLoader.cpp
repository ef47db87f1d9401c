// The package loader and the pipe task (see PackageLoader.h).
#include "packages/PackageLoader.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Pipe.h"
#include "base/RingBuffer.h"
#include "kernel/NameServer.h"
#include "kernel/UserTasks.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PartPipe.h"
#include "soups/large-objects/PackageHooks.h"

// Entry 1 runs in the loading task before the pipe task starts and in the pipe task at close;
// entry 0 runs in the pipe task at its start and in the loading task in `Done`. A null entry is
// skipped.
EndpointPipeHook gEndpointPipeHooks[2] = {nullptr, nullptr};

namespace package_loader {

// Sizes the shared ring and also the stack buffers that fill it or discard from the pipe, so a
// larger value costs pipe task stack too.
constexpr unsigned long kRingCapacity = 256;
constexpr unsigned long kPipeTaskStack = 6000;
// `Load` finds the task's port by looking up "pipe", so the two must stay the same.
constexpr unsigned long kPipeTaskName = AEventCode("pipe");
// A pipe task that just ended may not yet have given up its name: tries and the pause between them.
constexpr int kPipeTaskStartTries = 20;
constexpr unsigned long kPipeTaskStartPause = 36860;

// Copies count bytes from the pipe into the ring through a buffer of its own (the ring's own pipe copy
// goes on into its second free region even when a short read left the first one unfilled). Answers 0,
// or -10404 when the pipe fails or ends first; copied says how many bytes arrived.
long CopyIntoRing(CRingBuffer* ring, CPipe* pipe, long count, long* copied) {
  *copied = 0;
  unsigned char buffer[kRingCapacity];
  while (*copied < count) {
    long got = std::min<long>(count - *copied, sizeof buffer);
    TExceptionHandler handler;
    if (handler.Run([&] {
          unsigned char eof = 0;
          pipe->ReadChunk(buffer, got, eof);
        }) != nullptr)
      return kPackageErrPipeFailed;
    // A read of nothing counts as a failure; otherwise this loop would never end.
    if (got <= 0) return kPackageErrPipeFailed;
    long left = got;
    ring->CopyIn(buffer, left);
    *copied += got - left;
    // Bytes that did not fit have already left the pipe and cannot be read again, so the stream is
    // broken. The underflow case avoids this by asking for no more than the ring's free count.
    if (left != 0) return kPackageErrPipeFailed;
  }
  return 0;
}

}  // namespace package_loader

// Turns a pipe exception thrown by the hook into an error code, taken from the exception's data.
// Other exceptions go on to the caller.
long CallEndpointPipeHook(EndpointPipeHook hook, CPipe* pipe) {
  if (hook == nullptr) return 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { hook(pipe); })) {
    if (Subexception(caught->name, exPipeException) == 0) handler.PassOn();
    return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
  }
  return 0;
}

// ----- The pipe task -----

void TPipeEventHandler::AEHandlerProc(TUMsgToken*, unsigned long* size, TAEvent* event) {
  if (*size < sizeof(TPipeEvent)) return;
  auto* request = static_cast<TPipeEvent*>(event);
  TPipeEvent reply;
  reply.fEventCode = request->fEventCode;
  CRingBuffer* ring = fInfo.ring;
  switch (request->fEventCode) {
    case kPipeSetStreamSize:
      fLeft = request->fCount;
      ring->Reset();
      DeferReply();
      return;
    case kPipeUnderflow: {
      // After a failed read the flag stays set, so later underflows are refused without touching
      // the pipe.
      if (fEndOfData != 0) {
        reply.fError = kPackageErrPipeFailed;
        break;
      }
      // The part pipe has read everything in the ring through its shadow.
      ring->UpdateGetVector(ring->DataCount());
      // This must follow the release of the consumed bytes, or the ring would still look full.
      // With 200 bytes free, a request for 1000 and 120 left in the stream, 120 are copied and
      // `fLeft` drops to 0; the next underflow then answers 0 bytes without an error.
      long count = std::min(request->fCount, ring->FreeCount());
      if (fLeft != kNoExtent) count = std::min(count, fLeft);
      long copied = 0;
      long error = package_loader::CopyIntoRing(ring, fInfo.pipe, count, &copied);
      // Bytes that arrived before a failure are counted too, and the reply carries both their
      // number and the error.
      if (fLeft != kNoExtent) fLeft -= copied;
      reply.fCount = copied;
      if (error != 0) {
        fEndOfData = 1;
        reply.fError = kPackageErrPipeFailed;
      }
      break;
    }
    case kPipeSeekEOF: {
      // Bytes in the ring were already taken off `fLeft`, so they are dropped here and just the
      // unread rest is drained from the pipe. With 600 left and full reads, that takes 256, 256
      // and 88 bytes. Without a known extent nothing is drained.
      ring->Reset();
      unsigned char discard[package_loader::kRingCapacity];
      while (fLeft > 0 && fLeft != kNoExtent) {
        long count = std::min<long>(fLeft, sizeof discard);
        bool failed = false;
        TExceptionHandler handler;
        if (handler.Run([&] {
              long got = count;
              unsigned char eof = 0;
              fInfo.pipe->ReadChunk(discard, got, eof);
              if (got <= 0) failed = true;
              // A short read is fine: what arrived is subtracted and the loop asks again.
              count = got;
            }) != nullptr)
          failed = true;
        if (failed) {
          fEndOfData = 1;
          break;
        }
        fLeft -= count;
      }
      fLeft = kNoExtent;
      DeferReply();
      return;
    }
    case kPipeClose: {
      if (fEndpointPipe != 0) CallEndpointPipeHook(gEndpointPipeHooks[1], fInfo.pipe);
      auto* world = static_cast<TAppWorld*>(GetForkWorld());
      if (world != nullptr) world->AETerminateLoop();
      break;
    }
    default:
      break;
  }
  // The reply moves to a member so that the address given to `SetReply` outlives this call.
  fReply = reply;
  SetReply(sizeof fReply, &fReply);
}

long TPipeApp::MainConstructor() {
  long result = TAppWorld::MainConstructor();
  if (result != 0) return result;
  fHandler = new TPipeEventHandler(fInfo);
  fHandler->fEndpointPipe = fEndpointPipe;
  result = fHandler->Init(kPackageEventId, kSystemEventClass);
  if (result != 0) return result;
  // Runs last, once the handler is registered, and in the pipe task itself; an error here becomes
  // the constructor's result.
  if (fEndpointPipe != 0) result = CallEndpointPipeHook(gEndpointPipeHooks[0], fInfo.pipe);
  return result;
}

void TPipeApp::MainDestructor() {
  delete fHandler;
  fHandler = nullptr;
  TAppWorld::MainDestructor();
}

// ----- The loader -----

bool TPackageLoaderEventHandler::AETestEvent(TAEvent* event) {
  const unsigned long code = static_cast<TPkEvent*>(event)->fEventCode;
  return code == kPkBeginLoadCode || code == kPkBackupCode || code == kPkRemoveCode;
}

void TPackageLoaderEventHandler::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) {
  if (auto* world = static_cast<TAppWorld*>(GetForkWorld())) world->AETerminateLoop();
}

void TPackageLoaderEventHandler::AECompletionProc(TUMsgToken*, unsigned long*, TAEvent*) {
  if (auto* world = static_cast<TAppWorld*>(GetForkWorld())) world->AETerminateLoop();
}

TPackageLoader::TPackageLoader(char* address, SourceType type) : fAddress(address), fSourceType(type) {}

TPackageLoader::TPackageLoader(CPipe* pipe, SourceType type) : fPipe(pipe), fSourceType(type) {}

TPackageLoader::TPackageLoader(CPipe* pipe, SourceType type, unsigned char endpointPipe)
    : fPipe(pipe), fSourceType(type), fEndpointPipe(endpointPipe) {}

// Covers a caller that never reached `Done`; after `Done` the flag is clear and nothing is
// repeated.
TPackageLoader::~TPackageLoader() {
  if (fHolding) Done(nullptr, nullptr);
}

// Takes the package semaphore and keeps it on return, even on an error, so `Done` must follow. The
// world's mutex is given up during the wait so that the world's other tasks can run.
long TPackageLoader::Load() {
  TForkWorld* world = GetForkWorld();
  if (world != nullptr) world->ReleaseMutex();
  if (gPackageSemaphore != nullptr) gPackageSemaphore->Acquire(0);
  fHolding = true;
  if (world != nullptr) world->AcquireMutex();
  fDispatchOnly = 0;
  fRestart = 0;
  // The handler lets a world's nested loop end on the manager's answer; a task without a world has
  // no loop to end.
  if (GetEventWorld() != nullptr) {
    fHandler = new TPackageLoaderEventHandler;
    if (long result = fHandler->Init(kPackageEventId, kSystemEventClass)) return result;
  }
  // A memory source is located by its address, a pipe source by the ring's shared memory id and
  // the pipe task's port.
  PartSource source;
  if (fPipe == nullptr) {
    source.location = reinterpret_cast<uintptr_t>(fAddress);
  } else {
    fRing = new CRingBuffer;
    if (long result = fRing->Init(package_loader::kRingCapacity)) return result;
    if (long result = fRing->MakeShared(0)) return result;
    if (fEndpointPipe != 0) {
      if (long result = CallEndpointPipeHook(gEndpointPipeHooks[1], fPipe)) return result;
    }
    long result = 0;
    for (int attempt = 0; attempt < package_loader::kPipeTaskStartTries; ++attempt) {
      TPipeApp app;
      app.fInfo = PipeInfo{fPipe, 0, fRing, 0};
      app.fEndpointPipe = fEndpointPipe;
      result = app.Init(package_loader::kPipeTaskName, 1, package_loader::kPipeTaskStack);
      if (result == 0) break;
      Sleep(package_loader::kPipeTaskStartPause);
    }
    if (result != 0) return result;
    TUNameServer nameServer;
    unsigned long spec = 0;
    if (long lookup = nameServer.Lookup("pipe", "TUPort", &fPipePort, &spec)) return lookup;
    // From here `Done` must close the pipe task, unless the manager receives the request.
    fPipeTaskClosed = false;
    source.location = fRing->SharedMemId();
    source.port = fPipePort;
  }
  TPkBeginLoadEvent event;
  event.fSourceType = fSourceType;
  event.fSource = source;
  TAEventWorld* eventWorld = GetEventWorld();
  event.fRequesterPort =
      eventWorld != nullptr && eventWorld->GetMyPort() != nullptr ? eventWorld->GetMyPort()->GetId() : 0;
  event.fRequesterSecondPort = event.fRequesterPort;
  event.fFlag = 1;
  long result = 0;
  {
    if (world != nullptr) world->ReleaseMutex();
    result = SendToPackageManager(&event, sizeof event);
    if (world != nullptr) world->AcquireMutex();
  }
  // The manager closes the pipe task once it has the request.
  if (result == 0) fPipeTaskClosed = true;
  // A failed send takes precedence over the manager's own result, which is read after a successful
  // send.
  if (result == 0) result = event.fResult;
  fPackageId = event.fPackageId;
  if (result == 0) {
    fDispatchOnly = event.fDispatchOnly;
    fRestart = event.fRestart;
  }
  return result;
}

void TPackageLoader::Done(unsigned char* dispatchOnly, unsigned char* restart) {
  if (dispatchOnly != nullptr) *dispatchOnly = fDispatchOnly;
  if (restart != nullptr) *restart = fRestart;
  if (fPipe != nullptr && fEndpointPipe != 0) CallEndpointPipeHook(gEndpointPipeHooks[0], fPipe);
  // The task must be told to close before the ring it fills is deleted below.
  if (!fPipeTaskClosed) {
    // The request never reached the manager: the pipe task is ended here.
    CPartPipe closer;
    closer.Init(fPipePort, nullptr, 0);
    closer.Close();
    fPipeTaskClosed = true;
  }
  delete fHandler;
  fHandler = nullptr;
  delete fRing;
  fRing = nullptr;
  // Released last, so the next load cannot start while this one's ring and handler still exist.
  if (fHolding && gPackageSemaphore != nullptr) gPackageSemaphore->Release();
  fHolding = false;
}

long cPackageLoad(TPackageLoader& loader, unsigned long* packageId) {
  if (TForkWorld* world = GetForkWorld()) {
    if (long result = world->Fork()) return result;
  }
  long result = loader.Load();
  *packageId = loader.PackageId();
  unsigned char dispatchOnly = 0;
  unsigned char restart = 0;
  // Called after a failed load too, and before the reboot hook, so the semaphore is free by then.
  loader.Done(&dispatchOnly, &restart);
  if (restart != 0 && gRebootProc != nullptr) gRebootProc(kPackageRestartReason);
  return result;
}

long LoadPackage(CPipe* pipe, SourceType type, unsigned long* packageId) {
  // With just a pipe to read from, a memory source type is refused before anything is acquired,
  // and `packageId` is left unwritten.
  if (IsMemorySource(type)) return kPackageErrBadSource;
  TPackageLoader loader(pipe, type);
  return cPackageLoad(loader, packageId);
}

long LoadPackage(CPipe* pipe, unsigned long* packageId, unsigned char) {
  return LoadPackage(pipe, SourceType{kSourcePipe, 0}, packageId);
}
