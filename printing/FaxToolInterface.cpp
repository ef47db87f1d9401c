// The fax tool interface: session set-up (bind, connect or listen and accept), pages as option
// requests, bands as put requests, and the close (kill, then disconnect). At most one request of each
// kind (control, option, data, kill) is outstanding; every error goes to the matching completion.
#include "printing/FaxToolInterface.h"

#include <algorithm>
#include <cstring>

#include "comms/manager/CommManager.h"
#include "comms/scripting/ModemNavigator.h"
#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionCatalogue.h"
#include "kernel/GenericCalls.h"
#include "kernel/Ports.h"

namespace {

constexpr unsigned long kFaxSessionInfoLabel = OptionLabel("fsif");
// A session information option is usable when the tool processed it and its status is 0.
constexpr unsigned long kFaxOptionDoneMask = 0x800000FF;
constexpr unsigned long kFaxOptionDone = 0x80000000;

TOption* FindFaxSessionInfo(TOptionArray* options) {
  if (options == nullptr) return nullptr;
  for (long index = 0; index < options->GetArrayCount(); ++index) {
    TOption* option = options->OptionAt(index);
    if (option != nullptr && option->Label() == kFaxSessionInfoLabel) return option;
  }
  return nullptr;
}

}  // namespace

TFaxToolInterface::~TFaxToolInterface() {
  if (toolPort.GetId() != 0) {
    TCommToolControlRequest close(kCommToolClose);
    TCommToolReply reply;
    Send(&close, sizeof close, kCommToolControlRequestType, &reply, sizeof reply, nullptr, 0);
  }
  bandBuffers.RemoveAll();
}

long TFaxToolInterface::Init(TOptionArray* options, unsigned long id, unsigned long eventClass) {
  if (long result = TAEventHandler::Init(id, eventClass)) return result;
  return DoInit(options);
}

long TFaxToolInterface::DoInit(TOptionArray* options) {
  // The navigator merges the user's modem set-up; without a navigator there is nothing to merge.
  if (UseModemNavigator() && ContainsModemService(options)) {
    const long navigated = RunModemNavigator(options);
    if (navigated != 0 && navigated != kNavigatorErrNone) return navigated;
  }
  TServiceInfo info;
  if (long result = CMStartService(options, &info)) return result;
  toolPort.CopyObject(info.GetPortId());
  optionPending = 0;
  optionRequest.fOpCode = kOptionOpProcess;
  optionRequest.fOptions.array = &requestOptions;
  optionRequest.fOptionCount = 1;
  TAEventWorld* world = GetEventWorld();
  const unsigned long collector = world != nullptr ? world->GetMyPort()->GetId() : 0;
  for (TUAsyncMessage* message : {&controlMessage, &dataMessage, &optionMessage, &killMessage}) {
    if (long result = message->Init(1)) return result;
    if (long result = message->SetCollectorPort(collector)) return result;
    if (long result = message->fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(this))) return result;
  }
  if (long result = requestOptions.Init()) return result;
  if (long result = bandOptions.Init()) return result;
  sendBandOption.SetOpCode(kOptionOpSetRequired);
  putRequest.fData.list = &bandBuffers;
  putRequest.fOptions.array = &bandOptions;
  putRequest.fOptionCount = 1;
  if (long result = bandBuffers.Init(false)) return result;
  initialised = true;
  return 0;
}

long TFaxToolInterface::SetDefaultConfig(TOptionArray* config, unsigned long modemFlags) {
  if (long result = config->RemoveAllOptions()) return result;
  TCMOServiceIdentifier fax;
  fax.SetAsService(kFaxService);
  fax.fServiceId = kFaxService;
  if (long result = config->InsertOptionAt(config->GetArrayCount(), &fax)) return result;
  TCMOServiceIdentifier modem;
  modem.SetAsService(kModemServiceId);
  modem.fServiceId = kModemServiceId;
  modem.fPortId = modemFlags;
  if (long result = config->InsertOptionAt(config->GetArrayCount(), &modem)) return result;
  TCMOModemConnectType connectType;
  connectType.SetOpCode(kOptionOpSetRequired);
  connectType.faxConnection = 1;
  connectType.dataConnection = 0;
  if (long result = config->InsertOptionAt(config->GetArrayCount(), &connectType)) return result;
  TCMOFaxDirection direction;
  direction.SetOpCode(kOptionOpSetRequired);
  direction.transmit = 1;
  direction.receive = 0;
  return config->InsertOptionAt(config->GetArrayCount(), &direction);
}

long TFaxToolInterface::SetDefaultOptions(TOptionArray* options) {
  if (long result = options->RemoveAllOptions()) return result;
  TCMOFaxPageSetUp pageSetUp;
  pageSetUp.SetOpCode(kOptionOpSetRequired);
  return options->InsertOptionAt(0, &pageSetUp);
}

long TFaxToolInterface::SetFaxOptions(TOptionArray* options) {
  return SetDefaultOptions(options);
}

long TFaxToolInterface::SetMinScanLineTime(unsigned long ms) {
  if (optionPending) return kFaxInterfaceErrOptionPending;
  TCMOFaxMinScanLineTime option;
  option.minScanLineTime = ms;
  if (long result = requestOptions.RemoveAllOptions()) return result;
  if (long result = requestOptions.InsertOptionAt(0, &option)) return result;
  optionReply = TCommToolReply();
  long result = Send(&optionRequest, sizeof optionRequest, kCommToolControlRequestType, &optionReply,
                     sizeof optionReply, &optionMessage, 0);
  return result != 0 ? result : optionReply.fResult;
}

bool TFaxToolInterface::AETestEvent(TAEvent* event) {
  return event != nullptr && event->fEventClass == kSystemEventClass && event->fEventID == kFaxToolEventId;
}

long TFaxToolInterface::Send(void* request, unsigned long size, unsigned long kind, void* reply,
                             unsigned long replySize, TUAsyncMessage* message, unsigned char async) {
  if (toolPort.GetId() == 0) return kFaxInterfaceErrNoOptions;
  if (async)
    return toolPort.SendRPCGoo(message->GetMsgId(), message->GetReplyMemId(), nullptr, request, size, kind,
                               kSendAsync, 0, reply, replySize);
  unsigned long replyBytes = 0;
  return toolPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replyBytes, request, size, kind, 0, 0,
                             reply, replySize);
}

// ----- Session set-up -----

void TFaxToolInterface::OpenSession(TOptionArray* options, unsigned char* phone, unsigned long length,
                                    unsigned char async) {
  if (options == nullptr) {
    OpenSessionComplete(kFaxInterfaceErrNoOptions, 0, 0, 0, 0);
    return;
  }
  sessionOptions = options;
  if (long result = InitConnect(phone, length)) {
    OpenSessionComplete(result, 0, 0, 0, 0);
    return;
  }
  answering = 0;
  PostBind(async);
}

void TFaxToolInterface::AcceptSession(TOptionArray* options, unsigned char async) {
  if (options == nullptr) {
    AcceptSessionComplete(kFaxInterfaceErrNoOptions, 0, 0, 0);
    return;
  }
  sessionOptions = options;
  if (long result = InitConnect(nullptr, 0)) {
    AcceptSessionComplete(result, 0, 0, 0);
    return;
  }
  answering = 1;
  // The tool learns the modem's fax classes at its bind; a listen without one has no class to answer
  // in, so an answering session binds first, as an originating one does.
  PostBind(async);
}

long TFaxToolInterface::InitConnect(unsigned char* phone, unsigned long length) {
  if (phone != nullptr && length != 0) {
    // The address option holds at most kMaxPhoneNumberLength characters; a longer number is cut.
    TCMAPhoneNumber number(length);
    std::memcpy(number.fPhoneNumber, phone, number.fCount);
    if (long result = sessionOptions->InsertOptionAt(sessionOptions->GetArrayCount(), &number)) return result;
  }
  sessionInfo = TCMOFaxSessionInfo();
  sessionInfo.SetOpCode(kOptionOpGetCurrent);
  return sessionOptions->InsertOptionAt(sessionOptions->GetArrayCount(), &sessionInfo);
}

void TFaxToolInterface::FailSession(long error) {
  CleanUpAfterConnect();
  if (answering)
    AcceptSessionComplete(error, 0, 0, 0);
  else
    OpenSessionComplete(error, 0, 0, 0, 0);
}

bool TFaxToolInterface::TakeSessionInfo() {
  TOption* info = FindFaxSessionInfo(sessionOptions);
  if (info == nullptr || (info->fFlags & kFaxOptionDoneMask) != kFaxOptionDone) return false;
  const unsigned long length = std::min<unsigned long>(info->Length(), sessionInfo.Length());
  std::memcpy(reinterpret_cast<unsigned char*>(&sessionInfo) + kOptionHeaderSize, info->Data(), length);
  return true;
}

// Sends a control request to the tool. Asynchronously it is marked pending and its reply comes as an
// event; synchronously the reply is waited for. False when the session failed (and was ended) or the
// reply is still to come; true when a synchronous request succeeded.
bool TFaxToolInterface::SendControl(void* request, unsigned long size, unsigned char async,
                                    unsigned char* pending) {
  controlReply = TCommToolConnectReply();
  if (async) {
    *pending = 1;
    if (long result = Send(request, size, kCommToolControlRequestType, &controlReply, sizeof controlReply,
                           &controlMessage, 1)) {
      *pending = 0;
      FailSession(result);
    }
    return false;
  }
  long result =
      Send(request, size, kCommToolControlRequestType, &controlReply, sizeof controlReply, nullptr, 0);
  if (result == 0) result = controlReply.fResult;
  if (result != 0) {
    FailSession(result);
    return false;
  }
  return true;
}

void TFaxToolInterface::PostBind(unsigned char async) {
  bindRequest.fOptions.array = nullptr;
  bindRequest.fOptionCount = 0;
  if (!SendControl(&bindRequest, sizeof bindRequest, async, &bindPending)) return;
  PostConnect(0);
}

void TFaxToolInterface::PostConnect(unsigned char async) {
  connectRequest = TCommToolConnectRequest(answering ? kCommToolListen : kCommToolConnect);
  sessionOptions->Reset();
  connectRequest.fOptions.array = sessionOptions;
  connectRequest.fOptionCount = sessionOptions->GetArrayCount();
  if (!SendControl(&connectRequest, sizeof connectRequest, async, &connectPending)) return;
  CleanUpAfterConnect();
  if (answering) {
    // Listening ended with a caller: accept it.
    connectRequest = TCommToolConnectRequest(kCommToolAccept);
    if (!SendControl(&connectRequest, sizeof connectRequest, 0, &connectPending)) return;
  }
  if (!TakeSessionInfo()) {
    FailSession(kFaxInterfaceErrNoOptions);
    return;
  }
  if (answering)
    AcceptSessionComplete(0, sessionInfo.horizontalResolution, sessionInfo.verticalResolution,
                          sessionInfo.bitRate);
  else
    OpenSessionComplete(0, 1, 0, sessionInfo.horizontalResolution, sessionInfo.verticalResolution);
}

// ----- Completions of asynchronous requests -----

void TFaxToolInterface::AECompletionProc(TUMsgToken* token, unsigned long*, TAEvent*) {
  if (token == nullptr) return;
  const unsigned long id = token->GetCollectedId() != 0 ? token->GetCollectedId() : token->GetMsgId();
  if (id == controlMessage.GetMsgId()) {
    if (bindPending) {
      bindPending = 0;
      if (controlReply.fResult == 0)
        PostConnect(1);
      else
        FailSession(controlReply.fResult);
    } else if (connectPending) {
      connectPending = 0;
      if (controlReply.fResult != 0) {
        FailSession(controlReply.fResult);
      } else if (answering && connectRequest.fRequestCode == kCommToolListen) {
        if (!TakeSessionInfo()) {
          FailSession(kFaxInterfaceErrNoOptions);
          return;
        }
        connectRequest = TCommToolConnectRequest(kCommToolAccept);
        SendControl(&connectRequest, sizeof connectRequest, 1, &connectPending);
      } else if (answering) {
        AcceptSessionComplete(0, sessionInfo.horizontalResolution, sessionInfo.verticalResolution,
                              sessionInfo.bitRate);
      } else {
        CleanUpAfterConnect();
        if (TakeSessionInfo())
          OpenSessionComplete(0, 1, 0, sessionInfo.horizontalResolution, sessionInfo.verticalResolution);
        else
          FailSession(kFaxInterfaceErrNoOptions);
      }
    } else {
      CloseSessionComplete(controlReply.fResult);
    }
  } else if (id == optionMessage.GetMsgId()) {
    optionPending = 0;
    long result = optionReply.fResult;
    unsigned char lastPage = 0;
    if (auto* option = static_cast<TOptionExtended*>(requestOptions.OptionAt(0))) {
      if (result == 0) result = static_cast<long>(option->fExtensionError);
      if (pendingOptionKind == kConfirmPageKind) lastPage = static_cast<TCMOFaxEndMessage*>(option)->lastPage;
    }
    CompleteOption(pendingOptionKind, result, lastPage);
  } else if (id == killMessage.GetMsgId()) {
    ContinueClose();
  } else if (id == dataMessage.GetMsgId()) {
    if (getPending) {
      getPending = 0;
      GetBandComplete(getReply.fResult, getReply.fGetBytesCount, getReply.fEndOfFrame);
    } else {
      PrintBandComplete(putReply.fResult);
    }
  }
}

// ----- Close -----

void TFaxToolInterface::CloseSession(unsigned char async) {
  killRequest.fRequestTypeMask = kCommToolControlRequestType;
  killReply = TCommToolReply();
  if (async) {
    if (long result = Send(&killRequest, sizeof killRequest, kCommToolKillRequestType, &killReply,
                           sizeof killReply, &killMessage, 1))
      CloseSessionComplete(result);
    return;
  }
  long first = Send(&killRequest, sizeof killRequest, kCommToolKillRequestType, &killReply, sizeof killReply,
                    nullptr, 0);
  connectRequest = TCommToolConnectRequest(kCommToolDisconnect);
  connectPending = 0;
  controlReply = TCommToolConnectReply();
  long sent = Send(&connectRequest, sizeof connectRequest, kCommToolControlRequestType, &controlReply,
                   sizeof controlReply, nullptr, 0);
  if (first == 0) first = sent;
  CloseSessionComplete(first != 0 ? first : controlReply.fResult);
}

void TFaxToolInterface::ContinueClose() {
  connectRequest = TCommToolConnectRequest(kCommToolDisconnect);
  connectPending = 0;
  bindPending = 0;
  controlReply = TCommToolConnectReply();
  if (long result = Send(&connectRequest, sizeof connectRequest, kCommToolControlRequestType, &controlReply,
                         sizeof controlReply, &controlMessage, 1))
    CloseSessionComplete(result);
}

// ----- Pages -----

void TFaxToolInterface::CompleteOption(long kind, long result, unsigned char lastPage) {
  switch (kind) {
    case kBeginPageKind:
      BeginPageComplete(result);
      break;
    case kEndPageKind:
      EndPageComplete(result);
      break;
    case kConfirmPageKind:
      ConfirmReceivedPageComplete(result, lastPage);
      break;
    default:
      break;
  }
}

void TFaxToolInterface::SendOption(const TOption* option, long kind, unsigned char async) {
  long result = requestOptions.RemoveAllOptions();
  if (result == 0) result = requestOptions.InsertOptionAt(0, option);
  if (result != 0) {
    CompleteOption(kind, result, 0);
    return;
  }
  optionReply = TCommToolReply();
  if (async) {
    pendingOptionKind = kind;
    result = Send(&optionRequest, sizeof optionRequest, kCommToolControlRequestType, &optionReply,
                  sizeof optionReply, &optionMessage, 1);
    if (result != 0)
      CompleteOption(kind, result, 0);
    else
      optionPending = 1;
    return;
  }
  result = Send(&optionRequest, sizeof optionRequest, kCommToolControlRequestType, &optionReply,
                sizeof optionReply, nullptr, 0);
  unsigned char lastPage = 0;
  if (result == 0) result = optionReply.fResult;
  if (auto* returned = static_cast<TOptionExtended*>(requestOptions.OptionAt(0))) {
    if (result == 0 && optionReply.fResult == 0) result = static_cast<long>(returned->fExtensionError);
    if (kind == kConfirmPageKind) lastPage = static_cast<TCMOFaxEndMessage*>(returned)->lastPage;
  }
  CompleteOption(kind, result, lastPage);
}

void TFaxToolInterface::BeginPage(unsigned char async) {
  if (optionPending) {
    BeginPageComplete(kFaxInterfaceErrOptionPending);
    return;
  }
  TCMOFaxStartPage start;
  SendOption(&start, kBeginPageKind, async);
}

void TFaxToolInterface::EndPage(unsigned char async, unsigned char lastPage) {
  if (optionPending) {
    EndPageComplete(kFaxInterfaceErrOptionPending);
    return;
  }
  TCMOFaxEndMessage end;
  end.lastPage = lastPage;
  SendOption(&end, kEndPageKind, async);
}

void TFaxToolInterface::ConfirmReceivedPage(unsigned char pageKept, unsigned char async) {
  if (optionPending) {
    ConfirmReceivedPageComplete(kFaxInterfaceErrOptionPending, 0);
    return;
  }
  TCMOFaxEndMessage end;
  end.pageKept = pageKept;
  SendOption(&end, kConfirmPageKind, async);
}

// ----- Bands -----

void TFaxToolInterface::SendBand(unsigned char async) {
  putReply = TCommToolPutReply();
  putRequest.fData.list = &bandBuffers;
  putRequest.fOptions.array = &bandOptions;
  putRequest.fOptionCount = bandOptions.GetArrayCount();
  long result = Send(&putRequest, sizeof putRequest, kCommToolPutRequestType, &putReply, sizeof putReply,
                     &dataMessage, async);
  if (async) {
    if (result != 0) PrintBandComplete(result);
    return;
  }
  PrintBandComplete(result != 0 ? result : putReply.fResult);
}

void TFaxToolInterface::PrintBand(unsigned char* bits, unsigned long lines, unsigned long rowBytes,
                                  unsigned long leftWhite, unsigned char async) {
  bandBuffers.RemoveAll();
  // A band of blank lines carries no bits: only its line count.
  static char noBits = 0;
  const bool blank = bits == nullptr || rowBytes == 0;
  long result = blank ? bandSegment.Init(&noBits, 0)
                      : bandSegment.Init(reinterpret_cast<char*>(bits), static_cast<long>(rowBytes * lines));
  if (result == 0) result = bandBuffers.Insert(&bandSegment);
  if (result == 0) {
    sendBandOption.rowsInBand = lines;
    sendBandOption.bytesPerRow = blank ? 0 : rowBytes;
    sendBandOption.leftOffset = blank ? 0 : leftWhite;
    result = bandOptions.RemoveAllOptions();
    if (result == 0) result = bandOptions.InsertOptionAt(0, &sendBandOption);
  }
  if (result != 0) {
    PrintBandComplete(result);
    return;
  }
  SendBand(async);
}

void TFaxToolInterface::PrintBandContinue(long result, unsigned char async) {
  if (result != 0) {
    PrintBandComplete(result);
    return;
  }
  bandSegment.Reset();
  SendBand(async);
}

void TFaxToolInterface::GetBand(unsigned char* buffer, unsigned long size, unsigned char async) {
  bandBuffers.RemoveAll();
  long result = bandSegment.Init(reinterpret_cast<char*>(buffer), static_cast<long>(size));
  if (result == 0) result = bandBuffers.Insert(&bandSegment);
  if (result != 0) {
    GetBandComplete(result, 0, 0);
    return;
  }
  getRequest = TCommToolGetRequest();
  getRequest.fData.list = &bandBuffers;
  // The request's flag word 0x100 asks for framed data: the fax tool hands pages over only as frames,
  // each get ending with the end-of-frame byte once the page is over.
  getRequest.fFrameData = 1;
  getReply = TCommToolGetReply();
  result = Send(&getRequest, kCommToolGetRequestSize, kCommToolGetRequestType, &getReply, sizeof getReply,
                &dataMessage, async);
  if (async) {
    if (result != 0)
      GetBandComplete(result, 0, 0);
    else
      getPending = 1;
    return;
  }
  GetBandComplete(result != 0 ? result : getReply.fResult, getReply.fGetBytesCount, getReply.fEndOfFrame);
}
