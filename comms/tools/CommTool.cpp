// The generic comm tool: its task, the receive loop with channels and timer, the connection state
// machine with aborts, terminations and kills, the option walk and the generic data path.
#include "comms/tools/CommTool.h"

#include <cstdio>
#include <new>

#include "base/HeapSetup.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

namespace comm_tool {
namespace {

constexpr unsigned long kTransportInfoLabel = OptionLabel("tinf");
constexpr unsigned long kPassiveClaimLabel = OptionLabel("cpcm");
constexpr unsigned long kPassiveStateLabel = OptionLabel("cpst");
constexpr unsigned long kConnectInfoLabel = OptionLabel("ctci");
constexpr unsigned long kToolSpecificLabel = OptionLabel("ctso");
// Status that ProcessOptionStart gives an attempt to set the transport info option, which can only
// be read.
constexpr long kReadOnlyOption = -3;
constexpr long kOptionRefused = -1;

// The registration name of a tool's port: the decimal task id and the service id's four characters.
void PortName(unsigned long serviceId, unsigned long taskId, char (&name)[24], char (&type)[5]) {
  // 24 bytes are enough for a 64-bit id too: at most 20 decimal digits and the terminating zero.
  std::snprintf(name, sizeof name, "%lu", taskId);
  // The highest byte comes first: 0x61626364 is shifted by 24, 16, 8 and 0 and gives "abcd".
  for (int k = 0; k < 4; ++k)
    type[k] = static_cast<char>(serviceId >> (24 - 8 * k));
  type[4] = 0;
}

}  // namespace
}  // namespace comm_tool

// Looks the port up with the service id's characters as both name and type. CreatePort registers
// under the decimal task id instead, so this finds a port only if it was registered with the
// service id as its name. The returned code is that of the name server.
long GetToolPort(unsigned long serviceId, unsigned long& port) {
  char name[5];
  for (int k = 0; k < 4; ++k)
    name[k] = static_cast<char>(serviceId >> (24 - 8 * k));
  name[4] = 0;
  unsigned long spec = 0;
  // Cleared first, so a caller does not go on with an old id if the lookup writes nothing.
  port = 0;
  TUNameServer names;
  return names.Lookup(name, name, &port, &spec);
}

// Placeholder step for GetNextTermProc. A step returns 1 when it is finished and 0 when the
// termination has to wait for it.
unsigned char NoTerminationProc(TCommTool*) {
  return 1;
}

TCommTool::TCommTool(unsigned long serviceId, unsigned long heapSize)
    : fServiceId(serviceId), fHeapSize(heapSize) {
  // The channel number picks the handler in ProcessOptionsContinue: 0 goes to the get handler, 1
  // to the put handler and other values to the control handler.
  fGetOptions.fChannel = 0;
  fPutOptions.fChannel = 1;
}

TCommTool::~TCommTool() {
  if (fToolHeap != nullptr) {
    // The heap that was current before TaskConstructor comes back first, so that the current heap
    // is never one that has just been destroyed.
    SetHeap(fSavedHeap);
    DestroyVMHeap(fToolHeap);
    fToolHeap = nullptr;
  }
}

// ----- The task -----

long TCommTool::TaskConstructor() {
  // All state is reset before the first step that can fail, because TaskDestructor runs on a
  // half-built tool and decides by these null pointers and zero flags what there is to undo.
  fConnectState = 0;
  fExit = 0;
  fPortRegistered = 0;
  fPendingKill = 0;
  fPassiveClaim = 0;
  fPassiveState = 0;
  fForwardRequest = nullptr;
  fForwardMessage = nullptr;
  fForwardReply = nullptr;
  fControlOptions = TCommToolOptionInfo{};
  fGetOptions = TCommToolOptionInfo{};
  fGetOptions.fChannel = 0;
  fPutOptions = TCommToolOptionInfo{};
  fPutOptions.fChannel = 1;
  fConnectData = nullptr;
  fConnectDataShadow = 0;
  fTimerPeriod = 0;
  fTimeRemaining = 0;
  fChannelFilter = 0xFFFFFFFF;
  fGetList = nullptr;
  fPutList = nullptr;
  fToolHeap = nullptr;
  long result = 0;
  fSavedHeap = GetHeap();
  if ((result = NewVMHeap(0, fHeapSize, &fToolHeap, 0)) != 0) {
    fToolHeap = nullptr;
  } else {
    // From here on allocations come from the tool's own heap, so this has to precede the creation
    // of the buffer lists below.
    SetHeap(fToolHeap);
    result = CreatePort(fServiceId, fToolPort);
  }
  if (result == 0) {
    // Both lists are allocated before either is checked. If just one allocation fails,
    // TaskDestructor deletes the other.
    fGetList = new (std::nothrow) CBufferList;
    fPutList = new (std::nothrow) CBufferList;
    if (fGetList == nullptr || fPutList == nullptr) result = kOSErrNoMemory;
  }
  if (result == 0) result = fGetList->Init(false);
  if (result == 0) result = fPutList->Init(false);
  // The two shadow segments are members that stay in their lists for the life of the task. A
  // shared transfer only points them at new client memory with Init.
  if (result == 0) result = fGetList->Insert(&fGetShadow);
  if (result == 0) result = fPutList->Insert(&fPutShadow);
  if (result != 0) TaskDestructor();
  return result;
}

// Undoes TaskConstructor and also serves as its failure path, so each step copes with a part that
// was never built. Clearing the pointers and flags makes a second call harmless.
void TCommTool::TaskDestructor() {
  UnRegisterPort();
  // The shadow segments are members of the tool and were not allocated, so they are taken out
  // before the lists are deleted.
  if (fGetList != nullptr) fGetList->RemoveAll();
  if (fPutList != nullptr) fPutList->RemoveAll();
  delete fGetList;
  delete fPutList;
  fGetList = nullptr;
  fPutList = nullptr;
  ProcessOptionsCleanUp(0, &fGetOptions);
  ProcessOptionsCleanUp(0, &fPutOptions);
  ProcessOptionsCleanUp(0, &fControlOptions);
  // A nonzero fConnectDataShadow means that ImportConnectPB allocated the segment. Otherwise
  // fConnectData is the client's own segment and must not be deleted here.
  if (fConnectDataShadow != 0) delete static_cast<CShadowBufferSegment*>(fConnectData);
  fConnectData = nullptr;
  fConnectDataShadow = 0;
}

long TCommTool::CreatePort(unsigned long serviceId, TUPort& port) {
  if (long result = port.Init()) return result;
  char name[24];
  char type[5];
  comm_tool::PortName(serviceId, GetMyTask()->GetId(), name, type);
  TUNameServer names;
  if (long result = names.RegisterName(name, type, port.GetId(), 0)) return result;
  // Set only after the registration succeeded, so that UnRegisterPort does not remove a name this
  // tool never entered.
  fPortRegistered = 1;
  return 0;
}

// Called from both CloseComplete and TaskDestructor; the flag turns the second call into a no-op.
// The name is rebuilt from the current task's id, so this must run in the same task as CreatePort.
void TCommTool::UnRegisterPort() {
  if (fPortRegistered == 0) return;
  char name[24];
  char type[5];
  comm_tool::PortName(fServiceId, GetMyTask()->GetId(), name, type);
  TUNameServer names;
  names.UnRegisterName(name, type);
  fPortRegistered = 0;
}

// Prepares a message whose answer comes back to the tool's own port. TaskMain then receives it
// like any other message, reads refCon from its token and hands it to HandleReply.
long TCommTool::InitAsyncRPCMsg(TUAsyncMessage& message, unsigned long refCon) {
  if (long result = message.Init(1)) return result;
  if (long result = message.fMsg.SetUserRefCon(refCon)) return result;
  return message.SetCollectorPort(fToolPort.GetId());
}

// Gives the index of the highest set bit by counting shifts: 4 becomes 2, then 1, which gives
// channel 2. Lower bits are ignored, so 6 gives 2 as well, and both 0 and 1 give 0.
long TCommTool::RequestTypeToChannelNumber(unsigned long kind) {
  long channel = 0;
  while (kind >= 2) {
    kind >>= 1;
    ++channel;
  }
  return channel;
}

// A set bit lets Receive take messages of that kind. While a request runs its bit is off, so later
// requests of the same kind wait in the port's queue.
void TCommTool::SetChannelFilter(unsigned long kind, unsigned char on) {
  if (on != 0) {
    fChannelFilter |= kind;
  } else {
    fChannelFilter &= ~kind;
  }
}

void TCommTool::TaskMain() {
  while (fExit == 0) {
    // Taken before Receive, so that both the waiting time and the time spent handling the message
    // count against the timer.
    TTime start = GetGlobalTime();
    unsigned long type = 0;
    TUMsgToken token;
    long result = fToolPort.Receive(&fReceivedSize, fReceiveArea, sizeof fReceiveArea, &token, &type,
                                    fTimeRemaining, fChannelFilter);
    if (result == 0) {
      // Answers to the tool's own asynchronous messages arrive on the same port as client requests
      // and are told apart by this bit.
      if ((type & kCommToolCompletionBit) != 0) {
        unsigned long refCon = 0;
        if (token.GetUserRefCon(&refCon) == 0) HandleReply(refCon, type);
      } else {
        unsigned long kind = type & kCommToolRequestKindMask;
        long channel = CommToolChannel(kind);
        // Only a single known kind takes a channel: any other type would overwrite the token of the
        // channel of its highest bit and clear filter bits that no completion restores.
        if (channel < 0) {
          HandleRequest(token, type);
        } else {
          // The token and size are kept here because the request may be answered many passes
          // later, after fReceiveArea has been overwritten by other messages.
          TCommToolChannelRecord& record = fChannels[channel];
          record.fRequestSize = fReceivedSize;
          record.fToken = token;
          record.fBusy = 1;
          // The filter bit goes off before the dispatch. A handler may answer at once, and
          // CompleteRequest then turns the bit on again; in the reverse order it would end up off
          // and no further request of this kind would be received.
          SetChannelFilter(kind, 0);
          DispatchChannel(channel, kind, type);
        }
      }
    }
    // With a period of 100, a message that is done after 30 leaves 70 for the next Receive. If the
    // next one takes 80, that is past 70, so the tick runs and the count starts again at 100.
    // Steady traffic therefore delays ticks but cannot suppress them.
    if (result == kOSErrTimedOut && fTimerPeriod != 0) {
      HandleTimerTick();
      // Read after the tick, so a period changed by HandleTimerTick counts from the next wait.
      fTimeRemaining = fTimerPeriod;
    } else if (fTimerPeriod != 0) {
      int64_t elapsed = (GetGlobalTime() - start).Value();
      if (elapsed >= static_cast<int64_t>(fTimeRemaining)) {
        HandleTimerTick();
        fTimeRemaining = fTimerPeriod;
      } else {
        fTimeRemaining -= static_cast<unsigned long>(elapsed);
      }
    }
    // Runs at the end of every pass, also after a timeout or a failed receive.
    HandleInternalEvent();
  }
}

// Hands the request in fReceiveArea to its handler. A handler may return without answering; the
// channel then stays busy until some later step calls CompleteRequest for it.
void TCommTool::DispatchChannel(long channel, unsigned long kind, unsigned long type) {
  const auto* words = reinterpret_cast<const unsigned long*>(fReceiveArea);
  switch (channel) {
    case kCommToolGetChannel:
      PrepGetRequest();
      break;
    case kCommToolPutChannel:
      PrepPutRequest();
      break;
    case kCommToolControlChannel:
      // The control code is the third word of the message, as is the status kind below, so the
      // request layouts must keep it there.
      DoControl(words[2], type);
      break;
    case kCommToolGetEventChannel:
      GetCommEvent();
      break;
    case kCommToolKillChannel:
      DoKill();
      break;
    case kCommToolStatusChannel:
      DoStatus(words[2], kind);
      break;
    default: {
      auto* request = reinterpret_cast<TCommToolResArbRequest*>(fReceiveArea);
      if (request->fKind == kCommToolResArbRelease) {
        ResArbRelease(request->fResName, request->fResType);
      } else if (request->fKind == kCommToolResArbClaimNotify) {
        ResArbClaimNotification(request->fResName, request->fResType);
      } else {
        CompleteRequest(kCommToolResArbChannel, kCommToolNotSupported);
      }
      break;
    }
  }
}

void TCommTool::HandleRequest(TUMsgToken& token, unsigned long) {
  // The error is given as the result of the call itself, with no reply data. CompleteRequest works
  // differently: it sends 0 here and puts the tool's result into the reply.
  token.ReplyRPC(nullptr, 0, kCommToolUnknownRequest);
}

void TCommTool::HandleReply(unsigned long refCon, unsigned long) {
  // A late answer for options whose request ended meanwhile is dropped.
  if (refCon != kCommToolForwardedOptionsRefCon || (fControlOptions.fFlags & kOptionInfoForwarded) == 0)
    return;
  // The left-over flag must go before the walk is completed again, or ProcessOptionsComplete would
  // forward the same options a second time.
  fControlOptions.fFlags &= ~(kOptionInfoLeftOver | kOptionInfoForwarded);
  // The result is read from the reply before the call, which may delete fForwardReply while
  // cleaning up.
  ProcessOptionsComplete(fForwardReply->fResult, &fControlOptions);
}

// ----- Answers -----

long TCommTool::CompleteRequest(TUMsgToken& token, long result) {
  // A token with reply id 0 gets an empty answer, and the result is not passed on.
  if (token.GetReplyId() == 0) return token.ReplyRPC(nullptr, 0, 0);
  TCommToolReply reply;
  return CompleteRequest(token, result, reply);
}

// The tool's result travels in fResult, while the returned value only tells whether the answer
// itself could be delivered.
long TCommTool::CompleteRequest(TUMsgToken& token, long result, TCommToolReply& reply) {
  reply.fResult = result;
  // The length comes from fSize because the reply is often a larger derived type, of which sizeof
  // would see only the base.
  long copied = token.ReplyRPC(&reply, reply.fSize, 0);
  return copied;
}

long TCommTool::CompleteRequest(long channel, long result) {
  TCommToolReply reply;
  return CompleteRequest(channel, result, reply);
}

// Answers the running request of a channel at most once: the first call frees the channel and
// later calls return 0 without sending. Kills, closes and terminations rely on this, since several
// of them may try to finish the same request.
long TCommTool::CompleteRequest(long channel, long result, TCommToolReply& reply) {
  TCommToolChannelRecord& record = fChannels[channel];
  if (record.fBusy == 0) return 0;
  record.fBusy = 0;
  // Channel numbers and request kinds are tied by this shift: channel 2 has the kind bit 4.
  SetChannelFilter(1ul << channel, 1);
  TUMsgToken token = record.fToken;
  return CompleteRequest(token, result, reply);
}

// Answers the queued requests of one kind until Receive reports an error. The request already
// running on the channel is not touched, because it has left the queue.
long TCommTool::FlushChannel(unsigned long kind, long result) {
  for (;;) {
    // A separate area keeps the request that is being handled in fReceiveArea intact.
    alignas(8) unsigned char area[128];
    unsigned long size = 0;
    unsigned long type = 0;
    TUMsgToken token;
    if (fToolPort.Receive(&size, area, sizeof area, &token, &type, 0, kind, 1) != 0) break;
    if (token.GetReplyId() != 0) {
      TCommToolReply reply;
      CompleteRequest(token, result, reply);
    }
  }
  return 0;
}

long TCommTool::GetConnectState() {
  auto* request = reinterpret_cast<TCommToolStatusRequest*>(fReceiveArea);
  // Without shared memory to write to, the request succeeds and no state is delivered.
  if (request->fStatusMemId == 0) return 0;
  // Narrowed to a fixed 32 bits, so that exactly four bytes go to the client.
  uint32_t state = static_cast<uint32_t>(fConnectState);
  TUSharedMem memory(request->fStatusMemId);
  long result = memory.CopyToShared(&state, sizeof state, 0);
  // The memory belongs to the client, so the id is let go before the local wrapper is destroyed.
  memory.DetachId();
  return result;
}

void TCommTool::DoStatus(unsigned long kind, unsigned long) {
  long result = kind == kCommToolStatusConnectionState ? GetConnectState() : kCommToolNotSupported;
  CompleteRequest(kCommToolStatusChannel, result);
}

void TCommTool::ResArbRelease(unsigned char* name, unsigned char* type) {
  // Both flags come from passive options handled in ProcessOptionStart, and both must be nonzero
  // before a release is even tried.
  if (fPassiveClaim != 0 && fPassiveState != 0) {
    ResArbReleaseStart(name, type);
  } else {
    ResArbReleaseComplete(kCommToolReleaseRefused);
  }
}

void TCommTool::ResArbReleaseStart(unsigned char*, unsigned char*) {
  CompleteRequest(kCommToolResArbChannel, kCommToolReleaseRefused);
}

void TCommTool::ResArbReleaseComplete(long result) {
  CompleteRequest(kCommToolResArbChannel, result);
}

void TCommTool::ResArbClaimNotification(unsigned char*, unsigned char*) {
  CompleteRequest(kCommToolResArbChannel, kCommToolClaimRefused);
}

// ----- Control requests -----

void TCommTool::AnswerControl(long result) {
  CompleteRequest(kCommToolControlChannel, result);
}

// The connect value goes back on failure as well as on success.
void TCommTool::AnswerConnect(long result) {
  TCommToolConnectReply reply;
  reply.fConnectValue = fConnectValue;
  CompleteRequest(kCommToolControlChannel, result, reply);
}

void TCommTool::AnswerOpen(long result, unsigned long port) {
  TCommToolOpenReply reply;
  reply.fPortId = port;
  CompleteRequest(kCommToolControlChannel, result, reply);
}

void TCommTool::DoControl(unsigned long code, unsigned long) {
  // Remembered because the option walk and the termination may finish in a later pass, where
  // ContinueOptionOwner and TerminateComplete choose their next step by it.
  fCurrentControlCode = code;
  switch (code) {
    case kCommToolOpen:
      Open();
      break;
    case kCommToolClose:
      Close();
      break;
    case kCommToolConnect:
      Connect();
      break;
    case kCommToolListen:
      Listen();
      break;
    case kCommToolAccept:
      Accept();
      break;
    case kCommToolDisconnect:
      Disconnect();
      break;
    case kCommToolRelease:
      Release();
      break;
    case kCommToolBind:
      Bind();
      break;
    case kCommToolUnbind:
      Unbind();
      break;
    case kCommToolOptionMgmt:
      OptionMgmt(reinterpret_cast<TCommToolOptionMgmtRequest*>(fReceiveArea));
      break;
    case kCommToolGetProtAddr:
      GetProtAddr();
      break;
    default:
      AnswerControl(kCommToolNotSupported);
      break;
  }
}

// Only starts the option walk. The answer follows from OpenContinue, or from OpenOptionsComplete
// if the options or OpenStart fail.
void TCommTool::Open() {
  auto* request = reinterpret_cast<TCommToolOpenRequest*>(fReceiveArea);
  ProcessControlOptions(request->fOptionsShared, request->fOptions, request->fOptionCount);
}

void TCommTool::Connect() {
  if (ConnectCheck() != 0) {
    AnswerControl(kCommToolAlreadyConnected);
  } else {
    StartConnection(false);
  }
}

void TCommTool::Listen() {
  if (ConnectCheck() != 0) {
    AnswerControl(kCommToolAlreadyConnected);
  } else {
    StartConnection(true);
  }
}

// Continues a connection that Listen began. A successful listen keeps kToolSettingUp set, so
// ConnectCheck would refuse here and kToolListening is tested instead.
void TCommTool::Accept() {
  if ((fConnectState & kToolListening) == 0) {
    AnswerControl(kCommToolNotConnected);
    return;
  }
  if (long result = ImportConnectPB()) {
    // Ends the listening as well, so the client has to issue a new listen after this failure.
    AcceptComplete(result);
    return;
  }
  auto* request = reinterpret_cast<TCommToolConnectRequest*>(fReceiveArea);
  ProcessControlOptions(request->fShared, request->fOptions, request->fOptionCount);
}

// The answer comes from TerminateComplete, once the connection is down, and not from here.
void TCommTool::Disconnect() {
  if ((fConnectState & (kToolSettingUp | kToolConnected)) == 0) {
    DisconnectComplete(kCommToolNotConnected);
    return;
  }
  fConnectState |= kToolDisconnecting;
  // The first cause wins, so a value set earlier stays. With 2, TerminateComplete posts no
  // disconnect event.
  if (fDisconnectValue == 0) fDisconnectValue = 2;
  StartAbort(kCommToolTerminated);
}

void TCommTool::Release() {
  if ((fConnectState & (kToolSettingUp | kToolConnected)) == 0) {
    AnswerControl(kCommToolNotConnected);
    return;
  }
  // No answer is sent here: the termination under way finds this request on the control channel
  // and answers it with 0.
  if ((fConnectState & kToolTerminating) != 0) return;
  // From now on PrepGetRequest and PrepPutRequest refuse new transfers, while a put that is
  // already running may finish.
  fConnectState |= kToolReleasePending;
  if (fDisconnectValue == 0) fDisconnectValue = 3;
  // A result of 0 means the answer comes later, either at the end of the termination or after the
  // running put.
  if (long result = ReleaseStart(); result != 0) ReleaseComplete(result);
}

void TCommTool::Bind() {
  if ((fConnectState & (kToolSettingUp | kToolConnected)) != 0) {
    AnswerControl(kCommToolAlreadyConnected);
  } else if ((fConnectState & kToolBound) != 0) {
    // The size tells whether the request has option fields at all. In a shorter request those
    // bytes would be leftovers of an earlier message in fReceiveArea.
    AnswerControl(kCommToolAlreadyBound);
  } else if (fChannels[kCommToolControlChannel].fRequestSize >= kCommToolBindRequestWithOptionsSize) {
    auto* request = reinterpret_cast<TCommToolBindRequest*>(fReceiveArea);
    ProcessControlOptions(request->fOptionsShared, request->fOptions, request->fOptionCount);
  } else {
    ProcessControlOptions(0, TCommToolOptions{nullptr}, 0);
  }
}

void TCommTool::Unbind() {
  if ((fConnectState & (kToolSettingUp | kToolConnected)) != 0) {
    UnbindComplete(kCommToolAlreadyConnected);
  } else if ((fConnectState & kToolBound) != 0) {
    UnbindStart();
  } else {
    // Unbinding a tool that is not bound counts as success.
    UnbindComplete(0);
  }
}

// Besides testing, this clears what the previous connection left behind: the termination index and
// mask, the hold count, the disconnect value and a comm event still parked. It must therefore pass
// before each new connect or listen, and a refusal changes nothing.
long TCommTool::ConnectCheck() {
  if ((fConnectState & (kToolSettingUp | kToolConnected)) != 0) return kCommToolAlreadyConnected;
  fCommEvent.fResult = 0;
  fTermIndex = 0;
  fTermMask = 0;
  fDisconnectValue = 0;
  fAbortHoldCount = 0;
  return 0;
}

void TCommTool::StartConnection(bool listen) {
  // Set before the import so that the failure paths below, which clear it, leave the state as it
  // was.
  fConnectState |= kToolSettingUp;
  if (long result = ImportConnectPB()) {
    if (listen) {
      ListenComplete(result);
    } else {
      ConnectComplete(result);
    }
    return;
  }
  auto* request = reinterpret_cast<TCommToolConnectRequest*>(fReceiveArea);
  ProcessControlOptions(request->fShared, request->fOptions, request->fOptionCount);
}

// Takes over the connect data. Unshared data is the client's segment, used directly. Shared data
// gets a new shadow segment owned by the tool, and fConnectDataShadow stays nonzero only in that
// case, which is what later decides about deleting it.
long TCommTool::ImportConnectPB() {
  auto* request = reinterpret_cast<TCommToolConnectRequest*>(fReceiveArea);
  fConnectValue = request->fConnectValue;
  fConnectDataShadow = request->fShared;
  if (request->fShared == 0) {
    fConnectData = request->fData.segment;
    return 0;
  }
  fConnectData = nullptr;
  if (request->fData.sharedMemId == 0) {
    fConnectDataShadow = 0;
    return 0;
  }
  auto* segment = new (std::nothrow) CShadowBufferSegment;
  if (segment == nullptr) {
    fConnectDataShadow = 0;
    return kOSErrNoMemory;
  }
  if (long result = segment->Init(request->fData.sharedMemId, 0, -1)) {
    delete segment;
    fConnectDataShadow = 0;
    return result;
  }
  fConnectData = segment;
  return 0;
}

// Frees the shadow segment and closes the option walk. The result can change on the way: a success
// turns into an error if the options cannot be copied back, so callers answer with the returned
// value.
long TCommTool::CopyBackConnectPB(long result) {
  if (fConnectDataShadow != 0) delete static_cast<CShadowBufferSegment*>(fConnectData);
  fConnectDataShadow = 0;
  fConnectData = nullptr;
  return ProcessOptionsCleanUp(result, &fControlOptions);
}

void TCommTool::OpenOptionsComplete(long result) {
  if (result == 0) result = OpenStart(fControlOptions.fOptions);
  if (result == 0) {
    OpenContinue();
    return;
  }
  ProcessOptionsCleanUp(result, &fControlOptions);
  // Answered before Close, so the AnswerControl at the end of the close finds the channel free and
  // sends no second reply.
  AnswerOpen(result, 0);
  Close();
}

void TCommTool::OpenContinue() {
  long result = OpenComplete();
  // A result of 1 leaves the open unanswered and its options in place, to be finished by a later
  // call of this method.
  if (result == 1) return;
  long cleaned = ProcessOptionsCleanUp(result, &fControlOptions);
  if (result == 0) result = cleaned;
  AnswerOpen(result, fToolPort.GetId());
  if (result != 0) Close();
}

long TCommTool::OpenStart(TOptionArray*) {
  return 0;
}

long TCommTool::OpenComplete() {
  return 0;
}

// The generic tool has no transport, so this step and its siblings below complete at once, inside
// the call.
void TCommTool::ConnectStart() {
  ConnectComplete(0);
}

void TCommTool::ListenStart() {
  ListenComplete(0);
}

void TCommTool::AcceptStart() {
  AcceptComplete(0);
}

void TCommTool::BindStart() {
  BindComplete(0);
}

void TCommTool::UnbindStart() {
  UnbindComplete(0);
}

void TCommTool::GetProtAddr() {
  AnswerControl(kCommToolNotSupported);
}

// Fills in the first connect info option of the request. Get-current receives fConnectInfo and
// other opcodes are refused.
void TCommTool::AnswerConnectInfo() {
  TOptionArray* options = fControlOptions.fOptions;
  if (options == nullptr) return;
  for (long k = 0; k < options->GetArrayCount(); ++k) {
    TOption* option = options->OptionAt(k);
    if (option == nullptr || option->Label() != comm_tool::kConnectInfoLabel) continue;
    if (option->OpCode() == kOptionOpGetCurrent) {
      option->CopyDataFrom(&fConnectInfo);
      option->SetStatus(0);
    } else {
      option->SetStatus(comm_tool::kOptionRefused);
    }
    option->SetProcessed();
    break;
  }
}

void TCommTool::ConnectComplete(long result) {
  fConnectState &= ~kToolSettingUp;
  if (result == 0) {
    fConnectState |= kToolConnected;
    // Must come before CopyBackConnectPB, which copies the options to the client and then frees
    // them.
    AnswerConnectInfo();
  }
  AnswerConnect(CopyBackConnectPB(result));
}

void TCommTool::ListenComplete(long result) {
  // On success kToolSettingUp stays set, so a further connect, listen or bind is refused until
  // Accept or a termination ends this phase.
  if (result != 0) fConnectState &= ~(kToolSettingUp | kToolListening);
  AnswerConnect(CopyBackConnectPB(result));
}

void TCommTool::AcceptComplete(long result) {
  fConnectState &= ~kToolListening;
  ConnectComplete(result);
}

void TCommTool::BindComplete(long result) {
  // The options are copied back first, so the tool counts as bound only if that worked too.
  result = ProcessOptionsCleanUp(result, &fControlOptions);
  if (result == 0) fConnectState |= kToolBound;
  AnswerControl(result);
}

void TCommTool::UnbindComplete(long result) {
  if (result == 0) fConnectState &= ~kToolBound;
  AnswerControl(result);
}

void TCommTool::DisconnectComplete(long result) {
  fConnectState &= ~kToolDisconnecting;
  AnswerControl(result);
}

void TCommTool::ReleaseComplete(long result) {
  fConnectState &= ~kToolReleasePending;
  AnswerControl(result);
}

// Returns 0 when the release is waiting or under way, and otherwise a result with which the caller
// must finish it at once.
long TCommTool::ReleaseStart() {
  // A running put delays the release; ContinuePendingRelease calls this again when the put ends.
  if (fChannels[kCommToolPutChannel].fBusy != 0) return 0;
  if ((fConnectState & kToolTerminating) != 0) return fAbortReason;
  if ((fConnectState & (kToolSettingUp | kToolConnected)) == 0) return kCommToolNotConnected;
  StartAbort(kCommToolTerminated);
  return 0;
}

// Works in two rounds if a connection exists. The first call only starts the abort and returns 0;
// TerminateComplete sees kToolClosing and calls again, and this time the queues are flushed and
// the tool ends. Without a connection, one call does it all and returns 1.
unsigned char TCommTool::Close() {
  fConnectState |= kToolClosing;
  if ((fConnectState & (kToolSettingUp | kToolConnected)) == 0) {
    FlushChannel(kCommToolGetRequestType, kCommToolClosing);
    FlushChannel(kCommToolPutRequestType, kCommToolClosing);
    FlushChannel(kCommToolControlRequestType, kCommToolClosing);
    FlushChannel(kCommToolGetEventRequestType, kCommToolClosing);
    FlushChannel(kCommToolKillRequestType, kCommToolClosing);
    CloseComplete(0);
    return 1;
  }
  if (fDisconnectValue == 0) fDisconnectValue = 2;
  StartAbort(kCommToolTerminated);
  return 0;
}

void TCommTool::CloseComplete(long result) {
  // TaskMain leaves its loop at the end of the current pass, so the answers below are still sent.
  fExit = 1;
  // A client waiting for a comm event would otherwise wait on a tool that no longer runs.
  if (fChannels[kCommToolGetEventChannel].fBusy != 0) {
    TCommToolGetEventReply closing;
    CompleteRequest(kCommToolGetEventChannel, kCommToolClosing, closing);
  }
  fConnectState &= ~kToolClosing;
  // Done before the answer, so a client that hears of the close can no longer find the port by
  // name.
  UnRegisterPort();
  AnswerControl(result);
}

// ----- Aborts and termination -----

long TCommTool::StartAbort(long reason) {
  if ((fConnectState & kToolTerminating) != 0) return fAbortReason;
  if ((fConnectState & (kToolSettingUp | kToolConnected)) == 0) return kCommToolNotConnected;
  fConnectState |= kToolTerminating;
  fAbortReason = reason;
  if (fAbortHoldCount == 0) {
    fConnectState |= kToolTermStepsRunning;
    // The abort takes one hold itself, so that AllowAbort finds a count of 1 and goes on when a
    // waiting step is finished.
    fAbortHoldCount = 1;
    TerminateConnection();
  }
  return 0;
}

// Called at the end of an operation with the state bits it had set; returns 1 if the caller must
// stop. Reason 0 only asks whether a termination is under way, while another reason starts one if
// the connection is up and not yet ending.
unsigned char TCommTool::ShouldAbort(unsigned long bitsToClear, long reason) {
  fConnectState &= ~bitsToClear;
  if (reason == 0) return (fConnectState & kToolTerminating) != 0 ? 1 : 0;
  if (fDisconnectValue == 0) fDisconnectValue = 2;
  if ((fConnectState & kToolTerminating) != 0 || (fConnectState & (kToolSettingUp | kToolConnected)) == 0)
    return 1;
  StartAbort(reason);
  return 1;
}

// Keeps an abort from running its steps while the tool is in the middle of something. Each hold
// needs one AllowAbort.
void TCommTool::HoldAbort() {
  ++fAbortHoldCount;
}

void TCommTool::AllowAbort() {
  // With two holds, StartAbort only marks the termination. The first AllowAbort lowers the count
  // to 1; the second finds 1, leaves it there and runs the steps. A later call at 1 resumes the
  // steps after one that had to wait.
  if ((fConnectState & kToolTerminating) != 0 && fAbortHoldCount == 1) {
    fConnectState |= kToolTermStepsRunning;
    TerminateConnection();
  } else if (fAbortHoldCount > 0) {
    --fAbortHoldCount;
  }
}

void TCommTool::GetNextTermProc(unsigned long, unsigned long& mask, CommToolTermProc& proc) {
  // A mask of 0 ends the list of steps, so the generic tool goes straight to TerminateComplete.
  mask = 0;
  proc = NoTerminationProc;
}

void TCommTool::TerminateConnection() {
  for (;;) {
    unsigned long mask = 0;
    CommToolTermProc proc = NoTerminationProc;
    GetNextTermProc(fTermIndex, mask, proc);
    // Advanced before the step runs, so that a resumed termination carries on with the next step
    // and does not repeat this one.
    ++fTermIndex;
    fTermMask = mask;
    if (mask == 0) {
      TerminateComplete();
      return;
    }
    // A step is skipped if none of its state bits is set. One that returns 0 suspends the loop
    // until AllowAbort enters it again.
    if ((mask & fConnectState) != 0 && proc(this) == 0) return;
  }
}

void TCommTool::TerminateComplete() {
  // The reason is saved and the state cleared before any request is answered, because the methods
  // called below read both. Close in particular ends the tool only when the connection bits are
  // gone; otherwise it would start another abort.
  long reason = fAbortReason;
  fAbortReason = 0;
  fConnectState &= ~kToolTerminationClears;
  GetComplete(reason, 0, 0);
  PutComplete(reason, 0);
  // A close that waited for the termination now answers the requests still queued and ends the tool.
  if ((fConnectState & kToolClosing) != 0) {
    Close();
  } else if (fChannels[kCommToolControlChannel].fBusy != 0) {
    // A request that was building the connection fails with the reason. Disconnect and release
    // asked for this end, so they succeed.
    switch (fCurrentControlCode) {
      case kCommToolConnect:
        ConnectComplete(reason);
        break;
      case kCommToolListen:
        ListenComplete(reason);
        break;
      case kCommToolAccept:
        AcceptComplete(reason);
        break;
      case kCommToolDisconnect:
        DisconnectComplete(0);
        break;
      case kCommToolRelease:
        ReleaseComplete(0);
        break;
      case kCommToolOptionMgmt:
        OptionMgmtComplete(reason);
        break;
      default:
        AnswerControl(reason);
        break;
    }
  }
  // Finishes a kill of the control request that caused this termination. If no kill is pending,
  // the kill channel is free and nothing is sent.
  KillRequestComplete(kCommToolControlRequestType, 0);
  // No event for the value 2, which disconnects, closes and kills set. A release, with 3, does
  // report the end.
  if (fDisconnectValue != 2) {
    fCommEvent.fEventCode = kCommToolDisconnectEvent;
    fCommEvent.fEventTime = GetGlobalTime();
    fCommEvent.fEventValue = fDisconnectValue;
    fCommEvent.fServiceId = fServiceId;
    // Holds kCommToolEventParked if no client was waiting; GetCommEvent then delivers the event
    // from fCommEvent. There is room for one event only.
    fCommEvent.fResult = PostCommEvent(fCommEvent, 0);
  }
}

// ----- Kills -----

void TCommTool::KillRequestComplete(unsigned long kinds, long error) {
  fPendingKill &= ~kinds;
  if (fKillError == 0) fKillError = error;
  if (fPendingKill == 0) CompleteRequest(kCommToolKillChannel, fKillError);
}

void TCommTool::DoKill() {
  auto* request = reinterpret_cast<TCommToolKillRequest*>(fReceiveArea);
  // Clients build masks from the four killable kinds only; other bits are ignored.
  fPendingKill = request->fRequestTypeMask & kCommToolDefaultKillMask;
  fKillError = 0;
  // The whole mask is already in fPendingKill, so a kind that is finished at once cannot answer
  // the kill while others are outstanding. For each kind the queued requests go first, then the
  // running one; if none is running, its bit is dropped.
  if ((fPendingKill & kCommToolGetRequestType) != 0) {
    FlushChannel(kCommToolGetRequestType, kCommToolKilled);
    if (fChannels[kCommToolGetChannel].fBusy != 0) {
      KillGet();
    } else {
      fPendingKill &= ~kCommToolGetRequestType;
    }
  }
  if ((fPendingKill & kCommToolPutRequestType) != 0) {
    FlushChannel(kCommToolPutRequestType, kCommToolKilled);
    if (fChannels[kCommToolPutChannel].fBusy != 0) {
      KillPut();
    } else {
      fPendingKill &= ~kCommToolPutRequestType;
    }
  }
  if ((fPendingKill & kCommToolControlRequestType) != 0) {
    FlushChannel(kCommToolControlRequestType, kCommToolKilled);
    if (fChannels[kCommToolControlChannel].fBusy != 0) {
      // If the options of the control request are with the next tool, that tool must give them up
      // first, so the kill is passed on to it.
      unsigned long next = ForwardOptions();
      if (next != 0 && (fControlOptions.fFlags & kOptionInfoForwarded) != 0) {
        TCommToolKillRequest kill;
        kill.fRequestTypeMask = kCommToolControlRequestType;
        TCommToolReply answer;
        unsigned long replySize = 0;
        TUPort port(next);
        long sent = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &kill, sizeof kill,
                                    kCommToolKillRequestType, 0, 0, &answer, sizeof answer);
        port.DetachId();
        if (sent != 0) {
          // If the kill cannot be passed on, its error ends the whole kill and no further kinds
          // are tried.
          fPendingKill = 0;
          CompleteRequest(kCommToolKillChannel, sent);
          return;
        }
      }
      DoKillControl(kCommToolKillRequestType);
    } else {
      fPendingKill &= ~kCommToolControlRequestType;
    }
  }
  if ((fPendingKill & kCommToolGetEventRequestType) != 0) {
    FlushChannel(kCommToolGetEventRequestType, kCommToolKilled);
    if (fChannels[kCommToolGetEventChannel].fBusy != 0) {
      DoKillGetCommEvent();
    } else {
      fPendingKill &= ~kCommToolGetEventRequestType;
    }
  }
  // Has no effect if KillRequestComplete has already answered, since the channel is free by then.
  if (fPendingKill == 0) CompleteRequest(kCommToolKillChannel, fKillError);
}

void TCommTool::DoKillControl(unsigned long) {
  // Only a connection being set up or a pending release can be killed; for other control requests
  // the kill reports that it is not supported.
  if ((fConnectState & (kToolSettingUp | kToolReleasePending)) == 0) {
    KillRequestComplete(kCommToolControlRequestType, kCommToolNotSupported);
    return;
  }
  if (fDisconnectValue == 0) fDisconnectValue = 2;
  // On any other result a termination is running, and the kill is ticked off at the end of
  // TerminateComplete.
  if (StartAbort(kCommToolTerminated) == kCommToolNotConnected)
    KillRequestComplete(kCommToolControlRequestType, kCommToolNotConnected);
}

// ----- Comm events -----

long TCommTool::PostCommEvent(TCommToolGetEventReply& event, long result) {
  // The event is not stored here. The caller keeps it and notes the returned code.
  if (fChannels[kCommToolGetEventChannel].fBusy == 0) return kCommToolEventParked;
  CompleteRequest(kCommToolGetEventChannel, result, event);
  return 0;
}

// Without a parked event nothing is answered, and the request stays on its channel until the next
// event, a kill or the close.
void TCommTool::GetCommEvent() {
  if (fCommEvent.fResult == kCommToolEventParked) {
    PostCommEvent(fCommEvent, 0);
    // Set after the posting, because fCommEvent is itself the reply and its fResult is overwritten
    // with the 0 being sent. The mark keeps the same event from being delivered twice.
    fCommEvent.fResult = kCommToolEventDelivered;
  }
}

void TCommTool::DoKillGetCommEvent() {
  if (fChannels[kCommToolGetEventChannel].fBusy != 0) {
    TCommToolGetEventReply reply;
    CompleteRequest(kCommToolGetEventChannel, kCommToolKilled, reply);
  }
  KillRequestComplete(kCommToolGetEventRequestType, 0);
}

// ----- Options -----

void TCommTool::ProcessControlOptions(unsigned char shared, TCommToolOptions options, long count) {
  fControlOptions.fFlags = 0;
  if (shared != 0) {
    // For a shared request the options field holds a shared memory id in place of a pointer. The
    // flag makes ProcessOptions convert it before use.
    fControlOptions.fFlags |= kOptionInfoShared;
    fControlOptions.fOptionCount = count;
  }
  fControlOptions.fOptions = options.array;
  fControlOptions.fChannel = 2;
  ProcessOptions(&fControlOptions);
}

void TCommTool::ProcessOptions(TCommToolOptionInfo* info) {
  if (info->fOptions == nullptr) {
    ProcessOptionsComplete(0, info);
    return;
  }
  if ((info->fFlags & kOptionInfoShared) != 0) {
    unsigned long id = reinterpret_cast<uintptr_t>(info->fOptions);
    // The id must not remain in the pointer: if a later step fails, ProcessOptionsCleanUp would
    // take it for an array.
    info->fOptions = nullptr;
    auto* array = new (std::nothrow) TOptionArray;
    if (array == nullptr) {
      ProcessOptionsComplete(kOSErrNoMemory, info);
      return;
    }
    info->fOptions = array;
    // Ownership is noted before Init, so an array whose Init fails is still deleted by the
    // clean-up.
    info->fFlags |= kOptionInfoOwnsArray;
    if (long result = array->Init(id, info->fOptionCount)) {
      ProcessOptionsComplete(result, info);
      return;
    }
  }
  info->fOptionsIterator = new (std::nothrow) TOptionIterator(info->fOptions);
  if (info->fOptionsIterator == nullptr) {
    ProcessOptionsComplete(kOSErrNoMemory, info);
    return;
  }
  // Marks the walk as open. Late handler completions are accepted, and options copied back, only
  // while this flag is set.
  info->fFlags |= kOptionInfoIterator;
  ProcessOptionsContinue(info);
}

// Walks the options until the end, until a handler has to wait or until the rest turns out to be
// for another tool. It is entered again by ProcessCommOptionComplete and picks up where the
// iterator stands.
void TCommTool::ProcessOptionsContinue(TCommToolOptionInfo* info) {
  for (;;) {
    TOption* option = info->fOptionsIterator->CurrentOption();
    if (option == nullptr) {
      ProcessOptionsComplete(0, info);
      return;
    }
    // Moved on before the option is handled, so a walk resumed after a pending handler starts with
    // the next option. The current one stays in fCurrentOption for its status.
    info->fOptionsIterator->Advance();
    info->fCurrentOption = option;
    if (option->IsProcessed() || option->Kind() == kServiceOption) continue;
    // This option's first data word names a service id. If it is another tool's, the walk stops
    // and the remaining options are left over for forwarding; if it is this tool's, or the option
    // is too short for an id, the walk goes on.
    if (option->Label() == comm_tool::kToolSpecificLabel) {
      if (option->Length() >= sizeof(unsigned long) &&
          *reinterpret_cast<const unsigned long*>(option->Data()) != fServiceId) {
        info->fFlags |= kOptionInfoLeftOver;
        ProcessOptionsComplete(0, info);
        return;
      }
      option->SetProcessed();
      continue;
    }
    if (option->Kind() == kServiceSpecificOption && option->Length() + kOptionHeaderSize >= 32 &&
        *reinterpret_cast<const unsigned long*>(option->Data()) != fServiceId) {
      info->fFlags |= kOptionInfoLeftOver;
      // Not marked as processed, so the next tool will still handle it.
      option->SetStatus(kOptionNotMine);
      continue;
    }
    unsigned long opCode = option->OpCode();
    if (opCode < kOptionOpFirst || opCode >= kOptionOpLimit) {
      option->SetStatus(kOptionBadOpCode);
      // Marked as processed, so a bad opcode is reported here and not tried again by another tool.
      option->SetProcessed();
      continue;
    }
    long result;
    if (info->fChannel == 0) {
      result = ProcessGetBytesOptionStart(option, option->Label(), opCode);
    } else if (info->fChannel == 1) {
      result = ProcessPutBytesOptionStart(option, option->Label(), opCode);
    } else {
      result = ProcessOptionStart(option, option->Label(), opCode);
    }
    // The handler took the option over and must report later through the completion method of its
    // channel, which resumes the walk.
    if (result == kOptionHandlerPending) return;
    if (result == kOptionHandlerNotMine) {
      info->fFlags |= kOptionInfoLeftOver;
      option->SetStatus(kOptionNotMine);
      continue;
    }
    option->SetStatus(result);
    option->SetProcessed();
  }
}

void TCommTool::ProcessCommOptionComplete(long result, TCommToolOptionInfo* info) {
  // A handler that finishes its option after the request ended (killed or terminated meanwhile)
  // finds no walk to continue.
  if ((info->fFlags & kOptionInfoIterator) == 0 || info->fOptionsIterator == nullptr) return;
  TOption* option = info->fCurrentOption;
  if (option != nullptr) {
    if (result == kOptionHandlerNotMine) {
      info->fFlags |= kOptionInfoLeftOver;
      option->SetStatus(kOptionNotMine);
    } else {
      option->SetStatus(result);
      option->SetProcessed();
    }
  }
  // The rest of the walk runs inside this call, and may go as far as answering the request.
  ProcessOptionsContinue(info);
}

void TCommTool::ProcessOptionComplete(long result) {
  ProcessCommOptionComplete(result, &fControlOptions);
}

void TCommTool::ProcessGetBytesOptionComplete(long result) {
  ProcessCommOptionComplete(result, &fGetOptions);
}

void TCommTool::ProcessPutBytesOptionComplete(long result) {
  ProcessCommOptionComplete(result, &fPutOptions);
}

long TCommTool::ProcessGetBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  return ProcessOptionStart(option, label, opCode);
}

long TCommTool::ProcessPutBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  return ProcessOptionStart(option, label, opCode);
}

// Answers the options the generic tool knows. A returned status is stored in the option, except
// for kOptionHandlerNotMine, which leaves the option for the next tool.
long TCommTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOpCode(opCode);
  if (label == kServiceIdentifierLabel) {
    if (opCode == kOptionOpGetDefault) {
      TCMOServiceIdentifier fresh;
      option->CopyDataFrom(&fresh);
      return 0;
    }
    // Opcodes other than get-default all receive the current identity; a set changes nothing.
    TCMOServiceIdentifier identity;
    identity.fServiceId = fServiceId;
    identity.fPortId = fToolPort.GetId();
    option->CopyDataFrom(&identity);
    return 0;
  }
  if (label == comm_tool::kTransportInfoLabel) {
    if (set) return comm_tool::kReadOnlyOption;
    if (opCode == kOptionOpGetDefault) return comm_tool::kOptionRefused;
    option->CopyDataFrom(&fTransportInfo);
    return 0;
  }
  if (label == comm_tool::kPassiveClaimLabel || label == comm_tool::kPassiveStateLabel) {
    const bool claim = label == comm_tool::kPassiveClaimLabel;
    unsigned char& value = claim ? fPassiveClaim : fPassiveState;
    if (opCode == kOptionOpGetDefault) {
      // Clears at most 8 bytes and never goes beyond the option: a length of 4 clears 4 bytes, a
      // length of 20 clears 8.
      for (unsigned long k = 0; k < option->Length() && k < 8; ++k)
        option->Data()[k] = 0;
      return 0;
    }
    if (opCode == kOptionOpGetCurrent) {
      if (option->Length() > 0) option->Data()[0] = value;
      return 0;
    }
    // The claim flag is fixed once the tool is bound, while the state flag may still change.
    if (claim && (fConnectState & kToolBound) != 0) return comm_tool::kOptionRefused;
    // An option without data sets the flag to 0.
    value = option->Length() > 0 ? option->Data()[0] : 0;
    return 0;
  }
  return kOptionHandlerNotMine;
}

unsigned long TCommTool::ForwardOptions() {
  // Zero means that there is no further tool. Another value is used as the port id to which
  // options and kills are sent.
  return 0;
}

// Ends a walk in one of three ways: an error cleans up and goes to the owner, left-over control
// options are sent to the next tool, and otherwise the owner continues. Options of an open, a get
// or a put are not forwarded.
void TCommTool::ProcessOptionsComplete(long result, TCommToolOptionInfo* info) {
  if (result != 0) result = ProcessOptionsCleanUp(result, info);
  if (result == 0 && (info->fFlags & kOptionInfoLeftOver) != 0 && info == &fControlOptions &&
      fCurrentControlCode != kCommToolOpen) {
    if (unsigned long next = ForwardOptions(); next != 0) {
      if ((info->fFlags & kOptionInfoForwardMade) == 0) {
        fForwardRequest = new (std::nothrow) TCommToolOptionMgmtRequest;
        fForwardReply = new (std::nothrow) TCommToolReply;
        fForwardMessage = new (std::nothrow) TUAsyncMessage;
        if (fForwardRequest == nullptr || fForwardReply == nullptr || fForwardMessage == nullptr) {
          result = kOSErrNoMemory;
        } else {
          result = InitAsyncRPCMsg(*fForwardMessage, kCommToolForwardedOptionsRefCon);
        }
        if (result != 0) {
          // The clean-up deletes whichever of the three objects could be allocated and returns the
          // error unchanged.
          ContinueOptionOwner(ProcessOptionsCleanUp(result, info), info);
          return;
        }
        info->fFlags |= kOptionInfoForwardMade;
      }
      // The array is passed as a plain pointer, not as shared memory, so it must stay alive until
      // the answer arrives. That is why nothing is cleaned up on this path.
      fForwardRequest->fOptions.array = info->fOptions;
      fForwardRequest->fOptionCount = info->fOptions != nullptr ? info->fOptions->GetArrayCount() : 0;
      fForwardRequest->fOpCode = kOptionOpProcess;
      fForwardRequest->fOptionsShared = 0;
      TUPort port(next);
      result = port.SendRPCGoo(fForwardMessage->GetMsgId(), fForwardMessage->GetReplyMemId(), nullptr,
                               fForwardRequest, sizeof *fForwardRequest, kCommToolControlRequestType,
                               kSendAsync, 0, fForwardReply, sizeof *fForwardReply);
      port.DetachId();
      if (result == 0) {
        info->fFlags |= kOptionInfoForwarded;
        // The owner is not called yet. HandleReply completes the walk when the next tool has
        // answered.
        return;
      }
      result = ProcessOptionsCleanUp(result, info);
    }
  }
  ContinueOptionOwner(result, info);
}

// Gets and puts are recognised by the address of their record, control requests by the code that
// DoControl saved. The success path leaves the options in place, since the completion methods copy
// them back later.
void TCommTool::ContinueOptionOwner(long result, TCommToolOptionInfo* info) {
  if (info == &fGetOptions) {
    GetOptionsComplete(result);
    return;
  }
  if (info == &fPutOptions) {
    PutOptionsComplete(result);
    return;
  }
  switch (fCurrentControlCode) {
    case kCommToolOpen:
      OpenOptionsComplete(result);
      break;
    case kCommToolConnect:
      ConnectOptionsComplete(result);
      break;
    case kCommToolListen:
      ListenOptionsComplete(result);
      break;
    case kCommToolAccept:
      AcceptOptionsComplete(result);
      break;
    case kCommToolBind:
      BindOptionsComplete(result);
      break;
    case kCommToolOptionMgmt:
      OptionMgmtComplete(result);
      break;
    default:
      break;
  }
}

void TCommTool::ConnectOptionsComplete(long result) {
  if (result == 0) {
    ConnectStart();
  } else {
    ConnectComplete(result);
  }
}

void TCommTool::ListenOptionsComplete(long result) {
  if (result == 0) {
    // Set before ListenStart, which may complete at once, and cleared by ListenComplete if it
    // fails.
    fConnectState |= kToolListening;
    ListenStart();
  } else {
    ListenComplete(result);
  }
}

void TCommTool::AcceptOptionsComplete(long result) {
  if (result == 0) {
    AcceptStart();
  } else {
    AcceptComplete(result);
  }
}

void TCommTool::BindOptionsComplete(long result) {
  if (result == 0) {
    BindStart();
  } else {
    BindComplete(result);
  }
}

// Ends an option walk and frees what it allocated. Errors pass through unchanged, and only a
// success copies an owned array back to the client. A repeated call finds nothing left to do and
// returns its argument.
long TCommTool::ProcessOptionsCleanUp(long result, TCommToolOptionInfo* info) {
  if (result == 0 && (info->fFlags & kOptionInfoOwnsArray) != 0 && info->fOptions != nullptr &&
      (info->fFlags & kOptionInfoIterator) != 0) {
    result = info->fOptions->ShadowCopyBack();
  }
  info->fFlags &= ~(kOptionInfoIterator | kOptionInfoLeftOver | kOptionInfoForwarded |
                    kOptionInfoForwardMade | kOptionInfoShared);
  delete info->fOptionsIterator;
  info->fOptionsIterator = nullptr;
  // Only an array built from shared memory is deleted; one passed by pointer remains the client's.
  if ((info->fFlags & kOptionInfoOwnsArray) != 0) {
    delete info->fOptions;
    info->fFlags &= ~kOptionInfoOwnsArray;
  }
  info->fOptions = nullptr;
  info->fCurrentOption = nullptr;
  // The forwarding objects belong to the control request alone, so finishing a get or put must
  // leave them.
  if (info == &fControlOptions) {
    delete fForwardRequest;
    delete fForwardMessage;
    delete fForwardReply;
    fForwardRequest = nullptr;
    fForwardMessage = nullptr;
    fForwardReply = nullptr;
  }
  return result;
}

void TCommTool::OptionMgmt(TCommToolOptionMgmtRequest* request) {
  if (request->fOpCode == kOptionOpProcess) {
    ProcessControlOptions(request->fOptionsShared, request->fOptions, request->fOptionCount);
    return;
  }
  // The other operations write a list into the client's memory, so without any there is nothing to
  // do.
  if (request->fOptions.sharedMemId == 0) {
    AnswerControl(0);
    return;
  }
  if (request->fOpCode != kOptionOpGetDefault && request->fOpCode != kOptionOpGetCurrent) {
    AnswerControl(kCommToolNotSupported);
    return;
  }
  auto* array = new (std::nothrow) TOptionArray;
  long result = array == nullptr ? kOSErrNoMemory : array->Init();
  if (result == 0)
    result = request->fOpCode == kOptionOpGetDefault ? AddDefaultOptions(array) : AddCurrentOptions(array);
  if (result == 0 && request->fOptionsShared != 0)
    result = array->CopyToShared(request->fOptions.sharedMemId);
  delete array;
  AnswerControl(result);
}

void TCommTool::OptionMgmtComplete(long result) {
  AnswerControl(ProcessOptionsCleanUp(result, &fControlOptions));
}

// ----- Data transfer -----

void TCommTool::RefuseTransfer(long channel, long result) {
  CompleteRequest(channel, result);
}

// Checks the connection, prepares the buffer and starts the option walk; the transfer begins in
// GetOptionsComplete. Refusals come before any option state is set up, so they have nothing to
// clean.
void TCommTool::PrepGetRequest() {
  auto* request = reinterpret_cast<TCommToolGetRequest*>(fReceiveArea);
  if ((fConnectState & kToolConnected) == 0) {
    RefuseTransfer(kCommToolGetChannel, kCommToolNotConnected);
    return;
  }
  if ((fConnectState & kToolReleasePending) != 0) {
    RefuseTransfer(kCommToolGetChannel, kCommToolReleasing);
    return;
  }
  CBufferList* buffer = request->fData.list;
  if (request->fShared != 0) {
    if (long result = fGetShadow.Init(request->fData.sharedMemId, 0, -1)) {
      RefuseTransfer(kCommToolGetChannel, result);
      return;
    }
    // The list must start again from the beginning, since its segment now shows different memory.
    fGetList->Reset();
    buffer = fGetList;
  }
  fGetOptions.fFlags = 0;
  fGetOptions.fOptions = nullptr;
  // Option fields are read only if the request is long enough to contain them; otherwise the null
  // pointer above makes the walk end at once.
  if (fChannels[kCommToolGetChannel].fRequestSize >= kCommToolGetRequestWithOptionsSize) {
    if (request->fShared != 0) {
      fGetOptions.fFlags |= kOptionInfoShared;
      fGetOptions.fOptionCount = request->fOptionCount;
    }
    fGetOptions.fOptions = request->fOptions.array;
  }
  // Copied out of fReceiveArea, because an option handler may wait and the next message would
  // overwrite the request.
  fGetBuffer = buffer;
  fGetImmediate = request->fImmediate;
  fGetFramed = request->fFrameData;
  fGetThreshold = request->fThreshold;
  ProcessOptions(&fGetOptions);
}

void TCommTool::GetOptionsComplete(long result) {
  if (result != 0) {
    GetComplete(result, 0, 0);
  } else if (fGetFramed != 0) {
    GetFramedBytes(fGetBuffer);
  } else if (fGetImmediate == 0) {
    GetBytes(fGetBuffer);
  } else {
    GetBytesImmediate(fGetBuffer, fGetThreshold);
  }
}

// The generic version ignores the threshold and does an ordinary get.
void TCommTool::GetBytesImmediate(CBufferList* buffer, unsigned long) {
  GetBytes(buffer);
}

void TCommTool::GetComplete(long result, unsigned char endOfFrame, unsigned long count) {
  // Done even if no get is running, so a termination also closes an option walk left open. A
  // failed copy-back replaces the result.
  result = ProcessOptionsCleanUp(result, &fGetOptions);
  if (fChannels[kCommToolGetChannel].fBusy == 0) return;
  TCommToolGetReply reply;
  reply.fEndOfFrame = endOfFrame != 0 ? 1 : 0;
  reply.fGetBytesCount = count;
  CompleteRequest(kCommToolGetChannel, result, reply);
}

void TCommTool::KillGetComplete(long error) {
  if (fChannels[kCommToolGetChannel].fBusy != 0) {
    // Passing the kill code prevents the options from being copied back.
    ProcessOptionsCleanUp(kCommToolKilled, &fGetOptions);
    TCommToolGetReply reply;
    CompleteRequest(kCommToolGetChannel, kCommToolKilled, reply);
  }
  // Also reached if the get had already ended by itself; the kill must still be ticked off.
  KillRequestComplete(kCommToolGetRequestType, error);
}

void TCommTool::PrepPutRequest() {
  auto* request = reinterpret_cast<TCommToolPutRequest*>(fReceiveArea);
  if ((fConnectState & kToolConnected) == 0) {
    RefuseTransfer(kCommToolPutChannel, kCommToolNotConnected);
    return;
  }
  if ((fConnectState & kToolReleasePending) != 0) {
    RefuseTransfer(kCommToolPutChannel, kCommToolReleasing);
    return;
  }
  CBufferList* buffer = request->fData.list;
  if (request->fShared != 0) {
    // The window is limited to the size named in the request, whereas a get passes -1.
    if (long result = fPutShadow.Init(request->fData.sharedMemId, 0, static_cast<long>(request->fSize))) {
      RefuseTransfer(kCommToolPutChannel, result);
      return;
    }
    // Positioned at the start without widening the segment's window past the request's byte count.
    fPutList->Seek(0, kSeekFromStart);
    buffer = fPutList;
  }
  fPutOptions.fFlags = 0;
  fPutOptions.fOptions = nullptr;
  if (fChannels[kCommToolPutChannel].fRequestSize >= kCommToolPutRequestWithOptionsSize) {
    if (request->fShared != 0) {
      fPutOptions.fFlags |= kOptionInfoShared;
      fPutOptions.fOptionCount = request->fOptionCount;
    }
    fPutOptions.fOptions = request->fOptions.array;
  }
  // As for a get, these outlive the request in fReceiveArea while option handlers wait.
  fPutBuffer = buffer;
  fPutFramed = request->fFrameData;
  fPutEndOfFrame = request->fEndOfFrame;
  ProcessOptions(&fPutOptions);
}

void TCommTool::PutOptionsComplete(long result) {
  if (result != 0) {
    PutComplete(result, 0);
  } else if (fPutFramed != 0) {
    PutFramedBytes(fPutBuffer, fPutEndOfFrame);
  } else {
    PutBytes(fPutBuffer);
  }
}

void TCommTool::PutComplete(long result, unsigned long count) {
  result = ProcessOptionsCleanUp(result, &fPutOptions);
  if (fChannels[kCommToolPutChannel].fBusy == 0) return;
  TCommToolPutReply reply;
  reply.fPutBytesCount = count;
  CompleteRequest(kCommToolPutChannel, result, reply);
  // Must follow the answer, which frees the put channel: ReleaseStart would otherwise see a busy
  // put and keep waiting.
  ContinuePendingRelease();
}

void TCommTool::ContinuePendingRelease() {
  // A release that waited for the put goes on, unless a termination has already ended the connection.
  if ((fConnectState & kToolReleasePending) != 0 &&
      (fConnectState & (kToolSettingUp | kToolConnected)) != 0) {
    if (long started = ReleaseStart(); started != 0) ReleaseComplete(started);
  }
}

void TCommTool::KillPutComplete(long error) {
  // Noted now, because answering the put clears the busy flag.
  const bool running = fChannels[kCommToolPutChannel].fBusy != 0;
  if (running) {
    ProcessOptionsCleanUp(kCommToolKilled, &fPutOptions);
    CompleteRequest(kCommToolPutChannel, kCommToolKilled);
  }
  KillRequestComplete(kCommToolPutRequestType, error);
  // A killed put ends as a completed one does: a release that waited for it must not wait for ever.
  if (running) ContinuePendingRelease();
}
