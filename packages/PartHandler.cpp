// Part handlers (see PartHandler.h).
#include "packages/PartHandler.h"

#include <cstring>

#include "base/Exceptions.h"
#include "base/ShadowRingBuffer.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/UserTasks.h"
#include "packages/PackageErrors.h"
#include "packages/PartPipe.h"

namespace part_handler {

// The pause after sending the registration, so that the manager has taken it before the caller goes
// on (just under 10 ms).
constexpr unsigned long kRegisterPause = 36860;
const char kNoCompressor[] = "";

// The error number is the data pointer's own value, not something it points to: data holding
// -10401 gives the result -10401.
long ExceptionResult(const Exception* caught) {
  return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
}

}  // namespace part_handler

// Accepts only install and remove events for the handler's own type, so several handlers can live
// in one world, each taking its own parts.
bool TPartEventHandler::AETestEvent(TAEvent* event) {
  auto* packageEvent = static_cast<TPkEvent*>(event);
  if (packageEvent->fEventCode == kPkPartRemoveCode)
    return static_cast<TPkPartRemoveEvent*>(event)->fType == fHandler->GetType();
  if (packageEvent->fEventCode == kPkPartInstallCode)
    return static_cast<TPkPartInstallEvent*>(event)->fInfo.type == fHandler->GetType();
  return false;
}

void TPartEventHandler::AEHandlerProc(TUMsgToken*, unsigned long* size, TAEvent* event) {
  if (*size < sizeof(TPkEvent)) return;
  auto* packageEvent = static_cast<TPkEvent*>(event);
  if (packageEvent->fEventCode == kPkPartRemoveCode) {
    auto* remove = static_cast<TPkPartRemoveEvent*>(event);
    fHandler->Remove(remove->fPartId, remove->fType, remove->fRemoveObject);
  } else if (packageEvent->fEventCode == kPkPartInstallCode) {
    auto* install = static_cast<TPkPartInstallEvent*>(event);
    // These two pointers are set to the received event's own fields before the handler sees them,
    // so they hold only as long as the event does.
    install->fInfo.info = install->fInfoBytes;
    install->fInfo.compressor =
        install->fInfo.compressed != 0 ? install->fCompressor : part_handler::kNoCompressor;
    fHandler->Install(install);
  }
}

TPartHandler::~TPartHandler() {
  // This must come first: Unregister waits on fMessage, and a registration still under way uses
  // fRegisterEvent and fRegisterReply, which belong to this object.
  Unregister();
  delete fEventHandler;
  delete fMessage;
  delete fRegisterEvent;
}

// Each step runs only if the one before answered 0. A result of 0 means that the registration was
// sent, not that the manager accepted it; its verdict is read in Unregister. After a failure
// fNotRegistered stays 1, so the destructor frees the objects without sending anything.
long TPartHandler::Init(unsigned long type) {
  fType = type;
  fEventHandler = new TPartEventHandler(this);
  fMessage = new TUAsyncMessage;
  TAEventWorld* world = GetEventWorld();
  // Without an event world or a port of its own, the handler registers with port 0.
  unsigned long port = world != nullptr && world->GetMyPort() != nullptr ? world->GetMyPort()->GetId() : 0;
  fRegisterEvent = new TPkRegisterEvent(type, port);
  long result = fMessage->Init(1);
  if (result == 0) result = fEventHandler->Init(kPackageEventId, kSystemEventClass);
  if (result == 0) result = Register();
  if (result == 0) fNotRegistered = 0;
  return result;
}

long TPartHandler::Register() {
  TUNameServer nameServer;
  unsigned long portId = 0;
  unsigned long spec = 0;
  long result = nameServer.Lookup("pckm", "TUPort", &portId, &spec);
  if (result != 0) return result;
  TUPort port(portId);
  fRegisterReply = TPkRegisterEvent();
  // The send is asynchronous, so the event and the reply buffer must outlive this call; that is
  // why both are held by the object and not by local variables.
  result = port.SendRPCGoo(fMessage->GetMsgId(), fMessage->GetReplyMemId(), nullptr, fRegisterEvent,
                           sizeof *fRegisterEvent, 0, kSendAsync, 0, &fRegisterReply, sizeof fRegisterReply);
  Sleep(part_handler::kRegisterPause);
  return result;
}

long TPartHandler::Unregister() {
  // There is no message until Init has run.
  if (fMessage == nullptr) return kPackageErrNoMemory;
  // A handler that never registered has nothing to take back.
  if (fNotRegistered != 0) return 0;
  // Cleared before the steps that can fail, so a later call, such as the destructor's after an
  // explicit Unregister, answers 0 and does not try again.
  fNotRegistered = 1;
  // The reply to the registration is complete only after this wait, so fRegisterReply must not be
  // read earlier.
  long result = fMessage->BlockTillDone();
  if (result != 0) return result;
  // The manager refused the registration, so there is nothing to withdraw and its error is the
  // answer.
  if (fRegisterReply.fResult != 0) return fRegisterReply.fResult;
  TPkUnregisterEvent event(fType);
  TUNameServer nameServer;
  unsigned long portId = 0;
  unsigned long spec = 0;
  result = nameServer.Lookup("pckm", "TUPort", &portId, &spec);
  if (result != 0) return result;
  TUPort port(portId);
  TPkUnregisterEvent reply;
  unsigned long replySize = 0;
  result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof event, 0, 0, 0,
                           &reply, sizeof reply);
  return result != 0 ? result : reply.fResult;
}

// The remove object and the accepted flag are copied at this moment. An Install that calls
// ReplyImmed must therefore call SetRemoveObjPtr or RejectPart first; later calls do not change
// the answer.
void TPartHandler::Answer(long result) {
  fReply = TPkPartInstallEventReply();
  fReply.fResult = result;
  fReply.fRemoveObject = fRemoveObject;
  fReply.fAccepted = fAccepted;
  fEventHandler->SetReply(sizeof fReply, &fReply);
  fReplied = 1;
}

void TPartHandler::Install(TPkPartInstallEvent* event) {
  // A part counts as accepted unless the virtual Install calls RejectPart, whatever its result.
  fAccepted = 1;
  fRemoveObject = 0;
  fSourceType = event->fSourceType;
  fSource = event->fSource;
  fPartInfo = &event->fInfo;
  fReplied = 0;
  long result = 0;
  TExceptionHandler handler;
  // An exception that escapes the virtual Install becomes its result, so the manager still gets an
  // answer.
  if (Exception* caught = handler.Run([&] { result = Install(event->fPartId, fSourceType, fPartInfo); }))
    result = part_handler::ExceptionResult(caught);
  // After a ReplyImmed the answer is already out, and the final result is dropped.
  if (fReplied == 0) Answer(result);
  // The pointer leads into the event, which is not ours to keep. Once it is null, GetSourcePtr
  // gives 0 and Copy gives kPackageErrPartDataGone, so part data can be fetched only during
  // Install.
  fPartInfo = nullptr;
}

void TPartHandler::ReplyImmed(long result) {
  if (fReplied != 0) return;
  Answer(result);
  fEventHandler->ReplyImmed();
}

void TPartHandler::Remove(TPkPartRemoveEvent* event) {
  Remove(event->fPartId, event->fType, event->fRemoveObject);
}

uintptr_t TPartHandler::GetSourcePtr() const {
  if (!IsMemorySource(fSourceType) || fPartInfo == nullptr) return 0;
  return fPartInfo->data;
}

// The buffer must hold the part's full size in bytes, as neither path is told how large it is.
long TPartHandler::Copy(void* buffer) {
  if (fPartInfo == nullptr) return kPackageErrPartDataGone;
  if (IsMemorySource(fSourceType)) {
    TExceptionHandler handler;
    // Any exception while the source is read means that the part's data can no longer be reached.
    if (handler.Run(
            [&] { std::memmove(buffer, reinterpret_cast<const void*>(fPartInfo->data), fPartInfo->size); }))
      return kPackageErrPartDataGone;
    return 0;
  }
  auto* ring = new CShadowRingBuffer;
  ring->Init(static_cast<unsigned long>(fSource.location), 0, 0);
  auto* pipe = new CPartPipe;
  // The last argument leaves the ring with this method, which deletes it after the pipe; with 1
  // the pipe's destructor would delete it too.
  pipe->Init(fSource.port, ring, 0);
  long result = Expand(buffer, pipe, fPartInfo);
  delete pipe;
  delete ring;
  return result;
}

long TPartHandler::Expand(void* buffer, CPipe* pipe, PartInfo* info) {
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    long count = static_cast<long>(info->size);
    unsigned char eof = 0;
    pipe->ReadChunk(buffer, count, eof);
  });
  if (caught != nullptr) {
    // Only pipe exceptions become a result here; others go on to an outer handler, such as the one
    // around the virtual Install.
    if (Subexception(caught->name, exPipeException) == 0) handler.PassOn();
    return part_handler::ExceptionResult(caught);
  }
  return 0;
}

// The default reports an empty, uncompressed part, which matches the default Backup, which writes
// nothing.
long TPartHandler::GetBackupInfo(const PartId&, unsigned long, long, PartInfo* info, unsigned long,
                                 unsigned char* backup) {
  *backup = 0;
  info->compressed = 0;
  info->size = 0;
  info->size2 = 0;
  info->infoSize = 0;
  return 0;
}

long TPartHandler::Backup(const PartId&, long, CPipe*) {
  return 0;
}
