/*
 * Serves a client's fax connection on top of a separate modem tool, turning bind, connect, page
 * options, puts and gets into requests to that tool's port. Requests go out asynchronously and
 * their replies come back through HandleReply, where fPhase decides whether the bind steps, phase
 * A or a running session takes them. A session, class 1 or class 2, calls back into the tool to
 * send, receive, time and complete, and a request that cannot be sent reaches it as a failed
 * reply. One modem message, one reply record and one timer are shared by all of this, so the next
 * modem request has to wait for the reply to the last. Binding must come before connecting, since
 * it chooses the fax class, and termination runs in steps that may pause for a reply and be
 * resumed by it.
 */
#include "printing/fax/FaxTool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "kernel/GenericCalls.h"
#include "printing/fax/FaxToolCodes.h"

// What the tool keeps beyond plain words: the options' state, the session and the records of the
// requests it sends to the modem tool.
struct TFaxToolState {
  // Declared ahead of the two sessions because members are built in this order and both sessions
  // are given options.station by the constructor.
  TFaxOptionState options;
  TT30Session session;
  TFaxClass2Session class2;
  // The request records live here and not on the stack, because the requests are sent
  // asynchronously and the functions that fill them return before the reply arrives.
  TClassOneModemControlRequest command;
  TCommToolConnectRequest connect;
  TCommToolBindRequest bind;
  TCommToolOptionMgmtRequest optionRequest;
  TOptionArray optionArray;
  TCommToolKillRequest kill;
  // Filled by the modem tool's answer to the last request and wiped by SendModemRequest before the
  // next one, so what is needed from it must be read before another request is made.
  TClassOneModemCmdReply reply;
  // Separate from reply, since a kill goes out while the command it ends still has its own reply
  // record in use.
  TCommToolReply killReply;
  TCMOFramingParms framing;
  // The one segment that wraps a session's frame or data block. It is put into list for a modem
  // command, and list is emptied again when the reply comes or the next block is prepared.
  CBufferSegment segment;
  CBufferList list;
  // Set when a bind that came without client options needs an array to carry the serial buffer
  // option; freed once the modem tool has answered the bind, or by CompleteBind.
  TOptionArray* sbufArray = nullptr;
  // The client's option whose processing goes on after ProcessOptionStart returned; StartPageDone
  // answers it and clears this.
  TOption* asyncOption = nullptr;
  // The buffer of the put or get in progress, null when there is none. PutDone and KillPut take
  // the byte count they report from it.
  CBufferList* clientBuffer = nullptr;

  explicit TFaxToolState(PClass2SessionLink* link)
      : session(link, options.station), class2(link, options.station) {}
};

namespace {

// The bytes of a client buffer, read row by row.
bool ReadFaxClientRow(CBufferList* buffer, uint8_t* row, int32_t bytes) {
  // A short read counts as a failure, so a row that is only partly filled is not passed off as a
  // whole one.
  return buffer != nullptr && buffer->Getn(row, bytes) == bytes;
}

}  // namespace

TFaxTool::TFaxTool(unsigned long serviceId) : TCommTool(serviceId) {}

TFaxTool::~TFaxTool() = default;

long TFaxTool::TaskConstructor() {
  // Until the base class is up there is nothing to undo, so its error goes straight back. Later
  // failures run TaskDestructor, which copes with a null fS.
  if (long result = TCommTool::TaskConstructor()) return result;
  fS = new (std::nothrow) TFaxToolState(this);
  if (fS == nullptr) {
    TaskDestructor();
    return kFaxErrOutOfMemory;
  }
  fPhase = EPhase::kA;
  fPendingProgress = 0;
  if (long result = Init()) {
    TaskDestructor();
    return result;
  }
  return 0;
}

// Gives the two request messages their reference numbers, by which HandleReply tells the replies
// apart. The timer message has none: its expiry arrives as a request and is known by its message
// id.
long TFaxTool::Init() {
  if (long result = InitAsyncRPCMsg(fModemMessage, kFaxRefModemCommand)) return result;
  if (long result = InitAsyncRPCMsg(fKillMessage, kFaxRefKillTerminating)) return result;
  if (long result = fTimerMessage.Init(0)) return result;
  if (long result = fS->list.Init(false)) return result;
  return fS->optionArray.Init();
}

// Stops the timer first, so that no expiry is left pending for a tool that is going away, then
// empties the list and the option array before the record holding them is deleted. Also reached
// from a failed TaskConstructor, hence the null test.
void TFaxTool::TaskDestructor() {
  if (fTimerRunning != 0) fTimerMessage.Abort();
  fTimerRunning = 0;
  if (fS != nullptr) {
    fS->list.RemoveAll();
    fS->optionArray.RemoveAllOptions();
    delete fS->sbufArray;
    delete fS;
    fS = nullptr;
  }
  TCommTool::TaskDestructor();
}

// ----- Requests to the modem tool -----

long TFaxTool::SendModemRequest(void* request, unsigned long size) {
  if (fModemPort == 0) return kCommToolNotConnected;
  TUPort port(fModemPort);
  // Wiped so that a result code or data bytes from the previous reply cannot be taken for part of
  // this one.
  fS->reply = TClassOneModemCmdReply();
  long result =
      port.SendRPCGoo(fModemMessage.GetMsgId(), fModemMessage.GetReplyMemId(), nullptr, request, size,
                      kCommToolControlRequestType, kSendAsync, 0, &fS->reply, sizeof fS->reply);
  // The wrapper gives up the port id before it goes out of scope, as fModemPort keeps the id for
  // later requests.
  port.DetachId();
  if (result == 0) fModemBusy = 1;
  return result;
}

// Builds the whole request record anew, so no argument, buffer or end flag of the previous command
// leaks into this one. The value field carries the silence before a transmission or the wait for a
// reception, depending on the command.
long TFaxTool::SendModemCommand(unsigned long code, unsigned long argument, CBufferList* buffer,
                                unsigned long value, bool final, unsigned long timeout) {
  fS->command = TClassOneModemControlRequest(code);
  fS->command.fArgument = argument;
  fS->command.fBuffer = buffer;
  fS->command.fValue = value;
  fS->command.fTimeout = timeout;
  fS->command.fEndFlag = final ? 1 : 0;
  return SendModemRequest(&fS->command, sizeof fS->command);
}

long TFaxTool::SendOptionRequest(const unsigned long* labels, const unsigned long* opCodes, int count) {
  // The array also holds the answers to the previous option request. Whoever needs those must have
  // copied them out before calling this, as BindStep does, and the insertions at index k below
  // rely on starting from an empty array.
  fS->optionArray.RemoveAllOptions();
  for (int k = 0; k < count; ++k) {
    TOption option;
    long result = 0;
    if (labels[k] == OptionLabel("mfec")) {
      TCMOModemFaxEnabledCaps caps;
      result = fS->optionArray.InsertOptionAt(k, &caps);
    } else if (labels[k] == OptionLabel("fram")) {
      TCMOFramingParms framing;
      result = fS->optionArray.InsertOptionAt(k, &framing);
    } else if (labels[k] == OptionLabel("mfsq")) {
      TCMOModemFaxClassesSupported classes;
      result = fS->optionArray.InsertOptionAt(k, &classes);
    } else if (labels[k] == OptionLabel("mfsc")) {
      TCMOModemFaxClass faxClass;
      // Uses the class that bind step 3 picked, so fFaxClass must be set before 'mfsc' is asked
      // for.
      faxClass.serviceClass = fFaxClass;
      result = fS->optionArray.InsertOptionAt(k, &faxClass);
    } else {
      TCMOModemFaxClass1Cap class1;
      result = fS->optionArray.InsertOptionAt(k, &class1);
    }
    if (result != 0) return result;
    // Set through the array's entry, because the typed option declared in the branch above has
    // left its scope by here.
    fS->optionArray.OptionAt(k)->SetOpCode(opCodes[k]);
  }
  fS->optionRequest = TCommToolOptionMgmtRequest();
  fS->optionRequest.fOptions.array = &fS->optionArray;
  fS->optionRequest.fOptionCount = count;
  fS->optionRequest.fOpCode = kOptionOpProcess;
  return SendModemRequest(&fS->optionRequest, sizeof fS->optionRequest);
}

// Ends the modem tool's outstanding control request. The refCon decides what HandleReply does with
// the answer: kFaxRefKillTerminating resumes the session or the termination, kFaxRefKillClient
// completes the client's own kill. A result other than 0 means that no answer will come.
long TFaxTool::SendKill(unsigned long refCon) {
  if (fModemPort == 0) return kCommToolNotConnected;
  fKillMessage.fMsg.SetUserRefCon(refCon);
  fS->kill = TCommToolKillRequest();
  // Restricts the kill to control requests, the type under which SendModemRequest sends.
  fS->kill.fRequestTypeMask = kCommToolControlRequestType;
  TUPort port(fModemPort);
  long result = port.SendRPCGoo(fKillMessage.GetMsgId(), fKillMessage.GetReplyMemId(), nullptr, &fS->kill,
                                sizeof fS->kill, kCommToolKillRequestType, kSendAsync, 0, &fS->killReply,
                                sizeof fS->killReply);
  port.DetachId();
  if (result == 0) fKillOutstanding = 1;
  return result;
}

// ----- Replies -----

void TFaxTool::HandleReply(unsigned long refCon, unsigned long type) {
  switch (refCon) {
    case kFaxRefModemCommand:
      fModemBusy = 0;
      ModemCommandReply();
      return;
    case kFaxRefKillTerminating:
    case kFaxRefKillRepeat:
      fKillOutstanding = 0;
      // The kill also settles the command it ended, so the modem counts as free before the session
      // is told and may issue its next request at once.
      fModemBusy = 0;
      if (fSessionLive != 0 && Class2()) {
        fS->class2.KillReply(fS->killReply.fResult);
      } else if (fSessionLive != 0) {
        fS->session.KillReply(fS->killReply.fResult);
      } else if (fTermKillWait != 0) {
        // Cleared before the termination resumes. TerminateConnection then comes back to
        // TerminateSessionStep, which finds no live session and fModemBusy at 0 and reports its
        // step as done.
        fTermKillWait = 0;
        TerminateConnection();
      }
      return;
    case kFaxRefKillClient:
      // fModemBusy is left alone here: the bind or unbind being killed clears it with its own
      // reply.
      fKillOutstanding = 0;
      KillRequestComplete(kCommToolControlRequestType, fS->killReply.fResult);
      return;
    default:
      TCommTool::HandleReply(refCon, type);
  }
}

void TFaxTool::ModemCommandReply() {
  // Saved first, because the handlers below may send another request, which wipes fS->reply.
  const long result = fS->reply.fResult;
  switch (fPhase) {
    case EPhase::kA:
      // A reply that a termination's kill ended meanwhile is over.
      if (fPhaseAActive != 0) PhaseAReply(result);
      break;
    case EPhase::kBinding:
      BindStep(result);
      break;
    case EPhase::kUnbinding:
      // Back to idle before the completion, so that whatever the client starts next does not find
      // the tool still unbinding.
      fPhase = EPhase::kA;
      UnbindComplete(result);
      break;
    case EPhase::kClass2: {
      // A reply that arrives after the session has ended is dropped.
      if (fSessionLive == 0) return;
      // The byte count and the ended flag are taken and the list emptied before the machine sees
      // the reply, because it may answer by preparing its next block in the same list and sending
      // it.
      const int32_t count = fS->list.GetSize();
      const bool ended = fS->reply.fData[0] != 0;
      fS->list.RemoveAll();
      fS->class2.ModemReply(result, fS->reply.fResultCode, fS->reply.fData, count, ended);
      break;
    }
    default: {
      if (fSessionLive == 0) return;
      const int32_t count = fS->list.GetSize();
      const bool ended = fS->reply.fData[0] != 0;
      fS->list.RemoveAll();
      fS->session.ModemReply(result, count, ended);
      // The phase is carried over by number, so the tool's EPhase and the session's phase
      // enumeration must keep matching values.
      fPhase = static_cast<EPhase>(static_cast<int>(fS->session.Phase()));
      break;
    }
  }
}

// ----- Timer -----

void TFaxTool::PostTimer(int kind, int32_t ms) {
  // There is one timer, so posting a new one replaces whatever was running. The message is sent to
  // the tool's own port with a delivery time of now plus ms, and its arrival in HandleRequest is
  // the expiry; fTimerKind tells the session which wait ran out.
  if (fTimerRunning != 0) fTimerMessage.Abort();
  fTimerKind = kind;
  fTimerBody[0] = static_cast<unsigned long>(kind);
  TTime when = GetGlobalTime() + TTime::FromValue(ModemMilliseconds(static_cast<unsigned long>(ms)));
  if (fToolPort.SendGoo(fTimerMessage.GetMsgId(), fTimerMessage.GetReplyMemId(), fTimerBody,
                        sizeof fTimerBody, 0, kSendAsync, 0, 0, &when) == 0)
    fTimerRunning = 1;
}

// The flag drops before the abort. Should the expiry be on its way already, HandleRequest sees the
// flag at 0 and ignores it.
void TFaxTool::KillTimer() {
  if (fTimerRunning == 0) return;
  fTimerRunning = 0;
  fTimerMessage.Abort();
}

void TFaxTool::HandleRequest(TUMsgToken& token, unsigned long type) {
  // The test for zero keeps a message without an id from matching a timer message that has none
  // either.
  if (token.GetMsgId() != 0 && token.GetMsgId() == fTimerMessage.GetMsgId()) {
    // Answered at once, even for a timer that was killed meanwhile, so the sent message is
    // finished in either case.
    token.ReplyRPC(nullptr, 0, 0);
    if (fTimerRunning == 0) return;
    // Cleared before the session is called, because its handler may post the next timer; clearing
    // afterwards would mark that new timer as not running.
    fTimerRunning = 0;
    if (fSessionLive != 0 && Class2())
      fS->class2.TimerExpired(fTimerKind);
    else if (fSessionLive != 0)
      fS->session.TimerExpired(fTimerKind);
    return;
  }
  (void)type;
  // Requests that reach this point are refused rather than left waiting for an answer.
  CompleteRequest(token, kFaxErrNotServed);
}

// ----- The session's modem requests -----

void TFaxTool::SendFrame(const uint8_t* frame, int32_t size, int32_t silenceMs, bool) {
  fS->list.RemoveAll();
  fS->segment.Init(const_cast<uint8_t*>(frame), size);
  fS->list.Insert(&fS->segment);
  // Puts the read position back to the first byte, so that the modem tool reads the whole frame.
  fS->list.Seek(0, kSeekFromStart);
  // Every buffer is a whole frame, so every one ends with its end flag (DLE ETX on the line); whether
  // the transmission goes on is the frame's own final bit, which the modem reads and answers with
  // CONNECT (more frames follow on the same carrier) or OK.
  if (long result =
          SendModemCommand(kModemTransmitHDLC, 1, &fS->list, static_cast<unsigned long>(silenceMs), true))
    SessionRequestFailed(result);
}

// Sends page or training data in the given modulation. Here the caller's final flag does go into
// the request, unlike in SendFrame: page blocks follow one another, and only the closing one
// should make the modem finish the transmission.
void TFaxTool::SendData(uint32_t modulation, const uint8_t* bytes, int32_t count, int32_t silenceMs,
                        bool final) {
  fS->list.RemoveAll();
  fS->segment.Init(const_cast<uint8_t*>(bytes), count);
  fS->list.Insert(&fS->segment);
  fS->list.Seek(0, kSeekFromStart);
  if (long result = SendModemCommand(kModemTransmitPage, modulation, &fS->list,
                                     static_cast<unsigned long>(silenceMs), final))
    SessionRequestFailed(result);
}

void TFaxTool::ReceiveFrame(uint8_t* buffer, int32_t capacity, int32_t waitMs) {
  fS->list.RemoveAll();
  fS->segment.Init(buffer, capacity);
  fS->list.Insert(&fS->segment);
  // Reset rather than a seek, because this list is to be filled: its size after the reply is what
  // ModemCommandReply passes on as the count of bytes received.
  fS->list.Reset();
  if (long result =
          SendModemCommand(kModemReceiveHDLC, 1, &fS->list, static_cast<unsigned long>(waitMs), false))
    SessionRequestFailed(result);
}

void TFaxTool::ReceiveData(uint32_t modulation, uint8_t* buffer, int32_t capacity, int32_t waitMs) {
  fS->list.RemoveAll();
  fS->segment.Init(buffer, capacity);
  fS->list.Insert(&fS->segment);
  fS->list.Reset();
  // A class 2 modem has a receive command of its own, while sending uses kModemTransmitPage for
  // both kinds of session.
  if (long result = SendModemCommand(Class2() ? kModemClass2ReceivePage : kModemReceivePage, modulation,
                                     &fS->list, static_cast<unsigned long>(waitMs), false))
    SessionRequestFailed(result);
}

// The hang-up is an ordinary modem command, so its reply, or the failure to send it, reaches the
// session by the same path as the others.
void TFaxTool::HangUp() {
  if (long result = SendModemCommand(kCommToolDisconnect, 0, nullptr, 0, false)) SessionRequestFailed(result);
}

// Hands a request that could not be sent to the session as a failed reply, so the session has one
// error path. The call happens inside the session's own request, before that request returns, so a
// session must have its state in order before it asks for anything.
void TFaxTool::SessionRequestFailed(long result) {
  if (Class2())
    fS->class2.ModemReply(result, 0, nullptr, 0, false);
  else
    fS->session.ModemReply(result, 0, false);
}

// A class 2 command: its argument characters go into the request's argument area, a string ended by
// its terminator (the modem tool reads at most kModemStringArgMax characters of it).
void TFaxTool::SendCommand(unsigned long code, const char* argument, int32_t length, int32_t timeoutMs) {
  fS->command = TClassOneModemControlRequest(code);
  fS->command.fTimeout = static_cast<unsigned long>(timeoutMs);
  auto* area = reinterpret_cast<uint8_t*>(&fS->command) + kModemRequestArgOffset;
  // A zero or negative length gives n = 0 and so an empty string. A longer argument is cut at
  // kModemStringArgMax, and the terminator then goes one byte further, so the record needs room
  // for kModemStringArgMax + 1 bytes from the offset on.
  const size_t n = std::min<size_t>(length > 0 ? static_cast<size_t>(length) : 0, kModemStringArgMax);
  if (argument != nullptr && n > 0) std::memcpy(area, argument, n);
  area[n] = 0;
  if (long result = SendModemRequest(&fS->command, sizeof fS->command)) SessionRequestFailed(result);
}

// The modem tool's framing with the end-of-page character that tells a class 2.0 modem how the page
// ends: '.' for the last page, ',' when more follow.
void TFaxTool::SendFramingRequest(bool lastPage) {
  fS->optionArray.RemoveAllOptions();
  TCMOFramingParms framing;
  // Starts from the framing read at bind step 2, so that setting the option changes the
  // end-of-page character and leaves the modem tool's other framing values as they were. The
  // smaller of the two lengths bounds the copy.
  std::memcpy(framing.Data(), fS->framing.Data(),
              std::min<unsigned long>(framing.Length(), fS->framing.Length()));
  framing.fEOMChar = lastPage ? '.' : ',';
  framing.SetOpCode(kOptionOpSetRequired);
  long result = fS->optionArray.InsertOptionAt(0, &framing);
  if (result == 0) {
    fS->optionRequest = TCommToolOptionMgmtRequest();
    fS->optionRequest.fOptions.array = &fS->optionArray;
    fS->optionRequest.fOptionCount = 1;
    fS->optionRequest.fOpCode = kOptionOpProcess;
    result = SendModemRequest(&fS->optionRequest, sizeof fS->optionRequest);
  }
  if (result != 0) SessionRequestFailed(result);
}

void TFaxTool::ReportSession(const TFaxSession& session, int lengthCode, const char* remoteId) {
  // Passing true selects the class 2 rules: the option must ask for its current value, and the
  // width is reported as 1728.
  FillSessionInfo(session, lengthCode, remoteId, true);
}

bool TFaxTool::KillModemCommand() {
  // True means that a kill is under way and KillReply will follow. False means that nothing was
  // outstanding or the kill could not be sent, so the caller must go on without waiting.
  return fModemBusy != 0 && SendKill(kFaxRefKillTerminating) == 0;
}

// ----- The session's client completions -----

void TFaxTool::FillSessionInfo(const TFaxSession& session, int lengthCode, const char* remoteId,
                               bool class2) {
  // Copies the full size of the destination, so remoteId must point to at least that many bytes.
  // The terminator is then set regardless of what came in.
  std::memcpy(fS->options.remoteId, remoteId, sizeof fS->options.remoteId);
  fS->options.remoteId[kT30IdentificationSize] = 0;
  // Walks the options of the client's connect or listen request, which are still held while that
  // request is unanswered. A client that passed none gets no session figures.
  TOptionArray* options = fControlOptions.fOptions;
  if (options == nullptr) return;
  for (long k = 0; k < options->GetArrayCount(); ++k) {
    TOption* option = options->OptionAt(k);
    // The remote identification the client asked for among its connect options.
    if (option != nullptr && option->Label() == OptionLabel("frid") &&
        option->OpCode() == kOptionOpGetCurrent) {
      if (ProcessFaxOption(fS->options, option, kOptionOpGetCurrent, nullptr) == 0) {
        option->SetStatus(0);
        option->SetProcessed();
      }
      continue;
    }
    if (option == nullptr || option->Label() != OptionLabel("fsif") || option->Length() < 32) continue;
    // A class 2 session fills it only when the client asks for its current value.
    if (class2 && option->OpCode() != kOptionOpGetCurrent) {
      // Marked with a status and not as processed, so the client can tell that it was not filled
      // in.
      option->SetStatus(0xFF);
      continue;
    }
    // A class 2 page is always 1728 pixels wide.
    unsigned long words[5] = {static_cast<unsigned long>(session.horizontalRes),
                              static_cast<unsigned long>(session.verticalRes),
                              static_cast<unsigned long>(lengthCode),
                              static_cast<unsigned long>(class2 ? 1728 : 8 * session.bytesPerRow),
                              static_cast<unsigned long>(session.speed)};
    // The sizes count words of 8 bytes: an option of 40 bytes or more takes all five, one of 32 to
    // 39 bytes takes the first four and goes without the speed. For a class 1 session with 216
    // bytes per row, the width reported is 8 x 216 = 1728.
    std::memcpy(option->Data(), words, option->Length() >= 40 ? 40 : 32);
    // Filled in: the client takes the figures only from an option marked done.
    option->SetStatus(0);
    option->SetProcessed();
  }
}

void TFaxTool::ConnectDone(long result) {
  if (result != 0) return;  // the session's termination ends the request
  // A class 1 session has its figures filled in here; a class 2 session delivers them separately
  // through ReportSession.
  if (!Class2()) {
    FillSessionInfo(fS->session.Session(), fS->session.Session().dcs.LengthCode(),
                    fS->session.RemoteIdentification(), false);
    fS->options.sessionBytesPerRow = fS->session.Session().bytesPerRow;
  } else {
    fS->options.sessionBytesPerRow = fS->class2.Session().bytesPerRow;
  }
  // Taken over before the client's request completes, so that anything the completion sets off
  // finds the phase that the session has reached.
  if (!Class2()) fPhase = static_cast<EPhase>(static_cast<int>(fS->session.Phase()));
  if (fListening != 0)
    ListenComplete(0);
  else
    ConnectComplete(0);
}

void TFaxTool::StartPageDone(long result) {
  // Taken out of fS before the completion, because going on to the client's next option may store
  // another pending one there.
  TOption* option = fS->asyncOption;
  fS->asyncOption = nullptr;
  // The precise error goes into the option's extension word when the option is long enough to have
  // one; the option request as a whole reports just 0 or -1.
  if (option != nullptr && option->Length() >= 16)
    static_cast<TOptionExtended*>(option)->fExtensionError = static_cast<unsigned long>(result);
  ProcessOptionComplete(result == 0 ? 0 : -1);
}

void TFaxTool::EndPageDone(long result) {
  TOption* option = fS->asyncOption;
  const bool last = Class2() ? fS->class2.LastPageReceived() : fS->session.LastPageReceived();
  // Data byte 16 tells the client that the page just received was the last, and needs a length of
  // at least 17 to exist. It has to be written before StartPageDone hands the option back.
  if (option != nullptr && option->Length() >= 17 && last) option->Data()[16] = 1;
  StartPageDone(result);
}

void TFaxTool::PutDone() {
  // The size must be read before PutComplete, which clears the client buffer. A finished put
  // reports the whole buffer as taken.
  const unsigned long count = fS->clientBuffer != nullptr ? fS->clientBuffer->GetSize() : 0;
  PutComplete(0, count);
}

void TFaxTool::GetDone(bool pageEnded, int32_t rowsWritten) {
  const int32_t bytesPerRow = Class2() ? fS->class2.Session().bytesPerRow : fS->session.Session().bytesPerRow;
  // The page's end travels as the end-of-frame flag of a framed get. The count is in bytes: 10
  // rows of 216 bytes are reported as 2160.
  GetComplete(0, pageEnded ? 1 : 0, static_cast<unsigned long>(rowsWritten * bytesPerRow));
}

void TFaxTool::Progress(int32_t lines) {
  // A newer line count replaces one that has not been delivered yet, so a slow client sees the
  // latest progress and not a queue of old figures.
  fPendingProgress = static_cast<unsigned long>(lines);
  PostFaxEvent();
}

long TFaxTool::PostFaxEvent() {
  // Zero doubles as "nothing to report", so a line count of 0 is not announced.
  if (fPendingProgress == 0) return kFaxErrNoEventPending;
  TCommToolGetEventReply event;
  event.fEventCode = kFaxProgressEvent;
  event.fEventTime = TTime();
  event.fEventValue = fPendingProgress;
  event.fServiceId = ServiceId();
  long result = PostCommEvent(event, 0);
  // Kept when the post fails, so that GetCommEvent can offer the same count again when the client
  // next asks for an event.
  if (result == 0) fPendingProgress = 0;
  return result;
}

void TFaxTool::GetCommEvent() {
  // Progress that could not be delivered earlier goes before the events of the base class.
  if (fPendingProgress != 0) {
    PostFaxEvent();
    return;
  }
  TCommTool::GetCommEvent();
}

void TFaxTool::Terminated(long reason) {
  // Cleared first: TerminateSessionStep reads this flag to learn whether the session is over, and
  // late modem replies are dropped because of it.
  fSessionLive = 0;
  fPhase = EPhase::kA;
  if ((fConnectState & kToolTerminating) != 0) {
    // With fInTermStep set, the session ended inside the Abort call that TerminateSessionStep is
    // making, and that function reports the end by its own return value. Resuming the termination
    // here as well would enter it twice. When the session ends later, on a reply or a timer,
    // nobody else resumes it, so this call does.
    if (fInTermStep == 0) TerminateConnection();
    return;
  }
  // The session ended on its own: the generic termination answers the connect or listen still
  // waiting, the transfers and the kill with the session's reason. A class 2 modem's normal hang-up
  // ends it with 0.
  StartAbort(reason != 0 || Class2() ? reason : kFaxErrExchangeFailed);
}

// ----- Page control for the options -----

long TFaxTool::StartPage() {
  // ProcessFaxOption reaches the page functions through the tool, whichever class of session runs;
  // without a live session they answer kFaxErrNotConnected.
  if (fSessionLive == 0) return kFaxErrNotConnected;
  return Class2() ? fS->class2.StartPage() : fS->session.StartPage();
}

long TFaxTool::EndPage(bool last) {
  if (fSessionLive == 0) return kFaxErrNotConnected;
  return Class2() ? fS->class2.EndPage(last) : fS->session.EndPage(last);
}

long TFaxTool::ConfirmPage(bool kept) {
  if (fSessionLive == 0) return kFaxErrNotConnected;
  return Class2() ? fS->class2.ConfirmPage(kept) : fS->session.ConfirmPage(kept);
}

bool TFaxTool::Receiving() const {
  // A class 2 session knows its own direction; for class 1 it follows from the station's transmit
  // setting. Without a live session the answer is false.
  if (fSessionLive != 0 && Class2()) return !fS->class2.Sending();
  return fSessionLive != 0 && !fS->options.station.transmit;
}

void TFaxTool::MinScanLineTimeChanged(int32_t ms) {
  // Without a live session there is no pacing to change, so the new value is not passed on.
  if (fSessionLive == 0) return;
  if (Class2())
    fS->class2.SetMinScanLineTime(ms);
  else
    fS->session.SetMinScanLineTime(ms);
}

long TFaxTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  // Refreshed for each option, so that it is processed against the row width of the current
  // session and not one left from an earlier connection.
  fS->options.sessionBytesPerRow =
      Class2() ? fS->class2.Session().bytesPerRow : fS->session.Session().bytesPerRow;
  const long result = ProcessFaxOption(fS->options, option, opCode, this);
  if (result == kFaxOptionPassOn) return TCommTool::ProcessOptionStart(option, label, opCode);
  // The option stays open until the session calls StartPageDone or EndPageDone. There is one place
  // to remember it, so one such option can be pending at a time.
  if (result == kFaxOptionAsync) {
    fS->asyncOption = option;
    return kOptionHandlerPending;
  }
  return result;
}

long TFaxTool::ProcessPutBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  // Options that come along with a put or a get follow the same path as those of a separate option
  // request.
  return ProcessOptionStart(option, label, opCode);
}

long TFaxTool::ProcessGetBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  return ProcessOptionStart(option, label, opCode);
}

// ----- Open, close, bind -----

long TFaxTool::OpenStart(TOptionArray* options) {
  if (long result = TCommTool::OpenStart(options)) return result;
  TServiceInfo info;
  // The client's open options also start the modem service below. Its port id is kept for later
  // requests; a zero there is what SendModemRequest takes as not connected.
  if (long result = CMStartServiceInternal(options, &info)) return result;
  fModemPort = info.GetPortId();
  return 0;
}

void TFaxTool::CloseComplete(long result) {
  if (fModemPort == 0) {
    TCommTool::CloseComplete(result);
    return;
  }
  fS->command = TClassOneModemControlRequest(kCommToolClose);
  TUPort port(fModemPort);
  TClassOneModemCmdReply reply;
  unsigned long size = 0;
  // Sent without kSendAsync, so it waits for the modem tool's answer, which is why the reply can
  // be a local here. A close needs just the base control request, hence the smaller size.
  long sent = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &fS->command,
                              sizeof(TCommToolControlRequest), kCommToolControlRequestType, 0, 0, &reply,
                              sizeof reply);
  port.DetachId();
  // Forgotten whatever the outcome, so no later request goes to a tool that has been told to
  // close.
  fModemPort = 0;
  // The first error wins: the tool's own close result, then a failure to send, then the modem
  // tool's answer.
  if (result == 0) result = sent != 0 ? sent : reply.fResult;
  TCommTool::CloseComplete(result);
}

void TFaxTool::BindStart() {
  TOptionArray* options = fControlOptions.fOptions;
  fSbufAdded = 0;
  if (fS->options.direction[1] != 0) {
    if (options == nullptr) {
      // The client passed no options, so the serial buffer option needs an array of its own.
      fS->sbufArray = new (std::nothrow) TOptionArray;
      if (fS->sbufArray == nullptr || fS->sbufArray->Init() != 0) return CompleteBind(kFaxErrOutOfMemory);
      options = fS->sbufArray;
    }
    TCMOSerialBuffers buffers;
    buffers.fReceiveSize = kFaxSerialReceiveSize;
    buffers.SetOpCode(kOptionOpSet);
    // Appended at the end on purpose: the removal later takes the last entry and leaves the
    // client's own options in place and in order.
    if (long result = options->InsertOptionAt(options->GetArrayCount(), &buffers))
      return CompleteBind(result);
    // Set only after the insertion worked, so that the clean-up does not remove one of the
    // client's options instead.
    fSbufAdded = 1;
  }
  fS->bind = TCommToolBindRequest();
  fS->bind.fOptions.array = options;
  fS->bind.fOptionCount = options != nullptr ? options->GetArrayCount() : 0;
  fPhase = EPhase::kBinding;
  fBindStep = 1;
  if (long result = SendModemRequest(&fS->bind, sizeof fS->bind)) CompleteBind(result);
}

void TFaxTool::CompleteBind(long result) {
  // A bind that fails once the modem tool is bound unbinds it first, so that the tool can be bound
  // again; the failure then completes the bind.
  if (result != 0 && fBindStep >= 2 && fBindStep != kBindStepUndo) {
    // Example: a failure at step 3 stores its error, sends the unbind and returns with fPhase
    // still kBinding. The unbind's reply enters BindStep, which sees kBindStepUndo and calls this
    // again with the stored error; the test above then lets it through to the completion. If the
    // unbind cannot be sent, the bind completes right away.
    fBindError = result;
    fBindStep = kBindStepUndo;
    fS->bind = TCommToolBindRequest();
    fS->bind.fRequestCode = kCommToolUnbind;
    if (SendModemRequest(&fS->bind, sizeof fS->bind) == 0) return;
  }
  if (fSbufAdded != 0) {
    TOptionArray* options = fS->sbufArray != nullptr ? fS->sbufArray : fControlOptions.fOptions;
    // Takes the tool's own option off the end again, so the client gets back the options it
    // passed.
    if (options != nullptr && options->GetArrayCount() > 0)
      options->RemoveOptionAt(options->GetArrayCount() - 1);
    fSbufAdded = 0;
  }
  delete fS->sbufArray;
  fS->sbufArray = nullptr;
  fPhase = EPhase::kA;
  BindComplete(result);
}

long TFaxTool::FoundOption(unsigned long label, TOption** found) {
  // Looks up an answer in the array of the last option request. An extension error is preferred as
  // the more precise one, then the status, negated: a status of 5 comes back as -5. *found is set
  // only when 0 is answered.
  TOptionIterator iterator(&fS->optionArray);
  TOption* option = iterator.FindOption(label);
  if (option == nullptr) return kFaxErrOptionMissing;
  if (option->Length() >= 16) {
    const long word = static_cast<long>(static_cast<TOptionExtended*>(option)->fExtensionError);
    if (word != 0) return word;
  }
  if (option->Status() != 0) return -static_cast<long>(option->Status());
  *found = option;
  return 0;
}

void TFaxTool::BindStep(long result) {
  // The modem tool unbound after a failed bind: the bind completes with its failure.
  if (fBindStep == kBindStepUndo) return CompleteBind(fBindError);
  // Any other failed request ends the bind here, so the steps below run with a result of 0.
  if (result != 0) return CompleteBind(result);
  TOption* option = nullptr;
  // Each case handles the reply to the request that the step before it sent, and sets fBindStep
  // before sending its own, because CompleteBind judges by that number whether an unbind is due.
  // Class 1 goes through 1, 2, 3, 4, 5; class 2 leaves step 4 for 6 and 7, and class 2.0 for 18
  // and 19.
  switch (fBindStep) {
    case 1: {
      // The modem tool has answered the bind, so the added option has served its purpose and the
      // client's array is restored before the next request.
      if (fSbufAdded != 0) {
        TOptionArray* options = fS->sbufArray != nullptr ? fS->sbufArray : fControlOptions.fOptions;
        if (options != nullptr && options->GetArrayCount() > 0)
          options->RemoveOptionAt(options->GetArrayCount() - 1);
        fSbufAdded = 0;
        delete fS->sbufArray;
        fS->sbufArray = nullptr;
      }
      const unsigned long labels[2] = {OptionLabel("mfec"), OptionLabel("fram")};
      const unsigned long ops[2] = {kOptionOpGetCurrent, kOptionOpGetCurrent};
      fBindStep = 2;
      if (long error = SendOptionRequest(labels, ops, 2)) CompleteBind(error);
      return;
    }
    case 2: {
      if (long error = FoundOption(OptionLabel("mfec"), &option)) return CompleteBind(error);
      TCMOModemFaxCapabilities& caps = fS->options.enabledCaps;
      // Copied out now, because the next SendOptionRequest empties the array that holds the
      // answer.
      std::memcpy(caps.Data(), option->Data(), std::min<unsigned long>(caps.Length(), option->Length()));
      fS->options.station.enabledTransmit = static_cast<uint32_t>(caps.transmitDataMods);
      fS->options.station.enabledReceive = static_cast<uint32_t>(caps.receiveDataMods);
      TOptionIterator iterator(&fS->optionArray);
      TOption* framing = iterator.FindOption(OptionLabel("fram"));
      if (framing == nullptr) return CompleteBind(kFaxErrOptionMissing);
      // Kept for SendFramingRequest, which changes one character of it at the end of a page.
      std::memcpy(fS->framing.Data(), framing->Data(),
                  std::min<unsigned long>(fS->framing.Length(), framing->Length()));
      const unsigned long labels[1] = {OptionLabel("mfsq")};
      const unsigned long ops[1] = {kOptionOpGetCurrent};
      fBindStep = 3;
      if (long error = SendOptionRequest(labels, ops, 1)) CompleteBind(error);
      return;
    }
    case 3: {
      if (long error = FoundOption(OptionLabel("mfsq"), &option)) return CompleteBind(error);
      const unsigned long classes = static_cast<TCMOModemFaxClassesSupported*>(option)->serviceClasses;
      // The order is the preference: a modem that offers both class 1 and class 2 is run as class
      // 1, and class 2.0 is chosen only when neither of the others is there.
      if ((classes & kFaxClass1) != 0)
        fFaxClass = kFaxClass1;
      else if ((classes & kFaxClass2) != 0)
        fFaxClass = kFaxClass2;
      else if ((classes & kFaxClass20) != 0)
        fFaxClass = kFaxClass20;
      else
        return CompleteBind(kFaxErrModemLacksCapability);
      const unsigned long labels[1] = {OptionLabel("mfsc")};
      const unsigned long ops[1] = {kOptionOpSetRequired};
      fBindStep = 4;
      if (long error = SendOptionRequest(labels, ops, 1)) CompleteBind(error);
      return;
    }
    case 4: {
      if (fFaxClass == kFaxClass2 || fFaxClass == kFaxClass20) {
        // The modem's capability list: "+FDCC=?" or "+FCC=?".
        fS->class2.SetClass(fFaxClass == kFaxClass20);
        fBindStep = fFaxClass == kFaxClass2 ? 6 : 18;
        fS->command =
            TClassOneModemControlRequest(fFaxClass == kFaxClass2 ? kC2CmdFDCCQuery : kC20CmdFCCQuery);
        if (long error = SendModemRequest(&fS->command, sizeof fS->command)) CompleteBind(error);
        return;
      }
      if (fFaxClass != kFaxClass1) return CompleteBind(kFaxErrModemCommandFailed);
      const unsigned long labels[1] = {OptionLabel("mf1c")};
      const unsigned long ops[1] = {kOptionOpGetCurrent};
      fBindStep = 5;
      if (long error = SendOptionRequest(labels, ops, 1)) CompleteBind(error);
      return;
    }
    case 5: {
      if (long error = FoundOption(OptionLabel("mf1c"), &option)) return CompleteBind(error);
      const auto* class1 = static_cast<TCMOModemFaxClass1Cap*>(option);
      // Bit 0 must be set for both sending and receiving HDLC frames, or the bind fails: a modem
      // that can do one direction alone cannot serve a session.
      if ((class1->transmitHDLCMods & 1) == 0 || (class1->receiveHDLCMods & 1) == 0)
        return CompleteBind(kFaxErrModemLacksCapability);
      fS->options.station.modemTransmit = static_cast<uint32_t>(class1->transmitDataMods);
      fS->options.station.modemReceive = static_cast<uint32_t>(class1->receiveDataMods);
      return CompleteBind(0);
    }
    case 6:
    case 18: {
      if (result == kFaxErrModemCommandFailed) return CompleteBind(result);
      // The modem's answer comes line by line. A reply other than OK carries a line that is parsed
      // into the class 2 machine's capabilities, and another line is asked for in the same step;
      // OK ends the list and moves 6 to 7 or 18 to 19.
      if (fS->reply.fResultCode == kRspOK) {
        fBindStep = fBindStep == 6 ? 7 : 19;
        fS->command = TClassOneModemControlRequest(fBindStep == 7 ? kC2CmdFCRQuery : kC20CmdFCR);
        // Class 2 has a separate query code, while the class 2.0 command becomes a query through a
        // '?' in its argument area.
        if (fBindStep == 19) reinterpret_cast<uint8_t*>(&fS->command)[kModemRequestArgOffset] = '?';
      } else {
        if (long error = C2ParseDISResponse(reinterpret_cast<const char*>(fS->reply.fData),
                                            sizeof fS->reply.fData, fS->class2.ModemCapabilities()))
          return CompleteBind(error);
        fS->command = TClassOneModemControlRequest(kC2CmdReadLine);
      }
      if (long error = SendModemRequest(&fS->command, sizeof fS->command)) CompleteBind(error);
      return;
    }
    case 7:
    case 19:
      // Lines before the OK are read and passed over, as their content is not used; the OK
      // completes the bind.
      if (fS->reply.fResultCode == kRspOK) return CompleteBind(result);
      fS->command = TClassOneModemControlRequest(kC2CmdReadLine);
      if (long error = SendModemRequest(&fS->command, sizeof fS->command)) CompleteBind(error);
      return;
    default:
      CompleteBind(kFaxErrNotSupported);
  }
}

void TFaxTool::UnbindStart() {
  fS->bind = TCommToolBindRequest();
  fS->bind.fRequestCode = kCommToolUnbind;
  fS->bind.fOptions.array = fControlOptions.fOptions;
  fS->bind.fOptionCount = fControlOptions.fOptions != nullptr ? fControlOptions.fOptions->GetArrayCount() : 0;
  fPhase = EPhase::kUnbinding;
  if (long result = SendModemRequest(&fS->bind, sizeof fS->bind)) {
    // No reply will come to reset the phase, so it is done here before the unbind fails.
    fPhase = EPhase::kA;
    UnbindComplete(result);
  }
}

// ----- Phase A -----

void TFaxTool::ConnectStart() {
  // The class was settled by the bind. Class 2 and 2.0 start with their own machine, class 1 goes
  // straight to phase A, and without a known class the request fails at once.
  if (Class2()) return StartClass2(true);
  if (fFaxClass != kFaxClass1) return ConnectComplete(kFaxErrModemCommandFailed);
  StartPhaseA(true);
}

void TFaxTool::ListenStart() {
  if (Class2()) return StartClass2(false);
  if (fFaxClass != kFaxClass1) return ListenComplete(kFaxErrModemCommandFailed);
  StartPhaseA(false);
}

// A class 2 or 2.0 session: the machine configures the modem, then asks for phase A.
void TFaxTool::StartClass2(bool caller) {
  // The flags are set before the machine starts, because it may report a failure from inside
  // Connect or Listen. fSessionLive is on from here, before phase A, so that the replies to the
  // configuring commands are not dropped; a class 1 session goes live only in EndPhaseA.
  fPhase = EPhase::kClass2;
  fCaller = caller ? 1 : 0;
  fListening = caller ? 0 : 1;
  fSessionLive = 1;
  fS->class2.SetClass(fFaxClass == kFaxClass20);
  fS->class2.SetLocalId(fS->options.localId);
  if (caller)
    fS->class2.Connect();
  else
    fS->class2.Listen();
}

void TFaxTool::AcceptStart() {
  // Nothing is left to do: PhaseAReply has already had the modem tool accept the call as part of
  // the listen.
  AcceptComplete(0);
}

void TFaxTool::StartPhaseA(bool caller) {
  // A class 2 session also leaves kClass2 for the length of phase A, so that the replies go to
  // PhaseAReply; EndPhaseA puts the phase back.
  fPhase = EPhase::kA;
  fPhaseAActive = 1;
  fCaller = caller ? 1 : 0;
  fListening = caller ? 0 : 1;
  fAccepting = 0;
  fS->connect = TCommToolConnectRequest(caller ? kCommToolConnect : kCommToolListen);
  fS->connect.fOptions.array = fControlOptions.fOptions;
  fS->connect.fOptionCount =
      fControlOptions.fOptions != nullptr ? fControlOptions.fOptions->GetArrayCount() : 0;
  if (long result = SendModemRequest(&fS->connect, sizeof fS->connect)) EndPhaseA(result);
}

void TFaxTool::PhaseAReply(long result) {
  // Listening takes two requests. The first reply finds fAccepting at 0 and sends the accept, the
  // second finds it at 1 and ends phase A. A connect ends with its first reply, and an error ends
  // either at once.
  if (result == 0 && fListening != 0 && fAccepting == 0) {
    fAccepting = 1;
    fS->connect = TCommToolConnectRequest(kCommToolAccept);
    if (long error = SendModemRequest(&fS->connect, sizeof fS->connect)) EndPhaseA(error);
    return;
  }
  EndPhaseA(result);
}

void TFaxTool::EndPhaseA(long result) {
  fPhaseAActive = 0;
  if (Class2()) {
    fPhase = EPhase::kClass2;
    // The machine learns of success and failure alike. After a success it carries on and completes
    // the client's request later; after a failure the session is over and the request is answered
    // below.
    fS->class2.PhaseADone(result);
    if (result == 0) return;
    fSessionLive = 0;
  }
  if (result != 0) {
    if (fListening != 0)
      ListenComplete(result);
    else
      ConnectComplete(result);
    return;
  }
  // Set before the session starts, as PhaseADone may issue modem requests, and replies are dropped
  // while no session is live.
  fSessionLive = 1;
  fPhase = EPhase::kB;
  fS->session.PhaseADone(fCaller != 0, 0);
}

// ----- Kills and termination -----

void TFaxTool::DoKillControl(unsigned long type) {
  if ((fConnectState & (kToolSettingUp | kToolConnected)) != 0) {
    // The termination completes the kill.
    StartAbort(kFaxErrKilled);
    return;
  }
  // While binding or unbinding there is no connection to terminate, so the outstanding modem
  // request itself is killed. If that kill cannot be sent, the client is told that there was
  // nothing to kill.
  if ((fPhase == EPhase::kBinding || fPhase == EPhase::kUnbinding) && fModemBusy != 0) {
    if (SendKill(kFaxRefKillClient) != 0)
      KillRequestComplete(kCommToolControlRequestType, kFaxErrNothingToKill);
    return;
  }
  TCommTool::DoKillControl(type);
}

namespace {

// Declared ahead so that GetNextTermProc can hand out its address.
unsigned char FaxSessionTermination(TCommTool* tool);

}  // namespace

void TFaxTool::GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) {
  // This tool adds a single step, run while terminating; other indexes get an empty mask.
  if (index == 0) {
    mask = kToolTerminating;
    proc = FaxSessionTermination;
    return;
  }
  mask = 0;
  proc = NoTerminationProc;
}

bool TFaxTool::TerminateSessionStep() {
  // Answers true when the session's part of the termination is finished, false when a reply has to
  // come first. In the second case Terminated or the kill's reply calls TerminateConnection, which
  // leads back here, so each path must cope with being entered again.
  if (fSessionLive != 0 && Class2() && fPhaseAActive != 0) {
    // The machine waits for phase A: it is told that phase A failed, and the modem's connect is killed.
    fS->class2.PhaseADone(fAbortReason);
    // With the session no longer live, control falls through to the branch for an unfinished phase
    // A, which kills the modem's connect.
    fSessionLive = 0;
  }
  if (fSessionLive != 0 && Class2()) {
    if (!fS->class2.NeedsTermination()) {
      fSessionLive = 0;
      return true;
    }
    // Tells Terminated, should Abort end the session on the spot, that this function is still
    // running and will report the end itself.
    fInTermStep = 1;
    fS->class2.Abort(fAbortReason);
    fInTermStep = 0;
    return fSessionLive == 0;
  }
  if (fSessionLive == 0) {
    // Before the session began (phase A): only the modem's connect can be outstanding.
    fPhaseAActive = 0;
    if (fModemBusy == 0) return true;
    if (SendKill(kFaxRefKillTerminating) != 0) {
      // No kill answer can be expected, so the modem is written off as idle rather than holding up
      // the termination.
      fModemBusy = 0;
      return true;
    }
    fTermKillWait = 1;
    return false;
  }
  fInTermStep = 1;
  fS->session.Abort(fAbortReason);
  fInTermStep = 0;
  return fSessionLive == 0;
}

namespace {

// The session runs the four steps (timer, modem command, DCN when owed, hang-up) and reports its end.
unsigned char FaxSessionTermination(TCommTool* tool) {
  auto* fax = static_cast<TFaxTool*>(tool);
  return fax->TerminateSessionStep() ? 1 : 0;
}

}  // namespace

void TFaxTool::TerminateComplete() {
  fS->list.RemoveAll();
  fS->clientBuffer = nullptr;
  // The base class has the outstanding transfers answered by the termination, so the flags go down
  // and a later kill of a put or get finds nothing to kill.
  fPutPending = fGetPending = 0;
  TCommTool::TerminateComplete();
}

// ----- Put and get -----

void TFaxTool::PutBytes(CBufferList* buffer) {
  // The session gets a reader that holds the client's buffer and may pull rows from it after this
  // returns, as lines are encoded. The buffer therefore has to stay valid until PutComplete.
  fS->clientBuffer = buffer;
  fPutPending = 1;
  const TFaxOptionState& o = fS->options;
  const long result =
      fSessionLive == 0 ? kFaxErrNoPage
      : Class2()
          ? fS->class2.Put(
                static_cast<int32_t>(o.bandRows), static_cast<int32_t>(o.bandBytesPerRow),
                static_cast<int32_t>(o.bandLeftOffset),
                [buffer](uint8_t* row, int32_t bytes) { return ReadFaxClientRow(buffer, row, bytes); })
          : fS->session.Put(static_cast<int32_t>(o.bandRows), static_cast<int32_t>(o.bandBytesPerRow),
                            static_cast<int32_t>(o.bandLeftOffset), [buffer](uint8_t* row, int32_t bytes) {
                              return ReadFaxClientRow(buffer, row, bytes);
                            });
  // The put is answered first with its own error, then a live session is aborted, since the page
  // can no longer be sent whole. Without a session there is just the error.
  if (result != 0) {
    PutComplete(result, 0);
    if (fSessionLive != 0) StartAbort(result);
  }
}

void TFaxTool::PutFramedBytes(CBufferList*, unsigned char) {
  // Rows to send are taken through PutBytes alone; a framed put is refused.
  PutComplete(kFaxErrNotServed, 0);
}

void TFaxTool::PutComplete(long result, unsigned long count) {
  // Cleared before the base class answers the client, so that a put started in response is not
  // wiped by this one's ending.
  fS->clientBuffer = nullptr;
  fPutPending = 0;
  TCommTool::PutComplete(result, count);
}

void TFaxTool::KillPut() {
  if (fPutPending != 0) {
    // Read before PutComplete clears the buffer. The put is answered as killed first, and the kill
    // itself after it.
    const unsigned long size = fS->clientBuffer != nullptr ? fS->clientBuffer->GetSize() : 0;
    PutComplete(kFaxErrKilled, size);
    KillPutComplete(0);
    return;
  }
  KillPutComplete(kFaxErrNothingToKill);
}

void TFaxTool::GetBytes(CBufferList*) {
  // Received rows are given out through framed gets, whose end-of-frame flag marks the page's end;
  // a plain get is refused.
  GetComplete(kFaxErrNotServed, 0, 0);
}

void TFaxTool::GetFramedBytes(CBufferList* buffer) {
  fS->clientBuffer = buffer;
  fGetPending = 1;
  const int32_t bytesPerRow = Class2() ? fS->class2.Session().bytesPerRow : fS->session.Session().bytesPerRow;
  // Whole rows only: with 216 bytes per row, a buffer of 4400 bytes asks for 20 rows and the last
  // 80 bytes stay unused. A width of 0 gives 0 rows instead of a division by zero. The size is
  // taken before the Reset below prepares the buffer for writing.
  const int32_t rows = bytesPerRow > 0 ? static_cast<int32_t>(buffer->GetSize()) / bytesPerRow : 0;
  buffer->Reset();
  const long result =
      fSessionLive == 0 || !fS->options.station.receive ? kFaxErrNoPage
      : Class2()                                        ? fS->class2.Get(rows, [buffer](const uint8_t* row,
                                                 int32_t bytes) { return buffer->Putn(row, bytes) == bytes; })
                 : fS->session.Get(rows, [buffer](const uint8_t* row, int32_t bytes) {
                     return buffer->Putn(row, bytes) == bytes;
                   });
  // Unlike a failed put, a refused get does not abort the session.
  if (result != 0) GetComplete(result, 0, 0);
}

void TFaxTool::GetComplete(long result, unsigned char endOfFrame, unsigned long count) {
  // As with a put, the state is cleared before the client hears of the result.
  fS->clientBuffer = nullptr;
  fGetPending = 0;
  TCommTool::GetComplete(result, endOfFrame, count);
}

void TFaxTool::KillGet() {
  if (fGetPending != 0) {
    // The waiting get is answered with no bytes before the kill is confirmed.
    GetComplete(kFaxErrKilled, 0, 0);
    KillGetComplete(0);
    return;
  }
  KillGetComplete(kFaxErrNothingToKill);
}

// ----- The service -----

constinit const TClassInfo TFaxService::kClassInfo =
    MakeClassInfo<TFaxService>("TFaxService", "TCMService", "serv\0faxs\0", 0x10000);

long TFaxService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new (std::nothrow) TFaxTool(serviceId);
  if (tool == nullptr) return kFaxErrOutOfMemory;
  // The result covers getting the tool started and opened; how the open turned out reaches
  // DoneStarting as an event.
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long TFaxService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}

void RegisterFaxService() {
  // The service can be found by its name once its class info is registered, so this must run
  // before a client asks for it.
  TFaxService::kClassInfo.Register();
}
