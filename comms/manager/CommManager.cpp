/*
 * Runs the comm manager task, which starts services by id and remembers the last connected device
 * and loaded package. Clients use the CM functions, which send a message to the manager's named
 * port and wait for the answer. A service start may outlast its handler: a TStartInfo keeps the
 * client's token while a TAsyncServiceMessage carries the open request to the new tool. The tool's
 * answer reaches AECompletionProc, which pairs the two records by their service and replies to the
 * client. Both lists hang off gCMWorld, which has to be set before any message is created.
 */
#include "comms/manager/CommManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/BaseErrors.h"
#include "base/ClassRegistry.h"
#include "base/Memory.h"
#include "comms/endpoints/SerialEndpoint.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/CommTool.h"
#include "comms/tools/CommToolRequests.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"

CommServiceRegistrar gROMServiceRegistrars[kMaxROMServiceRegistrars] = {};
int gROMServiceRegistrarCount = 0;
SCPLoaderProc gStartSCPLoader = nullptr;
unsigned char gSCPDevicePackageBusy = 0;

namespace {

constexpr unsigned long kSidLabel = OptionLabel("sid ");

// Takes the high byte first, so 0x696E6574 gives "inet" on any byte order. The fifth character
// ends the string.
void CodeToText(unsigned long code, char (&text)[5]) {
  text[0] = static_cast<char>((code >> 24) & 0xFF);
  text[1] = static_cast<char>((code >> 16) & 0xFF);
  text[2] = static_cast<char>((code >> 8) & 0xFF);
  text[3] = static_cast<char>(code & 0xFF);
  text[4] = 0;
}

// Callers check Length() first. In a 'sid ' option word 0 is the service id and word 1, if
// present, the port id.
unsigned long* OptionWords(TOption* option) {
  return reinterpret_cast<unsigned long*>(option->Data());
}

}  // namespace

// ----- The world's records -----

class TCMEventHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

  unsigned long fUnused = 0;
  unsigned long fInterconnectState = 0;
  unsigned char fLoaderOutstanding = 0;
};

class TCMSystemEventHandler : public TSystemEventHandler {
 public:
  void PowerOn(TAEvent* event) override;
  void PowerOff(TAEvent* event) override;
  void AppAlive(TAEvent* event) override;
};

// An open request sent to a tool for a service, with the buffers it owns.
class TAsyncServiceMessage {
 public:
  // Both buffers are released with free, so they must come from malloc. They belong to this object
  // because the send is asynchronous and still needs them after the sender has returned.
  ~TAsyncServiceMessage() {
    std::free(fRequest);
    std::free(fReply);
  }
  long Init(TCMService* service);
  long Send(unsigned long port, void* request, unsigned long size, void* reply, unsigned long replySize,
            unsigned long type);
  bool Match(const TUMsgToken* token) const {
    // The collected id is preferred when the token has one; a zero there means the plain message
    // id has to be compared.
    unsigned long id = token->GetCollectedId() != 0 ? token->GetCollectedId() : token->GetMsgId();
    return id == fMessage.GetMsgId();
  }

  TCMService* fService = nullptr;
  TUAsyncMessage fMessage;
  void* fRequest = nullptr;
  void* fReply = nullptr;
  TAsyncServiceMessage* fNext = nullptr;
};

// One start request whose service has not answered yet.
class TStartInfo {
 public:
  // The service object goes with its start record. The options are deleted only when they are a
  // private copy; otherwise they belong to the client.
  ~TStartInfo() {
    if (fService != nullptr) fService->Delete();
    if (fOwnsOptions) delete fOptions;
  }
  long Init(const TUMsgToken& token, const TCMStartServiceEvent* event);
  void Complete(long result);

  bool fOwnsOptions = false;
  TOptionArray* fOptions = nullptr;
  // A copy of the client's token, kept so that the reply can be sent after the handler has
  // returned.
  TUMsgToken fToken;
  TCMService* fService = nullptr;
  TServiceInfo fInfo;
  long fResult = 0;
  // Points into fOptions and is not owned. It stays null unless the service was named through a
  // 'sid ' option.
  TOption* fSidOption = nullptr;
  TStartInfo* fNext = nullptr;
};

// Holds the request and reply of the one loader call in progress. They live on the heap because
// the loader answers after SCPLoad has returned.
class TCMSCPAsyncMessage {
 public:
  TUAsyncMessage fMessage;
  TCMSCPEvent fRequest;
  TCMSCPEvent fReply;
  bool fHasToken = false;
  TUMsgToken fToken;
};

class TCMWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TCMWorld); }
  long MainConstructor() override;
  void MainDestructor() override;
  void TheMain() override { AEventLoop(); }

  void StartService(TUMsgToken* token, TCMStartServiceEvent* event);
  void SetDevice(const TConnectedDevice& device);
  TAsyncServiceMessage* MatchPendingServiceMessage(const TUMsgToken* token);
  TStartInfo* MatchPendingStartInfo(const TCMService* service);
  void Discard(TStartInfo* info);
  void Discard(TAsyncServiceMessage* message);
  long SCPLoad(unsigned long time, unsigned long word, unsigned long code, TUMsgToken* token,
               unsigned long reason);
  long SCPCheck(unsigned long reason);

  TCMEventHandler* fHandler = nullptr;
  TCMSystemEventHandler* fSystemHandler = nullptr;
  TAsyncServiceMessage* fPendingMessages = nullptr;
  TStartInfo* fStartInfos = nullptr;
  TConnectedDevice fDevice;
  TCMSCPAsyncMessage* fLoaderMessage = nullptr;
  // A zero second word means that no package has been recorded.
  unsigned long fLastPackage[2] = {0, 0};
};

namespace {
// The running comm manager, reached by services from its own task.
TCMWorld* gCMWorld = nullptr;
}  // namespace

long TAsyncServiceMessage::Init(TCMService* service) {
  fService = service;
  if (long result = fMessage.Init(1)) return result;
  // Replies are collected on the manager's own port, and the reference value below names the
  // handler whose completion procedure receives them.
  if (long result = fMessage.SetCollectorPort(gCMWorld->GetMyPort()->GetId())) return result;
  if (long result = fMessage.fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(gCMWorld->fHandler)))
    return result;
  // Linked only once the setup has worked, so a message that failed here is on no list, though its
  // creator still has to discard it.
  fNext = gCMWorld->fPendingMessages;
  gCMWorld->fPendingMessages = this;
  return 0;
}

long TAsyncServiceMessage::Send(unsigned long port, void* request, unsigned long size, void* reply,
                                unsigned long replySize, unsigned long type) {
  // The buffers are taken over before the send, so the destructor frees them even if the send
  // fails.
  fRequest = request;
  fReply = reply;
  TUPort to(port);
  return to.SendRPCGoo(fMessage.GetMsgId(), fMessage.GetReplyMemId(), nullptr, request, size, type,
                       kSendAsync, 0, reply, replySize);
}

long TStartInfo::Init(const TUMsgToken& token, const TCMStartServiceEvent* event) {
  fToken = token;
  // A shared request has its options copied into an array of our own. Otherwise the client's array
  // is used in place and has to stay valid until the client gets its reply.
  if (event->fCode == kCMStartServiceShared) {
    auto* options = new TOptionArray;
    fOptions = options;
    // Set before the copy is tried, so that a failed copy is still freed with the record.
    fOwnsOptions = true;
    if (long result = options->CopyFromShared(event->fOptions, event->fCount)) return result;
  } else {
    fOptions = reinterpret_cast<TOptionArray*>(event->fOptions);
  }
  return 0;
}

// Answers the client for success and failure alike. It does not free the record; callers discard
// it afterwards and must not complete it twice.
void TStartInfo::Complete(long result) {
  fResult = result;
  TCMStartServiceReply reply;
  reply.fResult = result;
  reply.fInfo = fInfo;
  fToken.ReplyRPC(&reply, sizeof reply, 0);
}

// ----- The world -----

long TCMWorld::MainConstructor() {
  if (long result = TAppWorld::MainConstructor()) return result;
  // Set before the handlers are created, because their procedures reach the world through this
  // pointer.
  gCMWorld = this;
  fHandler = new TCMEventHandler;
  if (long result = fHandler->Init(kCommManagerEventId, kCommManagerEventClass)) return result;
  fSystemHandler = new TCMSystemEventHandler;
  // Without system events from the name server the manager still serves its requests.
  fSystemHandler->Init(kSysEvent_PowerOn, 0);
  fSystemHandler->Init(kSysEvent_PowerOff, 0);
  fSystemHandler->Init(kSysEvent_AppAlive, 0);
  return 0;
}

void TCMWorld::MainDestructor() {
  // Discard unlinks the head each time, which is what moves these loops forward.
  while (fStartInfos != nullptr)
    Discard(fStartInfos);
  while (fPendingMessages != nullptr)
    Discard(fPendingMessages);
  delete fLoaderMessage;
  fLoaderMessage = nullptr;
  delete fSystemHandler;
  delete fHandler;
  if (gCMWorld == this) gCMWorld = nullptr;
  TAppWorld::MainDestructor();
}

void TCMWorld::Discard(TStartInfo* info) {
  // Walking the links rather than the records lets the head be removed like any other entry.
  for (TStartInfo** link = &fStartInfos; *link != nullptr; link = &(*link)->fNext) {
    if (*link == info) {
      *link = info->fNext;
      break;
    }
  }
  delete info;
}

void TCMWorld::Discard(TAsyncServiceMessage* message) {
  for (TAsyncServiceMessage** link = &fPendingMessages; *link != nullptr; link = &(*link)->fNext) {
    if (*link == message) {
      *link = message->fNext;
      break;
    }
  }
  // Deleted even when it was not found on the list, which OpenCommTool relies on after a failed
  // Init.
  delete message;
}

TAsyncServiceMessage* TCMWorld::MatchPendingServiceMessage(const TUMsgToken* token) {
  for (TAsyncServiceMessage* message = fPendingMessages; message != nullptr; message = message->fNext)
    if (message->Match(token)) return message;
  return nullptr;
}

// The service pointer is the key shared by a start record and the open message sent for it.
TStartInfo* TCMWorld::MatchPendingStartInfo(const TCMService* service) {
  for (TStartInfo* info = fStartInfos; info != nullptr; info = info->fNext)
    if (info->fService == service) return info;
  return nullptr;
}

void TCMWorld::SetDevice(const TConnectedDevice& device) {
  fDevice = device;
  // The manager stamps its own time over whatever time the client sent.
  fDevice.fTime = GetGlobalTime();
}

void TCMWorld::StartService(TUMsgToken* token, TCMStartServiceEvent* event) {
  auto* info = new TStartInfo;
  // Linked before anything can fail, so every way out can use Discard, and a later answer from the
  // tool can find the record.
  info->fNext = fStartInfos;
  fStartInfos = info;
  long result = info->Init(*token, event);
  TOption* service = nullptr;
  if (result == 0) {
    for (long index = 0; index < info->fOptions->GetArrayCount(); ++index) {
      TOption* option = info->fOptions->OptionAt(index);
      // The first service option not yet marked processed decides which service starts; any after
      // it are left as they are.
      if (option != nullptr && option->IsUnprocessedService()) {
        service = option;
        break;
      }
    }
    if (service == nullptr) result = kCMErrNoServiceOption;
  }
  unsigned long serviceId = 0;
  if (result == 0) {
    // A 'sid ' option carries the service id in its data. Any other service option is named by its
    // label, so an option labelled 'inet' starts service 'inet'.
    if (service->Label() == kSidLabel && service->Length() >= sizeof(unsigned long)) {
      info->fSidOption = service;
      serviceId = OptionWords(service)[0];
      // A 'sid ' option that already carries a port: the service runs.
      if (service->Length() >= 2 * sizeof(unsigned long) && OptionWords(service)[1] != 0) {
        info->fInfo.SetPortId(OptionWords(service)[1]);
        info->fInfo.SetServiceId(serviceId);
        service->SetProcessed();
        info->Complete(0);
        Discard(info);
        return;
      }
    } else {
      serviceId = service->Label();
    }
    char text[5];
    CodeToText(serviceId, text);
    TClassInfoRegistry* registry = GetProtocolRegistry();
    // The id is matched as text against the "serv" capability of the registered classes, such as
    // "inet" for the host TCP service.
    const TClassInfo* record =
        registry != nullptr ? registry->Satisfy("TCMService", nullptr, "serv", text) : nullptr;
    if (record == nullptr) {
      result = kCMErrNoServiceImplementation;
    } else {
      info->fService = ProtocolCast<TCMService>(record->New());
      if (info->fService == nullptr) result = kOSErrOutOfMemory;
    }
  }
  if (result == 0) {
    // Marked only once an implementation exists, so a failed lookup leaves the option unprocessed.
    service->SetProcessed();
    info->fInfo.SetServiceId(serviceId);
    result = info->fService->Start(info->fOptions, serviceId, &info->fInfo);
    // A result of 1 means the open is on its way to the tool. The record stays on the list, and
    // AECompletionProc answers the client later.
    if (result == 1) return;
    // A service that sent its open and then failed leaves no message that names it.
    for (TAsyncServiceMessage* message = fPendingMessages; message != nullptr;) {
      // Read before Discard, which frees the message.
      TAsyncServiceMessage* next = message->fNext;
      if (message->fService == info->fService) {
        // Aborted first, because Discard frees the buffers that the outstanding send refers to.
        message->fMessage.Abort();
        Discard(message);
      }
      message = next;
    }
    // A service that finished at once gets its port written into the 'sid ' option, if the option
    // has room for a second word.
    if (result == 0 && info->fSidOption != nullptr && info->fSidOption->Length() >= 2 * sizeof(unsigned long))
      OptionWords(info->fSidOption)[1] = info->fInfo.GetPortId();
  }
  info->Complete(result);
  Discard(info);
}

long TCMWorld::SCPLoad(unsigned long time, unsigned long word, unsigned long code, TUMsgToken* token,
                       unsigned long reason) {
  // Only one loader request can be outstanding. A system with no loader start procedure gives the
  // same busy result.
  if (fLoaderMessage != nullptr || gStartSCPLoader == nullptr) return kCMErrLoaderBusy;
  if (long result = gStartSCPLoader(time, word, code, token, reason)) return result;
  TUPort loader;
  // The port is looked up by name, so this has to come after the loader has been started.
  if (long result = GetSCPLoaderPort(&loader)) return result;
  fLoaderMessage = new TCMSCPAsyncMessage;
  TCMSCPAsyncMessage* message = fLoaderMessage;
  // Each later step runs only if those before it worked, which leaves a single cleanup at the end
  // for any failure.
  long result = message->fMessage.Init(1);
  if (result == 0) result = message->fMessage.SetCollectorPort(GetMyPort()->GetId());
  if (result == 0) result = message->fMessage.fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(fHandler));
  if (result == 0) {
    // Checks made by the manager itself pass no token, and then nobody is answered when the loader
    // finishes.
    if (token != nullptr) {
      message->fHasToken = true;
      message->fToken = *token;
    }
    message->fRequest.fEventID = kSCPLoaderName;
    message->fRequest.fWord = word;
    message->fRequest.fTime = time;
    message->fRequest.fCodeWord = code;
    message->fRequest.fReason = reason;
    result = loader.SendRPCGoo(message->fMessage.GetMsgId(), message->fMessage.GetReplyMemId(), nullptr,
                               &message->fRequest, sizeof message->fRequest, 0, kSendAsync, 0,
                               &message->fReply, sizeof message->fReply);
  }
  if (result != 0) {
    delete fLoaderMessage;
    fLoaderMessage = nullptr;
  }
  // A 0 here says only that the request was sent; the loader's own answer arrives in
  // AECompletionProc.
  return result;
}

long TCMWorld::SCPCheck(unsigned long reason) {
  // A set flag uses up one check: it is cleared and nothing is loaded, and the next check goes to
  // the loader again.
  if (gSCPDevicePackageBusy != 0) {
    gSCPDevicePackageBusy = 0;
    return 0;
  }
  return SCPLoad(kSCPCheckTime, 2, AEventCode("****"), nullptr, reason);
}

// ----- Serving requests -----

void TCMEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  TCMWorld* world = gCMWorld;
  auto* request = static_cast<TCMEvent*>(event);
  unsigned long replySize = sizeof(TCMEvent);
  long result = 0;
  // The size is checked before fCode is read, and cases with larger requests check again for their
  // own type.
  if (*size < sizeof(TCMEvent)) {
    request->fResult = kCMErrUnknownRequest;
    SetReply(replySize, event);
    return;
  }
  switch (request->fCode) {
    case kCMStartServiceShared:
    case kCMStartService:
      if (*size < sizeof(TCMStartServiceEvent)) {
        result = kCMErrUnknownRequest;
        break;
      }
      // StartService answers through the token, even for an immediate failure, so the normal reply
      // is deferred first and the shared code at the end is skipped.
      DeferReply();
      world->StartService(token, static_cast<TCMStartServiceEvent*>(event));
      return;
    case kCMGetLastDevice: {
      replySize = sizeof(TCMDeviceEvent);
      auto* reply = static_cast<TCMDeviceEvent*>(event);
      // Type 0 means that no device has been set.
      if (world->fDevice.fType != 0) {
        reply->fDevice = world->fDevice;
      } else {
        result = kCMErrNoLastDevice;
      }
      break;
    }
    case kCMSetLastDevice:
      if (*size < sizeof(TCMDeviceEvent)) {
        result = kCMErrUnknownRequest;
        break;
      }
      world->SetDevice(static_cast<TCMDeviceEvent*>(event)->fDevice);
      fLoaderOutstanding = 0;
      break;
    case kCMSCPLoad: {
      if (*size < sizeof(TCMSCPEvent)) {
        result = kCMErrUnknownRequest;
        break;
      }
      auto* load = static_cast<TCMSCPEvent*>(event);
      result = world->SCPLoad(load->fTime, load->fWord, load->fCodeWord, token, kSCPReasonClient);
      // Once the request is sent, the client waits for the loader's reply. On failure the case
      // falls through and answers with the error now.
      if (result == 0) {
        DeferReply();
        return;
      }
      replySize = sizeof(TCMSCPEvent);
      break;
    }
    case kCMSetLastLoadedPackage: {
      if (*size < sizeof(TCMWordsEvent)) {
        result = kCMErrUnknownRequest;
        break;
      }
      auto* words = static_cast<TCMWordsEvent*>(event);
      world->fLastPackage[0] = words->fFirst;
      world->fLastPackage[1] = words->fSecond;
      break;
    }
    case kCMGetLastLoadedPackage: {
      replySize = sizeof(TCMWordsEvent);
      auto* words = static_cast<TCMWordsEvent*>(event);
      if (world->fLastPackage[1] != 0) {
        words->fFirst = world->fLastPackage[0];
        words->fSecond = world->fLastPackage[1];
      } else {
        result = kCMErrNoLastPackage;
      }
      break;
    }
    case kCMInterconnect: {
      if (*size < sizeof(TCMWordsEvent)) {
        result = kCMErrUnknownRequest;
        break;
      }
      // The state is stored even when it is refused; only 1 is accepted.
      fInterconnectState = static_cast<TCMWordsEvent*>(event)->fFirst;
      if (fInterconnectState != 1) {
        result = kCMErrUnknownRequest;
      } else if (gSCPDevicePackageBusy != 0) {
        gSCPDevicePackageBusy = 0;
      } else if (world->SCPLoad(kSCPCheckTime, 2, AEventCode("****"), nullptr, kSCPReasonInterconnect) != 0) {
        result = kCMErrUnknownRequest;
      }
      if (result == 0) fLoaderOutstanding = 1;
      break;
    }
    default:
      result = kCMErrUnknownRequest;
      break;
  }
  request->fResult = result;
  SetReply(replySize, event);
}

void TCMEventHandler::AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  TCMWorld* world = gCMWorld;
  if (world == nullptr || event == nullptr || size == nullptr || *size < sizeof(TCMEvent)) return;
  auto* answer = static_cast<TCMEvent*>(event);
  // The event code tells a loader answer from a tool's. No id has to be matched, since there is at
  // most one loader message.
  if (answer->fCode == kCMSCPLoad) {
    TCMSCPAsyncMessage* message = world->fLoaderMessage;
    if (message == nullptr) return;
    // The reply is sent out of the message's own buffer, so it has to go before the delete.
    if (message->fHasToken) message->fToken.ReplyRPC(&message->fReply, sizeof message->fReply, 0);
    delete message;
    world->fLoaderMessage = nullptr;
    fLoaderOutstanding = 0;
    return;
  }
  // An answer that matches no pending message, or whose start record is gone, is ignored.
  TAsyncServiceMessage* message = world->MatchPendingServiceMessage(token);
  if (message == nullptr) return;
  TStartInfo* info = world->MatchPendingStartInfo(message->fService);
  if (info == nullptr) return;
  // A reply too short to carry a port gives port 0 instead of a read past its end.
  unsigned long port =
      *size >= sizeof(TCommToolOpenReply) ? static_cast<TCommToolOpenReply*>(event)->fPortId : 0;
  if (info->fSidOption != nullptr && info->fSidOption->Length() >= 2 * sizeof(unsigned long))
    OptionWords(info->fSidOption)[1] = port;
  info->fInfo.SetPortId(port);
  // The service has the last word on the result, and it sees the new port because that is set
  // first.
  long result = info->fService->DoneStarting(event, *size, &info->fInfo);
  // The client is answered before the records are freed, because the token and service info live
  // in the start record.
  info->Complete(result);
  world->Discard(info);
  world->Discard(message);
}

void TCMSystemEventHandler::PowerOn(TAEvent* event) {
  SetReply(24, event);
  // The event is acknowledged before the check, so its sender does not wait for the loader to
  // start.
  ReplyImmed();
  if (gCMWorld != nullptr) gCMWorld->SCPCheck(kSCPReasonPowerOn);
}

// Only acknowledges the event; pending starts and loader requests are left running.
void TCMSystemEventHandler::PowerOff(TAEvent* event) {
  SetReply(24, event);
  ReplyImmed();
}

void TCMSystemEventHandler::AppAlive(TAEvent* event) {
  SetReply(24, event);
  ReplyImmed();
  if (gCMWorld != nullptr) gCMWorld->SCPCheck(kSCPReasonAppAlive);
}

// ----- Boot and clients -----

void CMAddROMServices(CommServiceRegistrar registrar) {
  // Null, repeated and surplus registrars are dropped without an error. InitializeCommManager
  // calls the list once, so a registrar added later does not run.
  if (registrar == nullptr) return;
  for (int k = 0; k < gROMServiceRegistrarCount; ++k)
    if (gROMServiceRegistrars[k] == registrar) return;
  if (gROMServiceRegistrarCount >= kMaxROMServiceRegistrars) return;
  gROMServiceRegistrars[gROMServiceRegistrarCount++] = registrar;
}

// Ports are registered under the four-character name with type "TUPort". The value found is the
// port's object id, which the caller's port then refers to. On failure the port is left untouched.
long GetOSPortFromName(unsigned long name, TUPort* port) {
  char text[5];
  CodeToText(name, text);
  TUNameServer names;
  unsigned long value = 0;
  unsigned long spec = 0;
  if (long result = names.Lookup(text, "TUPort", &value, &spec)) return result;
  port->CopyObject(value);
  return 0;
}

long GetCommManagerPort(TUPort* port) {
  return GetOSPortFromName(kCommManagerName, port);
}

long GetSCPLoaderPort(TUPort* port) {
  return GetOSPortFromName(kSCPLoaderName, port);
}

long InitializeCommManager() {
  TUPort existing;
  // Finding the port by name is the sign that a manager already runs.
  if (GetCommManagerPort(&existing) == 0) return kCMErrAlreadyRunning;
  // The world runs as a copy of this template in its own task; the template goes once it started.
  auto world = std::make_unique<TCMWorld>();
  if (long result = world->Init(kCommManagerName, true, kCommManagerStackSize)) return result;
  TSerialEndpoint::kClassInfo.Register();
  for (int k = 0; k < gROMServiceRegistrarCount; ++k)
    gROMServiceRegistrars[k]();
  return 0;
}

// A failure to find or reach the manager is returned directly; otherwise the result is the one the
// manager put in the reply. The reply buffer must be as large as replySize says.
long CMSendMessage(TCMEvent* request, unsigned long size, TCMEvent* reply, unsigned long replySize) {
  TUPort port;
  if (long result = GetCommManagerPort(&port)) return result;
  unsigned long answered = 0;
  if (long result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &answered, request, size, 0, 0, 0,
                                    reply, replySize))
    return result;
  return reply->fResult;
}

long CMStartService(TOptionArray* options, TServiceInfo* serviceInfo) {
  TCMStartServiceEvent request(kCMStartService);
  // The array travels as a plain address, not as a copy. That works because this call waits for
  // the reply, so the caller must not free or change the array meanwhile.
  request.fOptions = reinterpret_cast<unsigned long>(options);
  request.fCount = options != nullptr ? options->GetArrayCount() : 0;
  TCMStartServiceReply reply;
  long result = CMSendMessage(&request, sizeof request, &reply, sizeof reply);
  // On failure the caller's service info is left as it was.
  if (result == 0) *serviceInfo = reply.fInfo;
  return result;
}

long CMStartServiceInternal(TOptionArray* options, TServiceInfo* serviceInfo) {
  return CMStartService(options, serviceInfo);
}

long CMGetLastDevice(TConnectedDevice* device) {
  TCMEvent request(kCMGetLastDevice);
  TCMDeviceEvent reply(kCMGetLastDevice);
  long result = CMSendMessage(&request, sizeof request, &reply, sizeof reply);
  // Copied only on success, so the caller's record survives when no device has been set.
  if (result == 0) *device = reply.fDevice;
  return result;
}

long CMSetLastDevice(const TConnectedDevice* device) {
  TCMDeviceEvent request(kCMSetLastDevice);
  request.fDevice = *device;
  TCMEvent reply;
  return CMSendMessage(&request, sizeof request, &reply, sizeof reply);
}

long CMSCPLoad(unsigned long time, unsigned long word, unsigned long code) {
  TCMSCPEvent request;
  request.fTime = time;
  request.fWord = word;
  request.fCodeWord = code;
  TCMSCPEvent reply;
  return CMSendMessage(&request, sizeof request, &reply, sizeof reply);
}

long CMSCPSetLastLoadedPackage(unsigned long first, unsigned long second) {
  TCMWordsEvent request(kCMSetLastLoadedPackage);
  request.fFirst = first;
  request.fSecond = second;
  TCMEvent reply;
  return CMSendMessage(&request, sizeof request, &reply, sizeof reply);
}

long CMSCPGetLastLoadedPackage(unsigned long* first, unsigned long* second) {
  TCMWordsEvent request(kCMGetLastLoadedPackage);
  TCMWordsEvent reply(kCMGetLastLoadedPackage);
  // Both results are copied out whatever happened, so callers have to test the return value before
  // using them.
  long result = CMSendMessage(&request, sizeof request, &reply, sizeof reply);
  *first = reply.fFirst;
  *second = reply.fSecond;
  return result;
}

long CMGetServiceVersion(unsigned long serviceId, unsigned long* version) {
  TClassInfoRegistry* registry = GetProtocolRegistry();
  if (registry == nullptr) return kCMErrNoServiceVersion;
  char text[5];
  CodeToText(serviceId, text);
  // The version is input as well as output. With records of versions 1, 3 and 2 in that order,
  // kCMAnyVersion returns 1, kCMHighestVersion returns 3, asking for 2 succeeds and leaves 2 in
  // place, and asking for 5 fails.
  unsigned long wanted = *version;
  bool found = false;
  unsigned long best = 0;
  for (int32_t n = 0;; ++n) {
    intptr_t refcon = 0;
    const TClassInfo* record = registry->Find("TCMService", nullptr, n, &refcon);
    if (record == nullptr) break;
    const char* serv = record->GetCapability("serv");
    const char* vern = record->GetCapability("vern");
    // Four characters and the terminator must match, so "inet" does not match "inetx". Records
    // without a version are passed over.
    if (serv == nullptr || vern == nullptr || std::strncmp(serv, text, 4) != 0 || serv[4] != 0) continue;
    unsigned long number = std::strtoul(vern, nullptr, 10);
    if (wanted == kCMAnyVersion) {
      *version = number;
      return 0;
    }
    if (wanted == kCMHighestVersion) {
      // The found flag, not a zero best, marks the first match, so a service of version 0 still
      // counts.
      if (!found || number > best) best = number;
      found = true;
    } else if (number == wanted) {
      return 0;
    }
  }
  if (!found) return kCMErrNoServiceVersion;
  *version = best;
  return 0;
}

// A tool's port is found under its task id in decimal, with the service code as the type: task 42
// of 'inet' is name "42", type "inet". Tools of one service are thus told apart by task.
long ServiceToPort(unsigned long serviceId, unsigned long* port, unsigned long taskId) {
  char type[5];
  CodeToText(serviceId, type);
  std::string name = std::to_string(taskId);
  TUNameServer names;
  unsigned long spec = 0;
  return names.Lookup(name.c_str(), type, port, &spec);
}

long StartCommTool(TCommTool* tool, unsigned long serviceId, TServiceInfo* serviceInfo) {
  if (long result = tool->StartTask(1, 0, 0, kCommToolStackSize, kCommToolPriority, serviceId)) return result;
  unsigned long port = 0;
  // The lookup follows the start directly, so it relies on the tool having registered its port by
  // the time StartTask returns.
  if (long result = ServiceToPort(serviceId, &port, tool->GetMyTask()->GetId())) return result;
  serviceInfo->SetPortId(port);
  serviceInfo->SetServiceId(serviceId);
  return 0;
}

// Takes over the tool object. It returns 1 while the open is outstanding, or an error if the start
// or the send failed.
long StartAndOpenCommTool(TCommTool* tool, unsigned long serviceId, TServiceInfo* serviceInfo,
                          TOptionArray* options, TCMService* service) {
  long result = StartCommTool(tool, serviceId, serviceInfo);
  // The task id has been used by now and the task runs on its own copy, so the original goes in
  // either case.
  delete tool;
  if (result != 0) return result;
  return OpenCommTool(serviceInfo->GetPortId(), options, service);
}

long CommToolOpenResult(TAEvent* event, unsigned long size) {
  // A reply too short to hold a result counts as an error rather than being read.
  if (size < sizeof(TCommToolReply)) return kCommToolUnknownRequest;
  return static_cast<TCommToolReply*>(event)->fResult;
}

long OpenCommTool(unsigned long port, TOptionArray* options, TCMService* service) {
  // The message needs the manager's port and list, so this works only while the manager runs.
  if (gCMWorld == nullptr) return kCMErrUnknownRequest;
  auto* request = static_cast<TCommToolOpenRequest*>(std::malloc(sizeof(TCommToolOpenRequest)));
  auto* reply = static_cast<TCommToolOpenReply*>(std::malloc(sizeof(TCommToolOpenReply)));
  if (request == nullptr || reply == nullptr) {
    // Freeing a null pointer does nothing, so one branch covers either allocation failing.
    std::free(request);
    std::free(reply);
    return kOSErrOutOfMemory;
  }
  // Constructed in place, because malloc gives raw memory and the message later releases it with
  // free.
  new (request) TCommToolOpenRequest;
  new (reply) TCommToolOpenReply;
  // The tool gets the array's address, not a copy. The start record holds the options until the
  // tool has answered.
  request->fOptions.array = options;
  request->fOptionCount = options != nullptr ? options->GetArrayCount() : 0;
  request->fOptionsShared = 0;
  auto* message = new TAsyncServiceMessage;
  long result = message->Init(service);
  if (result == 0)
    result = message->Send(port, request, sizeof *request, reply, sizeof *reply, kCommToolControlRequestType);
  else {
    // Send did not run and so did not take the buffers; handing them over here lets Discard free
    // them.
    message->fRequest = request;
    message->fReply = reply;
  }
  if (result != 0) {
    gCMWorld->Discard(message);
    return result;
  }
  // Tells StartService that the start is still pending, so it keeps the record and sends no reply
  // yet.
  return 1;
}
